#pragma once

#include "screens/discover/discover_content.h"
#include "services/ostrel_api.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <optional>

namespace ostrel {

// The discover screen's content side: what it shows (content, loading, need, reactions), the loads from
// the backend with the warm and persisted copies, and the reactions. It paints nothing; the screen
// listens to changed() and shows snack().
class DiscoverScreenState : public QObject {
    Q_OBJECT
public:
    explicit DiscoverScreenState(QObject* parent = nullptr);
    ~DiscoverScreenState() override;

    const DiscoverHomeData& content() const { return m_content; }
    bool loading() const { return m_loading; }
    const QString& needFilter() const { return m_need; }
    const Discover::Reactions& reactions() const { return m_reactions; }
    bool reactionsLoaded() const { return m_reactionsLoaded; }
    // The screen's one backend client.
    const OstrelApi& api() const { return m_api; }

    // Shows the fresh warm copy at once (and refreshes it), or the persisted copy first; reads the
    // stored reactions either way.
    void open();
    // Stops every later change from reaching the screen (loads and reports still finish).
    void dispose();

    // A new load of content, persisted; never fails for want of the backend.
    static QCoro::Task<DiscoverHomeData> loadDiscover(OstrelApi api, bool forceRefresh);
    // Loads and shows new content without a loading state; a failure changes nothing.
    QCoro::Task<> refreshDiscoverSilently(bool forceRefresh = false);
    QCoro::Task<> loadDiscoverCachedFirst();
    static QCoro::Task<std::optional<DiscoverWarmCache>> loadPersistedDiscoverCache();
    // Writes the persisted copy and then the warm slot; failures are swallowed.
    static QCoro::Task<> persistDiscoverCache(DiscoverHomeData data);

    QCoro::Task<> loadDiscoverReactions();
    // The like and dislike buttons: the same reaction again clears it.
    QCoro::Task<> setDiscoverReaction(QJsonObject item, QString reaction, QString section);
    QCoro::Task<> submitDiscoverReaction(QJsonObject item, QString reaction, QString section, bool showFeedback);

    // Selecting the selected need again, or none, shows every pick.
    void selectNeed(const QString& need);

    // What the screen lists: the picks after the reaction order and the need filter, and the news.
    QList<QJsonObject> visiblePicks() const;
    QList<QJsonObject> visibleNews() const;
    DiscoverPicksState picksState() const;

signals:
    void changed();
    void snack(const QString& message, const QString& dedupeKey);

private:
    QCoro::Task<> persistDiscoverReactions();
    static bool alive(const QPointer<DiscoverScreenState>& state);

    OstrelApi m_api;
    DiscoverHomeData m_content;
    bool m_loading = false;
    QString m_need;
    Discover::Reactions m_reactions;
    bool m_reactionsLoaded = false;
    // Reactions given since opening (none: cleared); laid over the stored map when it is read.
    QHash<QString, std::optional<QString>> m_localReactions;
    bool m_disposed = false;
};

} // namespace ostrel
