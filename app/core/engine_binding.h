#pragma once

#include <functional>
#include <vector>

namespace engine {
class EngineServices;
class BinaryMessenger;
struct FrameTiming;
} // namespace engine

namespace ostrel {

// The application's view of the engine that runs it, widgets aside: the messenger and frame callbacks.
// The root widget goes to the engine's view through EngineView (app/widgets).
class EngineBinding {
public:
    static void attach(engine::EngineServices* services);
    static engine::EngineServices* services();
    static engine::BinaryMessenger* messenger();
    // Runs once after the next drawn frame. Without an engine (tools, some tests) it runs on the next
    // turn of the event loop.
    static void addPostFrameCallback(std::function<void()> callback);
    static void setFrameTimingsCallback(std::function<void(const std::vector<engine::FrameTiming>&)> callback);
    // AppLifecycle follows what the engine reports of the window that shows the application; false when
    // there is no engine or it cannot tell.
    static bool followEngineLifecycle();
};

} // namespace ostrel
