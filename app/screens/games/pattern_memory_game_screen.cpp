/*
 * Implements the pattern-memory game: a model that plays a sequence on four tiles and checks the
 * player's repeat, and a screen that shows it. A session waits on a ready card until
 * beginSession() records the start time, starts the countdown and plays the first round. Each
 * round plays its sequence through the m_step timer with highlight and gap delays, then accepts
 * taps in order, or in reverse on some late rounds, until the sequence is matched or a tap is
 * wrong. Every delayed callback captures gameSerial() and does nothing once owns() rejects it. On
 * completion the model saves a JSON summary to preferences and reports the score through
 * finishGame(). After a win, it also runs a coroutine that checks rewarded-ad eligibility and may
 * load and show an ad.
 */
#include "screens/games/pattern_memory_game_screen.h"

#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/async.h"
#include "core/haptics.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "screens/games/game_levels.h"
#include "screens/games/seeded_random.h"
#include "services/backend/inert_services.h"
#include "theme/app_palettes.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/kit_blocks.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace ostrel {

namespace {

// Duration of a tile's lit/unlit fade in PatternTile::setLit().
constexpr qint64 kTileAnimationMs = 160;
// Fixed side of the square 2×2 board.
constexpr int kBoardSide = Space::steps(80);

} // namespace

// --- model

const PatternMemoryGame::LevelSpec& PatternMemoryGame::levelSpec(int level)
{
    // Each row begins with the sequence lengths of the level's rounds, and their count is the
    // round count. Level 0 plays three rounds of 3, 4 and 5 steps; the last level plays six rounds
    // of 7 to 12. The other values are read by name as timeLimitSeconds, highlightMs, gapMs and
    // inputDelayMs.
    static const LevelSpec specs[GameLevels::kLevelCount] = {
        {{3, 4, 5}, 34, 420, 180, 0},
        {{4, 5, 6}, 32, 380, 160, 0},
        {{4, 5, 6, 7}, 31, 350, 145, 20},
        {{5, 6, 7, 8}, 30, 320, 130, 40},
        {{6, 7, 8, 9}, 28, 290, 115, 70},
        {{6, 7, 8, 9, 10}, 26, 260, 100, 100},
        {{7, 8, 9, 10, 11}, 24, 230, 85, 130},
        {{7, 8, 9, 10, 11, 12}, 22, 210, 70, 160},
    };
    return specs[GameLevels::clampGameLevel(level)];
}

bool PatternMemoryGame::isReversedRound(int level, int roundIndex)
{
    const int rounds = static_cast<int>(levelSpec(level).rounds.size());
    // Applies only on levels 5 and up, only to the last two rounds, and only where level + round
    // index is odd. Example: level 5 has five rounds, so indexes 3 and 4 qualify and only 4 is
    // reversed (5 + 4 = 9). Level 6 reverses index 3; level 7 has six rounds and reverses index 5.
    return level >= 5 && roundIndex >= rounds - 2 && (level + roundIndex) % 2 == 1;
}

QList<int> PatternMemoryGame::buildRoundSequence(qint64 startTimeMs, int roundIndex, int length)
{
    // Seeded from the session start plus 97 per round. A round's sequence is therefore fixed for
    // that session, while rounds differ from one another.
    SeededRandom random(startTimeMs + 97LL * roundIndex);
    QList<int> sequence;
    sequence.reserve(length);
    for (int i = 0; i < length; ++i) sequence << random.nextInt(4);
    return sequence;
}

qint64 PatternMemoryGame::score(int roundIndex, bool success, int remainingSeconds, int level)
{
    // Example: failing round index 2 with 10 seconds left at level 1 scores 2×160 + 60 + 70 = 450.
    // Winning that round instead counts one more round, giving 610.
    return qint64(roundIndex + (success ? 1 : 0)) * 160 + qint64(remainingSeconds) * 6 + qint64(level + 1) * 35;
}

PatternMemoryGame::PatternMemoryGame(QString entrySurface, QObject* parent)
    : GameSession(QStringLiteral("pattern_memory"), std::move(entrySurface), parent)
{}

int PatternMemoryGame::highlightDurationMs() const
{
    // On the warm first round, kWarmHighlightExtraMs is added here and kWarmGapExtraMs to the gap,
    // and the input delay is dropped. This makes the first round slower and lets input open at
    // once.
    return levelSpec(activeLevel()).highlightMs + (isFirstWarmRound() ? kWarmHighlightExtraMs : 0);
}

int PatternMemoryGame::gapDurationMs() const
{
    return levelSpec(activeLevel()).gapMs + (isFirstWarmRound() ? kWarmGapExtraMs : 0);
}

int PatternMemoryGame::activeInputDelayMs() const
{
    return isFirstWarmRound() ? 0 : levelSpec(activeLevel()).inputDelayMs;
}

void PatternMemoryGame::resetGame(int level, ResetCause cause)
{
    // The slower first round is for arriving at the game, not for a restart the player chose.
    const bool warm = cause == ResetCause::StartUp || cause == ResetCause::UnlockedLevel || cause == ResetCause::Resume;
    restartSession(level, warm);
}

void PatternMemoryGame::restartSession(int level, bool warmStart)
{
    // Cancelling first stops a pending highlight, gap or round-pause step from firing into the new
    // game.
    m_step.cancel();
    beginGame(level);
    m_roundIndex = 0;
    m_sequence.clear();
    m_input.clear();
    m_highlighted = -1;
    m_reversed = false;
    m_phase = Phase::Preparing;
    m_endStatus = EndStatus::None;
    // A zero start time marks a session not yet begun; beginSession() sets it.
    m_startTimeMs = 0;
    m_adCheckDone = false;
    m_adPending = false;
    m_adStatusKey.clear();
    // Warm starts only apply from level 3. finishPlayback() clears the flag once the first round
    // reaches input.
    m_warmStart = warmStart && activeLevel() >= 3;
    // The session waits for beginSession(); until then the screen shows the ready card instead of
    // the board.
    m_awaitingStart = true;
    emit changed();
}

void PatternMemoryGame::onResumed()
{
    // Returning to a game that has not ended throws the running round away and restarts the same
    // level with a warm start. A finished game keeps its result.
    if (m_endStatus == EndStatus::None) restartSession(activeLevel(), true);
}

void PatternMemoryGame::beginSession()
{
    // A second tap on the start button, or one after the game has ended, does nothing.
    if (m_endStatus != EndStatus::None || !m_awaitingStart) return;
    m_awaitingStart = false;
    // The start time must be set before startRound(). It seeds every round's sequence and is the
    // base for played_ms and the ad check.
    m_startTimeMs = Clock::instance().nowMs();
    startCountdown();
    startRound();
}

void PatternMemoryGame::startRound()
{
    if (m_endStatus != EndStatus::None) return;
    // QList::value returns 0 for an index past the list. That gives an empty sequence, which
    // playStep(0) passes straight to finishPlayback().
    const int length = levelSpec(activeLevel()).rounds.value(m_roundIndex);
    m_phase = Phase::Watch;
    m_sequence = buildRoundSequence(m_startTimeMs, m_roundIndex, length);
    m_input.clear();
    m_highlighted = -1;
    // The reversal is recomputed for each round, and m_input is cleared so onTileTap() starts from
    // the first expected position.
    m_reversed = isReversedRound(activeLevel(), m_roundIndex);
    emit changed();
    playStep(0);
}

void PatternMemoryGame::playStep(int index)
{
    if (ended()) return;
    if (index >= m_sequence.size()) {
        finishPlayback();
        return;
    }
    // Each step lights the tile for highlightDurationMs(), unlights it for gapDurationMs(), then
    // moves to the next index through the timer. A sequence of n steps takes n of each.
    m_highlighted = m_sequence[index];
    emit playChanged();
    const quint64 serial = gameSerial();
    m_step.start(highlightDurationMs(), [this, index, serial]() {
        // owns(serial) rejects callbacks started under an earlier game, so a restart during
        // playback cannot light tiles in the new one.
        if (!owns(serial)) return;
        m_highlighted = -1;
        emit playChanged();
        m_step.start(gapDurationMs(), [this, index, serial]() {
            if (owns(serial)) playStep(index + 1);
        });
    });
}

void PatternMemoryGame::finishPlayback()
{
    const quint64 serial = gameSerial();
    const auto enterInput = [this, serial]() {
        if (!owns(serial)) return;
        m_phase = Phase::Input;
        m_warmStart = false;
        emit changed();
    };
    // With no delay, as on a warm first round or a level with zero delay, input opens at once.
    const int delay = activeInputDelayMs();
    if (delay > 0)
        m_step.start(delay, enterInput);
    else
        enterInput();
}

void PatternMemoryGame::onTileTap(int tile)
{
    if (m_phase != Phase::Input || m_endStatus != EndStatus::None) return;
    // The expected index counts from the front normally and from the back in a reversed round.
    // Example: a reversed sequence [2, 0, 3] expects tile 3, then 0, then 2, as the position runs
    // 2, 1, 0 while m_input grows.
    const qsizetype position = m_reversed ? m_sequence.size() - m_input.size() - 1 : m_input.size();
    // Any mismatch or out-of-range position ends the game at once as a failure.
    if (position < 0 || position >= m_sequence.size() || m_sequence[position] != tile) {
        completeGame(QStringLiteral("wrong_tap"), false);
        return;
    }
    m_input << tile;
    emit playChanged();
    // m_input holds taps in tap order, so its size is the number of correct taps so far. The round
    // is done when that equals the sequence length.
    if (m_input.size() < m_sequence.size()) return;
    if (m_roundIndex < roundCount() - 1) {
        ++m_roundIndex;
        m_phase = Phase::Preparing;
        m_highlighted = -1;
        emit changed();
        const quint64 serial = gameSerial();
        // The next round starts after kRoundPauseMs, behind the same serial check as playback.
        m_step.start(kRoundPauseMs, [this, serial]() {
            if (owns(serial)) startRound();
        });
        return;
    }
    completeGame(QStringLiteral("all_rounds_completed"), true);
}

void PatternMemoryGame::completeGame(const QString& reason, bool success)
{
    // Only the first completion counts; later calls return before anything is stopped or reported.
    if (m_endStatus != EndStatus::None) return;
    stopCountdown();
    m_step.cancel();
    m_phase = Phase::Completed;
    m_endStatus = success ? EndStatus::Success : EndStatus::Fail;
    m_highlighted = -1;
    emit changed();
    // The summary is saved before finishGame(). The counters count the current round as reached
    // only on success, in line with score().
    persistSessionSummary(reason, success);
    const int level = activeLevel();
    const QVariantMap counters{{QStringLiteral("remaining_seconds"), remainingSeconds()},
        {QStringLiteral("round_reached"), m_roundIndex + (success ? 1 : 0)},
        {QStringLiteral("total_rounds"), roundCount()}};
    finishGame(reason, success, score(m_roundIndex, success, remainingSeconds(), level), counters);
    // The ad check runs detached with a QPointer, so it can outlive this call and stop if the game
    // is destroyed.
    if (success) Async::runDetached(runRewardedAdCheck(QPointer<PatternMemoryGame>(this), gameSerial()));
}

void PatternMemoryGame::persistSessionSummary(const QString& reason, bool success)
{
    const qint64 now = Clock::instance().nowMs();
    const int level = activeLevel();
    // The level is stored one-based, and played_ms is kept within [0, kMaxPlayedMs].
    const QString text = GameLevels::orderedJsonText({{QStringLiteral("game_id"), gameId()},
        {QStringLiteral("entry_surface"), entrySurface()}, {QStringLiteral("success"), success},
        {QStringLiteral("level"), level + 1}, {QStringLiteral("level_name"), GameLevels::levelNameKey(level)},
        {QStringLiteral("reason"), reason}, {QStringLiteral("round_completed"), m_roundIndex + (success ? 1 : 0)},
        {QStringLiteral("played_ms"), std::clamp<qint64>(now - m_startTimeMs, 0, GameSession::kMaxPlayedMs)},
        {QStringLiteral("ended_at_ms"), now}});
    Async::runDetached(AppPreferences::set(Prefs::gameLastSessionSummaryJson, text));
}

void PatternMemoryGame::logGameAdEvent(const QString& name, const QVariantMap& extra)
{
    // Copies extra, then sets game_id and entry_surface, so those two keys always carry this
    // game's values even if extra has them.
    QVariantMap properties = extra;
    properties.insert(QStringLiteral("game_id"), gameId());
    properties.insert(QStringLiteral("entry_surface"), entrySurface());
    Async::runDetached(api().trackProductEvent(name, entrySurface(), properties));
}

QCoro::Task<> PatternMemoryGame::runRewardedAdCheck(QPointer<PatternMemoryGame> game, quint64 serial)
{
    // m_adCheckDone is set before the first co_await, so the check runs at most once per session
    // even if it is triggered again.
    if (!game || game->m_adCheckDone) co_return;
    game->m_adCheckDone = true;
    // The start time and time limit are read before awaiting, while the game is known to be alive.
    const qint64 start = game->m_startTimeMs;
    const int limitSeconds = levelSpec(game->activeLevel()).timeLimitSeconds;
    PreferenceStore* store = co_await AppPreferences::instance();
    // After each co_await the game may be gone or restarted. A null pointer, or a serial that
    // differs from the one captured at completion, ends the coroutine.
    if (!game || game->gameSerial() != serial) co_return;
    const qint64 now = Clock::instance().nowMs();
    const qint64 played = std::clamp<qint64>(now - start, 0, GameSession::kMaxPlayedMs);
    // Today's date as a UTC yyyy-MM-dd string: the ISO timestamp cut to its first ten characters.
    const QString today = QDateTime::fromMSecsSinceEpoch(now, Qt::UTC).toString(Qt::ISODate).left(10);
    // The stored daily count only applies when its stored date is today; otherwise the count
    // starts from 0.
    const qint64 dailyCount = store->value(Prefs::gameAdDailyDate) == today ? store->value(Prefs::gameAdDailyCount) : 0;
    const qint64 lastShown = store->value(Prefs::gameAdLastShownAtMs);
    // Positive while the cooldown after the last shown ad is still running. With no recorded ad
    // (0) there is no cooldown.
    const qint64 cooldown = lastShown > 0 ? lastShown + kAdCooldownMs - now : 0;
    // Play must last at least the level's time limit, converted from seconds to milliseconds.
    const bool longEnough = played >= qint64(limitSeconds) * 1000;
    const bool eligible = longEnough && dailyCount < kAdDailyCap && cooldown <= 0;
    // Reasons are checked in a fixed priority: too short first, then the daily cap, then the
    // cooldown. Example: a 30-second game at a 34-second limit reports min_play_time even if the
    // cap is also reached.
    const QString reason = !longEnough ? QStringLiteral("min_play_time")
        : dailyCount >= kAdDailyCap    ? QStringLiteral("daily_cap_reached")
        : cooldown > 0                 ? QStringLiteral("cooldown_active")
                                       : QStringLiteral("eligible");
    // The eligibility event is sent whether or not an ad follows.
    Async::runDetached(
        game->api().trackProductEvent(QStringLiteral("game_ad_eligibility_checked"), game->entrySurface(),
            QVariantMap{{QStringLiteral("game_id"), game->gameId()},
                {QStringLiteral("entry_surface"), game->entrySurface()}, {QStringLiteral("eligible"), eligible},
                {QStringLiteral("reason"), reason}, {QStringLiteral("played_ms"), played},
                {QStringLiteral("daily_count"), dailyCount}, {QStringLiteral("daily_cap"), kAdDailyCap},
                {QStringLiteral("cooldown_remaining_ms"), std::max<qint64>(0, cooldown)}}));
    if (!eligible) co_return;

    // The screen shows the loading status key while the ad runtime initialises and the ad loads.
    game->m_adPending = true;
    game->m_adStatusKey = QStringLiteral("game_pattern_ad_loading");
    emit game->changed();
    co_await AdMobRuntime::instance().initialize();
    if (!game || game->gameSerial() != serial) co_return;
    RewardedAdFlowCallbacks callbacks;
    // Each callback holds the QPointer and logs only while the game still exists.
    callbacks.onLoadStarted = [game]() {
        if (game) game->logGameAdEvent(QStringLiteral("game_ad_load_started"));
    };
    callbacks.onLoaded = [game]() {
        if (game) game->logGameAdEvent(QStringLiteral("game_ad_loaded"));
    };
    callbacks.onLoadFailed = [game](int code) {
        if (game) game->logGameAdEvent(QStringLiteral("game_ad_load_failed"), {{QStringLiteral("error_code"), code}});
    };
    callbacks.onStarted = [game]() {
        if (game) game->logGameAdEvent(QStringLiteral("game_ad_started"));
    };
    const AdRequest request = ConsentManager::instance().buildAdRequest();
    const RewardedAdFlowResult result = co_await RewardedAdFlowService::loadAndShow(callbacks, request);
    if (!game || game->gameSerial() != serial) co_return;
    game->m_adPending = false;
    // Only an unavailable result leaves a status message; any other result clears it.
    if (result == RewardedAdFlowResult::unavailable) {
        game->logGameAdEvent(QStringLiteral("game_ad_unavailable"));
        game->m_adStatusKey = QStringLiteral("game_pattern_ad_unavailable");
    } else {
        game->m_adStatusKey.clear();
    }
    emit game->changed();
}

// --- view

// One board tile: the neutral surface, or the primary colour with a glow while lit (160 ms fade).
class PatternTile : public QAbstractButton {
public:
    PatternTile(int index, QWidget* parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("patternTile%1").arg(index));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    void setLit(bool lit)
    {
        // An unchanged state is ignored, so repeated renders do not restart the fade.
        if (lit == m_lit) return;
        m_lit = lit;
        const qreal from = m_glow;
        const qreal to = lit ? 1 : 0;
        // Hidden tiles jump straight to the final glow; the fade only runs while the tile is
        // visible.
        if (!isVisible()) {
            m_glow = to;
            update();
            return;
        }
        // Interpolates from the current glow to the target over kTileAnimationMs. A fade reversed
        // midway continues from where it was rather than jumping.
        m_tween.start(kTileAnimationMs, [this, from, to](qreal p) {
            m_glow = from + (to - from) * p;
            update();
        });
    }
    bool isLit() const { return m_lit; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppColorScheme& s = AppTheme::current().colorScheme;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The box is inset by Space::xs on each side, leaving room around it for the glow
        // outlines.
        const QRectF box = QRectF(rect()).adjusted(Space::xs, Space::xs, -Space::xs, -Space::xs);
        if (m_glow > 0) {
            // The glow: a few widening translucent outlines around the lit tile.
            for (int i = 3; i >= 1; --i) {
                p.setPen(Qt::NoPen);
                // The three outlines are 3, 2 and 1 px wider than the box, and each adds 0.10 ×
                // glow alpha. Where they overlap the alpha stacks, so the glow is strongest next
                // to the tile.
                p.setBrush(AppTheme::withAlpha(s.primary, 0.10 * m_glow));
                p.drawRoundedRect(box.adjusted(-i, -i, i, i), Space::lg + i, Space::lg + i);
            }
        }
        QColor rest = AppSurfacePalette::subtleFillStrong();
        // While pressed, the resting fill becomes a faint primary tint.
        if (isDown()) rest = AppTheme::withAlpha(s.primary, 0.18);
        // Blends each channel from the resting fill to the primary colour by the glow, and alpha
        // towards opaque. At glow 0.5, a channel at 0.2 in the rest colour and 1.0 in primary
        // becomes 0.6.
        const QColor fill = QColor::fromRgbF(rest.redF() + (s.primary.redF() - rest.redF()) * m_glow,
            rest.greenF() + (s.primary.greenF() - rest.greenF()) * m_glow,
            rest.blueF() + (s.primary.blueF() - rest.blueF()) * m_glow, rest.alphaF() + (1.0 - rest.alphaF()) * m_glow);
        p.setPen(QPen(AppSurfacePalette::subtleBorder(), 1));
        p.setBrush(fill);
        p.drawRoundedRect(box, Space::lg, Space::lg);
    }

private:
    bool m_lit = false;
    qreal m_glow = 0;
    ClockTween m_tween;
};

// Builds the info row, status line, ready card, board and result labels before start(), so the
// first render finds every widget.
PatternMemoryGameScreen::PatternMemoryGameScreen(QString entrySurface, QWidget* parent)
    : GameScreen(new PatternMemoryGame(std::move(entrySurface)), parent)
{
    setObjectName(QStringLiteral("patternMemoryGameScreen"));
    m_game = static_cast<PatternMemoryGame*>(session());
    QWidget* host = playView();

    auto* info = new QHBoxLayout();
    m_round = AppText::label(QString(), TextStyle::TitleSmall, host);
    m_time = AppText::label(QString(), TextStyle::TitleSmall, host);
    m_time->setObjectName(QStringLiteral("gameTimeLeft"));
    info->addWidget(m_round, 1);
    info->addWidget(m_time);
    playArea()->addLayout(info);
    m_status = AppText::label(QString(), TextStyle::BodyLarge, host, 0.8);
    m_status->setWordWrap(true);
    playArea()->addWidget(m_status);

    m_ready = new AppCard(host, Space::xl, Space::lg);
    m_ready->setObjectName(QStringLiteral("patternReadyCard"));
    m_ready->useSubtleSurface();
    m_ready->column()->setSpacing(Space::sm);
    auto* play = new IconView(QStringLiteral("play_arrow"), Space::steps(10), m_ready);
    m_ready->column()->addWidget(play, 0, Qt::AlignHCenter);
    m_readyTitle = AppText::label(QString(), TextStyle::TitleMedium, m_ready, 1.0, QFont::Bold);
    m_readyTitle->setWordWrap(true);
    m_readyTitle->setAlignment(Qt::AlignHCenter);
    m_ready->column()->addWidget(m_readyTitle);
    m_readyLevel = AppText::label(QString(), TextStyle::BodyMedium, m_ready, 0.72);
    m_readyLevel->setWordWrap(true);
    m_readyLevel->setAlignment(Qt::AlignHCenter);
    m_ready->column()->addWidget(m_readyLevel);
    m_ready->column()->addSpacing(Space::sm);
    m_start = new QPushButton(m_ready);
    m_start->setObjectName(QStringLiteral("patternStartRound"));
    m_start->setProperty("outlined", true);
    m_start->setCursor(Qt::PointingHandCursor);
    m_start->setMinimumHeight(Space::steps(12));
    AppText::apply(m_start, TextStyle::LabelLarge, QFont::Bold);
    m_ready->column()->addWidget(m_start);
    playArea()->addWidget(m_ready);
    // The start button is the only path here to beginSession(), and it plays a tap haptic first.
    connect(m_start, &QPushButton::clicked, this, [this]() {
        Haptics::emitTapHaptic();
        m_game->beginSession();
    });

    m_board = new QWidget(host);
    m_board->setObjectName(QStringLiteral("patternBoard"));
    m_board->setFixedSize(kBoardSide, kBoardSide);
    auto* grid = new QGridLayout(m_board);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(Space::sm);
    // Tiles sit row by row in the 2×2 grid: 0 top-left, 1 top-right, 2 bottom-left, 3
    // bottom-right. These are the indices the sequence uses.
    for (int i = 0; i < 4; ++i) {
        auto* tile = new PatternTile(i, m_board);
        m_tiles << tile;
        grid->addWidget(tile, i / 2, i % 2);
        // Tile taps go straight to the model, which ignores them outside the input phase.
        connect(tile, &QAbstractButton::clicked, this, [this, i]() { m_game->onTileTap(i); });
    }
    playArea()->addWidget(m_board, 0, Qt::AlignHCenter);
    playArea()->addStretch(1);

    QWidget* results = resultView();
    m_outcome = AppText::label(QString(), TextStyle::TitleMedium, results, 1.0, QFont::Bold);
    m_outcome->setWordWrap(true);
    m_outcome->setAlignment(Qt::AlignHCenter);
    resultArea()->addWidget(m_outcome);
    m_adStatus = AppText::label(QString(), TextStyle::BodyMedium, results, 0.72);
    m_adStatus->setObjectName(QStringLiteral("patternAdStatus"));
    m_adStatus->setWordWrap(true);
    m_adStatus->setAlignment(Qt::AlignHCenter);
    resultArea()->addWidget(m_adStatus);

    start();
}

GameScreen::Texts PatternMemoryGameScreen::texts() const
{
    // The same title fills both title slots; the third text is the continue label.
    return {t("game_pattern_title"), t("game_pattern_title"), t("game_pattern_continue")};
}

QAbstractButton* PatternMemoryGameScreen::tile(int index) const
{
    return m_tiles.value(index);
}

QWidget* PatternMemoryGameScreen::readyCard() const
{
    return m_ready;
}

QString PatternMemoryGameScreen::statusText() const
{
    return m_status->text();
}

QString PatternMemoryGameScreen::timeText() const
{
    return m_time->text();
}

QString PatternMemoryGameScreen::roundText() const
{
    return m_round->text();
}

QString PatternMemoryGameScreen::outcomeText() const
{
    return m_outcome->text();
}

QString PatternMemoryGameScreen::adStatusText() const
{
    // Reports text only while the label would be visible within this screen.
    return m_adStatus->isVisibleTo(this) ? m_adStatus->text() : QString();
}

void PatternMemoryGameScreen::renderGame()
{
    const PatternMemoryGame& g = *m_game;
    // The round label is one-based: round index 0 of 3 reads as 1 of 3.
    m_round->setText(AppI18n::tf(QStringLiteral("game_pattern_round_label"),
        {{QStringLiteral("current"), QString::number(g.roundIndex() + 1)},
            {QStringLiteral("total"), QString::number(g.roundCount())}}));
    QString status;
    switch (g.phase()) {
    case PatternMemoryGame::Phase::Watch:
        status = t("game_pattern_watch");
        break;
    case PatternMemoryGame::Phase::Input:
        status = g.reversedRound() ? QStringLiteral("Repeat in reverse order") : t("game_pattern_repeat");
        break;
    default:
        status = t("game_pattern_intro");
        break;
    }
    m_status->setText(status);
    // The ready card replaces the board only while preparing a session that has not begun.
    // Preparing between rounds keeps the board visible.
    const bool ready = g.phase() == PatternMemoryGame::Phase::Preparing && g.awaitingStart();
    m_ready->setVisible(ready);
    m_board->setVisible(!ready);
    // The ready texts are set on every render, so a language change shows on the next render.
    m_readyTitle->setText(t("game_ready_start_when_ready"));
    m_readyLevel->setText(AppI18n::tf(QStringLiteral("game_ready_level_starts_after_tap"),
        {{QStringLiteral("level"), QString::number(g.activeLevel() + 1)}}));
    m_start->setText(t("game_start_round"));
    // Lights at most the one highlighted tile; -1 lights none.
    for (int i = 0; i < m_tiles.size(); ++i) m_tiles[i]->setLit(g.highlightedTile() == i);
    // The outcome and ad status are only updated once the game has ended. The ad status updates
    // again each time the ad coroutine emits changed().
    if (g.ended()) {
        m_outcome->setText(g.succeeded() ? t("game_pattern_success") : t("game_pattern_fail"));
        m_adStatus->setVisible(!g.adStatusKey().isEmpty());
        m_adStatus->setText(g.adStatusKey().isEmpty() ? QString() : AppI18n::t(g.adStatusKey()));
    }
}

void PatternMemoryGameScreen::renderCountdown()
{
    // Shows the remaining seconds, and applyCountdownColor styles the label from the same value.
    m_time->setText(AppI18n::tf(QStringLiteral("game_pattern_time_left"),
        {{QStringLiteral("seconds"), QString::number(m_game->remainingSeconds())}}));
    applyCountdownColor(m_time, m_game->remainingSeconds());
}

} // namespace ostrel
