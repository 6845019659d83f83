/*
 * Drives the planner timer through SystemController using a TestClock and temporary preferences.
 * Each test stores a three-block day plan, moves the clock, then reloads the stored run to check
 * its state, timestamps and block index. The pure helpers nextPlannerBoundaryMs and
 * derivePlannerState are also checked directly, partly through table rows. Every test calls
 * PlannerTimer::cancel at its start and end, so a timer armed in one test cannot fire in the next.
 * The clock and preferences are rebuilt for each test.
 */
#include "core/clock.h"
#include "services/platform/planner_timer.h"
#include "services/stores/day_planner_store.h"
#include "services/system_controller.h"
#include "support/async_test.h"
#include "support/temp_preferences.h"
#include "support/test_clock.h"

#include <QtTest>
#include <memory>

using namespace ostrel;

namespace {

constexpr qint64 kMinute = 60'000;
constexpr qint64 kHour = 60 * kMinute;

// Study 10:00–12:00, break 12:00–12:30, study 12:30–14:30 of the test clock's day.
ActiveDayPlan plan(qint64 dayStart)
{
    ActiveDayPlan run;
    run.runId = "run-1";
    run.scheduledDate = "2026-03-04";
    run.createdAtMs = 1;
    run.updatedAtMs = 1;
    // Offsets from dayStart; block i spans starts[i] to ends[i], and each block ends exactly where
    // the next begins.
    const qint64 starts[] = {10 * kHour, 12 * kHour, 12 * kHour + 30 * kMinute};
    const qint64 ends[] = {12 * kHour, 12 * kHour + 30 * kMinute, 14 * kHour + 30 * kMinute};
    for (int i = 0; i < 3; ++i) {
        DayPlanBlock block;
        block.blockIndex = i;
        block.blockType = i == 1 ? PlanBlockType::breakTime : PlanBlockType::study;
        block.startsAtMs = dayStart + starts[i];
        block.endsAtMs = dayStart + ends[i];
        run.blocks.append(block);
    }
    return run;
}

} // namespace

class SystemControllerPlannerTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempPreferences> m_prefs;
    std::unique_ptr<TestClock> m_clock;
    qint64 m_day = 0;

    // Offsets count from local midnight of the clock's day, so setTime(9 * kHour) is 09:00 on that
    // day.
    void setTime(qint64 offset) { m_clock->setNow(m_day + offset); }
    // Dereferences the loaded optional, so it is called only after a run has been started or
    // saved.
    ActiveDayPlan stored() { return *TestAsync::run(DayPlannerStore::loadActiveRun()); }

private slots:
    void init()
    {
        m_prefs = std::make_unique<TempPreferences>();
        m_clock = std::make_unique<TestClock>();
        // Derived from the fresh clock's own time, so plan(m_day) always falls on the clock's
        // current day.
        m_day = CalendarTime::localMidnightMs(m_clock->nowMs());
        PlannerTimer::cancel();
    }
    void cleanup()
    {
        PlannerTimer::cancel();
        m_clock.reset();
        m_prefs.reset();
    }

    void futurePlanWaitsAndFiresAtItsStart()
    {
        setTime(9 * kHour);
        QVERIFY(TestAsync::run(SystemController::startPlannedDayTimer(plan(m_day).toJson())));
        ActiveDayPlan run = stored();
        QCOMPARE(run.currentState, ActivePlanState::waiting);
        QVERIFY(!run.startedAtMs);
        QVERIFY(PlannerTimer::isArmed());
        // One millisecond short of 10:00 the run still waits; the next millisecond reaches the
        // first block's start, so the start boundary itself fires the timer.
        m_clock->advance(kHour - 1);
        QCOMPARE(stored().currentState, ActivePlanState::waiting);
        m_clock->advance(1);
        run = stored();
        QCOMPARE(run.currentState, ActivePlanState::study);
        // Both startedAtMs and updatedAtMs take the firing time, 10:00, not the value of 1 set in
        // plan().
        QCOMPARE(run.startedAtMs, std::optional<qint64>(m_day + 10 * kHour));
        QCOMPARE(run.updatedAtMs, m_day + 10 * kHour);
        // Two more hours reach 12:00, the end of block 0. The run moves to the break block, so the
        // timer re-armed itself after firing.
        m_clock->advance(2 * kHour);
        run = stored();
        QCOMPARE(run.currentState, ActivePlanState::breakTime);
        QCOMPARE(run.currentBlockIndex, 1);
    }

    void boundaries_data()
    {
        QTest::addColumn<qint64>("now");
        QTest::addColumn<int>("storedIndex");
        // Rows with -1 expect nextPlannerBoundaryMs to return nullopt.
        QTest::addColumn<qint64>("boundary"); // -1: none
        QTest::newRow("before the first block") << 9 * kHour << 0 << 10 * kHour;
        QTest::newRow("inside the current block") << 11 * kHour << 0 << 12 * kHour;
        // Index 99 is past the three blocks. At 13:00 the boundary is the last block's end, 14:30.
        QTest::newRow("index beyond the blocks uses the last") << 13 * kHour << 99 << 14 * kHour + 30 * kMinute;
        // Index 0 is stale at 12:10 because block 0 ended at 12:00. The walk skips it and returns
        // the break's end, 12:30.
        QTest::newRow("stale index walks the blocks") << 12 * kHour + 10 * kMinute << 0 << 12 * kHour + 30 * kMinute;
        QTest::newRow("after the last block") << 15 * kHour << 2 << qint64(-1);
    }
    void boundaries()
    {
        QFETCH(qint64, now);
        QFETCH(int, storedIndex);
        QFETCH(qint64, boundary);
        ActiveDayPlan run = plan(m_day);
        run.currentBlockIndex = storedIndex;
        const auto next = PlannerTimer::nextPlannerBoundaryMs(run, m_day + now);
        QCOMPARE(next.has_value(), boundary >= 0);
        if (next) QCOMPARE(*next, m_day + boundary);
    }

    void stoppedPlanIsNeitherChangedNorTimed()
    {
        setTime(11 * kHour);
        ActiveDayPlan run = plan(m_day);
        run.currentState = ActivePlanState::stopped;
        run.stoppedAtMs = m_day + 10 * kHour;
        // A stopped run comes back equal in every field, updatedAtMs included.
        QCOMPARE(PlannerTimer::derivePlannerState(run, m_day + 11 * kHour), run);
        // Starting a stopped run still succeeds and stores it as given, but no timer is armed.
        QVERIFY(TestAsync::run(SystemController::startPlannedDayTimer(run.toJson())));
        QVERIFY(!PlannerTimer::isArmed());
        QCOMPARE(stored(), run);
    }

    void unchangedDerivationKeepsUpdatedAt()
    {
        ActiveDayPlan run = plan(m_day);
        run.currentState = ActivePlanState::study;
        run.startedAtMs = m_day + 10 * kHour;
        run.updatedAtMs = 42;
        // At 11:00 the derived state matches the stored one (study, block 0), so updatedAtMs keeps
        // its value of 42 instead of taking the current time.
        QCOMPARE(PlannerTimer::derivePlannerState(run, m_day + 11 * kHour).updatedAtMs, 42);
    }

    void passedWhileClosedIsCompletedAtTheRefresh()
    {
        ActiveDayPlan run = plan(m_day);
        run.currentState = ActivePlanState::study;
        run.startedAtMs = m_day + 10 * kHour;
        // Saved directly with no timer armed, which is how a run stands when the program was
        // closed.
        TestAsync::run(DayPlannerStore::saveActiveRun(run));
        setTime(16 * kHour);
        // The call returns nothing pending, yet it refreshes the stored run. At 16:00 every block
        // is over, so the run is completed at the refresh time.
        QVERIFY(!TestAsync::run(SystemController::consumePendingPlannerStop()));
        const ActiveDayPlan refreshed = stored();
        QCOMPARE(refreshed.currentState, ActivePlanState::completed);
        QCOMPARE(refreshed.completedAtMs, std::optional<qint64>(m_day + 16 * kHour));
        QVERIFY(!PlannerTimer::isArmed());
    }

    void stopLeavesTheStoredPlan()
    {
        setTime(11 * kHour);
        QVERIFY(TestAsync::run(SystemController::startPlannedDayTimer(plan(m_day).toJson())));
        // Stopping disarms the timer and freezes the run as it was at 11:00; passing 12:00
        // afterwards changes nothing.
        TestAsync::run(SystemController::stopPlannedDayTimer());
        QVERIFY(!PlannerTimer::isArmed());
        m_clock->advance(2 * kHour);
        QCOMPARE(stored().currentState, ActivePlanState::study);
        QCOMPARE(stored().currentBlockIndex, 0);
    }

    void distantBoundaryIsReachedByDailySteps()
    {
        // The first block starts 49 hours after 09:00 today. After 24 hours the timer is still
        // armed and the run still waits, and after 49 it is studying.
        ActiveDayPlan run = plan(m_day + 2 * 24 * kHour);
        setTime(9 * kHour);
        QVERIFY(TestAsync::run(SystemController::startPlannedDayTimer(run.toJson())));
        m_clock->advance(24 * kHour);
        QVERIFY(PlannerTimer::isArmed());
        QCOMPARE(stored().currentState, ActivePlanState::waiting);
        m_clock->advance(25 * kHour);
        QCOMPARE(stored().currentState, ActivePlanState::study);
    }

    void unreadableOrEmptyRunsAreRefused_data()
    {
        QTest::addColumn<QJsonObject>("json");
        // The times of plan(0) do not matter here; each row breaks only the JSON shape: a
        // whitespace-only id, an empty block array, or blocks that are not an array.
        QJsonObject noId = plan(0).toJson();
        noId.insert("run_id", "  ");
        QJsonObject noBlocks = plan(0).toJson();
        noBlocks.insert("blocks", QJsonArray());
        QJsonObject broken = plan(0).toJson();
        broken.insert("blocks", "nope");
        QTest::newRow("no run id") << noId;
        QTest::newRow("no blocks") << noBlocks;
        QTest::newRow("unreadable") << broken;
    }
    void unreadableOrEmptyRunsAreRefused()
    {
        QFETCH(QJsonObject, json);
        QVERIFY(!TestAsync::run(SystemController::startPlannedDayTimer(json)));
        // A refused run leaves nothing behind: no stored run, no armed timer and no pending
        // completed session.
        QVERIFY(!TestAsync::run(DayPlannerStore::loadActiveRun()));
        QVERIFY(!PlannerTimer::isArmed());
        QVERIFY(!TestAsync::run(SystemController::consumePendingCompletedSession()));
    }
};

QTEST_GUILESS_MAIN(SystemControllerPlannerTest)
#include "tst_planner_timer.moc"
