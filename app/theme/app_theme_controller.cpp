/*
 * Keeps the three theme settings in process-wide notifiers, fills them from AppPreferences in
 * load() and writes every change back before firing an optional sync hook. The notifiers and the
 * hook are function-local statics created on first use.
 */
#include "theme/app_theme_controller.h"
#include "config/theme_preset_ids.h"

#include "core/app_log.h"
#include "core/app_preferences.h"
#include "theme/app_theme_catalog.h"

#include <exception>

namespace ostrel {

namespace {
// Both the notifier's initial value and load()'s fallback for a missing stored preset.
const QString& kDefaultPreset = ThemePresetId::spaceTrial;
const QString kLight = QStringLiteral("light");
const QString kDark = QStringLiteral("dark");

std::function<void()>& syncHook()
{
    static std::function<void()> hook;
    return hook;
}
} // namespace

// The notifiers live for the whole process and are never destroyed, so listeners that outlive
// static destruction order never see a dead object.
ValueNotifier<ThemeMode>& AppThemeController::themeMode()
{
    static auto* notifier = new ValueNotifier<ThemeMode>(ThemeMode::Dark);
    return *notifier;
}

ValueNotifier<QString>& AppThemeController::themePreset()
{
    static auto* notifier = new ValueNotifier<QString>(kDefaultPreset);
    return *notifier;
}

ValueNotifier<bool>& AppThemeController::spaceNebulaEnabled()
{
    static auto* notifier = new ValueNotifier<bool>(true);
    return *notifier;
}

QCoro::Task<> AppThemeController::load()
{
    const std::optional<QString> mode = co_await AppPreferences::themeMode();
    const std::optional<QString> preset = co_await AppPreferences::themePreset();
    const bool nebula = co_await AppPreferences::themeSpaceNebulaEnabled();

    // Only the exact string "light" gives Light; an absent value or any other string gives Dark.
    themeMode().setValue(mode == kLight ? ThemeMode::Light : ThemeMode::Dark);
    // A missing preset becomes the default before resolving; an unknown stored id resolves to
    // "mono".
    themePreset().setValue(AppThemeCatalog::byId(preset.value_or(kDefaultPreset)).id);
    spaceNebulaEnabled().setValue(nebula);
}

QCoro::Task<> AppThemeController::setThemePreset(QString id)
{
    // Resolving before both the notifier and the write means only catalog ids are ever stored; the
    // mode is not checked.
    const QString resolved = AppThemeCatalog::byId(id).id;
    themePreset().setValue(resolved);
    co_await AppPreferences::setThemePreset(resolved);
    queueUiPreferencesSync();
}

QCoro::Task<> AppThemeController::setSpaceNebulaEnabled(bool enabled)
{
    spaceNebulaEnabled().setValue(enabled);
    co_await AppPreferences::set(Prefs::themeSpaceNebulaEnabled, enabled);
    queueUiPreferencesSync();
}

QCoro::Task<> AppThemeController::setDarkMode(bool dark)
{
    themeMode().setValue(dark ? ThemeMode::Dark : ThemeMode::Light);
    // Written as the same strings load() compares against.
    const QString mode = dark ? kDark : kLight;
    co_await AppPreferences::setThemeMode(mode);
    queueUiPreferencesSync();
}

void AppThemeController::setUiPreferencesSyncHook(std::function<void()> hook)
{
    // Replaces any earlier hook; an empty function turns the sync off.
    syncHook() = std::move(hook);
}

void AppThemeController::queueUiPreferencesSync()
{
    const auto& hook = syncHook();
    if (!hook) return;
    // The setting is already stored; whatever the sync does must not turn the setter into a failure.
    try {
        hook();
    } catch (...) {
        // The error is only reported, so the setter that queued the sync still completes normally.
        AppLog::reportError(std::current_exception(), QStringLiteral("UI preferences sync"));
    }
}

} // namespace ostrel
