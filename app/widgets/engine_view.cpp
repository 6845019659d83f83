#include "widgets/engine_view.h"

#include "core/engine_binding.h"
#include "qt/app_host.h"

namespace ostrel::EngineView {

namespace {
engine::AppHost* g_host = nullptr;
}

void attach(engine::AppHost* host)
{
    g_host = host;
    EngineBinding::attach(host);
}

void setRoot(QWidget* root)
{
    if (g_host) g_host->setRootWidget(root);
}

} // namespace ostrel::EngineView
