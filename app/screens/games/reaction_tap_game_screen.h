#pragma once

#include "screens/games/game_frame.h"
#include "screens/games/game_session.h"
#include "screens/games/seeded_random.h"

#include <QColor>
#include <QList>

namespace ostrel {

class AppCard;
class AppLabel;

// Reaction tap ("reaction_tap", shown as Reflex Tap): each round waits a random time, then shows a cue
// on a circle: green must be tapped within the level's window, red must be left alone until it passes.
// From L3 there are two circles and the green cue is answered on its side; from L6 a rule shift may ask
// for the opposite side. Any early tap, red tap, wrong side or missed window ends the game; the reaction
// times of the green rounds are measured on the monotonic clock and averaged.
class ReactionTapGame : public GameSession {
    Q_OBJECT
public:
    enum class Phase { Waiting, Ready, FalseCue, Finished };

    struct LevelSpec {
        int rounds;
        int waitBaseMs;
        int waitSpreadMs;
        int goWindowMs;
        int noGoWindowMs;
    };
    static const LevelSpec& levelSpec(int level);
    static double noGoChance(int level);
    static double ruleShiftChance(int level);
    static int circleCount(int level);
    static constexpr QRgb kGoColor = 0xFF2E7D32;
    static constexpr QRgb kNoGoColor = 0xFFD32F2F;

    // The rounded mean (halves away from zero); 0 without times.
    static qint64 averageMs(const QList<qint64>& times);
    static qint64 score(const QList<qint64>& times, int level);

    // Every draw of the game comes from one generator seeded with `seed`.
    ReactionTapGame(QString entrySurface, qint64 seed, QObject* parent = nullptr);

    bool ended() const override { return m_phase == Phase::Finished; }
    bool succeeded() const override { return m_succeeded; }

    Phase phase() const { return m_phase; }
    int currentRound() const { return m_currentRound; }
    int roundsCompleted() const { return m_roundsCompleted; }
    int totalRounds() const { return m_totalRounds; }
    int cueSide() const { return m_cueSide; }
    bool oppositeRule() const { return m_oppositeRule; }
    const QList<qint64>& reactionTimesMs() const { return m_reactionTimesMs; }
    // The lane a green cue asks for: 0 with one circle, else the cue's side or, under a rule shift, the
    // other one.
    int laneToTap() const;
    // How many of the three timers are pending (never more than one).
    int pendingTimers() const;
    bool waitPending() const { return m_waitTimer.isActive(); }

    // Starts the generator again (tests deal known games).
    void reseed(qint64 seed) { m_random = SeededRandom(seed); }
    // A tap on the circle of `lane` (0 left or only, 1 right).
    void onTap(int lane);

protected:
    void resetGame(int level, ResetCause cause) override;
    void onResumed() override;
    void onBackgrounded() override;

private:
    void startRound();
    void showCue();
    void roundDone();
    void cancelTimers();
    void completeGame(const QString& reason, bool success);

    SeededRandom m_random;
    QList<qint64> m_reactionTimesMs;
    OneShotTimer m_waitTimer;
    OneShotTimer m_noGoTimer;
    OneShotTimer m_responseTimer;
    Phase m_phase = Phase::Waiting;
    int m_currentRound = 1;
    int m_roundsCompleted = 0;
    int m_totalRounds = 0;
    qint64 m_cueShownAtMs = 0; // monotonic
    int m_cueSide = 0;
    bool m_oppositeRule = false;
    bool m_succeeded = false;
};

class ReactionCircle;
class ReactionCircleRow;

// The reaction tap page: the round line, the tap circles, the rule banner and the hint; the average or
// the rounds done on the finished view.
class ReactionTapGameScreen : public GameScreen {
    Q_OBJECT
public:
    // Without a seed the game seeds itself from the clock.
    explicit ReactionTapGameScreen(QString entrySurface, QWidget* parent = nullptr);

    ReactionTapGame* game() const { return m_game; }
    QAbstractButton* circle(int lane) const;
    int visibleCircles() const;
    QString roundText() const;
    QString ruleText() const; // empty while hidden
    QString hintText() const;
    QString resultLine() const;
    // The texts a circle shows under its icon ("TAP LEFT", "RIGHT"), empty without.
    QString circleLabel(int lane) const;

protected:
    Texts texts() const override;
    void renderGame() override;

private:
    ReactionTapGame* m_game;
    AppLabel* m_round;
    ReactionCircleRow* m_row;
    AppCard* m_banner;
    AppLabel* m_rule;
    AppLabel* m_hint;
    AppLabel* m_resultLine;
};

} // namespace ostrel
