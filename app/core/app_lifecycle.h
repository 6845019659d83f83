#pragma once

#include "core/value_notifier.h"

namespace ostrel {

// resumed: the main window is shown and active; inactive: shown, another window is active;
// paused: minimised or hidden to the tray.
enum class AppLifecycleState { Resumed, Inactive, Paused };

class AppLifecycle {
public:
    static ValueNotifier<AppLifecycleState>& state();
};

} // namespace ostrel
