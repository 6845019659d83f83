/*
 * Times the client's offline-sync cycle against a loopback ScriptedBackend in two ways: an idle
 * cycle, and a cycle run just after eight product events have been written to the offline queue.
 * Both benchmarks share one Setup, built on first use. Setup points the data directory at a
 * temporary one, resets preferences, routes the API to the backend and runs one cycle, so the
 * bootstrap is never timed. Each benchmark reports how many requests the backend received.
 */
#include "config/app_config.h"
#include "core/app_preferences.h"
#include "core/preference_store.h"
#include "services/backend/ostrel_api_internal.h"
#include "services/ostrel_api.h"
#include "services/stores/offline_queue.h"

#include "bench_backend.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace ostrel;

namespace {

struct Setup {
    QTemporaryDir dir;
    ScriptedBackend backend; // answers everything at once
    Setup()
    {
        qputenv("OSTREL_DATA_DIR", dir.path().toUtf8());
        AppPreferences::resetForTests();
        AppConfig::setApiBaseUrlsForTests(QStringList{backend.baseUrl()});
        OstrelApiInternal::setSystemLocaleNameForTests(QStringLiteral("en_US"));
        // waitFor drives the event loop until the cycle finishes, and the backend answers on that
        // same loop.
        QCoro::waitFor(OstrelApi().syncPendingOfflineWork(false)); // bootstrap and local state once
    }
};

Setup& setup()
{
    // One instance for the process: the first benchmark to run builds it, and the second reuses
    // the same backend and data directory.
    static Setup s;
    return s;
}

void BM_IdleSyncCycle(benchmark::State& state)
{
    Setup& s = setup();
    const int before = s.backend.requests;
    for (auto _ : state) QCoro::waitFor(OstrelApi().syncPendingOfflineWork(false));
    // Requests per timed cycle; for example, 300 requests over 100 iterations gives 3.
    state.counters["requests_per_cycle"]
        = static_cast<double>(s.backend.requests - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IdleSyncCycle)->Unit(benchmark::kMillisecond);

void BM_CycleFlushingEightEvents(benchmark::State& state)
{
    Setup& s = setup();
    const OfflineQueue queue(Prefs::pendingProductEventsJson, 80);
    for (auto _ : state) {
        // Refilling the queue is not timed; each iteration writes a fresh set of eight events with
        // new ids, so every timed cycle has the same work to flush.
        state.PauseTiming();
        QList<QJsonObject> events;
        for (int i = 0; i < 8; ++i)
            events << QJsonObject{{"event_id", OstrelApiInternal::generateUuidV4()},
                {"event_name", QStringLiteral("bench_%1").arg(i)}, {"occurred_at_ms", qint64(1'700'000'000'000) + i},
                {"properties", QJsonObject()}};
        QCoro::waitFor(queue.replace(events));
        const int before = s.backend.requests;
        state.ResumeTiming();
        QCoro::waitFor(OstrelApi().syncPendingOfflineWork(false));
        // Overwritten on each iteration, so it holds the request count of the last cycle.
        state.counters["posted"] = s.backend.requests - before;
    }
}
BENCHMARK(BM_CycleFlushingEightEvents)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
