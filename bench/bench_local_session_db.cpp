// Weekly report over a realistic long history: the statistics screen and the home refresh ask for it.
#include "core/app_preferences.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "services/stores/local_session_db.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace ostrel;

namespace {

// `count` finished sessions, newest first, spread over the last `spanDays` days.
QJsonArray makeSessions(int count, int spanDays)
{
    const qint64 now = Clock::instance().nowMs();
    const qint64 step = qint64(spanDays) * 86'400'000 / count;
    QJsonArray sessions;
    for (int i = 0; i < count; ++i) {
        const qint64 start = now - qint64(i) * step - 3'600'000;
        sessions.append(
            QJsonObject{{"session_id", QStringLiteral("s%1").arg(i)}, {"app_id", QStringLiteral("app.%1").arg(i % 37)},
                {"app_name", QStringLiteral("Application %1").arg(i % 37)}, {"started_at_ms", start},
                {"ends_at_ms", start + (5 + i % 50) * 60'000}, {"minutes", 5 + i % 50}, {"finalized", true},
                {"ended_reason", "completed"}, {"synced", i % 3 == 0}});
    }
    return sessions;
}

void weeklyStats(benchmark::State& state)
{
    QTemporaryDir dir;
    qputenv("OSTREL_DATA_DIR", dir.path().toUtf8());
    AppPreferences::resetForTests();
    LocalSessionDb::resetForTests();
    PreferenceStore* store = QCoro::waitFor(AppPreferences::instance());
    store->setString(Prefs::localSessionsJson.key(), JsonRead::compact(makeSessions(2000, int(state.range(0)))));
    QCoro::waitFor(LocalSessionDb::pendingSessions()); // load once, as the running program has

    for (auto _ : state) {
        QJsonObject report = QCoro::waitFor(LocalSessionDb::weeklyStats(600));
        benchmark::DoNotOptimize(report);
    }
    state.SetLabel(QStringLiteral("2000 sessions over %1 days").arg(state.range(0)).toStdString());
    LocalSessionDb::resetForTests();
    AppPreferences::resetForTests();
}

} // namespace

// 14 days: every session in this or the previous week (worst case); 180 days: a long history.
BENCHMARK(weeklyStats)->Arg(14)->Arg(180)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
