#pragma once

// Process-wide state of the backend client, shared by its source files only.

#include "core/async.h"
#include "core/clock.h"
#include "services/platform/system_records.h"

#include <QList>
#include <QStringList>
#include <optional>

namespace ostrel {

struct OstrelApiState {
    // Sync cycle and full refresh
    bool localStateLoaded = false;
    Async::SingleFlight<void> localStateLoad;
    Async::SingleFlight<void> cycle;
    Async::SingleFlight<void> fullRefresh;

    // Installed applications
    QList<InstalledAppRow> appsCache;
    OneShotTimer cacheRefreshTimer;
    bool cacheRefreshInFlight = false;
    Async::SingleFlight<void> appsUpload;

    // Usage sessions, device context, product events
    qint64 lastBackgroundUsageStartMs = 0;
    qint64 lastBackgroundContextStartMs = 0;
    Async::SingleFlight<void> usageUpload;
    Async::SingleFlight<void> contextSync;
    Async::SingleFlight<void> eventFlush;
    std::optional<QString> systemLocaleOverride;

    // Application state: favourites and hidden ids in insertion order
    QStringList favourites;
    QStringList hidden;
    bool appStateDirty = false;
    // Raised by every local change, so a reply to an older snapshot never overwrites a newer change.
    quint64 appStateGeneration = 0;
    quint64 uiPreferencesGeneration = 0;
    Async::SingleFlight<void> appStateHydration;
    qint64 lastAppStateHydrationMs = 0;
    Async::SingleFlight<void> uiPreferencesHydration;
};

OstrelApiState& apiState();

} // namespace ostrel
