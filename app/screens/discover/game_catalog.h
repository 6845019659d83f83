#pragma once

#include <QList>
#include <QString>
#include <functional>

class QWidget;

namespace ostrel {

// One game of the discover catalog.
struct DiscoverGameCatalogEntry {
    QString gameId;
    QString titleKey;
    QString subtitleKey;
    QString icon;
    int order = 0;
    // The game's page for an entry surface; none while the game is not built in.
    std::function<QWidget*(const QString& entrySurface)> builder;
};

namespace DiscoverGames {

// Every game of the games' id table, sorted by catalog order.
QList<DiscoverGameCatalogEntry> activeGameCatalog();

} // namespace DiscoverGames

} // namespace ostrel
