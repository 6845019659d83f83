#pragma once

#include <QJsonObject>
#include <QList>

namespace ostrel {

// Records that cross the platform facade: string-keyed maps with snake_case keys, stored as JSON.
using UsageSessionRecord = QJsonObject; // one closed foreground-usage session
using BlockedLaunchAttempt = QJsonObject; // a blocked application brought to the front or opened
using UsageSummary = QJsonObject; // usage totals over a number of days
using UsageTopApp = QJsonObject; // one application's total within a summary
using UsageDayRow = QJsonObject; // one local day of the daily breakdown
using InstalledAppRow = QJsonObject; // one installed application
using NotificationPayload = QJsonObject; // what a nudge carries through a click back into the program
using ScheduledNotificationEntry = QJsonObject; // one scheduled nudge

} // namespace ostrel
