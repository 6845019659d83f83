#pragma once

#include <QWidget>

namespace ostrel {

class GlobalGameProgressCard;
class ListRow;
class PageScaffold;

// A plain list of the games with the totals card above it, so the running program reaches them until
// the discover screen opens them from its catalog. Games open as the discover screen opens them.
class GamesListScreen : public QWidget {
    Q_OBJECT
public:
    explicit GamesListScreen(QWidget* parent = nullptr);

    ListRow* row(const QString& gameId) const;
    GlobalGameProgressCard* totalsCard() const { return m_card; }
    // The game's screen, opened from the list.
    static QWidget* createGameScreen(const QString& gameId, const QString& entrySurface);

private:
    void retranslate();
    PageScaffold* m_scaffold;
    GlobalGameProgressCard* m_card;
    QList<QPair<QString, ListRow*>> m_rows;
};

} // namespace ostrel
