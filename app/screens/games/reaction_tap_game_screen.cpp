/*
 * Runs the reaction tap game and draws its page. ReactionTapGame steps each round through Waiting,
 * then Ready or FalseCue, on three one-shot timers, and every random choice comes from its single
 * seeded generator. Each state change emits changed(), after which
 * ReactionTapGameScreen::renderGame rebuilds the round line, circle looks, rule banner and hint
 * from the game's getters. Taps reach the game through onTap from the circles' pressed signal, and
 * completeGame is the one exit that stops the timers and reports the score. ReactionCircle paints
 * one disk with a cross-faded fill, and ReactionCircleRow sizes and positions one or two of them.
 */
#include "screens/games/reaction_tap_game_screen.h"

#include "core/haptics.h"
#include "l10n/app_i18n.h"
#include "screens/games/game_levels.h"
#include "theme/app_palettes.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/kit_blocks.h"

#include <QAbstractButton>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

// Length of the fill cross-fade when a circle changes look.
constexpr qint64 kLookAnimationMs = 160;
constexpr int kCircleGap = Space::lg;
// Room around each circle for its glow.
constexpr int kGlowMargin = Space::sm;
// Diameter bounds: a lone circle stays within 140–220 px, a pair within 110–150 px each.
constexpr int kSingleMin = 140;
constexpr int kSingleMax = 220;
constexpr int kPairMin = 110;
constexpr int kPairMax = 150;

// Any side other than 0 is named as the right one.
QString sideName(int side)
{
    return side == 0 ? t("brain_side_left") : t("brain_side_right");
}

// Linear blend per channel, alpha included: f = 0 gives a, f = 1 gives b, 0.35 lies a little over
// a third of the way towards b.
QColor mix(const QColor& a, const QColor& b, qreal f)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * f, a.greenF() + (b.greenF() - a.greenF()) * f,
        a.blueF() + (b.blueF() - a.blueF()) * f, a.alphaF() + (b.alphaF() - a.alphaF()) * f);
}

// The themes set no tertiary roles: a waiting circle takes the secondary colour softened into the surface.
QColor tertiaryContainer(const AppColorScheme& s)
{
    return mix(s.surface, s.secondary, 0.35);
}

} // namespace

// --- model

const ReactionTapGame::LevelSpec& ReactionTapGame::levelSpec(int level)
{
    // Fields run rounds, wait base, wait spread, go window, no-go window. For example, level 0
    // plays 3 rounds with a wait of 1500 ms plus a draw bounded by 2100, allows 1400 ms to tap a
    // green cue and keeps a red cue up for 700 ms. The last level plays 7 rounds with a 680 ms
    // window. Out-of-range levels are clamped onto this table.
    static const LevelSpec specs[GameLevels::kLevelCount] = {{3, 1500, 2100, 1400, 700}, {3, 1380, 1920, 1300, 700},
        {4, 1260, 1740, 1200, 680}, {4, 1140, 1560, 1080, 660}, {5, 1020, 1400, 980, 620}, {5, 920, 1240, 900, 600},
        {6, 820, 1080, 780, 560}, {7, 720, 920, 680, 520}};
    return specs[GameLevels::clampGameLevel(level)];
}

double ReactionTapGame::noGoChance(int level)
{
    // Level 0 never shows a red cue; levels 1 to 5 do so about a quarter of the time, higher
    // levels about a third.
    if (level <= 0) return 0;
    return level <= 5 ? 0.26 : 0.34;
}

double ReactionTapGame::ruleShiftChance(int level)
{
    // Only levels from 5 up can flip the rule; showCue also requires the cue to be green.
    return level >= 5 ? 0.32 : 0;
}

int ReactionTapGame::circleCount(int level)
{
    return level < 2 ? 1 : 2;
}

qint64 ReactionTapGame::averageMs(const QList<qint64>& times)
{
    // Kept at 0 so score and the finished view stay defined before any green round is timed.
    if (times.isEmpty()) return 0;
    qint64 sum = 0;
    for (qint64 time : times) sum += time;
    return std::llround(double(sum) / double(times.size()));
}

qint64 ReactionTapGame::score(const QList<qint64>& times, int level)
{
    // For example, three times averaging 400 ms at level 0 score 3·220 + (1200 − 400) + 0 + 30 =
    // 1490. An average of 1200 ms or more adds nothing for speed, and never subtracts.
    return qint64(times.size()) * 220 + std::max<qint64>(0, 1200 - averageMs(times)) + qint64(level) * 30 + 30;
}

ReactionTapGame::ReactionTapGame(QString entrySurface, qint64 seed, QObject* parent)
    : GameSession(QStringLiteral("reaction_tap"), std::move(entrySurface), parent),
      m_random(seed)
{}

int ReactionTapGame::laneToTap() const
{
    // With one circle the lane argument is irrelevant; onTap accepts any lane below level 2.
    if (activeLevel() < 2) return 0;
    return m_oppositeRule ? 1 - m_cueSide : m_cueSide;
}

int ReactionTapGame::pendingTimers() const
{
    // startRound cancels everything before arming the wait timer, and showCue arms only one of the
    // other two, so the sum stays 0 or 1.
    return int(m_waitTimer.isActive()) + int(m_noGoTimer.isActive()) + int(m_responseTimer.isActive());
}

void ReactionTapGame::cancelTimers()
{
    m_waitTimer.cancel();
    m_noGoTimer.cancel();
    m_responseTimer.cancel();
}

void ReactionTapGame::resetGame(int level, ResetCause cause)
{
    Q_UNUSED(cause);
    // Cancelling first keeps a callback from the previous game from firing into the new one.
    cancelTimers();
    beginGame(level);
    m_totalRounds = levelSpec(activeLevel()).rounds;
    m_reactionTimesMs.clear();
    m_phase = Phase::Waiting;
    m_currentRound = 1;
    m_roundsCompleted = 0;
    m_cueShownAtMs = 0;
    // The opening side is drawn here so the hourglass of the first round sits on a random circle;
    // at one circle no draw is taken, which keeps level 0 and 1 sequences unchanged.
    m_cueSide = activeLevel() < 2 ? 0 : m_random.nextInt(2);
    m_oppositeRule = false;
    m_succeeded = false;
    // Observers see the fresh state before startRound emits again for the Waiting phase.
    emit changed();
    startRound();
}

void ReactionTapGame::startRound()
{
    cancelTimers();
    m_phase = Phase::Waiting;
    emit changed();
    const LevelSpec& spec = levelSpec(activeLevel());
    // The Waiting look stays on the previous cue side until showCue picks the next one.
    m_waitTimer.start(spec.waitBaseMs + m_random.nextInt(spec.waitSpreadMs), [this]() { showCue(); });
}

void ReactionTapGame::showCue()
{
    const int level = activeLevel();
    // Draws are short-circuited, so how many numbers a cue consumes depends on level and outcome:
    // none at level 0, then side at level 2 and up, then the shift only for a green cue from level
    // 5. Reordering these lines would change every game played from a given seed.
    const bool go = level == 0 || m_random.nextDouble() >= noGoChance(level);
    const int side = level < 2 ? 0 : m_random.nextInt(2);
    const bool shift = go && level >= 5 && m_random.nextDouble() < ruleShiftChance(level);
    const LevelSpec& spec = levelSpec(level);
    if (go) {
        // Stamped before emitting so a tap handled right after rendering measures from the cue.
        m_cueShownAtMs = Clock::instance().monotonicMs();
        m_cueSide = side;
        m_oppositeRule = shift;
        m_phase = Phase::Ready;
        emit changed();
        m_responseTimer.start(spec.goWindowMs, [this]() {
            // The phase check ignores a firing that arrives after the game has already moved on.
            if (m_phase == Phase::Ready) completeGame(QStringLiteral("too_slow"), false);
        });
        return;
    }
    // A red cue still moves the side, so the next round's Waiting look follows it, and it clears
    // any previous rule shift.
    m_cueSide = side;
    m_oppositeRule = false;
    m_phase = Phase::FalseCue;
    emit changed();
    m_noGoTimer.start(spec.noGoWindowMs, [this]() {
        // Surviving the whole red window counts as a completed round even though no time is
        // recorded.
        if (m_phase == Phase::FalseCue) roundDone();
    });
}

void ReactionTapGame::roundDone()
{
    ++m_roundsCompleted;
    // m_currentRound only advances when another round follows, so on success it ends equal to
    // m_totalRounds.
    if (m_roundsCompleted < m_totalRounds) {
        ++m_currentRound;
        startRound();
        return;
    }
    completeGame(QStringLiteral("all_rounds_completed"), true);
}

void ReactionTapGame::onTap(int lane)
{
    switch (m_phase) {
    case Phase::Waiting:
        completeGame(QStringLiteral("early_tap"), false);
        return;
    case Phase::FalseCue:
        completeGame(QStringLiteral("no_go_tap"), false);
        return;
    case Phase::Ready:
        // Stopped first so the too-slow timeout cannot also end the game for this cue.
        m_responseTimer.cancel();
        if (activeLevel() < 2 || lane == laneToTap()) {
            // Monotonic: a change of the wall clock between cue and tap does not change the time.
            m_reactionTimesMs << std::max<qint64>(0, Clock::instance().monotonicMs() - m_cueShownAtMs);
            roundDone();
        } else {
            completeGame(QStringLiteral("wrong_side"), false);
        }
        return;
    case Phase::Finished:
        // Taps after the end, including the tap that ended it, are ignored.
        return;
    }
}

void ReactionTapGame::onResumed()
{
    // Coming back restarts the whole level from round one rather than resuming the interrupted
    // round.
    if (m_phase != Phase::Finished) resetGame(activeLevel(), ResetCause::Resume);
}

void ReactionTapGame::onBackgrounded()
{
    // Only the timers stop; the phase is left as it was until onResumed resets the game.
    if (m_phase != Phase::Finished) cancelTimers();
}

void ReactionTapGame::completeGame(const QString& reason, bool success)
{
    // Guards against a second end, for instance a timeout racing a tap.
    if (m_phase == Phase::Finished) return;
    cancelTimers();
    // Set before the phase and the emit so renderGame already sees the outcome on the finished
    // view.
    m_succeeded = success;
    m_phase = Phase::Finished;
    emit changed();
    // A null variant rather than 0 when no green round was timed, so counters can tell "no times"
    // from a measured value.
    const QVariant average = m_reactionTimesMs.isEmpty() ? QVariant() : QVariant(averageMs(m_reactionTimesMs));
    const QVariantMap counters{
        {QStringLiteral("rounds_completed"), m_roundsCompleted}, {QStringLiteral("average_ms"), average}};
    finishGame(reason, success, score(m_reactionTimesMs, activeLevel()), counters);
}

// --- view

// One tap circle: neutral, waiting (hourglass), go (green, pointing hand) or no-go (red, no entry). The
// circle of the lane to tap has a thick primary border and a glow; the side label sits under the icon.
class ReactionCircle : public QAbstractButton {
public:
    enum class Look { Neutral, Waiting, Go, NoGo };

    ReactionCircle(int lane, QWidget* parent) : QAbstractButton(parent), m_lane(lane)
    {
        setObjectName(QStringLiteral("reactionCircle%1").arg(lane));
        setCursor(Qt::PointingHandCursor);
    }

    int lane() const { return m_lane; }
    const QString& label() const { return m_label; }

    void setLook(Look look, bool emphasised, const QString& label, bool prominent)
    {
        // Nothing to do when all four inputs match; this keeps repeated renders from restarting
        // the tween.
        const bool same = look == m_look && emphasised == m_emphasised && label == m_label && prominent == m_prominent;
        if (same) return;
        m_label = label;
        m_prominent = prominent;
        m_emphasised = emphasised;
        // Emphasis or label alone only needs a repaint, not a fade.
        if (look == m_look) {
            update();
            return;
        }
        // Taken before m_look changes, so a look changed mid-fade starts from the colour currently
        // on screen.
        m_fromFill = currentFill();
        m_look = look;
        // A hidden circle jumps straight to the new fill instead of animating unseen.
        if (!isVisible()) {
            m_progress = 1;
            update();
            return;
        }
        m_tween.start(kLookAnimationMs, [this](qreal p) {
            m_progress = p;
            update();
        });
    }

    void setDiameter(int diameter)
    {
        m_diameter = diameter;
        // The widget is larger than the disk by the glow margin on every side.
        setFixedSize(diameter + 2 * kGlowMargin, diameter + 2 * kGlowMargin);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppColorScheme& s = AppTheme::current().colorScheme;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF disk(kGlowMargin, kGlowMargin, m_diameter, m_diameter);
        if (m_emphasised) {
            p.setPen(Qt::NoPen);
            // Three translucent rings 6, 4 and 2 px wider than the disk are stacked, so the glow
            // darkens towards the disk where they overlap.
            for (int i = 3; i >= 1; --i) {
                p.setBrush(AppTheme::withAlpha(s.primary, 0.08));
                p.drawEllipse(disk.adjusted(-2 * i, -2 * i, 2 * i, 2 * i));
            }
        }
        const qreal border = m_emphasised ? 4 : 1;
        p.setPen(QPen(m_emphasised ? s.primary : AppTheme::withAlpha(s.onSurface, 0.12), border));
        p.setBrush(currentFill());
        // Inset by half the pen width so the border stroke stays inside the disk's rectangle.
        p.drawEllipse(disk.adjusted(border / 2, border / 2, -border / 2, -border / 2));

        const bool cue = m_look != Look::Neutral;
        // White on the green and red fills, full ink on the hourglass, faded ink on a neutral
        // circle.
        const QColor ink = m_look == Look::Go || m_look == Look::NoGo ? QColor(Qt::white)
            : cue                                                     ? s.onSurface
                                                                      : AppTheme::withAlpha(s.onSurface, 0.35);
        // At a 220 px diameter the icon is 48 px and labels may take up to 176 px.
        const int iconSize = std::max(1, qRound(0.22 * m_diameter));
        QFont font = AppText::font(m_prominent ? TextStyle::TitleMedium : TextStyle::LabelMedium, QFont::Bold);
        QFontMetrics metrics(font);
        const int maxText = qRound(0.8 * m_diameter);
        // Long translations shrink to fit inside the circle.
        while (!m_label.isEmpty() && metrics.horizontalAdvance(m_label) > maxText && font.pixelSize() > 8) {
            font.setPixelSize(font.pixelSize() - 1);
            metrics = QFontMetrics(font);
        }
        // As high as the label's own face reaches: an Arabic label keeps the dots under its letters.
        const int lineHeight = AppText::lineHeight(font, m_label);
        const int textHeight = m_label.isEmpty() ? 0 : lineHeight + Space::xs;
        const QPointF centre = disk.center();
        // Icon and label are centred together as one block in the disk, not the icon alone.
        const QRectF iconRect(
            centre.x() - iconSize / 2.0, centre.y() - (iconSize + textHeight) / 2.0, iconSize, iconSize);
        p.drawPixmap(iconRect.toRect(), AppIcons::pixmap(iconName(), iconSize, ink, false, devicePixelRatioF()));
        if (!m_label.isEmpty()) {
            p.setFont(font);
            p.setPen(m_prominent ? s.primary : ink);
            const QRectF textRect(disk.left(), iconRect.bottom() + Space::xs, disk.width(), lineHeight);
            p.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop, m_label);
        }
    }

    // Only the disk takes taps.
    bool hitButton(const QPoint& pos) const override
    {
        const QPointF d = QPointF(pos) - QRectF(kGlowMargin, kGlowMargin, m_diameter, m_diameter).center();
        // Taps on the glow margin or the widget's corners fall outside the radius and are
        // rejected.
        return std::hypot(d.x(), d.y()) <= m_diameter / 2.0;
    }

private:
    QString iconName() const
    {
        switch (m_look) {
        case Look::Go:
            return QStringLiteral("touch_app");
        case Look::NoGo:
            return QStringLiteral("do_not_disturb_on");
        case Look::Waiting:
            return QStringLiteral("hourglass_empty");
        case Look::Neutral:
            break;
        }
        return QStringLiteral("radio_button_unchecked");
    }

    QColor fillOf(Look look) const
    {
        const AppColorScheme& s = AppTheme::current().colorScheme;
        switch (look) {
        case Look::Go:
            return QColor::fromRgba(ReactionTapGame::kGoColor);
        case Look::NoGo:
            return QColor::fromRgba(ReactionTapGame::kNoGoColor);
        case Look::Waiting:
            return tertiaryContainer(s);
        case Look::Neutral:
            break;
        }
        return AppSurfacePalette::subtleFillStrong();
    }

    QColor currentFill() const
    {
        // Before any look change m_fromFill is invalid, so the blend is from the current look to
        // itself.
        return mix(m_fromFill.isValid() ? m_fromFill : fillOf(m_look), fillOf(m_look), m_progress);
    }

    int m_lane;
    // The starting size only applies until ReactionCircleRow places the circle.
    int m_diameter = kSingleMax;
    Look m_look = Look::Neutral;
    bool m_emphasised = false;
    QString m_label;
    bool m_prominent = false;
    QColor m_fromFill;
    qreal m_progress = 1;
    ClockTween m_tween;
};

// The circles, one centred or two side by side, sized from the room they get. Lane 0 stays on the left
// and lane 1 on the right in every text direction: the cues name the sides.
class ReactionCircleRow : public QWidget {
public:
    explicit ReactionCircleRow(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("reactionCircles"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Both circles always exist; a count of one only hides the right one, so circle(1) is
        // never null.
        for (int lane = 0; lane < 2; ++lane) m_circles << new ReactionCircle(lane, this);
    }

    ReactionCircle* circle(int lane) const { return m_circles.value(lane); }

    void setCount(int count)
    {
        // m_count starts at 0, so the first call always sets the height and places the circles.
        if (count == m_count) return;
        m_count = count;
        m_circles[1]->setVisible(count > 1);
        // Room for the largest circle of the count with its glow; one circle also keeps its 24 margin.
        setFixedHeight(count > 1 ? kPairMax + 2 * kGlowMargin : kSingleMax + 2 * kGlowMargin + Space::xl);
        place();
    }
    int count() const { return m_count; }

    QSize sizeHint() const override { return {kSingleMax + 2 * kGlowMargin, minimumHeight()}; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

private:
    void place()
    {
        const int w = width();
        const int h = height();
        if (m_count == 1) {
            // One circle: the smaller side of the row minus the margin, held within the single
            // bounds and centred in the row.
            const int d = std::clamp(std::min(w, h) - Space::xl, kSingleMin, kSingleMax);
            m_circles[0]->setDiameter(d);
            m_circles[0]->move((w - m_circles[0]->width()) / 2, (h - m_circles[0]->height()) / 2);
            return;
        }
        // Two circles: half the width left after the gap, held within the pair bounds; a wide row
        // keeps 150 px each.
        const int d = std::clamp((w - kCircleGap) / 2, kPairMin, kPairMax);
        const int side = d + 2 * kGlowMargin;
        const int total = 2 * d + kCircleGap;
        // Offsets by the glow margin so the two disks, not their widgets, are centred as a pair
        // with kCircleGap between them.
        const int left = (w - total) / 2 - kGlowMargin;
        for (ReactionCircle* c : m_circles) c->setDiameter(d);
        m_circles[0]->move(left, (h - side) / 2);
        m_circles[1]->move(left + d + kCircleGap, (h - side) / 2);
    }

    QList<ReactionCircle*> m_circles;
    int m_count = 0;
};

ReactionTapGameScreen::ReactionTapGameScreen(QString entrySurface, QWidget* parent)
    : GameScreen(new ReactionTapGame(std::move(entrySurface), Clock::instance().nowMs()), parent)
{
    setObjectName(QStringLiteral("reactionTapGameScreen"));
    m_game = static_cast<ReactionTapGame*>(session());
    QWidget* host = playView();
    m_round = AppText::label(QString(), TextStyle::TitleMedium, host, 1.0, QFont::Bold);
    playArea()->addWidget(m_round);
    playArea()->addStretch(1);
    m_row = new ReactionCircleRow(host);
    playArea()->addWidget(m_row);
    for (int lane = 0; lane < 2; ++lane)
        connect(m_row->circle(lane), &QAbstractButton::pressed, this, [this, lane]() {
            Haptics::emitTapHaptic();
            m_game->onTap(lane);
        });
    m_banner = new AppCard(host, Space::md, Space::md);
    m_banner->setObjectName(QStringLiteral("reactionRuleBanner"));
    m_rule = AppText::label(QString(), TextStyle::LabelLarge, m_banner, 1.0, QFont::Bold);
    m_rule->setWordWrap(true);
    m_rule->setAlignment(Qt::AlignHCenter);
    m_banner->column()->addWidget(m_rule);
    playArea()->addWidget(m_banner);
    m_hint = AppText::label(QString(), TextStyle::BodyMedium, host, 0.8);
    m_hint->setObjectName(QStringLiteral("reactionHint"));
    m_hint->setWordWrap(true);
    m_hint->setAlignment(Qt::AlignHCenter);
    playArea()->addWidget(m_hint);
    playArea()->addStretch(1);

    m_resultLine = AppText::label(QString(), TextStyle::HeadlineSmall, resultView(), 1.0, QFont::Bold);
    m_resultLine->setAlignment(Qt::AlignHCenter);
    resultArea()->addWidget(m_resultLine);
    // Called only after every widget that renderGame touches has been created.
    start();
}

GameScreen::Texts ReactionTapGameScreen::texts() const
{
    return {t("game_reaction_title"), t("game_reaction_title"), QString()};
}

void ReactionTapGameScreen::renderGame()
{
    using Phase = ReactionTapGame::Phase;
    using Look = ReactionCircle::Look;
    const ReactionTapGame& g = *m_game;
    const int level = g.activeLevel();
    const Phase phase = g.phase();
    // The total comes from the level table, which equals totalRounds() after a reset.
    m_round->setText(QStringLiteral("%1 / %2").arg(g.currentRound()).arg(ReactionTapGame::levelSpec(level).rounds));
    const int circles = ReactionTapGame::circleCount(level);
    m_row->setCount(circles);
    const bool ready = phase == Phase::Ready;
    for (int lane = 0; lane < circles; ++lane) {
        Look look = Look::Neutral;
        if (lane == g.cueSide()) {
            // Only the cue's circle changes look; a finished game turns it back to neutral.
            look = phase == Phase::Ready ? Look::Go : phase == Phase::FalseCue ? Look::NoGo : Look::Waiting;
            if (phase == Phase::Finished) look = Look::Neutral;
        }
        const bool tapLane = ready && lane == g.laneToTap();
        QString label;
        // Side names appear on both circles only while a green cue is up with two circles; the
        // lane to tap also gets the TAP prefix and the prominent style.
        if (ready && level >= 2) {
            label = sideName(lane).toUpper();
            if (tapLane) label = QStringLiteral("TAP ") + label;
        }
        m_row->circle(lane)->setLook(look, tapLane, label, tapLane && level >= 2);
    }
    // The banner shows only with a green cue on two circles, tinted with the error colour when the
    // rule is flipped.
    m_banner->setVisible(ready && level >= 2);
    if (ready && level >= 2) {
        const AppColorScheme& s = AppTheme::current().colorScheme;
        const QColor accent = g.oppositeRule() ? s.error : s.primary;
        m_banner->setColors(AppTheme::withAlpha(accent, 0.12), AppTheme::withAlpha(accent, 0.4));
        m_rule->setText(g.oppositeRule() ? t("game_reaction_rule_opposite") : t("game_reaction_rule_same"));
    }
    QString hint;
    if (phase == Phase::Ready) {
        hint = level < 2
            ? t("game_reaction_green_means_tap")
            : AppI18n::tf(QStringLiteral("game_reaction_green_showed_tap"),
                {{QStringLiteral("showed"), sideName(g.cueSide())}, {QStringLiteral("tap"), sideName(g.laneToTap())}});
    } else if (phase == Phase::FalseCue) {
        hint = level < 2 ? t("game_reaction_red_means_no_tap")
                         : AppI18n::tf(QStringLiteral("game_reaction_red_on_do_not_tap"),
                             {{QStringLiteral("side"), sideName(g.cueSide())}});
    } else {
        // Waiting and finished hints step with the level: below 2, below 5, then the rule-shift
        // levels.
        hint = level < 2 ? t("game_reaction_wait_green_ignore_red")
            : level < 5  ? t("game_reaction_wait_cue_correct_side")
                         : t("game_reaction_watch_color_side_rule");
    }
    m_hint->setText(hint);
    // The hint grows to the large body style while a flipped rule is in force.
    AppText::apply(m_hint, ready && g.oppositeRule() ? TextStyle::BodyLarge : TextStyle::BodyMedium);
    if (g.ended()) {
        // A win shows the average reaction time, a loss shows how far the player got.
        m_resultLine->setText(g.succeeded()
                ? QString::number(ReactionTapGame::averageMs(g.reactionTimesMs())) + QStringLiteral("ms")
                : QStringLiteral("%1 / %2").arg(g.roundsCompleted()).arg(g.totalRounds()));
    }
}

QAbstractButton* ReactionTapGameScreen::circle(int lane) const
{
    return m_row->circle(lane);
}

int ReactionTapGameScreen::visibleCircles() const
{
    int count = 0;
    // Visibility is judged relative to the row, so the count holds even while the screen itself is
    // not shown.
    for (int lane = 0; lane < 2; ++lane) count += m_row->circle(lane)->isVisibleTo(m_row) ? 1 : 0;
    return count;
}

QString ReactionTapGameScreen::roundText() const
{
    return m_round->text();
}

QString ReactionTapGameScreen::ruleText() const
{
    // Checked against the screen so the banner's own hidden state decides, whatever the window's
    // state.
    return m_banner->isVisibleTo(this) ? m_rule->text() : QString();
}

QString ReactionTapGameScreen::hintText() const
{
    return m_hint->text();
}

QString ReactionTapGameScreen::resultLine() const
{
    return m_resultLine->text();
}

QString ReactionTapGameScreen::circleLabel(int lane) const
{
    return m_row->circle(lane)->label();
}

} // namespace ostrel
