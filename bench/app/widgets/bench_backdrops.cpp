#include "core/async.h"
#include "core/clock.h"
#include "screens/settings/persistent_mode_screen.h"
#include "theme/app_theme_catalog.h"
#include "theme/theme_application.h"
#include "widgets/ambient_motion.h"
#include "widgets/backdrop_compositor.h"
#include "widgets/backdrops.h"
#include "widgets/navigator.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <map>

using namespace ostrel;

namespace {

// Frames come from the benchmark, not from a timer: each iteration moves this clock by one frame.
// Timers of the application (the screen's first loads) fire as it passes them.
class FrameClock final : public Clock {
public:
    qint64 nowMs() const override { return QDateTime(QDate(2026, 12, 16), QTime(21, 0)).toMSecsSinceEpoch(); }
    qint64 monotonicMs() const override { return m_monotonicMs; }
    TimerId startTimer(qint64 delayMs, std::function<void()> callback) override
    {
        m_timers.emplace(std::make_pair(m_monotonicMs + delayMs, ++m_nextId), std::move(callback));
        return m_nextId;
    }
    void cancelTimer(TimerId id) override
    {
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
            if (it->first.second == id) {
                m_timers.erase(it);
                return;
            }
        }
    }
    void advance(qint64 ms)
    {
        const qint64 until = m_monotonicMs + ms;
        while (!m_timers.empty() && m_timers.begin()->first.first <= until) {
            auto node = m_timers.extract(m_timers.begin());
            m_monotonicMs = node.key().first;
            node.mapped()();
        }
        m_monotonicMs = until;
    }

private:
    qint64 m_monotonicMs = 1'000'000;
    TimerId m_nextId = 0;
    std::multimap<std::pair<qint64, TimerId>, std::function<void()>> m_timers;
};

void settle()
{
    for (int i = 0; i < 20; ++i) QApplication::processEvents();
}

// The root view's arrangement: the sky behind, the pages (none, or Settings), the layers on top.
struct Window {
    QWidget root;
    BackdropLayer* layer = nullptr;
    Navigator* navigator = nullptr;

    Window(BackdropKind kind, bool settings, FrameClock& clock)
    {
        const bool sunny = kind == BackdropKind::SunnyDay;
        ThemeApplication::apply(sunny ? AppThemeCatalog::lightTheme(QStringLiteral("sunny_day"))
                                      : AppThemeCatalog::darkTheme(QStringLiteral("space_trial")));
        auto* stack = new QStackedLayout(&root);
        stack->setStackingMode(QStackedLayout::StackAll);
        stack->setContentsMargins(0, 0, 0, 0);
        layer = new BackdropLayer(&root);
        navigator = new Navigator(&root);
        stack->addWidget(navigator);
        stack->addWidget(layer);
        navigator->raise();
        layer->setKind(kind);
        root.resize(1280, 720);
        root.show();
        settle();
        if (settings) {
            Async::runDetached([](QCoro::Task<QVariant> t) -> QCoro::Task<> { co_await std::move(t); }(
                                                               navigator->push(new PersistentModeScreen())));
        }
        // Past the screen's first loads; the same time passes without it, so both start alike.
        for (int i = 0; i < 10; ++i) {
            settle();
            clock.advance(100);
        }
        settle();
    }
};

} // namespace

// One frame: the clock moves by a frame interval, the motion ticks and the window shows it. Never inlined,
// so an instruction count can be taken of it alone (valgrind --tool=callgrind --collect-atstart=no
// --toggle-collect='*benchBackdropFrame*').
__attribute__((noinline)) void benchBackdropFrame(FrameClock& clock, BackdropMotion* motion)
{
    clock.advance(BackdropMotion::kFrameIntervalMs);
    motion->tick();
    QApplication::processEvents();
}

namespace {

// One frame of a burst: the motion advances by one frame interval and the window shows what moved,
// painted into the window's store and flushed. CPU time of the whole process, so work handed to other
// threads counts too. "flushed_px" is the device pixels a frame flushes on average.
void burstFrame(benchmark::State& state, BackdropKind kind, bool settings)
{
    QTemporaryDir data;
    qputenv("OSTREL_DATA_DIR", data.path().toUtf8());
    auto& actions = SettingsActions::current();
    actions.setLaunchOnStartupEnabled = [](bool) -> QCoro::Task<bool> { co_return true; };
    actions.getUsageTrackingMode = []() -> QCoro::Task<QString> { co_return QStringLiteral("active_input"); };
    actions.setUsageTrackingMode = [](QString) -> QCoro::Task<> { co_return; };
    actions.recordSettingsOpened = []() -> QCoro::Task<> { co_return; };
    FrameClock clock;
    Clock::setInstance(&clock);
    AmbientMotionState::setAllowed(true);
    {
        Window window(kind, settings, clock);
        BackdropMotion* motion = window.layer->motion();
        for (int i = 0; i < 30; ++i) { // warm caches as a burst would
            clock.advance(BackdropMotion::kFrameIntervalMs);
            motion->tick();
            QApplication::processEvents();
        }
        BackdropCompositor* compositor = window.layer->compositor();
        compositor->resetStats();
        for (auto _ : state) benchBackdropFrame(clock, motion);
        const BackdropCompositor::Stats& stats = compositor->stats();
        state.counters["composited"] = benchmark::Counter(double(stats.composited), benchmark::Counter::kAvgIterations);
        state.counters["repainted"] = benchmark::Counter(double(stats.handedToQt), benchmark::Counter::kAvgIterations);
        state.counters["flushed_px"]
            = benchmark::Counter(double(stats.flushedPixels), benchmark::Counter::kAvgIterations);
    }
    AmbientMotionState::setAllowed(false);
    Clock::setInstance(nullptr);
    SettingsActions::current() = SettingsActions::defaults();
}

void BM_SunnyDayBurstFrame(benchmark::State& state)
{
    burstFrame(state, BackdropKind::SunnyDay, false);
}
void BM_SunnyDayBurstFrameSettingsOpen(benchmark::State& state)
{
    burstFrame(state, BackdropKind::SunnyDay, true);
}
void BM_NightStarsBurstFrame(benchmark::State& state)
{
    burstFrame(state, BackdropKind::NightStars, false);
}
void BM_NightStarsBurstFrameSettingsOpen(benchmark::State& state)
{
    burstFrame(state, BackdropKind::NightStars, true);
}

// Showing the window again after the tray: the layers and the picture below them are built anew for
// the first frame. One iteration hides and shows the window and paints its first frame.
void firstFrameAfterTray(benchmark::State& state, BackdropKind kind)
{
    QTemporaryDir data;
    qputenv("OSTREL_DATA_DIR", data.path().toUtf8());
    FrameClock clock;
    Clock::setInstance(&clock);
    {
        Window window(kind, true, clock);
        for (auto _ : state) {
            state.PauseTiming();
            window.root.hide();
            settle();
            state.ResumeTiming();
            window.root.show();
            QApplication::processEvents();
        }
        state.counters["held_MB"] = double(window.layer->heldImageBytes()) / (1 << 20);
    }
    Clock::setInstance(nullptr);
}

void BM_SunnyDayFirstFrameAfterTray(benchmark::State& state)
{
    firstFrameAfterTray(state, BackdropKind::SunnyDay);
}
void BM_NightStarsFirstFrameAfterTray(benchmark::State& state)
{
    firstFrameAfterTray(state, BackdropKind::NightStars);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // BENCH_FRAMES fixes the number of frames of each burst benchmark, so that an instruction count
    // (see benchBackdropFrame) covers the same frames from one build to the next.
    const int frames = qEnvironmentVariableIntValue("BENCH_FRAMES");
    const auto burst = [frames](const char* name, void (*run)(benchmark::State&)) {
        auto* b = benchmark::RegisterBenchmark(name, run)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
        if (frames > 0) b->Iterations(frames);
    };
    burst("BM_SunnyDayBurstFrame", BM_SunnyDayBurstFrame);
    burst("BM_SunnyDayBurstFrameSettingsOpen", BM_SunnyDayBurstFrameSettingsOpen);
    burst("BM_NightStarsBurstFrame", BM_NightStarsBurstFrame);
    burst("BM_NightStarsBurstFrameSettingsOpen", BM_NightStarsBurstFrameSettingsOpen);
    benchmark::RegisterBenchmark("BM_SunnyDayFirstFrameAfterTray", BM_SunnyDayFirstFrameAfterTray)
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_NightStarsFirstFrameAfterTray", BM_NightStarsFirstFrameAfterTray)
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
