#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace ostrel {

// The home screen's figures and decisions as plain functions: no widgets, no store, no clock.
namespace HomeLogic {

// ---- Dashboard

inline constexpr int kMaxDayMinutes = 1440;
inline constexpr int kDefaultGoalMinutes = 180;

// Within the goal: the status badge is green and reads "Focused".
bool isOnTrack(int usedMinutes, int goalMinutes);
// Display time that was not active use: screen-on (never below used) less used, each clamped to a day.
int idleMinutes(int usedMinutes, int screenOnMinutes);

// The width of each small card for the width the cards may take: the full width below 760, else
// half of it less the gap, kept within 220..520.
int miniCardWidth(int availableWidth);

// The streak card's caption, as in 7/20: progress towards the milestone after the one reached.
QString streakProgressHint(int streakDays);

// ---- Top applications

// The row's name: "name" as text, else the translated "App"; trimmed.
QString appRowName(const QJsonObject& app);
// The minutes a row shows: "minutes" as an integer, 0..1440.
int appRowMinutes(const QJsonObject& app);
// How far a row's bar is filled: minutes over the largest minutes of the list (0 when none is positive).
double barFraction(int minutes, int largestMinutes);
int largestMinutes(const QList<QJsonObject>& apps);

// The identities an application map can be excluded by: its id (else its package name), then its
// package name when it differs. Empty when the map has neither.
QStringList usageExclusionIds(const QJsonObject& app);
bool isUsageExcluded(const QJsonObject& app, const QSet<QString>& excludedIds);
// The name stored with an exclusion: "name", "display_name", "alias", else "App"; trimmed.
QString exclusionName(const QJsonObject& app);

// The stored excluded ids as a set (trimmed, blanks dropped) and the stored names object as a map
// (values trimmed; entries with a blank key or an empty value dropped; unreadable text → empty).
QSet<QString> readExcludedIds(const QStringList& stored);
QHash<QString, QString> readExcludedNames(const QString& storedJson);

// The ad-experiment variant to store, or nothing when the stored one is supported.
std::optional<QString> adVariantToStore(const std::optional<QString>& stored, qint64 nowMs);

// The header's date and time: the language's numeric date and hour-and-minute, else the default
// locale's, else the hour label and day/month/year. `format` gives nothing when it cannot format.
using LocaleFormatter = std::function<std::optional<QString>(const QDateTime& time, const QLocale& locale)>;
std::optional<QString> formatWithLocale(const QDateTime& time, const QLocale& locale);
QString formatDashboardDateTimeLabel(
    const QDateTime& time, const QString& languageCode, const LocaleFormatter& format = formatWithLocale);

// ---- Progress refresh

struct WeekFigures {
    int weekMinutes = 0;
    int averageMinutes = 0;
    int activeDays = 0;
};
WeekFigures weekFigures(const QList<QJsonObject>& dayRows);

struct TodayFigures {
    int usedMinutes = 0;
    QList<QJsonObject> topApps; // at most three
};
// Used minutes: the top applications' sum, else the summary's total, else the streak's device minutes.
TodayFigures todayFigures(const QJsonObject& usageSummary, int streakDeviceMinutes);
// Screen-on minutes never fall below used minutes.
int screenOnMinutes(int reportedMinutes, int usedMinutes);

// A streak worth a celebration: 7, 14, 21 …
bool isStreakMilestone(int streakDays);
// The translation key of the tag a profession earns at a milestone.
QString streakMilestoneTagKey(const QString& profession);

// ---- Prompts

// The tracking set-up: the slider's hours for a stored goal, and the goal a choice of hours stores.
double goalHoursFromMinutes(qint64 goalMinutes);
int roundedGoalHours(double hours);

// When the next early-reward check falls due (epoch ms), or nothing when both stages are past.
std::optional<qint64> nextEarlyRewardCheckAt(
    qint64 firstLaunchMs, qint64 hour3ShownAtMs, qint64 day1ShownAtMs, qint64 nowMs);

struct FeedbackMilestone {
    QString id;
    int days = 0;
    QString titleKey;
    QString bodyKey;
};
const QList<FeedbackMilestone>& feedbackMilestones();
// The ids in the stored JSON list (trimmed, blanks dropped); anything unreadable is the empty set.
QSet<QString> readPromptedMilestones(const QString& storedJson);
QString writePromptedMilestones(const QSet<QString>& prompted);
// The first milestone reached and not yet handled.
std::optional<FeedbackMilestone> dueFeedbackMilestone(
    qint64 firstLaunchMs, qint64 nowMs, const QSet<QString>& prompted);

// ---- Opened notifications

// "timer", "stats", "discover", "connected_access", "reward" or "home".
QString resolveNotificationTarget(const QString& kind, const QJsonObject& payload, const QString& target);

} // namespace HomeLogic

} // namespace ostrel
