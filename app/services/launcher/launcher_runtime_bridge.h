#pragma once

#include "services/platform/system_records.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>
#include <functional>

namespace ostrel {

// What the backend client tells the launcher runtime store, and the little it reads back for the
// application warm-up. By default every member goes to LauncherRuntimeStore::instance(); tests replace
// single members to observe or to stage the store.
struct LauncherRuntimeBridge {
    std::function<void(QStringList favouriteIds, QStringList hiddenIds)> updateAppState;
    std::function<void(QList<InstalledAppRow> rows)> updateInstalledApps;
    std::function<void(QStringList ids)> updateTimerBypassAppIds;
    std::function<void(QStringList ids)> updateRecentAppIds;

    // Warm-up: hydrate the store once, then read its visible rows and its recent and bypass ids.
    std::function<QCoro::Task<>()> ensureReady;
    std::function<QList<InstalledAppRow>()> visibleAppsSnapshot;
    std::function<QStringList()> recentAppIds;
    std::function<QStringList()> timerBypassAppIds;

    static LauncherRuntimeBridge& instance();
    // The members wired to the launcher runtime store.
    static LauncherRuntimeBridge toRuntimeStore();
};

} // namespace ostrel
