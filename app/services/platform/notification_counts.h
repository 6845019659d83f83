#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace ostrel {

// Counting the notifications Windows delivered today and this week, from its push-notification log.
namespace NotificationCounts {

inline constexpr int kQueryTimeoutMs = 6'000;
inline constexpr qint64 kThrottleMs = 120'000;

// The PowerShell script that reads the log and prints one JSON object.
QString script();
// The arguments PowerShell is started with.
QStringList arguments();
// An application map of the reply: malformed entries dropped, GUID-like labels read "Windows app".
QJsonObject normalizeBreakdownMap(const QJsonValue& value);

} // namespace NotificationCounts

} // namespace ostrel
