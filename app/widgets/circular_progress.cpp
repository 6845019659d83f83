#include "widgets/circular_progress.h"

#include <QPainter>
#include <QTimerEvent>

namespace ostrel {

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
    p.drawArc(r, -m_angle * 16, 270 * 16);
}

// The spin is purely visual, so it runs on a plain timer and only while shown.
void CircularProgress::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timer.timerId()) return;
    m_angle = (m_angle + 12) % 360;
    update();
}

void CircularProgress::showEvent(QShowEvent*)
{
    m_timer.start(33, this);
}

void CircularProgress::hideEvent(QHideEvent*)
{
    m_timer.stop();
}

} // namespace ostrel
