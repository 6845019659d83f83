#pragma once

#include "core/clock.h"
#include "services/ostrel_api.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

namespace ostrel {

enum class AppLifecycleState;

// The state every game screen holds besides its own fields, and the rules all games share: how a game
// screen starts, the level choice, the countdown of the timed games and the end-of-game sequence that
// records progress (GameLevels) and applies the level motion. No widgets: a game's model derives from it
// and its view (GameScreen, game_frame.h) listens to the signals.
//
// How a game uses it:
// - implement resetGame(level, cause): call beginGame(level) first (it sets activeLevel, stops the
//   countdown and sets the remaining seconds to the level's time limit), then deal the new game; call
//   startCountdown() when the game's clock should run;
// - implement ended() (and succeeded()), and the timed games timeLimitSeconds() and onTimeUp();
// - end a game through its own completion: return when it has ended, stopCountdown(), mark it ended,
//   emit changed(), compute the score, then finishGame(reason, success, score, counters);
// - override onResumed() for what the game does when the application comes back to the front, and
//   onBackgrounded() for what it does when the application leaves the front (inactive or paused), and
//   observesLifecycle() when it does not watch the lifecycle at all.
// Every timer goes through the application clock and belongs to this object, so deleting the screen
// stops them; work that completes afterwards (the recording) still stores its results.
class GameSession : public QObject {
    Q_OBJECT
public:
    enum class ResetCause {
        StartUp, // the first reset, at L1
        UnlockedLevel, // the unlocked level became known at start-up
        LevelChoice, // a chip of the level selector
        PrimaryAction, // the finished view's primary button
        Resume, // the application came back to the front
    };

    GameSession(QString gameId, QString entrySurface, QObject* parent = nullptr);
    ~GameSession() override;

    const QString& gameId() const { return m_gameId; }
    const QString& entrySurface() const { return m_entrySurface; }
    const OstrelApi& api() const { return m_api; }
    int activeLevel() const { return m_activeLevel; }
    int maxUnlockedLevel() const { return m_maxUnlockedLevel; }
    // The reward map of the last game whose recording completed, with its level-motion map merged in;
    // empty before that. A reset keeps it.
    const QVariantMap& lastResult() const { return m_lastResult; }
    bool hasLastResult() const { return !m_lastResult.isEmpty(); }
    // Rises with every reset: work that belongs to one game compares it before touching the state.
    quint64 gameSerial() const { return m_gameSerial; }
    // Whether the start-up load of the unlocked level has answered (until then the game runs at L1).
    bool unlockedLevelKnown() const { return m_unlockedLevelKnown; }
    // Whether a finished game is still being recorded.
    int recordingsPending() const { return m_recordingsPending; }

    // Start-up: observe the lifecycle (when the game does), reset at L1, load the unlocked level without
    // waiting (then move to it), and send "game_opened". The tutorial after the first frame is the view's.
    void startUp();
    // The level selector's choice: the chosen level when it is unlocked (the selected one restarts).
    void chooseLevel(int level);
    // The primary button of the finished view: a new game at activeLevel.
    void playAgain();
    // While a sheet covers the board (the tutorial of a game's first opening) the round's clock and cues
    // wait; uncovered, the round starts afresh at the same level.
    void setCovered(bool covered);
    bool covered() const { return m_covered; }

    virtual bool ended() const = 0;
    virtual bool succeeded() const = 0;
    // While true, level choices do nothing.
    virtual bool levelChoiceBlocked() const { return false; }
    virtual bool observesLifecycle() const { return true; }

    int remainingSeconds() const { return m_remainingSeconds; }
    bool countdownRunning() const { return m_countdown.isActive(); }
    // The time limit of a level; 0 for games without a countdown.
    virtual int timeLimitSeconds(int level) const;

    static constexpr qint64 kTickMs = 1000;
    // The longest play time a recording reports (a day): a clock moved back or forward stays in range.
    static constexpr qint64 kMaxPlayedMs = 86'400'000;

signals:
    // Anything the view shows changed (not the countdown alone).
    void changed();
    // Only the game's own play widgets changed (a tile lit, an answer taken): the frame stays as it is.
    void playChanged();
    // Only the remaining seconds changed: the view repaints their label and nothing else.
    void countdownTicked();
    // A finished game's rewards and level motion were applied.
    void resultRecorded();

protected:
    virtual void resetGame(int level, ResetCause cause) = 0;
    virtual void onTimeUp() {}
    virtual void onResumed() {}
    virtual void onBackgrounded() {}

    void beginGame(int level);
    void startCountdown();
    void stopCountdown();
    void setRemainingSeconds(int seconds) { m_remainingSeconds = seconds; }
    // Sends the completion event now and records the game in the background. When the recording
    // completes, lastResult and maxUnlockedLevel follow it; activeLevel moves to the level it chose only
    // while no newer game has started, so a game already under way keeps the level it is played at.
    void finishGame(const QString& reason, bool success, qint64 score, const QVariantMap& counters);

private:
    static QCoro::Task<> loadUnlockedLevel(QPointer<GameSession> session, QString gameId);
    static QCoro::Task<> recordFinishedGame(
        QPointer<GameSession> session, QString gameId, int level, qint64 score, bool success, quint64 serial);
    void tick();
    void holdWhileCovered();
    void onLifecycleChanged(AppLifecycleState state);
    void applyUnlockedLevel(int level);
    void applyRecordedResult(const QVariantMap& reward, const QVariantMap& motion, quint64 serial);

    QString m_gameId;
    QString m_entrySurface;
    OstrelApi m_api;
    int m_activeLevel = 0;
    int m_maxUnlockedLevel = 0;
    QVariantMap m_lastResult;
    quint64 m_gameSerial = 0;
    int m_remainingSeconds = 0;
    int m_recordingsPending = 0;
    bool m_unlockedLevelKnown = false;
    bool m_covered = false;
    OneShotTimer m_countdown;
};

} // namespace ostrel
