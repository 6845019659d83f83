/*
 * Runs the focus tap game and its page. FocusTapGame deals a board from the game's start time:
 * numbered tiles plus, on higher levels, distractor tiles, shuffled by a generator seeded with
 * that time. On the top level a coin seeded the same way also sets the order. Taps arrive as
 * signed values. A distractor, a wrong number, the last number or the end of the countdown goes
 * through completeGame, which saves a session summary to preferences and reports the score.
 * FocusTapGameScreen rebuilds its FocusTile buttons only when the game serial changes; otherwise
 * it refreshes the labels and each tile's cleared state, and fitTiles sizes the tiles to the
 * board's room.
 */
#include "screens/games/focus_tap_game_screen.h"

#include "core/app_preferences.h"
#include "core/async.h"
#include "core/haptics.h"
#include "l10n/app_i18n.h"
#include "screens/games/game_levels.h"
#include "screens/games/seeded_random.h"
#include "theme/app_palettes.h"
#include "theme/app_theme.h"
#include "widgets/app_style.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

namespace ostrel {

namespace {

// Length of a tile's fade between its normal and cleared colours.
constexpr qint64 kTileAnimationMs = 140;
// A tile's natural height, also the upper bound in fitTiles.
constexpr int kTileHeight = Space::steps(15);
// The smallest a tile gets in a short window: the kit's smallest touch size.
constexpr int kMinTileHeight = Space::steps(12);

// Linear mix per channel, alpha included: f 0 gives a, f 1 gives b, and f 0.5 gives the midpoint.
QColor blend(const QColor& a, const QColor& b, qreal f)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * f, a.greenF() + (b.greenF() - a.greenF()) * f,
        a.blueF() + (b.blueF() - a.blueF()) * f, a.alphaF() + (b.alphaF() - a.alphaF()) * f);
}

} // namespace

// --- model

const FocusTapGame::LevelSpec& FocusTapGame::levelSpec(int level)
{
    // Each row is {numbers, distractors, timeLimitSeconds}. Rows 0 to 2 have no distractors; from
    // row 3 the count grows by 2 per row.
    static const LevelSpec specs[GameLevels::kLevelCount]
        = {{8, 0, 52}, {10, 0, 48}, {12, 0, 44}, {14, 2, 40}, {16, 4, 35}, {18, 6, 31}, {20, 8, 26}, {22, 10, 22}};
    return specs[GameLevels::clampGameLevel(level)];
}

// Counts every tile, distractors included: 14 numbers and 2 distractors make 16 tiles and 4
// columns, and 22 plus 10 make 32 tiles and 5 columns.
int FocusTapGame::columnsFor(int tileCount)
{
    return tileCount <= 12 ? 3 : tileCount <= 20 ? 4 : 5;
}

int FocusTapGame::tileFontSize(int columns)
{
    return columns <= 3 ? 24 : columns == 4 ? 20 : 18;
}

// Seeded by the start time, so a given start time always yields the same direction. Every level
// below the top is ascending.
bool FocusTapGame::dealDescending(int level, qint64 startTimeMs)
{
    if (level != GameLevels::kMaxLevel) return false;
    SeededRandom coin(startTimeMs);
    return coin.nextBool();
}

// Distractors are also numbered from 1 and are told apart only by their flag. The shuffle uses its
// own generator seeded with the same start time as the coin.
QList<FocusTapGame::Tile> FocusTapGame::dealTiles(int level, qint64 startTimeMs)
{
    const LevelSpec& spec = levelSpec(level);
    QList<Tile> tiles;
    for (int n = 1; n <= spec.numbers; ++n) tiles.append({n, false});
    for (int n = 1; n <= spec.distractors; ++n) tiles.append({n, true});
    SeededRandom shuffler(startTimeMs);
    shuffler.shuffle(tiles);
    return tiles;
}

// For example, 1 gives 'B' and 10 gives 'K'.
QChar FocusTapGame::distractorLetter(int number)
{
    return QChar(65 + (number % 26));
}

// For example, 16 cleared with 10 seconds left at level index 4 score 192 + 40 + 125 = 357.
qint64 FocusTapGame::score(int clearedCount, int remainingSeconds, int level)
{
    return qint64(clearedCount) * 12 + qint64(remainingSeconds) * 4 + qint64(level + 1) * 25;
}

FocusTapGame::FocusTapGame(QString entrySurface, QObject* parent)
    : GameSession(QStringLiteral("focus_tap"), std::move(entrySurface), parent)
{}

// The start time is taken before dealing, so the direction and the tile order both follow from it.
// A descending game starts at the highest number. The countdown starts before changed is emitted.
void FocusTapGame::resetGame(int level, ResetCause cause)
{
    Q_UNUSED(cause);
    beginGame(level);
    m_startTimeMs = Clock::instance().nowMs();
    m_numberCount = levelSpec(activeLevel()).numbers;
    m_descending = dealDescending(activeLevel(), m_startTimeMs);
    m_nextNumber = m_descending ? m_numberCount : 1;
    m_endStatus = EndStatus::None;
    m_tiles = dealTiles(activeLevel(), m_startTimeMs);
    startCountdown();
    emit changed();
}

// An unfinished game restarts from scratch with a new start time, so a new board is dealt. A
// finished game is left on its result.
void FocusTapGame::onResumed()
{
    if (m_endStatus == EndStatus::None) resetGame(activeLevel(), ResetCause::Resume);
}

// Example: ascending with 5 next means 4 cleared; descending 22 numbers with 18 next also means 4.
// A win returns the full count, because the last correct tap does not advance m_nextNumber.
int FocusTapGame::clearedCount() const
{
    if (m_endStatus == EndStatus::Success) return m_numberCount;
    const int cleared = m_descending ? m_numberCount - m_nextNumber : m_nextNumber - 1;
    return std::clamp(cleared, 0, m_numberCount);
}

// Distractors never count as cleared. Otherwise a tile is cleared when it lies behind the next
// number in the game's direction.
bool FocusTapGame::isCleared(const Tile& tile) const
{
    if (tile.distractor) return false;
    if (m_endStatus == EndStatus::Success) return true;
    return m_descending ? tile.number > m_nextNumber : tile.number < m_nextNumber;
}

QString FocusTapGame::hintKey() const
{
    if (m_descending) return QStringLiteral("game_focus_next_desc");
    if (activeLevel() == GameLevels::kMaxLevel) return QStringLiteral("game_focus_next_asc");
    return QStringLiteral("game_focus_next");
}

// Negative values are distractors and lose at once. A tap on a tile already cleared is ignored
// rather than counted as wrong. Any other value that is not the next number loses.
void FocusTapGame::onTileTap(int value)
{
    if (m_endStatus != EndStatus::None) return;
    if (value < 0) {
        completeGame(QStringLiteral("distractor_tap"), false);
        return;
    }
    if (value > 0 && isCleared({value, false})) return;
    if (value != m_nextNumber) {
        completeGame(QStringLiteral("wrong_number"), false);
        return;
    }
    // The last number is the highest when ascending and 1 when descending. It ends the game
    // without advancing m_nextNumber.
    const bool last = m_descending ? m_nextNumber <= 1 : m_nextNumber >= m_numberCount;
    if (last) {
        completeGame(QStringLiteral("all_numbers_cleared"), true);
        return;
    }
    m_nextNumber += m_descending ? -1 : 1;
    emit playChanged();
}

// The guard makes repeats no-ops. The countdown stops before the status changes, and the status is
// set before changed is emitted, so views see the end.
void FocusTapGame::completeGame(const QString& reason, bool success)
{
    if (m_endStatus != EndStatus::None) return;
    stopCountdown();
    m_endStatus = success ? EndStatus::Success : EndStatus::Fail;
    emit changed();
    const int level = activeLevel();
    const int cleared = clearedCount();
    const qint64 now = Clock::instance().nowMs();
    // The summary stores the level 1-based and clamps the played time to [0, kMaxPlayedMs]. Its
    // save is started without being awaited.
    const QString summary = GameLevels::orderedJsonText({{QStringLiteral("game_id"), gameId()},
        {QStringLiteral("entry_surface"), entrySurface()}, {QStringLiteral("success"), success},
        {QStringLiteral("level"), level + 1}, {QStringLiteral("level_name"), GameLevels::levelNameKey(level)},
        {QStringLiteral("reason"), reason}, {QStringLiteral("reached_number"), cleared},
        {QStringLiteral("played_ms"), std::clamp<qint64>(now - m_startTimeMs, 0, GameSession::kMaxPlayedMs)},
        {QStringLiteral("ended_at_ms"), now}});
    Async::runDetached(AppPreferences::set(Prefs::gameLastSessionSummaryJson, summary));
    const QVariantMap counters{{QStringLiteral("remaining_seconds"), remainingSeconds()},
        {QStringLiteral("reached_number"), cleared}, {QStringLiteral("target_count"), m_numberCount}};
    // remainingSeconds is read after the countdown has stopped.
    finishGame(reason, success, score(cleared, remainingSeconds(), level), counters);
}

// --- view

// A board tile: its number or letter; cleared tiles fade to the primary colour and ignore taps,
// distractors sit on a tinted fill. Colour changes take 140 ms.
class FocusTile : public QAbstractButton {
public:
    // The object name marks distractors apart, and the font size follows the board's column count.
    FocusTile(FocusTapGame::Tile tile, int fontSize, QWidget* parent) : QAbstractButton(parent), m_tile(tile)
    {
        setObjectName(tile.distractor ? QStringLiteral("focusDistractor%1").arg(tile.number)
                                      : QStringLiteral("focusTile%1").arg(tile.number));
        setText(tile.distractor ? QString(FocusTapGame::distractorLetter(tile.number)) : QString::number(tile.number));
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(kTileHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QFont face = AppText::font(TextStyle::HeadlineSmall, QFont::Bold);
        face.setPixelSize(fontSize);
        setFont(face);
    }

    const FocusTapGame::Tile& tile() const { return m_tile; }
    // The sign matches what onTileTap expects: negative for a distractor.
    int value() const { return m_tile.distractor ? -m_tile.number : m_tile.number; }
    bool isCleared() const { return m_cleared; }

    // A cleared tile is disabled so it takes no taps. Hidden tiles jump to the end state. Visible
    // tiles fade from the current mix, so a reversal in mid-fade carries on from where it was.
    void setCleared(bool cleared)
    {
        if (cleared == m_cleared) return;
        m_cleared = cleared;
        setEnabled(!cleared);
        const qreal from = m_mix;
        const qreal to = cleared ? 1 : 0;
        if (!isVisible()) {
            m_mix = to;
            update();
            return;
        }
        m_tween.start(kTileAnimationMs, [this, from, to](qreal p) {
            m_mix = from + (to - from) * p;
            update();
        });
    }

    // With the fixed vertical policy the height follows this hint, so the minimum set by fitTiles
    // sets the tile's height.
    QSize sizeHint() const override { return {kTileHeight, minimumHeight()}; }

protected:
    // The pressed state overrides the resting fill. m_mix blends the fill, border and text toward
    // the primary colour as the tile clears.
    void paintEvent(QPaintEvent*) override
    {
        const AppColorScheme& s = AppTheme::current().colorScheme;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor rest
            = m_tile.distractor ? AppTheme::withAlpha(s.secondary, 0.22) : AppSurfacePalette::subtleFillStrong();
        if (isDown()) rest = AppTheme::withAlpha(s.primary, 0.18);
        const QColor fill = blend(rest, AppTheme::withAlpha(s.primary, 0.22), m_mix);
        p.setPen(QPen(blend(AppSurfacePalette::subtleBorder(), AppTheme::withAlpha(s.primary, 0.4), m_mix), 1));
        p.setBrush(fill);
        p.drawRoundedRect(box, Space::md, Space::md);
        p.setFont(font());
        p.setPen(blend(s.onSurface, AppTheme::withAlpha(s.primary, 0.6), m_mix));
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    FocusTapGame::Tile m_tile;
    bool m_cleared = false;
    qreal m_mix = 0;
    ClockTween m_tween;
};

FocusTapGameScreen::FocusTapGameScreen(QString entrySurface, QWidget* parent)
    : GameScreen(new FocusTapGame(std::move(entrySurface)), parent)
{
    setObjectName(QStringLiteral("focusTapGameScreen"));
    m_game = static_cast<FocusTapGame*>(session());
    QWidget* host = playView();
    auto* info = new QHBoxLayout();
    auto* left = new QVBoxLayout();
    left->setSpacing(Space::xs);
    m_progress = AppText::label(QString(), TextStyle::TitleMedium, host, 1.0, QFont::Bold);
    m_hint = AppText::label(QString(), TextStyle::BodyLarge, host, 0.8);
    m_hint->setWordWrap(true);
    m_note = AppText::label(QString(), TextStyle::BodySmall, host, 0.65);
    m_note->setWordWrap(true);
    left->addWidget(m_progress);
    left->addWidget(m_hint);
    left->addWidget(m_note);
    info->addLayout(left, 1);
    m_time = AppText::label(QString(), TextStyle::TitleMedium, host, 1.0, QFont::Bold);
    m_time->setObjectName(QStringLiteral("gameTimeLeft"));
    info->addWidget(m_time, 0, Qt::AlignTop);
    playArea()->addLayout(info);
    // Kept so fitTiles can measure the info row's height.
    m_info = info;
    m_board = new QWidget(host);
    m_board->setObjectName(QStringLiteral("focusBoard"));
    auto* grid = new QGridLayout(m_board);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(Space::sm);
    playArea()->addWidget(m_board, 1);

    // Shown on the result view: the cleared count out of the total.
    m_resultLine = AppText::label(QString(), TextStyle::HeadlineSmall, resultView(), 1.0, QFont::Bold);
    m_resultLine->setAlignment(Qt::AlignHCenter);
    resultArea()->addWidget(m_resultLine);
    start();
}

GameScreen::Texts FocusTapGameScreen::texts() const
{
    return {t("game_focus_appbar_title"), t("game_focus_title"), QString()};
}

// Deletes the old tiles before dealing new ones. Each handler captures the tile's value rather
// than the tile. Recording the serial limits rebuilds to a new game.
void FocusTapGameScreen::rebuildBoard()
{
    auto* grid = static_cast<QGridLayout*>(m_board->layout());
    qDeleteAll(m_tiles);
    m_tiles.clear();
    const int columns = m_game->columns();
    const int fontSize = FocusTapGame::tileFontSize(columns);
    const QList<FocusTapGame::Tile>& tiles = m_game->tiles();
    for (int i = 0; i < tiles.size(); ++i) {
        auto* tile = new FocusTile(tiles[i], fontSize, m_board);
        m_tiles << tile;
        grid->addWidget(tile, i / columns, i % columns);
        const int value = tile->value();
        connect(tile, &QAbstractButton::clicked, this, [this, value]() {
            Haptics::emitTapHaptic();
            m_game->onTileTap(value);
        });
    }
    m_boardSerial = m_game->gameSerial();
    fitTiles();
}

void FocusTapGameScreen::boardRoomChanged()
{
    fitTiles();
}

// Example: room 600, info row 80, spacing 16, 4 rows and gaps of 8 leave 600 - 80 - 16 - 24 = 480,
// so 120 per row. That is then clamped between the smallest touch size and the natural height.
void FocusTapGameScreen::fitTiles()
{
    if (m_tiles.isEmpty()) return;
    const int columns = m_game->columns();
    const int rows = (static_cast<int>(m_tiles.size()) + columns - 1) / columns;
    const int width = playView()->width();
    const int info = m_info->hasHeightForWidth() ? m_info->heightForWidth(width) : m_info->sizeHint().height();
    const int gap = static_cast<QGridLayout*>(m_board->layout())->verticalSpacing();
    const int room = boardRoom() - info - playArea()->spacing() - (rows - 1) * gap;
    const int height = std::clamp(room / rows, kMinTileHeight, kTileHeight);
    for (FocusTile* tile : m_tiles) tile->setMinimumHeight(height);
}

// Only a new game serial rebuilds the board. Otherwise the labels and each tile's cleared state
// are refreshed.
void FocusTapGameScreen::renderGame()
{
    const FocusTapGame& g = *m_game;
    if (m_boardSerial != g.gameSerial()) rebuildBoard();
    m_progress->setText(QStringLiteral("%1 / %2").arg(g.clearedCount()).arg(g.numberCount()));
    m_hint->setText(AppI18n::tf(g.hintKey(), {{QStringLiteral("number"), QString::number(g.nextNumber())}}));
    const bool distractors = FocusTapGame::levelSpec(g.activeLevel()).distractors > 0;
    m_note->setVisible(distractors);
    m_note->setText(g.descending() ? t("game_focus_ignore_letters_desc") : t("game_focus_ignore_letters"));
    for (FocusTile* tile : m_tiles) tile->setCleared(g.isCleared(tile->tile()));
    const int count = g.numberCount();
    // A win shows the full count.
    m_resultLine->setText(QStringLiteral("%1 / %2").arg(g.succeeded() ? count : g.clearedCount()).arg(count));
}

void FocusTapGameScreen::renderCountdown()
{
    m_time->setText(QString::number(m_game->remainingSeconds()) + QLatin1Char('s'));
    // The label's colour follows the seconds left.
    applyCountdownColor(m_time, m_game->remainingSeconds());
}

// Values are unique on a board, since numbers are positive and distractors negative, so the first
// match is the only one.
QAbstractButton* FocusTapGameScreen::tileFor(int value) const
{
    for (FocusTile* tile : m_tiles)
        if (tile->value() == value) return tile;
    return nullptr;
}

QList<QAbstractButton*> FocusTapGameScreen::tileButtons() const
{
    QList<QAbstractButton*> out;
    for (FocusTile* tile : m_tiles) out << tile;
    return out;
}

QString FocusTapGameScreen::hintText() const
{
    return m_hint->text();
}

QString FocusTapGameScreen::progressText() const
{
    return m_progress->text();
}

QString FocusTapGameScreen::noteText() const
{
    // Empty while the note is hidden, that is, on levels without distractors.
    return m_note->isVisibleTo(this) ? m_note->text() : QString();
}

QString FocusTapGameScreen::timeText() const
{
    return m_time->text();
}

QString FocusTapGameScreen::resultLine() const
{
    return m_resultLine->text();
}

} // namespace ostrel
