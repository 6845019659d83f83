// One round of the nudge candidate builders (return to Ostrel, intentional use, progress, brain games)
// for an evening of heavy use: what every nudge build pays before it ranks (budget: 100 rounds in 500 ms).
#include "services/features/ostrel_notification_candidate.h"
#include "services/features/ostrel_notification_personalization_profile.h"
#include "services/features/ostrel_notification_preferences.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

using namespace ostrel;

namespace {

// The tone and priority adjustment are resolved once per round and passed to all four builders, so
// the timed round includes both resolutions and every build.
void BM_NudgeCandidateRound(benchmark::State& state)
{
    NotificationContext context;
    context.onboardingCompleted = true;
    context.daysSinceFirstLaunch = 10;
    context.deviceMinutesToday = 150;
    context.streakCount = 1;
    context.heavyUse = true;
    context.todayKey = QStringLiteral("2026-03-04");
    // The stage comes from stageFor with the same day count of 10 as daysSinceFirstLaunch, so the
    // two agree.
    context.stage = NotificationContext::stageFor(10, 0, false, 365);
    const auto preferences = OstrelNotificationPreferences::defaults();
    const auto profile = OstrelNotificationPersonalizationProfile::defaults();
    // A fixed evening time of day, so the tone and adjustment do not depend on when the benchmark
    // runs.
    const QDateTime local(QDate(2026, 3, 4), QTime(20, 0));
    for (auto _ : state) {
        const OstrelNotificationTone tone = NudgeCandidates::resolveEffectiveTone(preferences, context, profile, local);
        const int adjustment = NudgeCandidates::nudgePriorityAdjustment(profile, local);
        benchmark::DoNotOptimize(NudgeCandidates::buildReturnToOstrelCandidate(preferences, context, tone, adjustment));
        benchmark::DoNotOptimize(NudgeCandidates::buildIntentionalUseCandidate(preferences, context, tone, adjustment));
        benchmark::DoNotOptimize(NudgeCandidates::buildProgressCandidate(preferences, context, tone, adjustment));
        benchmark::DoNotOptimize(
            NudgeCandidates::buildBrainGamesCandidate(preferences, context, tone, adjustment, local));
    }
}
BENCHMARK(BM_NudgeCandidateRound)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir data;
    // Set before the application object exists, so any read of OSTREL_DATA_DIR during the run gets
    // the temporary directory.
    qputenv("OSTREL_DATA_DIR", data.path().toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
