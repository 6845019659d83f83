/*
 * Keeps the device's focus-timer sessions as one JSON array in the preference store, cached in a
 * single process-wide State that every operation first fills through ensureFallbackLoaded.
 * markSynced and finalizeSession edit records in memory, then rewrite the whole array with
 * saveFallback, which will not overwrite stored text it could not parse while memory holds
 * nothing. The reports walk the cached list: sessionMinutes turns each record into minutes,
 * AppTotals ranks applications, and DayTotals splits the current week by local calendar day.
 */
#include "services/stores/local_session_db.h"

#include "core/app_preferences.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "core/saturating.h"

#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace ostrel {

namespace {

// Durations are divided by this and truncated, so 119 999 ms counts as one minute.
constexpr qint64 kSessionMinuteMs = 60'000;
// One day's minutes (24 × 60); caps each session and each day of the weekly report.
constexpr qint64 kMaxSessionMinutes = 1440;
constexpr int kPendingLimit = 200;
// Cap on the entries returned by AppTotals::top.
constexpr int kTopAppsLimit = 20;

struct State {
    QList<LocalSessionRecord> sessions; // index 0 is the newest
    bool loaded = false;
    // The stored text could not be read: as long as nothing is in memory, writing would only
    // replace it with an empty list, so it is left alone.
    bool storedTextUnreadable = false;
    Async::SingleFlight<void> loading;
};

State& state()
{
    // Function-local static: one State per process, created on first use.
    static State s;
    return s;
}

// Lenient number rule shared with the statistics readers.
qint64 toInt(const QJsonValue& value)
{
    return JsonRead::statsInt(value);
}

bool isPresent(const QJsonValue& value)
{
    // A missing key and null both count as absent; an empty string is present.
    return !value.isUndefined() && !value.isNull();
}

// The minute rule and the completed count also accept the number 1.
bool isFinalized(const LocalSessionRecord& record)
{
    const QJsonValue v = record.value(QLatin1String("finalized"));
    // Example: true, 1 and 1.0 count as finalized; false, 0, 2 or "true" do not.
    return v.isBool() ? v.toBool() : (v.isDouble() && v.toDouble() == 1.0);
}

qint64 sessionMinutes(const LocalSessionRecord& record, qint64 nowMs)
{
    const qint64 start = toInt(record.value(QLatin1String("started_at_ms")));
    const qint64 end = toInt(record.value(QLatin1String("ends_at_ms")));
    if (!isFinalized(record)) {
        // Unfinished sessions count up to now, or up to their planned end once it has passed; an
        // end not after the start is ignored. Example: started 10:00, ends 10:50, now 10:20 gives
        // 20 minutes.
        const qint64 until = end > start ? std::min(nowMs, end) : nowMs;
        // The saturating subtraction cannot overflow; a start in the future gives a negative
        // difference that clamps to 0.
        return std::clamp<qint64>(Saturating::sub(until, start) / kSessionMinuteMs, 0, kMaxSessionMinutes);
    }
    // Finalized sessions use their end time; the stored minutes field is used only when the end is
    // not after the start.
    if (end > start) return std::clamp<qint64>(Saturating::sub(end, start) / kSessionMinuteMs, 0, kMaxSessionMinutes);
    // A stored count outside a day's minutes cannot be real; a negative one would lower the totals.
    return std::clamp<qint64>(toInt(record.value(QLatin1String("minutes"))), 0, kMaxSessionMinutes);
}

QString statsAppNameFromSession(const LocalSessionRecord& record)
{
    const QJsonValue name = record.value(QLatin1String("app_name"));
    // Name first, then the id's text form, then "App"; a present but blank name gives empty text
    // rather than falling through.
    if (isPresent(name)) return JsonRead::textForm(name).trimmed();
    const QJsonValue id = record.value(QLatin1String("app_id"));
    if (isPresent(id)) return JsonRead::textForm(id).trimmed();
    return QStringLiteral("App");
}

QString statsAppKeyFromSession(const LocalSessionRecord& record, const QString& displayName)
{
    // Records with the same id merge even under different names; records without an id merge by
    // display name.
    const QString id = JsonRead::textForm(record.value(QLatin1String("app_id"))).trimmed();
    return id.isEmpty() ? displayName : id;
}

// Local Monday 00:00 of the week of `epochMs`, from the calendar date (daylight-saving safe).
qint64 weekStartLocal(qint64 epochMs)
{
    return CalendarTime::weekStartLocalMs(epochMs);
}

// Per-application minutes in the order the applications were first met (newest session first).
class AppTotals {
public:
    void add(const LocalSessionRecord& record, qint64 minutes)
    {
        const QString name = statsAppNameFromSession(record);
        const QString key = statsAppKeyFromSession(record, name);
        auto it = m_index.constFind(key);
        if (it == m_index.constEnd()) {
            // New keys take the next slot, so m_entries keeps first-met order and m_index maps
            // each key to its slot.
            it = m_index.insert(key, static_cast<int>(m_entries.size()));
            m_entries.push_back({key, name, 0});
        }
        // The name shown is the first one met for that key; later records with another name only
        // add minutes.
        m_entries[*it].minutes += minutes;
    }

    QJsonArray top() const
    {
        std::vector<Entry> sorted = m_entries;
        // stable_sort keeps first-met order among ties, which is the app of the newer session.
        // Example: A 30, B 45, C 30 gives B, A, C.
        std::stable_sort(
            sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.minutes > b.minutes; });
        QJsonArray out;
        for (size_t i = 0; i < sorted.size() && i < size_t(kTopAppsLimit); ++i)
            out.append(QJsonObject{{QStringLiteral("id"), sorted[i].id}, {QStringLiteral("name"), sorted[i].name},
                {QStringLiteral("minutes"), sorted[i].minutes}});
        return out;
    }

private:
    struct Entry {
        QString id;
        QString name;
        qint64 minutes;
    };
    std::vector<Entry> m_entries;
    QHash<QString, int> m_index;
};

// One day of the weekly report: its total and its minutes per display name, first met first. The stored
// sessions set how many names there are: each is found through an index, not a scan of the names.
struct DayTotals {
    qint64 minutes = 0;
    std::vector<std::pair<QString, qint64>> byName;
    QHash<QString, size_t> indexOfName;

    void add(const QString& name, qint64 m)
    {
        minutes += m;
        const auto known = indexOfName.constFind(name);
        if (known != indexOfName.constEnd()) {
            byName[known.value()].second += m;
            return;
        }
        indexOfName.insert(name, byName.size());
        byName.emplace_back(name, m);
    }

    QJsonValue topApp() const
    {
        const std::pair<QString, qint64>* best = nullptr;
        for (const auto& entry : byName)
            if (!best || entry.second > best->second) best = &entry;
        return best ? QJsonValue(best->first) : QJsonValue(QJsonValue::Null);
    }
};

QJsonArray buildWeeklyDays(const QDate& monday, const std::array<DayTotals, 7>& days)
{
    static const char* const labels[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    QJsonArray out;
    for (int i = 0; i < 7; ++i) {
        // Each day's actual_minutes is clamped to 0–1440, while the weekly actual total is not
        // clamped.
        out.append(QJsonObject{
            {QStringLiteral("day_index"), i},
            {QStringLiteral("date"), monday.addDays(i).toString(QStringLiteral("yyyy-MM-dd"))},
            {QStringLiteral("label"), QString::fromLatin1(labels[i])},
            {QStringLiteral("actual_minutes"), std::clamp<qint64>(days[i].minutes, 0, kMaxSessionMinutes)},
            {QStringLiteral("top_app"), days[i].topApp()},
        });
    }
    return out;
}

int deltaPercent(qint64 actual, qint64 previous)
{
    // With no previous minutes, any current use is 100 % and none is 0 %.
    if (previous <= 0) return actual > 0 ? 100 : 0;
    // Example: 90 against 60 gives 50; 59 against 60 gives -1.67, which rounds to -2.
    const double percent = static_cast<double>(actual - previous) / static_cast<double>(previous) * 100.0;
    return static_cast<int>(std::round(percent)); // halves away from zero
}

QCoro::Task<> loadFallback()
{
    PreferenceStore* store = co_await AppPreferences::instance();
    const std::optional<QString> text = store->get(Prefs::localSessionsJson);
    QList<LocalSessionRecord> sessions;
    bool unreadable = false;
    // A missing or blank value loads as an empty list and is not flagged as unreadable.
    if (text && !text->trimmed().isEmpty()) {
        const auto array = JsonRead::parseArray(*text);
        if (array) {
            sessions.reserve(array->size());
            for (const QJsonValue& v : *array)
                if (v.isObject()) sessions.append(v.toObject());
        } else {
            // A parse failure leaves memory empty and flags the stored text, so saveFallback will
            // not overwrite it.
            unreadable = true;
        }
    }
    State& s = state();
    s.sessions = std::move(sessions);
    s.storedTextUnreadable = unreadable;
    // State is assigned only after the store has been read; if getting the store throws, loaded
    // stays false.
    s.loaded = true;
}

QCoro::Task<> ensureFallbackLoaded()
{
    State& s = state();
    // Once loaded, the store is not read again until resetForTests clears the flag.
    if (s.loaded) co_return;
    co_await s.loading.run(&loadFallback);
}

QCoro::Task<> saveFallback()
{
    State& s = state();
    // While memory is empty and the stored text is unreadable, writing would replace that text
    // with [], so nothing is written.
    if (s.storedTextUnreadable && s.sessions.isEmpty()) co_return;
    QJsonArray array;
    for (const LocalSessionRecord& r : s.sessions) array.append(r);
    PreferenceStore* store = co_await AppPreferences::instance();
    store->set(Prefs::localSessionsJson, JsonRead::compact(array));
    // After a successful write the stored text is readable again, so later saves go ahead even
    // with an empty list.
    s.storedTextUnreadable = false;
}

int indexOfSession(const QString& sessionId)
{
    const QList<LocalSessionRecord>& sessions = state().sessions;
    for (int i = 0; i < sessions.size(); ++i)
        if (JsonRead::textForm(sessions[i].value(QLatin1String("session_id"))) == sessionId) return i;
    return -1;
}

} // namespace

QCoro::Task<QList<LocalSessionRecord>> LocalSessionDb::pendingSessions()
{
    co_await ensureFallbackLoaded();
    QList<LocalSessionRecord> out;
    for (const LocalSessionRecord& r : state().sessions) {
        const QJsonValue finalized = r.value(QLatin1String("finalized"));
        const QJsonValue synced = r.value(QLatin1String("synced"));
        // Only a boolean true counts here, unlike isFinalized, which also accepts the number 1.
        if (!(finalized.isBool() && finalized.toBool())) continue;
        if (synced.isBool() && synced.toBool()) continue;
        out.append(r);
        // The list is newest first, so past 200 the oldest pending records wait for a later call.
        if (out.size() >= kPendingLimit) break;
    }
    co_return out;
}

QCoro::Task<> LocalSessionDb::markSynced(QString sessionId)
{
    co_await ensureFallbackLoaded();
    const int i = indexOfSession(sessionId);
    if (i >= 0) {
        LocalSessionRecord& r = state().sessions[i];
        r.insert(QStringLiteral("synced"), true);
        r.insert(QStringLiteral("synced_at_ms"), Clock::instance().nowMs());
    }
    // Saves even when the id was not found, rewriting the unchanged list.
    co_await saveFallback();
}

QCoro::Task<> LocalSessionDb::finalizeSession(qint64 endedAtMs, QString endedReason, QString sessionId)
{
    co_await ensureFallbackLoaded();
    const int i = indexOfSession(sessionId);
    if (i >= 0) {
        LocalSessionRecord& r = state().sessions[i];
        const qint64 start = toInt(r.value(QLatin1String("started_at_ms")));
        // An end at or before the start would give no minutes; such a session counts one minute.
        const qint64 end = start >= endedAtMs ? Saturating::add(start, kSessionMinuteMs) : endedAtMs;
        r.insert(QStringLiteral("ends_at_ms"), end);
        r.insert(QStringLiteral("minutes"),
            std::clamp<qint64>(Saturating::sub(end, start) / kSessionMinuteMs, 1, kMaxSessionMinutes));
        r.insert(QStringLiteral("finalized"), true);
        r.insert(QStringLiteral("ended_reason"), endedReason);
        // Marks the record unsynced so that pendingSessions offers it again, and drops any earlier
        // sync time.
        r.insert(QStringLiteral("synced"), false);
        r.remove(QStringLiteral("synced_at_ms"));
    }
    co_await saveFallback();
}

QCoro::Task<int> LocalSessionDb::completedSessionsCountSince(qint64 sinceMs)
{
    co_await ensureFallbackLoaded();
    const qint64 now = Clock::instance().nowMs();
    // A `since` at or after now gives 0 without scanning.
    if (sinceMs >= now) co_return 0;
    int count = 0;
    for (const LocalSessionRecord& r : state().sessions) {
        if (!isFinalized(r)) continue;
        if (JsonRead::textForm(r.value(QLatin1String("ended_reason"))) != QLatin1String("completed")) continue;
        const qint64 start = toInt(r.value(QLatin1String("started_at_ms")));
        // Both bounds are inclusive; the record must pass isFinalized and have the reason
        // "completed" exactly.
        if (start >= sinceMs && start <= now) ++count;
    }
    co_return count;
}

QCoro::Task<QJsonObject> LocalSessionDb::dailyStats()
{
    co_await ensureFallbackLoaded();
    const qint64 now = Clock::instance().nowMs();
    const QDate today = CalendarTime::localDateTime(now).date();
    // Today runs between local midnights taken from calendar dates, so a daylight-saving day spans
    // 23 or 25 hours.
    const qint64 dayStart = CalendarTime::startOfDayMs(today);
    const qint64 dayEnd = CalendarTime::startOfDayMs(today.addDays(1));

    qint64 total = 0;
    AppTotals apps;
    for (const LocalSessionRecord& r : state().sessions) {
        const qint64 start = toInt(r.value(QLatin1String("started_at_ms")));
        // A session belongs to the day it started; one running past midnight counts wholly toward
        // that day.
        if (start < dayStart || start >= dayEnd) continue;
        const qint64 minutes = sessionMinutes(r, now);
        // Zero-minute records add nothing and create no app entry.
        if (minutes <= 0) continue;
        total += minutes;
        apps.add(r, minutes);
    }
    co_return QJsonObject{
        {QStringLiteral("date"), today.toString(QStringLiteral("yyyy-MM-dd"))},
        {QStringLiteral("total_minutes"), total},
        {QStringLiteral("top_apps"), apps.top()},
    };
}

QCoro::Task<QJsonObject> LocalSessionDb::weeklyStats(int goalMinutes)
{
    co_await ensureFallbackLoaded();
    const qint64 now = Clock::instance().nowMs();
    const qint64 weekStart = weekStartLocal(now);
    const QDate monday = CalendarTime::localDateTime(weekStart).date();
    // Day boundaries from calendar dates: a week with a daylight-saving change has a 23- or 25-hour day.
    std::array<qint64, 8> dayStarts{};
    for (int i = 0; i < 8; ++i) dayStarts[i] = CalendarTime::startOfDayMs(monday.addDays(i));
    const qint64 weekEnd = dayStarts[7];
    // The previous week starts at the local midnight seven calendar days before Monday, not 7 × 24
    // hours earlier.
    const qint64 previousStart = CalendarTime::startOfDayMs(monday.addDays(-7));

    qint64 actual = 0;
    qint64 previous = 0;
    AppTotals apps;
    std::array<DayTotals, 7> days;
    for (const LocalSessionRecord& r : state().sessions) {
        const qint64 start = toInt(r.value(QLatin1String("started_at_ms")));
        // One pass covers both weeks; sessions before the previous Monday or from next Monday on
        // are skipped.
        if (start < previousStart || start >= weekEnd) continue;
        const qint64 minutes = sessionMinutes(r, now);
        if (start < weekStart) {
            // Previous-week minutes feed only the comparison, not the app ranking or the days.
            previous += minutes;
            continue;
        }
        actual += minutes;
        if (minutes <= 0) continue;
        apps.add(r, minutes);
        // upper_bound finds the first day start after `start`, and one less is its day. Example: a
        // start exactly at Tuesday's midnight gives index 1.
        const auto day = std::upper_bound(dayStarts.begin(), dayStarts.end(), start) - dayStarts.begin() - 1;
        if (day >= 0 && day < 7) days[day].add(statsAppNameFromSession(r), minutes);
    }

    // Days from Monday through today inclusive, clamped to 1–7. On Wednesday it is 3, so 150
    // minutes average 50; integer division truncates.
    const qint64 elapsedDays = std::clamp<qint64>(monday.daysTo(CalendarTime::localDateTime(now).date()) + 1, 1, 7);
    // Only when both weeks are empty are the insight and closing keys filled in.
    const bool noSessions = actual == 0 && previous == 0;
    const QJsonObject noArgs;
    QJsonObject report;
    report.insert(QStringLiteral("daily_average_minutes"), actual / elapsedDays);
    report.insert(QStringLiteral("top_apps"), apps.top());
    report.insert(QStringLiteral("days"), buildWeeklyDays(monday, days));
    report.insert(QStringLiteral("goal_minutes"), goalMinutes);
    report.insert(QStringLiteral("actual_minutes"), actual);
    report.insert(QStringLiteral("previous_actual_minutes"), previous);
    report.insert(QStringLiteral("delta_minutes"), actual - previous);
    report.insert(QStringLiteral("delta_percent"), deltaPercent(actual, previous));
    // The line and key fields are always present but left empty here; only insight_key and
    // closing_key can be non-empty.
    report.insert(QStringLiteral("comparison_line"), QString());
    report.insert(QStringLiteral("comparison_key"), QString());
    report.insert(QStringLiteral("comparison_args"), noArgs);
    report.insert(QStringLiteral("insight_line"), QString());
    report.insert(QStringLiteral("insight_key"), noSessions ? QStringLiteral("stats_insight_no_sessions") : QString());
    report.insert(QStringLiteral("insight_args"), noArgs);
    report.insert(QStringLiteral("reflection_title"), QString());
    report.insert(QStringLiteral("reflection_title_key"), QString());
    report.insert(QStringLiteral("reflection_title_args"), noArgs);
    report.insert(QStringLiteral("reflection_line"), QString());
    report.insert(QStringLiteral("reflection_line_key"), QString());
    report.insert(QStringLiteral("reflection_line_args"), noArgs);
    report.insert(QStringLiteral("motivation_line"), QString());
    report.insert(QStringLiteral("motivation_line_key"), QString());
    report.insert(QStringLiteral("motivation_line_args"), noArgs);
    report.insert(QStringLiteral("closing_line"), QString());
    report.insert(QStringLiteral("closing_key"), noSessions ? QStringLiteral("stats_closing_start_first") : QString());
    report.insert(QStringLiteral("closing_args"), noArgs);
    co_return report;
}

void LocalSessionDb::resetForTests()
{
    // Clears memory only; the stored text stays, so the next operation loads it again.
    State& s = state();
    s.sessions.clear();
    s.loaded = false;
    s.storedTextUnreadable = false;
}

} // namespace ostrel
