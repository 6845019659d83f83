// The whole program on a fresh data folder against the loopback backend, on the test clock: a person
// walks onboarding to the home screen and leaves the program alone for a minute. Everything its
// start-up and the home timeline call for reaches the backend: the device bootstrap, "app_opened",
// the application listing and its upload, the usage-session upload, the device context and the
// statistics reads. The requests are logged with their times (from the first frame of the home screen).

#include "config/app_config.h"
#include "core/app_lifecycle.h"
#include "l10n/app_i18n.h"
#include "screens/home/home_screen.h"
#include "screens/onboarding/onboarding_components.h"
#include "screens/onboarding/onboarding_flow_screen.h"
#include "screens/startup/app_launch_gate.h"
#include "screens/startup/app_startup.h"
#include "screens/startup/ostrel_app.h"
#include "services/launcher/launcher_runtime_store.h"
#include "services/platform/usage_tracker.h"
#include "services/platform/windows_apps.h"
#include "support/api_test_env.h"
#include "support/async_test.h"
#include "support/loopback_backend.h"
#include "support/scripted_usage_channel.h"
#include "support/scripted_windows_io.h"
#include "support/test_app_host.h"
#include "support/test_clock.h"
#include "support/ui_harness.h"
#include "widgets/kit_controls.h"
#include "widgets/navigator.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSet>
#include <QTest>

using namespace ostrel;

namespace {

struct Sent {
    qint64 atMs;
    QString what;
};

// The start-with-Windows sync of the start-up ends before the test's stores go.
struct StartupSyncWait {
    ~StartupSyncWait() { TestAsync::run(windowsStartupSyncFinished()); }
};

QString describe(const LoopbackBackend::Request& request)
{
    QString text = QString::fromLatin1(request.method) + QLatin1Char(' ') + request.path;
    if (request.path == QLatin1String("/metrics/product_events"))
        text += QStringLiteral(" \"%1\"").arg(ApiTestEnv::bodyOf(request).value("event_name").toString());
    return text;
}

} // namespace

class TestFirstRun : public QObject {
    Q_OBJECT

private slots:
    void freshStartWalksToHomeAndReachesTheBackend();
};

void TestFirstRun::freshStartWalksToHomeAndReachesTheBackend()
{
    ApiTestEnv env;
    TestClock& clock = env.clock;
    // A backend that takes what it is sent.
    for (const char* path : {"/onboarding", "/metrics/product_events", "/usage/baseline", "/apps/sync",
             "/sessions/app-usage/sync", "/auth/device/context"})
        env.backend().on("POST", QString::fromLatin1(path), LoopbackBackend::Reply::json(200, "{}"));
    for (const char* path : {"/apps/state", "/notifications/personalization-profile"})
        env.backend().on("PUT", QString::fromLatin1(path), LoopbackBackend::Reply::json(200, "{}"));
    ScriptedWindowsIo io;
    io.setEnvironment(QStringLiteral("APPDATA"), env.prefs.dir() + QStringLiteral("/Roaming"));
    io.setResult(QStringLiteral("reg.exe"), ScriptedWindowsIo::exited(0));
    const QString programs = env.prefs.dir() + QStringLiteral("/Roaming/Microsoft/Windows/Start Menu/Programs");
    QVERIFY(QDir().mkpath(programs));
    for (const char* name : {"Editor", "Browser"}) {
        QFile shortcut(programs + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".lnk"));
        QVERIFY(shortcut.open(QIODevice::WriteOnly));
        shortcut.write("lnk");
    }
    const StartupSyncWait syncWait;
    ScriptedUsageChannel channel;
    channel.setIdleMs(0);
    channel.setForeground(QStringLiteral("editor"), QStringLiteral("C:\\Tools\\editor.exe"), 5151);
    UsageTracker::resetForTests();
    LauncherRuntimeStore::resetForTests();
    WindowsApps::resetForTests();
    AppI18n::languageCode().setValue(QStringLiteral("en"));
    AppLifecycle::state().setValue(AppLifecycleState::Resumed);

    TestAppHost host;
    TestAsync::run(runStartup());
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    host.drawFrame();
    auto* app = host.rootAs<OstrelApp>();
    QVERIFY(app);
    auto* flow = qobject_cast<OnboardingFlow*>(app->launchGate()->content());
    QVERIFY(flow);

    QList<Sent> sent;
    qint64 homeAtMs = -1;
    const auto record = [&]() {
        const auto requests = env.backend().requests();
        for (qsizetype i = sent.size(); i < requests.size(); ++i) sent << Sent{clock.nowMs(), describe(requests[i])};
    };
    // A short step of the test clock with a frame. The loopback server answers in real time; the test
    // clock does not move while one of its replies is on the way (TestClock::advance waits for it), so no
    // request times out on the test clock alone, however fast or slow the build.
    const auto step = [&](qint64 ms) {
        clock.advance(ms);
        host.drawFrame();
        UiHarness::settle();
        record();
    };

    clock.advance(2000);
    for (int page = 0; page < 4; ++page) {
        QVERIFY(QTest::qWaitFor([&]() { return flow->continueButton(page)->isVisibleTo(flow); }, 10000));
        // Half a minute on each page; the editor stays in front meanwhile.
        for (int quarter = 0; quarter < 120; ++quarter) step(250);
        uiClick(flow->continueButton(page));
        step(Onboarding::kPageAnimationMs);
    }
    // The person moves to another program: the editor's two minutes are a stored session.
    channel.setForeground(QStringLiteral("browser"), QStringLiteral("C:\\Apps\\browser.exe"), 6262);
    QVERIFY(QTest::qWaitFor(
        [&]() {
            step(250);
            return qobject_cast<HomeScreen*>(app->navigator()->currentPage()) != nullptr;
        },
        20000));
    homeAtMs = clock.nowMs();
    for (qint64 elapsed = 0; elapsed < 60'000; elapsed += 250) step(250);

    const QStringList wanted{QStringLiteral("POST /auth/device/bootstrap"),
        QStringLiteral("POST /metrics/product_events \"app_opened\""), QStringLiteral("POST /apps/sync"),
        QStringLiteral("POST /sessions/app-usage/sync"), QStringLiteral("POST /auth/device/context"),
        QStringLiteral("GET /stats/daily"), QStringLiteral("GET /stats/weekly")};
    QStringList seen;
    for (const Sent& entry : std::as_const(sent)) {
        qInfo("%+7lld ms  %s", static_cast<long long>(entry.atMs - homeAtMs), qPrintable(entry.what));
        seen << entry.what;
    }
    for (const QString& request : wanted) QVERIFY2(seen.contains(request), qPrintable(request));
    // Each event reaches the backend once.
    QSet<QString> eventIds;
    for (const auto& request : env.backend().requests("POST", "/metrics/product_events")) {
        const QString id = ApiTestEnv::bodyOf(request).value("event_id").toString();
        QVERIFY2(!eventIds.contains(id), qPrintable(id));
        eventIds.insert(id);
    }

    app = nullptr;
    UsageTracker::resetForTests();
    LauncherRuntimeStore::resetForTests();
}

QTEST_MAIN(TestFirstRun)
#include "tst_first_run.moc"
