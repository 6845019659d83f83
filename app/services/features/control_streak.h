#pragma once

#include <QCoro/QCoroTask>
#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace ostrel {

class PreferenceStore;

// Today's figures of the control streak, as the home screen and the tools hub show them.
struct ControlStreakSummary {
    int streakDays = 0; // 0..365
    int goalMinutes = 180; // 1..1440
    int todayDeviceMinutes = 0; // 0..1440
    int todayFocusMinutes = 0; // 0..1440, never above the device minutes when those are known
    int sessionsToday = 0; // usage sessions since local midnight
};

// The days in a row on which device use stayed within the daily goal. Two bad days in a row are
// forgiven; a third demotes the streak towards the milestone below instead of wiping it. Each day is
// judged once, by the first computation that reaches it.
class ControlStreak {
public:
    ControlStreak() = delete;

    static constexpr int kMaxStreak = 365;

    // Advances the stored streak and rewrites today's day summaries ("life_vs_device_today_*",
    // "assistive_today_focus_*"). Failures of the stores and usage queries reach the caller.
    static QCoro::Task<ControlStreakSummary> loadControlStreakSummary();

    // Date key → device minutes of that day.
    using DayMap = QHash<QString, qint64>;
    static DayMap deviceMinutesDayMap(const QList<QJsonObject>& breakdownRows);

    // The stored walk: returns the streak and writes count, fail count and last date, except when the
    // stored last date is today or later (then it only reads).
    static int computeAdaptiveStreakDays(int goalMinutes, const DayMap& dayMap, PreferenceStore& store,
        std::optional<QDate> firstLaunchDay, QDate today);

    static int demoteAdaptiveStreak(int streak);
    static int streakNextMilestone(int n);
    static int streakPreviousMilestone(int n);
    static int streakLowerMilestone(int n);
    static qint64 streakDeviceMinutesForDay(QDate day, const DayMap& dayMap, std::optional<QDate> firstLaunchDay);
    static std::optional<QDate> streakParseDateKey(const QString& text);
    static QList<QJsonObject> normalizeUsageAppsForFocusRollup(const QJsonArray& items);
    // Today's focus minutes from the local report, the stored day summary and the rollup, in that order
    // of preference, never above the device minutes when those are at least 1.
    static qint64 todayFocusMinutesFor(qint64 local, qint64 cached, qint64 rollup, qint64 device);
};

} // namespace ostrel
