/*
 * Turns stored nudge-setting values into the texts shown to the user, each through the app's
 * translation lookup. Fixed ids such as categories, tones, modes and shifts map to their keys one
 * by one. Age bands and professions build the key from the stored id, but only after checking it
 * against the profile's allowed lists, so an unknown id never reaches a lookup with a made-up key.
 * The summary joins three of these labels, and the timezone formatter is plain arithmetic on
 * minutes.
 */
#include "screens/nudges/nudge_labels.h"

#include "l10n/app_i18n.h"

#include <cstdlib>

namespace ostrel {

namespace NudgeLabels {

namespace {} // namespace

QString notificationCategoryLabel(const QString& category)
{
    // Any category not matched below falls through and is returned as stored, without translation.
    if (category == QLatin1String("drift")) return t("notification_type_drift");
    if (category == QLatin1String("recovery")) return t("notification_type_recovery");
    if (category == QLatin1String("reinforcement")) return t("notification_type_reinforcement");
    if (category == QLatin1String("connected_access")) return t("connected_access_title");
    return category;
}

QString notificationToneLabel(OstrelNotificationTone tone)
{
    switch (tone) {
    case OstrelNotificationTone::direct:
        return t("notification_tone_direct");
    case OstrelNotificationTone::minimal:
        return t("notification_tone_minimal");
    // Supportive breaks out of the switch, so the return after it covers this case and any value
    // outside the listed ones.
    case OstrelNotificationTone::supportive:
        break;
    }
    return t("notification_tone_supportive");
}

QString notificationToneStrategyLabel(OstrelNotificationToneStrategy strategy)
{
    return strategy == OstrelNotificationToneStrategy::manual ? t("notification_tone_strategy_manual")
                                                              : t("notification_tone_strategy_auto");
}

QString connectedAccessNotificationModeLabel(OstrelConnectedAccessNotificationMode mode)
{
    switch (mode) {
    case OstrelConnectedAccessNotificationMode::safetyOnly:
        return t("notification_mode_safety_only");
    case OstrelConnectedAccessNotificationMode::milestoneAndWarning:
        return t("notification_mode_milestones_warning");
    // Major usage breaks out, so the return after the switch serves it and any unlisted value.
    case OstrelConnectedAccessNotificationMode::majorUsage:
        break;
    }
    return t("notification_mode_major_usage");
}

QString notificationProfileAgeBandLabel(const QString& ageBand)
{
    // Checked first so that an arbitrary string is returned as it is rather than pasted into a
    // translation key.
    if (!OstrelNotificationPersonalizationProfile::allowedAgeBands().contains(ageBand)) return ageBand;
    return AppI18n::t(QStringLiteral("nudge_age_") + ageBand);
}

QString notificationProfileProfessionLabel(const QString& profession)
{
    // Anything outside the allowed professions, including an empty string, reads as the "other"
    // profession.
    if (!OstrelNotificationPersonalizationProfile::allowedProfessions().contains(profession))
        return t("nudge_profession_other");
    return AppI18n::t(QStringLiteral("nudge_profession_") + profession);
}

QString notificationProfileShiftLabel(const QString& shiftType)
{
    if (shiftType == QLatin1String("night")) return t("nudge_shift_night");
    if (shiftType == QLatin1String("hybrid")) return t("nudge_shift_hybrid");
    if (shiftType == QLatin1String("late_office")) return t("nudge_shift_late_office");
    // Every other value, including an empty one, reads as the day shift.
    return t("nudge_shift_day");
}

QString notificationProfileSummary(const OstrelNotificationPersonalizationProfile& profile)
{
    // Each part goes through its own fallback, so an empty profile still yields three parts joined
    // by " - ".
    return notificationProfileAgeBandLabel(profile.ageBand) + QStringLiteral(" - ")
        + notificationProfileProfessionLabel(profile.profession) + QStringLiteral(" - ")
        + notificationProfileShiftLabel(profile.shiftType);
}

QString formatTimezoneOffset(int minutes)
{
    // Sign and magnitude are split so hours and minutes are both formatted from a positive number:
    // -570 gives magnitude 570, 570 / 60 = 9 and 570 % 60 = 30, giving "UTC-09:30"; zero takes the
    // plus sign.
    const int magnitude = std::abs(minutes);
    return QStringLiteral("UTC%1%2:%3")
        .arg(minutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
        .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

} // namespace NudgeLabels

} // namespace ostrel
