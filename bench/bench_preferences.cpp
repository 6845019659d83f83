#include "core/preference_store.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace ostrel;

// One whole-record write as the stores do it: a 150 KB JSON text under one key.
static void BM_PreferenceWrite150KB(benchmark::State& state)
{
    QTemporaryDir dir;
    auto store = PreferenceStore::open(dir.filePath("preferences.sqlite"));
    QString json = QStringLiteral("[");
    while (json.size() < 150 * 1024) json += QStringLiteral("{\"session_id\":\"abc123\",\"minutes\":25},");
    json += QStringLiteral("{}]");
    int i = 0;
    for (auto _ : state) {
        json[1] = QChar('a' + (i++ % 26)); // a changed value each time, as real writes are
        store->setString(QStringLiteral("local_sessions_json"), json);
    }
    state.SetBytesProcessed(state.iterations() * json.size());
}
BENCHMARK(BM_PreferenceWrite150KB)->Unit(benchmark::kMicrosecond);

static void BM_PreferenceRead(benchmark::State& state)
{
    QTemporaryDir dir;
    auto store = PreferenceStore::open(dir.filePath("preferences.sqlite"));
    store->setInt(QStringLiteral("first_app_launch_at_ms"), 1234);
    for (auto _ : state) benchmark::DoNotOptimize(store->getInt(QStringLiteral("first_app_launch_at_ms")));
}
BENCHMARK(BM_PreferenceRead);

BENCHMARK_MAIN();
