/*
 * Draws and lays out the hub's tool tiles. paintCard and paintToolBadge are the shared painting
 * helpers; ToolTile paints its card, badge and one-line label at sizes picked by
 * ToolsHub::tileTier from its own width and height, while FeaturedToolCard builds child widgets
 * (badge, chips, label, reaction buttons) and paints only its background. Both widgets pass mouse
 * events to a PressGesture, which emits tapped or longPressed, and they forward an event to
 * QWidget only when the gesture does not take it. ToolGridLayout asks ToolsHub::gridColumns for
 * the column count in both heightForWidth and setGeometry, so the height it reports matches the
 * cells it places.
 */
#include "screens/tools_hub/tools_hub_tile.h"

#include "core/haptics.h"
#include "l10n/app_i18n.h"
#include "screens/tools_hub/tools_hub_models.h"
#include "theme/app_palettes.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/kit_blocks.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace ostrel {

namespace {

// Corner radius of tiles; the featured card's background uses Space::lg instead.
constexpr qreal kTileRadius = Space::md;
// Side of the featured card's badge and size of the like and dislike icons, in pixels.
constexpr int kFeaturedBadge = 46;
constexpr int kReactionIcon = 22;

// The half-pixel inset keeps a 1 px stroke centred on the path inside the widget instead of half
// clipped at the edges. The border is skipped when it is invalid or fully transparent, leaving the
// fill alone.
void paintCard(QPainter& p, const QRectF& rect, const QColor& fill, const QColor& border, qreal radius)
{
    const QRectF r = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, fill);
    if (border.isValid() && border.alpha() > 0) {
        p.setPen(QPen(border, 1.0));
        p.drawPath(path);
    }
}

// The theme's card colour when the theme defines a card, else the subtle surface fill; cardBorder
// below follows the same rule.
QColor cardFill(const AppTheme& theme)
{
    return theme.card ? theme.card->color : AppSurfacePalette::subtleFill(theme);
}

QColor cardBorder(const AppTheme& theme)
{
    return theme.card ? theme.card->border.color : AppSurfacePalette::subtleBorder(theme);
}

// The badge of a featured card, drawn like a tile's.
class BadgeView : public QWidget {
public:
    // Transparent to the mouse so presses on the badge reach the card's own gesture handling.
    BadgeView(const ToolTileSpec& spec, QWidget* parent) : QWidget(parent), m_spec(spec)
    {
        setFixedSize(kFeaturedBadge, kFeaturedBadge);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The badge has a fixed size, so it always uses the Normal tier's letter and icon sizes.
        const ToolsHub::TileMetrics m = ToolsHub::tileMetrics(ToolsHub::TileTier::Normal);
        paintToolBadge(p, rect(), m_spec, m.badgeLetterSize, m.iconSize);
    }

private:
    ToolTileSpec m_spec;
};

} // namespace

// Only one of three contents is drawn, each path returning early: the application icon when not
// null, else a non-empty badgeText, else the named icon. The add tile ignores the spec's badge
// colours and uses the primary colour.
void paintToolBadge(QPainter& p, const QRectF& rect, const ToolTileSpec& spec, int letterSize, int iconSize)
{
    const AppTheme& theme = AppTheme::current();
    const AppColorScheme& s = theme.colorScheme;
    const QColor fill = spec.isAddTile ? AppTheme::withAlpha(s.primary, 0.16)
                                       : spec.badgeBackground.value_or(AppTheme::withAlpha(s.onSurface, 0.08));
    const QColor ink = spec.isAddTile ? s.primary : spec.badgeForeground.value_or(s.onSurface);
    QPainterPath path;
    // Corner radius is 28% of the width, e.g. a 46 px badge gets about 12.9 px.
    const qreal radius = rect.width() * 0.28;
    path.addRoundedRect(rect, radius, radius);
    p.fillPath(path, fill);
    if (!spec.appIcon.isNull()) {
        // The application icon is inset 12% on each side: in a 46 px badge it fills a square of 46
        // − 2 × 5.52 = 34.96 px.
        const QRectF inner
            = rect.adjusted(rect.width() * 0.12, rect.height() * 0.12, -rect.width() * 0.12, -rect.height() * 0.12);
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(inner, spec.appIcon);
        p.restore();
        return;
    }
    if (spec.badgeText && !spec.badgeText->isEmpty()) {
        QFont font = AppText::font(TextStyle::TitleMedium, QFont::Bold);
        font.setPixelSize(letterSize);
        p.setFont(font);
        p.setPen(ink);
        p.drawText(rect, Qt::AlignCenter, *spec.badgeText);
        return;
    }
    // The pixmap is rendered at the device's pixel ratio so it stays sharp; a painter without a
    // device uses 1.0.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QPixmap icon = AppIcons::pixmap(spec.icon, iconSize, ink, false, dpr);
    const QPointF at(rect.center().x() - iconSize / 2.0, rect.center().y() - iconSize / 2.0);
    p.drawPixmap(at, icon);
}

// ---- ToolTile

ToolTile::ToolTile(const ToolTileSpec& spec, QWidget* parent)
    : QWidget(parent),
      m_spec(spec),
      m_gesture(
          this, [this]() { emit tapped(); }, [this]() { emit longPressed(); }, ToolsHub::SwipeBackTracker::kTapSlop)
{
    setObjectName(QStringLiteral("toolTile_") + spec.toolId);
    setCursor(Qt::PointingHandCursor);
    // Reachable by Tab but not by clicks; keyPressEvent turns Return, Enter or Space into a tap.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(spec.label);
    setToolTip(spec.label);
}

// labelSize is in logical pixels and is converted to points at 96 per inch, e.g. 12 px → 9.0 pt;
// setPointSizeF keeps fractional sizes.
QFont ToolTile::labelFont() const
{
    QFont font = AppText::font(TextStyle::LabelSmall, QFont::DemiBold);
    // The type follows the tile's size tier; the sizes are logical pixels, some between whole pixels.
    font.setPointSizeF(ToolsHub::tileMetrics(ToolsHub::tileTier(width(), height())).labelSize * 72.0 / 96.0);
    return font;
}

// Centres badge, gap and one text line as a block, then returns the line under the badge. With
// height 106, badgeSide 40, a gap of 8 and lineH 16: total 64, top = 21 + 40 + 8 = 69.
QRectF ToolTile::labelRect() const
{
    const ToolsHub::TileMetrics m = ToolsHub::tileMetrics(ToolsHub::tileTier(width(), height()));
    const QFontMetricsF fm(labelFont(), this);
    const qreal lineH = fm.height();
    const qreal total = m.badgeSide + Space::sm + lineH;
    const qreal top = (height() - total) / 2.0 + m.badgeSide + Space::sm;
    return QRectF(Space::xs, top, width() - 2 * Space::xs, lineH);
}

bool ToolTile::labelFits() const
{
    // Uses the same font and rect as paintEvent, so true means the painted label gets no ellipsis.
    return QFontMetricsF(labelFont(), this).horizontalAdvance(m_spec.label) <= labelRect().width();
}

void ToolTile::paintEvent(QPaintEvent*)
{
    const AppTheme& theme = AppTheme::current();
    const AppColorScheme& s = theme.colorScheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The add tile gets a faint primary fill with a stronger primary border; other tiles use the
    // theme's card colours.
    if (m_spec.isAddTile)
        paintCard(p, rect(), AppTheme::withAlpha(s.primary, 0.10), AppTheme::withAlpha(s.primary, 0.55), kTileRadius);
    else
        paintCard(p, rect(), cardFill(theme), cardBorder(theme), kTileRadius);
    // A 2 px pen on a rect inset by 1 px keeps the whole focus ring inside the widget.
    if (focusVisible(this)) {
        p.setPen(QPen(s.primary, 2));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kTileRadius, kTileRadius);
    }

    const ToolsHub::TileMetrics m = ToolsHub::tileMetrics(ToolsHub::tileTier(width(), height()));
    const QRectF label = labelRect();
    // The badge sits a gap above the label rect's top and is centred horizontally, so badge and
    // label move together when the tier changes.
    const QRectF badge((width() - m.badgeSide) / 2.0, label.top() - Space::sm - m.badgeSide, m.badgeSide, m.badgeSide);
    paintToolBadge(p, badge, m_spec, m.badgeLetterSize, m.iconSize);

    const QFont font = labelFont();
    p.setFont(font);
    p.setPen(m_spec.isAddTile ? s.primary : s.onSurface);
    // Labels too wide for the line end in an ellipsis.
    const QString text = QFontMetricsF(font, this).elidedText(m_spec.label, Qt::ElideRight, label.width());
    p.drawText(label, Qt::AlignCenter, text);
}

void ToolTile::mousePressEvent(QMouseEvent* event)
{
    // A press the gesture does not take goes to the base class; releases below follow the same
    // rule.
    if (!m_gesture.press(event)) QWidget::mousePressEvent(event);
}

void ToolTile::mouseMoveEvent(QMouseEvent* event)
{
    // Moves always go to both the gesture and the base class.
    m_gesture.move(event);
    QWidget::mouseMoveEvent(event);
}

void ToolTile::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_gesture.release(event)) QWidget::mouseReleaseEvent(event);
}

void ToolTile::keyPressEvent(QKeyEvent* event)
{
    // Keyboard activation gives the haptic and the tap directly, without the gesture, so there is
    // no long press from the keyboard.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        Haptics::emitTapHaptic();
        emit tapped();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- FeaturedToolCard

FeaturedToolCard::FeaturedToolCard(const ToolTileSpec& spec, const QString& reasonText, const QString& matchText,
    const std::optional<QString>& reaction, QWidget* parent)
    : QWidget(parent),
      m_spec(spec),
      m_gesture(
          this, [this]() { emit tapped(); }, [this]() { emit longPressed(); }, ToolsHub::SwipeBackTracker::kTapSlop)
{
    setObjectName(QStringLiteral("featuredCard_") + spec.toolId);
    setCursor(Qt::PointingHandCursor);
    const AppColorScheme& s = AppTheme::current().colorScheme;
    // Row: badge, then a column of chips over the label with stretch 1, then the like and dislike
    // buttons, which the stretch keeps at the right edge.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(Space::md, Space::md, Space::sm, Space::md);
    row->setSpacing(Space::md);
    row->addWidget(new BadgeView(spec, this), 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout();
    column->setSpacing(Space::xs + 2);
    auto* chips = new QHBoxLayout();
    chips->setSpacing(Space::xs + 2);
    auto* reason = new Pill(reasonText, {}, this);
    reason->setObjectName(QStringLiteral("reasonChip"));
    reason->setAccent(s.primary);
    auto* match = new Pill(matchText, {}, this);
    match->setObjectName(QStringLiteral("matchChip"));
    chips->addWidget(reason);
    chips->addWidget(match);
    chips->addStretch(1);
    column->addLayout(chips);
    m_label = AppText::label(spec.label, TextStyle::TitleSmall, this, 1.0, QFont::Bold);
    m_label->setObjectName(QStringLiteral("featuredLabel"));
    // The label may shrink down to Space::xxl; its text is cut to fit in elideLabel.
    m_label->setMinimumWidth(Space::xxl);
    column->addWidget(m_label);
    row->addLayout(column, 1);

    const auto reactionButton = [this](const char* name) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setIconSize({kReactionIcon, kReactionIcon});
        return button;
    };
    m_like = reactionButton("likeButton");
    m_dislike = reactionButton("dislikeButton");
    // Comparing the optional with a string is false for nullopt and for any other value, so both
    // buttons start off.
    const bool likeOn = reaction == QStringLiteral("like");
    const bool dislikeOn = reaction == QStringLiteral("dislike");
    const QColor muted = AppTheme::withAlpha(s.onSurface, 0.6);
    // An active button shows the filled icon in primary (like) or error (dislike); an inactive one
    // shows the outline icon at 60% of the text colour.
    m_like->setIcon(AppIcons::icon(
        likeOn ? QStringLiteral("thumb_up") : QStringLiteral("thumb_up_outline"), likeOn ? s.primary : muted));
    m_dislike->setIcon(AppIcons::icon(
        dislikeOn ? QStringLiteral("thumb_down") : QStringLiteral("thumb_down_outline"), dislikeOn ? s.error : muted));
    m_like->setToolTip(AppI18n::t(QStringLiteral("discover_reaction_like")));
    m_dislike->setToolTip(AppI18n::t(QStringLiteral("discover_reaction_dislike")));
    m_like->setProperty("active", likeOn);
    m_dislike->setProperty("active", dislikeOn);
    row->addWidget(m_like, 0, Qt::AlignVCenter);
    row->addWidget(m_dislike, 0, Qt::AlignVCenter);
    // Each reaction click gives a tap haptic before its signal.
    connect(m_like, &QToolButton::clicked, this, [this]() {
        Haptics::emitTapHaptic();
        emit liked();
    });
    connect(m_dislike, &QToolButton::clicked, this, [this]() {
        Haptics::emitTapHaptic();
        emit disliked();
    });
}

// Always elides the full spec.label, not the shown text, so a card that grows again gets the whole
// label back; the tooltip holds the full label only while it is cut.
void FeaturedToolCard::elideLabel()
{
    const QString elided = m_label->fontMetrics().elidedText(m_spec.label, Qt::ElideRight, m_label->width());
    m_label->setText(elided);
    m_label->setToolTip(elided == m_spec.label ? QString() : m_spec.label);
}

void FeaturedToolCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    elideLabel();
}

void FeaturedToolCard::paintEvent(QPaintEvent*)
{
    const AppTheme& theme = AppTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Only the background is painted here; the children draw the rest.
    paintCard(p, rect(), cardFill(theme), cardBorder(theme), Space::lg);
}

void FeaturedToolCard::mousePressEvent(QMouseEvent* event)
{
    if (!m_gesture.press(event)) QWidget::mousePressEvent(event);
}

void FeaturedToolCard::mouseMoveEvent(QMouseEvent* event)
{
    m_gesture.move(event);
    QWidget::mouseMoveEvent(event);
}

void FeaturedToolCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_gesture.release(event)) QWidget::mouseReleaseEvent(event);
}

// ---- ToolGridLayout

ToolGridLayout::ToolGridLayout(QWidget* parent, qreal fourColumnWidth, int spacing, qreal aspectRatio)
    : QLayout(parent),
      m_fourColumnWidth(fourColumnWidth),
      m_spacing(spacing),
      m_aspect(aspectRatio)
{
    // Zero margins so the width given to heightForWidth and setGeometry is all for tiles.
    setContentsMargins(0, 0, 0, 0);
}

// Deleting a layout item leaves its widget, which stays owned by its parent widget.
ToolGridLayout::~ToolGridLayout()
{
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void ToolGridLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* ToolGridLayout::takeAt(int index)
{
    // An out-of-range index returns nullptr, which ends the take loops in the destructor and
    // clearTiles.
    if (index < 0 || index >= m_items.size()) return nullptr;
    return m_items.takeAt(index);
}

// Example: width 400, 4 columns, spacing 8, ratio 0.9 gives tileW = (400 − 24) / 4 = 94 and tileH
// ≈ 104.4; 6 items make 2 rows, so 2 × 104.4 + 8 ≈ 216.9, rounded up to 217.
int ToolGridLayout::heightForWidth(int width) const
{
    if (m_items.isEmpty()) return 0;
    const int columns = ToolsHub::gridColumns(width, m_fourColumnWidth);
    const qreal tileW = (width - (columns - 1) * m_spacing) / qreal(columns);
    const qreal tileH = tileW / m_aspect;
    const int rows = static_cast<int>((m_items.size() + columns - 1) / columns);
    return qCeil(rows * tileH + (rows - 1) * m_spacing);
}

QSize ToolGridLayout::minimumSize() const
{
    // Height measured at the four-column width, with a minimum width of 0.
    return {0, heightForWidth(static_cast<int>(m_fourColumnWidth))};
}

QSize ToolGridLayout::sizeHint() const
{
    const int width = static_cast<int>(m_fourColumnWidth);
    return {width, heightForWidth(width)};
}

void ToolGridLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    if (m_items.isEmpty()) return;
    const int columns = ToolsHub::gridColumns(rect.width(), m_fourColumnWidth);
    const qreal tileW = (rect.width() - (columns - 1) * m_spacing) / qreal(columns);
    const qreal tileH = tileW / m_aspect;
    // Right to left, column 0 starts at the right edge; rect.right() + 1 is that edge, since
    // QRect::right() is x + width − 1.
    const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
    for (int i = 0; i < m_items.size(); ++i) {
        const int column = i % columns;
        const int row = i / columns;
        const qreal offset = column * (tileW + m_spacing);
        const qreal x = rtl ? rect.right() + 1 - offset - tileW : rect.x() + offset;
        const qreal y = rect.y() + row * (tileH + m_spacing);
        // Cell edges are rounded separately so neighbouring cells meet without gap or overlap
        // although tileW is fractional: x 0 to 94.5 and 102.5 to 197 give widths 95 and 94 at 95
        // and 103.
        const QRect cell(qRound(x), qRound(y), qRound(x + tileW) - qRound(x), qRound(y + tileH) - qRound(y));
        m_items[i]->setGeometry(cell);
    }
}

void ToolGridLayout::clearTiles()
{
    while (QLayoutItem* item = takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // A tile may be the sender of the signal that led here: it goes once that signal returns.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // Invalidates cached sizes so the parent asks for the new height.
    invalidate();
}

} // namespace ostrel
