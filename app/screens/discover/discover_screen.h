#pragma once

#include "screens/discover/discover_state.h"
#include "screens/discover/game_catalog.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>

class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace ostrel {
class AppCard;
class GlobalGameProgressCard;
class PageScaffold;
class TextButton;

// The swipe-back rule of the discover page: a drag that travels more than 56 pixels either way goes
// back at once; a shorter one goes back when it is let go faster than 180 pixels per second. At most
// one per drag.
class SwipeBackTracker {
public:
    static constexpr qreal kDistance = 56;
    static constexpr qreal kVelocity = 180;

    void start();
    // Adds a horizontal step; true when this step triggers.
    bool update(qreal dx);
    // The drag ends at a horizontal speed (pixels per second); true when that triggers.
    bool end(qreal velocity);
    qreal distance() const { return m_distance; }
    bool triggered() const { return m_triggered; }

private:
    qreal m_distance = 0;
    bool m_triggered = false;
};

// Discover: an introduction, the games' totals, the game catalog, curated picks by need with likes and
// dislikes, and a short news brief. Leaves by the back button or a horizontal swipe.
class DiscoverScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCollapsedGames = 3;
    static constexpr qint64 kResumeRefreshDelayMs = 900;
    // Swipe speed is measured over the last part of the drag.
    static constexpr qint64 kVelocityWindowMs = 100;

    explicit DiscoverScreen(QWidget* parent = nullptr);
    ~DiscoverScreen() override;

    DiscoverScreenState* state() const { return m_state; }
    bool gamesExpanded() const { return m_gamesExpanded; }
    void setGamesExpanded(bool expanded);

    // The cards' actions.
    QCoro::Task<> openGameTile(DiscoverGameCatalogEntry entry);
    QCoro::Task<> openTool(QJsonObject item);
    QCoro::Task<> openExternalUrl(QString address);
    void trySwipeBack();

    // Parts of the view, for tests and screenshots.
    PageScaffold* scaffold() const { return m_scaffold; }
    QScrollArea* scrollArea() const { return m_scroll; }
    GlobalGameProgressCard* totalsCard() const { return m_totals; }
    QList<QPair<QString, QWidget*>> gameCards() const; // game id, card (shown ones)
    QToolButton* gamesToggle() const { return m_gamesToggle; }
    QWidget* needChip(const QString& need) const; // "" for "All"
    QWidget* picksStateCard() const { return m_picksState; }
    QList<QWidget*> pickCards() const { return m_pickCards; }
    QList<QWidget*> newsCards() const { return m_newsCards; }
    QWidget* newsSection() const { return m_newsSection; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void render();
    void renderGames();
    void renderNeeds();
    void renderPicks();
    void renderNews();
    QWidget* sectionHeader(const QString& title, const QString& line, QWidget* parent);
    QWidget* gameCard(const DiscoverGameCatalogEntry& entry, QWidget* parent);
    QWidget* pickCard(const QJsonObject& item, QWidget* parent);
    QWidget* newsCard(const QJsonObject& item, QWidget* parent);
    QWidget* reactionRow(const QJsonObject& item, const QString& section, QWidget* parent);
    void onLifecycleChanged();
    void resetSwipeBackState();
    bool onPointer(QObject* watched, QEvent* event);
    static bool shown(const QPointer<DiscoverScreen>& screen);

    DiscoverScreenState* m_state;
    QList<DiscoverGameCatalogEntry> m_catalog;
    bool m_gamesExpanded = false;
    bool m_disposed = false;
    bool m_shownBefore = false;

    SwipeBackTracker m_swipe;
    bool m_pressed = false;
    QList<QPair<qint64, qreal>> m_samples; // monotonic ms, global x

    PageScaffold* m_scaffold = nullptr;
    QScrollArea* m_scroll = nullptr;
    GlobalGameProgressCard* m_totals = nullptr;
    QWidget* m_games = nullptr;
    QVBoxLayout* m_gameList = nullptr;
    QList<QPair<QString, QWidget*>> m_gameCards;
    QToolButton* m_gamesToggle = nullptr;
    QList<QPair<QString, QWidget*>> m_needChips;
    QVBoxLayout* m_picks = nullptr;
    QWidget* m_picksState = nullptr;
    QList<QWidget*> m_pickCards;
    QWidget* m_newsSection = nullptr;
    QVBoxLayout* m_news = nullptr;
    QList<QWidget*> m_newsCards;
};

} // namespace ostrel
