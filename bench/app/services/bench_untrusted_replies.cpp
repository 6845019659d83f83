// Replies a backend should never send: 40,000-entry application-state and "/apps" replies taken in by the
// client (the figure to watch: well under 100 ms each), an ad-metrics replay against backends that take
// the connection and never answer (the figure: one request time-out per backend, however many events wait),
// and game badges and blocked ids by the hundred thousand, each id twice (the figure: the time per id stays
// the same from 10,000 to 400,000 ids).
#include "config/app_config.h"
#include "core/app_preferences.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "services/backend/ad_metrics_store.h"
#include "services/backend/ostrel_api_internal.h"
#include "services/platform/usage_tracker.h"
#include "screens/games/game_levels.h"

#include "bench_backend.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace ostrel;

namespace {

// 40,000 entries per reply, for the id arrays and the "/apps" rows alike.
constexpr int kEntries = 40'000;

QByteArray fortyThousandIds()
{
    QJsonArray ids;
    for (int i = 0; i < kEntries; ++i) ids.append(QStringLiteral("app-%1").arg(i));
    // The same 40,000-id array goes under both keys, so favourites and hidden ids are equally
    // large.
    return QJsonDocument(QJsonObject{{"favourite_ids", ids}, {"hidden_ids", ids}}).toJson(QJsonDocument::Compact);
}

QByteArray fortyThousandRows()
{
    QJsonArray rows;
    for (int i = 0; i < kEntries; ++i) {
        const QString id = QStringLiteral("app-%1").arg(i);
        // Each row's id doubles as its package name.
        rows.append(QJsonObject{{"id", id}, {"package_name", id}, {"display_name", QStringLiteral("App %1").arg(i)}});
    }
    return QJsonDocument(rows).toJson(QJsonDocument::Compact);
}

struct DataDir {
    QTemporaryDir dir;
    // Each benchmark gets its own temporary directory, removed when the benchmark returns; the
    // variable is set before preferences are reset.
    DataDir()
    {
        qputenv("OSTREL_DATA_DIR", dir.path().toUtf8());
        AppPreferences::resetForTests();
        OstrelApiInternal::setSystemLocaleNameForTests(QStringLiteral("en_US"));
    }
};

void BM_AppStateReplyOf40000Ids(benchmark::State& state)
{
    DataDir data;
    ScriptedBackend backend(fortyThousandIds(), false);
    AppConfig::setApiBaseUrlsForTests(QStringList{backend.baseUrl()});
    for (auto _ : state) {
        state.PauseTiming();
        // The API state is reset outside the timing, so each timed hydrate starts from the same
        // reset state.
        OstrelApi::resetForTests();
        state.ResumeTiming();
        QCoro::waitFor(OstrelApiInternal().hydrateAppStateFromBackendIfClean());
    }
    // How many of the 40,000 hidden ids the client holds after the last iteration.
    state.counters["hidden_ids_kept"] = static_cast<double>(OstrelApi::hiddenIds().size());
}
BENCHMARK(BM_AppStateReplyOf40000Ids)->Unit(benchmark::kMillisecond);

void BM_AppsListingOf40000Rows(benchmark::State& state)
{
    DataDir data;
    ScriptedBackend backend(fortyThousandRows(), false);
    AppConfig::setApiBaseUrlsForTests(QStringList{backend.baseUrl()});
    qsizetype kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        OstrelApi::resetForTests();
        state.ResumeTiming();
        // Rows the client keeps from the last listing.
        kept = QCoro::waitFor(OstrelApi().apps(false)).size();
    }
    state.counters["rows_kept"] = static_cast<double>(kept);
}
BENCHMARK(BM_AppsListingOf40000Rows)->Unit(benchmark::kMillisecond);

void BM_AdReplayAgainstSilentBackends(benchmark::State& state)
{
    DataDir data;
    // Both backends accept connections and read requests but never answer anything other than the
    // bootstrap.
    ScriptedBackend first({}, true);
    ScriptedBackend second({}, true);
    AppConfig::setApiBaseUrlsForTests(QStringList{first.baseUrl(), second.baseUrl()});
    // The number of events waiting, 5 or 200 as registered below.
    const int events = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        OstrelApi::resetForTests();
        // The pending queue is emptied and refilled outside the timing, so every flush starts with
        // exactly `events` entries.
        QCoro::waitFor(AdMetricsStore::savePendingQueue({}));
        for (int i = 0; i < events; ++i) QCoro::waitFor(AdMetricsStore::enqueueEvent(QStringLiteral("bench")));
        const int before = first.requests + second.requests;
        state.ResumeTiming();
        QCoro::waitFor(AdMetricsStore::flushPending());
        // Requests received by both backends during the flush; comparing the 5 and 200 runs shows
        // whether the count grows with the queue.
        state.counters["requests"] = first.requests + second.requests - before;
    }
}
// A single iteration per argument, measured in seconds.
BENCHMARK(BM_AdReplayAgainstSilentBackends)->Arg(5)->Arg(200)->Iterations(1)->Unit(benchmark::kSecond);

// `count` ids, each of them twice: the second half repeats the first.
QStringList repeatedIds(const QString& prefix, int count)
{
    QStringList ids;
    ids.reserve(count);
    // i % (count / 2) gives count/2 distinct ids, each twice: count 10 gives 0…4 and then 0…4
    // again. count must be at least 2, or the modulus divides by zero.
    for (int i = 0; i < count; ++i) ids << prefix + QString::number(i % (count / 2));
    return ids;
}

void BM_StoredBadgesRead(benchmark::State& state)
{
    DataDir data;
    const int count = static_cast<int>(state.range(0));
    PreferenceStore* store = QCoro::waitFor(AppPreferences::instance());
    // The ids are stored as one compact JSON array under the badges key, before any timing.
    store->set(Prefs::gameBadgesJson,
        JsonRead::compact(QJsonArray::fromStringList(repeatedIds(QStringLiteral("badge-"), count))));
    qsizetype kept = 0;
    // Only the reading is timed; kept holds the size from the last read.
    for (auto _ : state) kept = GameLevels::readStoredBadges(*store).size();
    state.counters["badges_kept"] = static_cast<double>(kept);
    // With kIsIterationInvariantRate the counter is count × iterations divided by the time;
    // kInvert turns that into seconds per id, the figure that should stay flat from 10,000 to
    // 400,000 ids.
    state.counters["per_id"] = benchmark::Counter(
        static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StoredBadgesRead)->Arg(10'000)->Arg(100'000)->Arg(400'000)->Unit(benchmark::kMillisecond);

void BM_BlockedIdsSet(benchmark::State& state)
{
    DataDir data;
    const int count = static_cast<int>(state.range(0));
    const QStringList ids = repeatedIds(QStringLiteral("win.process.app"), count);
    UsageTracker& tracker = UsageTracker::instance();
    // The same list, duplicates included, is set on each iteration.
    for (auto _ : state) QCoro::waitFor(tracker.setBlockedAppIds(ids));
    // How many ids the tracker holds after the duplicates are taken in.
    state.counters["ids_kept"] = static_cast<double>(tracker.blockedAppIds().size());
    state.counters["per_id"] = benchmark::Counter(
        static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Leaves the shared tracker with an empty list once the run ends.
    QCoro::waitFor(tracker.setBlockedAppIds({}));
    // Its timers go with the application object: the tracker goes first.
    UsageTracker::resetForTests();
}
BENCHMARK(BM_BlockedIdsSet)->Arg(10'000)->Arg(100'000)->Arg(400'000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Each benchmark sets its own data directory and backend, so main only starts the application
    // and the runner.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
