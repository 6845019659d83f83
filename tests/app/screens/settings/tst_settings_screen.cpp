/*
 * Tests the Settings screen (PersistentModeScreen) and its sheets and dialogs through UiHarness.
 * ScriptedActions replaces the SettingsActions platform hooks with recording stubs whose answers
 * each test sets, and its destructor puts the defaults back. init builds, in order, a clock step,
 * temporary preferences, the scripted actions, English, nebula on and a dark space-themed harness,
 * and cleanup tears them down again. openSettings pushes a screen and, unless told otherwise,
 * draws a frame and waits for loading to end, because loading does not finish before the first
 * frame. Tests drive the screen by clicks or by running its coroutines directly, then check its
 * state, the stored preferences, the snacks and the geometry.
 */
#include "config/app_config.h"
#include "config/store_addresses.h"
#include "core/app_preferences.h"
#include "core/async.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "screens/feedback/feedback_screen.h"
#include "screens/settings/persistent_mode_screen.h"
#include "screens/settings/privacy_policy_screen.h"
#include "support/async_test.h"
#include "support/loopback_backend.h"
#include "support/temp_preferences.h"
#include "support/test_clock.h"
#include "support/ui_harness.h"
#include "theme/app_theme_controller.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/kit_blocks.h"
#include "widgets/kit_controls.h"
#include "widgets/list_row.h"
#include "widgets/modal_sheet.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"

#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>

using namespace ostrel;

namespace {

// Scripts what Settings asks of the platform and records the calls.
struct ScriptedActions {
    // What setLaunchOnStartupEnabled reports back to the screen; false makes the screen treat the
    // change as failed.
    bool startupResult = true;
    // Returned by getUsageTrackingMode; it decides which radio the tracking sheet preselects
    // ("mode_active_input").
    QString trackingMode = QStringLiteral("active_input");
    // The argument of each setLaunchOnStartupEnabled call, in order.
    QList<bool> startupCalls;
    // Each mode passed to setUsageTrackingMode, recorded even when it equals the current one.
    QStringList trackingStored;
    QStringList opened;
    // openUrl returns true only for addresses listed here, so an empty list makes every open fail.
    QStringList openable; // addresses that open
    // Counts showNotificationPreferencesSheet calls, which tests use to see whether a tap was
    // ignored.
    int notificationSheets = 0;
    // The notification hook waits on this, so the sheet counts as open until a test completes it.
    Async::Completer<bool> notificationSheetDone;

    ScriptedActions()
    {
        // Writes into the process-wide current actions, so constructing an instance replaces
        // whatever hooks an earlier test left.
        auto& a = SettingsActions::current();
        a.setLaunchOnStartupEnabled = [this](bool on) -> QCoro::Task<bool> {
            startupCalls << on;
            co_return startupResult;
        };
        // Reports start-up as available, unlike the default hook that
        // startWithWindowsUnavailableOnThisPlatform puts back.
        a.launchOnStartupAvailable = []() { return true; };
        a.getUsageTrackingMode = [this]() -> QCoro::Task<QString> { co_return trackingMode; };
        a.setUsageTrackingMode = [this](QString mode) -> QCoro::Task<> {
            trackingStored << mode;
            co_return;
        };
        a.openUrl = [this](QString url) -> QCoro::Task<bool> {
            opened << url;
            co_return openable.contains(url);
        };
        a.showNotificationPreferencesSheet = [this](QWidget*) -> QCoro::Task<> {
            ++notificationSheets;
            co_await notificationSheetDone.future();
        };
    }
    // Restores the defaults, so no installed hook keeps capturing this object after it is gone.
    ~ScriptedActions() { SettingsActions::current() = SettingsActions::defaults(); }
};

// Returns the last overlay that ModalOverlay::openIn lists for the window, which the tests treat
// as the topmost one, or nullptr when none is open.
ModalOverlay* topOverlay(QWidget* window)
{
    const auto open = ModalOverlay::openIn(window);
    return open.isEmpty() ? nullptr : open.last();
}

} // namespace

class TestSettingsScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<TempPreferences> m_prefs;
    std::unique_ptr<ScriptedActions> m_actions;
    std::unique_ptr<UiHarness> m_ui;

    // When loading does not finish, QTest::qVerify records the failure and this returns nullptr,
    // so callers stop with QVERIFY(screen). QVERIFY itself cannot be used here because it returns
    // without a value.
    PersistentModeScreen* openSettings(bool waitLoaded = true)
    {
        auto* screen = m_ui->push(new PersistentModeScreen());
        if (waitLoaded) {
            m_ui->frame();
            const bool loaded = UiHarness::settle([screen]() { return !screen->state().loading; });
            if (!QTest::qVerify(loaded, "openSettings()", "settings loaded", __FILE__, __LINE__)) return nullptr;
        }
        return screen;
    }

    // The store behind this test's temporary preferences, recreated in each init.
    PreferenceStore* store() { return m_prefs->store(); }

private slots:
    // One clock for the whole run: snack de-duplication is process-wide, so each test moves past it.
    void initTestCase() { m_clock = std::make_unique<TestClock>(); }
    void cleanupTestCase() { m_clock.reset(); }

    void init()
    {
        m_clock->advance(60'000);
        // Fresh temporary preferences each test, so stored goals, themes and languages never carry
        // over between tests.
        m_prefs = std::make_unique<TempPreferences>();
        m_actions = std::make_unique<ScriptedActions>();
        AppI18n::languageCode().setValue(QStringLiteral("en"));
        AppThemeController::spaceNebulaEnabled().setValue(true);
        // The harness is built after the preferences and actions, so screens it shows read this
        // test's stubs and store.
        m_ui = std::make_unique<UiHarness>();
        m_ui->applyTheme(QStringLiteral("space_trial"), true);
    }

    void cleanup()
    {
        // The harness goes first, so its screens are destroyed before the actions and preferences
        // they call into.
        m_ui.reset();
        m_actions.reset();
        m_prefs.reset();
        AppI18n::languageCode().setValue(QStringLiteral("en"));
    }

    void languageOrder()
    {
        QStringList codes;
        // orderedLanguageEntries yields (code, name) pairs; only the codes and their order are
        // checked, with English first.
        for (const auto& [code, name] : PersistentModeScreen::orderedLanguageEntries()) codes << code;
        QCOMPARE(codes.join(QLatin1Char(',')),
            QStringLiteral(
                "en,ar,as,bn,zh,fil,fr,de,gu,hi,id,it,ja,kn,ko,ml,mr,or,pl,pt,pa,ru,es,ta,te,vi,tr,ur,fa,th"));
    }

    void languagePickerSubtitle_data()
    {
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("shown");
        // The subtitle is shown only when it differs from the heading by more than punctuation and
        // spacing. "Pick your language. " matches the heading once these are stripped, so it
        // yields "", and " ...! " has nothing left at all.
        QTest::newRow("different") << "Pick your language"
                                   << "Choose your language."
                                   << "Choose your language.";
        QTest::newRow("same but punctuation") << "Pick your language"
                                              << "Pick your language. "
                                              << "";
        QTest::newRow("only punctuation") << "Pick"
                                          << " ...! "
                                          << "";
    }

    void languagePickerSubtitle()
    {
        QFETCH(QString, heading);
        QFETCH(QString, subtitle);
        QFETCH(QString, shown);
        QCOMPARE(PersistentModeScreen::languagePickerSubtitle(heading, subtitle), shown);
    }

    void skeletonUntilFirstFrame()
    {
        auto* screen = openSettings(false);
        QVERIFY(screen);
        QVERIFY(screen->state().loading);
        QVERIFY(screen->skeleton()->isVisible());
        // 2 + 4 + 3 + 4 rows, each with one 74-wide block on the right.
        int rowBlocks = 0;
        // Only blocks exactly 74 wide are counted, so the title and subtitle bars of each row are
        // left out; 2 + 4 + 3 + 4 = 13.
        for (auto* block : screen->skeleton()->findChildren<SkeletonPulseBlock*>())
            if (block->blockWidth() == 74.0) ++rowBlocks;
        QCOMPARE(rowBlocks, 13);
        // Fifty more units of settling without a frame must leave the screen still loading.
        UiHarness::settle(50);
        QVERIFY2(screen->state().loading, "nothing but construction before the first frame");
        m_ui->frame();
        QVERIFY(UiHarness::settle([screen]() { return !screen->state().loading; }));
        QVERIFY(screen->content()->isVisible());
    }

    // Goal minutes stored (-1: none) → the row's text, the picker's label, the minutes saved unmoved.
    void dailyGoal_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("picker");
        QTest::addColumn<qint64>("saved");
        // With nothing stored, the row and picker show 3 hours and confirming saves 180.
        QTest::newRow("absent") << qint64(-1) << "3hrs"
                                << "3 hours" << qint64(180);
        // A stored 90 shows as "1hrs 30m" in the row, but the picker offers whole hours, so it
        // shows 2 and confirming saves 120.
        QTest::newRow("90") << qint64(90) << "1hrs 30m"
                            << "2 hours" << qint64(120);
        // A stored 30 shows as 1 hour in both the row and the picker, so confirming saves 60.
        QTest::newRow("30") << qint64(30) << "1hrs"
                            << "1 hours" << qint64(60);
        // A stored 1000 shows as 14 hours in both places, so confirming saves 840 (14 × 60).
        QTest::newRow("1000") << qint64(1000) << "14hrs"
                              << "14 hours" << qint64(840);
    }

    void dailyGoal()
    {
        QFETCH(qint64, stored);
        QFETCH(QString, row);
        QFETCH(QString, picker);
        QFETCH(qint64, saved);
        // A stored value of -1 leaves the key unset, so the screen falls back to its default.
        if (stored >= 0) store()->set(Prefs::dailyGoalMinutes, stored);
        auto* screen = openSettings();
        QVERIFY(screen);
        QCOMPARE(screen->row(QStringLiteral("dailyGoal"))->subtitle(), row);
        uiClick(screen->row(QStringLiteral("dailyGoal")));
        QVERIFY(UiHarness::settle([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        auto* sheet = topOverlay(m_ui->window());
        QCOMPARE(sheet->findChild<QLabel*>(QStringLiteral("sliderValue"))->text(), picker);
        // Confirming without moving the slider saves the hours the picker showed, as minutes.
        uiClick(sheet->findChild<QPushButton*>(QStringLiteral("sliderSheetConfirm")));
        QVERIFY(UiHarness::settle([&]() { return store()->get(Prefs::dailyGoalMinutes) == saved; }));
        QVERIFY(
            UiHarness::settle([this]() { return m_ui->snackTexts().contains(QStringLiteral("Daily goal saved.")); }));
        QCOMPARE(screen->state().dailyGoalMinutes, saved);
    }

    void dailyGoalCancelChangesNothing()
    {
        auto* screen = openSettings();
        QVERIFY(screen);
        Async::runDetached(screen->pickDailyGoal());
        QVERIFY(UiHarness::settle([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        // Escape dismisses the sheet; the key stays absent and no snack appears.
        QTest::keyClick(topOverlay(m_ui->window()), Qt::Key_Escape);
        UiHarness::settle();
        QVERIFY(!store()->get(Prefs::dailyGoalMinutes).has_value());
        QVERIFY(m_ui->snackTexts().isEmpty());
    }

    void lightModeSlateBecomesMono()
    {
        // slate is applied in light mode, where themeSpecsForMode(false) does not list it. Opening
        // Settings swaps it for mono in the screen state, the controller and the store.
        m_ui->applyTheme(QStringLiteral("slate"), false);
        store()->set(Prefs::themePreset, QStringLiteral("slate"));
        auto* screen = openSettings();
        QVERIFY(screen);
        QCOMPARE(screen->state().themePreset, QStringLiteral("mono"));
        QCOMPARE(AppThemeController::themePreset().value(), QStringLiteral("mono"));
        QCOMPARE(store()->get(Prefs::themePreset), std::optional<QString>(QStringLiteral("mono")));
    }

    // Light has no space style: it stands in with monochrome, and back in dark the space style returns,
    // unless another style was picked in between.
    void switchingToLightAndBackKeepsSpace()
    {
        auto* screen = openSettings();
        QVERIFY(screen);
        TestAsync::run(screen->setDarkMode(false));
        QCOMPARE(screen->state().themePreset, QStringLiteral("mono"));
        TestAsync::run(screen->setDarkMode(true));
        QCOMPARE(screen->state().themePreset, QStringLiteral("space_trial"));
        QCOMPARE(store()->get(Prefs::themePreset), std::optional<QString>(QStringLiteral("space_trial")));

        TestAsync::run(screen->setDarkMode(false));
        // Picking sunny_day in light replaces the remembered dark style, so the next switch to
        // dark lands on mono rather than space_trial.
        TestAsync::run(screen->setThemePreset(QStringLiteral("sunny_day")));
        TestAsync::run(screen->setDarkMode(true));
        QCOMPARE(screen->state().themePreset, QStringLiteral("mono"));
    }

    // The replaced style is remembered beyond the visit: light, leave Settings (or restart, which starts
    // from the store), come back, dark: space returns. In light the summary names no nebula, which light
    // does not draw.
    void switchingBackAfterLeavingSettingsKeepsSpace()
    {
        auto* screen = openSettings();
        QVERIFY(screen);
        TestAsync::run(screen->setDarkMode(false));
        // In light, the theme summary is the same text whether the nebula flag is true or false.
        QCOMPARE(PersistentModeScreen::themeSubtitle(false, QStringLiteral("mono"), true),
            PersistentModeScreen::themeSubtitle(false, QStringLiteral("mono"), false));
        // Reloading the controller from the store, as a restart would, yields mono as the preset.
        TestAsync::run(AppThemeController::load());
        QCOMPARE(AppThemeController::themePreset().value(), QStringLiteral("mono"));

        // A new visit: a screen of its own, with nothing of the last one's.
        screen = openSettings();
        QVERIFY(screen);
        TestAsync::run(screen->setDarkMode(true));
        QCOMPARE(screen->state().themePreset, QStringLiteral("space_trial"));
        QCOMPARE(store()->get(Prefs::themePreset), std::optional<QString>(QStringLiteral("space_trial")));
        QVERIFY(PersistentModeScreen::themeSubtitle(true, QStringLiteral("space_trial"), true).contains("Nebula"));
    }

    void nebulaSwitch_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("subtitleKey");
        // The nebula row shows for both dark presets, each with its own subtitle key. In light it
        // shows only for mono and stays disabled there, and it is hidden for sunny_day.
        QTest::newRow("dark space") << true << "space_trial" << true << "nebula_glow_galaxy";
        QTest::newRow("dark slate") << true << "slate" << true << "nebula_glow";
        QTest::newRow("light mono") << false << "mono" << true << "dark_mode_only";
        QTest::newRow("light sunny") << false << "sunny_day" << false << "dark_mode_only";
    }

    void nebulaSwitch()
    {
        QFETCH(bool, dark);
        QFETCH(QString, preset);
        QFETCH(bool, shown);
        QFETCH(QString, subtitleKey);
        m_ui->applyTheme(preset, dark);
        auto* screen = openSettings();
        QVERIFY(screen);
        Async::runDetached(screen->openThemeSettings());
        QVERIFY(UiHarness::settle([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        auto* nebula = topOverlay(m_ui->window())->findChild<ListRow*>(QStringLiteral("nebulaLayer"));
        QCOMPARE(nebula->isVisible(), shown);
        if (shown) {
            QCOMPARE(nebula->subtitle(), AppI18n::t(subtitleKey));
            // The nebula switch can be toggled only in dark mode.
            QCOMPARE(nebula->switchButton()->isEnabled(), dark);
        }
        auto* style = topOverlay(m_ui->window())->findChild<ListRow*>(QStringLiteral("themeStyle"));
        QStringList items;
        for (int i = 0; i < style->dropDown()->count(); ++i) items << style->dropDown()->itemData(i).toString();
        // The style drop-down's item data lists exactly this mode's presets, and its current item
        // is the applied preset.
        QCOMPARE(items, PersistentModeScreen::themeSpecsForMode(dark));
        QCOMPARE(style->dropDown()->currentData().toString(), preset);
    }

    void themeSpecsForMode()
    {
        QCOMPARE(PersistentModeScreen::themeSpecsForMode(true), QStringList({"mono", "slate", "space_trial"}));
        QCOMPARE(PersistentModeScreen::themeSpecsForMode(false), QStringList({"mono", "sunny_day"}));
    }

    void themeSheetModeSwitchPreviewsAndStores()
    {
        int syncs = 0;
        // The hook counts sync requests; it is set back to an empty function at the end, so later
        // tests do not call into this test's local counter.
        AppThemeController::setUiPreferencesSyncHook([&syncs]() { ++syncs; });
        auto* screen = openSettings();
        QVERIFY(screen);
        Async::runDetached(screen->openThemeSettings());
        QVERIFY(UiHarness::settle([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        auto* sheet = qobject_cast<BottomSheet*>(topOverlay(m_ui->window()));
        auto* mode = sheet->findChild<ListRow*>(QStringLiteral("themeMode"));
        // Turning dark mode off in the sheet stores light, replaces the preset with mono, and
        // repaints the open sheet in light as well.
        uiClick(mode->switchButton());
        QVERIFY(UiHarness::settle([screen]() { return !screen->state().darkMode; }));
        UiHarness::settle();
        QCOMPARE(store()->get(Prefs::themeMode), std::optional<QString>(QStringLiteral("light")));
        QCOMPARE(store()->get(Prefs::themePreset), std::optional<QString>(QStringLiteral("mono")));
        QCOMPARE(sheet->theme().brightness, ThemeBrightness::Light);
        QVERIFY(syncs >= 1);
        AppThemeController::setUiPreferencesSyncHook({});
    }

    void samePickedLanguageStoresNothing()
    {
        auto* screen = openSettings();
        QVERIFY(screen);
        Async::runDetached(screen->pickLanguage());
        QVERIFY(UiHarness::settle([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        auto* english = topOverlay(m_ui->window())->findChild<ListRow*>(QStringLiteral("language_en"));
        // The current language carries the check mark; picking it again must leave the language
        // key unset.
        QCOMPARE(english->trailing(), ListRow::Trailing::Check);
        uiClick(english);
        UiHarness::settle();
        QVERIFY(!store()->get(Prefs::languageCode).has_value());

        Async::runDetached(screen->pickLanguage());
        QVERIFY(UiHarness::settle([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        // Picking French switches the live language, stores "fr", and updates the row subtitle to
        // the French name.
        uiClick(topOverlay(m_ui->window())->findChild<ListRow*>(QStringLiteral("language_fr")));
        QVERIFY(UiHarness::settle([]() { return AppI18n::languageCode().value() == QLatin1String("fr"); }));
        QCOMPARE(store()->get(Prefs::languageCode), std::optional<QString>(QStringLiteral("fr")));
        QCOMPARE(screen->row(QStringLiteral("language"))->subtitle(), PersistentModeScreen::languageName("fr"));
    }

    void startWithWindows_data()
    {
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("snack");
        // The switch starts on and the click asks for off. On failure it reverts to on with the
        // error snack; on success it stays off with the confirmation. "shown" is the checked state
        // afterwards.
        QTest::newRow("fails and reverts") << false << true << "Could not update Windows startup setting.";
        QTest::newRow("succeeds") << true << false << "Ostrel will not start with Windows.";
    }

    void startWithWindows()
    {
        QFETCH(bool, succeeds);
        QFETCH(bool, shown);
        QFETCH(QString, snack);
        m_actions->startupResult = succeeds;
        auto* screen = openSettings();
        QVERIFY(screen);
        ListRow* row = screen->row(QStringLiteral("startWithWindows"));
        QVERIFY(row->isChecked());
        uiClick(row->switchButton());
        QVERIFY(UiHarness::settle([this, snack]() { return m_ui->snackTexts().contains(snack); }));
        // Exactly one call, asking to turn start-up off.
        QCOMPARE(m_actions->startupCalls, QList<bool>{false});
        QCOMPARE(row->isChecked(), shown);
        QCOMPARE(screen->state().startWithWindows, shown);
    }

    void startWithWindowsFailsOnThisPlatform()
    {
        // The facade's own answer here: no start-up entry can be written.
        SettingsActions::current().setLaunchOnStartupEnabled = SettingsActions::defaults().setLaunchOnStartupEnabled;
        auto* screen = openSettings();
        QVERIFY(screen);
        TestAsync::run(screen->setWindowsLaunchOnStartupEnabled(false));
        QVERIFY(screen->state().startWithWindows);
        QVERIFY(m_ui->snackTexts().contains(QStringLiteral("Could not update Windows startup setting.")));
    }

    // Where the program cannot start with the computer (here), the switch shows off, cannot be changed
    // and says why, whatever the stored setting.
    void startWithWindowsUnavailableOnThisPlatform()
    {
        // The default availability hook reports start-up as unavailable here, so startupResult
        // plays no part.
        SettingsActions::current().launchOnStartupAvailable = SettingsActions::defaults().launchOnStartupAvailable;
        auto* screen = openSettings();
        QVERIFY(screen);
        ListRow* row = screen->row(QStringLiteral("startWithWindows"));
        QVERIFY(!row->isChecked());
        QVERIFY(!row->isEnabled());
        QCOMPARE(row->subtitle(), QStringLiteral("Only the Windows program can start with your computer."));
        // Clicking the disabled switch changes nothing and makes no platform call.
        uiClick(row->switchButton());
        QVERIFY(!row->isChecked());
        QVERIFY(m_actions->startupCalls.isEmpty());
    }

    void trackingSaveWithoutChangeStores()
    {
        auto* screen = openSettings();
        QVERIFY(screen);
        Async::runDetached(screen->openWindowsUsageTrackingModeSheet());
        QVERIFY(UiHarness::settle([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        auto* sheet = topOverlay(m_ui->window());
        // trackingMode's "active_input" preselects this radio.
        QVERIFY(sheet->findChild<RadioRow*>(QStringLiteral("mode_active_input"))->isSelected());
        // Saving without a change still calls setUsageTrackingMode once, with the current mode.
        uiClick(sheet->findChild<QPushButton*>(QStringLiteral("trackingSave")));
        QVERIFY(UiHarness::settle(
            [this]() { return m_ui->snackTexts().contains(QStringLiteral("Tracking setup saved.")); }));
        QCOMPARE(m_actions->trackingStored, QStringList{QStringLiteral("active_input")});

        Async::runDetached(screen->openWindowsUsageTrackingModeSheet());
        QVERIFY(UiHarness::settle([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        sheet = topOverlay(m_ui->window());
        // Choosing another mode and then pressing Escape stores nothing, and the row keeps the
        // active mode's label.
        uiClick(sheet->findChild<RadioRow*>(QStringLiteral("mode_foreground_only")));
        QTest::keyClick(sheet, Qt::Key_Escape);
        UiHarness::settle();
        QCOMPARE(m_actions->trackingStored.size(), 1);
        QCOMPARE(screen->row(QStringLiteral("tracking"))->subtitle(), QStringLiteral("Active use (recommended)"));
    }

    void secondTapOnNotificationRowIgnored()
    {
        auto* screen = openSettings();
        QVERIFY(screen);
        ListRow* row = screen->row(QStringLiteral("notifications"));
        // The first tap opens the notification sheet, whose hook waits on the completer. While it
        // waits, the row shows a ring.
        uiClick(row);
        UiHarness::settle();
        QCOMPARE(row->trailing(), ListRow::Trailing::Ring);
        // Both a second tap and a direct openNotificationPreferences call are ignored while the
        // first is pending, so the count stays at 1.
        uiClick(row);
        Async::runDetached(screen->openNotificationPreferences());
        UiHarness::settle();
        QCOMPARE(m_actions->notificationSheets, 1);
        // Completing lets the first sheet end; the row returns to its chevron and the next tap
        // opens the sheet again.
        m_actions->notificationSheetDone.complete(true);
        QVERIFY(UiHarness::settle([row]() { return row->trailing() == ListRow::Trailing::Chevron; }));
        uiClick(row);
        UiHarness::settle();
        QCOMPARE(m_actions->notificationSheets, 2);
    }

    // Which addresses open (by role) → the roles tried, in order, and the snack.
    void rateCandidates_data()
    {
        QTest::addColumn<bool>("choosePlay");
        QTest::addColumn<QStringList>("openable");
        QTest::addColumn<int>("tries");
        QTest::addColumn<QString>("snack");
        // The listing is the first candidate, so one try suffices. The site is the fourth, so
        // three failures come first. When nothing opens, all four are tried and the snack names
        // the chosen store's missing listing.
        QTest::newRow("microsoft listing opens") << false << QStringList{"listing"} << 1 << "";
        QTest::newRow("falls through to the web site") << false << QStringList{"site"} << 4 << "";
        QTest::newRow("nothing opens") << false << QStringList{} << 4
                                       << "Microsoft Store listing is not configured yet.";
        QTest::newRow("play, nothing opens")
            << true << QStringList{} << 4 << "Play Store listing is not configured yet.";
    }

    void rateCandidates()
    {
        QFETCH(bool, choosePlay);
        QFETCH(QStringList, openable);
        QFETCH(int, tries);
        QFETCH(QString, snack);
        // Maps the role names used in the data to addresses; only the roles listed become
        // openable.
        const QHash<QString, QString> byRole{{"listing", StoreAddresses::windowsStoreListing()},
            {"search", StoreAddresses::microsoftStoreSearch()}, {"play", StoreAddresses::playStoreListing()},
            {"site", StoreAddresses::website()}};
        for (const QString& role : openable) m_actions->openable << byRole.value(role);
        auto* screen = openSettings();
        QVERIFY(screen);
        uiClick(screen->row(QStringLiteral("rate")));
        QVERIFY(UiHarness::settle([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        auto* dialog = topOverlay(m_ui->window());
        // The first store chip starts selected; choosePlay switches to the other one before
        // opening.
        QVERIFY(dialog->findChild<ChoiceChip*>(QStringLiteral("chipMicrosoft"))->isSelected());
        if (choosePlay) uiClick(dialog->findChild<ChoiceChip*>(QStringLiteral("chipPlay")));
        // Three stars are picked before pressing Open.
        uiClick(dialog->findChild<QToolButton*>(QStringLiteral("star3")));
        TextButton* open = nullptr;
        // Finds the Open button by its English text; if several match, the last one wins.
        for (auto* b : dialog->findChildren<TextButton*>())
            if (b->text() == QLatin1String("Open")) open = b;
        uiClick(open);
        // Waits for the expected number of tries, then settles again, so any further tries would
        // show up in the comparison.
        QVERIFY(UiHarness::settle([&]() { return m_actions->opened.size() == tries; }));
        UiHarness::settle();
        const QStringList expected = StoreAddresses::rateCandidates(
            choosePlay ? StoreAddresses::StoreChoice::Play : StoreAddresses::StoreChoice::Microsoft);
        // The opened addresses must be the first candidates for the chosen store, in order.
        QCOMPARE(m_actions->opened, expected.mid(0, tries));
        QCOMPARE(m_ui->snackTexts(), snack.isEmpty() ? QStringList() : QStringList{snack});
    }

    void rateLaterOpensNothing()
    {
        auto* screen = openSettings();
        QVERIFY(screen);
        Async::runDetached(screen->showRateOnStorePopup());
        QVERIFY(UiHarness::settle([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        for (auto* b : topOverlay(m_ui->window())->findChildren<TextButton*>())
            if (b->text() == QLatin1String("Later")) uiClick(b);
        UiHarness::settle();
        QVERIFY(m_actions->opened.isEmpty());
        QVERIFY(m_ui->snackTexts().isEmpty());
    }

    void privacySheetPushesPolicyPage()
    {
        auto* screen = openSettings();
        QVERIFY(screen);
        uiClick(screen->row(QStringLiteral("privacy")));
        QVERIFY(UiHarness::settle([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        auto* entry = topOverlay(m_ui->window())->findChild<ListRow*>(QStringLiteral("privacyReadPolicy"));
        // The read-policy row shows the policy address as its subtitle, and clicking it pushes
        // PrivacyPolicyScreen onto the navigator.
        QCOMPARE(entry->subtitle(), StoreAddresses::privacyPolicy());
        uiClick(entry);
        QVERIFY(UiHarness::settle(
            [this]() { return qobject_cast<PrivacyPolicyScreen*>(m_ui->navigator()->currentPage()) != nullptr; }));
    }

    void feedbackDialogPushesFeedbackPage()
    {
        // The feedback page asks the backend for tickets: nothing may leave this machine.
        AppConfig::setApiBaseUrlsForTests(QStringList{LoopbackBackend::refusedBaseUrl()});
        // The scope guard clears the override even when a check fails and the test returns early.
        const auto restore = qScopeGuard([]() { AppConfig::setApiBaseUrlsForTests(std::nullopt); });
        auto* screen = openSettings();
        QVERIFY(screen);
        Async::runDetached(screen->showSuggestionsTicketPopup());
        QVERIFY(UiHarness::settle([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        for (auto* b : topOverlay(m_ui->window())->findChildren<TextButton*>())
            if (b->text() == QLatin1String("Share feedback")) uiClick(b);
        QVERIFY(UiHarness::settle(
            [this]() { return qobject_cast<FeedbackScreen*>(m_ui->navigator()->currentPage()) != nullptr; }));
    }

    void openingRecordsAChurnStep()
    {
        QVERIFY(openSettings());
        // The step is not written when the screen opens, only after the clock moves on by 700.
        QVERIFY(!store()->contains(QStringLiteral("home_app_churn_recent_steps_json")));
        m_clock->advance(700);
        QVERIFY(UiHarness::settle(
            [this]() { return store()->contains(QStringLiteral("home_app_churn_recent_steps_json")); }));
        // The stored value is a JSON array of step objects; exactly one must exist, naming this
        // screen and action.
        const QJsonArray steps
            = QJsonDocument::fromJson(store()->value(Prefs::homeAppChurnRecentStepsJson).toUtf8()).array();
        QCOMPARE(steps.size(), 1);
        QCOMPARE(steps.first().toObject().value("action").toString(), QStringLiteral("open_persistent_mode"));
        QCOMPARE(steps.first().toObject().value("screen").toString(), QStringLiteral("persistent_mode"));
    }

    // Language and theme → the goal sheet and the tracking sheet set their subtitle as far below the
    // heading's last line: a wrapped heading takes only the height of its lines, and neither sheet scrolls.
    void sheetHeadingGaps_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("dark");
        QTest::newRow("en light") << "en" << false;
        QTest::newRow("en dark") << "en" << true;
        QTest::newRow("de dark") << "de" << true;
        QTest::newRow("ar light") << "ar" << false;
        QTest::newRow("ja dark") << "ja" << true;
    }

    void sheetHeadingGaps()
    {
        QFETCH(QString, code);
        QFETCH(bool, dark);
        AppI18n::languageCode().setValue(code);
        m_ui->resize(QSize(800, 600));
        // RTL is applied for right-to-left languages such as "ar", so the layout is measured in
        // that direction too.
        m_ui->applyTheme(dark ? QStringLiteral("space_trial") : QStringLiteral("mono"), dark,
            AppI18n::isRtlLanguage(code) ? Qt::RightToLeft : Qt::LeftToRight);
        auto* screen = openSettings();
        QVERIFY(screen);
        QList<int> gaps;
        const auto measure = [&](QCoro::Task<> task) {
            Async::runDetached(std::move(task));
            QVERIFY(UiHarness::settle([this]() { return topOverlay(m_ui->window()) != nullptr; }));
            auto* sheet = qobject_cast<BottomSheet*>(topOverlay(m_ui->window()));
            QLayout* column = sheet->content()->layout();
            // A sheet that holds its content whole shows no scroll bar beside it.
            QVERIFY(!sheet->findChild<QScrollArea*>()->verticalScrollBar()->isVisible());
            QWidget* heading = column->itemAt(0)->widget();
            QWidget* subtitle = column->itemAt(1)->widget();
            QVERIFY(qobject_cast<QLabel*>(heading) && qobject_cast<QLabel*>(subtitle));
            // Where the heading's text ends: the label's own lines, whatever height it was given.
            const int textBottom = heading->y() + heading->heightForWidth(heading->width());
            QVERIFY(heading->height() <= heading->heightForWidth(heading->width()));
            // Gap from the end of the heading's text to the top of the subtitle.
            gaps << subtitle->y() - textBottom;
            QTest::keyClick(topOverlay(m_ui->window()), Qt::Key_Escape);
            UiHarness::settle();
        };
        measure(screen->pickDailyGoal());
        measure(screen->openWindowsUsageTrackingModeSheet());
        QCOMPARE(gaps.size(), 2);
        // Both sheets must leave the same gap below the heading.
        QCOMPARE(gaps[1], gaps[0]);
    }

    // Sheet and direction → the sheet's heading and its rows' texts (or a row's leading icon) start at
    // one content inset from the sheet's edge, as the other sheets' texts do.
    void sheetContentInset_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<bool>("rtl");
        QTest::newRow("language") << "language" << false;
        QTest::newRow("language, right to left") << "language" << true;
        QTest::newRow("theme") << "theme" << false;
        QTest::newRow("privacy") << "privacy" << false;
        QTest::newRow("privacy, right to left") << "privacy" << true;
    }

    void sheetContentInset()
    {
        QFETCH(QString, sheet);
        QFETCH(bool, rtl);
        m_ui->resize(QSize(800, 600));
        m_ui->applyTheme(QStringLiteral("mono"), false, rtl ? Qt::RightToLeft : Qt::LeftToRight);
        auto* screen = openSettings();
        QVERIFY(screen);
        Async::runDetached(sheet == "language" ? screen->pickLanguage()
                : sheet == "theme"             ? screen->openThemeSettings()
                                               : screen->openPrivacySheet());
        QVERIFY(UiHarness::settle([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        QWidget* panel = topOverlay(m_ui->window())->panel();
        // From the sheet's edge to where a widget's content starts, on the reading side.
        const auto inset = [panel, rtl](const QWidget* w) {
            // The widget's contents rect in panel coordinates. In RTL the inset is counted from
            // the panel's right edge; QRect::right() is left + width - 1, so a 400-wide panel with
            // content ending at 375 gives 400 - 1 - 375 = 24.
            const QRect r(w->mapTo(panel, w->contentsRect().topLeft()), w->contentsRect().size());
            return rtl ? panel->width() - 1 - r.right() : r.left();
        };
        // A row's leading icon (24 pixels; its trailing marks are 20) comes first in its place.
        const auto leadingIcon = [](const ListRow* row) -> IconView* {
            for (IconView* icon : row->findChildren<IconView*>())
                if (icon->isVisible() && icon->width() == 24) return icon;
            return nullptr;
        };
        QStringList checked;
        for (QLabel* label : panel->findChildren<QLabel*>()) {
            // Hidden labels and empty labels have no text position to check.
            if (!label->isVisible() || label->text().isEmpty()) continue;
            auto* row = qobject_cast<ListRow*>(label->parentWidget());
            // Checked are labels outside rows, such as the heading, and row titles with no leading
            // icon before them.
            if (row && (label->text() != row->title() || leadingIcon(row))) continue; // subtitles; texts after an icon
            QCOMPARE(inset(label), Space::xl);
            checked << label->text();
        }
        for (ListRow* row : panel->findChildren<ListRow*>()) {
            // A row with a leading icon is checked at its icon instead of its title.
            if (IconView* icon = leadingIcon(row)) {
                QCOMPARE(inset(icon), Space::xl);
                checked << row->title();
            }
        }
        // Requires at least one checked text in the privacy sheet and two in the others, so the
        // loops cannot pass by checking nothing.
        QVERIFY(checked.size() >= (sheet == "privacy" ? 1 : 2));
        QTest::keyClick(topOverlay(m_ui->window()), Qt::Key_Escape);
        UiHarness::settle();
    }

    // Size and direction → while Settings loads, its placeholder rows stand where the first rows will
    // be, as high as they will be, and their bars start where the rows' texts will.
    void skeletonWhereRowsWillBe_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("rtl");
        QTest::newRow("800") << QSize(800, 600) << false;
        QTest::newRow("1280") << QSize(1280, 720) << false;
        QTest::newRow("800, right to left") << QSize(800, 600) << true;
    }

    void skeletonWhereRowsWillBe()
    {
        QFETCH(QSize, size);
        QFETCH(bool, rtl);
        m_ui->resize(size);
        m_ui->applyTheme(QStringLiteral("mono"), false, rtl ? Qt::RightToLeft : Qt::LeftToRight);
        auto* screen = openSettings(false);
        QVERIFY(screen);
        QWidget* window = m_ui->window();
        // Window coordinates let placeholder rows and real rows be compared even though they sit
        // in different widget trees.
        const auto inWindow = [window](const QWidget* w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); };
        const auto skeletonRows
            = screen->findChild<SettingsScreenSkeleton*>()->findChildren<QWidget*>(QStringLiteral("skeletonListRow"));
        QVERIFY(skeletonRows.size() >= 2);
        QList<QRect> placeholders;
        QList<QRect> bars;
        for (int i = 0; i < 2; ++i) {
            placeholders << inWindow(skeletonRows[i]);
            // The title bar: the widest block of the row.
            SkeletonPulseBlock* title = nullptr;
            // The title bar is the widest block in the row.
            for (auto* block : skeletonRows[i]->findChildren<SkeletonPulseBlock*>())
                if (!title || block->width() > title->width()) title = block;
            bars << inWindow(title);
        }
        m_ui->frame();
        QVERIFY(UiHarness::settle([screen]() { return !screen->state().loading; }));
        const QList<ListRow*> rows{screen->row(QStringLiteral("language")), screen->row(QStringLiteral("theme"))};
        for (int i = 0; i < 2; ++i) {
            // The placeholder must match the real row exactly, and the bar's starting edge must
            // meet the title label's: its right edge in RTL, its left edge otherwise.
            QCOMPARE(placeholders[i], inWindow(rows[i]));
            QLabel* titleLabel = nullptr;
            for (QLabel* label : rows[i]->findChildren<QLabel*>())
                if (label->text() == rows[i]->title()) titleLabel = label;
            const QRect text = inWindow(titleLabel);
            if (rtl)
                QCOMPARE(bars[i].right(), text.right());
            else
                QCOMPARE(bars[i].left(), text.left());
        }
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        QTest::newRow("dark 1280") << true << QSize(1280, 720);
        QTest::newRow("light 1280") << false << QSize(1280, 720);
        QTest::newRow("dark 800") << true << QSize(800, 600);
        QTest::newRow("light 800") << false << QSize(800, 600);
    }

    void screenshots()
    {
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        m_ui->resize(size);
        m_ui->applyTheme(dark ? QStringLiteral("space_trial") : QStringLiteral("mono"), dark);
        // A stored goal of 150 minutes, so the loaded screenshot shows a set value.
        store()->set(Prefs::dailyGoalMinutes, qint64(150));
        auto* screen = openSettings(false);
        QVERIFY(screen);
        // Taken before any frame is drawn, so the skeleton is what is captured.
        m_ui->shot(UiHarness::shotName("settings_skeleton", dark, size));
        m_ui->frame();
        QVERIFY(UiHarness::settle([screen]() { return !screen->state().loading; }));
        m_ui->shot(UiHarness::shotName("settings_loaded", dark, size));

        // For each sheet or dialog: start it, wait for its overlay, take the shot, then close it
        // with Escape.
        const auto sheetShot = [&](const char* name, QCoro::Task<> task) {
            Async::runDetached(std::move(task));
            QVERIFY(UiHarness::settle([this]() { return topOverlay(m_ui->window()) != nullptr; }));
            m_ui->shot(UiHarness::shotName(QString::fromLatin1(name), dark, size));
            QTest::keyClick(topOverlay(m_ui->window()), Qt::Key_Escape);
            UiHarness::settle();
        };
        sheetShot("settings_sheet_language", screen->pickLanguage());
        sheetShot("settings_sheet_theme", screen->openThemeSettings());
        sheetShot("settings_sheet_goal", screen->pickDailyGoal());
        sheetShot("settings_sheet_tracking", screen->openWindowsUsageTrackingModeSheet());
        sheetShot("settings_dialog_rate", screen->showRateOnStorePopup());
        sheetShot("settings_dialog_feedback", screen->showSuggestionsTicketPopup());
        sheetShot("settings_sheet_privacy", screen->openPrivacySheet());
        // Puts back the default notification hook for this shot, instead of the scripted stub that
        // only counts and waits.
        SettingsActions::current().showNotificationPreferencesSheet
            = SettingsActions::defaults().showNotificationPreferencesSheet;
        sheetShot("settings_sheet_notifications", screen->openNotificationPreferences());
    }
};

QTEST_MAIN(TestSettingsScreen)
#include "tst_settings_screen.moc"
