/*
 * Decides, for each home destination, which page opens it, how that page comes in and what stable
 * name it has. A test can replace the page builder. buildPage asks the test builder first and
 * falls back to building the real screen. transitionFor and nameOf are plain switches over the
 * same enum, so a new destination needs its own case in realPage and in nameOf.
 */
#include "screens/home/home_routes.h"

#include "screens/connected_access/connected_access_screen.h"
#include "screens/discover/discover_screen.h"
#include "screens/feedback/feedback_screen.h"
#include "screens/planner/day_planner_screen.h"
#include "screens/settings/excluded_apps_screen.h"
#include "screens/settings/founder_story_screen.h"
#include "screens/settings/persistent_mode_screen.h"
#include "screens/stats/stats_screen.h"
#include "screens/tools_hub/tools_hub_screen.h"

namespace ostrel {

namespace {

// One builder for the whole process, created empty on first use. While it stays empty, buildPage
// builds the real screens.
HomeRoutes::PageBuilder& builderOverride()
{
    static HomeRoutes::PageBuilder builder;
    return builder;
}

// Each call makes a new page with no parent, so the caller holds it. The final return is reached
// only for a value outside the listed enumerators.
QWidget* realPage(HomeDestination destination)
{
    switch (destination) {
    case HomeDestination::Settings:
        return new PersistentModeScreen();
    case HomeDestination::FounderStory:
        return new FounderStoryScreen();
    case HomeDestination::ExcludedApps:
        return new ExcludedTrackingAppsScreen();
    case HomeDestination::Stats:
        return new StatsScreen();
    case HomeDestination::DayPlanner:
        return new DayPlannerScreen();
    case HomeDestination::Discover:
        return new DiscoverScreen();
    case HomeDestination::ConnectedAccess:
        return new ConnectedAccessScreen(QStringLiteral("notification"));
    case HomeDestination::ToolsHub:
        return new ToolsHubScreen(true);
    case HomeDestination::Feedback:
        return new FeedbackScreen();
    }
    return nullptr;
}

} // namespace

QWidget* HomeRoutes::buildPage(HomeDestination destination)
{
    // An empty std::function tests false, so storing an empty builder sends every destination back
    // to realPage. A test builder may return null, and openPage then opens nothing.
    if (builderOverride()) return builderOverride()(destination);
    return realPage(destination);
}

RouteTransition HomeRoutes::transitionFor(HomeDestination destination)
{
    // Only Discover gets its own transition. Every other destination uses the default one.
    return destination == HomeDestination::Discover ? RouteTransition::SlideFromLeft : RouteTransition::Default;
}

QString HomeRoutes::nameOf(HomeDestination destination)
{
    switch (destination) {
    case HomeDestination::Settings:
        return QStringLiteral("settings");
    case HomeDestination::FounderStory:
        return QStringLiteral("founder_story");
    case HomeDestination::ExcludedApps:
        return QStringLiteral("excluded_apps");
    case HomeDestination::Stats:
        return QStringLiteral("stats");
    case HomeDestination::DayPlanner:
        return QStringLiteral("day_planner");
    case HomeDestination::Discover:
        return QStringLiteral("discover");
    case HomeDestination::ConnectedAccess:
        return QStringLiteral("connected_access");
    case HomeDestination::ToolsHub:
        return QStringLiteral("tools_hub");
    case HomeDestination::Feedback:
        return QStringLiteral("feedback");
    }
    // Reached only for a value outside the enumerators, which gives an empty name.
    return {};
}

void HomeRoutes::setPageBuilderForTests(PageBuilder builder)
{
    // Every later buildPage call uses this builder until another one is set.
    builderOverride() = std::move(builder);
}

} // namespace ostrel
