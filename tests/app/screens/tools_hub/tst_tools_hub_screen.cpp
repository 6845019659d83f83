#include "app/screens/tools_hub/hub_fixture.h"
#include "support/ui_paint_counter.h"

#include "core/app_lifecycle.h"
#include "core/app_log.h"
#include "screens/planner/planner_quick_card.h"
#include "widgets/kit_blocks.h"

#include <QLabel>
#include <QScrollArea>
#include <QToolButton>

using namespace ostrel;
using namespace ostrel::ToolsHub;

namespace {

int streakRuns = 0;
std::optional<Async::Completer<bool>> streakGate;

// Stands in for the control streak's step of every full load: counts loads and can hold one.
QCoro::Task<> countedStreakStep()
{
    ++streakRuns;
    if (streakGate) {
        const Async::Completer<bool> gate = *streakGate;
        co_await gate.future();
    }
}

void drag(QWidget* widget, QPoint from, QPoint by)
{
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    const int steps = 4;
    for (int i = 1; i <= steps; ++i) QTest::mouseMove(widget, from + by * i / steps);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, from + by);
}

} // namespace

class TestToolsHubScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<HubFixture> m_hub;

private slots:
    void init()
    {
        m_hub = std::make_unique<HubFixture>();
        streakRuns = 0;
        streakGate.reset();
        ToolsHubWarm::controlStreakStep() = countedStreakStep;
    }

    void cleanup()
    {
        streakGate.reset();
        m_hub.reset();
    }

    // No warm state yet: the quick state at once (pinned applications not yet checked), 900 ms later the
    // full one. A second visit shows the cache at once and refreshes it 450 ms after its first frame.
    void startUp()
    {
        m_hub->installApps();
        m_hub->store().set(
            Prefs::toolsHubCustomAppsJson, QStringLiteral(R"([{"package_name":"win.gone","app_name":"Gone"}])"));
        auto* screen = m_hub->ui->push(new ToolsHubScreen(true));
        m_hub->ui->frame();
        QVERIFY(UiHarness::settle([screen]() { return !screen->state().loading; }));
        QCOMPARE(screen->state().customTools.size(), 1);
        QCOMPARE(streakRuns, 0);
        m_hub->env->clock.advance(ToolsHubScreen::kQuickRefreshDelayMs - 1);
        UiHarness::settle();
        QCOMPARE(streakRuns, 0);
        m_hub->env->clock.advance(1);
        QVERIFY(UiHarness::settle([screen]() { return screen->state().customTools.isEmpty(); }));
        QCOMPARE(streakRuns, 1);
        // A quick state coming late never replaces the full one.
        TestAsync::run(screen->hydrateQuickState());
        QVERIFY(screen->state().customTools.isEmpty());
        QVERIFY(QTest::qWaitFor([&]() { return m_hub->productEvents("tools_hub_opened").size() == 1; }, 5000));
        QCOMPARE(
            m_hub->productEvents("tools_hub_opened").first().value("surface").toString(), QStringLiteral("tools_hub"));

        m_hub->ui->navigator()->pop();
        UiHarness::settle();
        auto* again = m_hub->ui->push(new ToolsHubScreen(true));
        QVERIFY(!again->state().loading);
        QVERIFY(again->state().customTools.isEmpty());
        m_hub->env->clock.advance(1000);
        UiHarness::settle();
        QCOMPARE(streakRuns, 1); // the refresh waits for the first frame
        m_hub->ui->frame();
        m_hub->env->clock.advance(ToolsHubScreen::kCachedRefreshDelayMs);
        QVERIFY(UiHarness::settle([]() { return streakRuns == 2; }));
    }

    // Nothing can be read: the skeleton stays, in the shape of the page.
    void skeletonWhileNothingLoads()
    {
        m_hub->ui.reset();
        m_hub->env.reset();
        m_hub->env = std::make_unique<ApiTestEnv>();
        TempPreferences::makeStoreFail();
        m_hub->ui = std::make_unique<UiHarness>(QSize(720, 900));
        m_hub->ui->push(new QWidget());
        auto* screen = m_hub->ui->push(new ToolsHubScreen(true));
        m_hub->env->clock.advance(ToolsHubScreen::kQuickRefreshDelayMs);
        UiHarness::settle();
        QVERIFY(screen->state().loading);
        QVERIFY(screen->skeleton()->isVisible());
        QCOMPARE(screen->skeleton()->findChildren<SkeletonPulseBlock*>().size(), 14);
        for (bool dark : {true, false}) {
            m_hub->ui->applyTheme(dark ? "space_trial" : "mono", dark);
            m_hub->ui->frame();
            m_hub->ui->shot(UiHarness::shotName("tools_hub_skeleton", dark, {720, 900}));
        }
    }

    // The home screen's preload is still running when the hub opens: the hub shows the quick state
    // and then joins that load; one full load in all.
    void preloadJoinedByTheHub()
    {
        m_hub->installApps();
        m_hub->store().set(
            Prefs::toolsHubCustomAppsJson, QStringLiteral(R"([{"package_name":"win.gone","app_name":"Gone"}])"));
        streakGate = Async::Completer<bool>();
        ToolsHubWarm::preload();
        auto* screen = m_hub->ui->push(new ToolsHubScreen(true));
        m_hub->ui->frame();
        QVERIFY(UiHarness::settle([screen]() { return !screen->state().loading; }));
        QCOMPARE(screen->state().customTools.size(), 1);
        m_hub->env->clock.advance(ToolsHubScreen::kQuickRefreshDelayMs);
        UiHarness::settle();
        QCOMPARE(screen->state().customTools.size(), 1);
        streakGate->complete(true);
        QVERIFY(UiHarness::settle([screen]() { return screen->state().customTools.isEmpty(); }));
        QCOMPARE(streakRuns, 1);
    }

    // Tuesday 9:00, nothing chosen: three suggestions, the planner card and four essentials with the
    // Add tile, and pay under "More apps".
    void sectionsOnThePage()
    {
        m_hub->installApps();
        auto* screen = m_hub->open();
        QVERIFY(screen);
        QCOMPARE(featuredIds(screen), (QStringList{"clock", "calculator", "camera"}));
        QCOMPARE(screen->featuredCard("clock")->findChild<QLabel*>("featuredLabel")->text(), QStringLiteral("Clock"));
        QVERIFY(screen->plannerCard() && screen->plannerCard()->isVisible());
        QCOMPARE(tileIds(screen->essentialsGrid()), (QStringList{"calendar", "maps", "notes", "music", "add"}));
        QCOMPARE(tileIds(screen->moreToolsGrid()), QStringList{"pay"});
        QVERIFY(screen->findChild<QWidget*>("rightNowHeader")->isVisible());

        // Only the timer left, and every other tool an essential: no suggestions, no "More apps".
        m_hub->store().set(Prefs::toolsHubEssentialsOrder,
            QStringList{"ostrel_timer", "calendar", "maps", "notes", "music", "calculator", "clock", "camera"});
        TestAsync::run(screen->refreshFocusSectionsOnly());
        QVERIFY(!screen->findChild<QWidget*>("rightNowHeader")->isVisible());
        QVERIFY(featuredIds(screen).isEmpty());
        QCOMPARE(tileIds(screen->essentialsGrid()),
            (QStringList{"calendar", "maps", "notes", "music", "calculator", "clock", "camera"}));
        QVERIFY(!screen->tile("add"));
        QCOMPARE(tileIds(screen->moreToolsGrid()), QStringList{"pay"});

        m_hub->store().set(Prefs::toolsHubEssentialsOrder, QStringList{"ostrel_timer"});
        TestAsync::run(screen->refreshFocusSectionsOnly());
        QCOMPARE(tileIds(screen->essentialsGrid()), QStringList{"add"});
        QVERIFY(screen->plannerCard()->isVisible());
    }

    void columns_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("essentialsColumns");
        QTest::addColumn<int>("moreColumns");
        // The list is the window less its padding (16 on each side), and at most 560 wide.
        QTest::newRow("wide") << 720 << 4 << 4;
        QTest::newRow("list 390") << 422 << 4 << 4;
        QTest::newRow("list 389") << 421 << 4 << 3;
        QTest::newRow("list 360") << 392 << 4 << 3;
        QTest::newRow("list 359") << 391 << 3 << 3;
    }

    // 4 columns of "More apps" from 390 logical pixels, of essentials from 360.
    void columns()
    {
        QFETCH(int, windowWidth);
        QFETCH(int, essentialsColumns);
        QFETCH(int, moreColumns);
        m_hub->installApps();
        m_hub->store().set(Prefs::toolsHubEssentialsOrder, QStringList{"calendar", "maps", "notes", "music"});
        // Tall enough for no scroll bar to take width.
        m_hub->ui->resize({windowWidth, 1600});
        auto* screen = m_hub->open();
        QVERIFY(screen);
        m_hub->ui->frame();
        // Columns from the tiles' width: n tiles and n - 1 gaps fill the grid.
        const auto columnsOf = [](QWidget* grid, int spacing) {
            for (ToolTile* tile : grid->findChildren<ToolTile*>())
                if (!tile->isHidden()) return qRound((grid->width() + spacing) / qreal(tile->width() + spacing));
            return 0;
        };
        QCOMPARE(columnsOf(screen->essentialsGrid(), 10), essentialsColumns);
        QCOMPARE(columnsOf(screen->moreToolsGrid(), 12), moreColumns);
        const ToolTile* first = screen->tile("calendar");
        QVERIFY(qAbs(first->width() / qreal(first->height()) - 0.9) < 0.02);
        if (windowWidth == 391)
            for (bool dark : {true, false}) {
                m_hub->ui->applyTheme(dark ? "space_trial" : "mono", dark);
                m_hub->ui->frame();
                m_hub->ui->shot(UiHarness::shotName("tools_hub_narrow", dark, {windowWidth, 1600}));
            }
    }

    void displayModes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("icon");
        QTest::addColumn<bool>("gray");
        QTest::newRow("tile") << "tile" << true << false;
        QTest::newRow("grayscale") << "grayscale" << true << true;
        QTest::newRow("text") << "text" << false << false;
        QTest::newRow("unknown reads as text") << "icons" << false << false;
    }

    // Application icons in colour, in grey or not at all; a custom tool keeps its letter and colours.
    void displayModes()
    {
        QFETCH(QString, mode);
        QFETCH(bool, icon);
        QFETCH(bool, gray);
        m_hub->installApps();
        m_hub->store().set(Prefs::appDisplayMode, mode);
        m_hub->store().set(Prefs::toolsHubCustomAppsJson,
            QStringLiteral(R"([{"package_name":"win.startmenu.zen","app_name":"Zen Writer"}])"));
        m_hub->env->clock.setNow(hubTime(4, 14));
        auto* screen = m_hub->open();
        QVERIFY(screen);
        QCOMPARE(screen->state().displayMode, mode == "icons" ? QStringLiteral("text") : mode);
        const ToolTileSpec camera = screen->featuredCard("camera")->spec();
        QCOMPARE(!camera.appIcon.isNull(), icon);
        if (icon) {
            const QRgb centre = camera.appIcon.pixel(6, 16);
            QCOMPARE(qRed(centre) == qGreen(centre) && qGreen(centre) == qBlue(centre), gray);
        }
        const ToolTileSpec zen = screen->featuredCard("custom:win.startmenu.zen")->spec();
        QCOMPARE(zen.badgeText, std::optional<QString>("Z"));
        QCOMPARE(zen.badgeBackground, std::optional<QColor>(customToolBadgeBackground("win.startmenu.zen")));
        for (bool dark : {true, false}) {
            m_hub->ui->applyTheme(dark ? "space_trial" : "mono", dark);
            m_hub->ui->frame();
            if (mode != "icons") m_hub->ui->shot(UiHarness::shotName("tools_hub_" + mode, dark, {720, 900}));
        }
    }

    // A second tap on the same reaction clears it; the other one replaces it. Each is sent.
    void reactions()
    {
        m_hub->installApps();
        auto* screen = m_hub->open();
        QVERIFY(screen);
        // The sync cycle that sent the opening event is over; the next one takes the reactions.
        QVERIFY(QTest::qWaitFor([]() { return !OstrelApiInternal::isSyncCycleRunning(); }, 5000));
        QCOMPARE(screen->featuredCard("calculator")->likeButton()->toolTip(), QStringLiteral("Like"));
        QCOMPARE(screen->featuredCard("calculator")->dislikeButton()->toolTip(), QStringLiteral("Dislike"));
        uiClick(screen->featuredCard("calculator")->likeButton());
        QVERIFY(UiHarness::settle([screen]() { return screen->state().suggestionFeedback.contains("calculator"); }));
        QCOMPARE(featuredIds(screen).first(), QStringLiteral("calculator"));
        QVERIFY(screen->featuredCard("calculator")->likeButton()->property("active").toBool());
        QCOMPARE(m_hub->store().get(Prefs::toolsHubSuggestionFeedbackJson),
            std::optional<QString>(R"({"calculator":"like"})"));
        uiClick(screen->featuredCard("calculator")->likeButton());
        QVERIFY(UiHarness::settle([screen]() { return screen->state().suggestionFeedback.isEmpty(); }));
        uiClick(screen->featuredCard("clock")->likeButton());
        QVERIFY(UiHarness::settle([screen]() { return !screen->state().suggestionFeedback.isEmpty(); }));
        uiClick(screen->featuredCard("clock")->dislikeButton());
        QVERIFY(UiHarness::settle(
            [screen]() { return screen->state().suggestionFeedback.value("clock") == QStringLiteral("dislike"); }));
        QCOMPARE(featuredIds(screen), (QStringList{"calculator", "camera", "clock"}));
        m_hub->ui->frame();
        m_hub->ui->shot(UiHarness::shotName("tools_hub_reactions", true, {720, 900}));

        // The queue goes out with the next background flush.
        m_hub->env->clock.advance(1000);
        QVERIFY(
            QTest::qWaitFor([&]() { return m_hub->productEvents("tools_hub_suggestion_feedback").size() == 4; }, 5000));
        QStringList sent;
        for (const QJsonObject& event : m_hub->productEvents("tools_hub_suggestion_feedback")) {
            const QJsonObject p = event.value("properties").toObject();
            sent << p.value("tool_id").toString() + "=" + p.value("reaction").toString();
            QCOMPARE(p.value("tool_kind").toString(), QStringLiteral("built_in"));
            QCOMPARE(event.value("surface").toString(), QStringLiteral("tools_hub"));
        }
        sent.sort();
        QCOMPARE(sent, (QStringList{"calculator=clear", "calculator=like", "clock=dislike", "clock=like"}));

        // The next day the reactions are gone.
        m_hub->env->clock.setNow(hubTime(4, 9));
        TestAsync::run(screen->refreshFocusSectionsOnly());
        QVERIFY(screen->state().suggestionFeedback.isEmpty());
        QCOMPARE(m_hub->store().get(Prefs::toolsHubSuggestionFeedbackDate), std::optional<QString>("2026-03-04"));
    }

    // The hint shows once its flag is read, and once closed never again.
    void introHint()
    {
        m_hub->installApps();
        auto* screen = m_hub->open();
        QVERIFY(screen);
        QVERIFY(screen->introHint()->isVisible());
        for (bool dark : {false, true}) {
            m_hub->ui->applyTheme(dark ? "space_trial" : "mono", dark);
            m_hub->ui->frame();
            m_hub->ui->shot(UiHarness::shotName("tools_hub_intro_hint", dark, {720, 900}));
        }
        uiClick(screen->findChild<QToolButton*>("introHintClose"));
        QVERIFY(UiHarness::settle([screen]() { return !screen->introHint()->isVisible(); }));
        QCOMPARE(m_hub->store().get(Prefs::toolsHubIntroSeen), std::optional<bool>(true));
        m_hub->ui->navigator()->pop();
        UiHarness::settle();
        auto* again = m_hub->open();
        QVERIFY(again);
        QVERIFY(!again->state().introHintVisible);
        QVERIFY(!again->introHint()->isVisible());
    }

    void infoSheet()
    {
        m_hub->installApps();
        auto* screen = m_hub->open();
        QVERIFY(screen);
        auto* info = screen->findChild<QToolButton*>("rightNowInfo");
        QCOMPARE(info->toolTip(), QStringLiteral("Why these suggestions"));
        uiClick(info);
        ModalOverlay* sheet = m_hub->waitForSheet();
        QVERIFY(sheet);
        QStringList texts;
        for (QLabel* label : sheet->findChildren<QLabel*>()) texts << label->text();
        QVERIFY(texts.contains("Why these suggestions"));
        m_hub->shootSheet("tools_hub_info_sheet", [&]() { uiClick(info); });
    }

    void swipeBack_data()
    {
        QTest::addColumn<QPoint>("by");
        QTest::addColumn<bool>("leaves");
        QTest::newRow("right 23") << QPoint(23, 0) << true;
        QTest::newRow("right 22") << QPoint(22, 0) << false;
        QTest::newRow("left") << QPoint(-80, 0) << false;
        QTest::newRow("steep") << QPoint(45, 40) << false;
        QTest::newRow("shallow") << QPoint(47, 40) << true;
    }

    // A drag to the right over the page (on a tile or on empty space) leaves it.
    void swipeBack()
    {
        QFETCH(QPoint, by);
        QFETCH(bool, leaves);
        m_hub->installApps();
        auto* screen = m_hub->open();
        QVERIFY(screen);
        QCOMPARE(m_hub->ui->navigator()->depth(), 2);
        QWidget* target = screen->tile("maps");
        drag(target, QPoint(20, 20), by);
        UiHarness::settle();
        QCOMPARE(m_hub->ui->navigator()->depth(), leaves ? 1 : 2);
        // A drag is no tap: maps did not try to open.
        QVERIFY(m_hub->ui->snackTexts().isEmpty());
        QCOMPARE(m_hub->adMetricCount("tools_maps_open"), 0);
    }

    // A press whose release never came (a long press that opened another program): later moves with no
    // button down belong to no gesture and do not leave the page.
    void lostReleaseIsNoSwipe()
    {
        m_hub->installApps();
        auto* screen = m_hub->open();
        QVERIFY(screen);
        QWidget* target = screen->tile("maps");
        QTest::mousePress(target, Qt::LeftButton, {}, QPoint(20, 20));
        for (int x : {40, 80, 120}) {
            QMouseEvent move(QEvent::MouseMove, QPointF(x, 20), target->mapToGlobal(QPointF(x, 20)), Qt::NoButton,
                Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(target, &move);
        }
        UiHarness::settle();
        QCOMPARE(m_hub->ui->navigator()->depth(), 2);
        QTest::mouseRelease(screen, Qt::LeftButton, {}, QPoint(120, 20));
        QCOMPARE(m_hub->ui->navigator()->depth(), 2);
    }

    // Up and down without moving is a tap: one pulse, also on a tile that pulses itself.
    void tapPulse()
    {
        m_hub->installApps();
        auto* screen = m_hub->open();
        QVERIFY(screen);
        m_hub->env->clock.advance(1000);
        m_hub->pulses = 0;
        uiClick(screen->findChild<QLabel*>("essentialsLabel"));
        QCOMPARE(m_hub->pulses, 1);
        m_hub->env->clock.advance(1000);
        uiClick(screen->tile("notes"));
        QCOMPARE(m_hub->pulses, 2);
        QVERIFY(m_hub->waitForSheet());
    }

    // Back in front: the trace after the next frame and the rescan job two seconds after it.
    void resume()
    {
        QStringList lines;
        AppLog::setSink([&lines](AppLog::Channel, const QString& line) { lines << line; });
        m_hub->installApps();
        QVERIFY(m_hub->open());
        AppLifecycle::state().setValue(AppLifecycleState::Paused);
        m_hub->env->clock.advance(250);
        AppLifecycle::state().setValue(AppLifecycleState::Resumed);
        m_hub->env->clock.advance(30);
        m_hub->ui->frame();
        AppLog::setSink({});
        QVERIFY2(lines.contains("Event label=launcher.tools_hub.resume.post_frame elapsedMs=30"),
            qPrintable(lines.join('\n')));
    }

    // Shown and untouched, the page paints nothing and runs no timer of its own.
    void idlePagePaintsNothing()
    {
        m_hub->installApps();
        auto* screen = m_hub->open();
        QVERIFY(screen);
        m_hub->env->clock.advance(5000);
        m_hub->ui->frame();
        UiHarness::settle();
        const int timers = m_hub->env->clock.pendingTimers();
        PaintCounter counter(screen);
        for (int i = 0; i < 20; ++i) {
            m_hub->env->clock.advance(100);
            UiHarness::settle(10);
        }
        QVERIFY2(counter.painted.isEmpty(), qPrintable(counter.painted.join(", ")));
        QVERIFY(counter.seesRepaintOf(screen));
        QVERIFY(m_hub->env->clock.pendingTimers() <= timers);
    }
};

QTEST_MAIN(TestToolsHubScreen)
#include "tst_tools_hub_screen.moc"
