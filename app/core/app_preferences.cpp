#include "core/app_preferences.h"

#include "core/async.h"
#include "core/clock.h"
#include "services/preference_store.h"

namespace ostrel {

namespace {
const QString kFirstLaunch = QStringLiteral("first_app_launch_at_ms");
const QString kOnboarding = QStringLiteral("onboarding_completed");
const QString kThemeMode = QStringLiteral("theme_mode");
const QString kThemePreset = QStringLiteral("theme_preset");
const QString kNebula = QStringLiteral("theme_space_nebula_enabled");
const QString kLanguage = QStringLiteral("language_code");
const QString kFirebaseUid = QStringLiteral("user_firebase_uid");
const QString kDeviceId = QStringLiteral("device_id");
const QString kDeviceToken = QStringLiteral("device_auth_token");
const QString kActiveSession = QStringLiteral("active_session_json");

struct Shared {
    std::unique_ptr<PreferenceStore> store;
    Async::Once<PreferenceStore*> once;
    std::function<std::unique_ptr<PreferenceStore>()> opener;
};

Shared& shared()
{
    static Shared s;
    return s;
}

QCoro::Task<PreferenceStore*> openShared()
{
    Shared& s = shared();
    s.store = s.opener ? s.opener() : PreferenceStore::open(PreferenceStore::defaultFilePath());
    co_return s.store.get();
}
} // namespace

QCoro::Task<PreferenceStore*> AppPreferences::instance()
{
    co_return co_await shared().once.get(&openShared);
}

PreferenceStore* AppPreferences::cachedStore()
{
    return shared().store.get();
}

void AppPreferences::resetForTests(std::function<std::unique_ptr<PreferenceStore>()> opener)
{
    Shared& s = shared();
    s.once.reset();
    s.store.reset();
    s.opener = std::move(opener);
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

QCoro::Task<> AppPreferences::remove(QString key)
{
    (co_await instance())->remove(key);
}

QCoro::Task<bool> AppPreferences::onboardingCompleted()
{
    co_return (co_await getBool(kOnboarding)).value_or(false);
}

QCoro::Task<qint64> AppPreferences::firstAppLaunchAtMs()
{
    co_return (co_await getInt(kFirstLaunch)).value_or(0);
}

QCoro::Task<qint64> AppPreferences::ensureFirstAppLaunchAtMs()
{
    const qint64 stored = co_await firstAppLaunchAtMs();
    if (stored > 0) co_return stored;
    // An installation that finished onboarding before the stamp existed never gets one.
    if (co_await onboardingCompleted()) co_return 0;
    const qint64 now = Clock::instance().nowMs();
    co_await setInt(kFirstLaunch, now);
    co_return now;
}

QCoro::Task<std::optional<QString>> AppPreferences::themeMode()
{
    co_return co_await getString(kThemeMode);
}
QCoro::Task<> AppPreferences::setThemeMode(QString mode)
{
    co_await setString(kThemeMode, mode);
}
QCoro::Task<std::optional<QString>> AppPreferences::themePreset()
{
    co_return co_await getString(kThemePreset);
}
QCoro::Task<> AppPreferences::setThemePreset(QString preset)
{
    co_await setString(kThemePreset, preset);
}

QCoro::Task<bool> AppPreferences::themeSpaceNebulaEnabled()
{
    co_return (co_await getBool(kNebula)).value_or(true);
}

QCoro::Task<std::optional<QString>> AppPreferences::languageCode()
{
    co_return co_await getString(kLanguage);
}
QCoro::Task<std::optional<QString>> AppPreferences::userFirebaseUid()
{
    co_return co_await getString(kFirebaseUid);
}
QCoro::Task<std::optional<QString>> AppPreferences::deviceId()
{
    co_return co_await getString(kDeviceId);
}
QCoro::Task<> AppPreferences::setDeviceId(QString id)
{
    co_await setString(kDeviceId, id);
}
QCoro::Task<> AppPreferences::clearDeviceId()
{
    co_await remove(kDeviceId);
}
QCoro::Task<> AppPreferences::clearDeviceAuthToken()
{
    co_await remove(kDeviceToken);
}
QCoro::Task<std::optional<QString>> AppPreferences::activeSessionJson()
{
    co_return co_await getString(kActiveSession);
}
QCoro::Task<> AppPreferences::saveActiveSessionJson(QString json)
{
    co_await setString(kActiveSession, json);
}
QCoro::Task<> AppPreferences::clearActiveSession()
{
    co_await remove(kActiveSession);
}

} // namespace ostrel
