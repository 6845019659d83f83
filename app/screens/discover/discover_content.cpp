/*
 * Holds Discover's content rules with no widgets: the JSON form of the home data, the ranking of
 * helpful picks by the needs that the user's interest categories lead to, the one-need filter, and
 * the key, order, stored map and report of reactions. The category-to-need table, the list of
 * needs and the warm cache are function-local statics, so each exists once per process. Ranking
 * goes from interestCategories through preferredNeedOrder into sortHelpfulItems. Every reaction
 * lookup, the stored map and the reaction sort go through reactionKey, so a change to the key's
 * form stops stored reactions from matching their items. parseReactionsMapAsync runs the same
 * parse on a worker thread.
 */
#include "screens/discover/discover_content.h"

#include "core/async.h"
#include "core/json_read.h"
#include "l10n/app_i18n.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <algorithm>
#include <memory>

namespace ostrel {

bool DiscoverWarmCache::isFresh(qint64 nowMs) const
{
    // Example: saved at 1,000 and checked at 601,000 gives a difference of exactly 600,000, still
    // fresh; at 601,001 it is stale. A now earlier than the save gives a negative difference and
    // counts as fresh.
    return nowMs - savedAtMs <= Discover::kWarmCacheMaxAgeMs;
}

namespace Discover {

namespace {

const QStringList& canonicalCategories()
{
    // This order, not the stored order, sets the order interestCategories returns.
    static const QStringList categories{QStringLiteral("discipline"), QStringLiteral("mindset"),
        QStringLiteral("productivity"), QStringLiteral("did_you_know")};
    return categories;
}

// The order inside each list is the priority preferredNeedOrder gives those needs; an unknown
// category adds no need.
QStringList needsOfCategory(const QString& category)
{
    if (category == QLatin1String("discipline")) return {QStringLiteral("focus"), QStringLiteral("plan")};
    if (category == QLatin1String("mindset")) return {QStringLiteral("mind"), QStringLiteral("sleep")};
    if (category == QLatin1String("productivity"))
        return {QStringLiteral("focus"), QStringLiteral("plan"), QStringLiteral("learn")};
    if (category == QLatin1String("did_you_know")) return {QStringLiteral("learn"), QStringLiteral("mind")};
    return {};
}

QJsonArray toArray(const QList<QJsonObject>& items)
{
    QJsonArray out;
    for (const QJsonObject& item : items) out.append(item);
    return out;
}

std::optional<QString> trimmedOrNone(const QString& text)
{
    const QString value = text.trimmed();
    // Blank or whitespace-only text becomes none, so the report carries no empty category or
    // address.
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

} // namespace

QJsonObject discoverHomeDataToJson(const DiscoverHomeData& data)
{
    // The keys must stay the same as the ones discoverHomeDataFromJson reads, or saved content
    // would load with empty lists and false flags.
    return QJsonObject{{QStringLiteral("helpful_items"), toArray(data.helpfulItems)},
        {QStringLiteral("news_brief"), toArray(data.newsBrief)},
        {QStringLiteral("sponsored_items"), toArray(data.sponsoredItems)},
        {QStringLiteral("show_local_news_cta"), data.showLocalNewsCta},
        {QStringLiteral("has_local_news"), data.hasLocalNews},
        {QStringLiteral("backend_unavailable"), data.backendUnavailable},
        {QStringLiteral("stale_fallback"), data.staleFallback}};
}

std::optional<DiscoverHomeData> discoverHomeDataFromJson(const QString& text)
{
    if (text.trimmed().isEmpty()) return std::nullopt;
    const std::optional<QJsonObject> object = JsonRead::parseObject(text);
    if (!object) return std::nullopt;
    // Compared against the JSON boolean true, so a string "true", the number 1 or a missing key
    // all read as false.
    const auto flag = [&object](const char* key) { return object->value(QLatin1String(key)) == QJsonValue(true); };
    DiscoverHomeData data;
    data.helpfulItems = normalizeMapList(object->value(QStringLiteral("helpful_items")));
    data.newsBrief = normalizeMapList(object->value(QStringLiteral("news_brief")));
    data.sponsoredItems = normalizeMapList(object->value(QStringLiteral("sponsored_items")));
    data.showLocalNewsCta = flag("show_local_news_cta");
    data.hasLocalNews = flag("has_local_news");
    data.backendUnavailable = flag("backend_unavailable");
    data.staleFallback = flag("stale_fallback");
    return data;
}

QList<QJsonObject> normalizeMapList(const QJsonValue& value)
{
    QList<QJsonObject> out;
    // A non-array value and a missing key both give an empty list rather than none.
    if (!value.isArray()) return out;
    for (const QJsonValue& element : value.toArray())
        if (element.isObject()) out << element.toObject();
    return out;
}

std::optional<DiscoverWarmCache>& warmSlot()
{
    // Built on the first call and kept until the process ends; callers write through the returned
    // reference.
    static std::optional<DiscoverWarmCache> slot;
    return slot;
}

const QList<DiscoverNeed>& needs()
{
    // This order is the tail of preferredNeedOrder and the order of the need chips; its size also
    // ranks items with an unknown category.
    static const QList<DiscoverNeed> list{
        {QStringLiteral("focus"), QStringLiteral("discover_need_focus_title"), QStringLiteral("center_focus_strong")},
        {QStringLiteral("mind"), QStringLiteral("discover_need_mind_title"), QStringLiteral("psychology")},
        {QStringLiteral("learn"), QStringLiteral("discover_need_learn_title"), QStringLiteral("school")},
        {QStringLiteral("plan"), QStringLiteral("discover_need_plan_title"), QStringLiteral("event_note")},
        {QStringLiteral("move"), QStringLiteral("discover_need_move_title"), QStringLiteral("directions_run")},
        {QStringLiteral("sleep"), QStringLiteral("discover_need_sleep_title"), QStringLiteral("bedtime")},
    };
    return list;
}

QString needTitle(const QString& id)
{
    // A linear search over the six needs; the title is translated on each call, so it follows the
    // current language.
    for (const DiscoverNeed& need : needs())
        if (need.id == id) return AppI18n::t(need.titleKey);
    return {};
}

QStringList interestCategories(const std::optional<QStringList>& stored)
{
    // No stored list means the two defaults; a stored list whose entries are all unknown, or an
    // empty one, also ends at the defaults through the check below. Example: stored
    // ["did_you_know", "x", "discipline"] gives ["discipline", "did_you_know"].
    const QStringList values = stored.value_or(QStringList{QStringLiteral("mindset"), QStringLiteral("did_you_know")});
    QStringList out;
    for (const QString& category : canonicalCategories())
        if (values.contains(category)) out << category;
    if (out.isEmpty()) out = {QStringLiteral("mindset"), QStringLiteral("did_you_know")};
    return out;
}

// Example: ["mindset", "did_you_know"] gives mind, sleep, then learn (mind is already there), then
// focus, plan and move from the fixed list, so the result holds each of the six needs exactly
// once.
QStringList preferredNeedOrder(const QStringList& categories)
{
    QStringList order;
    for (const QString& category : categories)
        for (const QString& need : needsOfCategory(category))
            if (!order.contains(need)) order << need;
    for (const DiscoverNeed& need : needs())
        if (!order.contains(need.id)) order << need.id;
    return order;
}

QList<QJsonObject> sortHelpfulItems(QList<QJsonObject> items, const QStringList& categories)
{
    const QStringList order = preferredNeedOrder(categories);
    const auto rank = [&order](const QJsonObject& item) {
        const qsizetype position = order.indexOf(itemText(item, QStringLiteral("category")));
        // An unknown or missing category ranks at six, after the last need at index five; the
        // category is compared untrimmed and case-sensitively.
        return position < 0 ? qsizetype(needs().size()) : position;
    };
    // Stable, so two items with the same rank and the same lower-case title keep the order they
    // came in.
    std::stable_sort(items.begin(), items.end(), [&rank](const QJsonObject& a, const QJsonObject& b) {
        const qsizetype ra = rank(a);
        const qsizetype rb = rank(b);
        if (ra != rb) return ra < rb;
        // Plain code-unit order of the lower-case titles.
        return itemText(a, QStringLiteral("title")).toLower() < itemText(b, QStringLiteral("title")).toLower();
    });
    return items;
}

QList<QJsonObject> visibleHelpfulItems(const QList<QJsonObject>& items, const QString& need)
{
    // An empty need means no filter: the list comes back whole and unchanged.
    if (need.isEmpty()) return items;
    QList<QJsonObject> out;
    for (const QJsonObject& item : items)
        if (itemText(item, QStringLiteral("category")) == need) out << item;
    return out;
}

QString itemText(const QJsonObject& item, const QString& key)
{
    return JsonRead::textForm(item.value(key));
}

namespace {
// The field that names an item: its title, or its headline where it has no title (a null one counting as
// none, as the item's own title reads it).
QString titleField(const QJsonObject& item)
{
    const QJsonValue title = item.value(QStringLiteral("title"));
    // Returns the name of the field, not its text; a present title that is an empty string still
    // counts as a title.
    return title.isUndefined() || title.isNull() ? QStringLiteral("headline") : QStringLiteral("title");
}
} // namespace

QString reactionKey(const QString& section, const QJsonObject& item)
{
    // The id keeps its case, while the title fallback is lower-cased. Example: section "news", no
    // id, headline " Big Day " gives "news::big day".
    QString identity = itemText(item, QStringLiteral("id")).trimmed();
    if (identity.isEmpty()) {
        const QString field = titleField(item);
        identity = itemText(item, field).trimmed().toLower();
    }
    return section + QStringLiteral("::") + identity;
}

std::optional<QString> reactionForItem(const Reactions& reactions, const QString& section, const QJsonObject& item)
{
    // An exact lookup: a key that differs only in case or spacing finds nothing.
    const auto found = reactions.constFind(reactionKey(section, item));
    if (found == reactions.cend()) return std::nullopt;
    return found.value();
}

QList<QJsonObject> sortItemsByReaction(
    const QList<QJsonObject>& items, const Reactions& reactions, const QString& section)
{
    // Liked ranks 0, no reaction or any other value ranks 1, disliked ranks 2; an empty optional
    // equals neither constant.
    const auto rank = [&](const QJsonObject& item) {
        const std::optional<QString> reaction = reactionForItem(reactions, section, item);
        if (reaction == kLike) return 0;
        if (reaction == kDislike) return 2;
        return 1;
    };
    QList<QJsonObject> out = items;
    // Stable, so the items within each of the three groups keep their order.
    std::stable_sort(
        out.begin(), out.end(), [&rank](const QJsonObject& a, const QJsonObject& b) { return rank(a) < rank(b); });
    return out;
}

Reactions parseReactionsMap(const QString& text)
{
    Reactions out;
    if (text.trimmed().isEmpty()) return out;
    const std::optional<QJsonObject> object = JsonRead::parseObject(text);
    if (!object) return out;
    // QJsonObject walks its keys in sorted order, so when two keys trim to the same text, the one
    // that sorts later overwrites the earlier.
    for (auto entry = object->begin(); entry != object->end(); ++entry) {
        const QString key = entry.key().trimmed();
        const QString value = JsonRead::textForm(entry.value()).trimmed();
        // The value must be exactly "like" or "dislike" after trimming; other case or other text
        // drops the entry.
        if (key.isEmpty() || (value != kLike && value != kDislike)) continue;
        out.insert(key, value);
    }
    return out;
}

QCoro::Task<Reactions> parseReactionsMapAsync(QString text)
{
    // A large stored map is decoded off the UI thread; the worker gets its own copy of the text.
    auto result = std::make_shared<Reactions>();
    // The lambda holds its own copy of the text and a shared handle to the result, so both stay
    // alive for as long as the thread runs.
    QThread* worker = QThread::create([text, result]() { *result = parseReactionsMap(text); });
    Async::Completer<bool> done;
    // Connected before the start, so the end cannot be missed; delivered on this thread.
    QObject::connect(worker, &QThread::finished, worker, [done]() mutable { done.complete(true); });
    worker->start();
    // A thread that failed to start is neither running nor finished; the map is then parsed here,
    // synchronously.
    if (!worker->isRunning() && !worker->isFinished()) {
        // No thread could be started.
        delete worker;
        co_return parseReactionsMap(text);
    }
    co_await done.future();
    // The finished signal is sent from the worker just before it exits; waiting makes sure it has
    // fully ended before the object is queued for deletion.
    worker->wait();
    worker->deleteLater();
    co_return *result;
}

QString reactionsJson(const Reactions& reactions)
{
    QJsonObject object;
    // The values stay strings, so the output reads back through parseReactionsMap unchanged.
    for (auto entry = reactions.cbegin(); entry != reactions.cend(); ++entry) object.insert(entry.key(), entry.value());
    return JsonRead::compact(object);
}

DiscoverFeedback reactionReport(
    const QJsonObject& item, const QString& reaction, const QString& section, const QString& languageCode)
{
    DiscoverFeedback report;
    report.title = itemText(item, titleField(item)).trimmed();
    report.category = trimmedOrNone(itemText(item, QStringLiteral("category")));
    report.itemId = itemText(item, QStringLiteral("id")).trimmed();
    // The first of the three keys that is present and not null decides; a blank value there gives
    // no address and the later keys are not tried. Example: "url" is "" and "store_url" is set
    // gives none.
    for (const char* key : {"url", "store_url", "deep_link"}) {
        const QJsonValue value = item.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull()) continue;
        report.url = trimmedOrNone(JsonRead::textForm(value));
        break;
    }
    // The report never carries a country.
    report.countryCode = std::nullopt;
    report.language = languageCode.toLower();
    report.reaction = reaction;
    report.section = section;
    return report;
}

QString pickAddress(const QJsonObject& item)
{
    // A non-blank deep link wins over the store address; both blank gives empty text, which
    // openTool answers with the coming-soon message.
    const QString deepLink = itemText(item, QStringLiteral("deep_link")).trimmed();
    if (!deepLink.isEmpty()) return deepLink;
    return itemText(item, QStringLiteral("store_url")).trimmed();
}

QString pickTitle(const QJsonObject& item)
{
    const QJsonValue title = item.value(QStringLiteral("title"));
    // Only a missing or null title falls back; an empty-string title comes back empty, and
    // pickInitial then gives "T".
    if (title.isUndefined() || title.isNull()) return AppI18n::t(QStringLiteral("discover_tool_fallback"));
    return JsonRead::textForm(title);
}

QString pickInitial(const QString& title)
{
    if (title.isEmpty()) return QStringLiteral("T");
    // A whole character, also when it lies outside the basic plane.
    const qsizetype length = title.at(0).isHighSurrogate() && title.size() > 1 ? 2 : 1;
    return title.left(length).toUpper();
}

QString newsDate(qint64 publishedAtMs)
{
    // Zero and negative times give empty text, and newsMeta then leaves the date out.
    if (publishedAtMs < 1) return {};
    return QDateTime::fromMSecsSinceEpoch(publishedAtMs).toString(QStringLiteral("dd/MM"));
}

QString newsMeta(const QJsonObject& item)
{
    QStringList parts;
    const QString source = itemText(item, QStringLiteral("source")).trimmed();
    if (!source.isEmpty()) parts << source;
    const QJsonValue published = item.value(QStringLiteral("published_at_ms"));
    // Only a numeric time is read; a time sent as text gives no date.
    if (published.isDouble()) {
        const QString date = newsDate(JsonRead::truncatedInt64(published.toDouble()));
        if (!date.isEmpty()) parts << date;
    }
    // With only a source or only a date, that part stands alone with no bullet; with neither, the
    // result is empty and the news card shows no meta line.
    return parts.join(QStringLiteral(" \u2022 "));
}

DiscoverPicksState picksState(bool loading, const DiscoverHomeData& content, qsizetype visiblePicks)
{
    // The order of the checks matters: loading hides everything, and any visible pick is shown
    // even when the backend flags itself unavailable.
    if (loading) return DiscoverPicksState::Loading;
    if (visiblePicks > 0) return DiscoverPicksState::Picks;
    if (content.backendUnavailable)
        return content.staleFallback ? DiscoverPicksState::CachedFallback : DiscoverPicksState::Unavailable;
    return DiscoverPicksState::Empty;
}

} // namespace Discover

} // namespace ostrel
