#pragma once

#include "screens/games/game_session.h"
#include "screens/games/round_game_screen.h"
#include "screens/games/seeded_random.h"

#include <QColor>
#include <QList>

namespace ostrel {

// Odd one out ("odd_one_out"): a square grid of tiles in one colour but one, whose colour differs a
// little in lightness, from L5 also in saturation and from L7 also in hue. Tapping it moves to the next
// round; one wrong tap ends the game; clearing every round wins. No time limit.
class OddOneOutGame : public GameSession {
    Q_OBJECT
public:
    enum class Variant { Lightness, Saturation, Hue };

    struct LevelSpec {
        int gridSize;
        int rounds;
        double difference;
    };
    static const LevelSpec& levelSpec(int level);
    static QList<Variant> variantsFor(int level);
    static int hueShiftDegrees(int level);
    static int gridSpacing(int gridSize);

    // Hue in degrees [0, 360), saturation and lightness in [0, 1].
    struct Hsl {
        double h;
        double s;
        double l;
    };
    // The odd tile's colour: `base` moved by the level's difference in one property, up or down. Lightness
    // and saturation are clamped to their ranges; the hue goes round the colour circle, so a base near 0°
    // or 360° still gets an odd tile of another hue.
    static Hsl oddOf(const Hsl& base, Variant variant, bool up, int level);
    static QColor toColor(const Hsl& hsl);

    struct Round {
        Hsl base;
        Hsl odd;
        Variant variant;
        int oddIndex;
    };
    // One round from the generator, draws in this order: three reals for the base colour, the variant, the
    // sign, the odd tile's index.
    static Round dealRound(SeededRandom& random, int level);
    static qint64 score(int roundsDone, int level);
    // Whether a tile colour counts as dark (relative luminance below the point where white and black
    // contrast equally with it); dark tiles get a white border.
    static bool isDark(const QColor& color);

    OddOneOutGame(QString entrySurface, qint64 seed, QObject* parent = nullptr);

    bool ended() const override { return m_completed; }
    bool succeeded() const override { return m_succeeded; }
    bool observesLifecycle() const override { return false; }

    const Round& currentRound() const { return m_round; }
    QColor baseColor() const { return toColor(m_round.base); }
    QColor oddColor() const { return toColor(m_round.odd); }
    int oddIndex() const { return m_round.oddIndex; }
    int round() const { return m_roundNumber; }
    int totalRounds() const { return m_totalRounds; }
    int tileCount() const;
    // Rounds cleared: all of them after a win, those before the wrong tap after a failure.
    int roundsDone() const;

    void reseed(qint64 seed) { m_random = SeededRandom(seed); }
    void onTapTile(int index);

protected:
    void resetGame(int level, ResetCause cause) override;

private:
    void completeGame(const QString& reason, bool success);

    SeededRandom m_random;
    Round m_round{{0, 0, 0}, {0, 0, 0}, Variant::Lightness, 0};
    int m_roundNumber = 1;
    int m_totalRounds = 0;
    bool m_completed = false;
    bool m_succeeded = false;
};

class OddTileGrid;

// The odd one out page: the round line over the grid; the rounds cleared on the finished view.
class OddOneOutGameScreen : public RoundGameScreen {
    Q_OBJECT
public:
    explicit OddOneOutGameScreen(QString entrySurface, QWidget* parent = nullptr);

    OddOneOutGame* game() const { return m_game; }
    QAbstractButton* tile(int index) const;
    int tileCount() const;
    // The tile's side and the grid's spacing as laid out.
    int tileSide() const;

protected:
    Texts texts() const override;
    void renderGame() override;

private:
    OddOneOutGame* m_game;
    OddTileGrid* m_grid;
};

} // namespace ostrel
