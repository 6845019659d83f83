/*
 * Provides the Windows installed-apps, opening and notification operations, each of which returns
 * at once with the failure value of its return type: an empty list, nullopt, false or nothing.
 */
#include "services/windows_system_controller.h"

namespace ostrel {

// Not built yet: each operation answers by the failure convention.
QCoro::Task<QList<InstalledAppRow>> WindowsSystemController::getInstalledAppsSnapshot()
{
    // An empty list, so callers show no apps instead of an error; refreshing the cache gives the
    // same.
    co_return {};
}

QCoro::Task<QList<InstalledAppRow>> WindowsSystemController::refreshInstalledAppsCache()
{
    co_return {};
}

QCoro::Task<std::optional<QString>> WindowsSystemController::getInstalledAppIcon(QString)
{
    co_return std::nullopt;
}

QCoro::Task<bool> WindowsSystemController::openApp(QString, QString, QString)
{
    // All three arguments are ignored; false tells the caller the app was not opened.
    co_return false;
}

QCoro::Task<bool> WindowsSystemController::openUrl(QString)
{
    co_return false;
}

QCoro::Task<bool> WindowsSystemController::openCamera()
{
    co_return false;
}

QCoro::Task<bool> WindowsSystemController::openMapsApp()
{
    co_return false;
}

QCoro::Task<bool> WindowsSystemController::openClockApp()
{
    co_return false;
}

QCoro::Task<bool> WindowsSystemController::openCalculatorApp()
{
    co_return false;
}

QCoro::Task<bool> WindowsSystemController::scheduleOstrelNotifications(QList<ScheduledNotificationEntry>)
{
    // The entries are dropped; false means nothing was scheduled, so cancelling afterwards has
    // nothing to remove.
    co_return false;
}

QCoro::Task<> WindowsSystemController::cancelScheduledOstrelNotifications()
{
    co_return;
}

QCoro::Task<std::optional<NotificationPayload>> WindowsSystemController::consumePendingOstrelNotificationOpen()
{
    co_return std::nullopt;
}

QCoro::Task<bool> WindowsSystemController::isNotificationPermissionGranted()
{
    // false here and from requestNotificationPermission, so the permission never appears granted.
    co_return false;
}

QCoro::Task<bool> WindowsSystemController::requestNotificationPermission()
{
    co_return false;
}

QCoro::Task<> WindowsSystemController::openAppNotificationSettings()
{
    co_return;
}

} // namespace ostrel
