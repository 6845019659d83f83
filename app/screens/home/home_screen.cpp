#include "screens/home/home_screen.h"

#include "core/haptics.h"
#include "l10n/app_i18n.h"
#include "screens/discover/discover_screen.h"
#include "screens/planner/day_planner_screen.h"
#include "screens/games/games_list_screen.h"
#include "screens/planner/day_planner_screen.h"
#include "screens/connected_access/connected_access_screen.h"
#include "screens/settings/excluded_apps_screen.h"
#include "screens/settings/founder_story_screen.h"
#include "screens/settings/persistent_mode_screen.h"
#include "screens/stats/stats_screen.h"
#include "screens/tools_hub/tools_hub_screen.h"
#include "widgets/app_style.h"
#include "widgets/headline_label.h"
#include "widgets/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ostrel {

HomeScreen::HomeScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("homeScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Space::xxl, Space::xxl, Space::xxl, Space::xxl);
    layout->setSpacing(Space::lg);
    m_title = createHeadlineLabel(this);
    layout->addWidget(m_title);

    auto* menu = new QHBoxLayout();
    menu->setSpacing(Space::sm);
    const auto item = [this, menu](const char* name, auto makePage) {
        auto* button = new QPushButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setProperty("outlined", true);
        button->setCursor(Qt::PointingHandCursor);
        AppText::apply(button, TextStyle::LabelLarge);
        connect(button, &QPushButton::clicked, this, [this, makePage]() {
            Haptics::emitTapHaptic();
            Navigator::pushPage(this, makePage());
        });
        menu->addWidget(button);
        return button;
    };
    m_settings = item("menuSettings", []() -> QWidget* { return new PersistentModeScreen(); });
    m_story = item("menuFounderStory", []() -> QWidget* { return new FounderStoryScreen(); });
    m_excluded = item("menuExcludedApps", []() -> QWidget* { return new ExcludedTrackingAppsScreen(); });
    m_planner = item("menuDayPlanner", []() -> QWidget* { return new DayPlannerScreen(); });
    m_games = item("menuGames", []() -> QWidget* { return new GamesListScreen(); });
    item("menuStats", []() -> QWidget* { return new StatsScreen(); });
    item("menuConnectedAccess", []() -> QWidget* { return new ConnectedAccessScreen(QStringLiteral("home")); });
    item("menuToolsHub", []() -> QWidget* { return new ToolsHubScreen(true); });
    item("menuDiscover", []() -> QWidget* { return new DiscoverScreen(); });
    menu->addStretch(1);
    layout->addLayout(menu);
    layout->addStretch(1);
    retranslate();
    AppI18n::languageCode().listen(this, [this]() { retranslate(); });
}

void HomeScreen::retranslate()
{
    m_title->setText(AppI18n::t(QStringLiteral("home_dashboard_title")));
    m_settings->setText(AppI18n::t(QStringLiteral("settings")));
    m_story->setText(AppI18n::t(QStringLiteral("why_ostrel")));
    // The excluded-applications page is English only.
    m_excluded->setText(QStringLiteral("Manage excluded apps"));
    m_planner->setText(AppI18n::t(QStringLiteral("tool_ostrel_timer")));
    m_games->setText(AppI18n::t(QStringLiteral("discover_section_games")));
    findChild<QPushButton*>(QStringLiteral("menuStats"))->setText(AppI18n::t(QStringLiteral("ostrel_stats")));
    findChild<QPushButton*>(QStringLiteral("menuConnectedAccess"))
        ->setText(AppI18n::t(QStringLiteral("connected_access_title")));
    findChild<QPushButton*>(QStringLiteral("menuToolsHub"))->setText(AppI18n::t(QStringLiteral("focus_tools_title")));
    findChild<QPushButton*>(QStringLiteral("menuDiscover"))->setText(AppI18n::t(QStringLiteral("discover")));
}

} // namespace ostrel
