#pragma once

#include "core/app_log.h"

#include <QCoro/QCoroTask>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ostrel {

namespace Async {

// How coroutines are written here. g++ 12 (native and mingw-w64) miscompiles some coroutine forms. A lambda
// coroutine's captures may be gone when it resumes, so a coroutine is a named function (or member function)
// taking its arguments by value, and it ranges over named lists. In a statement that holds co_await or
// co_yield, g++ 12 destroys twice what the statement builds in place: the by-value captures of a lambda
// expression, the members of an aggregate (a struct or class that declares no constructor) whether built
// from braces (`f(Agg{..})`, `f({..})`, designated initialisers, a default argument `= {}`) or from
// parentheses with arguments (`f(Agg(a, b))`), and the result of a conditional of class type, both of whose
// arms it also evaluates. Calls of a declared constructor (`T(..)` where T declares one), value
// initialisation (`T()`), function results, named locals, captures of `this` or by reference and
// conditionals of scalars come out right. So an awaiting statement takes named locals, or `T()` rather than
// `{}`, and a coroutine's default arguments are written `= T()`; tests/format/tst_await_statements.cpp keeps
// the tree, macro bodies included, to that. Where a callable is wanted (a single flight, base-URL failover, a
// scheduled job), bind() makes one that calls such a coroutine with copies of the bound values, followed by
// the caller's own arguments.
template <typename Coroutine, typename... Values>
auto bind(Coroutine coroutine, Values... values)
{
    return std::bind_front(coroutine, std::move(values)...);
}

// Runs a task nobody awaits. Every exception it raises is logged ("Startup failure: …") and dropped,
// so no error escapes a coroutine without an owner.
void runDetached(QCoro::Task<> task);

namespace detail {
template <typename T>
struct SharedState {
    bool done = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    void finish()
    {
        done = true;
        auto waiting = std::move(waiters);
        for (auto h : waiting) h.resume();
    }
};

// Not an aggregate, and built with parentheses: g++ 12 destroys an aggregate built from braces in an
// awaiting statement twice, which released the shared state early (use after free on the next await).
template <typename T>
struct SharedAwaiter {
    explicit SharedAwaiter(std::shared_ptr<SharedState<T>> s) : state(std::move(s)) {}
    std::shared_ptr<SharedState<T>> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
    T await_resume()
    {
        if (state->error) std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>) return *state->value;
    }
};
} // namespace detail

// A result that arrives later (a route popped, a dialog closed); any number of callers may await it.
template <typename T>
class Completer {
public:
    Completer() : m_state(std::make_shared<detail::SharedState<T>>()) {}

    bool isCompleted() const { return m_state->done; }
    void complete(T value)
    {
        if (m_state->done) return;
        m_state->value = std::move(value);
        m_state->finish();
    }
    void fail(std::exception_ptr error)
    {
        if (m_state->done) return;
        m_state->error = std::move(error);
        m_state->finish();
    }
    QCoro::Task<T> future() const
    {
        auto state = m_state;
        co_return co_await detail::SharedAwaiter<T>(state);
    }

private:
    std::shared_ptr<detail::SharedState<T>> m_state;
};

// Several callers of one load or sync share one pending result (a QCoro task has only one awaiter).
// While a run is in flight, run() hands later callers the same outcome; afterwards the next call starts anew.
template <typename T>
class SingleFlight {
public:
    bool inFlight() const { return m_state && !m_state->done; }

    QCoro::Task<T> run(std::function<QCoro::Task<T>()> operation)
    {
        if (!inFlight()) {
            m_state = std::make_shared<detail::SharedState<T>>();
            start(m_state, std::move(operation));
        }
        auto state = m_state;
        co_return co_await detail::SharedAwaiter<T>(state);
    }

private:
    // Eager coroutine: runs until its first suspension, then finishes on the event loop.
    static QCoro::Task<> start(std::shared_ptr<detail::SharedState<T>> state, std::function<QCoro::Task<T>()> operation)
    {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await operation();
                state->value = true;
            } else {
                state->value = co_await operation();
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->finish();
    }

    std::shared_ptr<detail::SharedState<T>> m_state;
};

// A result computed once per process and shared by every caller, failures included
// (e.g. the shared preference store: a failure to open it holds for the rest of the process).
template <typename T>
class Once {
public:
    QCoro::Task<T> get(std::function<QCoro::Task<T>()> operation)
    {
        if (!m_state) {
            m_state = std::make_shared<detail::SharedState<T>>();
            start(m_state, std::move(operation));
        }
        auto state = m_state;
        co_return co_await detail::SharedAwaiter<T>(state);
    }
    void reset() { m_state.reset(); }

private:
    static QCoro::Task<> start(std::shared_ptr<detail::SharedState<T>> state, std::function<QCoro::Task<T>()> operation)
    {
        try {
            state->value = co_await operation();
        } catch (...) {
            state->error = std::current_exception();
        }
        state->finish();
    }

    std::shared_ptr<detail::SharedState<T>> m_state;
};

} // namespace Async

} // namespace ostrel
