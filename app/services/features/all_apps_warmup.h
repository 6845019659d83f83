#pragma once

#include "services/platform/system_records.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QStringList>

namespace ostrel {

// The launcher's application data, loaded once a few seconds after the home screen shows.
struct AllAppsWarmState {
    QList<InstalledAppRow> rows;
    QStringList recentAppIds;
    QSet<QString> timerBypassAppIds;
};

namespace AllAppsWarmup {
// Starts the shared load unless one is cached or pending; never fails, returns at once.
void preloadAllAppsScreen();
// The cached state, the pending load, or a new load (single-flight; a failure caches nothing).
QCoro::Task<AllAppsWarmState> loadAllAppsWarmStateShared();
bool hasCachedState();
void resetForTests();

// A row's id: "id", else "package_name", else empty, as text; untrimmed and trimmed forms.
QString allAppsScreenAppId(const InstalledAppRow& row);
QString launchCoordinatorAppId(const InstalledAppRow& row);
} // namespace AllAppsWarmup

} // namespace ostrel
