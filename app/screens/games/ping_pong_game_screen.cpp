/*
 * Runs a ping pong game in which the ball advances one tick at a time against the walls and the
 * paddle, using per-level tables for paddle width, hit goal, speed, ball size and speed-up. The
 * static step function decides each tick: the ball moves on, is caught, misses the sweet spot or
 * falls out. PingPongGame holds the ball, paddle and hit counts, and after startRound it calls
 * step from a one-shot 16 ms timer that re-arms itself. completeGame ends the session with a
 * score. The field widget reports its size through syncFieldSize, turns presses and drags into
 * movePaddle and repaints on fieldChanged, while the screen switches between the start card and
 * the field.
 */
#include "screens/games/ping_pong_game_screen.h"

#include "core/haptics.h"
#include "l10n/app_i18n.h"
#include "screens/games/game_levels.h"
#include "theme/app_palettes.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/kit_blocks.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

constexpr int kFieldMinHeight = Space::steps(60);

} // namespace

// --- model

const PingPongGame::LevelSpec& PingPongGame::levelSpec(int level)
{
    // Each entry is paddle width, hit goal and speed factor. For example, level index 0 has a
    // 110-wide paddle, 8 hits and speed 1.00, and index 7 has a 60-wide paddle, 18 hits and speed
    // 1.70.
    static const LevelSpec specs[GameLevels::kLevelCount] = {{110, 8, 1.00}, {104, 9, 1.08}, {98, 10, 1.16},
        {92, 11, 1.24}, {84, 13, 1.34}, {76, 14, 1.46}, {68, 16, 1.58}, {60, 18, 1.70}};
    return specs[GameLevels::clampGameLevel(level)];
}

qreal PingPongGame::ballRadius(int level)
{
    // The radius shrinks by 0.35 per level and never drops below 8: index 0 gives 12, and index 7
    // gives 9.55.
    return std::max(8.0, 12.0 - 0.35 * GameLevels::clampGameLevel(level));
}

qreal PingPongGame::growthPerHit(int level)
{
    // This factor scales both velocity components on every catch, so the speed compounds. At index
    // 0 (1.015), eight catches raise a straight vertical speed of 4.2 to about 4.73.
    return 1.015 + 0.004 * GameLevels::clampGameLevel(level);
}

bool PingPongGame::sweetSpotRule(int level)
{
    // The level is zero-based and is not clamped here, so the rule holds for indices 6 and 7.
    return level > 5;
}

QPointF PingPongGame::initialVelocity(int level)
{
    const qreal s = levelSpec(level).speedFactor;
    // The speed is in pixels per tick, and positive y points down, so the ball starts moving down
    // and to the right. Index 0 gives (3.4, 4.2) and index 7 gives (5.78, 7.14).
    return {3.4 * s, 4.2 * s};
}

qint64 PingPongGame::score(int hits, int level)
{
    // For example, 8 hits at level index 0 score 8×45 + 0 + 40 = 400.
    return qint64(hits) * 45 + qint64(level) * 40 + 40;
}

qreal PingPongGame::clampInto(qreal value, qreal low, qreal high)
{
    // If the paddle is wider than the field, the range is inverted. For example, with a width of
    // 100 and a paddle of 110, low is 55 and high is 45, which gives 50.
    if (high < low) return (low + high) / 2;
    return std::clamp(value, low, high);
}

PingPongGame::Step PingPongGame::step(QPointF position, QPointF velocity, qreal paddleX, QSizeF field, int level)
{
    const qreal r = ballRadius(level);
    const qreal w = levelSpec(level).paddleWidth;
    const qreal width = field.width();
    const qreal height = field.height();
    QPointF v = velocity;
    QPointF next = position + v;
    // When a side wall would be passed, x is reflected and the step is taken again from the old
    // position, so the ball never ends up beyond the wall.
    if (next.x() <= r || next.x() >= width - r) {
        v.setX(-v.x());
        next = position + v;
    }
    if (next.y() <= r) {
        v.setY(-v.y());
        next = position + v;
    }
    // The left edge is clamped for the catch test, but the deflection below measures from the
    // unclamped paddleX.
    const qreal paddleLeft = clampInto(paddleX - w / 2, 0, width - w);
    const qreal paddleTop = height - kPaddleBottomGap - kPaddleHeight;
    if (v.y() > 0) {
        const qreal bottom = next.y() + r;
        // A ball is caught only while falling and only when its bottom lies within kCatchBand of
        // the paddle top. With a field height of 500, paddleTop is 500 − 28 − 12 = 460, so the
        // bottom must be in [460, 476].
        const bool inBand = paddleTop <= bottom && bottom <= paddleTop + kCatchBand;
        const bool overPaddle = paddleLeft <= next.x() && next.x() <= paddleLeft + w;
        if (inBand && overPaddle) {
            // f is the hit offset from the paddle centre in half-widths. With w = 110, paddleX =
            // 200 and next.x = 240, f = 40/55 ≈ 0.727, which exceeds 0.72 and is a sweet-spot miss
            // at indices 6 and 7.
            const qreal f = std::clamp((next.x() - paddleX) / (w / 2), -1.0, 1.0);
            if (sweetSpotRule(level) && std::abs(f) > kSweetSpotLimit)
                return {StepOutcome::SweetSpotMiss, position, velocity};
            const qreal g = growthPerHit(level);
            // The ball is set one pixel above the paddle. Its horizontal speed now depends only on
            // where it hit, and its vertical speed is forced upward. For example, f = 0.5 at index
            // 0 gives a horizontal speed of 0.5 × 4.8 × 1.015 ≈ 2.44.
            return {StepOutcome::Caught, QPointF(next.x(), paddleTop - r - 1),
                QPointF(f * kDeflection * g, -std::abs(v.y()) * g)};
        }
    }
    // A ball that has passed the catch band keeps moving until its top edge is below the field,
    // and only then is it reported missed.
    if (next.y() - r > height) return {StepOutcome::Missed, position, velocity};
    return {StepOutcome::Moved, next, v};
}

PingPongGame::PingPongGame(QString entrySurface, QObject* parent)
    : GameSession(QStringLiteral("ping_pong"), std::move(entrySurface), parent)
{}

// The tick is cancelled first, so a pending timer cannot step the freshly reset ball.
void PingPongGame::resetGame(int level, ResetCause cause)
{
    Q_UNUSED(cause);
    m_tick.cancel();
    beginGame(level);
    const int active = activeLevel();
    m_hits = 0;
    m_hitTarget = levelSpec(active).hitGoal;
    m_finalHits = 0;
    m_finalHitTarget = m_hitTarget;
    m_completed = false;
    m_succeeded = false;
    m_awaitingStart = true;
    m_ballVelocity = initialVelocity(active);
    // Placeholder positions are used until the field has been laid out, and syncFieldSize replaces
    // them on the first measurement.
    if (m_fieldSize.isEmpty()) {
        m_ballPosition = kPlaceholderBall;
        m_paddleX = kPlaceholderPaddleX;
    } else {
        m_ballPosition = QPointF(m_fieldSize.width() / 2, 0.36 * m_fieldSize.height());
        m_paddleX = m_fieldSize.width() / 2;
    }
    emit changed();
}

void PingPongGame::startRound()
{
    // Repeated taps, or a tap after the end, do not start a second ticker.
    if (m_completed || !m_awaitingStart) return;
    m_awaitingStart = false;
    emit changed();
    startTicking();
}

void PingPongGame::startTicking()
{
    // Re-arming the one-shot timer inside its own callback yields a steady 16 ms repeat.
    m_tick.start(kFrameTickMs, [this]() {
        // Re-armed first: the tick may end the game, which cancels it again.
        startTicking();
        tick();
    });
}

void PingPongGame::syncFieldSize(QSizeF size)
{
    // Empty sizes, such as those of a hidden or not yet laid out field, are ignored.
    if (size.width() <= 0 || size.height() <= 0) return;
    // Differences of half a pixel or less do not count as a real resize.
    const bool changed = !m_fieldMeasured || std::abs(size.width() - m_fieldSize.width()) > 0.5
        || std::abs(size.height() - m_fieldSize.height()) > 0.5;
    m_fieldSize = size;
    const qreal r = radius();
    const qreal w = paddleWidth();
    m_paddleX = clampInto(m_paddleX, w / 2, std::max(w / 2, size.width() - w / 2));
    m_ballPosition.setX(clampInto(m_ballPosition.x(), r, size.width() - r));
    // The ball's height is clamped only on a real size change, and it is kept kBallFloorGap above
    // the bottom.
    if (changed) m_ballPosition.setY(clampInto(m_ballPosition.y(), r, size.height() - r - kBallFloorGap));
    // An unchanged size after the first measurement keeps the clamped positions as they are. The
    // first measurement or a real change re-centres the ball and paddle only before any hit and
    // while the game is still running.
    if (m_fieldMeasured && !changed) return;
    m_fieldMeasured = true;
    if (m_hits == 0 && !m_completed) {
        m_ballPosition = QPointF(size.width() / 2, 0.36 * size.height());
        m_paddleX = size.width() / 2;
    }
}

void PingPongGame::movePaddle(qreal x)
{
    // Pointer input is ignored before the field is measured and after the game has ended.
    if (m_fieldSize.isEmpty() || m_completed) return;
    const qreal w = paddleWidth();
    m_paddleX = clampInto(x, w / 2, m_fieldSize.width() - w / 2);
    emit fieldChanged();
}

void PingPongGame::tick()
{
    if (m_completed || m_fieldSize.isEmpty()) return;
    const Step s = step(m_ballPosition, m_ballVelocity, m_paddleX, m_fieldSize, activeLevel());
    switch (s.outcome) {
    case StepOutcome::SweetSpotMiss:
        completeGame(QStringLiteral("missed_sweet_spot"), false);
        return;
    case StepOutcome::Missed:
        completeGame(QStringLiteral("missed_paddle"), false);
        return;
    case StepOutcome::Caught:
        m_ballPosition = s.position;
        m_ballVelocity = s.velocity;
        ++m_hits;
        // The field repaints before the game completes, so the final catch is drawn.
        if (m_hits >= m_hitTarget) {
            emit fieldChanged();
            completeGame(QStringLiteral("hit_target_reached"), true);
            return;
        }
        emit playChanged();
        emit fieldChanged();
        return;
    case StepOutcome::Moved:
        m_ballPosition = s.position;
        m_ballVelocity = s.velocity;
        emit fieldChanged();
        return;
    }
}

void PingPongGame::onResumed()
{
    // The ticker restarts only mid-round with the timer stopped. A game that is waiting for start
    // or finished stays idle.
    if (m_completed || m_awaitingStart || m_tick.isActive()) return;
    startTicking();
}

void PingPongGame::onBackgrounded()
{
    // The ball freezes while the app is in the background, and onResumed starts it again.
    if (m_completed) return;
    m_tick.cancel();
}

void PingPongGame::completeGame(const QString& reason, bool success)
{
    // The game can end only once, so a second call cannot report again.
    if (m_completed) return;
    m_tick.cancel();
    m_completed = true;
    m_succeeded = success;
    // Copies of the hits and target are kept for the finished view.
    m_finalHits = m_hits;
    m_finalHitTarget = m_hitTarget;
    emit changed();
    finishGame(reason, success, score(m_hits, activeLevel()), {{QStringLiteral("hits"), m_hits}});
}

// --- view

// The play field: a rounded panel with the ball and the paddle. Taps and drags anywhere on it move the
// paddle to the pointer. Field coordinates are the panel's own, left to right in every text direction.
class PingPongField : public QWidget {
public:
    PingPongField(PingPongGame* game, QWidget* parent) : QWidget(parent), m_game(game)
    {
        setObjectName(QStringLiteral("pingPongField"));
        setMinimumHeight(kFieldMinHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // Each layout change is passed on, so the model can clamp the ball and paddle to the new
        // size.
        m_game->syncFieldSize(QSizeF(size()));
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton) return;
        // Only x matters, because the paddle jumps under the pointer horizontally.
        m_game->movePaddle(event->position().x());
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Movement moves the paddle only while the left button is held, which makes this a drag.
        if (event->buttons() & Qt::LeftButton) m_game->movePaddle(event->position().x());
    }

    void paintEvent(QPaintEvent*) override
    {
        const AppColorScheme& s = AppTheme::current().colorScheme;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the 1 px border on pixel centres.
        const QRectF panel = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(AppSurfacePalette::subtleBorder(), 1));
        p.setBrush(AppSurfacePalette::subtleFill());
        p.drawRoundedRect(panel, Space::lg, Space::lg);
        const qreal w = m_game->paddleWidth();
        // The paddle is drawn at the model's paddleX, which movePaddle and syncFieldSize keep
        // within the field.
        const QRectF paddle(m_game->paddleX() - w / 2,
            height() - PingPongGame::kPaddleBottomGap - PingPongGame::kPaddleHeight, w, PingPongGame::kPaddleHeight);
        p.setPen(Qt::NoPen);
        p.setBrush(s.onSurface);
        p.drawRoundedRect(paddle, PingPongGame::kPaddleHeight / 2, PingPongGame::kPaddleHeight / 2);
        const qreal r = m_game->radius();
        p.setBrush(s.primary);
        p.drawEllipse(m_game->ballPosition(), r, r);
    }

private:
    PingPongGame* m_game;
};

PingPongGameScreen::PingPongGameScreen(QString entrySurface, QWidget* parent)
    : GameScreen(new PingPongGame(std::move(entrySurface)), parent)
{
    setObjectName(QStringLiteral("pingPongGameScreen"));
    // This cast holds because the constructor hands a PingPongGame to GameScreen.
    m_game = static_cast<PingPongGame*>(session());
    QWidget* host = playView();
    m_progress = AppText::label(QString(), TextStyle::TitleMedium, host, 1.0, QFont::Bold);
    m_progress->setObjectName(QStringLiteral("pingPongProgress"));
    playArea()->addWidget(m_progress);

    m_card = new AppCard(host, Space::xl, Space::lg);
    m_card->setObjectName(QStringLiteral("pingPongStartCard"));
    m_card->useSubtleSurface();
    m_card->column()->setSpacing(Space::sm);
    m_card->column()->addWidget(
        new IconView(QStringLiteral("sports_tennis"), Space::steps(10), m_card), 0, Qt::AlignHCenter);
    m_cardTitle = AppText::label(QString(), TextStyle::TitleMedium, m_card, 1.0, QFont::Bold);
    m_cardTitle->setWordWrap(true);
    m_cardTitle->setAlignment(Qt::AlignHCenter);
    m_card->column()->addWidget(m_cardTitle);
    m_cardLevel = AppText::label(QString(), TextStyle::BodyMedium, m_card, 0.72);
    m_cardLevel->setWordWrap(true);
    m_cardLevel->setAlignment(Qt::AlignHCenter);
    m_card->column()->addWidget(m_cardLevel);
    m_card->column()->addSpacing(Space::sm);
    m_start = new QPushButton(m_card);
    m_start->setObjectName(QStringLiteral("pingPongStartRound"));
    m_start->setProperty("outlined", true);
    m_start->setCursor(Qt::PointingHandCursor);
    m_start->setMinimumHeight(Space::steps(12));
    AppText::apply(m_start, TextStyle::LabelLarge, QFont::Bold);
    m_card->column()->addWidget(m_start);
    playArea()->addWidget(m_card);
    connect(m_start, &QPushButton::clicked, this, [this]() {
        Haptics::emitTapHaptic();
        m_game->startRound();
    });

    m_field = new PingPongField(m_game, host);
    playArea()->addWidget(m_field, 1);
    // Takes the height the hidden field leaves while the start card shows.
    playArea()->addStretch(0);
    // Ball and paddle moves repaint only the field, not the whole screen.
    connect(m_game, &PingPongGame::fieldChanged, m_field, qOverload<>(&QWidget::update));

    m_resultLine = AppText::label(QString(), TextStyle::HeadlineSmall, resultView(), 1.0, QFont::Bold);
    m_resultLine->setAlignment(Qt::AlignHCenter);
    resultArea()->addWidget(m_resultLine);
    start();
}

GameScreen::Texts PingPongGameScreen::texts() const
{
    return {t("game_ping_pong_title"), t("game_ping_pong_title"), QString()};
}

void PingPongGameScreen::renderGame()
{
    const PingPongGame& g = *m_game;
    m_progress->setText(QStringLiteral("%1 / %2").arg(g.hits()).arg(g.hitTarget()));
    // The start card shows only before the first tap of an unfinished game. After the game ends,
    // the field stays visible.
    const bool waiting = g.awaitingStart() && !g.ended();
    m_card->setVisible(waiting);
    m_field->setVisible(!waiting);
    m_cardTitle->setText(t("game_ready_start_when_ready"));
    m_cardLevel->setText(AppI18n::tf(QStringLiteral("game_ready_level_starts_after_tap"),
        {{QStringLiteral("level"), QString::number(g.activeLevel() + 1)}}));
    m_start->setText(t("game_start_round"));
    // The result line reads the final hit values that completeGame copied.
    m_resultLine->setText(QStringLiteral("%1 / %2").arg(g.finalHits()).arg(g.finalHitTarget()));
    m_field->update();
}

QWidget* PingPongGameScreen::field() const
{
    return m_field;
}

QWidget* PingPongGameScreen::startCard() const
{
    return m_card;
}

QString PingPongGameScreen::progressText() const
{
    return m_progress->text();
}

QString PingPongGameScreen::resultLine() const
{
    return m_resultLine->text();
}

} // namespace ostrel
