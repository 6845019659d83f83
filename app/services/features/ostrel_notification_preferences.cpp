/*
 * Reads, writes and converts the person's nudge settings. fromPrefs builds a record from six
 * stored keys, turning each stored string into its enum through the NotificationWire readers and
 * each stored hour into 0..23. save writes the same six keys through the writers, with categories
 * as a sorted JSON array, and then sends toJson to the backend. Categories pass through
 * normalizeEnabledCategories, which folds older names into the four current ones. isInQuietHours
 * tests an hour against a period that may wrap past midnight.
 */
#include "services/features/ostrel_notification_preferences.h"

#include "core/app_preferences.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "services/ostrel_api.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace ostrel {

namespace {

// The writers return these strings and the readers compare against them, so changing one changes
// how already stored values read back.
const QString kSupportive = QStringLiteral("supportive");
const QString kDirect = QStringLiteral("direct");
const QString kMinimal = QStringLiteral("minimal");
const QString kAuto = QStringLiteral("auto");
const QString kManual = QStringLiteral("manual");
const QString kSafetyOnly = QStringLiteral("safety_only");
const QString kMajorUsage = QStringLiteral("major_usage");
const QString kMilestoneAndWarning = QStringLiteral("milestone_and_warning");

// Names older builds stored, and the category each stands for today.
const QHash<QString, QString>& legacyCategoryMap()
{
    // Each current name maps to itself, so current names survive normalising. A name missing from
    // the map reads as an empty string and is dropped. Example: "progress" and "early_reward" both
    // become "reinforcement".
    static const QHash<QString, QString> map{
        {QStringLiteral("early_reward"), QStringLiteral("reinforcement")},
        {QStringLiteral("progress"), QStringLiteral("reinforcement")},
        {QStringLiteral("reinforcement"), QStringLiteral("reinforcement")},
        {QStringLiteral("brain_games"), QStringLiteral("recovery")},
        {QStringLiteral("recovery"), QStringLiteral("recovery")},
        {QStringLiteral("intentional_use"), QStringLiteral("drift")},
        {QStringLiteral("return_to_ostrel"), QStringLiteral("drift")},
        {QStringLiteral("educational"), QStringLiteral("drift")},
        {QStringLiteral("drift"), QStringLiteral("drift")},
        {QStringLiteral("connected_access"), QStringLiteral("connected_access")},
    };
    return map;
}

int clampHour(qint64 hour)
{
    // Out-of-range stored hours are pinned rather than rejected: 25 reads as 23 and -3 as 0.
    return static_cast<int>(std::clamp<qint64>(hour, 0, 23));
}

QStringList sortedCategories(QStringList categories)
{
    // Sorting makes stored and sent lists independent of selection order: the canonical set goes
    // out as connected_access, drift, recovery, reinforcement.
    std::sort(categories.begin(), categories.end());
    return categories;
}

// Takes the record by value so the coroutine frame owns its copy. Every store write happens before
// the network call, so the local values are set even when the send throws.
QCoro::Task<> savePreferences(OstrelNotificationPreferences preferences)
{
    PreferenceStore* store = co_await AppPreferences::instance();
    store->set(Prefs::notificationCategoriesJson,
        JsonRead::compact(QJsonArray::fromStringList(sortedCategories(preferences.enabledCategories))));
    store->set(Prefs::notificationTone, NotificationWire::tone(preferences.tone));
    store->set(Prefs::notificationToneStrategy, NotificationWire::toneStrategy(preferences.toneStrategy));
    store->set(
        Prefs::notificationConnectedAccessMode, NotificationWire::connectedAccessMode(preferences.connectedAccessMode));
    store->set(Prefs::notificationQuietStartHour, qint64(preferences.quietStartHour));
    store->set(Prefs::notificationQuietEndHour, qint64(preferences.quietEndHour));
    try {
        const OstrelApi api;
        co_await api.updateNotificationPreferences(preferences.toJson());
    } catch (...) {
        // The local values stand; the next change sends them again.
    }
}

} // namespace

namespace NotificationWire {

QString tone(OstrelNotificationTone tone)
{
    // supportive breaks out to the shared return, which also covers any value outside the enum.
    switch (tone) {
    case OstrelNotificationTone::direct:
        return kDirect;
    case OstrelNotificationTone::minimal:
        return kMinimal;
    case OstrelNotificationTone::supportive:
        break;
    }
    return kSupportive;
}

QString toneStrategy(OstrelNotificationToneStrategy strategy)
{
    return strategy == OstrelNotificationToneStrategy::manual ? kManual : kAuto;
}

QString connectedAccessMode(OstrelConnectedAccessNotificationMode mode)
{
    switch (mode) {
    case OstrelConnectedAccessNotificationMode::safetyOnly:
        return kSafetyOnly;
    case OstrelConnectedAccessNotificationMode::milestoneAndWarning:
        return kMilestoneAndWarning;
    case OstrelConnectedAccessNotificationMode::majorUsage:
        break;
    }
    return kMajorUsage;
}

OstrelNotificationTone toneFrom(const QString& text)
{
    if (text == kDirect) return OstrelNotificationTone::direct;
    if (text == kMinimal) return OstrelNotificationTone::minimal;
    return OstrelNotificationTone::supportive;
}

OstrelNotificationToneStrategy toneStrategyFrom(const QString& text)
{
    return text == kManual ? OstrelNotificationToneStrategy::manual : OstrelNotificationToneStrategy::automatic;
}

OstrelConnectedAccessNotificationMode connectedAccessModeFrom(const QString& text)
{
    if (text == kSafetyOnly) return OstrelConnectedAccessNotificationMode::safetyOnly;
    if (text == kMilestoneAndWarning) return OstrelConnectedAccessNotificationMode::milestoneAndWarning;
    return OstrelConnectedAccessNotificationMode::majorUsage;
}

} // namespace NotificationWire

const QStringList& OstrelNotificationPreferences::canonicalCategories()
{
    static const QStringList categories{QStringLiteral("drift"), QStringLiteral("recovery"),
        QStringLiteral("reinforcement"), QStringLiteral("connected_access")};
    return categories;
}

OstrelNotificationPreferences OstrelNotificationPreferences::defaults()
{
    OstrelNotificationPreferences preferences;
    // Only the categories differ from the member initialisers; tone, strategy, mode and the 22 to
    // 8 quiet period come from those.
    preferences.enabledCategories = canonicalCategories();
    return preferences;
}

QStringList OstrelNotificationPreferences::normalizeEnabledCategories(const QStringList& entries)
{
    QStringList out;
    for (const QString& entry : entries) {
        // Trimming and mapping come before the duplicate test, so the test sees current names: ["
        // progress", "early_reward", "brain_games", "xyz"] gives ["reinforcement", "recovery"].
        const QString mapped = legacyCategoryMap().value(entry.trimmed());
        if (!mapped.isEmpty() && !out.contains(mapped)) out << mapped;
    }
    return out;
}

QStringList OstrelNotificationPreferences::readCategories(const std::optional<QString>& stored)
{
    if (!stored || stored->trimmed().isEmpty()) return canonicalCategories();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) return canonicalCategories();
    const QJsonArray array = document.array();
    // Deselecting every type is a choice: no nudges at all.
    if (array.isEmpty()) return {};
    QStringList entries;
    // Each element goes through textForm so non-string entries still reach the normaliser, which
    // drops whatever is not a known name. Example: ["foo"] normalises to nothing and reads as all
    // four, while [] above reads as none.
    for (const QJsonValue& value : array) entries << JsonRead::textForm(value);
    const QStringList normalized = normalizeEnabledCategories(entries);
    return normalized.isEmpty() ? canonicalCategories() : normalized;
}

OstrelNotificationPreferences OstrelNotificationPreferences::fromPrefs(const PreferenceStore& store)
{
    OstrelNotificationPreferences preferences;
    // get gives the raw optional, so readCategories can tell an absent key from a stored empty
    // list.
    preferences.enabledCategories = readCategories(store.get(Prefs::notificationCategoriesJson));
    preferences.tone = NotificationWire::toneFrom(store.value(Prefs::notificationTone));
    preferences.toneStrategy = NotificationWire::toneStrategyFrom(store.value(Prefs::notificationToneStrategy));
    preferences.connectedAccessMode
        = NotificationWire::connectedAccessModeFrom(store.value(Prefs::notificationConnectedAccessMode));
    // Hours come back clamped but not reordered: a stored start of 8 and end of 22 stays a daytime
    // period.
    preferences.quietStartHour = clampHour(store.value(Prefs::notificationQuietStartHour));
    preferences.quietEndHour = clampHour(store.value(Prefs::notificationQuietEndHour));
    return preferences;
}

QJsonObject OstrelNotificationPreferences::toJson() const
{
    // Quiet hours go out unclamped; categories are sorted on a copy, leaving enabledCategories in
    // its own order.
    return QJsonObject{
        {QStringLiteral("enabled_categories"), QJsonArray::fromStringList(sortedCategories(enabledCategories))},
        {QStringLiteral("tone"), NotificationWire::tone(tone)},
        {QStringLiteral("tone_strategy"), NotificationWire::toneStrategy(toneStrategy)},
        {QStringLiteral("connected_access_mode"), NotificationWire::connectedAccessMode(connectedAccessMode)},
        {QStringLiteral("quiet_start_hour"), quietStartHour},
        {QStringLiteral("quiet_end_hour"), quietEndHour},
    };
}

OstrelNotificationPreferences OstrelNotificationPreferences::copyWith(const Changes& changes) const
{
    OstrelNotificationPreferences copy = *this;
    if (changes.enabledCategories) copy.enabledCategories = *changes.enabledCategories;
    if (changes.tone) copy.tone = *changes.tone;
    if (changes.toneStrategy) copy.toneStrategy = *changes.toneStrategy;
    if (changes.connectedAccessMode) copy.connectedAccessMode = *changes.connectedAccessMode;
    if (changes.quietStartHour) copy.quietStartHour = *changes.quietStartHour;
    if (changes.quietEndHour) copy.quietEndHour = *changes.quietEndHour;
    return copy;
}

QCoro::Task<> OstrelNotificationPreferences::save() const
{
    // Not a coroutine itself: passing *this by value into savePreferences copies the record into
    // that coroutine's frame, so the caller's object may go away before the save finishes.
    return savePreferences(*this);
}

bool OstrelNotificationPreferences::isInQuietHours(const QDateTime& time) const
{
    const int hour = time.time().hour();
    if (quietStartHour == quietEndHour) return false;
    // Start after end wraps midnight: with 22 and 8, hours 23 and 7 are quiet and 8 is not.
    // Otherwise the period lies within one day: with 1 and 5, hours 1 to 4 are quiet.
    if (quietStartHour > quietEndHour) return hour >= quietStartHour || hour < quietEndHour;
    return hour >= quietStartHour && hour < quietEndHour;
}

} // namespace ostrel
