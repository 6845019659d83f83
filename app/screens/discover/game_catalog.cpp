/*
 * Builds the discover screen's game catalog by walking the games' id table and joining each id
 * with a local presentation entry of order, subtitle key and icon. Ids with no entry here are left
 * out. Each kept entry gets a builder that asks the games list screen for that game's page, and
 * the result is sorted by presentation order.
 */
#include "screens/discover/game_catalog.h"

#include "screens/games/game_levels.h"
#include "screens/games/games_list_screen.h"

#include <QHash>
#include <algorithm>

namespace ostrel {

namespace DiscoverGames {

namespace {

struct Presentation {
    int order;
    const char* subtitleKey;
    const char* icon;
};

// How each game shows in the catalog. The games themselves come from the games' id table, so a game
// added there appears here with the screen the games build for it.
const QHash<QString, Presentation>& presentations()
{
    // Built once on first use and shared by every call; the order values are spaced by ten.
    static const QHash<QString, Presentation> table{
        {QStringLiteral("pattern_memory"), {10, "discover_game_pattern_subtitle", "memory"}},
        {QStringLiteral("focus_tap"), {20, "discover_game_focus_subtitle", "looks_one"}},
        {QStringLiteral("quick_math"), {30, "discover_game_math_subtitle", "calculate"}},
        {QStringLiteral("ping_pong"), {40, "discover_game_ping_pong_subtitle", "sports_tennis"}},
        {QStringLiteral("reaction_tap"), {50, "discover_game_reaction_subtitle", "bolt"}},
        {QStringLiteral("odd_one_out"), {60, "discover_game_odd_subtitle", "grid_view"}},
        {QStringLiteral("color_match"), {70, "discover_game_color_match_subtitle", "palette"}},
        {QStringLiteral("target_tap"), {80, "discover_game_target_tap_subtitle", "gps_fixed"}},
    };
    return table;
}

} // namespace

QList<DiscoverGameCatalogEntry> activeGameCatalog()
{
    QList<DiscoverGameCatalogEntry> entries;
    // Ids come in the id table's order, and the title key also comes from the game levels, so only
    // the subtitle and icon are set here.
    for (const QString& gameId : GameLevels::gameIds()) {
        const auto found = presentations().constFind(gameId);
        if (found == presentations().cend()) continue;
        DiscoverGameCatalogEntry entry;
        entry.gameId = gameId;
        entry.titleKey = GameLevels::gameTitleKey(gameId);
        entry.subtitleKey = QString::fromLatin1(found->subtitleKey);
        entry.icon = QString::fromLatin1(found->icon);
        entry.order = found->order;
        // The lambda holds its own copy of the id, so the builder stays usable after this list is
        // gone.
        entry.builder
            = [gameId](const QString& entrySurface) { return GamesListScreen::createGameScreen(gameId, entrySurface); };
        entries << entry;
    }
    // A stable sort keeps the id table's order among games with equal order values.
    std::stable_sort(entries.begin(), entries.end(),
        [](const DiscoverGameCatalogEntry& a, const DiscoverGameCatalogEntry& b) { return a.order < b.order; });
    return entries;
}

} // namespace DiscoverGames

} // namespace ostrel
