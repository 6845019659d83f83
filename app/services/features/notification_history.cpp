/*
 * Keeps today's nudge record and today's nudge plan in the preference store.
 * NotificationHistory::fromPrefs reads the counters and the JSON string sets. resetIfNeeded clears
 * them once the date key changes, record and count add a nudge to its lane, and persist writes
 * every field back. hasBudgetFor and allowsCategory answer the per-lane cap and the once-a-day
 * category rule. NudgePlan stores its own JSON object, and addDeliveredTo folds the planned nudges
 * whose time has passed into a history. Counting before resetIfNeeded on a new day would add to
 * yesterday's figures.
 */
#include "services/features/notification_history.h"

#include "core/json_read.h"
#include "core/preference_store.h"
#include "services/features/ostrel_notification_candidate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace ostrel {

namespace {

// Matched by exact text in count to choose the connected-access lane.
const QString kConnectedAccess = QStringLiteral("connected_access");

// Sorting makes the stored text the same for equal sets, whatever order the hash gives.
QString encodeSorted(const QSet<QString>& set)
{
    QStringList values(set.begin(), set.end());
    std::sort(values.begin(), values.end());
    return JsonRead::compact(QJsonArray::fromStringList(values));
}

int storedCount(const PreferenceStore& store, const PrefKey<qint64>& key)
{
    // A negative or unreadable count reads as 0, and a huge one is held at a million.
    return static_cast<int>(std::clamp<qint64>(store.value(key), 0, 1'000'000));
}

} // namespace

QSet<QString> NotificationHistory::decodeStoredStringSet(const QString& text)
{
    QSet<QString> out;
    if (text.trimmed().isEmpty()) return out;
    const std::optional<QJsonArray> array = JsonRead::parseArray(text);
    if (!array) return out;
    // Duplicate texts collapse into one entry.
    for (const QJsonValue& value : *array) out.insert(JsonRead::textForm(value));
    return out;
}

NotificationHistory NotificationHistory::fromPrefs(const PreferenceStore& store)
{
    NotificationHistory h;
    h.dateKey = store.value(Prefs::nudgeHistoryDate);
    h.dailyCount = storedCount(store, Prefs::nudgeHistoryDailyCount);
    h.connectedAccessDailyCount = storedCount(store, Prefs::nudgeHistoryConnectedAccessDailyCount);
    h.dailyCategories = decodeStoredStringSet(store.value(Prefs::nudgeHistoryDailyCategoriesJson));
    h.dailySignatures = decodeStoredStringSet(store.value(Prefs::nudgeHistoryDailySignaturesJson));
    h.connectedAccessSignatures = decodeStoredStringSet(store.value(Prefs::nudgeHistoryConnectedAccessSignaturesJson));
    h.lastSentAtMs = store.value(Prefs::nudgeHistoryLastSentAtMs);
    return h;
}

void NotificationHistory::resetIfNeeded(const QString& todayKey)
{
    // The check is exact string equality, so an empty stored key also starts a new day.
    if (dateKey == todayKey) return;
    dateKey = todayKey;
    dailyCount = 0;
    connectedAccessDailyCount = 0;
    dailyCategories.clear();
    dailySignatures.clear();
    connectedAccessSignatures.clear();
}

void NotificationHistory::persist(PreferenceStore& store) const
{
    store.set(Prefs::nudgeHistoryDate, dateKey);
    store.set(Prefs::nudgeHistoryDailyCount, qint64(dailyCount));
    store.set(Prefs::nudgeHistoryConnectedAccessDailyCount, qint64(connectedAccessDailyCount));
    store.set(Prefs::nudgeHistoryDailyCategoriesJson, encodeSorted(dailyCategories));
    store.set(Prefs::nudgeHistoryDailySignaturesJson, encodeSorted(dailySignatures));
    store.set(Prefs::nudgeHistoryConnectedAccessSignaturesJson, encodeSorted(connectedAccessSignatures));
    store.set(Prefs::nudgeHistoryLastSentAtMs, lastSentAtMs);
}

void NotificationHistory::count(const QString& category, const QString& signature)
{
    if (category == kConnectedAccess) {
        ++connectedAccessDailyCount;
        // The category is not recorded for this lane, so allowsCategory never turns away a second
        // connected-access nudge.
        connectedAccessSignatures.insert(signature);
    } else {
        ++dailyCount;
        dailyCategories.insert(category);
        dailySignatures.insert(signature);
    }
}

void NotificationHistory::record(const OstrelNotificationCandidate& candidate, qint64 nowMs)
{
    count(candidate.category, candidate.signature);
    lastSentAtMs = nowMs;
}

bool NotificationHistory::hasBudgetFor(const OstrelNotificationCandidate& candidate) const
{
    // Only the per-lane cap of 2 is checked here; kTotalCap is not.
    return (candidate.isConnectedAccessLane() ? connectedAccessDailyCount : dailyCount) < kLaneCap;
}

bool NotificationHistory::allowsCategory(const OstrelNotificationCandidate& candidate) const
{
    return candidate.isConnectedAccessLane() || !dailyCategories.contains(candidate.category);
}

// --- the plan of the day

NudgePlan NudgePlan::fromPrefs(const PreferenceStore& store)
{
    NudgePlan plan;
    const std::optional<QJsonObject> stored = JsonRead::parseObject(store.value(Prefs::nudgePlannedTodayJson));
    // An unreadable value gives an empty plan with an empty date key, which deliveredBy treats as
    // another day.
    if (!stored) return plan;
    plan.dateKey = JsonRead::text(*stored, QStringLiteral("date"));
    for (const QJsonValue& value : JsonRead::array(*stored, QStringLiteral("entries"))) {
        if (!value.isObject()) continue;
        const QJsonObject e = value.toObject();
        plan.entries << PlannedNudge{JsonRead::text(e, QStringLiteral("category")),
            JsonRead::text(e, QStringLiteral("signature")),
            JsonRead::statsInt(e.value(QStringLiteral("trigger_at_ms")))};
    }
    return plan;
}

void NudgePlan::persist(PreferenceStore& store) const
{
    // An empty plan removes the stored value instead of writing an empty list.
    if (entries.isEmpty()) {
        store.remove(Prefs::nudgePlannedTodayJson.key());
        return;
    }
    QJsonArray array;
    for (const PlannedNudge& e : entries)
        array.append(QJsonObject{{QStringLiteral("category"), e.category}, {QStringLiteral("signature"), e.signature},
            {QStringLiteral("trigger_at_ms"), e.triggerAtMs}});
    store.set(Prefs::nudgePlannedTodayJson,
        JsonRead::compact(QJsonObject{{QStringLiteral("date"), dateKey}, {QStringLiteral("entries"), array}}));
}

NudgePlan NudgePlan::deliveredBy(const QString& todayKey, qint64 nowMs) const
{
    NudgePlan out;
    out.dateKey = todayKey;
    // A plan from another day delivers nothing.
    if (dateKey != todayKey) return out;
    for (const PlannedNudge& e : entries)
        if (e.triggerAtMs <= nowMs) out.entries << e;
    return out;
}

NotificationHistory NudgePlan::addDeliveredTo(NotificationHistory history, const QString& todayKey, qint64 nowMs) const
{
    // A nudge already recorded when it was shown at once keeps its signature here, so it is not
    // counted a second time.
    const QSet<QString> known = history.signatures();
    for (const PlannedNudge& e : deliveredBy(todayKey, nowMs).entries)
        if (!known.contains(e.signature)) history.count(e.category, e.signature);
    return history;
}

} // namespace ostrel
