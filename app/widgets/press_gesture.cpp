/*
 * Turns a widget's left-button press, moves and release into a tap or a long press. A one-shot
 * timer drives the long press, and two flags keep the two outcomes apart.
 */
#include "widgets/press_gesture.h"

#include "core/haptics.h"

#include <QLineF>
#include <QMouseEvent>
#include <QWidget>

namespace ostrel {

PressGesture::PressGesture(
    QWidget* widget, std::function<void()> onTap, std::function<void()> onLongPress, qreal dragSlop)
    : m_widget(widget),
      m_onTap(std::move(onTap)),
      m_onLongPress(std::move(onLongPress)),
      m_dragSlop(dragSlop)
{}

bool PressGesture::press(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return false;
    m_pressAt = event->globalPosition();
    m_pressed = true;
    m_longPressed = false;
    // The long press marks itself, so the release that follows is swallowed instead of also
    // tapping.
    m_longPress.start(kLongPressMs, [this]() {
        if (!m_pressed) return;
        m_longPressed = true;
        Haptics::emitTapHaptic();
        m_onLongPress();
    });
    return true;
}

void PressGesture::move(QMouseEvent* event)
{
    // A negative slop (the default) never cancels. With a slop of 10, a move of 6 across and 8
    // down is exactly 10 and keeps the press.
    if (m_dragSlop >= 0 && m_pressed && QLineF(m_pressAt, event->globalPosition()).length() > m_dragSlop) {
        m_pressed = false;
        m_longPress.cancel();
    }
}

bool PressGesture::release(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) return false;
    m_pressed = false;
    m_longPress.cancel();
    if (m_longPressed || !m_widget->rect().contains(event->position().toPoint())) return true;
    Haptics::emitTapHaptic();
    // Last: a tap may take the widget away.
    m_onTap();
    return true;
}

} // namespace ostrel
