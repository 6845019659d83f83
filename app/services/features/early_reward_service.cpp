/*
 * Decides whether one of two early progress cards is due, and builds it from local figures only.
 * getEligibleReward passes several gates: onboarding is done, a first launch time is stored, usage
 * access is granted, and the time elapsed since the first launch is positive. loadRewardData then
 * gathers the goal, today's visible focus, the sessions, today's total and the baseline average.
 * buildDay1Reward or buildHour3Reward turns those figures into translated texts and a signature.
 * Per-stage timestamps in the preference store, written by markShown and markNotificationSent,
 * keep a shown card from being offered again.
 */
#include "services/features/early_reward_service.h"

#include "core/app_preferences.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/saturating.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "services/features/usage_baseline_store.h"
#include "services/stores/local_session_db.h"
#include "services/system_controller.h"

#include <QHash>
#include <algorithm>
#include <limits>
#include <cmath>

namespace ostrel {

namespace {

// Milliseconds in an hour; the reward windows in getEligibleReward are counted in these.
constexpr qint64 kHourMs = 3'600'000;
// Minutes in a day; clampDay holds every minute figure in this file inside 0..1440.
constexpr int kRewardDayMinutesCap = 1440;

// Stage names; each also begins the card's signature and selects the preference keys in shownKey
// and notifiedKey.
const QString kStageHour3 = QStringLiteral("hour3");
const QString kStageDay1 = QStringLiteral("day1");

// For example, -5 becomes 0 and 2000 becomes 1440.
int clampDay(qint64 minutes)
{
    return static_cast<int>(std::clamp<qint64>(minutes, 0, kRewardDayMinutesCap));
}

// Fills the {count} placeholder of a translated text.
QString withCount(const char* key, int count)
{
    return AppI18n::tf(QLatin1String(key), {{QStringLiteral("count"), QString::number(count)}});
}

// Fills the {value} placeholder of a translated text, usually with a formatMinutes string.
QString withValue(const char* key, const QString& value)
{
    return AppI18n::tf(QLatin1String(key), {{QStringLiteral("value"), value}});
}

// For example, {"hour3", "25", "2", "140", "180"} becomes "hour3:25:2:140:180".
QString joined(std::initializer_list<QString> parts)
{
    return QStringList(parts).join(QLatin1Char(':'));
}

// Any stage other than "day1", including an unknown one, maps to the three-hour key.
const PrefKey<qint64>& shownKey(const QString& stage)
{
    return stage == kStageDay1 ? Prefs::earlyRewardDay1ShownAtMs : Prefs::earlyRewardHour3ShownAtMs;
}

const PrefKey<qint64>& notifiedKey(const QString& stage)
{
    return stage == kStageDay1 ? Prefs::earlyRewardDay1NotifiedAtMs : Prefs::earlyRewardHour3NotifiedAtMs;
}

} // namespace

// Reads the same keys that toJson writes, so a card survives a round trip through JSON.
EarlyRewardSnapshot EarlyRewardSnapshot::fromJson(const QJsonObject& json)
{
    auto text = [&json](const char* key) { return JsonRead::textForm(json.value(QLatin1String(key))); };
    return EarlyRewardSnapshot{
        .stage = text("stage"),
        .title = text("title"),
        .headline = text("headline"),
        .metricValue = text("metric_value"),
        .metricLabel = text("metric_label"),
        .detail = text("detail"),
        .proof = text("proof"),
        .primaryActionLabel = text("primary_action_label"),
        .dismissActionLabel = text("dismiss_action_label"),
        .notificationTitle = text("notification_title"),
        .notificationBody = text("notification_body"),
        .signature = text("signature"),
    };
}

QJsonObject EarlyRewardSnapshot::toJson() const
{
    return QJsonObject{
        {QStringLiteral("stage"), stage},
        {QStringLiteral("title"), title},
        {QStringLiteral("headline"), headline},
        {QStringLiteral("metric_value"), metricValue},
        {QStringLiteral("metric_label"), metricLabel},
        {QStringLiteral("detail"), detail},
        {QStringLiteral("proof"), proof},
        {QStringLiteral("primary_action_label"), primaryActionLabel},
        {QStringLiteral("dismiss_action_label"), dismissActionLabel},
        {QStringLiteral("notification_title"), notificationTitle},
        {QStringLiteral("notification_body"), notificationBody},
        {QStringLiteral("signature"), signature},
    };
}

// Clamping comes first, so 3000 gives "24h" and -10 gives "0 min".
QString EarlyRewardService::formatMinutes(qint64 minutes)
{
    const int m = clampDay(minutes);
    if (m < 60) return QString::number(m) + QStringLiteral(" min");
    if (m % 60 == 0) return QString::number(m / 60) + QLatin1Char('h');
    return QString::number(m / 60) + QStringLiteral("h ") + QString::number(m % 60) + QLatin1Char('m');
}

// A non-numeric "minutes" value counts as 0, so that row is dropped. Rows that share a name are
// all kept; visibleFocusMinutesForToday merges them.
QList<QJsonObject> EarlyRewardService::normalizeUsageApps(const QJsonArray& rows)
{
    QList<QJsonObject> out;
    for (const QJsonValue& row : rows) {
        if (!row.isObject()) continue;
        const QJsonObject app = row.toObject();
        const QJsonValue minutesValue = app.value(QStringLiteral("minutes"));
        const qint64 minutes = minutesValue.isDouble() ? JsonRead::statsInt(minutesValue) : 0;
        if (minutes <= 0) continue;
        out.append(QJsonObject{{QStringLiteral("name"), JsonRead::textForm(app.value(QStringLiteral("name")))},
            {QStringLiteral("minutes"), minutes}});
    }
    return out;
}

// Names are compared trimmed and lowercased. For example, focus rows "Docs" 50 and "docs " 20 with
// a usage row "docs" 40 give min(70, 40) = 40. A focus-only "notes" 30 then adds 30, for a total
// of 70.
int EarlyRewardService::visibleFocusMinutesForToday(const QJsonObject& usageSummary, const QJsonObject& dailyStats)
{
    const QList<QJsonObject> focusRows = normalizeUsageApps(dailyStats.value(QStringLiteral("top_apps")).toArray());
    const QList<QJsonObject> usageRows = normalizeUsageApps(usageSummary.value(QStringLiteral("top_apps")).toArray());

    auto nameOf
        = [](const QJsonObject& row) { return row.value(QStringLiteral("name")).toString().trimmed().toLower(); };
    QHash<QString, qint64> focusByName;
    QStringList focusOrder;
    for (const QJsonObject& row : focusRows) {
        const QString name = nameOf(row);
        if (name.isEmpty()) continue;
        if (!focusByName.contains(name)) focusOrder.append(name);
        // Focus rows with the same name are summed before the usage cap is applied.
        focusByName[name] += row.value(QStringLiteral("minutes")).toInteger();
    }

    qint64 total = 0;
    QSet<QString> seenUsage;
    for (const QJsonObject& row : usageRows) {
        const QString name = nameOf(row);
        // Only the first usage row for each name counts; later duplicates are ignored.
        if (name.isEmpty() || seenUsage.contains(name)) continue;
        seenUsage.insert(name);
        const qint64 usage = clampDay(row.value(QStringLiteral("minutes")).toInteger());
        // A usage app with no focus row adds 0, because value() returns 0 for a missing name.
        total += std::clamp<qint64>(focusByName.value(name), 0, usage);
    }
    // Focus apps with no usage row have no usage to cap them, so only the one-day clamp limits
    // them.
    for (const QString& name : focusOrder) {
        if (seenUsage.contains(name)) continue;
        const qint64 focus = focusByName.value(name);
        if (focus > 0) total += clampDay(focus);
    }
    return clampDay(total);
}

std::optional<EarlyRewardSnapshot> EarlyRewardService::buildHour3Reward(const EarlyRewardData& data)
{
    const int f = data.visibleFocusMinutes;
    const int s = data.completedSessions;
    const bool w = data.withinGoal;
    // Returns nothing only when all three fail: focus under 10 minutes, fewer than 2 sessions and
    // over the goal.
    if (f < 10 && s < 2 && !w) return std::nullopt;

    EarlyRewardSnapshot reward;
    reward.stage = kStageHour3;
    // Under 10 focus minutes, the session count is the headline figure; otherwise the focus time
    // is.
    if (f < 10) {
        reward.metricValue = QString::number(s);
        reward.metricLabel = t("early_reward_hour3_metric_sessions");
    } else {
        reward.metricValue = formatMinutes(f);
        reward.metricLabel = t("early_reward_hour3_metric_focus");
    }
    // For example, f = 5, s = 3 and w = false skip both branches above, so the detail names 5
    // minutes of focus.
    if (f >= 10 && s >= 2)
        reward.detail = withCount("early_reward_detail_sessions", s);
    else if (w)
        reward.detail = t("early_reward_detail_under_goal");
    else
        reward.detail = withValue("early_reward_detail_focus", formatMinutes(f));
    reward.proof = w ? t("early_reward_proof_under_goal") : t("early_reward_proof_interrupt_scroll");
    reward.title = t("early_reward_hour3_title");
    reward.headline = t("early_reward_hour3_headline");
    reward.primaryActionLabel = t("early_reward_primary_cta");
    reward.dismissActionLabel = t("early_reward_secondary_cta");
    reward.notificationTitle = t("early_reward_notification_hour3_title");
    reward.notificationBody = f < 10 ? withCount("early_reward_notification_hour3_body_sessions", s)
                                     : withValue("early_reward_notification_hour3_body_focus", formatMinutes(f));
    // The notification candidate reuses this signature, so a change in any figure makes a card
    // that the daily history treats as new.
    reward.signature = joined({kStageHour3, QString::number(f), QString::number(s), QString::number(data.totalMinutes),
        QString::number(data.goalMinutes)});
    return reward;
}

std::optional<EarlyRewardSnapshot> EarlyRewardService::buildDay1Reward(const EarlyRewardData& data)
{
    const int f = data.visibleFocusMinutes;
    const int s = data.completedSessions;
    const bool w = data.withinGoal;
    // Minutes below the baseline; without a baseline there is nothing to be below, which counts as small.
    const int below = data.baselineDailyAverage
        ? Saturating::toInt(Saturating::sub(*data.baselineDailyAverage, data.totalMinutes))
        : 0;
    const bool belowIsSmall = !data.baselineDailyAverage || below < 15;
    if (belowIsSmall && f < 30 && s < 3 && !w) return std::nullopt;

    EarlyRewardSnapshot reward;
    reward.stage = kStageDay1;
    // For example, baseline 200 and total 150 give below = 50, which is not small, so the metric
    // is "50 min" against the baseline. Baseline 160 gives 10, which is small. With 40 focus
    // minutes the metric is focus. With 20 and a goal of 180, it is the remaining buffer of 180 -
    // 150 = 30 minutes.
    if (belowIsSmall && f < 30) {
        reward.metricValue = formatMinutes(
            Saturating::toInt(std::max<qint64>(0, Saturating::sub(data.goalMinutes, data.totalMinutes))));
        reward.metricLabel = t("early_reward_day1_metric_goal_buffer");
    } else if (belowIsSmall) {
        reward.metricValue = formatMinutes(f);
        reward.metricLabel = t("early_reward_day1_metric_focus");
    } else {
        reward.metricValue = formatMinutes(below);
        reward.metricLabel = t("early_reward_day1_metric_baseline");
    }
    // Three or more sessions switch the detail from focus time to the session count.
    reward.detail = s < 3 ? withValue("early_reward_detail_focus", formatMinutes(f))
                          : withCount("early_reward_detail_sessions", s);
    reward.proof = w ? t("early_reward_day1_proof_under_goal") : t("early_reward_day1_proof_generic");
    reward.title = t("early_reward_day1_title");
    reward.headline = t("early_reward_day1_headline");
    reward.primaryActionLabel = t("early_reward_primary_cta");
    reward.dismissActionLabel = t("early_reward_secondary_cta");
    reward.notificationTitle = t("early_reward_notification_day1_title");
    reward.notificationBody = belowIsSmall
        ? withValue("early_reward_notification_day1_body_focus", formatMinutes(f))
        : withValue("early_reward_notification_day1_body_baseline", formatMinutes(below));
    reward.signature = joined({kStageDay1, QString::number(f), QString::number(s), QString::number(data.totalMinutes),
        QString::number(data.goalMinutes), QString::number(data.baselineDailyAverage.value_or(0))});
    return reward;
}

QCoro::Task<EarlyRewardData> EarlyRewardService::loadRewardData(qint64 firstLaunchAtMs)
{
    EarlyRewardData data;
    const qint64 storedGoal = co_await AppPreferences::value(Prefs::dailyGoalMinutes);
    // A stored goal of 0 or less becomes 1, and anything above a day becomes 1440.
    data.goalMinutes = static_cast<int>(std::clamp<qint64>(storedGoal, 1, kRewardDayMinutesCap));
    const UsageSummary usage = co_await UsageBaselineStore::readUsageSummary(1);
    const QJsonObject daily = co_await LocalSessionDb::dailyStats();
    data.visibleFocusMinutes = visibleFocusMinutesForToday(usage, daily);
    // Sessions are counted from the first launch, not just today.
    data.completedSessions = co_await LocalSessionDb::completedSessionsCountSince(firstLaunchAtMs);
    data.totalMinutes = Saturating::toInt(JsonRead::statsInt(usage.value(QStringLiteral("total_minutes"))));
    // Reaching the goal exactly still counts as within it.
    data.withinGoal = data.totalMinutes <= data.goalMinutes;
    const std::optional<QJsonObject> baseline = co_await UsageBaselineStore::baselineSummary();
    if (baseline) {
        // A missing "days" value reads as 30, and 0 or less becomes 1, so the division below never
        // divides by zero. For example, 4500 minutes over 30 days gives 150.
        const qint64 days = std::max<qint64>(1, baseline->value(QStringLiteral("days")).toInteger(30));
        const double total = static_cast<double>(baseline->value(QStringLiteral("total_minutes")).toInteger());
        // Held inside int's range before rounding: a stored total can be anything.
        const double average = std::clamp(total / static_cast<double>(days), double(std::numeric_limits<int>::min()),
            double(std::numeric_limits<int>::max()));
        data.baselineDailyAverage = static_cast<int>(std::lround(average));
    }
    co_return data;
}

QCoro::Task<std::optional<EarlyRewardSnapshot>> EarlyRewardService::getEligibleReward()
{
    const bool onboarded = co_await AppPreferences::onboardingCompleted();
    if (!onboarded) co_return std::nullopt;
    const qint64 firstLaunch = co_await AppPreferences::firstAppLaunchAtMs();
    if (firstLaunch <= 0) co_return std::nullopt;
    const bool permitted = co_await SystemController::hasUsageAccessPermission();
    if (!permitted) co_return std::nullopt;
    const qint64 elapsed = Clock::instance().nowMs() - firstLaunch;
    // Also catches a clock that reads earlier than the stored first launch.
    if (elapsed <= 0) co_return std::nullopt;

    const EarlyRewardData data = co_await loadRewardData(firstLaunch);
    PreferenceStore* store = co_await AppPreferences::instance();
    // Day1 is offered from 24 up to 48 hours after the first launch, and only while its shown
    // stamp is unset.
    if (store->value(Prefs::earlyRewardDay1ShownAtMs) < 1 && elapsed >= 24 * kHourMs && elapsed < 48 * kHourMs) {
        // The two windows do not overlap, so when day1 builds nothing here, the hour3 check below
        // cannot match either.
        if (std::optional<EarlyRewardSnapshot> reward = buildDay1Reward(data)) co_return reward;
    }
    // From 18 to 24 hours and from 48 hours on, no card is offered.
    if (store->value(Prefs::earlyRewardHour3ShownAtMs) < 1 && elapsed >= 3 * kHourMs && elapsed < 18 * kHourMs) {
        co_return buildHour3Reward(data);
    }
    co_return std::nullopt;
}

QCoro::Task<> EarlyRewardService::markShown(EarlyRewardSnapshot reward)
{
    PreferenceStore* store = co_await AppPreferences::instance();
    store->set(shownKey(reward.stage), Clock::instance().nowMs());
    // The pending payload is removed whichever stage was shown.
    store->remove(Prefs::earlyRewardPendingPayloadJson);
}

QCoro::Task<bool> EarlyRewardService::wasNotificationSent(QString stage)
{
    // Any positive stamp counts as sent.
    co_return co_await AppPreferences::value(notifiedKey(stage)) > 0;
}

QCoro::Task<> EarlyRewardService::markNotificationSent(EarlyRewardSnapshot reward)
{
    co_await AppPreferences::set(notifiedKey(reward.stage), Clock::instance().nowMs());
}

} // namespace ostrel
