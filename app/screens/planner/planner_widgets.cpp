/*
 * Shared building blocks of the day planner screen: a disclosure header and the folding section
 * built on it, a choice card, a stat chip, a duration chooser with a wrapping row of chips, a
 * block list that paints all its rows itself, and a loading skeleton. The buttons and the block
 * list draw hover and press tints with the same helper. They show a focus tint only when their
 * "keyboardFocus" property, set in each focusInEvent, says focus came by Tab or Backtab. Every
 * rounded panel uses one radius. The block list turns mouse positions and arrow keys into row
 * indices and reports a chosen row by the block's own blockIndex.
 */
#include "screens/planner/planner_widgets.h"

#include "theme/theme_application.h"
#include "theme/app_palettes.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/flow_layout.h"
#include "widgets/kit_blocks.h"
#include "widgets/kit_controls.h"
#include "widgets/page_scaffold.h"

#include "screens/planner/day_planner_logic.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace ostrel {

namespace {

// Corner radius shared by the hover tint, the painted panels, the section card and the block rows,
// so their corners match.
constexpr qreal kRadius = Space::md;

// A focus ring only for focus that came from the keyboard: a click leaves no highlight behind.
bool keyboardFocus(const QWidget* w)
{
    // The property is written only by the focusInEvent overrides below, from the focus reason, so
    // a widget without such an override never shows the ring.
    return w->hasFocus() && w->property("keyboardFocus").toBool();
}

void paintHover(QAbstractButton* w)
{
    // Paints nothing at rest. A press tints the whole rounded rect with 10% of the text colour;
    // hover or keyboard focus tints it with 5%.
    if (!w->underMouse() && !w->isDown() && !keyboardFocus(w)) return;
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(w->rect()), kRadius, kRadius);
    const QColor text = w->palette().color(QPalette::WindowText);
    p.fillPath(path, AppTheme::withAlpha(text, w->isDown() ? 0.10 : 0.05));
}

// Sets WindowText, the role the labels and paintHover read.
void setTextColor(QWidget* w, const QColor& color)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, color);
    w->setPalette(p);
}

// The label ignores the mouse so clicks on its text reach the button underneath.
AppLabel* passiveLabel(TextStyle style, QWidget* parent, qreal opacity = 1.0, std::optional<int> weight = std::nullopt)
{
    auto* label = AppText::label(QString(), style, parent, opacity, weight);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// StrongFocus lets these buttons take Tab focus, which the keyboard ring needs. WA_Hover makes Qt
// repaint the widget when the mouse enters or leaves, which paintHover relies on.
void setButtonBasics(QAbstractButton* button)
{
    // Labels inside take their colours from the window roles (which AppLabel dims), not the button's.
    button->setBackgroundRole(QPalette::Window);
    button->setForegroundRole(QPalette::WindowText);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAttribute(Qt::WA_Hover);
}

} // namespace

// ---- PlannerDisclosure

PlannerDisclosure::PlannerDisclosure(QWidget* parent) : QAbstractButton(parent)
{
    setButtonBasics(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(Space::sm, Space::sm, Space::sm, Space::sm);
    row->setSpacing(Space::md);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_title = passiveLabel(TextStyle::TitleSmall, this, 1.0, QFont::Bold);
    m_title->setWordWrap(true);
    m_subtitle = passiveLabel(TextStyle::BodySmall, this, 0.72);
    m_subtitle->setWordWrap(true);
    // The subtitle stays hidden until setTexts gets a non-empty one, so a title-only header has no
    // blank line under it.
    m_subtitle->hide();
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    m_arrow = new IconView(QStringLiteral("expand_more"), 24, this);
    row->addWidget(m_arrow, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void PlannerDisclosure::setTexts(const QString& title, const QString& subtitle)
{
    m_title->setText(title);
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
}

QString PlannerDisclosure::title() const
{
    return m_title->text();
}

void PlannerDisclosure::setOpen(bool open)
{
    // Does nothing when the state is unchanged; otherwise it swaps the arrow between expand_more
    // (closed) and expand_less (open).
    if (open == m_open) return;
    m_open = open;
    m_arrow->setName(open ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
}

// Draws only the hover tint; the header has no fill of its own, so it shows the surface behind it.
void PlannerDisclosure::paintEvent(QPaintEvent*)
{
    paintHover(this);
}

void PlannerDisclosure::focusInEvent(QFocusEvent* event)
{
    // The reason is recorded before the base handler runs, so the repaint the base handler asks
    // for already sees it. Focus from a click or from code stores false.
    setProperty("keyboardFocus", event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason);
    QAbstractButton::focusInEvent(event);
}

// ---- PlannerSection

PlannerSection::PlannerSection(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // A subtle card holding the header and a body column, with the same radius as the other
    // planner panels.
    m_frame = new AppCard(this, Space::sm, kRadius);
    m_frame->useSubtleSurface();
    m_frame->column()->setSpacing(Space::xs);
    outer->addWidget(m_frame);
    m_header = new PlannerDisclosure(m_frame);
    m_frame->column()->addWidget(m_header);
    m_body = new QWidget(m_frame);
    m_bodyColumn = new QVBoxLayout(m_body);
    m_bodyColumn->setContentsMargins(Space::sm, Space::xs, Space::sm, Space::sm);
    m_bodyColumn->setSpacing(Space::md);
    m_frame->column()->addWidget(m_body);
    // Sections start open.
    setExpanded(true);
}

// Keeps the header's arrow and the body's visibility in step.
void PlannerSection::setExpanded(bool expanded)
{
    m_header->setOpen(expanded);
    m_body->setVisible(expanded);
}

// ---- PlannerChoiceCard

PlannerChoiceCard::PlannerChoiceCard(const QString& iconName, QWidget* parent) : QAbstractButton(parent)
{
    // Registered first so every later theme change re-runs refreshColors; the call at the end of
    // the constructor applies the first colours.
    ThemeApplication::onThemeChanged(this, [this]() { refreshColors(); });
    setButtonBasics(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(Space::md, Space::md, Space::md, Space::md);
    row->setSpacing(Space::md);
    m_icon = new IconView(iconName, 24, this);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    m_label = passiveLabel(TextStyle::LabelMedium, this, 0.72);
    m_label->setWordWrap(true);
    m_value = passiveLabel(TextStyle::TitleMedium, this, 1.0, QFont::Bold);
    texts->addWidget(m_label);
    texts->addWidget(m_value);
    row->addLayout(texts, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    refreshColors();
}

void PlannerChoiceCard::setTexts(const QString& label, const QString& value)
{
    m_label->setText(label);
    m_value->setText(value);
}

QString PlannerChoiceCard::value() const
{
    return m_value->text();
}

void PlannerChoiceCard::refreshColors()
{
    // The icon and the value text take the theme's primary colour; the small label keeps the
    // inherited text colour at 72%.
    const QColor accent = AppTheme::current().colorScheme.primary;
    m_icon->setColor(accent);
    setTextColor(m_value, accent);
}

void PlannerChoiceCard::focusInEvent(QFocusEvent* event)
{
    // Same rule as the disclosure header: only Tab or Backtab focus earns the ring.
    setProperty("keyboardFocus", event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason);
    QAbstractButton::focusInEvent(event);
}

void PlannerChoiceCard::paintEvent(QPaintEvent*)
{
    const AppTheme& theme = AppTheme::current();
    // The panel is painted first and the hover tint over it, so hover darkens the card's own fill.
    paintRoundedPanel(this, AppSurfacePalette::subtleFill(theme), AppSurfacePalette::subtleBorder(theme), kRadius);
    paintHover(this);
}

// ---- PlannerStatChip

PlannerStatChip::PlannerStatChip(const QString& iconName, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(Space::md, Space::sm, Space::md, Space::sm);
    row->setSpacing(Space::sm);
    row->addWidget(new IconView(iconName, 20, this), 0, Qt::AlignVCenter);
    m_label = AppText::label(QString(), TextStyle::LabelMedium, this, 0.72);
    row->addWidget(m_label, 1);
    m_value = AppText::label(QString(), TextStyle::TitleSmall, this, 1.0, QFont::Bold);
    row->addWidget(m_value);
    // A fixed vertical policy keeps the chip at its hinted height in a stretching column.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PlannerStatChip::setTexts(const QString& label, const QString& value)
{
    m_label->setText(label);
    m_value->setText(value);
}

QString PlannerStatChip::value() const
{
    return m_value->text();
}

// Paints only the panel: the chip takes no focus and shows no hover.
void PlannerStatChip::paintEvent(QPaintEvent*)
{
    const AppTheme& theme = AppTheme::current();
    paintRoundedPanel(this, AppSurfacePalette::subtleFill(theme), AppSurfacePalette::subtleBorder(theme), kRadius);
}

// Text colour and accent are set together so a pill's label and its accent always match.
void setPillColor(Pill* pill, const QColor& color)
{
    setTextColor(pill, color);
    pill->setAccent(color);
}

// ---- DurationChooser

DurationChooser::DurationChooser(const QString& iconName, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Space::sm);
    auto* head = new QHBoxLayout();
    head->setSpacing(Space::sm);
    head->addWidget(new IconView(iconName, 20, this), 0, Qt::AlignVCenter);
    m_title = AppText::label(QString(), TextStyle::LabelLarge, this);
    m_title->setWordWrap(true);
    head->addWidget(m_title, 1);
    m_value = AppText::label(QString(), TextStyle::LabelLarge, this, 1.0, QFont::Bold);
    head->addWidget(m_value);
    column->addLayout(head);
    m_chipBox = new QWidget(this);
    // The chips wrap onto as many lines as the width needs.
    m_flow = new FlowLayout(m_chipBox, Space::sm, Space::sm);
    column->addWidget(m_chipBox);
}

void DurationChooser::setTitle(const QString& title)
{
    m_title->setText(title);
}

ChoiceChip* DurationChooser::chip(int minutes) const
{
    // setChoices fills m_minutes and m_chips in the same order, so a position in one matches the
    // chip for those minutes in the other. A length not in the list gives null.
    const qsizetype at = m_minutes.indexOf(minutes);
    return at < 0 ? nullptr : m_chips.at(at);
}

void DurationChooser::setChoices(const QList<int>& minutes, int value)
{
    // The value label is refreshed on every call, even when the chips are reused.
    m_value->setText(DayPlanner::formatDurationShort(value));
    // Chips are rebuilt only when the list of lengths changes; setting the same choices again only
    // moves the selection. For example, choices {25, 45, 60} with value 45 keep the three chips
    // and select the second.
    if (minutes != m_minutes) {
        qDeleteAll(m_chips);
        m_chips.clear();
        m_minutes = minutes;
        for (int m : minutes) {
            auto* chip
                = new ChoiceChip(QString::number(m) + QStringLiteral(" min"), ChoiceChip::Kind::Choice, m_chipBox);
            chip->setObjectName(QStringLiteral("chip%1").arg(m));
            // picked carries the chip's minutes. A click doesn't move the selection itself; that
            // waits for the next setChoices.
            connect(chip, &ChoiceChip::clicked, this, [this, m]() { emit picked(m); });
            m_flow->addWidget(chip);
            // Shown at once: the flow leaves out widgets that are hidden in a shown box.
            chip->show();
            m_chips.append(chip);
        }
    }
    for (qsizetype i = 0; i < m_chips.size(); ++i) m_chips.at(i)->setSelected(m_minutes.at(i) == value);
}

// ---- PlannerBlockList

namespace {
constexpr int kIconSize = 24;
// Vertical padding inside a row, used by both rowHeight and paintEvent so measuring and painting
// agree.
const int kRowPadV = Space::steps(2.5);
const int kRowPadH = Space::md;
const int kRowGap = Space::sm;

// One font helper per text line, shared by rowHeight and paintEvent, so the measured height
// matches what is painted.
QFont labelFont()
{
    return AppText::font(TextStyle::TitleSmall, QFont::Bold);
}
QFont windowFont()
{
    return AppText::font(TextStyle::BodySmall);
}
QFont trailingFont()
{
    return AppText::font(TextStyle::LabelLarge);
}
} // namespace

PlannerBlockList::PlannerBlockList(QWidget* parent) : QWidget(parent)
{
    // Mouse tracking gives move events without a button held, which the hover tint needs.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void PlannerBlockList::setBlocks(const QList<DayPlanBlock>& blocks)
{
    // Each row caches the block with its label, time window and length text, so painting does no
    // formatting.
    QList<Row> rows;
    rows.reserve(blocks.size());
    const QString edit = DayPlanner::text(QStringLiteral("planner_edit_inline"));
    for (const DayPlanBlock& b : blocks)
        rows.append({b, DayPlanner::displayBlockLabel(b), DayPlanner::formatBlockWindow(b),
            DayPlanner::formatDurationShort(DayPlanner::blockDurationMinutes(b))});
    // Returns early when both the rows and the edit word are unchanged. The edit word is kept as a
    // property, so a change of language alone still repaints.
    if (rows == m_rows && edit == property("editText").toString()) return;
    setProperty("editText", edit);
    const bool resized = rows.size() != m_rows.size();
    m_rows = rows;
    // Keeps the focused row inside the new list. An empty list sets it to 0, which keyPressEvent
    // never reads because it returns first when there are no rows.
    m_focusRow = std::clamp(m_focusRow, 0, std::max(0, rowCount() - 1));
    // The height depends only on the row count, so only a change in count needs new geometry.
    if (resized) updateGeometry();
    update();
}

int PlannerBlockList::rowHeight() const
{
    // Top padding, the label line, a 2-pixel gap, the time-window line and bottom padding. The 2
    // matches the gap paintEvent leaves between the two text lines.
    return kRowPadV + QFontMetrics(labelFont()).height() + 2 + QFontMetrics(windowFont()).height() + kRowPadV;
}

// The width is ignored because every row has the same height. Three rows give 3 × rowHeight + 2 ×
// kRowGap, with no gap after the last; no rows give 0.
int PlannerBlockList::heightForWidth(int) const
{
    if (m_rows.isEmpty()) return 0;
    return rowCount() * rowHeight() + (rowCount() - 1) * kRowGap;
}

// Both hints carry the full list height so a layout never squeezes rows; only the widths differ.
QSize PlannerBlockList::sizeHint() const
{
    return {Space::steps(80), heightForWidth(0)};
}

QSize PlannerBlockList::minimumSizeHint() const
{
    return {Space::steps(40), heightForWidth(0)};
}

QRect PlannerBlockList::rowRect(int row) const
{
    // Rows stack from the top at a pitch of rowHeight + kRowGap, across the full width.
    return QRect(0, row * (rowHeight() + kRowGap), width(), rowHeight());
}

int PlannerBlockList::rowAt(const QPoint& point) const
{
    const int step = rowHeight() + kRowGap;
    // Say rowHeight is 60 and the gap 8: the pitch is 68, and y = 130 gives row 1 at offset 62,
    // which is in the gap below that row, so -1 is returned. The y < 0 test is needed because
    // integer division rounds a small negative y to row 0.
    const int row = point.y() / step;
    if (point.y() < 0 || row >= rowCount() || point.y() - row * step >= rowHeight()) return -1;
    return row;
}

void PlannerBlockList::setHover(int row)
{
    // Repaints only the rows that gain or lose the hover.
    if (row == m_hover) return;
    const int old = m_hover;
    m_hover = row;
    if (old >= 0) update(rowRect(old));
    if (row >= 0) update(rowRect(row));
}

void PlannerBlockList::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = AppTheme::current();
    const QColor text = palette().color(QPalette::WindowText);
    const QColor fill = AppSurfacePalette::subtleFill(theme);
    const QColor border = AppSurfacePalette::subtleBorder(theme);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const qreal dpr = devicePixelRatioF();
    // Both icons are rendered once per paint at the screen's pixel ratio, with the layout
    // direction passed along.
    const QPixmap studyIcon = AppIcons::pixmap(QStringLiteral("school"), kIconSize, text, rtl, dpr);
    const QPixmap breakIcon = AppIcons::pixmap(QStringLiteral("free_breakfast"), kIconSize, text, rtl, dpr);
    const QFont label = labelFont();
    const QFont window = windowFont();
    const QFont trailing = trailingFont();
    const QFontMetrics labelMetrics(label);
    const QFontMetrics windowMetrics(window);
    const QFontMetrics trailingMetrics(trailing);
    const QString edit = property("editText").toString();
    // Lays out in left-to-right terms; a right-to-left layout mirrors each box.
    const auto place = [&](const QRect& box) {
        // In a 300-wide list, a box at x 10 with width 24 (right edge 33) moves to x 266, so its
        // right edge sits 10 from the right side.
        return rtl ? QRect(width() - box.right() - 1, box.top(), box.width(), box.height()) : box;
    };
    for (int i = 0; i < rowCount(); ++i) {
        const QRect r = rowRect(i);
        // Rows outside the area being repainted are skipped, which keeps the single-row updates
        // from hover, press and focus cheap.
        if (!r.intersects(event->rect())) continue;
        const Row& row = m_rows.at(i);
        QPainterPath panel;
        // The half-pixel inset puts the 1-pixel border on whole pixels.
        panel.addRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
        p.fillPath(panel, fill);
        p.setPen(QPen(border, 1));
        p.drawPath(panel);
        // Hover, press and keyboard focus share one tint; a press is stronger (10%) than hover or
        // focus (5%).
        if (i == m_hover || i == m_pressed || (keyboardFocus(this) && i == m_focusRow))
            p.fillPath(panel, AppTheme::withAlpha(text, i == m_pressed ? 0.10 : 0.05));

        const QRect icon = place(QRect(r.left() + kRowPadH, r.center().y() - kIconSize / 2, kIconSize, kIconSize));
        p.drawPixmap(icon.topLeft(), row.block.blockType == PlanBlockType::breakTime ? breakIcon : studyIcon);
        // Slots are laid out from the right edge: first the edit word, then the length, each with
        // kRowPadH before it. The label and window take what is left between the icon and the
        // length, and their width never goes below zero.
        const int editWidth = trailingMetrics.horizontalAdvance(edit);
        const int lengthWidth = trailingMetrics.horizontalAdvance(row.length);
        const QRect editBox = place(QRect(r.right() - kRowPadH - editWidth, r.top(), editWidth, r.height()));
        const QRect lengthBox
            = place(QRect(r.right() - kRowPadH - editWidth - kRowPadH - lengthWidth, r.top(), lengthWidth, r.height()));
        const int textLeft = r.left() + kRowPadH + kIconSize + kRowPadH;
        const int textWidth
            = std::max(0, r.right() - kRowPadH - editWidth - kRowPadH - lengthWidth - kRowPadH - textLeft);
        const QRect labelBox = place(QRect(textLeft, r.top() + kRowPadV, textWidth, labelMetrics.height()));
        // The window line starts two pixels below the label line, the same 2 that rowHeight adds.
        const QRect windowBox = place(QRect(textLeft, labelBox.bottom() + 1 + 2, textWidth, windowMetrics.height()));
        const Qt::Alignment leading = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;

        p.setFont(label);
        p.setPen(text);
        // Only the label and window are elided; the length and edit words are drawn at full width.
        p.drawText(labelBox, leading, labelMetrics.elidedText(row.label, Qt::ElideRight, labelBox.width()));
        p.setFont(window);
        p.setPen(AppTheme::withAlpha(text, 0.72));
        p.drawText(windowBox, leading, windowMetrics.elidedText(row.window, Qt::ElideRight, windowBox.width()));
        p.setFont(trailing);
        p.setPen(AppTheme::withAlpha(text, 0.85));
        p.drawText(lengthBox, Qt::AlignCenter, row.length);
        p.setPen(theme.colorScheme.primary);
        p.drawText(editBox, Qt::AlignCenter, edit);
    }
}

void PlannerBlockList::focusInEvent(QFocusEvent* event)
{
    setProperty("keyboardFocus", event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason);
    QWidget::focusInEvent(event);
}

void PlannerBlockList::mouseMoveEvent(QMouseEvent* event)
{
    setHover(rowAt(event->position().toPoint()));
}

void PlannerBlockList::leaveEvent(QEvent*)
{
    setHover(-1);
}

void PlannerBlockList::mousePressEvent(QMouseEvent* event)
{
    // Other buttons go to the base class. A press on a row also moves the keyboard focus row
    // there, so the arrow keys continue from the clicked row.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressed = rowAt(event->position().toPoint());
    if (m_pressed >= 0) {
        m_focusRow = m_pressed;
        update(rowRect(m_pressed));
    }
}

void PlannerBlockList::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    // The press is cleared first so the row repaints untinted.
    const int pressed = m_pressed;
    m_pressed = -1;
    if (pressed < 0) return;
    update(rowRect(pressed));
    // A click counts only when the release lands on the pressed row, so dragging off cancels it.
    // The signal carries the block's blockIndex, not the row position.
    if (rowAt(event->position().toPoint()) == pressed) emit blockClicked(m_rows.at(pressed).block.blockIndex);
}

void PlannerBlockList::keyPressEvent(QKeyEvent* event)
{
    // With no rows, every key goes to the base handler.
    if (m_rows.isEmpty()) return QWidget::keyPressEvent(event);
    const int old = m_focusRow;
    switch (event->key()) {
    case Qt::Key_Up:
        m_focusRow = std::max(0, m_focusRow - 1);
        break;
    case Qt::Key_Down:
        // Up and Down stop at the first and last rows instead of wrapping.
        m_focusRow = std::min(rowCount() - 1, m_focusRow + 1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Enter, Return and Space activate the focused row as a click would.
        emit blockClicked(m_rows.at(m_focusRow).block.blockIndex);
        return;
    default:
        // Other keys pass to the base class.
        return QWidget::keyPressEvent(event);
    }
    // Repaints both the row losing focus and the row gaining it.
    update(rowRect(old));
    update(rowRect(m_focusRow));
}

// ---- Skeleton

DayPlannerSkeleton::DayPlannerSkeleton(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("plannerSkeleton"));
    // The placeholder column is built without a parent and handed to PageScaffold::scrollBody,
    // whose result goes into this widget's layout.
    auto* list = new QWidget();
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Space::lg);
    // Heights of the header card, the active-run card, the button and a section.
    for (int steps : {62, 34, 12, 46})
        column->addWidget(new SkeletonPulseBlock(std::nullopt, Space::steps(steps), Space::lg, list));
    // The stretch keeps the placeholder blocks at the top at any height.
    column->addStretch(1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(PageScaffold::scrollBody(list, QMargins(Space::lg, Space::lg, Space::lg, Space::xl), 760));
}

} // namespace ostrel
