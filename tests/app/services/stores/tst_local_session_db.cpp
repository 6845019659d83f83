/*
 * Tests the local session store against a fresh temporary preference store and a settable test
 * clock, in a time zone with daylight-saving changes. Most tests write a session list as JSON text
 * under the local-sessions key, then run LocalSessionDb's asynchronous calls to completion through
 * TestAsync::run. They check daily and weekly reports, finalizing, pending lists, sync marks and
 * completed counts. init builds new preferences, resets the store's in-memory state and sets the
 * clock to noon on Wednesday 4 March 2026. cleanup undoes these steps in reverse order. The last
 * tests cover the active-session store and the timer-defaults writer on the same preferences.
 */
#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "services/stores/active_session_store.h"
#include "services/stores/local_session_db.h"
#include "services/stores/timer_defaults_store.h"
#include "support/async_test.h"
#include "support/temp_preferences.h"
#include "support/test_clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>
#include <limits>
#include <ctime>
#include <memory>

using namespace ostrel;

namespace {
// One minute in milliseconds, used for session ends and for offsets from the clock.
constexpr qint64 kMinute = 60'000;

// Reads its arguments as wall-clock time in the zone set in initTestCase, so at(2026, 3, 4, 12, 0)
// is noon in that zone and 23- or 25-hour days come out as the calendar has them.
qint64 at(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime).toMSecsSinceEpoch();
}

// A finished session of `minutes` whole minutes.
QJsonObject finished(const QString& id, qint64 startMs, qint64 minutes, const QString& appId = QStringLiteral("app.a"),
    const QString& appName = QStringLiteral("Alpha"))
{
    // ends_at_ms is start plus minutes times kMinute, so finished("a", s, 10) ends at s + 600,000.
    // The record is finalized, completed and unsynced, which are the defaults that other tests
    // override through withFields.
    return QJsonObject{{"session_id", id}, {"app_id", appId}, {"app_name", appName}, {"started_at_ms", startMs},
        {"ends_at_ms", startMs + minutes * kMinute}, {"minutes", minutes}, {"finalized", true},
        {"ended_reason", "completed"}, {"synced", false}};
}

// Works on a copy of base. Changes overwrite keys that already exist, and removals run after the
// changes, so a key that is both changed and removed ends up absent.
QJsonObject withFields(QJsonObject base, const QJsonObject& changes, const QStringList& removed = {})
{
    for (auto it = changes.begin(); it != changes.end(); ++it) base.insert(it.key(), it.value());
    for (const QString& key : removed) base.remove(key);
    return base;
}

} // namespace

// Each slot runs between init and cleanup, so every test starts with empty preferences, a reset
// session store and the clock at Wednesday noon.
class LocalSessionDbTest : public QObject {
    Q_OBJECT

private:
    // Built again for every test in init. store() dereferences it, so the helpers work only
    // between init and cleanup.
    std::unique_ptr<TempPreferences> m_prefs;
    // The clock the code under test reads. Tests move it with setNow to choose "now" and "today".
    std::unique_ptr<TestClock> m_clock;

    PreferenceStore* store() { return m_prefs->store(); }
    // Writes the list straight into the preferences, without going through LocalSessionDb. The
    // store keeps its list in memory once loaded (see loadingReadsStoredTextOnce), so this must
    // run before the test's first store call.
    void storeSessions(const QJsonArray& sessions)
    {
        store()->setString(Prefs::localSessionsJson.key(), JsonRead::compact(sessions));
    }
    // A missing key and text that does not parse both come back as an empty array.
    QJsonArray storedSessions()
    {
        return JsonRead::parseArray(store()->getString(Prefs::localSessionsJson.key()).value_or(QString()))
            .value_or(QJsonArray());
    }
    // Runs the asynchronous report to completion and returns its JSON object.
    QJsonObject daily() { return TestAsync::run(LocalSessionDb::dailyStats()); }
    // The goal is passed through to the report unchanged; 0 when a test does not care about it.
    QJsonObject weekly(int goal = 0) { return TestAsync::run(LocalSessionDb::weeklyStats(goal)); }

private slots:
    void initTestCase()
    {
        // Daylight-saving changes on 29 March and 25 October 2026.
        qputenv("TZ", "Europe/Berlin");
        // Makes the C runtime read the TZ just set, so local-time conversions in this process use
        // that zone.
        tzset();
    }

    void init()
    {
        m_prefs = std::make_unique<TempPreferences>();
        // Reset after the new preferences exist, so the store's next load reads this test's store
        // and not a list left in memory by an earlier test.
        LocalSessionDb::resetForTests();
        m_clock = std::make_unique<TestClock>(at(2026, 3, 4, 12, 0)); // a Wednesday
    }

    void cleanup()
    {
        // The store is reset before the preferences it read from are destroyed.
        LocalSessionDb::resetForTests();
        m_clock.reset();
        m_prefs.reset();
    }

    void emptyStoreReports()
    {
        const QJsonObject day = daily();
        // An empty store still reports today's date, taken from the clock, with zero minutes and
        // an empty top_apps list.
        QCOMPARE(day, (QJsonObject{{"date", "2026-03-04"}, {"total_minutes", 0}, {"top_apps", QJsonArray()}}));

        const QJsonObject week = weekly(300);
        QStringList keys{"daily_average_minutes", "top_apps", "days", "goal_minutes", "actual_minutes",
            "previous_actual_minutes", "delta_minutes", "delta_percent", "comparison_line", "comparison_key",
            "comparison_args", "insight_line", "insight_key", "insight_args", "reflection_title",
            "reflection_title_key", "reflection_title_args", "reflection_line", "reflection_line_key",
            "reflection_line_args", "motivation_line", "motivation_line_key", "motivation_line_args", "closing_line",
            "closing_key", "closing_args"};
        // Guards the hand-written list itself, so a dropped or doubled name cannot slip through.
        QCOMPARE(keys.size(), 26);
        // QJsonObject::keys returns its keys sorted, so the expected list is sorted too. The
        // comparison then demands exactly these 26 keys and no others.
        keys.sort();
        QCOMPARE(week.keys(), keys);
        QCOMPARE(week.value("goal_minutes").toInt(), 300);
        // Each *_args field must be an empty object, not null and not missing.
        for (const char* key : {"comparison_args", "insight_args", "reflection_title_args", "reflection_line_args",
                 "motivation_line_args", "closing_args"})
            QCOMPARE(week.value(QLatin1String(key)), QJsonValue(QJsonObject()));
        // With no sessions in either week, the insight and closing keys take their no-sessions
        // values, while the reflection line key stays an empty string.
        QCOMPARE(week.value("insight_key").toString(), QStringLiteral("stats_insight_no_sessions"));
        QCOMPARE(week.value("closing_key").toString(), QStringLiteral("stats_closing_start_first"));
        QCOMPARE(week.value("reflection_line_key").toString(), QString());

        const QJsonArray days = week.value("days").toArray();
        // The week always has seven days, Monday first. For Wednesday 4 March, day 0 is Monday 2
        // March.
        QCOMPARE(days.size(), 7);
        const QStringList labels{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
        for (int i = 0; i < 7; ++i) {
            const QJsonObject d = days[i].toObject();
            QCOMPARE(d.value("day_index").toInt(), i);
            QCOMPARE(d.value("label").toString(), labels[i]);
            QCOMPARE(d.value("date").toString(), QDate(2026, 3, 2).addDays(i).toString("yyyy-MM-dd"));
            QCOMPARE(d.value("actual_minutes").toInt(), 0);
            // A day with no minutes has a null top_app, not an empty string.
            QVERIFY(d.value("top_app").isNull());
        }
    }

    void weeklyComparison_data()
    {
        // Each row gives the clock time, the minutes in the previous and current weeks, and the
        // expected average, delta and percentage.
        QTest::addColumn<qint64>("now");
        QTest::addColumn<int>("previous"); // minutes in the previous week
        QTest::addColumn<int>("current"); // minutes this week
        // The average is current minutes divided by the number of days elapsed in this week, today
        // included, and rounded down. On Wednesday 30/3 = 10, 9/3 = 3 and 7/3 = 2; Monday divides
        // by 1 and Sunday by 7, so 71/7 = 10.
        QTest::addColumn<int>("average");
        QTest::addColumn<int>("deltaMinutes");
        // The percentage is (current - previous) / previous, rounded half away from zero. 8 to 9
        // is 12.5%, giving 13; 8 to 7 is -12.5%, giving -13. A rise from 0 is 100, and both weeks
        // at 0 give 0.
        QTest::addColumn<int>("deltaPercent");
        // Only the row with both weeks empty expects the no-sessions insight and closing keys.
        QTest::addColumn<bool>("noSessionsKeys");

        const qint64 wednesday = at(2026, 3, 4, 12, 0);
        QTest::newRow("both weeks empty") << wednesday << 0 << 0 << 0 << 0 << 0 << true;
        QTest::newRow("from nothing is 100%") << wednesday << 0 << 30 << 10 << 30 << 100 << false;
        QTest::newRow("40 to 30") << wednesday << 40 << 30 << 10 << -10 << -25 << false;
        QTest::newRow("8 to 9 rounds half up") << wednesday << 8 << 9 << 3 << 1 << 13 << false;
        QTest::newRow("8 to 7 rounds half away from zero") << wednesday << 8 << 7 << 2 << -1 << -13 << false;
        QTest::newRow("only last week") << wednesday << 30 << 0 << 0 << -30 << -100 << false;
        QTest::newRow("90 by Wednesday") << wednesday << 0 << 90 << 30 << 90 << 100 << false;
        QTest::newRow("Monday divides by 1") << at(2026, 3, 2, 20, 0) << 0 << 50 << 50 << 50 << 100 << false;
        QTest::newRow("Sunday divides by 7") << at(2026, 3, 8, 23, 30) << 0 << 71 << 10 << 71 << 100 << false;
    }

    void weeklyComparison()
    {
        QFETCH(qint64, now);
        QFETCH(int, previous);
        QFETCH(int, current);
        QFETCH(int, average);
        QFETCH(int, deltaMinutes);
        QFETCH(int, deltaPercent);
        QFETCH(bool, noSessionsKeys);

        m_clock->setNow(now);
        QJsonArray sessions;
        // This week's session starts Monday 2 March at 09:00, so all its minutes land on day 0.
        // The previous week's session starts Tuesday 24 February.
        if (current > 0) sessions.append(finished("this", at(2026, 3, 2, 9, 0), current));
        if (previous > 0) sessions.append(finished("prev", at(2026, 2, 24, 10, 0), previous));
        storeSessions(sessions);

        // A goal of 120 must come back unchanged in goal_minutes.
        const QJsonObject week = weekly(120);
        QCOMPARE(week.value("actual_minutes").toInt(), current);
        QCOMPARE(week.value("previous_actual_minutes").toInt(), previous);
        QCOMPARE(week.value("daily_average_minutes").toInt(), average);
        QCOMPARE(week.value("delta_minutes").toInt(), deltaMinutes);
        QCOMPARE(week.value("delta_percent").toInt(), deltaPercent);
        QCOMPARE(week.value("goal_minutes").toInt(), 120);
        QCOMPARE(week.value("insight_key").toString(),
            noSessionsKeys ? QStringLiteral("stats_insight_no_sessions") : QString());
        QCOMPARE(week.value("closing_key").toString(),
            noSessionsKeys ? QStringLiteral("stats_closing_start_first") : QString());
        // Day 0 holds the whole current total, since the one session started on Monday.
        QCOMPARE(week.value("days").toArray().at(0).toObject().value("actual_minutes").toInt(), current);
    }

    void sessionMinutes_data()
    {
        // Every row starts from a finished one-minute session at 10:00 today, with the clock at
        // 12:00, and then applies changes and removals.
        QTest::addColumn<QJsonObject>("changes"); // applied to a finished 10:00 session
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<int>("minutes");

        const qint64 start = at(2026, 3, 4, 10, 0); // now is 12:00
        const QStringList none;
        // A finished session counts end minus start in whole minutes: 25 min 59 s gives 25.
        QTest::newRow("finished: end minus start, fraction dropped")
            << QJsonObject{{"ends_at_ms", start + 25 * kMinute + 59'000}} << none << 25;
        // When the end lies before the start, the stored minutes field is used instead.
        QTest::newRow("finished, end before start: stored minutes")
            << QJsonObject{{"ends_at_ms", start - 1}, {"minutes", 7}} << none << 7;
        // Stored minutes are clamped to the range 0 to 1440, so -50 counts as 0 and 99999 as 1440.
        QTest::newRow("finished, stored minutes negative")
            << QJsonObject{{"ends_at_ms", start}, {"minutes", -50}} << none << 0;
        QTest::newRow("finished, stored minutes beyond a day")
            << QJsonObject{{"ends_at_ms", start}, {"minutes", 99999}} << none << 1440;
        // finalized given as the number 1 also counts as finished: 10:00 to 13:00 gives 180.
        QTest::newRow("finished given as number 1")
            << QJsonObject{{"finalized", 1}, {"ends_at_ms", start + 180 * kMinute}} << none << 180;
        // A running session whose planned end, 10:45, has passed counts up to that end: 45
        // minutes.
        QTest::newRow("running, planned end passed")
            << QJsonObject{{"finalized", false}, {"ends_at_ms", start + 45 * kMinute}} << none << 45;
        // The text "true" does not mark a session finished. The session runs to the earlier of its
        // planned end (13:00) and now (12:00): 120 minutes.
        QTest::newRow("running, planned end ahead counts until now")
            << QJsonObject{{"finalized", "true"}, {"ends_at_ms", start + 180 * kMinute}} << none << 120;
        // With no finalized flag and no planned end, the session counts from 10:00 to now: 120
        // minutes.
        QTest::newRow("running, no planned end") << QJsonObject{} << QStringList{"finalized", "ends_at_ms"} << 120;
        // Timestamps stored as decimal text are read as numbers.
        QTest::newRow("numbers as text") << QJsonObject{{"started_at_ms", QString::number(start)},
            {"ends_at_ms", QString::number(start + 33 * kMinute)}}
                                         << none << 33;
        // A 30-hour session from 00:30 is held to 1440 minutes.
        QTest::newRow("over 24 hours clamps") << QJsonObject{{"started_at_ms", at(2026, 3, 4, 0, 30)},
            {"ends_at_ms", at(2026, 3, 4, 0, 30) + 30 * 60 * kMinute}}
                                              << none << 1440;
        // Only the end changes to 23:59 the previous day; the end stays at 10:01 today. The result
        // is 0, so the session counts toward the day it started, not the days it overlaps.
        QTest::newRow("started yesterday") << QJsonObject{{"started_at_ms", at(2026, 3, 3, 23, 59)}} << none << 0;
    }

    void sessionMinutes()
    {
        QFETCH(QJsonObject, changes);
        QFETCH(QStringList, removed);
        QFETCH(int, minutes);

        storeSessions({withFields(finished("s", at(2026, 3, 4, 10, 0), 1), changes, removed)});
        QCOMPARE(daily().value("total_minutes").toInt(), minutes);
    }

    void finalizeSession_data()
    {
        // endOffset is what finalizeSession receives, and storedEndOffset is the end it must
        // write, both measured from the start.
        QTest::addColumn<qint64>("endOffset"); // given end minus start
        QTest::addColumn<qint64>("storedEndOffset");
        QTest::addColumn<int>("minutes");

        // A 10-second session is written with its real end but counts as 1 minute, which is the
        // minimum.
        QTest::newRow("10 seconds counts one minute") << qint64(10'000) << qint64(10'000) << 1;
        // An end at or before the start is written as start plus one minute, with 1 minute
        // counted.
        QTest::newRow("end before start") << qint64(-5'000) << kMinute << 1;
        QTest::newRow("end equal to start") << qint64(0) << kMinute << 1;
        QTest::newRow("fraction dropped") << 25 * kMinute + 59'000 << 25 * kMinute + 59'000 << 25;
        // The end is written as given, but the minutes are held to 1440.
        QTest::newRow("30 hours capped at a day") << 30 * 60 * kMinute << 30 * 60 * kMinute << 1440;
    }

    void finalizeSession()
    {
        QFETCH(qint64, endOffset);
        QFETCH(qint64, storedEndOffset);
        QFETCH(int, minutes);

        const qint64 start = at(2026, 3, 3, 9, 0);
        // The running record has no finalized flag and is marked synced with a time, so the test
        // can see finalizing reset both.
        QJsonObject running{{"session_id", "run"}, {"app_id", "app.a"}, {"started_at_ms", start},
            {"ends_at_ms", start + 50 * kMinute}, {"synced", true}, {"synced_at_ms", 5}};
        // An unrelated finished record comes first. It must be left unchanged, and the list order
        // must be kept.
        storeSessions({finished("other", start - 100 * kMinute, 10), running});

        TestAsync::run(
            LocalSessionDb::finalizeSession(start + endOffset, QStringLiteral("cancelled"), QStringLiteral("run")));
        const QJsonArray stored = storedSessions();
        QCOMPARE(stored.size(), 2);
        const QJsonObject r = stored[1].toObject();
        QCOMPARE(r.value("ends_at_ms").toInteger(), start + storedEndOffset);
        QCOMPARE(r.value("minutes").toInt(), minutes);
        QCOMPARE(r.value("finalized"), QJsonValue(true));
        QCOMPARE(r.value("ended_reason").toString(), QStringLiteral("cancelled"));
        // Finalizing clears the sync state: synced becomes false and synced_at_ms is removed, so
        // the record is uploaded again.
        QCOMPARE(r.value("synced"), QJsonValue(false));
        QVERIFY(!r.contains("synced_at_ms"));
        QCOMPARE(stored[0].toObject(), finished("other", start - 100 * kMinute, 10));

        // Both unsynced finished records are pending, in stored order: "other" first, then "run".
        const QList<LocalSessionRecord> pending = TestAsync::run(LocalSessionDb::pendingSessions());
        QCOMPARE(pending.size(), 2);
        QCOMPARE(pending[1].value("session_id").toString(), QStringLiteral("run"));
    }

    // A damaged list can hold any 64-bit start; finalizing must neither overflow nor write garbage.
    void finalizeExtremeStoredStart_data()
    {
        // A start at the qint64 maximum puts the 10:00 end before the start. The written end
        // saturates at the maximum rather than wrapping, and counts 1 minute. A start at the
        // minimum keeps the given end and is held to 1440 minutes, whether the value is stored as
        // a number or as text.
        QTest::addColumn<QString>("storedStart"); // JSON text of "started_at_ms"
        QTest::addColumn<qint64>("endsAt");
        QTest::addColumn<int>("minutes");
        const qint64 end = at(2026, 3, 4, 10, 0);
        const qint64 max = std::numeric_limits<qint64>::max();
        QTest::newRow("max as number") << "9223372036854775807" << max << 1;
        QTest::newRow("max as text") << "\"9223372036854775807\"" << max << 1;
        QTest::newRow("min as number") << "-9223372036854775808" << end << 1440;
        QTest::newRow("min as text") << "\"-9223372036854775808\"" << end << 1440;
    }
    void finalizeExtremeStoredStart()
    {
        QFETCH(QString, storedStart);
        QFETCH(qint64, endsAt);
        QFETCH(int, minutes);
        // Written as raw text, so the extreme digits reach the store's parser exactly as shown.
        store()->setString(Prefs::localSessionsJson.key(),
            QStringLiteral(R"([{"session_id":"run","app_id":"app.a","started_at_ms":%1}])").arg(storedStart));
        TestAsync::run(
            LocalSessionDb::finalizeSession(at(2026, 3, 4, 10, 0), QStringLiteral("cancelled"), QStringLiteral("run")));
        const QJsonObject r = storedSessions()[0].toObject();
        QCOMPARE(r.value("ends_at_ms").toInteger(), endsAt);
        QCOMPARE(r.value("minutes").toInt(), minutes);
    }

    void pendingCapAndMarkSynced()
    {
        // The three leading records are never pending. One is synced though running, one is
        // finalized only by the number 1, and one is already synced. The 250 records after them
        // start one minute apart, going back in time.
        const qint64 base = at(2026, 3, 1, 8, 0);
        QJsonArray sessions;
        // Records that are never pending, newest of all.
        sessions.append(withFields(finished("synced-running", base, 5), {{"finalized", false}, {"synced", true}}));
        sessions.append(withFields(finished("finalized-as-number", base, 5), {{"finalized", 1}}));
        sessions.append(withFields(finished("already-synced", base, 5), {{"synced", true}}));
        for (int i = 0; i < 250; ++i) sessions.append(finished(QStringLiteral("s%1").arg(i), base - i * kMinute, 1));
        storeSessions(sessions);

        QList<LocalSessionRecord> pending = TestAsync::run(LocalSessionDb::pendingSessions());
        // Pending lists hold at most 200 records, taken in stored order, so s0 through s199.
        QCOMPARE(pending.size(), 200);
        QCOMPARE(pending.first().value("session_id").toString(), QStringLiteral("s0"));
        QCOMPARE(pending.last().value("session_id").toString(), QStringLiteral("s199"));

        // markSynced stamps synced_at_ms from the clock, so the clock is moved to a known time
        // first.
        m_clock->setNow(at(2026, 3, 4, 12, 34));
        TestAsync::run(LocalSessionDb::markSynced(QStringLiteral("s0")));
        pending = TestAsync::run(LocalSessionDb::pendingSessions());
        // Once s0 is synced, the 200-record window moves on by one, to s1 through s200.
        QCOMPARE(pending.first().value("session_id").toString(), QStringLiteral("s1"));
        QCOMPARE(pending.last().value("session_id").toString(), QStringLiteral("s200"));
        // Index 3, because the three records that are never pending come first.
        const QJsonObject s0 = storedSessions().at(3).toObject();
        QCOMPARE(s0.value("synced"), QJsonValue(true));
        QCOMPARE(s0.value("synced_at_ms").toInteger(), at(2026, 3, 4, 12, 34));

        // An unknown id changes nothing but the list is still written.
        store()->setString(Prefs::localSessionsJson.key(), QStringLiteral("[]"));
        // The "[]" written behind the store's back is overwritten, because markSynced writes the
        // whole in-memory list even when no id matches.
        TestAsync::run(LocalSessionDb::markSynced(QStringLiteral("missing")));
        // 253 is the 3 leading records plus the 250 finished ones.
        QCOMPARE(storedSessions().size(), 253);
    }

    void completedCount_data()
    {
        // Counts finished sessions whose ended_reason is exactly "completed" and whose start is at
        // or after since. The running, cancelled and "completed " (trailing space) records never
        // count, while a finalized flag of 1 does.
        QTest::addColumn<qint64>("sinceOffset"); // from now
        QTest::addColumn<int>("count");
        QTest::newRow("since in the future") << kMinute << 0;
        // With since equal to now, the result is 0; the future session is not counted even though
        // it starts after since.
        QTest::newRow("since equal to now") << qint64(0) << 0;
        // With since an hour ago, the count is 2: "hour ago", which starts exactly at since, and
        // "number-one".
        QTest::newRow("start exactly at since counts") << -60 * kMinute << 2;
        // Three hours back adds "two hours ago", giving 3.
        QTest::newRow("all completed so far") << -180 * kMinute << 3;
    }

    void completedCount()
    {
        QFETCH(qint64, sinceOffset);
        QFETCH(int, count);

        const qint64 now = m_clock->nowMs();
        storeSessions({
            finished("future", now + 60 * kMinute, 10),
            withFields(finished("running", now - 10 * kMinute, 5), {{"finalized", false}}),
            withFields(finished("number-one", now - 20 * kMinute, 5), {{"finalized", 1}}),
            withFields(finished("cancelled", now - 30 * kMinute, 5), {{"ended_reason", "cancelled"}}),
            withFields(finished("padded reason", now - 40 * kMinute, 5), {{"ended_reason", "completed "}}),
            finished("hour ago", now - 60 * kMinute, 10),
            finished("two hours ago", now - 120 * kMinute, 10),
        });
        QCOMPARE(TestAsync::run(LocalSessionDb::completedSessionsCountSince(now + sinceOffset)), count);
    }

    // Weeks and days follow the calendar, so 23- and 25-hour days keep their sessions.
    void calendarBoundariesAcrossDaylightSaving_data()
    {
        // Each row stores one 20-minute session, then checks this week's and last week's totals,
        // which day gets the minutes, and today's total.
        QTest::addColumn<qint64>("now");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<int>("weekMinutes");
        QTest::addColumn<int>("previousMinutes");
        QTest::addColumn<int>("day"); // day index in this week, -1 none
        QTest::addColumn<int>("todayMinutes");

        const qint64 autumnSunday = at(2026, 10, 25, 23, 50); // a 25-hour day
        // 25 October 2026 has 25 hours. A session at 23:10 still lands on Sunday, day 6, and on
        // today.
        QTest::newRow("autumn: late on the long Sunday")
            << autumnSunday << at(2026, 10, 25, 23, 10) << 20 << 0 << 6 << 20;
        QTest::newRow("autumn: Monday 00:00 is day 0") << autumnSunday << at(2026, 10, 19, 0, 0) << 20 << 0 << 0 << 0;
        // The week of 23–29 March has only 167 hours. Monday 30 March at 00:30 still falls outside
        // it, so the week ends at the next local Monday midnight, not 168 hours after it began.
        QTest::newRow("spring: next Monday 00:30 is outside the short week")
            << at(2026, 3, 29, 12, 0) << at(2026, 3, 30, 0, 30) << 0 << 0 << -1 << 0;
        // With now on Monday 30 March, the previous week starts at local midnight on Monday 23
        // March, so 00:10 on that day counts.
        QTest::newRow("spring: previous week starts at its Monday")
            << at(2026, 3, 30, 10, 0) << at(2026, 3, 23, 0, 10) << 0 << 20 << -1 << 0;
        // 23:30 on Sunday 22 March is two weeks back, so it counts toward neither reported week.
        QTest::newRow("spring: the Sunday before it is in no week")
            << at(2026, 3, 30, 10, 0) << at(2026, 3, 22, 23, 30) << 0 << 0 << -1 << 0;
        // Next Monday 00:00 is the exclusive end of this week.
        QTest::newRow("next Monday 00:00 counts in no week")
            << at(2026, 3, 4, 12, 0) << at(2026, 3, 9, 0, 0) << 0 << 0 << -1 << 0;
    }

    void calendarBoundariesAcrossDaylightSaving()
    {
        QFETCH(qint64, now);
        QFETCH(qint64, start);
        QFETCH(int, weekMinutes);
        QFETCH(int, previousMinutes);
        QFETCH(int, day);
        QFETCH(int, todayMinutes);

        m_clock->setNow(now);
        storeSessions({finished("s", start, 20)});
        const QJsonObject week = weekly();
        QCOMPARE(week.value("actual_minutes").toInt(), weekMinutes);
        QCOMPARE(week.value("previous_actual_minutes").toInt(), previousMinutes);
        const QJsonArray days = week.value("days").toArray();
        for (int i = 0; i < 7; ++i) QCOMPARE(days[i].toObject().value("actual_minutes").toInt(), i == day ? 20 : 0);
        // The expected Monday comes from CalendarTime's own week start, so the last day's date is
        // checked against the calendar, including across the changes.
        const QDate monday = CalendarTime::localDateTime(CalendarTime::weekStartLocalMs(now)).date();
        QCOMPARE(days[6].toObject().value("date").toString(), monday.addDays(6).toString("yyyy-MM-dd"));
        const QJsonObject today = daily();
        QCOMPARE(today.value("total_minutes").toInt(), todayMinutes);
        QCOMPARE(today.value("date").toString(), CalendarTime::dateKey(now));
    }

    // A store of 70,001 sessions on one day, each of its own application but one: the day's minutes per
    // application add up in one pass, and the application met twice is the day's top one. The names are
    // long and differ only at their end, so a scan of the day's names per session compares each in full
    // and would not end within the suite's time.
    void aDayOfManyApplications()
    {
        // Each of the 70,000 sessions lasts one minute and starts one millisecond after the last,
        // all on Tuesday, with its own app id and a 1000-character common name plus its number.
        constexpr int kApplications = 70'000;
        const QString common(1000, QLatin1Char('n'));
        const qint64 tuesday = at(2026, 3, 3, 9, 0);
        QJsonArray sessions;
        for (int i = 0; i < kApplications; ++i) {
            const QString id = QString::number(i);
            sessions.append(finished(id, tuesday + i, 1, QStringLiteral("com.app.") + id, common + id));
        }
        // This session shares only its name with session 35000; its app id differs. It still
        // becomes the day's top app with 2 minutes, so the per-day tally is kept by name.
        sessions.append(finished("again", tuesday, 1, "com.app.again", common + QStringLiteral("35000")));
        storeSessions(sessions);
        const QJsonObject day = weekly().value("days").toArray().at(1).toObject();
        // 70,001 minutes on one day are held to 1440.
        QCOMPARE(day.value("actual_minutes").toInt(), 1440); // held to one day
        QCOMPARE(day.value("top_app").toString(), common + QStringLiteral("35000"));
    }

    void appGroupingAndTopApps()
    {
        const auto today = [](int h) { return at(2026, 3, 4, h, 0); };
        // Today's sessions: com.a has 10 and 20 minutes under two names; an empty app id with name
        // Notes; one with both id and name removed; and com.b named " Beta " with spaces around
        // it.
        QJsonArray sessions{
            finished("1", today(11), 10, "com.a", "Alpha New"),
            finished("2", today(10), 20, "com.a", "Alpha Old"),
            finished("3", today(9), 30, "", "Notes"),
            withFields(finished("4", today(8), 5), {}, {"app_id", "app_name"}),
            finished("5", today(7), 30, "com.b", " Beta "),
        };
        // 22 one-minute sessions on Tuesday, each with its own id x0–x21 but all named X.
        for (int i = 0; i < 22; ++i)
            sessions.append(
                finished(QStringLiteral("t%1").arg(i), at(2026, 3, 3, 8, i), 1, QStringLiteral("x%1").arg(i), "X"));
        storeSessions(sessions);

        QStringList ids, names;
        for (const QJsonValue& v : daily().value("top_apps").toArray()) {
            ids << v.toObject().value("id").toString();
            names << v.toObject().value("name").toString();
        }
        // Equal minutes keep the order in which the applications were first met.
        QCOMPARE(ids, (QStringList{"com.a", "Notes", "com.b", "App"}));
        QCOMPARE(names, (QStringList{"Alpha New", "Notes", "Beta", "App"}));

        const QJsonObject week = weekly();
        // The 26 distinct ids of the week are cut to 20 top apps.
        QCOMPARE(week.value("top_apps").toArray().size(), 20);
        const QJsonArray days = week.value("days").toArray();
        // The per-day tally is kept by name, so Alpha's two names stay apart at 10 and 20. That
        // leaves Notes and Beta tied at 30, and Notes was met first.
        QCOMPARE(
            days[2].toObject().value("top_app").toString(), QStringLiteral("Notes")); // 30 first met before Beta's 30
        // Today's total is 10 + 20 + 30 + 5 + 30 = 95.
        QCOMPARE(days[2].toObject().value("actual_minutes").toInt(), 95);
        // Tuesday's 22 sessions share the name X and add up under it.
        QCOMPARE(days[1].toObject().value("top_app").toString(), QStringLiteral("X"));
    }

    void loadingReadsStoredTextOnce_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<bool>("keptAfterWrite"); // an unknown-id write leaves the text as it was

        const QString today = QString::number(at(2026, 3, 4, 9, 0));
        // Text that does not parse, or a single object instead of a list, loads as no sessions.
        QTest::newRow("undecodable text") << "[{\"session_id\": " << 0 << true;
        QTest::newRow("object instead of list") << "{\"session_id\": \"a\"}" << 0 << true;
        // Entries in the list that are not objects are dropped. The one object runs from 09:00 to
        // 09:15, giving 15 minutes, and it is the only entry a later write keeps.
        QTest::newRow("numbers among objects")
            << QStringLiteral("[1, {\"started_at_ms\": %1, \"ends_at_ms\": %2, \"finalized\": true}, \"x\"]")
                   .arg(today, QString::number(at(2026, 3, 4, 9, 15)))
            << 15 << false;
    }

    void loadingReadsStoredTextOnce()
    {
        QFETCH(QString, stored);
        QFETCH(int, minutes);
        QFETCH(bool, keptAfterWrite);

        store()->setString(Prefs::localSessionsJson.key(), stored);
        QCOMPARE(daily().value("total_minutes").toInt(), minutes);
        TestAsync::run(LocalSessionDb::markSynced(QStringLiteral("unknown")));
        if (keptAfterWrite) {
            // For the undecodable and object rows, the stored text must survive the write byte for
            // byte, not be replaced by an empty list.
            QCOMPARE(store()->getString(Prefs::localSessionsJson.key()), std::optional<QString>(stored));
        } else {
            QCOMPARE(storedSessions().size(), 1);
        }
        // The list lives in memory: text written behind the store's back is not read again.
        storeSessions({finished("late", at(2026, 3, 4, 8, 0), 40)});
        // A 40-minute session written straight into the preferences does not change the total,
        // since the list already loaded into memory is used.
        QCOMPARE(daily().value("total_minutes").toInt(), minutes);
    }

    void storeFailuresReachTheCaller()
    {
        // From here on, preference access fails for this test's store.
        TempPreferences::makeStoreFail();
        // The report fails with AppError rather than reporting an empty day.
        QVERIFY(TestAsync::failsWith<AppError>(LocalSessionDb::dailyStats()));
        // The active session reads as absent instead.
        QVERIFY(!TestAsync::run(ActiveSessionStore::load()));
    }

    void activeSessionLoad_data()
    {
        // A null QString means nothing is saved, while "" saves empty text; both read as no active
        // session.
        QTest::addColumn<QString>("stored"); // null: absent
        QTest::addColumn<bool>("present");
        QTest::newRow("absent") << QString() << false;
        QTest::newRow("empty") << "" << false;
        // A JSON list and broken JSON both read as absent; only an object is loaded.
        QTest::newRow("list") << "[1]" << false;
        QTest::newRow("not json") << "{\"session_id\"" << false;
        QTest::newRow("object") << R"({"session_id": "s", "app_id": "a", "app_name": "A", "started_at_ms": 5})" << true;
    }

    void activeSessionLoad()
    {
        QFETCH(QString, stored);
        QFETCH(bool, present);
        if (!stored.isNull()) TestAsync::run(AppPreferences::saveActiveSessionJson(stored));
        const auto record = TestAsync::run(ActiveSessionStore::load());
        QCOMPARE(record.has_value(), present);
        // The loaded record keeps the stored fields, here started_at_ms.
        if (present) QCOMPARE(record->value("started_at_ms").toInt(), 5);

        // After clear, the stored active-session text itself is gone, not just reported as empty.
        TestAsync::run(ActiveSessionStore::clear());
        QVERIFY(!TestAsync::run(AppPreferences::activeSessionJson()));
    }

    void timerDefaultsWriterReplacesText()
    {
        // writeIntMap stores the value as compact JSON text.
        TestAsync::run(
            TimerDefaultsStore::writeIntMap("connected_access_policy_global_json", QJsonObject{{"limit", 30}}));
        QCOMPARE(store()->getString("connected_access_policy_global_json"), std::optional<QString>("{\"limit\":30}"));
        // A second write replaces the text whole, even when an array follows an object.
        TestAsync::run(TimerDefaultsStore::writeIntMap("connected_access_policy_global_json", QJsonArray{1, 2}));
        QCOMPARE(store()->getString("connected_access_policy_global_json"), std::optional<QString>("[1,2]"));
    }
};

// Runs every private slot without a GUI application. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(LocalSessionDbTest)
#include "tst_local_session_db.moc"
