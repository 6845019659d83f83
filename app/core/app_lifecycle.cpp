/*
 * Holds the window's lifecycle state in a process-wide notifier that starts at Resumed. A change
 * is traced before the notifier is updated.
 */
#include "core/app_lifecycle.h"

#include "core/perf_trace.h"

namespace ostrel {

ValueNotifier<AppLifecycleState>& AppLifecycle::state()
{
    static ValueNotifier<AppLifecycleState> notifier(AppLifecycleState::Resumed);
    return notifier;
}

void AppLifecycle::report(AppLifecycleState next)
{
    // A report of the state already held returns here, so it causes neither a trace event nor a
    // setValue call.
    if (state().value() == next) return;
    PerfTrace::event(QStringLiteral("app.lifecycle"), {{QStringLiteral("state"), name(next)}});
    state().setValue(next);
}

QString AppLifecycle::name(AppLifecycleState state)
{
    switch (state) {
    case AppLifecycleState::Resumed:
        return QStringLiteral("resumed");
    case AppLifecycleState::Inactive:
        return QStringLiteral("inactive");
    case AppLifecycleState::Paused:
        return QStringLiteral("paused");
    }
    return {};
}

} // namespace ostrel
