/*
 * Forwards usage-tracking calls to the process-wide UsageTracker and builds usage reports from its
 * stored sessions. It also gives the device id and shows the immediate balloon notification. Each
 * report method takes a sample at the current clock time before reading sessions in its window and
 * the excluded ids, then hands both to UsageRecords helpers. The summary and the breakdown also
 * sync notification stats before doing so. showOstrelNotification starts a detached hidden
 * PowerShell running the balloon script and reports only whether that process started.
 */
#include "services/platform/windows_system_controller.h"

#include "core/clock.h"
#include "core/json_read.h"
#include "services/platform/usage_records.h"
#include "services/platform/usage_tracker.h"
#include "services/platform/windows_shell_text.h"
#include "services/windows_io.h"

#include <algorithm>

namespace ostrel {

using namespace UsageRecords;

QCoro::Task<bool> WindowsSystemController::startUsageTracking()
{
    co_return co_await UsageTracker::instance().startTracking();
}

QCoro::Task<QString> WindowsSystemController::getUsageTrackingMode()
{
    co_return co_await UsageTracker::instance().trackingMode();
}

QCoro::Task<> WindowsSystemController::setUsageTrackingMode(QString mode)
{
    co_await UsageTracker::instance().setTrackingMode(std::move(mode));
}

QCoro::Task<> WindowsSystemController::setBlockedAppIds(QStringList ids)
{
    co_await UsageTracker::instance().setBlockedAppIds(std::move(ids));
}

QCoro::Task<std::optional<BlockedLaunchAttempt>> WindowsSystemController::consumePendingBlockedAttempt()
{
    // Not awaited: the tracker gives its pending attempt directly.
    co_return UsageTracker::instance().consumePendingBlockedAttempt();
}

QCoro::Task<std::optional<QString>> WindowsSystemController::getStableDeviceId()
{
    const WindowsIo& io = WindowsIo::instance();
    co_return stableDeviceId(io.environment(QStringLiteral("USERDOMAIN")),
        io.environment(QStringLiteral("COMPUTERNAME")), io.environment(QStringLiteral("USERNAME")),
        io.environment(QStringLiteral("USERPROFILE")));
}

QCoro::Task<UsageSummary> WindowsSystemController::getUsageSummary(int days)
{
    UsageTracker& tracker = UsageTracker::instance();
    co_await tracker.syncNotificationStats(false);
    // Days are clamped to 1..90, so 0 becomes 1 and 365 becomes 90.
    const int clamped = std::clamp(days, 1, 90);
    // One clock reading is used for the sample, the window and the summary, so all three agree.
    const qint64 now = Clock::instance().nowMs();
    co_await tracker.sample(now);
    const QList<QJsonObject> all = co_await tracker.sessionsInRange(now, usageWindowStartMs(clamped, now));
    const QSet<QString> excluded = co_await tracker.excludedIds();
    co_return usageSummary(all, excluded, clamped, now);
}

QCoro::Task<QList<UsageDayRow>> WindowsSystemController::getUsageDailyBreakdown(int days)
{
    UsageTracker& tracker = UsageTracker::instance();
    co_await tracker.syncNotificationStats(false);
    // The breakdown allows at most 14 days, so 30 becomes 14.
    const int clamped = std::clamp(days, 1, 14);
    const qint64 now = Clock::instance().nowMs();
    co_await tracker.sample(now);
    const qint64 windowStart = breakdownWindowStartMs(clamped, now);
    const QList<QJsonObject> sessions = co_await tracker.sessionsInRange(now, windowStart);
    const QSet<QString> excluded = co_await tracker.excludedIds();
    // The window start, not now, goes to dailyBreakdown, together with the clamped day count.
    co_return dailyBreakdown(sessions, excluded, clamped, windowStart);
}

QCoro::Task<QList<UsageSessionRecord>> WindowsSystemController::getRecentAppSessions(qint64 sinceMs)
{
    UsageTracker& tracker = UsageTracker::instance();
    const qint64 now = Clock::instance().nowMs();
    co_await tracker.sample(now);
    // The start is held between now minus kStoredWindowMs and now. A sinceMs of 0 becomes the
    // oldest stored moment, and a future sinceMs becomes now, which leaves an empty window.
    const qint64 start = std::clamp(sinceMs, now - kStoredWindowMs, now);
    const QList<QJsonObject> inRange = co_await tracker.sessionsInRange(now, start);
    const QSet<QString> excluded = co_await tracker.excludedIds();
    QList<QJsonObject> sessions = filterExcluded(inRange, excluded);
    // A stable sort, so sessions with the same start time keep the order the tracker returned.
    std::stable_sort(sessions.begin(), sessions.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return JsonRead::statsInt(a.value(QStringLiteral("started_at_ms")))
            < JsonRead::statsInt(b.value(QStringLiteral("started_at_ms")));
    });
    co_return sessions;
}

QCoro::Task<int> WindowsSystemController::getScreenOnTodayMinutes()
{
    co_return co_await UsageTracker::instance().screenOnTodayMinutes(Clock::instance().nowMs());
}

QCoro::Task<bool> WindowsSystemController::showOstrelNotification(
    QString title, QString body, NotificationPayload payload)
{
    QString shownTitle = title.trimmed();
    // Blank or whitespace-only text is replaced by defaults, so the balloon never shows an empty
    // title or body.
    if (shownTitle.isEmpty()) shownTitle = QStringLiteral("Ostrel");
    QString shownBody = body.trimmed();
    if (shownBody.isEmpty()) shownBody = QStringLiteral("Open Ostrel.");
    const QString script = WindowsShellText::balloonScript(
        shownTitle, shownBody, JsonRead::compact(payload), WindowsShellText::notificationPendingPayloadFilePath());
    // Detached, so the balloon's roughly nine seconds never hold the caller. true means only that
    // PowerShell started, not that the balloon appeared.
    co_return WindowsIo::instance().startDetached(QStringLiteral("powershell.exe"),
        WindowsShellText::hiddenPowerShellArguments(WindowsShellText::encodePowerShellCommand(script)));
}

} // namespace ostrel
