#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace host {

// Input made by the user: key presses, mouse clicks, mouse move events and mouse distance in pixels.
struct InputCounters {
    int64_t keyPresses = 0;
    int64_t mouseClicks = 0;
    int64_t mouseMoves = 0;
    int64_t mouseDistancePx = 0;

    InputCounters& operator+=(const InputCounters& delta);
    bool operator==(const InputCounters&) const = default;

    static InputCounters keyPress() { return {1, 0, 0, 0}; }
    static InputCounters click() { return {0, 1, 0, 0}; }
    static InputCounters move(int64_t distancePx) { return {0, 0, 1, distancePx}; }
};

struct ScreenPoint {
    int32_t x = 0;
    int32_t y = 0;
};

// Straight-line distance between two screen points, rounded to the nearest integer, halves away from zero.
int64_t mouseDistance(ScreenPoint from, ScreenPoint to);

// The process-wide input counts: totals and per foreground process id, plus the previous mouse point.
// One mutex guards all of it; hooks may call from any thread. Per-process entries are never removed.
class InputCounterStore {
public:
    // Adds `delta` to the totals and, when `processId` is not 0, to that process's counters.
    void recordInput(const InputCounters& delta, uint32_t processId);

    // The delta of one move to `point`: one move, and the distance from the previous point (0 for the
    // first move). Remembers `point` as the previous point. Does not record anything.
    InputCounters moveDelta(ScreenPoint point);

    // moveDelta then recordInput: the lock is taken twice in a row, never nested.
    void recordMouseMove(ScreenPoint point, uint32_t processId) { recordInput(moveDelta(point), processId); }

    InputCounters totals() const;
    // A consistent copy of the totals and of every per-process entry in ascending process id order.
    // `byProcess` is cleared first; its capacity is reused.
    void snapshot(InputCounters& totals, std::vector<std::pair<uint32_t, InputCounters>>& byProcess) const;

private:
    mutable std::mutex m_mutex;
    InputCounters m_totals;
    std::map<uint32_t, InputCounters> m_byProcess;
    ScreenPoint m_previous;
    bool m_previousKnown = false;
};

} // namespace host
