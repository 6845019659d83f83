/*
 * Gathers engine frame timings into one running window. initialize registers onFrameTimings once,
 * and each batch feeds every frame through addFrame. Once the window holds at least 120 frames,
 * logWindow writes one developer line and the window starts over. The window keeps totals, maxima,
 * threshold counts and the five slowest frames sorted longest first.
 */
#include "core/perf_monitor.h"

#include "core/app_log.h"
#include "core/engine_binding.h"
#include "core/perf_trace.h"
#include "engine_services.h"

#include <QStringList>
#include <algorithm>

namespace ostrel {

namespace {

constexpr qint64 kOverBudgetUs = 17'000;
constexpr qint64 kSlowUs = 24'000;
constexpr qint64 kVerySlowUs = 50'000;

struct FramePerfSample {
    qint64 totalUs = 0;
    qint64 buildUs = 0;
    qint64 rasterUs = 0;
};

struct FrameWindow {
    qint64 frames = 0;
    qint64 overBudget = 0;
    qint64 slow = 0;
    qint64 verySlow = 0;
    qint64 totalBuildUs = 0;
    qint64 totalRasterUs = 0;
    qint64 totalFrameUs = 0;
    qint64 maxBuildUs = 0;
    qint64 maxRasterUs = 0;
    qint64 maxFrameUs = 0;
    // Longest first; six entries at most while inserting.
    std::vector<FramePerfSample> slowest;
};

bool g_installed = false;

FrameWindow& window()
{
    static FrameWindow w;
    return w;
}

QString ms(qint64 us, qint64 count = 1)
{
    return PerfTrace::formatMs(us, count);
}

void addFrame(FrameWindow& w, const engine::FrameTiming& frame)
{
    const qint64 build = frame.buildFinish - frame.buildStart;
    const qint64 raster = frame.rasterFinish - frame.rasterStart;
    // The total runs from vsync start to raster finish, so it includes any gap between build and
    // raster and can exceed their sum.
    const qint64 total = frame.rasterFinish - frame.vsyncStart;

    ++w.frames;
    w.totalBuildUs += build;
    w.totalRasterUs += raster;
    w.totalFrameUs += total;
    if (build > w.maxBuildUs) w.maxBuildUs = build;
    if (raster > w.maxRasterUs) w.maxRasterUs = raster;
    if (total > w.maxFrameUs) w.maxFrameUs = total;
    // The thresholds overlap: a 60 ms frame counts as over budget, slow and very slow.
    if (total >= kOverBudgetUs) ++w.overBudget;
    if (total >= kSlowUs) ++w.slow;
    if (total >= kVerySlowUs) ++w.verySlow;

    // Equal totals keep their arrival order, as a stable sort of the appended sample would.
    const FramePerfSample sample{total, build, raster};
    // One slot past the kept count lets insert-then-pop run without growing the vector.
    if (w.slowest.capacity() == 0) w.slowest.reserve(PerfMonitor::kSlowestKept + 1);
    // The greater-than comparison makes upper_bound return the first entry shorter than the
    // sample, so the sample goes after any equal totals.
    const auto at = std::upper_bound(w.slowest.begin(), w.slowest.end(), sample,
        [](const FramePerfSample& a, const FramePerfSample& b) { return a.totalUs > b.totalUs; });
    // A sample whose place would be index 5 or later cannot enter the top five, so it is dropped
    // before inserting.
    if (at - w.slowest.begin() >= PerfMonitor::kSlowestKept) return;
    w.slowest.insert(at, sample);
    // Inserting into a full list makes six entries, and the shortest falls off: with 30, 25, 20,
    // 18 and 17 ms kept, a 22 ms frame goes at index 3 and 17 ms is removed.
    if (w.slowest.size() > static_cast<size_t>(PerfMonitor::kSlowestKept)) w.slowest.pop_back();
}

void logWindow(const FrameWindow& w)
{
    QStringList slowest;
    slowest.reserve(static_cast<qsizetype>(w.slowest.size()));
    for (const auto& s : w.slowest)
        slowest << QStringLiteral("total=") + ms(s.totalUs) + QStringLiteral("ms/build=") + ms(s.buildUs)
                + QStringLiteral("ms/raster=") + ms(s.rasterUs) + QStringLiteral("ms");
    AppLog::developer(QStringLiteral("FramePerf frames=%1 overBudget=%2 slow=%3 verySlow=%4")
                          .arg(w.frames)
                          .arg(w.overBudget)
                          .arg(w.slow)
                          .arg(w.verySlow)
        + QStringLiteral(" avgTotal=") + ms(w.totalFrameUs, w.frames) + QStringLiteral("ms avgBuild=")
        + ms(w.totalBuildUs, w.frames) + QStringLiteral("ms avgRaster=") + ms(w.totalRasterUs, w.frames)
        + QStringLiteral("ms maxTotal=") + ms(w.maxFrameUs) + QStringLiteral("ms maxBuild=") + ms(w.maxBuildUs)
        + QStringLiteral("ms maxRaster=") + ms(w.maxRasterUs) + QStringLiteral("ms slowest=")
        + slowest.join(QStringLiteral(" | ")));
}

} // namespace

void PerfMonitor::initialize()
{
    if (g_installed) return;
    g_installed = true;
    EngineBinding::setFrameTimingsCallback(&PerfMonitor::onFrameTimings);
}

void PerfMonitor::onFrameTimings(const std::vector<engine::FrameTiming>& batch)
{
    FrameWindow& w = window();
    for (const auto& frame : batch) addFrame(w, frame);
    // Batches are never split, so a window at 118 frames that receives a batch of 10 logs 128
    // frames.
    if (w.frames < kWindowFrames) return;
    logWindow(w);
    // Resetting clears every count, maximum and the slowest list for the next window.
    w = FrameWindow{};
}

} // namespace ostrel
