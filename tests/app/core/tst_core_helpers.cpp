/*
 * Tests a set of core helpers: SingleFlight, logging of failures from detached tasks,
 * TestAsync::run, ValueNotifier, calendar boundaries, TestClock timers and JsonRead conversions.
 * Each asynchronous test creates a TestClock and expects timers started through Clock::instance()
 * to fire only when that clock is advanced. A task runs to its first co_await when called and
 * resumes only inside advance. The time zone is set once in initTestCase, before any data function
 * runs, and the calendar rows depend on that zone.
 */
#include "core/async.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/value_notifier.h"
#include "support/async_test.h"
#include "support/test_clock.h"

#include <QRegularExpression>
#include <QTest>
#include <ctime>
#include <limits>

using namespace ostrel;

namespace {
// A task that suspends until the test clock fires its timer.
QCoro::Task<int> delayedValue(int value, qint64 delayMs, int* started)
{
    // Counted before the suspension, so the count shows how many operations began even while none
    // has finished.
    ++*started;
    Async::Completer<bool> done;
    // The timer callback completes the awaited future after delayMs of test time; until the test
    // advances the clock the task stays suspended here.
    Clock::instance().startTimer(delayMs, [done]() mutable { done.complete(true); });
    co_await done.future();
    co_return value;
}

QCoro::Task<int> failingAfter(qint64 delayMs)
{
    Async::Completer<bool> done;
    Clock::instance().startTimer(delayMs, [done]() mutable { done.complete(true); });
    co_await done.future();
    // The throw comes only after the timer, so waiters see the failure inside clock.advance rather
    // than when the task starts.
    throw AppError(QStringLiteral("boom"));
}

void setTimeZone(const char* tz)
{
    qputenv("TZ", tz);
    // tzset makes the C runtime read TZ again; without it the earlier zone would stay in use for
    // local-time conversions.
    tzset();
}
} // namespace

class TestCoreHelpers : public QObject {
    Q_OBJECT
private slots:
    // Both waiters join one flight before any time passes. The second call must reuse the pending
    // run, so the operation starts once and both outputs receive 42.
    void singleFlightSharesOnePendingResult()
    {
        TestClock clock;
        Async::SingleFlight<int> flight;
        int started = 0;
        int a = 0, b = 0;
        auto waiter = [](Async::SingleFlight<int>& f, int* started, int& out) -> QCoro::Task<> {
            const std::function<QCoro::Task<int>()> operation = [started]() { return delayedValue(42, 100, started); };
            out = co_await f.run(operation);
        };
        auto t1 = waiter(flight, &started, a);
        auto t2 = waiter(flight, &started, b);
        // Both waiters are suspended and nothing has completed yet, so the shared run is still
        // pending.
        QVERIFY(flight.inFlight());
        clock.advance(100);
        QCOMPARE(started, 1);
        QCOMPARE(a, 42);
        QCOMPARE(b, 42);
        QVERIFY(!flight.inFlight());
        // The next call starts a new run.
        auto t3 = waiter(flight, &started, a);
        clock.advance(100);
        QCOMPARE(started, 2);
    }

    // Two callers await one failing run, and each receives the same AppError, giving two "boom"
    // entries.
    void singleFlightSharesFailures()
    {
        TestClock clock;
        Async::SingleFlight<int> flight;
        QStringList errors;
        auto waiter = [](Async::SingleFlight<int>& f, QStringList& errs) -> QCoro::Task<> {
            try {
                co_await f.run([]() { return failingAfter(10); });
            } catch (const AppError& e) {
                errs << e.message();
            }
        };
        auto t1 = waiter(flight, errors);
        auto t2 = waiter(flight, errors);
        clock.advance(10);
        QCOMPARE(errors, (QStringList{"boom", "boom"}));
    }

    void detachedFailuresAreLogged()
    {
        TestClock clock;
        QStringList lines;
        AppLog::setSink([&lines](AppLog::Channel, const QString& line) { lines << line; });
        // This task waits 5 ms before failing, so its report follows the one from the task below,
        // which throws as soon as it starts.
        Async::runDetached([]() -> QCoro::Task<> { co_await failingAfter(5); }());
        Async::runDetached([]() -> QCoro::Task<> {
            throw std::runtime_error("at once");
            // The co_return only makes the lambda a coroutine, so the exception is held by the
            // task that runDetached receives.
            co_return;
        }());
        clock.advance(5);
        // The sink is removed while lines is still alive, so later logging cannot reach it.
        AppLog::setSink({});
        // A foreign exception has no stack to show; the program's own error brings the one it was raised on.
        QCOMPARE(lines.mid(0, 3),
            (QStringList{"Startup failure: at once", "(no stack trace: the error was not raised with one)",
                "Startup failure: boom"}));
        // Everything after the three fixed lines is the stack of the AppError, one numbered frame
        // per line.
        const QStringList frames = lines.mid(3);
        QVERIFY2(!frames.isEmpty(), qPrintable(lines.join('\n')));
        static const QRegularExpression frameLine(QStringLiteral("^#\\d+ \\S"));
        for (int i = 0; i < frames.size(); ++i) {
            QVERIFY2(frameLine.match(frames[i]).hasMatch(), qPrintable(frames[i]));
            // Frames must be numbered from #0 upward with no gaps, matching their position in the
            // list.
            QVERIFY(frames[i].startsWith(QStringLiteral("#%1 ").arg(i)));
        }
#ifdef __linux__
        // Exported functions are named: the test runner's own frames lie below the failing task.
        QVERIFY2(
            frames.filter(QRegularExpression(QStringLiteral("^#\\d+ \\S.*\\+ 0x[0-9a-f]+ \\(libQt6Test"))).size() > 0,
            qPrintable(frames.join('\n')));
#endif
    }

    void testRunRethrows()
    {
        // TestAsync::run must pass the AppError thrown inside the task on to its caller; the
        // co_return only makes the lambda a coroutine.
        QVERIFY_THROWS_EXCEPTION(AppError, TestAsync::run([]() -> QCoro::Task<int> {
            throw AppError("x");
            co_return 1;
        }()));
    }

    void notifierTellsOnlyChanges()
    {
        ValueNotifier<QString> notifier(QStringLiteral("en"));
        QObject context;
        int calls = 0;
        notifier.listen(&context, [&calls]() { ++calls; });
        notifier.setValue(QStringLiteral("en"));
        notifier.setValue(QStringLiteral("de"));
        notifier.setValue(QStringLiteral("de"));
        // Setting "en" again matches the start value, and the second "de" repeats the first, so
        // the value changes only once and the listener runs once.
        QCOMPARE(calls, 1);
    }

    void calendarBoundariesAcrossDaylightSaving_data()
    {
        QTest::addColumn<QDateTime>("local");
        QTest::addColumn<QDateTime>("midnight");
        QTest::addColumn<QDateTime>("weekStart");
        QTest::addColumn<int>("offset");
        // Times are built in Qt::LocalTime, so they follow the zone set in initTestCase. Each row
        // gives the expected local midnight, the Monday week start and the UTC offset in minutes.
        const auto at = [](int y, int m, int d, int h, int min = 0) {
            return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime);
        };
        // Berlin moved to summer time on Sunday 2026-03-29 and back on Sunday 2026-10-25.
        QTest::newRow("Sunday after spring change")
            << at(2026, 3, 29, 23, 30) << at(2026, 3, 29, 0) << at(2026, 3, 23, 0) << 120;
        QTest::newRow("Monday after spring change")
            << at(2026, 3, 30, 0, 30) << at(2026, 3, 30, 0) << at(2026, 3, 30, 0) << 120;
        QTest::newRow("Sunday of autumn change")
            << at(2026, 10, 25, 12) << at(2026, 10, 25, 0) << at(2026, 10, 19, 0) << 60;
        QTest::newRow("Monday after autumn change")
            << at(2026, 10, 26, 0, 5) << at(2026, 10, 26, 0) << at(2026, 10, 26, 0) << 60;
        QTest::newRow("ordinary Wednesday") << at(2026, 3, 4, 10) << at(2026, 3, 4, 0) << at(2026, 3, 2, 0) << 60;
    }
    // On the spring change day an hour is skipped, so only 22.5 hours pass from local midnight to
    // 23:30. That midnight still lies at offset 60 while the row's offset is 120. On the autumn
    // change day, noon is 13 hours after midnight. The ordinary Wednesday row checks a plain week
    // start on the Monday two days earlier.
    void calendarBoundariesAcrossDaylightSaving()
    {
        QFETCH(QDateTime, local);
        QFETCH(QDateTime, midnight);
        QFETCH(QDateTime, weekStart);
        QFETCH(int, offset);
        // Each helper takes epoch milliseconds, so the local time is converted once and the same
        // instant is passed to all four.
        const qint64 ms = local.toMSecsSinceEpoch();
        QCOMPARE(CalendarTime::localMidnightMs(ms), midnight.toMSecsSinceEpoch());
        QCOMPARE(CalendarTime::weekStartLocalMs(ms), weekStart.toMSecsSinceEpoch());
        QCOMPARE(CalendarTime::utcOffsetMinutes(ms), offset);
        // dateKey must give the local calendar date in yyyy-MM-dd form.
        QCOMPARE(CalendarTime::dateKey(ms), local.date().toString("yyyy-MM-dd"));
    }

    // Timers are due at 30, 10 and 20 ms. The 10 ms timer arms a 5 ms timer at time 10, due at 15.
    // The 20 ms timer is cancelled before it can fire.
    void testClockFiresTimersInOrder()
    {
        TestClock clock;
        QList<int> fired;
        const qint64 start = clock.nowMs();
        qint64 sawNow = 0;
        clock.startTimer(30, [&]() { fired << 3; });
        clock.startTimer(10, [&]() {
            fired << 1;
            sawNow = clock.nowMs();
            clock.startTimer(5, [&]() { fired << 2; }); // armed while firing, due before the 30
        });
        const auto cancelled = clock.startTimer(20, [&]() { fired << 99; });
        clock.cancelTimer(cancelled);
        // Advancing 29 ms fires the timers due at 10 and 15 in due order, including the one armed
        // during this advance. The timer due at 30 is left pending.
        clock.advance(29);
        QCOMPARE(fired, (QList<int>{1, 2}));
        // While a timer fires, nowMs reads its due time, 10 ms after start, not the end of the
        // advance.
        QCOMPARE(sawNow, start + 10);
        clock.advance(1);
        QCOMPARE(fired, (QList<int>{1, 2, 3}));
        QCOMPARE(clock.nowMs(), start + 30);
    }

    // Numbers are truncated toward zero, so 12.9 gives 12 and -12.9 gives -12. Text must be a
    // whole integer: "17" gives 17 but "1.5" gives 0. Words, bools and null give 0.
    void statsInt_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("integer") << QJsonValue(42) << qint64(42);
        // 2^53 - 1, the largest integer a double holds exactly, must come through unchanged.
        QTest::newRow("large integer") << QJsonValue(qint64(9007199254740991LL)) << qint64(9007199254740991LL);
        QTest::newRow("fraction truncated") << QJsonValue(12.9) << qint64(12);
        QTest::newRow("negative fraction truncated") << QJsonValue(-12.9) << qint64(-12);
        QTest::newRow("integer text") << QJsonValue("17") << qint64(17);
        QTest::newRow("text with fraction") << QJsonValue("1.5") << qint64(0);
        QTest::newRow("word") << QJsonValue("many") << qint64(0);
        QTest::newRow("bool") << QJsonValue(true) << qint64(0);
        QTest::newRow("null") << QJsonValue() << qint64(0);
        // Outside the 64-bit range a number sticks at the limit instead of reaching an undefined cast.
        QTest::newRow("huge double") << QJsonValue(1e300) << std::numeric_limits<qint64>::max();
        QTest::newRow("huge negative double") << QJsonValue(-1e19) << std::numeric_limits<qint64>::min();
        // 2^63 is one past the largest qint64, so it must also clamp to the maximum.
        QTest::newRow("two to the 63") << QJsonValue(9223372036854775808.0) << std::numeric_limits<qint64>::max();
        QTest::newRow("infinity") << QJsonValue(std::numeric_limits<double>::infinity())
                                  << std::numeric_limits<qint64>::max();
    }
    void statsInt()
    {
        QFETCH(QJsonValue, value);
        QFETCH(qint64, expected);
        QCOMPARE(JsonRead::statsInt(value), expected);
        // The QVariant overload must give the same result as the QJsonValue one for every row.
        QCOMPARE(JsonRead::statsInt(value.toVariant()), expected);
    }

    void unreadableJsonIsAbsent()
    {
        // Empty text, malformed JSON and a top-level value of the wrong kind all give an empty
        // result instead of an empty object or array.
        QVERIFY(!JsonRead::parseObject(""));
        QVERIFY(!JsonRead::parseObject("{broken"));
        QVERIFY(!JsonRead::parseObject("[1,2]"));
        QVERIFY(!JsonRead::parseArray("{}"));
        QCOMPARE(JsonRead::parseObject(R"({"a":1})")->value("a").toInt(), 1);
        const QJsonObject o{{"n", "12"}, {"s", 3}, {"l", QJsonArray{"x", 1, "y"}}};
        // integer reads the numeric text "12" as 12.
        QCOMPARE(JsonRead::integer(o, "n"), 12);
        // text returns the fallback when the value is a number rather than a string.
        QCOMPARE(JsonRead::text(o, "s", "fallback"), QStringLiteral("fallback"));
        // strings keeps only the string elements of the array and drops the 1.
        QCOMPARE(JsonRead::strings(o, "l"), (QStringList{"x", "y"}));
    }

    void initTestCase()
    {
        // Set once for the whole run; the calendar rows expect the offsets 60 and 120 of this
        // zone.
        setTimeZone("Europe/Berlin");
    }
};

QTEST_GUILESS_MAIN(TestCoreHelpers)
#include "tst_core_helpers.moc"
