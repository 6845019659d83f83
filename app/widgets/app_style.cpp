#include "widgets/app_style.h"

#include "l10n/bidi_text.h"
#include "theme/app_theme.h"
#include "theme/theme_application.h"

#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QRawFont>
#include <QStringList>
#include <QStyle>
#include <QTextLayout>
#include <cmath>

namespace ostrel::AppText {

namespace {
const QStringList& fontFamilies()
{
    static const QStringList families{
#ifdef Q_OS_WIN
        QStringLiteral("Segoe UI"),
#endif
        QStringLiteral("Noto Sans"),
        QStringLiteral("Noto Sans Arabic"),
        QStringLiteral("Noto Sans Devanagari"),
        QStringLiteral("Noto Sans Bengali"),
        QStringLiteral("Noto Sans Tamil"),
        QStringLiteral("Noto Sans Telugu"),
        QStringLiteral("Noto Sans Kannada"),
        QStringLiteral("Noto Sans Malayalam"),
        QStringLiteral("Noto Sans Gujarati"),
        QStringLiteral("Noto Sans Gurmukhi"),
        QStringLiteral("Noto Sans Oriya"),
        QStringLiteral("Noto Sans Thai"),
        QStringLiteral("Noto Sans CJK SC"),
        QStringLiteral("Noto Sans CJK JP"),
        QStringLiteral("Noto Sans CJK KR"),
        QStringLiteral("Noto Naskh Arabic"),
    };
    return families;
}
} // namespace

TextStyleSpec spec(TextStyle style)
{
    switch (style) {
    case TextStyle::DisplayLarge:
        return {57, QFont::Normal, 64};
    case TextStyle::DisplayMedium:
        return {45, QFont::Normal, 52};
    case TextStyle::DisplaySmall:
        return {36, QFont::Normal, 44};
    case TextStyle::HeadlineLarge:
        return {32, QFont::Normal, 40};
    case TextStyle::HeadlineMedium:
        return {28, QFont::Normal, 36};
    case TextStyle::HeadlineSmall:
        return {24, QFont::Normal, 32};
    case TextStyle::TitleLarge:
        return {22, QFont::Normal, 28};
    case TextStyle::TitleMedium:
        return {16, QFont::Medium, 24};
    case TextStyle::TitleSmall:
        return {14, QFont::Medium, 20};
    case TextStyle::BodyLarge:
        return {16, QFont::Normal, 24};
    case TextStyle::BodyMedium:
        return {14, QFont::Normal, 20};
    case TextStyle::BodySmall:
        return {12, QFont::Normal, 16};
    case TextStyle::LabelLarge:
        return {14, QFont::Medium, 20};
    case TextStyle::LabelMedium:
        return {12, QFont::Medium, 16};
    case TextStyle::LabelSmall:
        return {11, QFont::Medium, 16};
    case TextStyle::SectionHeading:
        return {13, QFont::Bold, 18};
    case TextStyle::SheetHeading:
        return {18, QFont::Bold, 24};
    case TextStyle::SheetHeadline:
        return {20, QFont::ExtraBold, 28};
    case TextStyle::Caption:
        return {12, QFont::Normal, 16};
    }
    return {14, QFont::Normal, 20};
}

QFont font(TextStyle style, std::optional<int> weight)
{
    const TextStyleSpec s = spec(style);
    QFont f;
    f.setFamilies(fontFamilies());
    f.setPixelSize(s.pixelSize);
    f.setWeight(static_cast<QFont::Weight>(weight.value_or(s.weight)));
    return f;
}

int lineHeight(const QFont& font, const QString& text)
{
    const QFontMetrics metrics(font);
    if (text.isEmpty()) return metrics.height();
    // Which faces a text takes does not depend on where its lines break: measured as one line.
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    line.replace(QChar::LineSeparator, QLatin1Char(' '));
    line.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
    QTextLayout layout(line, font);
    layout.beginLayout();
    const QTextLine laid = layout.createLine();
    layout.endLayout();
    // A text in the font's own face keeps the font's height, to the pixel, as before.
    const QString own = QFontInfo(font).family();
    bool fallback = false;
    for (const QGlyphRun& run : layout.glyphRuns()) fallback = fallback || run.rawFont().familyName() != own;
    if (!fallback || !laid.isValid()) return metrics.height();
    return std::max(metrics.height(), static_cast<int>(std::ceil(laid.height() - 0.01)));
}

void apply(QWidget* widget, TextStyle style, std::optional<int> weight)
{
    widget->setFont(font(style, weight));
}

AppLabel* label(const QString& text, TextStyle style, QWidget* parent, qreal opacity, std::optional<int> weight)
{
    auto* l = new AppLabel(text, parent);
    apply(l, style, weight);
    l->setOpacity(opacity);
    l->setLineHeight(spec(style).lineHeight);
    return l;
}

AppLabel* wrapped(const QString& text, TextStyle style, QWidget* parent, qreal opacity, std::optional<int> weight)
{
    auto* out = label(text, style, parent, opacity, weight);
    out->setWordWrap(true);
    return out;
}

} // namespace ostrel::AppText

namespace ostrel {

AppLabel::AppLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    // Texts may come from outside (names, addresses): never rich text.
    setTextFormat(Qt::PlainText);
    setText(text);
    alignToLayout();
    // The palette change a theme switch brings may reach this label before its parent: read the parent's
    // again once every palette is in place.
    ThemeApplication::onThemeChanged(this, [this]() { updateColor(); });
}

bool focusVisible(const QWidget* widget)
{
    return widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void AppLabel::alignToLayout()
{
    // Left alignment follows the text's own script: an Arabic name in a left-to-right list (or an English
    // one in a right-to-left list) would line up on the far side. A label that keeps the default starts at
    // the layout's leading edge instead; alignments set by the caller stay.
    const Qt::Alignment current = alignment();
    if ((current & Qt::AlignHorizontal_Mask) != Qt::AlignLeft && current != m_autoAlignment) return;
    const Qt::Alignment leading = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    m_autoAlignment = leading | Qt::AlignAbsolute | (current & Qt::AlignVertical_Mask);
    setAlignment(m_autoAlignment);
}

void AppLabel::setOpacity(qreal opacity)
{
    m_opacity = opacity;
    updateColor();
}

void AppLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) alignToLayout();
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange
        || event->type() == QEvent::ApplicationPaletteChange)
        updateColor();
}

void AppLabel::updateColor()
{
    if (m_updating || m_opacity >= 1.0) return;
    m_updating = true;
    const QPalette inherited = parentWidget() ? parentWidget()->palette() : QGuiApplication::palette();
    QPalette p = palette();
    // Each colour group from its own: a disabled row's dimmed text stays dimmed, whenever it was disabled.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor base = inherited.color(group, QPalette::WindowText);
        p.setColor(group, QPalette::WindowText, AppTheme::withAlpha(base, base.alphaF() * m_opacity));
    }
    setPalette(p);
    m_updating = false;
}

} // namespace ostrel

namespace ostrel {

void AppLabel::setLineHeight(qreal pixels)
{
    m_lineHeight = std::max<qreal>(0, pixels);
    updateGeometry();
    update();
}

void AppLabel::setLineHeightFactor(qreal factor)
{
    setLineHeight(factor * font().pixelSize());
}

bool AppLabel::spacesLines() const
{
    return m_lineHeight > 0 && wordWrap() && textFormat() == Qt::PlainText && !text().isEmpty()
        && !(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard));
}

qreal AppLabel::layoutLines(QTextLayout& layout, qreal width) const
{
    QString text = this->text();
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(text);
    layout.setFont(font());
    // A text without a right-to-left letter (an English sentence not yet translated, a figure, a time) reads
    // left to right in a right-to-left layout too, its full stop at its end, and still starts at the
    // label's edge.
    const bool leftToRightText = layoutDirection() == Qt::RightToLeft && !BidiText::hasRightToLeftLetter(text);
    QTextOption option(QStyle::visualAlignment(layoutDirection(), alignment() & Qt::AlignHorizontal_Mask));
    // As QLabel wraps: at word boundaries only, a longer word runs on.
    option.setWrapMode(QTextOption::WordWrap);
    option.setTextDirection(leftToRightText ? Qt::LeftToRight : layoutDirection());
    layout.setTextOption(option);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // The extra leading is shared above and below the line, as the type scale means it.
        const qreal pitch = std::max(m_lineHeight, line.height());
        line.setPosition(QPointF(0, y + (pitch - line.height()) / 2));
        y += pitch;
    }
    layout.endLayout();
    return y;
}

int AppLabel::heightForWidth(int width) const
{
    if (!spacesLines()) return QLabel::heightForWidth(width);
    const QMargins m = contentsMargins();
    QTextLayout layout;
    const qreal h = layoutLines(layout, std::max(1, width - m.left() - m.right() - 2 * margin()));
    return static_cast<int>(std::ceil(h - 0.01)) + m.top() + m.bottom() + 2 * margin();
}

QSize AppLabel::sizeHint() const
{
    const QSize base = QLabel::sizeHint();
    if (!spacesLines()) return base;
    return {base.width(), heightForWidth(base.width())};
}

QSize AppLabel::minimumSizeHint() const
{
    const QSize base = QLabel::minimumSizeHint();
    if (!spacesLines()) return base;
    // As QLabel has it: the widest word across, one line's height (the layout asks heightForWidth for more).
    return {base.width(), std::min(heightForWidth(QWIDGETSIZE_MAX / 4), sizeHint().height())};
}

void AppLabel::paintEvent(QPaintEvent* event)
{
    if (!spacesLines()) {
        QLabel::paintEvent(event);
        return;
    }
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    QTextLayout layout;
    const qreal h = layoutLines(layout, area.width());
    qreal top = area.top();
    const Qt::Alignment vertical = alignment() & Qt::AlignVertical_Mask;
    if (vertical & Qt::AlignBottom)
        top = area.bottom() + 1 - h;
    else if (!(vertical & Qt::AlignTop))
        top = area.top() + (area.height() - h) / 2;
    QPainter p(this);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    layout.draw(&p, QPointF(area.left(), top));
}

} // namespace ostrel
