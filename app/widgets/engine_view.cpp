#include "widgets/engine_view.h"

#include "core/engine_binding.h"
#include "qt/app_host.h"

#include <QWidget>

namespace ostrel::EngineView {

namespace {
engine::AppHost* g_host = nullptr;
QWidget* g_root = nullptr;
} // namespace

void attach(engine::AppHost* host)
{
    g_host = host;
    g_root = nullptr;
    EngineBinding::attach(host);
}

void setRoot(QWidget* root)
{
    if (!g_host) return;
    // The host deletes the current root only when it goes away itself (a replaced root is deleted
    // after g_root has moved on). Timers of the application's services can outlive the host, and
    // must then find no engine rather than one that has been freed.
    g_root = root;
    if (root) {
        QObject::connect(root, &QObject::destroyed, [root]() {
            if (g_root == root) attach(nullptr);
        });
    }
    g_host->setRootWidget(root);
}

} // namespace ostrel::EngineView
