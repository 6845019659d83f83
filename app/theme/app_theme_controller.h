#pragma once

#include "core/value_notifier.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

namespace ostrel {

enum class ThemeMode { Light, Dark };

// The three app-wide theme settings. They start as dark, "space_trial" and nebula on, take the stored
// values in load(), and are saved by the setters. The mode never follows the operating system.
class AppThemeController {
public:
    static ValueNotifier<ThemeMode>& themeMode();
    static ValueNotifier<QString>& themePreset();
    static ValueNotifier<bool>& spaceNebulaEnabled();

    // Reads the stored settings once at start-up. The preset is resolved through the catalog (an
    // unknown id gives "mono") but not checked against the mode, and nothing is written back.
    static QCoro::Task<> load();

    // Each setter updates its notifier first (so the UI follows at once), then awaits the write, then
    // queues the UI-preferences sync without waiting for it. A failed write ends the setter with that
    // error; the notifier keeps the new value and no sync is queued.
    static QCoro::Task<> setThemePreset(QString id);
    static QCoro::Task<> setSpaceNebulaEnabled(bool enabled);
    static QCoro::Task<> setDarkMode(bool dark);

    // Queues the backend's UI-preferences sync; installed by the backend layer once it exists.
    // The hook must not block; the controller never depends on its outcome. Empty means no-op.
    static void setUiPreferencesSyncHook(std::function<void()> hook);

private:
    static void queueUiPreferencesSync();
};

} // namespace ostrel
