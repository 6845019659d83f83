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

#include "bench/usage_sessions_data.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace ostrel;

namespace {

// A do-nothing coroutine assigned to refreshStatsBundle below, so the timed refresh never builds
// the statistics bundle.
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
    // The temporary directory is deleted when the function returns, and the variable is set before
    // the singletons are reset and reopened.
    QTemporaryDir dir;
    qputenv("OSTREL_DATA_DIR", dir.path().toUtf8());
    AppPreferences::resetForTests();
    UsageTracker::resetForTests();
    StatsBundleService::resetForTests();
    // Resetting first means the refresh runs against only the 500 sessions stored on the next
    // line.
    PreferenceStore* store = QCoro::waitFor(AppPreferences::instance());
    store->setString(Prefs::windowsUsageSessionsJson.key(), JsonRead::compact(benchUsageSessions(500)));
    HomeActions::current().refreshStatsBundle = noBundle;
    NoView view;
    HomeScreenState home(&view);
    // The force flag is true each time, and waitFor blocks until the coroutine finishes, so each
    // iteration times one whole refresh.
    for (auto _ : state) QCoro::waitFor(home.refreshHomeProgressBadgeWithForce(true));
    benchmark::DoNotOptimize(home.todayUsedMinutes());
    state.SetLabel("500 usage sessions, forced, without the statistics bundle");
    // Restores the default actions and resets the singletons so nothing from this run is left
    // behind.
    HomeActions::current() = HomeActions::defaults();
    UsageTracker::resetForTests();
    AppPreferences::resetForTests();
}

} // namespace

BENCHMARK(progressRefresh)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Created before any benchmark runs and kept alive for all of them.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
