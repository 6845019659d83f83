#pragma once

#include "core/clock.h"

#include <QPointF>
#include <functional>

class QMouseEvent;
class QWidget;

namespace ostrel {

// A tap or a long press on a widget, fed with its mouse events: a left press starts the long-press
// clock; a release inside the widget before it ran out is a tap; with a slop, a drag farther than it is
// neither (it may be the page's swipe back). A tap and a long press each give a tap pulse first.
class PressGesture {
public:
    static constexpr qint64 kLongPressMs = 500;

    PressGesture(QWidget* widget, std::function<void()> onTap, std::function<void()> onLongPress, qreal dragSlop = -1);

    // False when the event is not the gesture's (the widget passes it on).
    bool press(QMouseEvent* event);
    void move(QMouseEvent* event);
    bool release(QMouseEvent* event);

private:
    QWidget* m_widget;
    std::function<void()> m_onTap;
    std::function<void()> m_onLongPress;
    qreal m_dragSlop;
    QPointF m_pressAt;
    bool m_pressed = false;
    bool m_longPressed = false;
    OneShotTimer m_longPress;
};

} // namespace ostrel
