#pragma once

#include "services/platform/usage_records.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace ostrel {

class PreferenceStore;

// The process-wide state of foreground-usage tracking behind WindowsSystemController: the sampler and
// notification-count timers, the open session, the stored session list (kept parsed in memory), the
// blocked set and the pending blocked attempt. Samples run one at a time; timer ticks that find one
// running are skipped, queries wait for it.
class UsageTracker {
public:
    static UsageTracker& instance();
    ~UsageTracker();

    QCoro::Task<bool> startTracking();
    // One sample at `nowMs` (the clock's now when absent). Never raises.
    QCoro::Task<> sample(std::optional<qint64> nowMs = std::nullopt);

    QCoro::Task<QString> trackingMode();
    QCoro::Task<> setTrackingMode(QString mode);

    QCoro::Task<> setBlockedAppIds(QStringList ids);
    const QStringList& blockedAppIds() const { return m_blockedIds; }
    // The blocked id that `appId` (trimmed) is, or empty.
    bool isBlocked(const QString& appId) const { return m_blockedIdSet.contains(appId.trimmed()); }
    // Records an attempt (replacing an older one); opening a blocked application records one too.
    void setPendingBlockedAttempt(QJsonObject attempt) { m_pendingAttempt = std::move(attempt); }
    std::optional<QJsonObject> consumePendingBlockedAttempt();

    // Stored and open sessions clipped to [startMs, endMs], at least 15 s each.
    QCoro::Task<QList<QJsonObject>> sessionsInRange(qint64 endMs, qint64 startMs);
    QCoro::Task<QSet<QString>> excludedIds();
    // The stored sessions as they are now (the list kept in memory).
    QCoro::Task<QList<QJsonObject>> loadStoredSessions();

    QCoro::Task<> syncDisplayOnTime(qint64 nowMs);
    QCoro::Task<int> screenOnTodayMinutes(qint64 nowMs);
    QCoro::Task<> maybeNotifyDailyGoalExceeded(qint64 nowMs);
    QCoro::Task<> syncNotificationStats(bool force = false);

    // Closes the open session at its last sample and writes the list (the program is quitting).
    void finishOnQuit();

    bool hasOpenSession() const { return m_active.has_value(); }
    qint64 samplePeriodMs() const { return m_periodMs; }
    bool samplerArmed() const;
    // Tests and benchmarks: forget all state, as a new process would start.
    static void resetForTests();

private:
    UsageTracker();
    QCoro::Task<> sampleLocked(qint64 nowMs);
    QCoro::Task<> finishActiveSession(qint64 closeAtMs, const std::optional<QJsonObject>& input);
    QCoro::Task<> appendSession(QJsonObject session);
    QCoro::Task<bool> ensureSessionsLoaded();
    void saveSessions(PreferenceStore* store, qint64 nowMs);
    void writeCheckpoint(PreferenceStore* store);
    QCoro::Task<> restoreCheckpointOnce();
    QCoro::Task<bool> terminateForegroundApp(const QJsonObject& foreground);
    void armSampler(qint64 periodMs);
    void armNotificationTimer();
    void addScreenOnDurationMs(PreferenceStore* store, qint64 fromMs, qint64 toMs);
    QCoro::Task<> lock();
    void unlock();

    struct Timers;
    std::unique_ptr<Timers> m_timers;
    qint64 m_processStartedAtMs = 0;
    qint64 m_periodMs = UsageRecords::kSamplePeriodMs;
    std::optional<UsageRecords::ActiveSession> m_active;
    std::optional<QList<QJsonObject>> m_sessions;
    QHash<QByteArray, QByteArray> m_sessionTexts; // compact JSON of each stored record, by start|end|id
    qsizetype m_storedTextSize = 0;
    std::optional<QJsonObject> m_pendingAttempt;
    QStringList m_blockedIds;
    // The same ids, for lookups: the policy sets how many there are.
    QSet<QString> m_blockedIdSet;
    QHash<QString, QString> m_blockedIdByExecutablePath;
    QString m_mode;
    qint64 m_lastNotificationQueryMs = 0;
    bool m_checkpointRestored = false;
    bool m_checkpointStored = false;
    bool m_quitHooked = false;
    bool m_busy = false;
    QList<std::function<void()>> m_waiters;
};

} // namespace ostrel
