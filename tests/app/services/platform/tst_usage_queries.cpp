/*
 * Tests SystemController's usage queries and the pure UsageRecords helpers against sessions stored
 * as one compact JSON array in preferences. A TestClock and a ScriptedUsageChannel stand in for
 * the foreground application, input counts and display state. The time zone is fixed once for the
 * whole run, so local midnights, weeks and summer-time changes fall on known days. Each test gets
 * fresh preferences, clock and channel, and UsageTracker::resetForTests clears the tracker before
 * and after each test; called mid-test, it acts as a program restart. The goal alert is observed
 * through a WindowsIo that records each detached start.
 */
#include "core/app_preferences.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "services/platform/usage_records.h"
#include "services/platform/usage_tracker.h"
#include "services/platform/windows_shell_text.h"
#include "services/system_controller.h"
#include "services/windows_io.h"
#include "support/async_test.h"
#include "support/scripted_usage_channel.h"
#include "support/stub_programs.h"
#include "support/temp_preferences.h"
#include "support/test_clock.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QtTest>
#include <limits>
#include <ctime>
#include <memory>

using namespace ostrel;

namespace {

constexpr qint64 kSecond = 1000;
constexpr qint64 kMinute = 60 * kSecond;
constexpr qint64 kHour = 60 * kMinute;

// Reads the arguments as local wall-clock time, so the result depends on the TZ set in
// initTestCase.
qint64 at(int y, int mo, int d, int h, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime).toMSecsSinceEpoch();
}

// duration_seconds is end minus start in whole seconds, truncated. app_name falls back to the id,
// and every session has one mouse click.
QJsonObject session(const QString& id, qint64 start, qint64 end, qint64 keyboard = 0, const QString& name = {})
{
    return {{"package_name", id}, {"app_name", name.isEmpty() ? id : name}, {"started_at_ms", start},
        {"ended_at_ms", end}, {"duration_seconds", (end - start) / 1000}, {"keyboard_press_count", keyboard},
        {"mouse_click_count", 1}, {"mouse_move_count", 0}, {"mouse_distance_px", 0},
        {"source", "windows_foreground_input"}};
}

// Records detached starts (and still makes them), so a test can count them without waiting.
class RecordingIo : public WindowsIo {
public:
    // Logs the program and its arguments, then calls the base class so the stub program still
    // runs. A test can count starts right away without waiting for the process.
    bool startDetached(QString program, QStringList arguments) override
    {
        starts.append(QStringList{program} + arguments);
        return WindowsIo::startDetached(program, arguments);
    }
    QList<QStringList> starts;
};

} // namespace

class SystemControllerQueriesTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempPreferences> m_prefs;
    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<ScriptedUsageChannel> m_channel;

    PreferenceStore* store() { return m_prefs->store(); }
    // Overwrites the whole stored session list, so each call replaces any sessions stored earlier.
    void storeSessions(const QList<QJsonObject>& sessions)
    {
        QJsonArray array;
        for (const QJsonObject& s : sessions) array.append(s);
        store()->set(Prefs::windowsUsageSessionsJson, JsonRead::compact(array));
    }
    void newProcess() { UsageTracker::resetForTests(); }

private slots:
    void initTestCase()
    {
        // TZ is set and tzset called before any test runs, so every at() and every local-midnight
        // calculation uses the same zone.
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }
    void init()
    {
        m_prefs = std::make_unique<TempPreferences>();
        // Unless a test moves it, now is 10:00 on this day, and the week windows below are
        // computed from it.
        m_clock = std::make_unique<TestClock>(at(2026, 3, 4, 10)); // a Wednesday
        UsageTracker::resetForTests();
        m_channel = std::make_unique<ScriptedUsageChannel>();
    }
    void cleanup()
    {
        UsageTracker::resetForTests();
        m_channel.reset();
        m_clock.reset();
        m_prefs.reset();
    }

    void storedExtremesStickAtTheLimits_data()
    {
        QTest::addColumn<QJsonObject>("stored");
        QTest::addColumn<qint64>("seconds"); // of the session counted twice
        QTest::addColumn<qint64>("keyboard"); // likewise
        constexpr qint64 kMax = std::numeric_limits<qint64>::max();
        constexpr qint64 kMin = std::numeric_limits<qint64>::min();
        const qint64 now = at(2026, 3, 4, 10);
        // Lets a row push any single field to an int64 limit while the others stay ordinary.
        auto record = [](qint64 start, qint64 end, qint64 duration, qint64 counter) {
            return QJsonObject{{"package_name", "a"}, {"app_name", "A"}, {"started_at_ms", start}, {"ended_at_ms", end},
                {"duration_seconds", duration}, {"keyboard_press_count", counter}, {"mouse_click_count", 0},
                {"mouse_move_count", 0}, {"mouse_distance_px", 0}, {"source", "windows_foreground"}};
        };
        // A store edited or written by a broken build can hold any number; sums and differences of them
        // stick at the limits.
        QTest::newRow("start at int64 min") << record(kMin, now, 600, 1) << qint64(1200) << qint64(2);
        // Two durations of the maximum saturate at the maximum instead of wrapping to a negative.
        QTest::newRow("end at int64 max") << record(now - 10 * kMinute, kMax, kMax, 1) << kMax << qint64(2);
        // Two maximum key counts saturate at the maximum as well.
        QTest::newRow("counters at int64 max") << record(now - 10 * kMinute, now, 600, kMax) << qint64(1200) << kMax;
        // Two minimum durations stay at the minimum, so saturation also holds at the lower limit.
        QTest::newRow("duration at int64 min") << record(now - 10 * kMinute, now, kMin, 0) << kMin << qint64(0);
    }
    void storedExtremesStickAtTheLimits()
    {
        QFETCH(QJsonObject, stored);
        QFETCH(qint64, seconds);
        QFETCH(qint64, keyboard);
        constexpr qint64 kMax = std::numeric_limits<qint64>::max();
        constexpr qint64 kMin = std::numeric_limits<qint64>::min();
        const qint64 now = at(2026, 3, 4, 10);
        // The same record twice doubles each sum (for example 600 s becomes 1200 s), which is what
        // lets the rows show saturation.
        const QList<QJsonObject> twice{stored, stored};
        QCOMPARE(UsageRecords::sumSeconds(twice), seconds);
        QCOMPARE(UsageRecords::sumUsageMetric(twice, QStringLiteral("keyboard_press_count")), keyboard);
        // Clipped to the widest range, counted, grouped and summed by day: no step overflows.
        const auto clipped = UsageRecords::clipUsageSession(stored, kMax, kMin);
        QVERIFY(clipped);
        QVERIFY(JsonRead::statsInt(clipped->value("duration_seconds")) >= 0);
        QVERIFY(UsageRecords::secondsInRange(twice, std::nullopt, kMax, kMin, {}) >= 0);
        const QList<QJsonObject> top = UsageRecords::usageTopApps(twice);
        // When the top list is not empty, its first entry carries the same saturated key count as
        // the plain sum.
        if (!top.isEmpty()) QCOMPARE(JsonRead::statsInt(top.first().value("keyboard_press_count")), keyboard);
        const QJsonObject summary = UsageRecords::usageSummary(twice, {QStringLiteral("a")}, 1, now);
        QCOMPARE(summary.value("total_minutes").toInteger(), 0);
        // A one-day breakdown has exactly one row, even with extreme records.
        QCOMPARE(UsageRecords::dailyBreakdown(twice, {}, 1, now).size(), 1);
    }

    void restoredSessionAtTheLimits()
    {
        constexpr qint64 kMax = std::numeric_limits<qint64>::max();
        constexpr qint64 kMin = std::numeric_limits<qint64>::min();
        const QString key = QStringLiteral("keyboard_press_count");
        // A checkpoint with its start and its counters at the lower limit.
        UsageRecords::ActiveSession open;
        open.packageName = QStringLiteral("a");
        open.appName = QStringLiteral("A");
        // Start and start input sit at the lower limit, so both the elapsed time and 5 minus the
        // minimum exceed int64. Each result saturates at the maximum, and the seconds come out as
        // kMax / 1000.
        open.startedAtMs = kMin;
        open.lastSeenAtMs = at(2026, 3, 4, 10);
        open.startInput = QJsonObject{{key, kMin}};
        open.latestInput = QJsonObject{{key, 5}};
        const auto closed = open.toSession(open.lastSeenAtMs);
        QVERIFY(closed);
        QCOMPARE(JsonRead::statsInt(closed->value("duration_seconds")), kMax / 1000);
        QCOMPARE(JsonRead::statsInt(closed->value(key)), kMax);
    }

    void summaryWindow_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("clamped");
        QTest::addColumn<qint64>("windowStart");
        const qint64 now = at(2026, 3, 4, 10);
        // A count of 0 is treated as 1, and a one-day window starts at local midnight.
        QTest::newRow("0 is one day") << 0 << 1 << at(2026, 3, 4, 0);
        QTest::newRow("one day") << 1 << 1 << at(2026, 3, 4, 0);
        // Seven days means the calendar week: from a Wednesday the window starts at Monday's
        // midnight.
        QTest::newRow("week from Monday") << 7 << 7 << at(2026, 3, 2, 0);
        // Thirty days is a rolling window of exactly 30 × 24 h back from now; larger counts are
        // capped at 90.
        QTest::newRow("30 days exactly") << 30 << 30 << now - 30 * 24 * kHour;
        QTest::newRow("365 is 90") << 365 << 90 << now - 90 * 24 * kHour;
    }
    void summaryWindow()
    {
        QFETCH(int, days);
        QFETCH(int, clamped);
        QFETCH(qint64, windowStart);
        const qint64 now = m_clock->nowMs();
        // One session just inside the window and one just before it.
        storeSessions({session("win.process.in", windowStart, windowStart + 2 * kMinute),
            session("win.process.out", windowStart - 5 * kMinute, windowStart - 2 * kMinute)});
        const UsageSummary summary = TestAsync::run(SystemController::getUsageSummary(days));
        QCOMPARE(summary.value("days").toInt(), clamped);
        QCOMPARE(summary.value("captured_at_ms").toInteger(), now);
        QCOMPARE(summary.value("total_minutes").toInt(), 2);
        QCOMPARE(UsageRecords::usageWindowStartMs(clamped, now), windowStart);
    }

    void summaryTotalsTopAppsAndExclusions()
    {
        const qint64 now = m_clock->nowMs();
        QList<QJsonObject> sessions;
        // 21 applications with a minute or more each, one with 59 s, one excluded with 10 minutes.
        for (int i = 0; i < 21; ++i)
            sessions.append(session(QString("win.process.app%1").arg(i), now - kHour - i * 3 * kMinute,
                now - kHour - i * 3 * kMinute + (i + 1) * kMinute, 3));
        sessions.append(session("win.process.short", now - 5 * kMinute, now - 5 * kMinute + 59 * kSecond, 2));
        sessions.append(session("win.process.hidden", now - 20 * kMinute, now - 10 * kMinute, 100));
        // A lock-screen session with no input counters; it counts as excluded even when the
        // exclusion list is empty.
        sessions.append(QJsonObject{{"package_name", "win.process.lockapp"}, {"app_name", "LockApp"},
            {"started_at_ms", now - 30 * kMinute}, {"ended_at_ms", now - 25 * kMinute}, {"duration_seconds", 300}});
        storeSessions(sessions);
        // The stored ids are trimmed and blank entries dropped, so the padded entry still excludes
        // the hidden app.
        store()->set(Prefs::windowsUsageExcludedAppIds, QStringList{" win.process.hidden ", ""});

        const UsageSummary summary = TestAsync::run(SystemController::getUsageSummary(1));
        const QJsonArray top = summary.value("top_apps").toArray();
        // Top apps are capped at 20 and sorted longest first: app20 with 21 minutes leads and app1
        // with 2 minutes is last.
        QCOMPARE(top.size(), 20);
        QCOMPARE(top.first().toObject().value("id").toString(), QStringLiteral("win.process.app20"));
        QCOMPARE(top.first().toObject().value("minutes").toInt(), 21);
        QCOMPARE(top.last().toObject().value("minutes").toInt(), 2);
        for (const QJsonValue& app : top) {
            QVERIFY(app.toObject().value("id").toString() != "win.process.short");
            QVERIFY(app.toObject().value("id").toString() != "win.process.hidden");
        }
        // 1 + 2 + … + 21 minutes plus 59 s: the short one counts in the total.
        QCOMPARE(summary.value("total_minutes").toInt(), (231 * 60 + 59) / 60);
        // Three key presses for each of the 21 apps plus 2 from the short one; the excluded app's
        // 100 presses are not counted.
        QCOMPARE(summary.value("keyboard_press_count").toInt(), 21 * 3 + 2);
        // The excluded application and the lock screen.
        QCOMPARE(summary.value("excluded_total_minutes").toInt(), 15);

        store()->remove(Prefs::windowsUsageExcludedAppIds);
        const UsageSummary all = TestAsync::run(SystemController::getUsageSummary(1));
        // With the list removed, only the lock screen's 5 minutes remain excluded.
        QCOMPARE(all.value("excluded_total_minutes").toInt(), 5);
    }

    void openSessionCountsUpToTheQuery()
    {
        m_channel->setForeground("Foo", "", 10);
        for (int i = 0; i < 12; ++i) {
            // Twelve samples 15 s apart leave the clock 180 s after the first sample. The
            // still-open session counts up to query time, so the total is 3 minutes.
            TestAsync::run(UsageTracker::instance().sample());
            m_clock->setNow(m_clock->nowMs() + 15 * kSecond);
        }
        const UsageSummary summary = TestAsync::run(SystemController::getUsageSummary(1));
        QCOMPARE(summary.value("total_minutes").toInt(), 3);
        const QJsonArray top = summary.value("top_apps").toArray();
        QCOMPARE(top.size(), 1);
        QCOMPARE(top[0].toObject().value("name").toString(), QStringLiteral("Foo"));
    }

    void breakdownClampsAndSplitsAtMidnight()
    {
        m_clock->setNow(at(2026, 3, 4, 10));
        // Ten minutes fall on each side of midnight, so the session is split between two day rows.
        storeSessions({session("win.process.night", at(2026, 3, 3, 23, 50), at(2026, 3, 4, 0, 10), 20)});
        const QList<UsageDayRow> rows = TestAsync::run(SystemController::getUsageDailyBreakdown(20));
        // Asking for 20 days returns 14 rows, oldest first, with the last row for today.
        QCOMPARE(rows.size(), 14);
        QCOMPARE(rows.first().value("date").toString(), QStringLiteral("2026-02-19"));
        QCOMPARE(rows.last().value("date").toString(), QStringLiteral("2026-03-04"));
        const QJsonObject before = rows[12];
        const QJsonObject after = rows[13];
        QCOMPARE(before.value("total_minutes").toInt(), 10);
        QCOMPARE(after.value("total_minutes").toInt(), 10);
        // The earlier day gets 10 of the session's 20 key presses.
        QCOMPARE(before.value("keyboard_press_count").toInt(), 10);
        QCOMPARE(before.value("top_app").toString(), QStringLiteral("win.process.night"));
        // A day with no sessions has an empty top_app.
        QCOMPARE(rows[0].value("top_app").toString(), QString());
        QCOMPARE(rows[13].value("day_index").toInt(), 13);
        // Asking for 0 days still returns a single row.
        QCOMPARE(TestAsync::run(SystemController::getUsageDailyBreakdown(0)).size(), 1);
    }

    // Across the change to summer time the week still has seven calendar days, Monday to Sunday.
    void daylightSavingWeekHasSevenRightDates()
    {
        m_clock->setNow(at(2026, 3, 29, 20)); // Sunday, the day the clocks go forward
        storeSessions({session("win.process.late", at(2026, 3, 28, 23, 30), at(2026, 3, 28, 23, 50))});
        const QList<UsageDayRow> rows = TestAsync::run(SystemController::getUsageDailyBreakdown(7));
        QCOMPARE(rows.size(), 7);
        const QStringList labels{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
        for (int i = 0; i < 7; ++i) {
            // Each row's date is the calendar date counted from Monday, so the shorter day does
            // not shift a date.
            QCOMPARE(rows[i].value("date").toString(), QDate(2026, 3, 23).addDays(i).toString("yyyy-MM-dd"));
            QCOMPARE(rows[i].value("label").toString(), labels[i]);
        }
        // The late-evening session lands on Saturday; Sunday, the current day, holds nothing.
        QCOMPARE(rows[5].value("total_minutes").toInt(), 20);
        QCOMPARE(rows[6].value("total_minutes").toInt(), 0);

        // After the change: the week after, the rows of days still to come are zero.
        m_clock->setNow(at(2026, 10, 27, 9)); // Tuesday after the clocks went back
        const QList<UsageDayRow> next = TestAsync::run(SystemController::getUsageDailyBreakdown(7));
        QCOMPARE(next[0].value("date").toString(), QStringLiteral("2026-10-26"));
        QCOMPARE(next[6].value("date").toString(), QStringLiteral("2026-11-01"));
        // Sunday is still ahead of now, so its row is zero.
        QCOMPARE(next[6].value("total_minutes").toInt(), 0);
    }

    void recentSessionsReachThreeDaysBackOldestFirst()
    {
        const qint64 now = m_clock->nowMs();
        // Session a straddles the point three days back and is returned with its start moved to
        // that point. The wider since argument does not reach further than three days.
        storeSessions({session("win.process.b", now - 2 * kHour, now - kHour),
            session("win.process.a", now - 3 * 24 * kHour - kHour, now - 3 * 24 * kHour + kHour),
            session("win.process.hidden", now - 4 * kHour, now - 3 * kHour)});
        store()->set(Prefs::windowsUsageExcludedAppIds, QStringList{"win.process.hidden"});
        const QList<UsageSessionRecord> sessions
            = TestAsync::run(SystemController::getRecentAppSessions(now - 7 * 24 * kHour));
        QCOMPARE(sessions.size(), 2);
        // The hidden app is left out, and the rest come oldest first.
        QCOMPARE(sessions[0].value("package_name").toString(), QStringLiteral("win.process.a"));
        QCOMPARE(sessions[0].value("started_at_ms").toInteger(), now - 3 * 24 * kHour);
        QCOMPARE(sessions[1].value("package_name").toString(), QStringLiteral("win.process.b"));
    }

    void excludedSessionByAnyOfItsIds_data()
    {
        QTest::addColumn<QJsonObject>("session");
        QTest::addColumn<QStringList>("excluded");
        QTest::addColumn<bool>("isExcluded");
        // Every field has padding and mixed case. Ids built from the process name or path use the
        // trimmed, lowercased text, and the path id is that text's shortHash after the
        // win.process. prefix.
        const QJsonObject tool{{"package_name", " win.startmenu.abc "}, {"process_name", " Tool.EXE "},
            {"executable_path", " C:\\Apps\\Tool.EXE "}, {"app_name", "Tool"}};
        const QString pathId = QStringLiteral("win.process.") + WindowsShellText::shortHash("c:\\apps\\tool.exe");
        QTest::newRow("plain id") << tool << QStringList{"win.startmenu.abc"} << true;
        QTest::newRow("path hash") << QJsonObject{{"package_name", "win.startmenu.1"},
            {"executable_path", " C:\\Apps\\Tool.EXE "}}
                                   << QStringList{pathId} << true;
        QTest::newRow("process name") << QJsonObject{{"package_name", "win.startmenu.1"},
            {"process_name", " Tool.EXE "}}
                                      << QStringList{"win.process.tool.exe"} << true;
        // The name's original case does not match, because the id uses the lowercased name.
        QTest::newRow("process name as written") << QJsonObject{{"package_name", "x"}, {"process_name", "Tool.EXE"}}
                                                 << QStringList{"win.process.Tool.EXE"} << false;
        // A hash of the path in its original case does not match the one built from the lowercased
        // path.
        QTest::newRow("path hash of the path as written")
            << QJsonObject{{"package_name", "x"}, {"executable_path", "C:\\Apps\\Tool.EXE"}}
            << QStringList{"win.process." + WindowsShellText::shortHash("C:\\Apps\\Tool.EXE")} << false;
        QTest::newRow("another application") << tool << QStringList{"win.process.other.exe"} << false;
        QTest::newRow("nothing excluded") << tool << QStringList{} << false;
        // The lock screen counts as excluded even with an empty list.
        QTest::newRow("lock screen, nothing excluded")
            << QJsonObject{{"package_name", "win.process.lockapp.exe"}, {"process_name", "LockApp.exe"}}
            << QStringList{} << true;
    }
    void excludedSessionByAnyOfItsIds()
    {
        QFETCH(QJsonObject, session);
        QFETCH(QStringList, excluded);
        QFETCH(bool, isExcluded);
        QCOMPARE(UsageRecords::isExcludedUsageSession(session, UsageRecords::excludedIdSet(excluded)), isExcluded);
        // The stored list is read the same way: entries trimmed, blank ones dropped.
        QStringList padded;
        // Each id gets spaces around it and a blank entry after it; the stored list must give the
        // same answer.
        for (const QString& id : excluded) padded << QStringLiteral("  ") + id + QStringLiteral(" ") << QString();
        QCOMPARE(UsageRecords::isExcludedUsageSession(session, UsageRecords::excludedIdSet(padded)), isExcluded);
    }

    void screenOnWithinOneRun()
    {
        // The process started at 10:00; the display has been on since 08:00.
        m_channel->setDisplay(true, at(2026, 3, 4, 8));
        // The display has been on since 08:00, but the process started at 10:00, so nothing
        // earlier is counted.
        QCOMPARE(TestAsync::run(SystemController::getScreenOnTodayMinutes()), 0); // nothing before this process
        // Forty updates of 15 s add up to 10 minutes.
        for (int i = 0; i < 40; ++i) { // ten minutes of 15-second updates
            m_clock->setNow(m_clock->nowMs() + 15 * kSecond);
            TestAsync::run(UsageTracker::instance().syncDisplayOnTime(m_clock->nowMs()));
        }
        QCOMPARE(TestAsync::run(SystemController::getScreenOnTodayMinutes()), 10);
        // A second update at the same instant adds nothing.
        QCOMPARE(TestAsync::run(SystemController::getScreenOnTodayMinutes()), 10);
        // Turned off 4 s after the last update, seen 15 s after it: 4 s more.
        const qint64 last = m_clock->nowMs();
        // The display state carries the time it changed, so only the 4 s up to the switch-off are
        // added, not the full 15 s.
        m_channel->setDisplay(false, last + 4 * kSecond);
        m_clock->setNow(last + 15 * kSecond);
        TestAsync::run(UsageTracker::instance().syncDisplayOnTime(m_clock->nowMs()));
        QCOMPARE(store()->value(Prefs::windowsScreenOnDailyMs), 10 * kMinute + 4 * kSecond);
        // Off for a while: nothing; turned on 3 s before an update: 3 s.
        m_clock->setNow(m_clock->nowMs() + 15 * kSecond);
        TestAsync::run(UsageTracker::instance().syncDisplayOnTime(m_clock->nowMs()));
        // The display comes on 12 s into a 15 s interval, adding 3 s for a total of 10 min 7 s.
        // The update before it, made while off, added nothing.
        m_channel->setDisplay(true, m_clock->nowMs() + 12 * kSecond);
        m_clock->setNow(m_clock->nowMs() + 15 * kSecond);
        TestAsync::run(UsageTracker::instance().syncDisplayOnTime(m_clock->nowMs()));
        QCOMPARE(store()->value(Prefs::windowsScreenOnDailyMs), 10 * kMinute + 7 * kSecond);
        // Each update also stores the last display state and its sync time, which the next update
        // starts from.
        QCOMPARE(store()->value(Prefs::windowsScreenOnLastKnownOn), true);
        QCOMPARE(store()->value(Prefs::windowsScreenOnLastKnownCountable), true);
        QCOMPARE(store()->value(Prefs::windowsScreenOnLastSyncAtMs), m_clock->nowMs());
    }

    void screenOnSplitsAtMidnight()
    {
        m_clock->setNow(at(2026, 3, 4, 23, 55));
        // Simulates a restart so the earlier samples play no part here.
        newProcess();
        m_channel->setDisplay(true, at(2026, 3, 4, 23, 55));
        TestAsync::run(UsageTracker::instance().syncDisplayOnTime(m_clock->nowMs()));
        for (int i = 0; i < 40; ++i) {
            m_clock->setNow(m_clock->nowMs() + 15 * kSecond);
            TestAsync::run(UsageTracker::instance().syncDisplayOnTime(m_clock->nowMs()));
        }
        // Forty updates from 23:55 end at 00:05. The day key moves to the new date, and the
        // counter holds only the 5 minutes after midnight.
        QCOMPARE(store()->value(Prefs::windowsScreenOnDailyDate), QStringLiteral("2026-03-05"));
        QCOMPARE(store()->value(Prefs::windowsScreenOnDailyMs), 5 * kMinute);
        QCOMPARE(TestAsync::run(SystemController::getScreenOnTodayMinutes()), 5);
    }

    // A sleep or a restart: the time in between is not screen-on time of this program's day.
    void screenOnAcrossGapsAndRestarts()
    {
        m_channel->setDisplay(true, at(2026, 3, 4, 10));
        TestAsync::run(UsageTracker::instance().syncDisplayOnTime(m_clock->nowMs()));
        m_clock->setNow(m_clock->nowMs() + 15 * kSecond);
        TestAsync::run(UsageTracker::instance().syncDisplayOnTime(m_clock->nowMs()));
        QCOMPARE(store()->value(Prefs::windowsScreenOnDailyMs), 15 * kSecond);
        // The process stalls for an hour, the display never changed.
        m_clock->setNow(m_clock->nowMs() + kHour);
        TestAsync::run(UsageTracker::instance().syncDisplayOnTime(m_clock->nowMs()));
        QCOMPARE(store()->value(Prefs::windowsScreenOnDailyMs), 15 * kSecond);
        // The machine slept and woke 30 s ago (the display came on then).
        m_channel->setDisplay(true, m_clock->nowMs() + 2 * kHour - 30 * kSecond);
        m_clock->setNow(m_clock->nowMs() + 2 * kHour);
        TestAsync::run(UsageTracker::instance().syncDisplayOnTime(m_clock->nowMs()));
        QCOMPARE(store()->value(Prefs::windowsScreenOnDailyMs), 45 * kSecond);

        // Started again three days later; the host's display has been on since before the start.
        m_clock->setNow(m_clock->nowMs() + 3 * 24 * kHour);
        // After three days and a restart, time since before the start is again not counted. The
        // stored day, now an old date, is replaced by today with only the new 15 s.
        newProcess();
        m_channel->setDisplay(true, m_clock->nowMs() - 5 * kMinute);
        QCOMPARE(TestAsync::run(SystemController::getScreenOnTodayMinutes()), 0);
        m_clock->setNow(m_clock->nowMs() + 15 * kSecond);
        TestAsync::run(UsageTracker::instance().syncDisplayOnTime(m_clock->nowMs()));
        QCOMPARE(store()->value(Prefs::windowsScreenOnDailyMs), 15 * kSecond);
        QCOMPARE(store()->value(Prefs::windowsScreenOnDailyDate), CalendarTime::dateKey(m_clock->nowMs()));
    }

    void screenOnWithoutDisplayStateKeepsToday()
    {
        store()->set(Prefs::windowsScreenOnDailyDate, CalendarTime::dateKey(m_clock->nowMs()));
        store()->set(Prefs::windowsScreenOnDailyMs, 7 * kMinute + 59 * kSecond);
        // With display state unreadable, the stored value for today is reported in whole minutes
        // (7 min 59 s gives 7), and no sync time is written.
        m_channel->setError("getDisplayState");
        QCOMPARE(TestAsync::run(SystemController::getScreenOnTodayMinutes()), 7);
        QVERIFY(!store()->contains(Prefs::windowsScreenOnLastSyncAtMs.key()));
        store()->set(Prefs::windowsScreenOnDailyDate, QStringLiteral("2026-03-03"));
        // A stored total from another day is not today's, so the result is 0.
        QCOMPARE(TestAsync::run(SystemController::getScreenOnTodayMinutes()), 0);
    }

    void goalAlertOncePerDay_data()
    {
        QTest::addColumn<qint64>("goal");
        QTest::addColumn<int>("usedMinutes");
        QTest::addColumn<bool>("alert");
        QTest::addColumn<QDate>("day");
        QTest::newRow("reached") << qint64(60) << 60 << true << QDate(2026, 3, 5);
        QTest::newRow("one short") << qint64(60) << 59 << false << QDate(2026, 3, 5);
        // A goal of 0 is raised to 1, and any goal is held to 1..1440.
        QTest::newRow("0 counts as 1") << qint64(0) << 1 << true << QDate(2026, 3, 5);
        // Only a 25-hour day (summer time ends) can hold 1440 minutes before 23:59.
        QTest::newRow("2000 counts as 1440") << qint64(2000) << 1440 << true << QDate(2026, 10, 25);
    }
    void goalAlertOncePerDay()
    {
        QFETCH(qint64, goal);
        QFETCH(int, usedMinutes);
        QFETCH(bool, alert);
        QFETCH(QDate, day);
        StubPrograms stubs;
        stubs.install("powershell.exe");
        // Set only for the duration of the two samples and unset right after them.
        qputenv("LOCALAPPDATA", QFile::encodeName(m_prefs->dir()));
        const qint64 now = at(day.year(), day.month(), day.day(), 23, 59);
        m_clock->setNow(now);
        store()->set(Prefs::dailyGoalMinutes, goal);
        QList<QJsonObject> sessions;
        // Fills the day in chunks of at most 120 minutes, each starting 2 hours after the last: 60
        // minutes is one session, and 1440 is twelve sessions of 120.
        for (int left = usedMinutes, i = 0; left > 0; ++i) {
            const int minutes = std::min(left, 120);
            const qint64 start = CalendarTime::startOfDayMs(day) + i * 2 * kHour;
            sessions.append(session("win.process.app", start, start + minutes * kMinute));
            left -= minutes;
        }
        storeSessions(sessions);
        m_channel->setForeground("Foo", "", 10);
        RecordingIo io;
        WindowsIo::setInstanceForTests(&io);
        // Two samples: the first raises the alert and the second must not raise another.
        TestAsync::run(UsageTracker::instance().sample());
        TestAsync::run(UsageTracker::instance().sample());
        WindowsIo::setInstanceForTests(nullptr);
        qunsetenv("LOCALAPPDATA");
        if (!alert) {
            // Below the goal, no alert date is stored and no process is started.
            QVERIFY(!store()->contains(Prefs::windowsDailyGoalAlertDate.key()));
            QVERIFY(io.starts.isEmpty());
            return;
        }
        const QString dayKey = day.toString("yyyy-MM-dd");
        QCOMPARE(store()->value(Prefs::windowsDailyGoalAlertDate), dayKey);
        // One alert a day: the second sample raised none.
        QCOMPARE(io.starts.size(), 1);
        QVERIFY(stubs.waitForCalls("powershell.exe", 1));
        // The fixed flags come first. At index 6 is a base64 script in UTF-16, which is decoded
        // here to search for its text.
        const QStringList arguments = io.starts.first().mid(1);
        QCOMPARE(arguments.mid(0, 6),
            (QStringList{"-NoLogo", "-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-EncodedCommand"}));
        const QByteArray utf16 = QByteArray::fromBase64(arguments[6].toLatin1());
        const QString script
            = QString::fromUtf16(reinterpret_cast<const char16_t*>(utf16.constData()), utf16.size() / 2);
        // The message reports the clamped goal; a goal of 2000 shows as 1440.
        const QString expectedGoal = QString::number(std::clamp<qint64>(goal, 1, 1440));
        QVERIFY(script.contains(WindowsShellText::base64Text("Daily limit reached")));
        QVERIFY(script.contains(WindowsShellText::base64Text(
            QString("You have used %1 min today (goal: %2 min). Open Ostrel to adjust or continue mindfully.")
                .arg(usedMinutes)
                .arg(expectedGoal))));
        // The script also carries a compact JSON event with the day key, the minutes used and the
        // clamped goal.
        QVERIFY(
            script.contains(WindowsShellText::base64Text(JsonRead::compact(QJsonObject{{"type", "daily_goal_reached"},
                {"date", dayKey}, {"minutes", usedMinutes}, {"goal_minutes", expectedGoal.toInt()}}))));
    }
};

QTEST_GUILESS_MAIN(SystemControllerQueriesTest)
#include "tst_usage_queries.moc"
