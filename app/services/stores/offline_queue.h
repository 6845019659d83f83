#pragma once

#include "core/preference_keys.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>

namespace ostrel {

// One offline queue: a JSON list of objects under its own preference key, oldest first. Appends go
// to the end and trim the oldest beyond the cap; an unreadable list counts as empty; the key is
// removed when nothing is left.
//
// A replay reads a snapshot with items(), works through it (requests may run meanwhile, and other
// code may append), then calls settle() with what it finished. settle() re-reads the stored list and
// removes only those items, so anything queued during the replay survives the write-back.
class OfflineQueue {
public:
    explicit OfflineQueue(PrefKey<QString> key, int cap = 0) : m_key(key), m_cap(cap) {}

    QCoro::Task<QList<QJsonObject>> items() const;
    QCoro::Task<> append(QJsonObject item) const;
    // Stores exactly `items` (or removes the key when empty).
    QCoro::Task<> replace(QList<QJsonObject> items) const;
    // Removes each finished item (one stored occurrence per entry) and swaps updated items for their
    // new form in place; every other stored item keeps its place.
    QCoro::Task<> settle(QList<QJsonObject> finished,
        QList<QPair<QJsonObject, QJsonObject>> updated = QList<QPair<QJsonObject, QJsonObject>>()) const;

    const PrefKey<QString>& key() const { return m_key; }

    // Synchronous forms on the open store, for callers that already hold it.
    static QList<QJsonObject> parse(const QString& text);
    static QString serialize(const QList<QJsonObject>& items);

private:
    PrefKey<QString> m_key;
    int m_cap;
};

} // namespace ostrel
