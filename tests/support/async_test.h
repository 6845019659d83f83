#pragma once

#include "support/test_strings.h"

#include <QCoro/QCoroTask>
#include <exception>
#include <optional>

namespace ostrel {

// Drives a task to completion from a test. Unlike QCoro::waitFor, a task that throws makes this
// rethrow in the test (waitFor never returns in that case).
namespace TestAsync {

template <typename T>
using Outcome = std::optional<std::conditional_t<std::is_void_v<T>, bool, T>>;

// Awaits `task` into `out`, or its failure into `error`.
template <typename T>
QCoro::Task<> settle(QCoro::Task<T> task, std::exception_ptr* error, Outcome<T>* out)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            *out = true;
        } else {
            *out = co_await std::move(task);
        }
    } catch (...) {
        *error = std::current_exception();
    }
}

template <typename T>
T run(QCoro::Task<T> task)
{
    std::exception_ptr error;
    Outcome<T> value;
    QCoro::waitFor(settle(std::move(task), &error, &value));
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*value);
}

// A task that completes at once with `value`: the answer of a fake.
template <typename T>
QCoro::Task<T> ready(T value)
{
    co_return value;
}

// The failure a task ends with, or null when it succeeds.
template <typename T>
std::exception_ptr failureOf(QCoro::Task<T> task)
{
    try {
        run(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Whether awaiting `task` fails with an exception of type E.
template <typename E, typename T>
bool failsWith(QCoro::Task<T> task)
{
    try {
        run(std::move(task));
    } catch (const E&) {
        return true;
    }
    return false;
}

} // namespace TestAsync

} // namespace ostrel
