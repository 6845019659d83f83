#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace ostrel {

// One early progress card with its translated texts.
struct EarlyRewardSnapshot {
    QString stage; // "hour3" or "day1"
    QString title;
    QString headline;
    QString metricValue;
    QString metricLabel;
    QString detail;
    QString proof;
    QString primaryActionLabel;
    QString dismissActionLabel;
    QString notificationTitle;
    QString notificationBody;
    // The stage and the figures the card was built from, joined by ":".
    QString signature;

    static EarlyRewardSnapshot fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    bool operator==(const EarlyRewardSnapshot&) const = default;
};

// The local facts a card is built from.
struct EarlyRewardData {
    int goalMinutes = 180;
    int visibleFocusMinutes = 0;
    int completedSessions = 0;
    int totalMinutes = 0;
    bool withinGoal = true;
    std::optional<int> baselineDailyAverage;
};

// Whether the person has earned one of the two early cards: "hour3" (3 to 18 hours after the first
// launch) and "day1" (24 to 48 hours after it). Local facts only; nothing is sent.
class EarlyRewardService {
public:
    EarlyRewardService() = delete;

    static QCoro::Task<std::optional<EarlyRewardSnapshot>> getEligibleReward();
    // Stamps the stage's shown key ("day1", else the three-hour one) and drops the pending nudge payload.
    static QCoro::Task<> markShown(EarlyRewardSnapshot reward);
    static QCoro::Task<bool> wasNotificationSent(QString stage);
    static QCoro::Task<> markNotificationSent(EarlyRewardSnapshot reward);

    static QCoro::Task<EarlyRewardData> loadRewardData(qint64 firstLaunchAtMs);
    static std::optional<EarlyRewardSnapshot> buildHour3Reward(const EarlyRewardData& data);
    static std::optional<EarlyRewardSnapshot> buildDay1Reward(const EarlyRewardData& data);
    // "45 min", "2h", "2h 15m"; clamped to 0..1440.
    static QString formatMinutes(qint64 minutes);
    // Focus minutes of today, each application's share limited by its usage when it has a usage row.
    static int visibleFocusMinutesForToday(const QJsonObject& usageSummary, const QJsonObject& dailyStats);
    // Object rows as {"name", "minutes"}, keeping those with more than 0 minutes.
    static QList<QJsonObject> normalizeUsageApps(const QJsonArray& rows);
};

} // namespace ostrel
