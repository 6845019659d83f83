#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace ostrel {

class PreferenceStore;

// How firm a nudge sounds.
enum class OstrelNotificationTone { supportive, direct, minimal };
// Whether the tone is worked out per nudge or taken as chosen. (`automatic` stands for the wire value
// "auto", which C++ reserves.)
enum class OstrelNotificationToneStrategy { automatic, manual };
// Which connected-access alert kinds may notify.
enum class OstrelConnectedAccessNotificationMode { safetyOnly, majorUsage, milestoneAndWarning };

// Stored and wire strings; reading is exact (no trimming, no case folding) and anything else is the default.
namespace NotificationWire {
QString tone(OstrelNotificationTone tone);
QString toneStrategy(OstrelNotificationToneStrategy strategy);
QString connectedAccessMode(OstrelConnectedAccessNotificationMode mode);
OstrelNotificationTone toneFrom(const QString& text);
OstrelNotificationToneStrategy toneStrategyFrom(const QString& text);
OstrelConnectedAccessNotificationMode connectedAccessModeFrom(const QString& text);
} // namespace NotificationWire

// The person's nudge settings. Nothing is cached: every reader reads the store afresh.
struct OstrelNotificationPreferences {
    // Categories the person wants, in order of first appearance, without duplicates.
    QStringList enabledCategories;
    OstrelNotificationTone tone = OstrelNotificationTone::supportive;
    OstrelNotificationToneStrategy toneStrategy = OstrelNotificationToneStrategy::automatic;
    OstrelConnectedAccessNotificationMode connectedAccessMode = OstrelConnectedAccessNotificationMode::majorUsage;
    int quietStartHour = 22;
    int quietEndHour = 8; // exclusive

    struct Changes {
        std::optional<QStringList> enabledCategories = std::nullopt;
        std::optional<OstrelNotificationTone> tone = std::nullopt;
        std::optional<OstrelNotificationToneStrategy> toneStrategy = std::nullopt;
        std::optional<OstrelConnectedAccessNotificationMode> connectedAccessMode = std::nullopt;
        std::optional<int> quietStartHour = std::nullopt;
        std::optional<int> quietEndHour = std::nullopt;
    };

    // "drift", "recovery", "reinforcement", "connected_access": the canonical order and the default set.
    static const QStringList& canonicalCategories();
    static OstrelNotificationPreferences defaults();
    // Never fails: unreadable values read as their defaults.
    static OstrelNotificationPreferences fromPrefs(const PreferenceStore& store);
    // The stored categories. An explicitly stored empty list means none; an absent, blank or unreadable
    // value, or a list holding only unknown names, means all four.
    static QStringList readCategories(const std::optional<QString>& stored);
    // Trims each entry, maps older names to the current ones and drops unknown ones, keeping first appearances.
    static QStringList normalizeEnabledCategories(const QStringList& entries);

    // The backend form (body of PUT /notifications/preferences); categories sorted ascending.
    QJsonObject toJson() const;
    // The fields given replaced, the rest copied; nothing is clamped or normalised.
    OstrelNotificationPreferences copyWith(const Changes& changes) const;
    // Stores the six keys, then sends the record; a failed send is ignored and not retried.
    QCoro::Task<> save() const;

    // By the hour of `time`; a period whose start equals its end is never quiet.
    bool isInQuietHours(const QDateTime& time) const;
    bool isCategoryEnabled(const QString& category) const { return enabledCategories.contains(category); }

    bool operator==(const OstrelNotificationPreferences&) const = default;
};

} // namespace ostrel
