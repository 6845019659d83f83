/*
 * Fills the home screen's table of actions with the real services and keeps one shared instance of
 * it. Most entries point straight at a service's static function. The small coroutines here adapt
 * calls whose shape differs, such as chaining two sync steps into one task or awaiting a method of
 * a singleton store. current() builds the table from defaults() on first use and hands out the
 * same object afterwards, so entries replaced on it are seen by every later caller.
 */
#include "screens/home/home_actions.h"

#include "config/app_config.h"
#include "screens/tools_hub/tools_hub_warm_state.h"
#include "services/features/all_apps_warmup.h"
#include "services/features/ostrel_notification_service.h"
#include "services/features/stats_bundle.h"
#include "services/launcher/launcher_runtime_store.h"
#include "services/stores/home_app_churn_service.h"
#include "services/system_controller.h"

namespace ostrel {

namespace {

QCoro::Task<> syncWithTheBackend(OstrelApi api)
{
    // The two steps run one after the other: session sync starts only once the offline work has
    // finished.
    co_await api.syncPendingOfflineWork(true);
    co_await api.syncPendingSessions();
}

QCoro::Task<> evaluateNudges()
{
    co_await OstrelNotificationService::evaluateAndMaybeNotify();
}

QCoro::Task<> initializeLauncherState()
{
    co_await LauncherRuntimeStore::instance().initialize();
}

QCoro::Task<> rescanInstalledApps()
{
    co_await LauncherRuntimeStore::instance().refreshInstalledAppsIfDirty();
}

QCoro::Task<> recordStep(QString action, QString screen)
{
    co_await HomeAppChurnService::recordImportantStep(action, screen);
}

QCoro::Task<> refreshThisDeviceBundle()
{
    // The bundle is built against the configured API base URLs for this device's scope only. The
    // task ends when the build's result is ready.
    const StatsBundleFuture build = StatsBundleService::refreshStatsBundleShared(
        OstrelApi(AppConfig::buildApiBaseUrls()), StatsDeviceScope::ThisDevice);
    co_await build.result();
}

void loadThisDeviceBundle()
{
    // Held by the bundle's shared cache; nobody waits for it here.
    StatsBundleService::loadStatsBundleShared(OstrelApi(AppConfig::buildApiBaseUrls()));
}

} // namespace

HomeActions HomeActions::defaults()
{
    HomeActions a;
    a.loadControlStreakSummary = ControlStreak::loadControlStreakSummary;
    a.getUsageDailyBreakdown = SystemController::getUsageDailyBreakdown;
    a.getUsageSummary = SystemController::getUsageSummary;
    a.getScreenOnTodayMinutes = SystemController::getScreenOnTodayMinutes;
    a.refreshStatsBundle = refreshThisDeviceBundle;
    // The launcher initialisation runs detached, so the caller does not wait and the entry stays a
    // plain void function.
    a.refreshFavourites = []() { Async::runDetached(initializeLauncherState()); };
    a.refreshInstalledAppsIfDirty = rescanInstalledApps;
    a.setTimerBypassAppIds = SystemController::setTimerBypassAppIds;
    a.getUsageTrackingMode = SystemController::getUsageTrackingMode;
    a.setUsageTrackingMode = SystemController::setUsageTrackingMode;
    a.openUrl = SystemController::openUrl;
    a.recordImportantStep = recordStep;
    a.backgroundSync = syncWithTheBackend;
    a.refreshScheduledNotifications = OstrelNotificationService::refreshScheduledNotifications;
    a.evaluateAndMaybeNotify = evaluateNudges;
    a.consumePendingNotification = SystemController::consumePendingOstrelNotificationOpen;
    a.recordOpenedNotification = OstrelNotificationService::recordOpenedNotification;
    a.getEligibleReward = EarlyRewardService::getEligibleReward;
    a.markRewardShown = EarlyRewardService::markShown;
    a.preloadStatsScreen = StatsBundleService::preloadStatsScreen;
    a.loadStatsBundle = loadThisDeviceBundle;
    a.preloadAllApps = AllAppsWarmup::preloadAllAppsScreen;
    a.preloadToolsHub = ToolsHubWarm::preload;
    return a;
}

HomeActions& HomeActions::current()
{
    // A function-local static, initialised from defaults() once, on the first call; its fields
    // stay writable for callers.
    static HomeActions actions = defaults();
    return actions;
}

} // namespace ostrel
