#pragma once

#include "services/features/control_streak.h"
#include "services/features/early_reward_service.h"
#include "services/ostrel_api.h"
#include "services/platform/system_records.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace ostrel {

// What the home screen asks of the platform, the backend and its neighbouring features. The defaults
// go to the real services; tests record or script instead.
struct HomeActions {
    // Progress figures
    std::function<QCoro::Task<ControlStreakSummary>()> loadControlStreakSummary;
    std::function<QCoro::Task<QList<UsageDayRow>>(int days)> getUsageDailyBreakdown;
    std::function<QCoro::Task<UsageSummary>(int days)> getUsageSummary;
    std::function<QCoro::Task<int>()> getScreenOnTodayMinutes;
    // Rebuilds the shared statistics bundle of this device.
    std::function<QCoro::Task<>()> refreshStatsBundle;

    // Launcher state and the platform
    std::function<void()> refreshFavourites;
    std::function<QCoro::Task<>()> refreshInstalledAppsIfDirty;
    std::function<QCoro::Task<>(QStringList ids)> setTimerBypassAppIds;
    std::function<QCoro::Task<QString>()> getUsageTrackingMode;
    std::function<QCoro::Task<>(QString mode)> setUsageTrackingMode;
    std::function<QCoro::Task<bool>(QString url)> openUrl;
    std::function<QCoro::Task<>(QString action, QString screen)> recordImportantStep;

    // Backend: the offline queues with hydration, then the focus sessions.
    std::function<QCoro::Task<>(OstrelApi api)> backgroundSync;

    // Nudges and opened notifications
    std::function<QCoro::Task<>(QString reason)> refreshScheduledNotifications;
    std::function<QCoro::Task<>()> evaluateAndMaybeNotify;
    std::function<QCoro::Task<std::optional<NotificationPayload>>()> consumePendingNotification;
    std::function<QCoro::Task<>(NotificationPayload payload)> recordOpenedNotification;

    // Early rewards
    std::function<QCoro::Task<std::optional<EarlyRewardSnapshot>>()> getEligibleReward;
    std::function<QCoro::Task<>(EarlyRewardSnapshot reward)> markRewardShown;

    // Preloads of the screens home opens; none is awaited.
    std::function<void()> preloadStatsScreen;
    std::function<void()> loadStatsBundle;
    std::function<void()> preloadAllApps;
    std::function<void()> preloadToolsHub;

    static HomeActions& current();
    static HomeActions defaults();
};

} // namespace ostrel
