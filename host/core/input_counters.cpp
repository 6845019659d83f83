#include "input_counters.h"

#include <cmath>

namespace host {

InputCounters& InputCounters::operator+=(const InputCounters& delta)
{
    keyPresses += delta.keyPresses;
    mouseClicks += delta.mouseClicks;
    mouseMoves += delta.mouseMoves;
    mouseDistancePx += delta.mouseDistancePx;
    return *this;
}

int64_t mouseDistance(ScreenPoint from, ScreenPoint to)
{
    // In double, so even a jump across the whole 32-bit range cannot overflow.
    const double dx = static_cast<double>(to.x) - static_cast<double>(from.x);
    const double dy = static_cast<double>(to.y) - static_cast<double>(from.y);
    return static_cast<int64_t>(std::llround(std::sqrt(dx * dx + dy * dy)));
}

void InputCounterStore::recordInput(const InputCounters& delta, uint32_t processId)
{
    std::lock_guard lock(m_mutex);
    m_totals += delta;
    if (processId != 0) m_byProcess[processId] += delta;
}

InputCounters InputCounterStore::moveDelta(ScreenPoint point)
{
    std::lock_guard lock(m_mutex);
    const int64_t distance = m_previousKnown ? mouseDistance(m_previous, point) : 0;
    m_previous = point;
    m_previousKnown = true;
    return InputCounters::move(distance);
}

InputCounters InputCounterStore::totals() const
{
    std::lock_guard lock(m_mutex);
    return m_totals;
}

void InputCounterStore::snapshot(
    InputCounters& totals, std::vector<std::pair<uint32_t, InputCounters>>& byProcess) const
{
    byProcess.clear();
    std::lock_guard lock(m_mutex);
    totals = m_totals;
    byProcess.reserve(m_byProcess.size());
    for (const auto& entry : m_byProcess) byProcess.emplace_back(entry.first, entry.second);
}

} // namespace host
