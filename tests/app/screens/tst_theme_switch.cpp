// Every screen and sheet follows a theme change: shown in the dark theme and switched to light (and back),
// it looks as the same page shown afresh in that theme.

#include "config/app_config.h"
#include "core/async.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "screens/connected_access/connected_access_child_detail_screen.h"
#include "screens/connected_access/connected_access_screen.h"
#include "screens/discover/discover_content.h"
#include "screens/discover/discover_screen.h"
#include "screens/feedback/feedback_screen.h"
#include "screens/games/game_frame.h"
#include "screens/games/game_levels.h"
#include "screens/games/game_session.h"
#include "screens/games/games_list_screen.h"
#include "screens/home/home_actions.h"
#include "screens/home/home_screen.h"
#include "screens/home/home_widgets.h"
#include "screens/nudges/notification_preferences_sheet.h"
#include "screens/nudges/nudge_sheet_actions.h"
#include "screens/onboarding/onboarding_flow_screen.h"
#include "screens/planner/day_planner_screen.h"
#include "screens/settings/founder_story_screen.h"
#include "screens/settings/persistent_mode_screen.h"
#include "screens/settings/privacy_policy_screen.h"
#include "screens/stats/stats_screen.h"
#include "screens/tools_hub/tools_hub_screen.h"
#include "screens/tools_hub/tools_hub_warm_state.h"
#include "services/backend/api_http.h"
#include "services/backend/ostrel_api_internal.h"
#include "services/features/stats_bundle.h"
#include "services/launcher/launcher_runtime_store.h"
#include "services/platform/planner_timer.h"
#include "services/stores/day_planner_store.h"
#include "support/async_test.h"
#include "support/loopback_backend.h"
#include "support/screen_samples.h"
#include "support/temp_preferences.h"
#include "support/test_clock.h"
#include "support/theme_switch_check.h"
#include "support/ui_harness.h"
#include "support/ui_screen_test.h"
#include "theme/app_theme_controller.h"
#include "widgets/app_style.h"
#include "widgets/kit_controls.h"
#include "widgets/modal_sheet.h"
#include "widgets/navigator.h"

#include <QFontDatabase>
#include <QJsonArray>
#include <QLabel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <algorithm>
#include <functional>
#include <memory>

using namespace ostrel;

namespace {

// One size for every scene in both tests, so the pictures compared for one scene always have the
// same dimensions.
const QSize kWindow(1000, 760);

// What a scene gets to build itself: the test's window, clock and preferences by reference, and
// the list of waits that failed.
struct Scene {
    UiHarness& ui;
    TestClock& clock;
    PreferenceStore& store;
    // What the scene waited for and never saw: a picture of a page that did not get ready checks nothing.
    QStringList unmet = {};

    // Runs events until `done` holds; false, with `what` noted as unmet, when it never did.
    bool waitFor(const std::function<bool()>& done, int timeoutMs, const QString& what)
    {
        // Runs events until `done` holds or `timeoutMs` of real time pass; a predicate that
        // already holds returns at once.
        if (QTest::qWaitFor(done, timeoutMs)) return true;
        unmet << what;
        return false;
    }

    // Until the program's network client has no request left running, then until what the replies
    // started has run: a picture taken while a load is on its way (a sheet's list still loading, say)
    // differs from the same scene loaded, and how long a reply takes is real time, not the test clock's.
    bool settleRequests()
    {
        // Only replies parented directly to the shared network manager are looked at.
        const auto running = []() {
            const auto replies = ApiHttp::manager().findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly);
            return std::any_of(
                replies.begin(), replies.end(), [](const QNetworkReply* reply) { return reply->isRunning(); });
        };
        // Thirty seconds of real time; a reply that is still running after that is noted as unmet
        // rather than waited for longer.
        const bool idle = waitFor([&]() { return !running(); }, 30'000, QStringLiteral("no request left running"));
        // Settled after the network is idle, so whatever the finished replies set off has run
        // before the picture.
        UiHarness::settle();
        return idle;
    }

    // The clock's second, with the loads it starts or ends settled on both sides.
    bool advanceSettled()
    {
        // Both settles always run, before and after the clock's second; the step fails if either
        // of them did.
        const bool before = settleRequests();
        clock.advance(1'000);
        const bool after = settleRequests();
        ui.frame();
        return before && after;
    }

    // Pushes a page and waits until `ready` holds for it; null when it never did.
    template <typename T>
    T* open(T* page, const std::function<bool(T*)>& ready = {})
    {
        // Pushed and given a frame before `ready` is first asked, so the page is laid out and
        // started.
        ui.push(page);
        ui.frame();
        // With no `ready` the wait is skipped and only the settling below decides.
        if (ready
            && !waitFor([&]() { return ready(page); }, 30'000,
                QStringLiteral("%1 ready").arg(QString::fromLatin1(page->metaObject()->className()))))
            return nullptr;
        // Null when the settling failed too, so the callers' `if (auto* p = ...)` leave the sheet
        // closed.
        return advanceSettled() ? page : nullptr;
    }

    // Opens a sheet or dialog with `task` and lets its entrance finish; false when none opened.
    bool overlay(QCoro::Task<> task)
    {
        // Detached: a sheet's coroutine may stay suspended until a choice is made, so it is not
        // awaited.
        Async::runDetached(std::move(task));
        // As long as a busy machine needs: the wait ends as soon as the sheet is there.
        if (!waitFor([this]() { return topOverlay(ui.window()) != nullptr; }, 30'000, QStringLiteral("a sheet open")))
            return false;
        return advanceSettled();
    }
};

using Show = std::function<void(Scene&)>;

// Ready once its state stops loading; null when that never happens.
PersistentModeScreen* settings(Scene& s)
{
    return s.open(new PersistentModeScreen(),
        std::function<bool(PersistentModeScreen*)>([](PersistentModeScreen* p) { return !p->state().loading; }));
}

StatsScreen* stats(Scene& s)
{
    // Both tutorials are marked seen, so no coach mark covers the statistics.
    s.store.set(Prefs::lifeVsDeviceTutorialSeen, true);
    s.store.set(Prefs::lifeVsDeviceConnectTutorialSeen, true);
    // The bundle is reset before the sample builder is installed, so the screen builds its content
    // from the sample and nothing older.
    StatsBundleService::resetForTests();
    StatsBundleService::setBuilderForTests(&statsSample);
    return s.open(new StatsScreen(),
        std::function<bool(StatsScreen*)>([](StatsScreen* p) { return p->viewKind() == QLatin1String("content"); }));
}

// Built by hand rather than through `open`: the hub's refresh waits for the clock to pass its
// quick refresh delay.
ToolsHubScreen* toolsHub(Scene& s)
{
    // Both caches are cleared, so the hub builds from the apps cached just below.
    LauncherRuntimeStore::resetForTests();
    ToolsHubWarm::resetForTests();
    const auto app = [](const char* package, const char* name) {
        return InstalledAppRow{
            {"id", package}, {"package_name", package}, {"display_name", name}, {"platform_subtitle", "Start menu"}};
    };
    // Two installed apps; the preference below pins one of them as a custom app.
    OstrelApiInternal::cacheApps({app("win.startmenu.notepad", "Notepad"), app("win.startmenu.paint", "Paint")});
    s.store.set(Prefs::toolsHubCustomAppsJson,
        QStringLiteral(R"([{"package_name":"win.startmenu.paint","app_name":"Paint"}])"));
    s.store.set(Prefs::toolsHubNotesJson, QStringLiteral(R"([{"text":"Buy milk"}])"));
    auto* screen = new ToolsHubScreen(true);
    s.ui.push(screen);
    s.ui.frame();
    // The clock passes the quick refresh delay, so the hub's delayed refresh can start.
    s.clock.advance(ToolsHubScreen::kQuickRefreshDelayMs);
    // Ready once the warm cache holds a value and the screen has stopped loading, within ten
    // seconds of real time.
    if (!s.waitFor([screen]() { return ToolsHubWarm::cached().has_value() && !screen->state().loading; }, 10'000,
            QStringLiteral("the hub loaded")))
        return nullptr;
    s.clock.advance(1'000);
    s.ui.frame();
    return screen;
}

HomeScreen* home(Scene& s)
{
    // The sample actions are installed before the screen is built; `cleanup` puts back the
    // defaults.
    HomeActions::current() = homeActions();
    s.store.set(Prefs::windowsTrackingSetupCompleted, true);
    auto* screen = new HomeScreen();
    s.ui.push(screen);
    s.ui.frame();
    // A forced badge refresh runs to completion; a loading ring faded to zero opacity means the
    // dashboard is shown.
    TestAsync::run(screen->state().refreshHomeProgressBadgeWithForce(true));
    if (!s.waitFor([screen]() { return screen->loadingSlot()->ringOpacity() == 0.0; }, 5000,
            QStringLiteral("home loaded (its loading ring gone)")))
        return nullptr;
    s.ui.frame();
    return screen;
}

FeedbackScreen* feedback(Scene& s)
{
    // Ticket times follow the test clock: one now, one 86,400,000 ms (a day) earlier.
    const qint64 now = s.clock.nowMs();
    const QJsonArray tickets{
        FeedbackScreen::normalizeTicket({{"ticket_id", "51"}, {"status", "in_progress"},
            {"message", "The timer stops early on Mondays."}, {"created_at_ms", now},
            {"messages", QJsonArray{QJsonObject{{"sender_type", "team"}, {"message", "We are on it."}}}}}),
        FeedbackScreen::normalizeTicket({{"ticket_id", "50"}, {"status", "closed"}, {"message", "Ads were too loud."},
            {"created_at_ms", now - 86'400'000}, {"resolution_rating", 4}})};
    // Stored before the screen is built, so the screen reads these tickets when it starts.
    s.store.set(Prefs::feedbackTicketsJson, QString::fromUtf8(QJsonDocument(tickets).toJson()));
    auto* screen = new FeedbackScreen();
    bool booted = false;
    // Connected before the push, so a bootstrap signal sent during the push is not missed.
    QObject::connect(screen, &FeedbackScreen::bootstrapped, screen, [&booted]() { booted = true; });
    s.ui.push(screen);
    if (!s.waitFor([&booted]() { return booted; }, 10'000, QStringLiteral("the feedback desk bootstrapped")))
        return nullptr;
    s.clock.advance(1'000);
    s.ui.frame();
    return screen;
}

ConnectedAccessScreen* connectedAccess(Scene& s)
{
    // A managed device, set before the screen is built.
    s.store.set(Prefs::connectedAccessManaged, true);
    s.store.set(Prefs::connectedAccessManagedChildName, QStringLiteral("Mia"));
    return s.open(new ConnectedAccessScreen(QStringLiteral("notification")),
        std::function<bool(ConnectedAccessScreen*)>([](ConnectedAccessScreen* p) { return !p->state().loading; }));
}

ConnectedAccessChildDetailScreen* childDetail(Scene& s)
{
    // The detail request is answered by a fixture with one app rule; `cleanup` puts back the
    // default actions.
    ConnectedAccessActions::current().childDetail = [](OstrelApi, QString) -> QCoro::Task<QJsonObject> {
        co_return QJsonDocument::fromJson(R"({"child_id": "c1", "child_device_id": "win-4f1c",
            "child_name": "Mia", "online": true, "last_seen_at_ms": 1772700000000,
            "stats": {"top_apps": [{"name": "Chess", "minutes": 95}]},
            "app_rules": [{"package_name": "win.process.chess", "display_name": "Chess", "default_timer_minutes": 15,
               "extension_mode": "limited", "max_extensions_per_day": 2, "blocked": true}]})")
            .object();
    };
    // The summary carries only the child's id; the detail comes from the fixture above.
    ConnectedAccessChildSummary summary;
    summary.childId = QStringLiteral("c1");
    // Ready once the screen holds the detail.
    auto* out = s.open(new ConnectedAccessChildDetailScreen(OstrelApi(QStringList{}), summary),
        std::function<bool(ConnectedAccessChildDetailScreen*)>(
            [](ConnectedAccessChildDetailScreen* p) { return p->state().detail.has_value(); }));
    return out;
}

OnboardingFlow* onboarding(Scene& s, int page)
{
    // The flow opens on the stored page, so each row restarts it on its own page.
    s.store.set(Prefs::onboardingCurrentPage, qint64(page));
    return s.open(new OnboardingFlow());
}

DayPlannerScreen* planner(Scene& s)
{
    auto* screen = new DayPlannerScreen();
    s.ui.push(screen);
    s.ui.frame();
    // The clock passes the skeleton's minimum time, so the planner can leave its loading state.
    s.clock.advance(DayPlannerScreen::kMinimumSkeletonMs);
    if (!s.waitFor([screen]() { return !screen->state().loading; }, 10'000, QStringLiteral("the planner loaded")))
        return nullptr;
    s.clock.advance(1'000);
    s.ui.frame();
    return screen;
}

GameScreen* game(Scene& s, const QString& gameId)
{
    // Levels are reset and the unlocked level and tutorial flag stored before the game screen
    // reads them.
    GameLevels::resetForTests();
    s.store.setInt(Prefs::gameUnlockedLevelKey(gameId), 3);
    s.store.setBool(Prefs::gameTutorialSeenKey(gameId), true);
    auto* screen = qobject_cast<GameScreen*>(GamesListScreen::createGameScreen(gameId, "discover_tile"));
    // Ready once the session knows the unlocked level.
    return s.open(
        screen, std::function<bool(GameScreen*)>([](GameScreen* p) { return p->session()->unlockedLevelKnown(); }));
}

// Each row shows one screen, or one screen with one of its sheets or dialogs open.
QList<std::pair<const char*, Show>> scenes()
{
    QList<std::pair<const char*, Show>> out;
    // Each row has a name, which becomes the test row's name, and a function that builds its
    // scene.
    const auto add = [&out](const char* name, Show show) { out.append({name, std::move(show)}); };

    add("settings", [](Scene& s) { settings(s); });
    add("settings_sheet_language", [](Scene& s) {
        // Each sheet opens only when its screen got ready; otherwise the failed wait is already
        // noted.
        if (auto* p = settings(s)) s.overlay(p->pickLanguage());
    });
    add("settings_sheet_theme", [](Scene& s) {
        if (auto* p = settings(s)) s.overlay(p->openThemeSettings());
    });
    add("settings_sheet_goal", [](Scene& s) {
        if (auto* p = settings(s)) s.overlay(p->pickDailyGoal());
    });
    add("settings_sheet_tracking", [](Scene& s) {
        if (auto* p = settings(s)) s.overlay(p->openWindowsUsageTrackingModeSheet());
    });
    add("settings_dialog_rate", [](Scene& s) {
        if (auto* p = settings(s)) s.overlay(p->showRateOnStorePopup());
    });
    add("settings_dialog_feedback", [](Scene& s) {
        if (auto* p = settings(s)) s.overlay(p->showSuggestionsTicketPopup());
    });
    add("settings_sheet_privacy", [](Scene& s) {
        if (auto* p = settings(s)) s.overlay(p->openPrivacySheet());
    });
    add("nudge_preferences", [](Scene& s) {
        // A plain widget hosts the notification sheet, as the sheet needs a page to open on.
        if (auto* page = s.open(new QWidget())) s.overlay(showNotificationPreferencesSheet(page));
    });
    add("founder_story", [](Scene& s) { s.open(new FounderStoryScreen()); });
    add("privacy_policy", [](Scene& s) { s.open(new PrivacyPolicyScreen()); });

    add("stats", [](Scene& s) { stats(s); });
    add("stats_sheet_sleep", [](Scene& s) {
        if (auto* p = stats(s)) s.overlay(p->showSleepEditor(450));
    });
    add("stats_sheet_other_apps", [](Scene& s) {
        if (auto* p = stats(s)) s.overlay(p->showOtherAppsBreakdown({QJsonObject{{"name", "Music"}, {"minutes", 20}}}));
    });
    add("stats_sheet_share", [](Scene& s) {
        if (auto* p = stats(s)) s.overlay(p->openShareActions());
    });
    add("stats_sheet_devices", [](Scene& s) {
        if (auto* p = stats(s)) s.overlay(p->openDeviceLinkSheet());
    });

    add("tools_hub", [](Scene& s) { toolsHub(s); });
    add("tools_hub_manager", [](Scene& s) {
        if (auto* p = toolsHub(s)) s.overlay(p->openEssentialsManager());
    });
    add("tools_hub_notes", [](Scene& s) {
        if (auto* p = toolsHub(s)) s.overlay(p->openNotes());
    });
    add("tools_hub_info", [](Scene& s) {
        if (auto* p = toolsHub(s)) s.overlay(p->showRightNowInfo());
    });

    add("home", [](Scene& s) { home(s); });
    add("home_menu", [](Scene& s) {
        if (auto* p = home(s)) s.overlay(p->openMenu());
    });
    add("home_tracking_setup", [](Scene& s) {
        if (auto* p = home(s)) s.overlay(homeTrackingSheet(p));
    });
    add("home_streak_milestone", [](Scene& s) {
        if (auto* p = home(s)) s.overlay(homeStreakDialog(p));
    });

    add("feedback", [](Scene& s) { feedback(s); });
    add("feedback_sheet_rating", [](Scene& s) {
        auto* screen = feedback(s);
        // The rating sheet opens for the last ticket in the screen's list.
        if (screen) s.overlay(screen->openResolutionFeedbackSheet(screen->tickets().last()));
    });
    add("connected_access", [](Scene& s) { connectedAccess(s); });
    add("connected_access_sheet_enrollment", [](Scene& s) {
        if (auto* p = connectedAccess(s)) s.overlay(p->showChildEnrollmentSheet());
    });
    add("connected_access_child_detail", [](Scene& s) { childDetail(s); });
    add("connected_access_sheet_rename", [](Scene& s) {
        if (auto* p = childDetail(s)) s.overlay(p->renameChild());
    });

    for (int page = 0; page < Onboarding::kPageCount; ++page) {
        // Static, so the row names stay alive after `scenes()` returns; each call appends another
        // copy of each name.
        static QList<QByteArray> names;
        names << QStringLiteral("onboarding_page%1").arg(page).toLatin1();
        add(names.last().constData(), [page](Scene& s) { onboarding(s, page); });
    }
    add("onboarding_permissions", [](Scene& s) {
        // Page 3 is the page that opens the permissions sheet.
        if (auto* p = onboarding(s, 3)) s.overlay(p->showPermissionsInfo());
    });

    add("planner", [](Scene& s) { planner(s); });
    add("planner_block_editor", [](Scene& s) {
        if (auto* p = planner(s)) s.overlay(p->editPreviewBlock(0));
    });
    add("planner_template_picker", [](Scene& s) {
        // The picker opens on saved templates only: with none, the planner says so in a snack.
        DayPlanTemplate templ;
        templ.templateId = QStringLiteral("exam-week");
        templ.draft.name = QStringLiteral("Exam week");
        // The template is saved before the planner is built, so the planner reads it when it
        // loads.
        TestAsync::run(DayPlannerStore::upsertLocalTemplate(templ));
        if (auto* p = planner(s)) s.overlay(p->pickTemplate());
    });

    add("games_list", [](Scene& s) {
        // Ready once no level refresh is in flight.
        s.open(new GamesListScreen(),
            std::function<bool(GamesListScreen*)>([](GamesListScreen*) { return !GameLevels::refreshInFlight(); }));
    });
    // One row per game, named after its id.
    for (const QString& gameId : GameLevels::gameIds()) {
        static QList<QByteArray> names;
        names << QStringLiteral("game_%1").arg(gameId).toLatin1();
        add(names.last().constData(), [gameId](Scene& s) { game(s, gameId); });
    }
    add("game_tutorial", [](Scene& s) {
        auto* screen = game(s, QStringLiteral("pattern_memory"));
        if (!screen) return;
        // The tutorial opens by the button; the wait is real time, five seconds at most.
        uiClick(screen->tutorialButton());
        if (!s.waitFor(
                [&s]() { return topOverlay(s.ui.window()) != nullptr; }, 5000, QStringLiteral("the tutorial open")))
            return;
        s.clock.advance(1'000);
        s.ui.frame();
    });
    add("discover", [](Scene& s) {
        // The warm slot is cleared, so Discover fetches from the loopback backend set up in
        // `init`.
        Discover::warmSlot().reset();
        auto* screen = s.open(new DiscoverScreen(), std::function<bool(DiscoverScreen*)>([&s](DiscoverScreen*) {
            // Ready once a content time is stored and no level refresh is in flight.
            return s.store.value(Prefs::discoverScreenContentAtMs) > 0 && !GameLevels::refreshInFlight();
        }));
        // The games section is unfolded before the picture.
        screen->setGamesExpanded(true);
        s.ui.frame();
    });
    return out;
}

// The controls a person sees that do not come from the kit: a button, drop-down or text field the theme's
// style sheet does not reach (Qt's default look) and that the kit does not paint itself.
QStringList foreignControls(QWidget* root)
{
    QStringList out;
    // Every descendant is looked at, not only direct children; hidden ones are skipped.
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root)) continue;
        const bool control = qobject_cast<QPushButton*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w)
            || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w);
        // A kit button, or a widget a style sheet reaches, is the kit's look and is not reported.
        if (!control || qobject_cast<FilledButton*>(w) || w->testAttribute(Qt::WA_StyleSheetTarget)) continue;
        // A drop-down's own line edit lives inside it.
        if (qobject_cast<QLineEdit*>(w) && qobject_cast<QComboBox*>(w->parentWidget())) continue;
        const auto* button = qobject_cast<QAbstractButton*>(w);
        // Each line gives the class, the button text where there is one, and the object name.
        out << QStringLiteral("%1 \"%2\" (%3)")
                   .arg(QString::fromLatin1(w->metaObject()->className()), button ? button->text() : QString(),
                       w->objectName());
    }
    return out;
}

// Visible texts not in the kit's face: a label, button or field that takes the application's default font
// (which differs from platform to platform) instead of a style of the kit's.
QStringList textsOutsideTheKitFace(QWidget* root)
{
    // The kit's face is the first family of its body style; a widget matches when its first family
    // is that one.
    const QString kitFamily = AppText::font(TextStyle::BodyMedium).families().value(0);
    // The platform's fixed-pitch face, compared by family name.
    const QString fixedFamily = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root)) continue;
        QString text;
        if (const auto* label = qobject_cast<QLabel*>(w))
            text = label->text();
        else if (const auto* button = qobject_cast<QAbstractButton*>(w))
            text = button->text();
        else if (const auto* kitField = qobject_cast<TextField*>(w))
            text = kitField->text() + kitField->placeholderText();
        else if (const auto* field = qobject_cast<QLineEdit*>(w))
            text = field->text() + field->placeholderText();
        // Blank texts are skipped: no letters show the face.
        if (text.trimmed().isEmpty()) continue;
        // A fixed-pitch face chosen on purpose (a status line that reads as a terminal's) is not a default.
        if (w->font().families().value(0) == kitFamily || w->font().family() == fixedFamily) continue;
        out << QStringLiteral("%1 \"%2\" (%3, %4)")
                   .arg(QString::fromLatin1(w->metaObject()->className()), text.left(40), w->objectName(),
                       w->font().families().value(0));
    }
    return out;
}

// Buttons that show their keyboard focus before the keyboard was used: each one given the focus by a
// click of the program (not by Tab) must look as it did without it.
QStringList focusShownWithoutKeyboard(QWidget* root)
{
    QStringList out;
    int checked = 0;
    // Every visible, enabled button that can take focus is checked, up to twelve; the thirteenth
    // ends the loop.
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(root) || !button->isEnabled() || button->focusPolicy() == Qt::NoFocus) continue;
        if (++checked > 12) break;
        // The focus is cleared before the first picture and again after the second, so one
        // button's focus does not carry into the next.
        button->clearFocus();
        const QImage before = button->grab().toImage();
        button->setFocus(Qt::MouseFocusReason);
        const QImage after = button->grab().toImage();
        button->clearFocus();
        // The two pictures must not differ once the tolerance of 24 is applied.
        if (pictureDifference(before, after, 24).pixels > 0)
            out << QStringLiteral("%1 \"%2\" (%3)")
                       .arg(QString::fromLatin1(button->metaObject()->className()), button->text(),
                           button->objectName());
    }
    return out;
}

} // namespace

class TestThemeSwitch : public QObject {
    Q_OBJECT

    std::unique_ptr<TestClock> m_clock;
    // Preferences and backend are made afresh in `init` and dropped in `cleanup`; the clock lasts
    // the whole run.
    std::unique_ptr<TempPreferences> m_prefs;
    std::unique_ptr<LoopbackBackend> m_backend;

private slots:
    void initTestCase()
    {
        m_clock = std::make_unique<TestClock>();
        // Every scene starts at the same time of day, so texts that show the time match.
        m_clock->setNow(QDateTime(QDate(2026, 3, 4), QTime(10, 15), Qt::LocalTime));
        // The settings and nudge actions are answered at once and save nothing; `cleanupTestCase`
        // restores the defaults.
        auto& actions = SettingsActions::current();
        actions.getUsageTrackingMode = []() -> QCoro::Task<QString> { co_return QStringLiteral("active_input"); };
        actions.recordSettingsOpened = []() -> QCoro::Task<> { co_return; };
        auto& nudges = NudgeSheetActions::current();
        nudges.isNotificationPermissionGranted = []() -> QCoro::Task<bool> { co_return false; };
        nudges.savePreferences = [](OstrelNotificationPreferences) -> QCoro::Task<> { co_return; };
        nudges.saveProfile = [](OstrelNotificationPersonalizationProfile) -> QCoro::Task<> { co_return; };
        nudges.refreshSchedule = [](QString) -> QCoro::Task<> { co_return; };
        nudges.queueUiPreferencesSync = []() {};
    }

    void cleanupTestCase()
    {
        SettingsActions::current() = SettingsActions::defaults();
        NudgeSheetActions::current() = NudgeSheetActions::defaults();
        m_clock.reset();
    }

    void init()
    {
        // A minute of test time between rows, so delays left by the previous scene have passed.
        m_clock->advance(60'000);
        m_prefs = std::make_unique<TempPreferences>();
        // The nebula setting is switched off for every scene.
        AppThemeController::spaceNebulaEnabled().setValue(false);
        OstrelApi::resetForTests();
        m_backend = std::make_unique<LoopbackBackend>();
        const QJsonObject content{{"helpful_items",
            QJsonArray{QJsonObject{{"id", "1"}, {"title", "Forest"}, {"subtitle", "Grow a tree while you focus."},
                {"category", "mind"}}}}};
        // The loopback backend answers Discover with one helpful item; the API is pointed at it
        // below.
        m_backend->on("GET", "/discover/home", LoopbackBackend::Reply::json(200, JsonRead::compact(content).toUtf8()));
        AppConfig::setApiBaseUrlsForTests(QStringList{m_backend->baseUrl()});
    }

    void cleanup()
    {
        StatsBundleService::resetForTests();
        HomeActions::current() = HomeActions::defaults();
        ConnectedAccessActions::current() = ConnectedAccessActions::defaults();
        PlannerTimer::cancel();
        ToolsHubWarm::resetForTests();
        LauncherRuntimeStore::resetForTests();
        // The backend is released first and the sync cycle awaited, before the address is unset
        // and the connections dropped.
        m_backend->release();
        QVERIFY(QTest::qWaitFor([]() { return !OstrelApiInternal::isSyncCycleRunning(); }, 10'000));
        AppConfig::setApiBaseUrlsForTests(std::nullopt);
        ApiHttp::manager().clearConnectionCache();
        OstrelApi::resetForTests();
        // The backend and the preferences go last, after everything that could still use them has
        // been reset.
        m_backend.reset();
        m_prefs.reset();
    }

    void followsTheTheme_data()
    {
        QTest::addColumn<int>("index");
        const auto all = scenes();
        // Rows carry only an index; each test rebuilds the scene list and picks its row by it.
        for (int i = 0; i < all.size(); ++i) QTest::newRow(all[i].first) << i;
    }

    void followsTheTheme()
    {
        QFETCH(int, index);
        const auto all = scenes();
        const auto& [name, show] = all[index];
        UiHarness ui(kWindow);
        // A blank first page, so the undo step's pop returns to it.
        ui.push(new QWidget());
        Scene scene{ui, *m_clock, *m_prefs->store()};
        // The check gets the scene's name, a function that shows the scene and says whether it got
        // ready, and a function that takes it down again.
        const QStringList problems = themeSwitchProblems(
            ui, QString::fromLatin1(name),
            [&]() {
                // Both pictures at the same time of day: clocks and dates on the page agree.
                m_clock->setNow(QDateTime(QDate(2026, 3, 4), QTime(10, 15), Qt::LocalTime));
                show(scene);
                return scene.unmet.isEmpty();
            },
            [&]() {
                // Overlays are closed first, then every page above the blank one is popped.
                for (ModalOverlay* open : ModalOverlay::openIn(ui.window())) open->close();
                UiHarness::settle();
                m_clock->advance(1'000);
                ui.navigator()->popUntilFirst();
                UiHarness::settle();
                // Long enough for any snack to leave and for the same text to be shown again.
                m_clock->advance(30'000);
                UiHarness::settle();
            });
        // An unmet wait fails the row even when the pictures match, since a page that was not
        // ready proves nothing.
        QVERIFY2(scene.unmet.isEmpty(), qPrintable(QStringLiteral("waited in vain for: ") + scene.unmet.join(", ")));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void controlsComeFromTheKit_data() { followsTheTheme_data(); }

    // Every button, drop-down and text field is the kit's, and none shows a focus frame the person did
    // not ask for with the keyboard. Every text is in the kit's face, whatever the application's default
    // font is (a serif one here, as wine's stands in on Windows).
    void controlsComeFromTheKit()
    {
        QFETCH(int, index);
        const auto all = scenes();
        const auto& [name, show] = all[index];
        // The application font is swapped for a serif one and the guard puts the old one back
        // however the test ends.
        const QFont applicationFont = QApplication::font();
        const auto restoreFont = qScopeGuard([&]() { QApplication::setFont(applicationFont); });
        QApplication::setFont(QFont(QStringLiteral("DejaVu Serif"), 9));
        UiHarness ui(kWindow);
        // The scene is shown in the "mono" theme before any page is pushed.
        ui.applyTheme(QStringLiteral("mono"), false);
        ui.push(new QWidget());
        Scene scene{ui, *m_clock, *m_prefs->store()};
        m_clock->setNow(QDateTime(QDate(2026, 3, 4), QTime(10, 15), Qt::LocalTime));
        show(scene);
        QVERIFY2(scene.unmet.isEmpty(), qPrintable(QStringLiteral("waited in vain for: ") + scene.unmet.join(", ")));
        // The topmost overlay when one is open, else the whole window.
        QWidget* root = topOverlay(ui.window()) ? static_cast<QWidget*>(topOverlay(ui.window())) : ui.window();
        const QStringList foreign = foreignControls(root);
        QVERIFY2(foreign.isEmpty(), qPrintable(QString::fromLatin1(name) + QStringLiteral(": ") + foreign.join(", ")));
        // No keyboard focus change happened in the window, so a focus frame shown below cannot
        // come from the keyboard.
        QVERIFY(!ui.window()->testAttribute(Qt::WA_KeyboardFocusChange));
        const QStringList framed = focusShownWithoutKeyboard(root);
        QVERIFY2(framed.isEmpty(), qPrintable(QString::fromLatin1(name) + QStringLiteral(": ") + framed.join(", ")));
        const QStringList faces = textsOutsideTheKitFace(root);
        QVERIFY2(faces.isEmpty(), qPrintable(QString::fromLatin1(name) + QStringLiteral(": ") + faces.join(", ")));
    }
};

QTEST_MAIN(TestThemeSwitch)
#include "tst_theme_switch.moc"
