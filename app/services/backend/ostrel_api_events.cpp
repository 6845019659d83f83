/*
 * Queues product events in preferences and sends them in small batches, and uploads app usage
 * sessions and the device's locale context when they are out of date. Events enter through
 * queuePendingProductEvent, which drops near repeats, and leave through flushProductEventsOnce,
 * which posts to one base URL and settles what was sent or invalid. Blocked launch attempts
 * reported by SystemController are turned into events on the same queue. Usage and context uploads
 * each have a throttled background entry that starts a detached task and a direct entry that runs
 * through a runner in apiState. Sync times are written to preferences only when the upload does
 * not throw.
 */
#include "core/app_preferences.h"
#include "core/json_read.h"
#include "core/saturating.h"
#include "core/perf_trace.h"
#include "core/preference_store.h"
#include "l10n/language_codes.h"
#include "services/backend/ostrel_api_internal.h"
#include "services/stores/offline_queue.h"
#include "services/system_controller.h"

#include <QHash>
#include <QLocale>

namespace ostrel {

namespace {

constexpr int kProductEventCap = 80;
// At most this many events are posted in one flush cycle; the rest wait for the next one.
constexpr int kProductEventsPerCycle = 8;
constexpr int kRepeatLookback = 6;
// A new event is dropped when one of the last 6 queued events has the same repeat key and occurred
// less than 15,000 ms earlier.
constexpr qint64 kRepeatWindowMs = 15'000;
// Minimum gap between background starts, tracked separately for usage upload and for device
// context.
constexpr qint64 kBackgroundThrottleMs = 45'000;
// Usage sessions are not uploaded again within 1,200,000 ms of the last upload unless forced.
constexpr qint64 kUsageFreshMs = 1'200'000;
// Device context with an unchanged hash is not sent again within 43,200,000 ms unless forced.
constexpr qint64 kDeviceContextFreshMs = 43'200'000;
constexpr qint64 kFirstUploadWindowMs = 86'400'000;
constexpr qint64 kUploadOverlapMs = 900'000;
// These three bound the usage upload window; see usageUploadWindowStartMs.
constexpr qint64 kUploadMaxWindowMs = 259'200'000;

// Built anew on each call, over the same preference key and cap each time.
OfflineQueue productEventQueue()
{
    return OfflineQueue(Prefs::pendingProductEventsJson, kProductEventCap);
}

// Leaves out event_id, occurred_at_ms and country_code, so two events with different ids can still
// match; a non-object properties value counts as {}.
QString repeatKey(const QJsonObject& event)
{
    QJsonObject key;
    key.insert(QStringLiteral("event_name"), event.value(QStringLiteral("event_name")));
    key.insert(QStringLiteral("surface"), event.value(QStringLiteral("surface")));
    key.insert(QStringLiteral("properties"),
        event.value(QStringLiteral("properties")).isObject() ? event.value(QStringLiteral("properties"))
                                                             : QJsonValue(QJsonObject()));
    return JsonRead::compact(key);
}

// The system locale's subtags as the backend's device context has them. It names Filipino "fil", as the
// locale facility of the device reports it, where the application's own language keeps "tl" (Tagalog).
LocaleTag systemLocaleTag()
{
    // A locale name set through setSystemLocaleNameForTests replaces the system one.
    LocaleTag tag = LocaleTag::parse(apiState().systemLocaleOverride.value_or(QLocale::system().name()));
    if (tag.language == QLatin1String("tl")) tag.language = QStringLiteral("fil");
    return tag;
}

QString isoUtc(qint64 epochMs)
{
    // Example: 0 gives "1970-01-01T00:00:00.000Z".
    return QDateTime::fromMSecsSinceEpoch(epochMs, Qt::UTC).toString(Qt::ISODateWithMs);
}

} // namespace

std::optional<QJsonObject> OstrelApiInternal::usageUploadRecord(const UsageSessionRecord& session)
{
    const QString packageName = JsonRead::textForm(session.value(QStringLiteral("package_name"))).trimmed();
    const qint64 started = JsonRead::statsInt(session.value(QStringLiteral("started_at_ms")));
    const qint64 ended = JsonRead::statsInt(session.value(QStringLiteral("ended_at_ms")));
    const qint64 duration = JsonRead::statsInt(session.value(QStringLiteral("duration_seconds")));
    // Rejects a session with no package name, a non-positive or non-increasing time range, or a
    // duration of 14 seconds or less, so 15 seconds is the shortest session sent.
    if (packageName.isEmpty() || started <= 0 || started >= ended || duration <= 14) return std::nullopt;
    QJsonObject record;
    record.insert(QStringLiteral("package_name"), packageName);
    const QString appName = JsonRead::textForm(session.value(QStringLiteral("app_name"))).trimmed();
    // app_name is sent only when it is non-blank, and source defaults to usage_events.
    if (!appName.isEmpty()) record.insert(QStringLiteral("app_name"), appName);
    record.insert(QStringLiteral("started_at"), isoUtc(started));
    record.insert(QStringLiteral("ended_at"), isoUtc(ended));
    record.insert(QStringLiteral("duration_seconds"), duration);
    const QString source = JsonRead::textForm(session.value(QStringLiteral("source"))).trimmed();
    record.insert(QStringLiteral("source"), source.isEmpty() ? QStringLiteral("usage_events") : source);
    return record;
}

namespace {

QCoro::Task<> flushProductEventsOnce(OstrelApiInternal api, QString preferredBaseUrl)
{
    const OfflineQueue queue = productEventQueue();
    const QList<QJsonObject> events = co_await queue.items();
    if (events.isEmpty()) co_return;

    // The walk never fails, so failover never moves past the first candidate.
    const QStringList candidates = ApiBaseUrlResolver::orderedBaseUrls(api.baseUrls(), preferredBaseUrl);
    // With no candidate base URL nothing is sent and the queue is left as it is.
    if (candidates.isEmpty()) co_return;
    const QString baseUrl = candidates.first();

    QList<QJsonObject> finished;
    int sent = 0;
    bool reachable = true;
    for (const QJsonObject& event : events) {
        // An event with a blank name or a non-positive time is settled away without a request.
        if (JsonRead::textForm(event.value(QStringLiteral("event_name"))).trimmed().isEmpty()
            || JsonRead::statsInt(event.value(QStringLiteral("occurred_at_ms"))) <= 0) {
            finished.append(event);
            continue;
        }
        // After a connection failure or a missing device token the rest waits for the next cycle,
        // instead of every event waiting out its own time-out.
        if (sent >= kProductEventsPerCycle || !reachable) continue;
        try {
            const ApiResponse response
                = co_await api.sendWithDeviceHeaders(baseUrl, "POST", QStringLiteral("/metrics/product_events"), event);
            // A non-2xx reply leaves the event queued but does not stop the cycle; only a thrown
            // error does.
            if (response.isSuccess()) {
                ++sent;
                finished.append(event);
            }
        } catch (...) {
            // The event stays queued, and so do the rest (above).
            AppLog::debug(
                QStringLiteral("Product event kept for later: ") + AppLog::errorText(std::current_exception()));
            reachable = false;
        }
    }
    // settle receives the sent and invalid events; skipped and failed events are not in the list.
    co_await queue.settle(finished);
    // Only a backend that took an event counts as having answered.
    if (sent > 0) {
        ApiBaseUrlResolver::recordSuccess(baseUrl);
        api.scheduleBackgroundSync(baseUrl);
    }
}

} // namespace

QString OstrelApiInternal::systemCountryCode()
{
    // The region subtag of the system locale, which may be empty.
    return systemLocaleTag().region;
}

// country_source is added only together with country_code; an empty object means the locale had
// neither subtag, and sendDeviceContext then sends nothing.
QJsonObject OstrelApiInternal::deviceContextPayload()
{
    const LocaleTag tag = systemLocaleTag();
    QJsonObject payload;
    if (!tag.region.isEmpty()) {
        payload.insert(QStringLiteral("country_code"), tag.region);
        payload.insert(QStringLiteral("country_source"), QStringLiteral("device_locale"));
    }
    if (!tag.language.isEmpty()) payload.insert(QStringLiteral("locale_language_code"), tag.language);
    return payload;
}

void OstrelApiInternal::setSystemLocaleNameForTests(std::optional<QString> name)
{
    // Passing nullopt returns to the real system locale.
    apiState().systemLocaleOverride = std::move(name);
}

// ---- Product events -------------------------------------------------------------------------------------

QCoro::Task<> OstrelApi::trackProductEvent(QString name, QString surface, QVariantMap properties) const
{
    const OstrelApiInternal api(*this);
    QJsonObject event;
    event.insert(QStringLiteral("event_id"), OstrelApiInternal::generateUuidV4());
    // The name is trimmed but not checked here; a blank name is queued and later dropped by the
    // flush.
    event.insert(QStringLiteral("event_name"), name.trimmed());
    event.insert(QStringLiteral("occurred_at_ms"), Clock::instance().nowMs());
    if (!surface.trimmed().isEmpty()) event.insert(QStringLiteral("surface"), surface.trimmed());
    event.insert(QStringLiteral("properties"), QJsonObject::fromVariantMap(properties));
    if (const QString country = OstrelApiInternal::systemCountryCode(); !country.isEmpty())
        event.insert(QStringLiteral("country_code"), country);
    // Only queuing is timed; sending happens in the background sync started afterwards.
    const auto queue = Async::bind(OstrelApiInternal::queuePendingProductEvent, event);
    co_await PerfTrace::timeAsync(QStringLiteral("api.trackProductEvent.queue"), queue);
    api.syncPendingOfflineWorkInBackground(false);
}

QCoro::Task<> OstrelApiInternal::queuePendingProductEvent(QJsonObject event)
{
    const OfflineQueue queue = productEventQueue();
    const QList<QJsonObject> queued = co_await queue.items();
    const qint64 time = JsonRead::statsInt(event.value(QStringLiteral("occurred_at_ms")));
    const QString key = repeatKey(event);
    // Example: an event queued at 100,000 and a new one at 110,000 with the same key differ by
    // 10,000, under 15,000, so the new one is dropped. Queued events at the same or a later time
    // are skipped and never suppress it.
    const qsizetype first = std::max<qsizetype>(0, queued.size() - kRepeatLookback);
    for (qsizetype i = queued.size() - 1; i >= first; --i) {
        const qint64 queuedAt = JsonRead::statsInt(queued[i].value(QStringLiteral("occurred_at_ms")));
        if (queuedAt >= time) continue;
        if (Saturating::sub(time, queuedAt) < kRepeatWindowMs && repeatKey(queued[i]) == key) co_return;
    }
    co_await queue.append(event);
}

QCoro::Task<> OstrelApiInternal::flushPendingProductEvents(QString preferredBaseUrl) const
{
    // Runs through the shared apiState().eventFlush runner; errors are logged, not thrown.
    const auto flush = Async::bind(flushProductEventsOnce, OstrelApiInternal(*this), preferredBaseUrl);
    try {
        co_await apiState().eventFlush.run(flush);
    } catch (...) {
        AppLog::debug(QStringLiteral("Product event flush failed: ") + AppLog::errorText(std::current_exception()));
    }
}

QCoro::Task<> OstrelApiInternal::consumePendingConnectedAccessEvents() const
{
    try {
        // Handles at most one blocked attempt per call.
        const auto attempt = co_await SystemController::consumePendingBlockedAttempt();
        if (!attempt) co_return;
        QJsonObject properties;
        properties.insert(
            QStringLiteral("app_id"), JsonRead::textForm(attempt->value(QStringLiteral("package_name"))).trimmed());
        const QString appName = JsonRead::textForm(attempt->value(QStringLiteral("app_name"))).trimmed();
        if (!appName.isEmpty()) properties.insert(QStringLiteral("app_name"), appName);
        properties.insert(QStringLiteral("source"), QStringLiteral("native_guard"));
        // A missing blocked_at_ms falls back to now; the event then faces the same repeat check as
        // tracked events.
        const qint64 blockedAt = attempt->contains(QStringLiteral("blocked_at_ms"))
            ? JsonRead::statsInt(attempt->value(QStringLiteral("blocked_at_ms")))
            : Clock::instance().nowMs();
        QJsonObject event;
        event.insert(QStringLiteral("event_id"), generateUuidV4());
        event.insert(QStringLiteral("event_name"), QStringLiteral("blocked_launch_attempt"));
        event.insert(QStringLiteral("occurred_at_ms"), blockedAt);
        event.insert(QStringLiteral("surface"), QStringLiteral("connected_access_managed"));
        event.insert(QStringLiteral("properties"), properties);
        co_await queuePendingProductEvent(event);
    } catch (...) {
        AppLog::debug(
            QStringLiteral("Blocked-launch event not queued: ") + AppLog::errorText(std::current_exception()));
    }
}

// ---- Usage sessions and device context ------------------------------------------------------------------

namespace {

QCoro::Task<> postJson(OstrelApiInternal api, QString path, QJsonObject body, QString message, QString baseUrl)
{
    const ApiResponse response = co_await api.sendWithDeviceHeaders(baseUrl, "POST", path, body);
    OstrelApiInternal::requireSuccessfulResponse(response, message);
}

QCoro::Task<> uploadUsageSessions(OstrelApiInternal api, bool force)
{
    PreferenceStore* store = co_await AppPreferences::instance();
    const auto last = store->get(Prefs::appUsageSessionsSyncAtMs);
    // Unless forced, the upload is skipped when isSyncFresh judges the stored time recent.
    if (!force && OstrelApiInternal::isSyncFresh(last, kUsageFreshMs)) co_return;
    const qint64 now = Clock::instance().nowMs();
    // Example: a last upload at now - 1,000,000 gives a window start of now - 1,900,000, which
    // overlaps the previous window by 900,000 ms.
    const qint64 windowStart = OstrelApiInternal::usageUploadWindowStartMs(last, now);
    const QList<UsageSessionRecord> sessions = co_await SystemController::getRecentAppSessions(windowStart);
    QJsonArray records;
    for (const UsageSessionRecord& session : sessions)
        if (auto record = OstrelApiInternal::usageUploadRecord(session)) records.append(*record);
    // With no valid records no request is made, but the sync time still advances below.
    if (!records.isEmpty()) {
        const QJsonObject body{{QStringLiteral("sessions"), records}};
        const auto request = Async::bind(postJson, api, QStringLiteral("/sessions/app-usage/sync"), body,
            QStringLiteral("Failed to sync app usage sessions"));
        co_await api.requestWithReachableBaseUrl<void>(request);
    }
    store = co_await AppPreferences::instance();
    // now was taken before the sessions were read, and the next window starts 900,000 ms before
    // it, so sessions recorded during this upload are covered next time.
    store->set(Prefs::appUsageSessionsSyncAtMs, now);
}

QCoro::Task<> uploadUsageSessionsInBackground(OstrelApiInternal api, bool force)
{
    try {
        co_await api.syncAppUsageSessions(force);
    } catch (...) {
        AppLog::debug(QStringLiteral("Usage upload failed: ") + AppLog::errorText(std::current_exception()));
    }
}

QCoro::Task<> sendDeviceContext(OstrelApiInternal api, bool force)
{
    const QJsonObject payload = OstrelApiInternal::deviceContextPayload();
    if (payload.isEmpty()) co_return;
    const QString hash = OstrelApiInternal::stablePayloadHash(payload);
    PreferenceStore* store = co_await AppPreferences::instance();
    // Unless forced, the send is skipped when the hash matches the last sent one and that send is
    // recent; a changed hash is sent regardless of age.
    if (!force && store->value(Prefs::deviceContextSyncHash) == hash
        && OstrelApiInternal::isSyncFresh(store->get(Prefs::deviceContextSyncAtMs), kDeviceContextFreshMs))
        co_return;
    const auto request = Async::bind(postJson, api, QStringLiteral("/auth/device/context"), payload,
        QStringLiteral("Failed to sync device context"));
    co_await api.requestWithReachableBaseUrl<void>(request);
    store = co_await AppPreferences::instance();
    // The hash and time are saved only after the request succeeds, so a failed send is retried on
    // the next call.
    store->set(Prefs::deviceContextSyncHash, hash);
    store->set(Prefs::deviceContextSyncAtMs, Clock::instance().nowMs());
}

} // namespace

qint64 OstrelApiInternal::usageUploadWindowStartMs(std::optional<qint64> lastUploadMs, qint64 nowMs)
{
    // With no previous upload the window reaches back 86,400,000 ms. Otherwise it starts 900,000
    // ms before the last upload, capped at 259,200,000 ms back, so a last upload five days ago
    // gives now - 259,200,000.
    if (!lastUploadMs || *lastUploadMs <= 0) return nowMs - kFirstUploadWindowMs;
    return std::max(*lastUploadMs - kUploadOverlapMs, nowMs - kUploadMaxWindowMs);
}

void OstrelApiInternal::syncAppUsageSessionsInBackground(bool force) const
{
    OstrelApiState& s = apiState();
    const qint64 now = Clock::instance().nowMs();
    // A non-forced call within 45,000 ms of the last background start does nothing; the start time
    // is recorded before the task runs, so a failing task still throttles.
    if (!force && now - s.lastBackgroundUsageStartMs < kBackgroundThrottleMs) return;
    s.lastBackgroundUsageStartMs = now;
    Async::runDetached(uploadUsageSessionsInBackground(*this, force));
}

QCoro::Task<> OstrelApiInternal::syncAppUsageSessions(bool force) const
{
    const auto upload = Async::bind(uploadUsageSessions, OstrelApiInternal(*this), force);
    // Runs through apiState().usageUpload; unlike the background entry, errors reach the caller.
    co_await apiState().usageUpload.run(upload);
}

void OstrelApiInternal::syncDeviceContextInBackground() const
{
    OstrelApiState& s = apiState();
    const qint64 now = Clock::instance().nowMs();
    // This entry has no force bypass and limits background context syncs to one start per 45,000
    // ms.
    if (now - s.lastBackgroundContextStartMs < kBackgroundThrottleMs) return;
    s.lastBackgroundContextStartMs = now;
    Async::runDetached(OstrelApiInternal(*this).syncDeviceContext(false));
}

QCoro::Task<> OstrelApiInternal::syncDeviceContext(bool force) const
{
    const auto send = Async::bind(sendDeviceContext, OstrelApiInternal(*this), force);
    try {
        // Errors are logged, so this never throws to callers, including the detached background
        // start.
        co_await apiState().contextSync.run(send);
    } catch (...) {
        AppLog::debug(QStringLiteral("Device context not synced: ") + AppLog::errorText(std::current_exception()));
    }
}

} // namespace ostrel
