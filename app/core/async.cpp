#include "core/async.h"

namespace ostrel {

namespace Async {

void runDetached(QCoro::Task<> task)
{
    [](QCoro::Task<> t) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            AppLog::recordStartupFailure(std::current_exception());
        }
    }(std::move(task));
}

} // namespace Async

} // namespace ostrel
