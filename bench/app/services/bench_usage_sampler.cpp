// One usage-sampler tick with a full stored list (500 sessions): three usage-channel round trips through
// the real codec, the session update, the screen-on keys and the daily-goal check. A tick that extends
// the open session rewrites nothing; one that closes it rewrites the stored list once.
#include "core/app_preferences.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "services/platform/usage_tracker.h"

// The scripted channel of the tests, compiled in here: benchmarks link no test-support library.
#include "support/scripted_usage_channel.cpp"

#include <QCoreApplication>
#include <QJsonArray>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace ostrel;

namespace {

constexpr qint64 kMinute = 60'000;

// Time stands where the benchmark puts it; no timer is ever armed by a sample.
class BenchClock final : public Clock {
public:
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 nowMs() const override { return now; }
    qint64 monotonicMs() const override { return now; }
    TimerId startTimer(qint64, std::function<void()>) override { return 1; }
    void cancelTimer(TimerId) override {}
};

struct Fixture {
    BenchClock clock;
    QTemporaryDir dir;
    std::unique_ptr<ScriptedUsageChannel> channel;
    PreferenceStore* store = nullptr;

    Fixture()
    {
        Clock::setInstance(&clock);
        qputenv("OSTREL_DATA_DIR", dir.path().toUtf8());
        AppPreferences::resetForTests();
        UsageTracker::resetForTests();
        QCoro::waitFor([this]() -> QCoro::Task<> { store = co_await AppPreferences::instance(); }());
        // 500 sessions over the last three days, a few minutes each, from 37 applications.
        const qint64 now = Clock::instance().nowMs();
        QJsonArray sessions;
        for (int i = 0; i < 500; ++i) {
            const qint64 start = now - 10 * kMinute - qint64(i) * 8 * kMinute;
            const qint64 end = start + (1 + i % 6) * kMinute;
            sessions.append(
                QJsonObject{{"package_name", QStringLiteral("win.process.%1").arg(i % 37, 16, 16, QLatin1Char('0'))},
                    {"app_name", QStringLiteral("Application %1").arg(i % 37)}, {"process_id", 1000 + i % 37},
                    {"process_name", QStringLiteral("app%1").arg(i % 37)},
                    {"executable_path", QStringLiteral("C:\\Program Files\\App %1\\app.exe").arg(i % 37)},
                    {"started_at_ms", start}, {"ended_at_ms", end}, {"duration_seconds", (end - start) / 1000},
                    {"keyboard_press_count", i * 3}, {"mouse_click_count", i}, {"mouse_move_count", i * 20},
                    {"mouse_distance_px", i * 400}, {"source", "windows_foreground_input"}});
        }
        store->set(Prefs::windowsUsageSessionsJson, JsonRead::compact(sessions));
        store->set(Prefs::dailyGoalMinutes, qint64(1440)); // checked every tick, never reached
        store->set(Prefs::windowsUsageExcludedAppIds, QStringList{"win.process.excluded"});
        channel = std::make_unique<ScriptedUsageChannel>();
        channel->setDisplay(true, now - 3'600'000);
        channel->setProcessCounters(501, 10, 5, 300, 9000);
        channel->setProcessCounters(502, 20, 7, 100, 3000);
    }
    ~Fixture()
    {
        channel.reset();
        UsageTracker::resetForTests();
        AppPreferences::resetForTests();
        Clock::setInstance(nullptr);
    }

    // Every step of a tick completes at once here (in-process channel, cached store), so the task
    // has finished when the call returns.
    void tick(qint64 now)
    {
        clock.now = now;
        bool done = false;
        Async::runDetached([](qint64 at, bool& finished) -> QCoro::Task<> {
            co_await UsageTracker::instance().sample(at);
            finished = true;
        }(now, done));
        if (!done) std::abort();
    }
};

void sampleContinuesSession(benchmark::State& state)
{
    Fixture fixture;
    fixture.channel->setForeground("Editor", "C:\\Tools\\editor.exe", 501);
    qint64 now = fixture.clock.now;
    fixture.tick(now);
    for (auto _ : state) {
        now += 15'000;
        fixture.tick(now);
    }
    if (!UsageTracker::instance().hasOpenSession()) state.SkipWithError("no open session");
}
BENCHMARK(sampleContinuesSession)->Unit(benchmark::kMicrosecond);

void sampleClosesSession(benchmark::State& state)
{
    Fixture fixture;
    qint64 now = fixture.clock.now;
    bool editor = true;
    fixture.channel->setForeground("Editor", "C:\\Tools\\editor.exe", 501);
    fixture.tick(now);
    for (auto _ : state) {
        editor = !editor;
        fixture.channel->setForeground(editor ? "Editor" : "Browser",
            editor ? "C:\\Tools\\editor.exe" : "C:\\Tools\\browser.exe", editor ? 501 : 502);
        now += 15'000;
        fixture.tick(now);
    }
    const auto stored = JsonRead::parseArray(fixture.store->value(Prefs::windowsUsageSessionsJson));
    if (!stored || stored->size() != 500) state.SkipWithError("stored list not at its cap");
}
BENCHMARK(sampleClosesSession)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
