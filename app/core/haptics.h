#pragma once

#include <QtGlobal>
#include <functional>

namespace ostrel {

// Haptic pulses, at most one per 140 ms, with a window in which tap pulses are silenced. A desktop
// has no haptic engine: pulses go to a sink that does nothing unless one is installed.
namespace Haptics {

enum class Impact { Light, Medium, Vibrate };

constexpr qint64 kMinIntervalMs = 140;

// False when the last pulse was less than 140 ms ago; otherwise claims the slot for now.
bool reserveHapticSlot();
// Light pulse; dropped inside the tap-silence window or the 140 ms interval unless forced.
void emitTapHaptic(bool force = false);
// Medium pulse; like a tap but the tap-silence window does not apply.
void emitMediumHaptic(bool force = false);
// A vibration (a countdown's warning): always played, and it stamps the last pulse like any other.
void vibrate();
// Silences tap pulses for `durationMs` from now; the window's end only ever moves later.
void suppressTapHapticsFor(qint64 durationMs);

// Where pulses are requested; an empty function restores the silent default.
void setPulseSink(std::function<void(Impact)> sink);

} // namespace Haptics

} // namespace ostrel
