#pragma once

#include <functional>
#include <vector>

class QWidget;
namespace engine {
class AppHost;
class BinaryMessenger;
struct FrameTiming;
} // namespace engine

namespace ostrel {

// The application's view of the engine that runs it: the root widget, the messenger and frame callbacks.
class EngineBinding {
public:
    static void attach(engine::AppHost* host);
    static engine::AppHost* host();
    static engine::BinaryMessenger* messenger();
    static void setRoot(QWidget* root);
    // Runs once after the next drawn frame. Without an engine (tools, some tests) it runs on the next
    // turn of the event loop.
    static void addPostFrameCallback(std::function<void()> callback);
    static void setFrameTimingsCallback(std::function<void(const std::vector<engine::FrameTiming>&)> callback);
};

} // namespace ostrel
