/*
 * Wires each bridge member to a lambda that looks up LauncherRuntimeStore::instance() on every
 * call. The bridge therefore holds no store reference and reaches a store recreated by
 * resetForTests. instance() builds this wiring once, on first use.
 */
#include "services/launcher/launcher_runtime_bridge.h"

#include "services/launcher/launcher_runtime_store.h"

namespace ostrel {

namespace {
// The store keeps ids in a set, whose iteration order is unspecified; sorting gives callers the
// same order on each call.
QStringList sorted(const QSet<QString>& ids)
{
    QStringList list(ids.begin(), ids.end());
    list.sort();
    return list;
}
} // namespace

LauncherRuntimeBridge LauncherRuntimeBridge::toRuntimeStore()
{
    LauncherRuntimeBridge bridge;
    bridge.updateAppState = [](QStringList favourites, QStringList hidden) {
        LauncherRuntimeStore::instance().updateAppState(favourites, hidden);
    };
    bridge.updateInstalledApps
        = [](QList<InstalledAppRow> rows) { LauncherRuntimeStore::instance().updateInstalledApps(rows); };
    bridge.updateTimerBypassAppIds
        = [](QStringList ids) { LauncherRuntimeStore::instance().updateTimerBypassAppIds(ids); };
    bridge.updateRecentAppIds = [](QStringList ids) { LauncherRuntimeStore::instance().updateRecentAppIds(ids); };
    bridge.ensureReady = []() { return LauncherRuntimeStore::instance().ensureReady(); };
    bridge.visibleAppsSnapshot = []() { return LauncherRuntimeStore::instance().visibleAppsSnapshot(); };
    bridge.recentAppIds = []() { return LauncherRuntimeStore::instance().snapshot().recentAppIds; };
    bridge.timerBypassAppIds = []() { return sorted(LauncherRuntimeStore::instance().snapshot().timerBypassAppIds); };
    return bridge;
}

LauncherRuntimeBridge& LauncherRuntimeBridge::instance()
{
    // Built once on first use. A test can then overwrite single members of this shared value.
    static LauncherRuntimeBridge bridge = toRuntimeStore();
    return bridge;
}

} // namespace ostrel
