#include "core/async.h"
#include "screens/startup/app_startup.h"
#include "widgets/engine_view.h"

#include "qt/app_host.h"

// Run once by the engine. The command-line arguments it offers are not read.
extern "C" Q_DECL_EXPORT int ostrel_app_main(engine::AppHost* host)
{
    ostrel::EngineView::attach(host);
    ostrel::Async::runDetached(ostrel::runStartup());
    return 0;
}
