/*
 * Drives the app-wide AmbientMotionState flag from pointer activity and the lifecycle. The idle
 * gate keeps a list of the pointers now pressed. Every press, drag move or release clears the flag
 * and cancels the gate's one timer. Only with no pointer pressed and the application resumed does
 * scheduleNextBurst run the cycle: kStillMs still, then the flag on for kBurstMs, then off again,
 * repeating. Leaving the front clears the pointers, the timer and the flag, and the destructor
 * turns the flag off too.
 */
#include "widgets/ambient_motion.h"

#include "core/app_lifecycle.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointerEvent>
#include <algorithm>

namespace ostrel {

ValueNotifier<bool>& AmbientMotionState::allowed()
{
    // Starts false, so nothing moves before a gate has seen kStillMs of stillness.
    static ValueNotifier<bool> notifier(false);
    return notifier;
}

AmbientMotionIdleGate::AmbientMotionIdleGate(QObject* parent) : QObject(parent)
{
    AppLifecycle::state().listen(this, [this]() { onLifecycleChanged(); });
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
    // A window that starts hidden must not wake up for bursts nobody can see.
    if (AppLifecycle::state().value() == AppLifecycleState::Resumed)
        markBusy(true);
    else
        onLifecycleChanged();
}

AmbientMotionIdleGate::~AmbientMotionIdleGate()
{
    // The timer is cancelled before the flag is set false, so backdrops do not keep moving once no
    // gate remains to stop them.
    m_burstTimer.cancel();
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
    AmbientMotionState::setAllowed(false);
}

void AmbientMotionIdleGate::pointerDown(PointerKey pointer)
{
    // A pointer already listed is not added twice, since one press can reach the filter several
    // times.
    if (std::find(m_pressed.begin(), m_pressed.end(), pointer) == m_pressed.end()) m_pressed.push_back(pointer);
    markBusy(false);
}

void AmbientMotionIdleGate::pointerMove(PointerKey pointer)
{
    // Hovering never interrupts the motion; only drags do.
    if (std::find(m_pressed.begin(), m_pressed.end(), pointer) == m_pressed.end()) return;
    markBusy(false);
}

void AmbientMotionIdleGate::pointerUp(PointerKey pointer)
{
    release(pointer);
}

void AmbientMotionIdleGate::pointerCancel(PointerKey pointer)
{
    release(pointer);
}

void AmbientMotionIdleGate::release(PointerKey pointer)
{
    m_pressed.erase(std::remove(m_pressed.begin(), m_pressed.end(), pointer), m_pressed.end());
    // The cycle restarts only when the last pointer is up; while another is pressed the flag stays
    // off and no timer runs.
    markBusy(m_pressed.empty());
}

void AmbientMotionIdleGate::markBusy(bool reschedule)
{
    // Any activity ends a burst at once and restarts the still period from zero. For example, a
    // drag five seconds into stillness pushes the next burst to 8 seconds after its release.
    AmbientMotionState::setAllowed(false);
    m_burstTimer.cancel();
    if (reschedule) scheduleNextBurst();
}

void AmbientMotionIdleGate::scheduleNextBurst()
{
    m_burstTimer.start(kStillMs, [this]() {
        // A pointer still pressed when the still period ends postpones the burst by another
        // kStillMs.
        if (!m_pressed.empty()) {
            scheduleNextBurst();
            return;
        }
        AmbientMotionState::setAllowed(true);
        // The same timer carries the burst, so the cancel in markBusy stops whichever phase is
        // running.
        m_burstTimer.start(kBurstMs, [this]() {
            AmbientMotionState::setAllowed(false);
            scheduleNextBurst();
        });
    });
}

void AmbientMotionIdleGate::onLifecycleChanged()
{
    if (AppLifecycle::state().value() == AppLifecycleState::Resumed) {
        markBusy(true);
        return;
    }
    // Pressed pointers are forgotten while away, so the next resume starts with none held.
    m_pressed.clear();
    m_burstTimer.cancel();
    AmbientMotionState::setAllowed(false);
}

bool AmbientMotionIdleGate::eventFilter(QObject* watched, QEvent* event)
{
    // The same pointer event may pass here more than once (window, then each widget it propagates
    // to); every step below gives the same result when repeated, so that costs nothing but a call.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TabletPress: {
        auto* e = static_cast<QPointerEvent*>(event);
        // Only the first point is read. Keys pair the device with the point id, so two devices
        // never share one.
        if (e->pointCount() > 0) pointerDown({quintptr(e->pointingDevice()), e->point(0).id()});
        break;
    }
    case QEvent::MouseMove:
    case QEvent::TabletMove: {
        auto* e = static_cast<QPointerEvent*>(event);
        if (e->pointCount() > 0) pointerMove({quintptr(e->pointingDevice()), e->point(0).id()});
        break;
    }
    case QEvent::MouseButtonRelease:
    case QEvent::TabletRelease: {
        auto* e = static_cast<QSinglePointEvent*>(event);
        if (e->pointCount() == 0) break;
        const PointerKey key{quintptr(e->pointingDevice()), e->point(0).id()};
        // A mouse is one pointer: it is up only when its last button is.
        if (e->buttons() != Qt::NoButton)
            pointerMove(key);
        else
            pointerUp(key);
        break;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        auto* e = static_cast<QPointerEvent*>(event);
        const auto device = quintptr(e->pointingDevice());
        // Each touch point goes by its own state; a stationary point falls to the default case and
        // changes nothing.
        for (const QEventPoint& point : e->points()) {
            const PointerKey key{device, point.id()};
            switch (point.state()) {
            case QEventPoint::Pressed:
                pointerDown(key);
                break;
            case QEventPoint::Released:
                pointerUp(key);
                break;
            case QEventPoint::Updated:
                pointerMove(key);
                break;
            default:
                break;
            }
        }
        break;
    }
    case QEvent::TouchCancel: {
        auto* e = static_cast<QPointerEvent*>(event);
        const auto device = quintptr(e->pointingDevice());
        // Every pointer of the cancelled device is dropped. The gate reacts only if one was
        // listed, so a repeated cancel does nothing.
        const auto before = m_pressed.size();
        m_pressed.erase(std::remove_if(m_pressed.begin(), m_pressed.end(),
                            [device](const PointerKey& k) { return k.first == device; }),
            m_pressed.end());
        if (m_pressed.size() != before) markBusy(m_pressed.empty());
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ostrel
