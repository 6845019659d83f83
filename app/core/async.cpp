#include "core/async.h"
#include "core/detached_tasks.h"

namespace ostrel {

namespace Async {

namespace {
int inFlight = 0;
}

void runDetached(QCoro::Task<> task)
{
    ++inFlight;
    const auto guarded = [](QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            AppLog::recordStartupFailure(std::current_exception());
        }
        --inFlight;
    };
    guarded(std::move(task));
}

int detachedInFlight()
{
    return inFlight;
}

} // namespace Async

} // namespace ostrel
