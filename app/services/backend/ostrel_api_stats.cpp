/*
 * Reads daily and weekly statistics from the backend and uploads finished focus sessions from the
 * local session store. Each statistics read first runs an unforced session upload, then builds a
 * query path over a local-time window and sends it through the helper that tries the reachable
 * base URLs in turn. The upload runs inside the sessionUpload single-flight held in apiState. It
 * is throttled by a stored attempt stamp and tries one batch POST per backend, falling back to one
 * POST per session when the batch endpoint answers 404 or 405. Sessions the backend confirms are
 * marked synced, and a last-synced time is recorded.
 */
#include "services/backend/ostrel_api_internal.h"

#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/saturating.h"
#include "core/preference_store.h"
#include "services/stores/local_session_db.h"
#include "services/system_controller.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QSet>
#include <QTimeZone>
#include <QUrlQuery>
#include <algorithm>

// Statistics reads and the upload of finished focus sessions.

namespace ostrel {

namespace {

// Minimum gap between unforced upload attempts, measured from the stored attempt stamp. A second
// unforced call 10 000 ms after the first returns without sending.
constexpr qint64 kSessionSyncThrottleMs = 15'000;
// Length given to a session whose end is not after its start.
constexpr qint64 kMinuteMs = 60'000;

QString isoUtc(qint64 epochMs)
{
    // Qt::UTC rather than a UTC QTimeZone: only that form is written with the "Z" suffix.
    return QDateTime::fromMSecsSinceEpoch(epochMs, Qt::UTC).toString(Qt::ISODateWithMs);
}

// Builds the request path with the window bounds, the current local UTC offset and the scope. For
// example, "/stats/daily" with bounds 1000 and 2000 becomes
// "/stats/daily?day_start_ms=1000&day_end_ms=2000&tz_offset_minutes=…&scope=…".
QString windowPath(const QString& path, const char* startKey, qint64 startMs, const char* endKey, qint64 endMs,
    const std::optional<QString>& deviceId, const QString& scope)
{
    QUrlQuery query;
    query.addQueryItem(QLatin1String(startKey), QString::number(startMs));
    query.addQueryItem(QLatin1String(endKey), QString::number(endMs));
    // The offset is taken at the current moment, not at the window start.
    query.addQueryItem(QStringLiteral("tz_offset_minutes"),
        QString::number(CalendarTime::utcOffsetMinutes(Clock::instance().nowMs())));
    query.addQueryItem(QStringLiteral("scope"), scope);
    // An absent id and an all-blank id both leave the device_id parameter out.
    const QString id = deviceId.value_or(QString()).trimmed();
    if (!id.isEmpty()) query.addQueryItem(QStringLiteral("device_id"), id);
    return path + QLatin1Char('?') + query.toString(QUrl::FullyEncoded);
}

// One attempt against one backend. Path and message are bound in advance, so the failover helper
// supplies only the base URL.
QCoro::Task<QJsonObject> getStats(OstrelApiInternal api, QString path, QString message, QString baseUrl)
{
    const ApiResponse response = co_await api.sendWithDeviceHeaders(baseUrl, "GET", path);
    co_return OstrelApiInternal::decodedMapResponse(response, message);
}

// Writes localSessionsLastSyncedMs, which is not the throttle stamp localSessionsLastSyncMs.
QCoro::Task<> recordLastSynced()
{
    co_await AppPreferences::set(Prefs::localSessionsLastSyncedMs, Clock::instance().nowMs());
}

// One batch upload of the pending sessions to one backend (the per-session form where the batch
// endpoint is missing); marks the sessions the backend confirms.
QCoro::Task<> uploadSessions(OstrelApiInternal api, QList<LocalSessionRecord> pending, QString baseUrl)
{
    // A single time is used for the whole batch, so every record missing a start or end gets the
    // same fallback.
    const qint64 nowMs = Clock::instance().nowMs();
    QList<QJsonObject> items;
    QHash<QString, qsizetype> indexById;
    // Removes duplicate records by session id: a later record replaces an earlier one in its first
    // position. Pending A, B, A′ is sent as [A′, B]. Records with an empty id are never sent.
    for (const LocalSessionRecord& record : pending) {
        const QJsonObject item = OstrelApiInternal::sessionUploadItem(record, nowMs);
        const QString id = item.value(QStringLiteral("session_id")).toString();
        if (id.isEmpty()) continue;
        if (indexById.contains(id)) {
            items[indexById.value(id)] = item;
        } else {
            indexById.insert(id, items.size());
            items.append(item);
        }
    }
    // Every record lacked an id, so no request is made and nothing is marked.
    if (items.isEmpty()) co_return;

    QJsonArray array;
    for (const QJsonObject& item : items) array.append(item);
    const QJsonObject batch{{QStringLiteral("sessions"), array}};
    const ApiResponse response
        = co_await api.sendWithDeviceHeaders(baseUrl, "POST", QStringLiteral("/sessions/finish/batch"), batch);
    // These statuses are taken to mean the batch endpoint is missing. The per-session path does
    // its own marking and stamping.
    if (response.status == 404 || response.status == 405) {
        co_await api.syncPendingSessionsIndividually(baseUrl, items);
        co_return;
    }
    const QJsonObject reply
        = OstrelApiInternal::decodedMapResponse(response, QStringLiteral("Failed to sync timer sessions"));
    // Each session sent is marked once, however often the reply names it: every mark rewrites the store.
    QSet<QString> unmarked(indexById.keyBegin(), indexById.keyEnd());
    // Only ids that were actually sent can be marked; ids in the reply that were never sent are
    // ignored.
    int marked = 0;
    const QJsonArray syncedIds = reply.value(QStringLiteral("synced_session_ids")).toArray();
    for (const QJsonValue& value : syncedIds) {
        const QString id = JsonRead::textForm(value);
        if (!unmarked.remove(id)) continue;
        co_await LocalSessionDb::markSynced(id);
        ++marked;
    }
    // The last-synced time is left alone when the reply confirmed nothing.
    if (marked > 0) co_await recordLastSynced();
}

// force skips the throttle. With force and markSyncedWhenIdle both set, an empty queue still
// counts as a completed sync.
QCoro::Task<> runSessionUpload(OstrelApiInternal api, bool force, bool markSyncedWhenIdle)
{
    const QList<LocalSessionRecord> pending = co_await LocalSessionDb::pendingSessions();
    // Returns before the throttle stamp is written, so an empty check never delays the next real
    // upload.
    if (pending.isEmpty()) {
        if (force && markSyncedWhenIdle) co_await recordLastSynced();
        co_return;
    }
    PreferenceStore* store = co_await AppPreferences::instance();
    const qint64 now = Clock::instance().nowMs();
    // With a stamp of 100 000 and now at 110 000, the gap of 10 000 is under 15 000, so nothing is
    // sent.
    if (!force && now - store->value(Prefs::localSessionsLastSyncMs) < kSessionSyncThrottleMs) co_return;
    // Stamped before the request, so the throttle also holds after a failed attempt.
    store->set(Prefs::localSessionsLastSyncMs, now);

    try {
        const auto request = Async::bind(uploadSessions, api, pending);
        // Tries the reachable base URLs in turn, each with the whole pending list.
        co_await api.requestWithReachableBaseUrl<void>(request);
    } catch (...) {
        // Unmarked sessions stay pending for the next upload.
        AppLog::debug(QStringLiteral("Session upload failed: ") + AppLog::errorText(std::current_exception()));
    }
}

} // namespace

// Builds one upload item from a stored record. A missing start falls back to nowMs. An end that is
// not after the start becomes start plus one minute: start 1000 with end 500 gives end 61 000. The
// reason is trimmed and lowercased, so " Cancelled " becomes "cancelled"; any reason outside the
// four known ones is sent as "completed".
QJsonObject OstrelApiInternal::sessionUploadItem(const QJsonObject& record, qint64 nowMs)
{
    const QJsonValue startValue = record.value(QStringLiteral("started_at_ms"));
    const qint64 start = startValue.isDouble() ? JsonRead::statsInt(startValue) : nowMs;
    const QJsonValue endValue = record.value(QStringLiteral("ends_at_ms"));
    const qint64 storedEnd = endValue.isDouble() ? JsonRead::statsInt(endValue) : nowMs;
    // Saturating addition, so a start near the qint64 maximum cannot overflow.
    const qint64 end = storedEnd > start ? storedEnd : Saturating::add(start, kMinuteMs);
    static const QStringList kReasons{QStringLiteral("completed"), QStringLiteral("cancelled"),
        QStringLiteral("interrupted"), QStringLiteral("expired")};
    const QString reason = JsonRead::textForm(record.value(QStringLiteral("ended_reason"))).trimmed().toLower();
    return QJsonObject{
        {QStringLiteral("app_id"), JsonRead::textForm(record.value(QStringLiteral("app_id")))},
        {QStringLiteral("app_name"), JsonRead::textForm(record.value(QStringLiteral("app_name")))},
        {QStringLiteral("session_id"), JsonRead::textForm(record.value(QStringLiteral("session_id")))},
        {QStringLiteral("started_at"), isoUtc(start)},
        {QStringLiteral("ended_at"), isoUtc(end)},
        {QStringLiteral("ended_reason"), kReasons.contains(reason) ? reason : QStringLiteral("completed")},
    };
}

// Posts each item on its own to one backend and marks each item that gets a success status.
QCoro::Task<> OstrelApiInternal::syncPendingSessionsIndividually(QString baseUrl, QList<QJsonObject> items) const
{
    const OstrelApiInternal api(baseUrls());
    int marked = 0;
    for (const QJsonObject& item : items) {
        // A transport failure leaves the pass, so failover moves the whole upload to the next backend.
        const ApiResponse response
            = co_await api.sendWithDeviceHeaders(baseUrl, "POST", QStringLiteral("/sessions/finish"), item);
        // A rejected session is not marked, so it stays pending for a later upload.
        if (!response.isSuccess()) continue;
        const QString sessionId = item.value(QStringLiteral("session_id")).toString();
        co_await LocalSessionDb::markSynced(sessionId);
        ++marked;
    }
    if (marked > 0) co_await recordLastSynced();
}

// Any error is logged here, not passed to the caller.
QCoro::Task<> OstrelApiInternal::syncSessions(bool force, bool markSyncedWhenIdle) const
{
    const OstrelApiInternal api(baseUrls());
    try {
        const auto upload = Async::bind(runSessionUpload, api, force, markSyncedWhenIdle);
        // Runs inside the shared sessionUpload single-flight of apiState.
        co_await apiState().sessionUpload.run(upload);
    } catch (...) {
        AppLog::debug(QStringLiteral("Session upload failed: ") + AppLog::errorText(std::current_exception()));
    }
}

// Unforced and without the idle mark, so it is subject to the 15 000 ms throttle.
QCoro::Task<> OstrelApi::syncPendingSessions() const
{
    const OstrelApiInternal api(*this);
    co_await api.syncSessions(false, false);
}

// The minutes are stored together with today's date key, so a reader can reject a value left from
// an earlier day.
QCoro::Task<> OstrelApiInternal::cacheAssistiveTodayFocusMinutes(qint64 minutes)
{
    PreferenceStore* store = co_await AppPreferences::instance();
    store->set(Prefs::assistiveTodayFocusDate, CalendarTime::dateKey(Clock::instance().nowMs()));
    store->set(Prefs::assistiveTodayFocusMinutes, std::clamp<qint64>(minutes, 0, 1440));
}

// Has no try block of its own: a failure of the final request reaches the caller, and the cached
// minutes are then left unchanged.
QCoro::Task<QJsonObject> OstrelApi::dailyStats(std::optional<QString> deviceId, QString scope) const
{
    const OstrelApiInternal api(baseUrls());
    // Local sessions are sent before the report is read.
    co_await api.syncPendingSessions();
    const qint64 now = Clock::instance().nowMs();
    // Calendar days: a day with a daylight-saving change is 23 or 25 hours long.
    const QDate today = CalendarTime::localDateTime(now).date();
    const QString path = windowPath(QStringLiteral("/stats/daily"), "day_start_ms", CalendarTime::startOfDayMs(today),
        "day_end_ms", CalendarTime::startOfDayMs(today.addDays(1)), deviceId, scope);
    const QString message = QStringLiteral("Failed to fetch daily stats");
    const auto request = Async::bind(getStats, api, path, message);
    const QJsonObject report = co_await api.requestWithReachableBaseUrl<QJsonObject>(request);
    // The report's total is cached for loadControlStreakSummary, which uses it only on the same
    // day.
    const qint64 totalMinutes = JsonRead::statsInt(report.value(QStringLiteral("total_minutes")));
    co_await OstrelApiInternal::cacheAssistiveTodayFocusMinutes(totalMinutes);
    co_return report;
}

QCoro::Task<QJsonObject> OstrelApi::weeklyStats(std::optional<QString> deviceId, QString scope) const
{
    const OstrelApiInternal api(baseUrls());
    co_await api.syncPendingSessions();
    // The end is the start of the local day seven days after the week's first date, so a week that
    // spans a daylight-saving change still covers seven calendar days.
    const qint64 weekStart = CalendarTime::weekStartLocalMs(Clock::instance().nowMs());
    const QDate monday = CalendarTime::localDateTime(weekStart).date();
    const QString path = windowPath(QStringLiteral("/stats/weekly"), "week_start_ms", weekStart, "week_end_ms",
        CalendarTime::startOfDayMs(monday.addDays(7)), deviceId, scope);
    const QString message = QStringLiteral("Failed to fetch weekly stats");
    const auto request = Async::bind(getStats, api, path, message);
    co_return co_await api.requestWithReachableBaseUrl<QJsonObject>(request);
}

// Any error is logged only; callers never see it.
QCoro::Task<> OstrelApi::consumeCompletedSessionIfAny() const
{
    try {
        // The device keeps no session countdown here, so there is never a session to hand over.
        co_await SystemController::consumePendingCompletedSession();
    } catch (...) {
        AppLog::debug(QStringLiteral("Completed session not consumed: ") + AppLog::errorText(std::current_exception()));
    }
}

} // namespace ostrel
