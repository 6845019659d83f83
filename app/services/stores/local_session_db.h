#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace ostrel {

// One stored focus-timer session: "session_id", "app_id", "app_name", "started_at_ms",
// "ends_at_ms", "minutes", "finalized", "ended_reason", "synced", "synced_at_ms".
using LocalSessionRecord = QJsonObject;

// The device's own record of focus-timer sessions under "local_sessions_json", newest first, loaded
// once per process and rewritten whole after each change, plus the local daily and weekly reports
// (same keys as the backend's). Preference-store failures reach the caller.
class LocalSessionDb {
public:
    LocalSessionDb() = delete;

    // Finalized and not yet synced records, newest first, at most 200.
    static QCoro::Task<QList<LocalSessionRecord>> pendingSessions();
    static QCoro::Task<> markSynced(QString sessionId);
    static QCoro::Task<> finalizeSession(qint64 endedAtMs, QString endedReason, QString sessionId);
    // Completed sessions started in [since, now]; 0 when `since` is not in the past.
    static QCoro::Task<int> completedSessionsCountSince(qint64 sinceMs);
    // Today's report: "date", "total_minutes", "top_apps".
    static QCoro::Task<QJsonObject> dailyStats();
    // This week's report (from local Monday) compared with the previous week.
    static QCoro::Task<QJsonObject> weeklyStats(int goalMinutes);

    // Tests: forget the list in memory so that the next operation loads it again.
    static void resetForTests();
};

} // namespace ostrel
