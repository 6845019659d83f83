#include "support/test_clock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QThread>

namespace ostrel {

namespace {
std::function<QString()>& realWorkCheck()
{
    static std::function<QString()> describe;
    return describe;
}

qint64& realWorkBoundMs()
{
    static qint64 bound = TestClock::defaultRealWorkBoundMs;
    return bound;
}
} // namespace

void TestClock::setRealWorkInFlight(std::function<QString()> describe)
{
    realWorkCheck() = std::move(describe);
}

QString TestClock::realWorkInFlight()
{
    const auto& describe = realWorkCheck();
    return describe ? describe() : QString();
}

void TestClock::setRealWorkBoundMs(qint64 ms)
{
    realWorkBoundMs() = ms;
}

bool TestClock::waitForRealWork()
{
    QString inFlight = realWorkInFlight();
    if (inFlight.isEmpty()) return true;
    // A failed test is not made to wait out the bound again at every later step.
    if (QTest::currentTestFunction() && QTest::currentTestFailed()) return false;
    const QDeadlineTimer deadline(realWorkBoundMs());
    while (!inFlight.isEmpty()) {
        if (deadline.hasExpired()) {
            const QByteArray message = QStringLiteral("TestClock: real work still in flight after %1 ms: %2")
                                           .arg(realWorkBoundMs())
                                           .arg(inFlight)
                                           .toUtf8();
            if (!QTest::currentTestFunction()) qFatal("%s", message.constData());
            QTest::qFail(message.constData(), __FILE__, __LINE__);
            return false;
        }
        // Events only: what a test has closed stays until the test itself lets deletions run.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        inFlight = realWorkInFlight();
        if (!inFlight.isEmpty()) QThread::usleep(200);
    }
    return true;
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
    // Once a wait has failed the test, the rest of the step runs without waiting.
    bool waiting = waitForRealWork();
    while (!m_timers.empty() && m_timers.begin()->first.first <= target) {
        // What the last timer started (a request, say) is done before time moves on to the next one.
        if (waiting && m_timers.begin()->first.first > m_monotonicMs) waiting = waitForRealWork();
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
