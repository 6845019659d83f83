#pragma once

#include "services/backend/ostrel_api_types.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace ostrel {

// One load of discover content; immutable, replaced whole. Items are the backend's maps as it sent them.
struct DiscoverHomeData {
    QList<QJsonObject> helpfulItems; // picks, in need order
    QList<QJsonObject> newsBrief; // in the backend's order
    QList<QJsonObject> sponsoredItems; // always empty: none are asked for
    bool showLocalNewsCta = false;
    bool hasLocalNews = false;
    bool backendUnavailable = false;
    bool staleFallback = false;

    bool operator==(const DiscoverHomeData&) const = default;
};

// Content with the time it was saved.
struct DiscoverWarmCache {
    DiscoverHomeData data;
    qint64 savedAtMs = 0;

    // Fresh for ten minutes after saving, the tenth included.
    bool isFresh(qint64 nowMs) const;
};

struct DiscoverNeed {
    QString id;
    QString titleKey;
    QString icon;
};

// What the picks area shows.
enum class DiscoverPicksState { Loading, Picks, CachedFallback, Unavailable, Empty };

// Discover's content rules, apart from any widget: the JSON form of the content, the need order of the
// picks, the need filter, and the reactions (key, order, stored map).
namespace Discover {

constexpr qint64 kWarmCacheMaxAgeMs = 600'000;
constexpr int kShownPicks = 3;
constexpr int kShownNews = 3;
inline const QString kHelpful = QStringLiteral("helpful");
inline const QString kNews = QStringLiteral("news");
inline const QString kLike = QStringLiteral("like");
inline const QString kDislike = QStringLiteral("dislike");

using Reactions = QMap<QString, QString>;

QJsonObject discoverHomeDataToJson(const DiscoverHomeData& data);
// Lenient: blank or non-object text gives none; a missing or non-array list is empty, elements that are
// not objects are skipped; a flag is true only when it is the boolean true.
std::optional<DiscoverHomeData> discoverHomeDataFromJson(const QString& text);
// The objects of an array (copies); anything else gives an empty list.
QList<QJsonObject> normalizeMapList(const QJsonValue& value);

// The process-wide warm copy; it outlives every screen and is never cleared.
std::optional<DiscoverWarmCache>& warmSlot();

// The six needs in their fixed order.
const QList<DiscoverNeed>& needs();
// The translated title of a need id, or empty text for an id that is not a need.
QString needTitle(const QString& id);

// The stored categories that are known, in canonical order; ["mindset", "did_you_know"] when none are.
QStringList interestCategories(const std::optional<QStringList>& stored);
// Each category's needs in turn, then the remaining needs in their fixed order.
QStringList preferredNeedOrder(const QStringList& categories);
// By the rank of "category" in the need order (anything else after all needs), then by lower-case title.
QList<QJsonObject> sortHelpfulItems(QList<QJsonObject> items, const QStringList& categories);
// The picks of one need ("category" equal to it exactly), or all of them without a need.
QList<QJsonObject> visibleHelpfulItems(const QList<QJsonObject>& items, const QString& need);

// The text form of an item's field; a missing field reads as empty text.
QString itemText(const QJsonObject& item, const QString& key);
// "<section>::<trimmed id>", or the trimmed lower-case title (headline when there is no title).
QString reactionKey(const QString& section, const QJsonObject& item);
std::optional<QString> reactionForItem(const Reactions& reactions, const QString& section, const QJsonObject& item);
// Liked first, disliked last, each group in the order it had.
QList<QJsonObject> sortItemsByReaction(
    const QList<QJsonObject>& items, const Reactions& reactions, const QString& section);
// The stored map: entries with an empty key or a value other than "like" or "dislike" are dropped.
Reactions parseReactionsMap(const QString& text);
// The same on a short-lived worker thread when one starts, else here.
QCoro::Task<Reactions> parseReactionsMapAsync(QString text);
QString reactionsJson(const Reactions& reactions);
// What a reaction reports: the item's title (or headline), category, id and address, the language.
DiscoverFeedback reactionReport(
    const QJsonObject& item, const QString& reaction, const QString& section, const QString& languageCode);

// The address a pick opens: "deep_link", else "store_url", trimmed.
QString pickAddress(const QJsonObject& item);
// The pick's title, "Tool" (translated) when it has none.
QString pickTitle(const QJsonObject& item);
// The upper-case first character of the title, "T" for an empty title.
QString pickInitial(const QString& title);
// Day and month of a news time as "dd/MM" in local time; empty below 1.
QString newsDate(qint64 publishedAtMs);
// The trimmed source and the date, whichever are there, joined by a bullet.
QString newsMeta(const QJsonObject& item);

DiscoverPicksState picksState(bool loading, const DiscoverHomeData& content, qsizetype visiblePicks);

} // namespace Discover

} // namespace ostrel
