/*
 * Drives the real home screen in a test window, with scripted back-end actions and stub
 * destination pages, and checks what is shown and what is stored. For each test, init installs a
 * fresh preference store, a new Services record read through the global g by the scripted
 * coroutines, the scripted actions and the stub page builder. open builds the harness window and
 * pushes a HomeScreen. fixture sets the figures the next load returns, and refresh forces that
 * load and waits for the loading ring to fade. Streak-load log entries count refreshes, and sheets
 * and menus are found as the topmost overlay.
 */
#include "config/app_config.h"
#include "core/app_lifecycle.h"
#include "core/async.h"
#include "core/json_read.h"
#include "core/preference_keys.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "screens/home/home_actions.h"
#include "screens/home/home_routes.h"
#include "screens/home/home_screen.h"
#include "screens/home/home_widgets.h"
#include "support/async_test.h"
#include "support/loopback_backend.h"
#include "support/temp_preferences.h"
#include "support/test_clock.h"
#include "support/ui_harness.h"
#include "support/ui_paint_counter.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/kit_blocks.h"
#include "widgets/kit_controls.h"
#include "widgets/list_row.h"
#include "widgets/modal_sheet.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"
#include "widgets/popup_menu.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <memory>

using namespace ostrel;

namespace {

// Milliseconds since the epoch for a local time of day on one fixed date, so clock and fixtures
// share a day.
qint64 at(int hour, int minute)
{
    return QDateTime(QDate(2026, 3, 4), QTime(hour, minute), Qt::LocalTime).toMSecsSinceEpoch();
}

// Invalid JSON, or JSON that is not an object, gives an empty object.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// What the scripted actions serve and record for the current test: the figures handed to the
// screen, a log of streak loads and each URL asked to open.
struct Services {
    QStringList log;
    // A 12-day streak, a 3-hour goal, 40 device minutes and 31 sessions, unless a test overrides
    // them.
    ControlStreakSummary streak{.streakDays = 12, .goalMinutes = 180, .todayDeviceMinutes = 40, .sessionsToday = 31};
    QList<UsageDayRow> week;
    UsageSummary summary;
    int screenOn = 0;
    QStringList urls;
};
// The scripted coroutines read the current test's record through this pointer, so init sets it and
// cleanup clears it.
Services* g = nullptr;

QCoro::Task<ControlStreakSummary> streakSummary()
{
    // Each streak load is logged, and tests count these entries to tell that a refresh ran.
    g->log << QStringLiteral("streak");
    co_return ControlStreakSummary(g->streak);
}
QCoro::Task<QList<UsageDayRow>> breakdown(int)
{
    co_return QList<UsageDayRow>(g->week);
}
QCoro::Task<UsageSummary> usageSummary(int)
{
    co_return UsageSummary(g->summary);
}
QCoro::Task<int> screenOnToday()
{
    co_return g->screenOn;
}
QCoro::Task<> nothing()
{
    co_return;
}
// Records the URL and reports failure, so every open in the rating flow fails and the screen runs
// through its fallbacks to a not-configured message.
QCoro::Task<bool> failingOpen(QString url)
{
    g->urls << url;
    co_return false;
}
// No pending notification and no eligible reward, so those flows stay quiet unless a test swaps
// the action.
QCoro::Task<std::optional<NotificationPayload>> noPayload()
{
    co_return std::nullopt;
}
QCoro::Task<std::optional<EarlyRewardSnapshot>> noReward()
{
    co_return std::nullopt;
}
QCoro::Task<QString> activeInput()
{
    co_return QStringLiteral("active_input");
}

// Every action the home screen calls is scripted here, so no test reaches a real service. Refresh
// and preload actions complete at once and do nothing.
HomeActions scriptedActions()
{
    HomeActions a;
    a.loadControlStreakSummary = streakSummary;
    a.getUsageDailyBreakdown = breakdown;
    a.getUsageSummary = usageSummary;
    a.getScreenOnTodayMinutes = screenOnToday;
    a.refreshStatsBundle = nothing;
    a.refreshFavourites = []() {};
    a.refreshInstalledAppsIfDirty = nothing;
    a.setTimerBypassAppIds = [](QStringList) { return nothing(); };
    a.getUsageTrackingMode = activeInput;
    a.setUsageTrackingMode = [](QString) { return nothing(); };
    a.openUrl = failingOpen;
    a.recordImportantStep = [](QString, QString) { return nothing(); };
    a.backgroundSync = [](OstrelApi) { return nothing(); };
    a.refreshScheduledNotifications = [](QString) { return nothing(); };
    a.evaluateAndMaybeNotify = nothing;
    a.consumePendingNotification = noPayload;
    a.recordOpenedNotification = [](NotificationPayload) { return nothing(); };
    a.getEligibleReward = noReward;
    a.markRewardShown = [](EarlyRewardSnapshot) { return nothing(); };
    a.preloadStatsScreen = []() {};
    a.loadStatsBundle = []() {};
    a.preloadAllApps = []() {};
    a.preloadToolsHub = []() {};
    return a;
}

// Light pages in place of the real screens, named after their destination.
QWidget* stubPage(HomeDestination destination)
{
    // The page's objectName is the destination's name; tests read it off the navigator's current
    // page to tell where a click led.
    auto* page = new PageScaffold(HomeRoutes::nameOf(destination));
    page->setObjectName(HomeRoutes::nameOf(destination));
    return page;
}

// The last overlay open in the window is the topmost, the one a test interacts with; null when
// none is open.
ModalOverlay* topOverlay(QWidget* window)
{
    const auto open = ModalOverlay::openIn(window);
    return open.isEmpty() ? nullptr : open.last();
}

// A recovery nudge aimed at discover, used to test routing from a page stacked above home.
QCoro::Task<std::optional<NotificationPayload>> discoverPayload()
{
    co_return json(R"({"kind":"recovery","target":"discover"})");
}

QCoro::Task<> routePending(HomeScreen* home)
{
    co_await home->state().consumePendingOstrelNotification();
}

// These wrappers turn each sheet call into a task the tests can start detached and leave waiting
// while they click.
QCoro::Task<> showTracking(HomeScreen* home, TrackingSetupChoice choice)
{
    co_await home->showTrackingSetupSheet(choice);
}

QCoro::Task<> showEarly(HomeScreen* home, EarlyRewardSnapshot reward)
{
    co_await home->showEarlyRewardSheet(reward);
}

QCoro::Task<> showFeedback(HomeScreen* home)
{
    co_await home->showFeedbackMilestoneDialog(AppI18n::t("feedback_prompt_30d_title"),
        AppI18n::t("feedback_prompt_30d_body"), AppI18n::t("feedback_prompt_open"), AppI18n::t("not_now"));
}

QCoro::Task<> showStreak(HomeScreen* home, StreakMilestoneDialog dialog)
{
    co_await home->showStreakMilestoneDialog(dialog);
}

QCoro::Task<> showChooser(HomeScreen* home)
{
    co_await home->showStoreChooser();
}

// The outer optional is set once the sheet returns; the inner one is empty when Later is chosen.
// The current choice starts the slider at 2.5 hours.
QCoro::Task<> askTracking(HomeScreen* home, std::optional<std::optional<TrackingSetupChoice>>* out)
{
    const TrackingSetupChoice current{QStringLiteral("active_input"), 2.5};
    *out = co_await home->showTrackingSetupSheet(current);
}

// Three apps of 90, 45 and 0 minutes. Mail has both an id and a package name, so two exclusion
// ids, and the idle app has a blank name.
const char* kThreeApps = R"({"total_minutes":135,"top_apps":[
    {"id":"win.process.editor","name":"Code Editor","minutes":90},
    {"id":"win.process.mail","package_name":"com.mail","name":"Mail","minutes":45},
    {"id":"win.process.idle","name":"  ","minutes":0}]})";

} // namespace

class TestHomeScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<TempPreferences> m_prefs;
    std::unique_ptr<Services> m_services;
    std::unique_ptr<UiHarness> m_ui;

    PreferenceStore* store() { return m_prefs->store(); }

    // Each call replaces the harness, so an earlier window and its home screen go away. dark uses
    // the space_trial theme, light the mono one.
    HomeScreen* open(QSize size = {1280, 720}, bool dark = true)
    {
        m_ui = std::make_unique<UiHarness>(size);
        m_ui->applyTheme(dark ? QStringLiteral("space_trial") : QStringLiteral("mono"), dark);
        auto* home = m_ui->push(new HomeScreen());
        m_ui->frame();
        return home;
    }

    // Fills the dashboard with the scripted figures.
    void refresh(HomeScreen* home)
    {
        TestAsync::run(home->state().refreshHomeProgressBadgeWithForce(true));
        // The loading ring fades out in real time.
        QVERIFY(QTest::qWaitFor([home]() { return home->loadingSlot()->ringOpacity() == 0.0; }, 2000));
        // One more frame lays out the new figures before tests read them.
        m_ui->frame();
    }

    void fixture(int used, int goal, int screenOn, const char* summary = kThreeApps)
    {
        m_services->summary = json(summary);
        // total_minutes is overwritten with used; with an empty top-app list that total is the
        // used time.
        m_services->summary.insert(QStringLiteral("total_minutes"), used);
        m_services->streak.goalMinutes = goal;
        m_services->screenOn = screenOn;
        // Week rows of 200, 0 and 135 minutes: 335 for the week, two active days and 335 / 7 = 47
        // a day once the fraction is dropped.
        m_services->week
            = {json(R"({"total_minutes":200})"), json(R"({"total_minutes":0})"), json(R"({"total_minutes":135})")};
    }

    // The sheet or menu opened over `previous`; fails the test and returns null when none opens.
    ModalOverlay* waitOverlay(ModalOverlay* previous = nullptr)
    {
        const bool opened = UiHarness::settle([&]() {
            ModalOverlay* top = topOverlay(m_ui->window());
            return top && top != previous;
        });
        // qVerify records the failure here without leaving the calling test, so callers still
        // check for null.
        if (!QTest::qVerify(opened, "waitOverlay()", "a sheet or menu open", __FILE__, __LINE__)) return nullptr;
        return topOverlay(m_ui->window());
    }

private slots:
    void initTestCase()
    {
        // The test clock starts at 10:00 on the fixed date.
        m_clock = std::make_unique<TestClock>(at(10, 0));
        AppLifecycle::state().setValue(AppLifecycleState::Resumed);
        // The real pages behind the routes load from the backend: a refused loopback port, never the
        // default host (its name lookup would leave the resolver's thread busy at exit).
        AppConfig::setApiBaseUrlsForTests(QStringList{LoopbackBackend::refusedBaseUrl()});
    }

    void cleanupTestCase()
    {
        // Undoes every process-wide override so nothing outlives this test class.
        AppConfig::setApiBaseUrlsForTests(std::nullopt);
        HomeActions::current() = HomeActions::defaults();
        HomeRoutes::setPageBuilderForTests({});
        m_clock.reset();
    }

    void init()
    {
        m_clock->advance(60'000);
        // Each test starts at 10:00.
        m_clock->setNow(at(10, 0));
        m_prefs = std::make_unique<TempPreferences>();
        m_prefs->store();
        // The tracking set-up was done: the first checks show nothing.
        store()->set(Prefs::windowsTrackingSetupCompleted, true);
        m_services = std::make_unique<Services>();
        g = m_services.get();
        // Scripted actions and stub pages are installed before every test, since some tests
        // replace them.
        HomeActions::current() = scriptedActions();
        HomeRoutes::setPageBuilderForTests(stubPage);
        AppI18n::languageCode().setValue(QStringLiteral("en"));
    }

    void cleanup()
    {
        // The window and its pending work are torn down and settled before g and the record they
        // read go away.
        m_ui.reset();
        UiHarness::settle();
        m_clock->advance(60'000);
        g = nullptr;
        m_services.reset();
        m_prefs.reset();
    }

    void statusBadge_data()
    {
        QTest::addColumn<int>("used");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("green");
        QTest::addColumn<QString>("tooltip");
        // 180 of a 180-minute goal is on track, shown green; one minute more turns the badge to
        // Distracted in the theme's error colour.
        QTest::newRow("180 of 180") << 180 << "Focused" << true << "Today 3h / 3h";
        QTest::newRow("181 of 180") << 181 << "Distracted" << false << "Today 3h 1m / 3h";
    }
    void statusBadge()
    {
        QFETCH(int, used);
        QFETCH(QString, label);
        QFETCH(bool, green);
        QFETCH(QString, tooltip);
        // 300 screen-on minutes and no top apps, so the used time is the total that fixture sets.
        fixture(used, 180, 300, R"({"top_apps":[]})");
        HomeScreen* home = open();
        refresh(home);
        QCOMPARE(home->statusBadge()->text(), label);
        QCOMPARE(home->statusBadge()->accent(),
            green ? QColor::fromRgba(0xFF16A34A) : AppTheme::current().colorScheme.error);
        QCOMPARE(home->statusBadge()->toolTip(), tooltip);
        QCOMPARE(home->focusCard()->status(), label);
        QCOMPARE(home->focusCard()->value(), used == 180 ? QStringLiteral("3h") : QStringLiteral("3h 1m"));
        // The badge sits in the leading area of 176 pixels.
        QVERIFY(
            home->statusBadge()->mapTo(home, QPoint(home->statusBadge()->width(), 0)).x() <= HomeScreen::kLeadingWidth);
    }

    void miniCards()
    {
        // Used 120 of 300 screen-on minutes leaves 180 idle, shown as 3h.
        fixture(120, 180, 300, R"({"top_apps":[]})");
        m_services->streak.streakDays = 7;
        HomeScreen* home = open();
        refresh(home);
        const auto cards = home->miniCards();
        QCOMPARE(cards[0]->title(), QStringLiteral("Idle screen time"));
        QCOMPARE(cards[0]->value(), QStringLiteral("3h"));
        QCOMPARE(cards[0]->caption(), QStringLiteral("Today"));
        // 200 + 0 + 135 = 335 minutes is 5h 35m, and two of the seven days were active.
        QCOMPARE(cards[1]->value(), QStringLiteral("5h 35m"));
        QCOMPARE(cards[1]->caption(), QStringLiteral("2/7 active days"));
        // 31 is the session count from the streak summary; 335 / 7 = 47.9 drops to 47.
        QCOMPARE(cards[2]->value(), QStringLiteral("31"));
        QCOMPARE(cards[2]->caption(), QStringLiteral("Avg 47m/day"));
        // A 7-day streak shows its next target, 20.
        QCOMPARE(cards[3]->value(), QStringLiteral("7"));
        QCOMPARE(cards[3]->caption(), QStringLiteral("7/20"));
    }

    void cardWidths_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("cardWidth");
        QTest::addColumn<int>("firstRow");
        // Widths follow the 12-pixel gap and 520 cap. 1584 = 3 × 520 + 2 × 12 fits three cards and
        // 2116 = 4 × 520 + 3 × 12 fits four, while 1200 fits only two.
        QTest::newRow("759") << 759 << 759 << 1;
        QTest::newRow("760") << 760 << 374 << 2;
        QTest::newRow("1200") << 1200 << 520 << 2;
        QTest::newRow("1584") << 1584 << 520 << 3;
        QTest::newRow("2116") << 2116 << 520 << 4;
    }
    void cardWidths()
    {
        QFETCH(int, width);
        QFETCH(int, cardWidth);
        QFETCH(int, firstRow);
        HomeScreen* home = open();
        HomeCardGrid* grid = home->cardGrid();
        // The grid is taken out of the home screen so its width can be set freely; it is deleted
        // at the end because nothing owns it then.
        grid->setParent(nullptr);
        grid->resize(width, grid->heightForWidth(width));
        grid->show();
        UiHarness::settle();
        int onFirstRow = 0;
        for (QWidget* card : grid->cards()) {
            QCOMPARE(card->width(), cardWidth);
            QVERIFY(card->geometry().right() < width);
            if (card->y() == 0) ++onFirstRow;
        }
        QCOMPARE(onFirstRow, firstRow);
        QVERIFY(grid->cards().first()->height() >= HomeMiniCard::kMinHeight);
        delete grid;
    }

    // The rule sees the dashboard's width less its two side paddings, whether or not the page scrolls:
    // an 800-px window gives 764 (two cards a row), a 795-px one 759 (one under the other).
    void cardColumnsInsideTheDashboard_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("cardWidth");
        QTest::addColumn<int>("firstRow");
        // 800 − 36 = 764 gives (764 − 12) / 2 = 376, and 1620 − 36 = 1584 is just wide enough for
        // three cards at 520.
        QTest::newRow("800") << 800 << 376 << 2;
        QTest::newRow("795") << 795 << 759 << 1;
        QTest::newRow("1620") << 1620 << 520 << 3;
    }
    void cardColumnsInsideTheDashboard()
    {
        QFETCH(int, window);
        QFETCH(int, cardWidth);
        QFETCH(int, firstRow);
        HomeScreen* home = open(QSize(window, 600));
        refresh(home);
        UiHarness::settle();
        HomeCardGrid* grid = home->cardGrid();
        // 18 pixels of padding on each side.
        QCOMPARE(grid->width(), window - 2 * 18);
        int onFirstRow = 0;
        for (QWidget* card : grid->cards()) {
            QCOMPARE(card->width(), cardWidth);
            if (card->y() == 0) ++onFirstRow;
        }
        QCOMPARE(onFirstRow, firstRow);
        // Centred on the page, the scroll bar's gutter inside the trailing padding.
        QCOMPARE(grid->mapTo(home, QPoint(0, 0)).x(), 18);
    }

    void topApps()
    {
        fixture(135, 180, 200);
        HomeScreen* home = open();
        refresh(home);
        const auto rows = home->topAppsCard()->rows();
        QCOMPARE(rows.size(), 3);
        // 90, 45 and 0 minutes against the largest, 90.
        QCOMPARE(rows[0]->bar()->value(), 1.0);
        QCOMPARE(rows[1]->bar()->value(), 0.5);
        QCOMPARE(rows[2]->bar()->value(), 0.0);
        // A blank name is shown as it is.
        QCOMPARE(rows[2]->name(), QString());
        QVERIFY(!home->topAppsCard()->emptyLabel()->isVisible());

        // An empty summary on the next refresh clears the rows and shows the empty label.
        m_services->summary = json(R"({"total_minutes":0,"top_apps":[]})");
        refresh(home);
        QVERIFY(home->topAppsCard()->rows().isEmpty());
        QVERIFY(home->topAppsCard()->emptyLabel()->isVisible());
        QCOMPARE(home->topAppsCard()->emptyLabel()->text(), QStringLiteral("No app usage available yet."));
    }

    // The arrow to Life vs Device points the way the page reads: on a dashboard built in a right-to-left
    // window and after each change of direction (as the application makes on a change of language).
    void topAppsArrowFollowsTheDirection()
    {
        m_ui = std::make_unique<UiHarness>(QSize(1280, 720));
        m_ui->applyTheme(QStringLiteral("space_trial"), true, Qt::RightToLeft);
        auto* home = m_ui->push(new HomeScreen());
        m_ui->frame();
        refresh(home);
        QToolButton* arrow = home->topAppsCard()->statsButton();
        // Compares the rendered icon with the chevron drawn for the given direction, pixel for
        // pixel.
        const auto shows = [arrow](bool rtl) {
            const QSize size = arrow->iconSize();
            return arrow->icon().pixmap(size).toImage()
                == AppIcons::icon(QStringLiteral("chevron_right"), ThemeInks::text(), rtl).pixmap(size).toImage();
        };
        QVERIFY(shows(true));
        home->window()->setLayoutDirection(Qt::LeftToRight);
        QVERIFY(shows(false));
        home->window()->setLayoutDirection(Qt::RightToLeft);
        QVERIFY(shows(true));
    }

    void menuOpensSettingsAndTheStory()
    {
        HomeScreen* home = open();
        uiClick(home->menuButton());
        auto* menu = qobject_cast<PopupMenu*>(waitOverlay());
        QVERIFY(menu);
        QStringList labels;
        for (QWidget* entry : menu->entryWidgets()) {
            // Each menu entry is 48 pixels tall.
            QCOMPARE(entry->height(), 48);
            labels << entry->findChild<QLabel*>()->text();
        }
        QCOMPARE(labels, (QStringList{"Settings", "Why I built Ostrel", "Rate Ostrel"}));
        m_ui->shot(QStringLiteral("home_menu_dark_1280x720"));
        // An unknown ad variant is stored before settings opens; the wait after the pop shows it
        // has been replaced once home is back.
        store()->set(Prefs::adExperimentVariant, QStringLiteral("banner"));
        uiClick(menu->entryWidgets()[0]);
        QVERIFY(UiHarness::settle([this]() { return m_ui->navigator()->depth() == 2; }));
        QCOMPARE(m_ui->navigator()->currentPage()->objectName(), QStringLiteral("settings"));
        m_ui->navigator()->pop();
        QVERIFY(UiHarness::settle(
            [this]() { return store()->value(Prefs::adExperimentVariant) != QLatin1String("banner"); }));

        // Closing the menu without a choice does nothing.
        uiClick(home->menuButton());
        menu = qobject_cast<PopupMenu*>(waitOverlay());
        QVERIFY(menu);
        QTest::keyClick(menu, Qt::Key_Escape);
        UiHarness::settle();
        QCOMPARE(m_ui->navigator()->depth(), 1);

        uiClick(home->menuButton());
        menu = qobject_cast<PopupMenu*>(waitOverlay());
        QVERIFY(menu);
        uiClick(menu->entryWidgets()[1]);
        QVERIFY(UiHarness::settle([this]() { return m_ui->navigator()->depth() == 2; }));
        QCOMPARE(m_ui->navigator()->currentPage()->objectName(), QStringLiteral("founder_story"));
    }

    void backLeavesHomeInPlace()
    {
        HomeScreen* home = open();
        // Home is the navigator's root: pop refuses, and Escape leaves it showing.
        QVERIFY(!m_ui->navigator()->pop());
        QTest::keyClick(home, Qt::Key_Escape);
        UiHarness::settle();
        QCOMPARE(m_ui->navigator()->currentPage(), home);
    }

    void excludeAndIncludeFromTheCard()
    {
        fixture(135, 180, 200);
        // Two ids are already excluded, so the new one must land between them in sorted order.
        store()->set(Prefs::windowsUsageExcludedAppIds, QStringList{"win.process.a", "win.process.z"});
        HomeScreen* home = open();
        refresh(home);
        uiClick(home->topAppsCard()->rows()[0]->menuButton());
        auto* menu = qobject_cast<PopupMenu*>(waitOverlay());
        QVERIFY(menu);
        QCOMPARE(menu->entryWidgets()[0]->findChild<QLabel*>()->text(), QStringLiteral("Exclude from totals"));
        uiClick(menu->entryWidgets()[0]);
        // A second streak load shows that the exclusion triggered a refresh.
        QVERIFY(UiHarness::settle([this]() { return m_services->log.count("streak") == 2; }));
        // Stored in ascending order, between the two already there.
        QCOMPARE(store()->value(Prefs::windowsUsageExcludedAppIds),
            (QStringList{"win.process.a", "win.process.editor", "win.process.z"}));
        QCOMPARE(m_ui->snackTexts().last(), QStringLiteral("Code Editor removed from Windows totals."));
        // The excluded row stays on the card; only its menu button's tooltip changes.
        QCOMPARE(home->topAppsCard()->rows().size(), 3);
        QCOMPARE(home->topAppsCard()->rows()[0]->menuButton()->toolTip(), QStringLiteral("Enable app in totals"));

        // Two changes in quick succession are both kept; a blank name is stored as "App".
        const QList<QJsonObject> apps = home->state().topAppsToday();
        // Both changes start before either finishes. Mail adds its id and its package name, and
        // the idle app adds its id.
        Async::runDetached(home->state().setUsageExcludedForApp(apps[1], true));
        Async::runDetached(home->state().setUsageExcludedForApp(apps[2], true));
        // The wait accepts any count from three up, not an exact number of further loads.
        QVERIFY(UiHarness::settle([this]() { return m_services->log.count("streak") >= 3; }));
        // com.mail sorts first, as ids are kept in ascending order.
        QCOMPARE(store()->value(Prefs::windowsUsageExcludedAppIds),
            (QStringList{"com.mail", "win.process.a", "win.process.editor", "win.process.idle", "win.process.mail",
                "win.process.z"}));
        const QJsonObject names
            = JsonRead::parseObject(store()->value(Prefs::windowsUsageExcludedAppNamesJson)).value();
        QCOMPARE(names.value(QStringLiteral("win.process.idle")).toString(), QStringLiteral("App"));
        QCOMPARE(names.value(QStringLiteral("com.mail")).toString(), QStringLiteral("Mail"));

        uiClick(home->topAppsCard()->rows()[1]->menuButton());
        menu = qobject_cast<PopupMenu*>(waitOverlay());
        QVERIFY(menu);
        // The menu now offers to count Mail again. Enabling it removes the package id from both
        // the id list and the name map.
        QCOMPARE(menu->entryWidgets()[0]->findChild<QLabel*>()->text(), QStringLiteral("Enable in totals"));
        uiClick(menu->entryWidgets()[0]);
        QVERIFY(UiHarness::settle([this]() {
            return m_ui->snackTexts().contains(QStringLiteral("Mail will count again in Windows totals."));
        }));
        QVERIFY(!store()->value(Prefs::windowsUsageExcludedAppIds).contains(QStringLiteral("com.mail")));
        QVERIFY(!store()->value(Prefs::windowsUsageExcludedAppNamesJson).contains(QStringLiteral("com.mail")));
    }

    void cardButtonsOpenTheirScreens()
    {
        fixture(135, 180, 200);
        HomeScreen* home = open();
        refresh(home);
        uiClick(home->topAppsCard()->excludedAppsButton());
        QVERIFY(UiHarness::settle([this]() { return m_ui->navigator()->depth() == 2; }));
        QCOMPARE(m_ui->navigator()->currentPage()->objectName(), QStringLiteral("excluded_apps"));
        // The list changed meanwhile: coming back re-reads it and refreshes at once.
        store()->set(Prefs::windowsUsageExcludedAppIds, QStringList{"win.process.mail"});
        // Loads counted so far, so the wait can see exactly one more after the return.
        const int refreshes = static_cast<int>(m_services->log.count("streak"));
        m_ui->navigator()->pop();
        QVERIFY(UiHarness::settle([&]() { return m_services->log.count("streak") == refreshes + 1; }));
        QCOMPARE(home->state().excludedUsageAppIds(), QSet<QString>{"win.process.mail"});

        uiClick(home->topAppsCard()->statsButton());
        QVERIFY(UiHarness::settle([this]() { return m_ui->navigator()->depth() == 2; }));
        QCOMPARE(m_ui->navigator()->currentPage()->objectName(), QStringLiteral("stats"));
        m_ui->navigator()->pop();
        UiHarness::settle();
        // A click elsewhere on the card opens the statistics too.
        QTest::mouseClick(home->topAppsCard(), Qt::LeftButton, {}, QPoint(home->topAppsCard()->width() / 2, 4));
        QVERIFY(UiHarness::settle([this]() { return m_ui->navigator()->depth() == 2; }));
        QCOMPARE(m_ui->navigator()->currentPage()->objectName(), QStringLiteral("stats"));
    }

    void rating()
    {
        HomeScreen* home = open();
        // openPlayStoreRating opens a chooser of stores rather than a store directly.
        Async::runDetached(home->state().openPlayStoreRating());
        ModalOverlay* chooser = waitOverlay();
        QVERIFY(chooser);
        QVERIFY(chooser && chooser->findChild<ListRow*>(QStringLiteral("rateOnPlayStore")));
        m_ui->shot(QStringLiteral("home_rating_chooser_dark_1280x720"));
        // Dismissed: nothing opens, nothing is said.
        QTest::keyClick(chooser, Qt::Key_Escape);
        UiHarness::settle();
        // Dismissing the chooser opens no URL and shows no message.
        QVERIFY(m_services->urls.isEmpty());
        QVERIFY(m_ui->snackTexts().isEmpty());

        Async::runDetached(home->state().openPlayStoreRating());
        chooser = waitOverlay();
        QVERIFY(chooser);
        uiClick(chooser->findChild<ListRow*>(QStringLiteral("rateOnPlayStore")));
        QVERIFY(UiHarness::settle([this]() { return !m_ui->snackTexts().isEmpty(); }));
        QCOMPARE(m_ui->snackTexts(), QStringList{"Play Store listing is not configured yet."});
        // Each open fails, so four addresses are tried in turn: the chosen store's first and the
        // general site last. Once all fail, one message names the chosen store.
        QCOMPARE(m_services->urls.size(), 4);
        QVERIFY(m_services->urls[0].contains(QStringLiteral("play.google.com")));
        QCOMPARE(m_services->urls[2], QStringLiteral("https://apps.microsoft.com/search?query=Ostrel"));
        QCOMPARE(m_services->urls[3], QStringLiteral("https://ostrel.app"));

        m_services->urls.clear();
        Async::runDetached(home->state().openPlayStoreRating());
        // The earlier chooser is passed so the wait skips it and waits for the new one.
        chooser = waitOverlay(chooser);
        QVERIFY(chooser);
        uiClick(chooser->findChild<ListRow*>(QStringLiteral("rateOnMicrosoftStore")));
        QVERIFY(UiHarness::settle([this]() { return m_services->urls.size() == 4; }));
        // With the other store chosen the order changes: its search address comes second and the
        // first store's address after it.
        QCOMPARE(m_services->urls[1], QStringLiteral("https://apps.microsoft.com/search?query=Ostrel"));
        QVERIFY(m_services->urls[2].contains(QStringLiteral("play.google.com")));
        QVERIFY(UiHarness::settle([this]() {
            return m_ui->snackTexts().contains(QStringLiteral("Microsoft Store listing is not configured yet."));
        }));
    }

    void pullToRefresh()
    {
        HomeScreen* home = open();
        m_ui->frame();
        // Loads counted before the gesture.
        const int before = static_cast<int>(m_services->log.count("streak"));
        QWidget* viewport = home->dashboard()->viewport();
        const QPoint middle = viewport->rect().center();
        // Two upward wheel notches with the list at its top pull far enough to refresh once.
        for (int i = 0; i < 2; ++i) {
            QWheelEvent wheel(middle, viewport->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(viewport, &wheel);
        }
        QVERIFY(UiHarness::settle([&]() { return m_services->log.count("streak") == before + 1; }));
        // The first refresh has to end before the drag, which expects a second load of its own.
        QVERIFY(UiHarness::settle([home]() { return !home->pullToRefresh()->isRefreshing(); }));
        // A drag down from the top does the same.
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(middle.x(), 10));
        // A drag of exactly the trigger distance is enough.
        QTest::mouseMove(viewport, QPoint(middle.x(), 10 + HomePullToRefresh::kTriggerDistance));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(middle.x(), 10 + HomePullToRefresh::kTriggerDistance));
        QVERIFY(UiHarness::settle([&]() { return m_services->log.count("streak") == before + 2; }));
    }

    void routedDestinations()
    {
        HomeScreen* home = open();
        // With the statistics open above home, a discover payload first goes back to home.
        Async::runDetached(home->state().pushStatsScreen());
        QVERIFY(UiHarness::settle([this]() { return m_ui->navigator()->depth() == 2; }));
        // Discover slides in from the left; the statistics page uses the default transition.
        QCOMPARE(HomeRoutes::transitionFor(HomeDestination::Stats), RouteTransition::Default);
        QCOMPARE(HomeRoutes::transitionFor(HomeDestination::Discover), RouteTransition::SlideFromLeft);
        HomeActions::current().consumePendingNotification = discoverPayload;
        Async::runDetached(routePending(home));
        QVERIFY(UiHarness::settle(
            [this]() { return m_ui->navigator()->currentPage()->objectName() == QLatin1String("discover"); }));
        // Depth 2: the statistics page was popped before discover was pushed, not left beneath it.
        QCOMPARE(m_ui->navigator()->depth(), 2);
    }

    void realPagesBehindTheRoutes()
    {
        // Without the stub builder the real pages are built, and their class names show each
        // route's page. The builder is put back for the tests after this one.
        HomeRoutes::setPageBuilderForTests({});
        for (const auto& [destination, name] :
            QList<QPair<HomeDestination, const char*>>{{HomeDestination::Settings, "PersistentModeScreen"},
                {HomeDestination::FounderStory, "FounderStoryScreen"},
                {HomeDestination::ExcludedApps, "ExcludedTrackingAppsScreen"},
                {HomeDestination::DayPlanner, "DayPlannerScreen"}, {HomeDestination::Feedback, "FeedbackScreen"}}) {
            std::unique_ptr<QWidget> page(HomeRoutes::buildPage(destination));
            QCOMPARE(QString::fromLatin1(page->metaObject()->className()), QString::fromLatin1("ostrel::") + name);
        }
        HomeRoutes::setPageBuilderForTests(stubPage);
    }

    // Shown and untouched, the dashboard paints nothing.
    void idleDashboardPaintsNothing()
    {
        fixture(135, 180, 200);
        HomeScreen* home = open();
        refresh(home);
        // Moves the test clock well past the refresh before counting starts.
        m_clock->advance(10'000);
        m_ui->frame();
        QVERIFY(QTest::qWaitFor([home]() { return home->loadingSlot()->ringOpacity() == 0.0; }, 2000));
        UiHarness::settle();
        PaintCounter counter(home);
        // Two seconds of test-clock time in small steps, each followed by event processing.
        for (int i = 0; i < 20; ++i) {
            m_clock->advance(100);
            UiHarness::settle(10);
        }
        QVERIFY2(counter.painted.isEmpty(), qPrintable(counter.painted.join(", ")));
        // Confirms the counter does see a repaint of home, so the empty list means nothing was
        // painted.
        QVERIFY(counter.seesRepaintOf(home));
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        for (bool dark : {true, false})
            for (const QSize& size : {QSize(1280, 720), QSize(800, 600)})
                QTest::addRow("%s %dx%d", dark ? "dark" : "light", size.width(), size.height()) << dark << size;
    }
    void screenshots()
    {
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        // The shots show 135 of 180 minutes on track, then 215 over 180 distracted with a 21-day
        // streak, then an empty day, then the ring held fully visible.
        fixture(135, 180, 260);
        HomeScreen* home = open(size, dark);
        refresh(home);
        m_ui->shot(UiHarness::shotName(QStringLiteral("home_on_track"), dark, size));
        fixture(215, 180, 300,
            R"({"top_apps":[{"id":"a","name":"Web Browser","minutes":150},{"id":"b","name":"Team Chat","minutes":65}]})");
        m_services->streak.streakDays = 21;
        refresh(home);
        m_ui->shot(UiHarness::shotName(QStringLiteral("home_distracted"), dark, size));
        m_services->summary = json(R"({"total_minutes":0,"top_apps":[]})");
        m_services->screenOn = 0;
        m_services->streak.streakDays = 0;
        refresh(home);
        m_ui->shot(UiHarness::shotName(QStringLiteral("home_empty"), dark, size));
        home->loadingSlot()->setLoading(true);
        QVERIFY(QTest::qWaitFor([home]() { return home->loadingSlot()->ringOpacity() == 1.0; }, 2000));
        m_ui->shot(UiHarness::shotName(QStringLiteral("home_loading"), dark, size));
        home->loadingSlot()->setLoading(false);
    }

    void sheetScreenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("dark") << true;
        QTest::newRow("light") << false;
    }
    void sheetScreenshots()
    {
        QFETCH(bool, dark);
        const QSize size(1280, 720);
        HomeScreen* home = open(size, dark);
        // Starts a sheet's task, waits for its overlay, saves the picture and closes it with
        // Escape before the next sheet.
        const auto shot = [&](const char* name, auto task) {
            Async::runDetached(std::move(task));
            ModalOverlay* overlay = waitOverlay();
            QVERIFY(overlay);
            m_ui->shot(UiHarness::shotName(QString::fromLatin1(name), dark, size));
            QTest::keyClick(overlay, Qt::Key_Escape);
            UiHarness::settle();
        };
        TrackingSetupChoice choice{QStringLiteral("active_input"), 2.5};
        shot("home_tracking_setup", showTracking(home, choice));
        EarlyRewardSnapshot reward;
        reward.stage = QStringLiteral("hour3");
        reward.title = QStringLiteral("Your first 3 hours");
        reward.headline = QStringLiteral("You kept most of your screen time intentional.");
        reward.metricValue = QStringLiteral("1h 20m");
        reward.metricLabel = QStringLiteral("focused so far");
        reward.detail = QStringLiteral("That is 40 minutes under your pace for today.");
        reward.proof = QStringLiteral("Based on the apps you used since you installed Ostrel.");
        reward.primaryActionLabel = QStringLiteral("See the proof");
        reward.dismissActionLabel = QStringLiteral("Later");
        shot("home_early_reward", showEarly(home, reward));
        shot("home_feedback_milestone", showFeedback(home));
        StreakMilestoneDialog streak{QStringLiteral("7-day focus challenge complete"),
            QStringLiteral("For 7 days, you stayed within your daily goal of 3h."),
            QStringLiteral("Unlocked tag: Study Sprint Keeper"), QStringLiteral("Profile: Student"),
            QStringLiteral("Awesome")};
        shot("home_streak_milestone", showStreak(home, streak));
        shot("home_rating_chooser", showChooser(home));
    }

    // The sheet's slider and buttons: what the person picks is what the prompt stores.
    void trackingSheetAnswers()
    {
        HomeScreen* home = open();
        std::optional<std::optional<TrackingSetupChoice>> answer;
        Async::runDetached(askTracking(home, &answer));
        ModalOverlay* sheet = waitOverlay();
        QVERIFY(sheet);
        auto* slider = sheet->findChild<QSlider*>(QStringLiteral("trackingGoalSlider"));
        auto* hours = sheet->findChild<QLabel*>(QStringLiteral("trackingGoalHours"));
        // The current goal of 2.5 hours sits at 250, the slider counting hundredths of an hour,
        // while the label rounds the half up to 3 hours.
        QCOMPARE(hours->text(), QStringLiteral("3 hours"));
        QCOMPARE(slider->value(), 250); // between 2 and 3
        slider->setValue(480); // a drag snaps to whole hours
        QCOMPARE(slider->value(), 500);
        QCOMPARE(hours->text(), QStringLiteral("5 hours"));
        uiClick(sheet->findChild<RadioRow*>(QStringLiteral("trackingForegroundOnly")));
        uiClick(sheet->findChild<QPushButton*>(QStringLiteral("trackingSave")));
        QVERIFY(UiHarness::settle([&answer]() { return answer.has_value(); }));
        QVERIFY(answer->has_value());
        QCOMPARE((*answer)->hours, 5.0);
        QCOMPARE((*answer)->mode, QStringLiteral("foreground_only"));

        answer.reset();
        Async::runDetached(askTracking(home, &answer));
        sheet = waitOverlay(sheet);
        QVERIFY(sheet);
        uiClick(sheet->findChild<TextButton*>(QStringLiteral("trackingLater")));
        QVERIFY(UiHarness::settle([&answer]() { return answer.has_value(); }));
        // Later ends the prompt with no choice: the outer optional is set, the inner one empty.
        QVERIFY(!answer->has_value());
    }

    // A press on the goal's track takes the nearest whole hour, in either direction; Page Up adds one.
    void trackingSliderFollowsTheTrack_data()
    {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::addColumn<double>("along");
        QTest::addColumn<double>("hours");
        // On a track spanning the 1-to-14-hour goal range, a third along is 1 + 13/3 = 5.33,
        // nearest 5, and 0.95 along is 1 + 12.35 = 13.35, nearest 13. Right to left expects the
        // same hour.
        QTest::newRow("a third") << Qt::LeftToRight << 1.0 / 3 << 5.0;
        QTest::newRow("near the end") << Qt::LeftToRight << 0.95 << 13.0;
        QTest::newRow("a third, right to left") << Qt::RightToLeft << 1.0 / 3 << 5.0;
    }

    void trackingSliderFollowsTheTrack()
    {
        QFETCH(Qt::LayoutDirection, direction);
        QFETCH(double, along);
        QFETCH(double, hours);
        HomeScreen* home = open();
        std::optional<std::optional<TrackingSetupChoice>> answer;
        Async::runDetached(askTracking(home, &answer));
        ModalOverlay* sheet = waitOverlay();
        QVERIFY(sheet);
        auto* slider = sheet->findChild<QSlider*>(QStringLiteral("trackingGoalSlider"));
        QVERIFY(slider);
        slider->setLayoutDirection(direction);
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, pointOnSliderTrack(slider, along));
        // Slider values are hours times 100.
        QCOMPARE(slider->value(), qRound(hours * 100));
        // Page Up adds one hour, 100 on the slider.
        QTest::keyClick(slider, Qt::Key_PageUp);
        QCOMPARE(slider->value(), qRound((hours + 1) * 100));
        uiClick(sheet->findChild<QPushButton*>(QStringLiteral("trackingSave")));
        QVERIFY(UiHarness::settle([&answer]() { return answer.has_value(); }));
        QVERIFY(answer->has_value());
        QCOMPARE((*answer)->hours, hours + 1);
    }
};

QTEST_MAIN(TestHomeScreen)
#include "tst_home_screen.moc"
