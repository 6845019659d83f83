/*
 * Runs the colour match game and its page. ColorMatchGame deals each round from a seeded shuffle
 * of the palette and keeps the round counter. On preview levels it also runs a one-shot timer that
 * hides the target. A wrong pick or the last correct pick goes through completeGame, which reports
 * the score once. ColorMatchGameScreen builds the target swatch, caption and option grid and
 * copies the model's state into them on each render; the grid's tap callback passes the chosen
 * colour back to onSelect. TargetSwatch and ColorOptionGrid keep only what they were last given,
 * and repaint or relayout when it changes.
 */
#include "screens/games/color_match_game_screen.h"

#include "core/haptics.h"
#include "l10n/app_i18n.h"
#include "screens/games/game_levels.h"
#include "theme/app_palettes.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/color_swatch.h"

#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

// Width and height of the target circle, fixed in TargetSwatch's constructor.
constexpr int kSwatchDiameter = Space::steps(30);
// Option rows never get lower than this; a grid that does not fit makes the page scroll.
constexpr int kMinRowHeight = Space::steps(16);

} // namespace

// --- model

const ColorMatchGame::LevelSpec& ColorMatchGame::levelSpec(int level)
{
    // Each row is {rounds, options, previewMs}, picked after GameLevels::clampGameLevel. Rows 0 to
    // 3 have previewMs 0, which agrees with hasPreview being true only from level 4.
    static const LevelSpec specs[GameLevels::kLevelCount]
        = {{5, 4, 0}, {5, 4, 0}, {6, 4, 0}, {6, 5, 0}, {7, 5, 1000}, {7, 6, 880}, {8, 7, 760}, {9, 8, 680}};
    return specs[GameLevels::clampGameLevel(level)];
}

// Built once on the first call and handed out by reference, so callers share one list.
const QList<QColor>& ColorMatchGame::palette()
{
    static const QList<QColor> colors{QColor(0xF4, 0x43, 0x36), QColor(0x21, 0x96, 0xF3), QColor(0x4C, 0xAF, 0x50),
        QColor(0xFF, 0x98, 0x00), QColor(0x9C, 0x27, 0xB0), QColor(0x00, 0x96, 0x88), QColor(0xE9, 0x1E, 0x63),
        QColor(0xFF, 0xC1, 0x07)};
    return colors;
}

// Shuffles a copy of the palette, which leaves the shared list alone. It then keeps the first n
// colours and draws the target's index with random.nextInt(n). n is capped at the palette size,
// and the colours are distinct, so matching by colour identifies one tile. The same seed deals the
// same rounds.
ColorMatchGame::Round ColorMatchGame::dealRound(SeededRandom& random, int level)
{
    QList<QColor> shuffled = palette();
    random.shuffle(shuffled);
    const int n = std::min(levelSpec(level).options, static_cast<int>(shuffled.size()));
    Round round;
    round.options = shuffled.mid(0, n);
    round.targetIndex = random.nextInt(n);
    return round;
}

// For example, 7 options at width 290 give 3 columns (under 300 but at least 260), and 4 options
// give 2 at any width.
int ColorMatchGame::columnsFor(int optionCount, qreal width)
{
    if (optionCount >= 7 && width >= 300) return 4;
    if (optionCount >= 5 && width >= 260) return 3;
    return 2;
}

// For example, 7 options in 4 columns on 400 by 300 give 2 rows, a tile width of (400 - 30) / 4 =
// 92.5 and a row height of (300 - 10) / 2 = 145. That ratio is 0.64, which clamps to 0.72. A
// non-positive row height falls back to the narrow end.
qreal ColorMatchGame::tileAspect(int optionCount, int columns, qreal width, qreal height)
{
    const int rows = (optionCount + columns - 1) / columns;
    const qreal tileWidth = (width - (columns - 1) * kGridSpacing) / columns;
    const qreal rowHeight = (height - (rows - 1) * kGridSpacing) / rows;
    if (rowHeight <= 0) return 0.72;
    return std::clamp(tileWidth / rowHeight, 0.72, 1.15);
}

// For example, 3 rounds at level index 4 score 3 * 145 + 28 * 5 = 575. The factors are widened to
// qint64 before multiplying.
qint64 ColorMatchGame::score(int roundsDone, int level)
{
    return qint64(roundsDone) * 145 + 28 * qint64(level + 1);
}

// The seed feeds m_random, so every round of this session follows from it until reseed replaces
// the generator.
ColorMatchGame::ColorMatchGame(QString entrySurface, qint64 seed, QObject* parent)
    : GameSession(QStringLiteral("color_match"), std::move(entrySurface), parent),
      m_random(seed)
{}

// Cancels any pending preview first, so a timer left from the previous game cannot hide the new
// target. The spec is read through activeLevel() after beginGame. The full changed signal goes out
// only once the first round is built.
void ColorMatchGame::resetGame(int level, ResetCause cause)
{
    Q_UNUSED(cause);
    m_preview.cancel();
    beginGame(level);
    m_totalRounds = levelSpec(activeLevel()).rounds;
    m_roundNumber = 1;
    m_completed = false;
    m_succeeded = false;
    buildRound();
    emit changed();
}

// Deals a round, shows the target again and, on preview levels, arms the timer that hides it.
// Callers emit the signal, not this method.
void ColorMatchGame::buildRound()
{
    const Round dealt = dealRound(m_random, activeLevel());
    m_options = dealt.options;
    m_target = dealt.options[dealt.targetIndex];
    m_targetHidden = false;
    // Without a preview the target stays visible for the whole round.
    if (!hasPreview(activeLevel())) return;
    // Restarting drops the previous round's timer, so each round gets the full previewMs.
    m_preview.cancel();
    m_preview.start(levelSpec(activeLevel()).previewMs, [this]() {
        // The game may have ended while the timer was pending; the hidden flag is then left alone.
        if (m_completed) return;
        m_targetHidden = true;
        emit playChanged();
    });
}

// Taps are ignored after the end and while the target is on preview. A wrong colour fails at once.
// A right colour either deals the next round or, when m_roundNumber has reached m_totalRounds,
// wins.
void ColorMatchGame::onSelect(const QColor& color)
{
    if (m_completed || inPreview()) return;
    if (color != m_target) {
        completeGame(QStringLiteral("wrong_color"), false);
        return;
    }
    // For example, with 5 rounds a correct pick in round 5 skips this branch and completes the
    // game.
    if (m_roundNumber < m_totalRounds) {
        ++m_roundNumber;
        buildRound();
        emit playChanged();
        return;
    }
    completeGame(QStringLiteral("all_rounds_completed"), true);
}

// The guard makes a second call a no-op, so the result is reported once.
void ColorMatchGame::completeGame(const QString& reason, bool success)
{
    if (m_completed) return;
    m_preview.cancel();
    // The flags are set before changed is emitted, so views rendering on that signal already see
    // the end.
    m_completed = true;
    m_succeeded = success;
    emit changed();
    // Read after m_succeeded is set: a win counts every round, while a loss in round 3 counts 2.
    const int done = roundsDone();
    finishGame(reason, success, score(done, activeLevel()), {{QStringLiteral("rounds_completed"), done}});
}

// --- view

// The round target: a circle in the target colour, or, once hidden, a neutral one with a question mark.
class TargetSwatch : public QWidget {
public:
    // A fixed square, so the disk never stretches with the layout.
    explicit TargetSwatch(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("colorMatchTarget"));
        setFixedSize(kSwatchDiameter, kSwatchDiameter);
    }

    void setTarget(const QColor& color, bool hidden)
    {
        // Skips the repaint when neither the colour nor the hidden state changed.
        if (color == m_color && hidden == m_hidden) return;
        m_color = color;
        m_hidden = hidden;
        update();
    }
    bool showsTarget() const { return !m_hidden; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppColorScheme& s = AppTheme::current().colorScheme;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by one pixel so the 2-pixel border is not clipped at the widget's edge.
        const QRectF disk = QRectF(rect()).adjusted(1, 1, -1, -1);
        // When hidden, a neutral fill is drawn instead of the colour, so the target cannot be read
        // off the widget.
        const QColor fill = m_hidden ? AppSurfacePalette::subtleFillStrong() : m_color;
        p.setPen(QPen(ColorSwatch::borderFor(fill), 2));
        p.setBrush(fill);
        p.drawEllipse(disk);
        if (m_hidden) {
            // The icon is centred in the disk.
            const int icon = Space::steps(12);
            p.drawPixmap(QRect((width() - icon) / 2, (height() - icon) / 2, icon, icon),
                AppIcons::pixmap(QStringLiteral("question_mark"), icon, AppTheme::withAlpha(s.onSurface, 0.7), false,
                    devicePixelRatioF()));
        }
    }

private:
    QColor m_color;
    bool m_hidden = false;
};

// The options, laid out by the column and aspect rules; rows never overflow the grid's height (the tiles
// shrink, keeping their aspect, when the room is short).
class ColorOptionGrid : public QWidget {
public:
    explicit ColorOptionGrid(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("colorMatchOptions"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    // Tiles are only ever added, never deleted. Surplus tiles are hidden and reused later. The
    // click handler reads tile->color() at click time, so recolouring needs no reconnection.
    // Layout runs only when the count changes, because recolouring moves nothing.
    void setOptions(const QList<QColor>& colors, const std::function<void(QColor)>& onSelect)
    {
        m_onSelect = onSelect;
        while (m_tiles.size() < colors.size()) {
            auto* tile = new ColorSwatch(QColor(), this);
            tile->setObjectName(QStringLiteral("colorOption%1").arg(m_tiles.size()));
            tile->show();
            connect(tile, &QAbstractButton::clicked, this, [this, tile]() {
                if (m_onSelect) m_onSelect(tile->color());
            });
            m_tiles << tile;
        }
        for (int i = 0; i < m_tiles.size(); ++i) {
            const bool shown = i < colors.size();
            m_tiles[i]->setVisible(shown);
            if (shown) m_tiles[i]->setColor(colors[i]);
        }
        if (m_count != colors.size()) {
            m_count = static_cast<int>(colors.size());
            place();
        }
    }

    // Only visible tiles count, so a hidden tile holding an old colour is never returned.
    ColorSwatch* tileFor(const QColor& color) const
    {
        for (ColorSwatch* tile : m_tiles)
            if (tile->isVisibleTo(this) && tile->color() == color) return tile;
        return nullptr;
    }
    int columns() const { return m_columns; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

private:
    // Example: 4 options on 400 by 100 give 2 columns and 2 rows, with a tile width of 195. The
    // aspect clamps to 1.15, so the height would be 169.6 and needs 349 in all. That shrinks to a
    // height of (100 - 10) / 2 = 45 and a width of 51.75, and the span of 113.5 is centred from x
    // = 143.25.
    void place()
    {
        // Nothing to place before the first setOptions.
        if (m_count <= 0) return;
        const int gap = ColorMatchGame::kGridSpacing;
        m_columns = ColorMatchGame::columnsFor(m_count, width());
        const int rows = (m_count + m_columns - 1) / m_columns;
        // The columns follow the width alone, so this settles after one more layout pass at most.
        const int minimum = rows * kMinRowHeight + (rows - 1) * gap;
        // Set only on change, since each change triggers another layout pass.
        if (minimum != minimumHeight()) setMinimumHeight(minimum);
        const qreal aspect = ColorMatchGame::tileAspect(m_count, m_columns, width(), height());
        qreal tileWidth = (width() - (m_columns - 1) * gap) / qreal(m_columns);
        qreal tileHeight = tileWidth / aspect;
        const qreal needed = rows * tileHeight + (rows - 1) * gap;
        if (needed > height() && rows > 0) {
            tileHeight = std::max<qreal>(1, (height() - (rows - 1) * gap) / qreal(rows));
            tileWidth = tileHeight * aspect;
        }
        const qreal span = m_columns * tileWidth + (m_columns - 1) * gap;
        const qreal left = (width() - span) / 2;
        // Right-to-left mirrors each x within the grid, so the first option sits at the right.
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        for (int i = 0; i < m_count; ++i) {
            const qreal x = left + (i % m_columns) * (tileWidth + gap);
            const QRectF box(
                rtl ? width() - x - tileWidth : x, (i / m_columns) * (tileHeight + gap), tileWidth, tileHeight);
            m_tiles[i]->setGeometry(box.toRect());
        }
    }

    QList<ColorSwatch*> m_tiles;
    std::function<void(QColor)> m_onSelect;
    int m_count = 0;
    int m_columns = 2;
};

// The seed comes from the clock, so each screen deals differently. The static_cast holds because
// the session was created as a ColorMatchGame just above.
ColorMatchGameScreen::ColorMatchGameScreen(QString entrySurface, QWidget* parent)
    : RoundGameScreen(new ColorMatchGame(std::move(entrySurface), Clock::instance().nowMs()), parent)
{
    setObjectName(QStringLiteral("colorMatchGameScreen"));
    m_game = static_cast<ColorMatchGame*>(session());
    QWidget* host = playView();
    m_swatch = new TargetSwatch(host);
    playArea()->addWidget(m_swatch, 0, Qt::AlignHCenter);
    m_caption = AppText::label(QString(), TextStyle::BodyLarge, host, 0.8);
    m_caption->setObjectName(QStringLiteral("colorMatchCaption"));
    m_caption->setWordWrap(true);
    m_caption->setAlignment(Qt::AlignHCenter);
    playArea()->addWidget(m_caption);
    m_grid = new ColorOptionGrid(host);
    // Stretch 1 gives the grid the height left after the swatch and caption.
    playArea()->addWidget(m_grid, 1);
    // Called after every widget exists, so any render it triggers finds them.
    start();
}

GameScreen::Texts ColorMatchGameScreen::texts() const
{
    return {t("game_color_match_appbar_title"), t("game_color_match_title"), QString()};
}

// Copies the model's state into the widgets. The swatch and caption count as hidden only on
// preview levels.
void ColorMatchGameScreen::renderGame()
{
    const ColorMatchGame& g = *m_game;
    const int level = g.activeLevel();
    showRounds(g.round(), ColorMatchGame::levelSpec(level).rounds, g.roundsDone(), g.totalRounds());
    m_swatch->setTarget(g.target(), ColorMatchGame::hasPreview(level) && g.targetHidden());
    // Three captions: no preview, target hidden (pick from memory), or target still shown
    // (memorize it).
    m_caption->setText(!ColorMatchGame::hasPreview(level) ? t("game_color_match_target")
            : g.targetHidden()                            ? t("game_color_pick_from_memory")
                                                          : t("game_color_memorize_target"));
    // The callback is replaced on each render. It fires the tap haptic before handing the colour
    // to the model.
    m_grid->setOptions(g.options(), [this](QColor color) {
        Haptics::emitTapHaptic();
        m_game->onSelect(color);
    });
}

QAbstractButton* ColorMatchGameScreen::optionFor(const QColor& color) const
{
    return m_grid->tileFor(color);
}

int ColorMatchGameScreen::columns() const
{
    return m_grid->columns();
}

QString ColorMatchGameScreen::captionText() const
{
    return m_caption->text();
}

bool ColorMatchGameScreen::swatchShowsTarget() const
{
    return m_swatch->showsTarget();
}

} // namespace ostrel
