/*
 * Keeps the running focus-session record as compact JSON text in AppPreferences and reads it back.
 * load turns a failed store read into nothing after a debug log, while save and clear pass
 * straight through.
 */
#include "services/stores/active_session_store.h"

#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/json_read.h"

namespace ostrel {

QCoro::Task<std::optional<ActiveSessionRecord>> ActiveSessionStore::load()
{
    std::optional<QString> text;
    try {
        text = co_await AppPreferences::activeSessionJson();
    } catch (...) {
        AppLog::debug(QStringLiteral("Active session unreadable: ") + AppLog::errorText(std::current_exception()));
        co_return std::nullopt;
    }
    // No stored text gives nothing without trying to parse.
    if (!text) co_return std::nullopt;
    co_return JsonRead::parseObject(*text);
}

QCoro::Task<> ActiveSessionStore::save(ActiveSessionRecord record)
{
    co_await AppPreferences::saveActiveSessionJson(JsonRead::compact(record));
}

QCoro::Task<> ActiveSessionStore::clear()
{
    co_await AppPreferences::clearActiveSession();
}

} // namespace ostrel
