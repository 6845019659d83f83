/*
 * Holds what the discover screen shows and keeps it current: content from a warm in-memory copy,
 * from a copy persisted in preferences, or from the backend, plus the user's like and dislike
 * reactions. open() picks a start path, and each path ends in refreshDiscoverSilently(), whose
 * load through loadDiscover() also persists the result and refills the warm slot. Reactions load
 * beside the content. Reactions given before the stored map is read are recorded in
 * m_localReactions and laid over that map by withLocal(). Each coroutine copies what it needs
 * before suspending and checks alive() afterwards, so a disposed or destroyed state gets no later
 * changes or signals.
 */
#include "screens/discover/discover_state.h"

#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"

namespace ostrel {

namespace {

// Lays the reactions given on this screen over a stored map and returns the result: a key with a
// value sets it, and a key with none removes it. Example: stored {a: like, b: dislike} with local
// {a: none, c: like} gives {b: dislike, c: like}.
Discover::Reactions withLocal(Discover::Reactions stored, const QHash<QString, std::optional<QString>>& local)
{
    for (auto entry = local.cbegin(); entry != local.cend(); ++entry) {
        if (entry.value())
            stored.insert(entry.key(), *entry.value());
        else
            stored.remove(entry.key());
    }
    return stored;
}

} // namespace

DiscoverScreenState::DiscoverScreenState(QObject* parent) : QObject(parent)
{}

DiscoverScreenState::~DiscoverScreenState()
{
    m_disposed = true;
}

bool DiscoverScreenState::alive(const QPointer<DiscoverScreenState>& state)
{
    // True only while the object exists and dispose() has not been called; coroutines check it
    // after each suspension, before touching members or emitting.
    return state && !state->m_disposed;
}

void DiscoverScreenState::dispose()
{
    m_disposed = true;
}

void DiscoverScreenState::open()
{
    const std::optional<DiscoverWarmCache>& warm = Discover::warmSlot();
    // The warm slot is shared through Discover::warmSlot(), so a copy filled earlier shows at
    // once, with no loading state, when its isFresh check passes for the current time; otherwise
    // the loading state shows until the persisted copy has been read.
    if (warm && warm->isFresh(Clock::instance().nowMs())) {
        m_content = warm->data;
        emit changed();
        Async::runDetached(refreshDiscoverSilently());
    } else {
        m_loading = true;
        emit changed();
        Async::runDetached(loadDiscoverCachedFirst());
    }
    // The stored reactions are read on both paths, alongside the content load and independent of
    // it.
    Async::runDetached(loadDiscoverReactions());
}

QCoro::Task<DiscoverHomeData> DiscoverScreenState::loadDiscover(OstrelApi api, bool forceRefresh)
{
    // The interface language, lowercased, goes with the request.
    const QString language = AppI18n::languageCode().value().toLower();
    const QJsonObject reply = co_await api.discoverHome(QString(), forceRefresh, false, language);
    // After the reply, the stored ticker quote categories become interest categories, and these
    // order the helpful items.
    const std::optional<QStringList> stored = co_await AppPreferences::get(Prefs::homeTickerDailyQuoteCategories);
    const QStringList categories = Discover::interestCategories(stored);
    DiscoverHomeData data;
    data.helpfulItems = Discover::sortHelpfulItems(
        Discover::normalizeMapList(reply.value(QStringLiteral("helpful_items"))), categories);
    data.newsBrief = Discover::normalizeMapList(reply.value(QStringLiteral("news_brief")));
    // Only a JSON boolean true sets these flags; a missing key, a string or a number leaves them
    // false.
    data.backendUnavailable = reply.value(QStringLiteral("backend_unavailable")) == QJsonValue(true);
    data.staleFallback = reply.value(QStringLiteral("stale_fallback")) == QJsonValue(true);
    // Because persisting happens here, every successful load refreshes both the preference copy
    // and the warm slot, even when its screen has been disposed in the meantime.
    co_await persistDiscoverCache(data);
    co_return data;
}

QCoro::Task<> DiscoverScreenState::refreshDiscoverSilently(bool forceRefresh)
{
    QPointer<DiscoverScreenState> self(this);
    // The client is copied before the first suspension, so the load never reads a member of a
    // state that may be gone by then.
    const OstrelApi api = m_api;
    std::optional<DiscoverHomeData> data;
    try {
        data = co_await loadDiscover(api, forceRefresh);
    } catch (...) {
        // A failure from the backend or from persisting is only logged; the content and the
        // loading flag stay as they were.
        AppLog::debug(QStringLiteral("Discover refresh failed: ") + AppLog::errorText(std::current_exception()));
        co_return;
    }
    if (!alive(self)) co_return;
    m_content = *data;
    m_loading = false;
    emit changed();
}

QCoro::Task<> DiscoverScreenState::loadDiscoverCachedFirst()
{
    QPointer<DiscoverScreenState> self(this);
    const std::optional<DiscoverWarmCache> cache = co_await loadPersistedDiscoverCache();
    // The warm slot is filled from the persisted copy even when the screen is already gone, so the
    // next open can use it.
    if (cache) Discover::warmSlot() = *cache;
    if (!alive(self)) co_return;
    // Without a persisted copy the screen shows empty content, rather than the loading state,
    // while the backend is asked.
    m_content = cache ? cache->data : DiscoverHomeData();
    m_loading = false;
    emit changed();
    co_await refreshDiscoverSilently();
}

QCoro::Task<std::optional<DiscoverWarmCache>> DiscoverScreenState::loadPersistedDiscoverCache()
{
    try {
        PreferenceStore* store = co_await AppPreferences::instance();
        const QString text = store->value(Prefs::discoverScreenContentJson);
        const qint64 savedAt = store->value(Prefs::discoverScreenContentAtMs);
        // A blank text or a save time of zero or less means nothing was saved; a text that does
        // not parse and any thrown error also give none.
        if (text.trimmed().isEmpty() || savedAt <= 0) co_return std::nullopt;
        const std::optional<DiscoverHomeData> data = Discover::discoverHomeDataFromJson(text);
        if (!data) co_return std::nullopt;
        co_return DiscoverWarmCache{*data, savedAt};
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<> DiscoverScreenState::persistDiscoverCache(DiscoverHomeData data)
{
    try {
        PreferenceStore* store = co_await AppPreferences::instance();
        // The warm slot gets the same save time as the persisted copy, so both are judged fresh
        // alike.
        const qint64 now = Clock::instance().nowMs();
        store->set(Prefs::discoverScreenContentJson, JsonRead::compact(Discover::discoverHomeDataToJson(data)));
        store->set(Prefs::discoverScreenContentAtMs, now);
        Discover::warmSlot() = DiscoverWarmCache{data, now};
    } catch (...) {
        AppLog::debug(QStringLiteral("Discover copy not saved: ") + AppLog::errorText(std::current_exception()));
    }
}

QCoro::Task<> DiscoverScreenState::loadDiscoverReactions()
{
    QPointer<DiscoverScreenState> self(this);
    Discover::Reactions stored;
    try {
        const std::optional<QString> text = co_await AppPreferences::get(Prefs::discoverReactionsJson);
        // A blank stored text leaves the map empty without parsing it.
        if (text && !text->trimmed().isEmpty()) stored = co_await Discover::parseReactionsMapAsync(*text);
    } catch (...) {
        AppLog::debug(QStringLiteral("Discover reactions not read: ") + AppLog::errorText(std::current_exception()));
    }
    if (!alive(self)) co_return;
    // Reactions given while the map was being read stay on top of it.
    m_reactions = withLocal(stored, m_localReactions);
    // From now on persistDiscoverReactions writes m_reactions alone; the flag is set even when the
    // read above failed.
    m_reactionsLoaded = true;
    emit changed();
}

QCoro::Task<> DiscoverScreenState::persistDiscoverReactions()
{
    // Everything is copied before the store is awaited, so reactions set in the meantime do not
    // change what this write holds.
    Discover::Reactions map = m_reactions;
    const bool loaded = m_reactionsLoaded;
    const QHash<QString, std::optional<QString>> local = m_localReactions;
    PreferenceStore* store = co_await AppPreferences::instance();
    // Before the stored map has been read, writing ours alone would drop it: lay ours over it instead.
    if (!loaded) map = withLocal(Discover::parseReactionsMap(store->value(Prefs::discoverReactionsJson)), local);
    store->set(Prefs::discoverReactionsJson, Discover::reactionsJson(map));
}

QCoro::Task<> DiscoverScreenState::setDiscoverReaction(QJsonObject item, QString reaction, QString section)
{
    const QString key = Discover::reactionKey(section, item);
    // An absent key means no previous reaction. The same reaction again clears it: a previous like
    // plus like gives none and removes the key, and a previous like plus dislike gives dislike.
    const std::optional<QString> previous
        = m_reactions.contains(key) ? std::optional<QString>(m_reactions.value(key)) : std::nullopt;
    const std::optional<QString> next = previous == reaction ? std::nullopt : std::optional<QString>(reaction);
    Discover::Reactions map = m_reactions;
    if (next)
        map.insert(key, *next);
    else
        map.remove(key);
    m_reactions = map;
    // A clear is recorded as none, so withLocal removes that key from a stored map that is read
    // later.
    m_localReactions.insert(key, next);
    // The screen updates before anything is stored.
    emit changed();
    QPointer<DiscoverScreenState> self(this);
    try {
        co_await persistDiscoverReactions();
    } catch (...) {
        AppLog::debug(QStringLiteral("Discover reactions not stored: ") + AppLog::errorText(std::current_exception()));
    }
    // Nothing is sent if the state was destroyed during the write. A clear goes out as the
    // reaction "clear" with showFeedback false, so it shows no snack.
    if (next == previous || !self) co_return;
    co_await self->submitDiscoverReaction(item, next.value_or(QStringLiteral("clear")), section, next.has_value());
}

QCoro::Task<> DiscoverScreenState::submitDiscoverReaction(
    QJsonObject item, QString reaction, QString section, bool showFeedback)
{
    QPointer<DiscoverScreenState> self(this);
    const OstrelApi api = m_api;
    // The report is built before the await, with the interface language as it is now.
    const DiscoverFeedback report = Discover::reactionReport(item, reaction, section, AppI18n::languageCode().value());
    const bool delivered = co_await api.submitDiscoverFeedback(report);
    if (!alive(self) || !showFeedback) co_return;
    // The message depends on whether submitFeedback reported delivery. The dedupe key carries the
    // reaction, so like and dislike snacks stay apart.
    const QString message = delivered ? AppI18n::t(QStringLiteral("discover_feedback_noted"))
                                      : AppI18n::t(QStringLiteral("discover_feedback_saved_offline"));
    emit snack(message, QStringLiteral("discover_feedback_") + reaction);
}

void DiscoverScreenState::selectNeed(const QString& need)
{
    // Example: selecting "sleep" while "sleep" is selected gives an empty need, and every pick
    // shows again.
    m_need = need == m_need ? QString() : need;
    emit changed();
}

QList<QJsonObject> DiscoverScreenState::visiblePicks() const
{
    // Sorting comes before the need filter and the cap comes last. Filtering therefore keeps the
    // reaction order and can reach items beyond the first kShownPicks; mid() returns every item
    // when fewer remain.
    const QList<QJsonObject> ordered
        = Discover::sortItemsByReaction(m_content.helpfulItems, m_reactions, Discover::kHelpful);
    return Discover::visibleHelpfulItems(ordered, m_need).mid(0, Discover::kShownPicks);
}

QList<QJsonObject> DiscoverScreenState::visibleNews() const
{
    return Discover::sortItemsByReaction(m_content.newsBrief, m_reactions, Discover::kNews)
        .mid(0, Discover::kShownNews);
}

DiscoverPicksState DiscoverScreenState::picksState() const
{
    // The picks state is judged on the count left after the filter and the cap, not on the raw
    // content.
    return Discover::picksState(m_loading, m_content, visiblePicks().size());
}

} // namespace ostrel
