#pragma once

#include "services/platform/system_records.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace ostrel {

// Nudges at a set time: the stored schedule, one Task Scheduler task per nudge far enough ahead (its
// script shows the balloon and logs the nudge as delivered), and one in-program timer for the rest.
namespace WindowsNudges {

inline constexpr qint64 kOsTaskLeadMs = 15'000;
inline constexpr int kRegisterTimeoutMs = 8'000;
inline constexpr int kDeleteTimeoutMs = 4'000;
inline constexpr qint64 kMinTimerMs = 250;
inline constexpr qint64 kMaxTimerMs = 86'400'000;
inline constexpr int kMaxIdLength = 48;

// The stored form of an entry, or nothing when it lacks a trigger, a title or a body.
std::optional<ScheduledNotificationEntry> normalizeScheduledNotification(const QJsonObject& entry);
// Only A-Z, a-z, 0-9, "_" and "-", at most 48 characters.
QString normalizeNotificationTaskId(const QString& id);
QString notificationIdFor(const ScheduledNotificationEntry& entry);
QString notificationTaskName(const ScheduledNotificationEntry& entry);
bool hasOsScheduledNotificationTask(const ScheduledNotificationEntry& entry);

// "<local app data>\Ostrel\notifications" and the files in it.
QString notificationsFolder();
QString deliveredIdsLogPath();
QString taskScriptPath(const QString& taskName);

// Drops what a task already showed, shows what is due and keeps the rest (stored, sorted by trigger).
QCoro::Task<QList<ScheduledNotificationEntry>> deliverDueScheduledNotifications(bool armFutureTimer = true);
// The ids the task scripts logged as delivered; the log is taken away before it is read.
QSet<QString> consumeOsDeliveredNotificationIds();

// The scripts, visible for tests (every variable text inside is Base64).
QString registrationScript(const QString& taskName, const QString& scriptPath, qint64 triggerAtMs);
QString windowsNotificationScript(const ScheduledNotificationEntry& entry, const QString& taskName);

bool timerArmedForTests();

} // namespace WindowsNudges

} // namespace ostrel
