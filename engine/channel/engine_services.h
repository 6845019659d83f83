#pragma once

#include "binary_messenger.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace engine {

// One drawn frame, in microseconds of a monotonic clock.
struct FrameTiming {
    int64_t vsyncStart = 0;
    int64_t buildStart = 0;
    int64_t buildFinish = 0;
    int64_t rasterStart = 0;
    int64_t rasterFinish = 0;
};

// Where the application stands, as the window that shows it is seen by the person: shown and active;
// shown while another window is active; minimised or hidden (to the tray, say).
enum class LifecycleState { Resumed, Inactive, Hidden };

// What the engine offers the application library apart from its view: the messenger and the frame
// callbacks. Code without widgets sees the engine only through this.
class EngineServices {
public:
    virtual ~EngineServices() = default;
    virtual BinaryMessenger* messenger() = 0;
    // Runs once after the next frame has been drawn; does not itself ask for a frame.
    virtual void addNextFrameCallback(std::function<void()> callback) = 0;
    // Receives the timings of drawn frames in batches.
    virtual void setFrameTimingsCallback(std::function<void(const std::vector<FrameTiming>&)> callback) = 0;
    // Calls `callback` with the lifecycle now and then at every change; false (and no calls) from an engine
    // that cannot tell.
    virtual bool setLifecycleCallback(std::function<void(LifecycleState)> callback)
    {
        (void)callback;
        return false;
    }
};

} // namespace engine
