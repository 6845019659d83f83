// The home dashboard's progress refresh over 500 stored usage sessions: the control streak, the week's
// rows, today's summary and the screen-on minutes through the real services, the statistics bundle left
// out (it is the backend's work). Run with QT_QPA_PLATFORM=offscreen where there is no display.
#include "core/app_preferences.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "screens/home/home_actions.h"
#include "screens/home/home_screen_state.h"
#include "services/features/stats_bundle.h"
#include "services/platform/usage_tracker.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace ostrel;

namespace {

constexpr qint64 kMinute = 60'000;

// `count` usage sessions of 40 applications over the last three days, as the tracker keeps them.
QJsonArray usageSessions(int count)
{
    const qint64 now = Clock::instance().nowMs();
    const qint64 step = 3 * 86'400'000LL / count;
    QJsonArray out;
    for (int i = 0; i < count; ++i) {
        const qint64 end = now - qint64(i) * step;
        const qint64 start = end - (1 + i % 9) * kMinute;
        out.append(QJsonObject{{"package_name", QStringLiteral("win.process.%1").arg(i % 40)},
            {"app_name", QStringLiteral("Application %1").arg(i % 40)}, {"started_at_ms", start}, {"ended_at_ms", end},
            {"duration_seconds", (end - start) / 1000}, {"source", "windows_foreground_input"}});
    }
    return out;
}

QCoro::Task<> noBundle()
{
    co_return;
}

// The state draws into nothing.
class NoView : public HomeView {
public:
    void rebuild() override {}
    void rebuildClock() override {}
    void showSnack(const QString&) override {}
    void dismissKeyboard() override {}
    void scheduleFrame() override {}
    QCoro::Task<std::optional<StoreChoice>> showStoreChooser() override { co_return std::nullopt; }
    QCoro::Task<std::optional<TrackingSetupChoice>> showTrackingSetupSheet(TrackingSetupChoice) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<QString> showEarlyRewardSheet(EarlyRewardSnapshot) override { co_return QString(); }
    QCoro::Task<std::optional<bool>> showFeedbackMilestoneDialog(QString, QString, QString, QString) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<> showStreakMilestoneDialog(StreakMilestoneDialog) override { co_return; }
    QCoro::Task<> openPage(HomeDestination) override { co_return; }
    void popToHome() override {}
};

void progressRefresh(benchmark::State& state)
{
    QTemporaryDir dir;
    qputenv("OSTREL_DATA_DIR", dir.path().toUtf8());
    AppPreferences::resetForTests();
    UsageTracker::resetForTests();
    StatsBundleService::resetForTests();
    PreferenceStore* store = QCoro::waitFor(AppPreferences::instance());
    store->setString(Prefs::windowsUsageSessionsJson.key(), JsonRead::compact(usageSessions(500)));
    HomeActions::current().refreshStatsBundle = noBundle;
    NoView view;
    HomeScreenState home(&view);
    for (auto _ : state) QCoro::waitFor(home.refreshHomeProgressBadgeWithForce(true));
    benchmark::DoNotOptimize(home.todayUsedMinutes());
    state.SetLabel("500 usage sessions, forced, without the statistics bundle");
    HomeActions::current() = HomeActions::defaults();
    UsageTracker::resetForTests();
    AppPreferences::resetForTests();
}

} // namespace

BENCHMARK(progressRefresh)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
