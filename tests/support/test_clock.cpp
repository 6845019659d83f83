#include "support/test_clock.h"

namespace ostrel {

TestClock::TestClock(qint64 startMs) : m_nowMs(startMs)
{
    Clock::setInstance(this);
}

TestClock::~TestClock()
{
    Clock::setInstance(nullptr);
}

Clock::TimerId TestClock::startTimer(qint64 delayMs, std::function<void()> callback)
{
    const TimerId id = ++m_nextId;
    m_timers.emplace(
        std::make_pair(m_monotonicMs + std::max<qint64>(0, delayMs), id), Pending{id, std::move(callback)});
    return id;
}

void TestClock::cancelTimer(TimerId id)
{
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->second.id == id) {
            m_timers.erase(it);
            return;
        }
    }
}

void TestClock::advance(qint64 ms)
{
    const qint64 target = m_monotonicMs + ms;
    while (!m_timers.empty() && m_timers.begin()->first.first <= target) {
        auto it = m_timers.begin();
        const qint64 due = it->first.first;
        auto callback = std::move(it->second.callback);
        m_timers.erase(it);
        m_nowMs += due - m_monotonicMs;
        m_monotonicMs = due;
        callback();
    }
    m_nowMs += target - m_monotonicMs;
    m_monotonicMs = target;
}

} // namespace ostrel
