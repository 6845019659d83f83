#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <functional>

namespace ostrel {

// The one source of "now" and of timers for the whole application. Tests install a TestClock that
// they pin and advance; every timer armed through the clock then fires only when the test says so.
class Clock {
public:
    using TimerId = quint64;

    virtual ~Clock() = default;

    // Wall clock, epoch milliseconds.
    virtual qint64 nowMs() const = 0;
    // Monotonic milliseconds, for intervals and reaction times.
    virtual qint64 monotonicMs() const = 0;
    // Arms a one-shot timer; the callback runs on the UI thread. Returns a non-zero id.
    virtual TimerId startTimer(qint64 delayMs, std::function<void()> callback) = 0;
    virtual void cancelTimer(TimerId id) = 0;

    static Clock& instance();
    // Installs a clock (tests); nullptr restores the system clock. The caller keeps ownership.
    static void setInstance(Clock* clock);
};

// Calendar helpers: local boundaries come from calendar dates, never from multiples of 24 hours,
// so days and weeks stay right across daylight-saving changes.
namespace CalendarTime {
QDateTime localDateTime(qint64 epochMs);
// Epoch ms of local midnight that starts the calendar day of `epochMs`.
qint64 localMidnightMs(qint64 epochMs);
// Epoch ms of local midnight of the calendar date `date`.
qint64 startOfDayMs(const QDate& date);
// Epoch ms of local Monday 00:00 that starts the week of `epochMs`.
qint64 weekStartLocalMs(qint64 epochMs);
// Minutes east of UTC in force at `epochMs` (e.g. 60 for Berlin in winter).
int utcOffsetMinutes(qint64 epochMs);
// Local calendar key "yyyy-MM-dd".
QString dateKey(qint64 epochMs);
qint64 nowMs();
} // namespace CalendarTime

// A single pending one-shot timer on the app clock; re-arming cancels the previous one.
class OneShotTimer {
public:
    OneShotTimer() = default;
    ~OneShotTimer() { cancel(); }
    OneShotTimer(const OneShotTimer&) = delete;
    OneShotTimer& operator=(const OneShotTimer&) = delete;

    void start(qint64 delayMs, std::function<void()> callback);
    void cancel();
    bool isActive() const { return m_id != 0; }

private:
    Clock::TimerId m_id = 0;
};

} // namespace ostrel
