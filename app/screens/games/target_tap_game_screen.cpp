/*
 * Holds the target tap game's rules and its page. TargetTapGame takes every per-level figure from
 * static functions. resetGame draws the first places from the seeded generator and starts the
 * countdown; each target tap counts a hit and draws new places until the goal is met, and a decoy
 * tap or the end of time ends the game as failed. TargetTapGameScreen routes the discs' pressed
 * signals to the model. On each render it fills the labels and calls TargetField::sync, which
 * slides the discs from where they are shown to the model's new alignments.
 */
#include "screens/games/target_tap_game_screen.h"

#include "core/haptics.h"
#include "l10n/app_i18n.h"
#include "screens/games/game_levels.h"
#include "theme/app_palettes.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

constexpr int kFieldMinHeight = Space::steps(60);
// How long a press keeps the application's tap haptics quiet; both the field and the discs' event
// filter use it.
constexpr qint64 kTapSilenceMs = 220;

// Linear blend of each RGBA channel in floating point: f = 0 gives a, f = 1 gives b, and the
// decoy's 0.35 lies about a third of the way from a to b.
QColor mix(const QColor& a, const QColor& b, qreal f)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * f, a.greenF() + (b.greenF() - a.greenF()) * f,
        a.blueF() + (b.blueF() - a.blueF()) * f, a.alphaF() + (b.alphaF() - a.alphaF()) * f);
}

} // namespace

// --- model

const TargetTapGame::LevelSpec& TargetTapGame::levelSpec(int level)
{
    // One row per level, the hit goal and then the time limit in seconds, indexed by the level
    // after GameLevels::clampGameLevel. From the first row to the last the goal rises from 7 to 16
    // while the time falls from 30 to 16.
    static const LevelSpec specs[GameLevels::kLevelCount]
        = {{7, 30}, {8, 28}, {9, 26}, {10, 24}, {12, 22}, {13, 20}, {15, 18}, {16, 16}};
    return specs[GameLevels::clampGameLevel(level)];
}

qreal TargetTapGame::targetDiameter(int level)
{
    // Pixels, 3 fewer per level from 72 with a floor of 40: level 0 gives 72 and level 7 gives 51.
    return std::max(40.0, 72.0 - 3.0 * GameLevels::clampGameLevel(level));
}

qreal TargetTapGame::decoyDiameter(int level)
{
    // Level 0 gives 59.04, which sync rounds to a 59 px disc.
    return 0.82 * targetDiameter(level);
}

int TargetTapGame::moveDurationMs(int level)
{
    // Slide time in ms, 15 shorter per level from 220 with a floor of 90: level 0 gives 220 and
    // level 7 gives 115.
    return std::max(90, 220 - 15 * GameLevels::clampGameLevel(level));
}

qreal TargetTapGame::rangeX(int level)
{
    // Half-width of the band the target's x is drawn from, in alignment units: 0.62 at level 0,
    // then 0.04 more per level, capped at 0.92, so level 7 gives 0.90.
    return std::min(0.92, 0.62 + 0.04 * GameLevels::clampGameLevel(level));
}

qreal TargetTapGame::rangeY(int level)
{
    // Same growth for y from 0.54, capped at 0.86; level 7 gives 0.82.
    return std::min(0.86, 0.54 + 0.04 * GameLevels::clampGameLevel(level));
}

bool TargetTapGame::decoyFarEnough(QPointF target, QPointF decoy)
{
    // Target (0, 0) and decoy (0.1, 0.32) count as apart, because dy is 0.32 ≥ 0.3 even though dx
    // is only 0.1.
    return std::abs(decoy.x() - target.x()) >= 0.35 || std::abs(decoy.y() - target.y()) >= 0.3;
}

qint64 TargetTapGame::score(int hits, int secondsLeft, int level)
{
    // Each factor is widened to 64 bits before multiplying. For example, 10 hits, 5 seconds left
    // and level 3 give 360 + 30 + 90 + 30 = 510.
    return qint64(hits) * 36 + qint64(secondsLeft) * 6 + qint64(level) * 30 + 30;
}

QPointF TargetTapGame::topLeftFor(QPointF alignment, QSizeF field, qreal diameter)
{
    // Per axis the corner is (field − diameter) / 2 · (1 + a). In a 300 px field with a 60 px
    // disc, x = −1 gives 0, 0 gives 120 and +1 gives 240, where the disc's right edge meets the
    // field's.
    return {
        (field.width() - diameter) / 2 * (1 + alignment.x()), (field.height() - diameter) / 2 * (1 + alignment.y())};
}

TargetTapGame::Placement TargetTapGame::place(SeededRandom& random, int level)
{
    const qreal bx = rangeX(level);
    const qreal by = rangeY(level);
    // Each call takes two draws, x then y, and maps [0, 1) onto [−b, b): u = 0.25 with bx = 0.62
    // gives x = −0.31. The fixed order of draws is what lets a seed repeat its sequence of places.
    const auto draw = [&random, bx, by]() {
        const double u = random.nextDouble();
        const double v = random.nextDouble();
        return QPointF(u * 2 * bx - bx, v * 2 * by - by);
    };
    // The target is always drawn first. Below the decoy level only its two draws are taken.
    Placement placement{draw(), std::nullopt};
    if (!hasDecoy(level)) return placement;
    // Each rejected decoy costs two more draws, so the number of draws per move varies between
    // moves but is the same for a given seed.
    QPointF decoy = draw();
    while (!decoyFarEnough(placement.target, decoy)) decoy = draw();
    placement.decoy = decoy;
    return placement;
}

TargetTapGame::TargetTapGame(QString entrySurface, qint64 seed, QObject* parent)
    : GameSession(QStringLiteral("target_tap"), std::move(entrySurface), parent),
      m_random(seed)
{}

void TargetTapGame::resetGame(int level, ResetCause cause)
{
    // Every reset cause is treated the same way.
    Q_UNUSED(cause);
    beginGame(level);
    // The goal is read through activeLevel() after beginGame has run.
    m_hitGoal = levelSpec(activeLevel()).hitGoal;
    m_hits = 0;
    m_completed = false;
    m_succeeded = false;
    // The start places are restored first. moveTarget then replaces the target at once; below the
    // decoy level, where place yields no decoy, the decoy keeps kStartDecoy.
    m_target = kStartTarget;
    m_decoy = kStartDecoy;
    // m_completed must already be false here, or moveTarget would return without drawing.
    moveTarget();
    emit changed();
    // Listeners hear changed before the countdown is started.
    startCountdown();
}

void TargetTapGame::moveTarget()
{
    // A finished game keeps its last places.
    if (m_completed) return;
    const Placement placement = place(m_random, activeLevel());
    m_target = placement.target;
    // Below the decoy level the decoy alignment is left as it was.
    if (placement.decoy) m_decoy = *placement.decoy;
}

void TargetTapGame::onTargetTap()
{
    // A tap after the end, for instance one arriving after time ran out, counts nothing.
    if (m_completed) return;
    ++m_hits;
    // Below the goal the target moves and only playChanged is emitted. The tap that reaches the
    // goal leaves the target where it is: with a goal of 7, the seventh tap makes m_hits 7, which
    // is not below 7, so the game completes as a success.
    if (m_hits < m_hitGoal) {
        moveTarget();
        emit playChanged();
        return;
    }
    emit playChanged();
    completeGame(QStringLiteral("hit_target_reached"), true);
}

void TargetTapGame::onDecoyTap()
{
    // Also checked against the level, so a press on the hidden decoy below the decoy level cannot
    // end the game.
    if (m_completed || !hasDecoy(activeLevel())) return;
    completeGame(QStringLiteral("decoy_tap"), false);
}

void TargetTapGame::completeGame(const QString& reason, bool success)
{
    // Only the first of goal, decoy tap or time-up decides the outcome; later calls return here.
    if (m_completed) return;
    stopCountdown();
    m_completed = true;
    m_succeeded = success;
    emit changed();
    // changed is emitted before finishGame, so its listeners already see ended() and succeeded()
    // set. The score reads remainingSeconds() after the countdown was stopped.
    finishGame(reason, success, score(m_hits, remainingSeconds(), activeLevel()), {{QStringLiteral("hits"), m_hits}});
}

// --- view

// The target (a primary disc with a white bull's-eye) or the decoy (a soft disc with a cross). Only the
// disc takes taps, and it takes them when the pointer goes down.
class TargetDisc : public QAbstractButton {
public:
    TargetDisc(bool decoy, QWidget* parent) : QAbstractButton(parent), m_decoy(decoy)
    {
        // The two object names tell the target and decoy apart.
        setObjectName(decoy ? QStringLiteral("targetDecoy") : QStringLiteral("targetDisc"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppColorScheme& s = AppTheme::current().colorScheme;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The themes set no tertiary roles: the decoy takes the secondary colour softened into the surface.
        const QColor fill = m_decoy ? mix(s.surface, s.secondary, 0.35) : s.primary;
        // The decoy gets a 1 px outline of onSurface at 18% alpha; the target has no outline.
        p.setPen(m_decoy ? QPen(AppTheme::withAlpha(s.onSurface, 0.18), 1) : Qt::NoPen);
        p.setBrush(fill);
        // The half-pixel inset keeps the 1 px outline inside the widget.
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        // The icon is half the disc's width and at least 1 px. A 59 px decoy gets a 30 px icon
        // whose corner sits at (14, 14).
        const int icon = std::max(1, qRound(width() * 0.5));
        const QColor ink = m_decoy ? s.onSurface : QColor(Qt::white);
        p.drawPixmap(QRect((width() - icon) / 2, (height() - icon) / 2, icon, icon),
            AppIcons::pixmap(m_decoy ? QStringLiteral("close") : QStringLiteral("gps_fixed"), icon, ink, false,
                devicePixelRatioF()));
    }

    bool hitButton(const QPoint& pos) const override
    {
        // Only points inside the inscribed circle press the button. On a 60 px disc, (5, 5) lies
        // about 35.4 from the centre (30, 30), beyond the 30 radius, so a press there misses and
        // falls through to the field.
        const QPointF d = QPointF(pos) - QRectF(rect()).center();
        return std::hypot(d.x(), d.y()) <= width() / 2.0;
    }

private:
    bool m_decoy;
};

// The play field: a rounded panel with the decoy under the target. Every pointer going down anywhere on it
// silences the application's tap haptics for 220 ms. A new place is reached by sliding there in a straight
// line over the level's move time, starting from wherever the item is shown.
class TargetField : public QWidget {
public:
    explicit TargetField(TargetTapGame* game, QWidget* parent) : QWidget(parent), m_game(game)
    {
        setObjectName(QStringLiteral("targetField"));
        setMinimumHeight(kFieldMinHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        m_decoyDisc = new TargetDisc(true, this);
        // The target is created last and raised, so where the two discs overlap the target is on
        // top and takes the press.
        m_targetDisc = new TargetDisc(false, this);
        m_targetDisc->raise();
        // Presses a disc accepts do not reach the field's mousePressEvent, so the filter is how
        // presses on the discs also silence haptics.
        m_decoyDisc->installEventFilter(this);
        m_targetDisc->installEventFilter(this);
        // The shown places start at the game's current alignments, while the goals start out of
        // range so the first sync takes the full path.
        m_shownTarget = game->targetAlignment();
        m_shownDecoy = game->decoyAlignment();
    }

    TargetDisc* targetDisc() const { return m_targetDisc; }
    TargetDisc* decoyDisc() const { return m_decoyDisc; }
    bool sliding() const { return m_slide.isRunning(); }

    // Follows the game: slides to new places, shows the decoy from L6.
    void sync()
    {
        const int level = m_game->activeLevel();
        const bool decoy = TargetTapGame::hasDecoy(level);
        m_decoyDisc->setVisible(decoy);
        const qreal target = TargetTapGame::targetDiameter(level);
        // Sizes are set on every sync because the level, and with it the diameters, can change
        // between renders.
        m_targetDisc->resize(qRound(target), qRound(target));
        const qreal decoySide = TargetTapGame::decoyDiameter(level);
        m_decoyDisc->resize(qRound(decoySide), qRound(decoySide));
        const QPointF toTarget = m_game->targetAlignment();
        const QPointF toDecoy = m_game->decoyAlignment();
        // With unchanged goals, a render caused only by a new hit count or label only re-places
        // the discs, and a running slide carries on.
        if (toTarget == m_goalTarget && toDecoy == m_goalDecoy) {
            place();
            return;
        }
        m_goalTarget = toTarget;
        m_goalDecoy = toDecoy;
        // A hidden field jumps straight to the goals and drops any slide in progress.
        if (!isVisible()) {
            m_slide.stop();
            m_shownTarget = toTarget;
            m_shownDecoy = toDecoy;
            place();
            return;
        }
        // The slide starts from the shown places rather than the old goals, so a move that arrives
        // mid-slide continues from where the discs are.
        const QPointF fromTarget = m_shownTarget;
        const QPointF fromDecoy = m_shownDecoy;
        m_slide.start(TargetTapGame::moveDurationMs(level), [this, fromTarget, toTarget, fromDecoy, toDecoy](qreal p) {
            // With p = 0.5, a slide from (0, 0) to (0.4, −0.2) shows the target at (0.2, −0.1).
            m_shownTarget = fromTarget + (toTarget - fromTarget) * p;
            m_shownDecoy = fromDecoy + (toDecoy - fromDecoy) * p;
            place();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) Haptics::suppressTapHapticsFor(kTapSilenceMs);
        // The base result is returned, so the press still reaches the disc.
        return QWidget::eventFilter(watched, event);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        Haptics::suppressTapHapticsFor(kTapSilenceMs);
        QWidget::mousePressEvent(event);
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // Pixel positions depend on the field's size, so each resize re-places the discs.
        place();
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppSurfacePalette::subtleBorder(), 1));
        p.setBrush(AppSurfacePalette::subtleFill());
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), Space::lg, Space::lg);
    }

private:
    void place()
    {
        const QSizeF field(size());
        // toPoint rounds the corner to whole pixels, using the disc's current width as its
        // diameter.
        m_targetDisc->move(TargetTapGame::topLeftFor(m_shownTarget, field, m_targetDisc->width()).toPoint());
        m_decoyDisc->move(TargetTapGame::topLeftFor(m_shownDecoy, field, m_decoyDisc->width()).toPoint());
    }

    TargetTapGame* m_game;
    TargetDisc* m_targetDisc;
    TargetDisc* m_decoyDisc;
    QPointF m_shownTarget;
    QPointF m_shownDecoy;
    QPointF m_goalTarget{2, 2}; // outside the range: the first sync places
    QPointF m_goalDecoy{2, 2};
    ClockTween m_slide;
};

TargetTapGameScreen::TargetTapGameScreen(QString entrySurface, QWidget* parent)
    : GameScreen(new TargetTapGame(std::move(entrySurface), Clock::instance().nowMs()), parent)
{
    setObjectName(QStringLiteral("targetTapGameScreen"));
    // The cast holds because the session was created as a TargetTapGame in the initialiser above.
    m_game = static_cast<TargetTapGame*>(session());
    QWidget* host = playView();
    auto* info = new QHBoxLayout();
    m_progress = AppText::label(QString(), TextStyle::TitleMedium, host, 1.0, QFont::Bold);
    m_time = AppText::label(QString(), TextStyle::TitleMedium, host, 1.0, QFont::Bold);
    m_time->setObjectName(QStringLiteral("gameTimeLeft"));
    // The stretch on the progress label pushes the time label to the right edge.
    info->addWidget(m_progress, 1);
    info->addWidget(m_time);
    playArea()->addLayout(info);
    m_field = new TargetField(m_game, host);
    playArea()->addWidget(m_field, 1);
    // Hits are wired to pressed rather than clicked, so they count when the pointer goes down.
    connect(m_field->targetDisc(), &QAbstractButton::pressed, this, [this]() { m_game->onTargetTap(); });
    connect(m_field->decoyDisc(), &QAbstractButton::pressed, this, [this]() { m_game->onDecoyTap(); });
    m_hint = AppText::label(QString(), TextStyle::BodyMedium, host, 0.8);
    m_hint->setObjectName(QStringLiteral("targetDecoyHint"));
    m_hint->setWordWrap(true);
    m_hint->setAlignment(Qt::AlignHCenter);
    playArea()->addWidget(m_hint);

    m_resultLine = AppText::label(QString(), TextStyle::HeadlineSmall, resultView(), 1.0, QFont::Bold);
    m_resultLine->setAlignment(Qt::AlignHCenter);
    resultArea()->addWidget(m_resultLine);
    // start() is called last, after every label and the field exist.
    start();
}

GameScreen::Texts TargetTapGameScreen::texts() const
{
    // The third text is left empty for this game.
    return {t("game_target_tap_appbar_title"), t("game_target_tap_title"), QString()};
}

void TargetTapGameScreen::renderGame()
{
    const TargetTapGame& g = *m_game;
    const QString progress = QStringLiteral("%1 / %2").arg(g.hits()).arg(g.hitGoal());
    m_progress->setText(progress);
    // The result line mirrors the progress, so the finished view shows the hits at the moment play
    // ended.
    m_resultLine->setText(progress);
    // The hint shows only on levels that have a decoy.
    m_hint->setVisible(TargetTapGame::hasDecoy(g.activeLevel()));
    m_hint->setText(t("game_target_avoid_decoy"));
    m_field->sync();
}

void TargetTapGameScreen::renderCountdown()
{
    // Twelve seconds left reads as "12s". applyCountdownColor picks the colour from the same
    // count.
    m_time->setText(QString::number(m_game->remainingSeconds()) + QLatin1Char('s'));
    applyCountdownColor(m_time, m_game->remainingSeconds());
}

QWidget* TargetTapGameScreen::field() const
{
    return m_field;
}

QAbstractButton* TargetTapGameScreen::target() const
{
    return m_field->targetDisc();
}

QAbstractButton* TargetTapGameScreen::decoy() const
{
    return m_field->decoyDisc();
}

bool TargetTapGameScreen::sliding() const
{
    return m_field->sliding();
}

QString TargetTapGameScreen::progressText() const
{
    return m_progress->text();
}

QString TargetTapGameScreen::timeText() const
{
    return m_time->text();
}

QString TargetTapGameScreen::hintText() const
{
    // isVisibleTo(this) judges the hint relative to the page, so a hint hidden by the level reads
    // empty even while the page itself is not shown.
    return m_hint->isVisibleTo(this) ? m_hint->text() : QString();
}

QString TargetTapGameScreen::resultLine() const
{
    return m_resultLine->text();
}

} // namespace ostrel
