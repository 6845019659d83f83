/*
 * Turns a parent-managed policy reply into stored preferences, platform block and bypass lists,
 * and launcher runtime state, then answers later questions from the stored policy.
 * applyManagedPolicy checks and decodes the whole payload and derives the hidden, bypass, blocked
 * and timer sets with the shared rule helpers. It then writes preferences, pushes the lists to the
 * system controller and updates LauncherRuntimeStore, in that order; clearManagedPolicy resets
 * each of those. The helpers depend only on their arguments, so restoreBlockedAppIds reuses them
 * to recompute the blocked set from the runtime snapshot. Runtime reports are throttled by a
 * stored last-sync time.
 */
#include "services/launcher/connected_access_store.h"

#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "services/launcher/launcher_runtime_store.h"
#include "services/stores/timer_defaults_store.h"
#include "services/system_controller.h"

#include <QJsonArray>
#include <QJsonValue>
#include <algorithm>

namespace ostrel {

namespace {
// 300000 ms, so shouldSyncRuntime reports a sync as due once five minutes have passed since the
// last mark.
constexpr qint64 kRuntimeSyncIntervalMs = 300'000;
// Default timers outside 1..180 minutes are clamped, not dropped: 0 becomes 1 and 500 becomes 180.
constexpr qint64 kMinTimerMinutes = 1;
constexpr qint64 kMaxTimerMinutes = 180;
constexpr qsizetype kMaxPolicyRules = 2'000;

// An explicit null counts as absent as well as a missing key, so {"timer_mode": null} behaves like
// no timer_mode.
bool present(const QJsonValue& value)
{
    return !value.isUndefined() && !value.isNull();
}

// Only a real JSON boolean matches; a string "false" or the number 0 does not, so such values fall
// back to each check's default.
bool isExactly(const QJsonValue& value, bool expected)
{
    return value.isBool() && value.toBool() == expected;
}

QString ruleId(const QJsonObject& rule)
{
    return JsonRead::textForm(rule.value(QStringLiteral("package_name"))).trimmed();
}

QString sortKey(const QJsonObject& rule)
{
    const QJsonValue name = rule.value(QStringLiteral("display_name"));
    // display_name is used whenever it is present, even if it is an empty string; package_name
    // only replaces a missing or null name.
    const QJsonValue key = present(name) ? name : rule.value(QStringLiteral("package_name"));
    // A rule with neither name sorts under the empty text rather than failing the whole policy.
    return JsonRead::textForm(key).toLower();
}

// Trimmed ids of the matching rules, empty ones dropped, each once, ascending.
template <typename Pred>
QStringList idsWhere(const QList<QJsonObject>& rules, Pred matches)
{
    QStringList out;
    for (const QJsonObject& rule : rules) {
        if (!matches(rule)) continue;
        const QString id = ruleId(rule);
        if (!id.isEmpty()) out << id;
    }
    // Duplicates are removed and the result sorted, so the lists do not depend on rule order: ids
    // "b", "a", "b" give ["a", "b"].
    out.removeDuplicates();
    std::sort(out.begin(), out.end());
    return out;
}

[[noreturn]] void failField(const QString& field)
{
    // applyManagedPolicy only calls this before its first write, so the caller gets the error and
    // the stored policy is untouched.
    throw AppError(QStringLiteral("Managed policy field %1 has the wrong kind").arg(field));
}

QJsonArray toArray(const QList<QJsonObject>& rules)
{
    QJsonArray out;
    for (const QJsonObject& rule : rules) out.append(rule);
    return out;
}
} // namespace

QList<QJsonObject> ConnectedAccessStore::sortedRules(QList<QJsonObject> rules)
{
    // stable_sort keeps the reply's order among rules with equal keys; this matters to
    // defaultTimers, where a later rule with the same id overwrites an earlier one in the map.
    std::stable_sort(
        rules.begin(), rules.end(), [](const QJsonObject& a, const QJsonObject& b) { return sortKey(a) < sortKey(b); });
    return rules;
}

QStringList ConnectedAccessStore::hiddenAppIds(const QList<QJsonObject>& rules)
{
    // A rule is hidden only when visible_in_all_apps is literally false; a missing or non-boolean
    // value leaves the app visible.
    return idsWhere(
        rules, [](const QJsonObject& r) { return isExactly(r.value(QStringLiteral("visible_in_all_apps")), false); });
}

QStringList ConnectedAccessStore::timerBypassAppIds(const QList<QJsonObject>& rules)
{
    return idsWhere(rules, [](const QJsonObject& r) {
        const QJsonValue mode = r.value(QStringLiteral("timer_mode"));
        // The comparison is case-sensitive, so "Bypass" does not count as bypass.
        return present(mode) && JsonRead::textForm(mode) == QLatin1String("bypass");
    });
}

QStringList ConnectedAccessStore::blockedAppIds(const QList<QJsonObject>& rules, const QJsonObject& global)
{
    // Only an explicit false turns blocking off; a missing hard_block_enabled still lets each
    // rule's blocked flag apply.
    if (isExactly(global.value(QStringLiteral("hard_block_enabled")), false)) return {};
    return idsWhere(rules, [](const QJsonObject& r) { return isExactly(r.value(QStringLiteral("blocked")), true); });
}

QMap<QString, qint64> ConnectedAccessStore::defaultTimers(const QList<QJsonObject>& sortedRules)
{
    QMap<QString, qint64> out;
    for (const QJsonObject& rule : sortedRules) {
        const QString id = ruleId(rule);
        const QJsonValue minutes = rule.value(QStringLiteral("default_timer_minutes"));
        // Rules without an id or with a non-numeric timer add nothing to the map.
        if (id.isEmpty() || !minutes.isDouble()) continue;
        out.insert(id, std::clamp(JsonRead::statsInt(minutes), kMinTimerMinutes, kMaxTimerMinutes));
    }
    return out;
}

QCoro::Task<> ConnectedAccessStore::applyManagedPolicy(QJsonObject payload)
{
    // Any payload whose managed field is not literally true releases a managed device and does
    // nothing on an unmanaged one.
    if (!isExactly(payload.value(QStringLiteral("managed")), true)) {
        const bool managed = co_await isManagedChild();
        if (managed) co_await clearManagedPolicy();
        co_return;
    }

    // Everything is decoded before the first write, so a bad reply leaves the stored policy as it was.
    const QString childId = JsonRead::textForm(payload.value(QStringLiteral("child_id")));
    const QString childName = JsonRead::textForm(payload.value(QStringLiteral("child_name")));

    const QJsonValue updatedValue = payload.value(QStringLiteral("updated_at_ms"));
    if (present(updatedValue) && !updatedValue.isDouble()) failField(QStringLiteral("updated_at_ms"));
    // A missing or null updated_at_ms is stored as 0; a present non-number has already thrown
    // above.
    const qint64 updatedAtMs = present(updatedValue) ? JsonRead::statsInt(updatedValue) : 0;

    const QJsonValue globalValue = payload.value(QStringLiteral("global_policy"));
    if (present(globalValue) && !globalValue.isObject()) failField(QStringLiteral("global_policy"));
    // toObject on an absent value gives an empty object, so a missing global policy behaves like
    // one with no settings.
    const QJsonObject global = globalValue.toObject();

    const QJsonValue rulesValue = payload.value(QStringLiteral("app_rules"));
    if (present(rulesValue) && !rulesValue.isArray()) failField(QStringLiteral("app_rules"));
    QList<QJsonObject> rules;
    const QJsonArray rulesArray = rulesValue.toArray();
    // Far more rules than one computer has applications: a policy past this bound is a bad reply, refused
    // before anything is written, so the stored policy stays as it was.
    if (rulesArray.size() > kMaxPolicyRules)
        throw AppError(QStringLiteral("Managed policy has more than %1 app rules").arg(kMaxPolicyRules));
    for (const QJsonValue& entry : rulesArray) {
        // Non-object entries are dropped silently, but an object rule with a present, non-numeric
        // timer aborts the whole apply.
        if (!entry.isObject()) continue;
        const QJsonObject rule = entry.toObject();
        const QJsonValue minutes = rule.value(QStringLiteral("default_timer_minutes"));
        if (present(minutes) && !minutes.isDouble()) failField(QStringLiteral("default_timer_minutes"));
        rules << rule;
    }

    // Sorted before every derivation, so the stored apps JSON and the timer map both follow
    // display order.
    rules = sortedRules(rules);
    const QStringList hidden = hiddenAppIds(rules);
    const QStringList bypass = timerBypassAppIds(rules);
    const QStringList blocked = blockedAppIds(rules, global);
    const QMap<QString, qint64> timers = defaultTimers(rules);
    QJsonObject timersJson;
    for (auto it = timers.begin(); it != timers.end(); ++it) timersJson.insert(it.key(), it.value());

    PreferenceStore* prefs = co_await AppPreferences::instance();
    prefs->set(Prefs::connectedAccessManaged, true);
    prefs->set(Prefs::connectedAccessManagedChildId, childId);
    prefs->set(Prefs::connectedAccessManagedChildName, childName);
    co_await TimerDefaultsStore::writeIntMap(Prefs::connectedAccessPolicyGlobalJson.key(), global);
    co_await TimerDefaultsStore::writeIntMap(Prefs::connectedAccessPolicyAppsJson.key(), toArray(rules));
    prefs = co_await AppPreferences::instance();
    prefs->set(Prefs::connectedAccessPolicyUpdatedAtMs, updatedAtMs);
    prefs->set(Prefs::connectedAccessPolicyLastSyncAtMs, Clock::instance().nowMs());
    prefs->set(Prefs::hiddenAppIds, hidden);
    prefs->set(Prefs::timerBypassAppIds, bypass);
    prefs->set(Prefs::appTimerDefaultsJson, JsonRead::compact(timersJson));

    // The blocked ids go only to the platform and are not stored as a preference of their own;
    // restoreBlockedAppIds recomputes them from the rules.
    co_await SystemController::setTimerBypassAppIds(bypass);
    co_await SystemController::setBlockedAppIds(blocked);

    // One synchronous run, so no listener sees the new lists with the old rules.
    LauncherRuntimeStore& runtime = LauncherRuntimeStore::instance();
    runtime.updateConnectedAccess(global, true, rules);
    // Favourites are carried over unchanged from the current snapshot; only the hidden set is
    // replaced.
    runtime.updateAppState(runtime.snapshot().favouriteIds.values(), hidden);
    runtime.updateTimerBypassAppIds(bypass);
    runtime.updateTimerDefaults(timers);
}

QCoro::Task<> ConnectedAccessStore::clearManagedPolicy()
{
    PreferenceStore* prefs = co_await AppPreferences::instance();
    prefs->remove(Prefs::connectedAccessManaged);
    prefs->remove(Prefs::connectedAccessManagedChildId);
    prefs->remove(Prefs::connectedAccessManagedChildName);
    prefs->remove(Prefs::connectedAccessPolicyGlobalJson);
    prefs->remove(Prefs::connectedAccessPolicyAppsJson);
    prefs->remove(Prefs::connectedAccessPolicyUpdatedAtMs);
    prefs->remove(Prefs::connectedAccessPolicyLastSyncAtMs);
    prefs->remove(Prefs::connectedAccessRuntimeLastSyncAtMs);
    // The hidden and bypass lists are set to empty lists rather than removed, unlike the other
    // keys.
    prefs->set(Prefs::hiddenAppIds, QStringList());
    prefs->set(Prefs::timerBypassAppIds, QStringList());
    prefs->remove(Prefs::appTimerDefaultsJson);

    co_await SystemController::setTimerBypassAppIds(QStringList());
    co_await SystemController::setBlockedAppIds(QStringList());

    LauncherRuntimeStore& runtime = LauncherRuntimeStore::instance();
    runtime.updateConnectedAccess(QJsonObject(), false, {});
    runtime.updateAppState(runtime.snapshot().favouriteIds.values(), {});
    runtime.updateTimerBypassAppIds({});
    runtime.updateTimerDefaults({});
}

QCoro::Task<bool> ConnectedAccessStore::isManagedChild()
{
    co_return co_await AppPreferences::value(Prefs::connectedAccessManaged);
}

QCoro::Task<QJsonObject> ConnectedAccessStore::buildRuntimePayload()
{
    PreferenceStore* prefs = co_await AppPreferences::instance();
    // The five permission fields are always false here; only the two extension counters come from
    // preferences.
    co_return QJsonObject{
        {QStringLiteral("usage_access"), false},
        {QStringLiteral("overlay_permission"), false},
        {QStringLiteral("default_home"), false},
        {QStringLiteral("battery_optimization_exempt"), false},
        {QStringLiteral("notification_listener"), false},
        {QStringLiteral("extensions_today"), prefs->value(Prefs::extensionsDailyCount)},
        {QStringLiteral("extensions_week"), prefs->value(Prefs::extensionsWeeklyCount)},
    };
}

QCoro::Task<bool> ConnectedAccessStore::shouldSyncRuntime()
{
    const bool managed = co_await isManagedChild();
    if (!managed) co_return false;
    const qint64 last = co_await AppPreferences::value(Prefs::connectedAccessRuntimeLastSyncAtMs);
    // For example, last 1,000,000 and now 1,300,000 differ by 300,000, which equals the interval,
    // so a sync is due.
    co_return Clock::instance().nowMs() - last >= kRuntimeSyncIntervalMs;
}

QCoro::Task<> ConnectedAccessStore::markRuntimeSynced()
{
    co_await AppPreferences::set(Prefs::connectedAccessRuntimeLastSyncAtMs, Clock::instance().nowMs());
}

QCoro::Task<QJsonObject> ConnectedAccessStore::readJsonMap()
{
    const auto text = co_await AppPreferences::get(Prefs::connectedAccessPolicyGlobalJson);
    // An absent key, unparsable text or non-object JSON each give an empty object.
    co_return text ? JsonRead::parseObject(*text).value_or(QJsonObject()) : QJsonObject();
}

QCoro::Task<bool> ConnectedAccessStore::allowLocalOverrides()
{
    const bool managed = co_await isManagedChild();
    // Unmanaged devices always allow local overrides; managed ones allow them only when the global
    // policy says literally true, so a missing flag denies them.
    if (!managed) co_return true;
    const QJsonObject global = co_await readJsonMap();
    co_return isExactly(global.value(QStringLiteral("allow_local_overrides")), true);
}

QCoro::Task<bool> ConnectedAccessStore::showExitButton()
{
    const QJsonObject global = co_await readJsonMap();
    // With no stored global policy the exit button shows; otherwise only an explicit false hides
    // it.
    if (global.isEmpty()) co_return true;
    co_return !isExactly(global.value(QStringLiteral("show_exit_button")), false);
}

QCoro::Task<> ConnectedAccessStore::restoreBlockedAppIds()
{
    LauncherRuntimeStore& runtime = LauncherRuntimeStore::instance();
    // The snapshot is read only after the runtime store is ready, so it holds the stored rules.
    co_await runtime.ensureReady();
    const LauncherRuntimeSnapshot& snapshot = runtime.snapshot();
    if (!snapshot.connectedAccessManaged) co_return;
    // Uses the same blockedAppIds derivation as applyManagedPolicy, on the rules and global policy
    // held in the runtime snapshot.
    const QStringList blocked = blockedAppIds(snapshot.connectedAccessRules, snapshot.connectedAccessGlobal);
    // Nothing is blocked after a start, so an empty set needs no push.
    if (!blocked.isEmpty()) co_await SystemController::setBlockedAppIds(blocked);
}

} // namespace ostrel
