#include "screens/startup/app_startup.h"

#include "config/app_config.h"
#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/async.h"
#include "core/launcher_job_scheduler.h"
#include "core/perf_monitor.h"
#include "screens/startup/ostrel_app.h"
#include "screens/startup/startup_failure_app.h"
#include "services/backend/inert_services.h"
#include "services/backend/managed_device_sync.h"
#include "services/launcher/connected_access_store.h"
#include "services/launcher/launcher_runtime_store.h"
#include "services/ostrel_api.h"
#include "services/system_controller.h"
#include "theme/app_theme_controller.h"
#include "widgets/engine_view.h"

namespace ostrel {

namespace {

Async::Completer<bool> finishedCompleter()
{
    Async::Completer<bool> done;
    done.complete(true);
    return done;
}

// The start-with-Windows sync of the latest start-up, completed when it has ended.
Async::Completer<bool>& windowsStartupSync()
{
    static Async::Completer<bool> sync = finishedCompleter();
    return sync;
}

// Applies the stored start-with-Windows choice (absent: on) at every start, so a moved executable is
// registered again. Nothing here may disturb the start-up: every failure is dropped silently.
QCoro::Task<> syncWindowsStartupTrackingPreference(Async::Completer<bool> done)
{
    try {
        const bool enabled = co_await AppPreferences::value(Prefs::windowsLaunchOnStartupEnabled);
        co_await SystemController::setLaunchOnStartupEnabled(enabled);
    } catch (...) {
        // Applied again at the next start: nothing is lost.
    }
    done.complete(true);
}

QCoro::Task<> startUsageTracking()
{
    co_await SystemController::startUsageTracking();
}

} // namespace

QCoro::Task<> runStartup()
{
    std::exception_ptr failure;
    AppThemeController::setUiPreferencesSyncHook([]() {
        OstrelApi api(AppConfig::buildApiBaseUrls());
        api.queueUiPreferencesSyncFromLocal();
    });
    try {
        co_await AppThemeController::load();
        co_await AppPreferences::ensureFirstAppLaunchAtMs();
        PerfMonitor::initialize();
        EngineView::setRoot(new OstrelApp());
        Async::runDetached([]() -> QCoro::Task<> {
            co_await LauncherRuntimeStore::instance().initialize();
            co_await ConnectedAccessStore::restoreBlockedAppIds();
        }());
        Async::runDetached(startUsageTracking());
        ManagedDeviceSync::start();
        windowsStartupSync() = Async::Completer<bool>();
        Async::runDetached(syncWindowsStartupTrackingPreference(windowsStartupSync()));
        // The analytics context has nothing to report on this platform; the job keeps its slot.
        LauncherJobScheduler::instance().scheduleAfterFirstPaint(
            QStringLiteral("analytics.app_context.startup"), []() { return syncAnalyticsAppContext(); }, 500);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        AppLog::recordStartupFailure(failure);
        showStartupFailure(AppLog::errorText(failure));
    }
}

QCoro::Task<> windowsStartupSyncFinished()
{
    const Async::Completer<bool> sync = windowsStartupSync();
    co_await sync.future();
}

void showStartupFailure(const QString& errorText)
{
    EngineView::setRoot(new StartupFailureApp(errorText));
}

} // namespace ostrel
