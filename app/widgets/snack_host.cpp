/*
 * Shows short messages one at a time in a rounded strip near the bottom of a window, and drops a
 * repeat of the last message within four seconds. showAppSnack() finds the nearest host, filters
 * repeats through a process-wide record and queues the message. The host shows each message for
 * kDisplayMs and chains through its timer until the queue is empty. While an overlay is open the
 * host moves onto the window and stands above a bottom sheet's panel.
 */
#include "widgets/snack_host.h"

#include "widgets/app_style.h"
#include "widgets/modal_sheet.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <optional>

namespace ostrel {

namespace {

constexpr int kMargin = 16;
constexpr qreal kSnackRadius = 4.0;
constexpr qint64 kDedupeWindowMs = 4000;

// Process-wide: the key of the last snack shown and when (monotonic, immune to wall-clock changes).
struct LastSnack {
    QString key;
    std::optional<qint64> shownAtMs;
};

LastSnack& lastSnack()
{
    static LastSnack s;
    return s;
}

} // namespace

SnackHost::SnackHost(QWidget* overlayParent) : QWidget(overlayParent), m_home(overlayParent)
{
    setAttribute(Qt::WA_StyledBackground, false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    m_label = new QLabel(this);
    // Messages may carry outside text: never interpret it as markup.
    m_label->setTextFormat(Qt::PlainText);
    // The kit's face, not the application's default one (which differs from platform to platform).
    AppText::apply(m_label, TextStyle::BodyMedium);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_label->setForegroundRole(QPalette::ToolTipText);
    layout->addWidget(m_label);
    hide();
    // The filter on the parent lets the strip follow the parent's resizes.
    if (overlayParent) overlayParent->installEventFilter(this);
}

SnackHost* SnackHost::find(QWidget* context)
{
    // The nearest ancestor that is a host, or has one as a direct child, wins; a null context
    // finds nothing.
    for (QWidget* w = context; w; w = w->parentWidget()) {
        if (auto* host = qobject_cast<SnackHost*>(w)) return host;
        if (auto* host = w->findChild<SnackHost*>(QString(), Qt::FindDirectChildrenOnly)) return host;
    }
    return nullptr;
}

void SnackHost::showSnack(const QString& message)
{
    m_queue.append(message);
    // While a message is on screen, the new one waits for the timer to call showNext().
    if (!m_timer.isActive()) showNext();
}

void SnackHost::showNext()
{
    if (m_queue.isEmpty()) {
        m_current.clear();
        hide();
        return;
    }
    m_current = m_queue.takeFirst();
    m_label->setText(m_current);
    followModals();
    show();
    m_timer.start(kDisplayMs, [this]() { showNext(); });
}

void SnackHost::followModals()
{
    if (!m_home) return;
    QWidget* window = m_home->window();
    const QList<ModalOverlay*> open = ModalOverlay::openIn(window);
    QWidget* layer = open.isEmpty() || window == m_home ? m_home.data() : window;
    if (layer != parentWidget()) {
        const bool shown = isVisible();
        if (parentWidget()) parentWidget()->removeEventFilter(this);
        // setParent() hides a widget, so a strip that was showing is shown again.
        setParent(layer);
        layer->installEventFilter(this);
        if (shown) show();
    }
    reposition();
    raise();
}

void SnackHost::reposition()
{
    QWidget* parent = parentWidget();
    if (!parent) return;
    // A sheet at the bottom of the window keeps its panel clear: the message stands above it.
    int bottom = parent->height();
    const QList<ModalOverlay*> open = ModalOverlay::openIn(parent->window());
    if (!open.isEmpty() && open.last()->panel()) {
        const QWidget* panel = open.last()->panel();
        // Mapped through the window, which also works for a panel that is not inside the parent.
        const QRect inParent(
            panel->mapTo(parent->window(), QPoint(0, 0)) - parent->mapTo(parent->window(), QPoint(0, 0)),
            panel->size());
        if (inParent.bottom() >= parent->height() - kMargin) bottom = std::min(bottom, inParent.top());
    }
    const int width = std::max(0, parent->width() - 2 * kMargin);
    // The label wraps, so the height comes from the width the strip will get.
    const int height = layout()->hasHeightForWidth() ? layout()->heightForWidth(width) : sizeHint().height();
    // With no sheet, a parent 800 high and a strip 48 high give y = 800 - 16 - 48 = 736; a parent
    // too short clamps y to 0.
    setGeometry(kMargin, std::max(0, bottom - kMargin - height), width, height);
}

bool SnackHost::eventFilter(QObject* watched, QEvent* event)
{
    // The event is passed on and never consumed, so the parent still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) reposition();
    return QWidget::eventFilter(watched, event);
}

void SnackHost::changeEvent(QEvent* event)
{
    // A font change alters the wrapped height.
    if (event->type() == QEvent::FontChange && isVisible()) reposition();
    QWidget::changeEvent(event);
}

void SnackHost::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kSnackRadius, kSnackRadius);
    painter.fillPath(path, palette().color(QPalette::ToolTipBase));
}

void showAppSnack(QWidget* context, const QString& message, const QString& dedupeKey)
{
    SnackHost* host = SnackHost::find(context);
    // With no host the message is dropped silently.
    if (!host) return;
    const QString key = dedupeKey.isNull() ? message : dedupeKey;
    const qint64 now = Clock::instance().monotonicMs();
    LastSnack& last = lastSnack();
    // Measured from when the key was last shown, not last tried: after a showing at 10000 ms, the
    // same key is dropped up to 13999 and shown again at 14000.
    if (last.shownAtMs && last.key == key && now - *last.shownAtMs < kDedupeWindowMs) return;
    last.key = key;
    last.shownAtMs = now;
    host->showSnack(message);
}

} // namespace ostrel
