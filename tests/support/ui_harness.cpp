/*
 * Assembles a test window with a navigator over a snack host inside TestAppHost and drives it as
 * the program would: themes set through the controller's values and the palette, pages pushed on
 * the navigator, frames drawn on demand. Nearly every step ends in settle(), which turns the event
 * loop and flushes deferred deletions so the next step sees a finished layout.
 */
#include "support/ui_harness.h"

#include "core/async.h"
#include "theme/app_theme_catalog.h"
#include "theme/app_theme_controller.h"
#include "theme/theme_application.h"
#include "widgets/app_style.h"
#include "widgets/navigator.h"
#include "widgets/snack_host.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QTest>
#include <QVBoxLayout>

namespace ostrel {

UiHarness::UiHarness(QSize size)
{
    m_root = new QWidget();
    auto* column = new QVBoxLayout(m_root);
    column->setContentsMargins(0, 0, 0, 0);
    m_navigator = new Navigator(m_root);
    column->addWidget(m_navigator);
    // The snack host is a child of the root but not in the column, so it takes no share of the
    // navigator's space.
    m_snacks = new SnackHost(m_root);
    m_host.setRootWidget(m_root);
    resize(size);
    m_host.window()->show();
    settle();
}

UiHarness::~UiHarness()
{
    // Layout direction is application-wide; resetting it keeps a right-to-left test from leaking
    // into the next one.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

void UiHarness::applyTheme(const QString& preset, bool dark, Qt::LayoutDirection direction)
{
    // The controller values are set along with the palette, so code reading the mode or preset
    // agrees with the theme applied.
    AppThemeController::themeMode().setValue(dark ? ThemeMode::Dark : ThemeMode::Light);
    AppThemeController::themePreset().setValue(preset);
    ThemeApplication::apply(dark ? AppThemeCatalog::darkTheme(preset) : AppThemeCatalog::lightTheme(preset));
    QGuiApplication::setLayoutDirection(direction);
    m_host.window()->setLayoutDirection(direction);
    // The window gets the theme's palette and fills its background, so rendered pictures carry the
    // theme's window colour.
    m_host.window()->setPalette(ThemeApplication::palette(AppTheme::current()));
    m_host.window()->setAutoFillBackground(true);
    settle();
}

void UiHarness::resize(QSize size)
{
    m_host.window()->resize(size);
    settle();
}

void UiHarness::pushWidget(QWidget* page)
{
    // The wrapper coroutine awaits the push's result and discards it, so the test does not block
    // until the page closes.
    Async::runDetached([](QCoro::Task<QVariant> t) -> QCoro::Task<> { co_await std::move(t); }(
                                                       m_navigator->push(page, RouteTransition::None)));
    settle();
}

void UiHarness::frame()
{
    m_host.drawFrame();
    settle();
}

bool UiHarness::settle(const std::function<bool()>& done, int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        if (done()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // processEvents leaves deleteLater requests pending; sending DeferredDelete finishes them
        // every round.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // One last check after the final round, so a condition met during the last turn still counts.
    return done();
}

void UiHarness::settle(int rounds)
{
    // A condition that never holds makes this run every round.
    settle([]() { return false; }, rounds);
}

QStringList UiHarness::snackTexts() const
{
    QStringList out = m_snacks->queuedMessages();
    // The snack on screen goes first, ahead of the queued ones.
    if (!m_snacks->currentMessage().isEmpty()) out.prepend(m_snacks->currentMessage());
    return out;
}

QString UiHarness::shot(const QString& name)
{
    settle();
    m_host.window()->layout()->activate();
    return m_host.saveScreenshot(name);
}

QImage UiHarness::grab()
{
    settle();
    return m_host.grab();
}

QString UiHarness::shotName(const QString& base, bool dark, QSize size, bool rtl)
{
    // For example "settings", dark, 390x844, rtl gives "settings_dark_390x844_rtl".
    return QStringLiteral("%1_%2_%3x%4%5")
        .arg(base, dark ? QStringLiteral("dark") : QStringLiteral("light"))
        .arg(size.width())
        .arg(size.height())
        .arg(rtl ? QStringLiteral("_rtl") : QString());
}

void uiClick(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

QPoint pointOnSliderTrack(const QSlider* slider, qreal along)
{
    // handle is the round handle's diameter, the height less Space::xs above and below; the track
    // runs from handle/2 to width - handle/2, so with width 200, height 24 and Space::xs of 4,
    // along 0.5 gives x 100.
    const qreal handle = slider->height() - 2 * Space::xs;
    const qreal fromLeft = slider->isRightToLeft() ? 1 - along : along;
    return QPointF(handle / 2 + fromLeft * (slider->width() - handle), slider->height() / 2.0).toPoint();
}

} // namespace ostrel
