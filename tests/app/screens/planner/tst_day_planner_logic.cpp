/*
 * Unit tests for the day planner's logic, run against a TestClock set to a fixed day in local
 * time. Each test builds a draft, gets blocks from DayPlannerStore::generateBlocks and passes them
 * to the planner functions. The checks cover label and window text, whether a draft matches a held
 * run, the start decision and its message for the screen and hub variants, block edits applied
 * through applyCustomPreview, minute parsing and break caps, when a remote run may replace a local
 * one, and the quick card's view model. Only the clock is shared: init creates it before each test
 * and cleanup drops it.
 */
#include "screens/planner/day_planner_logic.h"
#include "services/stores/day_planner_store.h"
#include "support/test_clock.h"

#include <QJsonArray>
#include <QTest>
#include <memory>

using namespace ostrel;
using namespace ostrel::DayPlanner;

namespace {

// Every timestamp in helpers and expectations falls on or next to this day, so the scheduledDate
// check compares against its key.
const QDate kToday(2026, 3, 4);

// Local wall-clock time on kToday shifted by days, in epoch milliseconds; at(18, 0, 1) is 18:00 on
// the next day and is used for ends that cross midnight.
qint64 at(int hour, int minute, int days = 0)
{
    return QDateTime(kToday.addDays(days), QTime(hour, minute), Qt::LocalTime).toMSecsSinceEpoch();
}

// Start and end are minutes after midnight, so 420 is 07:00 and 1200 is 20:00, as the 06:00 start
// row's "scheduled for 7:00 AM" confirms; all other fields keep the DayPlanDraft defaults.
DayPlanDraft draftOf(int start, int end, int study, int brk)
{
    DayPlanDraft d;
    d.startMinutes = start;
    d.endMinutes = end;
    d.studyMinutes = study;
    d.breakMinutes = brk;
    return d;
}

// Window text of each block in list order, used to read the first window of a re-indexed slice.
QStringList windows(const QList<DayPlanBlock>& blocks)
{
    QStringList out;
    for (const DayPlanBlock& b : blocks) out << formatBlockWindow(b);
    return out;
}

} // namespace

class TestDayPlannerLogic : public QObject {
    Q_OBJECT

    std::unique_ptr<TestClock> m_clock;

private slots:
    // The clock is rebuilt at 10:00 before every test, so a setNow in one test never leaks into
    // the next.
    void init() { m_clock = std::make_unique<TestClock>(at(10, 0)); }
    void cleanup() { m_clock.reset(); }

    void blockTexts_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("isBreak");
        QTest::addColumn<QString>("label");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<QString>("shownLabel");
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("minutes");
        QTest::newRow("generated label") << 2 << false << "Study 2" << at(9, 30) << at(11, 30) << "Study 2"
                                         << "9:30 AM - 11:30 AM" << 120;
        // With no label the shown name comes from the position: index 3 of a break gives "Break
        // 4", the index plus one after the type's word.
        QTest::newRow("no label numbers by position") << 3 << true << "" << at(11, 30) << at(12, 0) << "Break 4"
                                                      << "11:30 AM - 12:00 PM" << 30;
        // A label of only spaces counts as none, so a study block at index 0 shows "Study 1".
        QTest::newRow("blank label") << 0 << false << "   " << at(7, 0) << at(9, 0) << "Study 1"
                                     << "7:00 AM - 9:00 AM" << 120;
        QTest::newRow("label trimmed") << 1 << false << "  Deep work " << at(7, 0) << at(7, 45) << "Deep work"
                                       << "7:00 AM - 7:45 AM" << 45;
        // 19:00 to 18:00 on the next day is 23 hours, 1380 minutes, and the window text marks the
        // end with "(+1 day)".
        QTest::newRow("end on the next day") << 9 << true << "Break 5" << at(19, 0) << at(18, 0, 1) << "Break 5"
                                             << "7:00 PM - 6:00 PM (+1 day)" << 1380;
        // Two full days would be 2880 minutes; the length is capped at 1440 and the window text
        // still says only "(+1 day)".
        QTest::newRow("over a day clamps") << 0 << false << "Long" << at(0, 0) << at(0, 0, 2) << "Long"
                                           << "12:00 AM - 12:00 AM (+1 day)" << 1440;
    }

    void blockTexts()
    {
        QFETCH(int, index);
        QFETCH(bool, isBreak);
        QFETCH(QString, label);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        // An empty label column becomes nullopt so that the position fallback is exercised; 5 is
        // the block's warning lead.
        DayPlanBlock b{index, isBreak ? PlanBlockType::breakTime : PlanBlockType::study, start, end, 5,
            label.isEmpty() ? std::nullopt : std::optional<QString>(label)};
        QTEST(displayBlockLabel(b), "shownLabel");
        QTEST(formatBlockWindow(b), "window");
        QTEST(blockDurationMinutes(b), "minutes");
    }

    void textsFallBackOnlyWhereNoTableHasTheKey()
    {
        // No table has these: the built-in English shows.
        QCOMPARE(text("planner_today_plan"), QStringLiteral("Today's plan"));
        // Placeholders in braces are filled from the map by key.
        QCOMPARE(plannerTextFormat("planner_scheduled", "Plan scheduled for {time}.", {{"time", "7:00 AM"}}),
            QStringLiteral("Plan scheduled for 7:00 AM."));
        // The table's English wins over the fallback.
        QCOMPARE(text("planner_invalid_schedule"),
            QStringLiteral("This schedule does not fit a full study block. Adjust the timings and try again."));
        // Zero templates gives an empty string rather than "0 templates"; one takes the singular.
        QCOMPARE(templateCountText(0), QString());
        QCOMPARE(templateCountText(1), QStringLiteral("1 template"));
        QCOMPARE(templateCountText(3), QStringLiteral("3 templates"));
    }

    void draftMatching_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("matches");
        // The change column names the edit made after the run is taken; an empty value leaves
        // draft and blocks as they were.
        QTest::newRow("same") << "" << true;
        QTest::newRow("name padded") << "name padded" << true;
        QTest::newRow("block indexes and leads") << "indexes" << true;
        QTest::newRow("label") << "label" << false;
        QTest::newRow("block end") << "block end" << false;
        QTest::newRow("one block fewer") << "fewer" << false;
        QTest::newRow("warning lead") << "warning" << false;
        QTest::newRow("do not disturb") << "dnd" << false;
        QTest::newRow("format") << "format" << false;
    }

    void draftMatching()
    {
        QFETCH(QString, change);
        DayPlanDraft draft;
        draft.name = QStringLiteral("Exams");
        // Default draft: a 10:15 start lands inside a block, so the outcome is Start and the run
        // holds these blocks.
        QList<DayPlanBlock> preview = DayPlannerStore::generateBlocks(draft);
        const PlanStartDecision decision
            = decidePlanStart(draft, preview, std::nullopt, at(10, 15), PlanStartVariant::screen());
        QVERIFY(decision.outcome == PlanStartDecision::Outcome::Start);
        ActiveDayPlan run = decision.run;
        // Edits that still match: the name is compared after trimming, and block indexes and
        // per-block warning leads are ignored. Label, block times, block count, the draft's
        // warning lead, do-not-disturb and display format all break the match.
        if (change == "name padded") draft.name = QStringLiteral(" Exams ");
        if (change == "indexes")
            for (DayPlanBlock& b : preview) {
                b.blockIndex += 7;
                b.warningLeadMinutes = 15;
            }
        if (change == "label") preview[1].label = QStringLiteral("Lunch");
        // preview[9] is the tenth and last block of the default plan.
        if (change == "block end") preview[9].endsAtMs += 60'000;
        if (change == "fewer") preview.removeLast();
        if (change == "warning") draft.warningLeadMinutes = 10;
        if (change == "dnd") draft.dndEnabled = true;
        if (change == "format") draft.displayFormat = PlanDisplayFormat::stacked;
        QTEST(draftMatchesActiveRun(draft, preview, run), "matches");
        // The button reads Resume when the draft matches the held run, Restart when it differs,
        // and Start when no run is held.
        QCOMPARE(startButtonLabel(draft, preview, run),
            draftMatchesActiveRun(draft, preview, run) ? QStringLiteral("Resume plan")
                                                       : QStringLiteral("Restart plan"));
        QCOMPARE(startButtonLabel(draft, preview, std::nullopt), QStringLiteral("Start plan"));
    }

    // Starting the default plan (07:00 to 20:00, 120/30) at various times, and a window without a block.
    void startDecision_data()
    {
        QTest::addColumn<qint64>("now");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("study");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("started");
        QTest::addColumn<QString>("message");
        const int startOutcome = int(PlanStartDecision::Outcome::Start);
        const int invalid = int(PlanStartDecision::Outcome::InvalidSchedule);
        const int over = int(PlanStartDecision::Outcome::AlreadyOver);
        // Before the first block the run waits at index 0 with no start time, and the message
        // names the first block's start.
        QTest::newRow("06:00 waits") << at(6, 0) << 420 << 1200 << 120 << startOutcome << 0 << "waiting" << false
                                     << "Plan scheduled for 7:00 AM.";
        // Default blocks alternate: 07:00–09:00 Study 1 at index 0, 09:00–09:30 Break 1 at 1,
        // 09:30–11:30 Study 2 at 2, so 10:15 gives index 2 and 09:10 gives index 1.
        QTest::newRow("10:15 in Study 2")
            << at(10, 15) << 420 << 1200 << 120 << startOutcome << 2 << "study" << true << "Plan started.";
        QTest::newRow("09:10 in Break 1")
            << at(9, 10) << 420 << 1200 << 120 << startOutcome << 1 << "break" << true << "Plan started.";
        // Still inside the 07:00–20:00 window, but Break 5 ended at 19:30 and nothing is left to
        // run, so the outcome is an invalid schedule rather than over.
        QTest::newRow("19:45 after the last block") << at(19, 45) << 420 << 1200 << 120 << invalid << 0 << "" << false
                                                    << "This schedule does not fit a full study block. Adjust the "
                                                       "timings and try again.";
        // Past the 20:00 end of the window the plan counts as over for today.
        QTest::newRow("20:30 over") << at(20, 30) << 420 << 1200 << 120 << over << 0 << "" << false
                                    << "This plan is already over for today. Pick a later time window.";
        // 09:00 to 10:00 is 60 minutes, too short for a 120-minute study block, so no block is
        // generated at all.
        QTest::newRow("no block fits") << at(8, 0) << 540 << 600 << 120 << invalid << 0 << "" << false
                                       << "This schedule does not fit a full study block. Adjust the timings and try "
                                          "again.";
        // 22:00 to 06:00 with 60/30 gives Study 1 22:00–23:00, Break 1 23:00–23:30 and Study 2
        // 23:30–00:30, so 23:59 lands on index 2.
        QTest::newRow("overnight window not over at 05:00")
            << at(23, 59) << 1320 << 360 << 60 << startOutcome << 2 << "study" << true << "Plan started.";
    }

    void startDecision()
    {
        QFETCH(qint64, now);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(int, study);
        QFETCH(int, outcome);
        m_clock->setNow(now);
        const DayPlanDraft draft = draftOf(start, end, study, 30);
        const QList<DayPlanBlock> blocks = DayPlannerStore::generateBlocks(draft);
        const PlanStartDecision d = decidePlanStart(draft, blocks, std::nullopt, now, PlanStartVariant::screen());
        QCOMPARE(int(d.outcome), outcome);
        QTEST(planStartMessage(d, true, draft, PlanStartVariant::screen()), "message");
        // Only a Start outcome carries a run whose fields are worth checking.
        if (d.outcome != PlanStartDecision::Outcome::Start) return;
        QTEST(d.run.currentBlockIndex, "index");
        QTEST(d.run.currentState.wire(), "state");
        QTEST(d.run.startedAtMs.has_value(), "started");
        // A run that starts inside a block takes the decision time as its start time.
        if (d.run.startedAtMs) QCOMPARE(*d.run.startedAtMs, now);
        QCOMPARE(d.run.runId.size(), 36);
        QCOMPARE(d.run.scheduledDate, QStringLiteral("2026-03-04"));
        // The run keeps the given blocks unchanged.
        QCOMPARE(d.run.blocks, blocks);
        QCOMPARE(d.run.createdAtMs, now);
        QCOMPARE(d.run.updatedAtMs, now);
        QCOMPARE(d.run.unlockWindowSeconds, 300);
        // A fresh screen run has no template, end, stop or unlock time.
        QVERIFY(!d.run.templateId && !d.run.completedAtMs && !d.run.stoppedAtMs && !d.run.unlockUntilMs);
        // A timer that did not start is all the message says.
        QCOMPARE(planStartMessage(d, false, draft, PlanStartVariant::screen()),
            QStringLiteral("Plan saved, but Ostrel could not start the native timer overlay yet."));
    }

    // The hub card resumes a held run of today and makes a new one otherwise.
    void hubStart_data()
    {
        // The held column names the state forced onto a run held before the hub start; an empty
        // value holds nothing.
        QTest::addColumn<QString>("held");
        QTest::addColumn<bool>("resumed");
        QTest::newRow("nothing held") << "" << false;
        QTest::newRow("study of today") << "study" << true;
        QTest::newRow("waiting of today") << "waiting" << true;
        QTest::newRow("yesterday") << "yesterday" << false;
        QTest::newRow("completed today") << "completed" << false;
        QTest::newRow("stopped today") << "stopped" << false;
        QTest::newRow("no blocks") << "empty" << false;
    }

    void hubStart()
    {
        QFETCH(QString, held);
        QFETCH(bool, resumed);
        // The draft turns do-not-disturb on so that the run's flag shows whether it came from the
        // draft or from the held run.
        DayPlanDraft draft = draftOf(420, 1200, 120, 30);
        draft.dndEnabled = true;
        const QList<DayPlanBlock> blocks = DayPlannerStore::generateBlocks(draft);
        std::optional<ActiveDayPlan> run;
        if (!held.isEmpty()) {
            // The held run is made at 07:30 in Study 1 by the screen variant, then given a fixed
            // id so that a resumed run can be told apart from a new one.
            const PlanStartDecision first
                = decidePlanStart(draft, blocks, std::nullopt, at(7, 30), PlanStartVariant::screen());
            run = first.run;
            run->runId = QStringLiteral("held-run");
            run->startedAtMs = at(7, 30);
            if (held == "yesterday") run->scheduledDate = QStringLiteral("2026-03-03");
            if (held == "completed") run->currentState = ActivePlanState::completed;
            if (held == "stopped") run->currentState = ActivePlanState::stopped;
            if (held == "waiting") {
                run->currentState = ActivePlanState::waiting;
                // A waiting run has no start time yet, so a resume must give it one.
                run->startedAtMs.reset();
            }
            if (held == "empty") run->blocks.clear();
        }
        // At 10:15 a resumed run and a new run are both in Study 2 at index 2 and stamped with the
        // current time.
        const PlanStartDecision d = decidePlanStart(draft, blocks, run, at(10, 15), PlanStartVariant::hub());
        QVERIFY(d.outcome == PlanStartDecision::Outcome::Start);
        QCOMPARE(d.resumed, resumed);
        // Reporting a resume and keeping the held id always go together.
        QCOMPARE(d.run.runId == QStringLiteral("held-run"), resumed);
        QCOMPARE(d.run.currentBlockIndex, 2);
        QCOMPARE(d.run.currentState, ActivePlanState(ActivePlanState::study));
        QCOMPARE(d.run.updatedAtMs, at(10, 15));
        // A start time the held run has stays; a new or not yet started run starts now.
        QCOMPARE(*d.run.startedAtMs, resumed && held == "study" ? at(7, 30) : at(10, 15));
        // A resumed run keeps its own flags; a new hub run takes the draft's do-not-disturb.
        QCOMPARE(d.run.dndEnabled, !resumed);
        // The hub says "started" also while a plan waits.
        QCOMPARE(planStartMessage(d, true, draft, PlanStartVariant::hub()), QStringLiteral("Plan started."));
    }

    void overForToday_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<qint64>("windowEnd");
        // For 22:00 to 06:00, today's window opens at 22:00 and closes at 06:00 the day after,
        // at(6, 0, 2), so 06:30 is not over; every block from the day before is already past,
        // which gives an invalid schedule.
        QTest::newRow("overnight window, 06:30")
            << 1320 << 360 << at(6, 30, 1) << int(PlanStartDecision::Outcome::InvalidSchedule) << at(6, 0, 2);
        // For 07:00 to 20:00, today's window closes at 20:00 on the same day, and 21:00 is past
        // it, so the plan is over.
        QTest::newRow("day window, 21:00")
            << 420 << 1200 << at(21, 0, 1) << int(PlanStartDecision::Outcome::AlreadyOver) << at(20, 0, 1);
        // 19:45 is before 20:00, so the plan is not over, but no block from the day before still
        // lies ahead.
        QTest::newRow("day window, 19:45")
            << 420 << 1200 << at(19, 45, 1) << int(PlanStartDecision::Outcome::InvalidSchedule) << at(20, 0, 1);
    }

    // Blocks made yesterday (a screen left open past midnight) are over today; whether the plan is over
    // for today or only fits no block is judged on today's window, which for an end at or before the
    // start runs into the next day.
    void overForToday()
    {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(qint64, now);
        QFETCH(int, outcome);
        // The blocks use a 90/60 cycle and are generated before the clock moves, so they belong to
        // the earlier day.
        const DayPlanDraft draft = draftOf(start, end, 90, 60);
        const QList<DayPlanBlock> yesterdays = DayPlannerStore::generateBlocks(draft);
        m_clock->setNow(now);
        QTEST(todayWindowEndMs(draft, now), "windowEnd");
        QCOMPARE(
            int(decidePlanStart(draft, yesterdays, std::nullopt, now, PlanStartVariant::screen()).outcome), outcome);
    }

    void edits()
    {
        const DayPlanDraft draft = draftOf(420, 1200, 120, 30);
        const QList<DayPlanBlock> blocks = DayPlannerStore::generateBlocks(draft);

        // Study 2 (09:30 to 11:30) set to 60 minutes: every later block moves an hour earlier.
        const auto resized = resizedBlocks(blocks, 2, 60);
        QVERIFY(resized);
        // applyCustomPreview rebuilds the draft's window from the first start to the last end; the
        // study length stays 120 although block 2 is now 60 minutes.
        CustomPreview p = applyCustomPreview(draft, *resized);
        QCOMPARE(formatBlockWindow(p.blocks[2]), QStringLiteral("9:30 AM - 10:30 AM"));
        // Break 5 moves from 19:00–19:30 to 18:00–18:30, so the window ends at 6:30 PM.
        QCOMPARE(formatBlockWindow(p.blocks[9]), QStringLiteral("6:00 PM - 6:30 PM"));
        QCOMPARE(windowText(p.draft.startMinutes, p.draft.endMinutes), QStringLiteral("7:00 AM - 6:30 PM"));
        QCOMPARE(p.draft.studyMinutes, 120);
        // An index beyond the ten blocks gives nullopt instead of a list.
        QVERIFY(!resizedBlocks(blocks, 42, 60));

        // Plan start 08:15: all ten blocks 75 minutes later.
        p = applyCustomPreview(draft, shiftedToStart(blocks, QTime(8, 15)));
        QCOMPARE(p.blocks.size(), 10);
        for (qsizetype i = 0; i < blocks.size(); ++i)
            QCOMPARE(p.blocks[i].startsAtMs - blocks[i].startsAtMs, 75 * 60'000LL);
        // The end comes from the last block, 19:30 plus 75 minutes giving 20:45, not from the old
        // 20:00 window end.
        QCOMPARE(windowText(p.draft.startMinutes, p.draft.endMinutes), QStringLiteral("8:15 AM - 8:45 PM"));
        // An earlier start moves the plan earlier on the same day, with no wrap.
        p = applyCustomPreview(draft, shiftedToStart(blocks, QTime(0, 30)));
        // 00:30 is earlier than 07:00, yet the blocks stay on kToday.
        QCOMPARE(formatBlockWindow(p.blocks[0]), QStringLiteral("12:30 AM - 2:30 AM"));

        // Plan end: 19:10 cuts Break 5; 18:00 ends it the next day.
        QCOMPARE(formatBlockWindow(withPlanEnd(blocks, QTime(19, 10)).last()), QStringLiteral("7:00 PM - 7:10 PM"));
        // 18:00 comes before Break 5's 19:00 start, so the end is placed on the next day rather
        // than before the start.
        p = applyCustomPreview(draft, withPlanEnd(blocks, QTime(18, 0)));
        QCOMPARE(formatBlockWindow(p.blocks.last()), QStringLiteral("7:00 PM - 6:00 PM (+1 day)"));
        QCOMPARE(p.blocks.last().endsAtMs, at(18, 0, 1));

        // Rename: an empty name falls back to the position; names are trimmed.
        const auto unnamed = renamedBlocks(blocks, 3, QString());
        QVERIFY(unnamed);
        p = applyCustomPreview(draft, *unnamed);
        QVERIFY(!p.blocks[3].label);
        QCOMPARE(displayBlockLabel(p.blocks[3]), QStringLiteral("Break 4"));
        p = applyCustomPreview(draft, *renamedBlocks(blocks, 0, QStringLiteral("  Reading  ")));
        QCOMPARE(*p.blocks[0].label, QStringLiteral("Reading"));

        // Applying re-indexes and gives every block the draft's warning lead.
        QList<DayPlanBlock> shuffled = blocks.mid(2, 3);
        DayPlanDraft leadDraft = draft;
        leadDraft.warningLeadMinutes = 15;
        p = applyCustomPreview(leadDraft, shuffled);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(p.blocks[i].blockIndex, i);
            QCOMPARE(p.blocks[i].warningLeadMinutes, 15);
        }
        // Re-indexing leaves the times alone: the first block is still Study 2's 09:30–11:30.
        QCOMPARE(windows(p.blocks).first(), QStringLiteral("9:30 AM - 11:30 AM"));
    }

    void customMinutes_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("minutes"); // 0: nothing
        // Zero, negative, fractional, non-numeric and empty input all give no value, which
        // value_or(0) maps to 0.
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("letters") << "abc" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("negative") << "-5" << 0;
        QTest::newRow("fraction") << "12.5" << 0;
        QTest::newRow("spaces") << " 45 " << 45;
        // Values above 720 are clamped to 720, and so is a number too large for an int, rather
        // than being rejected.
        QTest::newRow("above the range") << "900" << 720;
        QTest::newRow("huge") << "99999999999" << 720;
        QTest::newRow("one") << "1" << 1;
    }

    void customMinutes()
    {
        QFETCH(QString, input);
        QFETCH(int, minutes);
        // customMinutes returns an optional, and no value reads as 0 here.
        QCOMPARE(DayPlanner::customMinutes(input).value_or(0), minutes);
    }

    void draftCaps()
    {
        // A study chip takes the break down with it, silently.
        const DayPlanDraft study25 = withStudy(draftOf(420, 1200, 120, 30), 25);
        QCOMPARE(study25.breakMinutes, 25);
        QCOMPARE(cappedDraft(study25).second, false);
        // The break choices offered for a 25-minute study block stop at 20.
        QCOMPARE(breakChoicesFor(25), (QList<int>{5, 10, 15, 20}));
        // A template with a longer break is capped, and the cap is reported.
        const auto [capped, changed] = cappedDraft(draftOf(420, 1200, 25, 45));
        QVERIFY(changed);
        QCOMPARE(capped.breakMinutes, 25);
    }

    void remoteReplace_data()
    {
        QTest::addColumn<bool>("hasLocal");
        QTest::addColumn<qint64>("localUpdated");
        QTest::addColumn<qint64>("remoteUpdated");
        QTest::addColumn<QStringList>("queued");
        QTest::addColumn<bool>("replace");
        // Remote replaces local when there is no local run or when its updatedAtMs is at least as
        // new; a queued operation for either run's id prevents the replacement, while other ids do
        // not.
        QTest::newRow("no local run") << false << 0LL << 100LL << QStringList() << true;
        QTest::newRow("newer remote") << true << 100LL << 200LL << QStringList() << true;
        QTest::newRow("same age") << true << 100LL << 100LL << QStringList() << true;
        QTest::newRow("older remote") << true << 200LL << 100LL << QStringList() << false;
        QTest::newRow("stop of the remote run queued") << false << 0LL << 300LL << QStringList{"remote"} << false;
        QTest::newRow("start of the local run queued") << true << 100LL << 300LL << QStringList{"local"} << false;
        QTest::newRow("other run queued") << true << 100LL << 300LL << QStringList{"other"} << true;
    }

    void remoteReplace()
    {
        QFETCH(bool, hasLocal);
        QFETCH(qint64, localUpdated);
        QFETCH(qint64, remoteUpdated);
        QFETCH(QStringList, queued);
        ActiveDayPlan remote;
        remote.runId = QStringLiteral("remote");
        remote.updatedAtMs = remoteUpdated;
        std::optional<ActiveDayPlan> local;
        if (hasLocal) {
            local = ActiveDayPlan{};
            local->runId = QStringLiteral("local");
            local->updatedAtMs = localUpdated;
        }
        QList<QJsonObject> operations;
        for (const QString& id : queued)
            operations.append({{"type", "planner_stop"}, {"payload", QJsonObject{{"run_id", id}}}});
        QCOMPARE(queuedRunIds(operations), queued);
        QTEST(remoteRunMayReplace(remote, local, queuedRunIds(operations)), "replace");
    }

    // A stored queue of 120,000 operations, each run twice: its run ids once each, in order, in one pass. The
    // ids are long and differ only at their end, so a scan of the ids per operation compares each in full
    // and would not end within the suite's time.
    void queuedRunIdsOfALargeQueue()
    {
        // 60,000 ids share a 1000-character prefix and each is queued twice, 120,000 operations in
        // all; the expected list is the ids in first-seen order without repeats.
        constexpr int kDistinct = 60'000;
        const QString common(1000, QLatin1Char('r'));
        QStringList expected;
        for (int i = 0; i < kDistinct; ++i) expected << common + QString::number(i);
        QList<QJsonObject> operations;
        for (int round = 0; round < 2; ++round)
            for (const QString& id : std::as_const(expected))
                operations.append({{"type", "planner_stop"}, {"payload", QJsonObject{{"run_id", id}}}});
        QCOMPARE(queuedRunIds(operations), expected);
    }

    void quickCard_data()
    {
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("blocksLine");
        QTest::addColumn<QString>("more");
        // 07:00 with 60/30 cycles: the fifth study block ends at 14:00.
        QTest::newRow("five study blocks") << 840 << 3 << "5 study blocks planned today"
                                           << "+2 more blocks";
        // End at 11:30: study blocks start at 07:00, 08:30 and 10:00, so all three show and there
        // is no "more" line.
        QTest::newRow("three") << 690 << 3 << "3 study blocks planned today"
                               << "";
        // End at 07:30: a 60-minute block cannot fit in 30 minutes, so there are no rows and the
        // summary falls back to the no-saved-day text.
        QTest::newRow("none") << 450 << 0 << "0 study blocks planned today"
                              << "";
    }

    void quickCard()
    {
        QFETCH(int, end);
        // With no held run the card reads "Saved plan" and "Start plan".
        const QuickCardView v = quickCardView(draftOf(420, end, 60, 30), std::nullopt);
        QTEST(int(v.rows.size()), "rows");
        QTEST(v.blocksLine, "blocksLine");
        QTEST(v.moreBlocks, "more");
        QCOMPARE(v.stateLabel, QStringLiteral("Saved plan"));
        QCOMPARE(v.startLabel, QStringLiteral("Start plan"));
        if (v.rows.isEmpty()) {
            QCOMPARE(v.summary, QStringLiteral("No saved day yet. Set one up once and Ostrel keeps it ready here."));
        } else {
            QCOMPARE(v.rows.first().window, QStringLiteral("7:00 AM - 8:00 AM"));
            QCOMPARE(v.rows.first().length, QStringLiteral("1h"));
        }
        // A default-built ActiveDayPlan counts as a held plan ("Plan active", "Resume plan"), and
        // the default draft runs 07:00–20:00 with 2h/30m and a 5-minute lead.
        const QuickCardView def = quickCardView(DayPlanDraft{}, ActiveDayPlan{});
        QCOMPARE(def.summary, QStringLiteral("7:00 AM - 8:00 PM  |  2h focus / 30m break"));
        QCOMPARE(def.warningLine, QStringLiteral("Warning: 5 min before switches"));
        QCOMPARE(def.stateLabel, QStringLiteral("Plan active"));
        QCOMPARE(def.startLabel, QStringLiteral("Resume plan"));
    }
};

QTEST_MAIN(TestDayPlannerLogic)
#include "tst_day_planner_logic.moc"
