/*
 * Checks the control streak logic, from the pure milestone, demotion and date-key helpers up to
 * the adaptive walk over daily minutes and a full summary load on real stores. Table-driven slots
 * fill their rows in a matching _data slot, and QFETCH reads one row per run. dayMap turns a short
 * "daysAgo:minutes" spec into the day map keyed by yyyy-MM-dd, counted back from a fixed today.
 * The walk tests seed the streak count, fail count and last date into fresh TempPreferences, then
 * check both the returned streak and what was written back. The process time zone is pinned first,
 * so the local-day times from at() come out the same on every machine.
 */
#include "core/app_preferences.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "services/features/control_streak.h"
#include "services/platform/usage_tracker.h"
#include "services/stores/local_session_db.h"
#include "support/async_test.h"
#include "support/scripted_usage_channel.h"
#include "support/temp_preferences.h"
#include "support/test_clock.h"

#include <QJsonArray>
#include <QtTest>
#include <ctime>
#include <memory>

using namespace ostrel;

namespace {

// Milliseconds per minute, used to build session end times.
constexpr qint64 kMinute = 60'000;
// Fixed day that every offset is counted from; each walk row expects it written back as the last
// date, "2026-03-04".
const QDate kToday(2026, 3, 4);

// Epoch milliseconds of a local wall-clock time on the given day; the result depends on TZ, which
// initTestCase pins before any row runs.
qint64 at(const QDate& day, int h, int mi = 0)
{
    return QDateTime(day, QTime(h, mi), Qt::LocalTime).toMSecsSinceEpoch();
}

// "daysAgo:minutes,…" → the day map.
ControlStreak::DayMap dayMap(const QString& spec)
{
    ControlStreak::DayMap map;
    for (const QString& part : spec.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList kv = part.split(QLatin1Char(':'));
        // Part "1:100" becomes key "2026-03-03" (kToday minus one day) with 100 minutes. Each part
        // needs a colon, and a repeated daysAgo keeps the later minutes because insert replaces.
        map.insert(kToday.addDays(-kv[0].toInt()).toString("yyyy-MM-dd"), kv[1].toLongLong());
    }
    return map;
}

QJsonObject usageSession(const QString& id, qint64 start, qint64 end)
{
    // duration_seconds is derived from the two timestamps, so 09:00 to 10:00 gives 3600; every
    // input counter is zero.
    return {{"package_name", id}, {"app_name", id}, {"started_at_ms", start}, {"ended_at_ms", end},
        {"duration_seconds", (end - start) / 1000}, {"keyboard_press_count", 0}, {"mouse_click_count", 0},
        {"mouse_move_count", 0}, {"mouse_distance_px", 0}, {"source", "windows_foreground_input"}};
}

} // namespace

// Each private slot is one test; a slot named x_data supplies the rows that slot x runs once per
// row.
class TestControlStreak : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Local-day boundaries for at() and for the day keys follow this zone; tzset makes the C
        // runtime take the new TZ before any test builds a time.
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    void milestones_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("next");
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("previous");
        // next is the smallest milestone above n and stays at 365 once n reaches it. lower is the
        // largest milestone at or below n. previous is the largest milestone strictly below n, so
        // 19 and 20 both give 7.
        QTest::newRow("0") << 0 << 7 << 0 << 0;
        QTest::newRow("7") << 7 << 20 << 7 << 0;
        QTest::newRow("19") << 19 << 20 << 7 << 7;
        QTest::newRow("20") << 20 << 30 << 20 << 7;
        QTest::newRow("364") << 364 << 365 << 300 << 300;
        QTest::newRow("365") << 365 << 365 << 365 << 300;
        QTest::newRow("400") << 400 << 365 << 365 << 365;
    }
    void milestones()
    {
        QFETCH(int, n);
        QFETCH(int, next);
        QFETCH(int, lower);
        QFETCH(int, previous);
        QCOMPARE(ControlStreak::streakNextMilestone(n), next);
        QCOMPARE(ControlStreak::streakLowerMilestone(n), lower);
        QCOMPARE(ControlStreak::streakPreviousMilestone(n), previous);
    }

    // Every interval's edges: just above the milestone, just below and at the threshold, below the next.
    void demotion_data()
    {
        QTest::addColumn<int>("streak");
        QTest::addColumn<int>("demoted");
        // Each row holds a milestone, the streak from which demotion lands higher, and that higher
        // landing value: from 7, streaks 8 to 16 fall back to 7 and streaks 17 to 19 fall to 14.
        const int table[][3] = {{7, 17, 14}, {20, 27, 25}, {30, 41, 38}, {45, 77, 68}, {90, 111, 105}, {120, 162, 150},
            {180, 222, 210}, {240, 282, 270}, {300, 346, 333}};
        // The milestone after each table row, in the same order; the loop bound of 9 must match
        // the length of both arrays.
        const int next[] = {20, 30, 45, 90, 120, 180, 240, 300, 365};
        for (int i = 0; i < 9; ++i) {
            const auto [c, threshold, midpoint] = table[i];
            QTest::addRow("%d+1", c) << c + 1 << c;
            QTest::addRow("%d-1", threshold) << threshold - 1 << c;
            QTest::addRow("%d", threshold) << threshold << midpoint;
            QTest::addRow("%d-1 next", next[i]) << next[i] - 1 << midpoint;
        }
        const int onMilestone[][2] = {
            {7, 0}, {20, 7}, {30, 20}, {45, 30}, {90, 45}, {120, 90}, {180, 120}, {240, 180}, {300, 240}, {365, 300}};
        // A streak exactly on a milestone falls to the one before it, so 20 gives 7 rather than
        // 14.
        for (const auto& [m, d] : onMilestone) QTest::addRow("on %d", m) << m << d;
        QTest::newRow("below 7") << 5 << 0;
        QTest::newRow("zero") << 0 << 0;
        QTest::newRow("negative") << -4 << 0;
        // 900 lands the same as 365, at 300.
        QTest::newRow("above the cap") << 900 << 300;
    }
    void demotion()
    {
        QFETCH(int, streak);
        QFETCH(int, demoted);
        QCOMPARE(ControlStreak::demoteAdaptiveStreak(streak), demoted);
    }

    void dateKeys_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        QTest::newRow("plain") << "2025-03-07" << QDate(2025, 3, 7);
        QTest::newRow("no padding") << "2025-3-7" << QDate(2025, 3, 7);
        // February 2025 has 28 days, so day 31 runs three days into March.
        QTest::newRow("past the month's end rolls over") << "2025-02-31" << QDate(2025, 3, 3);
        QTest::newRow("month 13") << "2025-13-01" << QDate();
        QTest::newRow("day 0") << "2025-03-00" << QDate();
        QTest::newRow("letters") << "yesterday" << QDate();
        QTest::newRow("two parts") << "2025-03" << QDate();
        QTest::newRow("four parts") << "2025-03-07-1" << QDate();
        QTest::newRow("empty") << "" << QDate();
    }
    void dateKeys()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        // value_or turns a rejected key into an invalid QDate, so every row compares the same way.
        QCOMPARE(ControlStreak::streakParseDateKey(text).value_or(QDate()), date);
    }

    // stored: -1 none; last: days before today as text ("x" for a literal given in `lastText`);
    // firstLaunch: days before today (negative: after today; 999: none); days: "daysAgo:minutes".
    void walks_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<qint64>("fails");
        QTest::addColumn<QString>("lastText");
        QTest::addColumn<int>("firstLaunch");
        QTest::addColumn<QString>("days");
        QTest::addColumn<int>("streak");
        QTest::addColumn<qint64>("failsAfter");
        const QString yesterday = kToday.addDays(-1).toString("yyyy-MM-dd");
        const QString threeAgo = kToday.addDays(-3).toString("yyyy-MM-dd");
        // The goal is 180 in walks: today's 200 minutes are over it, so a first walk stops before
        // counting today.
        QTest::newRow("first walk, today over")
            << qint64(-1) << qint64(0) << QString() << 999 << "0:200" << 0 << qint64(0);
        // With no last date the walk counts back from today through the first-launch day. Days 0
        // to 3 count, and missing days mean zero minutes. Day 5 lies before the first launch and
        // is ignored, and the stored fails are cleared.
        QTest::newRow("first walk from first launch")
            << qint64(-1) << qint64(2) << QString() << 3 << "1:100,5:900" << 4 << qint64(0);
        // 181 is one minute over the goal, so today and yesterday count and day 2 ends the walk.
        QTest::newRow("first walk stops at a bad day")
            << qint64(-1) << qint64(0) << QString() << 999 << "2:181" << 2 << qint64(0);
        // With no minutes anywhere and no first launch, the walk counts good days until it reaches
        // the 365 cap.
        QTest::newRow("first walk to the cap") << qint64(-1) << qint64(0) << QString() << 999 << "" << 365 << qint64(0);
        QTest::newRow("first launch after today") << qint64(-1) << qint64(0) << QString() << -2 << "" << 0 << qint64(0);
        // An unreadable last date discards the stored 50 and starts a fresh walk: today counts,
        // and yesterday's 500 stops it.
        QTest::newRow("unreadable last date")
            << qint64(50) << qint64(1) << "2025-13-01" << 999 << "1:500" << 1 << qint64(0);
        QTest::newRow("letters as last date") << qint64(50) << qint64(1) << "abc" << 1 << "" << 2 << qint64(0);
        // The last date is yesterday, so only today is judged: a bad day raises the fail count and
        // keeps the streak.
        QTest::newRow("first bad day") << qint64(12) << qint64(0) << yesterday << 999 << "0:500" << 12 << qint64(1);
        QTest::newRow("second bad day") << qint64(12) << qint64(1) << yesterday << 999 << "0:500" << 12 << qint64(2);
        // The third bad day in a row demotes 12 to 7 and resets the fails.
        QTest::newRow("third bad day") << qint64(12) << qint64(2) << yesterday << 999 << "0:500" << 7 << qint64(0);
        // 18 is past the 17 threshold above 7, so it demotes to 14.
        QTest::newRow("18 demoted") << qint64(18) << qint64(2) << yesterday << 999 << "0:500" << 14 << qint64(0);
        QTest::newRow("20 demoted") << qint64(20) << qint64(2) << yesterday << 999 << "0:500" << 7 << qint64(0);
        QTest::newRow("365 demoted") << qint64(365) << qint64(2) << yesterday << 999 << "0:500" << 300 << qint64(0);
        QTest::newRow("5 demoted") << qint64(5) << qint64(2) << yesterday << 999 << "0:500" << 0 << qint64(0);
        // Exactly the goal counts as good: 180 minutes adds a day and clears two fails.
        QTest::newRow("good day after two bad")
            << qint64(10) << qint64(2) << yesterday << 999 << "0:180" << 11 << qint64(0);
        QTest::newRow("good day at the cap") << qint64(365) << qint64(0) << yesterday << 999 << "" << 365 << qint64(0);
        // Three bad days since the last date: fails reach 1, then 2, and the third bad day demotes
        // 20, which is a milestone, to 7.
        QTest::newRow("three days walked")
            << qint64(20) << qint64(0) << threeAgo << 999 << "2:500,1:500,0:500" << 7 << qint64(0);
        // Day 2 falls before the first launch a day ago, so its 900 minutes count as good: 3
        // becomes 6 over days 2, 1 and 0.
        QTest::newRow("days before first launch are good")
            << qint64(3) << qint64(2) << threeAgo << 1 << "2:900" << 6 << qint64(0);
        // A stored fail count of 50 acts as already at the limit, so one bad day demotes 30 to 20.
        QTest::newRow("stored fails clamped")
            << qint64(30) << qint64(50) << yesterday << 999 << "0:500" << 20 << qint64(0);
    }
    void walks()
    {
        QFETCH(qint64, stored);
        QFETCH(qint64, fails);
        QFETCH(QString, lastText);
        QFETCH(int, firstLaunch);
        QFETCH(QString, days);
        QFETCH(int, streak);
        QFETCH(qint64, failsAfter);
        TempPreferences prefs;
        PreferenceStore& store = *prefs.store();
        // A negative stored value leaves the count key unset.
        if (stored >= 0) store.set(Prefs::toolsHubStreakCount, stored);
        store.set(Prefs::toolsHubStreakFailCount, fails);
        if (!lastText.isEmpty()) store.set(Prefs::toolsHubStreakLastDate, lastText);
        // 999 stands for no first launch; other values are days before kToday, and negative ones
        // land after it.
        const std::optional<QDate> first
            = firstLaunch == 999 ? std::nullopt : std::optional<QDate>(kToday.addDays(-firstLaunch));
        // Every row uses a goal of 180 minutes; the streak returned must also be the count written
        // back.
        QCOMPARE(ControlStreak::computeAdaptiveStreakDays(180, dayMap(days), store, first, kToday), streak);
        QCOMPARE(store.value(Prefs::toolsHubStreakCount), qint64(streak));
        QCOMPARE(store.value(Prefs::toolsHubStreakFailCount), failsAfter);
        QCOMPARE(store.value(Prefs::toolsHubStreakLastDate), QStringLiteral("2026-03-04"));
    }

    void lastDateTodayOrLaterWritesNothing_data()
    {
        QTest::addColumn<int>("daysAhead");
        QTest::newRow("today") << 0;
        QTest::newRow("future") << 3;
    }
    void lastDateTodayOrLaterWritesNothing()
    {
        QFETCH(int, daysAhead);
        TempPreferences prefs;
        PreferenceStore& store = *prefs.store();
        const QString last = kToday.addDays(daysAhead).toString("yyyy-MM-dd");
        store.set(Prefs::toolsHubStreakCount, qint64(400));
        store.set(Prefs::toolsHubStreakFailCount, qint64(2));
        store.set(Prefs::toolsHubStreakLastDate, last);
        // With the last date today or later nothing is judged again: today's 900 minutes are
        // ignored, and the stored 400 comes back capped at 365.
        QCOMPARE(ControlStreak::computeAdaptiveStreakDays(180, dayMap("0:900"), store, std::nullopt, kToday), 365);
        // The stored count stays at 400 without the cap, and the fail count and the date are left
        // as they were.
        QCOMPARE(store.value(Prefs::toolsHubStreakCount), 400);
        QCOMPARE(store.value(Prefs::toolsHubStreakFailCount), 2);
        QCOMPARE(store.value(Prefs::toolsHubStreakLastDate), last);
    }

    void focusCandidate_data()
    {
        QTest::addColumn<qint64>("local");
        QTest::addColumn<qint64>("cached");
        QTest::addColumn<qint64>("rollup");
        QTest::addColumn<qint64>("device");
        QTest::addColumn<qint64>("focus");
        // The first nonzero source wins, in the order local, cached, rollup. A rollup is capped by
        // device minutes only when those are nonzero, and any result is held to 1440 minutes.
        QTest::newRow("local first") << qint64(30) << qint64(50) << qint64(70) << qint64(0) << qint64(30);
        QTest::newRow("cached next") << qint64(0) << qint64(50) << qint64(70) << qint64(0) << qint64(50);
        QTest::newRow("rollup, capped by device") << qint64(0) << qint64(0) << qint64(25) << qint64(10) << qint64(10);
        QTest::newRow("rollup uncapped") << qint64(0) << qint64(0) << qint64(25) << qint64(0) << qint64(25);
        QTest::newRow("clamped to a day") << qint64(3000) << qint64(0) << qint64(0) << qint64(0) << qint64(1440);
        // When every source is zero the result is zero, even with 90 device minutes.
        QTest::newRow("nothing") << qint64(0) << qint64(0) << qint64(0) << qint64(90) << qint64(0);
    }
    void focusCandidate()
    {
        QFETCH(qint64, local);
        QFETCH(qint64, cached);
        QFETCH(qint64, rollup);
        QFETCH(qint64, device);
        QFETCH(qint64, focus);
        QCOMPARE(ControlStreak::todayFocusMinutesFor(local, cached, rollup, device), focus);
    }

    void normalizedRows()
    {
        // The input holds a numeric id, fractional minutes, a count given as text, a row keyed by
        // app_id with minutes given as text, and a non-object that gets dropped.
        const QJsonArray items{QJsonObject{{"package_name", 7}, {"minutes", 12.9}, {"mouse_click_count", "4"}},
            QJsonObject{{"app_id", "x"}, {"name", "X"}, {"minutes", "30"}}, QJsonValue(5)};
        const QList<QJsonObject> rows = ControlStreak::normalizeUsageAppsForFocusRollup(items);
        QCOMPARE(rows.size(), 2);
        // The number 7 is read as the id text "7", a missing name becomes "App", 12.9 is truncated
        // to 12, and the count given as the text "4" becomes 4.
        QCOMPARE(rows[0].value("id").toString(), QStringLiteral("7"));
        QCOMPARE(rows[0].value("name").toString(), QStringLiteral("App"));
        QCOMPARE(rows[0].value("minutes").toInteger(), 12);
        QCOMPARE(rows[0].value("mouse_click_count").toInteger(), 4);
        QCOMPARE(rows[1].value("minutes").toInteger(), 0); // not a number
        // Every normalized row has the same seven keys, whatever the input held.
        QCOMPARE(rows[1].keys().size(), 7);
    }

    // The whole load on real stores: goal, day summaries, sessions today and a second call of the day.
    void loadSummary_data()
    {
        QTest::addColumn<qint64>("goal"); // -1: absent
        QTest::addColumn<int>("goalUsed");
        // An absent goal uses 180; a stored goal is held to the range 1 to 1440.
        QTest::newRow("default goal") << qint64(-1) << 180;
        QTest::newRow("goal 0 becomes 1") << qint64(0) << 1;
        QTest::newRow("goal 5000 becomes 1440") << qint64(5000) << 1440;
    }
    void loadSummary()
    {
        QFETCH(qint64, goal);
        QFETCH(int, goalUsed);
        TempPreferences prefs;
        // The clock reads noon today, so all of today's sessions below have already ended.
        TestClock clock(at(kToday, 12));
        ScriptedUsageChannel channel;
        // Drops cached usage and session state from earlier rows before the store is seeded.
        UsageTracker::resetForTests();
        LocalSessionDb::resetForTests();
        PreferenceStore* store = prefs.store();
        if (goal >= 0) store->set(Prefs::dailyGoalMinutes, goal);
        // A first launch two days ago limits the walk to three days: today, yesterday and that
        // day.
        store->set(Prefs::firstAppLaunchAtMs, at(kToday.addDays(-2), 9));
        // Today has a for 60 minutes and b for 10, 70 in all; yesterday's 20 minutes of a count
        // only toward yesterday.
        QJsonArray usage{usageSession("win.process.a", at(kToday, 9), at(kToday, 10)),
            usageSession("win.process.b", at(kToday, 10, 30), at(kToday, 10, 40)),
            usageSession("win.process.a", at(kToday.addDays(-1), 9), at(kToday.addDays(-1), 9, 20))};
        store->set(Prefs::windowsUsageSessionsJson, JsonRead::compact(usage));
        // One finalized 25-minute focus session on a, this morning.
        QJsonArray focus{QJsonObject{{"session_id", "f"}, {"app_id", "win.process.a"}, {"app_name", "A"},
            {"started_at_ms", at(kToday, 8)}, {"ends_at_ms", at(kToday, 8) + 25 * kMinute}, {"finalized", true},
            {"synced", true}}};
        store->set(Prefs::localSessionsJson, JsonRead::compact(focus));

        const ControlStreakSummary s = TestAsync::run(ControlStreak::loadControlStreakSummary());
        QCOMPARE(s.goalMinutes, goalUsed);
        QCOMPARE(s.todayDeviceMinutes, 70);
        // The 25 focus minutes come from the finalized local session.
        QCOMPARE(s.todayFocusMinutes, std::min(25, 70));
        QCOMPARE(s.sessionsToday, 2);
        // Today, yesterday and the first-launch day, each judged against the goal.
        const int expected = goalUsed >= 70 ? 3 : 0;
        QCOMPARE(s.streakDays, expected);
        // The load caches today's device minutes and focus minutes under today's date.
        QCOMPARE(store->value(Prefs::lifeVsDeviceTodayDate), QStringLiteral("2026-03-04"));
        QCOMPARE(store->value(Prefs::lifeVsDeviceTodayMinutes), 70);
        QCOMPARE(store->value(Prefs::assistiveTodayFocusDate), QStringLiteral("2026-03-04"));
        QCOMPARE(store->value(Prefs::assistiveTodayFocusMinutes), 25);

        // Later the same day the device minutes cross any goal: the day was judged already.
        usage.append(usageSession("win.process.c", at(kToday, 10, 45), at(kToday, 11, 59)));
        store->set(Prefs::windowsUsageSessionsJson, JsonRead::compact(usage));
        // Reset so the tracker reads the sessions JSON again instead of its earlier total.
        UsageTracker::resetForTests();
        const ControlStreakSummary again = TestAsync::run(ControlStreak::loadControlStreakSummary());
        // The stored last date is now today, so the streak comes back as stored and the new usage
        // is not judged.
        QCOMPARE(again.streakDays, expected);
        // 70 minutes plus the 74 from 10:45 to 11:59.
        QCOMPARE(again.todayDeviceMinutes, 144);
        // Leaves no tracker or session state behind for the next row.
        UsageTracker::resetForTests();
        LocalSessionDb::resetForTests();
    }
};

QTEST_GUILESS_MAIN(TestControlStreak)
#include "tst_control_streak.moc"
