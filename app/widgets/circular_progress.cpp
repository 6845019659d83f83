#include "widgets/circular_progress.h"

#include "core/clock.h"

#include <QPainter>
#include <QTimerEvent>

namespace ostrel {

namespace {
constexpr int kStepMs = 33;
constexpr int kStepDegrees = 12;
} // namespace

CircularProgress::CircularProgress(QWidget* parent) : CircularProgress(40, 4, parent)
{}

CircularProgress::CircularProgress(int diameter, qreal strokeWidth, QWidget* parent)
    : QWidget(parent),
      m_diameter(diameter),
      m_stroke(strokeWidth)
{
    setFixedSize(diameter, diameter);
}

void CircularProgress::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void CircularProgress::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(
        m_color.isValid() ? m_color : palette().color(QPalette::WindowText), m_stroke, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    const qreal inset = m_stroke;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    m_paintedAngle = currentAngle();
    p.drawArc(r, -m_paintedAngle * 16, 270 * 16);
}

// The angle follows the application's clock since the ring was shown, so two pictures taken at the same
// time of that clock agree; a plain timer only asks for the next frame, and only while shown.
int CircularProgress::currentAngle() const
{
    const qint64 steps = (Clock::instance().monotonicMs() - m_shownAtMs) / kStepMs;
    return int((steps * kStepDegrees) % 360 + 360) % 360;
}

void CircularProgress::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timer.timerId()) return;
    if (currentAngle() != m_paintedAngle) update();
}

void CircularProgress::showEvent(QShowEvent*)
{
    m_shownAtMs = Clock::instance().monotonicMs();
    m_timer.start(kStepMs, this);
}

void CircularProgress::hideEvent(QHideEvent*)
{
    m_timer.stop();
}

} // namespace ostrel
