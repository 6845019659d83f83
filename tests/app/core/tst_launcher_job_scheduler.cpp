/*
 * Tests LauncherJobScheduler's three ways of running jobs and its handling of failing jobs. Time
 * moves only through TestClock::advance, frames only through FrameHost::drawFrame, and queued
 * immediate work only through flushMicrotasks, which runs pending Qt events. The scheduler is one
 * process-wide instance, so each test uses its own job ids. init gives every test a fresh clock
 * and a sink that keeps only Debug lines. cleanup drains pending events, detaches the engine host
 * and removes the sink before the clock is dropped.
 */
#include "core/app_log.h"
#include "core/engine_binding.h"
#include "core/launcher_job_scheduler.h"
#include "engine_services.h"
#include "support/test_clock.h"

#include <QtTest>
#include <coroutine>
#include <memory>

using namespace ostrel;

namespace {

// Frames are drawn only when the test says so.
class FrameHost final : public engine::EngineServices {
public:
    engine::BinaryMessenger* messenger() override { return nullptr; }
    // Callbacks wait here until drawFrame, so no frame happens unless the test draws one.
    void addNextFrameCallback(std::function<void()> callback) override { m_callbacks.push_back(std::move(callback)); }
    void setFrameTimingsCallback(std::function<void(const std::vector<engine::FrameTiming>&)>) override {}

    void drawFrame()
    {
        // The list is moved out before running, so a callback that asks for the next frame lands
        // in the next drawFrame instead of this one.
        auto callbacks = std::move(m_callbacks);
        // A moved-from vector is valid but not guaranteed empty, so it is cleared explicitly.
        m_callbacks.clear();
        for (auto& cb : callbacks) cb();
    }

private:
    std::vector<std::function<void()>> m_callbacks;
};

// Suspends until the test clock reaches the delay.
struct ClockDelay {
    qint64 ms;
    // Always suspends; the coroutine resumes from the timer callback, that is, inside a later
    // advance of the test clock.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const
    {
        Clock::instance().startTimer(ms, [h]() { h.resume(); });
    }
    void await_resume() const noexcept {}
};

void flushMicrotasks()
{
    // Runs the events already queued, which is where the scheduler's immediate jobs run in these
    // tests.
    QCoreApplication::processEvents();
}

} // namespace

class TestLauncherJobScheduler : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_clock = std::make_unique<TestClock>();
        m_debugLines.clear();
        AppLog::setSink([this](AppLog::Channel channel, const QString& line) {
            if (channel == AppLog::Channel::Debug) m_debugLines << line;
        });
    }

    void cleanup()
    {
        // Leftover queued work runs here, while the engine binding, sink and clock are still in
        // place.
        flushMicrotasks();
        EngineBinding::attach(nullptr);
        AppLog::setSink({});
        m_clock.reset();
    }

    // Calls come at 0, 100 and 200 ms with a 300 ms delay. Each call replaces the pending one, so
    // only call 3 runs, once, at 500 ms.
    void debouncedRunsOnceOneDelayAfterLastCall()
    {
        auto& scheduler = LauncherJobScheduler::instance();
        QStringList runs;
        const QString id = QStringLiteral("test.debounce.three");
        for (int call = 1; call <= 3; ++call) {
            scheduler.scheduleDebounced(id, 300, [&runs, call]() { runs << QString::number(call); });
            m_clock->advance(100);
        }
        // Last call at 200 ms: due at 500 ms.
        m_clock->advance(199);
        flushMicrotasks();
        QVERIFY(runs.isEmpty());
        QVERIFY(scheduler.hasPendingDebounced(id));
        m_clock->advance(1);
        QCOMPARE(runs, QStringList{QStringLiteral("3")});
        QVERIFY(!scheduler.hasPendingDebounced(id));
        m_clock->advance(5000);
        QCOMPARE(runs.size(), 1);
    }

    void soonRunsAsMicrotaskAheadOfEarlierZeroTimer()
    {
        QStringList order;
        // The zero timer is registered first, yet it fires only when the clock is advanced. The
        // job runs on the event flush before that.
        Clock::instance().startTimer(0, [&order]() { order << QStringLiteral("timer"); });
        LauncherJobScheduler::instance().scheduleSoon(
            QStringLiteral("test.soon.now"), [&order]() { order << QStringLiteral("job"); });
        flushMicrotasks();
        m_clock->advance(0);
        QCOMPARE(order, (QStringList{QStringLiteral("job"), QStringLiteral("timer")}));

        // With a delay it waits for the clock, not for the event loop.
        bool ran = false;
        LauncherJobScheduler::instance().scheduleSoon(
            QStringLiteral("test.soon.later"), [&ran]() { ran = true; }, 900);
        flushMicrotasks();
        m_clock->advance(899);
        QVERIFY(!ran);
        m_clock->advance(1);
        QVERIFY(ran);
    }

    // Jobs scheduled before any frame do not run, however far the clock moves. The 500 ms delay of
    // the second job counts from the frame, not from scheduling.
    void afterFirstPaintWaitsForFrameThenDelay()
    {
        FrameHost host;
        EngineBinding::attach(&host);
        QStringList runs;
        auto& scheduler = LauncherJobScheduler::instance();
        scheduler.scheduleAfterFirstPaint(
            QStringLiteral("test.paint.now"), [&runs]() { runs << QStringLiteral("now"); });
        scheduler.scheduleAfterFirstPaint(
            QStringLiteral("test.paint.later"), [&runs]() { runs << QStringLiteral("later"); }, 500);
        flushMicrotasks();
        // 1000 ms passes with no frame, more than the 500 ms delay, and still neither job runs.
        m_clock->advance(1000);
        QVERIFY(runs.isEmpty());

        host.drawFrame();
        QVERIFY(runs.isEmpty()); // a microtask after the frame callback, not inside it
        flushMicrotasks();
        QCOMPARE(runs, QStringList{QStringLiteral("now")});
        // 499 ms after the frame the delayed job still waits; it runs at 500.
        m_clock->advance(499);
        QCOMPARE(runs.size(), 1);
        m_clock->advance(1);
        QCOMPARE(runs, (QStringList{QStringLiteral("now"), QStringLiteral("later")}));
    }

    void failuresAreReportedWithIdAndStopNothing()
    {
        auto& scheduler = LauncherJobScheduler::instance();
        QStringList ran;
        scheduler.scheduleSoon(
            QStringLiteral("test.fail.at_once"), []() -> QCoro::Task<> { throw AppError(QStringLiteral("boom now")); });
        scheduler.scheduleSoon(QStringLiteral("test.fail.sync"), []() { throw AppError(QStringLiteral("boom sync")); });
        // The captured text is read after the job has suspended: the job must outlive its first step.
        const QString laterText = QStringLiteral("boom later");
        scheduler.scheduleSoon(QStringLiteral("test.fail.later"), [laterText, &ran]() -> QCoro::Task<> {
            const ClockDelay delay{10};
            co_await delay;
            ran << QStringLiteral("later");
            throw AppError(laterText);
        });
        scheduler.scheduleDebounced(QStringLiteral("test.fail.debounced"), 20, []() -> QCoro::Task<> {
            const ClockDelay delay{5};
            co_await delay;
            throw AppError(QStringLiteral("boom debounced"));
        });
        scheduler.scheduleSoon(QStringLiteral("test.ok"), [&ran]() { ran << QStringLiteral("ok"); });

        flushMicrotasks();
        // Only the two immediate failures are logged at this point, in scheduling order, and the
        // job queued after them still ran.
        QCOMPARE(ran, QStringList{QStringLiteral("ok")});
        QCOMPARE(m_debugLines,
            (QStringList{QStringLiteral("Error in test.fail.at_once: boom now"),
                QStringLiteral("Error in test.fail.sync: boom sync")}));
        // 30 ms covers the failure at 10 ms and the debounced one at 25 ms, logged in that order.
        m_clock->advance(30);
        QCOMPARE(ran, (QStringList{QStringLiteral("ok"), QStringLiteral("later")}));
        QCOMPARE(m_debugLines.mid(2),
            (QStringList{QStringLiteral("Error in test.fail.later: boom later"),
                QStringLiteral("Error in test.fail.debounced: boom debounced")}));

        // The scheduler keeps working afterwards.
        bool after = false;
        scheduler.scheduleSoon(QStringLiteral("test.after_failure"), [&after]() { after = true; });
        flushMicrotasks();
        QVERIFY(after);
    }

private:
    // Recreated in init and dropped in cleanup, so each test's timers start on a fresh clock.
    std::unique_ptr<TestClock> m_clock;
    // Debug-channel lines only; failure reports appear here as "Error in <id>: <message>".
    QStringList m_debugLines;
};

QTEST_GUILESS_MAIN(TestLauncherJobScheduler)
#include "tst_launcher_job_scheduler.moc"
