#pragma once

#include "core/clock.h"

#include <QDateTime>
#include <QString>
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
    // Work still in flight after the bound fails the running test function (QTest::qFail, with what was in
    // flight), which Qt Test reports as that function's failure. advance() cannot end the function itself: it
    // returns, time moves on, and the function goes on (checks that hold pass, the first that does not is
    // logged as a further failure and returns); the function counts as failed once either way. Once the
    // running test has failed, advance() no longer waits, so a test that goes on stepping the clock ends
    // soon. Outside a test function the failure is fatal.
    void advance(qint64 ms);
    void advanceSecond() { advance(1000); }
    void advanceDay() { advance(24LL * 3600 * 1000); }
    int pendingTimers() const { return static_cast<int>(m_timers.size()); }
    // Time left until the last pending timer falls due, -1 without one: shows when code re-arms a
    // limit, since the re-armed timer is the furthest out.
    qint64 msUntilLatestTimer() const { return m_timers.empty() ? -1 : m_timers.rbegin()->first.first - m_monotonicMs; }

    // Real work the clock must not outrun: `describe` tells what is in flight (a loopback backend's reply on
    // its way to the program, say), or nothing while none is. A reply that arrives within milliseconds of real
    // time must not lose to a time-out on the test clock just because the test moved the clock before the
    // reply was read.
    static void setRealWorkInFlight(std::function<QString()> describe);
    // What is in flight now, empty when nothing is.
    static QString realWorkInFlight();
    // How long advance() waits for real work before it fails the test: far beyond any loopback reply.
    static constexpr qint64 defaultRealWorkBoundMs = 10'000;
    static void setRealWorkBoundMs(qint64 ms);

private:
    // False when it gave up (and failed the test).
    bool waitForRealWork();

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
