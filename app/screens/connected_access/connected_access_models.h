#pragma once

#include "core/app_log.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

// The parent's side of connected access works on these value records, decoded from the backend's
// replies. Decoding is forgiving about flags and nested objects and strict about numbers and lists:
// a number field holding text, or a list field holding something else, fails the whole reply, so a
// screen never shows half a child.

namespace ostrel {

// A reply field of the wrong kind.
class ConnectedAccessDecodeError : public AppError {
public:
    using AppError::AppError;
};

struct ConnectedAccessTopApp {
    QString id;
    QString name = QStringLiteral("App");
    qint64 minutes = 0;

    static ConnectedAccessTopApp fromMap(const QJsonObject& map);
};

struct ConnectedAccessChildReadiness {
    bool usageAccess = false;
    bool overlayPermission = false;
    bool defaultHome = false;
    bool batteryOptimizationExempt = false;
    bool notificationListener = false;
    bool fullyEnforceable = false;
    std::optional<qint64> updatedAtMs;

    // Anything that is not an object reads as all defaults.
    static ConnectedAccessChildReadiness fromMap(const QJsonValue& value);
};

struct ConnectedAccessChildStats {
    QList<ConnectedAccessTopApp> topApps;
    std::optional<qint64> generatedAtMs;
    std::optional<qint64> plannedMinutesToday;
    std::optional<qint64> plannedMinutesWeek;
    qint64 focusMinutesToday = 0;
    std::optional<qint64> focusMinutesWeek;
    std::optional<qint64> extensionsToday;
    std::optional<qint64> extensionsWeek;
    qint64 blockedAttemptsToday = 0;
    std::optional<qint64> blockedAttemptsWeek;
    std::optional<qint64> blockedAppCount;
    std::optional<qint64> hiddenAppCount;

    static ConnectedAccessChildStats fromMap(const QJsonValue& value);
};

struct ConnectedAccessChildSummary {
    QString childId;
    QString childDeviceId;
    QString childName = QStringLiteral("Child device");
    QString status = QStringLiteral("active");
    std::optional<qint64> lastSeenAtMs;
    bool online = false;
    ConnectedAccessChildReadiness readiness;
    ConnectedAccessChildStats stats;

    static ConnectedAccessChildSummary fromMap(const QJsonObject& map);
};

// The reply of the children list.
struct ConnectedAccessChildrenSnapshot {
    QList<ConnectedAccessChildSummary> children;
    qint64 seatsUsed = 0;
    qint64 seatLimit = 1;

    static ConnectedAccessChildrenSnapshot fromMap(const QJsonObject& map);
};

struct ConnectedAccessGlobalPolicy {
    bool showExitButton = true;
    bool allowLocalOverrides = false;
    bool hardBlockEnabled = true;
    bool requireDefaultHome = true;

    static ConnectedAccessGlobalPolicy fromMap(const QJsonValue& value);
    QJsonObject toMap() const;
};

struct ConnectedAccessAppRule {
    // Which fields an edit changes; an absent one keeps the current value. Clearing the default timer
    // wins over a new one.
    struct Change {
        std::optional<bool> visibleInAllApps;
        std::optional<bool> blocked;
        std::optional<QString> timerMode;
        std::optional<qint64> defaultTimerMinutes;
        bool clearDefaultTimerMinutes = false;
        std::optional<QString> extensionMode;
        std::optional<qint64> maxExtensionsPerDay;

        Change& visible(bool on)
        {
            visibleInAllApps = on;
            return *this;
        }
        Change& block(bool on)
        {
            blocked = on;
            return *this;
        }
        Change& timer(const QString& mode)
        {
            timerMode = mode;
            return *this;
        }
        Change& defaultTimer(qint64 minutes)
        {
            defaultTimerMinutes = minutes;
            return *this;
        }
        Change& clearDefaultTimer()
        {
            clearDefaultTimerMinutes = true;
            return *this;
        }
        Change& extensions(const QString& mode)
        {
            extensionMode = mode;
            return *this;
        }
        Change& extensionsPerDay(qint64 count)
        {
            maxExtensionsPerDay = count;
            return *this;
        }
    };

    QString packageName;
    QString displayName;
    bool visibleInAllApps = true;
    bool blocked = false;
    QString timerMode = QStringLiteral("required");
    std::optional<qint64> defaultTimerMinutes;
    QString extensionMode = QStringLiteral("limited");
    std::optional<qint64> maxExtensionsPerDay;

    // Fails when the rule has neither "display_name" nor "package_name".
    static ConnectedAccessAppRule fromMap(const QJsonObject& map);
    ConnectedAccessAppRule copyWith(const Change& change) const;
    QJsonObject toMap() const;

    bool operator==(const ConnectedAccessAppRule&) const = default;
};

// The reply of a child's detail and of the policy update.
struct ConnectedAccessChildDetail {
    QString childId;
    QString childDeviceId;
    QString childName = QStringLiteral("Child device");
    QString status = QStringLiteral("active");
    qint64 lastSeenAtMs = 0;
    bool online = false;
    ConnectedAccessChildReadiness readiness;
    ConnectedAccessGlobalPolicy globalPolicy;
    QList<ConnectedAccessAppRule> appRules;
    ConnectedAccessChildStats stats;

    static ConnectedAccessChildDetail fromMap(const QJsonObject& map);
    ConnectedAccessChildDetail copyWith(
        std::optional<QList<ConnectedAccessAppRule>> appRules, std::optional<QString> childName = std::nullopt) const;
    // The body of the policy update: the name, the global policy as loaded and every rule in order.
    QJsonObject toPolicyPayload() const;
};

// A one-time code the parent shows to a child device.
struct ConnectedAccessEnrollmentCode {
    QString code;
    qint64 expiresAtMs = 0;

    static ConnectedAccessEnrollmentCode fromMap(const QJsonObject& map);
};

// What the child-enrollment sheet hands back after a successful link.
struct ConnectedAccessEnrollmentResult {
    bool success = true;
    QString message;
};

} // namespace ostrel
