/*
 * Samples the foreground application on a timer, turns consecutive samples of one process into
 * sessions, and keeps the closed sessions plus a checkpoint of the open one in the preference
 * store. One lazily created instance owns the open session, a cached copy of the stored list, the
 * blocked ids and the tracking mode. Each sample runs under an async lock, so at most one
 * sampleLocked is in progress. Each sample restores any checkpoint left by the previous run,
 * credits screen-on time, closes or extends the open session, ends a blocked foreground process
 * and checks the daily goal. Range queries merge the stored list with the open session through
 * UsageRecords.
 */
#include "services/platform/usage_tracker.h"

#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/saturating.h"
#include "core/preference_store.h"
#include "services/platform/windows_apps.h"
#include "services/platform/windows_system_controller.h"
#include "services/windows_io.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <memory>

namespace ostrel {

using namespace UsageRecords;

namespace {

// Two minutes between notification-statistics queries.
constexpr qint64 kNotificationQueryPeriodMs = 120'000;
// Upper clamp for one day's stored screen-on total, both when adding and when reading it back as
// minutes.
constexpr qint64 kMaxScreenOnDayMs = 604'800'000;
constexpr int kTaskkillTimeoutMs = 10'000;

// Any stored or requested mode other than foreground_only is normalised to active_input.
const QString kForegroundOnly = QStringLiteral("foreground_only");
const QString kActiveInput = QStringLiteral("active_input");

// A function-local owner shared by instance(), resetForTests and the quit handler, so the handler
// can see that the instance was destroyed instead of touching a stale pointer.
std::unique_ptr<UsageTracker>& trackerSlot()
{
    static std::unique_ptr<UsageTracker> tracker;
    return tracker;
}

// Returns the cached store without suspending when there is one; otherwise awaits it, and that
// wait may throw.
QCoro::Task<PreferenceStore*> prefs()
{
    if (PreferenceStore* store = AppPreferences::cachedStore()) co_return store;
    co_return co_await AppPreferences::instance();
}

// Only a JSON boolean true counts; a string "true" or the number 1 gives false.
bool isTrue(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isBool() && value.toBool();
}

// The Windows shell hosts the desktop and the taskbar; ending its process tree takes every program
// started from it down too, so it is never closed, whatever the policy says.
bool isWindowsShell(const QJsonObject& foreground)
{
    const QString name = JsonRead::textForm(foreground.value(QStringLiteral("process_name"))).trimmed().toLower();
    QString path = JsonRead::textForm(foreground.value(QStringLiteral("executable_path"))).trimmed().toLower();
    // Forward slashes become backslashes, so "C:/Windows/explorer.exe" also matches the suffix
    // test.
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return name == QLatin1String("explorer") || name == QLatin1String("explorer.exe")
        || path.endsWith(QLatin1String("\\explorer.exe")) || path == QLatin1String("explorer.exe");
}

// Store write failures are logged and swallowed, so one failing key does not abort the rest of a
// sample.
void trySet(PreferenceStore* store, const std::function<void(PreferenceStore*)>& write)
{
    try {
        write(store);
    } catch (...) {
        AppLog::reportError(std::current_exception(), QStringLiteral("usage tracking store write"));
    }
}

} // namespace

struct UsageTracker::Timers {
    OneShotTimer sampler;
    OneShotTimer notifications;
};

// The construction instant bounds screen-on credit: display time before it is never counted.
UsageTracker::UsageTracker() : m_timers(std::make_unique<Timers>()), m_processStartedAtMs(Clock::instance().nowMs())
{}

UsageTracker::~UsageTracker() = default;

UsageTracker& UsageTracker::instance()
{
    auto& slot = trackerSlot();
    if (!slot) slot.reset(new UsageTracker());
    return *slot;
}

void UsageTracker::resetForTests()
{
    trackerSlot().reset();
}

bool UsageTracker::samplerArmed() const
{
    return m_timers->sampler.isActive();
}

// Cooperative async mutex. While busy, each caller queues a completer and suspends. The loop
// checks m_busy again after waking, so a waiter that finds the lock taken again simply queues once
// more.
QCoro::Task<> UsageTracker::lock()
{
    while (m_busy) {
        Async::Completer<bool> turn;
        m_waiters.append([turn]() mutable { turn.complete(true); });
        co_await turn.future();
    }
    m_busy = true;
}

void UsageTracker::unlock()
{
    // Clears the flag before waking the oldest waiter, so waiters resume in FIFO order.
    m_busy = false;
    if (!m_waiters.isEmpty()) m_waiters.takeFirst()();
}

// ---- Start, timers ----------------------------------------------------------------------------------

QCoro::Task<bool> UsageTracker::startTracking()
{
    // Installed once. The handler reaches the tracker through the slot rather than capturing this,
    // so it does nothing after a reset.
    if (!m_quitHooked && QCoreApplication::instance()) {
        m_quitHooked = true;
        QObject::connect(
            QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(), [] {
                if (trackerSlot()) trackerSlot()->finishOnQuit();
            });
    }
    // A first sample is taken immediately. The sampler then runs every 2 s while any ids are
    // blocked and every 15 s otherwise.
    co_await syncNotificationStats(true);
    co_await sample();
    armSampler(m_blockedIds.isEmpty() ? kSamplePeriodMs : kBlockedSamplePeriodMs);
    armNotificationTimer();
    co_return true;
}

void UsageTracker::armSampler(qint64 periodMs)
{
    m_periodMs = periodMs;
    // The timer is rearmed before sampling, and the period is read from m_periodMs at each tick. A
    // later armSampler call with another period therefore takes over from the next tick.
    m_timers->sampler.start(periodMs, [this] {
        armSampler(m_periodMs);
        // A tick that finds a sample still running is dropped rather than queued behind it.
        if (!m_busy) Async::runDetached(sample());
    });
}

void UsageTracker::armNotificationTimer()
{
    // Rearms itself every two minutes. This query does not take the sampling lock.
    m_timers->notifications.start(kNotificationQueryPeriodMs, [this] {
        armNotificationTimer();
        Async::runDetached(syncNotificationStats(false));
    });
}

// ---- Sampling ---------------------------------------------------------------------------------------

QCoro::Task<> UsageTracker::sample(std::optional<qint64> nowMs)
{
    co_await lock();
    try {
        // An explicit instant replaces the clock. Any exception is logged, so unlock below is
        // always reached.
        co_await sampleLocked(nowMs.value_or(Clock::instance().nowMs()));
    } catch (...) {
        AppLog::reportError(std::current_exception(), QStringLiteral("usage sample"));
    }
    unlock();
}

QCoro::Task<> UsageTracker::sampleLocked(qint64 now)
{
    // Whatever was open when the previous run ended is closed before this run's first sample.
    co_await restoreCheckpointOnce();
    WindowsIo& io = WindowsIo::instance();
    // Both replies are optional. A missing input reply later counts as unknown input, not as idle.
    const std::optional<QJsonObject> input = co_await io.callUsageChannel(QStringLiteral("getInputActivity"));
    const std::optional<QJsonObject> foregroundReply = co_await io.callUsageChannel(QStringLiteral("getForegroundApp"));
    const std::optional<QJsonObject> foreground = normalizeForegroundApp(foregroundReply, io.executablePath());

    // Screen-on time is synced on every sample, whatever the foreground state.
    co_await syncDisplayOnTime(now);

    // Far more than a sampling period since the open session's last sample: the machine slept or this
    // process stalled. The session ends where it was last seen; the gap is not use.
    if (m_active && Saturating::sub(now, m_active->lastSeenAtMs) > kGapLimitMs)
        co_await finishActiveSession(m_active->lastSeenAtMs, std::nullopt);

    // No usable foreground window (none, this program, or the lock screen): the open session ends
    // now and the checkpoint is cleared.
    if (!foreground) {
        co_await finishActiveSession(now, input);
        PreferenceStore* const store = co_await prefs();
        writeCheckpoint(store);
        co_return;
    }

    const QString mode = co_await trackingMode();
    const QJsonObject reply = input.value_or(QJsonObject());
    const bool hasIdle = reply.contains(QStringLiteral("idle_ms"));
    const bool inputKnown = hasIdle || reply.contains(QStringLiteral("microphone_active"))
        || reply.contains(QStringLiteral("camera_active"));
    const qint64 idle = JsonRead::statsInt(reply.value(QStringLiteral("idle_ms")));
    const bool microphone = isTrue(reply, QStringLiteral("microphone_active"));
    const bool camera = isTrue(reply, QStringLiteral("camera_active"));
    // In foreground_only mode every sample is active. Otherwise a microphone, a camera, a missing
    // idle_ms, or idle within 0..75 s makes it active. Example: idle_ms 80000 with no media gives
    // inactive; a negative idle_ms is inactive too.
    const bool active
        = mode == kForegroundOnly || microphone || camera || !hasIdle || (idle >= 0 && idle <= kActiveIdleLimitMs);

    if (!active) {
        // The session ends at the last input rather than now. Example: now 100000 and idle 90000
        // give a close at 10000. A zero or negative idle closes at now.
        const qint64 endedAt = idle >= 1 ? now - idle : now;
        co_await finishActiveSession(endedAt, input);
        PreferenceStore* const store = co_await prefs();
        writeCheckpoint(store);
        co_await maybeNotifyDailyGoalExceeded(now);
        co_return;
    }

    const QString id = JsonRead::textForm(foreground->value(QStringLiteral("package_name"))).trimmed();
    QString name = JsonRead::textForm(foreground->value(QStringLiteral("app_name"))).trimmed();
    if (name.isEmpty()) name = id;
    // Without an id the sample cannot be attributed, so the open session is closed.
    if (id.isEmpty()) {
        co_await finishActiveSession(now, input);
        PreferenceStore* const store = co_await prefs();
        writeCheckpoint(store);
        co_return;
    }
    const qint64 processId = JsonRead::statsInt(foreground->value(QStringLiteral("process_id")));
    const QJsonObject counters = inputCountersForProcess(input, processId);

    const QString blocked = blockedForegroundMatch(*foreground, m_blockedIdSet, m_blockedIdByExecutablePath);
    // A blocked match records one pending attempt, replacing any unconsumed one. It closes the
    // session before ending the process, so time is recorded even if the kill fails. The kill
    // result is not checked here.
    if (!blocked.isEmpty()) {
        QJsonObject attempt{{QStringLiteral("package_name"), blocked}, {QStringLiteral("foreground_package_name"), id},
            {QStringLiteral("app_name"), name}, {QStringLiteral("blocked_at_ms"), now},
            {QStringLiteral("source"), QStringLiteral("windows_foreground_guard")}};
        if (processId > 0) attempt.insert(QStringLiteral("process_id"), processId);
        const QString path = JsonRead::textForm(foreground->value(QStringLiteral("executable_path"))).trimmed();
        if (!path.isEmpty()) attempt.insert(QStringLiteral("executable_path"), path);
        m_pendingAttempt = attempt;
        co_await finishActiveSession(now, input);
        PreferenceStore* const store = co_await prefs();
        writeCheckpoint(store);
        co_await terminateForegroundApp(*foreground);
        co_return;
    }

    // The same id continues the session unless both process ids are known and differ. Example: pid
    // 1200 then 1344 starts a new session; pid 0 then 1344 continues the old one.
    if (m_active && m_active->packageName == id
        && !(m_active->processId > 0 && processId > 0 && m_active->processId != processId)) {
        // Only the latest counters and the last-seen instant move; the start and the start
        // counters stay fixed.
        m_active = m_active->copyWith(counters, now);
    } else {
        co_await finishActiveSession(now, input);
        ActiveSession session;
        session.packageName = id;
        session.appName = name;
        session.processId = processId;
        session.processName = JsonRead::textForm(foreground->value(QStringLiteral("process_name"))).trimmed();
        session.executablePath = JsonRead::textForm(foreground->value(QStringLiteral("executable_path"))).trimmed();
        session.startedAtMs = now;
        session.lastSeenAtMs = now;
        session.startInput = counters;
        session.latestInput = counters;
        // Source precedence: the mode first, then media, then any known input field, then plain
        // foreground.
        session.source = mode == kForegroundOnly ? QStringLiteral("windows_foreground_only")
            : (microphone || camera)             ? QStringLiteral("windows_foreground_media")
            : inputKnown                         ? QStringLiteral("windows_foreground_input")
                                                 : QStringLiteral("windows_foreground");
        m_active = session;
    }
    // The checkpoint is rewritten after every active sample, so a crash loses at most the time
    // since the last sample.
    PreferenceStore* const store = co_await prefs();
    writeCheckpoint(store);
    co_await maybeNotifyDailyGoalExceeded(now);
}

QCoro::Task<> UsageTracker::finishActiveSession(qint64 closeAtMs, const std::optional<QJsonObject>& input)
{
    if (!m_active) co_return;
    // Taken out of the shared state before the first wait, so it is closed and stored once.
    const ActiveSession session = *m_active;
    m_active.reset();
    // With a fresh input reply, the closing counters are that reply's values for the session's own
    // process; otherwise they are the last ones sampled.
    const QJsonObject latest = input ? inputCountersForProcess(input, session.processId) : session.latestInput;
    if (const auto record = session.toSession(closeAtMs, latest)) co_await appendSession(*record);
}

QCoro::Task<> UsageTracker::appendSession(QJsonObject session)
{
    // With no readable store the closed record is dropped; the open session is already cleared.
    const bool loaded = co_await ensureSessionsLoaded();
    if (!loaded) co_return;
    m_sessions->append(std::move(session));
    PreferenceStore* const store = co_await prefs();
    // Trimmed against the wall clock at save time, not the sample instant.
    saveSessions(store, Clock::instance().nowMs());
}

QCoro::Task<bool> UsageTracker::ensureSessionsLoaded()
{
    if (m_sessions) co_return true;
    try {
        PreferenceStore* store = co_await prefs();
        // Checked again after the wait, because another coroutine may have loaded the list while
        // this one was suspended.
        if (!m_sessions) m_sessions = parseStoredList(store->value(Prefs::windowsUsageSessionsJson));
    } catch (...) {
        // No store: nothing can be read or kept. Not cached, so a later load can still succeed.
        co_return false;
    }
    co_return true;
}

// Stored sessions only; the open session is not included.
QCoro::Task<QList<QJsonObject>> UsageTracker::loadStoredSessions()
{
    const bool loaded = co_await ensureSessionsLoaded();
    if (!loaded) co_return {};
    co_return *m_sessions;
}

void UsageTracker::saveSessions(PreferenceStore* store, qint64 nowMs)
{
    // The list in memory is the truth: a failed write keeps it for the next one.
    *m_sessions = prepareStoredList(*m_sessions, nowMs);
    // Each record's JSON text is kept from the previous write: a close rewrites the whole list, but
    // only the new record (or one cut at the three-day edge) needs serialising.
    QHash<QByteArray, QByteArray> texts;
    texts.reserve(m_sessions->size());
    QByteArray json;
    json.reserve(m_storedTextSize + 1024);
    json.append('[');
    for (const QJsonObject& session : std::as_const(*m_sessions)) {
        // Key is start|end|package. Records sharing all three share one cached text.
        const QByteArray key = QByteArray::number(JsonRead::statsInt(session.value(QStringLiteral("started_at_ms"))))
            + '|' + QByteArray::number(JsonRead::statsInt(session.value(QStringLiteral("ended_at_ms")))) + '|'
            + session.value(QStringLiteral("package_name")).toString().toUtf8();
        auto cached = m_sessionTexts.constFind(key);
        const QByteArray text
            = cached != m_sessionTexts.constEnd() ? *cached : QJsonDocument(session).toJson(QJsonDocument::Compact);
        texts.insert(key, text);
        // The buffer starts with '[', so a comma goes before every element after the first.
        if (json.size() > 1) json.append(',');
        json.append(text);
    }
    json.append(']');
    m_sessionTexts = std::move(texts);
    // Remembered so the next write reserves this size plus 1 KiB and rarely reallocates.
    m_storedTextSize = json.size();
    const QString text = QString::fromUtf8(json);
    trySet(store, [&](PreferenceStore* s) { s->set(Prefs::windowsUsageSessionsJson, text); });
}

void UsageTracker::writeCheckpoint(PreferenceStore* store)
{
    // m_checkpointStored is set even if the write failed. The contains check catches a checkpoint
    // left by a previous run, so idle samples do not issue a remove each time.
    if (m_active) {
        const QString text = JsonRead::compact(m_active->toCheckpoint());
        trySet(store, [&](PreferenceStore* s) { s->set(Prefs::windowsUsageOpenSessionJson, text); });
        m_checkpointStored = true;
    } else if (m_checkpointStored || store->contains(Prefs::windowsUsageOpenSessionJson.key())) {
        trySet(store, [&](PreferenceStore* s) { s->remove(Prefs::windowsUsageOpenSessionJson); });
        m_checkpointStored = false;
    }
}

QCoro::Task<> UsageTracker::restoreCheckpointOnce()
{
    // The flag is set before any wait, so the restore is tried once per instance. If the store is
    // unavailable, it is not retried.
    if (m_checkpointRestored) co_return;
    m_checkpointRestored = true;
    PreferenceStore* store = nullptr;
    try {
        store = co_await prefs();
    } catch (...) {
        AppLog::debug(
            QStringLiteral("Open usage session not restored: ") + AppLog::errorText(std::current_exception()));
        co_return;
    }
    const auto json = JsonRead::parseObject(store->value(Prefs::windowsUsageOpenSessionJson));
    // No key means nothing to restore. Unparsable or invalid checkpoint text still reaches the
    // remove below, so it is not retried on every start.
    if (!store->contains(Prefs::windowsUsageOpenSessionJson.key())) co_return;
    // The session that was open when the previous run ended: it ends where it was last seen.
    if (json) {
        if (const auto session = ActiveSession::fromCheckpoint(*json)) {
            if (const auto record = session->toSession(session->lastSeenAtMs)) co_await appendSession(*record);
        }
    }
    trySet(store, [](PreferenceStore* s) { s->remove(Prefs::windowsUsageOpenSessionJson); });
}

// Runs synchronously during aboutToQuit, without the lock and with only the cached store. Without
// a store the open session stays in memory only, but any earlier checkpoint remains for the next
// run to restore.
void UsageTracker::finishOnQuit()
{
    PreferenceStore* store = AppPreferences::cachedStore();
    if (!m_active || !store) return;
    const ActiveSession session = *m_active;
    m_active.reset();
    // Closed at the last sample rather than now, so the time since that sample is not counted.
    if (const auto record = session.toSession(session.lastSeenAtMs)) {
        if (!m_sessions) m_sessions = parseStoredList(store->value(Prefs::windowsUsageSessionsJson));
        m_sessions->append(*record);
        saveSessions(store, Clock::instance().nowMs());
    }
    trySet(store, [](PreferenceStore* s) { s->remove(Prefs::windowsUsageOpenSessionJson); });
    m_checkpointStored = false;
}

QCoro::Task<bool> UsageTracker::terminateForegroundApp(const QJsonObject& foreground)
{
    const qint64 processId = JsonRead::statsInt(foreground.value(QStringLiteral("process_id")));
    // A process id below 1 or the shell is never ended. /T ends the whole tree and /F forces it.
    if (processId < 1 || isWindowsShell(foreground)) co_return false;
    const QStringList arguments{
        QStringLiteral("/PID"), QString::number(processId), QStringLiteral("/T"), QStringLiteral("/F")};
    const ProcessResult result
        = co_await WindowsIo::instance().run(QStringLiteral("taskkill.exe"), arguments, kTaskkillTimeoutMs);
    co_return result.succeeded();
}

// ---- Blocked applications, mode ----------------------------------------------------------------------

QCoro::Task<> UsageTracker::setBlockedAppIds(QStringList ids)
{
    // The set and the path map are rebuilt from scratch, so ids removed from the list stop
    // matching immediately.
    const QStringList blocked = WindowsApps::sanitizeIdList(ids);
    m_blockedIds = blocked;
    m_blockedIdSet = QSet<QString>(blocked.cbegin(), blocked.cend());
    m_blockedIdByExecutablePath.clear();

    // Ids of applications not installed here miss the Start menu's cache: it is scanned once for them all.
    bool scanned = false;
    for (const QString& id : std::as_const(blocked)) {
        const bool startMenu = id.startsWith(kStartMenuIdPrefix);
        // Only Start menu ids and ids that are existing file paths are resolved to an executable;
        // others match by id alone.
        if (!startMenu && !QFileInfo(id).isFile()) continue;
        QString target;
        try {
            // The shared flag lets the Start menu be scanned at most once across the loop.
            const std::optional<QString> resolved = co_await WindowsApps::blockedTargetPathForId(id, &scanned);
            target = resolved.value_or(QString());
        } catch (...) {
            target.clear(); // still blocked by id
        }
        // Paths are keyed lower-case.
        target = target.trimmed().toLower();
        if (!target.isEmpty() && m_blockedIdSet.contains(id)) m_blockedIdByExecutablePath.insert(target, id);
    }

    // A non-empty list starts tracking again: an immediate sample and a 2 s period. An empty list
    // only slows an already running sampler back to 15 s; it does not start tracking.
    if (!m_blockedIds.isEmpty()) {
        co_await startTracking();
    } else if (m_timers->sampler.isActive()) {
        armSampler(kSamplePeriodMs);
    }
}

// Returns the attempt and leaves the slot empty, so each attempt is handed out once.
std::optional<QJsonObject> UsageTracker::consumePendingBlockedAttempt()
{
    auto attempt = std::move(m_pendingAttempt);
    m_pendingAttempt.reset();
    return attempt;
}

QCoro::Task<QString> UsageTracker::trackingMode()
{
    // Copies: co_return of a non-const lvalue moves from it, which would forget the cached mode.
    if (m_mode == kActiveInput || m_mode == kForegroundOnly) co_return QString(m_mode);
    QString stored;
    try {
        stored = (co_await prefs())->value(Prefs::windowsUsageTrackingMode);
    } catch (...) {
        AppLog::debug(QStringLiteral("Usage tracking mode unreadable: ") + AppLog::errorText(std::current_exception()));
        stored.clear();
    }
    // A store read failure caches active_input, and the store is not read again until
    // setTrackingMode.
    m_mode = stored.trimmed().toLower() == kForegroundOnly ? kForegroundOnly : kActiveInput;
    co_return QString(m_mode);
}

QCoro::Task<> UsageTracker::setTrackingMode(QString mode)
{
    // The mode in memory changes even if the store write below fails.
    m_mode = mode.trimmed().toLower() == kForegroundOnly ? kForegroundOnly : kActiveInput;
    try {
        (co_await prefs())->set(Prefs::windowsUsageTrackingMode, m_mode);
    } catch (...) {
        AppLog::reportError(std::current_exception(), QStringLiteral("usage tracking mode"));
    }
}

// ---- Ranges -------------------------------------------------------------------------------------------

QCoro::Task<QList<QJsonObject>> UsageTracker::sessionsInRange(qint64 endMs, qint64 startMs)
{
    const bool loaded = co_await ensureSessionsLoaded();
    // Without the stored list, only the open session is returned.
    if (!loaded) co_return UsageRecords::sessionsInRange({}, m_active, endMs, startMs);
    co_return UsageRecords::sessionsInRange(*m_sessions, m_active, endMs, startMs);
}

QCoro::Task<QSet<QString>> UsageTracker::excludedIds()
{
    try {
        PreferenceStore* const store = co_await prefs();
        co_return excludedIdSet(store->value(Prefs::windowsUsageExcludedAppIds));
    } catch (...) {
        AppLog::debug(
            QStringLiteral("Excluded applications unreadable: ") + AppLog::errorText(std::current_exception()));
    }
    // A read failure gives an empty set, so nothing is excluded.
    co_return {};
}

// ---- Screen-on time -----------------------------------------------------------------------------------

void UsageTracker::addScreenOnDurationMs(PreferenceStore* store, qint64 fromMs, qint64 toMs)
{
    // Splits the interval at local midnights. Only one day is kept: writing a new date replaces
    // the previous day's total. Example: 23:50 to 00:10 adds 10 min to the old day, then starts
    // the new day at 10 min.
    while (fromMs < toMs) {
        const QDate date = CalendarTime::localDateTime(fromMs).date();
        const qint64 pieceEnd = std::min(toMs, CalendarTime::startOfDayMs(date.addDays(1)));
        const QString key = CalendarTime::dateKey(fromMs);
        const qint64 stored
            = store->value(Prefs::windowsScreenOnDailyDate) == key ? store->value(Prefs::windowsScreenOnDailyMs) : 0;
        const qint64 total = std::clamp<qint64>(Saturating::add(stored, pieceEnd - fromMs), 0, kMaxScreenOnDayMs);
        store->set(Prefs::windowsScreenOnDailyDate, key);
        store->set(Prefs::windowsScreenOnDailyMs, total);
        fromMs = pieceEnd;
    }
}

QCoro::Task<> UsageTracker::syncDisplayOnTime(qint64 now)
{
    const auto reply = co_await WindowsIo::instance().callUsageChannel(QStringLiteral("getDisplayState"));
    if (!reply) co_return;
    const bool on = isTrue(*reply, QStringLiteral("display_on"));
    qint64 changed = JsonRead::statsInt(reply->value(QStringLiteral("changed_at_ms")));
    // A missing or non-positive change time is treated as now.
    if (changed < 1) changed = now;
    // Display time before this process ran, or across a sleep or stall, is not credited.
    const qint64 creditFrom = std::max(changed, m_processStartedAtMs);

    try {
        PreferenceStore* store = co_await prefs();
        const qint64 last = store->value(Prefs::windowsScreenOnLastSyncAtMs);
        const std::optional<bool> wasOn = store->get(Prefs::windowsScreenOnLastKnownOn);
        const std::optional<bool> countable = store->get(Prefs::windowsScreenOnLastKnownCountable);
        // Nothing is credited, but the state writes below still run, so after a backward clock
        // change the last-sync instant moves back to now.
        if (last >= 1 && last >= now) {
            // Already counted up to `last` (a second update at the same instant, or the clock went back):
            // crediting [changed, now] again would count the same time twice.
        } else if (last < 1 || !wasOn || !countable) {
            if (!countable && store->value(Prefs::windowsScreenOnDailyDate) == CalendarTime::dateKey(now))
                store->set(Prefs::windowsScreenOnDailyMs, qint64(0));
            if (on && creditFrom < now) addScreenOnDurationMs(store, creditFrom, now);
        } else if (last < m_processStartedAtMs || now - last > kGapLimitMs) {
            if (on && last < changed && creditFrom < now) addScreenOnDurationMs(store, creditFrom, now);
        } else if (*countable) {
            const qint64 end = (!on && *wasOn && last < changed && changed < now) ? changed : now;
            addScreenOnDurationMs(store, last, end);
        } else if (!*wasOn && on && last < changed && changed < now) {
            addScreenOnDurationMs(store, changed, now);
        }
        store->set(Prefs::windowsScreenOnLastKnownOn, on);
        // Both flags get the same value, so countable tracks the last known on state.
        store->set(Prefs::windowsScreenOnLastKnownCountable, on);
        store->set(Prefs::windowsScreenOnLastSyncAtMs, now);
    } catch (...) {
        AppLog::reportError(std::current_exception(), QStringLiteral("screen-on time"));
    }
}

QCoro::Task<int> UsageTracker::screenOnTodayMinutes(qint64 now)
{
    co_await syncDisplayOnTime(now);
    try {
        PreferenceStore* store = co_await prefs();
        // A stored day other than today reads as zero. Example: 5,430,000 ms gives 90 minutes,
        // rounded down.
        if (store->value(Prefs::windowsScreenOnDailyDate) != CalendarTime::dateKey(now)) co_return 0;
        co_return int(std::clamp<qint64>(store->value(Prefs::windowsScreenOnDailyMs), 0, kMaxScreenOnDayMs) / 60'000);
    } catch (...) {
        AppLog::debug(QStringLiteral("Screen-on time unreadable: ") + AppLog::errorText(std::current_exception()));
    }
    co_return 0;
}

// ---- Daily goal -----------------------------------------------------------------------------------------

QCoro::Task<> UsageTracker::maybeNotifyDailyGoalExceeded(qint64 now)
{
    // The goal is clamped to 1..1440 minutes. Store failures here propagate to the caller's catch.
    PreferenceStore* store = co_await prefs();
    const qint64 goal = std::clamp<qint64>(store->value(Prefs::dailyGoalMinutes), 1, 1440);
    const QString today = CalendarTime::dateKey(now);
    if (store->value(Prefs::windowsDailyGoalAlertDate) == today) co_return;
    const bool loaded = co_await ensureSessionsLoaded();
    if (!loaded) co_return;
    const QSet<QString> excluded = excludedIdSet(store->value(Prefs::windowsUsageExcludedAppIds));
    // Today's non-excluded seconds, including the open session, in whole minutes. Example: 3599 s
    // gives 59, under a 60-minute goal.
    const qint64 used = secondsInRange(*m_sessions, m_active, now, CalendarTime::localMidnightMs(now), excluded) / 60;
    if (used < goal) co_return;
    // Written first: an alert that cannot be shown is not retried that day.
    store->set(Prefs::windowsDailyGoalAlertDate, today);
    const QString title = QStringLiteral("Daily limit reached");
    const QString body
        = QStringLiteral("You have used %1 min today (goal: %2 min). Open Ostrel to adjust or continue mindfully.")
              .arg(used)
              .arg(goal);
    const QJsonObject payload{{QStringLiteral("type"), QStringLiteral("daily_goal_reached")},
        {QStringLiteral("date"), today}, {QStringLiteral("minutes"), used}, {QStringLiteral("goal_minutes"), goal}};
    co_await WindowsSystemController::showOstrelNotification(title, body, payload);
}

} // namespace ostrel
