#include "core/app_lifecycle.h"

ValueNotifier<AppLifecycleState>& AppLifecycle::state()
{
    static ValueNotifier<AppLifecycleState> notifier(AppLifecycleState::Resumed);
    return notifier;
}
