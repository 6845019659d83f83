#include "support/api_test_env.h"
#include "support/scripted_windows_io.h"
#include "support/ui_harness.h"
#include "support/ui_paint_counter.h"

#include "core/app_lifecycle.h"
#include "core/app_preferences.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "screens/home/home_screen.h"
#include "screens/onboarding/onboarding_flow_screen.h"
#include "services/features/ostrel_notification_personalization_profile.h"
#include "services/features/usage_baseline_store.h"
#include "services/launcher/launcher_runtime_store.h"
#include "services/platform/windows_apps.h"
#include "theme/app_theme_controller.h"
#include "widgets/ambient_motion.h"
#include "widgets/app_style.h"
#include "widgets/kit_controls.h"
#include "widgets/list_row.h"
#include "widgets/modal_sheet.h"
#include "widgets/navigator.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QToolButton>
#include <ctime>

using namespace ostrel;

namespace {

const QString kOnboarding = QStringLiteral("/onboarding");
constexpr qint64 kSettleMs = 1'000;
const QString kProfile = QStringLiteral("/notifications/personalization-profile");

ModalOverlay* topOverlay(QWidget* window)
{
    const auto open = ModalOverlay::openIn(window);
    return open.isEmpty() ? nullptr : open.last();
}

QCoro::Task<> awaitRoute(QCoro::Task<QVariant> route)
{
    co_await std::move(route);
}

QCoro::Task<> completeAndCount(OnboardingFlow* flow, int* finished)
{
    co_await flow->completeOnboarding();
    ++*finished;
}

void setZone(const char* zone)
{
    qputenv("TZ", zone);
    tzset();
}

} // namespace

class TestOnboardingFlow : public QObject {
    Q_OBJECT

    std::unique_ptr<ApiTestEnv> m_env;
    std::unique_ptr<ScriptedWindowsIo> m_io;
    std::unique_ptr<UiHarness> m_ui;

    PreferenceStore* store() { return m_env->store(); }
    LoopbackBackend& backend() { return m_env->backend(); }
    TestClock& clock() { return m_env->clock; }

    // Opens the flow as the launch gate would and lets it restore its place.
    OnboardingFlow* open()
    {
        auto* flow = new OnboardingFlow();
        m_ui->push(flow);
        m_ui->frame();
        // Entrances and the logo settle.
        clock().advance(kSettleMs);
        return flow;
    }

    static bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10'000); }

    // Product events queued or already sent, by name.
    QStringList productEvents()
    {
        QStringList names;
        if (const auto queued = JsonRead::parseArray(store()->value(Prefs::pendingProductEventsJson)))
            for (const QJsonValue& event : *queued) names << event.toObject().value("event_name").toString();
        for (const auto& request : backend().requests("POST", "/metrics/product_events"))
            names << ApiTestEnv::bodyOf(request).value("event_name").toString();
        return names;
    }

    // The home screen alone on the navigator.
    bool onlyHome() const
    {
        return m_ui->navigator()->depth() == 1 && qobject_cast<HomeScreen*>(m_ui->navigator()->currentPage());
    }

    void shortcut(const QString& name)
    {
        const QString folder = m_env->prefs.dir() + QStringLiteral("/Roaming/Microsoft/Windows/Start Menu/Programs");
        QDir().mkpath(folder);
        QFile file(folder + QLatin1Char('/') + name + QStringLiteral(".lnk"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("lnk");
    }

    QString shotName(const QString& base, bool dark = true) const
    {
        return UiHarness::shotName(base, dark, QSize(1280, 720));
    }

private slots:
    void initTestCase()
    {
        setZone("Asia/Kolkata");
        AmbientMotionState::setAllowed(false);
    }

    void init()
    {
        m_env = std::make_unique<ApiTestEnv>();
        m_io = std::make_unique<ScriptedWindowsIo>();
        m_io->setEnvironment(QStringLiteral("APPDATA"), m_env->prefs.dir() + QStringLiteral("/Roaming"));
        WindowsApps::resetForTests();
        LauncherRuntimeStore::resetForTests();
        UsageBaselineStore::setUsageSummaryReaderForTests([](int days) -> QCoro::Task<UsageSummary> {
            co_return UsageSummary{{QStringLiteral("days"), days}, {QStringLiteral("total_minutes"), 600},
                {QStringLiteral("top_apps"), QJsonArray{}}};
        });
        AppI18n::languageCode().setValue(QStringLiteral("en"));
        AppThemeController::spaceNebulaEnabled().setValue(true);
        m_ui = std::make_unique<UiHarness>();
        m_ui->applyTheme(QStringLiteral("space_trial"), true);
    }

    void cleanup()
    {
        m_ui.reset();
        UsageBaselineStore::setUsageSummaryReaderForTests({});
        m_io.reset();
        m_env.reset();
        setZone("Asia/Kolkata");
        AppI18n::languageCode().setValue(QStringLiteral("en"));
    }

    // A first start: page 0, step 1 of 4, back disabled; each continue moves on and stores the page; the
    // final page has no step row. Every page is pictured in both themes.
    void firstStartWalksThePages()
    {
        auto* flow = open();
        QCOMPARE(flow->state().pageIndex, 0);
        QCOMPARE(flow->stepText(), QStringLiteral("Step 1/4"));
        QVERIFY(!flow->backButton()->isEnabled());
        QVERIFY(flow->stepRow()->isVisible());
        QCOMPARE(flow->logo()->scale(), 1.0);
        QVERIFY(!flow->logo()->image().isNull());
        // Started once per creation of the flow.
        QVERIFY(waitFor([this]() { return productEvents() == QStringList{"onboarding_started"}; }));
        for (int page = 0; page < 3; ++page) {
            m_ui->shot(shotName(QStringLiteral("onboarding_page%1").arg(page)));
            uiClick(flow->continueButton(page));
            QCOMPARE(flow->state().pageIndex, page + 1);
            clock().advance(Onboarding::kPageAnimationMs);
            QVERIFY(!flow->pageView()->isAnimating());
            QVERIFY(flow->pageView()->page(page + 1)->isVisible());
            QVERIFY(!flow->pageView()->page(page)->isVisible());
            QVERIFY(waitFor([&]() { return store()->value(Prefs::onboardingCurrentPage) == page + 1; }));
            QCOMPARE(flow->stepText(), QStringLiteral("Step %1/4").arg(page + 2));
            QVERIFY(flow->backButton()->isEnabled());
        }
        m_ui->shot(shotName(QStringLiteral("onboarding_page3")));
        uiClick(flow->continueButton(3));
        QCOMPARE(flow->state().pageIndex, 4);
        QVERIFY(!flow->stepRow()->isVisible());
        QVERIFY(flow->finalPreparationStarted());
        clock().advance(Onboarding::kPageAnimationMs);
        m_ui->shot(shotName(QStringLiteral("onboarding_page4")));
    }

    // Each page in the light theme, as a restart on it shows it.
    void lightPages()
    {
        m_ui->applyTheme(QStringLiteral("mono"), false);
        for (int page = 0; page < Onboarding::kPageCount; ++page) {
            store()->set(Prefs::onboardingCurrentPage, qint64(page));
            auto* flow = open();
            QCOMPARE(flow->state().pageIndex, page);
            m_ui->shot(shotName(QStringLiteral("onboarding_page%1").arg(page), false));
            Async::runDetached(awaitRoute(m_ui->navigator()->pushReplacement(new QWidget())));
            UiHarness::settle();
        }
    }

    void restore_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<int>("page");
        QTest::newRow("beyond the last page") << qint64(7) << 4;
        QTest::newRow("below the first") << qint64(-2) << 0;
        QTest::newRow("nudge page") << qint64(2) << 2;
    }

    void restore()
    {
        QFETCH(qint64, stored);
        QFETCH(int, page);
        store()->set(Prefs::onboardingCurrentPage, stored);
        store()->set(Prefs::onboardingProfession, QStringLiteral(" Student "));
        store()->set(Prefs::onboardingWorkStartHour, qint64(40));
        store()->set(Prefs::onboardingWorkEndHour, qint64(-1));
        store()->set(Prefs::appDisplayMode, QStringLiteral(" Grayscale"));
        auto* flow = open();
        QCOMPARE(flow->state().pageIndex, page);
        QVERIFY(flow->pageView()->page(page)->isVisible());
        QCOMPARE(flow->state().profession, QStringLiteral("student"));
        QCOMPARE(flow->state().workStartHour, 23);
        QCOMPARE(flow->state().workEndHour, 0);
        QCOMPARE(flow->state().appDisplayMode, QStringLiteral("grayscale"));
        QVERIFY(flow->displayModeSelector()->tile(QStringLiteral("grayscale"))->isSelected());
        QCOMPARE(flow->stepRow()->isVisible(), page < 4);
        QCOMPARE(flow->finalPreparationStarted(), page == 4);
    }

    // A restored final page sends the answers at once and completes five seconds later, once the save has
    // ended, with no input. Refused or timed out, the body waits in the queue for the sync cycle.
    void finalPageCompletesByItself_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("hang");
        QTest::newRow("backend takes it") << 200 << false;
        QTest::newRow("backend refuses") << 500 << false;
        QTest::newRow("backend does not answer") << 200 << true;
    }

    void finalPageCompletesByItself()
    {
        QFETCH(int, status);
        QFETCH(bool, hang);
        backend().on("POST", kOnboarding,
            hang ? LoopbackBackend::Reply::held(status, "{}") : LoopbackBackend::Reply::json(status, "{}"));
        store()->set(Prefs::onboardingCurrentPage, qint64(4));
        store()->set(Prefs::onboardingShiftType, QStringLiteral("night"));
        store()->set(Prefs::onboardingWorkStartHour, qint64(21));
        store()->set(Prefs::onboardingWorkEndHour, qint64(6));
        AppI18n::languageCode().setValue(QStringLiteral("hi"));
        auto* flow = open();
        QVERIFY(waitFor([this]() { return backend().count("POST", kOnboarding) == 1; }));
        if (!hang) QVERIFY(waitFor([this]() { return store()->contains(Prefs::usageBaselineUploaded.key()); }));
        m_ui->shot(shotName(QStringLiteral("onboarding_final_preparing")));
        // The five seconds run from the restore, which happened when the flow opened.
        clock().advance(Onboarding::kFinalRedirectMs - kSettleMs - 1);
        QVERIFY(!flow->state().completing);
        clock().advance(1);
        QVERIFY(waitFor([this]() { return onlyHome(); }));

        const QJsonObject body = ApiTestEnv::bodyOf(backend().requests("POST", kOnboarding).first());
        const QJsonObject expected{{"language", "Hindi"}, {"daily_goal_minutes", 180}, {"favourites", QJsonArray{}},
            {"age_band", "adult"}, {"profession", "other"}, {"shift_type", "night"}, {"work_start_hour", 21},
            {"work_end_hour", 6}, {"timezone_offset_minutes", 330}};
        QCOMPARE(body, expected);
        const std::optional<QJsonObject> pending = JsonRead::parseObject(store()->value(Prefs::pendingOnboardingJson));
        QCOMPARE(pending.has_value(), status != 200 || hang);
        if (pending) QCOMPARE(*pending, expected);
        QVERIFY(!store()->contains(Prefs::onboardingCurrentPage.key()));
        QCOMPARE(store()->value(Prefs::onboardingCompleted), true);
        QCOMPARE(store()->value(Prefs::languageCode), QStringLiteral("hi"));
        QVERIFY(store()->contains(Prefs::usageBaselineSummaryJson.key()));
        QVERIFY(waitFor([this]() { return productEvents().contains(QStringLiteral("onboarding_completed")); }));
    }

    // A second completion while one runs is refused: one home screen, one completion.
    void completingGuard()
    {
        backend().on("POST", kOnboarding, LoopbackBackend::Reply::held(200, "{}"));
        store()->set(Prefs::onboardingCurrentPage, qint64(4));
        auto* flow = open();
        QVERIFY(waitFor([this]() { return backend().heldCount() == 1; }));
        int finished = 0;
        Async::runDetached(completeAndCount(flow, &finished));
        QVERIFY(flow->state().completing);
        Async::runDetached(completeAndCount(flow, &finished));
        QCOMPARE(finished, 1); // the second returned at once
        clock().advance(Onboarding::kFinalRedirectMs); // the timer's completion is refused as well
        backend().release();
        QVERIFY(waitFor([this]() { return onlyHome(); }));
        QCOMPARE(finished, 2);
        QCOMPARE(m_ui->window()->findChildren<HomeScreen*>().size(), 1);
        QCOMPARE(productEvents().count(QStringLiteral("onboarding_completed")), 1);
    }

    // A completion that fails (here the preference store) says so on the final page and tries again five
    // seconds later, instead of spinning until the next start.
    void failedCompletionTriesAgain()
    {
        // The backend takes the answers: refused ones would be queued and sent again by whichever background
        // sync the clock's steps happen to fire, and the count below would measure the machine's speed.
        backend().on("POST", kOnboarding, LoopbackBackend::Reply::json(200, "{}"));
        store()->set(Prefs::onboardingCurrentPage, qint64(4));
        auto* flow = open();
        QVERIFY(waitFor([this]() { return backend().count("POST", kOnboarding) == 1; }));
        QSignalSpy failed(flow, &OnboardingFlow::completionFailed);
        qint64 failedAtMs = -1;
        connect(flow, &OnboardingFlow::completionFailed, flow, [this, &failedAtMs]() { failedAtMs = clock().nowMs(); });
        TempPreferences::makeStoreFail(QStringLiteral("disk I/O error"));
        clock().advance(Onboarding::kFinalRedirectMs);
        QVERIFY(waitFor([&failed]() { return failed.count() == 1; }));
        QCOMPARE(failed.first().first().toString(), QStringLiteral("disk I/O error"));
        QVERIFY(!flow->state().completing);
        QCOMPARE(flow->finalStatus()->text(), AppI18n::t("onboarding_complete_failed"));
        QVERIFY(!flow->finalBadge()->isVisible()); // not "ready" while it has failed
        QCOMPARE(m_ui->navigator()->currentPage(), flow);
        // The retry is armed five seconds after the failure once the failed completion has unwound, which on
        // a busy machine can be a few events after the signal. The failure may come inside the clock's
        // advance, before it ends, so the five seconds count from the failure.
        QVERIFY(waitFor([this, &failedAtMs]() {
            return clock().msUntilLatestTimer() == failedAtMs + Onboarding::kFinalRedirectMs - clock().nowMs();
        }));
        m_ui->shot(shotName(QStringLiteral("onboarding_final_failed")));

        AppPreferences::resetForTests(); // the disk is back
        clock().advance(Onboarding::kFinalRedirectMs);
        QVERIFY(waitFor([this]() { return onlyHome(); }));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(store()->value(Prefs::onboardingCompleted), true);
        // The answers were sent once: the retry awaited the finished save.
        QCOMPARE(backend().count("POST", kOnboarding), 1);
    }

    // Back from the desktop page stores page 2 and cancels nothing that is not armed.
    void backStoresThePage()
    {
        store()->set(Prefs::onboardingCurrentPage, qint64(3));
        auto* flow = open();
        QCOMPARE(flow->state().pageIndex, 3);
        uiClick(flow->backButton());
        QCOMPARE(flow->state().pageIndex, 2);
        QVERIFY(waitFor([this]() { return store()->value(Prefs::onboardingCurrentPage) == 2; }));
        clock().advance(Onboarding::kPageAnimationMs);
        QVERIFY(flow->pageView()->page(2)->isVisible());
    }

    // Choosing a shift sets its hours, replacing hours chosen before.
    void shiftSetsItsHours()
    {
        store()->set(Prefs::onboardingCurrentPage, qint64(2));
        auto* flow = open();
        QCOMPARE(flow->heroCard()->workHoursText(), QStringLiteral("9:00 AM - 6:00 PM"));
        uiClick(flow->pill(QStringLiteral("shift"), QStringLiteral("night")));
        QCOMPARE(flow->workStartPicker()->comboBox()->currentText(), QStringLiteral("9:00 PM"));
        QCOMPARE(flow->workEndPicker()->comboBox()->currentText(), QStringLiteral("6:00 AM"));
        QCOMPARE(flow->heroCard()->workHoursText(), QStringLiteral("9:00 PM - 6:00 AM"));
        QVERIFY(flow->pill(QStringLiteral("shift"), QStringLiteral("night"))->isSelected());
        flow->workStartPicker()->comboBox()->activated(7);
        QCOMPARE(flow->state().workStartHour, 7);
        uiClick(flow->pill(QStringLiteral("shift"), QStringLiteral("day")));
        QCOMPARE(flow->state().workStartHour, 9);
        QCOMPARE(flow->state().workEndHour, 18);
        QCOMPARE(flow->workStartPicker()->comboBox()->currentText(), QStringLiteral("9:00 AM"));
        QCOMPARE(flow->workEndPicker()->comboBox()->currentText(), QStringLiteral("6:00 PM"));
    }

    // Leaving the nudge page: a profession restored from an unknown value shows no chosen pill and the
    // first label, and is stored as "other"; both key families are written and the profile is sent,
    // the offset being the device's at that moment.
    void nudgeAnswersStoredAndSent()
    {
        store()->set(Prefs::onboardingCurrentPage, qint64(2));
        store()->set(Prefs::onboardingProfession, QStringLiteral(" Pilot "));
        backend().on("PUT", kProfile, LoopbackBackend::Reply::json(200, "{}"));
        auto* flow = open();
        for (const QString& id : OstrelNotificationPersonalizationProfile::allowedProfessions())
            QVERIFY2(!flow->pill(QStringLiteral("profession"), id)->isSelected(), qPrintable(id));
        QCOMPARE(flow->heroCard()->chipTexts().value(1), QStringLiteral("Student"));
        QCOMPARE(flow->timezoneLine(), QStringLiteral("Timezone: UTC+05:30"));
        m_ui->shot(shotName(QStringLiteral("onboarding_nudges_unknown_profession")));
        uiClick(flow->pill(QStringLiteral("age_band"), QStringLiteral("young_adult")));
        uiClick(flow->pill(QStringLiteral("shift"), QStringLiteral("night")));
        // The zone changes while the page is open; what is stored is the offset when leaving.
        setZone("Europe/Berlin");
        QSignalSpy stored(flow, &OnboardingFlow::nudgeProfileStored);
        uiClick(flow->continueButton(2));
        QCOMPARE(flow->state().pageIndex, 3); // moved on at once
        QVERIFY(waitFor([&stored]() { return stored.count() == 1; }));
        QVERIFY(waitFor([this]() { return backend().count("PUT", kProfile) == 1; }));

        const QList<QPair<QString, QVariant>> expected{{"age_band", "young_adult"}, {"profession", "other"},
            {"shift_type", "night"}, {"work_start_hour", 21}, {"work_end_hour", 6}, {"timezone_offset_minutes", 60}};
        for (const QString& prefix : {QStringLiteral("onboarding_"), QStringLiteral("ostrel_notification_profile_")})
            for (const auto& [key, value] : expected) {
                const QString name = prefix + key;
                if (value.typeId() == QMetaType::QString)
                    QCOMPARE(store()->getString(name), std::optional<QString>(value.toString()));
                else
                    QCOMPARE(store()->getInt(name), std::optional<qint64>(value.toInt()));
            }
        QJsonObject body;
        for (const auto& [key, value] : expected) body.insert(key, QJsonValue::fromVariant(value));
        QCOMPARE(ApiTestEnv::bodyOf(backend().requests("PUT", kProfile).first()), body);
        QCOMPARE(flow->state().timezoneOffsetMinutes, 60);
    }

    // Answers given while the backend cannot take them stay the newer copy: the first nudge build's load
    // sends them again instead of laying the backend's older profile over them.
    void nudgeAnswersGivenOfflineSurviveTheFirstLoad()
    {
        store()->set(Prefs::onboardingCurrentPage, qint64(2));
        backend().on("PUT", kProfile, LoopbackBackend::Reply::json(503, "{}"));
        backend().on("GET", kProfile,
            LoopbackBackend::Reply::json(200, R"({"shift_type":"day","profession":"student","work_end_hour":18})"));
        auto* flow = open();
        uiClick(flow->pill(QStringLiteral("profession"), QStringLiteral("creative")));
        uiClick(flow->pill(QStringLiteral("shift"), QStringLiteral("night")));
        uiClick(flow->continueButton(2));
        QVERIFY(waitFor([this]() { return backend().count("PUT", kProfile) == 1; }));
        QVERIFY(waitFor([this]() { return store()->value(Prefs::notificationProfileSyncPending); }));

        backend().on("PUT", kProfile, LoopbackBackend::Reply::json(200, "{}"));
        const OstrelNotificationPersonalizationProfile loaded
            = TestAsync::run(OstrelNotificationPersonalizationProfile::load());
        QCOMPARE(loaded.shiftType, QStringLiteral("night"));
        QCOMPARE(loaded.profession, QStringLiteral("creative"));
        QCOMPARE(loaded.workEndHour, 6);
        QCOMPARE(backend().count("GET", kProfile), 0);
        QCOMPARE(backend().count("PUT", kProfile), 2);
        QCOMPARE(ApiTestEnv::bodyOf(backend().requests("PUT", kProfile).last()).value("shift_type").toString(),
            QStringLiteral("night"));
        QVERIFY(!store()->value(Prefs::notificationProfileSyncPending));
    }

    // The offset shown follows the system's zone when the application comes back to the front.
    void resumeRefreshesTheZone()
    {
        store()->set(Prefs::onboardingCurrentPage, qint64(2));
        auto* flow = open();
        QCOMPARE(flow->timezoneLine(), QStringLiteral("Timezone: UTC+05:30"));
        setZone("America/New_York");
        AppLifecycle::state().setValue(AppLifecycleState::Paused);
        AppLifecycle::state().setValue(AppLifecycleState::Resumed);
        QCOMPARE(flow->state().timezoneOffsetMinutes, -300);
        QCOMPARE(flow->timezoneLine(), QStringLiteral("Timezone: UTC-05:00"));
    }

    // The display mode shows at once, reaches the runtime store and the preference, and queues the
    // UI-preferences sync; the preview lists the first three named Start Menu applications.
    void displayModeChoice()
    {
        for (const char* name : {"Calendar", "Notes", "Paint", "Terminal"}) shortcut(QString::fromLatin1(name));
        store()->set(Prefs::onboardingCurrentPage, qint64(1));
        auto* flow = open();
        QVERIFY(waitFor([flow]() { return flow->state().previewApps.size() == 3; }));
        QCOMPARE(flow->displayModeSelector()->preview()->names(), (QStringList{"Calendar", "Notes", "Paint"}));
        uiClick(flow->displayModeSelector()->tile(QStringLiteral("text")));
        QCOMPARE(flow->state().appDisplayMode, QStringLiteral("text"));
        QVERIFY(flow->displayModeSelector()->tile(QStringLiteral("text"))->isSelected());
        QCOMPARE(LauncherRuntimeStore::instance().snapshot().appDisplayMode, QStringLiteral("text"));
        QVERIFY(waitFor([this]() { return store()->value(Prefs::appDisplayMode) == QLatin1String("text"); }));
        QVERIFY(waitFor([this]() { return store()->value(Prefs::uiPreferencesDirty); }));
        QCOMPARE(JsonRead::parseObject(store()->value(Prefs::pendingUiPreferencesJson))
                     ->value(QStringLiteral("app_display_mode"))
                     .toString(),
            QStringLiteral("text"));
        clock().advance(200);
        m_ui->shot(shotName(QStringLiteral("onboarding_style_text")));
    }

    // Light mode takes "slate" to "mono" and stores it; the nebula switch is shown but off limits with
    // mono and goes away with sunny day.
    void themeCardRules()
    {
        AppThemeController::themePreset().setValue(QStringLiteral("slate"));
        store()->set(Prefs::onboardingCurrentPage, qint64(1));
        auto* flow = open();
        QCOMPARE(flow->state().themePreset, QStringLiteral("slate"));
        QCOMPARE(flow->presetChips().size(), 3);
        uiClick(flow->themeModeRow()->switchButton());
        QVERIFY(waitFor([flow]() { return !flow->state().isDarkMode; }));
        QCOMPARE(flow->state().themePreset, QStringLiteral("mono"));
        QCOMPARE(store()->value(Prefs::themePreset), QStringLiteral("mono"));
        QCOMPARE(store()->value(Prefs::themeMode), QStringLiteral("light"));
        QCOMPARE(flow->presetChips().size(), 2);
        QVERIFY(flow->nebulaRow()->isVisibleTo(flow));
        QVERIFY(!flow->nebulaRow()->isEnabled());
        QCOMPARE(flow->nebulaRow()->subtitle(), QStringLiteral("Dark mode only"));
        QCOMPARE(flow->themeLine()->text(), QStringLiteral("Light mode - Monochrome"));
        m_ui->applyTheme(QStringLiteral("mono"), false);
        m_ui->shot(shotName(QStringLiteral("onboarding_theme_light_mono"), false));

        UiHarness::settle();
        auto* sunny = flow->findChild<ChoiceChip*>(QStringLiteral("preset_sunny_day"));
        QVERIFY(sunny);
        uiClick(sunny);
        QVERIFY(waitFor([flow]() { return flow->state().themePreset == QLatin1String("sunny_day"); }));
        QVERIFY(!flow->nebulaRow()->isVisibleTo(flow));
        uiClick(flow->themeModeRow()->switchButton());
        QVERIFY(waitFor([flow]() { return flow->state().isDarkMode; }));
        QCOMPARE(flow->state().themePreset, QStringLiteral("mono"));
        QVERIFY(flow->nebulaRow()->isEnabled());
        QCOMPARE(flow->nebulaRow()->subtitle(), QStringLiteral("Nebula glow"));
    }

    // The permissions sheet opens from the info button and changes nothing.
    void permissionsSheet()
    {
        store()->set(Prefs::onboardingCurrentPage, qint64(3));
        auto* flow = open();
        uiClick(flow->permissionsInfoButton());
        QVERIFY(UiHarness::settle([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        auto* sheet = topOverlay(m_ui->window())->findChild<QWidget*>(QStringLiteral("permissionsSheet"));
        QVERIFY(sheet);
        QStringList texts;
        for (QLabel* label : sheet->findChildren<QLabel*>()) texts << label->text();
        QVERIFY(texts.contains(AppI18n::t("permissions_needed_reason")));
        QVERIFY(texts.contains(AppI18n::t("permissions_data_note")));
        m_ui->shot(shotName(QStringLiteral("onboarding_permissions_sheet")));
        QTest::keyClick(topOverlay(m_ui->window()), Qt::Key_Escape);
        UiHarness::settle();
        QCOMPARE(flow->state().pageIndex, 3);
    }

    // Shown and untouched, a settled page repaints nothing and runs no timer.
    void settledPageStaysStill()
    {
        auto* flow = open();
        clock().advance(1'000);
        UiHarness::settle();
        PaintCounter counter(flow);
        for (int i = 0; i < 20; ++i) {
            clock().advance(100);
            QTest::qWait(100);
        }
        QVERIFY2(counter.painted.isEmpty(), qPrintable(counter.painted.join(QLatin1Char('\n'))));
        QVERIFY(counter.seesRepaintOf(flow));
    }
};

QTEST_MAIN(TestOnboardingFlow)
#include "tst_onboarding_flow.moc"
