/*
 * Builds the game page: a stats header, a scrolling row of level chips, a play area for the board,
 * and a result view with rewards and a level-change banner, plus a step-by-step tutorial sheet.
 * GameScreen owns a GameSession and redraws from its changed, countdownTicked and playChanged
 * signals; render() switches between the play and result views, passes the levels to the selector
 * and refreshes the header. ClockTween drives the chip, scroll and banner animations with a
 * repeating timer that reports progress from 0 to 1. After the first frame of start() the tutorial
 * may open once by itself, and the session is held covered while it is open. When a level is
 * chosen or the clock starts, the page scrolls so the whole board is in view, and keeps doing so
 * until the person scrolls.
 */
#include "screens/games/game_frame.h"

#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/async.h"
#include "core/engine_binding.h"
#include "core/haptics.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "screens/games/game_levels.h"
#include "screens/games/game_session.h"
#include "theme/app_palettes.h"
#include "theme/app_theme.h"
#include "theme/theme_application.h"
#include "widgets/activation_press_guard.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/flow_layout.h"
#include "widgets/kit_blocks.h"
#include "widgets/modal_sheet.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"

#include <QEvent>
#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace ostrel {

namespace {

// Interval between tween frames: 16 ms gives about 62 ticks a second.
constexpr qint64 kFrameStepMs = 16;
constexpr qint64 kChipAnimationMs = 140;
constexpr qint64 kScrollAnimationMs = 260;
constexpr qint64 kBannerAnimationMs = 360;
// Alpha applied to the ink of a locked chip's icon and text.
constexpr qreal kLockedOpacity = 0.45;
// Natural chip width used by sizeHint, and also the scroll distance of one wheel notch in the
// selector's event filter.
constexpr int kChipWidth = Space::steps(22);
// "L8" beside the state icon, with their padding.
constexpr int kChipMinWidth = Space::steps(16);
constexpr int kChipHeight = Space::steps(15);
constexpr int kChipRadius = Space::md;
constexpr int kChipIcon = Space::lg;

QColor mix(const QColor& a, const QColor& b, qreal f)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * f, a.greenF() + (b.greenF() - a.greenF()) * f,
        a.blueF() + (b.blueF() - a.blueF()) * f, a.alphaF() + (b.alphaF() - a.alphaF()) * f);
}

// A missing key gives 0, and so does a value that QVariant cannot turn into a number.
qint64 intOf(const QVariantMap& map, const char* key)
{
    const QVariant value = map.value(QString::fromLatin1(key));
    return value.isValid() ? value.toLongLong() : 0;
}

// A missing key or a null value gives an empty string, which callers treat as "not present".
QString textOf(const QVariantMap& map, const char* key)
{
    const QVariant value = map.value(QString::fromLatin1(key));
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}

// A round badge holding a step number.
class StepNumber : public QWidget {
public:
    // A fixed square, so the ellipse painted in paintEvent is a circle.
    StepNumber(int number, QWidget* parent) : QWidget(parent), m_number(number)
    {
        setFixedSize(Space::steps(7), Space::steps(7));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppColorScheme& s = AppTheme::current().colorScheme;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::withAlpha(s.primary, 0.16));
        p.drawEllipse(rect());
        p.setPen(s.primary);
        p.setFont(AppText::font(TextStyle::LabelLarge, QFont::Bold));
        p.drawText(rect(), Qt::AlignCenter, QString::number(m_number));
    }

private:
    int m_number;
};

// A chip of the stats header: a small caption over a larger value.
QPair<AppLabel*, AppLabel*> statChip(QWidget* parent, FlowLayout* flow)
{
    // The returned caption and value labels are all the header keeps; setProgress rewrites their
    // text in the order the chips were made.
    auto* card = new AppCard(parent, Space::md, Space::md);
    card->useSubtleSurface();
    card->column()->setSpacing(Space::xs / 2);
    auto* caption = AppText::label(QString(), TextStyle::LabelMedium, card, 0.7);
    auto* value = AppText::label(QString(), TextStyle::TitleLarge, card, 1.0, QFont::Bold);
    card->column()->addWidget(caption);
    card->column()->addWidget(value);
    // Keeps each card from narrowing below this width, so the flow moves a card to the next line
    // rather than squeezing it.
    card->setMinimumWidth(Space::steps(28));
    flow->addWidget(card);
    return {caption, value};
}

} // namespace

// --- ClockTween

void ClockTween::start(qint64 durationMs, std::function<void(qreal)> step)
{
    // Progress 0 is reported at once, so the widget already shows the start state before the first
    // timer tick.
    m_step = std::move(step);
    // Clamped to 1 ms so tick never divides by zero; a duration of 0 reaches progress 1 on the
    // first tick.
    m_durationMs = std::max<qint64>(1, durationMs);
    m_startMs = Clock::instance().monotonicMs();
    m_step(0);
    m_timer.start(kFrameStepMs, [this]() { tick(); });
}

void ClockTween::stop()
{
    m_timer.cancel();
}

void ClockTween::tick()
{
    // Progress comes from elapsed monotonic time, not from the number of ticks, so late ticks skip
    // ahead. For example, 70 ms into a 140 ms chip tween gives 0.5. The clamp makes the last call
    // exactly 1.
    const qreal progress
        = std::clamp(qreal(Clock::instance().monotonicMs() - m_startMs) / qreal(m_durationMs), qreal(0), qreal(1));
    // The timer is re-armed before the step runs, so a step that calls stop() cancels the new
    // tick. Once progress reaches 1 the timer is not re-armed, which ends the tween.
    if (progress < 1) m_timer.start(kFrameStepMs, [this]() { tick(); });
    // The step may delete the owner; nothing of this object is touched after it.
    const auto step = m_step;
    step(progress);
}

// Rises fast and slows at the end: 1 − (1 − t)³, so t = 0.5 gives 0.875.
qreal ClockTween::easeOutCubic(qreal t)
{
    const qreal u = 1 - t;
    return 1 - u * u * u;
}

// Starts at 0 and ends at 1 but passes above 1 on the way, near 1.10 at t = 0.6. The banner uses
// this for a slight overshoot in its scale.
qreal ClockTween::easeOutBack(qreal t)
{
    constexpr qreal c1 = 1.70158;
    constexpr qreal c3 = c1 + 1;
    const qreal u = t - 1;
    return 1 + c3 * u * u * u + c1 * u * u;
}

// --- tutorial

namespace GameTutorial {

// Known game ids map to a key prefix and get three steps whose keys are prefix + "title_n" /
// "body_n". For example, "focus_tap" gives "game_tutorial_focus_title_1". Any other id gets one
// default step.
QList<GameTutorialStep> steps(const QString& gameId)
{
    static const QHash<QString, QString> prefixes{{"pattern_memory", "game_tutorial_pattern_"},
        {"focus_tap", "game_tutorial_focus_"}, {"quick_math", "game_tutorial_quick_math_"},
        {"ping_pong", "game_tutorial_ping_pong_"}, {"reaction_tap", "game_tutorial_reaction_"},
        {"odd_one_out", "game_tutorial_odd_"}, {"color_match", "game_tutorial_color_match_"},
        {"target_tap", "game_tutorial_target_tap_"}};
    const QString prefix = prefixes.value(gameId);
    if (prefix.isEmpty()) return {{t("game_tutorial_default_title"), t("game_tutorial_default_body")}};
    QList<GameTutorialStep> out;
    for (int n = 1; n <= 3; ++n)
        out.append({AppI18n::t(prefix + QStringLiteral("title_") + QString::number(n)),
            AppI18n::t(prefix + QStringLiteral("body_") + QString::number(n))});
    return out;
}

// A help button for the app bar. A click opens the tutorial sheet without waiting for it to close.
QToolButton* buildAction(QWidget* context, const QString& gameId, const QString& title)
{
    auto* button = new QToolButton(context);
    button->setObjectName(QStringLiteral("gameTutorialAction"));
    button->setAutoRaise(true);
    button->setFixedSize(Space::steps(12), Space::steps(12));
    button->setIconSize({Space::xl, Space::xl});
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(t("game_tutorial_title"));
    button->setIcon(AppIcons::icon(QStringLiteral("help_outline"), ThemeInks::appBar()));
    // Held weakly, so a click after the page is gone reaches show() with a null context, and
    // show() returns at once.
    QPointer<QWidget> target(context);
    QObject::connect(button, &QToolButton::clicked, button, [target, gameId, title]() {
        Haptics::emitTapHaptic();
        Async::runDetached(show(target, gameId, title));
    });
    return button;
}

// Builds the sheet body (heading, game title, one numbered row per step and a closing button) and
// awaits the bottom sheet until it closes. Returns without building anything when the context
// widget is gone.
QCoro::Task<> show(QPointer<QWidget> context, QString gameId, QString title)
{
    if (!context) co_return;
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("gameTutorialSheet"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(Space::xl, Space::xs, Space::xl, Space::xl);
    column->setSpacing(Space::xs);
    auto* heading = AppText::label(t("game_tutorial_title"), TextStyle::SheetHeading, body);
    heading->setWordWrap(true);
    column->addWidget(heading);
    auto* subtitle = AppText::label(title, TextStyle::BodyMedium, body, 0.72);
    subtitle->setWordWrap(true);
    column->addWidget(subtitle);
    column->addSpacing(Space::lg);
    const QList<GameTutorialStep> list = steps(gameId);
    // Step numbers shown to the person start at 1, while the list index starts at 0.
    for (qsizetype i = 0; i < list.size(); ++i) {
        auto* row = new QHBoxLayout();
        row->setSpacing(Space::md);
        row->addWidget(new StepNumber(static_cast<int>(i + 1), body), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(Space::xs / 2);
        auto* stepTitle = AppText::label(list[i].title, TextStyle::TitleSmall, body);
        stepTitle->setWordWrap(true);
        auto* stepBody = AppText::label(list[i].body, TextStyle::BodyMedium, body, 0.8);
        stepBody->setWordWrap(true);
        texts->addWidget(stepTitle);
        texts->addWidget(stepBody);
        row->addLayout(texts, 1);
        column->addLayout(row);
        // Spacing goes only between rows; the last row gets the larger Space::xl gap added after
        // the loop.
        if (i + 1 < list.size()) column->addSpacing(Space::md);
    }
    column->addSpacing(Space::xl);
    auto* gotIt = new QPushButton(t("got_it"), body);
    gotIt->setObjectName(QStringLiteral("gameTutorialGotIt"));
    gotIt->setProperty("outlined", true);
    gotIt->setCursor(Qt::PointingHandCursor);
    AppText::apply(gotIt, TextStyle::LabelLarge);
    // Tied to the button itself, so the connection ends with the sheet. closeFrom is handed the
    // button, the widget inside the overlay.
    QObject::connect(gotIt, &QPushButton::clicked, gotIt, [gotIt]() {
        Haptics::emitTapHaptic();
        ModalOverlay::closeFrom(gotIt);
    });
    column->addWidget(gotIt);
    BottomSheet::Options options;
    options.scrollControlled = true;
    // Polished first: the sheet sizes itself to the content's styled buttons.
    body->ensurePolished();
    co_await BottomSheet::show(context, body, options);
}

// Resolves true only when the sheet was actually opened. A stored "seen" flag, or a context that
// is already gone, gives false without showing anything.
QCoro::Task<bool> maybeAutoShow(QPointer<QWidget> context, QString gameId, QString title, std::function<void()> opening)
{
    const QString key = Prefs::gameTutorialSeenKey(gameId);
    PreferenceStore* store = co_await AppPreferences::instance();
    // A key that was never stored counts as not seen.
    if (store->getBool(key).value_or(false) || !context) co_return false;
    // Stored before the sheet opens: however the sheet is closed, it counts as seen.
    co_await AppPreferences::setBool(key, true);
    // Checked again because the preference write was awaited, and the widget may have been deleted
    // in the meantime.
    if (!context) co_return false;
    // Runs only when the sheet is about to open, so the caller can pause its round exactly for the
    // sheet's lifetime.
    if (opening) opening();
    co_await show(context, gameId, title);
    co_return true;
}

} // namespace GameTutorial

// --- level chips and selector

GameLevelChip::GameLevelChip(int level, QWidget* parent) : QAbstractButton(parent), m_level(level)
{
    // One object name per level, for example "gameLevelChip3" for level 3.
    setObjectName(QStringLiteral("gameLevelChip%1").arg(level));
    setCursor(Qt::PointingHandCursor);
    // Strong focus lets the chips be reached by keyboard; paintEvent draws the focus ring when
    // focusVisible reports it.
    setFocusPolicy(Qt::StrongFocus);
    // Narrower than their natural width when that lets the row show all eight, never below their name.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void GameLevelChip::setState(bool selected, bool unlocked)
{
    // Computed before m_selected is overwritten below, so it compares the old selection with the
    // new one.
    const bool selectionChanged = selected != m_selected;
    m_unlocked = unlocked;
    m_selected = selected;
    setCursor(unlocked ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Set on every call, so the tooltip follows a change of language whenever the selector
    // refreshes the chips.
    setToolTip(GameLevels::gameLevelLabel(m_level));
    // With no change of selection, or a hidden chip, the mix jumps straight to 0 or 1. Any tween
    // still running is stopped so it cannot overwrite that value later.
    if (!selectionChanged || !isVisible()) {
        m_tween.stop();
        m_selectedMix = selected ? 1 : 0;
        update();
        return;
    }
    // The tween starts from the current mix, not from 0 or 1, so a reversal mid-animation
    // continues smoothly. For example, deselecting at 0.4 runs from 0.4 down to 0.
    const qreal from = m_selectedMix;
    const qreal to = selected ? 1 : 0;
    m_tween.start(kChipAnimationMs, [this, from, to](qreal p) {
        m_selectedMix = from + (to - from) * p;
        update();
    });
}

// Width of the translated level name in the same LabelMedium font that paintEvent uses for the
// bottom line.
int GameLevelChip::nameWidth() const
{
    return QFontMetrics(AppText::font(TextStyle::LabelMedium))
        .horizontalAdvance(AppI18n::t(GameLevels::levelNameKey(m_level)));
}

QSize GameLevelChip::sizeHint() const
{
    // The wider of kChipWidth and the name plus Space::md padding on each side.
    return {std::max(kChipWidth, nameWidth() + 2 * Space::md), kChipHeight};
}

QSize GameLevelChip::minimumSizeHint() const
{
    // The narrowest a chip may shrink: its name plus Space::sm on each side, which matches the
    // inset of the bottom text rectangle in paintEvent.
    return {std::max(kChipMinWidth, nameWidth() + 2 * Space::sm), kChipHeight};
}

void GameLevelChip::changeEvent(QEvent* event)
{
    // Both a new language and a new font change nameWidth, so the layout is asked for fresh size
    // hints.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::FontChange) updateGeometry();
    QAbstractButton::changeEvent(event);
}

void GameLevelChip::paintEvent(QPaintEvent*)
{
    const AppTheme& theme = AppTheme::current();
    const AppColorScheme& s = theme.colorScheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A half-pixel inset puts the 1-pixel border on pixel centres, so it is not clipped at the
    // widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QColor restFill = m_unlocked ? AppSurfacePalette::subtleFillStrong() : AppSurfacePalette::subtleFill();
    const QColor restBorder = AppSurfacePalette::subtleBorder();
    // Fill and border move toward primary with m_selectedMix: 0 is the resting look and 1 is fully
    // primary.
    const QColor fill = mix(restFill, s.primary, m_selectedMix);
    const QColor border = mix(restBorder, s.primary, m_selectedMix);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(box, kChipRadius, kChipRadius);

    // Ink switches at a mix of 0.5, halfway through the tween, when the fill is already half
    // primary.
    const QColor ink = m_selectedMix > 0.5 ? s.onPrimary
        : m_unlocked                       ? s.onSurface
                                           : AppTheme::withAlpha(s.onSurface, kLockedOpacity);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QString icon = m_unlocked ? QStringLiteral("check_circle") : QStringLiteral("lock");
    // The state icon sits in the trailing corner: at the right in left-to-right layouts and at the
    // left in right-to-left ones.
    const QRect iconRect(rtl ? Space::sm : width() - Space::sm - kChipIcon, Space::sm, kChipIcon, kChipIcon);
    p.drawPixmap(iconRect, AppIcons::pixmap(icon, kChipIcon, ink, rtl, devicePixelRatioF()));

    p.setPen(ink);
    p.setFont(AppText::font(TextStyle::TitleMedium, QFont::Bold));
    const QRect top(Space::md, Space::sm, width() - 2 * Space::md, height() / 2 - Space::xs);
    // Levels are shown counting from 1, so level 0 is drawn as "L1".
    p.drawText(top, (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, QStringLiteral("L%1").arg(m_level + 1));
    p.setFont(AppText::font(TextStyle::LabelMedium));
    const QRect bottom(Space::sm, height() / 2, width() - 2 * Space::sm, height() / 2 - Space::sm);
    p.drawText(bottom, (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
        AppI18n::t(GameLevels::levelNameKey(m_level)));
    // The focus ring is drawn one pixel inside the border, so both stay visible.
    if (focusVisible(this)) {
        p.setPen(QPen(s.primary, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), kChipRadius, kChipRadius);
    }
}

// A caption above a horizontally scrolling strip holding one chip per level. Clicks on unlocked
// chips come out as levelSelected.
GameLevelSelector::GameLevelSelector(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("gameLevelSelector"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new AppCard(this, Space::md, Space::lg);
    card->useSubtleSurface();
    card->column()->setSpacing(Space::sm);
    m_caption = AppText::label(QString(), TextStyle::SectionHeading, card, 0.7);
    card->column()->addWidget(m_caption);
    m_scroll = new QScrollArea(card);
    m_scroll->setObjectName(QStringLiteral("gameLevelRow"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Chips beyond the row's width can be reached with the bar, the wheel or a drag along the row.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip takes the row's width when its chips fit in it, else their least width with a bar.
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    m_scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // Created without a parent; setWidget below hands it to the scroll area.
    auto* strip = new QWidget();
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(Space::sm);
    for (int level = 0; level < GameLevels::kLevelCount; ++level) {
        auto* chip = new GameLevelChip(level, strip);
        m_chips << chip;
        row->addWidget(chip);
        connect(chip, &QAbstractButton::clicked, this, [this, chip]() {
            // A locked chip's click gives no haptic and no signal.
            if (chip->isLocked()) return;
            Haptics::emitTapHaptic();
            emit levelSelected(chip->level());
        });
    }
    m_scroll->setWidget(strip);
    // Room for the bar under the chips whether or not it is needed: the row does not jump when it comes.
    m_scroll->setFixedHeight(kChipHeight + ThemeApplication::kScrollBarWidth);
    // Filters the viewport and every chip, because mouse presses land on the chips, and dragging
    // has to work wherever it starts.
    m_scroll->viewport()->installEventFilter(this);
    for (GameLevelChip* chip : m_chips) chip->installEventFilter(this);
    card->column()->addWidget(m_scroll);
    outer->addWidget(card);
    // Sets the caption text for the first time.
    retranslate();
    // The first scroll waits for the first frame, when the row has its size.
    QPointer<GameLevelSelector> self(this);
    EngineBinding::addPostFrameCallback([self]() {
        if (self) self->scrollToSelected();
    });
}

bool GameLevelSelector::eventFilter(QObject* watched, QEvent* event)
{
    QScrollBar* bar = m_scroll->horizontalScrollBar();
    switch (event->type()) {
    case QEvent::Resize:
        // A row that comes to need its bar (a narrower window, longer names) keeps the selected chip in view.
        if (watched == m_scroll->viewport()) scrollToSelected();
        // Resize is only observed here; returning false lets the viewport handle it as usual.
        return false;
    case QEvent::Wheel: {
        // The row scrolls sideways only: an upright wheel moves it too.
        const QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
        // Uses whichever axis moved more, so sideways trackpad swipes use x and ordinary wheels
        // use y.
        const int steps = qAbs(delta.x()) > qAbs(delta.y()) ? delta.x() : delta.y();
        // With nothing to scroll, or no delta, the event is not taken, so the page can still
        // scroll vertically over the row.
        if (bar->maximum() <= 0 || steps == 0) return false;
        // A running auto-scroll is stopped; otherwise its next frame would overwrite the person's
        // scroll.
        m_scrollTween.stop();
        const int direction = layoutDirection() == Qt::RightToLeft ? -1 : 1;
        // 120 units of angle delta (one wheel notch) move the row by one chip width. One notch
        // down (−120) in a left-to-right layout raises the value by kChipWidth; right-to-left
        // layouts reverse the direction.
        bar->setValue(bar->value() - direction * steps * kChipWidth / 120);
        return true;
    }
    // The start point and bar value are recorded, but the press is passed on, so the chip still
    // goes down and can be clicked.
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        m_dragStartX = mouse->globalPosition().x();
        m_dragStartValue = bar->value();
        m_dragging = false;
        return false;
    }
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A negative m_dragStartX means no press was recorded since the last release.
        if (!(mouse->buttons() & Qt::LeftButton) || m_dragStartX < 0 || bar->maximum() <= 0) return false;
        const qreal dx = mouse->globalPosition().x() - m_dragStartX;
        // Moves shorter than the platform drag distance leave the gesture a click.
        if (!m_dragging && qAbs(dx) < QApplication::startDragDistance()) return false;
        if (!m_dragging) {
            m_dragging = true;
            m_scrollTween.stop();
            // A drag along the row is no choice of the chip it started on.
            if (auto* chip = qobject_cast<QAbstractButton*>(watched)) chip->setDown(false);
        }
        const int direction = layoutDirection() == Qt::RightToLeft ? -1 : 1;
        // The row follows the pointer. Dragging 30 pixels right in a left-to-right layout lowers
        // the value by 30, so the content moves with the finger.
        bar->setValue(m_dragStartValue - direction * qRound(dx));
        return true;
    }
    case QEvent::MouseButtonRelease: {
        // A release that ends a drag is consumed, so the chip under it emits no clicked signal. A
        // plain click's release passes through.
        const bool dragged = m_dragging;
        m_dragging = false;
        m_dragStartX = -1;
        if (dragged) {
            if (auto* chip = qobject_cast<QAbstractButton*>(watched)) chip->setDown(false);
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

void GameLevelSelector::retranslate()
{
    m_caption->setText(t("game_levels_title"));
    // New translations change name widths, so each chip's size hint is refreshed.
    for (GameLevelChip* chip : m_chips) chip->updateGeometry();
}

void GameLevelSelector::setLevels(int activeLevel, int maxUnlockedLevel)
{
    // An unchanged pair returns early, so chip tweens are not restarted and the row does not
    // scroll again.
    if (activeLevel == m_active && maxUnlockedLevel == m_maxUnlocked) return;
    m_active = activeLevel;
    m_maxUnlocked = maxUnlockedLevel;
    // Every chip up to and including maxUnlockedLevel is unlocked. For example, 2 unlocks L1 to
    // L3.
    for (GameLevelChip* chip : m_chips) chip->setState(chip->level() == activeLevel, chip->level() <= maxUnlockedLevel);
    QPointer<GameLevelSelector> self(this);
    // Scrolls after the next frame, when the chips have their geometry for the new state.
    EngineBinding::addPostFrameCallback([self]() {
        if (self) self->scrollToSelected();
    });
}

void GameLevelSelector::scrollToSelected()
{
    // QList::value returns null for an index outside the list, and the check below then returns.
    GameLevelChip* chip = m_chips.value(m_active);
    QScrollBar* bar = m_scroll->horizontalScrollBar();
    // Returns until layout has given the chip and the viewport real sizes.
    if (!chip || !chip->isVisible() || chip->width() <= 0 || m_scroll->viewport()->width() <= 0) return;
    const int centre = chip->geometry().center().x();
    const int viewport = m_scroll->viewport()->width();
    // Centres the chip in the viewport. A chip centred at 500 in a 300-wide viewport asks for 350,
    // clamped to the bar's range.
    const int logical = std::clamp(centre - viewport / 2, 0, bar->maximum());
    // In right-to-left layouts the bar's value counts from the other end.
    const int target = layoutDirection() == Qt::RightToLeft ? bar->maximum() - logical : logical;
    const int from = bar->value();
    if (from == target) return;
    // The tween can outlive the bar, so each frame checks the guard first.
    QPointer<QScrollBar> guard(bar);
    m_scrollTween.start(kScrollAnimationMs, [guard, from, target](qreal p) {
        if (guard) guard->setValue(from + qRound((target - from) * ClockTween::easeOutCubic(p)));
    });
}

// --- stats header

GameStatsHeader::GameStatsHeader(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("gameStatsHeader"));
    auto* flow = new FlowLayout(this, Space::sm, Space::sm);
    flow->setContentsMargins(0, 0, 0, 0);
    // Three chips in a fixed order: high score, stars, points.
    for (int i = 0; i < 3; ++i) m_chips << statChip(this, flow);
    // Starts hidden until the first progress arrives.
    clear();
}

void GameStatsHeader::setProgress(const QVariantMap& progress)
{
    // Captions and keys are paired by index with the three chips. Captions are set here too, so a
    // refresh after a language change relabels them.
    const char* const captions[] = {"game_high_score", "game_stars", "game_points"};
    const char* const keys[] = {"high_score", "total_stars", "total_points"};
    for (int i = 0; i < 3; ++i) {
        m_chips[i].first->setText(t(captions[i]));
        // A key missing from the progress map shows 0.
        m_chips[i].second->setText(QString::number(intOf(progress, keys[i])));
    }
    m_filled = true;
    show();
}

void GameStatsHeader::clear()
{
    m_filled = false;
    hide();
}

// Empty while the header is cleared, which callers can tell apart from a header showing zeros.
QStringList GameStatsHeader::values() const
{
    QStringList out;
    if (!m_filled) return out;
    for (const auto& chip : m_chips) out << chip.second->text();
    return out;
}

// The palette is taken from the parent (or the label) on each call. A label that turned red at 10
// seconds or fewer goes back once the value is above 10.
void applyCountdownColor(QLabel* label, int remainingSeconds)
{
    const QWidget* parent = label->parentWidget();
    QPalette p = parent ? parent->palette() : label->palette();
    if (remainingSeconds <= 10) p.setColor(QPalette::WindowText, AppTheme::current().colorScheme.error);
    // Only a changed palette is set, avoiding a palette change on every countdown tick.
    if (p != label->palette()) label->setPalette(p);
}

// "promoted" offers the next level; any other motion, or none, offers a restart.
QString resultPrimaryActionLabel(const QVariantMap& result)
{
    return textOf(result, "level_motion") == QLatin1String("promoted") ? t("game_play_next_level") : t("restart");
}

// --- level-motion banner

LevelMotionBanner::LevelMotionBanner(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("levelMotionBanner"));
    // Fixed vertical policy; the layout takes the height from heightForWidth.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void LevelMotionBanner::setMotion(const QString& label, const QString& motion)
{
    m_label = label;
    m_motion = motion;
    // The line's text changes, so the wrapped height may change.
    updateGeometry();
    // Every call restarts the entrance animation.
    m_tween.start(kBannerAnimationMs, [this](qreal p) {
        // Scale runs from 0.92 to 1, passing near 1.008 at p ≈ 0.6 through the easeOutBack
        // overshoot.
        m_scale = 0.92 + 0.08 * ClockTween::easeOutBack(p);
        update();
    });
}

QString LevelMotionBanner::title() const
{
    // Only "promoted" counts as a promotion; any other motion string reads as a drop.
    return m_motion == QLatin1String("promoted") ? QStringLiteral("Level unlocked") : QStringLiteral("Level adjusted");
}

QString LevelMotionBanner::line() const
{
    return m_motion == QLatin1String("promoted")
        ? QStringLiteral("You can now play ") + m_label + QLatin1Char('.')
        : QStringLiteral("Dropped back to ") + m_label + QStringLiteral(" to rebuild momentum.");
}

int LevelMotionBanner::heightForWidth(int width) const
{
    // Text width is the width minus the padding on both sides, the icon and the gap after it, the
    // same sum paintEvent uses. It is kept at least 1.
    const int textWidth = std::max(1, width - 2 * Space::md - Space::xl - Space::md);
    const QFontMetrics titleMetrics(AppText::font(TextStyle::TitleSmall, QFont::Bold));
    const QFontMetrics lineMetrics(AppText::font(TextStyle::BodyMedium));
    // A very tall rectangle lets boundingRect report the full wrapped height of the line.
    const int lineHeight = lineMetrics.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, line()).height();
    return 2 * Space::md + titleMetrics.height() + Space::xs + lineHeight;
}

QSize LevelMotionBanner::sizeHint() const
{
    return {Space::steps(80), heightForWidth(Space::steps(80))};
}

void LevelMotionBanner::paintEvent(QPaintEvent*)
{
    const AppColorScheme& s = AppTheme::current().colorScheme;
    const bool promoted = m_motion == QLatin1String("promoted");
    const QColor accent = promoted ? s.primary : s.error;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Opacity follows the scale but is held at 1 or less, so the overshoot stays opaque and the
    // start at 0.92 is slightly faded.
    p.setOpacity(std::clamp(m_scale, qreal(0), qreal(1)));
    const QPointF centre = QRectF(rect()).center();
    // Scales about the widget's centre, so the banner grows in place.
    p.translate(centre);
    p.scale(m_scale, m_scale);
    p.translate(-centre);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(AppTheme::withAlpha(accent, 0.4), 1));
    p.setBrush(AppTheme::withAlpha(accent, 0.12));
    p.drawRoundedRect(box, Space::md, Space::md);
    const int iconSize = Space::xl;
    const QRect iconRect(rtl ? width() - Space::md - iconSize : Space::md, Space::md, iconSize, iconSize);
    p.drawPixmap(iconRect,
        AppIcons::pixmap(promoted ? QStringLiteral("arrow_upward") : QStringLiteral("arrow_downward"), iconSize, accent,
            false, devicePixelRatioF()));
    // In right-to-left layouts the icon is on the right, so the text starts at the left margin.
    const int textLeft = rtl ? Space::md : Space::md + iconSize + Space::md;
    const int textWidth = width() - 2 * Space::md - iconSize - Space::md;
    const Qt::Alignment align = rtl ? Qt::AlignRight : Qt::AlignLeft;
    const QFont titleFont = AppText::font(TextStyle::TitleSmall, QFont::Bold);
    const QFontMetrics titleMetrics(titleFont);
    p.setPen(accent);
    p.setFont(titleFont);
    p.drawText(QRect(textLeft, Space::md, textWidth, titleMetrics.height()), align | Qt::AlignVCenter, title());
    p.setPen(s.onSurface);
    p.setFont(AppText::font(TextStyle::BodyMedium));
    p.drawText(QRect(textLeft, Space::md + titleMetrics.height() + Space::xs, textWidth, height()),
        align | Qt::AlignTop | Qt::TextWordWrap, line());
}

// --- result block

GameProgressBlock::GameProgressBlock(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("gameProgressBlock"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_card = new AppCard(this, Space::lg, Space::lg);
    m_card->useSubtleSurface();
    m_card->column()->setSpacing(Space::sm);
    m_banner = new LevelMotionBanner(m_card);
    m_card->column()->addWidget(m_banner);
    m_rewardsCaption = AppText::label(QStringLiteral("Win rewards"), TextStyle::SectionHeading, m_card, 0.7);
    m_card->column()->addWidget(m_rewardsCaption);
    m_chipsBox = new QWidget(m_card);
    m_chips = new FlowLayout(m_chipsBox, Space::sm, Space::sm);
    m_chips->setContentsMargins(0, 0, 0, 0);
    m_card->column()->addWidget(m_chipsBox);
    outer->addWidget(m_card);
    // Hidden until setResult finds a reward or a level motion.
    hide();
}

bool GameProgressBlock::hasRewards(const QVariantMap& result)
{
    // Any earned stars, earned points or new badge counts as a reward.
    return intOf(result, "stars_earned") > 0 || intOf(result, "points_earned") > 0
        || !result.value(QStringLiteral("new_badges")).toStringList().isEmpty();
}

bool GameProgressBlock::hasMotion(const QVariantMap& result)
{
    // A banner needs both the kind of motion and the level label it names.
    return !textOf(result, "level_motion").isEmpty() && !textOf(result, "level_motion_label").isEmpty();
}

void GameProgressBlock::setResult(const QVariantMap& result)
{
    // A repeated result is skipped only while the block shows something; an empty result is
    // applied again, which only hides the block again.
    if (result == m_result && !m_empty) return;
    m_result = result;
    const bool rewards = hasRewards(result);
    const bool motion = hasMotion(result);
    m_empty = !rewards && !motion;
    setVisible(!m_empty);
    if (m_empty) return;
    m_banner->setVisible(motion);
    if (motion) m_banner->setMotion(textOf(result, "level_motion_label"), textOf(result, "level_motion"));
    m_rewardsCaption->setVisible(rewards);
    m_chipsBox->setVisible(rewards);
    // The previous result's chips are removed; both the widget and its layout item are deleted.
    while (QLayoutItem* item = m_chips->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto addChip = [this](const QString& text, const QString& icon) {
        auto* pill = new Pill(text, icon, m_chipsBox);
        m_chips->addWidget(pill);
        // Shown now, so that the flow lays it out with the others in this pass.
        pill->show();
    };
    const qint64 stars = intOf(result, "stars_earned");
    const qint64 points = intOf(result, "points_earned");
    // Chips appear only for positive counts: stars, then points, then one per badge in list order.
    if (stars > 0)
        addChip(AppI18n::tf(
                    QStringLiteral("game_reward_stars_earned"), {{QStringLiteral("count"), QString::number(stars)}}),
            QStringLiteral("star"));
    if (points > 0)
        addChip(AppI18n::tf(
                    QStringLiteral("game_reward_points_earned"), {{QStringLiteral("count"), QString::number(points)}}),
            QStringLiteral("bolt"));
    for (const QString& badge : result.value(QStringLiteral("new_badges")).toStringList())
        addChip(badge, QStringLiteral("military_tech"));
    m_chips->invalidate();
}

// Collects the text of every label inside each chip, in the order the chips were added.
QStringList GameProgressBlock::rewardTexts() const
{
    QStringList out;
    for (int i = 0; i < m_chips->count(); ++i)
        if (auto* pill = m_chips->itemAt(i)->widget())
            for (QLabel* label : pill->findChildren<QLabel*>()) out << label->text();
    return out;
}

// --- the page

GameScreen::GameScreen(GameSession* session, QWidget* parent) : QWidget(parent), m_session(session)
{
    // Reparented to the screen, so the session is deleted with it.
    session->setParent(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new PageScaffold(QString(), this);
    column->addWidget(m_scaffold);

    auto* content = new QWidget();
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(Space::lg);
    m_header = new GameStatsHeader(content);
    body->addWidget(m_header);

    m_playView = new QWidget(content);
    m_playView->setObjectName(QStringLiteral("gamePlayView"));
    auto* play = new QVBoxLayout(m_playView);
    play->setContentsMargins(0, 0, 0, 0);
    play->setSpacing(Space::lg);
    m_selector = new GameLevelSelector(m_playView);
    play->addWidget(m_selector);
    // The board's layout. Its stretch of 1 lets it take the play view's spare height.
    m_playArea = new QVBoxLayout();
    m_playArea->setSpacing(Space::md);
    play->addLayout(m_playArea, 1);
    body->addWidget(m_playView, 1);
    // The click that only brings the window back is no move of the game (the level chips keep theirs).
    new ActivationPressGuard(m_playView, m_selector);
    // The play view is filtered so the page can follow the board as it is resized or re-laid out.
    m_playView->installEventFilter(this);

    m_resultView = new QWidget(content);
    m_resultView->setObjectName(QStringLiteral("gameResultView"));
    auto* result = new QVBoxLayout(m_resultView);
    result->setContentsMargins(0, 0, 0, 0);
    result->setSpacing(Space::md);
    m_resultIcon = new IconView(QStringLiteral("verified"), Space::steps(14), m_resultView);
    result->addWidget(m_resultIcon, 0, Qt::AlignHCenter);
    m_resultArea = new QVBoxLayout();
    m_resultArea->setSpacing(Space::sm);
    result->addLayout(m_resultArea);
    m_block = new GameProgressBlock(m_resultView);
    result->addWidget(m_block);
    m_primary = new QPushButton(m_resultView);
    m_primary->setObjectName(QStringLiteral("gamePrimaryAction"));
    m_primary->setCursor(Qt::PointingHandCursor);
    m_primary->setMinimumHeight(Space::steps(12));
    AppText::apply(m_primary, TextStyle::LabelLarge, QFont::Bold);
    result->addWidget(m_primary);
    m_back = new QPushButton(m_resultView);
    m_back->setObjectName(QStringLiteral("gameBackAction"));
    m_back->setProperty("outlined", true);
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setMinimumHeight(Space::steps(12));
    AppText::apply(m_back, TextStyle::LabelLarge);
    result->addWidget(m_back);
    result->addStretch(1);
    body->addWidget(m_resultView, 1);
    // Room under a short page, so that it can stop where the board starts (see bringBoardIntoView).
    m_runway = new QWidget(content);
    m_runway->setObjectName(QStringLiteral("gameBoardRunway"));
    // Starts at zero height and hidden; bringBoardIntoView grows it when the page is too short.
    m_runway->setFixedHeight(0);
    m_runway->hide();
    body->addWidget(m_runway);

    m_page = PageScaffold::scrollBody(content, QMargins(Space::lg, Space::lg, Space::lg, Space::xl), 760);
    // The person's own scrolling ends the board's following.
    m_page->viewport()->installEventFilter(this);
    m_page->verticalScrollBar()->installEventFilter(this);
    m_scaffold->setBody(m_page);

    // The runway is hidden first, so the new board is measured against the page without it before
    // the page scrolls.
    connect(m_selector, &GameLevelSelector::levelSelected, this, [this](int level) {
        m_session->chooseLevel(level);
        m_runway->hide();
        bringBoardIntoViewSoon();
    });
    connect(m_primary, &QPushButton::clicked, this, [this]() {
        if (buttonsBlocked()) return;
        Haptics::emitTapHaptic();
        m_session->playAgain();
    });
    connect(m_back, &QPushButton::clicked, this, [this]() {
        if (buttonsBlocked()) return;
        Haptics::emitTapHaptic();
        // Navigator::of may find none; the click then only gives the haptic.
        if (Navigator* nav = Navigator::of(this)) nav->pop();
    });
    connect(m_session, &GameSession::changed, this, [this]() { render(); });
    connect(m_session, &GameSession::countdownTicked, this, [this]() { renderCountdown(); });
    connect(m_session, &GameSession::playChanged, this, [this]() { renderGame(); });
    // A new language relabels the page and then redraws it fully.
    AppI18n::languageCode().listen(this, [this]() {
        retranslate();
        render();
    });
}

GameScreen::~GameScreen() = default;

// Sets the titles, adds a new tutorial action to the app bar, applies texts and colours, starts
// the session and renders. Each call builds another tutorial button.
void GameScreen::start()
{
    const Texts names = texts();
    m_scaffold->setTitle(names.appBarTitle);
    m_tutorialButton = GameTutorial::buildAction(this, m_session->gameId(), names.tutorialTitle);
    m_scaffold->addAction(m_tutorialButton);
    retranslate();
    applyThemeColors();
    m_session->startUp();
    render();
    QPointer<GameScreen> self(this);
    const QString gameId = m_session->gameId();
    const QString title = names.tutorialTitle;
    // Waits for the first frame, so the page is on screen before the tutorial can cover it.
    EngineBinding::addPostFrameCallback([self, gameId, title]() {
        if (self) Async::runDetached(showFirstTutorial(self, gameId, title));
    });
}

// The first opening's tutorial covers the board: the round waits for it to close.
QCoro::Task<> GameScreen::showFirstTutorial(QPointer<GameScreen> screen, QString gameId, QString title)
{
    // Named, not temporaries of the awaited call: g++ 12 can destroy those twice.
    const QPointer<GameSession> session(screen->m_session);
    const QPointer<QWidget> context(screen.data());
    // Covers the session only if the sheet really opens, since maybeAutoShow calls this just
    // before showing it.
    const std::function<void()> opening = [session]() {
        if (session) session->setCovered(true);
    };
    const bool shown = co_await GameTutorial::maybeAutoShow(context, gameId, title, opening);
    // Uncovered only when the sheet was shown. If the session is gone by then, nothing is touched.
    if (shown && session) session->setCovered(false);
}

void GameScreen::retranslate()
{
    const Texts names = texts();
    m_scaffold->setTitle(names.appBarTitle);
    if (m_tutorialButton) m_tutorialButton->setToolTip(t("game_tutorial_title"));
    m_selector->retranslate();
    // An empty back label gets the generic back label with an arrow, mirrored in right-to-left
    // layouts; a custom label gets no icon.
    if (names.backLabel.isEmpty()) {
        // A full-width button is not left with a lone arrow: it says what the back action says.
        m_back->setText(PageScaffold::backLabel());
        m_back->setIcon(
            AppIcons::icon(QStringLiteral("arrow_back"), ThemeInks::primary(), layoutDirection() == Qt::RightToLeft));
    } else {
        m_back->setText(names.backLabel);
        m_back->setIcon(QIcon());
    }
}

void GameScreen::changeEvent(QEvent* event)
{
    // Palette and direction changes rebuild the stylesheet and the mirrored icons.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LayoutDirectionChange) applyThemeColors();
    QWidget::changeEvent(event);
}

void GameScreen::applyThemeColors()
{
    {
        const AppColorScheme& s = AppTheme::current().colorScheme;
        // Arguments fill %1 to %7 in order: fill and text colour, radius Space::md, vertical
        // padding Space::sm, horizontal padding Space::lg, then the disabled fill and text at 12%
        // and 38% alpha of onSurface.
        m_primary->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; "
                                                "border-radius: %3px; padding: %4px %5px; } "
                                                "QPushButton:disabled { background-color: %6; color: %7; }")
                                     .arg(s.primary.name(QColor::HexArgb), s.onPrimary.name(QColor::HexArgb))
                                     .arg(Space::md)
                                     .arg(Space::sm)
                                     .arg(Space::lg)
                                     .arg(AppTheme::withAlpha(s.onSurface, 0.12).name(QColor::HexArgb),
                                         AppTheme::withAlpha(s.onSurface, 0.38).name(QColor::HexArgb)));
        if (m_tutorialButton)
            m_tutorialButton->setIcon(AppIcons::icon(QStringLiteral("help_outline"), ThemeInks::appBar()));
        if (texts().backLabel.isEmpty())
            m_back->setIcon(AppIcons::icon(
                QStringLiteral("arrow_back"), ThemeInks::primary(), layoutDirection() == Qt::RightToLeft));
        // Only a lost round's icon follows the primary colour here; a won round's icon uses the
        // success colour set in render.
        if (m_session->ended() && !m_session->succeeded()) m_resultIcon->setColor(s.primary);
    }
}

void GameScreen::refreshHeader()
{
    // A recorded result fills the header at once. Raising m_headerLoad makes any load still in
    // flight discard its answer.
    if (m_session->hasLastResult()) {
        ++m_headerLoad;
        m_header->setProgress(m_session->lastResult());
        return;
    }
    Async::runDetached(loadHeader(QPointer<GameScreen>(this), m_session->gameId()));
}

QCoro::Task<> GameScreen::loadHeader(QPointer<GameScreen> screen, QString gameId)
{
    if (!screen) co_return;
    // This load's token; the check after the await compares it with the latest one.
    const quint64 load = ++screen->m_headerLoad;
    QVariantMap progress;
    try {
        progress = co_await GameLevels::loadGameProgress(gameId);
    } catch (...) {
        AppLog::debug(QStringLiteral("Game progress not loaded: ") + AppLog::errorText(std::current_exception()));
        co_return;
    }
    // A newer build (or a recorded result) has taken over the header meanwhile.
    if (!screen || screen->m_headerLoad != load || screen->m_session->hasLastResult()) co_return;
    screen->m_header->setProgress(progress);
}

void GameScreen::render()
{
    const bool ended = m_session->ended();
    // An ended round no longer needs the runway under the board.
    if (ended) m_runway->hide();
    m_playView->setVisible(!ended);
    m_resultView->setVisible(ended);
    m_selector->setLevels(m_session->activeLevel(), m_session->maxUnlockedLevel());
    refreshHeader();
    // Only read when the round has ended, for the result block and the primary label.
    const QVariantMap& result = m_session->lastResult();
    if (ended) {
        const bool won = m_session->succeeded();
        m_resultIcon->setName(won ? QStringLiteral("verified") : QStringLiteral("refresh"));
        m_resultIcon->setColor(won ? AppStatusPalette::success() : AppTheme::current().colorScheme.primary);
        m_block->setResult(result);
        m_primary->setText(resultPrimaryActionLabel(result));
    }
    // Both result buttons and the app bar's back button are enabled again on each render.
    const bool blocked = buttonsBlocked();
    m_primary->setEnabled(!blocked);
    m_back->setEnabled(!blocked);
    m_scaffold->backButton()->setEnabled(!backBlocked());
    renderGame();
    renderCountdown();
    // A round is played without scrolling: when the person picks a level or the clock starts, the page
    // scrolls so that the whole board is in view (in the smallest window the header and the levels stand
    // above it). Later scrolling is the person's own.
    const bool running = !ended && m_session->countdownRunning();
    // Acts only on the change from not running to running, for example when a new round's clock
    // starts, not on every tick.
    if (running && !m_clockWasRunning) bringBoardIntoViewSoon();
    m_clockWasRunning = running;
}

int GameScreen::boardRoom() const
{
    // Viewport height minus the margin above and below the board, the same margin
    // bringBoardIntoView keeps.
    return m_page->viewport()->height() - 2 * Space::sm;
}

bool GameScreen::eventFilter(QObject* watched, QEvent* event)
{
    // A resized viewport changes the room the board has.
    if (m_page && watched == m_page->viewport() && event->type() == QEvent::Resize) boardRoomChanged();
    if (watched == m_playView && m_followBoard) {
        if (event->type() == QEvent::Resize) bringBoardIntoViewSoon();
        // The board can grow inside a play view that the page already stretched: its layout request says
        // so. Only a change of the board's height moves the page (not every second's new countdown text).
        if (event->type() == QEvent::LayoutRequest) {
            // The play area's preferred height is what changes when the board grows, so only that
            // height is compared.
            const int height = m_playArea->sizeHint().height();
            if (height != m_followedHeight) {
                m_followedHeight = height;
                bringBoardIntoViewSoon();
            }
        }
    }
    // A wheel event, or a press on the page's scroll bar, ends the following; the filter never
    // consumes the event.
    if ((event->type() == QEvent::Wheel
            || (event->type() == QEvent::MouseButtonPress && qobject_cast<QScrollBar*>(watched)))
        && m_followBoard)
        m_followBoard = false;
    return QWidget::eventFilter(watched, event);
}

void GameScreen::bringBoardIntoViewSoon()
{
    // Following starts now. The scroll itself is queued so it runs after the pending layout, and
    // is skipped if the round ended meanwhile.
    m_followBoard = true;
    // Once the board is laid out for the round.
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<GameScreen>(this)]() {
            if (!self) return;
            if (self->m_session->ended()) {
                self->m_followBoard = false;
                return;
            }
            self->bringBoardIntoView();
        },
        Qt::QueuedConnection);
}

QRect GameScreen::boardRect() const
{
    // The board area mapped into the screen's own coordinates.
    const QRect area = m_playArea->geometry();
    return QRect(m_playView->mapTo(this, area.topLeft()), area.size());
}

void GameScreen::bringBoardIntoView()
{
    QWidget* content = m_page->widget();
    // Forces layout now so the board's geometry is current before it is measured.
    content->layout()->activate();
    const QRect area = m_playArea->geometry();
    const int top = m_playView->mapTo(content, area.topLeft()).y();
    const int bottom = top + area.height();
    QScrollBar* bar = m_page->verticalScrollBar();
    const int room = m_page->viewport()->height();
    const int margin = Space::sm;
    // True when, scrolled to value, the whole board plus margin lies within the viewport.
    const auto shows = [&](int value) { return top - margin >= value && bottom + margin <= value + room; };
    // The page stops where no row is cut in half under the app bar: at its top, just above the level
    // row, or just above the board; the first of these that shows the whole board (a stop the page
    // happens to stand at, say after its end came up, is no reason to stay).
    const int selectorTop = m_selector->mapTo(content, QPoint(0, 0)).y();
    // With a margin of 8 for the sake of the numbers: a board from 300 to 700 with a room of 600
    // starts at 292. Stop 0 fails (708 > 600). A selector at 200 gives 192, which fits (708 ≤
    // 792), so the page stops at 192.
    int value = top - margin;
    for (const int stop : {0, selectorTop - margin})
        if (stop < value && shows(stop)) {
            value = stop;
            break;
        }
    // A page too short to stop there gets the room it lacks under its end, for the rest of the round
    // (it only grows: a board that takes the room it is given would otherwise chase it).
    const int lacking = value + room - content->height();
    if (lacking > 0) {
        const int gap = m_runway->parentWidget()->layout()->spacing();
        // Shown for the first time, the runway also brings the layout's spacing before it, so that
        // gap is subtracted (never below 0). Already visible, it grows by the whole amount
        // lacking.
        m_runway->setFixedHeight(m_runway->isVisible() ? m_runway->height() + lacking : std::max(0, lacking - gap));
        m_runway->show();
        content->layout()->activate();
        // The scroll area takes the page's new height now rather than on its posted request.
        QEvent request(QEvent::LayoutRequest);
        // Sent directly, so the scroll area's range covers the taller page before the value is
        // set.
        QCoreApplication::sendEvent(m_page, &request);
    }
    // Clamped, because the bar's range may still be shorter than the chosen stop.
    bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
}

} // namespace ostrel
