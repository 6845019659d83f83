#include "core/engine_binding.h"

#include "qt/app_host.h"

#include <QTimer>

namespace ostrel {

namespace {
engine::AppHost* g_host = nullptr;
}

void EngineBinding::attach(engine::AppHost* host)
{
    g_host = host;
}
engine::AppHost* EngineBinding::host()
{
    return g_host;
}
engine::BinaryMessenger* EngineBinding::messenger()
{
    return g_host ? g_host->messenger() : nullptr;
}

void EngineBinding::setRoot(QWidget* root)
{
    if (g_host) g_host->setRootWidget(root);
}

void EngineBinding::addPostFrameCallback(std::function<void()> callback)
{
    if (g_host) {
        g_host->addNextFrameCallback(std::move(callback));
        return;
    }
    QTimer::singleShot(0, std::move(callback));
}

void EngineBinding::setFrameTimingsCallback(std::function<void(const std::vector<engine::FrameTiming>&)> callback)
{
    if (g_host) g_host->setFrameTimingsCallback(std::move(callback));
}

} // namespace ostrel
