#include "support/test_clock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace ostrel {

namespace {
std::function<bool()>& realWorkInFlight()
{
    static std::function<bool()> check;
    return check;
}
} // namespace

void TestClock::setRealWorkInFlight(std::function<bool()> check)
{
    realWorkInFlight() = std::move(check);
}

void TestClock::waitForRealWork()
{
    const auto& busy = realWorkInFlight();
    if (!busy || !busy()) return;
    // Ten seconds is far beyond any loopback reply; past it the clock moves on and the test shows why.
    const QDeadlineTimer deadline(10'000);
    while (busy()) {
        if (deadline.hasExpired()) {
            qWarning("TestClock: real work still in flight after 10 s; the clock moves on");
            return;
        }
        // Events only: what a test has closed stays until the test itself lets deletions run.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (busy()) QThread::usleep(200);
    }
}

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
    waitForRealWork();
    while (!m_timers.empty() && m_timers.begin()->first.first <= target) {
        // What the last timer started (a request, say) is done before time moves on to the next one.
        if (m_timers.begin()->first.first > m_monotonicMs) waitForRealWork();
        if (m_timers.empty() || m_timers.begin()->first.first > target) break;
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
