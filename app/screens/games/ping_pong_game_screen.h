#pragma once

#include "screens/games/game_frame.h"
#include "screens/games/game_session.h"

#include <QPointF>
#include <QSizeF>

class QPushButton;

namespace ostrel {

class AppCard;
class AppLabel;

// Ping pong ("ping_pong"): a ball bounces off the left, right and top walls of a field and the player
// keeps it in play with a paddle along the bottom until the level's hit goal is reached. Missing the
// ball ends the game, and so, at L7 and L8, does touching it with the outer part of the paddle. Nothing
// moves until "Start round"; all speeds are per 16 ms tick.
class PingPongGame : public GameSession {
    Q_OBJECT
public:
    static constexpr qint64 kFrameTickMs = 16;
    static constexpr qreal kPaddleHeight = 12;
    // The paddle's bottom edge lies this far above the field's bottom.
    static constexpr qreal kPaddleBottomGap = 28;
    // How deep below the paddle's top edge a falling ball is still caught.
    static constexpr qreal kCatchBand = 16;
    static constexpr qreal kDeflection = 4.8;
    static constexpr qreal kSweetSpotLimit = 0.72;
    // A resize keeps the ball's centre at least this much above the field's bottom (plus its radius).
    static constexpr qreal kBallFloorGap = 24;
    static constexpr QPointF kPlaceholderBall{120, 160};
    static constexpr qreal kPlaceholderPaddleX = 140;

    struct LevelSpec {
        qreal paddleWidth;
        int hitGoal;
        qreal speedFactor;
    };
    static const LevelSpec& levelSpec(int level);
    static qreal ballRadius(int level);
    static qreal growthPerHit(int level);
    // L7 and L8 end the game on a hit outside the paddle's middle 72 %.
    static bool sweetSpotRule(int level);
    static QPointF initialVelocity(int level);
    static qint64 score(int hits, int level);
    // `value` clamped into [low, high]; the middle of the two when the range is empty (a field smaller
    // than the paddle or the ball), so the paddle and ball sit centred instead of at an arbitrary end.
    static qreal clampInto(qreal value, qreal low, qreal high);

    enum class StepOutcome { Moved, Caught, SweetSpotMiss, Missed };
    struct Step {
        StepOutcome outcome;
        QPointF position; // after Moved and Caught; unchanged after a miss
        QPointF velocity;
    };
    // One tick of the ball at `level`: the walls, the paddle centred at `paddleX`, the bottom.
    static Step step(QPointF position, QPointF velocity, qreal paddleX, QSizeF field, int level);

    explicit PingPongGame(QString entrySurface, QObject* parent = nullptr);

    bool ended() const override { return m_completed; }
    bool succeeded() const override { return m_succeeded; }

    QSizeF fieldSize() const { return m_fieldSize; }
    QPointF ballPosition() const { return m_ballPosition; }
    QPointF ballVelocity() const { return m_ballVelocity; }
    qreal paddleX() const { return m_paddleX; }
    int hits() const { return m_hits; }
    int hitTarget() const { return m_hitTarget; }
    int finalHits() const { return m_finalHits; }
    int finalHitTarget() const { return m_finalHitTarget; }
    bool fieldMeasured() const { return m_fieldMeasured; }
    bool awaitingStart() const { return m_awaitingStart; }
    bool ticking() const { return m_tick.isActive(); }
    qreal paddleWidth() const { return levelSpec(activeLevel()).paddleWidth; }
    qreal radius() const { return ballRadius(activeLevel()); }

    // The start card's button.
    void startRound();
    // The play field's size, each time it is laid out.
    void syncFieldSize(QSizeF size);
    // The pointer's x in field coordinates (a drag or a tap going down).
    void movePaddle(qreal x);
    void tick();

signals:
    // The ball or the paddle moved: only the field repaints.
    void fieldChanged();

protected:
    void resetGame(int level, ResetCause cause) override;
    void onResumed() override;
    void onBackgrounded() override;

private:
    void startTicking();
    void completeGame(const QString& reason, bool success);

    QSizeF m_fieldSize;
    QPointF m_ballPosition = kPlaceholderBall;
    QPointF m_ballVelocity = initialVelocity(0);
    qreal m_paddleX = kPlaceholderPaddleX;
    int m_hits = 0;
    int m_hitTarget = 0;
    int m_finalHits = 0;
    int m_finalHitTarget = 0;
    bool m_completed = false;
    bool m_succeeded = false;
    bool m_fieldMeasured = false;
    bool m_awaitingStart = true;
    OneShotTimer m_tick;
};

class PingPongField;

// The ping pong page: the hit count over the start card or the play field; the hits on the finished view.
class PingPongGameScreen : public GameScreen {
    Q_OBJECT
public:
    explicit PingPongGameScreen(QString entrySurface, QWidget* parent = nullptr);

    PingPongGame* game() const { return m_game; }
    QWidget* field() const;
    QWidget* startCard() const;
    QPushButton* startButton() const { return m_start; }
    QString progressText() const;
    QString resultLine() const;

protected:
    Texts texts() const override;
    void renderGame() override;

private:
    PingPongGame* m_game;
    AppLabel* m_progress;
    AppCard* m_card;
    AppLabel* m_cardTitle;
    AppLabel* m_cardLevel;
    QPushButton* m_start;
    PingPongField* m_field;
    AppLabel* m_resultLine;
};

} // namespace ostrel
