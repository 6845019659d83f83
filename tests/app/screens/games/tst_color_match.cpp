/*
 * Checks the colour match game: the pure helpers that pick the tile columns, the tile aspect and
 * each round's options are driven by data tables, then whole games are played in a GameTestEnv
 * window by clicking option buttons. Levels where the target stays shown and preview levels where
 * it is shown, hidden and recalled are both played. Each finished game is checked for its score,
 * stars, stored high score, completion event and result line, with screenshots taken along the
 * way. The last test checks that choosing a level ends a running preview and that an idle screen
 * paints nothing and leaves no timer pending.
 */
#include "game_test_env.h"

#include "screens/games/color_match_game_screen.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QSet>

using namespace ostrel;

namespace {

const QString kGame = QStringLiteral("color_match");

// Returns the first offered colour that is not the target, for a deliberate miss; if every option
// equals the target it returns an invalid QColor, which matches no option button.
QColor wrongColor(const ColorMatchGame* game)
{
    for (const QColor& c : game->options())
        if (c != game->target()) return c;
    return {};
}

} // namespace

class TestColorMatch : public QObject {
    Q_OBJECT

private slots:
    void columns_data()
    {
        QTest::addColumn<int>("options");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("columns");
        // The rows sit on either side of each width at which the column count changes: five
        // options get 3 columns from 260 up and 2 below it, seven get 4 from 300 up and 3 below
        // it.
        QTest::newRow("4 options, wide") << 4 << 760.0 << 2;
        QTest::newRow("5 options at 260") << 5 << 260.0 << 3;
        QTest::newRow("5 options below 260") << 5 << 259.5 << 2;
        QTest::newRow("6 options at 300") << 6 << 300.0 << 3;
        QTest::newRow("7 options at 300") << 7 << 300.0 << 4;
        QTest::newRow("7 options below 300") << 7 << 299.0 << 3;
        QTest::newRow("8 options below 260") << 8 << 250.0 << 2;
        QTest::newRow("8 options, wide") << 8 << 760.0 << 4;
    }

    void columns()
    {
        QFETCH(int, options);
        QFETCH(qreal, width);
        QTEST(ColorMatchGame::columnsFor(options, width), "columns");
    }

    void aspect_data()
    {
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("columns");
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("height");
        QTest::addColumn<qreal>("aspect");
        // Two columns of 145, two rows of 145: square.
        QTest::newRow("rows fill the height") << 4 << 2 << 300.0 << 300.0 << 1.0;
        // The expected values bound the aspect to 0.72 to 1.15, so a very tall or very short room
        // only reaches the nearer limit.
        QTest::newRow("tall room: clamped at 0.72") << 4 << 2 << 300.0 << 1'000.0 << 0.72;
        QTest::newRow("short room: clamped at 1.15") << 4 << 2 << 300.0 << 100.0 << 1.15;
        // Three columns of 80 over two rows of 80.
        QTest::newRow("5 options in 3 columns") << 5 << 3 << 260.0 << 170.0 << 1.0;
    }

    void aspect()
    {
        QFETCH(int, options);
        QFETCH(int, columns);
        QFETCH(qreal, width);
        QFETCH(qreal, height);
        QTEST(ColorMatchGame::tileAspect(options, columns, width, height), "aspect");
    }

    void deals_data()
    {
        QTest::addColumn<int>("level");
        for (int level = 0; level < 8; ++level)
            QTest::newRow(qPrintable(QStringLiteral("L%1").arg(level + 1))) << level;
    }

    // A round's options are distinct palette colours, as many as the level offers; the target is one of
    // them; over many rounds every palette colour is offered and is the target; equal seeds deal alike.
    void deals()
    {
        QFETCH(int, level);
        const int n = ColorMatchGame::levelSpec(level).options;
        // Two generators with the same seed must deal identical rounds; adding the level gives
        // each level its own seed.
        SeededRandom random(1'760'000'000'000 + level);
        SeededRandom twin(1'760'000'000'000 + level);
        QSet<QRgb> offered;
        QSet<QRgb> targets;
        // Three hundred rounds must be enough for both sets to cover the whole palette, as the two
        // checks after the loop require.
        for (int i = 0; i < 300; ++i) {
            const ColorMatchGame::Round round = ColorMatchGame::dealRound(random, level);
            const ColorMatchGame::Round again = ColorMatchGame::dealRound(twin, level);
            QCOMPARE(again.options, round.options);
            QCOMPARE(again.targetIndex, round.targetIndex);
            QCOMPARE(round.options.size(), n);
            QSet<QRgb> distinct;
            for (const QColor& c : round.options) {
                QVERIFY(ColorMatchGame::palette().contains(c));
                distinct << c.rgb();
                offered << c.rgb();
            }
            QCOMPARE(distinct.size(), n);
            QVERIFY(round.targetIndex >= 0 && round.targetIndex < n);
            targets << round.options[round.targetIndex].rgb();
        }
        // Eight is the palette size every level must reach, including levels that offer fewer
        // options per round.
        QCOMPARE(offered.size(), 8);
        QCOMPARE(targets.size(), 8);
    }

    void games_data()
    {
        GameTestEnv::addRoundGameColumns();
        // Scores follow the formula in the comment below: L1 won is 5 rounds × 145 + 28 × 1 = 753;
        // L3 failing in round 4 clears 3 rounds, 3 × 145 + 28 × 3 = 519; L4 won is 6 × 145 + 4 ×
        // 28 = 982.
        QTest::newRow("L1 won") << 0 << 0 << 753 << 1 << false;
        QTest::newRow("L3 wrong in round 4") << 2 << 4 << 519 << 0 << true;
        QTest::newRow("L4 won") << 3 << 0 << 6 * 145 + 4 * 28 << 4 << true;
    }

    // Levels without a preview: the target stays shown with "Match the target color"; the rounds, a win or
    // a wrong colour, the score (rounds done × 145 + 28 × (level + 1)) and the finished view.
    void games()
    {
        QFETCH(int, level);
        QFETCH(int, wrongInRound);
        QFETCH(bool, dark);
        GameTestEnv env(dark);
        auto* screen = env.open<ColorMatchGameScreen>(kGame, level);
        QVERIFY(screen);
        ColorMatchGame* game = screen->game();
        const ColorMatchGame::LevelSpec& spec = ColorMatchGame::levelSpec(level);
        QCOMPARE(game->activeLevel(), level);
        QCOMPARE(screen->captionText(), QString("Match the target color"));
        QVERIFY(screen->swatchShowsTarget());
        QVERIFY(!game->previewRunning());
        // At this window width, levels with five or more options lay out in 3 columns and the rest
        // in 2.
        QCOMPARE(screen->columns(), spec.options >= 5 ? 3 : 2);
        env.advance(400);
        if (level == 0) env.shot("color_match_play", dark);
        for (int round = 1; round <= spec.rounds; ++round) {
            QCOMPARE(screen->roundText(), QStringLiteral("%1 / %2").arg(round).arg(spec.rounds));
            // Rounds count from 1, so a wrongInRound of 0 never matches and every round is
            // answered correctly.
            if (round == wrongInRound) {
                uiClick(screen->optionFor(wrongColor(game)));
                break;
            }
            uiClick(screen->optionFor(game->target()));
        }
        QVERIFY(game->ended());
        QCOMPARE(game->succeeded(), wrongInRound == 0);
        // A miss in round r leaves r − 1 rounds cleared, for example 3 for a miss in round 4.
        const int done = wrongInRound == 0 ? spec.rounds : wrongInRound - 1;
        QCOMPARE(game->roundsDone(), done);
        QFETCH(int, score);
        QFETCH(int, stars);
        env.checkRoundsEnd(screen, spec.rounds, done, QStringLiteral("wrong_color"), score, stars);
        // Stops before the screenshot when the end checks have already failed.
        if (QTest::currentTestFailed()) return;
        env.advance(400);
        // Result screenshots are taken only for L1 to L3.
        if (level < 3) env.shot(wrongInRound == 0 ? "color_match_result_success" : "color_match_result_fail", dark);
    }

    void preview_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("previewMs");
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("dark");
        QTest::newRow("L5") << 4 << 1000 << 3 << false;
        QTest::newRow("L8") << 7 << 680 << 4 << true;
    }

    // From L5 each round opens with a preview ("Memorize the target") in which taps do nothing, then the
    // swatch shows a question mark ("Pick from memory") and the right option can be picked; the next round
    // previews again. Winning the level takes every round.
    void preview()
    {
        QFETCH(int, level);
        QFETCH(int, previewMs);
        QFETCH(bool, dark);
        GameTestEnv env(dark);
        auto* screen = env.open<ColorMatchGameScreen>(kGame, level);
        QVERIFY(screen);
        ColorMatchGame* game = screen->game();
        QTEST(screen->columns(), "columns");
        QCOMPARE(game->options().size(), ColorMatchGame::levelSpec(level).options);
        const int rounds = ColorMatchGame::levelSpec(level).rounds;
        for (int round = 1; round <= rounds; ++round) {
            QVERIFY(game->inPreview());
            QCOMPARE(screen->captionText(), QString("Memorize the target"));
            QVERIFY(screen->swatchShowsTarget());
            if (round == 1) {
                env.clock().advance(200);
                UiHarness::settle();
                env.shot("color_match_preview", dark);
            }
            // Stops 1 ms before the preview ends (round 1 has already used 200 ms, so for L5 that
            // is 200 + 799 = 999 ms of 1000), which makes the two taps below land at the last
            // moment of the preview.
            env.clock().advance(previewMs - (round == 1 ? 201 : 1));
            // Neither the right nor a wrong colour counts during the preview.
            uiClick(screen->optionFor(wrongColor(game)));
            uiClick(screen->optionFor(game->target()));
            QVERIFY(!game->ended());
            // The ignored taps left the game in the same round.
            QCOMPARE(game->round(), round);
            // This last millisecond ends the preview and hides the target.
            env.clock().advance(1);
            QVERIFY(game->targetHidden());
            QVERIFY(!screen->swatchShowsTarget());
            QCOMPARE(screen->captionText(), QString("Pick from memory"));
            if (round == 1) {
                UiHarness::settle();
                env.shot("color_match_recall", dark);
            }
            // A correct pick moves to the next round, which starts with a new preview.
            uiClick(screen->optionFor(game->target()));
        }
        QVERIFY(game->succeeded());
        QVERIFY(!game->previewRunning());
        QVERIFY(GameTestEnv::recorded(game));
        // The stored high score must equal ColorMatchGame::score for all rounds cleared at this
        // level.
        QCOMPARE(env.store()->getInt(Prefs::gameHighScoreKey(kGame)),
            std::optional<qint64>(ColorMatchGame::score(rounds, level)));
    }

    // Choosing a level during a preview cancels it and starts that level at round 1; untouched, a level
    // without a preview paints nothing and runs no timer.
    void levelChoiceDuringPreview()
    {
        GameTestEnv env;
        // Index 4 is L5, the first level with a preview, so a preview is running as soon as the
        // game opens.
        auto* screen = env.open<ColorMatchGameScreen>(kGame, 4);
        QVERIFY(screen);
        ColorMatchGame* game = screen->game();
        QVERIFY(game->previewRunning());
        // Half of L5's 1000 ms preview has passed when the level is changed.
        env.clock().advance(500);
        uiClick(screen->levelSelector()->chip(1));
        QCOMPARE(game->activeLevel(), 1);
        QCOMPARE(game->round(), 1);
        QVERIFY(!game->previewRunning());
        QVERIFY(!game->targetHidden());
        QCOMPARE(screen->captionText(), QString("Match the target color"));
        // L2 deals four options per round.
        QCOMPARE(game->options().size(), 4);
        // Well past the point where the cancelled preview would have hidden the target, it is
        // still shown.
        env.clock().advance(2'000);
        QVERIFY(!game->targetHidden());
        const QStringList painted = env.paintedWhileUntouched(screen);
        QVERIFY2(painted.isEmpty(), qPrintable(painted.join(", ")));
        // Nothing is left scheduled on the test clock once the screen is idle.
        QCOMPARE(env.clock().pendingTimers(), 0);
    }
};

QTEST_MAIN(TestColorMatch)
#include "tst_color_match.moc"
