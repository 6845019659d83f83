#pragma once

#include "screens/games/game_session.h"
#include "screens/games/round_game_screen.h"
#include "screens/games/seeded_random.h"

#include <QColor>
#include <QList>

namespace ostrel {

class AppLabel;

// Colour match ("color_match"): each round shows a target swatch and a grid of options from a palette of
// eight colours; the player taps the matching one. From L5 the target shows only for a short preview at
// the start of each round (taps are ignored meanwhile) and is then picked from memory. One wrong colour
// ends the game; clearing every round wins.
class ColorMatchGame : public GameSession {
    Q_OBJECT
public:
    struct LevelSpec {
        int rounds;
        int options;
        int previewMs; // 0: the target stays shown
    };
    static const LevelSpec& levelSpec(int level);
    // Red, blue, green, orange, purple, teal, pink, amber.
    static const QList<QColor>& palette();
    static bool hasPreview(int level) { return level >= 4; }

    struct Round {
        QList<QColor> options;
        int targetIndex;
    };
    // The palette shuffled (Fisher-Yates, last position first), its first n colours, then the target's
    // position among them.
    static Round dealRound(SeededRandom& random, int level);

    // Options grid: 4 columns from 7 options on a grid at least 300 wide, 3 from 5 options at least 260
    // wide, else 2; the tiles' width to height, clamped to 0.72..1.15 so the rows fill the height.
    static constexpr int kGridSpacing = 10;
    static int columnsFor(int optionCount, qreal width);
    static qreal tileAspect(int optionCount, int columns, qreal width, qreal height);
    static qint64 score(int roundsDone, int level);

    ColorMatchGame(QString entrySurface, qint64 seed, QObject* parent = nullptr);

    bool ended() const override { return m_completed; }
    bool succeeded() const override { return m_succeeded; }
    bool observesLifecycle() const override { return false; }

    const QList<QColor>& options() const { return m_options; }
    QColor target() const { return m_target; }
    bool targetHidden() const { return m_targetHidden; }
    // The target is on show and options cannot be chosen yet.
    bool inPreview() const { return hasPreview(activeLevel()) && !m_targetHidden && !m_completed; }
    bool previewRunning() const { return m_preview.isActive(); }
    int round() const { return m_roundNumber; }
    int totalRounds() const { return m_totalRounds; }
    int roundsDone() const { return m_succeeded ? m_totalRounds : m_roundNumber - 1; }

    void reseed(qint64 seed) { m_random = SeededRandom(seed); }
    void onSelect(const QColor& color);

protected:
    void resetGame(int level, ResetCause cause) override;

private:
    void buildRound();
    void completeGame(const QString& reason, bool success);

    SeededRandom m_random;
    OneShotTimer m_preview;
    QList<QColor> m_options;
    QColor m_target;
    bool m_targetHidden = false;
    int m_roundNumber = 1;
    int m_totalRounds = 0;
    bool m_completed = false;
    bool m_succeeded = false;
};

class ColorOptionGrid;
class TargetSwatch;

// The colour match page: the round line, the target swatch and its caption over the options grid; the
// rounds cleared on the finished view.
class ColorMatchGameScreen : public RoundGameScreen {
    Q_OBJECT
public:
    explicit ColorMatchGameScreen(QString entrySurface, QWidget* parent = nullptr);

    ColorMatchGame* game() const { return m_game; }
    // The option tile showing `color`, if any.
    QAbstractButton* optionFor(const QColor& color) const;
    int columns() const;
    QString captionText() const;
    bool swatchShowsTarget() const;

protected:
    Texts texts() const override;
    void renderGame() override;

private:
    ColorMatchGame* m_game;
    TargetSwatch* m_swatch;
    AppLabel* m_caption;
    ColorOptionGrid* m_grid;
};

} // namespace ostrel
