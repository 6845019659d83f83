#include "screens/startup/ostrel_app.h"

#include "core/app_lifecycle.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/engine_binding.h"
#include "core/perf_trace.h"
#include "l10n/app_i18n.h"
#include "screens/startup/app_launch_gate.h"
#include "screens/startup/app_startup.h"
#include "theme/app_theme_catalog.h"
#include "theme/app_theme_controller.h"
#include "theme/theme_application.h"
#include "widgets/ambient_motion.h"
#include "widgets/app_style.h"
#include "widgets/backdrops.h"
#include "widgets/lifecycle_watcher.h"
#include "widgets/navigator.h"
#include "widgets/snack_host.h"

#include <QApplication>
#include <QBackingStore>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLocale>
#include <QStackedLayout>
#include <QTimer>

namespace ostrel {

namespace {
constexpr qint64 kCrossFadeMs = 200;
constexpr qint64 kCrossFadeFrameMs = 16;

// A picture of the old look over the new one, fading out on the app clock (so tests can drive it).
class CrossFadeSnapshot final : public QLabel {
public:
    explicit CrossFadeSnapshot(QWidget* parent) : QLabel(parent), m_effect(new QGraphicsOpacityEffect(this))
    {
        setObjectName(QStringLiteral("crossFadeSnapshot"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGraphicsEffect(m_effect);
        m_startMs = Clock::instance().monotonicMs();
        m_frames.start(kCrossFadeFrameMs, [this]() { step(); });
    }

private:
    void step()
    {
        const qint64 elapsed = Clock::instance().monotonicMs() - m_startMs;
        if (elapsed >= kCrossFadeMs) {
            deleteLater();
            return;
        }
        m_effect->setOpacity(1.0 - double(elapsed) / double(kCrossFadeMs));
        m_frames.start(kCrossFadeFrameMs, [this]() { step(); });
    }

    QGraphicsOpacityEffect* m_effect;
    OneShotTimer m_frames;
    qint64 m_startMs = 0;
};
} // namespace

OstrelApp::OstrelApp(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ostrelApp"));
    auto* stack = new QStackedLayout(this);
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->setContentsMargins(0, 0, 0, 0);

    m_backdrop = new BackdropLayer(this);
    m_navigator = new Navigator(this);
    stack->addWidget(m_navigator);
    stack->addWidget(m_backdrop);
    m_navigator->raise();
    // The floating decorative layers stay over everything the window shows here (pages, sheets,
    // snacks) on their own, and let every input through.
    new AmbientMotionIdleGate(this);

    m_gate = new AppLaunchGate();
    // Queued: the failure screen replaces this root, which must not happen inside the gate's own call.
    connect(
        m_gate, &AppLaunchGate::loadFailed, this, [](const QString& error) { showStartupFailure(error); },
        Qt::QueuedConnection);
    Async::runDetached(
        [](QCoro::Task<QVariant> t) -> QCoro::Task<> { co_await std::move(t); }(m_navigator->push(m_gate)));

    m_snackHost = new SnackHost(this);

    // Outermost first, as the view is nested: language, preset, nebula layer, mode.
    AppI18n::languageCode().listen(this, [this]() { rebuild(); });
    AppThemeController::themePreset().listen(this, [this]() { rebuild(); });
    AppThemeController::spaceNebulaEnabled().listen(this, [this]() { rebuild(); });
    AppThemeController::themeMode().listen(this, [this]() { rebuild(); });
    rebuild();

    // Away in the tray or minimised, the program should hold no picture the size of its window. Once the
    // hiding is done, the trace says what it still keeps for drawing.
    AppLifecycle::state().listen(this, [this]() {
        if (AppLifecycle::state().value() == AppLifecycleState::Paused)
            QTimer::singleShot(0, this, [this]() { traceHeldPictures(); });
    });
}

void OstrelApp::traceHeldPictures()
{
    if (AppLifecycle::state().value() != AppLifecycleState::Paused) return;
    const QBackingStore* store = window()->backingStore();
    const QSize storeSize = store ? store->size() : QSize();
    const QSize windowSize = window()->size();
    const auto text = [](QSize size) { return QStringLiteral("%1x%2").arg(size.width()).arg(size.height()); };
    PerfTrace::event(QStringLiteral("app.paused.pictures"),
        {{QStringLiteral("backdrop_bytes"), QString::number(m_backdrop->heldImageBytes())},
            {QStringLiteral("store"), text(storeSize)}, {QStringLiteral("window"), text(windowSize)}});
}

void OstrelApp::rebuild()
{
    const QString language = AppI18n::languageCode().value();
    const QString preset = AppThemeController::themePreset().value();
    const bool dark = AppThemeController::themeMode().value() == ThemeMode::Dark;
    const bool nebula = AppThemeController::spaceNebulaEnabled().value();

    setWindowTitle(AppI18n::t(QStringLiteral("app_title")));
    const QString themeKey = preset + (dark ? QStringLiteral(":dark") : QStringLiteral(":light"));
    const BackdropKind backdrop = chooseBackdrop(preset, dark, nebula);
    if (!m_appliedTheme.isEmpty() && m_appliedTheme != themeKey) crossFadeFromCurrentLook(backdrop);
    m_appliedTheme = themeKey;
    ThemeApplication::apply(dark ? AppThemeCatalog::darkTheme(preset) : AppThemeCatalog::lightTheme(preset));
    const Qt::LayoutDirection direction = AppI18n::isRtlLanguage(language) ? Qt::RightToLeft : Qt::LeftToRight;
    QGuiApplication::setLayoutDirection(direction);
    setLayoutDirection(direction);
    QLocale::setDefault(QLocale(language));
    // What Qt draws in its own default face (tooltips, say) takes the kit's body text instead of the
    // platform's default, which differs from system to system (a small serif one under wine).
    const QFont body = AppText::font(TextStyle::BodyMedium);
    if (QApplication::font() != body) QApplication::setFont(body);
    if (QApplication::font("QTipLabel") != body) QApplication::setFont(body, "QTipLabel");
    m_backdrop->setKind(backdrop);
    emit rebuilt();
}

// A theme change fades from a picture of the old look over 200 ms instead of switching in one frame.
// The picture holds everything the window showed here, floating layers included, and lies over the
// new floating layers when there are any (as a child of theirs, which are over everything else).
void OstrelApp::crossFadeFromCurrentLook(BackdropKind next)
{
    if (!isVisible() || size().isEmpty()) return;
    QWidget* top = window();
    const QPixmap picture = top->grab(QRect(mapTo(top, QPoint(0, 0)), size()));
    QWidget* host = next == BackdropKind::None ? static_cast<QWidget*>(this) : m_backdrop->overlay();
    auto* snapshot = new CrossFadeSnapshot(host);
    snapshot->setPixmap(picture);
    snapshot->setGeometry(host->rect());
    snapshot->show();
    snapshot->raise();
}

void OstrelApp::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_lifecycleBound) {
        m_lifecycleBound = true;
        // The engine knows the window that shows us, which under another host is not our Qt window.
        if (!EngineBinding::followEngineLifecycle()) m_lifecycle = new LifecycleWatcher(window());
    }
}

void OstrelApp::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A fade in progress has nothing to show while hidden; its picture is as large as the window.
    for (QLabel* snapshot : findChildren<QLabel*>(QStringLiteral("crossFadeSnapshot"))) delete snapshot;
    for (QLabel* snapshot : m_backdrop->overlay()->findChildren<QLabel*>(QStringLiteral("crossFadeSnapshot")))
        delete snapshot;
}

} // namespace ostrel
