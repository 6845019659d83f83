#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <functional>
#include <type_traits>

namespace ostrel {

// Runs work that the next frame does not need as named jobs: after the next drawn frame, soon, or
// debounced by id. A failing job is reported with its id and never reaches whoever scheduled it.
class LauncherJobScheduler {
public:
    using Job = std::function<QCoro::Task<>()>;

    static LauncherJobScheduler& instance();

    // After the next drawn frame (this does not ask for one), then after `delayMs`.
    void scheduleAfterFirstPaint(const QString& id, Job job, qint64 delayMs = 0);
    // After `delayMs`; with no delay, on the next turn of the event loop, ahead of any timer.
    void scheduleSoon(const QString& id, Job job, qint64 delayMs = 0);
    // One pending run per id: each call replaces the previous one and restarts the delay.
    void scheduleDebounced(const QString& id, qint64 delayMs, Job job);

    // Synchronous jobs.
    template <typename F>
    requires std::is_void_v<std::invoke_result_t<F&>>
    void scheduleAfterFirstPaint(const QString& id, F job, qint64 delayMs = 0)
    {
        scheduleAfterFirstPaint(id, wrap(std::move(job)), delayMs);
    }
    template <typename F>
    requires std::is_void_v<std::invoke_result_t<F&>>
    void scheduleSoon(const QString& id, F job, qint64 delayMs = 0) { scheduleSoon(id, wrap(std::move(job)), delayMs); }
    template <typename F>
    requires std::is_void_v<std::invoke_result_t<F&>>
    void scheduleDebounced(const QString& id, qint64 delayMs, F job)
    {
        scheduleDebounced(id, delayMs, wrap(std::move(job)));
    }

    bool hasPendingDebounced(const QString& id) const { return m_debounced.contains(id); }

private:
    LauncherJobScheduler() = default;

    static Job wrap(std::function<void()> job);
    static void runAfterDelay(const QString& id, qint64 delayMs, Job job);
    static void run(const QString& id, Job job);

    // Clock timer ids of the pending debounced jobs.
    QHash<QString, quint64> m_debounced;
};

} // namespace ostrel
