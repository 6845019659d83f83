#include "game_test_env.h"

#include "screens/games/target_tap_game_screen.h"
#include "widgets/modal_sheet.h"

#include <QAbstractButton>
#include <QPushButton>
#include <cmath>

using namespace ostrel;

namespace {

const QString kGame = QStringLiteral("target_tap");

// Lets a running slide finish.
void settleSlides(GameTestEnv& env, TargetTapGameScreen* screen)
{
    for (int i = 0; i < 40 && screen->sliding(); ++i) env.clock().advance(16);
    UiHarness::settle(2);
}

// Hits the target `count` times, each after its slide has ended.
void hit(GameTestEnv& env, TargetTapGameScreen* screen, int count)
{
    for (int i = 0; i < count; ++i) {
        settleSlides(env, screen);
        uiClick(screen->target());
    }
}

} // namespace

class TestTargetTap : public QObject {
    Q_OBJECT

private slots:
    // Every pointer going down in the field, on the target or on empty space, silences tap haptics for
    // 220 ms. First of the tests: the haptic pulses keep their last times for the whole process, and every
    // test's clock starts again at the same monotonic time.
    void tapHapticsSilenced()
    {
        GameTestEnv env;
        auto* screen = env.open<TargetTapGameScreen>(kGame, 0);
        QVERIFY(screen);
        settleSlides(env, screen);
        env.advance(300);
        env.pulses.clear();
        Haptics::emitTapHaptic();
        QCOMPARE(env.pulses, QList<Haptics::Impact>{Haptics::Impact::Light});
        for (QWidget* pressed : {screen->field(), static_cast<QWidget*>(screen->target())}) {
            env.pulses.clear();
            env.clock().advance(300);
            if (pressed == screen->field())
                QTest::mousePress(pressed, Qt::LeftButton, {}, QPoint(2, 2));
            else
                QTest::mousePress(pressed, Qt::LeftButton, {}, pressed->rect().center());
            Haptics::emitTapHaptic();
            env.clock().advance(219);
            Haptics::emitTapHaptic();
            QVERIFY(env.pulses.isEmpty());
            env.clock().advance(1);
            Haptics::emitTapHaptic();
            QCOMPARE(env.pulses, QList<Haptics::Impact>{Haptics::Impact::Light});
            QTest::mouseRelease(pressed, Qt::LeftButton, {}, QPoint(2, 2));
            settleSlides(env, screen);
        }
    }

    void levelTable_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<qreal>("target");
        QTest::addColumn<qreal>("decoy");
        QTest::addColumn<int>("moveMs");
        QTest::addColumn<qreal>("bx");
        QTest::addColumn<qreal>("by");
        QTest::newRow("L1") << 0 << 72.0 << 59.04 << 220 << 0.62 << 0.54;
        QTest::newRow("L6") << 5 << 57.0 << 46.74 << 145 << 0.82 << 0.74;
        QTest::newRow("L8") << 7 << 51.0 << 41.82 << 115 << 0.90 << 0.82;
    }

    void levelTable()
    {
        QFETCH(int, level);
        QTEST(TargetTapGame::targetDiameter(level), "target");
        QTEST(TargetTapGame::decoyDiameter(level), "decoy");
        QTEST(TargetTapGame::moveDurationMs(level), "moveMs");
        QTEST(TargetTapGame::rangeX(level), "bx");
        QTEST(TargetTapGame::rangeY(level), "by");
    }

    void decoyDistance_data()
    {
        QTest::addColumn<QPointF>("target");
        QTest::addColumn<QPointF>("decoy");
        QTest::addColumn<bool>("apart");
        QTest::newRow("0.35 across, level: apart") << QPointF(0.1, 0.2) << QPointF(0.45, 0.2) << true;
        QTest::newRow("0.35 across the other way") << QPointF(-0.2, 0.5) << QPointF(-0.55, 0.5) << true;
        QTest::newRow("0.3 down alone: apart") << QPointF(0.0, -0.5) << QPointF(0.0, -0.2) << true;
        QTest::newRow("just short in both") << QPointF(0.0, 0.0) << QPointF(0.34, 0.29) << false;
        QTest::newRow("on top of each other") << QPointF(0.3, 0.3) << QPointF(0.3, 0.3) << false;
    }

    // Either distance alone is enough; 0.35 across counts even with no vertical distance.
    void decoyDistance()
    {
        QFETCH(QPointF, target);
        QFETCH(QPointF, decoy);
        QTEST(TargetTapGame::decoyFarEnough(target, decoy), "apart");
    }

    void placements_data()
    {
        QTest::addColumn<int>("level");
        for (int level = 0; level < 8; ++level)
            QTest::newRow(qPrintable(QStringLiteral("L%1").arg(level + 1))) << level;
    }

    // Places stay inside the level's ranges; from L6 every decoy lies apart from its target; equal seeds
    // place alike.
    void placements()
    {
        QFETCH(int, level);
        SeededRandom random(1'760'000'000'000 + level);
        SeededRandom twin(1'760'000'000'000 + level);
        const qreal bx = TargetTapGame::rangeX(level);
        const qreal by = TargetTapGame::rangeY(level);
        qreal lowest = 1;
        qreal highest = -1;
        for (int i = 0; i < 500; ++i) {
            const TargetTapGame::Placement p = TargetTapGame::place(random, level);
            const TargetTapGame::Placement again = TargetTapGame::place(twin, level);
            QCOMPARE(again.target, p.target);
            QVERIFY(p.target.x() >= -bx && p.target.x() < bx);
            QVERIFY(p.target.y() >= -by && p.target.y() < by);
            lowest = std::min(lowest, p.target.x());
            highest = std::max(highest, p.target.x());
            QCOMPARE(p.decoy.has_value(), level >= 5);
            if (p.decoy) {
                QVERIFY(p.decoy->x() >= -bx && p.decoy->x() < bx);
                QVERIFY(p.decoy->y() >= -by && p.decoy->y() < by);
                QVERIFY(TargetTapGame::decoyFarEnough(p.target, *p.decoy));
            }
        }
        // The whole range is used.
        QVERIFY(lowest < -bx + 0.05 && highest > bx - 0.05);
    }

    void games_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("dark");
        QTest::newRow("L1") << 0 << false;
        QTest::newRow("L6") << 5 << true;
        QTest::newRow("L8") << 7 << false;
    }

    // A game won with its last hit in the final second: it ends at once with success, and the second still
    // left adds 6 points. Empty-field taps neither count nor cost; below L6 there is no decoy.
    void games()
    {
        QFETCH(int, level);
        QFETCH(bool, dark);
        GameTestEnv env(dark);
        auto* screen = env.open<TargetTapGameScreen>(kGame, level);
        QVERIFY(screen);
        TargetTapGame* game = screen->game();
        const TargetTapGame::LevelSpec& spec = TargetTapGame::levelSpec(level);
        QCOMPARE(game->activeLevel(), level);
        QVERIFY(game->countdownRunning());
        QCOMPARE(screen->timeText(), QStringLiteral("%1s").arg(spec.seconds));
        QCOMPARE(screen->progressText(), QStringLiteral("0 / %1").arg(spec.hitGoal));
        QCOMPARE(screen->decoy()->isVisibleTo(screen), level >= 5);
        QCOMPARE(screen->hintText(), level >= 5 ? QString("Avoid the decoy target") : QString());
        QCOMPARE(screen->target()->width(), qRound(TargetTapGame::targetDiameter(level)));
        settleSlides(env, screen);
        const QPointF place = TargetTapGame::topLeftFor(
            game->targetAlignment(), QSizeF(screen->field()->size()), screen->target()->width());
        QCOMPARE(screen->target()->pos(), place.toPoint());
        env.advance(200);
        if (level != 7) env.shot(QStringLiteral("target_tap_play_L%1").arg(level + 1), dark);

        // A tap on a corner of the empty field.
        QTest::mouseClick(screen->field(), Qt::LeftButton, {}, QPoint(2, screen->field()->height() - 3));
        QCOMPARE(game->hits(), 0);
        QVERIFY(!game->ended());
        if (level < 5) {
            game->onDecoyTap();
            QVERIFY(!game->ended());
        }

        hit(env, screen, spec.hitGoal - 1);
        QCOMPARE(screen->progressText(), QStringLiteral("%1 / %2").arg(spec.hitGoal - 1).arg(spec.hitGoal));
        // To the last millisecond of the final second.
        settleSlides(env, screen);
        while (game->remainingSeconds() > 2) env.clock().advance(100);
        while (game->remainingSeconds() > 1) env.clock().advance(1);
        env.clock().advance(998);
        QVERIFY(!game->ended());
        QCOMPARE(game->remainingSeconds(), 1);
        uiClick(screen->target());
        QVERIFY(game->ended());
        QVERIFY(game->succeeded());
        QVERIFY(!game->countdownRunning());
        env.advance(2'000);
        QVERIFY(GameTestEnv::recorded(game));
        const qint64 score = TargetTapGame::score(spec.hitGoal, 1, level);
        QCOMPARE(score, spec.hitGoal * 36 + 6 + level * 30 + 30);
        QCOMPARE(env.store()->getInt(Prefs::gameHighScoreKey(kGame)), std::optional<qint64>(score));
        QCOMPARE(env.pushedProgress(kGame).value("high_score").toInteger(), score);
        QCOMPARE(env.pushedProgress(kGame).value("max_unlocked_level").toInt(), std::min(level + 1, 7));
        const QJsonObject completed = env.lastEventProperties("game_completed_success");
        QCOMPARE(completed.value("reason").toString(), QString("hit_target_reached"));
        QCOMPARE(completed.value("hits").toInt(), spec.hitGoal);
        QCOMPARE(screen->resultLine(), QStringLiteral("%1 / %1").arg(spec.hitGoal));
        if (level != 7) env.shot("target_tap_result_success", dark);
    }

    void decoyEnds_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // At L6 a decoy hit after 3 hits with 12 seconds left ends the game and scores
    // 3 × 36 + 12 × 6 + 5 × 30 + 30 = 360.
    void decoyEnds()
    {
        QFETCH(bool, dark);
        GameTestEnv env(dark);
        auto* screen = env.open<TargetTapGameScreen>(kGame, 5);
        QVERIFY(screen);
        TargetTapGame* game = screen->game();
        hit(env, screen, 3);
        settleSlides(env, screen);
        while (game->remainingSeconds() > 12) env.clock().advance(100);
        env.advance(100);
        QCOMPARE(game->remainingSeconds(), 12);
        QCOMPARE(screen->timeText(), QString("12s"));
        uiClick(screen->decoy());
        QVERIFY(game->ended());
        QVERIFY(!game->succeeded());
        QVERIFY(GameTestEnv::recorded(game));
        QCOMPARE(env.store()->getInt(Prefs::gameHighScoreKey(kGame)), std::optional<qint64>(360));
        const QJsonObject completed = env.lastEventProperties("game_completed_fail");
        QCOMPARE(completed.value("reason").toString(), QString("decoy_tap"));
        QCOMPARE(completed.value("hits").toInt(), 3);
        QCOMPARE(screen->resultLine(), QString("3 / 13"));
        env.advance(400);
        env.shot("target_tap_result_fail", dark);
    }

    // The countdown keeps running while the window is hidden and the application in the background: the
    // game vibrates at 10 and 5 seconds left and ends unseen with "session_cap_reached" (score 30 with no
    // hit and no seconds left).
    void countdownRunsInTheBackground()
    {
        GameTestEnv env;
        auto* screen = env.open<TargetTapGameScreen>(kGame, 0);
        QVERIFY(screen);
        TargetTapGame* game = screen->game();
        AppLifecycle::state().setValue(AppLifecycleState::Paused);
        env.ui->window()->hide();
        env.clock().advance(19'999);
        QCOMPARE(game->remainingSeconds(), 11);
        QVERIFY(env.pulses.isEmpty());
        env.clock().advance(1);
        QCOMPARE(env.pulses, QList<Haptics::Impact>{Haptics::Impact::Vibrate});
        env.clock().advance(5'000);
        QCOMPARE(env.pulses, (QList<Haptics::Impact>{Haptics::Impact::Vibrate, Haptics::Impact::Vibrate}));
        env.clock().advance(4'999);
        QVERIFY(!game->ended());
        env.clock().advance(1);
        QVERIFY(game->ended());
        QCOMPARE(game->remainingSeconds(), 0);
        QVERIFY(GameTestEnv::recorded(game));
        QCOMPARE(
            env.lastEventProperties("game_completed_fail").value("reason").toString(), QString("session_cap_reached"));
        QCOMPARE(env.store()->getInt(Prefs::gameHighScoreKey(kGame)), std::optional<qint64>(30));
        env.ui->window()->show();
        AppLifecycle::state().setValue(AppLifecycleState::Resumed);
        QVERIFY(game->ended());
    }

    // The first tutorial sheet, shown over the game, holds the countdown back: the round starts in full
    // when the sheet closes, not while it is being read.
    void countdownWaitsForTheTutorial()
    {
        GameTestEnv env;
        env.store()->setBool(Prefs::gameTutorialSeenKey(kGame), false);
        auto* screen = env.ui->push(new TargetTapGameScreen(QStringLiteral("discover_tile")));
        env.ui->frame();
        QVERIFY(UiHarness::settle([&env]() { return !ModalOverlay::openIn(env.ui->window()).isEmpty(); }));
        TargetTapGame* game = screen->game();
        const int full = game->timeLimitSeconds(game->activeLevel());
        env.advance(3'000);
        QVERIFY(!game->countdownRunning());
        QCOMPARE(game->remainingSeconds(), full);
        for (ModalOverlay* overlay : ModalOverlay::openIn(env.ui->window())) overlay->close();
        QVERIFY(UiHarness::settle([game]() { return game->countdownRunning(); }));
        QCOMPARE(game->remainingSeconds(), game->timeLimitSeconds(game->activeLevel()));
        env.advance(3'000);
        QCOMPARE(game->remainingSeconds(), game->timeLimitSeconds(game->activeLevel()) - 3);
    }

    // A hit sends the target sliding to its new place over the level's move time, and it can be hit while
    // it slides; once in place nothing animates and only the countdown runs. Picking the same level again
    // restarts the game and its countdown.
    void slides()
    {
        GameTestEnv env;
        auto* screen = env.open<TargetTapGameScreen>(kGame, 2);
        QVERIFY(screen);
        TargetTapGame* game = screen->game();
        settleSlides(env, screen);
        const QPoint from = screen->target()->pos();
        uiClick(screen->target());
        QCOMPARE(game->hits(), 1);
        const QPoint to = TargetTapGame::topLeftFor(
            game->targetAlignment(), QSizeF(screen->field()->size()), screen->target()->width())
                              .toPoint();
        QVERIFY(screen->sliding());
        QVERIFY(from != to);
        QCOMPARE(screen->target()->pos(), from);
        env.clock().advance(TargetTapGame::moveDurationMs(2) / 2);
        // On the way: between the two places on both axes.
        const QPoint middle = screen->target()->pos();
        QVERIFY(middle != from && middle != to);
        QVERIFY(std::min(from.x(), to.x()) <= middle.x() && middle.x() <= std::max(from.x(), to.x()));
        QVERIFY(std::min(from.y(), to.y()) <= middle.y() && middle.y() <= std::max(from.y(), to.y()));
        uiClick(screen->target());
        QCOMPARE(game->hits(), 2);
        env.clock().advance(TargetTapGame::moveDurationMs(2) + 16);
        QVERIFY(!screen->sliding());
        QCOMPARE(screen->target()->pos(),
            TargetTapGame::topLeftFor(
                game->targetAlignment(), QSizeF(screen->field()->size()), screen->target()->width())
                .toPoint());
        const int before = game->remainingSeconds();
        env.clock().advance(4'000);
        QCOMPARE(game->remainingSeconds(), before - 4);
        uiClick(screen->levelSelector()->chip(2));
        QCOMPARE(game->hits(), 0);
        QCOMPARE(game->remainingSeconds(), 26);
        QVERIFY(game->countdownRunning());
        QVERIFY(env.events("game_completed_fail").isEmpty());
    }
};

QTEST_MAIN(TestTargetTap)
#include "tst_target_tap.moc"
