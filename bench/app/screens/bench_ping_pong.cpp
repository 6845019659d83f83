// Ping pong's costs: one tick of the ball (walls, paddle, bottom) and one whole frame of the playing
// screen at 1280 × 720, painted synchronously.
#include "config/app_config.h"
#include "screens/games/ping_pong_game_screen.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>

using namespace ostrel;

namespace {

// A rally that never ends: the paddle sits under the ball, a ball that gets away starts again.
void BM_PingPongTick(benchmark::State& state)
{
    const QSizeF field(760, 375);
    const int level = static_cast<int>(state.range(0));
    QPointF ball(380, 135);
    QPointF velocity = PingPongGame::initialVelocity(level);
    for (auto _ : state) {
        const PingPongGame::Step step = PingPongGame::step(ball, velocity, ball.x(), field, level);
        if (step.outcome == PingPongGame::StepOutcome::Missed
            || step.outcome == PingPongGame::StepOutcome::SweetSpotMiss) {
            ball = QPointF(380, 135);
            velocity = PingPongGame::initialVelocity(level);
        } else {
            ball = step.position;
            velocity = step.velocity;
        }
        benchmark::DoNotOptimize(ball);
    }
}
BENCHMARK(BM_PingPongTick)->Arg(0)->Arg(7);

// One tick of the game and a synchronous repaint while the ball moves: of the whole page (argument 1)
// or of the field alone, which is what a tick asks for (argument 0).
void BM_PingPongFrame(benchmark::State& state)
{
    const bool wholePage = state.range(0) == 1;
    PingPongGameScreen screen(QStringLiteral("bench"));
    screen.resize(1280, 720);
    screen.show();
    QApplication::processEvents();
    PingPongGame* game = screen.game();
    screen.startButton()->click();
    QApplication::processEvents();
    for (auto _ : state) {
        if (game->ended()) {
            state.PauseTiming();
            game->chooseLevel(game->activeLevel());
            game->startRound();
            QApplication::processEvents();
            state.ResumeTiming();
        }
        game->movePaddle(game->ballPosition().x());
        game->tick();
        if (wholePage)
            screen.repaint();
        else
            screen.field()->repaint();
    }
}
BENCHMARK(BM_PingPongFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A store of its own and no backend: nothing here leaves the machine or touches the user's data.
    QTemporaryDir data;
    qputenv("OSTREL_DATA_DIR", data.path().toUtf8());
    QApplication app(argc, argv);
    AppConfig::setApiBaseUrlsForTests(QStringList{QStringLiteral("http://127.0.0.1:9")});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
