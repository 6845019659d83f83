#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <optional>

namespace ostrel {

// The running focus-timer session: "session_id", "app_id", "app_name", "started_at_ms".
using ActiveSessionRecord = QJsonObject;

// The record of the running session under "active_session_json".
class ActiveSessionStore {
public:
    ActiveSessionStore() = delete;

    // Never fails: an absent, empty or unreadable text, or a store that cannot be read, gives nothing.
    static QCoro::Task<std::optional<ActiveSessionRecord>> load();
    static QCoro::Task<> save(ActiveSessionRecord record);
    static QCoro::Task<> clear();
};

} // namespace ostrel
