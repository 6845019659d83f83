#include "services/stores/offline_queue.h"

#include "core/app_preferences.h"
#include "core/json_read.h"
#include "core/preference_store.h"

#include <QHash>
#include <QJsonArray>
#include <set>

namespace ostrel {

QList<QJsonObject> OfflineQueue::parse(const QString& text)
{
    QList<QJsonObject> items;
    const auto array = JsonRead::parseArray(text);
    if (!array) return items;
    for (const QJsonValue& value : *array)
        if (value.isObject()) items.append(value.toObject());
    return items;
}

QString OfflineQueue::serialize(const QList<QJsonObject>& items)
{
    QJsonArray array;
    for (const QJsonObject& item : items) array.append(item);
    return JsonRead::compact(array);
}

QCoro::Task<QList<QJsonObject>> OfflineQueue::items() const
{
    PreferenceStore* store = co_await AppPreferences::instance();
    co_return parse(store->get(m_key).value_or(QString()));
}

QCoro::Task<> OfflineQueue::append(QJsonObject item) const
{
    PreferenceStore* store = co_await AppPreferences::instance();
    QList<QJsonObject> list = parse(store->get(m_key).value_or(QString()));
    list.append(item);
    if (m_cap > 0 && list.size() > m_cap) list.erase(list.begin(), list.begin() + (list.size() - m_cap));
    store->set(m_key, serialize(list));
}

QCoro::Task<> OfflineQueue::replace(QList<QJsonObject> items) const
{
    PreferenceStore* store = co_await AppPreferences::instance();
    if (items.isEmpty())
        store->remove(m_key);
    else
        store->set(m_key, serialize(items));
}

QCoro::Task<> OfflineQueue::settle(QList<QJsonObject> finished, QList<QPair<QJsonObject, QJsonObject>> updated) const
{
    if (finished.isEmpty() && updated.isEmpty()) co_return;
    PreferenceStore* store = co_await AppPreferences::instance();
    QList<QJsonObject> stored = parse(store->get(m_key).value_or(QString()));
    // Stored text of any length sets how many items there are, and a replay can finish all of them: equal
    // items are found through their text in a hash, not by a scan of the list per item. The result is that
    // of removing, for each finished item, its first stored occurrence, then swapping each updated item's
    // first occurrence in turn.
    QHash<QString, qsizetype> toRemove;
    for (const QJsonObject& done : finished) ++toRemove[JsonRead::compact(done)];
    QList<QJsonObject> list;
    QList<QString> texts;
    list.reserve(stored.size());
    texts.reserve(stored.size());
    for (QJsonObject& item : stored) {
        QString text = JsonRead::compact(item);
        const auto removal = toRemove.find(text);
        if (removal != toRemove.end() && removal.value() > 0) {
            --removal.value();
            continue;
        }
        list.append(std::move(item));
        texts.append(std::move(text));
    }
    if (!updated.isEmpty()) {
        QHash<QString, std::set<qsizetype>> placesOf;
        for (qsizetype i = 0; i < texts.size(); ++i) placesOf[texts[i]].insert(i);
        for (const auto& [before, after] : updated) {
            const auto places = placesOf.find(JsonRead::compact(before));
            if (places == placesOf.end() || places->empty()) continue;
            const qsizetype at = *places->begin();
            places->erase(places->begin());
            list[at] = after;
            placesOf[JsonRead::compact(after)].insert(at);
        }
    }
    if (list.isEmpty())
        store->remove(m_key);
    else
        store->set(m_key, serialize(list));
}

} // namespace ostrel
