/*
 * Computes the control streak: consecutive days on which device usage minutes stayed at or under
 * the daily goal, demoted to a milestone after repeated misses. The same pass also works out
 * today's focus and device minutes. loadControlStreakSummary reads the goal and the first-launch
 * day from preferences, local focus stats, and the device breakdown and summary, and writes
 * today's device and focus minutes back before computing the streak. The streak count, fail count
 * and last evaluated date persist in the preference store, so each call evaluates only the days
 * after the last evaluated date.
 */
#include "services/features/control_streak.h"

#include "core/app_preferences.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "services/features/stats_bundle.h"
#include "services/stores/local_session_db.h"
#include "services/system_controller.h"

#include <algorithm>
#include <array>

namespace ostrel {

namespace {

// Ascending order is required: the milestone helpers scan front to back and rely on it.
constexpr std::array<int, 10> kMilestones{7, 20, 30, 45, 90, 120, 180, 240, 300, 365};
constexpr qint64 kMaxDayMinutes = 1440;
// The facade clamps the breakdown to the days it keeps.
constexpr int kBreakdownDays = 400;

QString dateKey(const QDate& date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

// The first milestone strictly above n, for example 20 for n = 7. Past 365 the result is
// kMaxStreak.
int ControlStreak::streakNextMilestone(int n)
{
    for (int m : kMilestones)
        if (m > n) return m;
    return kMaxStreak;
}

// The largest milestone strictly below n, or 0 if there is none; 30 gives 20.
int ControlStreak::streakPreviousMilestone(int n)
{
    int best = 0;
    for (int m : kMilestones)
        if (m < n) best = m;
    return best;
}

// The largest milestone at or below n: 30 gives 30, 29 gives 20, 6 gives 0.
int ControlStreak::streakLowerMilestone(int n)
{
    int best = 0;
    for (int m : kMilestones)
        if (m <= n) best = m;
    return best;
}

// Demotes a streak after three misses. A streak of 50 lies between 45 and 90 with a span of 45.
// The threshold is 45 + 324 / 10 = 77 and the midpoint is 45 + 23 = 68. So 50 falls to 45 and 80
// falls to 68. A streak exactly on a milestone, such as 45, drops to the previous one, 20. A
// streak under 7 drops to 0.
int ControlStreak::demoteAdaptiveStreak(int streak)
{
    const int b = std::clamp(streak, 0, kMaxStreak);
    if (b <= 0) return 0;
    const int c = streakLowerMilestone(b);
    if (c <= 0) return 0;
    if (b == c) return streakPreviousMilestone(c);
    const int d = streakNextMilestone(c);
    const int span = d - c;
    // ceil(0.7 × span) and span / 2 rounded half away from zero, in integers so no float edge moves them.
    const int threshold = c + (7 * span + 9) / 10;
    const int midpoint = std::clamp(c + (span + 1) / 2, c + 1, d - 1);
    return b < threshold ? c : midpoint;
}

std::optional<QDate> ControlStreak::streakParseDateKey(const QString& text)
{
    // Accepts only three dash-separated integers with a month of 1–12 and a day of 1–31. Anything
    // else, including an empty string, gives nullopt.
    const QStringList parts = text.split(QLatin1Char('-'));
    if (parts.size() != 3) return std::nullopt;
    int values[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok) return std::nullopt;
    }
    const int month = values[1];
    const int day = values[2];
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    // A day past the month's end rolls into the next month, as a calendar date constructor does.
    const QDate first(values[0], month, 1);
    if (!first.isValid()) return std::nullopt;
    return first.addDays(day - 1);
}

// Rows whose date is missing, null or empty are skipped.
ControlStreak::DayMap ControlStreak::deviceMinutesDayMap(const QList<QJsonObject>& breakdownRows)
{
    DayMap map;
    for (const QJsonObject& row : breakdownRows) {
        const QJsonValue date = row.value(QStringLiteral("date"));
        const QString key = date.isUndefined() || date.isNull() ? QString() : JsonRead::textForm(date);
        if (key.isEmpty()) continue;
        map.insert(key, JsonRead::statsInt(row.value(QStringLiteral("total_minutes"))));
    }
    return map;
}

// Days before the first launch count as 0 minutes, and a day with no entry also gives 0. Values
// are clamped to 0–1440.
qint64 ControlStreak::streakDeviceMinutesForDay(QDate day, const DayMap& dayMap, std::optional<QDate> firstLaunchDay)
{
    if (firstLaunchDay && day < *firstLaunchDay) return 0;
    return std::clamp<qint64>(dayMap.value(dateKey(day), 0), 0, kMaxDayMinutes);
}

// With no usable stored state (a negative count or an unreadable last date), it counts back from
// today over the days at or under the goal, stopping at the first launch day. When the last date
// is today or later, it returns the stored count and writes nothing. Otherwise it walks forward
// from the day after the last date.
int ControlStreak::computeAdaptiveStreakDays(
    int goalMinutes, const DayMap& dayMap, PreferenceStore& store, std::optional<QDate> firstLaunchDay, QDate today)
{
    const qint64 storedCount = store.value(Prefs::toolsHubStreakCount);
    int failCount = static_cast<int>(std::clamp<qint64>(store.value(Prefs::toolsHubStreakFailCount), 0, 10));
    const std::optional<QDate> lastDate = streakParseDateKey(store.value(Prefs::toolsHubStreakLastDate));

    int count = 0;
    if (storedCount < 0 || !lastDate) {
        QDate day = today;
        while (count < kMaxStreak) {
            if (firstLaunchDay && day < *firstLaunchDay) break;
            if (streakDeviceMinutesForDay(day, dayMap, firstLaunchDay) > goalMinutes) break;
            ++count;
            day = day.addDays(-1);
        }
        failCount = 0;
    } else if (*lastDate >= today) {
        return static_cast<int>(std::clamp<qint64>(storedCount, 0, kMaxStreak));
    } else {
        count = static_cast<int>(std::clamp<qint64>(storedCount, 0, kMaxStreak));
        for (QDate day = lastDate->addDays(1); day <= today; day = day.addDays(1)) {
            // Days before the first launch always count as good days.
            const bool good = (firstLaunchDay && day < *firstLaunchDay)
                || streakDeviceMinutesForDay(day, dayMap, firstLaunchDay) <= goalMinutes;
            if (good) {
                count = std::clamp(count + 1, 0, kMaxStreak);
                failCount = 0;
                continue;
            }
            ++failCount;
            // Three misses in a row demote the streak once and reset the counter. A streak of 50
            // with three days over the goal becomes 45.
            if (failCount >= 3) {
                count = demoteAdaptiveStreak(count);
                failCount = 0;
            }
        }
    }
    const int clamped = std::clamp(count, 0, kMaxStreak);
    store.set(Prefs::toolsHubStreakCount, qint64(clamped));
    store.set(Prefs::toolsHubStreakFailCount, qint64(failCount));
    // Storing today's key makes a second call on the same day take the early return.
    store.set(Prefs::toolsHubStreakLastDate, dateKey(today));
    return clamped;
}

QList<QJsonObject> ControlStreak::normalizeUsageAppsForFocusRollup(const QJsonArray& items)
{
    // Normalizes each app entry: the id comes from the first present key among four, a missing
    // name gets the localized label, minutes count only when numeric, and the four input counters
    // are copied. Entries that are not objects are skipped.
    static const QStringList kCounters{QStringLiteral("keyboard_press_count"), QStringLiteral("mouse_click_count"),
        QStringLiteral("mouse_move_count"), QStringLiteral("mouse_distance_px")};
    QList<QJsonObject> rows;
    for (const QJsonValue& item : items) {
        if (!item.isObject()) continue;
        const QJsonObject map = item.toObject();
        QString id;
        for (const char* key : {"id", "package_name", "package", "app_id"}) {
            const QJsonValue value = map.value(QLatin1String(key));
            if (value.isUndefined() || value.isNull()) continue;
            id = JsonRead::textForm(value);
            break;
        }
        const QJsonValue name = map.value(QStringLiteral("name"));
        const QJsonValue minutes = map.value(QStringLiteral("minutes"));
        QJsonObject row{
            {QStringLiteral("id"), id},
            {QStringLiteral("name"),
                name.isUndefined() || name.isNull() ? AppI18n::t(QStringLiteral("stats_app_label"))
                                                    : JsonRead::textForm(name)},
            {QStringLiteral("minutes"), minutes.isDouble() ? JsonRead::statsInt(minutes) : 0},
        };
        for (const QString& counter : kCounters) row.insert(counter, JsonRead::statsInt(map.value(counter)));
        rows << row;
    }
    return rows;
}

// Chooses today's focus minutes in order: local if at least 1, else cached if at least 1, else
// rollup if above 0. The value is clamped to 0–1440 and capped at the device total when that is at
// least 1. Local 0, cached 40 and device 30 give 30.
qint64 ControlStreak::todayFocusMinutesFor(qint64 local, qint64 cached, qint64 rollup, qint64 device)
{
    const qint64 candidate = local >= 1 ? local : (cached >= 1 ? cached : (rollup > 0 ? rollup : 0));
    const qint64 focus = std::clamp<qint64>(candidate, 0, kMaxDayMinutes);
    return device >= 1 ? std::min(focus, device) : focus;
}

QCoro::Task<ControlStreakSummary> ControlStreak::loadControlStreakSummary()
{
    PreferenceStore* store = co_await AppPreferences::instance();
    // The goal is clamped to 1–1440 minutes.
    const int goal = static_cast<int>(std::clamp<qint64>(store->value(Prefs::dailyGoalMinutes), 1, kMaxDayMinutes));
    const qint64 firstLaunchMs = store->value(Prefs::firstAppLaunchAtMs);
    const qint64 now = Clock::instance().nowMs();
    const QDate today = CalendarTime::localDateTime(now).date();
    const QString todayKey = dateKey(today);

    const QJsonObject daily = co_await LocalSessionDb::dailyStats();
    const qint64 local
        = std::clamp<qint64>(JsonRead::statsInt(daily.value(QStringLiteral("total_minutes"))), 0, kMaxDayMinutes);
    // The cached value counts only when it was stored under today's key.
    const qint64 cached = store->value(Prefs::assistiveTodayFocusDate) == todayKey
        ? std::clamp<qint64>(store->value(Prefs::assistiveTodayFocusMinutes), 0, kMaxDayMinutes)
        : 0;
    std::optional<QDate> firstLaunchDay;
    if (firstLaunchMs >= 1) firstLaunchDay = CalendarTime::localDateTime(firstLaunchMs).date();

    const QList<UsageDayRow> breakdown = co_await SystemController::getUsageDailyBreakdown(kBreakdownDays);
    const UsageSummary summary = co_await SystemController::getUsageSummary(1);
    const DayMap dayMap = deviceMinutesDayMap(breakdown);

    // The summary's total is preferred; the breakdown's entry for today is used only when the
    // summary has no total.
    const QJsonValue summaryTotal = summary.value(QStringLiteral("total_minutes"));
    qint64 device = 0;
    if (!summaryTotal.isUndefined() && !summaryTotal.isNull())
        device = JsonRead::statsInt(summaryTotal);
    else
        device = dayMap.value(todayKey, 0);
    store->set(Prefs::lifeVsDeviceTodayDate, todayKey);
    store->set(Prefs::lifeVsDeviceTodayMinutes, std::clamp<qint64>(device, 0, kMaxDayMinutes));

    const QList<QJsonObject> deviceRows
        = normalizeUsageAppsForFocusRollup(summary.value(QStringLiteral("top_apps")).toArray());
    const QList<QJsonObject> focusRows
        = normalizeUsageAppsForFocusRollup(daily.value(QStringLiteral("top_apps")).toArray());
    const qint64 rollup = StatsBundleService::buildVisibleFocusUsageRollup(deviceRows, focusRows).totalFocusMinutes;

    const qint64 focus = todayFocusMinutesFor(local, cached, rollup, device);

    const QList<UsageSessionRecord> sessions
        = co_await SystemController::getRecentAppSessions(CalendarTime::startOfDayMs(today));

    // Stored as today's cached value, so a later call on the same day can fall back to it when
    // local minutes read 0.
    store->set(Prefs::assistiveTodayFocusDate, todayKey);
    store->set(Prefs::assistiveTodayFocusMinutes, focus);

    ControlStreakSummary result;
    // This call also rewrites the stored streak count, fail count and last date.
    result.streakDays = computeAdaptiveStreakDays(goal, dayMap, *store, firstLaunchDay, today);
    result.goalMinutes = goal;
    result.todayDeviceMinutes = static_cast<int>(std::clamp<qint64>(device, 0, kMaxDayMinutes));
    result.todayFocusMinutes = static_cast<int>(focus);
    // Counts the records the system controller returns from the start of today's local day.
    result.sessionsToday = static_cast<int>(sessions.size());
    co_return result;
}

} // namespace ostrel
