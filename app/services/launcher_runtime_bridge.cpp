/*
 * Returns one process-wide bridge whose std::function members all start empty.
 */
#include "services/launcher_runtime_bridge.h"

namespace ostrel {

LauncherRuntimeBridge& LauncherRuntimeBridge::instance()
{
    static LauncherRuntimeBridge bridge;
    return bridge;
}

} // namespace ostrel
