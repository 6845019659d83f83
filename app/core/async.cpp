/*
 * Runs an unowned task inside a wrapper that awaits it and passes any exception to
 * recordStartupFailure.
 */
#include "core/async.h"

namespace ostrel {

namespace Async {

namespace {
QCoro::Task<> awaitLogged(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        AppLog::recordStartupFailure(std::current_exception());
    }
}
} // namespace

void runDetached(QCoro::Task<> task)
{
    awaitLogged(std::move(task));
}

} // namespace Async

} // namespace ostrel
