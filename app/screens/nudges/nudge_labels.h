#pragma once

#include "services/features/ostrel_notification_personalization_profile.h"
#include "services/features/ostrel_notification_preferences.h"

#include <QString>

namespace ostrel {

// Display texts of the nudge settings, shared by the nudge sheets, Settings, onboarding and home.
namespace NudgeLabels {

// Unknown categories and age bands are shown as stored; unknown professions read "Other" and unknown
// shifts "Day shift".
QString notificationCategoryLabel(const QString& category);
QString notificationToneLabel(OstrelNotificationTone tone);
QString notificationToneStrategyLabel(OstrelNotificationToneStrategy strategy);
QString connectedAccessNotificationModeLabel(OstrelConnectedAccessNotificationMode mode);
QString notificationProfileAgeBandLabel(const QString& ageBand);
QString notificationProfileProfessionLabel(const QString& profession);
QString notificationProfileShiftLabel(const QString& shiftType);
// "Adult - Other - Day shift".
QString notificationProfileSummary(const OstrelNotificationPersonalizationProfile& profile);
// "UTC+05:30", "UTC-09:30", "UTC+00:00".
QString formatTimezoneOffset(int minutes);

} // namespace NudgeLabels

} // namespace ostrel
