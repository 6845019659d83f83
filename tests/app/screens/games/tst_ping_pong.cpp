/*
 * Tests the ping-pong game on three levels: per-level constants, the pure single-tick physics
 * function `PingPongGame::step` against hand-worked cases, and the game object and its screen
 * driven by a fake clock and mouse input. The helpers `paddleFor` and `playOut` steer the paddle
 * from the ball's predicted position, so a whole game can be played to its end. The game-level
 * tests cover field measurement and resizing, tiny fields, full games with their scores and
 * recorded events, pausing, changing level mid-game and an idle start card. `GameTestEnv` supplies
 * the clock, the store and the event log that these checks read.
 */
#include "game_test_env.h"

#include "screens/games/ping_pong_game_screen.h"

#include <QPushButton>
#include <cmath>

using namespace ostrel;

namespace {

// Game key used to open the screen and to look up its high score and pushed progress.
const QString kGame = QStringLiteral("ping_pong");
using Outcome = PingPongGame::StepOutcome;

// How the test's player moves the paddle before each tick.
enum class Play {
    Centre, // under the ball: every hit at the paddle's centre
    Edge, // the ball meets the paddle at 90 % of its half width
    Away, // as far from the ball as the field allows
};

// Picks the paddle x for the coming tick from the ball's next x. Only this value decides the
// paddle position in `playOut`; the vertical mouse position is ignored.
qreal paddleFor(Play play, const PingPongGame& game)
{
    // Where the ball will be after the coming tick (walls aside).
    const qreal x = game.ballPosition().x() + game.ballVelocity().x();
    const qreal half = game.paddleWidth() / 2;
    const qreal width = game.fieldSize().width();
    switch (play) {
    case Play::Centre:
        return x;
    case Play::Edge:
        // The offset points toward the field's centre, so the paddle stays inside the field. For a
        // ball at x = 100 on L1 (half width 55), the paddle goes to 149.5 and the ball meets it at
        // f = -0.9.
        return x < width / 2 ? x + 0.9 * half : x - 0.9 * half;
    case Play::Away:
        // These positions are outside the paddle's reach, so the game clamps the paddle to the far
        // end from the ball.
        return x < width / 2 ? width : 0;
    }
    // Reached only by values outside the enum; it keeps every path returning.
    return x;
}

// Plays ticks until the game ends, moving the paddle with the mouse on the field before each one.
bool playOut(GameTestEnv& env, PingPongGameScreen* screen, Play play, int maxTicks = 20'000)
{
    // The paddle is placed before every tick, so it always sits where the ball will arrive rather
    // than where it was.
    PingPongGame* game = screen->game();
    QWidget* field = screen->field();
    // The press at half the field height starts the drag, and each later move keeps the button
    // held.
    QTest::mousePress(field, Qt::LeftButton, {}, QPoint(qRound(paddleFor(play, *game)), field->height() / 2));
    // The `maxTicks` limit stops a game that never ends from hanging the test. The caller then
    // sees `false`.
    for (int i = 0; i < maxTicks && !game->ended(); ++i) {
        QTest::mouseMove(field, QPoint(qRound(paddleFor(play, *game)), field->height() / 2));
        env.clock().advance(PingPongGame::kFrameTickMs);
    }
    // Releasing after the loop leaves no button held for the result screen that follows.
    QTest::mouseRelease(field, Qt::LeftButton, {}, QPoint(qRound(paddleFor(play, *game)), field->height() / 2));
    return game->ended();
}

} // namespace

class TestPingPong : public QObject {
    Q_OBJECT

private slots:
    // Expected constants for levels 0, 1, 5 and 7. Per level, the radius drops by 0.35 and growth
    // rises by 0.004. Both velocity components scale by the same factor, e.g. 3.4 × 1.08 = 3.672
    // and 4.2 × 1.08 = 4.536.
    void levelTable_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<qreal>("radius");
        QTest::addColumn<qreal>("growth");
        QTest::addColumn<qreal>("vx");
        QTest::addColumn<qreal>("vy");
        QTest::newRow("L1") << 0 << 12.0 << 1.015 << 3.4 << 4.2;
        QTest::newRow("L2") << 1 << 11.65 << 1.019 << 3.672 << 4.536;
        QTest::newRow("L6") << 5 << 10.25 << 1.035 << 4.964 << 6.132;
        QTest::newRow("L8") << 7 << 9.55 << 1.043 << 5.78 << 7.14;
    }

    void levelTable()
    {
        QFETCH(int, level);
        QTEST(PingPongGame::ballRadius(level), "radius");
        QTEST(PingPongGame::growthPerHit(level), "growth");
        QTEST(PingPongGame::initialVelocity(level).x(), "vx");
        QTEST(PingPongGame::initialVelocity(level).y(), "vy");
        // The sweet-spot rule holds from level index 6 (L7) on.
        QCOMPARE(PingPongGame::sweetSpotRule(level), level >= 6);
    }

    // One tick in a 400 × 400 field (the paddle's top edge at 360): walls at exactly r, the inclusive
    // catch band and paddle ends, the sweet spot at exactly 0.72, upward balls, the bottom.
    void step_data()
    {
        // All rows use a field of 400 × 400 and the paddle centre at `paddleX`. At L1 the radius
        // is 12 and the paddle half width is 55, as the paddle-end rows show.
        QTest::addColumn<int>("level");
        QTest::addColumn<QPointF>("position");
        QTest::addColumn<QPointF>("velocity");
        QTest::addColumn<qreal>("paddleX");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QPointF>("nextPosition");
        QTest::addColumn<QPointF>("nextVelocity");
        // Per-hit speed growth for levels 0, 6 and 7; `step` multiplies the caught ball's velocity
        // by it.
        const qreal g0 = 1.015;
        const qreal g6 = 1.039;
        const qreal g7 = 1.043;
        // A ball that meets the paddle at exactly -0.72 of its half width (L7: 34, L8: 30).
        const qreal l7Edge = 50 - 0.72 * 34;
        const qreal l8Edge = 50 - 0.72 * 30;
        // 15.5 - 3.5 = 12 = r, so the bounce is inclusive. The x velocity flips and the ball moves
        // from its old position with the flipped velocity: 15.5 + 3.5 = 19.
        QTest::newRow("left wall at exactly r") << 0 << QPointF(15.5, 100) << QPointF(-3.5, 4) << 200.0
                                                << Outcome::Moved << QPointF(19, 104) << QPointF(3.5, 4);
        QTest::newRow("right wall at exactly W - r") << 0 << QPointF(384.5, 100) << QPointF(3.5, 4) << 200.0
                                                     << Outcome::Moved << QPointF(381, 104) << QPointF(-3.5, 4);
        // 16 - 3.5 = 12.5 > 12, so the ball keeps its velocity and moves into the margin without
        // bouncing.
        QTest::newRow("half a pixel off the wall") << 0 << QPointF(16, 100) << QPointF(-3.5, 4) << 200.0
                                                   << Outcome::Moved << QPointF(12.5, 104) << QPointF(-3.5, 4);
        QTest::newRow("top wall at exactly r")
            << 0 << QPointF(200, 16) << QPointF(3, -4) << 200.0 << Outcome::Moved << QPointF(203, 20) << QPointF(3, 4);
        QTest::newRow("corner: both walls") << 0 << QPointF(15.5, 16) << QPointF(-3.5, -4) << 200.0 << Outcome::Moved
                                            << QPointF(19, 20) << QPointF(3.5, 4);
        // The next centre is (200, 348), so the ball's bottom at 360 touches the paddle's top. A
        // catch puts the centre at 360 - r - 1 = 347 and gives the upward speed times the growth.
        // With f = 0 the x velocity is zero.
        QTest::newRow("centre hit goes straight up, bottom at the band's top")
            << 0 << QPointF(196, 344) << QPointF(4, 4) << 200.0 << Outcome::Caught << QPointF(200, 347)
            << QPointF(0, -4 * g0);
        // The ball is caught whenever its next bottom edge falls between 360 and 376 inclusive.
        // 376.5 in the next row and 359.5 in the row after are not caught.
        QTest::newRow("bottom at the band's lower edge") << 0 << QPointF(200, 360) << QPointF(0, 4) << 200.0
                                                         << Outcome::Caught << QPointF(200, 347) << QPointF(0, -4 * g0);
        QTest::newRow("below the band") << 0 << QPointF(200, 360.5) << QPointF(0, 4) << 200.0 << Outcome::Moved
                                        << QPointF(200, 364.5) << QPointF(0, 4);
        QTest::newRow("above the band") << 0 << QPointF(200, 343.5) << QPointF(0, 4) << 200.0 << Outcome::Moved
                                        << QPointF(200, 347.5) << QPointF(0, 4);
        // The paddle end at 200 - 55 = 145 gives f = -1 and x velocity -4.8 × growth. At 144.5,
        // two rows below, the ball misses the paddle and just moves.
        QTest::newRow("left paddle end: f = -1") << 0 << QPointF(145, 344) << QPointF(0, 4) << 200.0 << Outcome::Caught
                                                 << QPointF(145, 347) << QPointF(-4.8 * g0, -4 * g0);
        QTest::newRow("right paddle end: f = +1") << 0 << QPointF(255, 344) << QPointF(0, 4) << 200.0 << Outcome::Caught
                                                  << QPointF(255, 347) << QPointF(4.8 * g0, -4 * g0);
        QTest::newRow("just beside the paddle") << 0 << QPointF(144.5, 344) << QPointF(0, 4) << 200.0 << Outcome::Moved
                                                << QPointF(144.5, 348) << QPointF(0, 4);
        // Only a downward ball is caught; an upward one passes through the band.
        QTest::newRow("an upward ball inside the band") << 0 << QPointF(200, 352) << QPointF(0, -4) << 200.0
                                                        << Outcome::Moved << QPointF(200, 348) << QPointF(0, -4);
        // The next top edge at 412 - 12 = 400 still counts as in the field. At 401, in the next
        // row, it is missed, and `step` returns the input position and velocity unchanged.
        QTest::newRow("ball touching the bottom edge")
            << 0 << QPointF(100, 408) << QPointF(0, 4) << 300.0 << Outcome::Moved << QPointF(100, 412) << QPointF(0, 4);
        QTest::newRow("whole ball below the field: missed") << 0 << QPointF(100, 409) << QPointF(0, 4) << 300.0
                                                            << Outcome::Missed << QPointF(100, 409) << QPointF(0, 4);
        // The L6 half width is 38 (238 - 200), so f = +1. The catch uses the L6 radius 10.25 and
        // growth 1.035, and L6 has no sweet-spot rule.
        QTest::newRow("L6 caught at the paddle end")
            << 5 << QPointF(238, 348) << QPointF(0, 4) << 200.0 << Outcome::Caught << QPointF(238, 360 - 10.25 - 1)
            << QPointF(4.8 * 1.035, -4 * 1.035);
        QTest::newRow("L7 at exactly 0.72: caught")
            << 6 << QPointF(l7Edge, 348) << QPointF(0, 4) << 50.0 << Outcome::Caught << QPointF(l7Edge, 360 - 9.9 - 1)
            << QPointF(-0.72 * 4.8 * g6, -4 * g6);
        // Half a pixel further out gives |f| ≈ 0.735 > 0.72. On L7 and up this ends as
        // `SweetSpotMiss`, with position and velocity unchanged.
        QTest::newRow("L7 beyond 0.72: sweet spot missed")
            << 6 << QPointF(l7Edge - 0.5, 348) << QPointF(0, 4) << 50.0 << Outcome::SweetSpotMiss
            << QPointF(l7Edge - 0.5, 348) << QPointF(0, 4);
        QTest::newRow("L8 at exactly 0.72: caught")
            << 7 << QPointF(l8Edge, 348) << QPointF(0, 4) << 50.0 << Outcome::Caught << QPointF(l8Edge, 360 - 9.55 - 1)
            << QPointF(-0.72 * 4.8 * g7, -4 * g7);
        QTest::newRow("L8 beyond 0.72: sweet spot missed")
            << 7 << QPointF(l8Edge - 0.5, 348) << QPointF(0, 4) << 50.0 << Outcome::SweetSpotMiss
            << QPointF(l8Edge - 0.5, 348) << QPointF(0, 4);
    }

    void step()
    {
        QFETCH(int, level);
        QFETCH(QPointF, position);
        QFETCH(QPointF, velocity);
        QFETCH(qreal, paddleX);
        QFETCH(QPointF, nextPosition);
        QFETCH(QPointF, nextVelocity);
        // `step` is static and pure: it takes the state and the field, so each row needs no game
        // object.
        const PingPongGame::Step s = PingPongGame::step(position, velocity, paddleX, QSizeF(400, 400), level);
        QTEST(s.outcome, "outcome");
        // Positions are compared exactly because every expected coordinate is a sum that the rows
        // reproduce. Velocities carry the growth products, so they are compared within 1e-9. The
        // failure message prints the actual velocity.
        QCOMPARE(s.position, nextPosition);
        QVERIFY2(
            std::abs(s.velocity.x() - nextVelocity.x()) < 1e-9 && std::abs(s.velocity.y() - nextVelocity.y()) < 1e-9,
            qPrintable(QStringLiteral("(%1, %2)").arg(s.velocity.x()).arg(s.velocity.y())));
    }

    // Nothing moves before the field is measured; the first measurement centres ball and paddle; a resize
    // of at most half a pixel only clamps; a larger one before the first hit centres them again with the
    // velocity kept, and after a hit only clamps the ball into the field.
    void measureAndResize()
    {
        GameTestEnv env;
        PingPongGame game(QStringLiteral("discover_tile"));
        game.startUp();
        // The level lookup at start-up runs asynchronously, so the test waits up to 10 s for it
        // before starting a round.
        QVERIFY(QTest::qWaitFor([&game]() { return game.unlockedLevelKnown(); }, 10'000));
        QCOMPARE(game.ballPosition(), PingPongGame::kPlaceholderBall);
        game.startRound();
        QVERIFY(game.ticking());
        // Ticks run, but with no measured field the ball stays at the placeholder.
        env.clock().advance(160);
        QCOMPARE(game.ballPosition(), PingPongGame::kPlaceholderBall);
        // An empty size does not count as a measurement.
        game.syncFieldSize(QSizeF(0, 0));
        QVERIFY(!game.fieldMeasured());

        game.syncFieldSize(QSizeF(400, 300));
        QVERIFY(game.fieldMeasured());
        // The first measurement centres the ball at (W / 2, 0.36 × H): 0.36 × 300 = 108.
        QCOMPARE(game.ballPosition(), QPointF(200, 108));
        QCOMPARE(game.paddleX(), 200.0);
        env.clock().advance(160);
        // 160 ms moved the ball by ten steps of the L1 velocity (3.4, 4.2).
        const QPointF moved(200 + 34, 108 + 42);
        QCOMPARE(game.ballPosition(), moved);
        // Both sides change by half a pixel, which is within the tolerance, so the ball is not
        // re-centred.
        game.syncFieldSize(QSizeF(400.5, 299.5));
        QCOMPARE(game.ballPosition(), moved);
        game.movePaddle(1'000);
        // The paddle is clamped to W minus its half width of 55.
        QCOMPARE(game.paddleX(), 400.5 - 55);
        // Half a pixel or less: the paddle is clamped to the new width, nothing is centred again.
        game.syncFieldSize(QSizeF(400.1, 299.9));
        QCOMPARE(game.paddleX(), 400.1 - 55);
        QCOMPARE(game.ballPosition(), moved);

        const QPointF velocity = game.ballVelocity();
        // A change of 100 pixels before any hit re-centres the ball at (150, 0.36 × 200 = 72) and
        // the paddle at 150. The velocity is kept.
        game.syncFieldSize(QSizeF(300, 200));
        QCOMPARE(game.ballPosition(), QPointF(150, 72));
        QCOMPARE(game.paddleX(), 150.0);
        QCOMPARE(game.ballVelocity(), velocity);

        // Play under the ball until the first hit, then shrink the field: only clamps.
        for (int i = 0; i < 500 && game.hits() == 0; ++i) {
            // Putting the paddle under the ball's current x is enough for a catch here, since its
            // x moves by at most 3.4 per tick.
            game.movePaddle(game.ballPosition().x());
            env.clock().advance(PingPongGame::kFrameTickMs);
        }
        QCOMPARE(game.hits(), 1);
        // One more tick moves the ball up from the paddle, so the resize sees a ball in flight
        // after a hit.
        env.clock().advance(PingPongGame::kFrameTickMs);
        const QPointF afterHit = game.ballPosition();
        game.syncFieldSize(QSizeF(300, 120));
        // After a hit, a resize only clamps the ball's y to at most 120 - 12 - 24 = 84 and keeps
        // its x.
        QCOMPARE(game.ballPosition(), QPointF(afterHit.x(), std::min(afterHit.y(), 120 - 12.0 - 24)));
        QVERIFY(!game.ended());
    }

    // A field narrower than the paddle and lower than the ball needs: the clamps centre paddle and ball,
    // nothing fails, and the ball falls out as a plain miss.
    void fieldSmallerThanPaddleAndBall()
    {
        GameTestEnv env;
        PingPongGame game(QStringLiteral("discover_tile"));
        game.startUp();
        QVERIFY(QTest::qWaitFor([&game]() { return game.unlockedLevelKnown(); }, 10'000));
        game.startRound();
        // The field is 50 wide, against a paddle 110 wide, so `paddleX` stays at the centre, 25,
        // whatever `movePaddle` asks for.
        game.syncFieldSize(QSizeF(50, 30));
        QCOMPARE(game.paddleX(), 25.0);
        game.movePaddle(0);
        QCOMPARE(game.paddleX(), 25.0);
        game.movePaddle(50);
        QCOMPARE(game.paddleX(), 25.0);
        // With the lower bound above the upper one, `clampInto` returns their midpoint: (12 + -6)
        // / 2 = 3. The next line is an ordinary clamp.
        QCOMPARE(PingPongGame::clampInto(7, 12, -6), 3.0);
        QCOMPARE(PingPongGame::clampInto(-4, 0, 10), 0.0);
        game.syncFieldSize(QSizeF(20, 10));
        // The field is smaller than the ball in both directions, and the clamps must still yield
        // finite coordinates.
        QVERIFY(std::isfinite(game.ballPosition().x()) && std::isfinite(game.ballPosition().y()));
        game.syncFieldSize(QSizeF(50, 30));
        // The jump from 20 × 10 exceeds half a pixel and no hit has happened, so the ball is
        // re-centred: (25, 10.8).
        QCOMPARE(game.ballPosition(), QPointF(25, 0.36 * 30));
        // The paddle is never moved, so the ball falls out of the field within 1,000 ticks.
        for (int i = 0; i < 1'000 && !game.ended(); ++i) env.clock().advance(PingPongGame::kFrameTickMs);
        QVERIFY(game.ended());
        QVERIFY(!game.succeeded());
        QVERIFY(GameTestEnv::recorded(&game));
        QCOMPARE(env.lastEventProperties("game_completed_fail").value("reason").toString(), QString("missed_paddle"));
    }

    void games_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("play");
        QTest::addColumn<bool>("won");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("hits");
        QTest::addColumn<int>("score");
        QTest::addColumn<bool>("dark");
        // A won game scores hits × 45 + 40 × (level + 1): 8 × 45 + 40 = 400 on L1 and 18 × 45 +
        // 320 = 1130 on L8. The hit counts equal each level's hit goal.
        QTest::newRow("L1 rally won") << 0 << int(Play::Centre) << true << "hit_target_reached" << 8 << 8 * 45 + 40
                                      << false;
        QTest::newRow("L8 rally won") << 7 << int(Play::Centre) << true << "hit_target_reached" << 18
                                      << 18 * 45 + 7 * 40 + 40 << true;
        // A miss with no hit still scores 40 × (level + 1): 40, 240 and 280.
        QTest::newRow("L1 missed without a hit") << 0 << int(Play::Away) << false << "missed_paddle" << 0 << 40 << true;
        QTest::newRow("L6 missed without a hit")
            << 5 << int(Play::Away) << false << "missed_paddle" << 0 << 240 << false;
        // On L6 the edge hits at 0.9 of the half width still count, because the sweet-spot rule
        // starts at L7.
        QTest::newRow("L6 edge hits still count")
            << 5 << int(Play::Edge) << true << "hit_target_reached" << 14 << 14 * 45 + 5 * 40 + 40 << false;
        // On L7 the first contact at 0.9 exceeds 0.72, so the game ends with zero hits.
        QTest::newRow("L7 edge hit ends at once")
            << 6 << int(Play::Edge) << false << "missed_sweet_spot" << 0 << 280 << true;
    }

    // Whole games on the screen: the start card, the rally with the paddle following the mouse, the end
    // and its score (failures too, 40 × (level + 1) without a hit), recorded as the high score.
    void games()
    {
        QFETCH(int, level);
        QFETCH(int, play);
        QFETCH(bool, won);
        QFETCH(QString, reason);
        QFETCH(int, hits);
        QFETCH(bool, dark);
        // `dark` is passed to the environment and to every screenshot of the row.
        GameTestEnv env(dark);
        auto* screen = env.open<PingPongGameScreen>(kGame, level);
        QVERIFY(screen);
        PingPongGame* game = screen->game();
        QCOMPARE(game->activeLevel(), level);
        QVERIFY(game->awaitingStart());
        QVERIFY(screen->startCard()->isVisibleTo(screen));
        QVERIFY(!screen->field()->isVisibleTo(screen));
        const int goal = PingPongGame::levelSpec(level).hitGoal;
        QCOMPARE(screen->progressText(), QStringLiteral("0 / %1").arg(goal));
        // Nothing moves before the start.
        env.advance(1'000);
        QVERIFY(!game->ticking());
        // Screenshots are taken only for L1 and L8, at the start card and again after 12 ticks of
        // play.
        if (level == 0 || level == 7) env.shot(QStringLiteral("ping_pong_start_L%1").arg(level + 1), dark);
        uiClick(screen->startButton());
        UiHarness::settle();
        QVERIFY(screen->field()->isVisibleTo(screen));
        // The field is measured as soon as it is shown, with the widget's own size.
        QVERIFY(game->fieldMeasured());
        const QSizeF field = game->fieldSize();
        QCOMPARE(field, QSizeF(screen->field()->size()));
        QCOMPARE(game->ballPosition(), QPointF(field.width() / 2, 0.36 * field.height()));
        QCOMPARE(game->paddleX(), field.width() / 2);
        if (level == 0 || level == 7) {
            for (int i = 0; i < 12; ++i) env.clock().advance(PingPongGame::kFrameTickMs);
            UiHarness::settle();
            env.shot(QStringLiteral("ping_pong_play_L%1").arg(level + 1), dark);
        }
        QVERIFY(playOut(env, screen, static_cast<Play>(play)));
        QCOMPARE(game->succeeded(), won);
        QVERIFY(!game->ticking());
        QCOMPARE(game->finalHits(), hits);
        QCOMPARE(game->finalHitTarget(), goal);
        if (won) {
            // The last hit leaves the ball just above the paddle.
            QCOMPARE(game->ballPosition().y(), field.height() - 40 - PingPongGame::ballRadius(level) - 1);
        }
        QVERIFY(GameTestEnv::recorded(game));
        QFETCH(int, score);
        // The final score is both stored as the high score and pushed with the progress.
        QCOMPARE(env.store()->getInt(Prefs::gameHighScoreKey(kGame)), std::optional<qint64>(score));
        QCOMPARE(env.pushedProgress(kGame).value("high_score").toInt(), score);
        const QJsonObject completed = env.lastEventProperties(won ? "game_completed_success" : "game_completed_fail");
        QCOMPARE(completed.value("reason").toString(), reason);
        QCOMPARE(completed.value("hits").toInt(), hits);
        // Events report the level counted from 1, while the test uses the 0-based index.
        QCOMPARE(completed.value("level").toInt(), level + 1);
        QCOMPARE(screen->resultLine(), QStringLiteral("%1 / %2").arg(hits).arg(goal));
        QVERIFY(screen->resultView()->isVisibleTo(screen));
        env.advance(400);
        // Edge rows take no result screenshot; only the other rows' results are captured.
        if (play != int(Play::Edge)) env.shot(won ? "ping_pong_result_success" : "ping_pong_result_fail", dark);
        // The primary button starts the level the recording chose, at its start card.
        uiClick(screen->primaryButton());
        QVERIFY(game->awaitingStart());
        // After a win the next level is offered, capped at index 7. After a failure the same level
        // is offered again.
        QCOMPARE(game->activeLevel(), won ? std::min(level + 1, 7) : level);
        QCOMPARE(game->hitTarget(), PingPongGame::levelSpec(game->activeLevel()).hitGoal);
    }

    // Going to the background freezes the ball with no timer left; coming back continues the same game.
    // On the start card and after the end, coming back starts nothing.
    void pauseAndResume()
    {
        GameTestEnv env;
        auto* screen = env.open<PingPongGameScreen>(kGame);
        QVERIFY(screen);
        PingPongGame* game = screen->game();
        // On the start card, leaving and returning starts no ticking.
        AppLifecycle::state().setValue(AppLifecycleState::Paused);
        AppLifecycle::state().setValue(AppLifecycleState::Resumed);
        QVERIFY(!game->ticking());
        QVERIFY(game->awaitingStart());
        env.pastActivation();
        uiClick(screen->startButton());
        UiHarness::settle();
        for (int i = 0; i < 5; ++i) env.clock().advance(PingPongGame::kFrameTickMs);
        // The same freeze-and-continue holds for both `Paused` and `Inactive`.
        for (AppLifecycleState away : {AppLifecycleState::Paused, AppLifecycleState::Inactive}) {
            AppLifecycle::state().setValue(away);
            QVERIFY(!game->ticking());
            const QPointF frozen = game->ballPosition();
            const QPointF velocity = game->ballVelocity();
            // Two seconds of fake time pass while away; the ball must not move.
            env.advance(2'000);
            QCOMPARE(game->ballPosition(), frozen);
            AppLifecycle::state().setValue(AppLifecycleState::Resumed);
            QVERIFY(game->ticking());
            env.clock().advance(PingPongGame::kFrameTickMs);
            // The first tick after resuming adds exactly one velocity step. After only a few ticks
            // the ball is still clear of walls and paddle, so no bounce changes that step.
            QCOMPARE(game->ballPosition(), frozen + velocity);
        }
        // The `Away` play ends the game by a miss, so the next pause and resume happen after the
        // end.
        QVERIFY(playOut(env, screen, Play::Away));
        AppLifecycle::state().setValue(AppLifecycleState::Paused);
        AppLifecycle::state().setValue(AppLifecycleState::Resumed);
        QVERIFY(!game->ticking());
        QVERIFY(GameTestEnv::recorded(game));
    }

    // Picking a level during play stops the ball and shows that level's start card; nothing is recorded.
    void levelChoiceDuringPlay()
    {
        GameTestEnv env;
        auto* screen = env.open<PingPongGameScreen>(kGame, 3);
        QVERIFY(screen);
        PingPongGame* game = screen->game();
        uiClick(screen->startButton());
        UiHarness::settle();
        for (int i = 0; i < 20; ++i) env.clock().advance(PingPongGame::kFrameTickMs);
        // Chip 1 is level index 1 (L2), whose hit goal of 9 shows as "0 / 9".
        uiClick(screen->levelSelector()->chip(1));
        QCOMPARE(game->activeLevel(), 1);
        QVERIFY(game->awaitingStart());
        QVERIFY(!game->ticking());
        QVERIFY(screen->startCard()->isVisibleTo(screen));
        QCOMPARE(screen->progressText(), QString("0 / 9"));
        // The velocity, and the ball position in the next line, are reset to the new level's start
        // values.
        QCOMPARE(game->ballVelocity(), PingPongGame::initialVelocity(1));
        const QSizeF field = game->fieldSize();
        QCOMPARE(game->ballPosition(), QPointF(field.width() / 2, 0.36 * field.height()));
        // An abandoned game leaves no recording pending and no fail event.
        QCOMPARE(game->recordingsPending(), 0);
        QVERIFY(env.events("game_completed_fail").isEmpty());
    }

    // Shown and untouched on its start card, the screen paints nothing and runs no timer.
    void untouchedStartCardStaysStill()
    {
        GameTestEnv env;
        auto* screen = env.open<PingPongGameScreen>(kGame);
        QVERIFY(screen);
        // `paintedWhileUntouched` returns whatever was painted while the screen sat idle. The
        // failure message lists those items.
        const QStringList painted = env.paintedWhileUntouched(screen);
        QVERIFY2(painted.isEmpty(), qPrintable(painted.join(", ")));
        QCOMPARE(env.clock().pendingTimers(), 0);
    }
};

QTEST_MAIN(TestPingPong)
#include "tst_ping_pong.moc"
