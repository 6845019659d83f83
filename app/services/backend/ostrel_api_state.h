#pragma once

// Process-wide state of the backend client. It lives in one place so that a reset replaces all of it.

#include "core/async.h"
#include "core/clock.h"
#include "services/platform/system_records.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <memory>
#include <optional>

namespace ostrel {

struct OstrelApiState {
    // Requests: the backend that answered last
    QString lastSuccessfulBaseUrl;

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

    // Focus-session upload and Discover reads (one pending read per request key)
    Async::SingleFlight<void> sessionUpload;
    QHash<QString, std::shared_ptr<Async::SingleFlight<QJsonObject>>> discoverInFlight;
};

// The state, made on first use; OstrelApi::resetForTests() replaces it with a new one.
OstrelApiState& apiState();

} // namespace ostrel
