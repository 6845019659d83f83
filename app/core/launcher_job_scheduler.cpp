#include "core/launcher_job_scheduler.h"

#include "core/app_log.h"
#include "core/clock.h"
#include "core/engine_binding.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace ostrel {

namespace {

// The job lives in this frame (not in a temporary), so a job whose captures are used after its
// first suspension keeps them alive until it has finished.
QCoro::Task<> runGuarded(QString id, LauncherJobScheduler::Job job)
{
    try {
        co_await job();
    } catch (...) {
        AppLog::reportError(std::current_exception(), id);
    }
}

QCoro::Task<> runSyncJob(std::function<void()> job)
{
    job();
    co_return;
}

// A microtask: queued on the event loop, so it runs before any timer and before the next frame.
void queueMicrotask(std::function<void()> fn)
{
    auto* app = QCoreApplication::instance();
    if (!app) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

} // namespace

LauncherJobScheduler& LauncherJobScheduler::instance()
{
    static LauncherJobScheduler scheduler;
    return scheduler;
}

LauncherJobScheduler::Job LauncherJobScheduler::wrap(std::function<void()> job)
{
    return [job = std::move(job)]() { return runSyncJob(job); };
}

void LauncherJobScheduler::scheduleAfterFirstPaint(const QString& id, Job job, qint64 delayMs)
{
    EngineBinding::addPostFrameCallback(
        [id, delayMs, job = std::move(job)]() mutable { runAfterDelay(id, delayMs, std::move(job)); });
}

void LauncherJobScheduler::scheduleSoon(const QString& id, Job job, qint64 delayMs)
{
    runAfterDelay(id, delayMs, std::move(job));
}

void LauncherJobScheduler::scheduleDebounced(const QString& id, qint64 delayMs, Job job)
{
    auto& clock = Clock::instance();
    if (auto it = m_debounced.find(id); it != m_debounced.end()) {
        clock.cancelTimer(it.value());
        m_debounced.erase(it);
    }
    // The entry is looked up by its timer id on firing, so a stale callback cannot drop a newer entry.
    auto timerId = std::make_shared<Clock::TimerId>(0);
    *timerId = clock.startTimer(delayMs, [this, id, timerId, job = std::move(job)]() mutable {
        if (auto it = m_debounced.find(id); it != m_debounced.end() && it.value() == *timerId) m_debounced.erase(it);
        run(id, std::move(job));
    });
    m_debounced.insert(id, *timerId);
}

void LauncherJobScheduler::runAfterDelay(const QString& id, qint64 delayMs, Job job)
{
    if (delayMs <= 0) {
        queueMicrotask([id, job = std::move(job)]() mutable { run(id, std::move(job)); });
        return;
    }
    Clock::instance().startTimer(delayMs, [id, job = std::move(job)]() mutable { run(id, std::move(job)); });
}

void LauncherJobScheduler::run(const QString& id, Job job)
{
    // The task finishes on its own; exceptions are caught inside, so dropping it here is safe.
    runGuarded(id, std::move(job));
}

} // namespace ostrel
