#pragma once

#include "core/preference_keys.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace ostrel {

class PreferenceStore;

// Asynchronous access to the one shared preference store, with named accessors for the keys that
// several features share. Obtaining the store happens once per process; a failure to open it is kept
// and every later operation fails with it.
class AppPreferences {
public:
    static QCoro::Task<PreferenceStore*> instance();

    static QCoro::Task<std::optional<bool>> getBool(QString key);
    static QCoro::Task<std::optional<qint64>> getInt(QString key);
    static QCoro::Task<std::optional<QString>> getString(QString key);
    static QCoro::Task<> setBool(QString key, bool value);
    static QCoro::Task<> setInt(QString key, qint64 value);
    static QCoro::Task<> setString(QString key, QString value);
    static QCoro::Task<std::optional<QStringList>> getStringList(QString key);
    static QCoro::Task<> setStringList(QString key, QStringList value);
    static QCoro::Task<> remove(QString key);

    // Typed access through the declared keys (core/preference_keys.h).
    template <typename T>
    static QCoro::Task<std::optional<T>> get(PrefKey<T> key);
    // The stored value, or the key's default when nothing usable is stored.
    template <typename T>
    static QCoro::Task<T> value(PrefKey<T> key);
    template <typename T>
    static QCoro::Task<> set(PrefKey<T> key, T value);
    template <typename T>
    static QCoro::Task<> remove(PrefKey<T> key);

    static QCoro::Task<bool> onboardingCompleted();
    static QCoro::Task<qint64> firstAppLaunchAtMs();
    static QCoro::Task<qint64> ensureFirstAppLaunchAtMs();
    static QCoro::Task<std::optional<QString>> themeMode();
    static QCoro::Task<> setThemeMode(QString mode);
    static QCoro::Task<std::optional<QString>> themePreset();
    static QCoro::Task<> setThemePreset(QString preset);
    static QCoro::Task<bool> themeSpaceNebulaEnabled();
    static QCoro::Task<std::optional<QString>> languageCode();
    static QCoro::Task<std::optional<QString>> userFirebaseUid();
    static QCoro::Task<std::optional<QString>> deviceId();
    static QCoro::Task<> setDeviceId(QString id);
    static QCoro::Task<> clearDeviceId();
    static QCoro::Task<> clearDeviceAuthToken();
    static QCoro::Task<std::optional<QString>> activeSessionJson();
    static QCoro::Task<> saveActiveSessionJson(QString json);
    static QCoro::Task<> clearActiveSession();

    // The store once opened, or null before instance() completed (for synchronous readers such as benchmarks).
    static PreferenceStore* cachedStore();

    // Tests: forget the shared store, and optionally open it through `opener` (which may throw), after
    // awaiting `beforeOpen` (which lets a test hold the first open while others ask for the store).
    static void resetForTests(
        std::function<std::unique_ptr<PreferenceStore>()> opener = {}, std::function<QCoro::Task<>()> beforeOpen = {});
};

#define OSTREL_PREF_TYPES(X) X(bool) X(qint64) X(QString) X(QStringList)
#define OSTREL_PREF_EXTERN(T)                                                                                          \
    extern template QCoro::Task<std::optional<T>> AppPreferences::get<T>(PrefKey<T>);                                  \
    extern template QCoro::Task<T> AppPreferences::value<T>(PrefKey<T>);                                               \
    extern template QCoro::Task<> AppPreferences::set<T>(PrefKey<T>, T);                                               \
    extern template QCoro::Task<> AppPreferences::remove<T>(PrefKey<T>);
OSTREL_PREF_TYPES(OSTREL_PREF_EXTERN)
#undef OSTREL_PREF_EXTERN

} // namespace ostrel
