#pragma once

#include "services/features/notification_history.h"
#include "services/features/ostrel_notification_candidate.h"
#include "services/features/ostrel_notification_personalization_profile.h"
#include "services/features/ostrel_notification_preferences.h"
#include "services/platform/system_records.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace ostrel {

// The outcome of an immediate run that showed a nudge; callers only test whether there is one.
struct OstrelNotificationDispatch {};

// Chooses nudges from the candidates and hands them to the platform: a schedule of up to three for
// later today, and at most one right away when the person leaves the program. Both keep within the
// day's caps; shown nudges and opened ones are reported to the backend.
class OstrelNotificationService {
public:
    OstrelNotificationService() = delete;

    static constexpr qint64 kImmediateSpacingMs = 4LL * 3600 * 1000;
    static constexpr qint64 kWindowLeadMs = 20LL * 60 * 1000;

    // The local calendar date "yyyy-MM-dd" of `epochMs` (now when absent).
    static QString todayLocalDateKey(std::optional<qint64> epochMs = std::nullopt);

    // Every nudge that could be sent now, in build order (early reward, return, intentional use,
    // progress, brain games, connected access); empty in the profile's likely sleep hours.
    static QCoro::Task<QList<OstrelNotificationCandidate>> buildCandidates(OstrelNotificationPreferences preferences);

    // Today's delivery instants (epoch ms, ascending): three points of the working day, each at half
    // past the hour, kept when more than 20 minutes ahead and outside sleep and quiet hours.
    static QList<qint64> scheduledWindows(qint64 nowMs, const OstrelNotificationPreferences& preferences,
        const OstrelNotificationPersonalizationProfile& profile);
    // The entries for the windows: highest priority first into the earliest window, within the lanes'
    // slots, each category and signature once; a brain game never goes into a morning window.
    static QList<ScheduledNotificationEntry> planSchedule(QList<OstrelNotificationCandidate> candidates,
        const QList<qint64>& windows, const NotificationHistory& history,
        const OstrelNotificationPersonalizationProfile& profile);
    static ScheduledNotificationEntry scheduledEntry(const OstrelNotificationCandidate& candidate, qint64 triggerAtMs);

    // Replaces the schedule for the rest of today, or cancels it when nothing is to be sent. A refresh
    // asked for while one runs waits and is served by one run after it. `trigger` names the occasion.
    static QCoro::Task<> refreshScheduledNotifications(QString trigger);
    // Shows the best candidate now when the gates allow it (permission, caps, quiet hours, four hours
    // since the last one), records it and reports it as delivered.
    static QCoro::Task<std::optional<OstrelNotificationDispatch>> evaluateAndMaybeNotify();
    // Reports a clicked nudge; a failed report is ignored.
    static QCoro::Task<> recordOpenedNotification(NotificationPayload payload);

    // The bodies of POST /notifications/events.
    static QJsonObject deliveredEvent(const OstrelNotificationCandidate& candidate);
    static QJsonObject openedEvent(const NotificationPayload& payload);

    // Forgets what this run handed to the platform and any refresh in progress.
    static void resetForTests();
};

} // namespace ostrel
