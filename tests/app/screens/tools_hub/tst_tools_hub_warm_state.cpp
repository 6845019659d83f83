/*
 * Tests the tools hub's warm-state loader: a preload and the hub's request sharing one full load,
 * the cache surviving failed loads, the quick load against the full one, the bypass hand-over and
 * hub events as ad metrics. Each test swaps ToolsHubWarm's control-streak step for
 * countedStreakStep, which counts every full load reaching it, can hold it on a gate, then runs
 * the real step saved in init. Runs therefore count full loads, and a held gate keeps a load in
 * flight so tests can act while it is pending. All of this state lives in step() and is rebuilt by
 * init before every test.
 */
#include "core/app_preferences.h"
#include "core/async.h"
#include "core/preference_keys.h"
#include "core/preference_store.h"
#include "screens/tools_hub/tools_hub_warm_state.h"
#include "services/backend/ad_metrics_store.h"
#include "services/backend/ostrel_api_internal.h"
#include "services/launcher/launcher_runtime_store.h"
#include "support/api_test_env.h"

#include <QTest>
#include <functional>
#include <memory>

using namespace ostrel;
using namespace ostrel::ToolsHub;

namespace {

// The full load's own control-streak step, counted and able to hold a load in flight before it runs.
struct StreakStep {
    int runs = 0;
    // When set, every run waits on this completer before calling the real step; tests release it
    // with complete.
    std::optional<Async::Completer<bool>> gate;
    // The step that was installed before the swap, so a counted load still does the real streak
    // work.
    std::function<QCoro::Task<>()> real;
};

StreakStep& step()
{
    // A function-local static, so the free coroutine and the tests reach one shared instance.
    static StreakStep s;
    return s;
}

QCoro::Task<> countedStreakStep()
{
    StreakStep& s = step();
    ++s.runs;
    if (s.gate) {
        // The await holds a local copy, not the optional itself, which failingStreak resets right
        // after completing it.
        const Async::Completer<bool> gate = *s.gate;
        co_await gate.future();
    }
    // Copied before the await, so the callable held across it does not depend on later writes to
    // step().
    const std::function<QCoro::Task<>()> real = s.real;
    co_await real();
}

InstalledAppRow row(const QString& package, const QString& name)
{
    // The id is the package name.
    return InstalledAppRow{{QStringLiteral("id"), package}, {QStringLiteral("package_name"), package},
        {QStringLiteral("display_name"), name}};
}

QStringList packagesOf(const QList<CustomTool>& tools)
{
    QStringList out;
    for (const CustomTool& t : tools) out << t.packageName;
    return out;
}

} // namespace

class TestToolsHubWarmState : public QObject {
    Q_OBJECT

    std::unique_ptr<ApiTestEnv> m_env;
    PreferenceStore& store() { return *m_env->store(); }

private slots:
    void init()
    {
        m_env = std::make_unique<ApiTestEnv>();
        LauncherRuntimeStore::resetForTests();
        ToolsHubWarm::resetForTests();
        step() = StreakStep();
        // The real step must be read before the counter is installed; in the other order real
        // would call the counter itself and recurse.
        step().real = ToolsHubWarm::controlStreakStep();
        ToolsHubWarm::controlStreakStep() = countedStreakStep;
    }

    void cleanup()
    {
        ToolsHubWarm::resetForTests();
        LauncherRuntimeStore::resetForTests();
        m_env.reset();
    }

    // A preload still running when the hub asks joins it: one full load, then the cache answers.
    void preloadSharedWithTheHub()
    {
        // The gate is set before the preload, so the first full load stops in its streak step and
        // stays in flight.
        step().gate = Async::Completer<bool>();
        ToolsHubWarm::preload();
        QVERIFY(ToolsHubWarm::loadInFlight());
        // A second preload while one is in flight starts nothing: runs stays 1.
        ToolsHubWarm::preload();
        QCoro::Task<ToolsHubWarmState> opened = ToolsHubWarm::loadShared();
        ApiTestEnv::settle();
        QCOMPARE(step().runs, 1);
        step().gate->complete(true);
        const ToolsHubWarmState state = TestAsync::run(std::move(opened));
        QCOMPARE(step().runs, 1);
        QVERIFY(ToolsHubWarm::cached().has_value());
        // With the default preferences the full load yields five essentials.
        QCOMPARE(state.essentialsCount, 5);
        QCOMPARE(TestAsync::run(ToolsHubWarm::loadShared()).essentialsCount, 5);
        // With a cache in place a preload starts no load.
        ToolsHubWarm::preload();
        QCOMPARE(step().runs, 1);
        // Forced: a new full load, the cache replaced.
        store().set(Prefs::toolsHubEssentialsOrder, QStringList{"notes"});
        // Forced: the cache is skipped and the new essentials order is read.
        QCOMPARE(TestAsync::run(ToolsHubWarm::loadShared(true)).essentialsCount, 1);
        QCOMPARE(step().runs, 2);
        QCOMPARE(ToolsHubWarm::cached()->essentialsCount, 1);
    }

    // A failed load leaves the earlier cache and lets the next call start afresh. The failure comes from
    // the control streak: the store is gone by the time the streak reads it.
    void failedLoadKeepsTheCache()
    {
        // The helper waits until the held load has entered the streak step, then breaks the store,
        // so the real step fails while reading it. The load must then fail with AppError.
        // Resetting the preferences lets the next load succeed.
        const auto failingStreak = [](bool forced) {
            const int runsBefore = step().runs;
            step().gate = Async::Completer<bool>();
            QCoro::Task<ToolsHubWarmState> load = ToolsHubWarm::loadShared(forced);
            QVERIFY(QTest::qWaitFor([runsBefore]() { return step().runs > runsBefore; }, 5000));
            TempPreferences::makeStoreFail(QStringLiteral("disk I/O error"));
            step().gate->complete(true);
            step().gate.reset();
            QVERIFY(TestAsync::failsWith<AppError>(std::move(load)));
            AppPreferences::resetForTests();
        };

        failingStreak(false);
        QCOMPARE(step().runs, 1);
        // The failure cached nothing and left no load in flight, so the next unforced call starts
        // afresh (run 2) and writes today's date.
        QVERIFY(!ToolsHubWarm::cached());
        QVERIFY(!ToolsHubWarm::loadInFlight());
        QCOMPARE(TestAsync::run(ToolsHubWarm::loadShared()).essentialsCount, 5);
        QCOMPARE(step().runs, 2);
        QVERIFY(store().get(Prefs::lifeVsDeviceTodayDate).has_value());

        store().set(Prefs::toolsHubEssentialsOrder, QStringList{"maps"});
        failingStreak(true);
        // The forced failure was run 3; the earlier cache of five stays, even though the order now
        // holds only maps.
        QCOMPARE(ToolsHubWarm::cached()->essentialsCount, 5);
        QVERIFY(!ToolsHubWarm::loadInFlight());
        QCOMPARE(TestAsync::run(ToolsHubWarm::loadShared()).essentialsCount, 5);
        // The unforced call is answered from that cache: runs stays 3.
        QCOMPARE(step().runs, 3);
    }

    // The full load validates against the installed applications (from the backend client's snapshot when
    // the runtime store has none); the quick load does not and carries no rows.
    void quickAndFullStates()
    {
        // The runtime store is ready and holds no rows; only the backend client knows the applications.
        TestAsync::run(LauncherRuntimeStore::instance().ensureReady());
        // With the bridge's hook cleared, the cached rows reach only the backend client; the
        // bridge is restored afterwards.
        LauncherRuntimeBridge::instance().updateInstalledApps = nullptr;
        OstrelApiInternal::cacheApps({row("win.wallet", "Wallet"), row("win.a", "Alpha")});
        LauncherRuntimeBridge::instance() = LauncherRuntimeBridge::toRuntimeStore();
        QVERIFY(LauncherRuntimeStore::instance().visibleAppsSnapshot().isEmpty());
        store().set(Prefs::toolsHubPaymentAppPackage, QStringLiteral("win.wallet"));
        store().set(Prefs::toolsHubPaymentAppName, QStringLiteral("Old name"));
        store().set(Prefs::toolsHubCustomAppsJson,
            QStringLiteral(R"([{"package_name":"win.a","app_name":"A"},{"package_name":"win.gone","app_name":"G"}])"));

        // The quick load reads only preferences: no rows, the stored name, win.gone kept, pay
        // first, no cache and no streak run.
        const ToolsHubWarmState quick = TestAsync::run(ToolsHubWarm::loadQuick());
        QVERIFY(quick.appRows.isEmpty());
        QCOMPARE(quick.paymentAppName, std::optional<QString>("Old name"));
        QCOMPARE(packagesOf(quick.customTools), (QStringList{"win.a", "win.gone"}));
        QCOMPARE(quick.sections.essentials.first().toolId, QStringLiteral("pay"));
        QVERIFY(!ToolsHubWarm::cached());
        QCOMPARE(step().runs, 0);

        // The full load takes the name from the rows, drops win.gone, which is not installed, and
        // writes back the six-item order.
        const ToolsHubWarmState full = TestAsync::run(ToolsHubWarm::loadShared());
        QCOMPARE(full.appRows.size(), 2);
        QCOMPARE(full.paymentAppName, std::optional<QString>("Wallet"));
        QCOMPARE(packagesOf(full.customTools), QStringList{"win.a"});
        QCOMPARE(full.essentialsCount, 6);
        QCOMPARE(store().get(Prefs::toolsHubEssentialsOrder),
            std::optional<QStringList>({"pay", "ostrel_timer", "calendar", "maps", "notes", "music"}));
    }

    // The tools' packages reach the platform's bypass list once per distinct set.
    void bypassHandOver()
    {
        OstrelApiInternal::cacheApps({row("win.wallet", "Wallet"), row("win.a", "Alpha"), row("win.b", "Beta")});
        store().set(Prefs::toolsHubPaymentAppPackage, QStringLiteral("win.wallet"));
        store().set(Prefs::toolsHubCustomAppsJson,
            QStringLiteral(R"([{"package_name":"win.a","app_name":"A"},{"package_name":"win.b","app_name":"B"}])"));
        TestAsync::run(ToolsHubWarm::loadShared());
        ApiTestEnv::settle();
        // The load already handed over this set, since order, spaces and empty entries make no
        // difference, so syncing it again returns false.
        QVERIFY(!TestAsync::run(ToolsHubWarm::syncBypassPackagesIfNeeded({"win.b", " win.a ", "win.wallet", ""})));
        TestAsync::run(ToolsHubWarm::loadShared(true));
        ApiTestEnv::settle();
        QVERIFY(!TestAsync::run(ToolsHubWarm::syncBypassPackagesIfNeeded({"win.a", "win.b", "win.wallet"})));
        // A set that has not been handed over yet returns true; the same set with a blank entry
        // added then returns false.
        QVERIFY(TestAsync::run(ToolsHubWarm::syncBypassPackagesIfNeeded({"win.a"})));
        QVERIFY(!TestAsync::run(ToolsHubWarm::syncBypassPackagesIfNeeded({"win.a", "  "})));
    }

    // A hub event is the ad metric "tools_" + event: counted today and sent to the backend.
    void hubEventsAreAdMetrics()
    {
        ToolsHubWarm::recordHubEvent(QStringLiteral("maps_open"));
        const QString counter = Prefs::adMetricCounterKey(AdMetricsStore::today(), QStringLiteral("tools_maps_open"));
        // Both the day's counter and the POST arrive asynchronously, hence the waits.
        QVERIFY(QTest::qWaitFor([&]() { return store().getInt(counter) == 1; }, 5000));
        QVERIFY(QTest::qWaitFor(
            [&]() { return m_env->backend().count("POST", QStringLiteral("/metrics/ad_events")) == 1; }, 5000));
        const QJsonObject body = ApiTestEnv::bodyOf(m_env->backend().requests("POST", "/metrics/ad_events").first());
        QCOMPARE(body.value("metric").toString(), QStringLiteral("tools_maps_open"));
    }
};

QTEST_MAIN(TestToolsHubWarmState)
#include "tst_tools_hub_warm_state.moc"
