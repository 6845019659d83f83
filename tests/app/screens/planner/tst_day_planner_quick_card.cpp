/*
 * Widget tests for PlannerQuickCard as the hub shows it, each on a fresh TempPreferences store, a
 * LoopbackBackend set as the only API base URL, and a UiHarness window, with one TestClock for the
 * whole case. Drafts and held runs are written through DayPlannerStore first; showCard then builds
 * the card, awaits its reload and renders a frame, and pressStart clicks start and waits for the
 * started signal or a snack. cleanup drops the harness, cancels PlannerTimer and restores the
 * platform hooks and URL override so that nothing carries over.
 */
#include "config/app_config.h"
#include "l10n/app_i18n.h"
#include "screens/planner/day_planner_logic.h"
#include "screens/planner/planner_quick_card.h"
#include "services/platform/planner_timer.h"
#include "services/stores/day_planner_store.h"
#include "support/async_test.h"
#include "support/loopback_backend.h"
#include "support/temp_preferences.h"
#include "support/test_clock.h"
#include "support/ui_harness.h"
#include "widgets/app_style.h"
#include "widgets/page_scaffold.h"
#include "widgets/snack_host.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace ostrel;

namespace {

const QDate kToday(2026, 3, 4);

// Local time on kToday shifted by days; at(8, 0, -1) is used to make a run held from the day
// before.
qint64 at(int hour, int minute, int days = 0)
{
    return QDateTime(kToday.addDays(days), QTime(hour, minute), Qt::LocalTime).toMSecsSinceEpoch();
}

// Start and end are minutes after midnight: 420 is 07:00, 840 is 14:00.
DayPlanDraft draftOf(int start, int end, int study, int brk)
{
    DayPlanDraft d;
    d.startMinutes = start;
    d.endMinutes = end;
    d.studyMinutes = study;
    d.breakMinutes = brk;
    return d;
}

} // namespace

class TestDayPlannerQuickCard : public QObject {
    Q_OBJECT

    std::unique_ptr<TestClock> m_clock;
    // Preferences, backend and harness are all rebuilt in init for each test.
    std::unique_ptr<TempPreferences> m_prefs;
    std::unique_ptr<LoopbackBackend> m_backend;
    std::unique_ptr<UiHarness> m_ui;

    // The card on a page of its own, as the hub shows it, loaded from the store.
    PlannerQuickCard* showCard()
    {
        // The card is parented to body, body goes into the page through scrollBody, and the page
        // is pushed onto the harness.
        auto* page = new PageScaffold(QStringLiteral("Tools"));
        auto* body = new QWidget();
        auto* column = new QVBoxLayout(body);
        auto* card = new PlannerQuickCard(AppI18n::t("tool_ostrel_timer"), QStringLiteral("timer"), body);
        column->addWidget(card);
        column->addStretch(1);
        page->setBody(PageScaffold::scrollBody(body, QMargins(Space::lg, Space::lg, Space::lg, Space::lg), 640));
        m_ui->push(page);
        // The reload is awaited before the first frame so that the card shows the stored draft and
        // run.
        TestAsync::run(card->reload());
        m_ui->frame();
        return card;
    }

    bool pressStart(PlannerQuickCard* card)
    {
        // The spy is attached before the click so that an emit during the click is still caught.
        QSignalSpy started(card, &PlannerQuickCard::started);
        uiClick(card->startButton());
        // A failed start shows only a snack, so either signal or snack ends the wait; the result
        // is false if neither appears before settle gives up.
        return UiHarness::settle([&]() { return !started.isEmpty() || !m_ui->snackTexts().isEmpty(); });
    }

private slots:
    // The clock is made once for the whole case; init sets it back to 10:15 before each test.
    void initTestCase() { m_clock = std::make_unique<TestClock>(at(10, 0)); }
    void cleanupTestCase() { m_clock.reset(); }

    void init()
    {
        m_clock->advance(60'000);
        m_clock->setNow(at(10, 15));
        m_prefs = std::make_unique<TempPreferences>();
        // A backend that would answer: the card must still not send anything.
        m_backend = std::make_unique<LoopbackBackend>();
        // The backend would answer and record any request, which startFromHub uses to check that
        // the card sent none.
        AppConfig::setApiBaseUrlsForTests(QStringList{m_backend->baseUrl()});
        m_ui = std::make_unique<UiHarness>(QSize(720, 720));
        m_ui->applyTheme(QStringLiteral("space_trial"), true);
    }

    void cleanup()
    {
        m_ui.reset();
        // A start can arm the timer and refusedTimer replaces a platform hook, so both are undone
        // before the next test.
        PlannerTimer::cancel();
        PlannerPlatform::current() = PlannerPlatform::defaults();
        AppConfig::setApiBaseUrlsForTests(std::nullopt);
        m_backend.reset();
        m_prefs.reset();
    }

    // A tap on the card folds it open and shut; its buttons do their own thing only.
    void tapTogglesButtonsDoNot()
    {
        // 07:00 to 14:00 with 60/30 gives five study blocks.
        TestAsync::run(DayPlannerStore::saveDraft(draftOf(420, 840, 60, 30)));
        auto* card = showCard();
        QSignalSpy edits(card, &PlannerQuickCard::editRequested);
        // The card starts folded, with its details hidden.
        QVERIFY(!card->details()->isVisible());
        auto* summary = card->findChild<QLabel*>("plannerCardSummary");
        QCOMPARE(summary->text(), QStringLiteral("7:00 AM - 2:00 PM  |  1h focus / 30m break"));
        uiClick(summary);
        QVERIFY(card->isExpanded());
        QVERIFY(card->details()->isVisible());
        // Five study blocks: three rows and the rest counted.
        QCOMPARE(
            card->findChild<QLabel*>("plannerCardBlocksLine")->text(), QStringLiteral("5 study blocks planned today"));
        // Rows are numbered from 0: Row2 is the third row, and no fourth exists.
        QVERIFY(card->findChild<QWidget*>("plannerCardRow2"));
        QVERIFY(!card->findChild<QWidget*>("plannerCardRow3"));
        QCOMPARE(card->findChild<QLabel*>("plannerCardMore")->text(), QStringLiteral("+2 more blocks"));

        // The edit button emits editRequested once and leaves the card unfolded.
        uiClick(card->editButton());
        QCOMPARE(edits.size(), 1);
        QVERIFY(card->isExpanded());
        // At 22:00 the 07:00–14:00 plan is past its end, so the start yields no run, and the press
        // still leaves the card open.
        m_clock->setNow(at(22, 0));
        uiClick(card->startButton());
        UiHarness::settle();
        QVERIFY(card->isExpanded());
        // A tap on the state label folds the card again.
        uiClick(card->findChild<QLabel*>("plannerCardState"));
        QVERIFY(!card->isExpanded());

        // A long press opens the planner instead of folding.
        QTest::mousePress(summary, Qt::LeftButton);
        // The hold is simulated by advancing the test clock by the long-press time between press
        // and release.
        m_clock->advance(PlannerQuickCard::kLongPressMs);
        QTest::mouseRelease(summary, Qt::LeftButton);
        QCOMPARE(edits.size(), 2);
        QVERIFY(!card->isExpanded());
    }

    void startFromHub_data()
    {
        QTest::addColumn<QString>("held");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<bool>("keepsRun");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("snack");
        // Columns: the kind of held run, the time of the press, the window, whether the run id is
        // kept, the stored state and the snack text.
        QTest::newRow("nothing held") << "" << at(10, 15) << 420 << 1200 << false << "study"
                                      << "Plan started.";
        QTest::newRow("today's run resumes") << "today" << at(10, 15) << 420 << 1200 << true << "study"
                                             << "Plan started.";
        // A held run from another day, or one already completed, is replaced by a new run.
        QTest::newRow("yesterday's run is replaced") << "yesterday" << at(10, 15) << 420 << 1200 << false << "study"
                                                     << "Plan started.";
        QTest::newRow("completed run is replaced") << "completed" << at(10, 15) << 420 << 1200 << false << "study"
                                                   << "Plan started.";
        // 06:00 is before 07:00, so the new run waits, yet the hub still says started.
        QTest::newRow("waiting still says started") << "" << at(6, 0) << 420 << 1200 << false << "waiting"
                                                    << "Plan started.";
        QTest::newRow("overnight window early in the day") << "" << at(5, 0) << 1320 << 360 << false << "waiting"
                                                           << "Plan started.";
        // Failing rows leave state empty, meaning that nothing new is stored.
        QTest::newRow("past the last block") << "" << at(19, 45) << 420 << 1200 << false << ""
                                             << "This schedule does not fit a full study block. Adjust the timings "
                                                "and try again.";
        QTest::newRow("over for today") << "" << at(20, 30) << 420 << 1200 << false << ""
                                        << "This plan is already over for today. Pick a later time window.";
    }

    // The hub's start: resumes today's run, otherwise makes one; never talks to the backend.
    void startFromHub()
    {
        QFETCH(QString, held);
        QFETCH(qint64, now);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(bool, keepsRun);
        QFETCH(QString, state);
        QFETCH(QString, snack);
        const DayPlanDraft draft = draftOf(start, end, 90, 60);
        TestAsync::run(DayPlannerStore::saveDraft(draft));
        std::optional<ActiveDayPlan> before;
        if (!held.isEmpty()) {
            // The held run is made at 08:00 today or the day before by the screen variant and
            // saved as the active run.
            m_clock->setNow(held == "yesterday" ? at(8, 0, -1) : at(8, 0));
            before = DayPlanner::decidePlanStart(draft, DayPlannerStore::generateBlocks(draft), std::nullopt,
                m_clock->nowMs(), DayPlanner::PlanStartVariant::screen())
                         .run;
            if (held == "completed") before->currentState = ActivePlanState::completed;
            TestAsync::run(DayPlannerStore::saveActiveRun(*before));
        }
        m_clock->setNow(now);
        auto* card = showCard();
        // Any stored run, even one from another day or a completed one, labels the button Resume
        // before it is pressed.
        QCOMPARE(
            card->startButton()->text(), held.isEmpty() ? QStringLiteral("Start plan") : QStringLiteral("Resume plan"));
        QVERIFY(pressStart(card));
        QCOMPARE(m_ui->snackTexts(), QStringList{snack});
        const std::optional<ActiveDayPlan> run = TestAsync::run(DayPlannerStore::loadActiveRun());
        if (state.isEmpty()) {
            // On a failed start the stored run is left as it was, here nullopt.
            QCOMPARE(run, before);
            return;
        }
        QVERIFY(run);
        QCOMPARE(run->currentState.wire(), state);
        // The run id is kept exactly when today's run is resumed.
        QCOMPARE(run->runId == (before ? before->runId : QString()), keepsRun);
        if (keepsRun) {
            QCOMPARE(run->startedAtMs, before->startedAtMs);
            QCOMPARE(run->createdAtMs, before->createdAtMs);
        } else {
            // A new run has a start time unless it waits, and its date key comes from the press
            // time.
            QCOMPARE(run->startedAtMs.has_value(), state != "waiting");
            QCOMPARE(run->scheduledDate, CalendarTime::dateKey(now));
        }
        QCOMPARE(card->activePlan(), run);
        QCOMPARE(card->startButton()->text(), QStringLiteral("Resume plan"));
        QCOMPARE(card->findChild<QLabel*>("plannerCardState")->text(), QStringLiteral("Plan active"));
        // The hub start arms the local timer without sending anything to the backend.
        QVERIFY(PlannerTimer::isArmed());
        QVERIFY(m_backend->requests().isEmpty());
    }

    void refusedTimer()
    {
        // The platform hook reports that the native timer did not start; cleanup restores the
        // defaults.
        PlannerPlatform::current().startPlannedDayTimer = [](QJsonObject) -> QCoro::Task<bool> { co_return false; };
        auto* card = showCard();
        QSignalSpy started(card, &PlannerQuickCard::started);
        QVERIFY(pressStart(card));
        QCOMPARE(
            m_ui->snackTexts(), QStringList{"Plan saved, but Ostrel could not start the native timer overlay yet."});
        // started is still emitted once, carrying false because the timer was refused.
        QCOMPARE(started.size(), 1);
        QCOMPARE(started.first().first().toBool(), false);
        // The run stays saved although the timer failed, so the button then reads Resume.
        QVERIFY(TestAsync::run(DayPlannerStore::loadActiveRun()));
        QCOMPARE(card->startButton()->text(), QStringLiteral("Resume plan"));
    }

    void gallery_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }

    void gallery()
    {
        QFETCH(bool, dark);
        m_ui->applyTheme(dark ? "space_trial" : "mono", dark);
        const QSize size(720, 720);
        auto* card = showCard();
        m_ui->shot(UiHarness::shotName("planner_card_collapsed", dark, size));
        card->setExpanded(true);
        m_ui->frame();
        m_ui->shot(UiHarness::shotName("planner_card_expanded", dark, size));
        QVERIFY(pressStart(card));
        // The clock moves past the snack's display time plus 100 ms, so the last shot is taken
        // after that span.
        m_clock->advance(SnackHost::kDisplayMs + 100);
        m_ui->frame();
        m_ui->shot(UiHarness::shotName("planner_card_resume", dark, size));
    }
};

QTEST_MAIN(TestDayPlannerQuickCard)
#include "tst_day_planner_quick_card.moc"
