#pragma once

#include "screens/games/game_frame.h"
#include "screens/games/game_session.h"
#include "screens/games/seeded_random.h"

#include <QPointF>
#include <optional>

namespace ostrel {

class AppLabel;

// Target tap ("target_tap"): a round target sits somewhere in a field; each tap on it counts a hit and
// sends it, with a short slide, to a new random place. The level's hit goal must be reached before the
// countdown runs out (it runs from the first moment and keeps running in the background). From L6 a
// decoy moves along with the target; touching it ends the game. Taps elsewhere cost nothing.
//
// Places are alignments: (x, y) in [-1, 1] put an item's box against the left (top) edge at -1, centred at
// 0 and against the right (bottom) edge at +1, so the box never leaves the field.
class TargetTapGame : public GameSession {
    Q_OBJECT
public:
    struct LevelSpec {
        int hitGoal;
        int seconds;
    };
    static const LevelSpec& levelSpec(int level);
    static qreal targetDiameter(int level);
    static qreal decoyDiameter(int level);
    static int moveDurationMs(int level);
    static qreal rangeX(int level);
    static qreal rangeY(int level);
    static bool hasDecoy(int level) { return level > 4; }
    // A decoy counts as apart from the target when either distance alone is large enough.
    static bool decoyFarEnough(QPointF target, QPointF decoy);
    static qint64 score(int hits, int secondsLeft, int level);
    // The top-left corner of an item of `diameter` at `alignment` in a field of `field`.
    static QPointF topLeftFor(QPointF alignment, QSizeF field, qreal diameter);

    struct Placement {
        QPointF target;
        std::optional<QPointF> decoy; // from L6
    };
    // New places from the generator: the target's x then y; from L6 the decoy's x then y, drawn again
    // until it lies apart from the target.
    static Placement place(SeededRandom& random, int level);

    static constexpr QPointF kStartTarget{0, 0};
    static constexpr QPointF kStartDecoy{-0.5, -0.2};

    TargetTapGame(QString entrySurface, qint64 seed, QObject* parent = nullptr);

    bool ended() const override { return m_completed; }
    bool succeeded() const override { return m_succeeded; }
    bool observesLifecycle() const override { return false; }
    int timeLimitSeconds(int level) const override { return levelSpec(level).seconds; }

    int hits() const { return m_hits; }
    int hitGoal() const { return m_hitGoal; }
    QPointF targetAlignment() const { return m_target; }
    QPointF decoyAlignment() const { return m_decoy; }

    void reseed(qint64 seed) { m_random = SeededRandom(seed); }
    void onTargetTap();
    void onDecoyTap();

protected:
    void resetGame(int level, ResetCause cause) override;
    void onTimeUp() override { completeGame(QStringLiteral("session_cap_reached"), false); }

private:
    void moveTarget();
    void completeGame(const QString& reason, bool success);

    SeededRandom m_random;
    int m_hits = 0;
    int m_hitGoal = 0;
    bool m_completed = false;
    bool m_succeeded = false;
    QPointF m_target = kStartTarget;
    QPointF m_decoy = kStartDecoy;
};

class TargetField;

// The target tap page: hits and seconds left over the field, the decoy hint under it from L6; the hits on
// the finished view.
class TargetTapGameScreen : public GameScreen {
    Q_OBJECT
public:
    explicit TargetTapGameScreen(QString entrySurface, QWidget* parent = nullptr);

    TargetTapGame* game() const { return m_game; }
    QWidget* field() const;
    QAbstractButton* target() const;
    QAbstractButton* decoy() const;
    // Whether the target or the decoy is still sliding to its place.
    bool sliding() const;
    QString progressText() const;
    QString timeText() const;
    QString hintText() const; // empty while hidden
    QString resultLine() const;

protected:
    Texts texts() const override;
    void renderGame() override;
    void renderCountdown() override;

private:
    TargetTapGame* m_game;
    AppLabel* m_progress;
    AppLabel* m_time;
    TargetField* m_field;
    AppLabel* m_hint;
    AppLabel* m_resultLine;
};

} // namespace ostrel
