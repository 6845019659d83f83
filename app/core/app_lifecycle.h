#pragma once

#include "core/value_notifier.h"

#include <QString>

namespace ostrel {

// resumed: the main window is shown and active; inactive: shown, another window is active;
// paused: minimised or hidden to the tray.
enum class AppLifecycleState { Resumed, Inactive, Paused };

class AppLifecycle {
public:
    static ValueNotifier<AppLifecycleState>& state();
    // What the running program learns of its window: the new state, with a trace line when it changed.
    static void report(AppLifecycleState state);
    static QString name(AppLifecycleState state);
};

} // namespace ostrel
