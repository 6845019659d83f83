#pragma once

#include "core/clock.h"

#include <QDateTime>
#include <functional>
#include <map>

namespace ostrel {

// A clock that tests pin and advance. Installs itself on construction and restores the system clock
// when destroyed. Timers fire only inside advance(), in due order, each seeing its own due time as now.
class TestClock final : public Clock {
public:
    explicit TestClock(qint64 startMs = QDateTime(QDate(2026, 3, 4), QTime(10, 0), Qt::LocalTime).toMSecsSinceEpoch());
    ~TestClock() override;

    qint64 nowMs() const override { return m_nowMs; }
    qint64 monotonicMs() const override { return m_monotonicMs; }
    TimerId startTimer(qint64 delayMs, std::function<void()> callback) override;
    void cancelTimer(TimerId id) override;

    void setNow(qint64 epochMs) { m_nowMs = epochMs; }
    void setNow(const QDateTime& local) { m_nowMs = local.toMSecsSinceEpoch(); }
    // Moves time forward, firing every timer that falls due on the way. Before each step forward it waits
    // (in real time) for real work the check below reports in flight, as if such work took no time.
    void advance(qint64 ms);
    void advanceSecond() { advance(1000); }
    void advanceDay() { advance(24LL * 3600 * 1000); }
    int pendingTimers() const { return static_cast<int>(m_timers.size()); }
    // Time left until the last pending timer falls due, -1 without one: shows when code re-arms a
    // limit, since the re-armed timer is the furthest out.
    qint64 msUntilLatestTimer() const { return m_timers.empty() ? -1 : m_timers.rbegin()->first.first - m_monotonicMs; }

    // Real work the clock must not outrun: true while some is in flight (a loopback backend's reply on its
    // way to the program, say). A reply that arrives within milliseconds of real time must not lose to a
    // time-out on the test clock just because the test moved the clock before the reply was read.
    static void setRealWorkInFlight(std::function<bool()> check);

private:
    void waitForRealWork();

    struct Pending {
        TimerId id;
        std::function<void()> callback;
    };
    qint64 m_nowMs;
    qint64 m_monotonicMs = 1'000'000;
    TimerId m_nextId = 0;
    // Due time (monotonic) and arming order keep equal deadlines in the order they were armed.
    std::multimap<std::pair<qint64, TimerId>, Pending> m_timers;
};

} // namespace ostrel
