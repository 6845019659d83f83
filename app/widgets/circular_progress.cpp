#include "widgets/circular_progress.h"

#include <QPainter>
#include <QTimerEvent>

namespace ostrel {

CircularProgress::CircularProgress(QWidget* parent) : QWidget(parent)
{
    setFixedSize(40, 40);
}

void CircularProgress::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(palette().color(QPalette::WindowText), 4, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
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
