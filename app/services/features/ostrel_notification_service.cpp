/*
 * Builds and delivers nudges along two paths that share the stored history, plan and settings.
 * refreshScheduledNotifications serialises runs of runRefresh. Each run counts what the stored
 * plan already delivered today, picks instants with scheduledWindows and fills them through
 * buildCandidates and planSchedule. It then either hands the entries to the platform or cancels
 * the schedule, storing the matching plan each time. evaluateAndMaybeNotify applies its own gates,
 * shows the top candidate at once, records it in the history and reports it. One process-wide
 * ServiceState remembers the running refresh and the last hand-over.
 */
#include "services/features/ostrel_notification_service.h"

#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "services/ostrel_api.h"
#include "services/system_controller.h"

#include <QSet>
#include <algorithm>
#include <cmath>
#include <tuple>

namespace ostrel {

namespace {

struct ServiceState {
    // True from the start of a refresh until its loop has drained every follow-up; callers
    // arriving meanwhile join followUp instead of running.
    bool refreshing = false;
    // Callers that asked for a refresh while one ran; one more run serves them all.
    std::optional<Async::Completer<bool>> followUp;
    QString followUpTrigger; // the latest occasion asked for, for the log
    // The last schedule handed to the platform in this run; handing over the same again is skipped,
    // since each hand-over re-registers every Task Scheduler task.
    std::optional<QList<ScheduledNotificationEntry>> handedOver;
};

ServiceState& state()
{
    static ServiceState s;
    return s;
}

void sortByPriority(QList<OstrelNotificationCandidate>& candidates)
{
    // Stable, so equal priorities keep build order: of two candidates with the same priority, the
    // one buildCandidates added first wins.
    std::stable_sort(candidates.begin(), candidates.end(),
        [](const OstrelNotificationCandidate& a, const OstrelNotificationCandidate& b) {
            return a.priority > b.priority;
        });
}

// Appends one PlannedNudge per entry (payload kind, signature, trigger time) to the delivered
// part. The stored plan then holds both what already went out today and what is now scheduled.
NudgePlan planOf(const QList<ScheduledNotificationEntry>& entries, NudgePlan delivered)
{
    for (const ScheduledNotificationEntry& e : entries) {
        const QJsonObject payload = e.value(QStringLiteral("payload")).toObject();
        delivered.entries << PlannedNudge{JsonRead::text(payload, QStringLiteral("kind")),
            JsonRead::text(e, QStringLiteral("signature")), JsonRead::statsInt(e.value(QStringLiteral("triggerAtMs")))};
    }
    return delivered;
}

// Empties the schedule; the plan keeps only what the schedule already delivered today.
QCoro::Task<> cancelSchedule(NudgePlan delivered)
{
    // Forgetting the hand-over first means a later identical schedule is handed over again rather
    // than skipped.
    state().handedOver.reset();
    co_await SystemController::cancelScheduledOstrelNotifications();
    PreferenceStore* store = co_await AppPreferences::instance();
    delivered.persist(*store);
}

QCoro::Task<> handOver(QList<ScheduledNotificationEntry> entries, NudgePlan delivered)
{
    ServiceState& s = state();
    if (!(s.handedOver && *s.handedOver == entries)) {
        // Reset before the call, so a refusal or an exception leaves no record of a hand-over that
        // may not have happened, and the next identical schedule is sent again.
        s.handedOver.reset();
        const bool scheduled = co_await SystemController::scheduleOstrelNotifications(entries);
        // Refused: the earlier schedule, and so the earlier plan, stays.
        if (!scheduled) co_return;
        state().handedOver = entries;
    }
    PreferenceStore* store = co_await AppPreferences::instance();
    // Reached after a successful or skipped hand-over, never after a refusal, so the stored plan
    // matches what the platform holds.
    planOf(entries, delivered).persist(*store);
}

QCoro::Task<> runRefresh()
{
    const bool allowed = co_await SystemController::isNotificationPermissionGranted();
    PreferenceStore* store = co_await AppPreferences::instance();
    const qint64 now = Clock::instance().nowMs();
    const QString today = OstrelNotificationService::todayLocalDateKey(now);
    const NudgePlan plan = NudgePlan::fromPrefs(*store);
    // Split off before any early exit, so every cancel below keeps the nudges already delivered
    // today in the stored plan.
    const NudgePlan delivered = plan.deliveredBy(today, now);
    if (!allowed) {
        co_await cancelSchedule(delivered);
        co_return;
    }
    NotificationHistory history = NotificationHistory::fromPrefs(*store);
    history.resetIfNeeded(today);
    // Reset for a new day first, then the plan's deliveries are added, so scheduled nudges that
    // already fired count toward today's caps.
    history = plan.addDeliveredTo(history, today, now);
    const OstrelNotificationPreferences preferences = OstrelNotificationPreferences::fromPrefs(*store);
    const OstrelNotificationPersonalizationProfile profile
        = OstrelNotificationPersonalizationProfile::fromPrefs(*store);

    if (NotificationHistory::kTotalCap - history.totalCount() <= 0) {
        co_await cancelSchedule(delivered);
        co_return;
    }
    const QList<qint64> windows = OstrelNotificationService::scheduledWindows(now, preferences, profile);
    if (windows.isEmpty()) {
        co_await cancelSchedule(delivered);
        co_return;
    }
    const QList<OstrelNotificationCandidate> candidates
        = co_await OstrelNotificationService::buildCandidates(preferences);
    const QList<ScheduledNotificationEntry> entries
        = OstrelNotificationService::planSchedule(candidates, windows, history, profile);
    if (entries.isEmpty()) {
        co_await cancelSchedule(delivered);
        co_return;
    }
    co_await handOver(entries, delivered);
}

QCoro::Task<> runRefreshLogged(QString trigger)
{
    try {
        co_await runRefresh();
    } catch (...) {
        // Catching here keeps a failed run from escaping the refresh loop, which must still serve
        // waiting follow-ups and clear the running flag.
        AppLog::reportError(std::current_exception(), QStringLiteral("Nudge schedule refresh (") + trigger + ')');
    }
}

QCoro::Task<> sendEvent(QJsonObject event)
{
    try {
        const OstrelApi api;
        co_await api.recordNotificationEvent(event);
    } catch (...) {
        // Reports are not retried.
    }
}

} // namespace

QString OstrelNotificationService::todayLocalDateKey(std::optional<qint64> epochMs)
{
    return CalendarTime::dateKey(epochMs.value_or(Clock::instance().nowMs()));
}

QCoro::Task<QList<OstrelNotificationCandidate>> OstrelNotificationService::buildCandidates(
    OstrelNotificationPreferences preferences)
{
    const NotificationContext context = co_await NotificationContext::load();
    const OstrelNotificationPersonalizationProfile profile = co_await OstrelNotificationPersonalizationProfile::load();
    const QDateTime local = profile.localNow(Clock::instance().nowMs());
    QList<OstrelNotificationCandidate> out;
    if (profile.isLikelySleepWindow(local)) co_return out;
    // Tone and priority adjustment are worked out once from the same local time and shared by
    // every builder that takes them.
    const OstrelNotificationTone tone = NudgeCandidates::resolveEffectiveTone(preferences, context, profile, local);
    const int adjustment = NudgeCandidates::nudgePriorityAdjustment(profile, local);

    const std::optional<OstrelNotificationCandidate> reward
        = co_await NudgeCandidates::buildEarlyRewardCandidate(preferences, tone);
    if (reward) out << *reward;
    if (auto c = NudgeCandidates::buildReturnToOstrelCandidate(preferences, context, tone, adjustment)) out << *c;
    if (auto c = NudgeCandidates::buildIntentionalUseCandidate(preferences, context, tone, adjustment)) out << *c;
    if (auto c = NudgeCandidates::buildProgressCandidate(preferences, context, tone, adjustment)) out << *c;
    if (auto c = NudgeCandidates::buildBrainGamesCandidate(preferences, context, tone, adjustment, local)) out << *c;
    const std::optional<OstrelNotificationCandidate> connected
        = co_await NudgeCandidates::buildConnectedAccessCandidate(preferences, context, tone);
    if (connected) out << *connected;
    co_return out;
}

QList<qint64> OstrelNotificationService::scheduledWindows(qint64 nowMs,
    const OstrelNotificationPreferences& preferences, const OstrelNotificationPersonalizationProfile& profile)
{
    const QDate day = profile.localNow(nowMs).date();
    // dayOfWeek gives 6 and 7 for Saturday and Sunday, moving every weekend window an hour later.
    const int weekendShift = day.dayOfWeek() >= Qt::Saturday ? 1 : 0;
    int start = profile.workStartHour;
    int end = profile.workEndHour;
    if (start == end)
        std::tie(start, end) = OstrelNotificationPersonalizationProfile::shiftDefaultWindow(profile.shiftType);
    // Equal hours fall back to the shift's window. The length wraps midnight: a night shift of 21
    // to 6 gives (6 - 21 + 24) % 24 = 9.
    const int length = (end - start + 24) % 24;
    // Offsets at the start, middle and near the end, bounded so short and long days still spread.
    // A 9 to 18 day has length 9, mid lround(4.5) = 5 and late 8, giving hours 9, 14 and 17 on
    // weekdays.
    const int mid = std::clamp(static_cast<int>(std::lround(length / 2.0)), 2, 10);
    const int late = std::clamp(length - 1, 3, 12);
    QList<int> hours;
    for (const int offset : {0, mid, late}) {
        // Hours wrap past midnight: the night shift's 21 + 5 and 21 + 8 become 2 and 5, and after
        // sorting the windows run 2:30, 5:30, 21:30 before the tests below.
        const int hour = (start + offset + weekendShift) % 24;
        if (!hours.contains(hour)) hours << hour;
    }
    std::sort(hours.begin(), hours.end());

    QList<qint64> windows;
    for (const int hour : hours) {
        // The wall-clock time on the profile's clock, and the instant it names.
        const QDateTime wall(day, QTime(hour, 30), Qt::UTC);
        // Subtracting the offset gives the instant: with an offset of +120 minutes, 14:30 on the
        // profile's clock is 12:30 UTC.
        const qint64 instant = wall.toMSecsSinceEpoch() - qint64(profile.timezoneOffsetMinutes) * 60'000;
        // Past windows and those not more than the lead ahead are dropped, so a refresh late in
        // the day can yield no windows.
        if (instant <= nowMs + kWindowLeadMs) continue;
        // Both tests get the wall time, so quiet hours here are read on the profile's clock, not
        // the device's.
        if (profile.isLikelySleepWindow(wall) || preferences.isInQuietHours(wall)) continue;
        windows << instant;
    }
    return windows;
}

ScheduledNotificationEntry OstrelNotificationService::scheduledEntry(
    const OstrelNotificationCandidate& candidate, qint64 triggerAtMs)
{
    return ScheduledNotificationEntry{{QStringLiteral("title"), candidate.title},
        {QStringLiteral("body"), candidate.body}, {QStringLiteral("signature"), candidate.signature},
        {QStringLiteral("triggerAtMs"), triggerAtMs}, {QStringLiteral("payload"), candidate.toPayload()}};
}

QList<ScheduledNotificationEntry> OstrelNotificationService::planSchedule(QList<OstrelNotificationCandidate> candidates,
    const QList<qint64>& windows, const NotificationHistory& history,
    const OstrelNotificationPersonalizationProfile& profile)
{
    // Seeded from today's history, so nudges already sent use up the same categories, signatures
    // and slots.
    QSet<QString> usedCategories = history.dailyCategories;
    QSet<QString> usedSignatures = history.signatures();
    int ordinarySlots = std::max(0, NotificationHistory::kLaneCap - history.dailyCount);
    int connectedSlots = std::max(0, NotificationHistory::kLaneCap - history.connectedAccessDailyCount);
    const int budget = NotificationHistory::kTotalCap - history.totalCount();
    sortByPriority(candidates);

    QList<ScheduledNotificationEntry> entries;
    for (const OstrelNotificationCandidate& c : candidates) {
        const qsizetype n = entries.size();
        // The n-th entry placed takes the n-th window, so a skipped candidate uses no window.
        // Example: windows at 9:30, 14:30 and 17:30 with a budget of two give two entries, at 9:30
        // and 14:30.
        if (n >= budget || n >= windows.size()) break;
        if (usedSignatures.contains(c.signature)) continue;
        const bool connected = c.isConnectedAccessLane();
        if ((connected ? connectedSlots : ordinarySlots) <= 0) continue;
        // Only the ordinary lane allows one entry per category; connected-access candidates are
        // limited by their own slots and signatures.
        if (!connected && usedCategories.contains(c.category)) continue;
        const qint64 window = windows[n];
        // Tested against the window this candidate would take; a brain game skipped here is not
        // retried for a later window in this run.
        if (c.category == QLatin1String("recovery") && c.target == QLatin1String("discover")
            && NudgeCandidates::shouldSuppressBrainGamesForProfile(profile.localNow(window)))
            continue;
        entries << scheduledEntry(c, window);
        if (connected) {
            --connectedSlots;
        } else {
            --ordinarySlots;
            usedCategories.insert(c.category);
        }
        usedSignatures.insert(c.signature);
    }
    return entries;
}

QCoro::Task<> OstrelNotificationService::refreshScheduledNotifications(QString trigger)
{
    ServiceState& s = state();
    if (s.refreshing) {
        // Overlapping schedule and cancel calls could leave tasks behind that no stored schedule names.
        if (!s.followUp) s.followUp.emplace();
        s.followUpTrigger = trigger;
        // Copied because the running call resets followUp before completing it. A waiter resumes
        // only when a run that began after its request has finished.
        const Async::Completer<bool> served = *s.followUp;
        co_await served.future();
        co_return;
    }
    s.refreshing = true;
    co_await runRefreshLogged(trigger);
    // Each pass takes the waiting batch and its latest trigger and clears followUp before running,
    // so requests arriving during that run form the next batch.
    while (state().followUp) {
        Async::Completer<bool> batch = *state().followUp;
        const QString followUpTrigger = state().followUpTrigger;
        state().followUp.reset();
        co_await runRefreshLogged(followUpTrigger);
        batch.complete(true);
    }
    // Cleared only after the loop, so no second runner starts while follow-ups remain.
    state().refreshing = false;
}

QCoro::Task<std::optional<OstrelNotificationDispatch>> OstrelNotificationService::evaluateAndMaybeNotify()
{
    const bool allowed = co_await SystemController::isNotificationPermissionGranted();
    if (!allowed) co_return std::nullopt;
    PreferenceStore* store = co_await AppPreferences::instance();
    const qint64 now = Clock::instance().nowMs();
    const QString today = todayLocalDateKey(now);
    NotificationHistory history = NotificationHistory::fromPrefs(*store);
    history.resetIfNeeded(today);
    // The cap and duplicate tests see the plan's deliveries through `seen`, while the record
    // persisted below is `history`.
    const NotificationHistory seen = NudgePlan::fromPrefs(*store).addDeliveredTo(history, today, now);
    const OstrelNotificationPreferences preferences = OstrelNotificationPreferences::fromPrefs(*store);

    if (seen.totalCount() >= NotificationHistory::kTotalCap) co_return std::nullopt;
    // Read on the device's local clock, not on the profile's clock that scheduledWindows uses.
    if (preferences.isInQuietHours(CalendarTime::localDateTime(now))) co_return std::nullopt;
    // A zero lastSentAtMs skips this test. Otherwise a send at 10:00 blocks another until 14:00.
    if (history.lastSentAtMs > 0 && now - history.lastSentAtMs < kImmediateSpacingMs) co_return std::nullopt;

    QList<OstrelNotificationCandidate> candidates = co_await buildCandidates(preferences);
    const QSet<QString> signatures = seen.signatures();
    candidates.removeIf([&](const OstrelNotificationCandidate& c) {
        return signatures.contains(c.signature) || !seen.hasBudgetFor(c) || !seen.allowsCategory(c);
    });
    if (candidates.isEmpty()) co_return std::nullopt;
    sortByPriority(candidates);
    const OstrelNotificationCandidate chosen = candidates.first();

    // A refused show returns without recording, so the same candidate can be tried on a later
    // call.
    const bool shown = co_await SystemController::showOstrelNotification(chosen.title, chosen.body, chosen.toPayload());
    if (!shown) co_return std::nullopt;
    // Uses a fresh clock reading, since the awaits above take time; the backend report runs
    // detached and is not awaited.
    history.record(chosen, Clock::instance().nowMs());
    history.persist(*store);
    Async::runDetached(sendEvent(deliveredEvent(chosen)));
    if (chosen.reward) co_await EarlyRewardService::markNotificationSent(*chosen.reward);
    co_return OstrelNotificationDispatch{};
}

QCoro::Task<> OstrelNotificationService::recordOpenedNotification(NotificationPayload payload)
{
    co_await sendEvent(openedEvent(payload));
}

QJsonObject OstrelNotificationService::deliveredEvent(const OstrelNotificationCandidate& candidate)
{
    return QJsonObject{{QStringLiteral("category"), candidate.category},
        {QStringLiteral("signature"), candidate.signature}, {QStringLiteral("target"), candidate.target},
        {QStringLiteral("action"), QStringLiteral("delivered")}, {QStringLiteral("payload"), candidate.payload}};
}

QJsonObject OstrelNotificationService::openedEvent(const NotificationPayload& payload)
{
    const QJsonValue target = payload.value(QStringLiteral("target"));
    return QJsonObject{{QStringLiteral("category"), JsonRead::textForm(payload.value(QStringLiteral("kind")))},
        {QStringLiteral("signature"), JsonRead::textForm(payload.value(QStringLiteral("signature")))},
        {QStringLiteral("target"),
            target.isUndefined() || target.isNull() ? QStringLiteral("home") : JsonRead::textForm(target)},
        {QStringLiteral("action"), QStringLiteral("opened")}, {QStringLiteral("payload"), payload}};
}

void OstrelNotificationService::resetForTests()
{
    ServiceState& s = state();
    s.handedOver.reset();
    // Completing the pending follow-up resumes any callers waiting on it before the state is
    // cleared.
    if (s.followUp) s.followUp->complete(true);
    s.followUp.reset();
    s.refreshing = false;
}

} // namespace ostrel
