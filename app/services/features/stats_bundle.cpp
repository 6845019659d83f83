/*
 * Builds the statistics bundle, a JSON object made from device-local figures (preferences, the
 * local session database and system usage summaries) and the backend's weekly and daily reports,
 * which are reconciled with the local ones. A process-wide cache holds the last stored bundle and
 * one shared pending build, a StatsBundleFuture that any number of callers await.
 * loadStatsBundleShared reuses the pending build while the cached bundle's day, week and scope
 * keys still match. refreshStatsBundleShared always starts a new build.
 * refreshRealtimeStatsBundleShared reads only the local parts again over an existing bundle. A
 * live rebuild that replaces a still-running full build records that build, so its backend figures
 * are later merged with fresh local ones rather than lost.
 */
#include "services/features/stats_bundle.h"

#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "services/features/usage_baseline_store.h"
#include "services/ostrel_api.h"
#include "services/stores/local_session_db.h"
#include "services/system_controller.h"

#include <QHash>
#include <QPointer>
#include <QThread>
#include <algorithm>

namespace ostrel {

// ---- The future ---------------------------------------------------------------------------------------

struct StatsBundleFuture::State {
    // Set once by complete() or fail(); later calls are ignored, so the first outcome wins.
    bool done = false;
    // A copy of the result kept for synchronous reads through value(), beside the completer that
    // wakes awaiters of result().
    std::optional<StatsBundle> value;
    std::exception_ptr error;
    Async::Completer<StatsBundle> completer;
};

StatsBundleFuture StatsBundleFuture::pending()
{
    StatsBundleFuture f;
    // Each call makes a new shared state; copies of the returned future share it, and operator==
    // compares exactly this pointer.
    f.m_state = std::make_shared<State>();
    return f;
}

StatsBundleFuture StatsBundleFuture::completed(StatsBundle bundle)
{
    StatsBundleFuture f = pending();
    f.complete(std::move(bundle));
    return f;
}

StatsBundleFuture StatsBundleFuture::failed(std::exception_ptr error)
{
    StatsBundleFuture f = pending();
    f.fail(std::move(error));
    return f;
}

bool StatsBundleFuture::isPending() const
{
    // A default-constructed future has no state and reports as neither pending, failed nor valued.
    return m_state && !m_state->done;
}

bool StatsBundleFuture::isFailed() const
{
    return m_state && m_state->done && m_state->error;
}

bool StatsBundleFuture::hasValue() const
{
    return m_state && m_state->done && m_state->value.has_value();
}

const StatsBundle& StatsBundleFuture::value() const
{
    // Dereferences without any check, so callers must test hasValue() first.
    return *m_state->value;
}

QCoro::Task<StatsBundle> StatsBundleFuture::result() const
{
    // A copy of the shared pointer keeps the state alive in the coroutine frame across the
    // suspension, even if this future object goes away.
    const std::shared_ptr<State> state = m_state;
    // A default-constructed future has no build to await; awaiting it raises AppError.
    if (!state) throw AppError(QStringLiteral("No statistics build"));
    co_return co_await state->completer.future();
}

void StatsBundleFuture::complete(StatsBundle bundle)
{
    // Null futures and second completions are no-ops, so a build that finishes after the cache was
    // reset cannot change an already settled outcome.
    if (!m_state || m_state->done) return;
    m_state->done = true;
    // Copied before the bundle is moved into the completer, so both value() and awaiters of
    // result() see it.
    m_state->value = bundle;
    m_state->completer.complete(std::move(bundle));
}

void StatsBundleFuture::fail(std::exception_ptr error)
{
    if (!m_state || m_state->done) return;
    m_state->done = true;
    m_state->error = error;
    m_state->completer.fail(std::move(error));
}

// ---- Helpers ------------------------------------------------------------------------------------------

namespace {

// Minutes in one day (24 × 60) and in one week (7 × 1440), used as upper clamps for reported
// minutes.
constexpr qint64 kMaxDayMinutes = 1440;
constexpr qint64 kMaxWeekMinutes = 10080;
// Eight hours, used when no sleep figure was recorded for today.
constexpr qint64 kDefaultSleepMinutes = 480;

const QString kStats = QStringLiteral("stats");
const QString kDailyStats = QStringLiteral("daily_stats");
const QString kTotalMinutes = QStringLiteral("total_minutes");
const QString kActualMinutes = QStringLiteral("actual_minutes");
const QString kDailyAverage = QStringLiteral("daily_average_minutes");
const QString kTopApps = QStringLiteral("top_apps");
const QString kDays = QStringLiteral("days");
const QString kDate = QStringLiteral("date");
const QString kMinutes = QStringLiteral("minutes");
// Written into every bundle so loadStatsBundleShared can tell whether a cached bundle still fits
// the current day, week and device scope.
const QString kScopeKey = QStringLiteral("_cache_scope_key");
const QString kDayKey = QStringLiteral("_cache_day_key");
const QString kWeekKey = QStringLiteral("_cache_week_key");

// Input counters copied into rollup rows and input summaries; a missing counter reads as 0.
const QStringList kInputCounters{QStringLiteral("keyboard_press_count"), QStringLiteral("mouse_click_count"),
    QStringLiteral("mouse_move_count"), QStringLiteral("mouse_distance_px")};

// bundle is the last stored result; pending is the build handed to loaders (null: none).
struct Cache {
    std::optional<StatsBundle> bundle;
    StatsBundleFuture pending;
    // The full build a live rebuild took the place of while it ran (null: none).
    StatsBundleFuture overtakenByLive;
};

Cache& cache()
{
    // A function-local static, created on first use and shared by the whole process.
    static Cache c;
    return c;
}

StatsBundleService::Builder& testBuilder()
{
    // An empty std::function means the real build runs.
    static StatsBundleService::Builder builder;
    return builder;
}

// A number cut to an integer, absent (or of another kind) as 0.
qint64 truncated(const QJsonValue& value)
{
    return JsonRead::statsInt(value);
}

std::optional<UsageSummary> presentSummary(const UsageSummary& summary)
{
    // An empty summary counts as absent, so its totals become JSON null and no cap is applied.
    if (summary.isEmpty()) return std::nullopt;
    return summary;
}

std::optional<qint64> summaryTotal(const std::optional<UsageSummary>& summary)
{
    // A missing or null total yields no value, which the cap functions treat as "no cap" rather
    // than as 0.
    if (!summary || !summary->contains(kTotalMinutes)) return std::nullopt;
    const QJsonValue value = summary->value(kTotalMinutes);
    if (value.isNull() || value.isUndefined()) return std::nullopt;
    return truncated(value);
}

QJsonValue optionalValue(const std::optional<qint64>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue optionalValue(const std::optional<QJsonObject>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonArray summaryArray(const std::optional<UsageSummary>& summary, const QString& key)
{
    // An absent summary, or a value that is not an array, gives an empty array.
    if (!summary) return {};
    return summary->value(key).toArray();
}

// The parts of a bundle that come from this device (everything but the backend's reports and the
// baseline), read in the order of a build.
struct LocalParts {
    std::optional<qint64> firstLaunchAtMs;
    QJsonObject localDaily;
    // Overwritten by the stored daily goal in readLocalParts.
    qint64 goal = 180;
    QJsonObject localWeekly;
    std::optional<qint64> lastSyncedMs;
    QString dayKey;
    QString weekKey;
    QString scopeKey;
    qint64 notificationsDaily = 0;
    qint64 notificationsWeekly = 0;
    QJsonArray notificationsDailyApps;
    QJsonArray notificationsWeeklyApps;
    qint64 sleepMinutes = kDefaultSleepMinutes;
    qint64 assistiveMinutes = 0;
    std::optional<QJsonObject> baseline;
    std::optional<QJsonObject> currentUsage;
    std::optional<UsageSummary> daySummary;
    std::optional<UsageSummary> weekSummary;
    QList<UsageDayRow> weekDays;
    qint64 streakDays = 0;
};

// Reads in a fixed order: the goal must be known before the weekly stats, which take it as an
// argument. withBaseline is false for live rebuilds, which keep the existing bundle's baseline.
QCoro::Task<LocalParts> readLocalParts(std::optional<QString> deviceId, StatsDeviceScope scope, bool withBaseline)
{
    LocalParts p;
    PreferenceStore* store = co_await AppPreferences::instance();
    p.scopeKey = StatsBundleService::statsDeviceScopeCacheKey(scope, deviceId);
    p.firstLaunchAtMs = store->get(Prefs::firstAppLaunchAtMs);
    p.localDaily = co_await LocalSessionDb::dailyStats();
    p.goal = store->value(Prefs::dailyGoalMinutes);
    p.localWeekly = co_await LocalSessionDb::weeklyStats(static_cast<int>(p.goal));
    p.lastSyncedMs = StatsBundleService::statsBestLastSyncedMs(*store);
    p.dayKey = StatsBundleService::statsCurrentDayKey();
    p.weekKey = StatsBundleService::statsCurrentWeekStartKey();

    // Notification counts and app lists count only when their stored date matches the current day
    // or week; a count stored on an earlier day reads as 0 and its app list stays empty.
    const bool dayMatches = store->value(Prefs::notificationsDailyDate) == p.dayKey;
    const bool weekMatches = store->value(Prefs::notificationsWeeklyStart) == p.weekKey;
    p.notificationsDaily = dayMatches ? store->value(Prefs::notificationsDailyCount) : 0;
    p.notificationsWeekly = weekMatches ? store->value(Prefs::notificationsWeeklyCount) : 0;
    if (dayMatches) {
        const std::optional<QString> text = store->get(Prefs::notificationsDailyAppsJson);
        p.notificationsDailyApps = co_await StatsBundleService::decodeDistractionAppsJsonAsync(text);
    }
    if (weekMatches) {
        const std::optional<QString> text = store->get(Prefs::notificationsWeeklyAppsJson);
        p.notificationsWeeklyApps = co_await StatsBundleService::decodeDistractionAppsJsonAsync(text);
    }
    // A sleep figure stored for another day is ignored in favour of the 480-minute default.
    p.sleepMinutes = store->value(Prefs::sleepDailyDate) == p.dayKey ? store->value(Prefs::sleepDailyMinutes)
                                                                     : kDefaultSleepMinutes;
    // Only today's value counts, clamped to 0..1440; a stored 2000 reads as 1440.
    p.assistiveMinutes = store->value(Prefs::assistiveTodayFocusDate) == p.dayKey
        ? std::clamp<qint64>(store->value(Prefs::assistiveTodayFocusMinutes), 0, kMaxDayMinutes)
        : 0;

    if (withBaseline) p.baseline = co_await UsageBaselineStore::baselineSummary();
    p.currentUsage = co_await UsageBaselineStore::currentSummary();
    // A 1-day and a 7-day summary; each becomes absent when empty.
    const UsageSummary day = co_await SystemController::getUsageSummary(1);
    p.daySummary = presentSummary(day);
    const UsageSummary week = co_await SystemController::getUsageSummary(7);
    p.weekSummary = presentSummary(week);
    p.weekDays = co_await SystemController::getUsageDailyBreakdown(7);

    // Read again after the awaits: the store is the same instance, so this is a hash lookup.
    PreferenceStore* again = co_await AppPreferences::instance();
    // The streak is clamped to 0..365 days.
    p.streakDays = std::clamp<qint64>(again->value(Prefs::toolsHubStreakCount), 0, 365);
    co_return p;
}

struct Reports {
    QJsonObject weekly;
    QJsonObject daily;
};

// For ThisDevice the daily report is the local one, capped by the device's own day total, and the
// backend daily report is not used. For other scopes local and backend daily reports are merged
// with no cap. The weekly cap applies only to ThisDevice.
Reports reconcile(const LocalParts& p, StatsDeviceScope scope, const QJsonObject& otherWeekly,
    const std::optional<QJsonObject>& otherDaily)
{
    const bool thisDevice = scope == StatsDeviceScope::ThisDevice;
    Reports r;
    if (thisDevice) {
        r.daily = StatsBundleService::clampDailyStatsToDevice(p.localDaily, summaryTotal(p.daySummary));
    } else {
        r.daily = StatsBundleService::reconciledDailyStats(std::nullopt, p.localDaily, otherDaily);
    }
    const std::optional<qint64> cap = thisDevice ? summaryTotal(p.weekSummary) : std::nullopt;
    r.weekly = StatsBundleService::reconciledWeeklyStats(cap, p.localWeekly, otherWeekly);
    return r;
}

// Every bundle gets the same set of keys; absent optional values become JSON null rather than
// missing keys.
StatsBundle assemble(const LocalParts& p, const Reports& r)
{
    QJsonArray weekDays;
    for (const UsageDayRow& row : p.weekDays) weekDays.append(row);
    StatsBundle b;
    b.insert(kStats, r.weekly);
    b.insert(kDailyStats, r.daily);
    b.insert(QStringLiteral("baseline"), optionalValue(p.baseline));
    b.insert(QStringLiteral("current_usage"), optionalValue(p.currentUsage));
    b.insert(QStringLiteral("device_daily_minutes"), optionalValue(summaryTotal(p.daySummary)));
    b.insert(QStringLiteral("device_weekly_minutes"), optionalValue(summaryTotal(p.weekSummary)));
    b.insert(QStringLiteral("device_daily_input"), StatsBundleService::statsInputSummary(p.daySummary));
    b.insert(QStringLiteral("device_weekly_input"), StatsBundleService::statsInputSummary(p.weekSummary));
    b.insert(QStringLiteral("device_daily_top_apps"), summaryArray(p.daySummary, kTopApps));
    b.insert(QStringLiteral("device_weekly_top_apps"), summaryArray(p.weekSummary, kTopApps));
    b.insert(QStringLiteral("device_weekly_days"), weekDays);
    b.insert(QStringLiteral("sleep_daily_minutes"), p.sleepMinutes);
    b.insert(QStringLiteral("last_synced_ms"), optionalValue(p.lastSyncedMs));
    b.insert(QStringLiteral("notifications_daily"), p.notificationsDaily);
    b.insert(QStringLiteral("notifications_weekly"), p.notificationsWeekly);
    b.insert(QStringLiteral("notifications_daily_apps"), p.notificationsDailyApps);
    b.insert(QStringLiteral("notifications_weekly_apps"), p.notificationsWeeklyApps);
    b.insert(QStringLiteral("assistive_today_focus_minutes"), p.assistiveMinutes);
    b.insert(QStringLiteral("daily_goal_minutes"), p.goal);
    b.insert(QStringLiteral("control_streak_days"), p.streakDays);
    b.insert(QStringLiteral("first_launch_at_ms"), optionalValue(p.firstLaunchAtMs));
    // The cache-matching keys checked by loadStatsBundleShared.
    b.insert(kDayKey, p.dayKey);
    b.insert(kWeekKey, p.weekKey);
    b.insert(kScopeKey, p.scopeKey);
    return b;
}

// Arguments are taken by value, so the coroutine frame owns its own copies across the await.
QCoro::Task<QJsonObject> backendWeekly(OstrelApi api, std::optional<QString> deviceId, QString scopeText)
{
    co_return co_await api.weeklyStats(deviceId, scopeText);
}

QCoro::Task<QJsonObject> backendDaily(OstrelApi api, std::optional<QString> deviceId, QString scopeText)
{
    co_return co_await api.dailyStats(deviceId, scopeText);
}

// Runs one build for `owner`. The bundle is stored only while `owner` is still the shared pending
// build: a build for an earlier scope (or one a refresh replaced) never becomes the cache.
QCoro::Task<> runSharedBuild(
    StatsBundleFuture owner, OstrelApi api, std::optional<QString> deviceId, StatsDeviceScope scope)
{
    // The failure is captured and acted on after the try block, keeping all handling of it out of
    // the catch handler.
    std::exception_ptr failure;
    std::optional<StatsBundle> bundle;
    try {
        if (testBuilder())
            bundle = co_await testBuilder()(api, deviceId, scope);
        else
            bundle = co_await StatsBundleService::buildStatsBundle(api, deviceId, scope);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A failed build fails its own future only; the cached bundle is not touched.
        owner.fail(failure);
        co_return;
    }
    // Still the shared pending build: its bundle becomes the cached one.
    if (cache().pending == owner) {
        cache().bundle = *bundle;
    } else if (cache().overtakenByLive == owner) {
        // A live rebuild took this build's place while it ran: its local figures are the newer, this build's
        // backend figures are. Both are kept: the local figures read again over this build's backend part.
        cache().overtakenByLive = StatsBundleFuture();
        try {
            // Passes this build's bundle to the live rebuild, which reads the local parts again
            // and reconciles them with this bundle's reports.
            bundle = co_await StatsBundleService::refreshRealtimeStatsBundleShared(*bundle, deviceId, scope);
        } catch (...) {
            // The full build's bundle as it came.
        }
    }
    // Awaiters of this build always get a bundle, even when it was replaced and nothing was
    // stored.
    owner.complete(*bundle);
}

StatsBundleFuture startSharedBuild(OstrelApi api, std::optional<QString> deviceId, StatsDeviceScope scope)
{
    StatsBundleFuture owner = StatsBundleFuture::pending();
    // The new build becomes the shared pending build before it runs, so an earlier build still
    // running no longer matches at its store step.
    cache().pending = owner;
    Async::runDetached(runSharedBuild(owner, std::move(api), std::move(deviceId), scope));
    return owner;
}

QCoro::Task<> preloadImpl()
{
    try {
        // Loads for this device, using the default arguments.
        const StatsBundleFuture build = StatsBundleService::loadStatsBundleShared(OstrelApi());
        co_await build.result();
    } catch (...) {
        // The preload only warms the cache; the screen reports its own failures.
    }
}

} // namespace

// ---- Keys ---------------------------------------------------------------------------------------------

QString StatsBundleService::scopeText(StatsDeviceScope scope)
{
    return scope == StatsDeviceScope::AllDevices ? QStringLiteral("all_devices") : QStringLiteral("device");
}

// SelectedDevice with id " abc " gives "device:abc"; AllDevices with no id or a blank id gives
// "all_devices".
QString StatsBundleService::statsDeviceScopeCacheKey(StatsDeviceScope scope, const std::optional<QString>& deviceId)
{
    const QString base = scopeText(scope);
    const QString id = deviceId.value_or(QString()).trimmed();
    return id.isEmpty() ? base : base + QLatin1Char(':') + id;
}

QString StatsBundleService::statsCurrentDayKey()
{
    return CalendarTime::dateKey(Clock::instance().nowMs());
}

QString StatsBundleService::statsCurrentWeekStartKey()
{
    return CalendarTime::dateKey(CalendarTime::weekStartLocalMs(Clock::instance().nowMs()));
}

// ---- Cache --------------------------------------------------------------------------------------------

StatsBundleFuture StatsBundleService::loadStatsBundleShared(
    OstrelApi api, std::optional<QString> deviceId, StatsDeviceScope scope)
{
    Cache& c = cache();
    const QString dayKey = statsCurrentDayKey();
    const QString weekKey = statsCurrentWeekStartKey();
    const QString scopeKey = statsDeviceScopeCacheKey(scope, deviceId);
    // A bundle cached on another day, in another week or for another scope fails the match.
    const bool matches = c.bundle && JsonRead::textForm(c.bundle->value(kDayKey)) == dayKey
        && JsonRead::textForm(c.bundle->value(kWeekKey)) == weekKey
        && JsonRead::textForm(c.bundle->value(kScopeKey)) == scopeKey;
    // Only a matching cached bundle keeps the current pending build. Otherwise the bundle and the
    // pending build are both dropped, so the dropped build's result is never stored and a new
    // build starts.
    if (!matches) dropCache();
    if (c.pending.isNull()) return startSharedBuild(std::move(api), std::move(deviceId), scope);
    return c.pending;
}

StatsBundleFuture StatsBundleService::refreshStatsBundleShared(
    OstrelApi api, StatsDeviceScope scope, std::optional<QString> deviceId)
{
    // Unlike loadStatsBundleShared, the cached bundle is not dropped; it stays until the new build
    // stores its own.
    return startSharedBuild(std::move(api), std::move(deviceId), scope);
}

QCoro::Task<StatsBundle> StatsBundleService::refreshRealtimeStatsBundleShared(
    std::optional<StatsBundle> bundle, std::optional<QString> deviceId, StatsDeviceScope scope)
{
    const QString scopeKey = statsDeviceScopeCacheKey(scope, deviceId);
    // Without a bundle of the same scope there is nothing to rebuild over, so this falls back to a
    // full shared build.
    if (!bundle || JsonRead::textForm(bundle->value(kScopeKey)) != scopeKey) {
        const StatsBundleFuture full = refreshStatsBundleShared(OstrelApi(), scope, deviceId);
        co_return co_await full.result();
    }
    // What the cache held when the rebuild started: the result replaces it only if nothing else did
    // in the meantime (a scope change, a refresh).
    const StatsBundleFuture startedOver = cache().pending;
    // No baseline is read; the loop below keeps the bundle's existing one.
    const LocalParts parts = co_await readLocalParts(deviceId, scope, false);
    const QJsonObject weekly = bundle->value(kStats).toObject();
    std::optional<QJsonObject> daily;
    // A daily value that is not an object leaves no backend daily report, so other scopes
    // reconcile against the local one alone.
    if (bundle->value(kDailyStats).isObject()) daily = bundle->value(kDailyStats).toObject();
    const Reports reports = reconcile(parts, scope, weekly, daily);
    // Stores today's assistive focus minutes, which readLocalParts reads back on later builds.
    if (scope == StatsDeviceScope::ThisDevice) co_await cacheAssistiveTodayFocusShared(reports.daily, parts.daySummary);

    // Every key that assemble produces is overwritten except "baseline", which keeps the bundle's
    // value because parts.baseline was not read and would be null.
    StatsBundle result = *bundle;
    const StatsBundle fresh = assemble(parts, reports);
    for (auto it = fresh.begin(); it != fresh.end(); ++it)
        if (it.key() != QLatin1String("baseline")) result.insert(it.key(), it.value());
    // The result is stored only if no scope change or refresh replaced the pending build
    // meanwhile. If the replaced build was still running, it is recorded so runSharedBuild merges
    // its backend figures with freshly read local ones when it finishes.
    if (cache().pending == startedOver) {
        replaceCache(result);
        if (startedOver.isPending()) cache().overtakenByLive = startedOver;
    }
    co_return result;
}

void StatsBundleService::preloadStatsScreen()
{
    // Does nothing while a bundle is cached or a build is in flight.
    if (cache().bundle || !cache().pending.isNull()) return;
    Async::runDetached(preloadImpl());
}

std::optional<StatsBundle> StatsBundleService::cachedBundle()
{
    return cache().bundle;
}

StatsBundleFuture StatsBundleService::sharedPendingBuild()
{
    return cache().pending;
}

void StatsBundleService::dropCache()
{
    cache().bundle.reset();
    cache().pending = StatsBundleFuture();
    // Cleared too, so a build finishing after the drop neither stores nor merges.
    cache().overtakenByLive = StatsBundleFuture();
}

StatsBundleFuture StatsBundleService::replaceCache(StatsBundle bundle)
{
    cache().bundle = bundle;
    // A completed future, so later loaders that await it get the bundle at once.
    cache().pending = StatsBundleFuture::completed(std::move(bundle));
    return cache().pending;
}

void StatsBundleService::resetForTests()
{
    dropCache();
    // Restores the real build.
    testBuilder() = {};
}

void StatsBundleService::setBuilderForTests(Builder builder)
{
    testBuilder() = std::move(builder);
}

// ---- The build ----------------------------------------------------------------------------------------

QCoro::Task<StatsBundle> StatsBundleService::buildStatsBundle(
    OstrelApi api, std::optional<QString> deviceId, StatsDeviceScope scope)
{
    // Awaited before any local figure is read.
    co_await api.consumeCompletedSessionIfAny();
    const LocalParts parts = co_await readLocalParts(deviceId, scope, true);
    const QString text = scopeText(scope);

    // On any backend failure the local weekly report stands in, so reconciliation then compares
    // the local report with itself.
    QJsonObject otherWeekly = parts.localWeekly;
    try {
        otherWeekly = co_await backendWeekly(api, deviceId, text);
    } catch (...) {
        AppLog::debug(QStringLiteral("Weekly stats from this device: ") + AppLog::errorText(std::current_exception()));
    }
    // On a daily failure the local daily report stands in as the backend's.
    std::optional<QJsonObject> otherDaily = parts.localDaily;
    try {
        otherDaily = co_await backendDaily(api, deviceId, text);
    } catch (...) {
        AppLog::debug(QStringLiteral("Daily stats from this device: ") + AppLog::errorText(std::current_exception()));
    }

    const Reports reports = reconcile(parts, scope, otherWeekly, otherDaily);
    if (scope == StatsDeviceScope::ThisDevice) co_await cacheAssistiveTodayFocusShared(reports.daily, parts.daySummary);
    co_return assemble(parts, reports);
}

// ---- Figures ------------------------------------------------------------------------------------------

QString StatsBundleService::focusUsageIdentityKey(const QJsonObject& row)
{
    // Keys are tried in this order; a row {"package": " Com.X "} gives "com.x", and a row with
    // none of the keys gives an empty identity.
    for (const char* key : {"id", "package_name", "package", "app_id"}) {
        const QString value = JsonRead::textForm(row.value(QLatin1String(key))).trimmed();
        if (!value.isEmpty()) return value.toLower();
    }
    return {};
}

VisibleFocusUsageRollup StatsBundleService::buildVisibleFocusUsageRollup(
    const QList<QJsonObject>& usageRows, const QList<QJsonObject>& focusRows)
{
    // Focus rows are summed per identity, each row clamped to 0..10080 before adding. focusOrder
    // keeps first-seen order, and the first non-empty name for an identity is kept.
    QHash<QString, qint64> focusByIdentity;
    QStringList focusOrder;
    QHash<QString, QString> displayNames;
    for (const QJsonObject& row : focusRows) {
        const QString identity = focusUsageIdentityKey(row);
        if (identity.isEmpty()) continue;
        if (!focusByIdentity.contains(identity)) focusOrder << identity;
        focusByIdentity[identity] += std::clamp<qint64>(truncated(row.value(kMinutes)), 0, kMaxWeekMinutes);
        const QString name = JsonRead::textForm(row.value(QStringLiteral("name"))).trimmed();
        if (!name.isEmpty() && !displayNames.contains(identity)) displayNames.insert(identity, name);
    }

    const QString appLabel = AppI18n::t(QStringLiteral("stats_app_label"));
    VisibleFocusUsageRollup rollup;
    QSet<QString> produced;
    for (const QJsonObject& row : usageRows) {
        const qint64 minutes = std::clamp<qint64>(truncated(row.value(kMinutes)), 0, kMaxWeekMinutes);
        const QString identity = focusUsageIdentityKey(row);
        // Rows with no minutes or no identity are skipped; for a repeated identity only the first
        // usage row counts.
        if (minutes <= 0 || identity.isEmpty() || produced.contains(identity)) continue;
        produced.insert(identity);
        // Focus never exceeds the row's minutes. With 90 usage minutes: focus 120 gives focus 90,
        // general 0 and "focus"; focus 30 gives general 60 and "combined"; focus 0 gives
        // "general".
        const qint64 focus = std::clamp<qint64>(focusByIdentity.value(identity), 0, minutes);
        const qint64 general = std::clamp<qint64>(minutes - focus, 0, minutes);
        const QString badge = focus >= 1 && general >= 1 ? QStringLiteral("combined")
            : focus < 1                                  ? QStringLiteral("general")
                                                         : QStringLiteral("focus");
        const QJsonValue name = row.value(QStringLiteral("name"));
        QJsonObject out{
            {QStringLiteral("name"), name.isUndefined() || name.isNull() ? appLabel : JsonRead::textForm(name)},
            {kMinutes, minutes},
            {QStringLiteral("focus_minutes"), focus},
            {QStringLiteral("general_minutes"), general},
            {QStringLiteral("usage_badge"), badge},
        };
        for (const QString& counter : kInputCounters) out.insert(counter, JsonRead::statsInt(row.value(counter)));
        rollup.rows << out;
    }
    // Apps with focus minutes but no usage row are appended as pure focus rows, in first-seen
    // order.
    for (const QString& identity : std::as_const(focusOrder)) {
        const qint64 minutes = focusByIdentity.value(identity);
        if (minutes <= 0 || produced.contains(identity)) continue;
        produced.insert(identity);
        // Summing several focus rows can pass a week's minutes, so the total is clamped again.
        const qint64 clamped = std::clamp<qint64>(minutes, 0, kMaxWeekMinutes);
        rollup.rows << QJsonObject{
            {QStringLiteral("name"), displayNames.value(identity, appLabel)},
            {kMinutes, clamped},
            {QStringLiteral("focus_minutes"), clamped},
            {QStringLiteral("general_minutes"), 0},
            {QStringLiteral("usage_badge"), QStringLiteral("focus")},
        };
    }
    // Sorted by minutes descending, then focus minutes descending; the stable sort keeps insertion
    // order for full ties.
    std::stable_sort(rollup.rows.begin(), rollup.rows.end(), [](const QJsonObject& a, const QJsonObject& b) {
        const qint64 am = truncated(a.value(kMinutes));
        const qint64 bm = truncated(b.value(kMinutes));
        if (am != bm) return am > bm;
        return truncated(a.value(QStringLiteral("focus_minutes")))
            > truncated(b.value(QStringLiteral("focus_minutes")));
    });
    // Each row's focus minutes are clamped to 0..10080 before being added to the total.
    for (const QJsonObject& row : std::as_const(rollup.rows))
        rollup.totalFocusMinutes
            += std::clamp<qint64>(truncated(row.value(QStringLiteral("focus_minutes"))), 0, kMaxWeekMinutes);
    return rollup;
}

qint64 StatsBundleService::resolveWindowsDailyFocusedMinutesFromStatsBundle(const StatsBundle& bundle, qint64 minutes)
{
    // h is the caller's minutes, d the daily report total, s the stored assistive minutes and v
    // the device's day total. The first positive of h and d is used, else s, then capped by v when
    // v is positive: h=0, d=200, v=150 gives 150.
    const qint64 h = std::clamp<qint64>(minutes, 0, kMaxDayMinutes);
    const qint64 d
        = std::clamp<qint64>(truncated(bundle.value(kDailyStats).toObject().value(kTotalMinutes)), 0, kMaxDayMinutes);
    const qint64 s = truncated(bundle.value(QStringLiteral("assistive_today_focus_minutes")));
    const qint64 v
        = std::clamp<qint64>(truncated(bundle.value(QStringLiteral("device_daily_minutes"))), 0, kMaxDayMinutes);
    const qint64 chosen = h > 0 ? h : (d > 0 ? d : s);
    if (chosen <= 0) return 0;
    return v > 0 ? std::min(chosen, v) : chosen;
}

qint64 StatsBundleService::assistiveTodayFocusMinutesFor(
    const QJsonObject& dailyReport, const std::optional<UsageSummary>& summary)
{
    // A total of zero or less in the daily report is replaced by the summary total. A positive
    // summary total then caps the result: 300 and 240 give 240. No usable figure gives -1, which
    // is clamped to 0.
    qint64 a = truncated(dailyReport.value(kTotalMinutes));
    const qint64 b = summary && !summary->isEmpty() ? summaryTotal(summary).value_or(-1) : -1;
    if (a <= 0) a = b;
    if (b > 0) a = std::min(a, b);
    return std::clamp<qint64>(a, 0, kMaxDayMinutes);
}

QCoro::Task<> StatsBundleService::cacheAssistiveTodayFocusShared(
    QJsonObject dailyReport, std::optional<UsageSummary> summary)
{
    const qint64 minutes = assistiveTodayFocusMinutesFor(dailyReport, summary);
    PreferenceStore* store = co_await AppPreferences::instance();
    // The date is written with the minutes, so readLocalParts ignores them on any other day.
    store->set(Prefs::assistiveTodayFocusDate, statsCurrentDayKey());
    store->set(Prefs::assistiveTodayFocusMinutes, minutes);
}

QJsonObject StatsBundleService::reconciledWeeklyStats(
    std::optional<qint64> cap, const QJsonObject& local, const QJsonObject& other)
{
    QJsonObject result;
    // An empty backend report yields the local one. A backend report with at least the local
    // actual minutes is used as it is. Otherwise the backend report takes the local actual
    // minutes, daily average, top apps and days. A usable cap below the result then replaces the
    // actual minutes and sets the daily average by integer division: a cap of 705 gives 100.
    if (other.isEmpty()) {
        result = local;
    } else if (truncated(other.value(kActualMinutes)) >= truncated(local.value(kActualMinutes))) {
        result = other;
    } else {
        result = other;
        result.insert(kActualMinutes, truncated(local.value(kActualMinutes)));
        if (local.contains(kDailyAverage)) result.insert(kDailyAverage, truncated(local.value(kDailyAverage)));
        for (const QString& key : {kTopApps, kDays})
            if (local.contains(key)) result.insert(key, local.value(key));
    }
    if (!cap || *cap < 0 || *cap >= truncated(result.value(kActualMinutes))) return result;
    result.insert(kActualMinutes, *cap);
    result.insert(kDailyAverage, *cap / 7);
    return result;
}

QJsonObject StatsBundleService::reconciledDailyStats(
    std::optional<qint64> cap, const QJsonObject& local, const std::optional<QJsonObject>& other)
{
    // Local by default. A non-empty backend report wins unless its total is lower than the local
    // one, in which case the local total, date and top apps are written over it.
    QJsonObject result = local;
    if (other && !other->isEmpty()) {
        result = *other;
        if (truncated(other->value(kTotalMinutes)) < truncated(local.value(kTotalMinutes))) {
            result.insert(kTotalMinutes, truncated(local.value(kTotalMinutes)));
            if (local.contains(kDate)) result.insert(kDate, local.value(kDate));
            if (local.contains(kTopApps)) result.insert(kTopApps, local.value(kTopApps));
        }
    }
    return clampDailyStatsToDevice(result, cap);
}

QJsonObject StatsBundleService::clampDailyStatsToDevice(const QJsonObject& daily, std::optional<qint64> cap)
{
    // An absent or negative cap, or one at or above the total, leaves the report unchanged.
    if (!cap || *cap < 0 || *cap >= truncated(daily.value(kTotalMinutes))) return daily;
    QJsonObject result = daily;
    result.insert(kTotalMinutes, *cap);
    return result;
}

QJsonObject StatsBundleService::statsInputSummary(const std::optional<UsageSummary>& summary)
{
    QJsonObject out;
    for (const QString& counter : kInputCounters)
        out.insert(counter, summary ? JsonRead::statsInt(summary->value(counter)) : 0);
    return out;
}

QJsonArray StatsBundleService::decodeDistractionAppsJson(const std::optional<QString>& text)
{
    // Blank text, or text that is not a JSON object, decodes to an empty array.
    if (!text || text->trimmed().isEmpty()) return {};
    const std::optional<QJsonObject> object = JsonRead::parseObject(*text);
    if (!object) return {};
    struct Entry {
        QString package;
        QString name;
        qint64 count;
    };
    QList<Entry> entries;
    // Each key is treated as a package; values that are not objects and counts of zero or less are
    // skipped, and a blank label falls back to the key.
    for (auto it = object->begin(); it != object->end(); ++it) {
        if (!it.value().isObject()) continue;
        const QJsonObject value = it.value().toObject();
        const QString label = JsonRead::textForm(value.value(QStringLiteral("label"))).trimmed();
        const qint64 count = truncated(value.value(QStringLiteral("count")));
        if (count <= 0) continue;
        entries.append({it.key(), label.isEmpty() ? it.key() : label, count});
    }
    // Highest count first; equal counts are ordered by name ascending.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.count != b.count) return a.count > b.count;
        return a.name < b.name;
    });
    QJsonArray out;
    for (const Entry& e : std::as_const(entries))
        out.append(QJsonObject{{QStringLiteral("package"), e.package}, {QStringLiteral("name"), e.name},
            {QStringLiteral("count"), e.count}});
    return out;
}

QCoro::Task<QJsonArray> StatsBundleService::decodeDistractionAppsJsonAsync(std::optional<QString> text)
{
    if (!text || text->trimmed().isEmpty()) co_return QJsonArray();
    // The worker gets its own copy of the text and hands back plain data.
    auto result = std::make_shared<QJsonArray>();
    const QString input = *text;
    QThread* worker = QThread::create([input, result]() { *result = decodeDistractionAppsJson(input); });
    // If no thread could be created, the decode runs on the calling thread.
    if (!worker) co_return decodeDistractionAppsJson(text);
    Async::Completer<bool> finished;
    // The context object is the QThread object, which lives on the creating thread, so the
    // completion is queued to that thread rather than run on the worker.
    QObject::connect(worker, &QThread::finished, worker, [finished]() mutable { finished.complete(true); });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
    // A start that neither ran nor finished leaves no finished signal to wait for, so the thread
    // object is deleted and the decode runs inline.
    if (!worker->isRunning() && !worker->isFinished()) {
        delete worker;
        co_return decodeDistractionAppsJson(text);
    }
    // The result is read only after the worker has finished, so the two threads never touch it at
    // once.
    co_await finished.future();
    co_return *result;
}

std::optional<qint64> StatsBundleService::statsBestLastSyncedMs(const PreferenceStore& store)
{
    // The latest of the three sync timestamps; when all are zero or negative there is none.
    qint64 best = 0;
    for (const auto& key :
        {Prefs::localSessionsLastSyncedMs, Prefs::deviceContextSyncAtMs, Prefs::appUsageSessionsSyncAtMs})
        best = std::max(best, store.value(key));
    if (best <= 0) return std::nullopt;
    return best;
}

} // namespace ostrel
