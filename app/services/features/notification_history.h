#pragma once

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace ostrel {

class PreferenceStore;
struct OstrelNotificationCandidate;

// Today's record of nudges: two lanes (connected access, everything else), each capped at two a day,
// four in all; each ordinary category once a day; never the same signature twice a day.
struct NotificationHistory {
    QString dateKey;
    int dailyCount = 0;
    int connectedAccessDailyCount = 0;
    QSet<QString> dailyCategories;
    QSet<QString> dailySignatures;
    QSet<QString> connectedAccessSignatures;
    qint64 lastSentAtMs = 0;

    static constexpr int kLaneCap = 2;
    static constexpr int kTotalCap = 4;

    // Never fails: unreadable values read as their defaults.
    static NotificationHistory fromPrefs(const PreferenceStore& store);
    // A JSON array of strings, each element by its text form; anything else reads as empty.
    static QSet<QString> decodeStoredStringSet(const QString& text);

    // A new day starts empty; the time of the last nudge stays, so the spacing spans midnight.
    void resetIfNeeded(const QString& todayKey);
    // Writes every field (the sets sorted).
    void persist(PreferenceStore& store) const;
    void record(const OstrelNotificationCandidate& candidate, qint64 nowMs);
    // Counts a nudge the schedule delivered: like record, without touching the time of the last one.
    void count(const QString& category, const QString& signature);
    bool hasBudgetFor(const OstrelNotificationCandidate& candidate) const;
    bool allowsCategory(const OstrelNotificationCandidate& candidate) const;
    QSet<QString> signatures() const { return dailySignatures + connectedAccessSignatures; }
    int totalCount() const { return dailyCount + connectedAccessDailyCount; }
};

// The nudges the schedule holds for today, as planned. The schedule delivers them while nobody looks,
// so those whose time has passed count against the day's caps like nudges shown at once.
struct PlannedNudge {
    QString category;
    QString signature;
    qint64 triggerAtMs = 0;
    bool operator==(const PlannedNudge&) const = default;
};

struct NudgePlan {
    QString dateKey;
    QList<PlannedNudge> entries;

    static NudgePlan fromPrefs(const PreferenceStore& store);
    void persist(PreferenceStore& store) const;
    // Only the entries of `todayKey` due by `nowMs` (what the schedule has delivered).
    NudgePlan deliveredBy(const QString& todayKey, qint64 nowMs) const;
    // `history` with the delivered entries counted in (signatures it already holds are not counted twice).
    NotificationHistory addDeliveredTo(NotificationHistory history, const QString& todayKey, qint64 nowMs) const;
};

} // namespace ostrel
