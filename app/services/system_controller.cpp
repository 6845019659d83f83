/*
 * Implements the application's operating-system facade as static coroutines, each of which awaits
 * the WindowsSystemController operation of the same name and hands its result back unchanged,
 * moving the by-value arguments along. Four operations are answered here with constants, and
 * launchOnStartupAvailable is fixed when the program is built. The AndroidSystemController members
 * that shared code still calls return fixed empty or false answers. Its channel handler is kept in
 * a function-local static, and it hands out one process-wide change notifier.
 */
#include "services/system_controller.h"

#include "services/platform/windows_system_controller.h"

#include <utility>

namespace ostrel {

// The Windows task is awaited inside this coroutine and its value is passed through untouched;
// failures already arrive as false, empty or nullopt, so nothing is checked at this level.
QCoro::Task<bool> SystemController::startUsageTracking()
{
    co_return co_await WindowsSystemController::startUsageTracking();
}

QCoro::Task<QString> SystemController::getUsageTrackingMode()
{
    co_return co_await WindowsSystemController::getUsageTrackingMode();
}

// The mode was taken by value, so moving it into the inner call leaves the caller's string alone.
QCoro::Task<> SystemController::setUsageTrackingMode(QString mode)
{
    co_return co_await WindowsSystemController::setUsageTrackingMode(std::move(mode));
}

QCoro::Task<> SystemController::setBlockedAppIds(QStringList ids)
{
    co_return co_await WindowsSystemController::setBlockedAppIds(std::move(ids));
}

QCoro::Task<std::optional<BlockedLaunchAttempt>> SystemController::consumePendingBlockedAttempt()
{
    co_return co_await WindowsSystemController::consumePendingBlockedAttempt();
}

QCoro::Task<std::optional<QString>> SystemController::getStableDeviceId()
{
    co_return co_await WindowsSystemController::getStableDeviceId();
}

// Here and in the next two methods the argument is a plain integer, so std::move on it is just a
// copy.
QCoro::Task<UsageSummary> SystemController::getUsageSummary(int days)
{
    co_return co_await WindowsSystemController::getUsageSummary(std::move(days));
}

QCoro::Task<QList<UsageDayRow>> SystemController::getUsageDailyBreakdown(int days)
{
    co_return co_await WindowsSystemController::getUsageDailyBreakdown(std::move(days));
}

QCoro::Task<QList<UsageSessionRecord>> SystemController::getRecentAppSessions(qint64 sinceMs)
{
    co_return co_await WindowsSystemController::getRecentAppSessions(std::move(sinceMs));
}

QCoro::Task<int> SystemController::getScreenOnTodayMinutes()
{
    co_return co_await WindowsSystemController::getScreenOnTodayMinutes();
}

QCoro::Task<QList<InstalledAppRow>> SystemController::getInstalledAppsSnapshot()
{
    co_return co_await WindowsSystemController::getInstalledAppsSnapshot();
}

QCoro::Task<QList<InstalledAppRow>> SystemController::refreshInstalledAppsCache()
{
    co_return co_await WindowsSystemController::refreshInstalledAppsCache();
}

QCoro::Task<std::optional<QString>> SystemController::getInstalledAppIcon(QString appId)
{
    co_return co_await WindowsSystemController::getInstalledAppIcon(std::move(appId));
}

// launchActivity defaults to an empty string in the declaration; all three strings are forwarded
// in the same order.
QCoro::Task<bool> SystemController::openApp(QString appId, QString appLabel, QString launchActivity)
{
    co_return co_await WindowsSystemController::openApp(
        std::move(appId), std::move(appLabel), std::move(launchActivity));
}

QCoro::Task<bool> SystemController::openUrl(QString url)
{
    co_return co_await WindowsSystemController::openUrl(std::move(url));
}

QCoro::Task<bool> SystemController::openCamera()
{
    co_return co_await WindowsSystemController::openCamera();
}

QCoro::Task<bool> SystemController::openMapsApp()
{
    co_return co_await WindowsSystemController::openMapsApp();
}

QCoro::Task<bool> SystemController::openClockApp()
{
    co_return co_await WindowsSystemController::openClockApp();
}

QCoro::Task<bool> SystemController::openCalculatorApp()
{
    co_return co_await WindowsSystemController::openCalculatorApp();
}

QCoro::Task<bool> SystemController::showOstrelNotification(QString title, QString body, NotificationPayload payload)
{
    co_return co_await WindowsSystemController::showOstrelNotification(
        std::move(title), std::move(body), std::move(payload));
}

QCoro::Task<bool> SystemController::scheduleOstrelNotifications(QList<ScheduledNotificationEntry> entries)
{
    co_return co_await WindowsSystemController::scheduleOstrelNotifications(std::move(entries));
}

QCoro::Task<> SystemController::cancelScheduledOstrelNotifications()
{
    co_return co_await WindowsSystemController::cancelScheduledOstrelNotifications();
}

QCoro::Task<std::optional<NotificationPayload>> SystemController::consumePendingOstrelNotificationOpen()
{
    co_return co_await WindowsSystemController::consumePendingOstrelNotificationOpen();
}

QCoro::Task<bool> SystemController::isNotificationPermissionGranted()
{
    co_return co_await WindowsSystemController::isNotificationPermissionGranted();
}

QCoro::Task<bool> SystemController::requestNotificationPermission()
{
    co_return co_await WindowsSystemController::requestNotificationPermission();
}

QCoro::Task<> SystemController::openAppNotificationSettings()
{
    co_return co_await WindowsSystemController::openAppNotificationSettings();
}

QCoro::Task<bool> SystemController::setLaunchOnStartupEnabled(bool enabled)
{
    co_return co_await WindowsSystemController::setLaunchOnStartupEnabled(std::move(enabled));
}

// Decided by the build, not at run time, so callers can show or hide the option without awaiting
// anything. It says nothing about whether setLaunchOnStartupEnabled will succeed.
bool SystemController::launchOnStartupAvailable()
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

// replaceExisting is a bool and is passed on as it is; the two by-value buffers are moved.
QCoro::Task<bool> SystemController::saveImageToGallery(QString fileName, QByteArray bytes, bool replaceExisting)
{
    co_return co_await WindowsSystemController::saveImageToGallery(
        std::move(fileName), std::move(bytes), replaceExisting);
}

QCoro::Task<std::optional<QJsonObject>> SystemController::consumePendingCompletedSession()
{
    co_return co_await WindowsSystemController::consumePendingCompletedSession();
}

QCoro::Task<bool> SystemController::startPlannedDayTimer(QJsonObject plan)
{
    co_return co_await WindowsSystemController::startPlannedDayTimer(std::move(plan));
}

QCoro::Task<> SystemController::stopPlannedDayTimer()
{
    co_return co_await WindowsSystemController::stopPlannedDayTimer();
}

QCoro::Task<std::optional<QJsonObject>> SystemController::consumePendingPlannerStop()
{
    co_return co_await WindowsSystemController::consumePendingPlannerStop();
}

// Answered here: Windows has no timer-bypass list, no usage-access permission and no change feed.
QCoro::Task<> SystemController::setTimerBypassAppIds(QStringList)
{
    // Returns at once; the list is discarded.
    co_return;
}
QCoro::Task<bool> SystemController::hasUsageAccessPermission()
{
    // Reports the permission as held, so callers that gate on it go ahead without sending the
    // person to openUsageAccessSettings.
    co_return true;
}
QCoro::Task<> SystemController::openUsageAccessSettings()
{
    co_return;
}
QCoro::Task<bool> SystemController::isInstalledAppsCacheDirty()
{
    // false means callers see no reason to rebuild the installed-apps cache.
    co_return false;
}

QCoro::Task<std::optional<QJsonObject>> AndroidSystemController::consumePendingTimerPrompt()
{
    // No prompt is ever pending here; the same goes for the early-reward open below.
    co_return std::nullopt;
}
QCoro::Task<std::optional<QJsonObject>> AndroidSystemController::consumePendingEarlyRewardOpen()
{
    co_return std::nullopt;
}
QCoro::Task<bool> AndroidSystemController::openPaymentQr(QString, QString)
{
    // Both arguments are ignored, and false tells the caller that nothing was opened.
    co_return false;
}

void AndroidSystemController::setMethodCallHandler(
    std::function<QCoro::Task<QVariant>(QString method, QVariant arguments)> handler)
{
    // Kept for the mobile platform's channel; the Windows host never calls it, so nothing is wired here.
    static std::function<QCoro::Task<QVariant>(QString, QVariant)> registered;
    // The handler is moved into a function-local static, so it lives until exit. Each new
    // registration replaces the previous one, and nothing in this file calls it.
    registered = std::move(handler);
}

ValueNotifier<int>& AndroidSystemController::installedAppsChangedListenable()
{
    // Allocated on the first call and never deleted, so the returned reference stays valid through
    // static destruction at exit. The value starts at 0, and nothing in this file changes it.
    static auto* notifier = new ValueNotifier<int>(0);
    return *notifier;
}

} // namespace ostrel
