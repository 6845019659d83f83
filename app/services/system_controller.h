#pragma once

#include "core/value_notifier.h"
#include "services/platform/system_records.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace ostrel {

// The application's one door to the operating system. Every operation forwards to the operation of the
// same name of WindowsSystemController; none raises: a failure is false, absent, empty or 0.
class SystemController {
public:
    SystemController() = delete;

    // Usage tracking
    static QCoro::Task<bool> startUsageTracking();
    static QCoro::Task<QString> getUsageTrackingMode();
    static QCoro::Task<> setUsageTrackingMode(QString mode);
    static QCoro::Task<> setBlockedAppIds(QStringList ids);
    static QCoro::Task<std::optional<BlockedLaunchAttempt>> consumePendingBlockedAttempt();
    static QCoro::Task<std::optional<QString>> getStableDeviceId();
    static QCoro::Task<> setTimerBypassAppIds(QStringList ids);
    static QCoro::Task<bool> hasUsageAccessPermission();
    static QCoro::Task<UsageSummary> getUsageSummary(int days);
    static QCoro::Task<QList<UsageDayRow>> getUsageDailyBreakdown(int days);
    static QCoro::Task<QList<UsageSessionRecord>> getRecentAppSessions(qint64 sinceMs);
    static QCoro::Task<int> getScreenOnTodayMinutes();
    static QCoro::Task<> openUsageAccessSettings();

    // Installed applications and opening targets
    static QCoro::Task<QList<InstalledAppRow>> getInstalledAppsSnapshot();
    static QCoro::Task<QList<InstalledAppRow>> refreshInstalledAppsCache();
    static QCoro::Task<bool> isInstalledAppsCacheDirty();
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
    // Whether this platform can start the program when the person signs in (Windows only).
    static bool launchOnStartupAvailable();
    // Replaces a file of the same name, or, with `replaceExisting` false, keeps it and writes the next
    // free name ("card.png", then "card-2.png", "card-3.png" …).
    static QCoro::Task<bool> saveImageToGallery(QString fileName, QByteArray bytes, bool replaceExisting = true);

    // Focus-session countdown and day-planner timer
    static QCoro::Task<std::optional<QJsonObject>> consumePendingCompletedSession();
    static QCoro::Task<bool> startPlannedDayTimer(QJsonObject plan);
    static QCoro::Task<> stopPlannedDayTimer();
    static QCoro::Task<std::optional<QJsonObject>> consumePendingPlannerStop();
};

// The mobile platform's controller: the few members that shared code still calls answer constants here.
class AndroidSystemController {
public:
    AndroidSystemController() = delete;

    static QCoro::Task<std::optional<QJsonObject>> consumePendingTimerPrompt();
    static QCoro::Task<std::optional<QJsonObject>> consumePendingEarlyRewardOpen();
    static QCoro::Task<bool> openPaymentQr(QString upiUri, QString title);
    // Registers the handler of calls on the channel "ostrel/system"; the Windows host never sends there.
    static void setMethodCallHandler(std::function<QCoro::Task<QVariant>(QString method, QVariant arguments)> handler);
    static ValueNotifier<int>& installedAppsChangedListenable();
};

} // namespace ostrel
