/*
 * Drives the notification preferences sheet, and the personalization sheet opened from it, through
 * a UI harness. It checks labels, autosaves, the saving indicator, permission handling, persona
 * choice, shift hours, stillness and screenshots. Each test gets a fresh ApiTestEnv, scripted
 * Windows IO and harness from init, and cleanup tears them down in reverse order. Some tests
 * answer the sheets through a loopback backend; others replace the sheet actions with
 * ScriptedSheetActions, which records each call and can hold saves open. openPreferences and
 * openPersonalizationFrom find each sheet in the topmost modal overlay, and closeTop closes it
 * with Escape from the focused widget.
 */
#include "support/api_test_env.h"
#include "support/scripted_windows_io.h"
#include "support/ui_harness.h"
#include "support/ui_paint_counter.h"

#include "core/async.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "screens/nudges/notification_personalization_sheet.h"
#include "screens/nudges/notification_preferences_sheet.h"
#include "screens/nudges/nudge_labels.h"
#include "screens/nudges/nudge_sheet_actions.h"
#include "screens/settings/persistent_mode_screen.h"
#include "services/features/ostrel_notification_service.h"
#include "services/system_controller.h"
#include "theme/app_theme_controller.h"
#include "widgets/ambient_motion.h"
#include "widgets/app_style.h"
#include "widgets/kit_controls.h"
#include "widgets/list_row.h"
#include "widgets/modal_sheet.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <ctime>
#include <memory>

using namespace ostrel;

namespace {

// Paths used both to register backend replies and to count the PUT requests the sheets send.
const QString kPreferencesPath = QStringLiteral("/notifications/preferences");
const QString kProfilePath = QStringLiteral("/notifications/personalization-profile");
using Profile = OstrelNotificationPersonalizationProfile;

// Takes the last overlay listed by ModalOverlay::openIn as the topmost one and returns nullptr
// when none is open, so callers can poll until a sheet appears.
ModalOverlay* topOverlay(QWidget* window)
{
    const auto open = ModalOverlay::openIn(window);
    return open.isEmpty() ? nullptr : open.last();
}

// Records what the sheets ask for; saves can be held to see them overlap.
struct ScriptedSheetActions {
    // Answer of a permission check while grantAnswers is empty; each answer taken from
    // grantAnswers also overwrites it, so the last scripted answer holds for every later check.
    bool granted = true;
    QList<bool> grantAnswers; // answers of later permission checks, in order
    // Result of every requestNotificationPermission call; requests counts those calls.
    bool requestAnswer = false;
    int requests = 0;
    // Counts calls to openAppNotificationSettings.
    int settingsOpened = 0;
    // While true, each savePreferences call suspends on a new completer appended to heldSaves, and
    // the test decides when and in which order the saves finish by completing them.
    bool holdSaves = false;
    QList<Async::Completer<bool>> heldSaves;
    QList<OstrelNotificationPreferences> savedPreferences;
    QList<Profile> savedProfiles;
    // Trigger strings passed to refreshSchedule, in call order.
    QStringList refreshes;
    // Counts queueUiPreferencesSync calls, which run synchronously with no coroutine.
    int uiSyncs = 0;

    // Overwrites the process-wide NudgeSheetActions::current() with lambdas capturing this, so the
    // object must outlive every sheet that may call them; the destructor puts the defaults back.
    ScriptedSheetActions()
    {
        auto& a = NudgeSheetActions::current();
        a.isNotificationPermissionGranted = [this]() -> QCoro::Task<bool> {
            // A scripted answer is consumed once and left in granted; with granted false and
            // grantAnswers {true}, this call and every later one answer true.
            if (!grantAnswers.isEmpty()) granted = grantAnswers.takeFirst();
            co_return granted;
        };
        a.requestNotificationPermission = [this]() -> QCoro::Task<bool> {
            ++requests;
            co_return requestAnswer;
        };
        a.openAppNotificationSettings = [this]() -> QCoro::Task<> {
            ++settingsOpened;
            co_return;
        };
        // The preferences are recorded before any hold, so savedPreferences shows a change as soon
        // as the click returns, even while its save still waits.
        a.savePreferences = [this](OstrelNotificationPreferences p) -> QCoro::Task<> {
            savedPreferences << p;
            if (!holdSaves) co_return;
            Async::Completer<bool> gate;
            heldSaves << gate;
            // Suspends until the test completes this gate; the bool passed to complete is never
            // read here.
            co_await gate.future();
        };
        a.saveProfile = [this](Profile p) -> QCoro::Task<> {
            savedProfiles << p;
            co_return;
        };
        a.refreshSchedule = [this](QString trigger) -> QCoro::Task<> {
            refreshes << trigger;
            co_return;
        };
        a.queueUiPreferencesSync = [this]() { ++uiSyncs; };
    }
    // Restores the default actions so later tests without a ScriptedSheetActions reach the default
    // implementations instead of lambdas bound to a destroyed object.
    ~ScriptedSheetActions() { NudgeSheetActions::current() = NudgeSheetActions::defaults(); }
};

} // namespace

class TestNudgeSheets : public QObject {
    Q_OBJECT

    std::unique_ptr<ApiTestEnv> m_env;
    std::unique_ptr<ScriptedWindowsIo> m_io;
    std::unique_ptr<UiHarness> m_ui;
    // Blank page pushed by init; the preferences sheet is shown over it.
    QWidget* m_page = nullptr;

    PreferenceStore* store() { return m_env->store(); }

    // Runs the sheet's coroutine detached so the test can continue while it is pending, then
    // settles the harness until the top overlay holds a preferences sheet.
    NotificationPreferencesSheet* openPreferences()
    {
        Async::runDetached(showNotificationPreferencesSheet(m_page));
        NotificationPreferencesSheet* sheet = nullptr;
        const bool opened = UiHarness::settle([&]() {
            auto* top = topOverlay(m_ui->window());
            sheet = top ? top->findChild<NotificationPreferencesSheet*>() : nullptr;
            return sheet != nullptr;
        });
        // qVerify records a failure but does not leave this helper, so nullptr can come back;
        // every caller checks the result with QVERIFY.
        QTest::qVerify(opened, "openPreferences()", "the preferences sheet open", __FILE__, __LINE__);
        return sheet;
    }

    // A null argument returns null at once, so a chained call such as
    // openPersonalizationFrom(openPreferences()) fails on the caller's QVERIFY instead of
    // dereferencing null.
    NotificationPersonalizationSheet* openPersonalizationFrom(NotificationPreferencesSheet* preferences)
    {
        if (!preferences) return nullptr;
        uiClick(preferences->openButton());
        NotificationPersonalizationSheet* sheet = nullptr;
        const bool opened = UiHarness::settle([&]() {
            auto* top = topOverlay(m_ui->window());
            sheet = top ? top->findChild<NotificationPersonalizationSheet*>() : nullptr;
            return sheet != nullptr;
        });
        QTest::qVerify(opened, "openPersonalizationFrom()", "the personalization sheet open", __FILE__, __LINE__);
        return sheet;
    }

    // Escape where the keyboard is, as a person's goes: after a sheet opened from a sheet has closed, the
    // one under it has it again.
    void closeTop()
    {
        QWidget* focused = QApplication::focusWidget();
        // Escape goes to the focused widget, so if focus stayed on a sheet underneath, that sheet
        // would close instead; the check fails the test before the key is sent.
        QVERIFY2(focused && ModalOverlay::of(focused) == topOverlay(m_ui->window()), "the top sheet has no keyboard");
        QTest::keyClick(focused, Qt::Key_Escape);
        // Lets the close, and any save or refresh it starts, run before the test continues.
        UiHarness::settle();
    }

private slots:
    void initTestCase()
    {
        // Pins the process timezone to UTC+05:30 before any test, so offsets come out as 330
        // minutes; tzset makes the C time functions re-read TZ.
        qputenv("TZ", "Asia/Kolkata");
        tzset();
        // Ambient motion is disabled so nothing animates by itself during the tests.
        AmbientMotionState::setAllowed(false);
    }

    // Builds everything anew for each test: LOCALAPPDATA points into the environment's preference
    // folder, the notification service and language are reset, and an 800x720 harness in the dark
    // space_trial theme gets a blank page.
    void init()
    {
        m_env = std::make_unique<ApiTestEnv>();
        m_io = std::make_unique<ScriptedWindowsIo>();
        m_io->setEnvironment(QStringLiteral("LOCALAPPDATA"), m_env->prefs.dir() + QStringLiteral("/Local"));
        OstrelNotificationService::resetForTests();
        AppI18n::languageCode().setValue(QStringLiteral("en"));
        m_ui = std::make_unique<UiHarness>(QSize(800, 720));
        m_ui->applyTheme(QStringLiteral("space_trial"), true);
        m_page = m_ui->push(new QWidget());
    }

    void cleanup()
    {
        // The UI goes first, so the sheets are gone before the notification schedule is cancelled
        // and before the IO and environment they call into are destroyed.
        m_ui.reset();
        TestAsync::run(SystemController::cancelScheduledOstrelNotifications());
        OstrelNotificationService::resetForTests();
        m_io.reset();
        m_env.reset();
        AppI18n::languageCode().setValue(QStringLiteral("en"));
    }

    // Each row pairs a label function's output with the expected English text; unknown categories
    // and age bands come back as stored, unknown professions map to Other and unknown shifts to
    // Day shift.
    void labels_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        QTest::newRow("category") << NudgeLabels::notificationCategoryLabel("connected_access") << "Connected Access";
        QTest::newRow("unknown category as stored") << NudgeLabels::notificationCategoryLabel("sleep") << "sleep";
        QTest::newRow("mode") << NudgeLabels::connectedAccessNotificationModeLabel(
            OstrelConnectedAccessNotificationMode::milestoneAndWarning)
                              << "Milestones + warnings";
        QTest::newRow("strategy") << NudgeLabels::notificationToneStrategyLabel(
            OstrelNotificationToneStrategy::automatic)
                                  << "Auto";
        QTest::newRow("unknown age band as stored") << NudgeLabels::notificationProfileAgeBandLabel("30s") << "30s";
        QTest::newRow("service") << NudgeLabels::notificationProfileProfessionLabel("service")
                                 << "Service / Operations";
        QTest::newRow("unknown profession") << NudgeLabels::notificationProfileProfessionLabel("pilot") << "Other";
        QTest::newRow("unknown shift") << NudgeLabels::notificationProfileShiftLabel("split") << "Day shift";
        // Profession is not set on this profile, and the summary shows Other in its place.
        Profile p;
        p.ageBand = QStringLiteral("prefer_not_say");
        p.shiftType = QStringLiteral("late_office");
        QTest::newRow("summary") << NudgeLabels::notificationProfileSummary(p)
                                 << "Prefer not to say - Other - Late office";
        // Offsets are minutes east of UTC with two-digit hours and minutes: 330 gives +05:30, and
        // -570 gives -09:30.
        QTest::newRow("UTC+05:30") << NudgeLabels::formatTimezoneOffset(330) << "UTC+05:30";
        QTest::newRow("UTC-05:00") << NudgeLabels::formatTimezoneOffset(-300) << "UTC-05:00";
        QTest::newRow("UTC+00:00") << NudgeLabels::formatTimezoneOffset(0) << "UTC+00:00";
        QTest::newRow("UTC-09:30") << NudgeLabels::formatTimezoneOffset(-570) << "UTC-09:30";
    }

    void labels()
    {
        QFETCH(QString, label);
        QFETCH(QString, text);
        QCOMPARE(label, text);
    }

    // From Settings' row through both sheets: each change reaches the backend and a schedule follows.
    void settingsOpensTheSheetAndChangesReachTheBackend()
    {
        // SettingsActions is process-wide as well, so it is reset before stubbing and reset again
        // when the test ends.
        auto& settings = SettingsActions::current();
        settings = SettingsActions::defaults();
        settings.getUsageTrackingMode = []() -> QCoro::Task<QString> { co_return QStringLiteral("active_input"); };
        settings.recordSettingsOpened = []() -> QCoro::Task<> { co_return; };
        m_env->backend().on("PUT", kPreferencesPath, LoopbackBackend::Reply::json(200, "{}"));
        m_env->backend().on("PUT", kProfilePath, LoopbackBackend::Reply::json(200, "{}"));
        auto* screen = m_ui->push(new PersistentModeScreen());
        m_ui->frame();
        // The screen's load must end before its notifications row can be clicked.
        QVERIFY(UiHarness::settle([screen]() { return !screen->state().loading; }));
        uiClick(screen->row(QStringLiteral("notifications")));
        NotificationPreferencesSheet* sheet = nullptr;
        QVERIFY(UiHarness::settle([&]() {
            auto* top = topOverlay(m_ui->window());
            sheet = top ? top->findChild<NotificationPreferencesSheet*>() : nullptr;
            return sheet != nullptr;
        }));
        QVERIFY(!sheet->permissionCard()->isVisibleTo(sheet));

        uiClick(sheet->chip("strategy", "manual"));
        // Waits up to five seconds for the autosave's PUT, then reads tone_strategy from its JSON
        // body.
        QVERIFY(QTest::qWaitFor([this]() { return m_env->backend().count("PUT", kPreferencesPath) == 1; }, 5000));
        QCOMPARE(ApiTestEnv::bodyOf(m_env->backend().requests("PUT", kPreferencesPath)[0]).value("tone_strategy"),
            QJsonValue("manual"));
        QCOMPARE(store()->value(Prefs::notificationToneStrategy), QStringLiteral("manual"));
        // The schedule refresh that follows asks for the permission.
        QVERIFY(QTest::qWaitFor([sheet]() { return !sheet->state().saving; }, 5000));
        // The permission check made by the schedule refresh shows up here as a reg.exe run through
        // the scripted IO.
        QVERIFY(!m_io->runs(QStringLiteral("reg.exe")).isEmpty());

        auto* personal = openPersonalizationFrom(sheet);

        QVERIFY(personal);
        uiClick(personal->chip("shift", "night"));
        QVERIFY(QTest::qWaitFor([this]() { return m_env->backend().count("PUT", kProfilePath) == 1; }, 5000));
        const QJsonObject body = ApiTestEnv::bodyOf(m_env->backend().requests("PUT", kProfilePath)[0]);
        QCOMPARE(body.value("shift_type"), QJsonValue("night"));
        // Choosing night sets hours 21 to 6, so the end hour is smaller than the start hour.
        QCOMPARE(body.value("work_start_hour"), QJsonValue(21));
        QCOMPARE(body.value("work_end_hour"), QJsonValue(6));
        // 330 minutes follows from the Asia/Kolkata zone set in initTestCase.
        QCOMPARE(body.value("timezone_offset_minutes"), QJsonValue(330));
        QVERIFY(
            QTest::qWaitFor([this]() { return store()->value(Prefs::personaTone) == QLatin1String("coach"); }, 5000));
        // Closing the personalization sheet hands its draft back: the summary ends with Night
        // shift, and the profile is sent a second time.
        closeTop();
        QVERIFY(UiHarness::settle([sheet]() { return sheet->profileSummary()->text().endsWith("Night shift"); }));
        QVERIFY(QTest::qWaitFor([this]() { return m_env->backend().count("PUT", kProfilePath) == 2; }, 5000));
        closeTop();
        // Waits for the screen's opening flag to clear before the settings actions are reset under
        // it.
        QVERIFY(UiHarness::settle([screen]() { return !screen->state().notificationPreferencesOpening; }));
        SettingsActions::current() = SettingsActions::defaults();
    }

    // Two quick changes: the indicator stays until the second save has finished, then fades out.
    void quickChangesKeepTheIndicatorUntilTheLastSave()
    {
        ScriptedSheetActions actions;
        actions.holdSaves = true;
        auto* sheet = openPreferences();
        QVERIFY(sheet);
        QVERIFY(!sheet->savingIndicator()->isActive());
        uiClick(sheet->chip("mode", "safety_only"));
        uiClick(sheet->chip("category", "drift"));
        // Two clicks produced two held saves, and neither has finished yet.
        QCOMPARE(actions.heldSaves.size(), 2);
        // The second save already carries both changes: drift is removed from the categories and
        // the mode is safety-only.
        QCOMPARE(actions.savedPreferences.last().enabledCategories,
            (QStringList{"recovery", "reinforcement", "connected_access"}));
        QCOMPARE(
            actions.savedPreferences.last().connectedAccessMode, OstrelConnectedAccessNotificationMode::safetyOnly);
        // A full fade period passes while the saves are held, yet the opacity stays at 1.
        m_env->clock.advance(SavingIndicator::kFadeMs);
        QCOMPARE(sheet->savingIndicator()->opacity(), 1.0);

        // With the first save done, the indicator stays active because the second is still held,
        // and a single preferences_autosave refresh has run.
        actions.heldSaves[0].complete(true);
        UiHarness::settle();
        QVERIFY(sheet->savingIndicator()->isActive());
        QCOMPARE(actions.refreshes, QStringList{"preferences_autosave"});
        actions.heldSaves[1].complete(true);
        UiHarness::settle();
        QVERIFY(!sheet->savingIndicator()->isActive());
        QCOMPARE(actions.refreshes.size(), 2);
        m_env->clock.advance(SavingIndicator::kFadeMs / 2);
        // Half a fade puts the opacity mid-way; a wide band is checked instead of an exact value.
        QVERIFY(sheet->savingIndicator()->opacity() > 0.3 && sheet->savingIndicator()->opacity() < 0.7);
        m_env->clock.advance(SavingIndicator::kFadeMs);
        QCOMPARE(sheet->savingIndicator()->opacity(), 0.0);
    }

    // Deselecting every type stores an empty list, which means no nudges, and the sheet shows it so.
    void deselectingEveryTypeMeansNoNudges()
    {
        m_env->backend().on("PUT", kPreferencesPath, LoopbackBackend::Reply::json(200, "{}"));
        auto* sheet = openPreferences();
        QVERIFY(sheet);
        // Every canonical category starts out selected, and each click deselects one and saves.
        for (const QString& category : OstrelNotificationPreferences::canonicalCategories()) {
            QVERIFY(sheet->chip("category", category)->isSelected());
            uiClick(sheet->chip("category", category));
        }
        // One PUT per click is expected, four in all.
        QVERIFY(QTest::qWaitFor([this]() { return m_env->backend().count("PUT", kPreferencesPath) == 4; }, 5000));
        QVERIFY(QTest::qWaitFor([sheet]() { return !sheet->state().saving; }, 5000));
        // No categories are stored as the JSON text [] and not as a missing key; fromPrefs reads
        // that back as an empty list.
        QCOMPARE(store()->value(Prefs::notificationCategoriesJson), QStringLiteral("[]"));
        QVERIFY(OstrelNotificationPreferences::fromPrefs(*store()).enabledCategories.isEmpty());
        closeTop();
        // Reopening shows that the sheet reads the empty list back with nothing selected instead
        // of falling back to all categories.
        sheet = openPreferences();
        QVERIFY(sheet);
        for (const QString& category : OstrelNotificationPreferences::canonicalCategories())
            QVERIFY(!sheet->chip("category", category)->isSelected());
        uiClick(sheet->chip("category", "recovery"));
        // A fifth PUT, after which the stored list holds recovery alone.
        QVERIFY(QTest::qWaitFor([this]() { return m_env->backend().count("PUT", kPreferencesPath) == 5; }, 5000));
        QCOMPARE(store()->value(Prefs::notificationCategoriesJson), QStringLiteral(R"(["recovery"])"));
    }

    // Manual shows the three tones with the stored one selected; auto hides them behind its help text.
    void strategySwitchesShowTheTones()
    {
        ScriptedSheetActions actions;
        // The tone is stored before opening so the manual view can be checked to select it.
        store()->set(Prefs::notificationTone, QStringLiteral("minimal"));
        auto* sheet = openPreferences();
        QVERIFY(sheet);
        QVERIFY(sheet->autoHelp()->isVisibleTo(sheet));
        QVERIFY(!sheet->toneChips()->isVisibleTo(sheet));
        QVERIFY(sheet->chip("strategy", "auto")->isSelected());
        uiClick(sheet->chip("strategy", "manual"));
        QVERIFY(sheet->toneChips()->isVisibleTo(sheet));
        QVERIFY(!sheet->autoHelp()->isVisibleTo(sheet));
        QVERIFY(sheet->chip("tone", "minimal")->isSelected());
        QVERIFY(!sheet->chip("tone", "supportive")->isSelected());
        uiClick(sheet->chip("tone", "direct"));
        QVERIFY(sheet->chip("tone", "direct")->isSelected());
        QVERIFY(!sheet->chip("tone", "minimal")->isSelected());
        uiClick(sheet->chip("strategy", "auto"));
        QVERIFY(!sheet->toneChips()->isVisibleTo(sheet));
        // Three saves, one for each change: strategy, tone, and strategy again.
        QCOMPARE(actions.savedPreferences.size(), 3);
        QCOMPARE(actions.savedPreferences[0].toneStrategy, OstrelNotificationToneStrategy::manual);
        QCOMPARE(actions.savedPreferences[1].tone, OstrelNotificationTone::direct);
        QCOMPARE(actions.savedPreferences[2].toneStrategy, OstrelNotificationToneStrategy::automatic);
        // Picking the chosen value again changes nothing and saves nothing.
        uiClick(sheet->chip("strategy", "auto"));
        QCOMPARE(actions.savedPreferences.size(), 3);
        // Quiet hours from the pickers.
        sheet->quietStartPicker()->comboBox()->setCurrentIndex(21);
        emit sheet->quietStartPicker()->comboBox()->activated(21);
        QCOMPARE(actions.savedPreferences.last().quietStartHour, 21);
    }

    // Answers of the permission checks after Grant (request answer, then the fresh reading) → the card.
    void permissionCard_data()
    {
        // requestAnswer is what the request returns; afterwards is the next permission reading;
        // settingsOpened is how often the app settings were opened.
        QTest::addColumn<bool>("requestAnswer");
        QTest::addColumn<bool>("afterwards");
        QTest::addColumn<int>("settingsOpened");
        QTest::newRow("allowed in the settings") << false << true << 1;
        QTest::newRow("still off") << false << false << 1;
        // Granted by the request itself, so the app settings are never opened.
        QTest::newRow("allowed at once") << true << true << 0;
    }

    void permissionCard()
    {
        QFETCH(bool, requestAnswer);
        QFETCH(bool, afterwards);
        QFETCH(int, settingsOpened);
        ScriptedSheetActions actions;
        actions.granted = false;
        actions.requestAnswer = requestAnswer;
        auto* sheet = openPreferences();
        QVERIFY(sheet);
        QVERIFY(sheet->permissionCard()->isVisibleTo(sheet));
        // This single answer is the reading taken after Grant, and it also stays in granted for
        // any later check.
        actions.grantAnswers = {afterwards};
        uiClick(sheet->grantButton());
        // The grant button stays busy while the request and the reading run; once it is idle, both
        // have finished.
        QVERIFY(UiHarness::settle([sheet]() { return !sheet->grantButton()->isBusy(); }));
        QCOMPARE(actions.requests, 1);
        QCOMPARE(actions.settingsOpened, settingsOpened);
        QCOMPARE(sheet->permissionCard()->isVisibleTo(sheet), !afterwards);
        QVERIFY(sheet->grantButton()->isEnabled());
    }

    // The stored persona (null: none) → the persona selected when the sheet opens, and stored at the first change.
    void personaSelection_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("selected");
        QTest::newRow("warrior") << "warrior"
                                 << "warrior";
        // guru belongs to the other persona set, so with English the sheet falls back to coach, as
        // it does when nothing is stored.
        QTest::newRow("a persona of the other set") << "guru"
                                                    << "coach";
        QTest::newRow("none") << QString() << "coach";
    }

    void personaSelection()
    {
        QFETCH(QString, stored);
        QFETCH(QString, selected);
        ScriptedSheetActions actions;
        // A null QString stores no key at all, which is different from storing an empty string.
        if (!stored.isNull()) store()->set(Prefs::personaTone, stored);
        auto* personal = openPersonalizationFrom(openPreferences());
        QVERIFY(personal);
        for (const QString persona : {"coach", "warrior", "calm"})
            QCOMPARE(personal->chip("persona", persona)->isSelected(), persona == selected);
        // The first profile change also stores the selected persona, even though no persona chip
        // was clicked, and queues one UI sync.
        uiClick(personal->chip("age_band", "teen"));
        QVERIFY(UiHarness::settle([&actions]() { return actions.uiSyncs == 1; }));
        QCOMPARE(store()->value(Prefs::personaTone), selected);
        QCOMPARE(actions.savedProfiles.last().ageBand, QStringLiteral("teen"));
        uiClick(personal->chip("persona", "calm"));
        QVERIFY(UiHarness::settle([this]() { return store()->value(Prefs::personaTone) == QLatin1String("calm"); }));
        QCOMPARE(actions.savedProfiles.size(), 2);
        // Saves made from the personalization sheet refresh nothing; the refresh only comes when
        // the preferences sheet takes the draft back.
        QCOMPARE(actions.refreshes, QStringList());
    }

    // A shift pick sets both hours to the shift's window, even after they were changed by hand; the
    // preferences sheet takes the draft back, saves it and refreshes the schedule.
    void shiftPicksResetTheHours()
    {
        ScriptedSheetActions actions;
        auto* preferences = openPreferences();
        QVERIFY(preferences);
        auto* personal = openPersonalizationFrom(preferences);
        QVERIFY(personal);
        // The timezone line reflects the UTC+05:30 zone pinned in initTestCase.
        QCOMPARE(personal->timezoneLine(), QStringLiteral("Timezone: UTC+05:30"));
        uiClick(personal->chip("shift", "night"));
        QCOMPARE(personal->draft().profile.workStartHour, 21);
        QCOMPARE(personal->draft().profile.workEndHour, 6);
        QCOMPARE(personal->workStartPicker()->value(), 21);
        // Emitting activated with 22, without changing the combo's index, is enough for the draft
        // to take 22.
        emit personal->workStartPicker()->comboBox()->activated(22);
        QCOMPARE(personal->draft().profile.workStartHour, 22);
        // Picking day resets both hours to 9 and 18, overwriting the manual 22.
        uiClick(personal->chip("shift", "day"));
        QCOMPARE(personal->draft().profile.workStartHour, 9);
        QCOMPARE(personal->draft().profile.workEndHour, 18);
        QCOMPARE(personal->workEndPicker()->value(), 18);
        // Three profile saves: the night pick, the manual start hour, and the day pick.
        QVERIFY(UiHarness::settle([&actions]() { return actions.savedProfiles.size() == 3; }));
        QCOMPARE(actions.savedProfiles[0].workEndHour, 6);
        QCOMPARE(actions.savedProfiles[1].workStartHour, 22);

        // Cleared so that the count after closing shows only the save made by the preferences
        // sheet.
        actions.savedProfiles.clear();
        closeTop();
        QVERIFY(UiHarness::settle([&actions]() { return actions.refreshes.size() == 1; }));
        QCOMPARE(actions.savedProfiles.size(), 1);
        QCOMPARE(actions.savedProfiles[0].shiftType, QStringLiteral("day"));
        QCOMPARE(preferences->profileSummary()->text(), QStringLiteral("Adult - Other - Day shift"));
    }

    // Shown and untouched, the sheet paints nothing and runs no timer.
    void anUntouchedSheetStaysStill()
    {
        ScriptedSheetActions actions;
        auto* sheet = openPreferences();
        QVERIFY(sheet);
        // One frame and a settle let the opening paints finish before counting starts.
        m_ui->frame();
        UiHarness::settle();
        PaintCounter counter(sheet);
        // Snapshot of the pending timers; any timer the sheet arms while idle would raise this
        // number.
        const int timers = m_env->clock.pendingTimers();
        // A real two-second wait, so that event-loop activity has time to show up.
        QTest::qWait(2000);
        QVERIFY2(counter.painted.isEmpty(), qPrintable(counter.painted.join(", ")));
        QVERIFY(counter.seesRepaintOf(sheet));
        QCOMPARE(m_env->clock.pendingTimers(), timers);
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }

    void screenshots()
    {
        QFETCH(bool, dark);
        ScriptedSheetActions actions;
        // Dark shots use space_trial and light shots use mono.
        m_ui->applyTheme(dark ? QStringLiteral("space_trial") : QStringLiteral("mono"), dark);
        // Tall enough for the whole preferences sheet.
        const QSize size(800, 1100);
        m_ui->resize(size);
        // A refused permission before opening makes the first shot include the permission card.
        actions.granted = false;
        auto* sheet = openPreferences();
        QVERIFY(sheet);
        m_ui->shot(UiHarness::shotName("nudge_preferences_permission", dark, size));
        closeTop();
        actions.granted = true;
        sheet = openPreferences();
        QVERIFY(sheet);
        m_ui->shot(UiHarness::shotName("nudge_preferences_auto", dark, size));
        uiClick(sheet->chip("strategy", "manual"));
        // Toggles connected_access so the manual shot differs from the default category selection.
        uiClick(sheet->chip("category", "connected_access"));
        UiHarness::settle();
        m_ui->shot(UiHarness::shotName("nudge_preferences_manual", dark, size));
        auto* personal = openPersonalizationFrom(sheet);
        QVERIFY(personal);
        m_ui->shot(UiHarness::shotName("nudge_personalization_coach", dark, size));
        // Two Escapes close the personalization sheet first, then the preferences sheet beneath
        // it.
        closeTop();
        closeTop();

        // The other persona set follows an Indian application language.
        AppI18n::languageCode().setValue(QStringLiteral("hi"));
        personal = openPersonalizationFrom(openPreferences());
        QVERIFY(personal);
        // With Hindi as the language, guru is selected where English selected coach.
        QVERIFY(personal->chip("persona", "guru")->isSelected());
        m_ui->shot(UiHarness::shotName("nudge_personalization_guru_hi", dark, size));
    }
};

// Creates the application object and runs every private slot, each surrounded by init and cleanup.
QTEST_MAIN(TestNudgeSheets)
#include "tst_nudge_sheets.moc"
