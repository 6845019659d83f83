#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace ostrel {

// One preference: its stored name (stored files depend on it byte for byte), its type and the value a
// reader gets when nothing usable is stored.
template <typename T>
struct PrefKey {
    const char* name;
    T defaultValue{};

    QString key() const { return QString::fromLatin1(name); }
};

// Every preference key of the application, each declared once here. Stores that keep whole JSON records
// use PrefKey<QString> with an empty default ("absent").
namespace Prefs {

// Start-up and onboarding
inline const PrefKey<qint64> firstAppLaunchAtMs{"first_app_launch_at_ms", 0};
inline const PrefKey<bool> onboardingCompleted{"onboarding_completed", false};
inline const PrefKey<QString> languageCode{"language_code"};
// The onboarding flow's place and its nudge-profile answers (the profile falls back on these).
inline const PrefKey<qint64> onboardingCurrentPage{"onboarding_current_page", 0};
inline const PrefKey<QString> onboardingAgeBand{"onboarding_age_band"};
inline const PrefKey<QString> onboardingProfession{"onboarding_profession"};
inline const PrefKey<QString> onboardingShiftType{"onboarding_shift_type"};
inline const PrefKey<qint64> onboardingWorkStartHour{"onboarding_work_start_hour", 9};
inline const PrefKey<qint64> onboardingWorkEndHour{"onboarding_work_end_hour", 18};
inline const PrefKey<qint64> onboardingTimezoneOffsetMinutes{"onboarding_timezone_offset_minutes", 0};

// Theme
inline const PrefKey<QString> themeMode{"theme_mode"};
inline const PrefKey<QString> themePreset{"theme_preset"};
inline const PrefKey<bool> themeSpaceNebulaEnabled{"theme_space_nebula_enabled", true};
// The style a switch of mode had to replace (space in dark, which light lacks) and what stood in for it:
// switching back brings it back, until the person picks a style. Kept across visits and restarts.
inline const PrefKey<QString> themePresetReplacedBySwitch{"theme_preset_replaced_by_switch"};
inline const PrefKey<QString> themePresetSwitchedTo{"theme_preset_switched_to"};

// Device and user identity (secrets: never logged or shown)
inline const PrefKey<QString> userFirebaseUid{"user_firebase_uid"};
inline const PrefKey<QString> deviceId{"device_id"};
inline const PrefKey<QString> deviceAuthToken{"device_auth_token"};

// Focus sessions
inline const PrefKey<QString> activeSessionJson{"active_session_json"};
inline const PrefKey<QString> localSessionsJson{"local_sessions_json"};

// Day planner
inline const PrefKey<QString> dayPlannerDraftJson{"day_planner_draft_json"};
inline const PrefKey<QString> dayPlannerCustomBlocksJson{"day_planner_custom_blocks_json"};
inline const PrefKey<QString> dayPlannerTemplatesLocalJson{"day_planner_templates_local_json"};
// A template list that could not be read, set aside by the write that replaced it; never overwritten.
inline const PrefKey<QString> dayPlannerTemplatesLocalJsonUnreadable{"day_planner_templates_local_json_unreadable"};
// Later unreadable lists that differ from the first go beside it: the stem, "_" and 2, 3, ...
inline QString dayPlannerTemplatesUnreadableBackupKey(int n)
{
    return n <= 1 ? dayPlannerTemplatesLocalJsonUnreadable.key()
                  : dayPlannerTemplatesLocalJsonUnreadable.key() + QLatin1Char('_') + QString::number(n);
}
inline const PrefKey<QString> dayPlannerActiveRunJson{"day_planner_active_run_json"};

// Usage tracking, screen-on time, notification counts, start with Windows, planner timer
inline const PrefKey<QString> windowsUsageSessionsJson{"windows_usage_sessions_json"};
// The open session while it is open, so that an exit or crash does not lose it.
inline const PrefKey<QString> windowsUsageOpenSessionJson{"windows_usage_open_session_json"};
inline const PrefKey<QString> windowsUsageTrackingMode{"windows_usage_tracking_mode"};
inline const PrefKey<QString> windowsScreenOnDailyDate{"windows_screen_on_daily_date"};
inline const PrefKey<qint64> windowsScreenOnDailyMs{"windows_screen_on_daily_ms", 0};
inline const PrefKey<qint64> windowsScreenOnLastSyncAtMs{"windows_screen_on_last_sync_at_ms", 0};
inline const PrefKey<bool> windowsScreenOnLastKnownOn{"windows_screen_on_last_known_on", false};
inline const PrefKey<bool> windowsScreenOnLastKnownCountable{"windows_screen_on_last_known_countable", false};
inline const PrefKey<QString> windowsDailyGoalAlertDate{"windows_daily_goal_alert_date"};
inline const PrefKey<QString> notificationsDailyDate{"notifications_daily_date"};
inline const PrefKey<qint64> notificationsDailyCount{"notifications_daily_count", 0};
inline const PrefKey<QString> notificationsDailyAppsJson{"notifications_daily_apps_json"};
inline const PrefKey<QString> notificationsWeeklyStart{"notifications_weekly_start"};
inline const PrefKey<qint64> notificationsWeeklyCount{"notifications_weekly_count", 0};
inline const PrefKey<QString> notificationsWeeklyAppsJson{"notifications_weekly_apps_json"};
// (end of this group)

// Installed applications, notifications, scheduled nudges, launcher runtime store, connected access
inline const PrefKey<QString> installedAppsCacheJson{"installed_apps_cache_json"};
inline const PrefKey<QStringList> localFavouriteIds{"local_favourite_ids"};
inline const PrefKey<QStringList> hiddenAppIds{"hidden_app_ids"};
inline const PrefKey<QStringList> recentAppIds{"recent_app_ids"};
inline const PrefKey<QStringList> timerBypassAppIds{"timer_bypass_app_ids"};
inline const PrefKey<QString> appTimerDefaultsJson{"app_timer_defaults_json"};
inline const PrefKey<QString> appTimerPromptNextAtJson{"app_timer_prompt_next_at_json"};
inline const PrefKey<QString> appTimerHistoryJson{"app_timer_history_json"};
inline const PrefKey<QString> appDisplayMode{"app_display_mode"};
inline const PrefKey<QString> notificationsScheduledJson{"ostrel_notifications_scheduled_json"};
inline const PrefKey<bool> connectedAccessManaged{"connected_access_managed", false};
inline const PrefKey<QString> connectedAccessManagedChildId{"connected_access_managed_child_id"};
inline const PrefKey<QString> connectedAccessManagedChildName{"connected_access_managed_child_name"};
inline const PrefKey<QString> connectedAccessPolicyGlobalJson{"connected_access_policy_global_json"};
inline const PrefKey<QString> connectedAccessPolicyAppsJson{"connected_access_policy_apps_json"};
inline const PrefKey<qint64> connectedAccessPolicyUpdatedAtMs{"connected_access_policy_updated_at_ms", 0};
inline const PrefKey<qint64> connectedAccessPolicyLastSyncAtMs{"connected_access_policy_last_sync_at_ms", 0};
inline const PrefKey<qint64> connectedAccessRuntimeLastSyncAtMs{"connected_access_runtime_last_sync_at_ms", 0};
inline const PrefKey<qint64> extensionsDailyCount{"extensions_daily_count", 0};
inline const PrefKey<qint64> extensionsWeeklyCount{"extensions_weekly_count", 0};
// (end of this group)

// Backend client, device authentication, offline queues, sync cycle, app state
// Device credentials are stored per backend scope (see deviceAuthTokenKey); these are the stems.
inline const PrefKey<QString> deviceBootstrapSecret{"device_bootstrap_secret"};
inline const PrefKey<QString> pendingProductEventsJson{"pending_product_events_json"};
inline const PrefKey<QString> pendingInstalledAppsSyncJson{"pending_installed_apps_sync_json"};
inline const PrefKey<QString> installedAppsSyncHash{"installed_apps_sync_hash"};
inline const PrefKey<qint64> installedAppsSyncAtMs{"installed_apps_sync_at_ms", 0};
inline const PrefKey<qint64> installedAppsCacheAtMs{"installed_apps_cache_at_ms", 0};
inline const PrefKey<QStringList> timerBypassAutoSeededIds{"timer_bypass_auto_seeded_ids"};
inline const PrefKey<bool> timerBypassAutoSeeded{"timer_bypass_auto_seeded", false};
inline const PrefKey<qint64> appUsageSessionsSyncAtMs{"app_usage_sessions_sync_at_ms", 0};
inline const PrefKey<QString> deviceContextSyncHash{"device_context_sync_hash"};
inline const PrefKey<qint64> deviceContextSyncAtMs{"device_context_sync_at_ms", 0};
inline const PrefKey<bool> appStateDirty{"app_state_dirty", false};
inline const PrefKey<QString> pendingAppStateJson{"pending_app_state_json"};
inline const PrefKey<bool> appStateRemoteInitialized{"app_state_remote_initialized", false};
inline const PrefKey<bool> uiPreferencesDirty{"ui_preferences_dirty", false};
inline const PrefKey<QString> pendingUiPreferencesJson{"pending_ui_preferences_json"};
inline const PrefKey<bool> uiPreferencesRemoteInitialized{"ui_preferences_remote_initialized", false};
inline const PrefKey<QString> personaTone{"persona_tone"};

// Per-backend device credentials: the stem, "_" and the backend's scope.
inline QString deviceAuthTokenKey(const QString& scope)
{
    return deviceAuthToken.key() + QLatin1Char('_') + scope;
}
inline QString deviceBootstrapSecretKey(const QString& scope)
{
    return deviceBootstrapSecret.key() + QLatin1Char('_') + scope;
}
// (end of this group)

// Backend endpoints: statistics, planner, connected access, feedback, discover, rewards, ad metrics
// Session upload and today's focus cache
inline const PrefKey<QString> assistiveTodayFocusDate{"assistive_today_focus_date"};
inline const PrefKey<qint64> assistiveTodayFocusMinutes{"assistive_today_focus_minutes", 0};
inline const PrefKey<qint64> localSessionsLastSyncMs{"local_sessions_last_sync_ms", 0};
inline const PrefKey<qint64> localSessionsLastSyncedMs{"local_sessions_last_synced_ms", 0};
// Offline queues and caches of the feature endpoints
inline const PrefKey<QString> dayPlannerPendingOpsJson{"day_planner_pending_ops_json"};
inline const PrefKey<QString> pendingFeedbackJson{"pending_feedback_json"};
inline const PrefKey<QString> pendingDiscoverFeedbackJson{"pending_discover_feedback_json"};
inline const PrefKey<QString> pendingOnboardingJson{"pending_onboarding_json"};
inline const PrefKey<QString> pendingLeaderboardSettingsJson{"pending_leaderboard_settings_json"};
inline const PrefKey<QString> discoverHomeCacheJson{"discover_home_cache_json"};
inline const PrefKey<qint64> discoverHomeCacheAtMs{"discover_home_cache_at_ms", 0};
// The discover screen's own copy of its last content (apart from the client's cache above), its
// reactions, and the interest categories it orders needs by (nothing writes them yet).
inline const PrefKey<QString> discoverScreenContentJson{"discover_screen_content_json"};
inline const PrefKey<qint64> discoverScreenContentAtMs{"discover_screen_content_at_ms", 0};
inline const PrefKey<QString> discoverReactionsJson{"discover_reactions_json"};
inline const PrefKey<QStringList> homeTickerDailyQuoteCategories{"home_ticker_daily_quote_categories"};
inline const PrefKey<qint64> userLinkedAtMs{"user_linked_at_ms", 0};
// Usage baseline and the churn log
inline const PrefKey<QString> usageBaselineSummaryJson{"usage_baseline_summary_json"};
inline const PrefKey<bool> usageBaselineUploaded{"usage_baseline_uploaded", false};
inline const PrefKey<QString> homeAppChurnRecentStepsJson{"home_app_churn_recent_steps_json"};
// Early rewards
inline const PrefKey<qint64> earlyRewardHour3ShownAtMs{"early_reward_hour3_shown_at_ms", 0};
inline const PrefKey<qint64> earlyRewardDay1ShownAtMs{"early_reward_day1_shown_at_ms", 0};
inline const PrefKey<qint64> earlyRewardHour3NotifiedAtMs{"early_reward_hour3_notified_at_ms", 0};
inline const PrefKey<qint64> earlyRewardDay1NotifiedAtMs{"early_reward_day1_notified_at_ms", 0};
inline const PrefKey<QString> earlyRewardPendingPayloadJson{"early_reward_pending_payload_json"};
// Ad metrics and the study challenge
inline const PrefKey<QString> pendingAdMetricsJson{"pending_ad_metrics_json"};
inline const PrefKey<QString> adExperimentVariant{"ad_experiment_variant"};
inline const PrefKey<qint64> studyChallengeStartMs{"study_challenge_start_ms", 0};
inline const PrefKey<QString> studyChallengeCompletedDaysJson{"study_challenge_completed_days_json"};
inline const PrefKey<qint64> studyChallengeDismissedAtMs{"study_challenge_dismissed_at_ms", 0};
inline const PrefKey<qint64> studyChallengeCompletedAtMs{"study_challenge_completed_at_ms", 0};

// The per-day counter of one ad metric: "ad_metric_", the local date "yyyy-MM-dd", "_" and the metric.
inline QString adMetricCounterKey(const QString& dateKey, const QString& metric)
{
    return QStringLiteral("ad_metric_") + dateKey + QLatin1Char('_') + metric;
}
// (end of this group)

// Focus games: totals and badges shared by every game, then the per-game keys by game id
inline const PrefKey<qint64> gameTotalStars{"game_total_stars", 0};
inline const PrefKey<qint64> gameTotalPoints{"game_total_points", 0};
inline const PrefKey<qint64> gameProgressUpdatedAtMs{"game_progress_updated_at_ms", 0};
inline const PrefKey<QString> gameBadgesJson{"game_badges_json"};
inline const PrefKey<QString> gameLastSessionSummaryJson{"game_last_session_summary_json"};
inline const PrefKey<QString> gameAdDailyDate{"game_ad_daily_date"};
inline const PrefKey<qint64> gameAdDailyCount{"game_ad_daily_count", 0};
inline const PrefKey<qint64> gameAdLastShownAtMs{"game_ad_last_shown_at_ms", 0};
inline QString gameHighScoreKey(const QString& gameId)
{
    return QStringLiteral("game_high_score_") + gameId;
}
inline QString gameWinCountKey(const QString& gameId)
{
    return QStringLiteral("game_win_count_") + gameId;
}
inline QString gameUnlockedLevelKey(const QString& gameId)
{
    return QStringLiteral("game_unlocked_level_") + gameId;
}
inline QString gameFailStreakKey(const QString& gameId, int level)
{
    return QStringLiteral("game_fail_streak_") + gameId + QLatin1Char('_') + QString::number(level);
}
inline QString gameTutorialSeenKey(const QString& gameId)
{
    return QStringLiteral("game_tutorial_seen_") + gameId;
}
// Nudges: preferences, personalization profile, the daily history of immediate nudges and the plan of the day
inline const PrefKey<QString> notificationCategoriesJson{"ostrel_notification_categories_json"};
inline const PrefKey<QString> notificationTone{"ostrel_notification_tone"};
inline const PrefKey<QString> notificationToneStrategy{"ostrel_notification_tone_strategy"};
inline const PrefKey<QString> notificationConnectedAccessMode{"ostrel_notification_connected_access_mode"};
inline const PrefKey<qint64> notificationQuietStartHour{"ostrel_notification_quiet_start_hour", 22};
inline const PrefKey<qint64> notificationQuietEndHour{"ostrel_notification_quiet_end_hour", 8};
inline const PrefKey<QString> notificationProfileAgeBand{"ostrel_notification_profile_age_band"};
inline const PrefKey<QString> notificationProfileProfession{"ostrel_notification_profile_profession"};
inline const PrefKey<QString> notificationProfileShiftType{"ostrel_notification_profile_shift_type"};
inline const PrefKey<qint64> notificationProfileWorkStartHour{"ostrel_notification_profile_work_start_hour", 9};
inline const PrefKey<qint64> notificationProfileWorkEndHour{"ostrel_notification_profile_work_end_hour", 18};
inline const PrefKey<qint64> notificationProfileTimezoneOffsetMinutes{
    "ostrel_notification_profile_timezone_offset_minutes", 0};
// Set while a profile saved here has not reached the backend; the backend's copy is then older.
inline const PrefKey<bool> notificationProfileSyncPending{"ostrel_notification_profile_sync_pending", false};
inline const PrefKey<QString> nudgeHistoryDate{"ostrel_notifications_daily_date"};
inline const PrefKey<qint64> nudgeHistoryDailyCount{"ostrel_notifications_daily_count", 0};
inline const PrefKey<qint64> nudgeHistoryConnectedAccessDailyCount{
    "ostrel_notifications_connected_access_daily_count", 0};
inline const PrefKey<QString> nudgeHistoryDailyCategoriesJson{"ostrel_notifications_daily_categories_json"};
inline const PrefKey<QString> nudgeHistoryDailySignaturesJson{"ostrel_notifications_daily_signatures_json"};
inline const PrefKey<QString> nudgeHistoryConnectedAccessSignaturesJson{
    "ostrel_notifications_connected_access_daily_signatures_json"};
inline const PrefKey<qint64> nudgeHistoryLastSentAtMs{"ostrel_notifications_last_sent_at_ms", 0};
// Today's scheduled nudges as planned ({"date", "entries": [{"category", "signature", "trigger_at_ms"}]}):
// those whose time has passed count against the day's caps.
inline const PrefKey<QString> nudgePlannedTodayJson{"ostrel_notifications_planned_today_json"};
// Statistics: today's sleep, the two coach marks; the control streak and its day summaries
inline const PrefKey<QString> sleepDailyDate{"sleep_daily_date"};
inline const PrefKey<qint64> sleepDailyMinutes{"sleep_daily_minutes", 480};
inline const PrefKey<bool> lifeVsDeviceTutorialSeen{"life_vs_device_tutorial_seen", false};
inline const PrefKey<bool> lifeVsDeviceConnectTutorialSeen{"life_vs_device_connect_tutorial_seen", false};
// Any negative count means no stored streak.
inline const PrefKey<qint64> toolsHubStreakCount{"tools_hub_streak_count", -1};
inline const PrefKey<qint64> toolsHubStreakFailCount{"tools_hub_streak_fail_count", 0};
inline const PrefKey<QString> toolsHubStreakLastDate{"tools_hub_streak_last_date"};
inline const PrefKey<QString> lifeVsDeviceTodayDate{"life_vs_device_today_date"};
inline const PrefKey<qint64> lifeVsDeviceTodayMinutes{"life_vs_device_today_minutes", 0};
// (end of this group)

// Home screen: the tracking set-up prompt, the feedback milestones and the streak celebrations
inline const PrefKey<bool> windowsTrackingSetupCompleted{"windows_tracking_setup_completed", false};
inline const PrefKey<qint64> dailyGoalPromptNextAtMs{"daily_goal_prompt_next_at_ms", 0};
inline const PrefKey<bool> dailyGoalPromptShown{"daily_goal_prompt_shown", false};
inline const PrefKey<QString> feedbackMilestonePromptedJson{"feedback_milestone_prompted_json"};
inline const PrefKey<qint64> streakMilestoneLastCelebratedDays{"streak_milestone_last_celebrated_days", 0};
inline const PrefKey<QString> streakMilestoneLastCelebratedDate{"streak_milestone_last_celebrated_date"};
inline const PrefKey<QString> streakMilestoneLatestTag{"streak_milestone_latest_tag"};
// (end of this group)

// Settings and the widget kit
inline const PrefKey<qint64> dailyGoalMinutes{"daily_goal_minutes", 180};
// Written by the facade when the start-up entry changes; Settings only reads it.
inline const PrefKey<bool> windowsLaunchOnStartupEnabled{"windows_launch_on_startup_enabled", true};
// Usage sessions of these ids are left out of the totals; ExcludedApps is their one writer.
inline const PrefKey<QStringList> windowsUsageExcludedAppIds{"windows_usage_excluded_app_ids"};
inline const PrefKey<QString> windowsUsageExcludedAppNamesJson{"windows_usage_excluded_app_names_json"};
// (end of this group)

// The feedback desk: its tickets, the last submission (read by the home screen's prompt) and the
// resolution ratings the backend has not taken yet (ticket id to rating, note and time).
inline const PrefKey<QString> feedbackTicketsJson{"feedback_tickets_json"};
inline const PrefKey<qint64> feedbackLastSubmittedAtMs{"feedback_last_submitted_at_ms", 0};
inline const PrefKey<QString> feedbackPendingResolutionsJson{"feedback_pending_resolutions_json"};
// Tools hub
inline const PrefKey<QString> toolsHubPaymentAppPackage{"tools_hub_payment_app_package"};
inline const PrefKey<QString> toolsHubPaymentAppName{"tools_hub_payment_app_name"};
inline const PrefKey<QString> toolsHubCalendarAppPackage{"tools_hub_calendar_app_package"};
inline const PrefKey<QString> toolsHubCalendarAppName{"tools_hub_calendar_app_name"};
inline const PrefKey<QString> toolsHubMusicAppPackage{"tools_hub_music_app_package"};
inline const PrefKey<QString> toolsHubMusicAppName{"tools_hub_music_app_name"};
inline const PrefKey<QString> toolsHubCustomAppsJson{"tools_hub_custom_apps_json"};
inline const PrefKey<QStringList> toolsHubCustomAutoSeededIds{"tools_hub_custom_auto_seeded_ids"};
// The single custom application of earlier versions, read only to migrate it into the custom list.
inline const PrefKey<QString> toolsHubCustomAppPackage{"tools_hub_custom_app_package"};
inline const PrefKey<QString> toolsHubCustomAppName{"tools_hub_custom_app_name"};
inline const PrefKey<QString> toolsHubNotesJson{"tools_hub_notes_json"};
inline const PrefKey<QStringList> toolsHubEssentialsOrder{"tools_hub_essentials_order"};
inline const PrefKey<QString> toolsHubRecentOpensJson{"tools_hub_recent_opens_json"};
inline const PrefKey<QString> toolsHubSuggestionFeedbackDate{"tools_hub_suggestion_feedback_date"};
inline const PrefKey<QString> toolsHubSuggestionFeedbackJson{"tools_hub_suggestion_feedback_json"};
inline const PrefKey<bool> toolsHubIntroSeen{"tools_hub_intro_seen", false};
// (end of this group)

} // namespace Prefs

} // namespace ostrel
