#pragma once

#include "core/clock.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace ostrel {

class AppCard;
class AppLabel;
class FlowLayout;
class GameSession;
class IconView;
class PageScaffold;

// The pieces every game screen shares (the frame): the tutorial action and sheet, the level selector,
// the stats header, the result block with its level-motion banner, the primary action's label, and
// GameScreen, the page that puts them around a game's own play area and result lines.
//
// A new game: derive its model from GameSession (game_session.h) and its view from GameScreen; build
// the play widgets into playArea() and the result lines into resultArea() in the constructor, repaint
// them in renderGame(), then call start(). The frame shows the play view while the game runs and the
// finished view once it has ended, keeps the header, selector, result block and primary button in
// step, blocks going back while backBlocked() holds, and shows the first-time tutorial.

// A short animation on the application clock: `step` gets the linear progress 0..1 every 16 ms, the
// last call exactly 1. Restarting replaces the running one; deleting the owner stops it.
class ClockTween {
public:
    void start(qint64 durationMs, std::function<void(qreal)> step);
    void stop();
    bool isRunning() const { return m_timer.isActive(); }

    static qreal easeOutCubic(qreal t);
    static qreal easeOutBack(qreal t);

private:
    void tick();
    OneShotTimer m_timer;
    qint64 m_startMs = 0;
    qint64 m_durationMs = 0;
    std::function<void(qreal)> m_step;
};

struct GameTutorialStep {
    QString title;
    QString body;
};

namespace GameTutorial {
// Three translated steps per known game, one default step for any other id.
QList<GameTutorialStep> steps(const QString& gameId);
// The app-bar action: a help icon with the tooltip "How to play", which opens the sheet.
QToolButton* buildAction(QWidget* context, const QString& gameId, const QString& title);
// The sheet: heading, the game's title, the numbered steps and "Got it"; completes when it closes.
QCoro::Task<> show(QPointer<QWidget> context, QString gameId, QString title);
// The first time a game is opened: the seen flag is stored first, then `opening` runs and the sheet is
// shown; true once it has closed, false when the game had been opened before.
QCoro::Task<bool> maybeAutoShow(
    QPointer<QWidget> context, QString gameId, QString title, std::function<void()> opening = std::function<void()>());
} // namespace GameTutorial

// One level chip: "L1" over the level name; selected (primary fill), unlocked (check) or locked (lock,
// muted, taps ignored). Fill and border changes animate over 140 ms.
class GameLevelChip : public QAbstractButton {
    Q_OBJECT
public:
    GameLevelChip(int level, QWidget* parent = nullptr);
    void setState(bool selected, bool unlocked);
    bool isLocked() const { return !m_unlocked; }
    bool isSelectedChip() const { return m_selected; }
    int level() const { return m_level; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int nameWidth() const;
    int m_level;
    bool m_selected = false;
    bool m_unlocked = false;
    qreal m_selectedMix = 0; // 0 unselected .. 1 selected, animated
    ClockTween m_tween;
};

// The level selector: the caption "Levels" over a horizontally scrolling row of the eight chips. After
// the first frame, and after every change of the levels, the selected chip scrolls to the row's centre
// over 260 ms.
class GameLevelSelector : public QWidget {
    Q_OBJECT
public:
    explicit GameLevelSelector(QWidget* parent = nullptr);
    void setLevels(int activeLevel, int maxUnlockedLevel);
    GameLevelChip* chip(int level) const { return m_chips.value(level); }
    QScrollArea* row() const { return m_scroll; }
    void retranslate();

signals:
    void levelSelected(int level);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scrollToSelected();
    AppLabel* m_caption;
    QScrollArea* m_scroll;
    QList<GameLevelChip*> m_chips;
    int m_active = -1;
    int m_maxUnlocked = -1;
    ClockTween m_scrollTween;
    // A press on the row, and whether it has become a drag along it.
    qreal m_dragStartX = -1;
    int m_dragStartValue = 0;
    bool m_dragging = false;
};

// The stats header: high score, stars and points from a progress map, in a wrapping row of chips.
// Empty until it has a map.
class GameStatsHeader : public QWidget {
    Q_OBJECT
public:
    explicit GameStatsHeader(QWidget* parent = nullptr);
    void setProgress(const QVariantMap& progress);
    void clear();
    QStringList values() const;

private:
    QList<QPair<AppLabel*, AppLabel*>> m_chips;
    bool m_filled = false;
};

// The remaining seconds' label in the error colour at 10 seconds or less, else in the text colour.
void applyCountdownColor(QLabel* label, int remainingSeconds);

// Text of the finished view's primary button: "Play next level" after a promotion, else "Restart".
QString resultPrimaryActionLabel(const QVariantMap& result);

// The level-motion banner: an up arrow, "Level unlocked" and "You can now play <label>." in the primary
// colour, or a down arrow, "Level adjusted" and "Dropped back to <label> to rebuild momentum." in the
// error colour. It grows in over 360 ms (scale 0.92 to 1 on an ease-out-back curve).
class LevelMotionBanner : public QWidget {
    Q_OBJECT
public:
    explicit LevelMotionBanner(QWidget* parent = nullptr);
    void setMotion(const QString& label, const QString& motion);
    QString title() const;
    QString line() const;
    qreal scale() const { return m_scale; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
    QString m_motion;
    qreal m_scale = 1.0;
    ClockTween m_tween;
};

// The result block of a finished game: the banner when the levels moved, then "Win rewards" and chips
// for stars, points and each new badge. Hidden when the result has neither.
class GameProgressBlock : public QWidget {
    Q_OBJECT
public:
    explicit GameProgressBlock(QWidget* parent = nullptr);
    void setResult(const QVariantMap& result);
    LevelMotionBanner* banner() const { return m_banner; }
    QStringList rewardTexts() const;
    bool isEmptyBlock() const { return m_empty; }

    static bool hasRewards(const QVariantMap& result);
    static bool hasMotion(const QVariantMap& result);

private:
    AppCard* m_card;
    LevelMotionBanner* m_banner;
    AppLabel* m_rewardsCaption;
    QWidget* m_chipsBox;
    FlowLayout* m_chips;
    QVariantMap m_result;
    bool m_empty = true;
};

// A game's page: app bar (title, tutorial action), then in a scrolling column the stats header and,
// while the game runs, the level selector over the game's play area, or, once it has ended, the
// success or retry icon, the game's result lines, the result block, the primary button and the button
// back.
class GameScreen : public QWidget {
    Q_OBJECT
public:
    struct Texts {
        QString appBarTitle; // translated
        QString tutorialTitle; // translated
        // The button back: a text (outlined) or, when empty, an arrow.
        QString backLabel;
    };

    GameScreen(GameSession* session, QWidget* parent = nullptr);
    ~GameScreen() override;

    GameSession* session() const { return m_session; }
    PageScaffold* scaffold() const { return m_scaffold; }
    GameStatsHeader* statsHeader() const { return m_header; }
    GameLevelSelector* levelSelector() const { return m_selector; }
    GameProgressBlock* progressBlock() const { return m_block; }
    QPushButton* primaryButton() const { return m_primary; }
    QPushButton* backButton() const { return m_back; }
    QToolButton* tutorialButton() const { return m_tutorialButton; }
    IconView* resultIcon() const { return m_resultIcon; }
    QWidget* playView() const { return m_playView; }
    // The game's board in the page's coordinates (the rows under the level selector).
    QRect boardRect() const;
    QWidget* resultView() const { return m_resultView; }

protected:
    // The game's own widgets: play area under the selector, result lines under the icon.
    QVBoxLayout* playArea() const { return m_playArea; }
    QVBoxLayout* resultArea() const { return m_resultArea; }
    virtual Texts texts() const = 0;
    // Repaints the game's own widgets from its model (everything but the countdown label).
    virtual void renderGame() = 0;
    // Repaints the countdown label alone.
    virtual void renderCountdown() {}
    // The height a board can take and still be seen whole in the page (its rows above it scrolled away).
    int boardRoom() const;
    // The page's viewport changed height: a board that sizes its tiles from boardRoom() refits them.
    virtual void boardRoomChanged() {}
    virtual bool backBlocked() const { return false; }
    virtual bool buttonsBlocked() const { return false; }
    // Lays out the frame, starts the session and asks for the tutorial after the first frame.
    void start();
    void render();
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void retranslate();
    void applyThemeColors();
    void refreshHeader();
    static QCoro::Task<> loadHeader(QPointer<GameScreen> screen, QString gameId);
    static QCoro::Task<> showFirstTutorial(QPointer<GameScreen> screen, QString gameId, QString title);

    GameSession* m_session;
    PageScaffold* m_scaffold;
    QScrollArea* m_page = nullptr;
    QToolButton* m_tutorialButton = nullptr;
    GameStatsHeader* m_header;
    GameLevelSelector* m_selector;
    QWidget* m_playView;
    QVBoxLayout* m_playArea;
    QWidget* m_resultView;
    IconView* m_resultIcon;
    QVBoxLayout* m_resultArea;
    GameProgressBlock* m_block;
    QPushButton* m_primary;
    QPushButton* m_back;
    QWidget* m_runway;
    quint64 m_headerLoad = 0;
    // Whether the round's clock ran at the last render: its start brings the board into view.
    bool m_clockWasRunning = false;
    void bringBoardIntoView();
    void bringBoardIntoViewSoon();
    // From a level's pick until the round ends or the person scrolls the page: the board stays in view
    // as it grows (a cue, a grid that appears after the pick).
    bool m_followBoard = false;
    // The board's height when the page last followed it.
    int m_followedHeight = -1;
};

} // namespace ostrel
