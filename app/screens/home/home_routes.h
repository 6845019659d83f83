#pragma once

#include "widgets/navigator.h"

#include <QString>
#include <functional>

class QWidget;

namespace ostrel {

// Every screen the home screen opens.
enum class HomeDestination {
    Settings,
    FounderStory,
    ExcludedApps,
    Stats,
    DayPlanner,
    Discover,
    ConnectedAccess, // entered from an opened notification
    ToolsHub, // entered from an opened notification
    Feedback,
};

// The pages behind each destination and how they come in, in one place.
namespace HomeRoutes {

QWidget* buildPage(HomeDestination destination);
// Settings and statistics fade in over 80 ms and close at once; discover slides in from the leading
// edge; the others come in as ordinary pages.
RouteTransition transitionFor(HomeDestination destination);
// A stable name for tests and logs ("settings", "stats" …).
QString nameOf(HomeDestination destination);

// Tests: what builds the pages (empty restores the real screens).
using PageBuilder = std::function<QWidget*(HomeDestination destination)>;
void setPageBuilderForTests(PageBuilder builder);

} // namespace HomeRoutes

} // namespace ostrel
