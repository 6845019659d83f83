#pragma once

#include "screens/tools_hub/tools_hub_models.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace ostrel {

// Everything the hub page shows that comes from storage or the installed applications, gathered once.
struct ToolsHubWarmState {
    QList<InstalledAppRow> appRows; // empty in the quick variant
    std::optional<QString> paymentAppPackage;
    std::optional<QString> paymentAppName;
    std::optional<QString> calendarAppPackage;
    std::optional<QString> calendarAppName;
    std::optional<QString> musicAppPackage;
    std::optional<QString> musicAppName;
    QList<ToolsHub::CustomTool> customTools;
    QList<ToolsHub::HubNote> notes;
    QMap<QString, QString> suggestionFeedback;
    ToolsHub::FocusToolSections sections;
    int essentialsCount = 0;
};

// The process-wide warm state of the hub: a cache that every successful full load replaces and nothing
// clears, one full load in flight that callers share, the quick variant the page shows while the full
// load runs, the hand-over of the tools' packages to the platform's bypass list, and the hub events.
class ToolsHubWarm {
public:
    ToolsHubWarm() = delete;

    // The cached state at once, else the load in flight, else a new full load. Forced: always a new
    // full load (rescanning the installed applications), which becomes the one in flight.
    static QCoro::Task<ToolsHubWarmState> loadShared(bool forceRefresh = false);
    // One full load; stores its result as the cached state.
    static QCoro::Task<ToolsHubWarmState> fetchShared(bool forceRefresh);
    // From preferences and the runtime store's rows alone, applications not validated; not cached.
    static QCoro::Task<ToolsHubWarmState> loadQuick();
    // For the home screen: a background full load unless one is cached or running; its outcome is ignored.
    static void preload();

    // Hands the non-blank packages to the platform's bypass list unless the same set went last time.
    // True when it handed them over.
    static QCoro::Task<bool> syncBypassPackagesIfNeeded(QStringList packages);
    // The ad metric "tools_" + event, not awaited.
    static void recordHubEvent(const QString& event);

    static std::optional<ToolsHubWarmState> cached();
    static bool loadInFlight();

    // Awaited by every full load once the preferences are read: where the control streak advances.
    static std::function<QCoro::Task<>()>& controlStreakStep();

    // Tests: no cache, nothing in flight, no packages handed over yet, the control streak's own step.
    static void resetForTests();
};

} // namespace ostrel
