/*
 * Implements the odd-one-out game as a seeded model plus a view that lays out its tile grid. The
 * model draws each round from its SeededRandom: a base colour, and one tile at a random index
 * shifted in lightness, saturation or hue by an amount the level sets. resetGame() deals the first
 * round. onTapTile() then advances, fails or wins, and completeGame() reports the score and rounds
 * cleared through finishGame() once. The screen puts the grid in the round screen's play area and,
 * on each renderGame(), re-deals the grid's colours and routes taps back to the model.
 */
#include "screens/games/odd_one_out_game_screen.h"

#include "core/haptics.h"
#include "l10n/app_i18n.h"
#include "screens/games/game_levels.h"
#include "widgets/app_style.h"
#include "widgets/color_swatch.h"

#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

// Tiles never get smaller than this; a grid that does not fit makes the page scroll.
constexpr int kMinTileSide = Space::steps(12);

} // namespace

// --- model

const OddOneOutGame::LevelSpec& OddOneOutGame::levelSpec(int level)
{
    // Per level: grid side, rounds to clear, and the lightness or saturation shift. Level 0 is a
    // 3×3 grid, 4 rounds and a shift of 0.18; the last level is 5×5, 8 rounds and 0.07. The level
    // is passed through GameLevels::clampGameLevel before indexing.
    static const LevelSpec specs[GameLevels::kLevelCount] = {{3, 4, 0.18}, {3, 4, 0.16}, {3, 5, 0.145}, {4, 5, 0.13},
        {4, 6, 0.115}, {4, 6, 0.1}, {5, 7, 0.085}, {5, 8, 0.07}};
    return specs[GameLevels::clampGameLevel(level)];
}

QList<OddOneOutGame::Variant> OddOneOutGame::variantsFor(int level)
{
    // Lightness is always a candidate. Saturation joins from level 4 and hue from level 6, so
    // dealRound picks among one, two or three variants.
    QList<Variant> variants{Variant::Lightness};
    if (level >= 4) variants << Variant::Saturation;
    if (level >= 6) variants << Variant::Hue;
    return variants;
}

int OddOneOutGame::hueShiftDegrees(int level)
{
    // Shrinks by 2 degrees per level with a floor of 6: level 0 gives 18, level 3 gives 12, and
    // level 6 and above give 6.
    return std::max(6, 18 - 2 * level);
}

int OddOneOutGame::gridSpacing(int gridSize)
{
    // Grids of 5×5 and up use the smaller gap, leaving more room for tiles. place() and the grid's
    // minimum height both use this value.
    return gridSize >= 5 ? Space::sm : Space::md;
}

OddOneOutGame::Hsl OddOneOutGame::oddOf(const Hsl& base, Variant variant, bool up, int level)
{
    const double sign = up ? 1.0 : -1.0;
    const double d = levelSpec(level).difference;
    Hsl odd = base;
    switch (variant) {
    case Variant::Lightness:
        // Example: base lightness 0.55, shifted up at level 0, gives 0.73. Bases from dealRound
        // have lightness in [0.5, 0.6], so with shifts of at most 0.18 the clamp bounds are not
        // reached for dealt rounds.
        odd.l = std::clamp(base.l + sign * d, 0.18, 0.84);
        break;
    case Variant::Saturation:
        // Saturation is only dealt from level 4, where the shift is at most 0.115. With dealt
        // saturation in [0.55, 0.73], results stay inside [0.2, 0.92].
        odd.s = std::clamp(base.s + sign * d, 0.2, 0.92);
        break;
    // Adding 360 before fmod keeps a downward shift positive. Base 3° shifted down 18 gives
    // fmod(345, 360) = 345; base 355° shifted up 18 gives fmod(733, 360) = 13.
    case Variant::Hue:
        // Round the circle: clamped at 0° or 360° the shift would vanish near red.
        odd.h = std::fmod(base.h + sign * hueShiftDegrees(level) + 360.0, 360.0);
        break;
    }
    return odd;
}

QColor OddOneOutGame::toColor(const Hsl& hsl)
{
    // QColor's HSL-F form takes hue as a fraction of a turn, so degrees are wrapped with fmod and
    // divided by 360; the result is then converted to RGB.
    return QColor::fromHslF(
        static_cast<float>(std::fmod(hsl.h, 360.0) / 360.0), static_cast<float>(hsl.s), static_cast<float>(hsl.l))
        .toRgb();
}

OddOneOutGame::Round OddOneOutGame::dealRound(SeededRandom& random, int level)
{
    // The draws come in a fixed order, so a given seed always replays the same rounds. Reordering
    // them would change every dealt game.
    const double a = random.nextDouble();
    const double b = random.nextDouble();
    const double c = random.nextDouble();
    const QList<Variant> variants = variantsFor(level);
    const Variant variant = variants[random.nextInt(static_cast<int>(variants.size()))];
    // Base hue spans the whole circle, saturation [0.55, 0.73] and lightness [0.5, 0.6]. These
    // mid-range values leave room for the odd tile's shift in either direction.
    const Hsl base{360.0 * a, 0.55 + 0.18 * b, 0.5 + 0.1 * c};
    const bool up = random.nextBool();
    const int size = levelSpec(level).gridSize;
    // oddIndex counts row by row across the size×size tiles, the same order OddTileGrid places its
    // tiles.
    const int oddIndex = random.nextInt(size * size);
    return {base, oddOf(base, variant, up, level), variant, oddIndex};
}

qint64 OddOneOutGame::score(int roundsDone, int level)
{
    // Example: 3 rounds cleared at level 2 scores 3×150 + 28×3 = 534. A wrong tap in the first
    // round still earns the level term, 84.
    return qint64(roundsDone) * 150 + 28 * qint64(level + 1);
}

bool OddOneOutGame::isDark(const QColor& color)
{
    return ColorSwatch::isDark(color);
}

OddOneOutGame::OddOneOutGame(QString entrySurface, qint64 seed, QObject* parent)
    : GameSession(QStringLiteral("odd_one_out"), std::move(entrySurface), parent),
      m_random(seed)
{}

int OddOneOutGame::tileCount() const
{
    const int size = levelSpec(activeLevel()).gridSize;
    return size * size;
}

int OddOneOutGame::roundsDone() const
{
    // Before completion, and after a failure, this counts the rounds before the current one: a
    // wrong tap in round 3 gives 2.
    return m_succeeded ? m_totalRounds : m_roundNumber - 1;
}

void OddOneOutGame::resetGame(int level, ResetCause cause)
{
    // Every reset cause is handled alike. The round count and first round come from activeLevel()
    // read after beginGame(). The completion flags are cleared so taps are accepted again.
    Q_UNUSED(cause);
    beginGame(level);
    m_totalRounds = levelSpec(activeLevel()).rounds;
    m_roundNumber = 1;
    m_completed = false;
    m_succeeded = false;
    m_round = dealRound(m_random, activeLevel());
    emit changed();
}

void OddOneOutGame::onTapTile(int index)
{
    // Taps after the game has ended are ignored, so a late click cannot end it twice or deal past
    // the last round.
    if (m_completed) return;
    if (index != m_round.oddIndex) {
        completeGame(QStringLiteral("wrong_tile"), false);
        return;
    }
    if (m_roundNumber < m_totalRounds) {
        ++m_roundNumber;
        m_round = dealRound(m_random, activeLevel());
        // Advancing to the next round emits playChanged(); resets and completion emit changed().
        emit playChanged();
        return;
    }
    completeGame(QStringLiteral("all_rounds_completed"), true);
}

void OddOneOutGame::completeGame(const QString& reason, bool success)
{
    // m_succeeded is set before roundsDone() is read, so a win counts every round. changed() goes
    // out before finishGame() reports the score and rounds_completed.
    if (m_completed) return;
    m_completed = true;
    m_succeeded = success;
    emit changed();
    const int done = roundsDone();
    finishGame(reason, success, score(done, activeLevel()), {{QStringLiteral("rounds_completed"), done}});
}

// --- view

// The square grid of tiles, as large as the room allows (never below the smallest tile), centred.
class OddTileGrid : public QWidget {
public:
    // Expands in both directions so the grid takes whatever room the play area gives; place() then
    // fits the square grid inside.
    explicit OddTileGrid(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("oddGrid"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    // Builds or recolours the tiles; `onTap` gets a tile's index.
    void deal(int size, const QColor& base, const QColor& odd, int oddIndex, const std::function<void(int)>& onTap)
    {
        // Tiles are only rebuilt when the grid size changes. For a same-size round, just the
        // colours and the tap callback are replaced, so existing swatches and their connections
        // stay.
        if (size != m_size) {
            qDeleteAll(m_tiles);
            m_tiles.clear();
            m_size = size;
            for (int i = 0; i < size * size; ++i) {
                auto* tile = new ColorSwatch(base, this);
                tile->setObjectName(QStringLiteral("oddTile%1").arg(i));
                tile->setRadius(Space::md);
                tile->show();
                m_tiles << tile;
                // Each tile's handler calls m_onTap with its own index, so replacing the callback
                // on each deal needs no reconnection.
                QObject::connect(tile, &QAbstractButton::clicked, this, [this, i]() {
                    if (m_onTap) m_onTap(i);
                });
            }
            // The minimum height fits size tiles of the smallest side plus their gaps, so a short
            // page scrolls instead of shrinking tiles further.
            setMinimumHeight(size * kMinTileSide + (size - 1) * OddOneOutGame::gridSpacing(size));
            place();
        }
        m_onTap = onTap;
        for (int i = 0; i < m_tiles.size(); ++i) m_tiles[i]->setColor(i == oddIndex ? odd : base);
    }

    ColorSwatch* tile(int index) const { return m_tiles.value(index); }
    int count() const { return static_cast<int>(m_tiles.size()); }
    int side() const { return m_side; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

private:
    // Fits size tiles and size−1 gaps into the shorter of width and height. Example: a 3×3 grid
    // with a gap of 8 in a 400×500 widget gives room = 400 − 16 = 384, side = 128 (when that is at
    // least the minimum), span = 400 and left = 0. Rows start at the top, and columns are mirrored
    // from the right edge in right-to-left layouts.
    void place()
    {
        if (m_size <= 0) return;
        const int gap = OddOneOutGame::gridSpacing(m_size);
        const int room = std::min(width(), height()) - (m_size - 1) * gap;
        m_side = std::max(kMinTileSide, room / m_size);
        const int span = m_size * m_side + (m_size - 1) * gap;
        const int left = (width() - span) / 2;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        for (int i = 0; i < m_tiles.size(); ++i) {
            const int column = i % m_size;
            const int x = left + column * (m_side + gap);
            m_tiles[i]->setGeometry(rtl ? width() - x - m_side : x, (i / m_size) * (m_side + gap), m_side, m_side);
        }
    }

    QList<ColorSwatch*> m_tiles;
    std::function<void(int)> m_onTap;
    int m_size = 0;
    int m_side = 0;
};

// The model is seeded with the current clock time, so each opened screen deals a different
// sequence. session() is the OddOneOutGame created here, which makes the static_cast valid.
// start() runs last, once the grid exists for the first render.
OddOneOutGameScreen::OddOneOutGameScreen(QString entrySurface, QWidget* parent)
    : RoundGameScreen(new OddOneOutGame(std::move(entrySurface), Clock::instance().nowMs()), parent)
{
    setObjectName(QStringLiteral("oddOneOutGameScreen"));
    m_game = static_cast<OddOneOutGame*>(session());
    m_grid = new OddTileGrid(playView());
    playArea()->addWidget(m_grid, 1);
    start();
}

GameScreen::Texts OddOneOutGameScreen::texts() const
{
    return {t("game_odd_appbar_title"), t("game_odd_title"), QString()};
}

void OddOneOutGameScreen::renderGame()
{
    const OddOneOutGame& g = *m_game;
    // Called on every render. deal() rebuilds tiles only when the level's grid size changed and
    // otherwise just recolours them.
    const int size = OddOneOutGame::levelSpec(g.activeLevel()).gridSize;
    showRounds(g.round(), OddOneOutGame::levelSpec(g.activeLevel()).rounds, g.roundsDone(), g.totalRounds());
    m_grid->deal(size, g.baseColor(), g.oddColor(), g.oddIndex(), [this](int index) {
        Haptics::emitTapHaptic();
        m_game->onTapTile(index);
    });
}

QAbstractButton* OddOneOutGameScreen::tile(int index) const
{
    return m_grid->tile(index);
}

int OddOneOutGameScreen::tileCount() const
{
    return m_grid->count();
}

// The side last computed by the grid's place(); zero until the first deal.
int OddOneOutGameScreen::tileSide() const
{
    return m_grid->side();
}

} // namespace ostrel
