/*
 * Supplies the process-wide set of sheet actions. On first use it is filled with lambdas that
 * forward to the system controller, the stored preferences and profile, the notification service
 * and the API; callers can replace single entries through the returned reference.
 */
#include "screens/nudges/nudge_sheet_actions.h"

#include "services/features/ostrel_notification_service.h"
#include "services/ostrel_api.h"
#include "services/system_controller.h"

namespace ostrel {

NudgeSheetActions& NudgeSheetActions::current()
{
    // Function-local static: built once from defaults() on the first call, and any member assigned
    // afterwards stays in place for the rest of the process.
    static NudgeSheetActions actions = defaults();
    return actions;
}

NudgeSheetActions NudgeSheetActions::defaults()
{
    NudgeSheetActions a;
    a.isNotificationPermissionGranted = []() { return SystemController::isNotificationPermissionGranted(); };
    a.requestNotificationPermission = []() { return SystemController::requestNotificationPermission(); };
    a.openAppNotificationSettings = []() { return SystemController::openAppNotificationSettings(); };
    a.savePreferences = [](OstrelNotificationPreferences preferences) { return preferences.save(); };
    a.saveProfile = [](OstrelNotificationPersonalizationProfile profile) { return profile.save(true); };
    a.refreshSchedule
        = [](QString trigger) { return OstrelNotificationService::refreshScheduledNotifications(std::move(trigger)); };
    // A temporary OstrelApi is constructed for each call; nothing is kept between calls.
    a.queueUiPreferencesSync = []() { OstrelApi().queueUiPreferencesSyncFromLocal(); };
    return a;
}

} // namespace ostrel
