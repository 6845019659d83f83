/*
 * Chooses between the home screen and onboarding at launch. The constructor shows a spinner and
 * queues load(). load() reads two preferences, settles the app language, schedules three deferred
 * background jobs, then replaces the spinner with the chosen screen and emits loaded. A preference
 * failure emits loadFailed instead. LaunchGateActions holds replaceable callbacks for sync,
 * analytics and update checks, reached through one process-wide instance. An update check is
 * scheduled after loading and again on each resume, and is skipped while m_loading is true.
 */
#include "screens/app_launch_gate.h"

#include "config/app_config.h"
#include "core/app_lifecycle.h"
#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/async.h"
#include "core/launcher_job_scheduler.h"
#include "l10n/app_i18n.h"
#include "screens/home_screen.h"
#include "screens/onboarding_flow.h"
#include "services/ostrel_api.h"
#include "widgets/circular_progress.h"

#include <QHash>
#include <QLocale>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace ostrel {

namespace {
// Shared for the whole process. While it holds a name, load() uses that name in place of
// QLocale::system().name(). setSystemLocaleNameForTests sets it, and nullopt restores the system
// name.
std::optional<QString>& systemLocaleOverride()
{
    static std::optional<QString> name;
    return name;
}

// Deprecated language subtags and the codes that replaced them.
const QHash<QString, QString>& deprecatedLanguages()
{
    // Built once, on the first call. Keys are lower case to match normalizedSystemLanguage, which
    // lowers before looking up. Unknown codes pass through unchanged.
    static const QHash<QString, QString> map = {
        {QStringLiteral("iw"), QStringLiteral("he")},
        {QStringLiteral("in"), QStringLiteral("id")},
        {QStringLiteral("ji"), QStringLiteral("yi")},
        {QStringLiteral("jw"), QStringLiteral("jv")},
        {QStringLiteral("mo"), QStringLiteral("ro")},
        {QStringLiteral("tl"), QStringLiteral("fil")},
        {QStringLiteral("aam"), QStringLiteral("aas")},
        {QStringLiteral("adp"), QStringLiteral("dz")},
        {QStringLiteral("aue"), QStringLiteral("ktz")},
        {QStringLiteral("ayx"), QStringLiteral("nun")},
        {QStringLiteral("bgm"), QStringLiteral("bcg")},
        {QStringLiteral("bjd"), QStringLiteral("drl")},
        {QStringLiteral("ccq"), QStringLiteral("rki")},
        {QStringLiteral("cjr"), QStringLiteral("mom")},
        {QStringLiteral("cka"), QStringLiteral("cmr")},
        {QStringLiteral("cmk"), QStringLiteral("xch")},
        {QStringLiteral("coy"), QStringLiteral("pij")},
        {QStringLiteral("cqu"), QStringLiteral("quh")},
        {QStringLiteral("drh"), QStringLiteral("khk")},
        {QStringLiteral("drw"), QStringLiteral("prs")},
        {QStringLiteral("gav"), QStringLiteral("dev")},
        {QStringLiteral("gfx"), QStringLiteral("vaj")},
        {QStringLiteral("ggn"), QStringLiteral("gvr")},
        {QStringLiteral("gti"), QStringLiteral("nyc")},
        {QStringLiteral("guv"), QStringLiteral("duz")},
        {QStringLiteral("hrr"), QStringLiteral("jal")},
        {QStringLiteral("ibi"), QStringLiteral("opa")},
        {QStringLiteral("ilw"), QStringLiteral("gal")},
        {QStringLiteral("jeg"), QStringLiteral("oyb")},
        {QStringLiteral("kgc"), QStringLiteral("tdf")},
        {QStringLiteral("kgh"), QStringLiteral("kml")},
        {QStringLiteral("koj"), QStringLiteral("kwv")},
        {QStringLiteral("krm"), QStringLiteral("bmf")},
        {QStringLiteral("ktr"), QStringLiteral("dtp")},
        {QStringLiteral("kvs"), QStringLiteral("gdj")},
        {QStringLiteral("kwq"), QStringLiteral("yam")},
        {QStringLiteral("kxe"), QStringLiteral("tvd")},
        {QStringLiteral("kzj"), QStringLiteral("dtp")},
        {QStringLiteral("kzt"), QStringLiteral("dtp")},
        {QStringLiteral("lii"), QStringLiteral("raq")},
        {QStringLiteral("lmm"), QStringLiteral("rmx")},
        {QStringLiteral("meg"), QStringLiteral("cir")},
        {QStringLiteral("mst"), QStringLiteral("mry")},
        {QStringLiteral("mwj"), QStringLiteral("vaj")},
        {QStringLiteral("myt"), QStringLiteral("mry")},
        {QStringLiteral("nad"), QStringLiteral("xny")},
        {QStringLiteral("ncp"), QStringLiteral("kdz")},
        {QStringLiteral("nnx"), QStringLiteral("ngv")},
        {QStringLiteral("nts"), QStringLiteral("pij")},
        {QStringLiteral("oun"), QStringLiteral("vaj")},
        {QStringLiteral("pcr"), QStringLiteral("adx")},
        {QStringLiteral("pmc"), QStringLiteral("huw")},
        {QStringLiteral("pmu"), QStringLiteral("phr")},
        {QStringLiteral("ppa"), QStringLiteral("bfy")},
        {QStringLiteral("ppr"), QStringLiteral("lcq")},
        {QStringLiteral("pry"), QStringLiteral("prt")},
        {QStringLiteral("puz"), QStringLiteral("pub")},
        {QStringLiteral("sca"), QStringLiteral("hle")},
        {QStringLiteral("skk"), QStringLiteral("oyb")},
        {QStringLiteral("tdu"), QStringLiteral("dtp")},
        {QStringLiteral("thc"), QStringLiteral("tpo")},
        {QStringLiteral("thx"), QStringLiteral("oyb")},
        {QStringLiteral("tie"), QStringLiteral("ras")},
        {QStringLiteral("tkk"), QStringLiteral("twm")},
        {QStringLiteral("tlw"), QStringLiteral("weo")},
        {QStringLiteral("tmp"), QStringLiteral("tyj")},
        {QStringLiteral("tne"), QStringLiteral("kak")},
        {QStringLiteral("tnf"), QStringLiteral("prs")},
        {QStringLiteral("tsf"), QStringLiteral("taj")},
        {QStringLiteral("uok"), QStringLiteral("ema")},
        {QStringLiteral("xba"), QStringLiteral("cax")},
        {QStringLiteral("xia"), QStringLiteral("acn")},
        {QStringLiteral("xkh"), QStringLiteral("waw")},
        {QStringLiteral("xsj"), QStringLiteral("suj")},
        {QStringLiteral("ybd"), QStringLiteral("rki")},
        {QStringLiteral("yma"), QStringLiteral("lrr")},
        {QStringLiteral("ymt"), QStringLiteral("mtm")},
        {QStringLiteral("yos"), QStringLiteral("zom")},
        {QStringLiteral("yuu"), QStringLiteral("yug")},
    };
    return map;
}
} // namespace

LaunchGateActions LaunchGateActions::defaults()
{
    LaunchGateActions actions;
    // Each call builds a new OstrelApi from the configured base URLs. The flag it receives is the
    // onboarding-completed value captured in load().
    actions.startupSync = [](bool hydrate) -> QCoro::Task<> {
        OstrelApi api(AppConfig::buildApiBaseUrls());
        co_await api.syncPendingOfflineWork(hydrate);
    };
    // Arguments are taken by value because the coroutine keeps them across its suspension.
    actions.trackProductEvent = [](QString name, QString surface, QVariantMap properties) -> QCoro::Task<> {
        OstrelApi api(AppConfig::buildApiBaseUrls());
        co_await api.trackProductEvent(name, surface, properties);
    };
    // Recommended updates come through the store on this platform: nothing to check.
    actions.checkForRecommendedUpdate = []() {};
    return actions;
}

LaunchGateActions& LaunchGateActions::current()
{
    // Created from defaults() on first use and returned by reference, so its members can be
    // replaced. The jobs call current() when they run, so a replacement made before then is the
    // one used.
    static LaunchGateActions actions = defaults();
    return actions;
}

QString normalizedSystemLanguage(const QString& localeName)
{
    // Keeps the text before the first '_' and then before the first '-', lowered. Example:
    // "zh_Hant-TW" gives "zh", and "iw_IL" gives "iw", which is mapped to "he". Nothing is
    // validated, so "C" gives "c".
    QString language = localeName.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0).toLower();
    return deprecatedLanguages().value(language, language);
}

QString resolveAppLanguage(const std::optional<QString>& saved, const QString& systemLanguage)
{
    // The saved code must be supported exactly as stored. Otherwise the system language is tried,
    // then "en".
    if (saved && AppI18n::isSupported(*saved)) return *saved;
    if (AppI18n::isSupported(systemLanguage)) return systemLanguage;
    return QStringLiteral("en");
}

void AppLaunchGate::setSystemLocaleNameForTests(std::optional<QString> name)
{
    systemLocaleOverride() = std::move(name);
}

// The stack starts with the spinner page alone, and load() later adds the content page on top of
// it.
AppLaunchGate::AppLaunchGate(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("appLaunchGate"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_spinner = new QWidget(this);
    auto* spinnerLayout = new QVBoxLayout(m_spinner);
    spinnerLayout->addWidget(new CircularProgress(m_spinner), 0, Qt::AlignCenter);
    m_stack->addWidget(m_spinner);

    // Lifecycle changes are routed to onLifecycleChanged, which acts only once loading has
    // finished.
    AppLifecycle::state().listen(this, [this]() { onLifecycleChanged(); });
    // Start on the next turn of the event loop, once whoever created the gate has connected to it.
    QMetaObject::invokeMethod(
        this, [this]() { Async::runDetached(load()); }, Qt::QueuedConnection);
}

AppLaunchGate::~AppLaunchGate()
{
    // Stops the pending update check, whose callback captures this.
    m_updateCheck.cancel();
}

QCoro::Task<> AppLaunchGate::load()
{
    // Detects the gate being deleted while the coroutine is suspended in a co_await below.
    QPointer<AppLaunchGate> self(this);
    bool onboarding = false;
    std::optional<QString> saved;
    try {
        // The onboarding flag is read first and the language second. Either read throwing skips
        // both and goes to the catch.
        onboarding = co_await AppPreferences::onboardingCompleted();
        saved = co_await AppPreferences::languageCode();
    } catch (...) {
        // Without the preference store nothing can work; say so instead of spinning forever.
        const auto error = std::current_exception();
        AppLog::recordStartupFailure(error);
        // The signal is emitted only if the widget still exists. The spinner stays up.
        if (self) emit self->loadFailed(AppLog::errorText(error));
        co_return;
    }

    const QString systemName = systemLocaleOverride().value_or(QLocale::system().name());
    // Example: nothing saved and system name "de_DE" gives "de". That code is used if supported,
    // else "en".
    const QString language = resolveAppLanguage(saved, normalizedSystemLanguage(systemName));
    // Set before the content screen is created below.
    AppI18n::languageCode().setValue(language);

    // None of these jobs captures the gate. They hold only the onboarding flag by value, so they
    // stay valid even if the gate is destroyed.
    auto& scheduler = LauncherJobScheduler::instance();
    scheduler.scheduleAfterFirstPaint(
        QStringLiteral("analytics.app_context.launch_gate"), []() -> QCoro::Task<> { co_return; }, 500);
    scheduler.scheduleAfterFirstPaint(
        QStringLiteral("api.startup_sync"),
        [onboarding]() { return LaunchGateActions::current().startupSync(onboarding); }, 2000);
    scheduler.scheduleAfterFirstPaint(
        QStringLiteral("analytics.app_opened"),
        [onboarding]() {
            return LaunchGateActions::current().trackProductEvent(QString::fromLatin1("app_opened"),
                onboarding ? QString::fromLatin1("home") : QString::fromLatin1("onboarding"),
                QVariantMap{{QString::fromLatin1("onboarding_completed"), onboarding}});
        },
        900);

    // Checked after scheduling, so the jobs stay scheduled even when no screen is built.
    if (!self) co_return;
    m_onboardingCompleted = onboarding;
    // Cleared before scheduleAppUpdateCheck, whose callback returns early while m_loading is true.
    m_loading = false;
    if (onboarding)
        m_content = new HomeScreen(this);
    else
        m_content = new OnboardingFlow(this);
    // The spinner page stays in the stack beneath the content, which is made current.
    m_stack->addWidget(m_content);
    m_stack->setCurrentWidget(m_content);
    // true selects the first-check interval, 12000, rather than 4000.
    scheduleAppUpdateCheck(true);
    emit loaded();
}

void AppLaunchGate::scheduleAppUpdateCheck(bool initial)
{
    // The callback checks m_loading again when it fires. It emits updateCheckRan before calling
    // the action.
    m_updateCheck.start(initial ? 12000 : 4000, [this]() {
        if (m_loading) return;
        emit updateCheckRan();
        LaunchGateActions::current().checkForRecommendedUpdate();
    });
}

void AppLaunchGate::onLifecycleChanged()
{
    // Only a change to Resumed after loading triggers this, and each such resume calls start again
    // with the 4000 interval.
    if (AppLifecycle::state().value() == AppLifecycleState::Resumed && !m_loading) scheduleAppUpdateCheck(false);
}

} // namespace ostrel
