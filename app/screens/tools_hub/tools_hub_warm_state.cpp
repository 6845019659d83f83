/*
 * Keeps one process-wide Shared record holding the cached state, the completer of the current full
 * load, the last package set sent for bypass and the control-streak step. loadShared returns the
 * cache, joins a running load's completer, or starts runFetch detached, which awaits fetchShared
 * and completes the completer; concurrent callers thus share one load and one result or failure.
 * fetchShared reads the applications and preferences, runs the streak step, builds the state with
 * stateFrom, starts the bypass sync without awaiting it and caches the state. loadQuick builds the
 * same shape without touching Shared.
 */
#include "screens/tools_hub/tools_hub_warm_state.h"

#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/async.h"
#include "core/clock.h"
#include "services/backend/ad_metrics_store.h"
#include "services/features/control_streak.h"
#include "services/launcher/launcher_runtime_store.h"
#include "services/ostrel_api.h"
#include "services/system_controller.h"

#include <QSet>
#include <memory>

namespace ostrel {

using namespace ToolsHub;

namespace {

using Slot = std::shared_ptr<Async::Completer<ToolsHubWarmState>>;

// The full load refreshes the control streak, which the hub's suggestions and home read back from the store.
// Its failure fails the load like any other step: the hub then keeps what it shows and the next load retries.
QCoro::Task<> refreshControlStreak()
{
    co_await ControlStreak::loadControlStreakSummary();
}

// inFlight stays set after its load completes, so every check also tests isCompleted; streakStep
// can be replaced through controlStreakStep.
struct Shared {
    std::optional<ToolsHubWarmState> cached;
    Slot inFlight;
    QSet<QString> lastBypassPackages;
    std::function<QCoro::Task<>()> streakStep = refreshControlStreak;
};

Shared& shared()
{
    static Shared s;
    return s;
}

// The part of a load both variants share: the catalogue from the choices, the cleaned essentials row
// (written back when cleaning changed it) and the ranking over the stored hubSignals.
ToolsHubWarmState stateFrom(PreferenceStore& store, const LoadedState& loaded, QList<InstalledAppRow> rows)
{
    ToolsHubWarmState state;
    state.appRows = std::move(rows);
    state.paymentAppPackage = loaded.paymentAppPackage;
    state.paymentAppName = loaded.paymentAppName;
    state.calendarAppPackage = loaded.calendarAppPackage;
    state.calendarAppName = loaded.calendarAppName;
    state.musicAppPackage = loaded.musicAppPackage;
    state.musicAppName = loaded.musicAppName;
    state.customTools = loaded.customTools;
    state.notes = loaded.notes;
    const QList<FocusToolItem> items = buildFocusToolItems(
        loaded.calendarAppPackage, loaded.customTools, loaded.musicAppPackage, loaded.paymentAppPackage);
    const QStringList order = loadEssentialsOrder(store, items);
    FocusToolSignals hubSignals;
    // One instant is read so the recent opens and the feedback's date key agree.
    hubSignals.nowMs = Clock::instance().nowMs();
    hubSignals.recentOpens = loadRecentFocusToolEvents(store, hubSignals.nowMs);
    hubSignals.feedback = loadSuggestionFeedback(store, CalendarTime::dateKey(hubSignals.nowMs));
    state.suggestionFeedback = hubSignals.feedback;
    state.sections = buildFocusToolSections(order, items, hubSignals);
    state.essentialsCount = static_cast<int>(order.size());
    return state;
}

QStringList bypassPackagesOf(const ToolsHubWarmState& state)
{
    // Absent or empty chosen packages are skipped; custom tool packages go in as they are, and
    // syncBypassPackagesIfNeeded later trims them and drops blanks and duplicates.
    QStringList packages;
    for (const auto& package : {state.paymentAppPackage, state.calendarAppPackage, state.musicAppPackage})
        if (package && !package->isEmpty()) packages << *package;
    for (const CustomTool& tool : state.customTools) packages << tool.packageName;
    return packages;
}

// Turns any exception into a failure of the slot so every awaiter of its future gets it. inFlight
// is cleared only while it is still this slot, so a newer forced load stays the one in flight.
QCoro::Task<> runFetch(bool forceRefresh, Slot slot)
{
    try {
        ToolsHubWarmState state = co_await ToolsHubWarm::fetchShared(forceRefresh);
        slot->complete(std::move(state));
    } catch (...) {
        if (shared().inFlight == slot) shared().inFlight.reset();
        slot->fail(std::current_exception());
    }
}

QCoro::Task<> handOverBypassPackages(QStringList packages)
{
    co_await ToolsHubWarm::syncBypassPackagesIfNeeded(std::move(packages));
}

QCoro::Task<> preloadQuietly()
{
    try {
        co_await ToolsHubWarm::loadShared();
    } catch (...) {
        AppLog::debug(QStringLiteral("Tools hub preload failed: ") + AppLog::errorText(std::current_exception()));
    }
}

} // namespace

QCoro::Task<ToolsHubWarmState> ToolsHubWarm::loadShared(bool forceRefresh)
{
    Shared& s = shared();
    if (!forceRefresh) {
        if (s.cached) co_return *s.cached;
        if (s.inFlight && !s.inFlight->isCompleted()) {
            const Slot joined = s.inFlight;
            co_return co_await joined->future();
        }
    }
    // The new slot replaces inFlight even while another load runs, so each forced call starts its
    // own load.
    const Slot slot = std::make_shared<Async::Completer<ToolsHubWarmState>>();
    s.inFlight = slot;
    Async::runDetached(runFetch(forceRefresh, slot));
    co_return co_await slot->future();
}

QCoro::Task<ToolsHubWarmState> ToolsHubWarm::fetchShared(bool forceRefresh)
{
    co_await LauncherRuntimeStore::instance().ensureReady();
    QList<InstalledAppRow> rows = LauncherRuntimeStore::instance().visibleAppsSnapshot();
    // The runtime store's rows are used unless the load is forced or they are empty, then the
    // API's snapshot is fetched.
    if (forceRefresh || rows.isEmpty()) {
        const OstrelApi api;
        rows = co_await api.installedAppsSnapshot(forceRefresh);
    }
    PreferenceStore* store = co_await AppPreferences::instance();
    const LoadedState loaded = loadStateFromPrefs(*store, rows, true);
    // An empty step is skipped; a failing step fails the whole load before anything is cached.
    if (const auto step = shared().streakStep) co_await step();
    ToolsHubWarmState state = stateFrom(*store, loaded, rows);
    // Not awaited, so a failed bypass sync never fails the load.
    Async::runDetached(handOverBypassPackages(bypassPackagesOf(state)));
    shared().cached = state;
    co_return state;
}

QCoro::Task<ToolsHubWarmState> ToolsHubWarm::loadQuick()
{
    co_await LauncherRuntimeStore::instance().ensureReady();
    const QList<InstalledAppRow> rows = LauncherRuntimeStore::instance().visibleAppsSnapshot();
    PreferenceStore* store = co_await AppPreferences::instance();
    // Empty rows leave appRows empty; nothing is cached or shared.
    co_return stateFrom(*store, loadStateFromPrefs(*store, rows, false), {});
}

void ToolsHubWarm::preload()
{
    const Shared& s = shared();
    if (s.cached || (s.inFlight && !s.inFlight->isCompleted())) return;
    Async::runDetached(preloadQuietly());
}

QCoro::Task<bool> ToolsHubWarm::syncBypassPackagesIfNeeded(QStringList packages)
{
    QSet<QString> set;
    QStringList list;
    for (const QString& package : packages) {
        const QString trimmed = package.trimmed();
        if (trimmed.isEmpty() || set.contains(trimmed)) continue;
        set.insert(trimmed);
        list << trimmed;
    }
    // Compared as sets, so order and duplicates do not cause a resend: [" a", "a", "b"] becomes
    // {a, b}. The set is recorded only after the platform call returns, so a call that throws is
    // retried next time.
    if (set == shared().lastBypassPackages) co_return false;
    co_await SystemController::setTimerBypassAppIds(list);
    shared().lastBypassPackages = set;
    co_return true;
}

void ToolsHubWarm::recordHubEvent(const QString& event)
{
    Async::runDetached(AdMetricsStore::record(QStringLiteral("tools_") + event));
}

std::optional<ToolsHubWarmState> ToolsHubWarm::cached()
{
    return shared().cached;
}

bool ToolsHubWarm::loadInFlight()
{
    const Shared& s = shared();
    return s.inFlight && !s.inFlight->isCompleted();
}

std::function<QCoro::Task<>()>& ToolsHubWarm::controlStreakStep()
{
    return shared().streakStep;
}

void ToolsHubWarm::resetForTests()
{
    // A fresh Shared also restores refreshControlStreak as the streak step.
    shared() = Shared();
}

} // namespace ostrel
