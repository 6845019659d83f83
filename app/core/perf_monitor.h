#pragma once

#include <vector>

namespace engine {
struct FrameTiming;
}

namespace ostrel {

// Frame-timing monitor: counts frames over budget (17 ms), slow (24 ms) and very slow (50 ms), and
// writes one "FramePerf frames=" line per window of at least 120 frames.
class PerfMonitor {
public:
    static constexpr int kWindowFrames = 120;
    static constexpr int kSlowestKept = 5;

    // Registers for the engine's frame timings on the first call; later calls do nothing.
    static void initialize();
    // One batch of drawn frames, in order.
    static void onFrameTimings(const std::vector<engine::FrameTiming>& batch);
};

} // namespace ostrel
