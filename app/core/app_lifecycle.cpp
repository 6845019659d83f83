#include "core/app_lifecycle.h"

namespace ostrel {

ValueNotifier<AppLifecycleState>& AppLifecycle::state()
{
    static ValueNotifier<AppLifecycleState> notifier(AppLifecycleState::Resumed);
    return notifier;
}

} // namespace ostrel
