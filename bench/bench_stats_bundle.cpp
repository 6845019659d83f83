// The statistics bundle: the live rebuild the screen runs every 20 seconds (local data only), a full
// build whose backend cannot be reached, the control streak's first walk over a year and a story card.
// Run with QT_QPA_PLATFORM=offscreen where there is no display.
#include "core/app_preferences.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "screens/stats/share_card_service.h"
#include "services/features/control_streak.h"
#include "services/features/stats_bundle.h"
#include "services/ostrel_api.h"
#include "services/platform/usage_tracker.h"
#include "services/stores/local_session_db.h"

#include "bench/usage_sessions_data.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace ostrel;

namespace {

// One minute in milliseconds.
constexpr qint64 kMinute = 60'000;

// `count` finished focus sessions over the last 30 days.
QJsonArray focusSessions(int count)
{
    const qint64 now = Clock::instance().nowMs();
    // With 2000 sessions the step is 2,592,000,000 / 2000 = 1,296,000 ms, i.e. 21.6 minutes
    // between starts.
    const qint64 step = 30 * 86'400'000LL / count;
    QJsonArray out;
    for (int i = 0; i < count; ++i) {
        // Starts one hour back and then i steps earlier; lengths run from 5 to 44 minutes (5 + i %
        // 40).
        const qint64 start = now - qint64(i) * step - 3'600'000;
        out.append(QJsonObject{{"session_id", QStringLiteral("s%1").arg(i)},
            {"app_id", QStringLiteral("win.process.%1").arg(i % 40)},
            {"app_name", QStringLiteral("App %1").arg(i % 40)}, {"started_at_ms", start},
            {"ends_at_ms", start + (5 + i % 40) * kMinute}, {"finalized", true}, {"ended_reason", "completed"},
            {"synced", true}});
    }
    return out;
}

// One per benchmark, so each run starts from freshly reset singletons and the same seeded data,
// and is reset again when it ends.
struct Fixture {
    QTemporaryDir dir;
    Fixture()
    {
        // Set before the resets and before the store is first opened.
        qputenv("OSTREL_DATA_DIR", dir.path().toUtf8());
        AppPreferences::resetForTests();
        LocalSessionDb::resetForTests();
        UsageTracker::resetForTests();
        StatsBundleService::resetForTests();
        PreferenceStore* store = QCoro::waitFor(AppPreferences::instance());
        store->setString(Prefs::windowsUsageSessionsJson.key(), JsonRead::compact(benchUsageSessions(500)));
        store->setString(Prefs::localSessionsJson.key(), JsonRead::compact(focusSessions(2000)));
        // Stores today's date key alongside the per-app notification counts.
        const QString today = CalendarTime::dateKey(Clock::instance().nowMs());
        store->set(Prefs::notificationsDailyDate, today);
        store->set(Prefs::notificationsDailyAppsJson,
            QStringLiteral(R"({"mail":{"label":"Mail","count":12},"chat":{"label":"Chat","count":30}})"));
    }
    // Resets in the reverse order of the constructor.
    ~Fixture()
    {
        StatsBundleService::resetForTests();
        UsageTracker::resetForTests();
        LocalSessionDb::resetForTests();
        AppPreferences::resetForTests();
    }
};

// Nothing listens on this port: every backend request is refused at once.
const QStringList kRefused{QStringLiteral("http://127.0.0.1:9")};

void liveRebuild(benchmark::State& state)
{
    Fixture fixture;
    // Built once, outside timing, against the refused address; each iteration then refreshes from
    // this bundle.
    const StatsBundle bundle = QCoro::waitFor(
        StatsBundleService::buildStatsBundle(OstrelApi(kRefused), std::nullopt, StatsDeviceScope::ThisDevice));
    for (auto _ : state) {
        StatsBundle live = QCoro::waitFor(
            StatsBundleService::refreshRealtimeStatsBundleShared(bundle, std::nullopt, StatsDeviceScope::ThisDevice));
        benchmark::DoNotOptimize(live);
    }
    state.SetLabel("500 usage and 2000 focus sessions, no network");
}

void fullBuildWithoutBackend(benchmark::State& state)
{
    Fixture fixture;
    for (auto _ : state) {
        // Every iteration runs a full build, and every backend call fails against the refused
        // address.
        StatsBundle built = QCoro::waitFor(
            StatsBundleService::buildStatsBundle(OstrelApi(kRefused), std::nullopt, StatsDeviceScope::ThisDevice));
        benchmark::DoNotOptimize(built);
    }
    state.SetLabel("backend refused: local reports stand in");
}

void firstStreakWalk(benchmark::State& state)
{
    Fixture fixture;
    PreferenceStore* store = QCoro::waitFor(AppPreferences::instance());
    // Today's local calendar date; the map below is keyed relative to it.
    const QDate today = CalendarTime::localDateTime(Clock::instance().nowMs()).date();
    ControlStreak::DayMap map;
    // Fourteen consecutive days ending today, each with 60.
    for (int i = 0; i < 14; ++i) map.insert(today.addDays(-i).toString("yyyy-MM-dd"), 60);
    for (auto _ : state) {
        // Removing the stored count makes every call start without one, the way the first walk
        // does.
        store->remove(Prefs::toolsHubStreakCount.key());
        benchmark::DoNotOptimize(ControlStreak::computeAdaptiveStreakDays(180, map, *store, std::nullopt, today));
    }
    state.SetLabel("365 days walked, three keys written");
}

void storyCard(benchmark::State& state)
{
    // Built inline without a Fixture, so this benchmark reads no stored data.
    const StatsBundle bundle{{"daily_stats", QJsonObject{{"total_minutes", 85}}}, {"device_daily_minutes", 300},
        {"control_streak_days", 12}};
    for (auto _ : state) {
        ShareCardExport card = QCoro::waitFor(ShareCardService::renderStatsCard(bundle, ShareCardFormat::Story));
        benchmark::DoNotOptimize(card);
    }
    state.SetLabel("1080 x 1920, painted and encoded as PNG");
}

} // namespace

BENCHMARK(liveRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(fullBuildWithoutBackend)->Unit(benchmark::kMillisecond);
BENCHMARK(firstStreakWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK(storyCard)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // storyCard paints the card, so a GUI application is created rather than a core one.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
