/*
 * Builds the nudges the app may send and the context they are judged by. NotificationContext::load
 * gathers today's figures from preferences, the usage summary, the sign-in state and the baseline.
 * resolveEffectiveTone picks one tone, and each builder checks its category switch and its own
 * condition. Each builder returns a candidate with a category, a target screen, a signature, texts
 * and a priority, or nothing. Signatures join the date key with the figures that triggered the
 * nudge, which lets NotificationHistory refuse a repeat within the day. The early reward and
 * connected access builders are coroutines that turn any exception into nothing.
 */
#include "services/features/ostrel_notification_candidate.h"

#include "core/app_preferences.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "core/saturating.h"
#include "l10n/app_i18n.h"
#include "services/backend/device_auth.h"
#include "services/features/usage_baseline_store.h"
#include "services/ostrel_api.h"
#include "services/system_controller.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

// Written by the tools hub and the games; read here.
const PrefKey<QString> kLifeVsDeviceTodayDate{"life_vs_device_today_date"};
// A missing value reads as 0 for each of these keys.
const PrefKey<qint64> kLifeVsDeviceTodayMinutes{"life_vs_device_today_minutes", 0};
const PrefKey<qint64> kToolsHubStreakCount{"tools_hub_streak_count", 0};
const PrefKey<qint64> kGameTotalStars{"game_total_stars", 0};
const PrefKey<qint64> kGameTotalPoints{"game_total_points", 0};
const PrefKey<qint64> kGameProgressUpdatedAtMs{"game_progress_updated_at_ms", 0};

// Whole days are counted by integer division by this value, so 47 hours count as 1 day.
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

const QString kDrift = QStringLiteral("drift");
const QString kRecovery = QStringLiteral("recovery");
const QString kReinforcement = QStringLiteral("reinforcement");
// Serves as both the category and the target of connected-access nudges.
const QString kConnectedAccessLane = QStringLiteral("connected_access");

int clampInt(qint64 value, int low, int high)
{
    return static_cast<int>(std::clamp<qint64>(value, low, high));
}

QString t(const QString& key)
{
    return AppI18n::t(key);
}

// "notification_<kind>_<part>_<tone>".
QString tonedText(const char* kind, const char* part, OstrelNotificationTone tone)
{
    // For example, kind "return" and part "title" give "notification_return_title_" followed by
    // the wire text of the tone.
    return t(QStringLiteral("notification_%1_%2_%3")
                 .arg(QLatin1String(kind), QLatin1String(part), NotificationWire::tone(tone)));
}

OstrelNotificationCandidate candidate(const QString& category, const QString& target, const QString& signature,
    const QString& title, const QString& body, int priority)
{
    OstrelNotificationCandidate c;
    c.category = category;
    c.target = target;
    c.signature = signature;
    c.title = title;
    c.body = body;
    c.priority = priority;
    // The payload always repeats the target as "surface"; builders may add further keys
    // afterwards.
    c.payload.insert(QStringLiteral("surface"), target);
    return c;
}

// The issue keys each connected-access mode lets through.
QStringList allowedConnectedAccessIssueKeys(OstrelConnectedAccessNotificationMode mode)
{
    // For example, safetyOnly lets through only readiness and blocked, milestoneAndWarning lets
    // through all four keys, and any other mode adds extensions only.
    QStringList keys{QStringLiteral("readiness"), QStringLiteral("blocked")};
    if (mode != OstrelConnectedAccessNotificationMode::safetyOnly) keys << QStringLiteral("extensions");
    if (mode == OstrelConnectedAccessNotificationMode::milestoneAndWarning) keys << QStringLiteral("milestones");
    return keys;
}

int connectedAccessAlertRank(const QString& issueKey)
{
    if (issueKey == QLatin1String("readiness")) return 93;
    if (issueKey == QLatin1String("blocked")) return 91;
    if (issueKey == QLatin1String("extensions")) return 88;
    // Only allowed keys reach this function, so 86 falls to milestones.
    return 86;
}

QString connectedAccessSummaryBody(const QStringList& names, const QString& issueKey)
{
    const bool named = issueKey == QLatin1String("readiness") || issueKey == QLatin1String("blocked")
        || issueKey == QLatin1String("extensions");
    const QString suffix = t(
        QStringLiteral("notification_connected_access_%1_suffix").arg(named ? issueKey : QStringLiteral("milestones")));
    // The callers pass at least one name. With five names, the text reads as the first two, then
    // "and 3 more child devices", then the suffix.
    if (names.size() == 1) return names[0] + QLatin1Char(' ') + suffix;
    if (names.size() == 2) return names[0] + QStringLiteral(" and ") + names[1] + QLatin1Char(' ') + suffix;
    return names[0] + QStringLiteral(", ") + names[1] + QStringLiteral(", and ") + QString::number(names.size() - 2)
        + QStringLiteral(" more child devices ") + suffix;
}

QCoro::Task<int> usageSummaryMinutesToday()
{
    const UsageSummary summary = co_await SystemController::getUsageSummary(1);
    // A total outside 0..1440 is clamped to that range.
    co_return clampInt(JsonRead::statsInt(summary.value(QStringLiteral("total_minutes"))), 0, 1440);
}

} // namespace

// --- context

LifecycleStage NotificationContext::stageFor(
    int daysSinceFirstLaunch, int focusMinutesToday, bool playedGameToday, int daysSinceLastGame)
{
    // The first seven days, day 7 included, are always newUser.
    if (daysSinceFirstLaunch <= 7) return LifecycleStage::newUser;
    // For example, on day 10, with no focus, no game today and the last game 5 days ago, the stage
    // is oldUser.
    if (focusMinutesToday < 1 && !playedGameToday && daysSinceLastGame > 3) return LifecycleStage::oldUser;
    return LifecycleStage::dailyUser;
}

int NotificationContext::baselineDailyAverage(const QJsonObject& baseline)
{
    const double total = JsonRead::number(baseline, QStringLiteral("total_minutes"), 0.0);
    // A missing "days" value means 30, and a stored 0 or less becomes 1. For example, 3600 minutes
    // over 30 days give 120.
    const qint64 days = baseline.contains(QStringLiteral("days"))
        ? std::max<qint64>(1, JsonRead::statsInt(baseline.value(QStringLiteral("days"))))
        : 30;
    // A stored total can be any number: the average is held inside the int range.
    return Saturating::toInt(JsonRead::truncatedInt64(std::round(total / double(days))));
}

QCoro::Task<NotificationContext> NotificationContext::load()
{
    PreferenceStore* store = co_await AppPreferences::instance();
    const qint64 now = Clock::instance().nowMs();
    NotificationContext c;
    c.todayKey = CalendarTime::dateKey(now);
    c.onboardingCompleted = store->value(Prefs::onboardingCompleted);
    const qint64 firstLaunch = store->value(Prefs::firstAppLaunchAtMs);
    // With no stored first launch this is 0, which blocks the brain-games nudge.
    c.daysSinceFirstLaunch = firstLaunch > 0 ? static_cast<int>(std::max<qint64>(0, (now - firstLaunch) / kDayMs)) : 0;
    // The stored focus and device minutes count only when their date key is today; otherwise they
    // stay 0.
    if (store->value(Prefs::assistiveTodayFocusDate) == c.todayKey)
        c.focusMinutesToday = clampInt(store->value(Prefs::assistiveTodayFocusMinutes), 0, 1440);
    if (store->value(kLifeVsDeviceTodayDate) == c.todayKey)
        c.deviceMinutesToday = clampInt(store->value(kLifeVsDeviceTodayMinutes), 0, 1440);
    // The live usage summary is asked only when the stored figure is missing or 0.
    if (c.deviceMinutesToday < 1) {
        const int fromUsage = co_await usageSummaryMinutesToday();
        c.deviceMinutesToday = fromUsage;
    }
    c.streakCount = clampInt(store->value(kToolsHubStreakCount), 0, 365);
    c.gameTotalStars = clampInt(store->value(kGameTotalStars), 0, 100'000);
    c.gameTotalPoints = clampInt(store->value(kGameTotalPoints), 0, 1'000'000);
    const qint64 lastGame = store->value(kGameProgressUpdatedAtMs);
    c.playedGameToday = lastGame > 0 && CalendarTime::dateKey(lastGame) == c.todayKey;
    // When no game was ever played, this reads as 365 days, which exceeds the 3-day limit in
    // stageFor.
    c.daysSinceLastGame = lastGame > 0 ? static_cast<int>(std::max<qint64>(0, (now - lastGame) / kDayMs)) : 365;
    c.signedIn = co_await UserAuthStore::isSignedIn();
    const std::optional<QJsonObject> baseline = co_await UsageBaselineStore::baselineSummary();
    // For example, a baseline average of 60 and 110 device minutes count as heavy use, because 110
    // >= 60 + 45.
    c.heavyUse = c.deviceMinutesToday >= 120
        || (baseline && c.deviceMinutesToday >= qint64(baselineDailyAverage(*baseline)) + 45);
    c.stage = stageFor(c.daysSinceFirstLaunch, c.focusMinutesToday, c.playedGameToday, c.daysSinceLastGame);
    const std::optional<QString> uid = co_await AppPreferences::userFirebaseUid();
    // A blank uid counts as no account, which turns off the connected-access nudge.
    c.hasAccountUid = uid && !uid->trimmed().isEmpty();
    c.personaTone = store->value(Prefs::personaTone);
    co_return c;
}

// --- candidate

NotificationPayload OstrelNotificationCandidate::toPayload() const
{
    NotificationPayload out{{QStringLiteral("kind"), category}, {QStringLiteral("target"), target},
        {QStringLiteral("signature"), signature}};
    // QJsonObject::insert replaces an existing key, so a payload key named "kind", "target" or
    // "signature" overrides the fixed value, and "reward" is written last.
    for (auto it = payload.begin(); it != payload.end(); ++it) out.insert(it.key(), it.value());
    if (reward) out.insert(QStringLiteral("reward"), reward->toJson());
    return out;
}

namespace NudgeCandidates {

std::optional<OstrelNotificationTone> personaPreferredTone(const QString& persona)
{
    // Names are compared trimmed and lowercased; an unknown persona defers to the rules in
    // resolveEffectiveTone.
    const QString p = persona.trimmed().toLower();
    if (p == QLatin1String("warrior") || p == QLatin1String("yodha")) return OstrelNotificationTone::direct;
    if (p == QLatin1String("calm") || p == QLatin1String("sanyam")) return OstrelNotificationTone::minimal;
    if (p == QLatin1String("coach") || p == QLatin1String("guru")) return OstrelNotificationTone::supportive;
    return std::nullopt;
}

OstrelNotificationTone resolveEffectiveTone(const OstrelNotificationPreferences& preferences,
    const NotificationContext& context, const OstrelNotificationPersonalizationProfile& profile,
    const QDateTime& localNow)
{
    // The first rule that matches wins. For example, heavy use with 10 focus minutes gives direct,
    // even for a healthcare profile.
    if (preferences.toneStrategy == OstrelNotificationToneStrategy::manual) return preferences.tone;
    if (const auto persona = personaPreferredTone(context.personaTone)) return *persona;
    if (context.heavyUse && context.focusMinutesToday < 20) return OstrelNotificationTone::direct;
    if (profile.profession == QLatin1String("healthcare") || profile.profession == QLatin1String("service"))
        return OstrelNotificationTone::minimal;
    if (profile.shiftType == QLatin1String("night")) return OstrelNotificationTone::minimal;
    if (profile.ageBand == QLatin1String("teen") || profile.ageBand == QLatin1String("young_adult"))
        return OstrelNotificationTone::supportive;
    if (profile.isWithinWorkWindow(localNow)
        && (profile.profession == QLatin1String("corporate") || profile.profession == QLatin1String("entrepreneur")))
        return OstrelNotificationTone::minimal;
    return OstrelNotificationTone::supportive;
}

int nudgePriorityAdjustment(const OstrelNotificationPersonalizationProfile& profile, const QDateTime& localNow)
{
    // Inside the work window, every nudge that takes this adjustment gains 6 priority points.
    return profile.isWithinWorkWindow(localNow) ? 6 : 0;
}

std::optional<OstrelNotificationCandidate> buildReturnToOstrelCandidate(
    const OstrelNotificationPreferences& preferences, const NotificationContext& context, OstrelNotificationTone tone,
    int adjustment)
{
    if (!preferences.isCategoryEnabled(kDrift) || context.signedIn) return std::nullopt;
    // Needs at least 60 device minutes today or at least 2 days since the first launch.
    if (context.deviceMinutesToday < 60 && context.daysSinceFirstLaunch < 2) return std::nullopt;
    // The signature changes each day, so this nudge can come at most once a day.
    return candidate(kDrift, QStringLiteral("home"),
        QStringLiteral("return_%1_%2").arg(context.todayKey).arg(context.daysSinceFirstLaunch),
        tonedText("return", "title", tone), tonedText("return", "body", tone), 84 + adjustment);
}

std::optional<OstrelNotificationCandidate> buildIntentionalUseCandidate(
    const OstrelNotificationPreferences& preferences, const NotificationContext& context, OstrelNotificationTone tone,
    int adjustment)
{
    if (!preferences.isCategoryEnabled(kDrift)) return std::nullopt;
    if (!context.heavyUse || context.focusMinutesToday >= 20) return std::nullopt;
    // The device minutes are part of the signature, so a later figure on the same day makes a new
    // signature.
    return candidate(kDrift, QStringLiteral("home"),
        QStringLiteral("intentional_%1_%2").arg(context.todayKey).arg(context.deviceMinutesToday),
        tonedText("intentional", "title", tone), tonedText("intentional", "body", tone),
        (context.signedIn ? 76 : 72) + adjustment);
}

std::optional<OstrelNotificationCandidate> buildProgressCandidate(const OstrelNotificationPreferences& preferences,
    const NotificationContext& context, OstrelNotificationTone tone, int adjustment)
{
    if (!preferences.isCategoryEnabled(kReinforcement)) return std::nullopt;
    const bool focused = context.focusMinutesToday >= 20;
    // Needs 20 focus minutes or any streak, points or stars.
    if (!focused && context.streakCount <= 0 && context.gameTotalPoints <= 0 && context.gameTotalStars <= 0)
        return std::nullopt;
    QString body;
    // The minimal tone uses one fixed text, whatever the figures.
    if (tone == OstrelNotificationTone::minimal) {
        body = t(QStringLiteral("notification_progress_body_minimal"));
    } else {
        const QString stem = tone == OstrelNotificationTone::direct
            ? QStringLiteral("notification_progress_body_direct")
            : QStringLiteral("notification_progress_body_supportive");
        body = focused ? AppI18n::tf(stem + QStringLiteral("_focus"),
                   {{QStringLiteral("minutes"), QString::number(context.focusMinutesToday)}})
                       : t(stem + QStringLiteral("_generic"));
    }
    return candidate(kReinforcement, QStringLiteral("stats"),
        QStringLiteral("progress_%1_%2_%3").arg(context.todayKey).arg(context.streakCount).arg(context.gameTotalPoints),
        t(QStringLiteral("notification_progress_title")), body, 68 + adjustment);
}

bool shouldSuppressBrainGamesForProfile(const QDateTime& localNow)
{
    // Brain-games nudges never go out before noon local time.
    return localNow.time().hour() < 12;
}

std::optional<OstrelNotificationCandidate> buildBrainGamesCandidate(const OstrelNotificationPreferences& preferences,
    const NotificationContext& context, OstrelNotificationTone tone, int adjustment, const QDateTime& localNow)
{
    if (!preferences.isCategoryEnabled(kRecovery)) return std::nullopt;
    if (!context.onboardingCompleted || context.playedGameToday || context.daysSinceFirstLaunch <= 0)
        return std::nullopt;
    if (shouldSuppressBrainGamesForProfile(localNow)) return std::nullopt;
    QString title = tonedText("brain", "title", tone);
    // Only supportive old users get their own title; every other case keeps the toned title.
    if (tone == OstrelNotificationTone::supportive && context.stage == LifecycleStage::oldUser)
        title = t(QStringLiteral("notification_brain_title_supportive_old"));
    const int base = context.stage == LifecycleStage::newUser ? 64 : 58;
    return candidate(kRecovery, QStringLiteral("discover"),
        QStringLiteral("brain_%1_%2").arg(context.todayKey).arg(context.daysSinceLastGame), title,
        tonedText("brain", "body", tone), base + adjustment);
}

QString toSingleSentence(const QString& text)
{
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
    for (const QString& piece : text.split(lineBreaks)) {
        const QString line = piece.trimmed();
        if (line.isEmpty()) continue;
        // The search starts at index 1, so a period in the first position is not taken as the end
        // of the sentence. For example, "Great work. Keep going." becomes "Great work.", and a
        // line without a period is kept whole.
        const qsizetype stop = line.indexOf(QLatin1Char('.'), 1);
        return stop > 0 ? line.left(stop + 1) : line;
    }
    // Reached only when every line is blank.
    return text.trimmed();
}

QString toneAdjustedEarlyRewardTitle(const QString& title, OstrelNotificationTone tone)
{
    const QString trimmed = title.trimmed();
    // A non-blank card title is kept as is, whatever the tone; the fixed texts below are used only
    // when it is blank.
    if (!trimmed.isEmpty()) return trimmed;
    switch (tone) {
    case OstrelNotificationTone::minimal:
        return QStringLiteral("Reward unlocked");
    case OstrelNotificationTone::direct:
        return QStringLiteral("Focus reward unlocked");
    case OstrelNotificationTone::supportive:
        break;
    }
    return QStringLiteral("You earned a focus reward");
}

QString toneAdjustedEarlyRewardBody(const QString& body, OstrelNotificationTone tone)
{
    const QString trimmed = body.trimmed();
    switch (tone) {
    case OstrelNotificationTone::minimal:
        // The minimal tone keeps only the first sentence.
        return trimmed.isEmpty() ? QStringLiteral("Claim now.") : toSingleSentence(trimmed);
    case OstrelNotificationTone::direct:
        return trimmed.isEmpty() ? QStringLiteral("Claim it now.") : trimmed;
    case OstrelNotificationTone::supportive:
        break;
    }
    // The supportive tone appends a closing sentence, or uses a full fallback text when the body
    // is blank.
    return trimmed.isEmpty() ? QStringLiteral("Nice progress today. Open Ostrel to claim it.")
                             : trimmed + QStringLiteral(" Keep the momentum going.");
}

OstrelNotificationCandidate earlyRewardCandidateFor(const EarlyRewardSnapshot& card, OstrelNotificationTone tone)
{
    OstrelNotificationCandidate c;
    c.category = kReinforcement;
    c.target = QStringLiteral("reward");
    c.signature = card.signature;
    c.title = toneAdjustedEarlyRewardTitle(card.notificationTitle, tone);
    c.body = toneAdjustedEarlyRewardBody(card.notificationBody, tone);
    // This is the highest priority set in this file. Because the category is reinforcement,
    // allowsCategory turns away the progress nudge once this one has counted for the day.
    c.priority = 100;
    c.reward = card;
    return c;
}

QCoro::Task<std::optional<OstrelNotificationCandidate>> buildEarlyRewardCandidate(
    OstrelNotificationPreferences preferences, OstrelNotificationTone tone)
{
    if (!preferences.isCategoryEnabled(kReinforcement)) co_return std::nullopt;
    try {
        const std::optional<EarlyRewardSnapshot> card = co_await EarlyRewardService::getEligibleReward();
        if (!card) co_return std::nullopt;
        // This only checks the stage's sent stamp; it does not set it.
        const bool sent = co_await EarlyRewardService::wasNotificationSent(card->stage);
        if (sent) co_return std::nullopt;
        co_return earlyRewardCandidateFor(*card, tone);
    } catch (...) {
        co_return std::nullopt;
    }
}

std::optional<OstrelNotificationCandidate> connectedAccessCandidateFor(const QJsonObject& alertsReply,
    const OstrelNotificationPreferences& preferences, const QString& todayKey, OstrelNotificationTone tone)
{
    const QStringList allowed = allowedConnectedAccessIssueKeys(preferences.connectedAccessMode);
    std::optional<QJsonObject> best;
    int bestRank = 0;
    for (const QJsonValue& value : JsonRead::array(alertsReply, QStringLiteral("alerts"))) {
        if (!value.isObject()) continue;
        const QJsonObject alert = value.toObject();
        const QString issue = JsonRead::textForm(alert.value(QStringLiteral("issue_key"))).trimmed();
        if (!allowed.contains(issue)) continue;
        const int rank = connectedAccessAlertRank(issue);
        // The highest rank wins, and on a tie the first alert in the reply is kept.
        if (!best || rank > bestRank) {
            best = alert;
            bestRank = rank;
        }
    }
    if (!best) return std::nullopt;
    const QString issue = JsonRead::textForm(best->value(QStringLiteral("issue_key"))).trimmed();
    QStringList names;
    for (const QJsonValue& value : JsonRead::array(*best, QStringLiteral("affected_children"))) {
        const QString name = JsonRead::textForm(value).trimmed();
        if (!name.isEmpty()) names << name;
    }
    // Sorting makes the signature the same whatever order the reply lists the children in.
    std::sort(names.begin(), names.end());
    if (issue.isEmpty() || names.isEmpty()) return std::nullopt;

    const QString summary = connectedAccessSummaryBody(names, issue);
    QString title;
    QString body;
    switch (tone) {
    case OstrelNotificationTone::minimal:
        title = QStringLiteral("Connected Access update");
        body = summary;
        break;
    case OstrelNotificationTone::direct:
        title = QStringLiteral("Action needed for Connected Access");
        body = QStringLiteral("Review now. ") + summary;
        break;
    case OstrelNotificationTone::supportive:
        title = t(QStringLiteral("notification_connected_access_update"));
        body = summary + QStringLiteral(" Open to review together.");
        break;
    }
    OstrelNotificationCandidate c = candidate(kConnectedAccessLane, kConnectedAccessLane,
        QStringLiteral("connected_%1_%2_%3").arg(todayKey, issue, names.join(QLatin1Char('_'))), title, body, bestRank);
    c.payload.insert(QStringLiteral("lane"), kConnectedAccessLane);
    c.payload.insert(QStringLiteral("affected_children"), QJsonArray::fromStringList(names));
    c.payload.insert(QStringLiteral("issue_key"), issue);
    return c;
}

QCoro::Task<std::optional<OstrelNotificationCandidate>> buildConnectedAccessCandidate(
    OstrelNotificationPreferences preferences, NotificationContext context, OstrelNotificationTone tone)
{
    // Needs the category switched on and an account uid.
    if (!preferences.isCategoryEnabled(kConnectedAccessLane) || !context.hasAccountUid) co_return std::nullopt;
    try {
        const OstrelApi api;
        const QJsonObject reply = co_await api.notificationControllerAlerts();
        co_return connectedAccessCandidateFor(reply, preferences, context.todayKey, tone);
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace NudgeCandidates

} // namespace ostrel
