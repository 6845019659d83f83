/*
 * Implements the rules shared by every game model: start-up, level choice, covering by a sheet,
 * the one-second countdown and the recording of finished games. startUp resets at L1 and loads the
 * unlocked level in the background; when it answers, applyUnlockedLevel moves the game there. Each
 * reset goes through the subclass's resetGame, which calls beginGame to raise the game serial and
 * set up the clock. finishGame sends the completion event and starts recordFinishedGame. Its
 * reward and motion maps reach applyRecordedResult, where the serial decides whether the active
 * level may still move.
 */
#include "screens/games/game_session.h"

#include "core/app_lifecycle.h"
#include "core/app_log.h"
#include "core/async.h"
#include "core/haptics.h"
#include "screens/games/game_levels.h"

#include <algorithm>

namespace ostrel {

GameSession::GameSession(QString gameId, QString entrySurface, QObject* parent)
    : QObject(parent),
      m_gameId(std::move(gameId)),
      m_entrySurface(std::move(entrySurface))
{}

GameSession::~GameSession() = default;

// Games without a countdown keep this 0, which beginGame writes as their remaining seconds.
int GameSession::timeLimitSeconds(int level) const
{
    Q_UNUSED(level);
    return 0;
}

void GameSession::startUp()
{
    if (observesLifecycle())
        AppLifecycle::state().listen(this, [this]() { onLifecycleChanged(AppLifecycle::state().value()); });
    resetGame(0, ResetCause::StartUp);
    // The load answers later. Until then the game plays at L1 and unlockedLevelKnown stays false,
    // which is also what remains if the load fails.
    Async::runDetached(loadUnlockedLevel(QPointer<GameSession>(this), m_gameId));
    GameLevels::trackGameOpened(m_api, m_gameId, m_entrySurface);
}

QCoro::Task<> GameSession::loadUnlockedLevel(QPointer<GameSession> session, QString gameId)
{
    int level = 0;
    try {
        level = co_await GameLevels::loadUnlockedGameLevel(gameId);
    } catch (...) {
        AppLog::debug(QStringLiteral("Unlocked game level not loaded: ") + AppLog::errorText(std::current_exception()));
        co_return;
    }
    // If the session was deleted while the load ran, the level is dropped.
    if (session) session->applyUnlockedLevel(level);
}

void GameSession::applyUnlockedLevel(int level)
{
    m_maxUnlockedLevel = GameLevels::clampGameLevel(level);
    m_unlockedLevelKnown = true;
    emit changed();
    // The game restarts only when the unlocked level differs from the one being played. A cover
    // already in place is applied again to the new round, since resetGame may have started its
    // clock.
    if (m_activeLevel != m_maxUnlockedLevel) {
        resetGame(m_maxUnlockedLevel, ResetCause::UnlockedLevel);
        if (m_covered) holdWhileCovered();
    }
}

void GameSession::setCovered(bool covered)
{
    // Repeating the same value does nothing, so a second uncover does not restart the round.
    if (covered == m_covered) return;
    m_covered = covered;
    if (covered) {
        holdWhileCovered();
    } else if (!ended()) {
        // The round the sheet hid starts afresh, its clock in full.
        resetGame(m_activeLevel, ResetCause::Resume);
    }
}

void GameSession::holdWhileCovered()
{
    // Stops the clock and treats the game as backgrounded. It emits countdownTicked so the view
    // repaints the seconds at their held value.
    stopCountdown();
    if (observesLifecycle()) onBackgrounded();
    emit countdownTicked();
}

void GameSession::chooseLevel(int level)
{
    if (levelChoiceBlocked()) return;
    // Levels below 0 or above the unlocked one are ignored; choosing the active level restarts it.
    if (level < 0 || level > m_maxUnlockedLevel) return;
    resetGame(GameLevels::clampGameLevel(level), ResetCause::LevelChoice);
}

void GameSession::playAgain()
{
    resetGame(m_activeLevel, ResetCause::PrimaryAction);
}

void GameSession::beginGame(int level)
{
    stopCountdown();
    // Stopping the countdown keeps the previous round's timer from firing into the new one.
    // Raising the serial stops a recording of the old game from moving activeLevel.
    ++m_gameSerial;
    m_activeLevel = GameLevels::clampGameLevel(level);
    m_remainingSeconds = timeLimitSeconds(m_activeLevel);
}

void GameSession::startCountdown()
{
    m_countdown.start(kTickMs, [this]() { tick(); });
}

void GameSession::stopCountdown()
{
    m_countdown.cancel();
}

void GameSession::tick()
{
    if (ended()) return;
    // The clamp keeps the value within 0 and the level's limit. With 1 second left it becomes 0
    // and the round ends through onTimeUp; at 10 and 5 seconds left, a vibration warns the player.
    m_remainingSeconds = std::clamp(m_remainingSeconds - 1, 0, timeLimitSeconds(m_activeLevel));
    if (m_remainingSeconds > 0) {
        if (m_remainingSeconds == 10 || m_remainingSeconds == 5) Haptics::vibrate();
        // The timer fires once, so each tick arms the next second. The last tick emits
        // countdownTicked before onTimeUp, so the view shows 0 first.
        m_countdown.start(kTickMs, [this]() { tick(); });
        emit countdownTicked();
        return;
    }
    emit countdownTicked();
    onTimeUp();
}

void GameSession::onLifecycleChanged(AppLifecycleState state)
{
    // Covered, the game waits for the sheet to close rather than for the window.
    if (m_covered && state == AppLifecycleState::Resumed) return;
    if (state == AppLifecycleState::Resumed)
        onResumed();
    else
        onBackgrounded();
}

void GameSession::finishGame(const QString& reason, bool success, qint64 score, const QVariantMap& counters)
{
    GameLevels::trackGameCompleted(m_api, m_gameId, m_entrySurface, m_activeLevel, reason, success, counters);
    ++m_recordingsPending;
    // The level and serial are captured now, so the result belongs to this game even if a new one
    // starts before the recording completes.
    Async::runDetached(
        recordFinishedGame(QPointer<GameSession>(this), m_gameId, m_activeLevel, score, success, m_gameSerial));
}

QCoro::Task<> GameSession::recordFinishedGame(
    QPointer<GameSession> session, QString gameId, int level, qint64 score, bool success, quint64 serial)
{
    QVariantMap reward;
    QVariantMap motion;
    bool recorded = false;
    try {
        reward = co_await GameLevels::recordGameProgress(gameId, level, score, success);
        // The motion is resolved only after the reward is recorded. A failure in either step skips
        // applying the result, but the pending count still falls.
        motion = co_await GameLevels::resolveGameLevelMotion(gameId, level, success);
        recorded = true;
    } catch (...) {
        AppLog::debug(QStringLiteral("Game not recorded: ") + AppLog::errorText(std::current_exception()));
    }
    if (!session) co_return;
    --session->m_recordingsPending;
    if (recorded) session->applyRecordedResult(reward, motion, serial);
}

void GameSession::applyRecordedResult(const QVariantMap& reward, const QVariantMap& motion, quint64 serial)
{
    QVariantMap result = reward;
    // Motion keys overwrite any reward keys of the same name.
    for (auto it = motion.cbegin(); it != motion.cend(); ++it) result.insert(it.key(), it.value());
    m_lastResult = result;
    const QVariant unlocked = motion.value(QStringLiteral("max_unlocked_level"));
    // A missing key yields an invalid QVariant and leaves the unlocked level unchanged.
    if (unlocked.canConvert<int>() && unlocked.isValid())
        m_maxUnlockedLevel = GameLevels::clampGameLevel(unlocked.toInt());
    const QVariant active = motion.value(QStringLiteral("active_level"));
    // A result that arrives after the next game started leaves that game at the level it is played at.
    if (serial == m_gameSerial && active.isValid() && active.canConvert<int>())
        m_activeLevel = GameLevels::clampGameLevel(active.toInt());
    // changed comes before resultRecorded, so listeners to resultRecorded read the updated levels.
    emit changed();
    emit resultRecorded();
}

} // namespace ostrel
