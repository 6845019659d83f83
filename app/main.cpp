#include "core/async.h"
#include "screens/startup/app_startup.h"
#include "widgets/engine_view.h"

#include "qt/app_host.h"

#include <QThread>
#include <QThreadPool>
#include <algorithm>

namespace {

// The raster engine shares every large fill out to Qt's global pool, which grows to a thread per core
// and keeps each one for as long as something large keeps moving on the screen (at the first start, with
// the window active, none of them ever expires). The program lives all day in the tray, and under wine
// each of those waiting threads holds about a megabyte of stack. Two helpers still share out a
// full-window fill.
constexpr int kPaintHelperThreads = 2;

} // namespace

// Run once by the engine. The command-line arguments it offers are not read.
extern "C" Q_DECL_EXPORT int ostrel_app_main(engine::AppHost* host)
{
    QThreadPool::globalInstance()->setMaxThreadCount(std::min(kPaintHelperThreads, QThread::idealThreadCount()));
    ostrel::EngineView::attach(host);
    ostrel::Async::runDetached(ostrel::runStartup());
    return 0;
}
