/*
 * Provides the kit's custom-painted controls: a switch, choice chips, radio rows, a busy button, a
 * filled button, a drop-down, and a line edit and text area that draw their own placeholder. Most
 * take their colours at paint time from the widget's palette (highlight, highlighted text, window
 * text); the error tones and the busy button's fallback icon colour come from the theme's colour
 * scheme. The painted controls mirror their geometry for right-to-left layouts, and several draw a
 * disabled state by scaling alpha to 0.38. The hour picker builds on DropDown and reports the
 * hours the user picks.
 */
#include "widgets/kit_controls.h"

#include "l10n/bidi_text.h"
#include "l10n/duration_format.h"
#include "theme/app_palettes.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/circular_progress.h"

#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextDocument>
#include <QTextOption>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace ostrel {

namespace {
// Ignores the widget and reads the theme in force, unlike the palette helpers below.
const AppColorScheme& scheme(const QWidget*)
{
    return AppTheme::current().colorScheme;
}

// Colours follow the widget's palette so a sheet drawn in a preview theme shows its own colours.
QColor primaryOf(const QWidget* w)
{
    return w->palette().color(QPalette::Highlight);
}
QColor onPrimaryOf(const QWidget* w)
{
    return w->palette().color(QPalette::HighlightedText);
}
QColor textOf(const QWidget* w)
{
    return w->palette().color(QPalette::WindowText);
}
constexpr int kIconSize = 18;
} // namespace

AppSwitch::AppSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Fixed at its own size hint, so layouts never stretch the track.
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::StrongFocus);
}

void AppSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    const qreal dim = isEnabled() ? 1.0 : 0.38;
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(track, track.height() / 2, track.height() / 2);
    const QColor text = textOf(this);
    // On: a filled primary track. Off: a faint fill with a 60 % outline. Both dim when disabled.
    if (on) {
        p.fillPath(path, AppTheme::withAlpha(primaryOf(this), dim));
    } else {
        p.fillPath(path, AppTheme::withAlpha(text, 0.10 * dim));
        p.setPen(QPen(AppTheme::withAlpha(text, 0.6 * dim), 2));
        p.drawPath(path);
    }
    // The knob grows from 16 to 24 pixels when on.
    const qreal d = on ? 24 : 16;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The knob sits at the end when on in left-to-right, and also when off in right-to-left. It is
    // inset by half the track's height from that end.
    const bool atEnd = on != rtl;
    const qreal cx = atEnd ? track.right() - track.height() / 2 : track.left() + track.height() / 2;
    p.setPen(Qt::NoPen);
    // When on, the knob keeps at least 60 % opacity even while disabled, so it stays visible on
    // the dimmed track.
    p.setBrush(on ? AppTheme::withAlpha(onPrimaryOf(this), std::max(dim, 0.6)) : AppTheme::withAlpha(text, 0.6 * dim));
    p.drawEllipse(QPointF(cx, track.center().y()), d / 2, d / 2);
}

ChoiceChip::ChoiceChip(const QString& label, Kind kind, QWidget* parent) : QAbstractButton(parent), m_kind(kind)
{
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    AppText::apply(this, TextStyle::LabelLarge);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

// Filter chips toggle both ways. Any other kind only goes from unchecked to checked, so pressing a
// checked one changes nothing.
void ChoiceChip::nextCheckState()
{
    // A choice chip stays selected when pressed again; the set's owner moves the selection.
    if (m_kind == Kind::Filter || !isChecked()) setChecked(!isChecked());
}

void ChoiceChip::setShowsCheckmark(bool shows)
{
    m_checkmark = shows;
    // The size hint depends on the check mark's room, so the layout must ask again.
    updateGeometry();
    update();
}

QSize ChoiceChip::sizeHint() const
{
    const QFontMetrics fm(font());
    // Room for the check mark either way, so selecting a chip never cuts its label.
    return {fm.horizontalAdvance(text()) + 2 * Space::md + (m_checkmark ? Space::steps(6) : 0), 32};
}

void ChoiceChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal dim = isEnabled() ? 1.0 : 0.38;
    const QColor ink = textOf(this);
    const QColor primary = primaryOf(this);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, 8, 8);
    // Checked: a primary tint at 16 % with a 70 % primary border. Unchecked: no fill and an ink
    // border at 30 %.
    if (isChecked()) {
        p.fillPath(path, AppTheme::withAlpha(primary, 0.16 * dim));
        p.setPen(QPen(AppTheme::withAlpha(primary, 0.7 * dim), 1));
    } else {
        p.setPen(QPen(AppTheme::withAlpha(ink, 0.3 * dim), 1));
    }
    p.drawPath(path);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    QRectF content = r.adjusted(Space::md, 0, -Space::md, 0);
    const bool marked = isChecked() && m_checkmark;
    if (marked) {
        // The 16-pixel mark sits at the content's leading edge. The text then starts 20 pixels in:
        // the mark plus a 4-pixel gap.
        const QRectF mark = rtl ? QRectF(content.right() - 16, r.center().y() - 8, 16, 16)
                                : QRectF(content.left(), r.center().y() - 8, 16, 16);
        p.drawPixmap(mark.topLeft(), AppIcons::pixmap(QStringLiteral("check"), 16, AppTheme::withAlpha(ink, dim)));
        content = rtl ? content.adjusted(0, 0, -20, 0) : content.adjusted(20, 0, 0, 0);
    }
    p.setPen(AppTheme::withAlpha(ink, dim));
    // A marked chip sets its label from the leading edge after the mark; otherwise the label is
    // centred.
    p.drawText(content, Qt::AlignVCenter | (marked ? Qt::AlignLeading : Qt::AlignHCenter), text());
}

RadioRow::RadioRow(const QString& title, const QString& subtitle, QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    m_title = AppText::label(title, TextStyle::TitleSmall, this);
    m_title->setWordWrap(true);
    // The labels let presses through so the whole row acts as one button.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (!subtitle.isEmpty()) {
        m_subtitle = AppText::label(subtitle, TextStyle::BodySmall, this, 0.68);
        m_subtitle->setWordWrap(true);
        m_subtitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void RadioRow::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

namespace {
constexpr int kRadioPad = 12;
constexpr int kRadioMark = 20;
} // namespace

int RadioRow::heightForWidth(int width) const
{
    // Text gets what is left after both paddings, the mark and a gap, but never less than 40. The
    // row is at least as tall as the 20-pixel mark. For example, an 18-pixel title with no
    // subtitle gives max(18, 20) + 24 = 44.
    const int textWidth = std::max(40, width - 2 * kRadioPad - kRadioMark - Space::md);
    int h = m_title->heightForWidth(textWidth);
    if (m_subtitle) h += Space::xs + m_subtitle->heightForWidth(textWidth);
    return std::max(h, kRadioMark) + 2 * kRadioPad;
}

QSize RadioRow::sizeHint() const
{
    return {320, heightForWidth(320)};
}

QSize RadioRow::minimumSizeHint() const
{
    // At a very large width every text stays on one line, so the minimum height is that of
    // unwrapped text.
    return {2 * kRadioPad + kRadioMark + Space::md + 40, heightForWidth(QWIDGETSIZE_MAX / 4)};
}

// The labels are placed by hand, at the same text width heightForWidth measures. In right-to-left
// the text starts at the left padding and the mark takes the right side.
void RadioRow::resizeEvent(QResizeEvent*)
{
    const int textWidth = std::max(40, width() - 2 * kRadioPad - kRadioMark - Space::md);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int x = rtl ? kRadioPad : kRadioPad + kRadioMark + Space::md;
    const int th = m_title->heightForWidth(textWidth);
    m_title->setGeometry(x, kRadioPad, textWidth, th);
    if (m_subtitle)
        m_subtitle->setGeometry(x, kRadioPad + th + Space::xs, textWidth, m_subtitle->heightForWidth(textWidth));
}

void RadioRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor text = textOf(this);
    const QColor primary = primaryOf(this);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(frame, m_selected ? AppTheme::withAlpha(primary, 0.08) : AppTheme::withAlpha(text, 0.03));
    p.setPen(QPen(m_selected ? AppTheme::withAlpha(primary, 0.6) : AppTheme::withAlpha(text, 0.14), 1));
    p.drawPath(frame);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const qreal cx = rtl ? width() - kRadioPad - kRadioMark / 2.0 : kRadioPad + kRadioMark / 2.0;
    // The mark's centre is 2 pixels below the middle of its 20-pixel slot. It is an outer ring of
    // radius 9, plus a filled dot of radius 5 when selected.
    const QPointF c(cx, kRadioPad + kRadioMark / 2.0 + 2);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(m_selected ? primary : AppTheme::withAlpha(text, 0.6), 2));
    p.drawEllipse(c, 9, 9);
    if (m_selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(primary);
        p.drawEllipse(c, 5, 5);
    }
}

BusyButton::BusyButton(const QString& text, const QString& iconName, QWidget* parent)
    : QPushButton(text, parent),
      m_iconName(iconName)
{
    // A dynamic property that style sheet selectors can match.
    setProperty("outlined", true);
    setCursor(Qt::PointingHandCursor);
    AppText::apply(this, TextStyle::LabelLarge);
    // A 16-pixel ring with a 2-pixel stroke, a child of the button, shown only while busy.
    m_ring = new CircularProgress(16, 2, this);
    m_ring->hide();
    refreshIcon();
}

void BusyButton::setIconName(const QString& name)
{
    m_iconName = name;
    refreshIcon();
}

void BusyButton::setBusy(bool busy)
{
    m_busy = busy;
    // While busy the button is disabled, so it takes no clicks until setBusy(false).
    setEnabled(!busy);
    refreshIcon();
}

namespace {
// The style sets a left-to-right button's label 2 pixels after its icon (4 in right-to-left); the kit's
// icons stand 4 from their label, so the icon carries the difference as clear pixels on its label's side.
constexpr int kBusyIcon = 16;
constexpr int kIconLabelGap = Space::xs;
constexpr int styleIconGap(bool rtl)
{
    return rtl ? 4 : 2;
}
// The icon's width plus the style's gap always equals 16 + Space::xs. This keeps the label
// Space::xs from the icon in both directions.
constexpr int iconRoom(bool rtl)
{
    return kBusyIcon + kIconLabelGap - styleIconGap(rtl);
}
} // namespace

void BusyButton::refreshIcon()
{
    // While busy the icon slot stays (a transparent icon keeps the label still) and the ring covers it.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int room = iconRoom(rtl);
    // Sized in device pixels and tagged with the ratio so it stays sharp on high-density screens.
    QPixmap icon(room * devicePixelRatioF(), kBusyIcon * devicePixelRatioF());
    icon.setDevicePixelRatio(devicePixelRatioF());
    icon.fill(Qt::transparent);
    if (!m_busy && !m_iconName.isEmpty()) {
        QPainter p(&icon);
        // In right-to-left the glyph is drawn at the far end of the room, so the clear pixels face
        // the label on its left. The colour is the theme's outlined-button foreground when there
        // is one, else the scheme's primary.
        p.drawPixmap(rtl ? room - kBusyIcon : 0, 0,
            AppIcons::pixmap(m_iconName, kBusyIcon,
                AppTheme::current().outlinedButton ? AppTheme::current().outlinedButton->foreground
                                                   : scheme(this).primary,
                rtl, devicePixelRatioF()));
    }
    setIconSize({room, kBusyIcon});
    // With no icon name and not busy, the button has no icon and no slot for one.
    setIcon(m_busy || !m_iconName.isEmpty() ? QIcon(icon) : QIcon());
    m_ring->setVisible(m_busy);
    // A null event makes resizeEvent only move the ring, skipping the base handling.
    if (m_busy) resizeEvent(nullptr);
}

void BusyButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    // The icon's colour comes from the theme and its side from the direction, so either change
    // rebuilds it.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LayoutDirectionChange) refreshIcon();
}

void BusyButton::resizeEvent(QResizeEvent* event)
{
    if (event) QPushButton::resizeEvent(event);
    // The ring sits where the icon is drawn: at the start of the centred icon-and-label group.
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int group = iconRoom(rtl) + styleIconGap(rtl) + textWidth;
    int x = (width() - group) / 2;
    // For example, width 200 and a group of 120 put x at 40. In right-to-left the ring goes to 200
    // − 40 − 16 = 144, the group's right end, where the icon slot is.
    if (rtl) x = width() - x - kBusyIcon;
    m_ring->move(x, (height() - kBusyIcon) / 2);
}

FilledButton::FilledButton(const QString& text, const QString& trailingIcon, QWidget* parent)
    : QPushButton(text, parent),
      m_icon(trailingIcon)
{
    setCursor(Qt::PointingHandCursor);
    AppText::apply(this, TextStyle::LabelLarge);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FilledButton::setTrailingIcon(const QString& name)
{
    m_icon = name;
    updateGeometry();
    update();
}

void FilledButton::setDestructive(bool destructive)
{
    if (destructive == m_destructive) return;
    m_destructive = destructive;
    update();
}

QSize FilledButton::sizeHint() const
{
    // Room for the label, the trailing icon with its gap when there is one, and Space::xl on each
    // side.
    const int icon = m_icon.isEmpty() ? 0 : kIconSize + Space::sm;
    return {fontMetrics().horizontalAdvance(text()) + icon + 2 * Space::xl, Space::steps(12)};
}

void FilledButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    const QColor tone = m_destructive ? scheme(this).error : primaryOf(this);
    const QColor onTone = m_destructive ? scheme(this).onError : onPrimaryOf(this);
    QColor fill = enabled ? tone : AppTheme::withAlpha(textOf(this), 0.12);
    // Hover lightens the fill by 10 % and a press by 20 %; a disabled button stays flat.
    if (enabled && (m_hover || isDown())) fill = fill.lighter(isDown() ? 120 : 110);
    const QColor ink = enabled ? onTone : AppTheme::withAlpha(textOf(this), 0.38);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), Space::md, Space::md);
    p.fillPath(path, fill);
    // When focusVisible allows, a 2-pixel ring is drawn 2 pixels inside the edge in the ink colour
    // at 60 %.
    if (enabled && focusVisible(this)) {
        p.setPen(QPen(AppTheme::withAlpha(ink, 0.6), 2));
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), Space::md - 2, Space::md - 2);
    }
    // Label and icon are centred as one group; the icon follows the label in the reading direction.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int iconRoom = m_icon.isEmpty() ? 0 : kIconSize + Space::sm;
    // The label's room keeps Space::lg clear on each side besides the icon's room. It never goes
    // below zero.
    const int room = std::max(0, width() - 2 * Space::lg - iconRoom);
    const int advance = fontMetrics().horizontalAdvance(text());
    // Cut only when the label does not fit: measuring a shaped script twice may differ by a pixel.
    const QString shown = advance <= room ? text() : fontMetrics().elidedText(text(), Qt::ElideRight, room);
    const int textWidth = std::min(advance, room);
    // Label and icon are centred as one block. For example, width 300 with a 100-pixel label and
    // no icon starts the label at 100. In right-to-left its left edge is 300 − 100 − 100 = 100.
    const int start = (width() - textWidth - iconRoom) / 2;
    QRect label(rtl ? width() - start - textWidth : start, 0, textWidth, height());
    p.setPen(ink);
    // The rect is widened by Space::xs on each side so a pixel of difference in the second
    // measurement does not clip the text.
    p.drawText(label.adjusted(-Space::xs, 0, Space::xs, 0), Qt::AlignCenter, shown);
    if (!m_icon.isEmpty()) {
        // The icon goes Space::sm beyond the label: to its right in left-to-right, to its left in
        // right-to-left.
        const int x = rtl ? label.left() - Space::sm - kIconSize : label.right() + 1 + Space::sm;
        p.drawPixmap(x, (height() - kIconSize) / 2, AppIcons::pixmap(m_icon, kIconSize, ink, rtl, devicePixelRatioF()));
    }
}

void FilledButton::enterEvent(QEnterEvent* event)
{
    // Tracked here because paintEvent draws the hover tint itself.
    m_hover = true;
    update();
    QPushButton::enterEvent(event);
}

void FilledButton::leaveEvent(QEvent* event)
{
    m_hover = false;
    update();
    QPushButton::leaveEvent(event);
}

DropDown::DropDown(QWidget* parent) : QComboBox(parent)
{
    setCursor(Qt::PointingHandCursor);
}

void DropDown::paintEvent(QPaintEvent* event)
{
    QComboBox::paintEvent(event);
    QPainter p(this);
    // The arrow is painted over the base drawing: 20 pixels, Space::xs from the trailing edge,
    // dimmed to 38 % when disabled.
    const int size = 20;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const int x = rtl ? Space::xs : width() - size - Space::xs;
    QColor ink = palette().color(QPalette::WindowText);
    if (!isEnabled()) ink = AppTheme::withAlpha(ink, 0.38);
    p.drawPixmap(
        x, (height() - size) / 2, AppIcons::pixmap(QStringLiteral("expand_more"), size, ink, rtl, devicePixelRatioF()));
}

TextField::TextField(QWidget* parent) : QLineEdit(parent)
{}

TextField::TextField(const QString& text, QWidget* parent) : QLineEdit(text, parent)
{}

void TextField::setPlaceholderText(const QString& text)
{
    // The field keeps its own placeholder and paints it in paintEvent.
    if (text == m_placeholder) return;
    m_placeholder = text;
    // Screen readers still hear what the field is for.
    setAccessibleDescription(text);
    update();
}

void TextField::inputMethodEvent(QInputMethodEvent* event)
{
    // A word being composed stands where the placeholder would.
    m_composing = !event->preeditString().isEmpty();
    QLineEdit::inputMethodEvent(event);
    update();
}

void TextField::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    // Nothing is drawn with no placeholder, once there is text, or while a word is being composed.
    if (m_placeholder.isEmpty() || !text().isEmpty() || m_composing) return;
    // As Qt shows a line edit's placeholder: a centred one gives way to the caret.
    if ((alignment() & Qt::AlignHCenter) && hasFocus()) return;
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    // The room Qt leaves the text: inside the frame, past the margins and the icons at either side.
    QMargins margins = textMargins();
    const int iconMargin = style()->pixelMetric(QStyle::PM_LineEditIconMargin, nullptr, this);
    for (const QToolButton* icon : findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
        if (!icon->isVisibleTo(this)) continue;
        // An action button on the left half widens the left margin, and one on the right half
        // widens the right margin. Each adds its width plus the style's icon margin.
        if (icon->geometry().center().x() < width() / 2)
            margins.setLeft(margins.left() + iconMargin + icon->width());
        else
            margins.setRight(margins.right() + iconMargin + icon->width());
    }
    const QRect room = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this).marginsRemoved(margins);
    // The line Qt sets a line edit's text in: inset as Qt insets it, as high as the font's face.
    constexpr int inset = 2;
    const QFontMetrics fm = fontMetrics();
    // The taller of the font's height and the placeholder's own box, so glyphs from a taller
    // fallback font fit.
    const int lineHeight = std::max(fm.height(), fm.boundingRect(m_placeholder).height());
    // Centred, rounding up. For example, a room 30 high and a 17-pixel line give a top 7 below the
    // room's top.
    int top = room.y() + (room.height() - lineHeight + 1) / 2;
    if (alignment() & Qt::AlignTop) top = room.y() + 1;
    if (alignment() & Qt::AlignBottom) top = room.bottom() + 1 - lineHeight - 1;
    const QRect line(room.x() + inset, top, room.width() - 2 * inset, lineHeight);
    QPainter p(this);
    // Across the field as Qt clips it, but the whole height: a deeper face's ink reaches past the line.
    p.setClipRect(QRect(room.x(), 0, room.width(), height()));
    p.setPen(palette().placeholderText().color());
    // The placeholder's own script sets the direction. visualAlignment turns a leading or trailing
    // alignment into a side for it.
    const Qt::LayoutDirection direction = m_placeholder.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    p.setLayoutDirection(direction);
    p.drawText(line, int(QStyle::visualAlignment(direction, alignment())),
        fm.elidedText(m_placeholder, Qt::ElideRight, line.width()));
}

TextArea::TextArea(QWidget* parent) : QPlainTextEdit(parent)
{
    alignToLayout();
}

void TextArea::alignToLayout()
{
    // Qt sets a text area's lines at the document's alignment as it is, the left in either direction: in a
    // right-to-left page its caret would wait at the left while its placeholder reads at the right. As the
    // kit's line edits do, text and caret start at the layout's leading edge.
    QTextOption option = document()->defaultTextOption();
    const Qt::Alignment leading
        = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight | Qt::AlignAbsolute : Qt::Alignment(Qt::AlignLeft);
    // The option is written only when the alignment differs, so repeated direction events leave
    // the document alone.
    if (option.alignment() == leading) return;
    option.setAlignment(leading);
    document()->setDefaultTextOption(option);
}

void TextArea::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) alignToLayout();
}

int TextArea::lineHeight() const
{
    // The taller of the font's line spacing and AppText's line height for the placeholder and the
    // text together.
    return std::max(fontMetrics().lineSpacing(), AppText::lineHeight(font(), m_placeholder + toPlainText()));
}

void TextArea::setPlaceholderText(const QString& text)
{
    if (text == m_placeholder) return;
    m_placeholder = text;
    // Screen readers still hear what the field is for.
    setAccessibleDescription(text);
    viewport()->update();
}

void TextArea::paintEvent(QPaintEvent* event)
{
    QPlainTextEdit::paintEvent(event);
    // The placeholder shows only while the document is empty, and it is painted on the viewport.
    if (m_placeholder.isEmpty() || !document()->isEmpty()) return;
    QPainter p(viewport());
    // Uses the application's placeholder colour rather than the widget's palette.
    p.setPen(QGuiApplication::palette().color(QPalette::PlaceholderText));
    const qreal margin = document()->documentMargin();
    const QRectF room = QRectF(viewport()->rect()).adjusted(margin, margin, -margin, -margin);
    const Qt::Alignment side = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    // Top-aligned and wrapped inside the document margin, at the right in right-to-left.
    // AlignAbsolute keeps the side from being mirrored again.
    p.drawText(room, int(Qt::AlignTop | Qt::AlignAbsolute | side | Qt::TextWordWrap), m_placeholder);
}

NotificationHourPicker::NotificationHourPicker(const QString& label, int value, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Space::steps(1.5));
    column->addWidget(AppText::label(label, TextStyle::BodySmall, this));
    m_combo = new DropDown(this);
    AppText::apply(m_combo, TextStyle::BodyMedium);
    // Isolated, each hour reads as one ("10:00 PM") in a right-to-left language, not with its AM/PM first.
    for (int hour = 0; hour < 24; ++hour) m_combo->addItem(BidiText::isolate(DurationFormat::hourLabel(hour)), hour);
    // Selects the starting hour. activated is raised only by the user's choice, so this emits
    // nothing.
    setValue(value);
    connect(m_combo, &QComboBox::activated, this, [this](int index) {
        const QVariant hour = m_combo->itemData(index);
        // Each item carries its hour (0..23) as data, and the signal sends that hour rather than
        // the index.
        if (hour.isValid()) emit changed(hour.toInt());
    });
    column->addWidget(m_combo);
}

void NotificationHourPicker::setValue(int hour)
{
    const int index = m_combo->findData(hour);
    // An hour with no item, such as 24 or -1, leaves the current selection as it is.
    if (index >= 0) m_combo->setCurrentIndex(index);
}

int NotificationHourPicker::value() const
{
    return m_combo->currentData().toInt();
}

} // namespace ostrel
