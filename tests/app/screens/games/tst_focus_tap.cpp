/*
 * Checks the focus tap game, in which numbered tiles are tapped in order while letter tiles must
 * be avoided. Board dealing is tested directly from the level specs and from start times; whole
 * games are played in a GameTestEnv window, with the pinned clock run down to a chosen number of
 * seconds left before the deciding taps. Further tests fix the L8 direction by choosing the start
 * time before that level starts, and check that resuming the application redeals a running game
 * but leaves a finished one as it was.
 */
#include "game_test_env.h"

#include "screens/games/focus_tap_game_screen.h"

#include <QAbstractButton>

using namespace ostrel;

namespace {

const QString kGame = QStringLiteral("focus_tap");

// A start time whose L8 board is dealt descending (or ascending).
qint64 startTimeFor(bool descending, qint64 from)
{
    // Steps forward from the given time one millisecond at a time; level index 7 is L8.
    qint64 t = from;
    while (FocusTapGame::dealDescending(7, t) != descending) ++t;
    return t;
}

} // namespace

class TestFocusTap : public QObject {
    Q_OBJECT

private slots:
    void boardTable_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("fontSize");
        // Column counts and font sizes change between L3 and L4 and again between L5 and L6, as
        // board sizes grow.
        QTest::newRow("L1") << 0 << 3 << 24;
        QTest::newRow("L3") << 2 << 3 << 24;
        QTest::newRow("L4") << 3 << 4 << 20;
        QTest::newRow("L5") << 4 << 4 << 20;
        QTest::newRow("L6") << 5 << 5 << 18;
        QTest::newRow("L8") << 7 << 5 << 18;
    }

    // The board holds the numbers 1..n and the distractors 1..d, shuffled; equal start times deal equal
    // boards; letters read B, C, ...
    void boardTable()
    {
        QFETCH(int, level);
        const FocusTapGame::LevelSpec& spec = FocusTapGame::levelSpec(level);
        const QList<FocusTapGame::Tile> tiles = FocusTapGame::dealTiles(level, 1'760'000'000'000);
        // The same level and start time must deal exactly the same board.
        QCOMPARE(tiles, FocusTapGame::dealTiles(level, 1'760'000'000'000));
        QCOMPARE(tiles.size(), spec.numbers + spec.distractors);
        QTEST(FocusTapGame::columnsFor(static_cast<int>(tiles.size())), "columns");
        QTEST(FocusTapGame::tileFontSize(FocusTapGame::columnsFor(static_cast<int>(tiles.size()))), "fontSize");
        QList<FocusTapGame::Tile> sorted = tiles;
        // Sorting by (distractor, number) puts the numbers first and the letters after them, so
        // position i can be checked against one expected tile.
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
            return std::pair(a.distractor, a.number) < std::pair(b.distractor, b.number);
        });
        for (int i = 0; i < sorted.size(); ++i) {
            const bool distractor = i >= spec.numbers;
            // For example, with n numbers the sorted tile at position n is the distractor numbered
            // 1.
            QCOMPARE(sorted[i], (FocusTapGame::Tile{distractor ? i - spec.numbers + 1 : i + 1, distractor}));
        }
        // Distractor n reads as the letter n places after A: 1 gives B and 10 gives K.
        QCOMPARE(FocusTapGame::distractorLetter(1), QChar('B'));
        QCOMPARE(FocusTapGame::distractorLetter(10), QChar('K'));
        // Only L8 may be descending.
        for (qint64 t = 0; t < 50; ++t) QVERIFY(level == 7 || !FocusTapGame::dealDescending(level, t));
    }

    void scores_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("clearAll");
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<int>("score");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("dark");
        QTest::newRow("L1 cleared with 30 s left") << 0 << true << 30 << 241 << "all_numbers_cleared" << false;
        QTest::newRow("L4 letter first with 40 s left") << 3 << false << 40 << 260 << "distractor_tap" << true;
    }

    void scores()
    {
        QFETCH(int, level);
        QFETCH(bool, clearAll);
        QFETCH(int, secondsLeft);
        QFETCH(QString, reason);
        QFETCH(bool, dark);
        GameTestEnv env(dark);
        auto* screen = env.open<FocusTapGameScreen>(kGame, level);
        QVERIFY(screen);
        FocusTapGame* game = screen->game();
        QCOMPARE(game->activeLevel(), level);
        QCOMPARE(screen->hintText(), QString("Tap 1 next"));
        QCOMPARE(screen->noteText(), level >= 3 ? QString("Ignore letters") : QString());
        env.advance(500);
        env.shot(QStringLiteral("focus_tap_start_L%1").arg(level + 1), dark);
        while (game->remainingSeconds() > secondsLeft) env.advance(1'000);
        if (clearAll) {
            for (int n = 1; n <= game->numberCount(); ++n) {
                uiClick(screen->tileFor(n));
                if (n == 3) {
                    // L1 has eight numbers, so three tapped reads 3 of 8.
                    QCOMPARE(screen->progressText(), QString("3 / 8"));
                    // A cleared tile ignores taps.
                    uiClick(screen->tileFor(2));
                    QVERIFY(!game->ended());
                    QCOMPARE(game->nextNumber(), 4);
                    env.advance(200);
                    env.shot("focus_tap_play", dark);
                }
            }
        } else {
            // The row that taps a letter first passes −1 here, so the game ends with nothing
            // cleared.
            uiClick(screen->tileFor(-1));
        }
        QVERIFY(game->ended());
        QCOMPARE(game->succeeded(), clearAll);
        QVERIFY(GameTestEnv::recorded(game));
        QFETCH(int, score);
        QCOMPARE(env.store()->getInt(Prefs::gameHighScoreKey(kGame)), std::optional<qint64>(score));
        const QJsonObject completed
            = env.lastEventProperties(clearAll ? "game_completed_success" : "game_completed_fail");
        QCOMPARE(completed.value("reason").toString(), reason);
        // A win reports the last number reached (8 at L1); a first-tap failure reports 0.
        QCOMPARE(completed.value("reached_number").toInt(), clearAll ? 8 : 0);
        QCOMPARE(completed.value("target_count").toInt(), game->numberCount());
        QCOMPARE(completed.value("remaining_seconds").toInt(), secondsLeft);
        // The failed L4 game shows none cleared out of the level's numbers.
        QCOMPARE(screen->resultLine(), clearAll ? QString("8 / 8") : QString("0 / 14"));
        env.advance(400);
        env.shot(clearAll ? "focus_tap_result_success" : "focus_tap_result_fail", dark);
    }

    void topLevelDirection_data()
    {
        QTest::addColumn<bool>("descending");
        QTest::addColumn<bool>("win");
        QTest::newRow("descending, wrong tap at once") << true << false;
        QTest::newRow("descending, won") << true << true;
        QTest::newRow("ascending, won") << false << true;
    }

    // L8 games flip a coin for their direction: the hint says which way, and the cleared count follows it.
    void topLevelDirection()
    {
        QFETCH(bool, descending);
        QFETCH(bool, win);
        GameTestEnv env;
        auto* screen = env.open<FocusTapGameScreen>(kGame, 7);
        QVERIFY(screen);
        FocusTapGame* game = screen->game();
        // The board is dealt from the start time, so setting the clock first fixes the direction
        // of the game that the chip click below restarts.
        env.clock().setNow(startTimeFor(descending, env.clock().nowMs()));
        uiClick(screen->levelSelector()->chip(7));
        QCOMPARE(game->descending(), descending);
        // L8 has 22 numbers; a descending game starts at 22.
        QCOMPARE(game->nextNumber(), descending ? 22 : 1);
        QCOMPARE(screen->hintText(),
            descending ? QString("Tap 22 next - high to low") : QString("Tap 1 next - low to high"));
        QCOMPARE(screen->noteText(), descending ? QString("Ignore letters • descend") : QString("Ignore letters"));
        if (!win) {
            // When descending, tile 1 is the wrong number, so the game fails with none cleared.
            uiClick(screen->tileFor(1));
            QCOMPARE(game->clearedCount(), 0);
            QCOMPARE(
                env.lastEventProperties("game_completed_fail").value("reason").toString(), QString("wrong_number"));
        } else {
            // Taps all 22 numbers in the game's direction.
            for (int i = 0; i < 22; ++i) uiClick(screen->tileFor(descending ? 22 - i : i + 1));
            QVERIFY(game->succeeded());
            QCOMPARE(game->clearedCount(), 22);
            QCOMPARE(screen->resultLine(), QString("22 / 22"));
        }
        QVERIFY(GameTestEnv::recorded(game));
    }

    // Resuming the application during a game deals a new board at the same level with a full countdown;
    // on the result view it changes nothing.
    void resumeDealsANewBoard()
    {
        GameTestEnv env;
        auto* screen = env.open<FocusTapGameScreen>(kGame, 2);
        QVERIFY(screen);
        FocusTapGame* game = screen->game();
        // Makes some progress first, which the resume must throw away.
        uiClick(screen->tileFor(1));
        env.advance(5'000);
        const quint64 serial = game->gameSerial();
        // Going inactive alone does not redeal; only the return to Resumed does.
        AppLifecycle::state().setValue(AppLifecycleState::Inactive);
        QCOMPARE(game->gameSerial(), serial);
        AppLifecycle::state().setValue(AppLifecycleState::Resumed);
        QCOMPARE(game->gameSerial(), serial + 1);
        QCOMPARE(game->activeLevel(), 2);
        QCOMPARE(game->nextNumber(), 1);
        // The new game starts its countdown again instead of continuing the 5 seconds already
        // spent.
        QCOMPARE(game->remainingSeconds(), 44);
        // The redealt L3 board has twelve tiles.
        QCOMPARE(screen->tileButtons().size(), 12);
        // Moves past the grace period in which a press just after the resume would only bring the
        // window back, so the next tap counts.
        env.pastActivation();
        // Five is not the next number (1), so this tap ends the game.
        uiClick(screen->tileFor(5));
        QVERIFY(game->ended());
        // Once the game has ended, a pause and resume start no new game and leave the serial
        // unchanged.
        AppLifecycle::state().setValue(AppLifecycleState::Paused);
        AppLifecycle::state().setValue(AppLifecycleState::Resumed);
        QVERIFY(game->ended());
        QCOMPARE(game->gameSerial(), serial + 1);
        QVERIFY(GameTestEnv::recorded(game));
    }
};

QTEST_MAIN(TestFocusTap)
#include "tst_focus_tap.moc"
