#include "support/api_test_env.h"
#include "support/ui_harness.h"
#include "support/ui_paint_counter.h"

#include "core/app_lifecycle.h"
#include "core/haptics.h"
#include "core/json_read.h"
#include "l10n/app_i18n.h"
#include "screens/games/game_frame.h"
#include "screens/games/game_levels.h"
#include "screens/games/game_progress_card.h"
#include "screens/games/games_list_screen.h"
#include "screens/games/pattern_memory_game_screen.h"
#include "screens/games/quick_math_game_screen.h"
#include "widgets/list_row.h"
#include "widgets/modal_sheet.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>
#include <memory>

using namespace ostrel;

namespace {

using Reply = LoopbackBackend::Reply;
const QSize kWindow(1280, 720);

ModalOverlay* topOverlay(QWidget* window)
{
    const auto open = ModalOverlay::openIn(window);
    return open.isEmpty() ? nullptr : open.last();
}

// The product events queued so far, by name.
QList<QJsonObject> queuedEvents(PreferenceStore* store, const QString& name)
{
    QList<QJsonObject> out;
    for (const QJsonValue& e :
        JsonRead::parseArray(store->value(Prefs::pendingProductEventsJson)).value_or(QJsonArray()))
        if (e.toObject().value("event_name").toString() == name) out << e.toObject();
    return out;
}

// Answers the questions on screen: all of them right, or the next one wrong.
void answerAll(QuickMathGameScreen* screen)
{
    QuickMathGame* game = screen->game();
    while (!game->ended()) uiClick(screen->optionFor(game->currentQuestion().answer));
}

void answerWrong(QuickMathGameScreen* screen)
{
    const QuickMathGame::Question& q = screen->game()->currentQuestion();
    for (int option : q.options)
        if (option != q.answer) {
            uiClick(screen->optionFor(option));
            return;
        }
}

} // namespace

class TestGameFrame : public QObject {
    Q_OBJECT

    std::unique_ptr<ApiTestEnv> m_env;
    std::unique_ptr<UiHarness> m_ui;
    QList<Haptics::Impact> m_pulses;

    void openWindow(bool dark, QSize size = kWindow)
    {
        m_ui = std::make_unique<UiHarness>(size);
        m_ui->applyTheme(dark ? "space_trial" : "mono", dark);
    }

    PreferenceStore* store() { return m_env->store(); }

    // Opens quick math as the discover screen does and waits until the unlocked level is known; fails the
    // test and returns null when it never is.
    QuickMathGameScreen* openQuickMath(bool seenTutorial = true, bool waitForLevel = true)
    {
        if (seenTutorial) store()->setBool(Prefs::gameTutorialSeenKey("quick_math"), true);
        auto* screen = m_ui->push(new QuickMathGameScreen("discover_tile"));
        m_ui->frame();
        if (waitForLevel
            && !QTest::qVerify(QTest::qWaitFor([screen]() { return screen->game()->unlockedLevelKnown(); }, 10'000),
                "openQuickMath()", "the unlocked level loaded", __FILE__, __LINE__))
            return nullptr;
        return screen;
    }

    // Lets a finished game's recording (and its push to the backend) complete.
    static bool recorded(GameSession* session)
    {
        return QTest::qWaitFor([session]() { return session->recordingsPending() == 0; }, 10'000);
    }

    void advance(qint64 ms)
    {
        m_env->clock.advance(ms);
        UiHarness::settle();
    }

private slots:
    void init()
    {
        GameLevels::resetForTests();
        AppI18n::languageCode().setValue("en");
        AppLifecycle::state().setValue(AppLifecycleState::Resumed);
        m_env = std::make_unique<ApiTestEnv>();
        m_env->backend().on("GET", "/games/progress", Reply::json(200, R"({"updated_at_ms":0})"));
        m_env->backend().on("POST", "/games/progress", Reply::json(200, "{}"));
        m_pulses.clear();
        Haptics::setPulseSink([this](Haptics::Impact impact) { m_pulses << impact; });
    }

    void cleanup()
    {
        Haptics::setPulseSink({});
        if (m_ui) {
            for (ModalOverlay* overlay : ModalOverlay::openIn(m_ui->window())) overlay->close();
            m_ui->navigator()->popUntilFirst();
            UiHarness::settle();
        }
        // Loads the screens started keep running against this test's backend and clock until they end.
        QVERIFY(QTest::qWaitFor(
            [this]() {
                m_env->backend().release(); // a reply a failed test left held
                return !GameLevels::refreshInFlight();
            },
            10'000));
        m_ui.reset();
        m_env.reset();
    }

    void tutorialShownOnce_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // The first opening shows the sheet after the first frame, with the flag stored before it shows; the
    // round's clock waits behind it and starts in full when it closes; reopening does not show it; the help
    // button shows it any time.
    void tutorialShownOnce()
    {
        QFETCH(bool, dark);
        openWindow(dark);
        auto* screen = openQuickMath(false);
        QVERIFY(screen);
        QTRY_VERIFY(topOverlay(m_ui->window()) != nullptr);
        QCOMPARE(store()->getBool(Prefs::gameTutorialSeenKey("quick_math")), std::optional<bool>(true));
        auto* sheet = topOverlay(m_ui->window());
        QVERIFY(sheet->findChild<QWidget*>("gameTutorialSheet"));
        QStringList texts;
        for (QLabel* label : sheet->findChildren<QLabel*>()) texts << label->text();
        QVERIFY(texts.contains("How to play"));
        QVERIFY(texts.contains("Quick Math"));
        QVERIFY(texts.contains("Stay accurate"));
        advance(400);
        m_ui->shot(UiHarness::shotName("game_tutorial_sheet", dark, kWindow));
        QuickMathGame* game = screen->game();
        QVERIFY(!game->countdownRunning());
        advance(10'000);
        QVERIFY(!game->countdownRunning());
        uiClick(sheet->findChild<QPushButton*>("gameTutorialGotIt"));
        QTRY_VERIFY(topOverlay(m_ui->window()) == nullptr);
        QVERIFY(game->countdownRunning());
        QCOMPARE(game->remainingSeconds(), game->timeLimitSeconds(game->activeLevel()));

        m_ui->navigator()->pop();
        UiHarness::settle();
        QVERIFY(openQuickMath(false));
        UiHarness::settle();
        QVERIFY(topOverlay(m_ui->window()) == nullptr);
        auto* reopened = qobject_cast<QuickMathGameScreen*>(m_ui->navigator()->currentPage());
        QVERIFY(reopened);
        QVERIFY(reopened->tutorialButton());
        uiClick(reopened->tutorialButton());
        QTRY_VERIFY(topOverlay(m_ui->window()) != nullptr);
        QCOMPARE(GameTutorial::steps("no_such_game").size(), 1);
    }

    void selectorMovesToTheUnlockedLevel_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // Opened with L4 unlocked, a game starts at L1 and switches to L4 as soon as that is known; L5 to L8
    // are locked, a locked chip does nothing, the selected chip restarts the level.
    void selectorMovesToTheUnlockedLevel()
    {
        QFETCH(bool, dark);
        openWindow(dark);
        store()->setInt(Prefs::gameUnlockedLevelKey("quick_math"), 3);
        m_env->backend().on("GET", "/games/progress", Reply::held(200, R"({"updated_at_ms":0})"));
        auto* screen = openQuickMath(true, false);
        QVERIFY(screen);
        QuickMathGame* game = screen->game();
        QCOMPARE(game->activeLevel(), 0);
        QCOMPARE(game->questions().size(), 5);
        // Released only once the request is held: a release before it arrives would leave it held.
        QTRY_COMPARE(m_env->backend().heldCount(), 1);
        m_env->backend().release();
        QTRY_COMPARE(game->activeLevel(), 3);
        QCOMPARE(game->maxUnlockedLevel(), 3);
        QCOMPARE(game->questions().size(), 6);
        m_ui->frame();
        advance(400);
        GameLevelSelector* selector = screen->levelSelector();
        for (int level = 0; level < 8; ++level) {
            QCOMPARE(selector->chip(level)->isLocked(), level > 3);
            QCOMPARE(selector->chip(level)->isSelectedChip(), level == 3);
        }
        // Scrolled so that the selected chip sits in the row's middle, as far as the row allows.
        QScrollArea* row = selector->row();
        const int centre = selector->chip(3)->geometry().center().x() - row->horizontalScrollBar()->value();
        QVERIFY(row->horizontalScrollBar()->maximum() == 0 || qAbs(centre - row->viewport()->width() / 2) <= 1
            || row->horizontalScrollBar()->value() == 0
            || row->horizontalScrollBar()->value() == row->horizontalScrollBar()->maximum());
        m_ui->shot(UiHarness::shotName("game_level_selector", dark, kWindow));

        const quint64 serial = game->gameSerial();
        uiClick(selector->chip(6));
        QCOMPARE(game->gameSerial(), serial);
        QCOMPARE(game->activeLevel(), 3);
        advance(3'000);
        QCOMPARE(game->remainingSeconds(), 37);
        uiClick(selector->chip(3));
        QCOMPARE(game->gameSerial(), serial + 1);
        QCOMPARE(game->activeLevel(), 3);
        QCOMPARE(game->remainingSeconds(), 40);
        uiClick(selector->chip(1));
        QCOMPARE(game->activeLevel(), 1);
    }

    // Where the eight chips fit (the smallest window in English) they share the row without a bar. In a
    // row too narrow for them (longer level names) the row shows its bar, scrolls the selected chip into
    // its middle over 260 ms, and moves with the wheel (upright too) and with a drag along it, which
    // chooses no level.
    void levelRowScrolls()
    {
        openWindow(true, QSize(800, 600));
        store()->setInt(Prefs::gameUnlockedLevelKey("quick_math"), 7);
        auto* screen = openQuickMath();
        QVERIFY(screen);
        GameLevelSelector* selector = screen->levelSelector();
        QScrollArea* row = selector->row();
        QScrollBar* bar = row->horizontalScrollBar();
        QCOMPARE(screen->game()->activeLevel(), 7);
        m_ui->frame();
        QCOMPARE(bar->maximum(), 0);
        for (int level = 0; level < GameLevels::kLevelCount; ++level) {
            GameLevelChip* chip = selector->chip(level);
            QVERIFY2(row->viewport()->rect().contains(QRect(chip->mapTo(row->viewport(), QPoint()), chip->size())),
                qPrintable(QStringLiteral("L%1").arg(level + 1)));
            QVERIFY(chip->width() >= chip->minimumSizeHint().width());
        }

        selector->setFixedWidth(selector->width() / 2);
        m_ui->frame();
        QVERIFY(bar->isVisible());
        QVERIFY(bar->maximum() > 0);
        const auto chipShown = [row](QWidget* chip) {
            const QRect inViewport(chip->mapTo(row->viewport(), QPoint(0, 0)), chip->size());
            return row->viewport()->rect().contains(inViewport);
        };
        m_ui->frame();
        advance(130);
        QVERIFY(bar->value() > 0 && bar->value() < bar->maximum()); // on its way
        advance(200);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(chipShown(selector->chip(7)));
        QVERIFY(!chipShown(selector->chip(0)));

        for (int i = 0; i < 20 && bar->value() > 0; ++i) {
            QWheelEvent up(QPointF(10, 10), row->viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(row->viewport(), &up);
        }
        QCOMPARE(bar->value(), 0);
        QVERIFY(chipShown(selector->chip(0)));

        // Positions on the row's viewport, which stays put while the chips slide under the pointer.
        QWidget* first = selector->chip(1);
        QWidget* viewport = row->viewport();
        const QPoint from = first->mapTo(viewport, first->rect().center());
        QTest::mousePress(first, Qt::LeftButton, {}, first->rect().center());
        for (int dx = 20; dx <= 200; dx += 20) QTest::mouseMove(viewport, from - QPoint(dx, 0));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, from - QPoint(200, 0));
        QCOMPARE(bar->value(), std::min(200, bar->maximum()));
        QCOMPARE(screen->game()->activeLevel(), 7);
    }

    // A timed game vibrates at 10 and at 5 seconds left and ends with "session_cap_reached" at 0; a tick
    // repaints the time label and none of the game's other widgets.
    void countdownPulsesAndTimesOut()
    {
        openWindow(true);
        auto* screen = openQuickMath();
        QVERIFY(screen);
        QuickMathGame* game = screen->game();
        QTRY_VERIFY(m_env->backend().count("GET", "/games/progress") == 1);
        UiHarness::settle();
        advance(400);
        QCOMPARE(game->remainingSeconds(), 46);
        advance(35'000);
        QCOMPARE(game->remainingSeconds(), 11);
        QVERIFY(m_pulses.isEmpty());
        {
            PaintCounter counter(screen);
            advance(1'000);
            QCOMPARE(screen->timeText(), QString("10s"));
            for (const QString& painted : counter.painted)
                QVERIFY2(!painted.contains("QPushButton") && !painted.contains("GameLevelChip")
                        && !painted.contains("AppCard"),
                    qPrintable(painted));
            // The countdown itself repaints: the counter sees this screen's paints.
            QVERIFY2(!counter.painted.filter(QRegularExpression(" gameTimeLeft$")).isEmpty(),
                qPrintable(counter.painted.join(", ")));
        }
        QCOMPARE(m_pulses, QList<Haptics::Impact>{Haptics::Impact::Vibrate});
        QCOMPARE(screen->findChild<QLabel*>("gameTimeLeft")->palette().color(QPalette::WindowText),
            AppTheme::current().colorScheme.error);
        advance(4'000);
        QCOMPARE(m_pulses.size(), 1);
        advance(1'000);
        QCOMPARE(m_pulses, (QList<Haptics::Impact>{Haptics::Impact::Vibrate, Haptics::Impact::Vibrate}));
        advance(4'000);
        QVERIFY(!game->ended());
        advance(1'000);
        QVERIFY(game->ended());
        QVERIFY(!game->succeeded());
        QCOMPARE(game->remainingSeconds(), 0);
        QCOMPARE(m_pulses.size(), 2);
        QVERIFY(!game->countdownRunning());
        const auto events = queuedEvents(store(), "game_completed_fail");
        QCOMPARE(events.size(), 1);
        const QJsonObject properties = events.first().value("properties").toObject();
        QCOMPARE(properties.value("reason").toString(), QString("session_cap_reached"));
        QCOMPARE(properties.value("level").toInt(), 1);
        QCOMPARE(properties.value("level_name").toString(), QString("game_level_noob"));
        QCOMPARE(properties.value("entry_surface").toString(), QString("discover_tile"));
        QCOMPARE(properties.value("remaining_seconds").toInt(), 0);
        QCOMPARE(events.first().value("surface").toString(), QString("discover_tile"));
        QCOMPARE(queuedEvents(store(), "game_opened").size(), 1);
        QVERIFY(recorded(game));
    }

    void levelMotionBanners_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("win");
        QTest::newRow("promotion light") << false << true;
        QTest::newRow("promotion dark") << true << true;
        QTest::newRow("demotion light") << false << false;
        QTest::newRow("demotion dark") << true << false;
    }

    // A win at the highest unlocked level shows "Level unlocked" and "Play next level", which starts the
    // next level; the second failure in a row at L3 shows "Level adjusted" naming L2 and "Restart", which
    // starts L2.
    void levelMotionBanners()
    {
        QFETCH(bool, dark);
        QFETCH(bool, win);
        openWindow(dark);
        store()->setInt(Prefs::gameUnlockedLevelKey("quick_math"), 2);
        store()->setInt(Prefs::gameFailStreakKey("quick_math", 2), 1);
        auto* screen = openQuickMath();
        QVERIFY(screen);
        QuickMathGame* game = screen->game();
        QTRY_COMPARE(game->activeLevel(), 2);
        if (win)
            answerAll(screen);
        else
            answerWrong(screen);
        QVERIFY(game->ended());
        QVERIFY(recorded(game));
        advance(400);
        GameProgressBlock* block = screen->progressBlock();
        QVERIFY(!block->isEmptyBlock());
        QCOMPARE(block->banner()->scale(), 1.0);
        if (win) {
            QCOMPARE(block->banner()->title(), QString("Level unlocked"));
            QCOMPARE(block->banner()->line(), QString("You can now play L4 Skilled."));
            QCOMPARE(screen->primaryButton()->text(), QString("Play next level"));
            QCOMPARE(block->rewardTexts().mid(0, 1), QStringList{"+3 stars"});
        } else {
            QCOMPARE(block->banner()->title(), QString("Level adjusted"));
            QCOMPARE(block->banner()->line(), QString("Dropped back to L2 Beginner to rebuild momentum."));
            QCOMPARE(screen->primaryButton()->text(), QString("Restart"));
            QVERIFY(block->rewardTexts().isEmpty());
        }
        m_ui->shot(UiHarness::shotName(win ? "game_result_promoted" : "game_result_demoted", dark, kWindow));
        uiClick(screen->primaryButton());
        QVERIFY(!game->ended());
        QCOMPARE(game->activeLevel(), win ? 3 : 1);
        QCOMPARE(screen->levelSelector()->chip(3)->isLocked(), !win);
    }

    // A failed game without a motion or rewards shows no result block.
    void failureWithoutMotionShowsNoBlock()
    {
        openWindow(false);
        auto* screen = openQuickMath();
        QVERIFY(screen);
        QTRY_VERIFY(m_env->backend().count("GET", "/games/progress") == 1);
        answerWrong(screen);
        QVERIFY(recorded(screen->game()));
        UiHarness::settle();
        QVERIFY(screen->progressBlock()->isEmptyBlock());
        QVERIFY(!screen->progressBlock()->isVisibleTo(screen));
        QCOMPARE(screen->primaryButton()->text(), QString("Restart"));
        // The full-width back button says what it does, beside its arrow.
        auto* back = screen->findChild<QPushButton*>("gameBackAction");
        QVERIFY(back && back->isVisibleTo(screen));
        QCOMPARE(back->text(), QString("Back"));
        QVERIFY(!back->icon().isNull());
        QCOMPARE(screen->statsHeader()->values().size(), 3);
    }

    void lateResultKeepsTheRunningGamesLevel_data()
    {
        QTest::addColumn<bool>("newGameFirst");
        QTest::newRow("next game started before the result") << true;
        QTest::newRow("result before the next game") << false;
    }

    // The recording of a won game completes after the backend answered the push. When the player started
    // the next game meanwhile, that game keeps the level it is played at (it is scored at it); the
    // unlocked level still moves.
    void lateResultKeepsTheRunningGamesLevel()
    {
        QFETCH(bool, newGameFirst);
        openWindow(false);
        auto* screen = openQuickMath();
        QVERIFY(screen);
        QuickMathGame* game = screen->game();
        QTRY_VERIFY(m_env->backend().count("GET", "/games/progress") == 1);
        UiHarness::settle();
        m_env->backend().enqueue("POST", "/games/progress", Reply::held(200, "{}"));
        answerAll(screen);
        QTRY_COMPARE(m_env->backend().heldCount(), 1);
        QCOMPARE(game->recordingsPending(), 1);
        QVERIFY(!game->hasLastResult());
        if (newGameFirst) {
            UiHarness::settle();
            uiClick(screen->primaryButton()); // enabled while the recording runs
            QVERIFY(!game->ended());
        }
        m_env->backend().release();
        QVERIFY(recorded(game));
        QCOMPARE(game->maxUnlockedLevel(), 1);
        QCOMPARE(game->lastResult().value("level_motion").toString(), QString("promoted"));
        QCOMPARE(game->activeLevel(), newGameFirst ? 0 : 1);
        QCOMPARE(game->questions().size(), 5);
        QVERIFY(!screen->levelSelector()->chip(1)->isLocked());
        if (newGameFirst) {
            answerWrong(screen);
            QVERIFY(recorded(game));
            QCOMPARE(game->lastResult().value("level_motion").isValid(), false);
            QCOMPARE(queuedEvents(store(), "game_completed_fail").first().value("properties").toObject().value("level"),
                QJsonValue(1));
        }
    }

    void totalsCardAndBadgeSheet_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("filled");
        QTest::newRow("empty light") << false << false;
        QTest::newRow("empty dark") << true << false;
        QTest::newRow("filled light") << false << true;
        QTest::newRow("filled dark") << true << true;
    }

    void totalsCardAndBadgeSheet()
    {
        QFETCH(bool, dark);
        QFETCH(bool, filled);
        openWindow(dark);
        if (filled) {
            store()->set(Prefs::gameTotalStars, qint64(17));
            store()->set(Prefs::gameTotalPoints, qint64(2480));
            store()->set(Prefs::gameBadgesJson,
                QStringLiteral(
                    R"(["quick_math_first_win","pattern_memory_first_win","focus_tap_level_four","legacy"])"));
        }
        auto* list = m_ui->push(new GamesListScreen());
        GlobalGameProgressCard* card = list->totalsCard();
        QTRY_VERIFY(m_env->backend().count("GET", "/games/progress") == 1);
        QTRY_COMPARE(card->summaryText(),
            filled ? QString("17 stars • 2480 points • 4 badges") : QString("0 stars • 0 points • 0 badges"));
        const QStringList expectedLabels{"Pattern Starter", "Quick Solver", "Scan Master", "legacy"};
        QCOMPARE(card->badgeLabels(), filled ? expectedLabels : QStringList());
        m_ui->shot(UiHarness::shotName(filled ? "games_list_filled" : "games_list_empty", dark, kWindow));
        uiClick(card->infoButton());
        QTRY_VERIFY(topOverlay(m_ui->window()) != nullptr);
        QStringList texts;
        for (QLabel* label : topOverlay(m_ui->window())->findChildren<QLabel*>()) texts << label->text();
        QVERIFY(texts.contains("Badges"));
        QCOMPARE(texts.contains("No badges unlocked yet."), !filled);
        QCOMPARE(texts.contains("Scan Master"), filled);
        m_ui->shot(UiHarness::shotName(filled ? "game_badge_sheet_filled" : "game_badge_sheet_empty", dark, kWindow));
    }

    // The home menu reaches the list, and the list each game.
    void listOpensTheGames()
    {
        openWindow(true);
        auto* list = m_ui->push(new GamesListScreen());
        for (const QString& id : GameLevels::gameIds()) {
            store()->setBool(Prefs::gameTutorialSeenKey(id), true);
            uiClick(list->row(id));
            UiHarness::settle();
            auto* page = m_ui->navigator()->currentPage();
            QVERIFY(qobject_cast<GameScreen*>(page));
            QCOMPARE(qobject_cast<GameScreen*>(page)->session()->gameId(), id);
            QCOMPARE(qobject_cast<GameScreen*>(page)->session()->entrySurface(), QString("discover_tile"));
            m_ui->navigator()->pop();
            UiHarness::settle();
        }
    }

    // In the smallest window a round is played without scrolling: once any level is picked, the whole
    // board stands inside the page's viewport (for the games against the clock as much as the others),
    // and the scroll that brought it there slices neither the stats nor the level row at the top.
    void boardsFitTheSmallestWindowAtEveryLevel()
    {
        openWindow(true, {800, 600});
        QStringList timed;
        QStringList faults;
        for (const QString& id : GameLevels::gameIds()) {
            store()->setBool(Prefs::gameTutorialSeenKey(id), true);
            store()->setInt(Prefs::gameUnlockedLevelKey(id), GameLevels::kMaxLevel);
            for (int level = 0; level <= GameLevels::kMaxLevel; ++level) {
                auto* screen = qobject_cast<GameScreen*>(GamesListScreen::createGameScreen(id, "discover_tile"));
                m_ui->push(screen);
                m_ui->frame();
                QVERIFY(QTest::qWaitFor([screen]() { return screen->session()->unlockedLevelKnown(); }, 10'000));
                uiClick(screen->levelSelector()->chip(level));
                UiHarness::settle();
                m_ui->frame();
                QCOMPARE(screen->session()->activeLevel(), level);
                if (screen->session()->countdownRunning() && !timed.contains(id)) timed << id;
                QScrollArea* page = nullptr;
                for (QWidget* w = screen->playView(); w && !page; w = w->parentWidget())
                    page = qobject_cast<QScrollArea*>(w);
                QVERIFY(page);
                QWidget* viewport = page->viewport();
                auto inViewport = [viewport](const QWidget* from, const QRect& r) {
                    return QRect(viewport->mapFromGlobal(from->mapToGlobal(r.topLeft())), r.size());
                };
                const QString where = QStringLiteral("%1 L%2: ").arg(id).arg(level + 1);
                const QRect board = inViewport(screen, screen->boardRect());
                if (!viewport->rect().contains(board))
                    faults << where
                            + QStringLiteral("board %1,%2 %3x%4 in a viewport of %5x%6")
                                  .arg(board.x())
                                  .arg(board.y())
                                  .arg(board.width())
                                  .arg(board.height())
                                  .arg(viewport->width())
                                  .arg(viewport->height());
                // A row may pass under the app bar by its padding, never with a text or a chip cut in half.
                for (QWidget* part :
                    {static_cast<QWidget*>(screen->statsHeader()), static_cast<QWidget*>(screen->levelSelector())}) {
                    QList<QWidget*> pieces;
                    for (QLabel* label : part->findChildren<QLabel*>()) pieces << label;
                    for (QAbstractButton* button : part->findChildren<QAbstractButton*>()) pieces << button;
                    for (QWidget* piece : pieces) {
                        if (!piece->isVisibleTo(screen)) continue;
                        const QRect r = inViewport(piece, piece->rect());
                        if (r.top() < 0 && r.bottom() >= 0)
                            faults << where
                                    + QStringLiteral("\"%1\" of the %2 cut at the top (%3 px hidden)")
                                          .arg(piece->property("text").toString(),
                                              QString::fromLatin1(part->metaObject()->className()))
                                          .arg(-r.top());
                    }
                }
                if (level == 0) m_ui->shot(QStringLiteral("game_board_%1_800x600").arg(id));
                if (level == GameLevels::kMaxLevel) m_ui->shot(QStringLiteral("game_board_%1_L8_800x600").arg(id));
                m_ui->navigator()->pop();
                UiHarness::settle();
            }
        }
        for (const QString& fault : faults) qWarning().noquote() << fault;
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 boards out of place").arg(faults.size())));
        QVERIFY2(timed.contains(QStringLiteral("quick_math")), qPrintable(timed.join(", ")));
    }

    // Shown and untouched, a game waiting for its start repaints nothing and runs no timer.
    void untouchedScreenStaysStill()
    {
        openWindow(true);
        store()->setBool(Prefs::gameTutorialSeenKey("pattern_memory"), true);
        auto* screen = m_ui->push(new PatternMemoryGameScreen("discover_tile"));
        m_ui->frame();
        QTRY_VERIFY(m_env->backend().count("GET", "/games/progress") == 1);
        advance(1'000);
        m_ui->frame();
        QTRY_VERIFY(screen->statsHeader()->values().size() == 3);
        // Every load the screen starts has landed (on a busy machine the unlocked level can come after the
        // stats, and its chip's change would start then): what follows is the screen left alone.
        QVERIFY(QTest::qWaitFor([screen]() { return screen->session()->unlockedLevelKnown(); }, 10'000));
        UiHarness::settle();
        m_ui->frame();
        advance(1'000);
        PaintCounter counter(screen);
        for (int i = 0; i < 20; ++i) advance(100);
        QTest::qWait(50);
        QVERIFY2(counter.painted.isEmpty(), qPrintable(counter.painted.join(", ")));
        QVERIFY(counter.seesRepaintOf(screen));
        QCOMPARE(m_env->clock.pendingTimers(), 0);
    }
};

QTEST_MAIN(TestGameFrame)
#include "tst_game_frame.moc"
