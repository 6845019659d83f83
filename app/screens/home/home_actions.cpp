#include "screens/home/home_actions.h"

#include "core/app_preferences.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_keys.h"
#include "core/preference_store.h"
#include "services/features/all_apps_warmup.h"
#include "services/features/ostrel_notification_service.h"
#include "services/launcher/launcher_runtime_store.h"
#include "services/stores/home_app_churn_service.h"
#include "services/system_controller.h"

#include <algorithm>

namespace ostrel {

namespace {

// Stand-in for the control streak until its engine is part of the program: the stored streak, the
// goal and today's usage as the facade reports them.
QCoro::Task<HomeStreakSummary> loadStreakFigures()
{
    PreferenceStore* store = co_await AppPreferences::instance();
    HomeStreakSummary summary;
    summary.goalMinutes = static_cast<int>(std::clamp<qint64>(store->value(Prefs::dailyGoalMinutes), 1, 1440));
    summary.streakDays = static_cast<int>(
        std::clamp<qint64>(store->getInt(QStringLiteral("tools_hub_streak_count")).value_or(0), 0, 365));
    const UsageSummary today = co_await SystemController::getUsageSummary(1);
    summary.todayDeviceMinutes = static_cast<int>(
        std::clamp<qint64>(JsonRead::statsInt(today.value(QStringLiteral("total_minutes"))), 0, 1440));
    const qint64 midnight = CalendarTime::localMidnightMs(Clock::instance().nowMs());
    const QList<UsageSessionRecord> sessions = co_await SystemController::getRecentAppSessions(midnight);
    summary.sessionsToday = static_cast<int>(sessions.size());
    co_return summary;
}

QCoro::Task<> syncInBackground(OstrelApi api)
{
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

QCoro::Task<> refreshInstalledApps()
{
    co_await LauncherRuntimeStore::instance().refreshInstalledAppsIfDirty();
}

QCoro::Task<> recordStep(QString action, QString screen)
{
    co_await HomeAppChurnService::recordImportantStep(action, screen);
}

QCoro::Task<> nothing()
{
    co_return;
}

} // namespace

HomeActions HomeActions::defaults()
{
    HomeActions a;
    a.loadControlStreakSummary = loadStreakFigures;
    a.getUsageDailyBreakdown = SystemController::getUsageDailyBreakdown;
    a.getUsageSummary = SystemController::getUsageSummary;
    a.getScreenOnTodayMinutes = SystemController::getScreenOnTodayMinutes;
    a.refreshStatsBundle = nothing;
    a.refreshFavourites = []() { Async::runDetached(initializeLauncherState()); };
    a.refreshInstalledAppsIfDirty = refreshInstalledApps;
    a.setTimerBypassAppIds = SystemController::setTimerBypassAppIds;
    a.getUsageTrackingMode = SystemController::getUsageTrackingMode;
    a.setUsageTrackingMode = SystemController::setUsageTrackingMode;
    a.openUrl = SystemController::openUrl;
    a.recordImportantStep = recordStep;
    a.backgroundSync = syncInBackground;
    a.refreshScheduledNotifications = OstrelNotificationService::refreshScheduledNotifications;
    a.evaluateAndMaybeNotify = evaluateNudges;
    a.consumePendingNotification = SystemController::consumePendingOstrelNotificationOpen;
    a.recordOpenedNotification = OstrelNotificationService::recordOpenedNotification;
    a.getEligibleReward = EarlyRewardService::getEligibleReward;
    a.markRewardShown = EarlyRewardService::markShown;
    a.preloadStatsScreen = []() {};
    a.loadStatsBundle = []() {};
    a.preloadAllApps = AllAppsWarmup::preloadAllAppsScreen;
    a.preloadToolsHub = []() {};
    return a;
}

HomeActions& HomeActions::current()
{
    static HomeActions actions = defaults();
    return actions;
}

} // namespace ostrel
