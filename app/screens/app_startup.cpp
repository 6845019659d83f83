#include "screens/app_startup.h"

#include "config/app_config.h"
#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/engine_binding.h"
#include "core/launcher_job_scheduler.h"
#include "core/perf_monitor.h"
#include "screens/ostrel_app.h"
#include "screens/startup_failure_app.h"
#include "services/inert_services.h"
#include "services/ostrel_api.h"
#include "theme/app_theme_controller.h"

namespace ostrel {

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
        EngineBinding::setRoot(new OstrelApp());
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

void showStartupFailure(const QString& errorText)
{
    EngineBinding::setRoot(new StartupFailureApp(errorText));
}

} // namespace ostrel
