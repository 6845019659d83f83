/*
 * Turns a stats bundle, which is loosely typed JSON, into the figures and texts of the statistics
 * screen. buildContent is the main path: it picks this device's or the report's application rows,
 * decides whether the weekly range can be used, builds the seven week entries with
 * weeklyDaysBundle, and fills the life, sleep, input, notification and message fields for the
 * range in effect. The remaining free functions work on that output or on similar JSON: life card
 * figures and bar weights, week day chips, compact counts and mouse distance, scope icons and
 * tooltips for linked devices, pairing status and coach-mark geometry. Numbers are read through
 * safeInt and clamped to a day or week of minutes. The current time is passed in as nowMs, and
 * apart from a static table of English fallbacks the functions keep no state.
 */
#include "screens/stats/stats_view_data.h"

#include "core/clock.h"
#include "core/json_read.h"
#include "l10n/app_i18n.h"
#include "l10n/duration_format.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace ostrel::StatsViewData {

namespace {

constexpr qint64 kSecondMs = 1000;
constexpr qint64 kMinuteMs = 60 * kSecondMs;
constexpr qint64 kHourMs = 60 * kMinuteMs;
// 24 × 60 minutes in a day, and 7 × 1440 = 10080 minutes in a week.
constexpr qint64 kDayMinutes = 1440;
constexpr qint64 kWeekMinutes = 10080;

// These four counters are copied into device rows, are the only keys of a normalised input summary
// and are the ones checked for any input activity.
const QStringList kCounters{QStringLiteral("keyboard_press_count"), QStringLiteral("mouse_click_count"),
    QStringLiteral("mouse_move_count"), QStringLiteral("mouse_distance_px")};

QString twoDigits(int n)
{
    // Pads to two digits with zeros, so 5 becomes "05" in the last-synced date.
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

bool isPresent(const QJsonValue& value)
{
    return !value.isUndefined() && !value.isNull();
}

// Absent and null become nullopt, so callers can tell a missing figure from a reported zero.
std::optional<qint64> optionalInt(const QJsonValue& value)
{
    if (!isPresent(value)) return std::nullopt;
    return safeInt(value);
}

QString nameOf(const QJsonObject& row)
{
    const QJsonValue name = row.value(QStringLiteral("name"));
    return isPresent(name) ? JsonRead::textForm(name) : t("stats_app_label");
}

// Device rows: the usage summary's applications with their input counters.
QList<QJsonObject> deviceRows(const QJsonValue& list)
{
    // Non-object entries and apps with zero or negative minutes are dropped; a missing id becomes
    // an empty string.
    QList<QJsonObject> rows;
    for (const QJsonValue& v : list.toArray()) {
        if (!v.isObject()) continue;
        const QJsonObject app = v.toObject();
        const qint64 minutes = safeInt(app.value(QStringLiteral("minutes")));
        if (minutes <= 0) continue;
        const QJsonValue id = app.value(QStringLiteral("id"));
        QJsonObject row{{QStringLiteral("id"), isPresent(id) ? JsonRead::textForm(id) : QString()},
            {QStringLiteral("name"), nameOf(app)}, {QStringLiteral("minutes"), minutes}};
        for (const QString& c : kCounters) row.insert(c, safeInt(app.value(c)));
        rows << row;
    }
    return rows;
}

// Report rows: a report's applications, identified by the first id-like key present.
QList<QJsonObject> reportRows(const QJsonValue& list)
{
    QList<QJsonObject> rows;
    for (const QJsonValue& v : list.toArray()) {
        if (!v.isObject()) continue;
        const QJsonObject app = v.toObject();
        const qint64 minutes = safeInt(app.value(QStringLiteral("minutes")));
        if (minutes <= 0) continue;
        QString id;
        // The keys are tried in this order and the first present one wins; when none is present
        // the id stays empty.
        for (const char* key : {"id", "package_name", "package", "app_id"}) {
            const QJsonValue value = app.value(QLatin1String(key));
            if (!isPresent(value)) continue;
            id = JsonRead::textForm(value);
            break;
        }
        rows << QJsonObject{
            {QStringLiteral("id"), id}, {QStringLiteral("name"), nameOf(app)}, {QStringLiteral("minutes"), minutes}};
    }
    return rows;
}

QHash<QString, QJsonObject> byDate(const QJsonArray& list)
{
    QHash<QString, QJsonObject> out;
    for (const QJsonValue& v : list) {
        if (!v.isObject()) continue;
        const QJsonObject day = v.toObject();
        const QJsonValue date = day.value(QStringLiteral("date"));
        // A later day with the same date replaces an earlier one, and days without a date share
        // the empty key.
        out.insert(isPresent(date) ? JsonRead::textForm(date) : QString(), day);
    }
    return out;
}

QString weekdayLabel(const QDate& date, const QString& languageCode)
{
    QLocale locale(languageCode);
    // When the code resolves to the C locale, the system default locale names the day instead.
    if (locale.language() == QLocale::C) locale = QLocale();
    return locale.toString(date, QStringLiteral("ddd"));
}

QString oneDecimalOrWhole(double value)
{
    // Values below 10 keep one decimal and larger ones are whole: 3.46 gives "3.5" and 12.3 gives
    // "12".
    return value < 10 ? QString::number(value, 'f', 1) : QString::number(value, 'f', 0);
}

} // namespace

// ---- Frame ----------------------------------------------------------------------------------------------

QString formatLastSynced(std::optional<qint64> syncedMs, qint64 nowMs)
{
    // A missing or non-positive timestamp means the stats were never synced.
    if (!syncedMs || *syncedMs <= 0) return t("stats_last_synced_never");
    const qint64 age = nowMs - *syncedMs;
    // A timestamp in the future gives a negative age, which also lands in "just now".
    if (age < 60 * kSecondMs) return t("stats_last_synced_just_now");
    // Minutes and hours are floored: an age of 150000 ms shows 2 minutes, and 5400000 ms shows 1
    // hour.
    if (age < 60 * kMinuteMs)
        return AppI18n::tf(QStringLiteral("stats_last_synced_minutes"),
            {{QStringLiteral("minutes"), QString::number(age / kMinuteMs)}});
    if (age < 24 * kHourMs)
        return AppI18n::tf(
            QStringLiteral("stats_last_synced_hours"), {{QStringLiteral("hours"), QString::number(age / kHourMs)}});
    // From a day old onwards the local day, month, hour and minute are shown instead of a relative
    // age.
    const QDateTime local = CalendarTime::localDateTime(*syncedMs);
    return AppI18n::tf(QStringLiteral("stats_last_synced_date"),
        {{QStringLiteral("day"), twoDigits(local.date().day())},
            {QStringLiteral("month"), twoDigits(local.date().month())},
            {QStringLiteral("hour"), twoDigits(local.time().hour())},
            {QStringLiteral("minute"), twoDigits(local.time().minute())}});
}

QString resolveStatsLine(
    const QJsonObject& report, const QString& textKey, const QString& keyKey, const QString& argsKey)
{
    const QJsonValue keyValue = report.value(keyKey);
    // Only a non-blank string key is used; a key of any other type falls back to the plain text
    // field.
    const QString key = keyValue.isString() ? keyValue.toString().trimmed() : QString();
    if (!key.isEmpty()) {
        const QJsonValue args = report.value(argsKey);
        // A key whose args are missing or not an object is translated without substitutions.
        if (!args.isObject()) return AppI18n::t(key);
        QList<QPair<QString, QString>> values;
        const QJsonObject map = args.toObject();
        for (auto it = map.begin(); it != map.end(); ++it) values.append({it.key(), JsonRead::textForm(it.value())});
        return AppI18n::tf(key, values);
    }
    const QJsonValue text = report.value(textKey);
    // With neither a key nor a text field, the line is empty.
    return isPresent(text) ? JsonRead::textForm(text).trimmed() : QString();
}

QJsonObject normalizeStatsInputSummary(const QJsonValue& value)
{
    const QJsonObject map = value.toObject();
    QJsonObject out;
    // A value that is not an object still yields all four counters, each set to 0.
    for (const QString& c : kCounters) out.insert(c, value.isObject() ? safeInt(map.value(c)) : 0);
    return out;
}

bool hasStatsInputActivity(const QJsonObject& summary)
{
    // One counter at 1 or above is enough to count as activity.
    return std::any_of(
        kCounters.begin(), kCounters.end(), [&summary](const QString& c) { return safeInt(summary.value(c)) >= 1; });
}

Content buildContent(const StatsBundle& b, StatsRange range, StatsDeviceScope scope, qint64 nowMs)
{
    Content c;
    const QJsonObject weekly = b.value(QStringLiteral("stats")).toObject();
    const QJsonValue dailyValue = b.value(QStringLiteral("daily_stats"));
    // daily_stats is kept only when it is an object; otherwise daily rows and today's override are
    // skipped.
    const std::optional<QJsonObject> daily
        = dailyValue.isObject() ? std::optional<QJsonObject>(dailyValue.toObject()) : std::nullopt;
    const bool thisDevice = scope == StatsDeviceScope::ThisDevice;

    const QList<QJsonObject> deviceDaily = deviceRows(b.value(QStringLiteral("device_daily_top_apps")));
    const QList<QJsonObject> deviceWeekly = deviceRows(b.value(QStringLiteral("device_weekly_top_apps")));
    const QList<QJsonObject> weeklyRows = reportRows(weekly.value(QStringLiteral("top_apps")));
    const QList<QJsonObject> dailyRows = reportRows(daily.value_or(QJsonObject()).value(QStringLiteral("top_apps")));

    // With this device as scope, the device's own rows are used when there are any; otherwise the
    // report rows are used, and the report rows are always passed as the second list.
    c.dailyRollup = StatsBundleService::buildVisibleFocusUsageRollup(
        thisDevice && !deviceDaily.isEmpty() ? deviceDaily : dailyRows, dailyRows);
    c.weeklyRollup = StatsBundleService::buildVisibleFocusUsageRollup(
        thisDevice && !deviceWeekly.isEmpty() ? deviceWeekly : weeklyRows, weeklyRows);

    // Weekly data exists when this or last week has positive actual minutes, or when the report
    // lists apps.
    c.hasWeeklyData = safeInt(weekly.value(QStringLiteral("actual_minutes"))) > 0
        || safeInt(weekly.value(QStringLiteral("previous_actual_minutes"))) > 0 || !weeklyRows.isEmpty();
    // Without weekly data the range in effect is forced to daily, even if weekly was asked for.
    c.rangeInEffect = c.hasWeeklyData ? range : StatsRange::Daily;
    const bool weeklyInEffect = c.rangeInEffect == StatsRange::Weekly;
    const VisibleFocusUsageRollup& rollup = weeklyInEffect ? c.weeklyRollup : c.dailyRollup;
    c.rows = rollup.rows;
    // visibleTotal sums the minutes of the rows that are shown, not the rollup's total.
    for (const QJsonObject& row : std::as_const(c.rows))
        c.visibleTotal += safeInt(row.value(QStringLiteral("minutes")));

    // Device days and today's device minutes are used only for this device's scope; other scopes
    // pass nothing for them.
    const QJsonArray deviceDays = thisDevice ? b.value(QStringLiteral("device_weekly_days")).toArray() : QJsonArray();
    const std::optional<qint64> deviceDailyMinutes
        = thisDevice ? optionalInt(b.value(QStringLiteral("device_daily_minutes"))) : std::nullopt;
    c.weekEntries = weeklyDaysBundle(weekly, deviceDays, daily, deviceDailyMinutes,
        optionalInt(b.value(QStringLiteral("first_launch_at_ms"))), c.dailyRollup.totalFocusMinutes, nowMs,
        AppI18n::languageCode().value());

    if (weeklyInEffect) {
        for (const QJsonObject& entry : std::as_const(c.weekEntries)) {
            // Days marked untracked are skipped, so days that are in the future or before the
            // first launch add nothing.
            if (entry.value(QStringLiteral("tracked")) == QJsonValue(false)) continue;
            const qint64 minutes = safeInt(entry.value(QStringLiteral("actual_minutes")));
            if (minutes > 0) c.lifeFallbackMinutes += minutes;
        }
    } else {
        // The daily fallback starts from the visible total, or from the rollup's focus total when
        // no rows add up to anything.
        const qint64 visible = c.visibleTotal > 0 ? c.visibleTotal : c.dailyRollup.totalFocusMinutes;
        c.lifeFallbackMinutes = StatsBundleService::resolveWindowsDailyFocusedMinutesFromStatsBundle(b, visible);
    }
    // lifeDeviceMinutes stays unset for other scopes and for an absent field, and lifeFigures then
    // falls back to lifeFallbackMinutes.
    if (thisDevice)
        c.lifeDeviceMinutes = optionalInt(
            b.value(weeklyInEffect ? QStringLiteral("device_weekly_minutes") : QStringLiteral("device_daily_minutes")));
    const QJsonValue sleep = b.value(QStringLiteral("sleep_daily_minutes"));
    // An absent or null sleep field means 480 minutes.
    c.sleepMinutes = isPresent(sleep) ? safeInt(sleep) : 480;

    // The input, notification and distraction fields all follow the range in effect, not the range
    // that was asked for.
    c.inputSummary = normalizeStatsInputSummary(
        b.value(weeklyInEffect ? QStringLiteral("device_weekly_input") : QStringLiteral("device_daily_input")));
    c.notificationCount = safeInt(
        b.value(weeklyInEffect ? QStringLiteral("notifications_weekly") : QStringLiteral("notifications_daily")));
    const QJsonArray apps = b.value(weeklyInEffect ? QStringLiteral("notifications_weekly_apps")
                                                   : QStringLiteral("notifications_daily_apps"))
                                .toArray();
    for (const QJsonValue& v : apps)
        if (v.isObject()) c.notificationApps.append(v);
    c.notificationLine = AppI18n::tf(weeklyInEffect ? QStringLiteral("stats_distractions_week_line")
                                                    : QStringLiteral("stats_distractions_today_line"),
        {{QStringLiteral("count"), QString::number(c.notificationCount)}});

    const qint64 goal = safeInt(b.value(QStringLiteral("daily_goal_minutes")));
    // The bundle's own daily goal wins when it is at least 1; otherwise the weekly report's goal
    // is used.
    c.weekGoalMinutes = goal >= 1 ? goal : safeInt(weekly.value(QStringLiteral("goal_minutes")));

    c.reflectionTitle = resolveStatsLine(weekly, QStringLiteral("reflection_title"),
        QStringLiteral("reflection_title_key"), QStringLiteral("reflection_title_args"));
    c.reflectionLine = resolveStatsLine(weekly, QStringLiteral("reflection_line"),
        QStringLiteral("reflection_line_key"), QStringLiteral("reflection_line_args"));
    c.motivationLine = resolveStatsLine(weekly, QStringLiteral("motivation_line"),
        QStringLiteral("motivation_line_key"), QStringLiteral("motivation_line_args"));
    c.lastSyncedLine = formatLastSynced(optionalInt(b.value(QStringLiteral("last_synced_ms"))), nowMs);
    return c;
}

// ---- Life card ------------------------------------------------------------------------------------------

LifeFigures lifeFigures(std::optional<qint64> deviceMinutes, qint64 sleepMinutes, const QList<QJsonObject>& rows,
    qint64 fallbackMinutes, StatsRange range)
{
    LifeFigures f;
    // The total starts from the device minutes, or from the fallback when they are absent, clamped
    // to 0..100000, and the slice sum replaces it below whenever that sum is positive.
    f.total = std::clamp<qint64>(deviceMinutes.value_or(fallbackMinutes), 0, 100000);
    QList<Slice> all;
    for (const QJsonObject& row : rows) {
        const QJsonValue minutes = row.value(QStringLiteral("minutes"));
        // Only JSON numbers count here, so minutes stored in any other form leave the row out of
        // the pie.
        if (!minutes.isDouble()) continue;
        const qint64 m = JsonRead::statsInt(minutes);
        if (m <= 0) continue;
        all.append({nameOf(row), m, false, {}});
    }
    qint64 restSum = 0;
    QList<QJsonObject> rest;
    // The first four rows become slices in the order given and the rest are merged: rows of 60,
    // 50, 40, 30, 20 and 10 minutes give four slices plus an "other" slice of 30 minutes that
    // lists its two rows.
    for (int i = 0; i < all.size(); ++i) {
        if (i < 4) {
            f.slices << all[i];
            continue;
        }
        restSum += all[i].minutes;
        rest << QJsonObject{{QStringLiteral("name"), all[i].name}, {QStringLiteral("minutes"), all[i].minutes}};
    }
    if (restSum > 0) f.slices.append({t("stats_other_apps"), restSum, true, rest});
    qint64 sliceSum = 0;
    for (const Slice& s : std::as_const(f.slices)) sliceSum += s.minutes;
    if (sliceSum > 0) f.total = sliceSum;

    const bool weekly = range == StatsRange::Weekly;
    f.period = weekly ? kWeekMinutes : kDayMinutes;
    // A stored sleep time can be any number: it is held inside the period, as the device time is.
    f.sleep = weekly ? 3360 : std::clamp<qint64>(sleepMinutes, 0, f.period);
    f.device = std::clamp<qint64>(f.total, 0, f.period);
    // Life is what is left of the period after device time and sleep: 1440 − 300 − 480 = 660 for a
    // day, and 0 when device time and sleep exceed the period.
    f.life = std::clamp<qint64>(std::clamp<qint64>(f.period - f.device, 0, f.period) - f.sleep, 0, f.period);
    return f;
}

QList<qint64> lifeBarWeights(const LifeFigures& f)
{
    // Each weight is at least 1, so a bar segment never gets zero weight even when its figure is
    // 0.
    const auto w = [](qint64 v) { return std::max<qint64>(v, 1); };
    return {w(f.life), w(f.sleep), w(f.device)};
}

QPair<QString, QString> pieCentre(const LifeFigures& f, std::optional<int> highlighted)
{
    // A missing or out-of-range highlight shows the total; a valid one shows the slice's name over
    // its duration.
    if (!highlighted || *highlighted < 0 || *highlighted >= f.slices.size())
        return {DurationFormat::formatMinutes(f.total), t("stats_total_label")};
    const Slice& s = f.slices[*highlighted];
    return {s.name, DurationFormat::formatMinutes(s.minutes)};
}

// ---- Week card ------------------------------------------------------------------------------------------

QList<QJsonObject> weeklyDaysBundle(const QJsonObject& weekly, const QJsonArray& deviceDays,
    const std::optional<QJsonObject>& daily, std::optional<qint64> deviceDailyMinutes,
    std::optional<qint64> firstLaunchMs, qint64 dailyFocusTotal, qint64 nowMs, const QString& languageCode)
{
    // Dates come from CalendarTime in local time, so the week and today follow the user's
    // calendar.
    const QDate today = CalendarTime::localDateTime(nowMs).date();
    std::optional<QDate> firstDay;
    if (firstLaunchMs && *firstLaunchMs > 0) firstDay = CalendarTime::localDateTime(*firstLaunchMs).date();
    // The week starts on Monday: dayOfWeek is 1 for Monday, so a Wednesday (3) steps back two
    // days.
    const QDate weekStart = today.addDays(1 - today.dayOfWeek());
    const QHash<QString, QJsonObject> reportDays = byDate(weekly.value(QStringLiteral("days")).toArray());
    const QHash<QString, QJsonObject> devicesDays = byDate(deviceDays);

    QList<QJsonObject> entries;
    int todayIndex = -1;
    for (int j = 0; j < 7; ++j) {
        const QDate date = weekStart.addDays(j);
        const QString key = date.toString(QStringLiteral("yyyy-MM-dd"));
        // A day is tracked when it is not in the future and not before the day of first launch;
        // without a first launch only the future check applies.
        const bool tracked = date <= today && (!firstDay || date >= *firstDay);
        const QJsonObject reportDay = reportDays.value(key);
        const qint64 reported
            = std::clamp<qint64>(safeInt(reportDay.value(QStringLiteral("actual_minutes"))), 0, kDayMinutes);
        const qint64 device = std::clamp<qint64>(
            safeInt(devicesDays.value(key).value(QStringLiteral("total_minutes"))), 0, kDayMinutes);
        // When both sources are positive the smaller one is used; otherwise the non-zero one is
        // used: 200 reported and 150 device give 150, 0 and 90 give 90, and 120 and 0 give 120.
        const qint64 minutes
            = reported > 0 && device > 0 ? std::min(reported, device) : (reported < 1 ? device : reported);
        const QJsonValue label = reportDay.value(QStringLiteral("label"));
        QJsonObject entry{
            {QStringLiteral("day_index"), j},
            {QStringLiteral("date"), key},
            {QStringLiteral("label"), isPresent(label) ? JsonRead::textForm(label) : weekdayLabel(date, languageCode)},
            {QStringLiteral("tracked"), tracked},
            {QStringLiteral("actual_minutes"), tracked ? QJsonValue(minutes) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("device_minutes"), tracked ? QJsonValue(device) : QJsonValue(QJsonValue::Null)},
        };
        if (date == today) todayIndex = j;
        entries << entry;
    }
    // Because weekStart is computed from today, today's index is always found; the override
    // applies only when a daily report exists and today is tracked.
    if (daily && todayIndex >= 0 && entries[todayIndex].value(QStringLiteral("tracked")) != QJsonValue(false)) {
        QJsonObject& entry = entries[todayIndex];
        const qint64 f = std::clamp<qint64>(dailyFocusTotal, 0, kDayMinutes);
        const std::optional<qint64> stored = optionalInt(entry.value(QStringLiteral("device_minutes")));
        // Today's device minutes come from the live figure, then the stored entry, then 0, and
        // then the same minimum rule is applied to the daily focus total.
        const qint64 g = std::clamp<qint64>(deviceDailyMinutes.value_or(stored.value_or(0)), 0, kDayMinutes);
        entry.insert(QStringLiteral("actual_minutes"), f > 0 && g > 0 ? std::min(f, g) : (f < 1 ? g : f));
        entry.insert(QStringLiteral("device_minutes"), g);
    }
    return entries;
}

bool weekChipsFitOneRow(int count, std::optional<int> width)
{
    // An unknown width or no chips counts as not fitting.
    if (!width || count <= 0) return false;
    // The row needs one chip width per day plus one gap between each neighbouring pair.
    return *width >= count * kDayChipWidth + (count - 1) * kDayChipGap;
}

DayChip dayChip(const QJsonObject& entry, qint64 goalMinutes, qint64 nowMs)
{
    DayChip chip;
    chip.dayIndex = static_cast<int>(safeInt(entry.value(QStringLiteral("day_index"))));
    const QJsonValue tracked = entry.value(QStringLiteral("tracked"));
    // A missing or non-boolean tracked field counts as tracked.
    chip.tracked = tracked.isBool() ? tracked.toBool() : true;
    const QDate today = CalendarTime::localDateTime(nowMs).date();
    QDate date
        = QDate::fromString(JsonRead::textForm(entry.value(QStringLiteral("date"))), QStringLiteral("yyyy-MM-dd"));
    // An unreadable date is treated as today, so that chip is never marked as future.
    if (!date.isValid()) date = today;
    chip.future = date > today;
    chip.label = isPresent(entry.value(QStringLiteral("label")))
        ? JsonRead::textForm(entry.value(QStringLiteral("label")))
        : QString();
    if (!chip.tracked) {
        // Untracked days show a dash and get no progress.
        chip.minutesText = QStringLiteral("-");
        return chip;
    }
    const qint64 minutes = safeInt(entry.value(QStringLiteral("actual_minutes")));
    chip.minutesText = DurationFormat::formatMinutes(minutes);
    // Progress is set only for a positive goal and is capped at full: 45 of a 90-minute goal gives
    // 0.5, and 120 of 90 gives 1.
    if (goalMinutes >= 1) chip.progress = std::clamp(double(minutes) / double(goalMinutes), 0.0, 1.0);
    return chip;
}

int selectedChipIndex(int selectedDayIndex, int count)
{
    // With no chips the index is 0; otherwise it is held within the chips, so 9 with seven chips
    // gives 6.
    return count <= 0 ? 0 : std::clamp(selectedDayIndex, 0, count - 1);
}

// ---- Keyboard, mouse and notifications ------------------------------------------------------------------

qint64 safeInt(const QJsonValue& value)
{
    return JsonRead::statsInt(value);
}

QString formatCompactCount(qint64 count)
{
    // Counts are truncated, not rounded, and a zero decimal is dropped: 1999 gives "1.9k", 1050
    // gives "1k" and 2500000 gives "2.5M"; negative counts show as 0.
    const qint64 n = std::max<qint64>(0, count);
    if (n < 1000) return QString::number(n);
    if (n >= 1'000'000) {
        const qint64 digit = (n % 1'000'000) / 100'000;
        return QString::number(n / 1'000'000) + (digit != 0 ? QLatin1Char('.') + QString::number(digit) : QString())
            + QLatin1Char('M');
    }
    const qint64 digit = (n % 1000) / 100;
    return QString::number(n / 1000) + (digit != 0 ? QLatin1Char('.') + QString::number(digit) : QString())
        + QLatin1Char('k');
}

QString formatMouseDistance(qint64 pixels)
{
    const qint64 px = std::max<qint64>(0, pixels);
    if (px < 1) return QStringLiteral("0 m");
    // Pixels are turned into metres at 96 pixels per inch and 0.0254 m per inch, so 96 px is 2.54
    // cm and shows as "2.5 cm"; about 3.78 million pixels reach the km unit.
    const double metres = double(px) * 0.0254 / 96.0;
    if (metres >= 1000) return oneDecimalOrWhole(metres / 1000) + QStringLiteral(" km");
    if (metres >= 1) return oneDecimalOrWhole(metres) + QStringLiteral(" m");
    return oneDecimalOrWhole(metres * 100) + QStringLiteral(" cm");
}

QString statsInputText(const QString& key)
{
    static const QHash<QString, QString> english{
        {QStringLiteral("stats_input_today_title"), QStringLiteral("Keyboard and mouse today")},
        {QStringLiteral("stats_input_week_title"), QStringLiteral("Keyboard and mouse this week")},
        {QStringLiteral("stats_input_keyboard_taps"), QStringLiteral("Keyboard taps")},
        {QStringLiteral("stats_input_mouse_clicks"), QStringLiteral("Mouse clicks")},
        {QStringLiteral("stats_input_mouse_moves"), QStringLiteral("Mouse moves")},
        {QStringLiteral("stats_input_mouse_travel"), QStringLiteral("Mouse travel")},
        {QStringLiteral("stats_input_app_row"),
            QStringLiteral("{keyboard} keyboard taps / {clicks} mouse clicks / {distance} mouse travel")},
    };
    const QString text = AppI18n::t(key);
    // When the translation returns the key itself or still contains an underscore, the built-in
    // English text for the key is used, if the table has one.
    if ((text == key || text.contains(QLatin1Char('_'))) && english.contains(key)) return english.value(key);
    return text;
}

QString statsInputTf(const QString& key, const QList<QPair<QString, QString>>& values)
{
    QString text = statsInputText(key);
    // Each {name} placeholder is replaced by its value throughout the text.
    for (const auto& [name, value] : values) text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
    return text;
}

QList<QJsonObject> inputActivityRows(const QList<QJsonObject>& rows)
{
    QList<QJsonObject> out;
    for (const QJsonObject& row : rows) {
        // At most three rows are kept, in the given order.
        if (out.size() >= 3) break;
        // Keyboard presses, clicks or travel qualify a row; mouse moves alone do not.
        if (safeInt(row.value(QStringLiteral("keyboard_press_count"))) >= 1
            || safeInt(row.value(QStringLiteral("mouse_click_count"))) >= 1
            || safeInt(row.value(QStringLiteral("mouse_distance_px"))) >= 1)
            out << row;
    }
    return out;
}

QString inputActivityRowText(const QJsonObject& row)
{
    return statsInputTf(QStringLiteral("stats_input_app_row"),
        {{QStringLiteral("keyboard"), formatCompactCount(safeInt(row.value(QStringLiteral("keyboard_press_count"))))},
            {QStringLiteral("clicks"), formatCompactCount(safeInt(row.value(QStringLiteral("mouse_click_count"))))},
            {QStringLiteral("distance"),
                formatMouseDistance(safeInt(row.value(QStringLiteral("mouse_distance_px"))))}});
}

qint64 notificationCardValue(qint64 count)
{
    // The card shows at most 999 and never a negative count.
    return std::clamp<qint64>(count, 0, 999);
}

// ---- Linked devices and scope ---------------------------------------------------------------------------

QList<QJsonObject> linkedDeviceItems(const std::optional<QJsonObject>& snapshot)
{
    QList<QJsonObject> items;
    // Without a snapshot, and for entries that are not objects, nothing is listed.
    if (!snapshot) return items;
    for (const QJsonValue& v : snapshot->value(QStringLiteral("devices")).toArray())
        if (v.isObject()) items << v.toObject();
    return items;
}

QString linkedDeviceId(const QJsonObject& device)
{
    const QJsonValue id = device.value(QStringLiteral("device_id"));
    return isPresent(id) ? JsonRead::textForm(id).trimmed() : QString();
}

std::optional<QJsonObject> firstOtherLinkedDevice(const QList<QJsonObject>& items)
{
    // The first device that is not flagged as current and has a non-blank id wins; a device whose
    // current flag is not exactly true counts as another device.
    for (const QJsonObject& item : items)
        if (item.value(QStringLiteral("current_device")) != QJsonValue(true) && !linkedDeviceId(item).isEmpty())
            return item;
    return std::nullopt;
}

QString linkedDevicePlatform(const QJsonObject& device)
{
    // The current device is always reported as windows, whatever its platform field says.
    if (device.value(QStringLiteral("current_device")) == QJsonValue(true)) return QStringLiteral("windows");
    const QJsonValue platform = device.value(QStringLiteral("platform"));
    // A missing platform becomes "device", and every platform is trimmed and lowercased before it
    // is compared.
    return (isPresent(platform) ? JsonRead::textForm(platform) : QStringLiteral("device")).trimmed().toLower();
}

QString labelForLinkedDevicePlatform(const QString& platform)
{
    if (platform == QLatin1String("windows")) return t("stats_scope_laptop_short");
    if (platform == QLatin1String("android") || platform == QLatin1String("ios")) return t("stats_scope_phone_short");
    return t("stats_scope_selected_device");
}

QString iconForLinkedDevicePlatform(const QString& platform)
{
    if (platform == QLatin1String("windows")) return QStringLiteral("desktop_windows");
    if (platform == QLatin1String("macos") || platform == QLatin1String("linux")) return QStringLiteral("laptop");
    if (platform == QLatin1String("android") || platform == QLatin1String("ios")) return QStringLiteral("smartphone");
    return QStringLiteral("devices");
}

QString deviceScopeCycleIcon(
    StatsDeviceScope scope, const std::optional<QString>& selectedDeviceId, const QList<QJsonObject>& items)
{
    switch (scope) {
    case StatsDeviceScope::AllDevices:
        return QStringLiteral("devices");
    case StatsDeviceScope::ThisDevice:
        return iconForLinkedDevicePlatform(QStringLiteral("windows"));
    case StatsDeviceScope::SelectedDevice:
        break;
    }
    // With the selected device's scope, the icon follows the selected id when it is found, then
    // the first other device, then the generic devices icon.
    const QString selected = selectedDeviceId.value_or(QString()).trimmed();
    for (const QJsonObject& item : items)
        if (!selected.isEmpty() && linkedDeviceId(item) == selected)
            return iconForLinkedDevicePlatform(linkedDevicePlatform(item));
    if (const auto other = firstOtherLinkedDevice(items))
        return iconForLinkedDevicePlatform(linkedDevicePlatform(*other));
    return iconForLinkedDevicePlatform(QStringLiteral("device"));
}

QString deviceScopeCycleTooltip(StatsDeviceScope scope, const QList<QJsonObject>& items)
{
    const auto other = firstOtherLinkedDevice(items);
    // With no other linked device the tooltip asks to link a phone, whatever the scope.
    if (!other) return t("stats_link_phone_cta_title");
    switch (scope) {
    case StatsDeviceScope::SelectedDevice:
        return t("stats_scope_all_devices");
    case StatsDeviceScope::AllDevices:
        return t("stats_scope_this_device");
    case StatsDeviceScope::ThisDevice:
        break;
    }
    // For this device's scope the label follows the other device's platform: the laptop label for
    // windows and the phone label for anything else.
    return linkedDevicePlatform(*other) == QLatin1String("windows") ? t("stats_scope_laptop_short")
                                                                    : t("stats_scope_phone_short");
}

PairingStatus pairingStatus(const QJsonObject& reply)
{
    const QString status = JsonRead::textForm(reply.value(QStringLiteral("status")));
    // expired and revoked both stop pairing; any other status, including a missing one, keeps
    // waiting.
    if (status == QLatin1String("approved")) return PairingStatus::Approved;
    if (status == QLatin1String("expired") || status == QLatin1String("revoked")) return PairingStatus::Stopped;
    return PairingStatus::Waiting;
}

// ---- Coach marks ----------------------------------------------------------------------------------------

std::optional<CoachMarkGeometry> deviceConnectCoachMark(const QRectF& target, const QSizeF& stack, qreal bottomInset)
{
    // A target with no area gets no coach mark.
    if (target.width() <= 0 || target.height() <= 0) return std::nullopt;
    CoachMarkGeometry g;
    // The highlight pads the target by 8 on each side and keeps at least 8 from the stack's edges.
    const qreal left = std::max<qreal>(8, target.left() - 8);
    const qreal top = std::max<qreal>(8, target.top() - 8);
    const qreal rightInset = std::max<qreal>(8, stack.width() - target.right() - 8);
    g.highlight = QRectF(QPointF(left, top), QPointF(stack.width() - rightInset, top + target.height() + 16));
    // The card is at most 320 wide and keeps 14 from each side: in a 400-wide stack, a target
    // centred at 50 puts the card's left at 50 − 160 = −110, which is clamped to 14.
    g.cardWidth = std::min<qreal>(stack.width() - 28, 320);
    g.cardLeft = std::clamp<qreal>(
        target.center().x() - g.cardWidth / 2, 14, std::max<qreal>(14, stack.width() - g.cardWidth - 14));
    g.cardTop = target.bottom() + 14;
    // The card sits 14 below the target unless 128 below the target reaches the bottom inset; it
    // then moves above, to 132 above the target's top but no higher than 14.
    if (target.bottom() + 128 >= stack.height() - bottomInset) {
        g.cardTop = std::max<qreal>(14, target.top() - 132);
        g.cardAbove = true;
    }
    return g;
}

QString deviceConnectTutorialTitle(const QString& languageCode)
{
    // Only the base language counts, so "en-GB" and "en_US" both give "en".
    const QString base = languageCode.section(QRegularExpression(QStringLiteral("[-_]")), 0, 0).toLower();
    const QString key = QStringLiteral("stats_link_phone_cta_title");
    const QString translated = AppI18n::t(key);
    // English, and any language without a translation for the key, gets the fixed English title.
    if (base == QLatin1String("en") || translated == key) return QStringLiteral("Connect your phone");
    return translated;
}

} // namespace ostrel::StatsViewData
