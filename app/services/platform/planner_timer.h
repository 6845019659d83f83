#pragma once

#include "services/stores/day_planner_models.h"

#include <QCoro/QCoroTask>
#include <optional>

namespace ostrel {

// Keeps a running day plan's current block and state in step with the clock, from block boundary to
// block boundary, while the program runs.
namespace PlannerTimer {

inline constexpr qint64 kMinDelayMs = 250;
inline constexpr qint64 kMaxDelayMs = 86'400'000;

// The plan with its block index, state, start, completion and update time as of `nowMs`.
ActiveDayPlan derivePlannerState(const ActiveDayPlan& plan, qint64 nowMs);
// The next block start or end after `nowMs`, or nothing when no block lies ahead.
std::optional<qint64> nextPlannerBoundaryMs(const ActiveDayPlan& plan, qint64 nowMs);
// Arms the one planner timer for `plan` (cancelling the previous one), or leaves none armed.
void armSoftPlannerTimer(const ActiveDayPlan& plan);
void cancel();
// Loads the stored plan, moves it to now (storing it when it changed) and re-arms; no plan: cancels.
QCoro::Task<> refreshSoftPlannerTimer();
bool isArmed();

} // namespace PlannerTimer

} // namespace ostrel
