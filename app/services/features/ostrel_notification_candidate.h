#pragma once

#include "services/features/early_reward_service.h"
#include "services/features/ostrel_notification_personalization_profile.h"
#include "services/features/ostrel_notification_preferences.h"
#include "services/platform/system_records.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace ostrel {

// Where the person stands with the program: new (the first week), daily, or drifting away.
enum class LifecycleStage { newUser, dailyUser, oldUser };

// The facts one candidate build works from, read fresh for every build.
struct NotificationContext {
    bool onboardingCompleted = false;
    int daysSinceFirstLaunch = 0;
    int focusMinutesToday = 0; // 0..1440
    int deviceMinutesToday = 0; // 0..1440
    int streakCount = 0; // 0..365
    int gameTotalStars = 0; // 0..100000
    int gameTotalPoints = 0; // 0..1000000
    bool playedGameToday = false;
    int daysSinceLastGame = 365;
    bool signedIn = false;
    bool heavyUse = false;
    QString todayKey;
    LifecycleStage stage = LifecycleStage::newUser;
    bool hasAccountUid = false;
    QString personaTone;

    static QCoro::Task<NotificationContext> load();
    static LifecycleStage stageFor(
        int daysSinceFirstLaunch, int focusMinutesToday, bool playedGameToday, int daysSinceLastGame);
    // The rounded daily average of a usage baseline ("total_minutes" over "days", 30 days when missing).
    static int baselineDailyAverage(const QJsonObject& baseline);
};

// One nudge that could be sent now, worded and ranked.
struct OstrelNotificationCandidate {
    QString category; // "drift", "recovery", "reinforcement" or "connected_access"
    QString signature; // the nudge's identity for the day
    QString title;
    QString body;
    QString target; // "reward", "home", "stats", "discover" or "connected_access"
    int priority = 0; // 1..100, higher first
    QJsonObject payload; // extra entries of the payload ("surface", …)
    std::optional<EarlyRewardSnapshot> reward;

    bool isConnectedAccessLane() const { return category == QLatin1String("connected_access"); }
    // "kind", "target", "signature", the extra entries and, for the early reward, "reward".
    NotificationPayload toPayload() const;
    bool operator==(const OstrelNotificationCandidate&) const = default;
};

// The candidate builders and the rules they share. Each builder answers nothing when its category is
// off or its conditions do not hold.
namespace NudgeCandidates {

std::optional<OstrelNotificationTone> personaPreferredTone(const QString& persona);
OstrelNotificationTone resolveEffectiveTone(const OstrelNotificationPreferences& preferences,
    const NotificationContext& context, const OstrelNotificationPersonalizationProfile& profile,
    const QDateTime& localNow);
// +6 inside the work window, else 0.
int nudgePriorityAdjustment(const OstrelNotificationPersonalizationProfile& profile, const QDateTime& localNow);

std::optional<OstrelNotificationCandidate> buildReturnToOstrelCandidate(
    const OstrelNotificationPreferences& preferences, const NotificationContext& context, OstrelNotificationTone tone,
    int adjustment);
std::optional<OstrelNotificationCandidate> buildIntentionalUseCandidate(
    const OstrelNotificationPreferences& preferences, const NotificationContext& context, OstrelNotificationTone tone,
    int adjustment);
std::optional<OstrelNotificationCandidate> buildProgressCandidate(const OstrelNotificationPreferences& preferences,
    const NotificationContext& context, OstrelNotificationTone tone, int adjustment);
bool shouldSuppressBrainGamesForProfile(const QDateTime& localNow);
std::optional<OstrelNotificationCandidate> buildBrainGamesCandidate(const OstrelNotificationPreferences& preferences,
    const NotificationContext& context, OstrelNotificationTone tone, int adjustment, const QDateTime& localNow);

// The early-reward nudge for a card that is due and not yet nudged.
OstrelNotificationCandidate earlyRewardCandidateFor(const EarlyRewardSnapshot& card, OstrelNotificationTone tone);
QCoro::Task<std::optional<OstrelNotificationCandidate>> buildEarlyRewardCandidate(
    OstrelNotificationPreferences preferences, OstrelNotificationTone tone);
QString toneAdjustedEarlyRewardTitle(const QString& title, OstrelNotificationTone tone);
QString toneAdjustedEarlyRewardBody(const QString& body, OstrelNotificationTone tone);
// The first sentence of the first non-empty line (the full stop kept), or the trimmed text.
QString toSingleSentence(const QString& text);

// The parent's nudge from the backend's alerts reply; none without an allowed alert naming a child.
std::optional<OstrelNotificationCandidate> connectedAccessCandidateFor(const QJsonObject& alertsReply,
    const OstrelNotificationPreferences& preferences, const QString& todayKey, OstrelNotificationTone tone);
QCoro::Task<std::optional<OstrelNotificationCandidate>> buildConnectedAccessCandidate(
    OstrelNotificationPreferences preferences, NotificationContext context, OstrelNotificationTone tone);

} // namespace NudgeCandidates

} // namespace ostrel
