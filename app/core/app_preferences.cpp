/*
 * Opens the process's preference store at most once, through Async::Once, and forwards every read,
 * write and removal to it after awaiting that open. The shared state holds the store, the Once
 * guard, and optional test hooks that change how the store is opened. The typed templates are
 * instantiated here for the types in OSTREL_PREF_TYPES, matching the header's extern declarations.
 * Named accessors bind them to particular keys.
 */
#include "core/app_preferences.h"

#include "core/async.h"
#include "core/clock.h"
#include "core/preference_store.h"

namespace ostrel {

namespace {
// store owns the opened PreferenceStore. once makes concurrent and later callers await the same
// open, including its failure. opener and beforeOpen stay empty unless resetForTests sets them.
struct Shared {
    std::unique_ptr<PreferenceStore> store;
    Async::Once<PreferenceStore*> once;
    std::function<std::unique_ptr<PreferenceStore>()> opener;
    std::function<QCoro::Task<>()> beforeOpen;
};

Shared& shared()
{
    static Shared s;
    return s;
}

// Runs only inside once.get. beforeOpen is awaited first, so a test can hold the open while other
// callers queue on the Once. An exception from either hook or from opening is stored by the Once
// and rethrown to every awaiter.
QCoro::Task<PreferenceStore*> openShared()
{
    Shared& s = shared();
    if (s.beforeOpen) co_await s.beforeOpen();
    // Shared keeps ownership. The returned pointer stays valid until resetForTests replaces the
    // store.
    s.store = s.opener ? s.opener() : PreferenceStore::open(PreferenceStore::defaultFilePath());
    co_return s.store.get();
}
} // namespace

QCoro::Task<PreferenceStore*> AppPreferences::instance()
{
    co_return co_await shared().once.get(&openShared);
}

// Reads the pointer without awaiting. It is null until an open has succeeded, and null again after
// resetForTests.
PreferenceStore* AppPreferences::cachedStore()
{
    return shared().store.get();
}

void AppPreferences::resetForTests(
    std::function<std::unique_ptr<PreferenceStore>()> opener, std::function<QCoro::Task<>()> beforeOpen)
{
    Shared& s = shared();
    // Dropping the Once makes the next instance() call start a fresh open, which uses the hooks
    // stored below.
    s.once.reset();
    s.store.reset();
    s.opener = std::move(opener);
    s.beforeOpen = std::move(beforeOpen);
}

QCoro::Task<std::optional<bool>> AppPreferences::getBool(QString key)
{
    co_return (co_await instance())->getBool(key);
}

QCoro::Task<std::optional<qint64>> AppPreferences::getInt(QString key)
{
    co_return (co_await instance())->getInt(key);
}

QCoro::Task<std::optional<QString>> AppPreferences::getString(QString key)
{
    co_return (co_await instance())->getString(key);
}

QCoro::Task<> AppPreferences::setBool(QString key, bool value)
{
    (co_await instance())->setBool(key, value);
}

QCoro::Task<> AppPreferences::setInt(QString key, qint64 value)
{
    (co_await instance())->setInt(key, value);
}

QCoro::Task<> AppPreferences::setString(QString key, QString value)
{
    (co_await instance())->setString(key, value);
}

QCoro::Task<std::optional<QStringList>> AppPreferences::getStringList(QString key)
{
    co_return (co_await instance())->getStringList(key);
}

QCoro::Task<> AppPreferences::setStringList(QString key, QStringList value)
{
    (co_await instance())->setStringList(key, value);
}

QCoro::Task<> AppPreferences::remove(QString key)
{
    (co_await instance())->remove(key);
}

template <typename T>
QCoro::Task<std::optional<T>> AppPreferences::get(PrefKey<T> key)
{
    co_return (co_await instance())->get(key);
}

template <typename T>
QCoro::Task<T> AppPreferences::value(PrefKey<T> key)
{
    co_return (co_await instance())->value(key);
}

template <typename T>
QCoro::Task<> AppPreferences::set(PrefKey<T> key, T value)
{
    (co_await instance())->set(key, value);
}

template <typename T>
QCoro::Task<> AppPreferences::remove(PrefKey<T> key)
{
    (co_await instance())->remove(key);
}

// Explicit instantiations of the four typed templates for each type in OSTREL_PREF_TYPES. Callers
// see only the extern declarations, so a type added to that list gets its definitions from this
// macro.
#define OSTREL_PREF_INSTANTIATE(T)                                                                                     \
    template QCoro::Task<std::optional<T>> AppPreferences::get<T>(PrefKey<T>);                                         \
    template QCoro::Task<T> AppPreferences::value<T>(PrefKey<T>);                                                      \
    template QCoro::Task<> AppPreferences::set<T>(PrefKey<T>, T);                                                      \
    template QCoro::Task<> AppPreferences::remove<T>(PrefKey<T>);
OSTREL_PREF_TYPES(OSTREL_PREF_INSTANTIATE)
#undef OSTREL_PREF_INSTANTIATE

QCoro::Task<bool> AppPreferences::onboardingCompleted()
{
    co_return co_await value(Prefs::onboardingCompleted);
}

QCoro::Task<qint64> AppPreferences::firstAppLaunchAtMs()
{
    co_return co_await value(Prefs::firstAppLaunchAtMs);
}

// A stored positive stamp is returned as is. Otherwise, unless onboarding is complete, the current
// wall-clock time is stored and returned. Example: with no positive stamp, not onboarded and the
// clock at 1000, it returns 1000, and later calls return 1000. An onboarded installation gets 0
// each time and nothing is written.
QCoro::Task<qint64> AppPreferences::ensureFirstAppLaunchAtMs()
{
    const qint64 stored = co_await firstAppLaunchAtMs();
    if (stored > 0) co_return stored;
    // An installation that finished onboarding before the stamp existed never gets one.
    const bool onboarded = co_await onboardingCompleted();
    if (onboarded) co_return 0;
    const qint64 now = Clock::instance().nowMs();
    co_await set(Prefs::firstAppLaunchAtMs, now);
    co_return now;
}

QCoro::Task<std::optional<QString>> AppPreferences::themeMode()
{
    co_return co_await get(Prefs::themeMode);
}
QCoro::Task<> AppPreferences::setThemeMode(QString mode)
{
    co_await set(Prefs::themeMode, mode);
}
QCoro::Task<std::optional<QString>> AppPreferences::themePreset()
{
    co_return co_await get(Prefs::themePreset);
}
QCoro::Task<> AppPreferences::setThemePreset(QString preset)
{
    co_await set(Prefs::themePreset, preset);
}

QCoro::Task<bool> AppPreferences::themeSpaceNebulaEnabled()
{
    co_return co_await value(Prefs::themeSpaceNebulaEnabled);
}

QCoro::Task<std::optional<QString>> AppPreferences::languageCode()
{
    co_return co_await get(Prefs::languageCode);
}
QCoro::Task<std::optional<QString>> AppPreferences::userFirebaseUid()
{
    co_return co_await get(Prefs::userFirebaseUid);
}
QCoro::Task<std::optional<QString>> AppPreferences::deviceId()
{
    co_return co_await get(Prefs::deviceId);
}
QCoro::Task<> AppPreferences::setDeviceId(QString id)
{
    co_await set(Prefs::deviceId, id);
}
QCoro::Task<> AppPreferences::clearDeviceId()
{
    co_await remove(Prefs::deviceId);
}
QCoro::Task<> AppPreferences::clearDeviceAuthToken()
{
    co_await remove(Prefs::deviceAuthToken);
}
QCoro::Task<std::optional<QString>> AppPreferences::activeSessionJson()
{
    co_return co_await get(Prefs::activeSessionJson);
}
QCoro::Task<> AppPreferences::saveActiveSessionJson(QString json)
{
    co_await set(Prefs::activeSessionJson, json);
}
QCoro::Task<> AppPreferences::clearActiveSession()
{
    co_await remove(Prefs::activeSessionJson);
}

} // namespace ostrel
