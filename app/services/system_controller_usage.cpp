/*
 * Provides the Windows usage-tracking, device-id, statistics, single-notification,
 * start-with-Windows, image-saving and focus and planner timer operations. Each returns
 * immediately with its failure value and leaves the system untouched.
 */
#include "services/windows_system_controller.h"

namespace ostrel {

// Not built yet: each operation answers by the failure convention.
QCoro::Task<bool> WindowsSystemController::startUsageTracking()
{
    co_return false;
}

QCoro::Task<QString> WindowsSystemController::getUsageTrackingMode()
{
    // The one non-failure answer: the mode always reads "active_input", whatever
    // setUsageTrackingMode was given, since that call keeps nothing.
    co_return QStringLiteral("active_input");
}

QCoro::Task<> WindowsSystemController::setUsageTrackingMode(QString)
{
    co_return;
}

QCoro::Task<> WindowsSystemController::setBlockedAppIds(QStringList)
{
    co_return;
}

QCoro::Task<std::optional<BlockedLaunchAttempt>> WindowsSystemController::consumePendingBlockedAttempt()
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> WindowsSystemController::getStableDeviceId()
{
    co_return std::nullopt;
}

QCoro::Task<UsageSummary> WindowsSystemController::getUsageSummary(int)
{
    // A value-initialised UsageSummary, whose fields hold the type's defaults.
    co_return {};
}

QCoro::Task<QList<UsageDayRow>> WindowsSystemController::getUsageDailyBreakdown(int)
{
    co_return {};
}

QCoro::Task<QList<UsageSessionRecord>> WindowsSystemController::getRecentAppSessions(qint64)
{
    co_return {};
}

QCoro::Task<int> WindowsSystemController::getScreenOnTodayMinutes()
{
    // 0 minutes, indistinguishable from a day without screen time.
    co_return 0;
}

QCoro::Task<bool> WindowsSystemController::showOstrelNotification(QString, QString, NotificationPayload)
{
    co_return false;
}

QCoro::Task<bool> WindowsSystemController::setLaunchOnStartupEnabled(bool)
{
    co_return false;
}

QCoro::Task<bool> WindowsSystemController::saveImageToGallery(QString, QByteArray)
{
    // The file name and bytes are discarded; false means no file was written.
    co_return false;
}

QCoro::Task<std::optional<QJsonObject>> WindowsSystemController::consumePendingCompletedSession()
{
    co_return std::nullopt;
}

QCoro::Task<bool> WindowsSystemController::startPlannedDayTimer(QJsonObject)
{
    // The plan is not stored, so stopPlannedDayTimer and consumePendingPlannerStop have nothing to
    // act on.
    co_return false;
}

QCoro::Task<> WindowsSystemController::stopPlannedDayTimer()
{
    co_return;
}

QCoro::Task<std::optional<QJsonObject>> WindowsSystemController::consumePendingPlannerStop()
{
    co_return std::nullopt;
}

} // namespace ostrel
