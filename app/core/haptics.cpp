/*
 * Rate-limits haptic pulses through one shared state that reads the monotonic clock on each
 * request. A forced request skips every check but still stamps the last pulse. Tap requests first
 * respect the silence window. Every unforced request must then claim the 140 ms slot through
 * reserveHapticSlot before it reaches the installed sink.
 */
#include "core/haptics.h"

#include "core/clock.h"

#include <limits>
#include <optional>

namespace ostrel {

namespace Haptics {
namespace {

// Monotonic time, so a wall-clock change cannot silence pulses until the clock catches up.
struct State {
    std::optional<qint64> lastPulseMs;
    // Starting at the lowest value means no silence window is open before the first
    // suppressTapHapticsFor call.
    qint64 tapSilenceEndMs = std::numeric_limits<qint64>::min();
    std::function<void(Impact)> sink;
};

State& state()
{
    static State s;
    return s;
}

qint64 nowMs()
{
    return Clock::instance().monotonicMs();
}

void pulse(Impact impact)
{
    if (const auto& sink = state().sink) sink(impact);
}

void request(Impact impact, bool force, bool honourTapSilence)
{
    const qint64 now = nowMs();
    if (force) {
        state().lastPulseMs = now;
        pulse(impact);
        return;
    }
    if (honourTapSilence && now < state().tapSilenceEndMs) return;
    if (!reserveHapticSlot()) return;
    pulse(impact);
}

} // namespace

bool reserveHapticSlot()
{
    const qint64 now = nowMs();
    auto& last = state().lastPulseMs;
    // With the last pulse at 1000 ms, a request at 1100 is refused (100 < 140) and leaves the
    // stamp alone; one at 1140 passes and becomes the new stamp.
    if (last && now - *last < kMinIntervalMs) return false;
    last = now;
    return true;
}

void emitTapHaptic(bool force)
{
    request(Impact::Light, force, true);
}

void emitMediumHaptic(bool force)
{
    request(Impact::Medium, force, false);
}

void vibrate()
{
    request(Impact::Vibrate, true, false);
}

void suppressTapHapticsFor(qint64 durationMs)
{
    const qint64 end = nowMs() + durationMs;
    if (end > state().tapSilenceEndMs) state().tapSilenceEndMs = end;
}

void setPulseSink(std::function<void(Impact)> sink)
{
    state().sink = std::move(sink);
}

} // namespace Haptics

} // namespace ostrel
