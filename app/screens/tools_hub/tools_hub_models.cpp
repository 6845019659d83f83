/*
 * Models behind the tools hub page: a fixed catalogue of built-in tools plus the user's custom
 * applications becomes a list of items, and the stored essentials order is checked against that
 * list. Recent opens, read from preferences and kept for a week, and the current day's like or
 * dislike feedback score the items that are not essentials. buildFocusToolSections turns these
 * scores into the essentials, right-now and more-tools sections. Keyword classifiers match
 * installed application rows to built-in kinds for the picker and for AppCache, which resolves and
 * caches packages and icon bytes. The file also holds small page helpers: tile sizing, note
 * ordering and a swipe-back gesture tracker.
 */
#include "screens/tools_hub/tools_hub_models.h"

#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_keys.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "services/launcher/launcher_runtime_store.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLineF>
#include <QtMath>
#include <algorithm>

namespace ostrel {

namespace ToolsHub {

namespace {

// Time bucket names; a matching bucket also names the reason key as "tools_hub_reason_" plus the
// bucket.
const QString kMorning = QStringLiteral("morning");
const QString kAfternoon = QStringLiteral("afternoon");
const QString kEvening = QStringLiteral("evening");
const QString kNight = QStringLiteral("night");
// The only feedback values loadSuggestionFeedback keeps.
const QString kLike = QStringLiteral("like");
const QString kDislike = QStringLiteral("dislike");

// The maps application of the phone platform, accepted by id; no row on the desktop carries it.
const QString kWellKnownMapsPackage = QStringLiteral("com.google.android.apps.maps");

// Which chosen application a built-in tool needs before it counts as available; Always needs none.
enum class Availability { Always, Calendar, Music, Pay };

// One catalogue entry: base becomes the item's base score, buckets are the hours it suits, and
// weekday and weekend are the day bonuses.
struct BuiltInTool {
    const char* id;
    const char* labelKey;
    const char* fallback; // null: the plain translation
    // Holds a reference, so it must name a ToolKind constant that outlives the catalogue.
    const QString& kind;
    const char* icon;
    int order;
    Availability availability;
    int base;
    QStringList buckets;
    int weekday;
    int weekend;
};

// Built once on first use. Essential kinds use orders 0 to 2 and built-in kinds 10 to 13; custom
// tools get 30 and up, so catalogue tools sort first among the more tools.
const QList<BuiltInTool>& builtInTools()
{
    static const QList<BuiltInTool> tools = {
        {"ostrel_timer", "tool_ostrel_timer", "Ostrel Timer", ToolKind::essential, "timer", 0, Availability::Always, 11,
            {kMorning, kAfternoon, kEvening, kNight}, 8, 6},
        {"calendar", "tool_calendar", nullptr, ToolKind::essential, "calendar_today", 1, Availability::Calendar, 7,
            {kMorning, kEvening}, 6, 0},
        {"maps", "tool_maps", "Maps", ToolKind::essential, "map", 1, Availability::Always, 7,
            {kMorning, kAfternoon, kEvening}, 4, 5},
        {"notes", "tool_notes", nullptr, ToolKind::essential, "sticky_note", 1, Availability::Always, 8,
            {kAfternoon, kEvening, kNight}, 5, 3},
        {"music", "tool_music", nullptr, ToolKind::essential, "music_note", 2, Availability::Music, 9,
            {kEvening, kNight}, 0, 8},
        {"pay", "tool_pay", nullptr, ToolKind::builtIn, "qr_code_scanner", 10, Availability::Pay, 10,
            {kMorning, kAfternoon}, 6, 0},
        {"calculator", "tool_calculator", nullptr, ToolKind::builtIn, "calculate", 11, Availability::Always, 8,
            {kMorning, kAfternoon}, 3, 0},
        {"clock", "tool_clock", nullptr, ToolKind::builtIn, "alarm", 12, Availability::Always, 8, {kMorning, kNight}, 4,
            2},
        {"camera", "tool_camera", nullptr, ToolKind::builtIn, "photo_camera", 13, Availability::Always, 7,
            {kAfternoon, kEvening}, 0, 4},
    };
    return tools;
}

// A chosen application's package when it counts as chosen (not blank).
std::optional<QString> chosen(const std::optional<QString>& package)
{
    // An absent or whitespace-only package means the slot has no choice; otherwise the trimmed
    // package is returned.
    if (!package) return std::nullopt;
    const QString trimmed = package->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

QString lower(const QString& text)
{
    return text.toLower();
}

// The classifiers' view of a row: lower-cased package and label.
struct RowText {
    QString package;
    QString label;
};

RowText rowText(const InstalledAppRow& row)
{
    return {lower(rowPackage(row)), lower(rowDisplayName(row))};
}

// Plain substring search in list order; the classifiers pass text that is already lower-cased.
bool containsAny(const QString& text, std::initializer_list<const char*> needles)
{
    for (const char* n : needles)
        if (text.contains(QLatin1String(n))) return true;
    return false;
}

// Returns the first key whose value is present, not null and non-empty in JsonRead's text form,
// for example {"package_name": "", "id": "x"} with package_name then id gives "x"; if none
// qualifies, an empty string.
QString firstText(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QJsonValue v = object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) continue;
        const QString text = JsonRead::textForm(v);
        if (!text.isEmpty()) return text;
    }
    return {};
}

// What the ranking needs of one recorded open, worked out once per build.
struct EventFact {
    const FocusToolUsageEvent* event;
    int weekday;
    QString bucket;
};

QList<EventFact> factsOf(const QList<FocusToolUsageEvent>& events)
{
    QList<EventFact> facts;
    facts.reserve(events.size());
    for (const FocusToolUsageEvent& e : events) {
        const QDateTime local = CalendarTime::localDateTime(e.atMs);
        facts.append({&e, local.date().dayOfWeek(), focusToolTimeBucket(local)});
    }
    return facts;
}

struct Now {
    qint64 ms;
    int weekday;
    QString bucket;
};

Now nowOf(qint64 nowMs)
{
    const QDateTime local = CalendarTime::localDateTime(nowMs);
    return {nowMs, local.date().dayOfWeek(), focusToolTimeBucket(local)};
}

// Adds up a tool's score. Example on a weekday: the timer (base 11, all four buckets, so +18)
// opened twice in the last six hours, both in the current bucket on the same weekday, gets 11 + 18
// + (5·2+28) + (4·2+16) + min(8,18) + min(12,18) + min(12,18) + 8 = 131, reason "recent".
ScoredFocusTool scoreWith(
    const FocusToolItem& item, const Now& now, const QList<EventFact>& facts, const QMap<QString, QString>& feedback)
{
    int h6 = 0;
    int h24 = 0;
    int d7 = 0;
    int sameWeekday = 0;
    int sameBucket = 0;
    qint64 lastOpen = 0;
    for (const EventFact& f : facts) {
        if (f.event->id != item.toolId) continue;
        // Keeps the last matching event in list order, which is the newest as long as events are
        // appended in time order.
        lastOpen = f.event->atMs;
        const qint64 at = f.event->atMs;
        if (at >= now.ms - kSixHoursMs) ++h6;
        if (at >= now.ms - kDayMs) ++h24;
        if (at >= now.ms - kWeekMs) {
            ++d7;
            if (f.weekday == now.weekday) ++sameWeekday;
            if (f.bucket == now.bucket) ++sameBucket;
        }
    }
    // A suitable bucket adds 18; a tool with buckets but none matching loses 8; a tool with no
    // buckets gets neither.
    const bool fits = item.timeBuckets.contains(now.bucket);
    int score = item.baseScore;
    if (fits)
        score += 18;
    else if (!item.timeBuckets.isEmpty())
        score -= 8;
    if (h24 >= 1) score += 5 * h24 + 28;
    if (h6 >= 1) score += 4 * h6 + 16;
    if (d7 >= 1) score += std::min(4 * d7, 18);
    if (sameWeekday >= 1) score += std::min(6 * sameWeekday, 18);
    if (sameBucket >= 1) score += std::min(6 * sameBucket, 18);
    // dayOfWeek runs from 1 on Monday to 7 on Sunday, so 6 and 7 earn the weekend bonus.
    score += now.weekday >= 6 ? item.weekendBonus : item.weekdayBonus;
    if (item.toolKind == ToolKind::custom) score += 10;
    const QString reaction = feedback.value(item.toolId);
    if (reaction == kLike) score += 20;
    if (reaction == kDislike) score -= 32;

    ScoredFocusTool scored;
    scored.item = item;
    scored.score = score;
    // An open in the last day gives the recent reason first, then a matching bucket, otherwise the
    // general now reason.
    if (h24 >= 1)
        scored.reasonKey = QStringLiteral("tools_hub_reason_recent");
    else if (fits)
        scored.reasonKey = QStringLiteral("tools_hub_reason_") + now.bucket;
    else
        scored.reasonKey = QStringLiteral("tools_hub_reason_now");
    scored.lastOpenAtMs = lastOpen;
    scored.disliked = reaction == kDislike;
    return scored;
}

} // namespace

// ---- Catalogue and stored choices --------------------------------------------------------------------

QString toolLabelOrFallback(const QString& key, const QString& fallback)
{
    // A translation equal to its own key is treated as missing.
    const QString text = AppI18n::t(key);
    return text == key ? fallback : text;
}

QString customToolItemId(const QString& package)
{
    return ToolId::customPrefix + package;
}

QString customToolBadgeLetter(const QString& appName)
{
    const QString trimmed = appName.trimmed();
    // A blank name shows "?". Otherwise the first character is upper-cased, for example "  élan"
    // gives "É".
    if (trimmed.isEmpty()) return QStringLiteral("?");
    // A letter outside the basic plane is two UTF-16 units; keep it whole.
    const int length = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
    return trimmed.left(length).toUpper();
}

// Custom tools share one fixed profile: base 10, afternoon and evening, bonus 4 on weekdays and 6
// at weekends; scoreWith adds 10 more for the custom kind.
FocusToolItem customToolItemFromModel(const CustomTool& tool, int order)
{
    FocusToolItem item;
    item.toolId = customToolItemId(tool.packageName);
    item.label = tool.appName;
    item.toolKind = ToolKind::custom;
    item.icon = QStringLiteral("apps");
    item.order = order;
    item.badgeLetter = customToolBadgeLetter(tool.appName);
    item.packageName = tool.packageName;
    item.available = true;
    item.baseScore = 10;
    item.timeBuckets = {kAfternoon, kEvening};
    item.weekdayBonus = 4;
    item.weekendBonus = 6;
    return item;
}

QList<FocusToolItem> buildFocusToolItems(const std::optional<QString>& calendarPackage,
    const QList<CustomTool>& customTools, const std::optional<QString>& musicPackage,
    const std::optional<QString>& paymentPackage)
{
    // Blank packages count as not chosen, so their tools are unavailable and carry no package.
    const std::optional<QString> calendar = chosen(calendarPackage);
    const std::optional<QString> music = chosen(musicPackage);
    const std::optional<QString> pay = chosen(paymentPackage);
    QList<FocusToolItem> items;
    items.reserve(builtInTools().size() + customTools.size());
    for (const BuiltInTool& t : builtInTools()) {
        FocusToolItem item;
        item.toolId = QString::fromLatin1(t.id);
        const QString key = QString::fromLatin1(t.labelKey);
        // Entries with a fallback use it when the key has no translation; the others show
        // AppI18n's plain result.
        item.label = t.fallback ? toolLabelOrFallback(key, QString::fromLatin1(t.fallback)) : AppI18n::t(key);
        item.toolKind = t.kind;
        item.icon = QString::fromLatin1(t.icon);
        item.order = t.order;
        switch (t.availability) {
        case Availability::Always:
            item.available = true;
            break;
        case Availability::Calendar:
            item.packageName = calendar;
            item.available = calendar.has_value();
            break;
        case Availability::Music:
            item.packageName = music;
            item.available = music.has_value();
            break;
        case Availability::Pay:
            item.packageName = pay;
            item.available = pay.has_value();
            break;
        }
        item.baseScore = t.base;
        item.timeBuckets = t.buckets;
        item.weekdayBonus = t.weekday;
        item.weekendBonus = t.weekend;
        items.append(item);
    }
    // Custom tools follow in list order with orders 30, 31 and so on.
    for (int i = 0; i < customTools.size(); ++i) items.append(customToolItemFromModel(customTools[i], 30 + i));
    return items;
}

// When pay is available it is put first even if it was not in ids, and any other copy is dropped;
// the list is then cut to kMaxEssentials. For example [notes, pay, maps] gives [pay, notes, maps].
QStringList prioritizePayEssential(const QStringList& ids, bool payAvailable)
{
    QStringList out;
    if (payAvailable) {
        out << ToolId::pay;
        for (const QString& id : ids)
            if (id != ToolId::pay) out << id;
    } else {
        out = ids;
    }
    return out.mid(0, kMaxEssentials);
}

// Keeps known ids in stored order, once each, up to kMaxEssentials. Known means present in items,
// available or not. An empty result is replaced by the defaults that are known, timer, calendar,
// maps, notes and music in that order, before the pay rule applies.
QStringList sanitizeEssentialsOrder(const QStringList& stored, const QList<FocusToolItem>& items)
{
    QSet<QString> known;
    bool payAvailable = false;
    for (const FocusToolItem& item : items) {
        known.insert(item.toolId);
        if (item.toolId == ToolId::pay) payAvailable = item.available;
    }
    QStringList taken;
    for (const QString& id : stored) {
        if (!known.contains(id) || taken.contains(id)) continue;
        taken << id;
        if (taken.size() == kMaxEssentials) break;
    }
    if (taken.isEmpty()) {
        for (const QString& id : {ToolId::ostrelTimer, ToolId::calendar, ToolId::maps, ToolId::notes, ToolId::music})
            if (known.contains(id)) taken << id;
    }
    return prioritizePayEssential(taken, payAvailable);
}

// Reading has a side effect: a missing stored order, or one that sanitizing changed, is written
// back.
QStringList loadEssentialsOrder(PreferenceStore& store, const QList<FocusToolItem>& items)
{
    const std::optional<QStringList> stored = store.get(Prefs::toolsHubEssentialsOrder);
    const QStringList order = sanitizeEssentialsOrder(stored.value_or(QStringList()), items);
    if (!stored || *stored != order) store.set(Prefs::toolsHubEssentialsOrder, order);
    return order;
}

void saveEssentialsOrder(PreferenceStore& store, const QStringList& ids)
{
    store.set(Prefs::toolsHubEssentialsOrder, ids);
}

QString rowPackage(const InstalledAppRow& row)
{
    return firstText(row, {"package_name", "id"});
}

QString rowDisplayName(const InstalledAppRow& row)
{
    return firstText(row, {"display_name", "alias"}).trimmed();
}

// Builds page state from preferences and installed rows. With validate, chosen and custom packages
// not installed are dropped; an installed row's label replaces any stored name.
LoadedState loadStateFromPrefs(const PreferenceStore& store, const QList<InstalledAppRow>& rows, bool validate)
{
    QSet<QString> installed;
    QHash<QString, QString> names;
    for (const InstalledAppRow& row : rows) {
        const QString package = rowPackage(row);
        if (package.isEmpty()) continue;
        installed.insert(package);
        const QString name = rowDisplayName(row);
        if (!name.isEmpty()) names.insert(package, name);
    }

    LoadedState state;
    const auto choice = [&](const PrefKey<QString>& packageKey, const PrefKey<QString>& nameKey,
                            std::optional<QString>& package, std::optional<QString>& name) {
        package = store.get(packageKey);
        name = store.get(nameKey);
        // An uninstalled choice loses its stored name too.
        if (validate && package && !installed.contains(*package)) {
            package.reset();
            name.reset();
        }
        if (package && names.contains(*package)) name = names.value(*package);
    };
    choice(
        Prefs::toolsHubPaymentAppPackage, Prefs::toolsHubPaymentAppName, state.paymentAppPackage, state.paymentAppName);
    choice(Prefs::toolsHubCalendarAppPackage, Prefs::toolsHubCalendarAppName, state.calendarAppPackage,
        state.calendarAppName);
    choice(Prefs::toolsHubMusicAppPackage, Prefs::toolsHubMusicAppName, state.musicAppPackage, state.musicAppName);

    // Packages in the auto-seeded list are never loaded as custom tools.
    const QStringList seededList = store.get(Prefs::toolsHubCustomAutoSeededIds).value_or(QStringList());
    const QSet<QString> seeded(seededList.begin(), seededList.end());
    QSet<QString> taken;
    const QString generic = AppI18n::t(QStringLiteral("tool_generic"));
    if (const auto list = JsonRead::parseArray(store.get(Prefs::toolsHubCustomAppsJson).value_or(QString()))) {
        for (const QJsonValue& value : *list) {
            if (!value.isObject()) continue;
            const QJsonObject object = value.toObject();
            const QString package = firstText(object, {"package_name", "package"}).trimmed();
            // Entries are skipped when blank, uninstalled under validation, seeded, or a repeat of
            // an earlier package.
            if (package.isEmpty() || (validate && !installed.contains(package)) || seeded.contains(package)
                || taken.contains(package))
                continue;
            // Name order: the installed label, then the stored name, then the generic label.
            QString name = names.value(package);
            if (name.isEmpty()) name = firstText(object, {"app_name", "name"}).trimmed();
            if (name.isEmpty()) name = generic;
            taken.insert(package);
            state.customTools.append({package, name});
        }
    }

    // A custom package from the single-application keys is appended after the JSON list unless it
    // is already there.
    const QString legacy = store.get(Prefs::toolsHubCustomAppPackage).value_or(QString()).trimmed();
    if (!legacy.isEmpty() && !seeded.contains(legacy) && !taken.contains(legacy)
        && (!validate || installed.contains(legacy))) {
        QString name = names.value(legacy);
        if (name.isEmpty()) name = store.get(Prefs::toolsHubCustomAppName).value_or(QString()).trimmed();
        if (name.isEmpty()) name = generic;
        state.customTools.append({legacy, name});
    }

    if (const auto list = JsonRead::parseArray(store.get(Prefs::toolsHubNotesJson).value_or(QString()))) {
        for (const QJsonValue& value : *list) {
            if (!value.isObject()) continue;
            const QJsonObject object = value.toObject();
            const QJsonValue text = object.value(QStringLiteral("text"));
            // Non-string or blank texts are skipped; pinned is true only for a JSON true.
            const QString trimmed = text.isString() ? text.toString().trimmed() : QString();
            if (trimmed.isEmpty()) continue;
            const QJsonValue pinned = object.value(QStringLiteral("pinned"));
            state.notes.append({trimmed, pinned.isBool() && pinned.toBool()});
        }
    }
    return state;
}

// Rewrites the whole list and removes the seeded and single-application keys, so from then on the
// JSON list is the only source.
void persistCustomTools(PreferenceStore& store, const QList<CustomTool>& tools)
{
    QJsonArray list;
    for (const CustomTool& tool : tools)
        list.append(QJsonObject{
            {QStringLiteral("package_name"), tool.packageName}, {QStringLiteral("app_name"), tool.appName}});
    store.set(Prefs::toolsHubCustomAppsJson, JsonRead::compact(list));
    store.remove(Prefs::toolsHubCustomAutoSeededIds);
    store.remove(Prefs::toolsHubCustomAppPackage);
    store.remove(Prefs::toolsHubCustomAppName);
}

void persistNotes(PreferenceStore& store, const QList<HubNote>& notes)
{
    QJsonArray list;
    for (const HubNote& note : notes)
        list.append(QJsonObject{{QStringLiteral("text"), note.text}, {QStringLiteral("pinned"), note.pinned}});
    store.set(Prefs::toolsHubNotesJson, JsonRead::compact(list));
}

// ---- Suggestions --------------------------------------------------------------------------------------

QString focusToolTimeBucket(const QDateTime& local)
{
    // Hours 5–10 are morning, 11–16 afternoon, 17–21 evening and 22–4 night; 04:59 is night and
    // 05:00 is morning.
    const int hour = local.time().hour();
    if (hour >= 5 && hour <= 10) return kMorning;
    if (hour >= 11 && hour <= 16) return kAfternoon;
    if (hour >= 17 && hour <= 21) return kEvening;
    return kNight;
}

int recentFocusToolHits(const QList<FocusToolUsageEvent>& events, const QString& id, qint64 nowMs, qint64 windowMs)
{
    // Counts opens of one id at or after nowMs − windowMs; the bounds include the edge.
    return static_cast<int>(std::count_if(events.begin(), events.end(),
        [&](const FocusToolUsageEvent& e) { return e.id == id && e.atMs >= nowMs - windowMs; }));
}

int recentFocusToolHitsForWeekday(
    const QList<FocusToolUsageEvent>& events, const QString& id, int weekday, qint64 nowMs)
{
    int hits = 0;
    // Same weekday and within the last week, the rule scoreWith uses for its weekday bonus.
    for (const EventFact& f : factsOf(events))
        if (f.event->id == id && f.event->atMs >= nowMs - kWeekMs && f.weekday == weekday) ++hits;
    return hits;
}

int recentFocusToolHitsForBucket(
    const QList<FocusToolUsageEvent>& events, const QString& id, const QString& bucket, qint64 nowMs)
{
    int hits = 0;
    for (const EventFact& f : factsOf(events))
        if (f.event->id == id && f.event->atMs >= nowMs - kWeekMs && f.bucket == bucket) ++hits;
    return hits;
}

qint64 lastFocusToolOpenAtMs(const QList<FocusToolUsageEvent>& events, const QString& id)
{
    // The last match in list order, or 0 when the tool was never opened.
    qint64 last = 0;
    for (const FocusToolUsageEvent& e : events)
        if (e.id == id) last = e.atMs;
    return last;
}

ScoredFocusTool scoreFocusToolItem(const FocusToolItem& item, const FocusToolSignals& hubSignals)
{
    // Scores one item alone, building the facts from the whole event list on each call.
    return scoreWith(item, nowOf(hubSignals.nowMs), factsOf(hubSignals.recentOpens), hubSignals.feedback);
}

// Essentials follow the given order, skipping unknown ids but not unavailable ones. Available
// non-essentials are scored and ranked: highest score, then most recent open, then lower order. Up
// to three are featured, liked or neutral ones before disliked ones; the rest, available or not,
// go to more tools by order.
FocusToolSections buildFocusToolSections(
    const QStringList& essentialsOrder, const QList<FocusToolItem>& items, const FocusToolSignals& hubSignals)
{
    // The map points into items, which must outlive it.
    QHash<QString, const FocusToolItem*> byId;
    for (const FocusToolItem& item : items) byId.insert(item.toolId, &item);

    FocusToolSections sections;
    QSet<QString> essentialIds;
    for (const QString& id : essentialsOrder) {
        const FocusToolItem* item = byId.value(id);
        if (!item) continue;
        sections.essentials.append(*item);
        essentialIds.insert(id);
    }

    const Now now = nowOf(hubSignals.nowMs);
    const QList<EventFact> facts = factsOf(hubSignals.recentOpens);
    QList<ScoredFocusTool> pool;
    for (const FocusToolItem& item : items)
        if (item.available && !essentialIds.contains(item.toolId))
            pool.append(scoreWith(item, now, facts, hubSignals.feedback));
    std::stable_sort(pool.begin(), pool.end(), [](const ScoredFocusTool& a, const ScoredFocusTool& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.lastOpenAtMs != b.lastOpenAtMs) return a.lastOpenAtMs > b.lastOpenAtMs;
        return a.item.order < b.item.order;
    });

    // Pointers into pool stay valid because pool is not changed after sorting.
    QList<const ScoredFocusTool*> featured;
    for (const ScoredFocusTool& s : pool)
        if (!s.disliked && featured.size() < 3) featured.append(&s);
    for (const ScoredFocusTool& s : pool)
        if (s.disliked && featured.size() < 3) featured.append(&s);

    QSet<QString> shown;
    // Fewer than two featured leaves right now empty, and that tool stays in more tools.
    if (featured.size() >= 2) {
        const int top = featured.first()->score;
        for (int i = 0; i < featured.size(); ++i) {
            const ScoredFocusTool& s = *featured[i];
            QString match;
            // The first tool and any within 6 of the top score are best, within 16 strong, else
            // good; with top 60, scores 55, 47 and 40 give best, strong, good.
            if (i == 0 || s.score >= top - 6)
                match = QStringLiteral("tools_hub_match_best");
            else if (s.score >= top - 16)
                match = QStringLiteral("tools_hub_match_strong");
            else
                match = QStringLiteral("tools_hub_match_good");
            sections.rightNow.append({s.item, s.reasonKey, match});
            shown.insert(s.item.toolId);
        }
    }

    for (const FocusToolItem& item : items)
        if (!essentialIds.contains(item.toolId) && !shown.contains(item.toolId)) sections.moreTools.append(item);
    std::stable_sort(sections.moreTools.begin(), sections.moreTools.end(),
        [](const FocusToolItem& a, const FocusToolItem& b) { return a.order < b.order; });
    return sections;
}

QList<FocusToolUsageEvent> decodeRecentFocusToolEvents(const std::optional<QString>& text, qint64 nowMs)
{
    // Absent or empty text, or text that is not a JSON array, gives no events.
    if (!text || text->isEmpty()) return {};
    const std::optional<QJsonArray> list = JsonRead::parseArray(*text);
    if (!list) return {};
    QList<FocusToolUsageEvent> events;
    for (const QJsonValue& value : *list) {
        if (!value.isObject()) continue;
        const QJsonObject object = value.toObject();
        const QJsonValue idValue = object.value(QStringLiteral("id"));
        const QString id = idValue.isUndefined() ? QString() : JsonRead::textForm(idValue).trimmed();
        const QJsonValue atValue = object.value(QStringLiteral("at_ms"));
        qint64 atMs = 0;
        if (!atValue.isUndefined()) {
            // A time that is there but is no number makes the whole list unreadable.
            if (!atValue.isDouble()) return {};
            atMs = JsonRead::statsInt(atValue);
        }
        // Entries without an id or with a time of zero or less are skipped; those older than a
        // week are dropped.
        if (id.isEmpty() || atMs <= 0) continue;
        if (atMs >= nowMs - kWeekMs) events.append({id, atMs});
    }
    return events;
}

QList<FocusToolUsageEvent> loadRecentFocusToolEvents(const PreferenceStore& store, qint64 nowMs)
{
    return decodeRecentFocusToolEvents(store.get(Prefs::toolsHubRecentOpensJson), nowMs);
}

void recordFocusToolOpen(PreferenceStore& store, const QString& toolId, qint64 nowMs)
{
    // Loading already drops opens older than a week; after appending, only the newest
    // kMaxRecentOpens entries are kept.
    QList<FocusToolUsageEvent> events = loadRecentFocusToolEvents(store, nowMs);
    events.append({toolId, nowMs});
    if (events.size() > kMaxRecentOpens) events = events.mid(events.size() - kMaxRecentOpens);
    QJsonArray list;
    for (const FocusToolUsageEvent& e : events)
        list.append(QJsonObject{{QStringLiteral("id"), e.id}, {QStringLiteral("at_ms"), e.atMs}});
    store.set(Prefs::toolsHubRecentOpensJson, JsonRead::compact(list));
}

QMap<QString, QString> loadSuggestionFeedback(PreferenceStore& store, const QString& todayKey)
{
    const QString date = store.get(Prefs::toolsHubSuggestionFeedbackDate).value_or(QString()).trimmed();
    // Feedback lasts one day: on a different date key the date is moved to today, the stored
    // reactions are removed and none are returned.
    if (date != todayKey) {
        store.set(Prefs::toolsHubSuggestionFeedbackDate, todayKey);
        store.remove(Prefs::toolsHubSuggestionFeedbackJson);
        return {};
    }
    QMap<QString, QString> feedback;
    const std::optional<QJsonObject> object
        = JsonRead::parseObject(store.get(Prefs::toolsHubSuggestionFeedbackJson).value_or(QString()));
    if (!object) return feedback;
    for (auto it = object->begin(); it != object->end(); ++it) {
        const QString key = it.key().trimmed();
        const QString value = JsonRead::textForm(it.value()).trimmed();
        // Only like and dislike values with a non-blank tool id are kept.
        if (!key.isEmpty() && (value == kLike || value == kDislike)) feedback.insert(key, value);
    }
    return feedback;
}

void persistSuggestionFeedback(PreferenceStore& store, const QMap<QString, QString>& feedback, const QString& todayKey)
{
    QJsonObject object;
    for (auto it = feedback.begin(); it != feedback.end(); ++it) object.insert(it.key(), it.value());
    store.set(Prefs::toolsHubSuggestionFeedbackDate, todayKey);
    store.set(Prefs::toolsHubSuggestionFeedbackJson, JsonRead::compact(object));
}

QString todayLocalDateKey()
{
    // The date key of the clock's current time, compared with the stored feedback date.
    return CalendarTime::dateKey(Clock::instance().nowMs());
}

// ---- Installed applications ---------------------------------------------------------------------------

bool isCameraApp(const InstalledAppRow& row)
{
    // Each classifier tests the lower-cased package and label by substring, so a single word in
    // either one is enough.
    const RowText r = rowText(row);
    return r.package.contains(QLatin1String("camera")) || r.label.contains(QLatin1String("camera"));
}

bool isClockApp(const InstalledAppRow& row)
{
    const RowText r = rowText(row);
    return containsAny(r.package, {"clock", "alarm"}) || containsAny(r.label, {"clock", "alarm"});
}

bool isCalculatorApp(const InstalledAppRow& row)
{
    const RowText r = rowText(row);
    // Also matches a package ending in "calc" or a label starting with "calc", such as "Calc Pro".
    return containsAny(r.package, {"calculator", ".calc"}) || r.package.endsWith(QLatin1String("calc"))
        || r.label.contains(QLatin1String("calculator")) || r.label.startsWith(QLatin1String("calc"));
}

bool isCalendarApp(const InstalledAppRow& row)
{
    const RowText r = rowText(row);
    return r.package.contains(QLatin1String("calendar")) || r.label.contains(QLatin1String("calendar"));
}

bool isPaymentApp(const InstalledAppRow& row)
{
    const RowText r = rowText(row);
    // Payment names and generic words such as "pay", "wallet" and "bank" all count.
    const auto pay = [](const QString& text) {
        return containsAny(
            text, {"paytm", "phonepe", "gpay", "googlepay", "bhim", "upi", "wallet", "paisa", "pay", "bank"});
    };
    return pay(r.package) || pay(r.label);
}

bool isMusicApp(const InstalledAppRow& row)
{
    const RowText r = rowText(row);
    const auto music = [](const QString& text) {
        return containsAny(text,
            {"spotify", "youtube.music", "youtubemusic", "apple.music", "wynk", "jiosaavn", "gaana", "hungama",
                "music"});
    };
    return music(r.package) || music(r.label);
}

bool isMapsApp(const InstalledAppRow& row)
{
    const RowText r = rowText(row);
    // The exact maps id always matches; otherwise "map" in the package counts unless it is a mind
    // map or bitmap tool.
    if (r.package == kWellKnownMapsPackage) return true;
    return r.package.contains(QLatin1String("map")) && !r.package.contains(QLatin1String("mindmap"))
        && !r.package.contains(QLatin1String("bitmap")) && !r.label.contains(QLatin1String("mind map"));
}

bool isReservedBuiltInFocusToolApp(const InstalledAppRow& row)
{
    // Kinds with their own slots or built-in tools, kept out of the custom tool picker.
    return isPaymentApp(row) || isCalendarApp(row) || isMusicApp(row) || isCalculatorApp(row) || isClockApp(row)
        || isCameraApp(row);
}

QString appPickerSubtitle(const InstalledAppRow& row)
{
    // Uses the platform subtitle when present, else the package.
    const QString subtitle = row.value(QStringLiteral("platform_subtitle")).toString().trimmed();
    if (!subtitle.isEmpty()) return subtitle;
    return firstText(row, {"package_name", "id"});
}

bool appPickerMatches(const InstalledAppRow& row, const QString& query)
{
    // The query must already be lower case, as only the haystack is lowered; an empty query
    // matches every row.
    if (query.isEmpty()) return true;
    const QString haystack = lower(row.value(QStringLiteral("display_name")).toString()) + QLatin1Char(' ')
        + lower(row.value(QStringLiteral("package_name")).toString());
    return haystack.contains(query);
}

QList<InstalledAppRow> appPickerCandidates(const QList<InstalledAppRow>& rows,
    const std::function<bool(const InstalledAppRow&)>& filter, bool excludeReservedBuiltIns)
{
    QList<InstalledAppRow> candidates;
    for (const InstalledAppRow& row : rows)
        if (filter(row)) candidates.append(row);
    // When the filter matches nothing, every row is offered unsorted; matches are sorted by
    // lower-cased label.
    if (candidates.isEmpty()) {
        candidates = rows;
    } else {
        const auto key = [](const InstalledAppRow& row) { return lower(firstText(row, {"display_name", "alias"})); };
        std::stable_sort(candidates.begin(), candidates.end(),
            [&key](const InstalledAppRow& a, const InstalledAppRow& b) { return key(a) < key(b); });
    }
    // Exclusion runs after the fallback, so the result can still be empty.
    if (excludeReservedBuiltIns)
        candidates.removeIf([](const InstalledAppRow& row) { return isReservedBuiltInFocusToolApp(row); });
    return candidates;
}

qint64 stableHash(const QString& text)
{
    // A polynomial hash kept below 2^31; each step fits easily in 64 bits, so a package always
    // gets the same result across runs.
    qint64 h = 0x1FFFFFFF;
    for (const QChar c : text) h = (h * 31 + c.unicode()) % 2147483648LL;
    return h;
}

QColor customToolBadgeBackground(const QString& package)
{
    static const QRgb palette[] = {0xFFE8F1FF, 0xFFEAF8EE, 0xFFFFF1E6, 0xFFF5ECFF, 0xFFFFEEF2, 0xFFE7F8F8};
    // The hash picks one of the six palette entries by remainder.
    return QColor::fromRgba(palette[stableHash(package) % 6]);
}

QColor customToolBadgeForeground(const QColor& background)
{
    // Uses the sRGB relative luminance formula: above 0.6 the badge text is black at 82% opacity,
    // otherwise white at 92%.
    const auto linear = [](qreal c) { return c <= 0.03928 ? c / 12.92 : qPow((c + 0.055) / 1.055, 2.4); };
    const qreal luminance = 0.2126 * linear(background.redF()) + 0.7152 * linear(background.greenF())
        + 0.0722 * linear(background.blueF());
    return luminance > 0.6 ? QColor(0, 0, 0, qRound(0.82 * 255)) : QColor(255, 255, 255, qRound(0.92 * 255));
}

std::optional<QString> AppCache::resolvePackage(const FocusToolItem& item)
{
    // Only a cached package is reused; a cached miss is looked up again on the next call.
    if (const auto it = m_packages.constFind(item.toolId); it != m_packages.constEnd() && it.value()) return *it;
    QString result;
    // An item's own package wins; otherwise the classifier for its id takes the first matching
    // installed row. Custom and unknown ids have no classifier.
    if (item.packageName && !item.packageName->trimmed().isEmpty()) {
        result = item.packageName->trimmed();
    } else {
        std::function<bool(const InstalledAppRow&)> matches;
        const QString& id = item.toolId;
        if (id == ToolId::maps)
            matches = isMapsApp;
        else if (id == ToolId::music)
            matches = isMusicApp;
        else if (id == ToolId::calendar)
            matches = isCalendarApp;
        else if (id == ToolId::pay)
            matches = isPaymentApp;
        else if (id == ToolId::calculator)
            matches = isCalculatorApp;
        else if (id == ToolId::clock)
            matches = isClockApp;
        else if (id == ToolId::camera)
            matches = isCameraApp;
        if (matches) {
            for (const InstalledAppRow& row : m_rows)
                if (matches(row)) {
                    result = rowPackage(row).trimmed();
                    break;
                }
        }
    }
    const std::optional<QString> resolved = result.isEmpty() ? std::nullopt : std::optional<QString>(result);
    m_packages.insert(item.toolId, resolved);
    return resolved;
}

std::optional<QByteArray> AppCache::iconBytes(const std::optional<QString>& package)
{
    // A blank package has no icon.
    const QString key = package.value_or(QString()).trimmed();
    if (key.isEmpty()) return std::nullopt;
    const QJsonObject probe{{QStringLiteral("id"), key}, {QStringLiteral("package_name"), key}};
    // The launcher store is asked first on every call, and its answer replaces the cache entry.
    if (std::optional<QByteArray> bytes = LauncherRuntimeStore::instance().iconBytesForApp(probe)) {
        m_icons.insert(key, bytes);
        return bytes;
    }
    // Otherwise a cached result, miss included, is returned as is.
    if (const auto it = m_icons.constFind(key); it != m_icons.constEnd()) return *it;
    std::optional<QByteArray> decoded;
    for (const InstalledAppRow& row : m_rows) {
        // Only the first row with the package is used; m_decoded counts decode attempts, and bad
        // base64 caches a miss.
        if (rowPackage(row).trimmed() != key) continue;
        const QString base64 = row.value(QStringLiteral("icon_base64")).toString().trimmed();
        if (!base64.isEmpty()) {
            ++m_decoded;
            const auto result
                = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (result) decoded = *result;
        }
        break;
    }
    m_icons.insert(key, decoded);
    return decoded;
}

// ---- Page helpers --------------------------------------------------------------------------------------

int gridColumns(qreal width, qreal fourColumnWidth)
{
    // Four columns from fourColumnWidth upward, else three.
    return width >= fourColumnWidth ? 4 : 3;
}

TileTier tileTier(qreal width, qreal height)
{
    // Tight below 84 high or 72 wide, compact below 80 wide or 88 high: 76×90 is compact and
    // 70×100 tight.
    if (height < 84 || width < 72) return TileTier::Tight;
    if (width < 80 || height < 88) return TileTier::Compact;
    return TileTier::Normal;
}

TileMetrics tileMetrics(TileTier tier)
{
    switch (tier) {
    case TileTier::Tight:
        return {30, 9.5, 14, 18};
    case TileTier::Compact:
        return {34, 10, 14, 18};
    case TileTier::Normal:
        break;
    }
    return {40, 11, 16, 22};
}

QString displayModeFromPref(const std::optional<QString>& stored)
{
    // Case-insensitive: a missing value means tile, and any unknown value means text.
    const QString mode = stored.value_or(QStringLiteral("tile")).toLower();
    if (mode == QLatin1String("tile") || mode == QLatin1String("grayscale")) return mode;
    return QStringLiteral("text");
}

QList<int> notesDisplayOrder(const QList<HubNote>& notes)
{
    // Pinned notes first, then the rest, each group in stored order: [a, b pinned, c] gives [1, 0,
    // 2].
    QList<int> order;
    for (int i = 0; i < notes.size(); ++i)
        if (notes[i].pinned) order << i;
    for (int i = 0; i < notes.size(); ++i)
        if (!notes[i].pinned) order << i;
    return order;
}

bool SwipeBackTracker::isSwipeBack(QPointF delta)
{
    // A swipe back moves right by more than kMinDx, and its horizontal movement exceeds kDominance
    // times the vertical.
    return qAbs(delta.x()) > kDominance * qAbs(delta.y()) && delta.x() > kMinDx;
}

void SwipeBackTracker::press(int pointer, QPointF position, bool swipe)
{
    // Only a press with swipe set is followed for a swipe; every press is followed for a tap.
    m_swipePointer = swipe ? std::optional<int>(pointer) : std::nullopt;
    m_tapPointer = pointer;
    m_swipeStart = swipe ? std::optional<QPointF>(position) : std::nullopt;
    m_tapStart = position;
    m_handled = false;
    m_tapMoved = false;
}

bool SwipeBackTracker::move(int pointer, QPointF position)
{
    // Movement is measured only on the tracked swipe pointer, so a press without swipe is still
    // reported as a tap on release however far it moved.
    if (m_handled || m_swipePointer != pointer || !m_swipeStart) return false;
    if (m_tapPointer == pointer && m_tapStart && QLineF(*m_tapStart, position).length() > kTapSlop) m_tapMoved = true;
    if (!isSwipeBack(position - *m_swipeStart)) return false;
    // Marking the gesture handled makes move report true only once per press.
    m_handled = true;
    return true;
}

bool SwipeBackTracker::release(int pointer)
{
    // A tap is the pressed pointer released without moving past kTapSlop; every release clears the
    // state.
    const bool tap = m_tapPointer == pointer && !m_tapMoved;
    reset();
    return tap;
}

void SwipeBackTracker::reset()
{
    m_handled = false;
    m_tapMoved = false;
    m_swipePointer.reset();
    m_swipeStart.reset();
    m_tapPointer.reset();
    m_tapStart.reset();
}

} // namespace ToolsHub

} // namespace ostrel
