// What screens compute between two frames, without painting: the tools hub's sections with 15 tools and
// 40 recent opens (budget: 1 ms), the feedback desk's merge of 200 backend tickets into 200 stored ones
// (budget: 20 ms) and one keystroke's filtering of 300 connected-access rules (budget: a 16-ms frame).
#include "screens/connected_access/connected_access_child_detail_screen.h"
#include "screens/feedback/feedback_screen.h"
#include "screens/tools_hub/tools_hub_models.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QTemporaryDir>

using namespace ostrel;
using namespace ostrel::ToolsHub;

namespace {

// Milliseconds since the epoch for a given day and hour of one fixed month in local time, so every
// timestamp below is the same on each run.
qint64 at(int day, int hour)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, 0), Qt::LocalTime).toMSecsSinceEpoch();
}

void BM_ToolsHubSections(benchmark::State& state)
{
    // Six custom tools join the built-in ones; the item list is built once, outside the timed
    // loop.
    QList<CustomTool> custom;
    for (int i = 0; i < 6; ++i)
        custom << CustomTool{QStringLiteral("win.startmenu.app%1").arg(i), QStringLiteral("App %1").arg(i)};
    const QList<FocusToolItem> items
        = buildFocusToolItems(std::nullopt, custom, std::nullopt, QStringLiteral("win.startmenu.wallet"));
    const QStringList essentials{"ostrel_timer", "calendar", "maps", "notes", "music"};
    FocusToolSignals hubSignals{at(4, 14), {}, {{"maps", "dislike"}}};
    // Open i is at hour 13 of day 4, minus i hours, so the 40 opens reach back 39 hours. Tool ids
    // cycle through the items by i % items.size(), so a tool repeats whenever there are fewer than
    // 40 items.
    for (int i = 0; i < 40; ++i)
        hubSignals.recentOpens << FocusToolUsageEvent{items[i % items.size()].toolId, at(4, 13) - i * 3'600'000LL};
    // Only the section building is timed; DoNotOptimize keeps its result from being discarded.
    for (auto _ : state) benchmark::DoNotOptimize(buildFocusToolSections(essentials, items, hubSignals));
}
BENCHMARK(BM_ToolsHubSections)->Unit(benchmark::kMicrosecond);

QJsonObject ticket(int i)
{
    // A ticket is "new" only when i is a multiple of 3 (0, 3, 6…), otherwise "closed"; ratings
    // cycle 0 to 5 and ticket ids 1000+i are all distinct.
    return QJsonObject{{"ticket_id", QString::number(1000 + i)}, {"status", i % 3 ? "closed" : "new"},
        {"created_at_ms", 1'000'000 + i * 1000}, {"category", "bug"}, {"message", "It stopped syncing."},
        {"resolution_rating", i % 6}};
}

void BM_FeedbackTicketMerge(benchmark::State& state)
{
    QList<QJsonObject> server;
    // Tickets are normalized before merging, and the local list is the merge of an empty store
    // with those same tickets, so the timed merge finds every ticket id on both sides.
    for (int i = 0; i < 201; ++i) server << FeedbackScreen::normalizeTicket(ticket(i));
    const QList<QJsonObject> local = FeedbackScreen::mergeTickets({}, server);
    for (auto _ : state) benchmark::DoNotOptimize(FeedbackScreen::mergeTickets(local, server));
}
BENCHMARK(BM_FeedbackTicketMerge)->Unit(benchmark::kMillisecond);

void BM_ConnectedAccessRuleSearch(benchmark::State& state)
{
    QList<ConnectedAccessAppRule> rules;
    for (int i = 0; i < 300; ++i)
        rules << ConnectedAccessAppRule::fromMap(
            QJsonObject{{"package_name", QStringLiteral("win.process.app%1").arg(i)},
                {"display_name", QStringLiteral("App %1").arg(i)}});
    // Successive prefixes of one query, one per iteration: iteration k filters with typed[k % 6],
    // so iteration 7 filters with "ap".
    const QStringList typed{"a", "ap", "app", "app ", "app 2", "app 29"};
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ConnectedAccessChildDetailScreen::filterRules(rules, typed[i++ % typed.size()]));
}
BENCHMARK(BM_ConnectedAccessRuleSearch)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform lets the QApplication start without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The texts come from the translation tables; nothing here reads or writes the user's data.
    QTemporaryDir data;
    // Data goes to the temporary directory, which is removed when main returns.
    qputenv("OSTREL_DATA_DIR", data.path().toUtf8());
    QApplication app(argc, argv);
    // QApplication takes the Qt options out of argv first; the benchmark library then parses what
    // remains.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
