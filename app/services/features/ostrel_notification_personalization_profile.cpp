/*
 * Builds the notification personalization profile (age band, profession, shift type and work
 * hours) from the preference store, trying onboarding keys and then fixed defaults when the
 * profile's own keys are missing. It also keeps that profile in step with the backend copy. load
 * either pushes a pending local change or fetches the remote copy; a fetched copy is merged over
 * the local one, stored, and read back through fromPrefs. The sync-pending flag is the state that
 * save and load share. The time helpers turn an epoch into local wall-clock time and test it
 * against the work or likely-sleep window.
 */
#include "services/features/ostrel_notification_personalization_profile.h"

#include "core/app_preferences.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "services/ostrel_api.h"

#include <algorithm>
#include <optional>

namespace ostrel {

namespace {

// Written by onboarding; read only when the profile's own key is absent.
const PrefKey<QString> kOnboardingAgeBand{"onboarding_age_band"};
const PrefKey<QString> kOnboardingProfession{"onboarding_profession"};
const PrefKey<QString> kOnboardingShiftType{"onboarding_shift_type"};
const PrefKey<qint64> kOnboardingWorkStartHour{"onboarding_work_start_hour"};
const PrefKey<qint64> kOnboardingWorkEndHour{"onboarding_work_end_hour"};

// Keys of the JSON object exchanged with the backend; toJson writes them and merged reads them.
const QString kAgeBand = QStringLiteral("age_band");
const QString kProfession = QStringLiteral("profession");
const QString kShiftType = QStringLiteral("shift_type");
const QString kWorkStartHour = QStringLiteral("work_start_hour");
const QString kWorkEndHour = QStringLiteral("work_end_hour");

// Keeps an hour in 0..23: 27 becomes 23 and -3 becomes 0.
int clampHour(qint64 hour)
{
    return static_cast<int>(std::clamp<qint64>(hour, 0, 23));
}

// The profile key wins and the onboarding key is read only when the profile key is absent. The
// value is trimmed and lowercased before matching, so " Night " becomes "night". Any value not in
// allowed gives defaultValue.
QString readChoice(const PreferenceStore& store, const PrefKey<QString>& key, const PrefKey<QString>& fallbackKey,
    const QStringList& allowed, const QString& defaultValue)
{
    std::optional<QString> stored = store.get(key);
    if (!stored) stored = store.get(fallbackKey);
    const QString value = stored.value_or(defaultValue).trimmed().toLower();
    return allowed.contains(value) ? value : defaultValue;
}

// Uses the same lookup order as readChoice, then clamps the result, so a stored 30 becomes 23.
int readHour(const PreferenceStore& store, const PrefKey<qint64>& key, const PrefKey<qint64>& fallbackKey, int fallback)
{
    std::optional<qint64> stored = store.get(key);
    if (!stored) stored = store.get(fallbackKey);
    return clampHour(stored.value_or(fallback));
}

// The backend's copy laid over the local one; throws when an hour is not a number.
OstrelNotificationPersonalizationProfile merged(
    OstrelNotificationPersonalizationProfile local, const QJsonObject& remote)
{
    // An absent or null entry keeps the local field. Choices are not checked against the allowed
    // lists here; load catches bad ones when it reads the stored result back through fromPrefs.
    const auto text = [&remote](const QString& key, QString& field) {
        const QJsonValue value = remote.value(key);
        if (value.isUndefined() || value.isNull()) return;
        field = JsonRead::textForm(value).trimmed().toLower();
    };
    // A fractional hour is truncated and then clamped. The throw aborts the whole merge, so load
    // keeps the local profile unchanged.
    const auto hour = [&remote](const QString& key, int& field) {
        const QJsonValue value = remote.value(key);
        if (value.isUndefined() || value.isNull()) return;
        if (!value.isDouble()) throw AppError(QStringLiteral("Profile hour is not a number: ") + key);
        field = clampHour(JsonRead::truncatedInt64(value.toDouble()));
    };
    text(kAgeBand, local.ageBand);
    text(kProfession, local.profession);
    text(kShiftType, local.shiftType);
    hour(kWorkStartHour, local.workStartHour);
    hour(kWorkEndHour, local.workEndHour);
    return local;
}

// The timezone offset written is the device's current one, not profile.timezoneOffsetMinutes.
void storeFields(PreferenceStore& store, const OstrelNotificationPersonalizationProfile& profile)
{
    store.set(Prefs::notificationProfileAgeBand, profile.ageBand);
    store.set(Prefs::notificationProfileProfession, profile.profession);
    store.set(Prefs::notificationProfileShiftType, profile.shiftType);
    store.set(Prefs::notificationProfileWorkStartHour, qint64(profile.workStartHour));
    store.set(Prefs::notificationProfileWorkEndHour, qint64(profile.workEndHour));
    store.set(Prefs::notificationProfileTimezoneOffsetMinutes,
        qint64(OstrelNotificationPersonalizationProfile::deviceTimezoneOffsetMinutes()));
}

// Sends the profile; true when the backend took it.
QCoro::Task<bool> sendProfile(QJsonObject body)
{
    // Any exception from the request counts as a failed send; nothing retries it here.
    try {
        const OstrelApi api;
        co_await api.updateNotificationPersonalizationProfile(body);
    } catch (...) {
        co_return false;
    }
    co_return true;
}

QCoro::Task<> saveProfile(OstrelNotificationPersonalizationProfile profile, bool syncRemote)
{
    PreferenceStore* store = co_await AppPreferences::instance();
    storeFields(*store, profile);
    // The local write happens first in every case. Without a remote sync, an earlier pending flag
    // is left untouched.
    if (!syncRemote) co_return;
    // Marked before sending: a send that never completes leaves the local copy the newer one.
    store->set(Prefs::notificationProfileSyncPending, true);
    const bool sent = co_await sendProfile(profile.toJson());
    if (!sent) co_return;
    // The store is asked for again: the send may outlive the instance it started with.
    PreferenceStore* current = co_await AppPreferences::instance();
    current->set(Prefs::notificationProfileSyncPending, false);
}

// Any failure gives nullopt, which load takes as a reason to keep the local copy.
QCoro::Task<std::optional<QJsonObject>> fetchRemoteProfile()
{
    try {
        const OstrelApi api;
        co_return co_await api.notificationPersonalizationProfile();
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace

// readChoice accepts only these values. The function-local static is built once and shared by
// every call.
const QStringList& OstrelNotificationPersonalizationProfile::allowedAgeBands()
{
    static const QStringList values{QStringLiteral("teen"), QStringLiteral("young_adult"), QStringLiteral("adult"),
        QStringLiteral("mature"), QStringLiteral("senior"), QStringLiteral("prefer_not_say")};
    return values;
}

const QStringList& OstrelNotificationPersonalizationProfile::allowedProfessions()
{
    static const QStringList values{QStringLiteral("student"), QStringLiteral("corporate"),
        QStringLiteral("entrepreneur"), QStringLiteral("healthcare"), QStringLiteral("education"),
        QStringLiteral("service"), QStringLiteral("creative"), QStringLiteral("homemaker"), QStringLiteral("retired"),
        QStringLiteral("other")};
    return values;
}

const QStringList& OstrelNotificationPersonalizationProfile::allowedShiftTypes()
{
    static const QStringList values{
        QStringLiteral("day"), QStringLiteral("night"), QStringLiteral("hybrid"), QStringLiteral("late_office")};
    return values;
}

// The clamp keeps the offset within plus or minus one day of minutes.
int OstrelNotificationPersonalizationProfile::deviceTimezoneOffsetMinutes()
{
    return std::clamp(CalendarTime::utcOffsetMinutes(Clock::instance().nowMs()), -1440, 1440);
}

// The night window {21, 6} runs past midnight, which isWithinWorkWindow handles in its start > end
// branch. Any unlisted shift gets the day window 9..18.
QPair<int, int> OstrelNotificationPersonalizationProfile::shiftDefaultWindow(const QString& shiftType)
{
    if (shiftType == QLatin1String("night")) return {21, 6};
    if (shiftType == QLatin1String("hybrid")) return {10, 19};
    if (shiftType == QLatin1String("late_office")) return {11, 21};
    return {9, 18};
}

OstrelNotificationPersonalizationProfile OstrelNotificationPersonalizationProfile::defaults()
{
    OstrelNotificationPersonalizationProfile profile;
    profile.timezoneOffsetMinutes = deviceTimezoneOffsetMinutes();
    return profile;
}

// When neither key holds an allowed value, the fallbacks are adult, other, day, 9 and 18.
OstrelNotificationPersonalizationProfile OstrelNotificationPersonalizationProfile::fromPrefs(
    const PreferenceStore& store)
{
    OstrelNotificationPersonalizationProfile profile = defaults();
    profile.ageBand = readChoice(
        store, Prefs::notificationProfileAgeBand, kOnboardingAgeBand, allowedAgeBands(), QStringLiteral("adult"));
    profile.profession = readChoice(store, Prefs::notificationProfileProfession, kOnboardingProfession,
        allowedProfessions(), QStringLiteral("other"));
    profile.shiftType = readChoice(
        store, Prefs::notificationProfileShiftType, kOnboardingShiftType, allowedShiftTypes(), QStringLiteral("day"));
    profile.workStartHour = readHour(store, Prefs::notificationProfileWorkStartHour, kOnboardingWorkStartHour, 9);
    profile.workEndHour = readHour(store, Prefs::notificationProfileWorkEndHour, kOnboardingWorkEndHour, 18);
    return profile;
}

QCoro::Task<OstrelNotificationPersonalizationProfile> OstrelNotificationPersonalizationProfile::load()
{
    PreferenceStore* store = co_await AppPreferences::instance();
    const OstrelNotificationPersonalizationProfile local = fromPrefs(*store);
    // In this branch the local profile is returned whether or not the send succeeds, and the
    // remote copy is not fetched on this call.
    if (store->value(Prefs::notificationProfileSyncPending)) {
        // The backend still holds an older copy: bring it up to date rather than take it.
        const bool sent = co_await sendProfile(local.toJson());
        if (sent) store->set(Prefs::notificationProfileSyncPending, false);
        co_return local;
    }
    const std::optional<QJsonObject> remote = co_await fetchRemoteProfile();
    if (!remote) co_return local;
    // If merged throws, nothing is stored, so the preferences stay as they were.
    try {
        storeFields(*store, merged(local, *remote));
    } catch (...) {
        co_return local;
    }
    // Reading back makes remote values pass the allowed-list and clamp checks. For example, a
    // remote profession "pilot" is stored but comes back as "other".
    co_return fromPrefs(*store);
}

QJsonObject OstrelNotificationPersonalizationProfile::toJson() const
{
    // The offset is recomputed from the device rather than taken from the timezoneOffsetMinutes
    // field.
    return QJsonObject{
        {kAgeBand, ageBand},
        {kProfession, profession},
        {kShiftType, shiftType},
        {kWorkStartHour, workStartHour},
        {kWorkEndHour, workEndHour},
        {QStringLiteral("timezone_offset_minutes"), deviceTimezoneOffsetMinutes()},
    };
}

QCoro::Task<> OstrelNotificationPersonalizationProfile::save(bool syncRemote) const
{
    return saveProfile(*this, syncRemote);
}

QDateTime OstrelNotificationPersonalizationProfile::localNow(qint64 epochMs) const
{
    // The offset is added to the epoch and the result is tagged UTC, so date() and time() read as
    // local wall-clock values. For example, an offset of 330 adds 19,800,000 ms.
    return QDateTime::fromMSecsSinceEpoch(epochMs + qint64(timezoneOffsetMinutes) * 60'000, Qt::UTC);
}

QPair<int, int> OstrelNotificationPersonalizationProfile::effectiveWorkWindow(const QDateTime& time) const
{
    // A hybrid shift on Saturday or Sunday (dayOfWeek 6 or 7) always gets 11..17, ignoring the
    // stored hours. Equal start and end hours stand for no usable window, so the shift default is
    // used instead.
    if (shiftType == QLatin1String("hybrid") && time.date().dayOfWeek() >= Qt::Saturday) return {11, 17};
    if (workStartHour == workEndHour) return shiftDefaultWindow(shiftType);
    return {workStartHour, workEndHour};
}

bool OstrelNotificationPersonalizationProfile::isWithinWorkWindow(const QDateTime& time) const
{
    const auto [start, end] = effectiveWorkWindow(time);
    const int hour = time.time().hour();
    // The end hour is exclusive. With 9..18, hour 18 is outside; with 21..6, hours 23 and 5 are
    // inside but 6 is not.
    if (start < end) return hour >= start && hour < end;
    if (start > end) return hour >= start || hour < end;
    return false;
}

bool OstrelNotificationPersonalizationProfile::isLikelySleepWindow(const QDateTime& time) const
{
    const int hour = time.time().hour();
    // These bounds are inclusive, unlike the work window. Night sleep covers 8..14, and any other
    // shift type falls to 23 through 6.
    if (shiftType == QLatin1String("night")) return hour >= 8 && hour <= 14;
    if (shiftType == QLatin1String("late_office")) return hour >= 1 && hour <= 8;
    if (shiftType == QLatin1String("hybrid")) return hour >= 1 && hour <= 7;
    return hour == 23 || hour <= 6;
}

} // namespace ostrel
