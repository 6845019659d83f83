#include "core/clock.h"
#include "widgets/ambient_motion.h"
#include "widgets/backdrops.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace ostrel;

namespace {

// Frames come from the benchmark, not from a timer: each iteration moves this clock by one frame.
class FrameClock final : public Clock {
public:
    qint64 nowMs() const override { return QDateTime(QDate(2026, 12, 13), QTime(21, 0)).toMSecsSinceEpoch(); }
    qint64 monotonicMs() const override { return m_monotonicMs; }
    TimerId startTimer(qint64, std::function<void()>) override { return ++m_nextId; }
    void cancelTimer(TimerId) override {}
    void advance(qint64 ms) { m_monotonicMs += ms; }

private:
    qint64 m_monotonicMs = 1'000'000;
    TimerId m_nextId = 0;
};

// The root view's arrangement: sky behind, a page with a few controls, the floating layers on top.
struct Window {
    QWidget root;
    BackdropLayer* layer = nullptr;

    explicit Window(BackdropKind kind)
    {
        auto* stack = new QStackedLayout(&root);
        stack->setStackingMode(QStackedLayout::StackAll);
        stack->setContentsMargins(0, 0, 0, 0);
        layer = new BackdropLayer(&root);
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        for (int i = 0; i < 6; ++i) column->addWidget(new QLabel(QStringLiteral("Screen time today: %1 h").arg(i)));
        for (int i = 0; i < 3; ++i) column->addWidget(new QPushButton(QStringLiteral("Action %1").arg(i)));
        stack->addWidget(page);
        stack->addWidget(layer);
        page->raise();
        layer->overlay()->raise();
        if (kind == BackdropKind::NightStars) {
            QPalette night = root.palette();
            night.setColor(QPalette::Window, QColor(0xFF0B1020));
            root.setPalette(night);
        }
        layer->setKind(kind);
        root.resize(1280, 720);
        root.show();
        QApplication::processEvents();
    }
};

// One frame of a burst: the motion advances by one frame interval and the window repaints what changed,
// through Qt's own update path into the backing store. CPU time of the whole process, so work handed to
// other threads counts too.
void burstFrame(benchmark::State& state, BackdropKind kind)
{
    FrameClock clock;
    Clock::setInstance(&clock);
    AmbientMotionState::setAllowed(true);
    {
        Window window(kind);
        BackdropMotion* motion = window.layer->motion();
        for (int i = 0; i < 30; ++i) { // warm caches as a burst would
            clock.advance(BackdropMotion::kFrameIntervalMs);
            motion->tick();
            QApplication::processEvents();
        }
        for (auto _ : state) {
            clock.advance(BackdropMotion::kFrameIntervalMs);
            motion->tick();
            QApplication::processEvents();
        }
    }
    AmbientMotionState::setAllowed(false);
    Clock::setInstance(nullptr);
}

void BM_SunnyDayBurstFrame(benchmark::State& state)
{
    burstFrame(state, BackdropKind::SunnyDay);
}
void BM_NightStarsBurstFrame(benchmark::State& state)
{
    burstFrame(state, BackdropKind::NightStars);
}

} // namespace

BENCHMARK(BM_SunnyDayBurstFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NightStarsBurstFrame)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
