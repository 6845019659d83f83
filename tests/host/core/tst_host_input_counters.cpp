/*
 * Checks the input counters. mouseDistance gives the straight-line distance between two points,
 * rounded to the nearest whole number. InputCounterStore keeps grand totals and, for each non-zero
 * process id, a separate set of counters. snapshot() writes both into caller-owned outputs.
 * Judging by the tests, the four InputCounters fields are key presses, clicks, mouse moves and
 * summed distance, in that order.
 */
#include "input_counters.h"

#include <QtTest>
#include <climits>

using host::InputCounters;
using host::InputCounterStore;
using host::ScreenPoint;

Q_DECLARE_METATYPE(ScreenPoint)

class TestHostInputCounters : public QObject {
    Q_OBJECT
private slots:
    void distanceIsRoundedStraightLine_data();
    void distanceIsRoundedStraightLine();
    void movesAddDistanceFromThePreviousPoint();
    void inputWithoutForegroundProcessChangesOnlyTotals();
    void perProcessEntriesAreKeptAndOrdered();
};

void TestHostInputCounters::distanceIsRoundedStraightLine_data()
{
    QTest::addColumn<ScreenPoint>("from");
    QTest::addColumn<ScreenPoint>("to");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("3-4-5") << ScreenPoint{100, 100} << ScreenPoint{103, 104} << qint64(5);
    // Rows here show rounding to the nearest integer: 1.41 to 1, 3.61 to 4, 2.24 to 2, 4.47 to 4.
    QTest::newRow("diagonal 1.41 rounds down") << ScreenPoint{0, 0} << ScreenPoint{1, 1} << qint64(1);
    QTest::newRow("3.61 rounds up") << ScreenPoint{0, 0} << ScreenPoint{2, 3} << qint64(4);
    QTest::newRow("2.24 rounds down") << ScreenPoint{0, 0} << ScreenPoint{2, 1} << qint64(2);
    QTest::newRow("4.47 rounds down, 4.5 would not") << ScreenPoint{0, 0} << ScreenPoint{4, 2} << qint64(4);
    QTest::newRow("backwards") << ScreenPoint{5, 5} << ScreenPoint{2, 1} << qint64(5);
    QTest::newRow("negative coordinates") << ScreenPoint{-1920, -3} << ScreenPoint{-1917, 1} << qint64(5);
    QTest::newRow("no move") << ScreenPoint{7, 7} << ScreenPoint{7, 7} << qint64(0);
    // The span 2^32-1 does not fit in a 32-bit int, so the difference must be computed in a wider
    // type.
    QTest::newRow("whole 32-bit range, no overflow")
        << ScreenPoint{INT32_MIN, 0} << ScreenPoint{INT32_MAX, 0} << qint64(4294967295LL);
}

void TestHostInputCounters::distanceIsRoundedStraightLine()
{
    QFETCH(ScreenPoint, from);
    QFETCH(ScreenPoint, to);
    QFETCH(qint64, expected);
    QCOMPARE(host::mouseDistance(from, to), expected);
}

void TestHostInputCounters::movesAddDistanceFromThePreviousPoint()
{
    InputCounterStore store;
    // Trace: each move adds one to the move count. Distances are 0 (first point), 5, 0 (same
    // point), then 5 back to {100,100}, so the total is 10. Process 9 gets three moves and 5.
    store.recordMouseMove({100, 100}, 9); // first move: no previous point
    QCOMPARE(store.totals(), (InputCounters{0, 0, 1, 0}));
    store.recordMouseMove({103, 104}, 9);
    store.recordMouseMove({103, 104}, 9);
    // Process 0 gets no entry, but its move is still measured from the point recorded under
    // process 9. The previous point is therefore shared across processes.
    store.recordMouseMove({100, 100}, 0);
    QCOMPARE(store.totals(), (InputCounters{0, 0, 4, 10}));

    InputCounters totals;
    std::vector<std::pair<uint32_t, InputCounters>> byProcess;
    store.snapshot(totals, byProcess);
    QCOMPARE(byProcess.size(), size_t(1));
    QCOMPARE(byProcess[0].second, (InputCounters{0, 0, 3, 5}));
}

void TestHostInputCounters::inputWithoutForegroundProcessChangesOnlyTotals()
{
    InputCounterStore store;
    store.recordInput(InputCounters::keyPress(), 0);
    store.recordInput(InputCounters::click(), 0);
    store.recordMouseMove({1, 1}, 0);

    InputCounters totals;
    // The output starts with a stale entry to show that snapshot replaces the vector's contents
    // rather than appending.
    std::vector<std::pair<uint32_t, InputCounters>> byProcess{{1, {}}};
    store.snapshot(totals, byProcess);
    // Process id 0 adds only to the totals. The single move adds no distance because there is no
    // earlier point.
    QCOMPARE(totals, (InputCounters{1, 1, 1, 0}));
    QVERIFY(byProcess.empty());
}

void TestHostInputCounters::perProcessEntriesAreKeptAndOrdered()
{
    InputCounterStore store;
    store.recordInput(InputCounters::keyPress(), 4242);
    store.recordInput(InputCounters::keyPress(), 7);
    store.recordInput(InputCounters::click(), 4242);
    // 4242 has exited; later input goes elsewhere, its entry stays as it was.
    for (int i = 0; i < 3; ++i) store.recordInput(InputCounters::keyPress(), UINT32_MAX);

    InputCounters totals;
    std::vector<std::pair<uint32_t, InputCounters>> byProcess;
    store.snapshot(totals, byProcess);
    QCOMPARE(totals, (InputCounters{5, 1, 0, 0}));
    // Entries come out sorted by process id, ascending. The entry for 4242 is kept after its input
    // stops. UINT32_MAX is an ordinary id, not a marker for "no process".
    QCOMPARE(byProcess.size(), size_t(3));
    QCOMPARE(byProcess[0].first, 7u);
    QCOMPARE(byProcess[1].first, 4242u);
    QCOMPARE(byProcess[1].second, (InputCounters{1, 1, 0, 0}));
    QCOMPARE(byProcess[2].first, UINT32_MAX);
    QCOMPARE(byProcess[2].second, (InputCounters{3, 0, 0, 0}));
}

QTEST_APPLESS_MAIN(TestHostInputCounters)
#include "tst_host_input_counters.moc"
