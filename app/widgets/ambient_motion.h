#pragma once

#include "core/clock.h"
#include "core/value_notifier.h"

#include <QObject>
#include <utility>
#include <vector>

namespace ostrel {

// Whether the decorative backdrops may move right now. App-wide; listeners hear only real changes.
class AmbientMotionState {
public:
    static ValueNotifier<bool>& allowed();
    static void setAllowed(bool value) { allowed().setValue(value); }
};

// Lets the backdrops move in short bursts while the application is in front and nothing is pressed:
// 8 seconds still, then 10 seconds of motion, repeating. It watches raw pointer events of the whole
// application without ever consuming one, and the application lifecycle.
class AmbientMotionIdleGate : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kStillMs = 8000;
    static constexpr qint64 kBurstMs = 10000;

    // A pointer: the device it comes from and its id on that device.
    using PointerKey = std::pair<quintptr, int>;

    explicit AmbientMotionIdleGate(QObject* parent = nullptr);
    ~AmbientMotionIdleGate() override;

    void pointerDown(PointerKey pointer);
    void pointerMove(PointerKey pointer);
    void pointerUp(PointerKey pointer);
    void pointerCancel(PointerKey pointer);

    int pressedCount() const { return static_cast<int>(m_pressed.size()); }
    bool timerPending() const { return m_burstTimer.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void markBusy(bool reschedule);
    void scheduleNextBurst();
    void onLifecycleChanged();
    void release(PointerKey pointer);

    std::vector<PointerKey> m_pressed;
    OneShotTimer m_burstTimer;
};

} // namespace ostrel
