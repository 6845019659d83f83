/*
 * Pure helpers behind the home screen's figures, labels and decisions. They turn usage JSON rows,
 * stored settings and clock values into clamped minute counts, card widths, texts and choices, and
 * keep no state of their own. Most minute figures pass through clampDay, which holds a daily value
 * within [0, kMaxDayMinutes]. JSON fields read through present() treat an absent key and a JSON
 * null alike. Stored lists and maps are parsed leniently: bad JSON, nulls and blank entries are
 * dropped rather than failing.
 */
#include "screens/home/home_logic.h"

#include "config/app_config.h"
#include "core/json_read.h"
#include "core/saturating.h"
#include "l10n/app_i18n.h"
#include "l10n/duration_format.h"
#include "services/features/control_streak.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>

namespace ostrel::HomeLogic {

namespace {

constexpr int kCardGap = 12;
// Below 760 px a single card takes the whole width; from 760 two cards share it with a 12 px gap.
constexpr int kSingleColumnBelow = 760;
constexpr int kMinCardWidth = 220;
constexpr int kMaxCardWidth = 520;

int clampDay(qint64 minutes)
{
    // Negatives become 0, and the narrowing cast happens only after clamping, so a huge value
    // cannot wrap.
    return static_cast<int>(std::clamp<qint64>(minutes, 0, kMaxDayMinutes));
}

// The value of `key` unless it is absent or null.
std::optional<QJsonValue> present(const QJsonObject& map, const QString& key)
{
    const QJsonValue value = map.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    return value;
}

} // namespace

bool isOnTrack(int usedMinutes, int goalMinutes)
{
    // Using exactly the goal counts as on track: 120 used against a goal of 120 is true.
    return usedMinutes <= goalMinutes;
}

int idleMinutes(int usedMinutes, int screenOnMinutes)
{
    const int used = clampDay(usedMinutes);
    // Screen-on time below used time gives 0 rather than a negative count: used 90 with screen-on
    // 60 gives max(60, 90) − 90 = 0, while screen-on 150 gives 60.
    return clampDay(std::max(clampDay(screenOnMinutes), used) - used);
}

int miniCardWidth(int availableWidth)
{
    // A single column takes the full width; a negative width becomes 0.
    if (availableWidth < kSingleColumnBelow) return std::max(0, availableWidth);
    // 1000 px gives (1000 − 12) / 2 = 494, 1500 px gives 744 capped to 520, and 760 px gives 374.
    return std::clamp((availableWidth - kCardGap) / 2, kMinCardWidth, kMaxCardWidth);
}

QString streakProgressHint(int streakDays)
{
    // 365 is the last milestone: a longer streak reads as complete.
    const int s = std::clamp(streakDays, 0, ControlStreak::kMaxStreak);
    // m is the milestone after the lower milestone of s, falling back to 7 when that yields less
    // than 1. The count is capped at m, so the numerator never exceeds the denominator.
    int m = ControlStreak::streakNextMilestone(ControlStreak::streakLowerMilestone(s));
    if (m < 1) m = 7;
    return QStringLiteral("%1/%2").arg(std::min(s, m)).arg(m);
}

QString appRowName(const QJsonObject& app)
{
    // A name that is there is shown as it is, blank too; only a missing one reads as any application.
    const auto name = present(app, QStringLiteral("name"));
    // Trimming applies to the stored name and to the fallback label alike.
    return (name ? JsonRead::textForm(*name) : AppI18n::t(QStringLiteral("stats_app_label"))).trimmed();
}

int appRowMinutes(const QJsonObject& app)
{
    return clampDay(JsonRead::statsInt(app.value(QStringLiteral("minutes"))));
}

int largestMinutes(const QList<QJsonObject>& apps)
{
    // Starting at 0 means an empty list gives 0 and negative minutes never become the largest.
    qint64 largest = 0;
    for (const QJsonObject& app : apps)
        largest = std::max(largest, JsonRead::statsInt(app.value(QStringLiteral("minutes"))));
    return clampDay(largest);
}

double barFraction(int minutes, int largest)
{
    // A zero or negative largest gives 0 instead of dividing. 30 of 120 gives 0.25, and a value
    // above largest is held at 1.
    if (largest <= 0) return 0.0;
    return std::clamp(static_cast<double>(minutes) / largest, 0.0, 1.0);
}

QStringList usageExclusionIds(const QJsonObject& app)
{
    QStringList ids;
    // The primary id is "id", falling back to "package_name"; the package name is then added as
    // well unless it is blank or already listed. {"id":"a","package_name":"b"} gives [a, b], and
    // package_name "b" alone gives [b].
    std::optional<QJsonValue> primary = present(app, QStringLiteral("id"));
    if (!primary) primary = present(app, QStringLiteral("package_name"));
    const QString id = primary ? JsonRead::textForm(*primary).trimmed() : QString();
    if (!id.isEmpty()) ids << id;
    const auto package = present(app, QStringLiteral("package_name"));
    const QString packageName = package ? JsonRead::textForm(*package).trimmed() : QString();
    if (!packageName.isEmpty() && !ids.contains(packageName)) ids << packageName;
    return ids;
}

bool isUsageExcluded(const QJsonObject& app, const QSet<QString>& excludedIds)
{
    const QStringList ids = usageExclusionIds(app);
    return std::any_of(ids.begin(), ids.end(), [&](const QString& id) { return excludedIds.contains(id); });
}

QString exclusionName(const QJsonObject& app)
{
    // The first present key wins even if its text trims to blank. "App" is used only when all
    // three keys are absent or null.
    for (const char* key : {"name", "display_name", "alias"}) {
        if (const auto value = present(app, QString::fromLatin1(key))) return JsonRead::textForm(*value).trimmed();
    }
    return QStringLiteral("App");
}

QSet<QString> readExcludedIds(const QStringList& stored)
{
    QSet<QString> ids;
    for (const QString& id : stored) {
        // Ids are trimmed, blanks are dropped and duplicates fold together in the set.
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty()) ids.insert(trimmed);
    }
    return ids;
}

QHash<QString, QString> readExcludedNames(const QString& storedJson)
{
    QHash<QString, QString> names;
    // A blank string, or JSON that is not an object, gives an empty map.
    if (storedJson.trimmed().isEmpty()) return names;
    const std::optional<QJsonObject> object = JsonRead::parseObject(storedJson);
    if (!object) return names;
    for (auto it = object->begin(); it != object->end(); ++it) {
        // Null values, blank values and blank keys are skipped.
        const QString value = it.value().isNull() ? QString() : JsonRead::textForm(it.value()).trimmed();
        if (it.key().trimmed().isEmpty() || value.isEmpty()) continue;
        names.insert(it.key(), value);
    }
    return names;
}

std::optional<QString> adVariantToStore(const std::optional<QString>& stored, qint64 nowMs)
{
    // A supported stored variant needs no store, so nothing is returned. Otherwise the clock's
    // parity picks one: an odd ms count gives "discover_only", an even one "home_card".
    if (stored && AppConfig::isSupportedAdVariant(*stored)) return std::nullopt;
    return nowMs % 2 != 0 ? QStringLiteral("discover_only") : QStringLiteral("home_card");
}

std::optional<QString> formatWithLocale(const QDateTime& time, const QLocale& locale)
{
    // The short numeric date with the full year (the "yMd" pattern), then the hour and minute ("jm").
    QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
    // Two-digit years are widened, so "d/M/yy" becomes "d/M/yyyy"; a format that already has yyyy
    // is left alone.
    if (!dateFormat.contains(QLatin1String("yyyy"))) dateFormat.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    const QString date = locale.toString(time.date(), dateFormat);
    const QString clock = locale.toString(time.time(), QLocale::ShortFormat);
    // An empty piece yields nothing, which makes the caller try its next locale.
    if (date.isEmpty() || clock.isEmpty()) return std::nullopt;
    return date + QLatin1Char(' ') + clock;
}

QString formatDashboardDateTimeLabel(const QDateTime& time, const QString& languageCode, const LocaleFormatter& format)
{
    const QString code = languageCode.trimmed();
    const QLocale language(code);
    // The given language is tried only if its code is non-blank and QLocale resolves it to a real
    // language rather than C. After that comes the default locale, and last the fixed form below.
    if (!code.isEmpty() && language.language() != QLocale::C) {
        if (const auto text = format(time, language)) return *text;
    }
    if (const auto text = format(time, QLocale())) return *text;
    const QDate date = time.date();
    // The last resort is the hour label followed by day/month/year without zero padding.
    return DurationFormat::hourLabel(time.time().hour()) + QLatin1Char(' ')
        + QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year());
}

WeekFigures weekFigures(const QList<QJsonObject>& dayRows)
{
    WeekFigures figures;
    qint64 total = 0;
    for (const QJsonObject& row : dayRows) {
        const qint64 minutes = JsonRead::statsInt(row.value(QStringLiteral("total_minutes")));
        total += minutes;
        // Only rows with positive minutes count as active days.
        if (minutes > 0) ++figures.activeDays;
    }
    // The week total is held within seven full days.
    figures.weekMinutes = static_cast<int>(std::clamp<qint64>(total, 0, 7LL * kMaxDayMinutes));
    // The average always divides by 7, whatever the row count: three rows totalling 700 minutes
    // give 100.
    figures.averageMinutes = figures.weekMinutes / 7;
    return figures;
}

TodayFigures todayFigures(const QJsonObject& usageSummary, int streakDeviceMinutes)
{
    TodayFigures figures;
    QList<QJsonObject> apps;
    // Items in "top_apps" that are not objects are skipped.
    for (const QJsonValue& item : usageSummary.value(QStringLiteral("top_apps")).toArray())
        if (item.isObject()) apps << item.toObject();
    qint64 used = 0;
    for (const QJsonObject& app : apps) used += JsonRead::statsInt(app.value(QStringLiteral("minutes")));
    // The fallback applies only when the apps sum to under 1 minute: "total_minutes" if present,
    // else the streak's device minutes. Apps summing to 45 keep 45 even if total_minutes says 300.
    if (used < 1) {
        const auto total = present(usageSummary, QStringLiteral("total_minutes"));
        used = total ? JsonRead::statsInt(*total) : streakDeviceMinutes;
    }
    figures.usedMinutes = clampDay(used);
    // The first three apps in the given order; a shorter list is returned whole.
    figures.topApps = apps.mid(0, 3);
    return figures;
}

int screenOnMinutes(int reportedMinutes, int usedMinutes)
{
    // Screen-on time never reads below used time: reported 50 with used 80 gives 80.
    return std::max(clampDay(reportedMinutes), clampDay(usedMinutes));
}

bool isStreakMilestone(int streakDays)
{
    // Matches 7, 14, 21 and so on; 0 is excluded.
    return streakDays >= 7 && streakDays % 7 == 0;
}

QString streakMilestoneTagKey(const QString& profession)
{
    static const QStringList known{QStringLiteral("student"), QStringLiteral("corporate"),
        QStringLiteral("entrepreneur"), QStringLiteral("healthcare"), QStringLiteral("education"),
        QStringLiteral("service"), QStringLiteral("creative"), QStringLiteral("homemaker"), QStringLiteral("retired")};
    // " Student " becomes streak_tag_student; anything unlisted gets streak_tag_default.
    const QString normalized = profession.trimmed().toLower();
    return QStringLiteral("streak_tag_") + (known.contains(normalized) ? normalized : QStringLiteral("default"));
}

double goalHoursFromMinutes(qint64 goalMinutes)
{
    // 30 minutes gives 1.0, 90 gives 1.5, and 1000 gives 16.7, held at 14.
    return std::clamp(static_cast<double>(goalMinutes) / 60.0, 1.0, 14.0);
}

int roundedGoalHours(double hours)
{
    // std::round takes halves away from zero: 2.5 hours reads and stores as 3.
    return static_cast<int>(std::round(hours));
}

std::optional<qint64> nextEarlyRewardCheckAt(
    qint64 firstLaunchMs, qint64 hour3ShownAtMs, qint64 day1ShownAtMs, qint64 nowMs)
{
    // The first launch is a stored number and can be anything: the sums stick at the 64-bit limit.
    const qint64 hour3 = Saturating::add(firstLaunchMs, 10'800'000);
    // The 3-hour and 1-day checks are measured from the first launch.
    const qint64 day1 = Saturating::add(firstLaunchMs, 86'400'000);
    // The 3-hour check comes first, while it is unshown and still ahead; once it has passed or
    // been shown, the day check is next; past or shown both, there is nothing. With first launch
    // at 0 and nothing shown, now at 1 h gives 10,800,000 and now at 5 h gives 86,400,000.
    if (hour3ShownAtMs <= 0 && nowMs < hour3) return hour3;
    if (day1ShownAtMs < 1 && nowMs < day1) return day1;
    return std::nullopt;
}

const QList<FeedbackMilestone>& feedbackMilestones()
{
    // The list is ordered longest first, so dueFeedbackMilestone offers the largest reached
    // milestone not yet prompted. At 200 days with none prompted it returns "6m", not "7d".
    static const QList<FeedbackMilestone> milestones{
        {QStringLiteral("6m"), 180, QStringLiteral("feedback_prompt_6m_title"),
            QStringLiteral("feedback_prompt_6m_body")},
        {QStringLiteral("30d"), 30, QStringLiteral("feedback_prompt_30d_title"),
            QStringLiteral("feedback_prompt_30d_body")},
        {QStringLiteral("7d"), 7, QStringLiteral("feedback_prompt_7d_title"),
            QStringLiteral("feedback_prompt_7d_body")},
    };
    return milestones;
}

QSet<QString> readPromptedMilestones(const QString& storedJson)
{
    QSet<QString> ids;
    // Blank or unparsable text, null items and blank ids are all dropped rather than failing.
    if (storedJson.trimmed().isEmpty()) return ids;
    const std::optional<QJsonArray> list = JsonRead::parseArray(storedJson);
    if (!list) return ids;
    for (const QJsonValue& item : *list) {
        const QString id = item.isNull() ? QString() : JsonRead::textForm(item).trimmed();
        if (!id.isEmpty()) ids.insert(id);
    }
    return ids;
}

QString writePromptedMilestones(const QSet<QString>& prompted)
{
    QStringList ids(prompted.begin(), prompted.end());
    // Sorting makes the same set always write the same text.
    std::sort(ids.begin(), ids.end());
    return JsonRead::compact(QJsonArray::fromStringList(ids));
}

std::optional<FeedbackMilestone> dueFeedbackMilestone(qint64 firstLaunchMs, qint64 nowMs, const QSet<QString>& prompted)
{
    // Whole days, truncated: 7 days less a millisecond counts as 6. A clock before the first
    // launch gives zero or negative days, and no milestone is due.
    const qint64 elapsedDays = (nowMs - firstLaunchMs) / 86'400'000;
    // At 40 days with "30d" already prompted, "7d" is returned if it has not been prompted.
    for (const FeedbackMilestone& milestone : feedbackMilestones())
        if (milestone.days <= elapsedDays && !prompted.contains(milestone.id)) return milestone;
    return std::nullopt;
}

QString resolveNotificationTarget(const QString& kind, const QJsonObject& payload, const QString& target)
{
    // An explicit target wins and is matched after trimming and lowering, across several
    // spellings. Only when it names none of them do the kind and the payload's surface decide, in
    // the order below; target "Planner" gives timer.
    const QString t = target.trimmed().toLower();
    const QString surface = JsonRead::textForm(payload.value(QStringLiteral("surface"))).trimmed().toLower();
    const auto in = [](const QString& value, std::initializer_list<const char*> names) {
        return std::any_of(names.begin(), names.end(), [&](const char* n) { return value == QLatin1String(n); });
    };
    if (in(t, {"timer", "planner", "planned_day", "planned-day", "day_planner", "day-planner"}))
        return QStringLiteral("timer");
    if (in(t, {"stats", "life_vs_device", "life-vs-device", "lifevsdevice"})) return QStringLiteral("stats");
    if (t == QLatin1String("discover")) return QStringLiteral("discover");
    if (in(t, {"connected_access", "connectedaccess"})) return QStringLiteral("connected_access");
    if (t == QLatin1String("reward")) return QStringLiteral("reward");
    // Reinforcement and the stats surface are checked before recovery, so kind "recovery" with
    // surface "stats" goes to stats.
    if (kind == QLatin1String("reinforcement") || surface == QLatin1String("stats")) return QStringLiteral("stats");
    if (kind == QLatin1String("recovery") || surface == QLatin1String("discover")) return QStringLiteral("discover");
    if (in(surface, {"timer", "planner", "planned_day", "day_planner", "foreground_notification"})
        || kind == QLatin1String("timer_progress"))
        return QStringLiteral("timer");
    if (kind == QLatin1String("connected_access") || surface == QLatin1String("connected_access"))
        return QStringLiteral("connected_access");
    // Anything left unmatched opens home.
    return QStringLiteral("home");
}

} // namespace ostrel::HomeLogic
