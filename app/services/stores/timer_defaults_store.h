#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace ostrel {

// Per-application timer defaults. Other features borrow its writer for their own JSON maps and lists.
class TimerDefaultsStore {
public:
    TimerDefaultsStore() = delete;

    // Stores the value's JSON text under `key`, replacing the old text; store failures propagate.
    static QCoro::Task<> writeIntMap(QString key, QJsonObject value);
    static QCoro::Task<> writeIntMap(QString key, QJsonArray value);
};

} // namespace ostrel
