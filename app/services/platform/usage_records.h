#pragma once

#include <QJsonObject>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace ostrel {

// The pure part of foreground-usage tracking: turning the host's replies into application ids and
// sessions, clipping, summing and grouping sessions. No I/O, no clock: every instant is an argument.
namespace UsageRecords {

inline constexpr qint64 kStoredWindowMs = 259'200'000; // three days
inline constexpr int kMaxStoredSessions = 500;
inline constexpr qint64 kMinStoredSeconds = 15;
inline constexpr qint64 kActiveIdleLimitMs = 75'000;
inline constexpr qint64 kSamplePeriodMs = 15'000;
inline constexpr qint64 kBlockedSamplePeriodMs = 2'000;
// A sample this much later than the open session's last one means the process slept or stalled.
inline constexpr qint64 kGapLimitMs = 3 * kSamplePeriodMs;

inline const QString kProcessIdPrefix = QStringLiteral("win.process.");
inline const QString kStartMenuIdPrefix = QStringLiteral("win.startmenu.");

QJsonObject emptyInputCounters();

// The lock screen never counts as use.
bool isIgnoredWindowsUsageProcess(
    const QString& path, const QString& processName, const QString& appName = {}, const QString& packageName = {});
// The trimmed name in words with capitals ("my_cool-app" → "My Cool App"); from the path when the
// name is empty; "Windows app" when both are.
QString displayNameForProcess(const QString& processName, const QString& path);
// "win.process." and the short hash of the lower-case path, or the lower-case name when the path is empty.
QString processAppId(const QString& processName, const QString& path);
bool isCurrentProcess(const QString& processName, const QString& path, const QString& ownExecutablePath);
// The foreground record of a getForegroundApp reply, or nothing for no window, this program or the lock screen.
std::optional<QJsonObject> normalizeForegroundApp(
    const std::optional<QJsonObject>& reply, const QString& ownExecutablePath);

// The four counters of one process from a getInputActivity reply (empty counters when unknown).
QJsonObject inputCountersForProcess(const std::optional<QJsonObject>& input, qint64 processId);
qint64 inputCounterDelta(const QJsonObject& start, const QJsonObject& latest, const QString& key);

qint64 scaledUsageMetric(const QJsonValue& value, qint64 clippedMs, qint64 unclippedMs);
// The session cut to [startMs, endMs] with only the session keys, or nothing when no time is left.
std::optional<QJsonObject> clipUsageSession(const QJsonObject& session, qint64 endMs, qint64 startMs);

// The one open session, memory only; replaced on every change.
struct ActiveSession {
    QString packageName;
    QString appName;
    qint64 processId = 0;
    QString processName;
    QString executablePath;
    qint64 startedAtMs = 0;
    qint64 lastSeenAtMs = 0;
    QJsonObject startInput;
    QJsonObject latestInput;
    QString source;

    ActiveSession copyWith(const QJsonObject& latest, std::optional<qint64> lastSeen = std::nullopt) const;
    // The closed session ending at the later of the last sample and `closeAtMs`, counters up to `latest`.
    std::optional<QJsonObject> toSession(qint64 closeAtMs, const QJsonObject& latest) const;
    std::optional<QJsonObject> toSession(qint64 closeAtMs) const { return toSession(closeAtMs, latestInput); }

    // The checkpoint form kept in the store while the session is open.
    QJsonObject toCheckpoint() const;
    static std::optional<ActiveSession> fromCheckpoint(const QJsonObject& json);
};

// The trimmed, non-empty ids of a stored list.
QSet<QString> excludedIdSet(const QStringList& ids);
bool isExcludedUsageSession(const QJsonObject& session, const QSet<QString>& excluded);
QList<QJsonObject> filterExcluded(const QList<QJsonObject>& sessions, const QSet<QString>& excluded);

// The stored list as it is saved at `nowMs`: clipped to three days, at least 15 s, newest start first, at most 500.
QList<QJsonObject> prepareStoredList(const QList<QJsonObject>& sessions, qint64 nowMs);
QList<QJsonObject> parseStoredList(const QString& text);

// Every session clipped to [startMs, endMs], the open one (when given) last; at least 15 s each.
QList<QJsonObject> sessionsInRange(
    const QList<QJsonObject>& stored, const std::optional<ActiveSession>& open, qint64 endMs, qint64 startMs);

// The seconds of the non-excluded sessions of sessionsInRange, without building the clipped records.
qint64 secondsInRange(const QList<QJsonObject>& stored, const std::optional<ActiveSession>& open, qint64 endMs,
    qint64 startMs, const QSet<QString>& excluded);

// Per application, most seconds first, at most 20, each with at least one minute.
QList<QJsonObject> usageTopApps(const QList<QJsonObject>& sessions);
qint64 sumUsageMetric(const QList<QJsonObject>& sessions, const QString& key);
qint64 sumSeconds(const QList<QJsonObject>& sessions);

// Local midnight for 1 day, local Monday for 7, else exactly `days` × 24 h back.
qint64 usageWindowStartMs(int days, qint64 nowMs);
QJsonObject usageSummary(const QList<QJsonObject>& all, const QSet<QString>& excluded, int days, qint64 nowMs);
// One row per local calendar day from the day of `windowStartMs` (already clamped `days`).
QList<QJsonObject> dailyBreakdown(
    const QList<QJsonObject>& sessions, const QSet<QString>& excluded, int days, qint64 windowStartMs);
qint64 breakdownWindowStartMs(int days, qint64 nowMs);

// The blocked id that the foreground record matches, or empty.
QString blockedForegroundMatch(const QJsonObject& foreground, const QSet<QString>& blockedIds,
    const QHash<QString, QString>& blockedIdByExecutablePath);

// 16 hex digits of the joined identity texts, or nothing when they are all blank.
std::optional<QString> stableDeviceId(
    const QString& domain, const QString& computer, const QString& user, const QString& profile);

} // namespace UsageRecords

} // namespace ostrel
