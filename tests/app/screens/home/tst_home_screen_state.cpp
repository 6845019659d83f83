/*
 * Tests HomeScreenState against scripted services and a fake view, with time driven by a test
 * clock. init() gives each test fresh preferences, host, services and view. The free functions in
 * the anonymous namespace are installed as HomeActions::current() and reach that test's Services
 * through the global pointer g. They log each call so tests can assert order and counts. Completer
 * gates in Services and FakeView let a test hold a coroutine mid-call and release it later, to
 * watch in-flight flags and ordering. Timed behaviour is checked by advancing the clock one
 * millisecond short of a deadline, asserting nothing happened, then advancing one more.
 */
#include "core/app_lifecycle.h"
#include "core/app_log.h"
#include "core/async.h"
#include "core/json_read.h"
#include "core/perf_trace.h"
#include "core/preference_keys.h"
#include "core/preference_store.h"
#include "screens/home/home_actions.h"
#include "screens/home/home_screen_state.h"
#include "support/async_test.h"
#include "support/temp_preferences.h"
#include "support/test_app_host.h"
#include "support/test_clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>
#include <memory>

using namespace ostrel;

namespace {

// Milliseconds in an hour, 60 × 60 × 1000; kDay is 24 times that, 86,400,000.
const qint64 kHour = 3'600'000;
const qint64 kDay = 24 * kHour;

// Local-time epoch milliseconds on one fixed reference day, shifted by whole days, so every test
// measures against the same day; at(9, 0, 0, -100) is 9:00 a hundred days before it.
qint64 at(int hour, int minute, int second = 0, int days = 0)
{
    return QDateTime(QDate(2026, 3, 4).addDays(days), QTime(hour, minute, second), Qt::LocalTime).toMSecsSinceEpoch();
}

// A null document from malformed text gives an empty object, so a broken fixture quietly becomes
// {} rather than failing.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// What the scripted services answer and what they were asked, in order. They answer copies: QCoro moves
// from an lvalue given to co_return, which would empty the script after its first answer.
struct Services {
    // Every scripted call except screenOnToday, trackingMode and neverOpens appends an entry here,
    // such as "streak" or "summary:1". Tests compare whole slices of it or count entries.
    QStringList log;
    // goalMinutes 180 is what the streak dialog renders as "3h"; the summary's 50 total minutes is
    // what dashboardShownLine expects as today's use.
    ControlStreakSummary streak{.streakDays = 3, .goalMinutes = 180, .todayDeviceMinutes = 40, .sessionsToday = 9};
    QList<UsageDayRow> week;
    UsageSummary summary = json(R"({"total_minutes":50,"top_apps":[{"id":"a","name":"Editor","minutes":50}]})");
    int screenOn = 70;
    // failStreak makes streakSummary throw after any gate has opened; failBundle makes statsBundle
    // throw.
    bool failStreak = false;
    bool failBundle = false;
    // While set, streakSummary waits on this before answering, which keeps a progress refresh in
    // flight until the test calls complete().
    std::optional<Async::Completer<bool>> streakGate;
    std::optional<Async::Completer<bool>> openedGate;
    // Handed out once: consumePending resets it, so a second consume sees nothing.
    std::optional<NotificationPayload> pending;
    std::optional<EarlyRewardSnapshot> reward;
    QString mode = QStringLiteral("active_input");
    QStringList bypassSent;

    // Exact-match count, so "streak" does not also count entries that merely start with it.
    int count(const QString& entry) const { return static_cast<int>(log.count(entry)); }
};
// Set in init() and cleared in cleanup(); the scripted functions dereference it unchecked, so they
// must only run while a test is active.
Services* g = nullptr;

// Logs before waiting, so a test can see that the body has started while it is still gated.
QCoro::Task<ControlStreakSummary> streakSummary()
{
    g->log << QStringLiteral("streak");
    if (g->streakGate) {
        // A copy is awaited while the test later completes the one kept in Services; the tests
        // rely on the two sharing one result.
        Async::Completer<bool> gate = *g->streakGate;
        co_await gate.future();
    }
    // Thrown after the gate, so a gated failing refresh first shows as loading and only then
    // fails.
    if (g->failStreak) throw std::runtime_error("streak store unreadable");
    co_return ControlStreakSummary(g->streak);
}

// Logs the span asked for; a progress refresh asks for 7 days, giving "breakdown:7".
QCoro::Task<QList<UsageDayRow>> breakdown(int days)
{
    g->log << QStringLiteral("breakdown:%1").arg(days);
    co_return QList<UsageDayRow>(g->week);
}

QCoro::Task<UsageSummary> usageSummary(int days)
{
    g->log << QStringLiteral("summary:%1").arg(days);
    co_return UsageSummary(g->summary);
}

QCoro::Task<int> screenOnToday()
{
    co_return g->screenOn;
}

// Last call of a refresh in the expected log; refreshFillsTheDashboard makes it throw and still
// expects the dashboard values to be applied.
QCoro::Task<> statsBundle()
{
    g->log << QStringLiteral("bundle");
    if (g->failBundle) throw std::runtime_error("backend down");
    co_return;
}

// Ids are joined with commas, so clearing the list logs "bypass:" with nothing after it.
QCoro::Task<> bypass(QStringList ids)
{
    g->log << QStringLiteral("bypass:") + ids.join(QLatin1Char(','));
    co_return;
}

// Shared body for hooks that only need to be recorded.
QCoro::Task<> logged(QString entry)
{
    g->log << entry;
    co_return;
}

// Logs the payload's target and then waits on openedGate when set; navigationWaitsForTheOpenReport
// uses that to show navigation waits for this report.
QCoro::Task<> recordOpened(NotificationPayload payload)
{
    g->log << QStringLiteral("opened:") + JsonRead::textForm(payload.value(QStringLiteral("target")));
    if (g->openedGate) {
        Async::Completer<bool> gate = *g->openedGate;
        co_await gate.future();
    }
}

// Takes the payload and clears it, so the state's second consume in routing() gets std::nullopt.
QCoro::Task<std::optional<NotificationPayload>> consumePending()
{
    g->log << QStringLiteral("consume");
    std::optional<NotificationPayload> payload = g->pending;
    g->pending.reset();
    co_return payload;
}

QCoro::Task<std::optional<EarlyRewardSnapshot>> eligibleReward()
{
    g->log << QStringLiteral("reward?");
    co_return std::optional<EarlyRewardSnapshot>(g->reward);
}

QCoro::Task<> markShown(EarlyRewardSnapshot reward)
{
    g->log << QStringLiteral("markShown:") + reward.stage;
    co_return;
}

QCoro::Task<QString> trackingMode()
{
    co_return QString(g->mode);
}

// Any URL opening reports failure, and nothing is logged.
QCoro::Task<bool> neverOpens(QString)
{
    co_return false;
}

// Awaits a task and then counts it as done (or keeps its answer).
QCoro::Task<> countWhenDone(QCoro::Task<> task, int* counter)
{
    co_await std::move(task);
    ++*counter;
}

// The out-pointers of these helpers must outlive the detached task; tests pass stack locals and
// wait until the value has changed before returning.
QCoro::Task<> keepAnswer(QCoro::Task<bool> task, bool* out)
{
    *out = co_await std::move(task);
}

// Ignores the answer and sets the flag only once the whole task, including any page it awaits, has
// finished.
QCoro::Task<> markWhenDone(QCoro::Task<bool> task, bool* done)
{
    co_await std::move(task);
    *done = true;
}

// Builds a fresh HomeActions for each test. Synchronous hooks such as favourites and the preloads
// log directly, and asynchronous ones return the scripted tasks above.
HomeActions scriptedActions()
{
    HomeActions a;
    a.loadControlStreakSummary = streakSummary;
    a.getUsageDailyBreakdown = breakdown;
    a.getUsageSummary = usageSummary;
    a.getScreenOnTodayMinutes = screenOnToday;
    a.refreshStatsBundle = statsBundle;
    // Synchronous, which is why startUpTimeline sees "favourites" before the first frame is drawn.
    a.refreshFavourites = []() { g->log << QStringLiteral("favourites"); };
    a.refreshInstalledAppsIfDirty = []() { return logged(QStringLiteral("installedApps")); };
    a.setTimerBypassAppIds = bypass;
    a.getUsageTrackingMode = trackingMode;
    a.setUsageTrackingMode = [](QString mode) { return logged(QStringLiteral("setMode:") + mode); };
    a.openUrl = neverOpens;
    a.recordImportantStep = [](QString action, QString) { return logged(QStringLiteral("step:") + action); };
    // The argument is ignored; only that a sync ran is recorded.
    a.backgroundSync = [](OstrelApi) { return logged(QStringLiteral("sync")); };
    // The reason is kept in the entry, giving "nudges:home_open", "nudges:pause" or
    // "nudges:resume" as the tests expect.
    a.refreshScheduledNotifications = [](QString reason) { return logged(QStringLiteral("nudges:") + reason); };
    a.evaluateAndMaybeNotify = []() { return logged(QStringLiteral("evaluate")); };
    a.consumePendingNotification = consumePending;
    a.recordOpenedNotification = recordOpened;
    a.getEligibleReward = eligibleReward;
    a.markRewardShown = markShown;
    a.preloadStatsScreen = []() { g->log << QStringLiteral("preloadStats"); };
    a.loadStatsBundle = []() { g->log << QStringLiteral("loadStatsBundle"); };
    a.preloadAllApps = []() { g->log << QStringLiteral("preloadAllApps"); };
    a.preloadToolsHub = []() { g->log << QStringLiteral("preloadToolsHub"); };
    return a;
}

// The screen as the state sees it: records what it is asked and closes sheets and dialogs as told.
class FakeView : public HomeView {
public:
    // failedRefreshChangesNothing expects two rebuilds per refresh, one as the loading indicator
    // turns on and one as it turns off.
    int rebuilds = 0;
    int clockRebuilds = 0;
    int keyboardDismissals = 0;
    QStringList snacks;
    QStringList pages; // destinations opened, in order
    int popsToHome = 0;
    QList<TrackingSetupChoice> trackingShown;
    std::optional<TrackingSetupChoice> trackingAnswer; // nothing: "Later"
    QList<EarlyRewardSnapshot> rewardsShown;
    // Answer of the early-reward sheet when no gate is set; "later" opens no page, while "proof"
    // leads to the stats page.
    QString rewardAnswer = QStringLiteral("later");
    // While set, the sheet stays open until the test completes it with the answer, so
    // earlyRewardSheetShowing() can be observed.
    std::optional<Async::Completer<QString>> rewardGate;
    QStringList feedbackTitles;
    // false dismisses; std::nullopt is a tap outside the dialog; true opens the feedback page.
    std::optional<bool> feedbackAnswer = false;
    QList<StreakMilestoneDialog> streakDialogs;
    // While set, openPage does not return until completed, standing for a page that is still open.
    std::optional<Async::Completer<bool>> pageGate;

    void rebuild() override { ++rebuilds; }
    void rebuildClock() override { ++clockRebuilds; }
    void showSnack(const QString& message) override { snacks << message; }
    void dismissKeyboard() override { ++keyboardDismissals; }
    // Frames are drawn only when the test calls m_host->drawFrame() through frame().
    void scheduleFrame() override {}
    // The store chooser is always cancelled.
    QCoro::Task<std::optional<StoreChoice>> showStoreChooser() override { co_return std::nullopt; }
    QCoro::Task<std::optional<TrackingSetupChoice>> showTrackingSetupSheet(TrackingSetupChoice initial) override
    {
        // Records the proposed choice, so trackingSetup can read the hours derived from the stored
        // goal: 150 minutes gives 2.5.
        trackingShown << initial;
        co_return std::optional<TrackingSetupChoice>(trackingAnswer);
    }
    QCoro::Task<QString> showEarlyRewardSheet(EarlyRewardSnapshot reward) override
    {
        rewardsShown << reward;
        if (rewardGate) {
            Async::Completer<QString> gate = *rewardGate;
            co_return co_await gate.future();
        }
        co_return QString(rewardAnswer);
    }
    QCoro::Task<std::optional<bool>> showFeedbackMilestoneDialog(QString title, QString, QString, QString) override
    {
        feedbackTitles << title;
        co_return std::optional<bool>(feedbackAnswer);
    }
    QCoro::Task<> showStreakMilestoneDialog(StreakMilestoneDialog dialog) override
    {
        streakDialogs << dialog;
        co_return;
    }
    QCoro::Task<> openPage(HomeDestination destination) override
    {
        // Destinations are recorded by route name, e.g. "stats" or "day_planner".
        pages << HomeRoutes::nameOf(destination);
        if (pageGate) {
            Async::Completer<bool> gate = *pageGate;
            co_await gate.future();
        }
    }
    void popToHome() override { ++popsToHome; }
};

EarlyRewardSnapshot rewardCard(const QString& stage)
{
    EarlyRewardSnapshot card;
    card.stage = stage;
    card.title = QStringLiteral("Three hours in");
    card.primaryActionLabel = QStringLiteral("See proof");
    card.dismissActionLabel = QStringLiteral("Later");
    return card;
}

} // namespace

// Each slot is rebuilt per test in init() and torn down in cleanup(); only the clock lives for the
// whole case.
class TestHomeScreenState : public QObject {
    Q_OBJECT

    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<TempPreferences> m_prefs;
    std::unique_ptr<TestAppHost> m_host;
    std::unique_ptr<Services> m_services;
    std::unique_ptr<FakeView> m_view;
    // Declared last, so it is destroyed first; the state holds the raw view pointer handed over in
    // makeState.
    std::unique_ptr<HomeScreenState> m_state;

    PreferenceStore* store() { return m_prefs->store(); }

    // Replaces any earlier state, which is destroyed first.
    HomeScreenState* makeState()
    {
        m_state = std::make_unique<HomeScreenState>(m_view.get());
        return m_state.get();
    }

    // A started screen whose first frame has been drawn.
    HomeScreenState* started()
    {
        // Many timed assertions count from the end of this first frame.
        makeState()->initState();
        frame();
        return m_state.get();
    }

    // Draws a frame and then runs the events queued by it, such as post-frame callbacks.
    void frame()
    {
        m_host->drawFrame();
        settle();
    }

    // A single pass over the event loop; longer chains of awaits are waited out with
    // QTest::qWaitFor.
    static void settle() { QCoreApplication::processEvents(); }

    void onboarded(qint64 firstLaunch)
    {
        store()->set(Prefs::onboardingCompleted, true);
        store()->set(Prefs::firstAppLaunchAtMs, firstLaunch);
    }

    void setLifecycle(AppLifecycleState state)
    {
        // The lifecycle value is global; settling lets the state's listeners react before the test
        // goes on.
        AppLifecycle::state().setValue(state);
        settle();
    }

private slots:
    void initTestCase()
    {
        // Every test later returns the clock to 10:00 on the reference day.
        m_clock = std::make_unique<TestClock>(at(10, 0));
        AppLifecycle::state().setValue(AppLifecycleState::Resumed);
    }

    void cleanupTestCase()
    {
        // Puts the default actions back so nothing after the case calls a scripted function while
        // g is null.
        HomeActions::current() = HomeActions::defaults();
        m_clock.reset();
    }

    void init()
    {
        // Timers of an earlier test (debounced jobs live in the scheduler) fire into nothing.
        m_clock->advance(60'000);
        // Advancing before resetting the time lets timers left by the previous test fire before
        // the new time is set.
        m_clock->setNow(at(10, 0));
        m_prefs = std::make_unique<TempPreferences>();
        m_prefs->store();
        m_host = std::make_unique<TestAppHost>();
        m_services = std::make_unique<Services>();
        g = m_services.get();
        HomeActions::current() = scriptedActions();
        m_view = std::make_unique<FakeView>();
        // Several tests pause the app; each starts resumed.
        AppLifecycle::state().setValue(AppLifecycleState::Resumed);
    }

    void cleanup()
    {
        // The state goes before the view it points at, and the host goes before the final settle.
        m_state.reset();
        m_view.reset();
        m_host.reset();
        settle();
        // Timers left behind fire while g still points at this test's services, before it is
        // cleared.
        m_clock->advance(60'000);
        g = nullptr;
        m_services.reset();
        m_prefs.reset();
    }

    // ---- Progress refresh

    void throttle_data()
    {
        // Unforced refreshes are throttled for 45,000 ms after a successful one: at 44,999 ms only
        // the first body has run, at 45,000 ms a second runs, and a forced one runs at once.
        QTest::addColumn<qint64>("later");
        QTest::addColumn<bool>("force");
        QTest::addColumn<int>("bodies");
        QTest::newRow("44,999 ms later") << qint64(44'999) << false << 1;
        QTest::newRow("45,000 ms later") << qint64(45'000) << false << 2;
        QTest::newRow("forced at once") << qint64(1) << true << 2;
    }
    void throttle()
    {
        QFETCH(qint64, later);
        QFETCH(bool, force);
        QFETCH(int, bodies);
        HomeScreenState* state = makeState();
        // With no refresh yet even an unforced one runs.
        TestAsync::run(state->refreshHomeProgressBadge());
        // The throttle timestamp is the clock time of the successful refresh.
        QCOMPARE(state->lastProgressRefreshAtMs(), at(10, 0));
        m_clock->setNow(at(10, 0) + later);
        TestAsync::run(state->refreshHomeProgressBadgeWithForce(force));
        // Each refresh body asks for the streak exactly once, so the streak count is the number of
        // bodies.
        QCOMPARE(m_services->count("streak"), bodies);
    }

    void concurrentRefreshesShareOneBody()
    {
        HomeScreenState* state = makeState();
        // Holds the first body in flight so the later calls arrive while it runs.
        m_services->streakGate = Async::Completer<bool>();
        int done = 0;
        Async::runDetached(countWhenDone(state->refreshHomeProgressBadgeWithForce(true), &done));
        // Loading is set before the first await returns.
        QVERIFY(state->progressLoading());
        Async::runDetached(countWhenDone(state->refreshHomeProgressBadgeWithForce(true), &done));
        Async::runDetached(countWhenDone(state->refreshHomeProgressBadge(), &done));
        settle();
        QCOMPARE(done, 0);
        m_services->streakGate->complete(true);
        QVERIFY(QTest::qWaitFor([&done]() { return done == 3; }, 5000));
        // Three callers, forced or not, shared the one running body and all finished when it did.
        QCOMPARE(m_services->count("streak"), 1);
        QVERIFY(!state->progressLoading());
    }

    // The values of one refresh, with the summary's fallbacks and clamps.
    void refreshFillsTheDashboard()
    {
        // todayDeviceMinutes 33 loses to the summary's 1,500 minutes, which is capped at 1,440,
        // the minutes in a day. Screen-on 20 is below that use, so it is stored as the same 1,440.
        m_services->streak
            = ControlStreakSummary{.streakDays = 14, .goalMinutes = 240, .todayDeviceMinutes = 33, .sessionsToday = 27};
        // Four days of 100 minutes out of seven: week 400, average 400 / 7 = 57 after truncation,
        // active days 4 counting only non-zero days.
        m_services->week = {json(R"({"total_minutes":0})"), json(R"({"total_minutes":0})"),
            json(R"({"total_minutes":100})"), json(R"({"total_minutes":100})"), json(R"({"total_minutes":100})"),
            json(R"({"total_minutes":100})"), json(R"({"total_minutes":0})")};
        m_services->summary
            = json(R"({"total_minutes":1500,"top_apps":[{"id":"a","minutes":1000},{"id":"b","minutes":500},
            {"id":"c","minutes":0},{"id":"d","minutes":0}]})");
        m_services->screenOn = 20;
        // The bundle throws, yet the values below are applied and "bundle" is still the last call
        // logged.
        m_services->failBundle = true;
        HomeScreenState* state = makeState();
        TestAsync::run(state->refreshHomeProgressBadgeWithForce(true));
        QCOMPARE(state->streakDays(), 14);
        QCOMPARE(state->goalMinutes(), 240);
        QCOMPARE(state->todayUsedMinutes(), 1440);
        QCOMPARE(state->screenOnMinutes(), 1440);
        QCOMPARE(state->sessionsToday(), 27);
        QCOMPARE(state->weekMinutes(), 400);
        QCOMPARE(state->weekAverageMinutes(), 57);
        QCOMPARE(state->weekActiveDays(), 4);
        // The four top apps come back as three.
        QCOMPARE(state->topAppsToday().size(), 3);
        // A refresh asks for streak, the 7-day breakdown, today's summary and the bundle, in that
        // order.
        QCOMPARE(m_services->log, (QStringList{"streak", "breakdown:7", "summary:1", "bundle"}));

        // Screen-on 20 with 90 used stores 90; top apps at 0 minutes fall back on the total.
        m_services->summary = json(R"({"total_minutes":90,"top_apps":[{"id":"a","minutes":0}]})");
        TestAsync::run(state->refreshHomeProgressBadgeWithForce(true));
        QCOMPARE(state->todayUsedMinutes(), 90);
        QCOMPARE(state->screenOnMinutes(), 90);
    }

    void failedRefreshChangesNothing()
    {
        HomeScreenState* state = makeState();
        TestAsync::run(state->refreshHomeProgressBadgeWithForce(true));
        const int used = state->todayUsedMinutes();
        const int rebuilds = m_view->rebuilds;
        m_clock->setNow(at(10, 5));
        m_services->failStreak = true;
        // A later successful refresh would show 300, making it clear whether the failed one
        // changed anything.
        m_services->summary = json(R"({"total_minutes":300})");
        // failureOf runs the task and reports whether it ended in an exception.
        QVERIFY(TestAsync::failureOf(state->refreshHomeProgressBadgeWithForce(true)));
        QCOMPARE(state->todayUsedMinutes(), used);
        // Still the 10:00 success, not the 10:05 failure.
        QCOMPARE(state->lastProgressRefreshAtMs(), at(10, 0));
        QVERIFY(!state->progressLoading());
        QCOMPARE(m_view->rebuilds, rebuilds + 2); // the indicator on and off
        // A failed refresh starts no throttle: the next unforced one runs.
        m_services->failStreak = false;
        m_clock->setNow(at(10, 0) + 45'000);
        TestAsync::run(state->refreshHomeProgressBadge());
        // The next unforced refresh ran and took the new summary's 300 minutes.
        QCOMPARE(state->todayUsedMinutes(), 300);
    }

    void queueCallsDuringAFlushSetFlagsOnly()
    {
        HomeScreenState* state = makeState();
        m_services->streakGate = Async::Completer<bool>();
        // The first request includes progress; waiting for the streak call proves the flush is
        // inside its body.
        state->queueHomeRefresh(0, true, true, true);
        QVERIFY(QTest::qWaitFor([this]() { return m_services->count("streak") == 1; }, 5000));
        QVERIFY(state->refreshFlushing());
        state->queueHomeRefresh(0, true, false, false);
        state->queueHomeRefresh(0, true, false, false);
        settle();
        // The two requests made during the flush started no work of their own: favourites was
        // still read only once.
        QCOMPARE(m_services->count("favourites"), 1);
        m_services->streakGate->complete(true);
        QVERIFY(QTest::qWaitFor([state]() { return !state->refreshFlushing(); }, 5000));
        // One more pass took both requests; progress was not asked again.
        QCOMPARE(m_services->count("favourites"), 2);
        QCOMPARE(m_services->count("streak"), 1);
        QVERIFY(!state->progressLoading());

        // A delayed request waits for its timer; merged requests before it cost one flush.
        state->queueHomeRefresh(500, true, false, false);
        state->queueHomeRefresh(500, false, false, true);
        // Both delayed requests merged into one timer; 499 ms is one short of its 500.
        m_clock->advance(499);
        settle();
        QCOMPARE(m_services->count("favourites"), 2);
        m_clock->advance(1);
        QVERIFY(QTest::qWaitFor([this]() { return m_services->count("favourites") == 3; }, 5000));
    }

    void bypassListGoesToThePlatformOnlyWhenItChanged()
    {
        HomeScreenState* state = makeState();
        TestAsync::run(state->refreshHomeUiPrefs());
        QCOMPARE(m_services->log, QStringList()); // the first empty set sends nothing
        store()->set(Prefs::timerBypassAppIds, QStringList{"b", "a"});
        TestAsync::run(state->refreshHomeUiPrefs());
        store()->set(Prefs::timerBypassAppIds, QStringList{"a", "b", "a"});
        TestAsync::run(state->refreshHomeUiPrefs());
        // {"b","a"} and {"a","b","a"} both come out as "a,b", so the second set counts as
        // unchanged and is not sent again.
        QCOMPARE(m_services->log, QStringList{"bypass:a,b"});
        store()->set(Prefs::timerBypassAppIds, QStringList{});
        TestAsync::run(state->refreshHomeUiPrefs());
        // Clearing a list that was sent counts as a change and is sent empty.
        QCOMPARE(m_services->log, (QStringList{"bypass:a,b", "bypass:"}));
    }

    void excludedPreferencesAreReadCleanly()
    {
        HomeScreenState* state = makeState();
        store()->set(Prefs::windowsUsageExcludedAppIds, QStringList{" a ", "", "b"});
        store()->set(
            Prefs::windowsUsageExcludedAppNamesJson, QStringLiteral(R"({"a":"  Editor  ","  ":"x","b":null})"));
        TestAsync::run(state->refreshHomeUiPrefs());
        // Ids are trimmed with empty ones dropped; names keep only trimmed values under non-blank
        // keys, so the null value for "b" and the blank key disappear.
        QCOMPARE(state->excludedUsageAppIds(), (QSet<QString>{"a", "b"}));
        QCOMPARE(state->excludedUsageAppNames(), (QHash<QString, QString>{{"a", "Editor"}}));
        const int rebuilds = m_view->rebuilds;
        TestAsync::run(state->refreshHomeUiPrefs());
        QCOMPARE(m_view->rebuilds, rebuilds); // nothing changed, nothing redrawn
    }

    void streakMilestone_data()
    {
        // Milestones shown here are 7, 14 and 21 days, while 6 and 13 get no dialog. The same
        // count is not celebrated twice on one day, but a higher one is, and an open early-reward
        // sheet holds the dialog back.
        QTest::addColumn<int>("streak");
        QTest::addColumn<int>("lastDays");
        QTest::addColumn<bool>("lastToday");
        QTest::addColumn<bool>("sheetOpen");
        QTest::addColumn<QString>("title"); // empty: no dialog
        QTest::newRow("7: the challenge") << 7 << 0 << false << false << "7-day focus challenge complete";
        QTest::newRow("14, already today") << 14 << 14 << true << false << "";
        QTest::newRow("14, celebrated yesterday") << 14 << 14 << false << false << "14-day streak complete";
        QTest::newRow("21 on the day 14 was") << 21 << 14 << true << false << "21-day streak complete";
        QTest::newRow("13") << 13 << 0 << false << false << "";
        QTest::newRow("6") << 6 << 0 << false << false << "";
        QTest::newRow("early-reward sheet open") << 7 << 0 << false << true << "";
    }
    void streakMilestone()
    {
        QFETCH(int, streak);
        QFETCH(int, lastDays);
        QFETCH(bool, lastToday);
        QFETCH(bool, sheetOpen);
        QFETCH(QString, title);
        // Onboarded a hundred days before the reference day.
        onboarded(at(9, 0, 0, -100));
        // The padded profession is trimmed into "Profile: Student" and picks the tag checked
        // below.
        store()->setString(QStringLiteral("onboarding_profession"), QStringLiteral(" Student "));
        store()->set(Prefs::streakMilestoneLastCelebratedDays, qint64(lastDays));
        // The stored date is either the reference day that at() uses or the day before it.
        store()->set(Prefs::streakMilestoneLastCelebratedDate,
            lastToday ? QStringLiteral("2026-03-04") : QStringLiteral("2026-03-03"));
        m_services->streak.streakDays = streak;
        HomeScreenState* state = makeState();
        if (sheetOpen) {
            m_view->rewardGate = Async::Completer<QString>();
            // The gated sheet stays open through the refresh below.
            Async::runDetached(state->presentEarlyRewardSheet(rewardCard("hour3")));
            QVERIFY(QTest::qWaitFor([state]() { return state->earlyRewardSheetShowing(); }, 5000));
        }
        TestAsync::run(state->refreshHomeProgressBadgeWithForce(true));
        settle();
        QCOMPARE(m_view->streakDialogs.size(), title.isEmpty() ? 0 : 1);
        if (title.isEmpty()) {
            if (sheetOpen) {
                // The next refresh after the sheet closes celebrates.
                m_view->rewardGate->complete(QStringLiteral("later"));
                QVERIFY(QTest::qWaitFor([state]() { return !state->earlyRewardSheetShowing(); }, 5000));
                TestAsync::run(state->refreshHomeProgressBadgeWithForce(true));
                settle();
                QCOMPARE(m_view->streakDialogs.size(), 1);
            }
            return;
        }
        const StreakMilestoneDialog& dialog = m_view->streakDialogs.first();
        QCOMPARE(dialog.title, title);
        // The default goal of 180 minutes is written as 3h.
        QCOMPARE(dialog.goalLine, QStringLiteral("For %1 days, you stayed within your daily goal of 3h.").arg(streak));
        QCOMPARE(dialog.tagLine, QStringLiteral("Unlocked tag: Study Sprint Keeper"));
        QCOMPARE(dialog.profileLine, QStringLiteral("Profile: Student"));
        QCOMPARE(store()->value(Prefs::streakMilestoneLastCelebratedDays), qint64(streak));
        QCOMPARE(store()->value(Prefs::streakMilestoneLastCelebratedDate), QStringLiteral("2026-03-04"));
        QCOMPARE(store()->value(Prefs::streakMilestoneLatestTag), QStringLiteral("Study Sprint Keeper"));
        // The celebrating flag is cleared once the dialog returns.
        QVERIFY(!state->celebratingStreak());
    }

    // ---- Start-up, resume and deferred work

    void startUpTimeline()
    {
        HomeScreenState* state = makeState();
        // initState alone reads the favourites and picks an ad variant; all other work waits for a
        // frame.
        state->initState();
        // Before the first frame: the launcher re-read and the ad variant, nothing else.
        QCOMPARE(m_services->log, QStringList{"favourites"});
        QVERIFY(store()->get(Prefs::adExperimentVariant).has_value());
        frame();
        // The first frame dismisses the keyboard and refreshes the scheduled nudges with the
        // reason "home_open".
        QCOMPARE(m_view->keyboardDismissals, 1);
        QCOMPARE(m_services->log, (QStringList{"favourites", "nudges:home_open"}));
        // The initial checks start 700 ms after the first frame: nothing at 699, then the pending
        // notification is consumed and progress refreshed.
        m_clock->advance(699);
        settle();
        QCOMPARE(m_services->count("consume"), 0);
        m_clock->advance(1);
        QVERIFY(QTest::qWaitFor([this]() { return m_services->count("streak") == 1; }, 5000));
        // Entries 2 and 3 come right after favourites and the home_open nudge refresh.
        QCOMPARE(m_services->log.mid(2, 2), (QStringList{"consume", "streak"}));
        // The deferred work waits for the next frame, then 1,200 ms.
        m_clock->advance(5'000);
        settle();
        QCOMPARE(m_services->count("favourites"), 1);
        frame();
        // 1,199 ms after that frame nothing has run; at 1,200 ms favourites are read a second
        // time.
        m_clock->advance(1'199);
        settle();
        QCOMPARE(m_services->count("favourites"), 1);
        m_clock->advance(1);
        QVERIFY(QTest::qWaitFor([this]() { return m_services->count("favourites") == 2; }, 5000));
        // Unforced progress within 45 s of the first checks: throttled.
        QCOMPARE(m_services->count("streak"), 1);
        QCOMPARE(m_services->count("sync"), 0);
        // The background sync follows 10,800 ms after the deferred work, and by then each preload
        // has run once.
        m_clock->advance(10'000 + 799);
        settle();
        QCOMPARE(m_services->count("sync"), 0);
        m_clock->advance(1);
        QVERIFY(QTest::qWaitFor([this]() { return m_services->count("sync") == 1; }, 5000));
        QCOMPARE(m_services->count("preloadStats"), 1);
        QCOMPARE(m_services->count("loadStatsBundle"), 1);
        QCOMPARE(m_services->count("preloadAllApps"), 1);
        QCOMPARE(m_services->count("preloadToolsHub"), 1);
        // The state is driven only through the clock and frames here.
        Q_UNUSED(state);
    }

    // Whoever waits for the dashboard to show its data (the Windows program's tests) reads one line for
    // it, written whatever the start-up's ordering and however long its work took: the stopwatch runs
    // on the test clock here, so nothing took any time.
    void dashboardShownLine_data()
    {
        QTest::addColumn<bool>("holdChecksRefresh");
        QTest::addColumn<bool>("failRefresh");
        QTest::addColumn<int>("shownAfterChecks");
        QTest::addColumn<int>("shownAfterFlush");
        QTest::newRow("checks' refresh done first, flush throttled") << false << false << 1 << 2;
        QTest::newRow("flush joins the checks' refresh") << true << false << 0 << 1;
        QTest::newRow("every refresh fails") << false << true << 0 << 0;
    }
    void dashboardShownLine()
    {
        QFETCH(bool, holdChecksRefresh);
        QFETCH(bool, failRefresh);
        QFETCH(int, shownAfterChecks);
        QFETCH(int, shownAfterFlush);
        // The line the dashboard's first data display is expected to write, counted across all log
        // output.
        const QString shownLine = QStringLiteral("Event label=home.dashboard.shown");
        QStringList lines;
        AppLog::setSink([&lines](AppLog::Channel, const QString& line) { lines << line; });
        // PerfTrace reads microseconds from the test clock, so measured durations are zero.
        PerfTrace::setMicrosSourceForTests([]() { return Clock::instance().monotonicMs() * 1000; });
        // Restores the sink and time source even when a failed comparison returns from the test
        // early.
        const auto restore = qScopeGuard([]() {
            AppLog::setSink({});
            PerfTrace::setMicrosSourceForTests(nullptr);
        });
        const auto shown = [&lines, &shownLine]() { return static_cast<int>(lines.count(shownLine)); };
        if (holdChecksRefresh) m_services->streakGate = Async::Completer<bool>();
        m_services->failStreak = failRefresh;

        HomeScreenState* state = started();
        m_clock->advance(HomeScreenState::kInitialChecksDelayMs);
        QVERIFY(QTest::qWaitFor([this]() { return m_services->count("streak") == 1; }, 5000));
        settle();
        // Per row: the checks' own refresh writes the line once if it succeeds unheld, not at all
        // while held, and never when it fails.
        QCOMPARE(shown(), shownAfterChecks);

        // The deferred work queues the flush 1,200 ms after the next frame.
        frame();
        m_clock->advance(HomeScreenState::kDeferredWorkDelayMs);
        QVERIFY(QTest::qWaitFor([this]() { return m_services->count("favourites") == 2; }, 5000));
        if (holdChecksRefresh) {
            settle();
            QVERIFY(state->refreshFlushing());
            QCOMPARE(shown(), 0);
            m_services->streakGate->complete(true);
        }
        QVERIFY(QTest::qWaitFor([state]() { return !state->refreshFlushing(); }, 5000));
        settle();
        QCOMPARE(shown(), shownAfterFlush);
        QCOMPARE(state->progressLoading(), false);
        if (!failRefresh) {
            // One refresh body in all: the flush was throttled or joined the checks' refresh.
            QCOMPARE(m_services->count("streak"), 1);
            QCOMPARE(state->todayUsedMinutes(), 50);
        }
    }

    // The preloads run 4,500 ms after the first frame, with stats first and then all apps and the
    // tools hub; they are checked without settling, straight after the timer fires.
    void preloadsAt4500()
    {
        started();
        m_clock->advance(4'499);
        settle();
        QCOMPARE(m_services->count("preloadStats"), 0);
        m_clock->advance(1);
        // The filter matches "preload" anywhere, so loadStatsBundle is not among them.
        QCOMPARE(m_services->log.filter("preload"), (QStringList{"preloadStats", "preloadAllApps", "preloadToolsHub"}));
    }

    void disposeBeforeTheChecks()
    {
        HomeScreenState* state = started();
        m_clock->advance(500);
        // Disposed at 500 ms, before the 700 ms initial checks and the 4,500 ms preloads.
        state->dispose();
        m_clock->advance(20'000);
        frame();
        settle();
        QCOMPARE(m_services->count("consume"), 0);
        QCOMPARE(m_services->count("preloadStats"), 0);
        // Lifecycle changes no longer reach it.
        setLifecycle(AppLifecycleState::Paused);
        m_clock->advance(5'000);
        QCOMPARE(m_services->count("nudges:pause"), 0);
    }

    void resumesWithinEightSecondsRunTheChecksOnce()
    {
        started();
        m_clock->advance(60'000);
        settle();
        const int consumed = m_services->count("consume");
        // Three quick resumes, each followed by a frame and 2,000 ms.
        for (int i = 0; i < 3; ++i) {
            setLifecycle(AppLifecycleState::Inactive);
            setLifecycle(AppLifecycleState::Resumed);
            frame();
            m_clock->advance(2'000);
            settle();
        }
        // The last resume's deferred work ran at +1,600 ms; the checks follow 8 s after it.
        m_clock->advance(1'600 + 8'000 - 2'000 - 1);
        settle();
        QCOMPARE(m_services->count("consume"), consumed);
        m_clock->advance(1);
        QVERIFY(QTest::qWaitFor([this, consumed]() { return m_services->count("consume") == consumed + 1; }, 5000));
        m_clock->advance(30'000);
        settle();
        QCOMPARE(m_services->count("consume"), consumed + 1);
        // Three resumes inside the window gave one "resume" nudge refresh and one run of the
        // checks.
        QCOMPARE(m_services->count("nudges:resume"), 1);
        QVERIFY(m_services->count("installedApps") >= 1);
    }

    void pauseThenQuickResumeStillRefreshesForThePause()
    {
        started();
        m_clock->advance(60'000);
        // The pause arms a 1,600 ms timer that still fires after the resume 500 ms later: 500 +
        // 1,100 = 1,600.
        setLifecycle(AppLifecycleState::Paused);
        m_clock->advance(500);
        setLifecycle(AppLifecycleState::Resumed);
        frame();
        m_clock->advance(1'099);
        settle();
        QCOMPARE(m_services->count("nudges:pause"), 0);
        m_clock->advance(1);
        QVERIFY(QTest::qWaitFor([this]() { return m_services->count("nudges:pause") == 2; }, 5000));
        QCOMPARE(m_services->count("evaluate"), 1);
        // A second pause within 1,600 ms replaces the first timer.
        m_clock->advance(30'000);
        // The second pause comes 1,000 ms after the first and restarts the timer, so evaluation
        // waits 1,600 ms from it: 1,000 + 600 more.
        setLifecycle(AppLifecycleState::Paused);
        m_clock->advance(1'000);
        setLifecycle(AppLifecycleState::Inactive);
        setLifecycle(AppLifecycleState::Paused);
        m_clock->advance(1'000);
        settle();
        QCOMPARE(m_services->count("evaluate"), 1);
        m_clock->advance(600);
        QVERIFY(QTest::qWaitFor([this]() { return m_services->count("evaluate") == 2; }, 5000));
    }

    void clockRebuildsOncePerMinute()
    {
        // Two seconds before the hour: the first second changes nothing, the second turns the
        // minute and rebuilds the clock once, with no settle needed because the ticker fires
        // during the advance.
        m_clock->setNow(at(10, 59, 58));
        started();
        m_clock->advance(1'000);
        QCOMPARE(m_view->clockRebuilds, 0);
        m_clock->advance(1'000);
        QCOMPARE(m_view->clockRebuilds, 1);
        m_clock->advance(30'000);
        QCOMPARE(m_view->clockRebuilds, 1);
        QCOMPARE(m_state->clockShownAt().time().hour(), 11);
    }

    // Hidden, the clock neither ticks nor rebuilds; back in front, the header shows the new minute at
    // once and the ticker runs again.
    void clockRestsWhileHidden()
    {
        // Paused at 10:59:30 for three minutes, then resumed at 11:02:30; the header is rebuilt at
        // once for minute 2, and the ticker's next rebuild is within the following 60 s.
        m_clock->setNow(at(10, 59, 30));
        started();
        setLifecycle(AppLifecycleState::Paused);
        m_clock->advance(3 * 60'000);
        QCOMPARE(m_view->clockRebuilds, 0);
        setLifecycle(AppLifecycleState::Resumed);
        QCOMPARE(m_view->clockRebuilds, 1);
        QCOMPARE(m_state->clockShownAt().time().minute(), 2);
        m_clock->advance(60'000);
        QCOMPARE(m_view->clockRebuilds, 2);
    }

    // ---- Prompts

    void trackingSetup()
    {
        // At 9:00 a stored goal of 150 minutes is offered as 2.5 hours. Answering "Later" (no
        // choice) puts the next prompt at 21:00, twelve hours on, so 20:59 shows nothing.
        m_clock->setNow(at(9, 0));
        HomeScreenState* state = makeState();
        store()->set(Prefs::dailyGoalMinutes, qint64(150));
        TestAsync::run(state->maybeShowWindowsTrackingSetupPrompt());
        QCOMPARE(m_view->trackingShown.size(), 1);
        QCOMPARE(m_view->trackingShown[0].hours, 2.5);
        QCOMPARE(store()->value(Prefs::dailyGoalPromptNextAtMs), at(21, 0));
        m_clock->setNow(at(20, 59));
        TestAsync::run(state->maybeShowWindowsTrackingSetupPrompt());
        QCOMPARE(m_view->trackingShown.size(), 1);
        m_clock->setNow(at(21, 0));
        // 2.5 hours is saved as 180 minutes, and completing setup also marks the goal prompt shown
        // and removes its next-time key.
        m_view->trackingAnswer = TrackingSetupChoice{QStringLiteral("foreground_only"), 2.5};
        TestAsync::run(state->maybeShowWindowsTrackingSetupPrompt());
        QCOMPARE(m_view->trackingShown.size(), 2);
        QCOMPARE(store()->value(Prefs::dailyGoalMinutes), qint64(180));
        QVERIFY(store()->value(Prefs::windowsTrackingSetupCompleted));
        QVERIFY(store()->value(Prefs::dailyGoalPromptShown));
        QVERIFY(!store()->contains(QStringLiteral("daily_goal_prompt_next_at_ms")));
        QVERIFY(m_services->log.contains("setMode:foreground_only"));
        QCOMPARE(m_view->snacks, QStringList{"Tracking setup saved."});
        // Once completed, the prompt is never shown again.
        TestAsync::run(state->maybeShowWindowsTrackingSetupPrompt());
        QCOMPARE(m_view->trackingShown.size(), 2);
    }

    void trackingSetupSavesWholeHours_data()
    {
        QTest::addColumn<double>("hours");
        QTest::addColumn<qint64>("stored");
        // Whole hours are stored as hours × 60.
        QTest::newRow("5") << 5.0 << qint64(300);
        QTest::newRow("1") << 1.0 << qint64(60);
        QTest::newRow("14") << 14.0 << qint64(840);
    }
    void trackingSetupSavesWholeHours()
    {
        QFETCH(double, hours);
        QFETCH(qint64, stored);
        m_view->trackingAnswer = TrackingSetupChoice{QStringLiteral("active_input"), hours};
        TestAsync::run(makeState()->maybeShowWindowsTrackingSetupPrompt());
        QCOMPARE(store()->value(Prefs::dailyGoalMinutes), stored);
    }

    void earlyRewardTiming()
    {
        // First launch at 8:00 and now 10:00; the check is due at the three-hour mark, one hour
        // later, and not a millisecond sooner.
        const qint64 firstLaunch = at(8, 0);
        onboarded(firstLaunch);
        m_clock->setNow(firstLaunch + 2 * kHour);
        HomeScreenState* state = makeState();
        TestAsync::run(state->scheduleEarlyRewardCheck());
        m_clock->advance(kHour - 1);
        settle();
        QCOMPARE(m_services->count("reward?"), 0);
        m_clock->advance(1);
        QVERIFY(QTest::qWaitFor([this]() { return m_services->count("reward?") == 1; }, 5000));
        // A pause cancels the armed check.
        TestAsync::run(state->scheduleEarlyRewardCheck());
        setLifecycle(AppLifecycleState::Paused);
        // The lifecycle hook is also called directly after the global value changes.
        state->didChangeAppLifecycleState();
        // Two days pass without the cancelled check running.
        m_clock->advance(2 * kDay);
        settle();
        QCOMPARE(m_services->count("reward?"), 1);
    }

    void oneEarlyRewardSheetAtATime()
    {
        HomeScreenState* state = makeState();
        m_services->reward = rewardCard(QStringLiteral("hour3"));
        m_view->rewardGate = Async::Completer<QString>();
        bool first = false;
        // Starts true so its change to false shows that the second call answered at once while the
        // first sheet was still open.
        bool second = true;
        Async::runDetached(keepAnswer(state->maybeShowEarlyReward(), &first));
        Async::runDetached(keepAnswer(state->maybeShowEarlyReward(), &second));
        QVERIFY(QTest::qWaitFor([this]() { return m_view->rewardsShown.size() == 1; }, 5000));
        QVERIFY(QTest::qWaitFor([&second]() { return !second; }, 5000));
        QVERIFY(state->earlyRewardSheetShowing());
        // The open sheet also holds back the feedback milestone and the pause evaluation.
        onboarded(at(10, 0, 0, -10));
        TestAsync::run(state->maybeShowFeedbackMilestonePrompt());
        QCOMPARE(m_view->feedbackTitles.size(), 0);
        // "proof" marks the reward shown and opens the stats page.
        m_view->rewardGate->complete(QStringLiteral("proof"));
        QVERIFY(QTest::qWaitFor([&first]() { return first; }, 5000));
        QCOMPARE(m_services->log.filter("markShown"), QStringList{"markShown:hour3"});
        QCOMPARE(m_view->pages, QStringList{"stats"});
        QVERIFY(!state->earlyRewardSheetShowing());
    }

    void feedbackMilestones()
    {
        // Two hundred days in: each check asks one milestone, six months first, then 30 days, then
        // 7 days, and the fourth asks nothing. The stored list is sorted: ["30d","6m","7d"].
        onboarded(at(10, 0, 0, -200));
        HomeScreenState* state = makeState();
        // Each check waits the prompt delay before the dialog appears.
        const auto check = [&]() {
            Async::runDetached(state->maybeShowFeedbackMilestonePrompt());
            settle();
            m_clock->advance(HomeScreenState::kFeedbackPromptDelayMs);
            settle();
        };
        check();
        QCOMPARE(m_view->feedbackTitles, QStringList{"Six months in. Help shape what comes next."});
        check();
        check();
        check();
        QCOMPARE(m_view->feedbackTitles.size(), 3);
        QCOMPARE(m_view->feedbackTitles[1], QStringLiteral("A month in. What should improve next?"));
        QCOMPARE(m_view->feedbackTitles[2], QStringLiteral("One week in. How is Ostrel feeling?"));
        QCOMPARE(store()->value(Prefs::feedbackMilestonePromptedJson), QStringLiteral(R"(["30d","6m","7d"])"));
        QVERIFY(m_view->pages.isEmpty());
    }

    void feedbackSentLaterRecordsMilestonesSilently()
    {
        const qint64 firstLaunch = at(10, 0, 0, -40);
        onboarded(firstLaunch);
        // Feedback sent on day 39 covers the 30-day and 7-day milestones: each call records one of
        // them without a dialog.
        store()->setInt(QStringLiteral("feedback_last_submitted_at_ms"), firstLaunch + 39 * kDay);
        HomeScreenState* state = makeState();
        TestAsync::run(state->maybeShowFeedbackMilestonePrompt());
        QCOMPARE(store()->value(Prefs::feedbackMilestonePromptedJson), QStringLiteral(R"(["30d"])"));
        TestAsync::run(state->maybeShowFeedbackMilestonePrompt());
        QCOMPARE(store()->value(Prefs::feedbackMilestonePromptedJson), QStringLiteral(R"(["30d","7d"])"));
        QVERIFY(m_view->feedbackTitles.isEmpty());
        // Day 180: six months is still asked, and "open" opens the feedback screen.
        m_clock->setNow(firstLaunch + 180 * kDay);
        m_view->feedbackAnswer = true;
        Async::runDetached(state->maybeShowFeedbackMilestonePrompt());
        m_clock->advance(HomeScreenState::kFeedbackPromptDelayMs);
        QVERIFY(QTest::qWaitFor([this]() { return m_view->pages == QStringList{"feedback"}; }, 5000));
        QCOMPARE(m_view->feedbackTitles.size(), 1);
    }

    void tapOutsideTheFeedbackDialogRecordsIt()
    {
        onboarded(at(10, 0, 0, -8));
        // std::nullopt stands for a tap outside; the milestone is still recorded and no page
        // opens.
        m_view->feedbackAnswer = std::nullopt;
        HomeScreenState* state = makeState();
        Async::runDetached(state->maybeShowFeedbackMilestonePrompt());
        m_clock->advance(HomeScreenState::kFeedbackPromptDelayMs);
        QVERIFY(QTest::qWaitFor(
            [this]() { return store()->contains(QStringLiteral("feedback_milestone_prompted_json")); }, 5000));
        QCOMPARE(store()->value(Prefs::feedbackMilestonePromptedJson), QStringLiteral(R"(["7d"])"));
        QVERIFY(m_view->pages.isEmpty());
    }

    // ---- Opened notifications

    void routing_data()
    {
        // Kinds and targets map to pages: recovery to discover, a stats target to stats, a home
        // target and a bare "Daily goal reached" title to tools_hub, and the padded " Day-Planner
        // " to day_planner. Reward payloads without a card or a stage, and the empty payload,
        // route nowhere.
        QTest::addColumn<QString>("payload");
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<bool>("routed");
        QTest::newRow("recovery nudge") << R"({"kind":"recovery","target":"discover","surface":"discover"})"
                                        << QStringList{"discover"} << true;
        QTest::newRow("progress nudge") << R"({"kind":"reinforcement","target":"stats","surface":"stats"})"
                                        << QStringList{"stats"} << true;
        QTest::newRow("return nudge") << R"({"kind":"drift","target":"home","surface":"home"})"
                                      << QStringList{"tools_hub"} << true;
        QTest::newRow("daily-goal alert") << R"({"title":"Daily goal reached"})" << QStringList{"tools_hub"} << true;
        QTest::newRow("planner") << R"({"target":" Day-Planner "})" << QStringList{"day_planner"} << true;
        QTest::newRow("connected access")
            << R"({"target":"connected_access"})" << QStringList{"connected_access"} << true;
        QTest::newRow("reward without a card")
            << R"({"kind":"reinforcement","target":"reward"})" << QStringList{} << false;
        QTest::newRow("reward of no stage")
            << R"({"target":"reward","reward":{"title":"x"}})" << QStringList{} << false;
        QTest::newRow("empty payload") << "{}" << QStringList{} << false;
    }
    void routing()
    {
        QFETCH(QString, payload);
        QFETCH(QStringList, pages);
        QFETCH(bool, routed);
        m_services->pending = json(payload.toUtf8().constData());
        HomeScreenState* state = makeState();
        QCOMPARE(TestAsync::run(state->consumePendingOstrelNotification()), routed);
        QCOMPARE(m_view->pages, pages);
        // A routed page is opened after one pop back to home.
        QCOMPARE(m_view->popsToHome, pages.isEmpty() ? 0 : 1);
        // Every non-empty payload is reported as opened, routed or not.
        QCOMPARE(m_services->log.filter("opened").size(), payload == "{}" ? 0 : 1);
        // Handed out once.
        QCOMPARE(TestAsync::run(state->consumePendingOstrelNotification()), false);
    }

    // A reward card shows the sheet over whatever is open, with no pop to home. The default
    // "later" answer opens no page but still marks the stage shown.
    void rewardPayloadShowsTheSheetOverOpenPages()
    {
        m_services->pending = json(R"({"kind":"reinforcement","target":"reward","reward":{"stage":"day1",
            "title":"Day one","headline":"h","metric_value":"2h","metric_label":"m","detail":"d","proof":"p",
            "primary_action_label":"Open","dismiss_action_label":"Later"}})");
        HomeScreenState* state = makeState();
        QVERIFY(TestAsync::run(state->consumePendingOstrelNotification()));
        QCOMPARE(m_view->rewardsShown.size(), 1);
        QCOMPARE(m_view->rewardsShown[0].title, QStringLiteral("Day one"));
        QCOMPARE(m_view->popsToHome, 0);
        QCOMPARE(m_services->log.filter("markShown"), QStringList{"markShown:day1"});
    }

    void navigationWaitsForTheOpenReport()
    {
        m_services->pending = json(R"({"target":"stats"})");
        // Until this is completed, the open report is still pending and no page is opened.
        m_services->openedGate = Async::Completer<bool>();
        HomeScreenState* state = makeState();
        bool done = false;
        m_view->pageGate = Async::Completer<bool>();
        Async::runDetached(markWhenDone(state->consumePendingOstrelNotification(), &done));
        settle();
        QVERIFY(m_view->pages.isEmpty());
        m_services->openedGate->complete(true);
        QVERIFY(QTest::qWaitFor([this]() { return m_view->pages == QStringList{"stats"}; }, 5000));
        // Routing holds until the page is closed again.
        settle();
        QVERIFY(!done);
        m_view->pageGate->complete(true);
        QVERIFY(QTest::qWaitFor([&done]() { return done; }, 5000));
    }

    void routedPayloadSkipsThePrompts()
    {
        m_services->pending = json(R"({"target":"discover"})");
        HomeScreenState* state = makeState();
        // A routed payload ends the checks: no tracking prompt, progress refresh or reward lookup.
        TestAsync::run(state->runInitialHomeChecks());
        QCOMPARE(m_view->pages, QStringList{"discover"});
        QVERIFY(m_view->trackingShown.isEmpty());
        QCOMPARE(m_services->count("streak"), 0);
        QCOMPARE(m_services->count("reward?"), 0);
        // Without a payload the sequence runs in full.
        TestAsync::run(state->runInitialHomeChecks());
        QCOMPARE(m_view->trackingShown.size(), 1);
        QCOMPARE(m_services->count("streak"), 1);
        QCOMPARE(m_services->count("reward?"), 1);
    }

    void adVariantAfterSettings()
    {
        HomeScreenState* state = makeState();
        // After settings, "banner" is replaced by one of two variants, and the settings step is
        // recorded kSettingsJobDelayMs later.
        store()->set(Prefs::adExperimentVariant, QStringLiteral("banner"));
        TestAsync::run(state->openSettings());
        QCOMPARE(m_view->pages, QStringList{"settings"});
        settle();
        const QString variant = store()->value(Prefs::adExperimentVariant);
        QVERIFY2(variant == "home_card" || variant == "discover_only", qPrintable(variant));
        m_clock->advance(HomeScreenState::kSettingsJobDelayMs - 1);
        QCOMPARE(m_services->count("step:open_settings"), 0);
        m_clock->advance(1);
        QVERIFY(QTest::qWaitFor([this]() { return m_services->count("step:open_settings") == 1; }, 5000));
    }
};

// Builds the test application and runs every private slot, each wrapped in init() and cleanup().
QTEST_MAIN(TestHomeScreenState)
#include "tst_home_screen_state.moc"
