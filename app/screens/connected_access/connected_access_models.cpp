/*
 * Decodes the backend's connected-access JSON replies into the value records and encodes the
 * policy update back. Small helpers in the anonymous namespace set the rules the decoders share: a
 * null field counts as absent, flags accept only a real JSON boolean, and numbers and lists must
 * have the right kind or the decode throws ConnectedAccessDecodeError. Nested objects of the wrong
 * kind read as empty. Nested decoders such as readiness, stats and global policy take a raw
 * QJsonValue, so the caller passes whatever the key held. On the way out, toPolicyPayload builds
 * the update body from the global policy and each rule's toMap.
 */
#include "screens/connected_access/connected_access_models.h"

#include "core/json_read.h"

#include <QJsonArray>
#include <cmath>
#include <limits>

namespace ostrel {

namespace {

// An absent key and an explicit JSON null are treated alike by every reader below.
bool present(const QJsonValue& value)
{
    return !value.isUndefined() && !value.isNull();
}

// Absent or null gives the fallback; any other value goes through JsonRead::textForm, and this
// helper itself raises no kind error.
QString text(const QJsonObject& map, const char* key, const QString& fallback = {})
{
    const QJsonValue value = map.value(QLatin1String(key));
    return present(value) ? JsonRead::textForm(value) : fallback;
}

// Thrown by the number and list readers; one bad field aborts the decode of the whole reply,
// including any list that encloses it.
[[noreturn]] void wrongKind(const char* key)
{
    throw ConnectedAccessDecodeError(QStringLiteral("Connected access field %1 has the wrong kind").arg(key));
}

// A number truncated toward zero; values beyond the integer range stop at its ends.
qint64 truncated(double number)
{
    // Just under 2^63 (about 9.22e18), so the cast below only sees values inside qint64; e.g. 1e19
    // gives the maximum, 3.9 gives 3 and -3.9 gives -3.
    constexpr double kLimit = 9.2e18;
    if (number >= kLimit) return std::numeric_limits<qint64>::max();
    if (number <= -kLimit) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(std::trunc(number));
}

std::optional<qint64> optionalInteger(const QJsonObject& map, const char* key)
{
    const QJsonValue value = map.value(QLatin1String(key));
    if (!present(value)) return std::nullopt;
    // A number sent as text, such as "15", or a boolean fails here instead of being coerced.
    if (!value.isDouble()) wrongKind(key);
    return truncated(value.toDouble());
}

qint64 integer(const QJsonObject& map, const char* key, qint64 fallback)
{
    // The fallback covers only absent or null; a wrong kind still throws through optionalInteger.
    return optionalInteger(map, key).value_or(fallback);
}

bool exactlyTrue(const QJsonObject& map, const char* key)
{
    const QJsonValue value = map.value(QLatin1String(key));
    // Only JSON true counts; "true" as text, 1 or a missing key all give false.
    return value.isBool() && value.toBool();
}

bool notFalse(const QJsonObject& map, const char* key)
{
    const QJsonValue value = map.value(QLatin1String(key));
    // The opposite default: only JSON false gives false, so absent, null, text or a number all
    // read as true.
    return !(value.isBool() && !value.toBool());
}

// The object elements of a list field; null or absent is an empty list, another kind fails.
QList<QJsonObject> objects(const QJsonObject& map, const char* key)
{
    const QJsonValue value = map.value(QLatin1String(key));
    QList<QJsonObject> out;
    if (!present(value)) return out;
    if (!value.isArray()) wrongKind(key);
    const QJsonArray list = value.toArray();
    // Entries that are not objects are skipped without failing, e.g. [1, {...}] yields one object.
    for (const QJsonValue& entry : list)
        if (entry.isObject()) out.append(entry.toObject());
    return out;
}

QJsonValue orNull(const std::optional<qint64>& value)
{
    // An unset value is written as an explicit null, so the key is still present in the payload.
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

} // namespace

ConnectedAccessTopApp ConnectedAccessTopApp::fromMap(const QJsonObject& map)
{
    ConnectedAccessTopApp app;
    app.id = text(map, "id");
    // Keeps the struct's own default name when the key is absent or null.
    app.name = text(map, "name", app.name);
    app.minutes = integer(map, "minutes", 0);
    return app;
}

ConnectedAccessChildReadiness ConnectedAccessChildReadiness::fromMap(const QJsonValue& value)
{
    // toObject() on a non-object gives an empty object, so every flag reads false and updatedAtMs
    // stays empty; a text-valued updated_at_ms still throws.
    const QJsonObject map = value.toObject();
    ConnectedAccessChildReadiness r;
    r.usageAccess = exactlyTrue(map, "usage_access");
    r.overlayPermission = exactlyTrue(map, "overlay_permission");
    r.defaultHome = exactlyTrue(map, "default_home");
    r.batteryOptimizationExempt = exactlyTrue(map, "battery_optimization_exempt");
    r.notificationListener = exactlyTrue(map, "notification_listener");
    r.fullyEnforceable = exactlyTrue(map, "fully_enforceable");
    r.updatedAtMs = optionalInteger(map, "updated_at_ms");
    return r;
}

ConnectedAccessChildStats ConnectedAccessChildStats::fromMap(const QJsonValue& value)
{
    const QJsonObject map = value.toObject();
    ConnectedAccessChildStats s;
    const QList<QJsonObject> apps = objects(map, "top_apps");
    for (const QJsonObject& app : apps) s.topApps.append(ConnectedAccessTopApp::fromMap(app));
    s.generatedAtMs = optionalInteger(map, "generated_at_ms");
    s.plannedMinutesToday = optionalInteger(map, "planned_minutes_today");
    s.plannedMinutesWeek = optionalInteger(map, "planned_minutes_week");
    // Only the two "today" counters default to 0; the other counts stay empty when absent, so a
    // screen can tell missing from zero.
    s.focusMinutesToday = integer(map, "focus_minutes_today", 0);
    s.focusMinutesWeek = optionalInteger(map, "focus_minutes_week");
    s.extensionsToday = optionalInteger(map, "extensions_today");
    s.extensionsWeek = optionalInteger(map, "extensions_week");
    s.blockedAttemptsToday = integer(map, "blocked_attempts_today", 0);
    s.blockedAttemptsWeek = optionalInteger(map, "blocked_attempts_week");
    s.blockedAppCount = optionalInteger(map, "blocked_app_count");
    s.hiddenAppCount = optionalInteger(map, "hidden_app_count");
    return s;
}

ConnectedAccessChildSummary ConnectedAccessChildSummary::fromMap(const QJsonObject& map)
{
    ConnectedAccessChildSummary c;
    c.childId = text(map, "child_id");
    c.childDeviceId = text(map, "child_device_id");
    c.childName = text(map, "child_name", c.childName);
    c.status = text(map, "status", c.status);
    // Optional here, while the detail decoder stores 0 for the same missing field.
    c.lastSeenAtMs = optionalInteger(map, "last_seen_at_ms");
    c.online = exactlyTrue(map, "online");
    c.readiness = ConnectedAccessChildReadiness::fromMap(map.value(QStringLiteral("readiness")));
    c.stats = ConnectedAccessChildStats::fromMap(map.value(QStringLiteral("stats")));
    return c;
}

ConnectedAccessChildrenSnapshot ConnectedAccessChildrenSnapshot::fromMap(const QJsonObject& map)
{
    ConnectedAccessChildrenSnapshot s;
    const QList<QJsonObject> children = objects(map, "children");
    for (const QJsonObject& child : children) s.children.append(ConnectedAccessChildSummary::fromMap(child));
    s.seatsUsed = integer(map, "seats_used", 0);
    // A missing limit means one seat, matching the struct default.
    s.seatLimit = integer(map, "seat_limit", 1);
    return s;
}

ConnectedAccessGlobalPolicy ConnectedAccessGlobalPolicy::fromMap(const QJsonValue& value)
{
    const QJsonObject map = value.toObject();
    ConnectedAccessGlobalPolicy p;
    // Three flags default to on and allowLocalOverrides to off, mirroring the struct defaults, so
    // a missing global_policy decodes to the defaults.
    p.showExitButton = notFalse(map, "show_exit_button");
    p.allowLocalOverrides = exactlyTrue(map, "allow_local_overrides");
    p.hardBlockEnabled = notFalse(map, "hard_block_enabled");
    p.requireDefaultHome = notFalse(map, "require_default_home");
    return p;
}

QJsonObject ConnectedAccessGlobalPolicy::toMap() const
{
    return {{QStringLiteral("show_exit_button"), showExitButton},
        {QStringLiteral("allow_local_overrides"), allowLocalOverrides},
        {QStringLiteral("hard_block_enabled"), hardBlockEnabled},
        {QStringLiteral("require_default_home"), requireDefaultHome}};
}

ConnectedAccessAppRule ConnectedAccessAppRule::fromMap(const QJsonObject& map)
{
    ConnectedAccessAppRule r;
    r.packageName = text(map, "package_name");
    const QJsonValue display = map.value(QStringLiteral("display_name"));
    const QJsonValue package = map.value(QStringLiteral("package_name"));
    // display_name wins; without it the package name doubles as the display name. packageName
    // itself stays empty when only display_name is present.
    if (present(display))
        r.displayName = JsonRead::textForm(display);
    else if (present(package))
        r.displayName = JsonRead::textForm(package);
    else
        throw ConnectedAccessDecodeError(QStringLiteral("Connected access app rule has no name"));
    r.visibleInAllApps = notFalse(map, "visible_in_all_apps");
    r.blocked = exactlyTrue(map, "blocked");
    r.timerMode = text(map, "timer_mode", r.timerMode);
    r.defaultTimerMinutes = optionalInteger(map, "default_timer_minutes");
    r.extensionMode = text(map, "extension_mode", r.extensionMode);
    r.maxExtensionsPerDay = optionalInteger(map, "max_extensions_per_day");
    return r;
}

ConnectedAccessAppRule ConnectedAccessAppRule::copyWith(const Change& change) const
{
    ConnectedAccessAppRule r = *this;
    if (change.visibleInAllApps) r.visibleInAllApps = *change.visibleInAllApps;
    if (change.blocked) r.blocked = *change.blocked;
    if (change.timerMode) r.timerMode = *change.timerMode;
    // A field is replaced only when the change carries a value; clearing runs after setting, which
    // is why clearing wins when both are given.
    if (change.defaultTimerMinutes) r.defaultTimerMinutes = change.defaultTimerMinutes;
    if (change.clearDefaultTimerMinutes) r.defaultTimerMinutes.reset();
    if (change.extensionMode) r.extensionMode = *change.extensionMode;
    if (change.maxExtensionsPerDay) r.maxExtensionsPerDay = change.maxExtensionsPerDay;
    return r;
}

QJsonObject ConnectedAccessAppRule::toMap() const
{
    // Both optional numbers go out as null when unset, through orNull.
    return {{QStringLiteral("package_name"), packageName}, {QStringLiteral("display_name"), displayName},
        {QStringLiteral("visible_in_all_apps"), visibleInAllApps}, {QStringLiteral("blocked"), blocked},
        {QStringLiteral("timer_mode"), timerMode},
        {QStringLiteral("default_timer_minutes"), orNull(defaultTimerMinutes)},
        {QStringLiteral("extension_mode"), extensionMode},
        {QStringLiteral("max_extensions_per_day"), orNull(maxExtensionsPerDay)}};
}

ConnectedAccessChildDetail ConnectedAccessChildDetail::fromMap(const QJsonObject& map)
{
    ConnectedAccessChildDetail d;
    d.childId = text(map, "child_id");
    d.childDeviceId = text(map, "child_device_id");
    d.childName = text(map, "child_name", d.childName);
    d.status = text(map, "status", d.status);
    // A missing last-seen time becomes 0 here rather than staying empty.
    d.lastSeenAtMs = integer(map, "last_seen_at_ms", 0);
    d.online = exactlyTrue(map, "online");
    d.readiness = ConnectedAccessChildReadiness::fromMap(map.value(QStringLiteral("readiness")));
    d.globalPolicy = ConnectedAccessGlobalPolicy::fromMap(map.value(QStringLiteral("global_policy")));
    const QList<QJsonObject> rules = objects(map, "app_rules");
    // A rule without any name throws from fromMap and fails the whole detail.
    for (const QJsonObject& rule : rules) d.appRules.append(ConnectedAccessAppRule::fromMap(rule));
    d.stats = ConnectedAccessChildStats::fromMap(map.value(QStringLiteral("stats")));
    return d;
}

ConnectedAccessChildDetail ConnectedAccessChildDetail::copyWith(
    std::optional<QList<ConnectedAccessAppRule>> rules, std::optional<QString> name) const
{
    ConnectedAccessChildDetail d = *this;
    // An empty optional keeps the current rules or name; a present one replaces them wholesale.
    if (rules) d.appRules = std::move(*rules);
    if (name) d.childName = std::move(*name);
    return d;
}

QJsonObject ConnectedAccessChildDetail::toPolicyPayload() const
{
    QJsonArray rules;
    for (const ConnectedAccessAppRule& rule : appRules) rules.append(rule.toMap());
    // Readiness, stats and status are not sent; only the name, the global policy and the rules
    // make up the update.
    return {{QStringLiteral("child_name"), childName}, {QStringLiteral("global_policy"), globalPolicy.toMap()},
        {QStringLiteral("app_rules"), rules}};
}

ConnectedAccessEnrollmentCode ConnectedAccessEnrollmentCode::fromMap(const QJsonObject& map)
{
    ConnectedAccessEnrollmentCode c;
    c.code = text(map, "code");
    // 0 when absent; formatConnectedAccessDate shows anything below 1 as a dash.
    c.expiresAtMs = integer(map, "expires_at_ms", 0);
    return c;
}

} // namespace ostrel
