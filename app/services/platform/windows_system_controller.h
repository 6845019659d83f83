#pragma once

#include "services/platform/system_records.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace ostrel {

// The Windows implementation behind SystemController, state held process-wide. Its operations are
// defined by concern in windows_system_controller_*.cpp, windows_apps.cpp, windows_nudges.cpp and
// planner_timer.cpp; everything that touches the machine goes through the I/O seam (windows_io.h), so
// that on Linux the Windows-only programs report failure.
class WindowsSystemController {
public:
    WindowsSystemController() = delete;

    // Usage tracking
    static QCoro::Task<bool> startUsageTracking();
    static QCoro::Task<QString> getUsageTrackingMode();
    static QCoro::Task<> setUsageTrackingMode(QString mode);
    static QCoro::Task<> setBlockedAppIds(QStringList ids);
    static QCoro::Task<std::optional<BlockedLaunchAttempt>> consumePendingBlockedAttempt();
    static QCoro::Task<std::optional<QString>> getStableDeviceId();
    static QCoro::Task<UsageSummary> getUsageSummary(int days);
    static QCoro::Task<QList<UsageDayRow>> getUsageDailyBreakdown(int days);
    static QCoro::Task<QList<UsageSessionRecord>> getRecentAppSessions(qint64 sinceMs);
    static QCoro::Task<int> getScreenOnTodayMinutes();

    // Installed applications and opening targets
    static QCoro::Task<QList<InstalledAppRow>> getInstalledAppsSnapshot();
    static QCoro::Task<QList<InstalledAppRow>> refreshInstalledAppsCache();
    static QCoro::Task<std::optional<QString>> getInstalledAppIcon(QString appId);
    static QCoro::Task<bool> openApp(QString appId, QString appLabel, QString launchActivity = QString());
    static QCoro::Task<bool> openUrl(QString url);
    static QCoro::Task<bool> openCamera();
    static QCoro::Task<bool> openMapsApp();
    static QCoro::Task<bool> openClockApp();
    static QCoro::Task<bool> openCalculatorApp();

    // Notifications
    static QCoro::Task<bool> showOstrelNotification(QString title, QString body, NotificationPayload payload);
    static QCoro::Task<bool> scheduleOstrelNotifications(QList<ScheduledNotificationEntry> entries);
    static QCoro::Task<> cancelScheduledOstrelNotifications();
    static QCoro::Task<std::optional<NotificationPayload>> consumePendingOstrelNotificationOpen();
    static QCoro::Task<bool> isNotificationPermissionGranted();
    static QCoro::Task<bool> requestNotificationPermission();
    static QCoro::Task<> openAppNotificationSettings();

    // Start with Windows, image export
    static QCoro::Task<bool> setLaunchOnStartupEnabled(bool enabled);
    // Replaces a file of the same name, or, with `replaceExisting` false, keeps it and writes the next
    // free name ("card.png", then "card-2.png", "card-3.png" …).
    static QCoro::Task<bool> saveImageToGallery(QString fileName, QByteArray bytes, bool replaceExisting = true);

    // Focus-session countdown and day-planner timer
    static QCoro::Task<std::optional<QJsonObject>> consumePendingCompletedSession();
    static QCoro::Task<bool> startPlannedDayTimer(QJsonObject plan);
    static QCoro::Task<> stopPlannedDayTimer();
    static QCoro::Task<std::optional<QJsonObject>> consumePendingPlannerStop();
};

} // namespace ostrel
