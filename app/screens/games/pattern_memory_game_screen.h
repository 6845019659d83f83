#pragma once

#include "screens/games/game_frame.h"
#include "screens/games/game_session.h"

#include <QList>
#include <optional>

class QLabel;

namespace ostrel {

class AppCard;
class AppLabel;

// Pattern memory ("pattern_memory"): four tiles light up one after another and the player repeats the
// sequence. A level is a fixed number of rounds of growing length against one countdown, which starts
// only when the player taps "Start round"; one wrong tap ends the game.
class PatternMemoryGame : public GameSession {
    Q_OBJECT
public:
    enum class Phase { Preparing, Watch, Input, Completed };
    enum class EndStatus { None, Success, Fail };

    struct LevelSpec {
        QList<int> rounds; // sequence length of each round
        int timeLimitSeconds;
        int highlightMs;
        int gapMs;
        int inputDelayMs;
    };
    static const LevelSpec& levelSpec(int level);
    // The extra time of each lit tile and each gap in the first round of a warm start.
    static constexpr int kWarmHighlightExtraMs = 110;
    static constexpr int kWarmGapExtraMs = 60;
    static constexpr qint64 kRoundPauseMs = 420;
    static constexpr qint64 kAdCooldownMs = 900'000;
    static constexpr int kAdDailyCap = 2;

    // Whether a round is answered back to front.
    static bool isReversedRound(int level, int roundIndex);
    // The tiles of a round: `length` uniform draws of 0..3 from a generator seeded with
    // startTimeMs + 97 × roundIndex.
    static QList<int> buildRoundSequence(qint64 startTimeMs, int roundIndex, int length);
    static qint64 score(int roundIndex, bool success, int remainingSeconds, int level);

    explicit PatternMemoryGame(QString entrySurface, QObject* parent = nullptr);

    bool ended() const override { return m_endStatus != EndStatus::None; }
    bool succeeded() const override { return m_endStatus == EndStatus::Success; }
    bool levelChoiceBlocked() const override { return m_adPending; }
    int timeLimitSeconds(int level) const override { return levelSpec(level).timeLimitSeconds; }

    Phase phase() const { return m_phase; }
    EndStatus endStatus() const { return m_endStatus; }
    int roundIndex() const { return m_roundIndex; }
    int roundCount() const { return static_cast<int>(levelSpec(activeLevel()).rounds.size()); }
    const QList<int>& sequence() const { return m_sequence; }
    const QList<int>& input() const { return m_input; }
    int highlightedTile() const { return m_highlighted; }
    bool reversedRound() const { return m_reversed; }
    bool awaitingStart() const { return m_awaitingStart; }
    bool warmStart() const { return m_warmStart; }
    qint64 startTimeMs() const { return m_startTimeMs; }
    bool adPending() const { return m_adPending; }
    // The translation key of the reward-video status line, if any.
    const QString& adStatusKey() const { return m_adStatusKey; }

    int highlightDurationMs() const;
    int gapDurationMs() const;
    int activeInputDelayMs() const;

    // The start button.
    void beginSession();
    void onTileTap(int tile);

protected:
    void resetGame(int level, ResetCause cause) override;
    void onTimeUp() override { completeGame(QStringLiteral("session_cap_reached"), false); }
    void onResumed() override;

private:
    void restartSession(int level, bool warmStart);
    void startRound();
    void playStep(int index);
    void finishPlayback();
    void completeGame(const QString& reason, bool success);
    void persistSessionSummary(const QString& reason, bool success);
    void logGameAdEvent(const QString& name, const QVariantMap& extra = {});
    static QCoro::Task<> runRewardedAdCheck(QPointer<PatternMemoryGame> game, quint64 serial);
    bool isFirstWarmRound() const { return m_warmStart && m_roundIndex == 0; }
    bool owns(quint64 serial) const { return serial == gameSerial() && !ended(); }

    int m_roundIndex = 0;
    QList<int> m_sequence;
    QList<int> m_input;
    int m_highlighted = -1;
    bool m_reversed = false;
    Phase m_phase = Phase::Preparing;
    EndStatus m_endStatus = EndStatus::None;
    qint64 m_startTimeMs = 0;
    bool m_adCheckDone = false;
    bool m_adPending = false;
    QString m_adStatusKey;
    bool m_warmStart = false;
    bool m_awaitingStart = true;
    OneShotTimer m_step;
};

class PatternTile;

// The pattern memory page: round and time, the status line, the ready card, the two-by-two board, and
// on the finished view the outcome with the reward-video status.
class PatternMemoryGameScreen : public GameScreen {
    Q_OBJECT
public:
    explicit PatternMemoryGameScreen(QString entrySurface, QWidget* parent = nullptr);

    PatternMemoryGame* game() const { return m_game; }
    QAbstractButton* tile(int index) const;
    QPushButton* startButton() const { return m_start; }
    QWidget* readyCard() const;
    QString statusText() const;
    QString timeText() const;
    QString roundText() const;
    QString outcomeText() const;
    QString adStatusText() const;

protected:
    Texts texts() const override;
    void renderGame() override;
    void renderCountdown() override;
    bool backBlocked() const override { return m_game->adPending(); }
    bool buttonsBlocked() const override { return m_game->adPending(); }

private:
    PatternMemoryGame* m_game;
    AppLabel* m_round;
    AppLabel* m_time;
    AppLabel* m_status;
    AppCard* m_ready;
    AppLabel* m_readyLevel;
    AppLabel* m_readyTitle;
    QPushButton* m_start;
    QWidget* m_board;
    QList<PatternTile*> m_tiles;
    AppLabel* m_outcome;
    AppLabel* m_adStatus;
};

} // namespace ostrel
