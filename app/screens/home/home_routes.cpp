#include "screens/home/home_routes.h"

#include "core/haptics.h"
#include "l10n/app_i18n.h"
#include "screens/connected_access/connected_access_screen.h"
#include "screens/feedback/feedback_screen.h"
#include "screens/games/games_list_screen.h"
#include "screens/planner/day_planner_screen.h"
#include "screens/settings/excluded_apps_screen.h"
#include "screens/settings/founder_story_screen.h"
#include "screens/settings/persistent_mode_screen.h"
#include "screens/stats/stats_screen.h"
#include "widgets/app_style.h"
#include "widgets/list_row.h"
#include "widgets/page_scaffold.h"

#include <QVBoxLayout>

namespace ostrel {

namespace {

HomeRoutes::PageBuilder& builderOverride()
{
    static HomeRoutes::PageBuilder builder;
    return builder;
}

// A titled page for a screen that is not part of the program yet, optionally with one row that opens
// the screen it leads to.
QWidget* placeholderPage(
    const QString& name, const QString& titleKey, const QString& rowKey = {}, std::function<QWidget*()> rowPage = {})
{
    auto* page = new PageScaffold(AppI18n::t(titleKey));
    page->setObjectName(name);
    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Space::md);
    if (rowPage) {
        auto* row = new ListRow(AppI18n::t(rowKey), {}, ListRow::Trailing::Chevron, body);
        row->setObjectName(name + QStringLiteral("Entry"));
        QObject::connect(row, &ListRow::clicked, row, [row, rowPage]() {
            Haptics::emitTapHaptic();
            Navigator::pushPage(row, rowPage());
        });
        column->addWidget(row);
    }
    column->addStretch(1);
    page->setBody(PageScaffold::scrollBody(body, QMargins(Space::lg, Space::lg, Space::lg, Space::lg), 760));
    return page;
}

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
        return placeholderPage(QStringLiteral("discoverScreen"), QStringLiteral("discover"),
            QStringLiteral("discover_section_games"), []() -> QWidget* { return new GamesListScreen(); });
    case HomeDestination::ConnectedAccess:
        return new ConnectedAccessScreen(QStringLiteral("notification"));
    case HomeDestination::ToolsHub:
        return placeholderPage(QStringLiteral("toolsHubScreen"), QStringLiteral("focus_tools_title"),
            QStringLiteral("tool_ostrel_timer"), []() -> QWidget* { return new DayPlannerScreen(); });
    case HomeDestination::Feedback:
        return new FeedbackScreen();
    }
    return nullptr;
}

} // namespace

QWidget* HomeRoutes::buildPage(HomeDestination destination)
{
    if (builderOverride()) return builderOverride()(destination);
    return realPage(destination);
}

RouteTransition HomeRoutes::transitionFor(HomeDestination destination)
{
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
    return {};
}

void HomeRoutes::setPageBuilderForTests(PageBuilder builder)
{
    builderOverride() = std::move(builder);
}

} // namespace ostrel
