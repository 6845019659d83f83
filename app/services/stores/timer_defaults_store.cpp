/*
 * Two overloads that wait for the preference store and write an object or an array as compact JSON
 * text under the key the caller gives, replacing any earlier text.
 */
#include "services/stores/timer_defaults_store.h"

#include "core/app_preferences.h"
#include "core/json_read.h"
#include "core/preference_store.h"

namespace ostrel {

QCoro::Task<> TimerDefaultsStore::writeIntMap(QString key, QJsonObject value)
{
    PreferenceStore* store = co_await AppPreferences::instance();
    store->setString(key, JsonRead::compact(value));
}

QCoro::Task<> TimerDefaultsStore::writeIntMap(QString key, QJsonArray value)
{
    PreferenceStore* store = co_await AppPreferences::instance();
    store->setString(key, JsonRead::compact(value));
}

} // namespace ostrel
