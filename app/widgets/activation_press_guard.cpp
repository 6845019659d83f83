/*
 * Swallows the first press on a guarded area after the application comes back to the front, along
 * with that press's moves and release. The constructor arms the guard from the lifecycle state and
 * filters every event of the application. onLifecycleChanged arms it whenever the state leaves
 * Resumed and stamps the resume time. The first press anywhere disarms it; that press is eaten
 * only if it lands inside the area and comes before the resume is known or within kGraceMs of it.
 */
#include "widgets/activation_press_guard.h"

#include "core/app_lifecycle.h"
#include "core/clock.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace ostrel {

ActivationPressGuard::ActivationPressGuard(QWidget* area, QWidget* except)
    : QObject(area),
      m_area(area),
      m_except(except)
{
    AppLifecycle::state().listen(this, [this]() { onLifecycleChanged(); });
    // Run once here as well, so a guard built while the application is away starts armed.
    onLifecycleChanged();
    qApp->installEventFilter(this);
}

void ActivationPressGuard::onLifecycleChanged()
{
    // Any lifecycle change forgets a swallowed press, so that press's later moves and release are
    // no longer eaten.
    m_swallowedPressTarget = nullptr;
    if (AppLifecycle::state().value() != AppLifecycleState::Resumed) {
        m_armed = true;
        m_resumedAtMs = -1;
    } else if (m_armed) {
        // Only an armed guard takes the resume time; an unarmed one keeps -1 and counts nothing as
        // activating.
        m_resumedAtMs = Clock::instance().monotonicMs();
    }
}

bool ActivationPressGuard::guards(QObject* target) const
{
    if (!m_area || !target->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(target);
    if (widget != m_area && !m_area->isAncestorOf(widget)) return false;
    return !m_except || (widget != m_except && !m_except->isAncestorOf(widget));
}

bool ActivationPressGuard::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin: {
        if (!m_armed || !watched->isWidgetType()) break;
        const bool resumed = AppLifecycle::state().value() == AppLifecycleState::Resumed;
        // Example: resumed at 1000 ms, a press at 1400 ms is activating and one at 1600 ms is not.
        const bool activating
            = !resumed || (m_resumedAtMs >= 0 && Clock::instance().monotonicMs() - m_resumedAtMs <= kGraceMs);
        // The first press anywhere disarms the guard, whether it is swallowed or not, so every
        // later press passes.
        m_armed = false;
        if (activating && guards(watched)) {
            m_swallowedPressTarget = watched;
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        if (watched == m_swallowedPressTarget) {
            m_swallowedPressTarget = nullptr;
            return true;
        }
        break;
    case QEvent::MouseMove:
    case QEvent::TouchUpdate:
        if (watched == m_swallowedPressTarget) return true;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ostrel
