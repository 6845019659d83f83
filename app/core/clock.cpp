/*
 * Supplies the application's time: a system clock built on Qt wall time, a monotonic timer and
 * single-shot QTimers, which a clock passed to setInstance replaces. Calendar helpers convert
 * epoch milliseconds through local dates. OneShotTimer keeps at most one pending timer on
 * whichever clock is current when it starts or cancels.
 */
#include "core/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace ostrel {

namespace {

class SystemClock final : public Clock {
public:
    SystemClock() { m_monotonic.start(); }

    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    qint64 monotonicMs() const override { return m_monotonic.elapsed(); }

    // Each timer is tracked under a fresh id. On timeout the handler schedules the QTimer's
    // deletion and erases the entry before running the callback. A timeout after cancelTimer
    // therefore does nothing, and a callback that starts new timers sees its own id already gone.
    TimerId startTimer(qint64 delayMs, std::function<void()> callback) override
    {
        const TimerId id = ++m_nextId;
        // Owned by the application object, so timers still pending at exit are freed with it.
        auto* timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, callback = std::move(callback)]() {
            auto it = m_timers.find(id);
            if (it == m_timers.end()) return;
            if (it.value()) it.value()->deleteLater();
            m_timers.erase(it);
            callback();
        });
        m_timers.insert(id, timer);
        // QTimer takes an int, so the delay is clamped to 0 through INT_MAX ms, and a negative
        // delay runs as zero.
        timer->start(static_cast<int>(std::clamp<qint64>(delayMs, 0, std::numeric_limits<int>::max())));
        return id;
    }

    void cancelTimer(TimerId id) override
    {
        auto it = m_timers.find(id);
        if (it == m_timers.end()) return;
        if (QTimer* timer = it.value()) {
            timer->stop();
            timer->deleteLater();
        }
        m_timers.erase(it);
    }

private:
    QElapsedTimer m_monotonic;
    TimerId m_nextId = 0;
    // QPointer becomes null if a QTimer was deleted elsewhere, for example with the application
    // object. Both handlers check for that.
    QHash<TimerId, QPointer<QTimer>> m_timers;
};

Clock* g_override = nullptr;

SystemClock& systemClock()
{
    static SystemClock clock;
    return clock;
}

} // namespace

Clock& Clock::instance()
{
    return g_override ? *g_override : systemClock();
}

void Clock::setInstance(Clock* clock)
{
    g_override = clock;
}

namespace CalendarTime {

QDateTime localDateTime(qint64 epochMs)
{
    return QDateTime::fromMSecsSinceEpoch(epochMs, Qt::LocalTime);
}

qint64 startOfDayMs(const QDate& date)
{
    return date.startOfDay(Qt::LocalTime).toMSecsSinceEpoch();
}

qint64 localMidnightMs(qint64 epochMs)
{
    return startOfDayMs(localDateTime(epochMs).date());
}

// Qt numbers Monday 1, so adding 1 - dayOfWeek steps back to Monday. Example: a Thursday (4) moves
// back 3 days.
qint64 weekStartLocalMs(qint64 epochMs)
{
    const QDate date = localDateTime(epochMs).date();
    return startOfDayMs(date.addDays(1 - date.dayOfWeek()));
}

int utcOffsetMinutes(qint64 epochMs)
{
    return localDateTime(epochMs).offsetFromUtc() / 60;
}

QString dateKey(qint64 epochMs)
{
    return localDateTime(epochMs).date().toString(QStringLiteral("yyyy-MM-dd"));
}

qint64 nowMs()
{
    return Clock::instance().nowMs();
}

} // namespace CalendarTime

void OneShotTimer::start(qint64 delayMs, std::function<void()> callback)
{
    cancel();
    // m_id is cleared before the callback runs, so a callback that restarts this timer keeps its
    // new id.
    m_id = Clock::instance().startTimer(delayMs, [this, callback = std::move(callback)]() {
        m_id = 0;
        callback();
    });
}

void OneShotTimer::cancel()
{
    if (m_id == 0) return;
    Clock::instance().cancelTimer(m_id);
    m_id = 0;
}

} // namespace ostrel
