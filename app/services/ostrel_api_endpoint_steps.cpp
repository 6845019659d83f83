#include "services/ostrel_api.h"

// Sync-cycle steps whose queues and endpoints belong to other features (onboarding answers,
// leaderboard settings, feedback, discover reactions, day planner, ad metrics, connected access,
// focus sessions). They have nothing to send until those features queue work.

namespace ostrel {

QCoro::Task<> OstrelApi::flushPendingOnboarding(QString) const
{
    co_return;
}

QCoro::Task<> OstrelApi::flushPendingLeaderboardSettings(QString) const
{
    co_return;
}

QCoro::Task<> OstrelApi::flushPendingFeedback(QString) const
{
    co_return;
}

QCoro::Task<> OstrelApi::flushPendingDiscoverFeedback(QString) const
{
    co_return;
}

QCoro::Task<> OstrelApi::flushPendingDayPlannerOps(QString) const
{
    co_return;
}

QCoro::Task<> OstrelApi::flushPendingAdMetrics(QString) const
{
    co_return;
}

QCoro::Task<> OstrelApi::syncManagedPolicyAndRuntime(QString) const
{
    co_return;
}

QCoro::Task<> OstrelApi::syncSessions(bool, bool) const
{
    co_return;
}

} // namespace ostrel
