#include "services/stores/offline_queue.h"

#include "core/app_preferences.h"
#include "core/json_read.h"
#include "core/preference_store.h"

#include <QJsonArray>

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
    QList<QJsonObject> list = parse(store->get(m_key).value_or(QString()));
    for (const QJsonObject& done : finished) list.removeOne(done);
    for (const auto& [before, after] : updated)
        if (const qsizetype at = list.indexOf(before); at >= 0) list[at] = after;
    if (list.isEmpty())
        store->remove(m_key);
    else
        store->set(m_key, serialize(list));
}

} // namespace ostrel
