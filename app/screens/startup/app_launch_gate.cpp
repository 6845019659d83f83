/*
 * Shows a spinner until load() has read the onboarding flag and the saved language. It then
 * resolves the app language, schedules three deferred jobs and switches the stack to the home
 * screen or the onboarding flow. LaunchGateActions keeps the jobs' behaviour as replaceable
 * function objects in a process-wide static, built by defaults() when current() is first called.
 * The update check runs on a one-shot timer, started after loading and again on each resume once
 * loading is done. A failed preference read emits loadFailed and leaves the spinner showing.
 */
#include "screens/startup/app_launch_gate.h"

#include "config/app_config.h"
#include "core/app_lifecycle.h"
#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/async.h"
#include "core/launcher_job_scheduler.h"
#include "l10n/app_i18n.h"
#include "l10n/language_codes.h"
#include "screens/home/home_screen.h"
#include "screens/onboarding/onboarding_flow_screen.h"
#include "services/backend/inert_services.h"
#include "services/ostrel_api.h"
#include "widgets/circular_progress.h"

#include <QHash>
#include <QLocale>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace ostrel {

namespace {
std::optional<QString>& systemLocaleOverride()
{
    // Empty means the real system locale is read. Only setSystemLocaleNameForTests writes it.
    static std::optional<QString> name;
    return name;
}

} // namespace

LaunchGateActions LaunchGateActions::defaults()
{
    LaunchGateActions actions;
    // Each call builds a fresh OstrelApi from the configured base URLs and passes the hydrate flag
    // through unchanged.
    actions.startupSync = [](bool hydrate) -> QCoro::Task<> {
        OstrelApi api(AppConfig::buildApiBaseUrls());
        co_await api.syncPendingOfflineWork(hydrate);
    };
    actions.trackProductEvent = [](QString name, QString surface, QVariantMap properties) -> QCoro::Task<> {
        OstrelApi api(AppConfig::buildApiBaseUrls());
        co_await api.trackProductEvent(name, surface, properties);
    };
    actions.checkForRecommendedUpdate = []() { Async::runDetached(AppUpdateService::checkForRecommendedUpdate()); };
    return actions;
}

LaunchGateActions& LaunchGateActions::current()
{
    // Built once on first use. The scheduled jobs call current() when they run, not when they are
    // scheduled, so a replacement made before then is the one that runs.
    static LaunchGateActions actions = defaults();
    return actions;
}

void AppLaunchGate::setSystemLocaleNameForTests(std::optional<QString> name)
{
    systemLocaleOverride() = std::move(name);
}

AppLaunchGate::AppLaunchGate(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("appLaunchGate"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_spinner = new QWidget(this);
    auto* spinnerLayout = new QVBoxLayout(m_spinner);
    spinnerLayout->addWidget(new CircularProgress(m_spinner), 0, Qt::AlignCenter);
    m_stack->addWidget(m_spinner);

    // Registered before loading starts. onLifecycleChanged ignores resumes until m_loading is
    // cleared.
    AppLifecycle::state().listen(this, [this]() { onLifecycleChanged(); });
    // Start on the next turn of the event loop, once whoever created the gate has connected to it.
    QMetaObject::invokeMethod(
        this, [this]() { Async::runDetached(load()); }, Qt::QueuedConnection);
}

AppLaunchGate::~AppLaunchGate()
{
    // Stops the pending check, whose callback uses this, from firing after the gate is gone.
    m_updateCheck.cancel();
}

QCoro::Task<> AppLaunchGate::load()
{
    QPointer<AppLaunchGate> self(this);
    bool onboarding = false;
    std::optional<QString> saved;
    try {
        // Both reads share one try, so a failure in either one stops the start-up.
        onboarding = co_await AppPreferences::onboardingCompleted();
        saved = co_await AppPreferences::languageCode();
    } catch (...) {
        // Without the preference store nothing can work; say so instead of spinning forever.
        const auto error = std::current_exception();
        AppLog::recordStartupFailure(error);
        if (self) emit self->loadFailed(AppLog::errorText(error));
        co_return;
    }

    // A gate closed while the store was read (tests tearing down, the program exiting) schedules nothing.
    if (!self) co_return;
    // The display language, not the regional format: on Windows QLocale::system().name() follows the latter.
    const QString systemName = systemLocaleOverride().value_or(
        preferredSystemLanguage(QLocale::system().uiLanguages(), QLocale::system().name()));
    // The saved code and the normalised system language go to resolveAppLanguage. Publishing the
    // result through AppI18n lets its listeners, such as the root's rebuild, react.
    const QString language = resolveAppLanguage(saved, normalizedSystemLanguage(systemName));
    AppI18n::languageCode().setValue(language);

    auto& scheduler = LauncherJobScheduler::instance();
    // Each job captures language and onboarding by value and never the gate, so it can run after
    // the gate is gone. The last argument differs per job: 500, 2000 and 900.
    scheduler.scheduleAfterFirstPaint(
        QStringLiteral("analytics.app_context.launch_gate"),
        [language, onboarding]() { return syncAnalyticsAppContext(language, onboarding); }, 500);
    scheduler.scheduleAfterFirstPaint(
        QStringLiteral("api.startup_sync"),
        [onboarding]() { return LaunchGateActions::current().startupSync(onboarding); }, 2000);
    scheduler.scheduleAfterFirstPaint(
        QStringLiteral("analytics.app_opened"),
        [onboarding]() {
            // The surface is "home" when onboarding is complete and "onboarding" otherwise. The
            // flag itself is also sent as a property.
            return LaunchGateActions::current().trackProductEvent(QString::fromLatin1("app_opened"),
                onboarding ? QString::fromLatin1("home") : QString::fromLatin1("onboarding"),
                QVariantMap{{QString::fromLatin1("onboarding_completed"), onboarding}});
        },
        900);

    m_onboardingCompleted = onboarding;
    // Cleared before the content is built and the timer is started, so the update callback and
    // resume handler take effect from here on.
    m_loading = false;
    if (onboarding)
        m_content = new HomeScreen(this);
    else
        m_content = new OnboardingFlow(this);
    // The spinner stays in the stack underneath; only the current widget changes.
    m_stack->addWidget(m_content);
    m_stack->setCurrentWidget(m_content);
    scheduleAppUpdateCheck(true);
    emit loaded();
}

void AppLaunchGate::scheduleAppUpdateCheck(bool initial)
{
    // The first check after loading waits 12000, and a check after a resume waits 4000. For
    // example, scheduleAppUpdateCheck(false) from a resume passes 4000.
    m_updateCheck.start(initial ? 12000 : 4000, [this]() {
        if (m_loading) return;
        emit updateCheckRan();
        LaunchGateActions::current().checkForRecommendedUpdate();
    });
}

void AppLaunchGate::onLifecycleChanged()
{
    // A resume during loading schedules nothing; the check started at the end of load() covers
    // that case.
    if (AppLifecycle::state().value() == AppLifecycleState::Resumed && !m_loading) scheduleAppUpdateCheck(false);
}

} // namespace ostrel
