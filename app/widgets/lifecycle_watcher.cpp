/*
 * Reports the application's lifecycle from the watched top-level window. The constructor installs
 * this object as the window's event filter and reports once. After that, every show, hide,
 * window-state change or activation change reports again through refresh.
 */
#include "widgets/lifecycle_watcher.h"

#include "core/app_lifecycle.h"

#include <QEvent>
#include <QWidget>

namespace ostrel {

LifecycleWatcher::LifecycleWatcher(QWidget* window) : QObject(window), m_window(window)
{
    window->installEventFilter(this);
    refresh();
}

void LifecycleWatcher::refresh()
{
    if (!m_window) return;
    // A hidden or minimized window counts as Paused. A shown one is Resumed when it is the active
    // window and Inactive otherwise.
    AppLifecycleState state = AppLifecycleState::Paused;
    if (m_window->isVisible() && !m_window->isMinimized())
        state = m_window->isActiveWindow() ? AppLifecycleState::Resumed : AppLifecycleState::Inactive;
    AppLifecycle::report(state);
}

bool LifecycleWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            refresh();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ostrel
