#include "config/app_config.h"
#include "core/app_lifecycle.h"
#include "core/app_log.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "screens/home/home_screen.h"
#include "screens/onboarding/onboarding_flow_screen.h"
#include "screens/startup/app_launch_gate.h"
#include "screens/startup/app_startup.h"
#include "screens/startup/ostrel_app.h"
#include "screens/startup/startup_failure_app.h"
#include "services/backend/api_http.h"
#include "services/backend/managed_device_sync.h"
#include "services/backend/ostrel_api_internal.h"
#include "services/launcher/launcher_runtime_store.h"
#include "services/platform/usage_records.h"
#include "services/platform/usage_tracker.h"
#include "support/async_test.h"
#include "support/loopback_backend.h"
#include "support/scripted_usage_channel.h"
#include "support/stub_programs.h"
#include "support/temp_preferences.h"
#include "support/test_app_host.h"
#include "support/test_clock.h"
#include "theme/app_theme_controller.h"
#include "widgets/backdrops.h"
#include "widgets/navigator.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace ostrel;

namespace {
struct Recorded {
    QList<bool> syncs;
    QList<QPair<QString, QVariantMap>> events; // surface, properties
    int updateChecks = 0;
};

// Points the gate's jobs at a recorder for the lifetime of one test.
struct RecordingActions {
    Recorded calls;
    RecordingActions()
    {
        auto& a = LaunchGateActions::current();
        a.startupSync = [this](bool hydrate) -> QCoro::Task<> {
            calls.syncs << hydrate;
            co_return;
        };
        a.trackProductEvent = [this](QString name, QString surface, QVariantMap props) -> QCoro::Task<> {
            if (name == QLatin1String("app_opened")) calls.events << qMakePair(surface, props);
            co_return;
        };
        a.checkForRecommendedUpdate = [this]() { ++calls.updateChecks; };
    }
    ~RecordingActions() { LaunchGateActions::current() = LaunchGateActions::defaults(); }
};

// Declared after the preferences and the stub programs: the start-with-Windows sync of the start-up
// ends before they go, also when a check ends the test early. Otherwise it would resume in a later
// test (writing into that test's store) or stay suspended at exit.
struct StartupSyncWait {
    ~StartupSyncWait() { TestAsync::run(windowsStartupSyncFinished()); }
};
} // namespace

class TestAppStartup : public QObject {
    Q_OBJECT
private:
    QStringList m_log;

    // Moves the app clock on second by second, letting each sync cycle that a second started finish on
    // real time first: a request's time-out runs on the app clock.
    static void advanceSettled(TestClock& clock, qint64 ms)
    {
        for (qint64 done = 0; done < ms; done += 1'000) {
            clock.advance(1'000);
            QCoreApplication::processEvents();
            QTRY_VERIFY(!OstrelApiInternal::isSyncCycleRunning());
        }
    }

    void startApp(TestAppHost& host)
    {
        TestAsync::run(runStartup());
        QCoreApplication::processEvents(); // the gate starts its load on the next turn
        QCoreApplication::processEvents();
        host.drawFrame();
    }

    // Every scene talks to nothing but the loopback: without a backend of its own, one that refuses
    // at once (the built-in address would be looked up on the network).
    static void refuseBackend() { AppConfig::setApiBaseUrlsForTests(QStringList{LoopbackBackend::refusedBaseUrl()}); }

private slots:
    void initTestCase() { refuseBackend(); }
    void cleanupTestCase() { AppConfig::setApiBaseUrlsForTests(std::nullopt); }

    void init()
    {
        m_log.clear();
        AppLog::setSink([this](AppLog::Channel, const QString& line) { m_log << line; });
        AppI18n::languageCode().setValue(QStringLiteral("en"));
        AppLifecycle::state().setValue(AppLifecycleState::Resumed);
    }
    void cleanup()
    {
        ManagedDeviceSync::stop();
        AppLog::setSink({});
        AppLaunchGate::setSystemLocaleNameForTests(std::nullopt);
        AppI18n::languageCode().setValue(QStringLiteral("en"));
    }

    void resolvesLanguage_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing saved, Portuguese (Brazil)") << QString() << "pt_BR"
                                                            << "pt";
        QTest::newRow("saved upper-case DE is ignored") << "DE"
                                                        << "de_DE"
                                                        << "de";
        QTest::newRow("saved upper-case DE, English system") << "DE"
                                                             << "en_US"
                                                             << "en";
        QTest::newRow("deprecated iw becomes he, unsupported") << QString() << "iw_IL"
                                                               << "en";
        QTest::newRow("deprecated in becomes id") << QString() << "in_ID"
                                                  << "id";
        QTest::newRow("saved supported code wins") << "fr"
                                                   << "de_DE"
                                                   << "fr";
        QTest::newRow("C locale") << QString() << "C"
                                  << "en";
    }
    void resolvesLanguage()
    {
        QFETCH(QString, saved);
        QFETCH(QString, system);
        QFETCH(QString, expected);
        TempPreferences prefs;
        TestClock clock; // jobs and timers never fall due in real time, into a later test
        TestAppHost host;
        RecordingActions actions;
        if (!saved.isNull()) prefs.store()->setString("language_code", saved);
        AppLaunchGate::setSystemLocaleNameForTests(system);
        startApp(host);
        QCOMPARE(AppI18n::languageCode().value(), expected);
        // Resolution is not written back.
        QCOMPARE(
            prefs.store()->getString("language_code"), saved.isNull() ? std::nullopt : std::optional<QString>(saved));
    }

    void gateOpensOnboardingOrHome_data()
    {
        QTest::addColumn<bool>("onboarded");
        QTest::newRow("first run") << false;
        QTest::newRow("onboarding completed") << true;
    }
    void gateOpensOnboardingOrHome()
    {
        QFETCH(bool, onboarded);
        TempPreferences prefs;
        TestClock clock;
        TestAppHost host;
        RecordingActions actions;
        if (onboarded) prefs.store()->setBool("onboarding_completed", true);

        TestAsync::run(runStartup());
        auto* app = host.rootAs<OstrelApp>();
        QVERIFY(app);
        AppLaunchGate* gate = app->launchGate();
        QVERIFY(gate->isLoading());
        QCoreApplication::processEvents();
        QVERIFY(!gate->isLoading());
        if (onboarded)
            QVERIFY(qobject_cast<HomeScreen*>(gate->content()));
        else
            QVERIFY(qobject_cast<OnboardingFlow*>(gate->content()));

        // Jobs wait for the first drawn frame, then for their delays.
        clock.advance(5000);
        QVERIFY(actions.calls.syncs.isEmpty());
        host.drawFrame();
        clock.advance(899);
        QVERIFY(actions.calls.events.isEmpty());
        clock.advance(1);
        QCOMPARE(actions.calls.events.size(), 1);
        QCOMPARE(actions.calls.events[0].first, onboarded ? QStringLiteral("home") : QStringLiteral("onboarding"));
        QCOMPARE(actions.calls.events[0].second.value("onboarding_completed").toBool(), onboarded);
        clock.advance(1100);
        QCOMPARE(actions.calls.syncs, QList<bool>{onboarded});
        QVERIFY(prefs.store()->getInt("first_app_launch_at_ms").has_value() != onboarded);
    }

    void onboardingMovesOnToHome()
    {
        TempPreferences prefs;
        TestClock clock;
        TestAppHost host;
        RecordingActions actions;
        AppLaunchGate::setSystemLocaleNameForTests(QStringLiteral("de_DE"));
        // Nothing answers (see refuseBackend()): the answers wait in the queue and the flow completes
        // all the same.
        // The last start stopped on the final page, which completes by itself five seconds later.
        prefs.store()->setInt("onboarding_current_page", 4);
        startApp(host);
        auto* app = host.rootAs<OstrelApp>();
        auto* flow = qobject_cast<OnboardingFlow*>(app->launchGate()->content());
        QVERIFY(flow);
        QVERIFY(QTest::qWaitFor([flow]() { return flow->state().pageIndex == 4; }));
        clock.advance(5000);
        QVERIFY(QTest::qWaitFor([app]() { return qobject_cast<HomeScreen*>(app->navigator()->currentPage()); }));
        QCOMPARE(app->navigator()->depth(), 1);
        QCOMPARE(prefs.store()->getBool("onboarding_completed"), std::optional<bool>(true));
        QCOMPARE(prefs.store()->getString("language_code"), std::optional<QString>("de"));
    }

    void brokenStoreShowsFailureScreen()
    {
        TempPreferences prefs;
        TestClock clock;
        TestAppHost host;
        TempPreferences::makeStoreFail(QStringLiteral("database disk image is malformed"));
        TestAsync::run(runStartup());
        QVERIFY(!host.rootAs<OstrelApp>());
        auto* failure = host.rootAs<StartupFailureApp>();
        QVERIFY(failure);
        QStringList texts;
        for (auto* label : failure->findChildren<QLabel*>()) texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("App startup failed")));
        QVERIFY(texts.contains(QStringLiteral("database disk image is malformed")));
        const qsizetype failureLine
            = m_log.indexOf(QStringLiteral("Startup failure: database disk image is malformed"));
        QVERIFY(failureLine >= 0);
        // The stack follows, one frame a line.
        QVERIFY2(failureLine + 1 < m_log.size() && m_log[failureLine + 1].startsWith(QStringLiteral("#0 ")),
            qPrintable(m_log.join('\n')));
        host.saveScreenshot(QStringLiteral("startup_failure"));
    }

    void gateReadFailureShowsFailureScreen()
    {
        TempPreferences prefs;
        TestClock clock;
        TestAppHost host;
        TestAsync::run(runStartup());
        QVERIFY(host.rootAs<OstrelApp>());
        // The store breaks between the theme load and the gate's own reads.
        TempPreferences::makeStoreFail(QStringLiteral("disk I/O error"));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(host.rootAs<StartupFailureApp>());
        QCOMPARE(host.rootAs<StartupFailureApp>()->errorText(), QStringLiteral("disk I/O error"));
    }

    void rootFollowsLanguageAndTheme()
    {
        TempPreferences prefs;
        TestClock clock;
        TestAppHost host;
        RecordingActions actions;
        startApp(host);
        auto* app = host.rootAs<OstrelApp>();
        QSignalSpy rebuilt(app, &OstrelApp::rebuilt);

        for (const char* rtl : {"ar", "ur", "fa"}) {
            AppI18n::languageCode().setValue(QString::fromLatin1(rtl));
            QCOMPARE(app->layoutDirection(), Qt::RightToLeft);
        }
        AppI18n::languageCode().setValue(QStringLiteral("en"));
        QCOMPARE(app->layoutDirection(), Qt::LeftToRight);
        QCOMPARE(rebuilt.size(), 4);

        // Defaults: dark, space_trial, nebula on → night sky.
        QCOMPARE(app->backdrop()->kind(), BackdropKind::NightStars);
        // Pictured as a person sees it: in the shown window, laid out, its entrance played (on the test
        // clock) and drawn.
        host.window()->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.window()));
        host.drawFrame();
        clock.advance(2'000);
        QCoreApplication::processEvents();
        host.drawFrame();
        const QImage dark = QImage(host.saveScreenshot(QStringLiteral("launch_dark_space_trial")));
        QVERIFY2(qGray(dark.pixel(4, 4)) < 100, qPrintable(QColor(dark.pixel(4, 4)).name()));
        const int labelsBefore = app->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).size();
        TestAsync::run(AppThemeController::setDarkMode(false));
        // A theme change fades from a picture of the old look.
        QCOMPARE(app->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).size(), labelsBefore + 1);
        TestAsync::run(AppThemeController::setThemePreset(QStringLiteral("sunny_day")));
        QCOMPARE(app->backdrop()->kind(), BackdropKind::SunnyDay);
        clock.advance(199);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(app->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).size() > labelsBefore);
        clock.advance(20); // the fade has ended: the picture of the old look is gone
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(app->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).size(), labelsBefore);
        const QImage light = QImage(host.saveScreenshot(QStringLiteral("launch_light_sunny_day")));
        // The sunny sky at the top-left corner is light; the night sky was dark.
        QVERIFY2(qGray(light.pixel(4, 4)) > 150, qPrintable(QColor(light.pixel(4, 4)).name()));
        QCOMPARE(app->navigator()->depth(), 1); // routes survive every rebuild
    }

    void backdropChoice_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("nebula");
        QTest::addColumn<int>("kind");
        QTest::newRow("sunny light") << "sunny_day" << false << true << int(BackdropKind::SunnyDay);
        QTest::newRow("sunny dark, nebula on") << "sunny_day" << true << true << int(BackdropKind::NightStars);
        QTest::newRow("sunny dark, nebula off") << "sunny_day" << true << false << int(BackdropKind::None);
        QTest::newRow("mono light") << "mono" << false << true << int(BackdropKind::None);
        QTest::newRow("slate dark") << "slate" << true << true << int(BackdropKind::NightStars);
    }
    void backdropChoice()
    {
        QFETCH(QString, preset);
        QFETCH(bool, dark);
        QFETCH(bool, nebula);
        QFETCH(int, kind);
        QCOMPARE(int(chooseBackdrop(preset, dark, nebula)), kind);
    }

    void resumingTwiceArmsOneUpdateCheck()
    {
        TempPreferences prefs;
        TestClock clock;
        TestAppHost host;
        RecordingActions actions;
        startApp(host);
        auto* gate = host.rootAs<OstrelApp>()->launchGate();
        QSignalSpy checks(gate, &AppLaunchGate::updateCheckRan);

        clock.advance(1000);
        AppLifecycle::state().setValue(AppLifecycleState::Paused);
        AppLifecycle::state().setValue(AppLifecycleState::Resumed);
        clock.advance(2000);
        AppLifecycle::state().setValue(AppLifecycleState::Inactive);
        AppLifecycle::state().setValue(AppLifecycleState::Resumed);
        clock.advance(3999);
        QCOMPARE(checks.size(), 0);
        clock.advance(1);
        QCOMPARE(checks.size(), 1);
        QCOMPARE(actions.calls.updateChecks, 1);
        clock.advance(60000);
        QCOMPARE(checks.size(), 1);
    }

    // Steps started without waiting: usage tracking, and the start-with-Windows setting (absent = on),
    // whose failures never reach the start-up.
    void startupStartsTrackingAndAppliesStartWithWindows_data()
    {
        QTest::addColumn<std::optional<bool>>("stored");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("verb");
        QTest::newRow("absent counts as on") << std::optional<bool>() << 0 << "ADD";
        QTest::newRow("off") << std::optional<bool>(false) << 0 << "DELETE";
        QTest::newRow("failure is swallowed") << std::optional<bool>(true) << 5 << "ADD";
    }
    void startupStartsTrackingAndAppliesStartWithWindows()
    {
        QFETCH(std::optional<bool>, stored);
        QFETCH(int, exitCode);
        QFETCH(QString, verb);
        TempPreferences prefs;
        if (stored) prefs.store()->set(Prefs::windowsLaunchOnStartupEnabled, *stored);
        TestClock clock;
        StubPrograms stubs;
        stubs.install(QStringLiteral("reg.exe"), exitCode);
        const StartupSyncWait syncWait;
        UsageTracker::resetForTests();
        TestAppHost host;
        startApp(host);
        QVERIFY(host.rootAs<OstrelApp>());
        QVERIFY(UsageTracker::instance().samplerArmed());
        TestAsync::run(windowsStartupSyncFinished());
        QCOMPARE(stubs.calls(QStringLiteral("reg.exe")).size(), 1);
        QCOMPARE(stubs.calls(QStringLiteral("reg.exe")).first().first(), verb);
        // Stored once reg.exe succeeded; a failure leaves the stored choice as it was.
        QCOMPARE(prefs.store()->get(Prefs::windowsLaunchOnStartupEnabled),
            exitCode == 0 ? std::optional<bool>(verb == "ADD") : stored);
        QVERIFY(!host.rootAs<StartupFailureApp>());
        for (const QString& line : std::as_const(m_log))
            QVERIFY2(!line.startsWith("Startup failure"), qPrintable(line));
        UsageTracker::resetForTests();
    }

    // A managed device's stored block holds from the first sample on: the blocked program in front at
    // start-up opens no session (its attempt is kept instead), while another program is recorded.
    void managedDeviceBlocksFromTheFirstSample()
    {
        const QString gamePath = QStringLiteral("C:\\Games\\game.exe");
        const QString gameId = UsageRecords::processAppId(QStringLiteral("game"), gamePath);
        TempPreferences prefs;
        prefs.store()->set(Prefs::connectedAccessManaged, true);
        prefs.store()->set(Prefs::connectedAccessPolicyAppsJson,
            QStringLiteral("[{\"package_name\":\"%1\",\"blocked\":true}]").arg(gameId));
        TestClock clock;
        StubPrograms stubs;
        stubs.install(QStringLiteral("reg.exe"), 0);
        const StartupSyncWait syncWait;
        ScriptedUsageChannel channel;
        channel.setIdleMs(0);
        channel.setForeground(QStringLiteral("game"), gamePath, 4242);
        UsageTracker::resetForTests();
        LauncherRuntimeStore::resetForTests();
        TestAppHost host;
        startApp(host);
        QTRY_VERIFY(UsageTracker::instance().isBlocked(gameId));
        UsageTracker& usage = UsageTracker::instance();
        QVERIFY(!usage.hasOpenSession());
        QVERIFY(!prefs.store()->contains(Prefs::windowsUsageOpenSessionJson.key()));
        const auto attempt = usage.consumePendingBlockedAttempt();
        QVERIFY(attempt);
        QCOMPARE(attempt->value("package_name").toString(), gameId);

        channel.setForeground(QStringLiteral("editor"), QStringLiteral("C:\\Tools\\editor.exe"), 5151);
        clock.advance(UsageRecords::kBlockedSamplePeriodMs);
        QTRY_VERIFY(usage.hasOpenSession());
        // Long enough to be kept (shorter sessions are not stored).
        for (qint64 at = 0; at <= UsageRecords::kMinStoredSeconds * 1000; at += UsageRecords::kBlockedSamplePeriodMs) {
            clock.advance(UsageRecords::kBlockedSamplePeriodMs);
            QCoreApplication::processEvents();
        }
        channel.setForeground(QStringLiteral("game"), gamePath, 4242);
        clock.advance(UsageRecords::kBlockedSamplePeriodMs);
        QTRY_VERIFY(!usage.hasOpenSession());
        const QString stored = prefs.store()->value(Prefs::windowsUsageSessionsJson);
        QVERIFY2(stored.contains(
                     UsageRecords::processAppId(QStringLiteral("editor"), QStringLiteral("C:\\Tools\\editor.exe"))),
            qPrintable(stored));
        QVERIFY2(!stored.contains(gameId), qPrintable(stored));
        UsageTracker::resetForTests();
        LauncherRuntimeStore::resetForTests();
    }

    // With the window hidden in the tray nothing on screen asks for a sync. A managed device still fetches its
    // policy and reports a blocked attempt within five minutes; an unmanaged one starts no cycle of its own.
    void managedDeviceSyncsWhileHidden_data()
    {
        QTest::addColumn<bool>("managed");
        QTest::newRow("managed") << true;
        QTest::newRow("unmanaged") << false;
    }
    void managedDeviceSyncsWhileHidden()
    {
        QFETCH(bool, managed);
        const QString gamePath = QStringLiteral("C:\\Games\\game.exe");
        const QString gameId = UsageRecords::processAppId(QStringLiteral("game"), gamePath);
        const QByteArray rules = QStringLiteral("[{\"package_name\":\"%1\",\"blocked\":true}]").arg(gameId).toUtf8();
        TempPreferences prefs;
        if (managed) {
            prefs.store()->set(Prefs::connectedAccessManaged, true);
            prefs.store()->set(Prefs::connectedAccessPolicyAppsJson, QString::fromUtf8(rules));
        }
        LoopbackBackend backend;
        backend.on("GET", "/connected-access/managed-policy",
            LoopbackBackend::Reply::json(200,
                "{\"managed\":" + QByteArray(managed ? "true" : "false")
                    + ",\"child_id\":\"c1\",\"global_policy\":{},\"app_rules\":" + rules + "}"));
        backend.on("POST", "/metrics/product_events", LoopbackBackend::Reply::json(200, "{}"));
        backend.on("PUT", "/connected-access/child-runtime", LoopbackBackend::Reply::json(200, "{}"));
        AppConfig::setApiBaseUrlsForTests(QStringList{backend.baseUrl()});
        OstrelApi::resetForTests();
        TestClock clock;
        StubPrograms stubs;
        stubs.install(QStringLiteral("reg.exe"), 0);
        const StartupSyncWait syncWait;
        ScriptedUsageChannel channel;
        channel.setIdleMs(0);
        channel.setForeground(QStringLiteral("editor"), QStringLiteral("C:\\Tools\\editor.exe"), 5151);
        UsageTracker::resetForTests();
        LauncherRuntimeStore::resetForTests();
        AppLifecycle::state().setValue(AppLifecycleState::Paused);
        const auto restore = qScopeGuard([&backend] {
            backend.release();
            const bool idle = QTest::qWaitFor([]() { return !OstrelApiInternal::isSyncCycleRunning(); }, 10'000);
            QTest::qVerify(idle, "idle", "the sync cycle ended", __FILE__, __LINE__);
            refuseBackend();
            ApiHttp::manager().clearConnectionCache();
            OstrelApi::resetForTests();
            UsageTracker::resetForTests();
            LauncherRuntimeStore::resetForTests();
            AppLifecycle::state().setValue(AppLifecycleState::Resumed);
        });
        TestAppHost host;
        TestAsync::run(runStartup()); // hidden: no frame is ever drawn
        QCoreApplication::processEvents();
        // What the first screen starts at start-up has run its course.
        advanceSettled(clock, 60'000);
        const auto sentEvents = [&backend]() {
            QStringList names;
            for (const auto& request : backend.requests("POST", "/metrics/product_events"))
                names << QJsonDocument::fromJson(request.body).object().value("event_name").toString();
            return names;
        };
        const int fetchesBefore = backend.count("GET", "/connected-access/managed-policy");
        QVERIFY(!sentEvents().contains(QStringLiteral("blocked_launch_attempt")));

        // The blocked program comes to the front; the attempt is held in memory until a cycle takes it.
        channel.setForeground(QStringLiteral("game"), gamePath, 4242);
        advanceSettled(clock, ManagedDeviceSync::kPeriodMs);
        if (!managed) {
            advanceSettled(clock, ManagedDeviceSync::kPeriodMs);
            QCOMPARE(backend.count("GET", "/connected-access/managed-policy"), fetchesBefore);
            QCOMPARE(backend.count("PUT", "/connected-access/child-runtime"), 0);
            return;
        }
        QTRY_VERIFY(sentEvents().contains(QStringLiteral("blocked_launch_attempt")));
        const QJsonObject event
            = QJsonDocument::fromJson(backend.requests("POST", "/metrics/product_events").last().body).object();
        QCOMPARE(event.value("properties").toObject().value("app_id").toString(), gameId);
        QCOMPARE(backend.count("GET", "/connected-access/managed-policy"), fetchesBefore + 1);
        const int reports = backend.count("PUT", "/connected-access/child-runtime");
        QVERIFY(reports >= 1);
        // And again five minutes later, the runtime report with it.
        advanceSettled(clock, ManagedDeviceSync::kPeriodMs);
        QCOMPARE(backend.count("GET", "/connected-access/managed-policy"), fetchesBefore + 2);
        QCOMPARE(backend.count("PUT", "/connected-access/child-runtime"), reports + 1);
    }
};

QTEST_MAIN(TestAppStartup)
#include "tst_app_startup.moc"
