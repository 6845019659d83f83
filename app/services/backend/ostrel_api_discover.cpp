/*
 * Sends discover, onboarding, leaderboard, game and usage-baseline requests, and falls back to
 * state kept in preferences when a request fails. A discover home load passes through a single
 * flight per request key, then a timed preference cache, then the network, and uses the stale
 * cache as a last resort. Every path normalises the three item lists to arrays of objects.
 * Reactions, onboarding answers and leaderboard settings that fail to post are stored and replayed
 * by the flush methods, which drop an entry after a 2xx reply or, for reactions, when a required
 * key is blank. Game progress and usage-baseline errors reach the caller.
 */
#include "services/backend/ostrel_api_internal.h"

#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "services/backend/ad_metrics_store.h"
#include "services/stores/offline_queue.h"

#include <QHash>
#include <QJsonArray>
#include <QUrlQuery>
#include <algorithm>
#include <memory>

// Discover content and reactions, game progress, onboarding answers, leaderboard settings and the usage
// baseline upload.

namespace ostrel {

namespace {

// Three hours (10,800,000 ms): a matching cache younger than this is served without a network
// call.
constexpr qint64 kDiscoverCacheMaxAgeMs = 10'800'000;
// Sent as news_limit and also part of the single-flight request key in discoverHome.
constexpr int kDiscoverNewsLimit = 10;
constexpr int kDiscoverQueueCap = 40;
// A queued reaction whose text is blank in any of these keys is dropped by
// flushPendingDiscoverFeedback instead of being posted.
constexpr const char* kRequiredReactionKeys[] = {"section", "item_id", "reaction"};

// One queue object per process, built on first use over the pendingDiscoverFeedbackJson preference
// with a cap of 40; both queuing and flushing go through it.
const OfflineQueue& discoverQueue()
{
    static const OfflineQueue q(Prefs::pendingDiscoverFeedbackJson, kDiscoverQueueCap);
    return q;
}

// Keeps only object elements, so [{"a":1}, 3, "x"] becomes [{"a":1}]; a missing or non-array value
// gives an empty array.
QJsonArray objectsOnly(const QJsonValue& value)
{
    QJsonArray out;
    if (!value.isArray()) return out;
    for (const QJsonValue& item : value.toArray())
        if (item.isObject()) out.append(item);
    return out;
}

// Rewrites the three item lists with objectsOnly, whether the payload came from the backend or the
// cache; other keys pass through unchanged.
QJsonObject normalizedPayload(QJsonObject payload)
{
    for (const char* key : {"helpful_items", "news_brief", "sponsored_items"})
        payload.insert(QLatin1String(key), objectsOnly(payload.value(QLatin1String(key))));
    return payload;
}

// An unset field is sent as explicit JSON null rather than being left out.
QJsonValue optionalText(const std::optional<QString>& text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// Eight keys, each null when unset; the queued copy adds created_at_ms, which the flush strips
// before posting.
QJsonObject reactionBody(const DiscoverFeedback& r)
{
    return QJsonObject{{QStringLiteral("section"), optionalText(r.section)},
        {QStringLiteral("item_id"), optionalText(r.itemId)}, {QStringLiteral("reaction"), optionalText(r.reaction)},
        {QStringLiteral("title"), optionalText(r.title)}, {QStringLiteral("category"), optionalText(r.category)},
        {QStringLiteral("language"), optionalText(r.language)},
        {QStringLiteral("country_code"), optionalText(r.countryCode)}, {QStringLiteral("url"), optionalText(r.url)}};
}

// Posts against one base URL; a non-2xx reply throws with the status appended, e.g. "Failed to
// save onboarding (503)".
QCoro::Task<> postForStatus(OstrelApiInternal api, QString path, QJsonObject body, QString message, QString baseUrl)
{
    const ApiResponse response = co_await api.sendWithDeviceHeaders(baseUrl, "POST", path, body);
    if (!response.isSuccess()) throw BackendRequestError(QStringLiteral("%1 (%2)").arg(message).arg(response.status));
}

// A status-only POST: 2xx passes, anything else fails with "<message> (<status>)" and no detail.
QCoro::Task<> statusOnlyPost(
    OstrelApi client, QString path, QJsonObject body, QString message, QString preferredBaseUrl)
{
    const OstrelApiInternal api(client);
    // baseUrl is left unbound so requestWithReachableBaseUrl can supply it.
    const auto request = Async::bind(postForStatus, api, path, body, message);
    co_await api.requestWithReachableBaseUrl<void>(request, preferredBaseUrl);
}

// A GET whose reply must be a JSON object.
QCoro::Task<QJsonObject> getObject(OstrelApiInternal api, QString path, QString message, QString baseUrl)
{
    const ApiResponse response = co_await api.sendWithDeviceHeaders(baseUrl, "GET", path);
    co_return OstrelApiInternal::decodedMapResponse(response, message);
}

QCoro::Task<QJsonObject> postGameProgress(OstrelApiInternal api, QJsonObject snapshot, QString baseUrl)
{
    const ApiResponse response
        = co_await api.sendWithDeviceHeaders(baseUrl, "POST", QStringLiteral("/games/progress"), snapshot);
    co_return OstrelApiInternal::decodedMapResponse(response, QStringLiteral("Failed to sync game progress"));
}

// The discover home of one request key: the fresh matching cache, else the backend (cached on success),
// else the stale cache or an empty payload, both marked as such.
QCoro::Task<QJsonObject> loadDiscoverHome(
    OstrelApiInternal api, QString country, bool forceRefresh, bool includeSponsored, QString language)
{
    // The cache is decoded even when a refresh is forced, because it is also the fallback if the
    // fetch fails.
    PreferenceStore* store = co_await AppPreferences::instance();
    const std::optional<QJsonObject> cached
        = OstrelApiInternal::decodeDiscoverHomeCache(store->value(Prefs::discoverHomeCacheJson), language, country);
    const qint64 now = Clock::instance().nowMs();
    const qint64 cachedAt = store->value(Prefs::discoverHomeCacheAtMs);
    // Example: cached at 1,000,000 and now 5,000,000 gives an age of 4,000,000, under the limit,
    // so the cache is served; a cachedAt of 0 always refetches.
    if (!forceRefresh && cached && cached->value(QStringLiteral("cache_matches_request")).toBool() && cachedAt > 0
        && now - cachedAt < kDiscoverCacheMaxAgeMs) {
        QJsonObject payload = *cached;
        // The match flag is removed before returning; a cache stored with sponsored items still
        // hides them when this request excludes them.
        payload.remove(QStringLiteral("cache_matches_request"));
        if (!includeSponsored) payload.insert(QStringLiteral("sponsored_items"), QJsonArray{});
        co_return payload;
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("language"), language);
    query.addQueryItem(
        QStringLiteral("include_sponsored"), includeSponsored ? QStringLiteral("true") : QStringLiteral("false"));
    query.addQueryItem(QStringLiteral("news_limit"), QString::number(kDiscoverNewsLimit));
    // A blank country leaves country_code out instead of sending it empty.
    if (!country.isEmpty()) query.addQueryItem(QStringLiteral("country_code"), country);
    const QString path = QStringLiteral("/discover/home?") + query.toString(QUrl::FullyEncoded);
    try {
        const QString message = QStringLiteral("Failed to fetch discover home");
        const auto request = Async::bind(getObject, api, path, message);
        QJsonObject payload = co_await api.requestWithReachableBaseUrl<QJsonObject>(request);
        // Normalised before caching so the stored and returned copies agree; the two false flags
        // mark the payload as live.
        payload = normalizedPayload(payload);
        payload.insert(QStringLiteral("backend_unavailable"), false);
        payload.insert(QStringLiteral("stale_fallback"), false);
        store = co_await AppPreferences::instance();
        // The entry keeps the language and country it was fetched for, which
        // decodeDiscoverHomeCache compares on the next load; discoverHomeCacheAtMs starts the age
        // check.
        store->set(Prefs::discoverHomeCacheJson,
            JsonRead::compact(QJsonObject{{QStringLiteral("language_code"), language},
                {QStringLiteral("country_code"), country}, {QStringLiteral("payload"), payload}}));
        store->set(Prefs::discoverHomeCacheAtMs, Clock::instance().nowMs());
        co_return payload;
    } catch (...) {
        AppLog::debug(QStringLiteral("Discover fetch failed: ") + AppLog::errorText(std::current_exception()));
    }
    // With no readable cache the caller gets empty lists. Otherwise the stale copy is used even
    // when its language or country differ, because the match flag is only checked on the fresh
    // path.
    if (!cached) co_return OstrelApiInternal::emptyDiscoverHomePayload();
    QJsonObject stale = *cached;
    stale.remove(QStringLiteral("cache_matches_request"));
    if (!includeSponsored) stale.insert(QStringLiteral("sponsored_items"), QJsonArray{});
    // Both flags are true here, which tells this case apart from the empty payload, whose
    // stale_fallback is false.
    stale.insert(QStringLiteral("backend_unavailable"), true);
    stale.insert(QStringLiteral("stale_fallback"), true);
    co_return stale;
}

// Replays a one-object queue (onboarding answers, leaderboard settings).
QCoro::Task<> flushSingleEntry(
    OstrelApi client, PrefKey<QString> key, QString path, QString message, QString preferredBaseUrl)
{
    try {
        PreferenceStore* store = co_await AppPreferences::instance();
        const QString text = store->value(key);
        const std::optional<QJsonObject> body = JsonRead::parseObject(text);
        // A missing or unparseable entry is left in place and nothing is sent.
        if (!body) co_return;
        co_await statusOnlyPost(client, path, *body, message, preferredBaseUrl);
        // Only when nothing newer replaced it meanwhile.
        store = co_await AppPreferences::instance();
        if (store->value(key) == text) store->remove(key);
    } catch (...) {
        // Failures are only logged; the stored entry stays for the next flush.
        AppLog::debug(message + QStringLiteral(": ") + AppLog::errorText(std::current_exception()));
    }
}

} // namespace

// Used when there is neither backend data nor a cache, and by discoverHome when its load throws;
// updated_at_ms is the current time, not a fetch time.
QJsonObject OstrelApiInternal::emptyDiscoverHomePayload()
{
    return QJsonObject{{QStringLiteral("helpful_items"), QJsonArray{}}, {QStringLiteral("news_brief"), QJsonArray{}},
        {QStringLiteral("sponsored_items"), QJsonArray{}}, {QStringLiteral("updated_at_ms"), Clock::instance().nowMs()},
        {QStringLiteral("backend_unavailable"), true}, {QStringLiteral("stale_fallback"), false}};
}

// Returns nullopt when the text is not a JSON object or holds no object under payload; otherwise
// returns the normalised payload with cache_matches_request set when the stored language and
// country equal the requested ones.
std::optional<QJsonObject> OstrelApiInternal::decodeDiscoverHomeCache(
    const QString& text, const QString& language, const QString& countryCode)
{
    const std::optional<QJsonObject> stored = JsonRead::parseObject(text);
    if (!stored) return std::nullopt;
    const QJsonValue payloadValue = stored->value(QStringLiteral("payload"));
    if (!payloadValue.isObject()) return std::nullopt;
    QJsonObject payload = normalizedPayload(payloadValue.toObject());
    const bool matches = JsonRead::textForm(stored->value(QStringLiteral("language_code"))).trimmed() == language
        && JsonRead::textForm(stored->value(QStringLiteral("country_code"))).trimmed() == countryCode.trimmed();
    payload.insert(QStringLiteral("cache_matches_request"), matches);
    return payload;
}

QCoro::Task<QJsonObject> OstrelApi::discoverHome(
    QString countryCode, bool forceRefresh, bool includeSponsored, QString language) const
{
    const QString country = countryCode.trimmed();
    // Callers with the same trimmed, lower-cased language, trimmed country, sponsored flag, news
    // limit and refresh flag share one load, e.g. "en|US|true|10|false"; a forced refresh never
    // joins an unforced one.
    const QString requestKey = QStringList{language.trimmed().toLower(), country,
        includeSponsored ? QStringLiteral("true") : QStringLiteral("false"), QString::number(kDiscoverNewsLimit),
        forceRefresh ? QStringLiteral("true") : QStringLiteral("false")}
                                   .join(QLatin1Char('|'));
    // Looks up or creates the SingleFlight for this key, so concurrent callers with the same key
    // reach the same object.
    auto& table = apiState().discoverInFlight;
    std::shared_ptr<Async::SingleFlight<QJsonObject>> flight = table.value(requestKey);
    if (!flight) {
        flight = std::make_shared<Async::SingleFlight<QJsonObject>>();
        table.insert(requestKey, flight);
    }
    const OstrelApiInternal api(baseUrls());
    std::exception_ptr failure;
    QJsonObject result;
    try {
        const auto load = Async::bind(loadDiscoverHome, api, country, forceRefresh, includeSponsored, language);
        result = co_await flight->run(load);
    } catch (...) {
        failure = std::current_exception();
    }
    // Drops the entry once its load is finished, but only if it is still the one this call used; a
    // newer flight under the same key is kept, and the table does not grow with every key.
    if (table.value(requestKey) == flight && !flight->inFlight()) table.remove(requestKey);
    // A failure never reaches the caller, which gets the empty payload instead.
    if (failure) co_return OstrelApiInternal::emptyDiscoverHomePayload();
    co_return result;
}

QCoro::Task<bool> OstrelApi::submitDiscoverFeedback(DiscoverFeedback reaction) const
{
    try {
        // Returns true only for a 2xx reply. On any failure the reaction is queued and false is
        // returned, even when queuing itself fails.
        co_await statusOnlyPost(*this, QStringLiteral("/discover/feedback"), reactionBody(reaction),
            QStringLiteral("Failed to submit discover feedback"), QString());
        co_return true;
    } catch (...) {
        AppLog::debug(QStringLiteral("Discover reaction queued: ") + AppLog::errorText(std::current_exception()));
    }
    try {
        co_await OstrelApiInternal::queuePendingDiscoverFeedback(reaction);
    } catch (...) {
        AppLog::debug(QStringLiteral("Discover reaction lost: ") + AppLog::errorText(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<bool> OstrelApiInternal::queuePendingDiscoverFeedback(DiscoverFeedback reaction)
{
    QJsonObject entry = reactionBody(reaction);
    // created_at_ms records when the entry was queued; the flush removes it before posting.
    entry.insert(QStringLiteral("created_at_ms"), Clock::instance().nowMs());
    co_await discoverQueue().append(entry);
    co_return true;
}

QCoro::Task<> OstrelApiInternal::flushPendingDiscoverFeedback(QString preferredBaseUrl) const
{
    const OstrelApiInternal api(baseUrls());
    try {
        const QList<QJsonObject> entries = co_await discoverQueue().items();
        if (entries.isEmpty()) co_return;
        QList<QJsonObject> finished;
        for (const QJsonObject& entry : entries) {
            QJsonObject body = entry;
            // The posted body is the stored entry without created_at_ms, with the three required
            // keys rewritten as trimmed text.
            body.remove(QStringLiteral("created_at_ms"));
            bool blank = false;
            for (const char* key : kRequiredReactionKeys) {
                const QString value = JsonRead::textForm(entry.value(QLatin1String(key))).trimmed();
                blank = blank || value.isEmpty();
                body.insert(QLatin1String(key), value);
            }
            // An entry with a blank required key is marked finished and dropped without a request.
            if (blank) {
                finished.append(entry);
                continue;
            }
            try {
                co_await statusOnlyPost(api, QStringLiteral("/discover/feedback"), body,
                    QStringLiteral("Failed to submit discover feedback"), preferredBaseUrl);
                finished.append(entry);
            } catch (...) {
                // Stays queued for the next cycle.
            }
        }
        // settle receives the posted and the dropped entries; failed ones are not in the list.
        co_await discoverQueue().settle(finished);
    } catch (...) {
        // A failure while reading or settling the queue is only logged.
        AppLog::debug(QStringLiteral("Discover replay failed: ") + AppLog::errorText(std::current_exception()));
    }
}

QCoro::Task<QJsonObject> OstrelApi::syncGameProgress(QJsonObject snapshot) const
{
    const OstrelApiInternal api(baseUrls());
    // Errors are not caught here and reach the caller.
    const auto request = Async::bind(postGameProgress, api, snapshot);
    co_return co_await api.requestWithReachableBaseUrl<QJsonObject>(request);
}

QCoro::Task<QJsonObject> OstrelApi::fetchGameProgress() const
{
    const OstrelApiInternal api(baseUrls());
    const QString path = QStringLiteral("/games/progress");
    const QString message = QStringLiteral("Failed to fetch game progress");
    const auto request = Async::bind(getObject, api, path, message);
    co_return co_await api.requestWithReachableBaseUrl<QJsonObject>(request);
}

QCoro::Task<> OstrelApi::saveOnboarding(QString ageBand, QString language, QString profession, QString shiftType,
    int timezoneOffsetMinutes, int workEndHour, int workStartHour) const
{
    const OstrelApiInternal api(baseUrls());
    QJsonObject body;
    try {
        // Onboarding starts the person with no favourites.
        co_await OstrelApiInternal::ensureLocalStateLoaded();
        OstrelApiState& state = apiState();
        state.favourites.clear();
        ++state.appStateGeneration;
        co_await OstrelApiInternal::persistLocalState(true);
    } catch (...) {
        AppLog::debug(
            QStringLiteral("Onboarding favourites not cleared: ") + AppLog::errorText(std::current_exception()));
    }
    // Hours are clamped to 0..23 and the offset to -1440..1440, so a workStartHour of 25 is sent
    // as 23; favourites is sent empty to match the local clear above.
    body = QJsonObject{{QStringLiteral("language"), language}, {QStringLiteral("daily_goal_minutes"), 180},
        {QStringLiteral("favourites"), QJsonArray{}}, {QStringLiteral("age_band"), ageBand},
        {QStringLiteral("profession"), profession}, {QStringLiteral("shift_type"), shiftType},
        {QStringLiteral("work_start_hour"), std::clamp(workStartHour, 0, 23)},
        {QStringLiteral("work_end_hour"), std::clamp(workEndHour, 0, 23)},
        {QStringLiteral("timezone_offset_minutes"), std::clamp(timezoneOffsetMinutes, -1440, 1440)}};
    try {
        co_await statusOnlyPost(
            api, QStringLiteral("/onboarding"), body, QStringLiteral("Failed to save onboarding"), QString());
        // A successful post also removes any older queued copy, so a later flush does not resend
        // outdated answers.
        co_await AppPreferences::remove(Prefs::pendingOnboardingJson);
        co_return;
    } catch (...) {
        AppLog::debug(QStringLiteral("Onboarding queued: ") + AppLog::errorText(std::current_exception()));
    }
    try {
        // This overwrites any earlier pending answers, because the preference holds a single
        // object.
        co_await OstrelApiInternal::queuePendingOnboarding(body);
    } catch (...) {
        AppLog::debug(QStringLiteral("Onboarding answers lost: ") + AppLog::errorText(std::current_exception()));
    }
}

QCoro::Task<> OstrelApiInternal::queuePendingOnboarding(QJsonObject body)
{
    // Stored as compact text; flushSingleEntry parses it to post and compares the text to detect a
    // newer write.
    const QString text = JsonRead::compact(body);
    co_await AppPreferences::set(Prefs::pendingOnboardingJson, text);
}

QCoro::Task<> OstrelApiInternal::flushPendingOnboarding(QString preferredBaseUrl) const
{
    co_await flushSingleEntry(*this, Prefs::pendingOnboardingJson, QStringLiteral("/onboarding"),
        QStringLiteral("Failed to save onboarding"), preferredBaseUrl);
}

QCoro::Task<> OstrelApiInternal::flushPendingLeaderboardSettings(QString preferredBaseUrl) const
{
    co_await flushSingleEntry(*this, Prefs::pendingLeaderboardSettingsJson, QStringLiteral("/leaderboard/settings"),
        QStringLiteral("Failed to update leaderboard settings"), preferredBaseUrl);
}

QCoro::Task<> OstrelApiInternal::flushPendingAdMetrics(QString preferredBaseUrl) const
{
    // Delegates entirely to AdMetricsStore.
    co_await AdMetricsStore::flushPending(preferredBaseUrl);
}

QCoro::Task<> OstrelApi::uploadUsageBaseline(
    qint64 capturedAtMs, int days, QString deviceId, QList<QJsonObject> topApps, qint64 totalMinutes) const
{
    QJsonArray apps;
    // Each app keeps only id, name and minutes; a minutes value that is not a JSON number is sent
    // as 0.
    for (const QJsonObject& app : topApps) {
        const QJsonValue minutes = app.value(QStringLiteral("minutes"));
        apps.append(QJsonObject{{QStringLiteral("id"), JsonRead::textForm(app.value(QStringLiteral("id")))},
            {QStringLiteral("name"), JsonRead::textForm(app.value(QStringLiteral("name")))},
            {QStringLiteral("minutes"), minutes.isDouble() ? JsonRead::statsInt(minutes) : 0}});
    }
    const QJsonObject body{{QStringLiteral("device_id"), deviceId}, {QStringLiteral("days"), days},
        {QStringLiteral("total_minutes"), totalMinutes}, {QStringLiteral("captured_at_ms"), capturedAtMs},
        {QStringLiteral("top_apps"), apps}};
    // Errors reach the caller; nothing is queued for a later retry.
    co_await statusOnlyPost(
        *this, QStringLiteral("/usage/baseline"), body, QStringLiteral("Failed to upload usage baseline"), QString());
}

} // namespace ostrel
