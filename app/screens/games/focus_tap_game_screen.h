#pragma once

#include "screens/games/game_frame.h"
#include "screens/games/game_session.h"

#include <QList>

namespace ostrel {

class AppLabel;
class FlowLayout;

// Focus tap ("focus_tap"): a shuffled grid of numbered tiles to tap in order, from 1 up or, in some
// games of L8, from the highest number down; from L4 on, letter tiles are mixed in as distractors.
// One wrong tap ends the game; the board must be cleared before the countdown runs out.
class FocusTapGame : public GameSession {
    Q_OBJECT
public:
    enum class EndStatus { None, Success, Fail };

    struct Tile {
        int number;
        bool distractor;
        bool operator==(const Tile&) const = default;
    };
    struct LevelSpec {
        int numbers;
        int distractors;
        int timeLimitSeconds;
    };
    static const LevelSpec& levelSpec(int level);
    // 3 columns up to 12 tiles, 4 up to 20, else 5; the tile text is 24, 20 or 18 pixels.
    static int columnsFor(int tileCount);
    static int tileFontSize(int columns);
    // A board dealt at `startTimeMs`: whether it is descending (a coin at L8 only) and its tiles.
    static bool dealDescending(int level, qint64 startTimeMs);
    static QList<Tile> dealTiles(int level, qint64 startTimeMs);
    // A distractor's letter: the capital with code 65 + (number mod 26).
    static QChar distractorLetter(int number);
    static qint64 score(int clearedCount, int remainingSeconds, int level);

    explicit FocusTapGame(QString entrySurface, QObject* parent = nullptr);

    bool ended() const override { return m_endStatus != EndStatus::None; }
    bool succeeded() const override { return m_endStatus == EndStatus::Success; }
    int timeLimitSeconds(int level) const override { return levelSpec(level).timeLimitSeconds; }

    EndStatus endStatus() const { return m_endStatus; }
    const QList<Tile>& tiles() const { return m_tiles; }
    int nextNumber() const { return m_nextNumber; }
    int numberCount() const { return m_numberCount; }
    bool descending() const { return m_descending; }
    qint64 startTimeMs() const { return m_startTimeMs; }
    int columns() const { return columnsFor(static_cast<int>(m_tiles.size())); }
    int clearedCount() const;
    bool isCleared(const Tile& tile) const;
    // The hint's translation key: "game_focus_next_desc", "game_focus_next_asc" (ascending L8) or
    // "game_focus_next".
    QString hintKey() const;

    // A tile's value is its number, negated for a distractor.
    void onTileTap(int value);

protected:
    void resetGame(int level, ResetCause cause) override;
    void onTimeUp() override { completeGame(QStringLiteral("session_cap_reached"), false); }
    void onResumed() override;

private:
    void completeGame(const QString& reason, bool success);

    QList<Tile> m_tiles;
    int m_nextNumber = 1;
    int m_numberCount = 0;
    bool m_descending = false;
    qint64 m_startTimeMs = 0;
    EndStatus m_endStatus = EndStatus::None;
};

class FocusTile;

// The focus tap page: progress, hint and time over the board; the cleared count on the finished view.
class FocusTapGameScreen : public GameScreen {
    Q_OBJECT
public:
    explicit FocusTapGameScreen(QString entrySurface, QWidget* parent = nullptr);

    FocusTapGame* game() const { return m_game; }
    // The board's tile showing `value` (a distractor's value is negative).
    QAbstractButton* tileFor(int value) const;
    QList<QAbstractButton*> tileButtons() const;
    QString hintText() const;
    QString progressText() const;
    QString noteText() const;
    QString timeText() const;
    QString resultLine() const;

protected:
    Texts texts() const override;
    void renderGame() override;
    void renderCountdown() override;
    void boardRoomChanged() override;

private:
    void rebuildBoard();
    // Tiles as tall as the board's room lets the whole grid be seen (between the smallest touch size and
    // their natural height).
    void fitTiles();

    FocusTapGame* m_game;
    AppLabel* m_progress;
    AppLabel* m_hint;
    AppLabel* m_note;
    AppLabel* m_time;
    QWidget* m_board;
    QLayout* m_info = nullptr;
    QList<FocusTile*> m_tiles;
    quint64 m_boardSerial = 0;
    AppLabel* m_resultLine;
};

} // namespace ostrel
