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

// Theme
inline const PrefKey<QString> themeMode{"theme_mode"};
inline const PrefKey<QString> themePreset{"theme_preset"};
inline const PrefKey<bool> themeSpaceNebulaEnabled{"theme_space_nebula_enabled", true};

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
inline const PrefKey<QString> dayPlannerActiveRunJson{"day_planner_active_run_json"};

// Usage tracking, screen-on time, notification counts, start with Windows, planner timer
// (end of this group)

// Installed applications, notifications, scheduled nudges, launcher runtime store, connected access
// (end of this group)

// Backend client, device authentication, offline queues, sync cycle, app state
// (end of this group)

// Backend endpoints: statistics, planner, connected access, feedback, discover, rewards, ad metrics
// (end of this group)

// Settings and the widget kit
inline const PrefKey<qint64> dailyGoalMinutes{"daily_goal_minutes", 180};
// Written by the facade when the start-up entry changes; Settings only reads it.
inline const PrefKey<bool> windowsLaunchOnStartupEnabled{"windows_launch_on_startup_enabled", true};
// Usage sessions of these ids are left out of the totals; ExcludedApps is their one writer.
inline const PrefKey<QStringList> windowsUsageExcludedAppIds{"windows_usage_excluded_app_ids"};
inline const PrefKey<QString> windowsUsageExcludedAppNamesJson{"windows_usage_excluded_app_names_json"};
// (end of this group)

} // namespace Prefs

} // namespace ostrel
