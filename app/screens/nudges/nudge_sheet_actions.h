#pragma once

#include "services/features/ostrel_notification_personalization_profile.h"
#include "services/features/ostrel_notification_preferences.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

namespace ostrel {

// What the nudge sheets ask of the platform, the store and the backend; the defaults go to the real
// services, tests record or hold them.
struct NudgeSheetActions {
    std::function<QCoro::Task<bool>()> isNotificationPermissionGranted;
    std::function<QCoro::Task<bool>()> requestNotificationPermission;
    std::function<QCoro::Task<>()> openAppNotificationSettings;
    // Stores and sends the preferences.
    std::function<QCoro::Task<>(OstrelNotificationPreferences)> savePreferences;
    // Stores and sends the profile.
    std::function<QCoro::Task<>(OstrelNotificationPersonalizationProfile)> saveProfile;
    std::function<QCoro::Task<>(QString trigger)> refreshSchedule;
    // Takes the persona tone to the backend with the other display preferences.
    std::function<void()> queueUiPreferencesSync;

    static NudgeSheetActions& current();
    static NudgeSheetActions defaults();
};

} // namespace ostrel
