#include "game_test_env.h"

#include "screens/games/reaction_tap_game_screen.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/activation_press_guard.h"

#include <QAbstractButton>
#include <QPushButton>

using namespace ostrel;

namespace {

const QString kGame = QStringLiteral("reaction_tap");
using Phase = ReactionTapGame::Phase;

// Lets the waiting phase run out, to the millisecond the cue shows; false when no cue came within the
// longest wait.
bool waitForCue(GameTestEnv& env, ReactionTapGame* game)
{
    for (int i = 0; i < 4'000 && game->phase() == Phase::Waiting; ++i) {
        if (game->pendingTimers() != 1) return false;
        env.clock().advance(1);
    }
    return game->phase() == Phase::Ready || game->phase() == Phase::FalseCue;
}

// Deals games at `level` from seeds 1, 2, ... until the first cue is a green one with the rule shift as
// asked; the game is then waiting for the tap.
bool dealGreenCue(GameTestEnv& env, ReactionTapGame* game, int level, bool shift)
{
    for (qint64 seed = 1; seed < 2'000; ++seed) {
        game->reseed(seed);
        game->chooseLevel(level);
        if (!waitForCue(env, game)) return false;
        if (game->phase() == Phase::Ready && game->oppositeRule() == shift) return true;
    }
    return false;
}

} // namespace

class TestReactionTap : public QObject {
    Q_OBJECT

private slots:
    void averages_data()
    {
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<int>("level");
        QTest::addColumn<qint64>("average");
        QTest::addColumn<qint64>("score");
        QTest::newRow("none") << QList<qint64>{} << 0 << qint64(0) << qint64(1200 + 30);
        QTest::newRow("half rounds up") << QList<qint64>{300, 301} << 2 << qint64(301) << qint64(440 + 899 + 90);
        QTest::newRow("below half rounds down")
            << QList<qint64>{300, 300, 301} << 7 << qint64(300) << qint64(660 + 900 + 240);
        QTest::newRow("slower than 1200 ms adds nothing")
            << QList<qint64>{1300} << 0 << qint64(1300) << qint64(220 + 30);
    }

    void averages()
    {
        QFETCH(QList<qint64>, times);
        QFETCH(int, level);
        QTEST(ReactionTapGame::averageMs(times), "average");
        QTEST(ReactionTapGame::score(times, level), "score");
    }

    void earlyTap_data()
    {
        QTest::addColumn<int>("level");
        for (int level = 0; level < 8; ++level)
            QTest::newRow(qPrintable(QStringLiteral("L%1").arg(level + 1))) << level;
    }

    // A tap while waiting fails at every level, also in the first round right after the screen opens, and
    // scores the full speed part: 1200 + 30 × (level + 1), with no average in the event.
    void earlyTap()
    {
        QFETCH(int, level);
        const bool dark = level % 2 == 1;
        GameTestEnv env(dark);
        auto* screen = env.open<ReactionTapGameScreen>(kGame, level);
        QVERIFY(screen);
        ReactionTapGame* game = screen->game();
        QCOMPARE(game->activeLevel(), level);
        QCOMPARE(game->phase(), Phase::Waiting);
        QCOMPARE(game->currentRound(), 1);
        QCOMPARE(screen->visibleCircles(), level < 2 ? 1 : 2);
        QCOMPARE(screen->roundText(), QStringLiteral("1 / %1").arg(ReactionTapGame::levelSpec(level).rounds));
        QCOMPARE(screen->hintText(),
            level < 2       ? QString("Wait for green, ignore red")
                : level < 5 ? QString("Wait for the cue, then tap the correct side")
                            : QString("Watch the color, side, and rule before reacting"));
        QVERIFY(screen->ruleText().isEmpty());
        if (level == 0 || level == 7) {
            env.advance(300);
            env.shot(QStringLiteral("reaction_tap_waiting_L%1").arg(level + 1), dark);
        }
        uiClick(screen->circle(level < 2 ? 0 : 1));
        QVERIFY(game->ended());
        QVERIFY(!game->succeeded());
        QCOMPARE(game->pendingTimers(), 0);
        QVERIFY(GameTestEnv::recorded(game));
        const qint64 score = 1200 + 30 * (level + 1);
        QCOMPARE(env.store()->getInt(Prefs::gameHighScoreKey(kGame)), std::optional<qint64>(score));
        const QJsonObject completed = env.lastEventProperties("game_completed_fail");
        QCOMPARE(completed.value("reason").toString(), QString("early_tap"));
        QCOMPARE(completed.value("rounds_completed").toInt(), 0);
        QVERIFY(completed.contains("average_ms"));
        QVERIFY(completed.value("average_ms").isNull());
        QCOMPARE(screen->resultLine(), QStringLiteral("0 / %1").arg(ReactionTapGame::levelSpec(level).rounds));
    }

    void allNoGoRounds_data()
    {
        QTest::addColumn<int>("level");
        QTest::newRow("L2") << 1;
        QTest::newRow("L4") << 3;
    }

    // Red cues left alone count as rounds without a reaction time: a game of only red cues succeeds with
    // n = 0, shows 0ms and scores 1200 + 30 × (level + 1).
    void allNoGoRounds()
    {
        QFETCH(int, level);
        GameTestEnv env;
        auto* screen = env.open<ReactionTapGameScreen>(kGame, level);
        QVERIFY(screen);
        ReactionTapGame* game = screen->game();
        bool found = false;
        for (qint64 seed = 1; seed < 5'000 && !found; ++seed) {
            game->reseed(seed);
            game->chooseLevel(level);
            while (!game->ended()) {
                if (!waitForCue(env, game)) QFAIL("no cue came");
                if (game->phase() == Phase::Ready) break;
                QCOMPARE(screen->hintText(),
                    level < 2 ? QString("Red means do not tap")
                              : QStringLiteral("RED ON %1 - DO NOT TAP")
                                    .arg(game->cueSide() == 0 ? QString("Left") : QString("Right")));
                QCOMPARE(game->pendingTimers(), 1);
                const int round = game->currentRound();
                env.clock().advance(ReactionTapGame::levelSpec(level).noGoWindowMs - 1);
                QCOMPARE(game->phase(), Phase::FalseCue);
                env.clock().advance(1);
                QVERIFY(game->ended() || game->currentRound() == round + 1);
            }
            found = game->ended();
        }
        QVERIFY(found);
        QVERIFY(game->succeeded());
        QCOMPARE(game->roundsCompleted(), ReactionTapGame::levelSpec(level).rounds);
        QVERIFY(game->reactionTimesMs().isEmpty());
        QCOMPARE(screen->resultLine(), QString("0ms"));
        QVERIFY(GameTestEnv::recorded(game));
        const qint64 score = 1200 + 30 * (level + 1);
        QCOMPARE(env.store()->getInt(Prefs::gameHighScoreKey(kGame)), std::optional<qint64>(score));
        const QJsonObject completed = env.lastEventProperties("game_completed_success");
        QCOMPARE(completed.value("reason").toString(), QString("all_rounds_completed"));
        QVERIFY(completed.value("average_ms").isNull());
    }

    void sides_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<bool>("tapGreen"); // else the other circle
        QTest::addColumn<bool>("correct");
        QTest::addColumn<bool>("dark");
        QTest::newRow("L3 green side") << 2 << false << true << true << false;
        QTest::newRow("L3 other side: wrong side") << 2 << false << false << false << true;
        QTest::newRow("L6 rule shift, opposite side") << 5 << true << false << true << true;
        QTest::newRow("L6 rule shift, green side: wrong side") << 5 << true << true << false << false;
        QTest::newRow("L8 no shift, green side") << 7 << false << true << true << true;
    }

    // From L3 a green cue is answered on its side; under a rule shift (L6 and up) on the opposite one. The
    // circles, the banner and the hint say which.
    void sides()
    {
        QFETCH(int, level);
        QFETCH(bool, shift);
        QFETCH(bool, tapGreen);
        QFETCH(bool, correct);
        QFETCH(bool, dark);
        GameTestEnv env(dark);
        auto* screen = env.open<ReactionTapGameScreen>(kGame, level);
        QVERIFY(screen);
        ReactionTapGame* game = screen->game();
        QVERIFY(dealGreenCue(env, game, level, shift));
        const int green = game->cueSide();
        const int lane = shift ? 1 - green : green;
        QCOMPARE(game->laneToTap(), lane);
        const QString sides[] = {"Left", "Right"};
        QCOMPARE(screen->ruleText(),
            shift ? QString("RULE SHIFT: TAP THE OPPOSITE SIDE") : QString("RULE: TAP THE SAME SIDE AS GREEN"));
        QCOMPARE(screen->hintText(), QStringLiteral("GREEN SHOWED ON %1 - TAP %2").arg(sides[green], sides[lane]));
        QCOMPARE(screen->circleLabel(lane), QStringLiteral("TAP ") + sides[lane].toUpper());
        QCOMPARE(screen->circleLabel(1 - lane), sides[1 - lane].toUpper());
        env.advance(200);
        env.shot(shift ? QStringLiteral("reaction_tap_ready_rule_shift") : QStringLiteral("reaction_tap_ready"), dark);
        env.clock().advance(120);
        uiClick(screen->circle(tapGreen ? green : 1 - green));
        if (correct) {
            QVERIFY(!game->ended());
            QCOMPARE(game->reactionTimesMs(), QList<qint64>{320});
            QCOMPARE(game->currentRound(), 2);
            QCOMPARE(game->phase(), Phase::Waiting);
            QCOMPARE(game->pendingTimers(), 1);
            return;
        }
        QVERIFY(game->ended());
        QVERIFY(GameTestEnv::recorded(game));
        const QJsonObject completed = env.lastEventProperties("game_completed_fail");
        QCOMPARE(completed.value("reason").toString(), QString("wrong_side"));
        QCOMPARE(completed.value("rounds_completed").toInt(), 0);
        QVERIFY(completed.value("average_ms").isNull());
        env.advance(400);
        env.shot("reaction_tap_result_fail", dark);
    }

    // The go window is enforced by its timer alone: a tap one millisecond before it closes counts with its
    // full time (even above 1200 ms the score's speed part is only floored at 0), and an unanswered cue
    // ends the game with "too_slow" when the window closes.
    void goWindow()
    {
        GameTestEnv env;
        auto* screen = env.open<ReactionTapGameScreen>(kGame, 0);
        QVERIFY(screen);
        ReactionTapGame* game = screen->game();
        QVERIFY(waitForCue(env, game));
        QCOMPARE(game->phase(), Phase::Ready);
        QCOMPARE(screen->hintText(), QString("Green means tap now"));
        QVERIFY(screen->ruleText().isEmpty());
        env.clock().advance(1'399);
        uiClick(screen->circle(0));
        QCOMPARE(game->reactionTimesMs(), QList<qint64>{1'399});
        QVERIFY(waitForCue(env, game));
        env.clock().advance(1'399);
        QCOMPARE(game->phase(), Phase::Ready);
        env.clock().advance(1);
        QVERIFY(game->ended());
        QCOMPARE(game->pendingTimers(), 0);
        QVERIFY(GameTestEnv::recorded(game));
        const QJsonObject completed = env.lastEventProperties("game_completed_fail");
        QCOMPARE(completed.value("reason").toString(), QString("too_slow"));
        QCOMPARE(completed.value("rounds_completed").toInt(), 1);
        QCOMPARE(completed.value("average_ms").toInt(), 1'399);
        QCOMPARE(env.store()->getInt(Prefs::gameHighScoreKey(kGame)), std::optional<qint64>(220 + 0 + 30));
        QCOMPARE(screen->resultLine(), QString("1 / 3"));
    }

    void clockChange_data()
    {
        QTest::addColumn<qint64>("shiftMs");
        QTest::newRow("wall clock set back an hour") << qint64(-3'600'000);
        QTest::newRow("wall clock set forward a day") << qint64(86'400'000);
    }

    // Reaction times come from the monotonic clock: a change of the wall clock between cue and tap leaves
    // them as they are, and the game's average and score with them.
    void clockChange()
    {
        QFETCH(qint64, shiftMs);
        GameTestEnv env;
        auto* screen = env.open<ReactionTapGameScreen>(kGame, 0);
        QVERIFY(screen);
        ReactionTapGame* game = screen->game();
        for (int round = 0; round < 3; ++round) {
            QVERIFY(waitForCue(env, game));
            env.clock().setNow(env.clock().nowMs() + shiftMs);
            env.clock().advance(250 + round);
            uiClick(screen->circle(0));
        }
        QVERIFY(game->succeeded());
        QCOMPARE(game->reactionTimesMs(), (QList<qint64>{250, 251, 252}));
        QCOMPARE(screen->resultLine(), QString("251ms"));
        QVERIFY(GameTestEnv::recorded(game));
        QCOMPARE(env.store()->getInt(Prefs::gameHighScoreKey(kGame)), std::optional<qint64>(660 + 949 + 30));
        QCOMPARE(env.pushedProgress(kGame).value("high_score").toInt(), 660 + 949 + 30);
        QCOMPARE(env.pushedProgress(kGame).value("wins").toInt(), 1);
        QCOMPARE(env.lastEventProperties("game_completed_success").value("average_ms").toInt(), 251);
        env.advance(400);
        env.shot("reaction_tap_result_success", false);
    }

    // Leaving the application stops the timers; coming back restarts the game at round 1 of the same level,
    // unrecorded. A finished game stays finished.
    void resumeRestarts()
    {
        GameTestEnv env;
        auto* screen = env.open<ReactionTapGameScreen>(kGame, 2);
        QVERIFY(screen);
        ReactionTapGame* game = screen->game();
        QVERIFY(dealGreenCue(env, game, 2, false));
        uiClick(screen->circle(game->laneToTap()));
        QCOMPARE(game->currentRound(), 2);
        for (AppLifecycleState away : {AppLifecycleState::Paused, AppLifecycleState::Inactive}) {
            AppLifecycle::state().setValue(away);
            QCOMPARE(game->pendingTimers(), 0);
            env.advance(10'000);
            QVERIFY(!game->ended());
            AppLifecycle::state().setValue(AppLifecycleState::Resumed);
            QCOMPARE(game->activeLevel(), 2);
            QCOMPARE(game->currentRound(), 1);
            QCOMPARE(game->roundsCompleted(), 0);
            QVERIFY(game->reactionTimesMs().isEmpty());
            QCOMPARE(game->phase(), Phase::Waiting);
            QVERIFY(game->waitPending());
        }
        QVERIFY(env.events("game_completed_fail").isEmpty());
        env.pastActivation();
        uiClick(screen->circle(0));
        QVERIFY(game->ended());
        AppLifecycle::state().setValue(AppLifecycleState::Paused);
        AppLifecycle::state().setValue(AppLifecycleState::Resumed);
        QVERIFY(game->ended());
        QVERIFY(GameTestEnv::recorded(game));
        // Finished and untouched, the screen paints nothing and runs none of its timers.
        const QStringList painted = env.paintedWhileUntouched(screen);
        QVERIFY2(painted.isEmpty(), qPrintable(painted.join(", ")));
        QCOMPARE(game->pendingTimers(), 0);
    }

    void activatingPressIsNoMove_data()
    {
        QTest::addColumn<bool>("beforeActivation");
        QTest::addColumn<qint64>("afterMs");
        QTest::newRow("press before the activation is known") << true << qint64(0);
        QTest::newRow("press 54 ms after it") << false << qint64(54);
        QTest::newRow("press at the end of the grace") << false << ActivationPressGuard::kGraceMs;
    }

    // Back from behind another window at L2 with a failure already behind it: the click that brings the
    // window back restarts the game as coming back does, but it is no early tap: nothing is recorded and
    // the level stays. The next press plays.
    void activatingPressIsNoMove()
    {
        QFETCH(bool, beforeActivation);
        QFETCH(qint64, afterMs);
        GameTestEnv env;
        auto* screen = env.open<ReactionTapGameScreen>(kGame, 2);
        QVERIFY(screen);
        ReactionTapGame* game = screen->game();
        QVERIFY(dealGreenCue(env, game, 2, false));
        const int lane = game->laneToTap();
        AppLifecycle::state().setValue(AppLifecycleState::Inactive);
        env.advance(5'000);
        if (beforeActivation) uiClick(screen->circle(lane));
        AppLifecycle::state().setValue(AppLifecycleState::Resumed);
        env.clock().advance(afterMs);
        if (!beforeActivation) uiClick(screen->circle(lane));
        QVERIFY(!game->ended());
        QCOMPARE(game->phase(), Phase::Waiting);
        QCOMPARE(game->currentRound(), 1);
        QCOMPARE(game->activeLevel(), 2);
        QVERIFY(env.events("game_completed_fail").isEmpty());

        QVERIFY(dealGreenCue(env, game, 2, false));
        uiClick(screen->circle(game->laneToTap()));
        QCOMPARE(game->currentRound(), 2);
    }

    // A press once the window has been active for longer than the grace is a move: here an early tap.
    void pressAfterTheGraceIsAMove()
    {
        GameTestEnv env;
        auto* screen = env.open<ReactionTapGameScreen>(kGame, 2);
        QVERIFY(screen);
        ReactionTapGame* game = screen->game();
        AppLifecycle::state().setValue(AppLifecycleState::Inactive);
        AppLifecycle::state().setValue(AppLifecycleState::Resumed);
        env.clock().advance(ActivationPressGuard::kGraceMs + 1);
        QCOMPARE(game->phase(), Phase::Waiting);
        uiClick(screen->circle(0));
        QVERIFY(game->ended());
        QCOMPARE(
            env.lastEventProperties("game_completed_fail").value("reason").toString(), QStringLiteral("early_tap"));
        // The retry icon of a loss is in the primary colour.
        QCOMPARE(screen->resultIcon()->name(), QStringLiteral("refresh"));
        QCOMPARE(screen->resultIcon()->color(), AppTheme::current().colorScheme.primary);
    }

    void noGoTap_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // A red cue at L2, drawn on the single circle; tapping it ends the game.
    void noGoTap()
    {
        QFETCH(bool, dark);
        GameTestEnv env(dark);
        auto* screen = env.open<ReactionTapGameScreen>(kGame, 1);
        QVERIFY(screen);
        ReactionTapGame* game = screen->game();
        bool red = false;
        for (qint64 seed = 1; seed < 200 && !red; ++seed) {
            game->reseed(seed);
            game->chooseLevel(1);
            QVERIFY(waitForCue(env, game));
            red = game->phase() == Phase::FalseCue;
        }
        QVERIFY(red);
        QCOMPARE(screen->hintText(), QString("Red means do not tap"));
        env.advance(200);
        env.shot("reaction_tap_no_go", dark);
        uiClick(screen->circle(0));
        QVERIFY(game->ended());
        QVERIFY(GameTestEnv::recorded(game));
        QCOMPARE(env.lastEventProperties("game_completed_fail").value("reason").toString(), QString("no_go_tap"));
    }
};

QTEST_MAIN(TestReactionTap)
#include "tst_reaction_tap.moc"
