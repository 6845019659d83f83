/*
 * Supplies fixed sample data for the screen tests: a statistics bundle, and home actions whose
 * loaders are coroutines returning constant figures. homeActions starts from
 * HomeActions::defaults() and swaps each loader for one of the anonymous-namespace coroutines, and
 * each preload or refresh hook without a result for a no-op lambda. The overlay helpers each await
 * one HomeScreen method with sample contents, so each finishes only when that await finishes. The
 * bundle's date and sync time are read from Clock::instance() at call time.
 */
#include "support/screen_samples.h"

#include "core/clock.h"
#include "l10n/app_i18n.h"
#include "screens/home/home_screen.h"
#include "screens/home/home_widgets.h"

#include <QJsonArray>
#include <QJsonObject>

namespace ostrel {

namespace {

// The home dashboard's figures: over the goal, a week of use, three applications with long names.
QCoro::Task<ControlStreakSummary> homeStreak()
{
    // Today's 215 device minutes exceed the 180-minute goal by 35, which puts the dashboard over
    // its goal.
    co_return ControlStreakSummary{
        .streakDays = 21, .goalMinutes = 180, .todayDeviceMinutes = 215, .sessionsToday = 48};
}

QCoro::Task<QList<UsageDayRow>> homeWeek(int)
{
    QList<UsageDayRow> rows;
    // Each row carries only total_minutes, and three of the seven days are empty. The 215 entry
    // matches todayDeviceMinutes in homeStreak and total_minutes in homeToday.
    for (int minutes : {300, 215, 0, 180, 240, 0, 0}) rows << QJsonObject{{"total_minutes", minutes}};
    co_return rows;
}

QCoro::Task<UsageSummary> homeToday(int)
{
    // The three applications add up to 130 + 60 + 25 = 215 minutes, matching the total_minutes
    // returned below.
    QJsonArray apps;
    apps.append(
        QJsonObject{{"id", "win.process.a"}, {"name", "Microsoft Visual Studio Code Insiders"}, {"minutes", 130}});
    apps.append(QJsonObject{{"id", "win.process.b"}, {"name", "Mozilla Firefox Developer Edition"}, {"minutes", 60}});
    apps.append(QJsonObject{{"id", "win.process.c"}, {"name", "Slack"}, {"minutes", 25}});
    co_return UsageSummary{{"total_minutes", 215}, {"top_apps", apps}};
}

QCoro::Task<int> homeScreenOn()
{
    co_return 400;
}

QCoro::Task<> homeNothing()
{
    co_return;
}

QCoro::Task<std::optional<NotificationPayload>> homeNoPayload()
{
    // No pending notification payload is handed out.
    co_return std::nullopt;
}

QCoro::Task<std::optional<EarlyRewardSnapshot>> homeNoReward()
{
    co_return std::nullopt;
}

QCoro::Task<QString> homeTrackingMode()
{
    // The same mode string is used as the current choice in homeTrackingSheet.
    co_return QStringLiteral("active_input");
}

} // namespace

// A statistics bundle with a week of data, six applications, input counters and notifications.
QCoro::Task<StatsBundle> statsSample(OstrelApi, std::optional<QString>, StatsDeviceScope)
{
    // Six applications, win.process.0 to win.process.5, with minutes falling 120, 100, 80, 60, 40,
    // 20 and key presses falling from 2500 by 400 down to 500.
    QJsonArray apps;
    const char* names[] = {"Code", "Browser", "Chat", "Mail", "Music", "Notes"};
    for (int i = 0; i < 6; ++i)
        apps.append(QJsonObject{{"id", QStringLiteral("win.process.%1").arg(i)}, {"name", names[i]},
            {"minutes", 120 - 20 * i}, {"keyboard_press_count", 2500 - 400 * i}, {"mouse_click_count", 300},
            {"mouse_move_count", 900}, {"mouse_distance_px", 450000}});
    // One counter set serves both the daily and the weekly input fields.
    const QJsonObject input{{"keyboard_press_count", 12400}, {"mouse_click_count", 1420}, {"mouse_move_count", 23000},
        {"mouse_distance_px", 3900000}};
    // The daily stats carry today's date key, so they count as today's figures under the current
    // clock.
    const QString today = CalendarTime::dateKey(Clock::instance().nowMs());
    // last_synced_ms is 600,000 ms (ten minutes) before now, and first_launch_at_ms is JSON null.
    co_return StatsBundle{{"stats",
                              QJsonObject{{"actual_minutes", 900}, {"previous_actual_minutes", 700},
                                  {"goal_minutes", 180}, {"top_apps", apps}}},
        {"daily_stats", QJsonObject{{"date", today}, {"total_minutes", 45}, {"top_apps", QJsonArray()}}},
        {"device_daily_minutes", 420}, {"device_weekly_minutes", 1900}, {"device_daily_input", input},
        {"device_weekly_input", input}, {"device_daily_top_apps", apps}, {"device_weekly_top_apps", apps},
        {"device_weekly_days", QJsonArray()}, {"sleep_daily_minutes", 450},
        {"last_synced_ms", Clock::instance().nowMs() - 600'000}, {"notifications_daily", 1500},
        {"notifications_weekly", 3200},
        {"notifications_daily_apps", QJsonArray{QJsonObject{{"package", "chat"}, {"name", "Chat"}, {"count", 1400}}}},
        {"notifications_weekly_apps", QJsonArray()}, {"daily_goal_minutes", 180}, {"first_launch_at_ms", QJsonValue()},
        {"_cache_scope_key", "device"}};
}

HomeActions homeActions()
{
    // Starts from the defaults so that any action not replaced below keeps its default behaviour.
    HomeActions a = HomeActions::defaults();
    a.loadControlStreakSummary = homeStreak;
    a.getUsageDailyBreakdown = homeWeek;
    a.getUsageSummary = homeToday;
    a.getScreenOnTodayMinutes = homeScreenOn;
    a.refreshStatsBundle = homeNothing;
    a.refreshFavourites = []() {};
    // This hook takes a QString, so homeNothing is wrapped in a lambda that ignores the argument.
    a.refreshScheduledNotifications = [](QString) { return homeNothing(); };
    a.consumePendingNotification = homeNoPayload;
    a.getEligibleReward = homeNoReward;
    a.getUsageTrackingMode = homeTrackingMode;
    a.preloadStatsScreen = []() {};
    a.loadStatsBundle = []() {};
    a.preloadAllApps = []() {};
    a.preloadToolsHub = []() {};
    return a;
}

QCoro::Task<> homeTrackingSheet(HomeScreen* home)
{
    // The mode matches what homeTrackingMode reports.
    const TrackingSetupChoice current{QStringLiteral("active_input"), 3};
    co_await home->showTrackingSetupSheet(current);
}

QCoro::Task<> homeEarlyReward(HomeScreen* home)
{
    // The card's texts come built in the current language; the keys stand in for them here.
    EarlyRewardSnapshot card;
    card.stage = QStringLiteral("hour3");
    card.title = AppI18n::t("feedback_prompt_7d_title");
    card.headline = AppI18n::t("feedback_prompt_7d_body");
    // The metric value is a fixed literal, while the other texts go through AppI18n.
    card.metricValue = QStringLiteral("1h 20m");
    card.metricLabel = AppI18n::t("home_dashboard_focus_time");
    card.detail = AppI18n::t("feedback_prompt_30d_body");
    card.proof = AppI18n::t("feedback_prompt_6m_body");
    card.primaryActionLabel = AppI18n::t("feedback_prompt_open");
    card.dismissActionLabel = AppI18n::t("later");
    co_await home->showEarlyRewardSheet(card);
}

QCoro::Task<> homeFeedbackDialog(HomeScreen* home)
{
    co_await home->showFeedbackMilestoneDialog(AppI18n::t("feedback_prompt_6m_title"),
        AppI18n::t("feedback_prompt_6m_body"), AppI18n::t("feedback_prompt_open"), AppI18n::t("not_now"));
}

QCoro::Task<> homeStreakDialog(HomeScreen* home)
{
    StreakMilestoneDialog dialog;
    // The placeholder values match homeStreak: 21 streak days, and a 3h goal for its 180 goal
    // minutes.
    dialog.title = AppI18n::tf("streak_milestone_streak_complete", {{"days", "21"}});
    dialog.goalLine = AppI18n::tf("streak_milestone_goal_body", {{"days", "21"}, {"goal", "3h"}});
    dialog.tagLine = AppI18n::tf("streak_milestone_unlocked_tag", {{"tag", AppI18n::t("streak_tag_healthcare")}});
    dialog.profileLine
        = AppI18n::tf("streak_milestone_profile", {{"profile", AppI18n::t("nudge_profession_healthcare")}});
    dialog.actionLabel = AppI18n::t("awesome");
    co_await home->showStreakMilestoneDialog(dialog);
}

QCoro::Task<> homeStoreChooser(HomeScreen* home)
{
    co_await home->showStoreChooser();
}

} // namespace ostrel
