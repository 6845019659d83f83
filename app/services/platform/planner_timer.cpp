/*
 * Keeps a stored day plan's current block and state in step with the clock, using one process-wide
 * one-shot timer set for the next block boundary. Each firing runs refreshSoftPlannerTimer, which
 * reloads the plan, derives its position at the current time, saves it only when that position
 * changed, and re-arms. The loop continues until the plan completes, stops or is gone. The
 * WindowsSystemController methods start, cancel and refresh this loop.
 */
#include "services/platform/planner_timer.h"

#include "core/async.h"
#include "core/clock.h"
#include "services/platform/windows_system_controller.h"
#include "services/stores/day_planner_store.h"

#include <algorithm>

namespace ostrel {

namespace PlannerTimer {

namespace {

OneShotTimer& timer()
{
    // The one timer every caller shares; arming always cancels first, so at most one callback is
    // pending.
    static OneShotTimer planner;
    return planner;
}

bool samePosition(const ActiveDayPlan& a, const ActiveDayPlan& b)
{
    // Only the fields derivePlannerState can change are compared; blocks and run ids are not.
    return a.currentBlockIndex == b.currentBlockIndex && a.currentState == b.currentState
        && a.startedAtMs == b.startedAtMs && a.completedAtMs == b.completedAtMs && a.updatedAtMs == b.updatedAtMs;
}

} // namespace

QCoro::Task<> refreshSoftPlannerTimer()
{
    std::optional<ActiveDayPlan> stored;
    try {
        stored = co_await DayPlannerStore::loadActiveRun();
    } catch (...) {
        AppLog::debug(QStringLiteral("Active plan unreadable: ") + AppLog::errorText(std::current_exception()));
        stored.reset();
    }
    // No stored plan, or an unreadable one reset above, cancels the timer instead of leaving an
    // earlier one armed.
    if (!stored) {
        cancel();
        co_return;
    }
    const ActiveDayPlan derived = derivePlannerState(*stored, Clock::instance().nowMs());
    if (!samePosition(derived, *stored)) co_await DayPlannerStore::saveActiveRun(derived);
    armSoftPlannerTimer(derived);
}

ActiveDayPlan derivePlannerState(const ActiveDayPlan& plan, qint64 nowMs)
{
    if (plan.blocks.isEmpty() || plan.currentState == ActivePlanState::stopped || plan.stoppedAtMs) return plan;
    const auto [index, state] = DayPlannerStore::deriveState(plan.blocks, nowMs);
    std::optional<qint64> startedAt = plan.startedAtMs;
    // Start and completion times are stamped once, on the first derivation that reaches them;
    // updatedAt moves to now only when something changed, which lets samePosition skip the save.
    if (!startedAt && state != ActivePlanState::waiting) startedAt = nowMs;
    std::optional<qint64> completedAt = plan.completedAtMs;
    if (state == ActivePlanState::completed && !completedAt) completedAt = nowMs;
    const bool changed = index != plan.currentBlockIndex || state != plan.currentState || startedAt != plan.startedAtMs
        || completedAt != plan.completedAtMs;
    return plan.copyWith(index, state, startedAt, changed ? nowMs : plan.updatedAtMs, completedAt);
}

std::optional<qint64> nextPlannerBoundaryMs(const ActiveDayPlan& plan, qint64 nowMs)
{
    const auto& blocks = plan.blocks;
    if (blocks.isEmpty()) return std::nullopt;
    if (nowMs < blocks.first().startsAtMs) return blocks.first().startsAtMs;
    const int current = std::clamp(plan.currentBlockIndex, 0, int(blocks.size()) - 1);
    if (nowMs < blocks[current].endsAtMs) return blocks[current].endsAtMs;
    // Example: blocks 9:00–10:00 and 10:30–11:00, index 0, now 10:15: both checks above fail and
    // this loop returns the 10:30 start.
    for (const DayPlanBlock& block : blocks) {
        if (block.startsAtMs > nowMs) return block.startsAtMs;
        if (block.startsAtMs <= nowMs && nowMs < block.endsAtMs) return block.endsAtMs;
    }
    return std::nullopt;
}

void armSoftPlannerTimer(const ActiveDayPlan& plan)
{
    cancel();
    if (plan.blocks.isEmpty() || plan.currentState == ActivePlanState::completed
        || plan.currentState == ActivePlanState::stopped)
        return;
    const qint64 now = Clock::instance().nowMs();
    const auto boundary = nextPlannerBoundaryMs(plan, now);
    if (!boundary) return;
    // Clamped to 250 ms..24 h, so a boundary already passed fires soon and a distant one is
    // re-checked daily; the refresh runs detached because the callback cannot await it.
    timer().start(
        std::clamp(*boundary - now, kMinDelayMs, kMaxDelayMs), [] { Async::runDetached(refreshSoftPlannerTimer()); });
}

void cancel()
{
    timer().cancel();
}

bool isArmed()
{
    return timer().isActive();
}

} // namespace PlannerTimer

QCoro::Task<std::optional<QJsonObject>> WindowsSystemController::consumePendingCompletedSession()
{
    co_return std::nullopt; // no session countdown runs on this device
}

QCoro::Task<bool> WindowsSystemController::startPlannedDayTimer(QJsonObject plan)
{
    try {
        const ActiveDayPlan run = ActiveDayPlan::fromJson(plan);
        // A plan without a run id or without blocks is refused before the store or the timer is
        // touched.
        if (run.runId.trimmed().isEmpty() || run.blocks.isEmpty()) co_return false;
        const ActiveDayPlan derived = PlannerTimer::derivePlannerState(run, Clock::instance().nowMs());
        co_await DayPlannerStore::saveActiveRun(derived);
        PlannerTimer::armSoftPlannerTimer(derived);
        co_return true;
    } catch (...) {
        AppLog::debug(QStringLiteral("Planner timer not started: ") + AppLog::errorText(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<> WindowsSystemController::stopPlannedDayTimer()
{
    PlannerTimer::cancel();
    co_return;
}

QCoro::Task<std::optional<QJsonObject>> WindowsSystemController::consumePendingPlannerStop()
{
    try {
        co_await PlannerTimer::refreshSoftPlannerTimer();
    } catch (...) {
        AppLog::debug(QStringLiteral("Planner timer not refreshed: ") + AppLog::errorText(std::current_exception()));
    }
    // Always reports no pending stop; the call only brings the stored plan and the timer up to
    // date.
    co_return std::nullopt;
}

} // namespace ostrel
