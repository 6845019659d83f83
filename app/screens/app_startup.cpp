/*
 * Runs the app's start-up as one coroutine. It installs the theme sync hook, awaits the theme load
 * and the first-launch stamp, and sets the root view. It then starts several tasks without
 * awaiting them and schedules one deferred job. An exception from any step inside the try is
 * recorded, and the failure screen then replaces the root view.
 */
#include "screens/app_startup.h"

#include "config/app_config.h"
#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/async.h"
#include "core/engine_binding.h"
#include "core/launcher_job_scheduler.h"
#include "core/perf_monitor.h"
#include "screens/ostrel_app.h"
#include "screens/startup_failure_app.h"
#include "services/connected_access_store.h"
#include "services/inert_services.h"
#include "services/launcher_runtime_store.h"
#include "services/ostrel_api.h"
#include "services/system_controller.h"
#include "services/system_controller_apps.h"
#include "theme/app_theme_controller.h"

namespace ostrel {

namespace {

// Applies the stored start-with-Windows choice (absent: on) at every start, so a moved executable is
// registered again. Nothing here may disturb the start-up: every failure is dropped silently.
QCoro::Task<> syncWindowsStartupTrackingPreference()
{
    try {
        // The awaited value is passed straight to the system controller.
        const bool enabled = co_await AppPreferences::value(Prefs::windowsLaunchOnStartupEnabled);
        co_await SystemController::setLaunchOnStartupEnabled(enabled);
    } catch (...) {}
}

QCoro::Task<> startUsageTracking()
{
    co_await SystemController::startUsageTracking();
}

} // namespace

QCoro::Task<> runStartup()
{
    std::exception_ptr failure;
    // Installed before the try, so the hook stays set even when a later step fails. Each
    // invocation builds its own OstrelApi.
    AppThemeController::setUiPreferencesSyncHook([]() {
        OstrelApi api(AppConfig::buildApiBaseUrls());
        api.queueUiPreferencesSyncFromLocal();
    });
    try {
        // Awaited before the root view exists, so a failure here means OstrelApp is never created.
        co_await AppThemeController::load();
        co_await AppPreferences::ensureFirstAppLaunchAtMs();
        PerfMonitor::initialize();
        EngineBinding::setRoot(new OstrelApp());
        WindowsApps::installShortcutTargetResolver();
        // Not awaited, so start-up continues at once. Within this task the runtime store finishes
        // initializing before blocked app ids are restored.
        Async::runDetached([]() -> QCoro::Task<> {
            co_await LauncherRuntimeStore::instance().initialize();
            co_await ConnectedAccessStore::restoreBlockedAppIds();
        }());
        Async::runDetached(startUsageTracking());
        Async::runDetached(syncWindowsStartupTrackingPreference());
        // The analytics context has nothing to report on this platform; the job keeps its slot.
        LauncherJobScheduler::instance().scheduleAfterFirstPaint(
            QStringLiteral("analytics.app_context.startup"), []() { return syncAnalyticsAppContext(); }, 500);
    } catch (...) {
        failure = std::current_exception();
    }
    // Handled after the catch block. A failure after setRoot replaces the OstrelApp already shown.
    if (failure) {
        AppLog::recordStartupFailure(failure);
        showStartupFailure(AppLog::errorText(failure));
    }
}

void showStartupFailure(const QString& errorText)
{
    // Replaces whatever root the engine holds, including OstrelApp.
    EngineBinding::setRoot(new StartupFailureApp(errorText));
}

} // namespace ostrel
