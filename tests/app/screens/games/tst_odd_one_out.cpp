/*
 * Tests the odd-one-out colour game three ways: through the dealing and colour functions of
 * OddOneOutGame, through the tile border rule of ColorSwatch, and through whole games played on
 * OddOneOutGameScreen inside a GameTestEnv. Each data-driven slot has a matching *_data table, and
 * the slot fetches that table's columns by name. Dealing is checked by running two SeededRandom
 * generators with the same seed side by side, so the two must deal identical rounds. The screen
 * tests read the game's odd index and colours back and compare them with the painted tiles before
 * each tap.
 */
#include "game_test_env.h"

#include "screens/games/odd_one_out_game_screen.h"
#include "theme/app_theme.h"
#include "widgets/app_style.h"
#include "widgets/color_swatch.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QSet>
#include <cmath>

using namespace ostrel;

namespace {

const QString kGame = QStringLiteral("odd_one_out");
using Variant = OddOneOutGame::Variant;

// Picks a tile that is not the odd one by stepping one place past it and wrapping round, so an odd
// index of 15 in a 4 × 4 grid gives 0; this needs a grid of at least two tiles.
int wrongTile(const OddOneOutGame* game)
{
    return (game->oddIndex() + 1) % game->tileCount();
}

} // namespace

class TestOddOneOut : public QObject {
    Q_OBJECT

private slots:
    // Each level index is paired with the variants it may deal: L1 to L4 deal only lightness, L5
    // and L6 add saturation, and L7 and L8 add hue.
    void deals_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QList<Variant>>("variants");
        const QList<Variant> l{Variant::Lightness};
        const QList<Variant> ls{Variant::Lightness, Variant::Saturation};
        const QList<Variant> lsh{Variant::Lightness, Variant::Saturation, Variant::Hue};
        const QList<QList<Variant>> byLevel{l, l, l, l, ls, ls, lsh, lsh};
        for (int level = 0; level < 8; ++level)
            QTest::newRow(qPrintable(QStringLiteral("L%1").arg(level + 1))) << level << byLevel[level];
    }

    // Over many rounds: exactly the level's variants occur, the base colour stays in its ranges, the odd
    // colour differs from it in the variant's property alone by the level's step (or up to a clamp), and
    // the odd tile lies anywhere in the grid. Equal seeds deal equal rounds.
    void deals()
    {
        QFETCH(int, level);
        QFETCH(QList<Variant>, variants);
        const OddOneOutGame::LevelSpec& spec = OddOneOutGame::levelSpec(level);
        // Both generators get the same level-dependent seed, so the twin's deals must match the
        // main one round for round; this checks determinism without fixing any particular colour.
        SeededRandom random(1'760'000'000'000 + level);
        SeededRandom twin(1'760'000'000'000 + level);
        QSet<int> seen;
        QSet<int> indices;
        // The set comparisons after the loop rely on 400 rounds being enough for every variant of
        // the level and every grid position to appear.
        for (int i = 0; i < 400; ++i) {
            const OddOneOutGame::Round round = OddOneOutGame::dealRound(random, level);
            const OddOneOutGame::Round again = OddOneOutGame::dealRound(twin, level);
            QCOMPARE(again.oddIndex, round.oddIndex);
            QCOMPARE(again.base.h, round.base.h);
            seen << int(round.variant);
            indices << round.oddIndex;
            QVERIFY(round.base.h >= 0 && round.base.h < 360);
            QVERIFY(round.base.s >= 0.55 && round.base.s < 0.73);
            QVERIFY(round.base.l >= 0.5 && round.base.l < 0.6);
            const double dh = std::abs(round.odd.h - round.base.h);
            const double ds = std::abs(round.odd.s - round.base.s);
            const double dl = std::abs(round.odd.l - round.base.l);
            switch (round.variant) {
            case Variant::Lightness:
                QVERIFY(dh == 0 && ds == 0 && dl > 0 && dl <= spec.difference + 1e-12);
                // A step smaller than the level's difference is accepted only when the odd
                // lightness sits at a clamp, 0.18 or 0.84; the saturation case below treats 0.2
                // and 0.92 the same way.
                QVERIFY(dl >= spec.difference - 1e-12 || round.odd.l == 0.18 || round.odd.l == 0.84);
                break;
            case Variant::Saturation:
                QVERIFY(dh == 0 && dl == 0 && ds > 0 && ds <= spec.difference + 1e-12);
                QVERIFY(ds >= spec.difference - 1e-12 || round.odd.s == 0.2 || round.odd.s == 0.92);
                break;
            case Variant::Hue:
                QVERIFY(ds == 0 && dl == 0);
                // Hue distance is measured round the circle: a base of 358° and an odd hue of 4°
                // give dh = 354, and min(354, 6) = 6.
                QVERIFY(std::abs(std::min(dh, 360 - dh) - 6) < 1e-9);
                break;
            }
            // Even after clamping, the two colours as converted for the screen must differ.
            QVERIFY(OddOneOutGame::toColor(round.odd) != OddOneOutGame::toColor(round.base));
        }
        QSet<int> expected;
        for (Variant v : variants) expected << int(v);
        QCOMPARE(seen, expected);
        // Each cell of the gridSize × gridSize grid must have been chosen as the odd index at
        // least once.
        QCOMPARE(indices.size(), spec.gridSize * spec.gridSize);
    }

    void hueWrap_data()
    {
        QTest::addColumn<double>("baseHue");
        QTest::addColumn<bool>("up");
        QTest::addColumn<double>("oddHue");
        // The rows cover wrapping downward below 0°, wrapping upward past 360° (355° + 6° = 361°
        // becomes 1°), and a middle hue with no wrap.
        QTest::newRow("2° down wraps to 356°") << 2.0 << false << 356.0;
        QTest::newRow("0° down wraps to 354°") << 0.0 << false << 354.0;
        QTest::newRow("358° up wraps to 4°") << 358.0 << true << 4.0;
        QTest::newRow("355° up stays below 360°") << 355.0 << true << 1.0;
        QTest::newRow("180° up") << 180.0 << true << 186.0;
    }

    // The hue shift goes round the colour circle at both ends, so the odd tile always differs by 6°.
    void hueWrap()
    {
        QFETCH(double, baseHue);
        QFETCH(bool, up);
        QFETCH(double, oddHue);
        // Level indices 6 and 7 are the ones whose deals include the hue variant, and both must
        // wrap the same way.
        for (int level : {6, 7}) {
            const OddOneOutGame::Hsl base{baseHue, 0.6, 0.55};
            const OddOneOutGame::Hsl odd = OddOneOutGame::oddOf(base, Variant::Hue, up, level);
            QVERIFY2(std::abs(odd.h - oddHue) < 1e-9, qPrintable(QString::number(odd.h)));
            QCOMPARE(odd.s, base.s);
            QCOMPARE(odd.l, base.l);
            QVERIFY(OddOneOutGame::toColor(odd) != OddOneOutGame::toColor(base));
        }
    }

    void tileBorders_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<bool>("dark");
        QTest::newRow("black") << QColor(Qt::black) << true;
        QTest::newRow("white") << QColor(Qt::white) << false;
        QTest::newRow("deep blue") << QColor(0x1A, 0x23, 0x7E) << true;
        QTest::newRow("amber") << QColor(0xFF, 0xC1, 0x07) << false;
        // The two greys differ by one step per channel and land on opposite sides of isDark's
        // threshold, which pins down where that boundary lies.
        QTest::newRow("mid grey just light") << QColor(0x76, 0x76, 0x76) << false;
        QTest::newRow("mid grey just dark") << QColor(0x75, 0x75, 0x75) << true;
    }

    // Dark tiles get a white border, light ones the on-surface colour, both at 18 %.
    void tileBorders()
    {
        QFETCH(QColor, color);
        QFETCH(bool, dark);
        UiHarness ui;
        // A fixed theme is applied so that the light-tile ink compared below is the mono scheme's
        // onSurface colour.
        ui.applyTheme(QStringLiteral("mono"), false);
        QCOMPARE(ColorSwatch::isDark(color), dark);
        const QColor border = ColorSwatch::borderFor(color);
        QVERIFY(std::abs(border.alphaF() - 0.18) < 0.001);
        const QColor ink = dark ? QColor(Qt::white) : AppTheme::current().colorScheme.onSurface;
        // rgb() drops alpha, so this compares only the ink colour; the 18 % alpha is checked
        // separately above.
        QCOMPARE(border.rgb(), ink.rgb());
    }

    void games_data()
    {
        GameTestEnv::addRoundGameColumns();
        // The scores follow the formula given above: L1 won is 4 × 150 + 28 × 1 = 628, L4 wrong in
        // round 3 is 2 × 150 + 28 × 4 = 412, L8 won is 8 × 150 + 28 × 8 = 1424, and a wrong first
        // tap on L1 scores only 28.
        QTest::newRow("L1 won") << 0 << 0 << 628 << 1 << false;
        QTest::newRow("L4 wrong in round 3") << 3 << 3 << 412 << 0 << true;
        QTest::newRow("L8 won") << 7 << 0 << 1424 << 8 << true;
        QTest::newRow("L1 wrong at once") << 0 << 1 << 28 << 0 << true;
        QTest::newRow("L7 wrong in round 2") << 6 << 2 << 150 + 196 << 0 << false;
    }

    // Whole games through the grid: the rounds, a win or a wrong tile, the score (rounds done × 150 +
    // 28 × (level + 1)), the stars and the finished view.
    void games()
    {
        QFETCH(int, level);
        QFETCH(int, wrongInRound);
        QFETCH(bool, dark);
        GameTestEnv env(dark);
        auto* screen = env.open<OddOneOutGameScreen>(kGame, level);
        QVERIFY(screen);
        OddOneOutGame* game = screen->game();
        const OddOneOutGame::LevelSpec& spec = OddOneOutGame::levelSpec(level);
        QCOMPARE(game->activeLevel(), level);
        QCOMPARE(screen->tileCount(), spec.gridSize * spec.gridSize);
        // Even on the largest grid, each tile side must be at least twelve spacing steps.
        QVERIFY(screen->tileSide() >= Space::steps(12));
        QCOMPARE(screen->roundText(), QStringLiteral("1 / %1").arg(spec.rounds));
        const QString grid = QStringLiteral("%1x%1").arg(spec.gridSize);
        env.advance(400);
        env.shot(QStringLiteral("odd_one_out_play_") + grid, dark);
        for (int round = 1; round <= spec.rounds; ++round) {
            QCOMPARE(game->round(), round);
            // Before each tap the painted tiles must match the game: the odd index shows oddColor
            // and wrongTile's index shows baseColor.
            QCOMPARE(static_cast<ColorSwatch*>(screen->tile(game->oddIndex()))->color(), game->oddColor());
            QCOMPARE(static_cast<ColorSwatch*>(screen->tile(wrongTile(game)))->color(), game->baseColor());
            // A wrongInRound of 0 never equals a round number, so that row taps correctly in every
            // round and wins.
            if (round == wrongInRound) {
                uiClick(screen->tile(wrongTile(game)));
                break;
            }
            uiClick(screen->tile(game->oddIndex()));
        }
        QVERIFY(game->ended());
        QCOMPARE(game->succeeded(), wrongInRound == 0);
        // Taps after the end change nothing.
        game->onTapTile(game->oddIndex());
        game->onTapTile(wrongTile(game));
        // Exactly one completion event must exist even though two more taps came after the end.
        QCOMPARE(env.events(wrongInRound == 0 ? "game_completed_success" : "game_completed_fail").size(), 1);
        const int done = game->roundsDone();
        // A loss in round r leaves r − 1 rounds done, so a wrong tap in round 3 counts 2.
        QCOMPARE(done, wrongInRound == 0 ? spec.rounds : wrongInRound - 1);
        QFETCH(int, score);
        QFETCH(int, stars);
        env.checkRoundsEnd(screen, spec.rounds, done, QStringLiteral("wrong_tile"), score, stars);
        if (QTest::currentTestFailed()) return;
        // Result screenshots are taken only for the L1 and L4 rows.
        if (level == 0 || level == 3) {
            env.advance(400);
            env.shot(wrongInRound == 0 ? "odd_one_out_result_success" : "odd_one_out_result_fail", dark);
        }
    }

    // Choosing a level mid-game discards the round and starts that level at round 1; untouched, the grid
    // paints nothing and runs no timer.
    void levelChoiceAndStillness()
    {
        GameTestEnv env;
        auto* screen = env.open<OddOneOutGameScreen>(kGame, 6);
        QVERIFY(screen);
        OddOneOutGame* game = screen->game();
        // Two correct taps on L7 finish rounds 1 and 2, so the game stands at round 3 when the
        // level changes.
        uiClick(screen->tile(game->oddIndex()));
        uiClick(screen->tile(game->oddIndex()));
        QCOMPARE(game->round(), 3);
        uiClick(screen->levelSelector()->chip(3));
        QCOMPARE(game->activeLevel(), 3);
        QCOMPARE(game->round(), 1);
        // Chip 3 selects L4, which has a 4 × 4 grid of 16 tiles and 5 rounds.
        QCOMPARE(screen->tileCount(), 16);
        QCOMPARE(screen->roundText(), QString("1 / 5"));
        // The abandoned game must not be reported as a failure.
        QVERIFY(env.events("game_completed_fail").isEmpty());
        const QStringList painted = env.paintedWhileUntouched(screen);
        QVERIFY2(painted.isEmpty(), qPrintable(painted.join(", ")));
        // With no timers pending, the idle grid has nothing scheduled.
        QCOMPARE(env.clock().pendingTimers(), 0);
    }
};

QTEST_MAIN(TestOddOneOut)
#include "tst_odd_one_out.moc"
