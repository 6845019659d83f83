#pragma once

// What the compiled QCoro wrappers share: a wait for signals with a time-out.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

namespace qcorowin {

using std::chrono::milliseconds;

inline void resumeLater(std::coroutine_handle<> handle)
{
    QTimer::singleShot(0, [handle]() mutable { handle.resume(); });
}

// Suspends the awaiting coroutine until one of the watched signals fires or the time-out passes (a
// negative time-out waits without limit). co_await gives true when a signal ended the wait.
class SignalWait {
public:
    explicit SignalWait(milliseconds timeout) : m_timeout(timeout) {}
    SignalWait(const SignalWait&) = delete;
    SignalWait& operator=(const SignalWait&) = delete;
    ~SignalWait() { disconnectAll(); }

    // Watches `signal` of `sender`; `action` sees the signal's arguments (a private signal's tag last)
    // before the wait ends.
    template <typename Sender, typename Signal, typename Action>
    void on(Sender* sender, Signal signal, Action action)
    {
        m_setups.push_back([this, sender, signal, action]() mutable {
            m_connections.push_back(QObject::connect(sender, signal, [this, action](auto&&... arguments) mutable {
                action(arguments...);
                finish(true);
            }));
            m_connections.push_back(QObject::connect(sender, &QObject::destroyed, [this] { finish(true); }));
        });
    }

    template <typename Sender, typename Signal>
    void on(Sender* sender, Signal signal)
    {
        on(sender, signal, [](auto&&...) {});
    }

    // The awaitable: the wait itself stays where it is (its connections point at it).
    struct Awaiter {
        SignalWait* wait;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { wait->suspend(handle); }
        bool await_resume() const noexcept { return wait->m_signalled; }
    };
    Awaiter operator co_await() { return Awaiter{this}; }

private:
    void suspend(std::coroutine_handle<> handle)
    {
        m_handle = handle;
        for (auto& setup : m_setups) setup();
        if (m_timeout.count() >= 0) {
            m_timer = std::make_unique<QTimer>();
            m_timer->setSingleShot(true);
            QObject::connect(m_timer.get(), &QTimer::timeout, [this] { finish(false); });
            m_timer->start(m_timeout);
        }
    }

    void disconnectAll()
    {
        for (const auto& connection : m_connections) QObject::disconnect(connection);
        m_connections.clear();
    }

    void finish(bool signalled)
    {
        if (m_finished) return;
        m_finished = true;
        m_signalled = signalled;
        disconnectAll();
        if (m_timer) m_timer->stop();
        resumeLater(m_handle);
    }

    milliseconds m_timeout;
    std::vector<std::function<void()>> m_setups;
    std::vector<QMetaObject::Connection> m_connections;
    std::unique_ptr<QTimer> m_timer;
    std::coroutine_handle<> m_handle;
    bool m_finished = false;
    bool m_signalled = false;
};

// What is left of `timeout` after `elapsed`; negative stays negative (no limit), never below zero otherwise.
inline milliseconds remaining(milliseconds timeout, const QElapsedTimer& elapsed)
{
    if (timeout.count() < 0) return timeout;
    return std::max(milliseconds(0), timeout - milliseconds(elapsed.elapsed()));
}

} // namespace qcorowin
