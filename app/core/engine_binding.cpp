/*
 * Holds one process-wide pointer to the engine's services, set by attach, and sends every request
 * through it: the messenger, post-frame callbacks, frame timings and lifecycle reports. When no
 * engine is attached, each call falls back instead of failing. The messenger is null, post-frame
 * callbacks go to a zero-delay timer, frame-timing callbacks are dropped and followEngineLifecycle
 * returns false.
 */
#include "core/engine_binding.h"

#include "core/app_lifecycle.h"
#include "engine_services.h"

#include <QTimer>

namespace ostrel {

namespace {
engine::EngineServices* g_services = nullptr;
}

void EngineBinding::attach(engine::EngineServices* services)
{
    g_services = services;
}
engine::EngineServices* EngineBinding::services()
{
    return g_services;
}
engine::BinaryMessenger* EngineBinding::messenger()
{
    return g_services ? g_services->messenger() : nullptr;
}

void EngineBinding::addPostFrameCallback(std::function<void()> callback)
{
    if (g_services) {
        g_services->addNextFrameCallback(std::move(callback));
        return;
    }
    // With no engine there is no next frame to wait for, so the callback runs on the next turn of
    // the event loop.
    QTimer::singleShot(0, std::move(callback));
}

bool EngineBinding::followEngineLifecycle()
{
    if (!g_services) return false;
    return g_services->setLifecycleCallback([](engine::LifecycleState state) {
        switch (state) {
        case engine::LifecycleState::Resumed:
            AppLifecycle::report(AppLifecycleState::Resumed);
            break;
        case engine::LifecycleState::Inactive:
            AppLifecycle::report(AppLifecycleState::Inactive);
            break;
        case engine::LifecycleState::Hidden:
            // The engine's Hidden state is reported as Paused.
            AppLifecycle::report(AppLifecycleState::Paused);
            break;
        }
    });
}

void EngineBinding::setFrameTimingsCallback(std::function<void(const std::vector<engine::FrameTiming>&)> callback)
{
    if (g_services) g_services->setFrameTimingsCallback(std::move(callback));
}

} // namespace ostrel
