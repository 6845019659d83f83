/*
 * Drives the day planner screen end to end through a UI harness, using a test clock, throwaway
 * preferences and a loopback HTTP backend. Each test function gets fresh preferences, backend and
 * UI from init(), and cleanup() takes them down in a fixed order. A test opens the screen, moves
 * the clock past the loading skeleton, then clicks named child widgets and sheets. It checks the
 * screen's state(), the visible texts, the stored run, draft and templates, the queued offline
 * operations, and the requests the backend received. Data-driven cases pair a _data table with
 * QFETCH and QTEST.
 */
#include "config/app_config.h"
#include "core/app_lifecycle.h"
#include "core/json_read.h"
#include "core/preference_keys.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "screens/planner/day_planner_logic.h"
#include "screens/planner/day_planner_screen.h"
#include "screens/planner/planner_widgets.h"
#include "services/backend/api_http.h"
#include "services/backend/ostrel_api_internal.h"
#include "services/ostrel_api.h"
#include "services/platform/planner_timer.h"
#include "services/stores/day_planner_store.h"
#include "services/stores/offline_queue.h"
#include "support/async_test.h"
#include "support/loopback_backend.h"
#include "support/temp_preferences.h"
#include "support/test_clock.h"
#include "support/ui_harness.h"
#include "support/ui_paint_counter.h"
#include "theme/app_theme_controller.h"
#include "widgets/app_style.h"
#include "widgets/kit_blocks.h"
#include "widgets/kit_controls.h"
#include "widgets/list_row.h"
#include "widgets/modal_sheet.h"
#include "widgets/page_scaffold.h"
#include "widgets/snack_host.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <memory>

using namespace ostrel;

namespace {

// Fixed day that every timestamp is built on, so results do not depend on the real date.
const QDate kToday(2026, 3, 4);
// Backend path for the active run. Tests register replies on it and count the GET and PUT requests
// it receives.
const QString kActive = QStringLiteral("/planner/active");
// Backend path that receives a stop as a POST whose body holds run_id and current_block_index.
const QString kStop = QStringLiteral("/planner/active/stop");

// Local wall-clock milliseconds on kToday shifted by `days`. For example, at(10, 15) is 10:15
// today and at(0, 30, 1) is 00:30 the next day.
qint64 at(int hour, int minute, int days = 0)
{
    return QDateTime(kToday.addDays(days), QTime(hour, minute), Qt::LocalTime).toMSecsSinceEpoch();
}

// Clicks the centre of the row's rectangle in list coordinates, so the row must already be laid
// out where rowRect reports it.
void clickRow(PlannerBlockList* list, int row)
{
    QTest::mouseClick(list, Qt::LeftButton, {}, list->rowRect(row).center());
}

// Returns the last entry openIn reports, which the helpers below treat as the topmost sheet, or
// null when no overlay is open.
ModalOverlay* topOverlay(QWidget* window)
{
    const auto open = ModalOverlay::openIn(window);
    return open.isEmpty() ? nullptr : open.last();
}

// Linear search of every descendant TextButton by exact text. It returns the first match in
// findChildren order, or null when none matches.
TextButton* textButton(QWidget* root, const QString& text)
{
    for (TextButton* b : root->findChildren<TextButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// Serialises an object to compact UTF-8 JSON for use as a loopback reply body.
QByteArray jsonText(const QJsonObject& object)
{
    return JsonRead::compact(object).toUtf8();
}

} // namespace

// Each data row of each test runs between init() and cleanup(). The clock alone is created once
// per run and outlives them.
class TestDayPlannerScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<TestClock> m_clock;
    // Isolated preference storage for one test. The draft, the active run, templates and the
    // pending-operation queue are all read back through it.
    std::unique_ptr<TempPreferences> m_prefs;
    // Local HTTP server whose replies are scripted per method and path, and which records every
    // request for later counting.
    std::unique_ptr<LoopbackBackend> m_backend;
    // Window host that pushes screens, renders frames, takes shots and reports the snack texts
    // currently shown.
    std::unique_ptr<UiHarness> m_ui;

    PreferenceStore* store() { return m_prefs->store(); }

    // Points the API at the loopback server, or at an address that refuses connections. The second
    // choice makes requests fail, so work goes to the offline queue.
    void useBackend(bool reachable)
    {
        AppConfig::setApiBaseUrlsForTests(
            QStringList{reachable ? m_backend->baseUrl() : LoopbackBackend::refusedBaseUrl()});
    }

    // Opens the planner and lets it load: the skeleton stays for 450 ms, then the remote refresh runs.
    // Fails the test and returns null when it does not load.
    DayPlannerScreen* open(bool waitRemote = true)
    {
        auto* screen = m_ui->push(new DayPlannerScreen());
        // One frame lets the screen start loading with the skeleton on screen before the clock
        // moves.
        m_ui->frame();
        // The loading state cannot end before the skeleton's minimum time has passed on the test
        // clock.
        m_clock->advance(DayPlannerScreen::kMinimumSkeletonMs);
        bool remoteDone = false;
        // The connection is bound to this local guard, so it is dropped on return and the lambda
        // never touches remoteDone after this frame ends.
        QObject guard;
        connect(screen, &DayPlannerScreen::remoteRefreshed, &guard, [&remoteDone]() { remoteDone = true; });
        // With waitRemote false, the wait ends as soon as loading has finished, without waiting
        // for remoteRefreshed.
        const bool ok = waitFor([&]() { return !screen->state().loading && (!waitRemote || remoteDone); });
        // qVerify records the failure at this file and line. The null return lets callers stop
        // with QVERIFY(screen).
        if (!QTest::qVerify(ok, "open()",
                waitRemote ? "the planner loaded and refreshed from the backend" : "the planner loaded", __FILE__,
                __LINE__))
            return nullptr;
        m_ui->frame();
        return screen;
    }

    template <typename T>
    T* child(QWidget* root, const QString& name)
    {
        // findChild searches recursively by object name. A missing child is recorded as a failure,
        // and the value, possibly null, is still returned.
        T* found = root->findChild<T*>(name);
        QTest::qVerify(
            found != nullptr, "child()", qPrintable(QStringLiteral("a child named ") + name), __FILE__, __LINE__);
        return found;
    }

    void openDetails(DayPlannerScreen* screen)
    {
        // Clicks the disclosure only while it is closed, so calling this twice leaves the details
        // open.
        if (!screen->state().planDetailsOpen) uiClick(child<PlannerDisclosure>(screen, "planDetails"));
        m_ui->frame();
    }

    // The sheet or dialog opened over `previous`; fails the test and returns null when none opens.
    ModalOverlay* waitOverlay(ModalOverlay* previous = nullptr)
    {
        // Waits until the top overlay is not `previous`. Passing the block editor therefore waits
        // for the picker stacked over it, not for the editor itself.
        const bool opened = UiHarness::settle([&]() {
            ModalOverlay* top = topOverlay(m_ui->window());
            return top && top != previous;
        });
        if (!QTest::qVerify(opened, "waitOverlay()", "a sheet or dialog open", __FILE__, __LINE__)) return nullptr;
        return topOverlay(m_ui->window());
    }

    // Waits for work that goes over the network (loopback replies come from the server's thread).
    static bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10'000); }

    bool waitIdle(DayPlannerScreen* screen)
    {
        // The screen raises `busy` while a start or stop is in flight, so this waits for that
        // action to finish.
        return waitFor([screen]() { return !screen->state().busy; });
    }

    // Moves the wall clock to `time` and lets the 2-second refresh run once.
    void jumpTo(qint64 time)
    {
        m_clock->setNow(time);
        // Afterwards the clock stands kLocalRefreshMs past `time`. The screen has therefore seen
        // `time` and at least one refresh tick.
        m_clock->advance(DayPlannerScreen::kLocalRefreshMs);
    }

    // Pending offline operations as the sync cycle stores them, each an object with a "type" and a
    // "payload".
    QList<QJsonObject> queued() { return OfflineQueue::parse(store()->value(Prefs::dayPlannerPendingOpsJson)); }

    // Runs the asynchronous load to completion and returns the stored active run, or nothing when
    // no run is stored.
    std::optional<ActiveDayPlan> storedRun() { return TestAsync::run(DayPlannerStore::loadActiveRun()); }

    // Picks a time in the open time picker and confirms it.
    void pickTime(ModalOverlay* picker, QTime time)
    {
        auto* hour = child<QSpinBox>(picker, "timePickerHour");
        auto* minute = child<QSpinBox>(picker, "timePickerMinute");
        // Selecting first makes the typed digits replace the spin box value instead of appending
        // to it.
        hour->selectAll();
        // 24-hour to 12-hour conversion: 0 becomes 12 (AM), 8 stays 8, 12 stays 12 (PM) and 19
        // becomes 7 (PM).
        QTest::keyClicks(hour, QString::number(time.hour() % 12 == 0 ? 12 : time.hour() % 12));
        minute->selectAll();
        // Minutes are zero-padded to two digits, so 5 is typed as "05".
        QTest::keyClicks(minute, QStringLiteral("%1").arg(time.minute(), 2, 10, QLatin1Char('0')));
        // Hours below 12 pick the AM chip and the rest pick PM, matching the conversion above.
        uiClick(child<ChoiceChip>(picker, time.hour() < 12 ? "timePickerAm" : "timePickerPm"));
        uiClick(textButton(picker, AppI18n::t("done")));
    }

private slots:
    void initTestCase()
    {
        // One clock for the run: timer ids stay unique, and snack de-duplication moves on between tests.
        m_clock = std::make_unique<TestClock>(at(10, 0));
        // The en_US locale gives the "7:00 AM" style times that every text comparison below
        // expects.
        OstrelApiInternal::setSystemLocaleNameForTests(QStringLiteral("en_US"));
    }

    void cleanupTestCase() { m_clock.reset(); }

    void init()
    {
        // Moves the monotonic clock a minute on before resetting the wall time to 10:00, so timed
        // state from the previous test has expired.
        m_clock->advance(60'000);
        m_clock->setNow(at(10, 0));
        // Preferences come first, so the API reset and every store read in this test see the fresh
        // storage.
        m_prefs = std::make_unique<TempPreferences>();
        OstrelApi::resetForTests();
        m_backend = std::make_unique<LoopbackBackend>();
        useBackend(true);
        AppI18n::languageCode().setValue(QStringLiteral("en"));
        m_ui = std::make_unique<UiHarness>();
        m_ui->applyTheme(QStringLiteral("space_trial"), true);
    }

    void cleanup()
    {
        // The UI goes first so the screen stops acting. Then the device timer is cancelled and the
        // platform hooks are restored, undoing replacements such as the one in
        // refusedTimerIsAllThatIsSaid.
        m_ui.reset();
        PlannerTimer::cancel();
        PlannerPlatform::current() = PlannerPlatform::defaults();
        m_backend->release();
        // Base URLs, the connection cache and the API are only reset once no sync cycle is still
        // running against the backend that is about to go.
        const bool idle = QTest::qWaitFor([]() { return !OstrelApiInternal::isSyncCycleRunning(); }, 10'000);
        QVERIFY2(idle, "the sync cycle ended");
        AppConfig::setApiBaseUrlsForTests(std::nullopt);
        ApiHttp::manager().clearConnectionCache();
        OstrelApi::resetForTests();
        m_backend.reset();
        m_prefs.reset();
    }

    // Nothing stored: the default plan, shown after the skeleton's minimum time.
    void firstOpening()
    {
        auto* screen = m_ui->push(new DayPlannerScreen());
        m_ui->frame();
        // One millisecond short of the skeleton's minimum time, the screen must still be loading
        // with the skeleton visible.
        m_clock->advance(DayPlannerScreen::kMinimumSkeletonMs - 1);
        UiHarness::settle();
        QVERIFY(screen->state().loading);
        QVERIFY(screen->skeleton()->isVisible());
        m_clock->advance(1);
        QVERIFY(UiHarness::settle([screen]() { return !screen->state().loading; }));
        QVERIFY(!screen->skeleton()->isVisible());
        QCOMPARE(screen->findChild<PageScaffold*>()->title(), QStringLiteral("Ostrel Timer"));
        // Default draft: a window from 7:00 AM to 8:00 PM with 120-minute study blocks and
        // 30-minute breaks.
        QCOMPARE(child<Pill>(screen, "windowPill")->findChild<QLabel*>()->text(), QStringLiteral("7:00 AM - 8:00 PM"));
        QCOMPARE(child<Pill>(screen, "studyPill")->findChild<QLabel*>()->text(), QStringLiteral("2h"));
        QCOMPARE(child<Pill>(screen, "breakPill")->findChild<QLabel*>()->text(), QStringLiteral("30m"));
        QCOMPARE(child<BusyButton>(screen, "startPlan")->text(), QStringLiteral("Start plan"));
        QVERIFY(!child<QWidget>(screen, "activeRunCard")->isVisible());
        QVERIFY(!child<QWidget>(screen, "stopPlan")->isVisible());
        QVERIFY(!child<QWidget>(screen, "templateCount")->isVisible());

        openDetails(screen);
        PlannerBlockList* list = screen->blockList();
        // Collapsed, the list shows three rows: Study 1 (7:00-9:00), Break 1 (9:00-9:30) and Study
        // 2 (9:30-11:30).
        QCOMPARE(list->rowCount(), 3);
        QCOMPARE(list->labelAt(0), QStringLiteral("Study 1"));
        QCOMPARE(list->labelAt(1), QStringLiteral("Break 1"));
        QCOMPARE(list->labelAt(2), QStringLiteral("Study 2"));
        QCOMPARE(list->windowAt(2), QStringLiteral("9:30 AM - 11:30 AM"));
        QCOMPARE(list->lengthAt(1), QStringLiteral("30m"));
        // Five 150-minute cycles fill 7:00 AM to 7:30 PM. A sixth 120-minute study block would not
        // fit before 8:00 PM, which gives 10 blocks and the x5 chips below.
        QCOMPARE(child<TextButton>(screen, "seeMore")->text(), QStringLiteral("See all 10 blocks"));
        QCOMPARE(child<PlannerStatChip>(screen, "focusStat")->value(), QStringLiteral("x5"));
        QCOMPARE(child<PlannerStatChip>(screen, "breakStat")->value(), QStringLiteral("x5"));
        QVERIFY(child<ChoiceChip>(child<QWidget>(screen, "studyChooser"), "chip120")->isSelected());
        QVERIFY(!child<QWidget>(screen, "invalidSchedule")->isVisible());
        uiClick(child<TextButton>(screen, "seeMore"));
        QCOMPARE(list->rowCount(), 10);
        QCOMPARE(child<TextButton>(screen, "seeMore")->text(), QStringLiteral("See less"));
    }

    // Columns: the wall time of the press, the draft's end minute, whether a run is stored, the
    // expected state, block index and start stamp, and the one snack.
    void start_data()
    {
        QTest::addColumn<qint64>("now");
        QTest::addColumn<int>("end");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("startedAt");
        QTest::addColumn<QString>("snack");
        // 06:00 is before the 7:00 AM window opens, so the run waits on block 0 with no start
        // stamp yet.
        QTest::newRow("06:00 waits") << at(6, 0) << 1200 << true << "waiting" << 0 << false
                                     << "Plan scheduled for 7:00 AM.";
        // 10:15 falls inside Study 2 (9:30-11:30), so the run starts on index 2 with a start
        // stamp.
        QTest::newRow("10:15 studies") << at(10, 15) << 1200 << true << "study" << 2 << true << "Plan started.";
        // At 19:45, the 15 minutes left before 20:00 cannot hold a 120-minute study block.
        QTest::newRow("19:45 fits no block") << at(19, 45) << 1200 << false << "" << 0 << false
                                             << "This schedule does not fit a full study block. Adjust the timings and "
                                                "try again.";
        QTest::newRow("20:30 over") << at(20, 30) << 1200 << false << "" << 0 << false
                                    << "This plan is already over for today. Pick a later time window.";
        // The window is 9:00-10:00 with the clock at 8:00. Sixty minutes cannot hold a 120-minute
        // block, so nothing is generated.
        QTest::newRow("09:00 to 10:00") << at(8, 0) << 600 << false << "" << 0 << false
                                        << "This schedule does not fit a full study block. Adjust the timings and try "
                                           "again.";
    }

    // The start button at various times; a start sends the run to the backend.
    void start()
    {
        QFETCH(qint64, now);
        QFETCH(int, end);
        QFETCH(bool, saved);
        QFETCH(QString, snack);
        m_clock->setNow(now);
        DayPlanDraft draft;
        // Minute 540 is 9:00 and 420 is 7:00. An end of 600 selects the one-hour window of the
        // last row.
        draft.startMinutes = end == 600 ? 540 : 420;
        draft.endMinutes = end;
        TestAsync::run(DayPlannerStore::saveDraft(draft));
        // An empty acknowledgement. The comment on the activeRun check below explains why it
        // leaves the local run in place.
        m_backend->on("PUT", kActive, LoopbackBackend::Reply::json(200, "{}"));
        auto* screen = open();
        QVERIFY(screen);
        if (end == 600) {
            openDetails(screen);
            QVERIFY(child<QWidget>(screen, "invalidSchedule")->isVisible());
            QCOMPARE(child<PlannerStatChip>(screen, "focusStat")->value(), QStringLiteral("x0"));
            QCOMPARE(child<PlannerStatChip>(screen, "breakStat")->value(), QStringLiteral("x0"));
        }

        uiClick(child<BusyButton>(screen, "startPlan"));
        QVERIFY(waitFor([&]() { return m_ui->snackTexts().contains(snack); }));
        QVERIFY(waitIdle(screen));
        // Exactly one snack must show, not just the expected one among others.
        QCOMPARE(m_ui->snackTexts(), QStringList{snack});
        const std::optional<ActiveDayPlan> run = storedRun();
        QCOMPARE(run.has_value(), saved);
        // Only a saved run is sent, and it is sent once.
        QCOMPARE(m_backend->count("PUT", kActive), saved ? 1 : 0);
        if (!saved) {
            QVERIFY(!screen->state().activeRun);
            return;
        }
        QTEST(run->currentState.wire(), "state");
        QTEST(run->currentBlockIndex, "index");
        QTEST(run->startedAtMs.has_value(), "startedAt");
        QCOMPARE(run->blocks.size(), 10);
        const QJsonObject sent = QJsonDocument::fromJson(m_backend->requests("PUT", kActive).first().body).object();
        QCOMPARE(sent.value("run_id").toString(), run->runId);
        // The default of true makes a missing key fail, so the body must state dnd_enabled as
        // false.
        QCOMPARE(sent.value("dnd_enabled").toBool(true), false);
        QVERIFY(!sent.contains("template_id"));
        // An acknowledgement without a run leaves the run just started alone.
        QCOMPARE(screen->state().activeRun->runId, run->runId);
        QVERIFY(child<QWidget>(screen, "activeRunCard")->isVisible());
        // The PUT succeeded, so nothing is left for the sync cycle.
        QVERIFY(queued().isEmpty());
    }

    // The backend's copy of a started run wins over the local one.
    void backendCopyWins()
    {
        m_clock->setNow(at(10, 15));
        auto* screen = open();
        QVERIFY(screen);
        // The backend answers with the run it was sent, renamed.
        m_backend->on("PUT", kActive, LoopbackBackend::Reply::json(200, "{}"));
        // The first start is acknowledged with "{}". Its request body becomes the base for the
        // renamed echo.
        uiClick(child<BusyButton>(screen, "startPlan"));
        QVERIFY(waitIdle(screen));
        const QJsonObject sent = QJsonDocument::fromJson(m_backend->requests("PUT", kActive).last().body).object();
        QJsonObject echoed = sent;
        echoed.insert("name", "From the backend");
        m_backend->on("PUT", kActive, LoopbackBackend::Reply::json(200, jsonText(echoed)));
        m_clock->advance(5'000);
        // The second press sends the run again, and this time the reply carries a full run whose
        // name differs.
        uiClick(child<BusyButton>(screen, "startPlan"));
        // Waits for the second PUT to reach the server before waiting for the screen to go idle.
        QVERIFY(waitFor([&]() { return m_backend->count("PUT", kActive) == 2; }));
        QVERIFY(waitIdle(screen));
        // Both the stored run and the shown run take the backend's name, so the reply was saved
        // and not only displayed.
        QCOMPARE(*storedRun()->name, QStringLiteral("From the backend"));
        QCOMPARE(*screen->state().activeRun->name, QStringLiteral("From the backend"));
    }

    // A stop with the backend up: the stop goes out at once, the stored run goes, nothing is queued.
    void stopSendsTheStop()
    {
        m_clock->setNow(at(10, 15));
        m_backend->on("PUT", kActive, LoopbackBackend::Reply::json(200, "{}"));
        m_backend->on("POST", kStop, LoopbackBackend::Reply::json(200, "{}"));
        auto* screen = open();
        QVERIFY(screen);
        uiClick(child<BusyButton>(screen, "startPlan"));
        QVERIFY(waitIdle(screen));
        const QString runId = storedRun()->runId;
        m_clock->advance(5'000);
        uiClick(child<QPushButton>(screen, "stopPlan"));
        QVERIFY(waitFor([&]() { return m_ui->snackTexts().contains("Planned timer stopped."); }));
        const auto stops = m_backend->requests("POST", kStop);
        QCOMPARE(stops.size(), 1);
        QCOMPARE(QJsonDocument::fromJson(stops.first().body).object(),
            (QJsonObject{{"run_id", runId}, {"current_block_index", 2}}));
        QVERIFY(!storedRun());
        QVERIFY(queued().isEmpty());
        // With the run gone, the button goes back to its first-start label.
        QCOMPARE(child<BusyButton>(screen, "startPlan")->text(), QStringLiteral("Start plan"));
        QVERIFY(!child<QWidget>(screen, "stopPlan")->isVisible());
    }

    // With the backend out of reach, start and stop still work and tell so; both reach it later through
    // the sync cycle.
    void offlineStartAndStopReachTheBackendLater()
    {
        m_clock->setNow(at(10, 15));
        // Every request is refused from here on, including the remote refresh made while opening.
        useBackend(false);
        auto* screen = open();
        QVERIFY(screen);
        uiClick(child<BusyButton>(screen, "startPlan"));
        QVERIFY(waitFor([&]() { return m_ui->snackTexts().contains("Plan started."); }));
        QVERIFY(waitIdle(screen));
        const QString runId = storedRun()->runId;
        // The device timer is armed even though the backend was never reached.
        QVERIFY(PlannerTimer::isArmed());
        // The message prints the raw queue JSON when the size check fails.
        QVERIFY2(queued().size() == 1, qPrintable(store()->value(Prefs::dayPlannerPendingOpsJson)));
        QCOMPARE(queued().first().value("type").toString(), QStringLiteral("upsert_active"));

        m_clock->advance(5'000);
        uiClick(child<QPushButton>(screen, "stopPlan"));
        QVERIFY(waitFor([&]() { return m_ui->snackTexts().contains("Planned timer stopped."); }));
        QVERIFY(!storedRun());
        QVERIFY(!screen->state().activeRun);
        QVERIFY(!child<QWidget>(screen, "activeRunCard")->isVisible());
        QCOMPARE(queued().size(), 2);
        QCOMPARE(queued().last().value("type").toString(), QStringLiteral("planner_stop"));
        QCOMPARE(
            queued().last().value("payload").toObject(), (QJsonObject{{"run_id", runId}, {"current_block_index", 2}}));

        useBackend(true);
        m_backend->on("PUT", kActive, LoopbackBackend::Reply::json(200, "{}"));
        m_backend->on("POST", kStop, LoopbackBackend::Reply::json(200, "{}"));
        // Draining the queue sends each queued operation once and leaves the queue empty.
        TestAsync::run(OstrelApi().syncPendingOfflineWork());
        QCOMPARE(m_backend->count("PUT", kActive), 1);
        QCOMPARE(m_backend->count("POST", kStop), 1);
        QCOMPARE(QJsonDocument::fromJson(m_backend->requests("POST", kStop).first().body).object().value("run_id"),
            QJsonValue(runId));
        QVERIFY(queued().isEmpty());
    }

    // A device timer that does not start is the only thing said.
    void refusedTimerIsAllThatIsSaid()
    {
        m_clock->setNow(at(10, 15));
        int asked = 0;
        // Replaces the platform hook so the native timer refuses. cleanup() restores the defaults.
        PlannerPlatform::current().startPlannedDayTimer = [&asked](QJsonObject) -> QCoro::Task<bool> {
            ++asked;
            co_return false;
        };
        auto* screen = open();
        QVERIFY(screen);
        uiClick(child<BusyButton>(screen, "startPlan"));
        QVERIFY(waitIdle(screen));
        // The snack may appear after busy has cleared, so this waits for it separately.
        QVERIFY(UiHarness::settle([&]() { return !m_ui->snackTexts().isEmpty(); }));
        QCOMPARE(asked, 1);
        QCOMPARE(
            m_ui->snackTexts(), QStringList{"Plan saved, but Ostrel could not start the native timer overlay yet."});
        // The refusal only changes the message. The run is still stored and shown.
        QVERIFY(storedRun());
        QVERIFY(screen->state().activeRun);
    }

    // After a start the button resumes; any change to the plan makes it restart. Changing the study
    // length caps the break quietly.
    void resumeRestartAndTheBreakCap()
    {
        m_clock->setNow(at(10, 15));
        auto* screen = open();
        QVERIFY(screen);
        uiClick(child<BusyButton>(screen, "startPlan"));
        QVERIFY(waitIdle(screen));
        auto* start = child<BusyButton>(screen, "startPlan");
        // After a start, an unchanged plan offers to resume.
        QCOMPARE(start->text(), QStringLiteral("Resume plan"));

        openDetails(screen);
        m_clock->advance(5'000);
        auto* study = child<DurationChooser>(screen, "studyChooser");
        // Choosing 25-minute study blocks while the break is 30 lowers the break to 25 in the
        // screen, and in the saved draft.
        uiClick(study->chip(25));
        UiHarness::settle();
        QCOMPARE(start->text(), QStringLiteral("Restart plan"));
        QCOMPARE(screen->state().draft.studyMinutes, 25);
        QCOMPARE(screen->state().draft.breakMinutes, 25);
        QCOMPARE(TestAsync::run(DayPlannerStore::loadDraft()).breakMinutes, 25);
        QList<QString> offered;
        for (ChoiceChip* chip : child<DurationChooser>(screen, "breakChooser")->chips()) offered << chip->text();
        // Only break lengths below the 25-minute study length are offered.
        QCOMPARE(offered, (QList<QString>{"5 min", "10 min", "15 min", "20 min"}));
        // The capped break of 25 matches none of the chips, so 20 is not selected either.
        QVERIFY(!child<DurationChooser>(screen, "breakChooser")->chip(20)->isSelected());
        // The cap happens without the warning snack.
        QVERIFY(!m_ui->snackTexts().contains("Break duration cannot be greater than study duration."));
        uiClick(study->chip(120));
        UiHarness::settle();
        // The plan is the started one again, except for the break.
        QCOMPARE(start->text(), QStringLiteral("Restart plan"));
    }

    void blockEdits_data()
    {
        // Columns: the tile clicked, the editor row, what is typed or picked, the tile checked
        // afterwards, and its expected label, window and overall window pill.
        QTest::addColumn<int>("tile");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("checkTile");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("pill");
        // Study 2 shrinks from 120 to 60 minutes. Every later block moves an hour earlier, so
        // Break 5 runs 6:00-6:30 PM and the plan ends at 6:30 PM.
        QTest::newRow("length of Study 2 set to 60") << 2 << "editDuration"
                                                     << "60" << 9 << "Break 5"
                                                     << "6:00 PM - 6:30 PM"
                                                     << "7:00 AM - 6:30 PM";
        // The 45-minute preset shortens Study 2 by 75 minutes, and the plan end moves from 7:30 PM
        // to 6:15 PM.
        QTest::newRow("Study 2 from the presets") << 2 << "editDuration"
                                                  << "preset45" << 2 << "Study 2"
                                                  << "9:30 AM - 10:15 AM"
                                                  << "7:00 AM - 6:15 PM";
        // A start 75 minutes later shifts every block, and the plan now ends at 8:45 PM.
        QTest::newRow("plan start 08:15") << 0 << "editStart"
                                          << "08:15" << 0 << "Study 1"
                                          << "8:15 AM - 10:15 AM"
                                          << "8:15 AM - 8:45 PM";
        // An end of 19:10 cuts Break 5, which started at 7:00 PM, to ten minutes.
        QTest::newRow("plan end 19:10") << 9 << "editEnd"
                                        << "19:10" << 9 << "Break 5"
                                        << "7:00 PM - 7:10 PM"
                                        << "7:00 AM - 7:10 PM";
        // An end of 18:00 falls before Break 5 starts at 7:00 PM, so its window is shown as ending
        // on the next day.
        QTest::newRow("plan end 18:00") << 9 << "editEnd"
                                        << "18:00" << 9 << "Break 5"
                                        << "7:00 PM - 6:00 PM (+1 day)"
                                        << "7:00 AM - 6:00 PM";
        QTest::newRow("Break 2 renamed to nothing") << 3 << "editRename"
                                                    << "" << 3 << "Break 4"
                                                    << "11:30 AM - 12:00 PM"
                                                    << "7:00 AM - 7:30 PM";
        // Surrounding spaces are trimmed from the new name.
        QTest::newRow("renamed with spaces") << 0 << "editRename"
                                             << "  Reading  " << 0 << "Reading"
                                             << "7:00 AM - 9:00 AM"
                                             << "7:00 AM - 7:30 PM";
    }

    // Each edit through its sheet: the tile, the block editor's row, then the picker or dialog.
    void blockEdits()
    {
        QFETCH(int, tile);
        QFETCH(QString, row);
        QFETCH(QString, input);
        QFETCH(int, checkTile);
        auto* screen = open();
        QVERIFY(screen);
        openDetails(screen);
        // All ten rows must show, because tile 9 is clicked in some rows.
        uiClick(child<TextButton>(screen, "seeMore"));
        PlannerBlockList* list = screen->blockList();
        QCOMPARE(list->rowCount(), 10);
        clickRow(list, tile);
        ModalOverlay* editor = waitOverlay();
        QVERIFY(editor);
        QVERIFY(editor && editor->findChild<QWidget*>("plannerBlockEditor"));
        // The plan start is offered on the first block only, the plan end on the last only.
        QCOMPARE(editor->findChild<ListRow*>("editStart") != nullptr, tile == 0);
        QCOMPARE(editor->findChild<ListRow*>("editEnd") != nullptr, tile == 9);
        uiClick(child<ListRow>(editor, row));
        ModalOverlay* next = waitOverlay(editor);
        QVERIFY(next);
        if (row == "editDuration") {
            if (input.startsWith("preset")) {
                uiClick(child<ChoiceChip>(next, input));
            } else {
                // Typed into the custom field and confirmed with the apply button, instead of
                // choosing a preset chip.
                QTest::keyClicks(child<QLineEdit>(next, "customMinutes"), input);
                uiClick(child<QPushButton>(next, "applyMinutes"));
            }
        } else if (row == "editRename") {
            auto* field = child<QLineEdit>(next, "renameField");
            // The rename field opens holding the block's current label.
            QCOMPARE(field->text(), tile == 3 ? QStringLiteral("Break 2") : QStringLiteral("Study 1"));
            field->selectAll();
            // Backspace clears the selected text, so an empty input leaves the field empty.
            QTest::keyClick(field, Qt::Key_Backspace);
            QTest::keyClicks(field, input);
            uiClick(textButton(next, "Save"));
        } else {
            pickTime(next, QTime::fromString(input, "HH:mm"));
        }
        // Any accepted edit switches the plan to custom edits.
        QVERIFY(UiHarness::settle([&]() { return screen->state().customEdit; }));
        m_ui->frame();
        // Every sheet must have closed after the edit.
        QVERIFY(ModalOverlay::openIn(m_ui->window()).isEmpty());
        QCOMPARE(list->rowCount(), 10);
        QTEST(list->labelAt(checkTile), "label");
        QTEST(list->windowAt(checkTile), "window");
        QTEST(child<Pill>(screen, "windowPill")->findChild<QLabel*>()->text(), "pill");
        QCOMPARE(child<QLabel>(screen, "plannerSupporting")->text(),
            QStringLiteral("Custom block edits are active for this plan."));
        // The edited blocks are saved asynchronously, so this waits until all ten are stored
        // before comparing them with the preview.
        QVERIFY(UiHarness::settle([]() { return TestAsync::run(DayPlannerStore::loadCustomBlocks()).size() == 10; }));
        QCOMPARE(TestAsync::run(DayPlannerStore::loadCustomBlocks()), screen->state().previewBlocks);
        QCOMPARE(TestAsync::run(DayPlannerStore::loadDraft()), screen->state().draft);

        // The next set-up choice drops the hand edits and generates from the window the edits left.
        uiClick(child<ChoiceChip>(child<QWidget>(screen, "warningChooser"), "chip10"));
        QVERIFY(UiHarness::settle([&]() { return !screen->state().customEdit; }));
        QVERIFY(UiHarness::settle([]() { return TestAsync::run(DayPlannerStore::loadCustomBlocks()).isEmpty(); }));
        // The preview again equals the blocks generated from the stored draft, whose window comes
        // from the edits.
        QCOMPARE(screen->state().previewBlocks, DayPlannerStore::generateBlocks(screen->state().draft));
    }

    void lengthInput_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("window");
        // Zero, letters and an empty field all leave Study 2 at its 120 minutes.
        QTest::newRow("zero") << "0"
                              << "9:30 AM - 11:30 AM";
        QTest::newRow("letters") << "ab"
                                 << "9:30 AM - 11:30 AM";
        QTest::newRow("empty") << ""
                               << "9:30 AM - 11:30 AM";
        // 900 minutes is held to 720, so Study 2 runs twelve hours, from 9:30 AM to 9:30 PM.
        QTest::newRow("900 is 720") << "900"
                                    << "9:30 AM - 9:30 PM";
    }

    void lengthInput()
    {
        QFETCH(QString, input);
        auto* screen = open();
        QVERIFY(screen);
        openDetails(screen);
        // Row 2 is among the three shown while collapsed, so no See all click is needed.
        clickRow(screen->blockList(), 2);
        ModalOverlay* editor = waitOverlay();
        QVERIFY(editor);
        uiClick(child<ListRow>(editor, "editDuration"));
        ModalOverlay* picker = waitOverlay(editor);
        QVERIFY(picker);
        // The picker opens with the preset matching the block's current 120 minutes.
        QVERIFY(child<ChoiceChip>(picker, "preset120")->isSelected());
        QTest::keyClicks(child<QLineEdit>(picker, "customMinutes"), input);
        uiClick(child<QPushButton>(picker, "applyMinutes"));
        QVERIFY(UiHarness::settle([&]() { return ModalOverlay::openIn(m_ui->window()).isEmpty(); }));
        UiHarness::settle();
        QTEST(screen->blockList()->windowAt(2), "window");
        // Only the accepted value marks the plan as custom-edited.
        QCOMPARE(screen->state().customEdit, input == "900");
    }

    void templates()
    {
        auto* screen = open();
        QVERIFY(screen);
        uiClick(child<BusyButton>(screen, "loadTemplate"));
        QVERIFY(UiHarness::settle([&]() { return m_ui->snackTexts().contains("No templates saved yet."); }));
        // With no templates, a snack shows and no picker opens.
        QVERIFY(ModalOverlay::openIn(m_ui->window()).isEmpty());

        // Saving: the name trimmed, a fresh id, one time for both stamps.
        m_clock->advance(5'000);
        uiClick(child<QToolButton>(screen, "saveTemplate"));
        ModalOverlay* dialog = waitOverlay();
        QVERIFY(dialog);
        auto* field = child<QLineEdit>(dialog, "templateNameField");
        QCOMPARE(field->text(), QStringLiteral("Study day"));
        field->selectAll();
        QTest::keyClicks(field, "  Exam week  ");
        uiClick(textButton(dialog, "Save"));
        QVERIFY(UiHarness::settle([&]() { return m_ui->snackTexts().contains("Template saved."); }));
        const QList<DayPlanTemplate> stored = TestAsync::run(DayPlannerStore::loadLocalTemplates());
        QCOMPARE(stored.size(), 1);
        QCOMPARE(*stored.first().draft.name, QStringLiteral("Exam week"));
        // The generated id is a 36-character string.
        QCOMPARE(stored.first().templateId.size(), 36);
        // One clock reading fills both stamps.
        QCOMPARE(stored.first().createdAtMs, stored.first().updatedAtMs);
        QCOMPARE(child<QLabel>(screen, "templateCount")->text(), QStringLiteral("1 template"));
        // The screen's own draft keeps its name until the template is loaded.
        QVERIFY(!screen->state().draft.name);

        // Loading shows its name; the list is read again when the picker closes.
        DayPlanTemplate other = stored.first();
        other.templateId = DayPlannerStore::newId();
        other.draft.name = QStringLiteral("Short cycles");
        other.draft.studyMinutes = 25;
        other.draft.breakMinutes = 5;
        TestAsync::run(DayPlannerStore::upsertLocalTemplate(other));
        uiClick(child<BusyButton>(screen, "loadTemplate"));
        ModalOverlay* picker = waitOverlay();
        QVERIFY(picker);
        // The subtitle reads window | study length / break length. Only one row shows because the
        // screen's list is read before the second template was written.
        QCOMPARE(child<ListRow>(picker, "template0")->subtitle(), QStringLiteral("7:00 AM - 8:00 PM | 120m / 30m"));
        QVERIFY(!picker->findChild<ListRow*>("template1"));
        uiClick(child<ListRow>(picker, "template0"));
        QVERIFY(UiHarness::settle([&]() { return screen->state().draft.name.has_value(); }));
        QCOMPARE(child<QLabel>(screen, "plannerSubtitle")->text(), QStringLiteral("Exam week"));
        QCOMPARE(child<QLabel>(screen, "plannerSupporting")->text(),
            QStringLiteral("Saved plan loaded. You can tweak it or start it right away."));
        // The list was read again when the picker closed, so the count now includes the template
        // written directly.
        QCOMPARE(child<QLabel>(screen, "templateCount")->text(), QStringLiteral("2 templates"));

        m_clock->advance(5'000);
        uiClick(child<BusyButton>(screen, "loadTemplate"));
        picker = waitOverlay();
        QVERIFY(picker);
        QCOMPARE(child<ListRow>(picker, "template0")->title(), QStringLiteral("Short cycles"));
        QCOMPARE(child<ListRow>(picker, "template1")->title(), QStringLiteral("Exam week"));
        uiClick(child<ListRow>(picker, "template0"));
        // Choosing "Short cycles" loads its 25-minute study length.
        QVERIFY(UiHarness::settle([&]() { return screen->state().draft.studyMinutes == 25; }));
        // Loading a template regenerates the preview from the loaded draft.
        QCOMPARE(screen->state().previewBlocks, DayPlannerStore::generateBlocks(screen->state().draft));
        QCOMPARE(*TestAsync::run(DayPlannerStore::loadDraft()).name, QStringLiteral("Short cycles"));

        // Deleting: no question asked, the picker closes, the count follows.
        uiClick(child<BusyButton>(screen, "loadTemplate"));
        picker = waitOverlay();
        QVERIFY(picker);
        // Deletes the second row, "Exam week", immediately.
        uiClick(child<QToolButton>(picker, "deleteTemplate1"));
        QVERIFY(UiHarness::settle([&]() { return screen->state().templates.size() == 1; }));
        QVERIFY(ModalOverlay::openIn(m_ui->window()).isEmpty());
        QCOMPARE(child<QLabel>(screen, "templateCount")->text(), QStringLiteral("1 template"));
        // The draft loaded from a template stays as it is.
        QCOMPARE(screen->state().draft.studyMinutes, 25);
        uiClick(child<BusyButton>(screen, "loadTemplate"));
        picker = waitOverlay();
        QVERIFY(picker);
        uiClick(child<QToolButton>(picker, "deleteTemplate0"));
        QVERIFY(UiHarness::settle([&]() { return screen->state().templates.isEmpty(); }));
        QVERIFY(ModalOverlay::openIn(m_ui->window()).isEmpty());
        // With no templates left, the count label is hidden.
        QVERIFY(!child<QWidget>(screen, "templateCount")->isVisible());
        QVERIFY(TestAsync::run(DayPlannerStore::loadLocalTemplates()).isEmpty());
    }

    void remoteRefresh_data()
    {
        // Columns: the id of a locally stored run ("" for none), whether a stop for the remote run
        // is queued, and the backend run's update time.
        QTest::addColumn<QString>("local");
        QTest::addColumn<bool>("stopQueued");
        QTest::addColumn<qint64>("remoteUpdated");
        QTest::addColumn<QString>("shownRun"); // "" for none
        // The queued stop names the run the backend returns, so that run must not come back.
        QTest::newRow("stop made offline") << "" << true << at(9, 0) << "";
        // The local run was updated at 9:30, later than the backend's 9:00, so the local run
        // stays.
        QTest::newRow("backend run older than the hub's") << "hub" << false << at(9, 0) << "hub";
        // 9:59 is later than the local 9:30, so the backend's run replaces it.
        QTest::newRow("backend run newer") << "hub" << false << at(9, 59) << "remote";
        QTest::newRow("nothing local") << "" << false << at(9, 0) << "remote";
    }

    // The backend's run replaces the local one only when nothing about either waits to be sent and it is
    // not older; otherwise a stopped plan would come back, or a hub start would be undone.
    void remoteRefresh()
    {
        QFETCH(QString, local);
        QFETCH(bool, stopQueued);
        QFETCH(qint64, remoteUpdated);
        QFETCH(QString, shownRun);
        m_clock->setNow(at(9, 30));
        const DayPlanDraft draft;
        // Builds a run started at 8:00 from the default draft, then sets its id and update time.
        const auto make = [&](const QString& id, qint64 updated) {
            ActiveDayPlan run = DayPlanner::decidePlanStart(draft, DayPlannerStore::generateBlocks(draft), std::nullopt,
                at(8, 0), DayPlanner::PlanStartVariant::screen())
                                    .run;
            run.runId = id;
            run.updatedAtMs = updated;
            return run;
        };
        if (!local.isEmpty()) TestAsync::run(DayPlannerStore::saveActiveRun(make(local, at(9, 30))));
        if (stopQueued)
            store()->set(Prefs::dayPlannerPendingOpsJson,
                QStringLiteral(R"([{"type":"planner_stop","payload":{"run_id":"remote","current_block_index":1}}])"));
        m_backend->on(
            "GET", kActive, LoopbackBackend::Reply::json(200, jsonText(make("remote", remoteUpdated).toJson())));

        auto* screen = open();
        QVERIFY(screen);
        // Opening fetches the backend's run exactly once.
        QCOMPARE(m_backend->count("GET", kActive), 1);
        const std::optional<ActiveDayPlan> stored = storedRun();
        QCOMPARE(stored ? stored->runId : QString(), shownRun);
        QCOMPARE(screen->state().activeRun ? screen->state().activeRun->runId : QString(), shownRun);
        // The 2-second refresh keeps to the store.
        m_clock->advance(DayPlannerScreen::kLocalRefreshMs);
        UiHarness::settle();
        QCOMPARE(screen->state().activeRun ? screen->state().activeRun->runId : QString(), shownRun);
        // The device timer is armed exactly when a run is shown.
        QCOMPARE(PlannerTimer::isArmed(), !shownRun.isEmpty());
    }

    // The 2-second refresh shows the run as the device timer moves it from block to block.
    void followsTheTimer()
    {
        m_clock->setNow(at(6, 0));
        auto* screen = open();
        QVERIFY(screen);
        uiClick(child<BusyButton>(screen, "startPlan"));
        QVERIFY(waitIdle(screen));
        // A run started at 6:00 waits for the 7:00 AM window and shows Study 1 as its current
        // block.
        QCOMPARE(screen->state().activeRun->currentState, ActivePlanState(ActivePlanState::waiting));
        QCOMPARE(child<QLabel>(screen, "currentBlockLabel")->text(), QStringLiteral("Study 1"));
        jumpTo(at(7, 0));
        QVERIFY(UiHarness::settle([&]() { return screen->state().activeRun->currentState == ActivePlanState::study; }));
        jumpTo(at(9, 30));
        // At 9:30, Study 1 (7:00-9:00) and Break 1 (9:00-9:30) are over, so Study 2 at index 2 is
        // current.
        QVERIFY(UiHarness::settle([&]() { return screen->state().activeRun->currentBlockIndex == 2; }));
        QCOMPARE(child<QLabel>(screen, "currentBlockLabel")->text(), QStringLiteral("Study 2"));
        QCOMPARE(child<QLabel>(screen, "currentBlockLine")->text(),
            QStringLiteral("Current block: 9:30 AM - 11:30 AM | 2h"));
    }

    // Coming back to the foreground shows the run as stored now, without waiting for the next tick.
    void resumeShowsTheStoredRun()
    {
        m_clock->setNow(at(10, 15));
        auto* screen = open();
        QVERIFY(screen);
        QVERIFY(!screen->state().activeRun);
        const DayPlanDraft draft;
        // A run started through the hub variant and saved outside the screen, which does not show
        // it yet.
        const ActiveDayPlan run = DayPlanner::decidePlanStart(draft, DayPlannerStore::generateBlocks(draft),
            std::nullopt, at(10, 15), DayPlanner::PlanStartVariant::hub())
                                      .run;
        TestAsync::run(DayPlannerStore::saveActiveRun(run));
        // A pause followed by a resume makes the screen read the store again, without the clock
        // moving.
        AppLifecycle::state().setValue(AppLifecycleState::Paused);
        AppLifecycle::state().setValue(AppLifecycleState::Resumed);
        QVERIFY(UiHarness::settle([&]() { return screen->state().activeRun.has_value(); }));
        QCOMPARE(screen->state().activeRun->runId, run.runId);
        QVERIFY(child<QWidget>(screen, "activeRunCard")->isVisible());
    }

    // Shown and untouched, the screen paints nothing, also across its 2-second refreshes.
    void idleScreenPaintsNothing()
    {
        m_clock->setNow(at(10, 15));
        auto* screen = open();
        QVERIFY(screen);
        uiClick(child<BusyButton>(screen, "startPlan"));
        QVERIFY(waitIdle(screen));
        openDetails(screen);
        // The snack comes from the start. After this advance the frame shows no snack, so painting
        // is counted only on an unchanged screen.
        m_clock->advance(5'000); // the snack goes
        m_ui->frame();
        UiHarness::settle();
        PaintCounter counter(screen);
        // Twenty steps of 100 ms cover two seconds, which includes one 2-second refresh.
        for (int i = 0; i < 20; ++i) {
            m_clock->advance(100);
            UiHarness::settle(10);
        }
        QVERIFY2(counter.painted.isEmpty(), qPrintable(counter.painted.join(", ")));
        QVERIFY(counter.seesRepaintOf(screen));
    }

    // The longest plan the chips allow (24 hours of 25/5 cycles: 96 blocks) lists all its blocks in one frame.
    void seeAllOfTheLongestPlan()
    {
        DayPlanDraft draft;
        draft.startMinutes = 0;
        // An equal start and end give a 24-hour window. 1440 minutes divided into 30-minute cycles
        // makes 48 cycles, or 96 blocks.
        draft.endMinutes = 0;
        draft.studyMinutes = 25;
        draft.breakMinutes = 5;
        TestAsync::run(DayPlannerStore::saveDraft(draft));
        auto* screen = open();
        QVERIFY(screen);
        openDetails(screen);
        QCOMPARE(screen->state().previewBlocks.size(), 96);
        QElapsedTimer timer;
        timer.start();
        uiClick(child<TextButton>(screen, "seeMore"));
        m_ui->frame();
        const qint64 elapsed = timer.elapsed();
        PlannerBlockList* list = screen->blockList();
        QCOMPARE(list->rowCount(), 96);
        QVERIFY(list->isVisible());
        // Laid out in full: the list is as tall as its rows.
        QCOMPARE(list->height(), list->heightForWidth(list->width()));
        QCOMPARE(list->rowRect(95).bottom(), list->height() - 1);
        // The last of the 96 blocks is the 48th break.
        QCOMPARE(list->labelAt(95), QStringLiteral("Break 48"));
        // The time is only reported, not asserted.
        qInfo("96 blocks listed in %lld ms", elapsed);
    }

    void gallery_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }

    // Every state of the screen as a picture.
    void gallery()
    {
        QFETCH(bool, dark);
        // The dark row uses the space_trial theme and the light row uses mono.
        m_ui->applyTheme(dark ? "space_trial" : "mono", dark);
        const QSize size(1280, 720);
        DayPlannerScreen* screen = nullptr;
        // `screen` is assigned before the first shot. While loading, the clock is left alone so
        // the skeleton is captured.
        const auto shot = [&](const QString& name) {
            // Snacks from the step before go first; they would hide the bottom of the page.
            if (!screen->state().loading) m_clock->advance(SnackHost::kDisplayMs + 100);
            m_ui->shot(UiHarness::shotName("planner_" + name, dark, size));
        };
        m_clock->setNow(at(6, 0));
        screen = new DayPlannerScreen();
        m_ui->push(screen);
        m_ui->frame();
        shot("skeleton");
        m_clock->advance(DayPlannerScreen::kMinimumSkeletonMs);
        QVERIFY(UiHarness::settle([screen]() { return !screen->state().loading; }));
        shot("default");
        openDetails(screen);
        shot("details");

        uiClick(child<BusyButton>(screen, "startPlan"));
        QVERIFY(waitIdle(screen));
        // Details are closed for the run shots so the run card is in view.
        setPlanDetailsOpenFor(screen, false);
        shot("run_waiting");
        jumpTo(at(7, 0));
        QVERIFY(UiHarness::settle([&]() { return screen->state().activeRun->currentState == ActivePlanState::study; }));
        shot("run_study");
        // At 20:00 the window has closed, so the run reaches its completed state.
        jumpTo(at(20, 0));
        QVERIFY(
            UiHarness::settle([&]() { return screen->state().activeRun->currentState == ActivePlanState::completed; }));
        shot("run_completed");

        setPlanDetailsOpenFor(screen, true);
        // Details are reopened so the block rows can be clicked.
        clickRow(screen->blockList(), 1);
        ModalOverlay* editor = waitOverlay();
        QVERIFY(editor);
        shot("block_editor");
        uiClick(child<ListRow>(editor, "editDuration"));
        ModalOverlay* picker = waitOverlay(editor);
        QVERIFY(picker);
        shot("length_picker");
        // Escape closes the length picker. Only the editor beneath it is left for the next settle.
        QTest::keyClick(picker, Qt::Key_Escape);
        UiHarness::settle();

        // Calls the screen's save action directly instead of clicking its button. The coroutine
        // continues on its own.
        Async::runDetached(screen->saveTemplate());
        ModalOverlay* dialog = waitOverlay();
        QVERIFY(dialog);
        shot("save_dialog");
        uiClick(textButton(dialog, "Save"));
        QVERIFY(UiHarness::settle([&]() { return screen->state().templates.size() == 1; }));
        Async::runDetached(screen->pickTemplate());
        QVERIFY(waitOverlay());
        shot("template_picker");
        QTest::keyClick(topOverlay(m_ui->window()), Qt::Key_Escape);
        UiHarness::settle();

        // Opens the start-time picker directly for its shot.
        Async::runDetached(screen->pickTime(true));
        QVERIFY(waitOverlay());
        shot("time_picker");
        QTest::keyClick(topOverlay(m_ui->window()), Qt::Key_Escape);
        UiHarness::settle();

        // The same one-hour 9:00-10:00 window as in start(), which cannot fit a 120-minute block.
        DayPlanDraft invalid;
        invalid.startMinutes = 540;
        invalid.endMinutes = 600;
        Async::runDetached(screen->updateDraft(invalid));
        UiHarness::settle();
        // Clicks the set-up section's header. The two frames that follow let the invalid-schedule
        // panel show before it is checked.
        uiClick(child<PlannerSection>(screen, "setupSection")->header());
        m_ui->frame();
        m_ui->frame();
        auto* panel = child<QWidget>(screen, "invalidSchedule");
        QVERIFY(panel->isVisible());
        // Scrolls every enclosing scroll area until the panel is in view, leaving Space::xxl * 4
        // of margin below it.
        for (QWidget* w = panel; w; w = w->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(w)) area->ensureWidgetVisible(panel, 0, Space::xxl * 4);
        shot("invalid_schedule");
    }

private:
    // Sets the details state directly, without the click that openDetails uses, and renders a
    // frame.
    void setPlanDetailsOpenFor(DayPlannerScreen* screen, bool open)
    {
        screen->setPlanDetailsOpen(open);
        m_ui->frame();
    }
};

// Creates the application and runs every private slot of the test class as a test function.
QTEST_MAIN(TestDayPlannerScreen)
#include "tst_day_planner_screen.moc"
