/*
 * Provides the kit's building blocks: rounded panels, skeleton placeholders, cards, pills, a thin
 * progress bar and a metric tile. The panel widgets paint themselves through paintRoundedPanel.
 * Each picks its fill and border at paint time from explicit colours, its palette or the theme in
 * force, so a theme change shows on the next repaint. The skeleton helpers create their blocks and
 * layouts without a parent; the caller places them.
 */
#include "widgets/kit_blocks.h"

#include "theme/app_palettes.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/list_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

namespace ostrel {

void paintRoundedPanel(QWidget* w, const QColor& fill, const QColor& border, qreal radius, qreal borderWidth)
{
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    // The border lies inside the edge, so it never grows the shape.
    const qreal half = borderWidth / 2.0;
    // For example, a border of 1 insets the path by 0.5. The pen is centred on the path, so its
    // outer edge meets the widget's edge.
    const QRectF r = QRectF(w->rect()).adjusted(half, half, -half, -half);
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    p.fillPath(path, fill);
    // An invalid or fully transparent border draws no stroke; the fill alone covers the inset
    // path.
    if (border.isValid() && border.alpha() > 0) {
        p.setPen(QPen(border, borderWidth));
        p.drawPath(path);
    }
}

SkeletonPulseBlock::SkeletonPulseBlock(std::optional<qreal> width, qreal height, qreal radius, QWidget* parent)
    : QWidget(parent),
      m_width(width),
      m_radius(radius)
{
    // With a width the block is fixed in both directions. Without one, only its height is fixed
    // and it expands across.
    if (width) {
        setFixedSize(qRound(*width), qRound(height));
    } else {
        setFixedHeight(qRound(height));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

QColor SkeletonPulseBlock::fillColor(const AppTheme& theme)
{
    return AppTheme::withAlpha(theme.colorScheme.onSurface, 0.08);
}

QHBoxLayout* skeletonListRow(qreal subtitleWidth, qreal actionWidth, qreal actionHeight)
{
    auto* line = new QHBoxLayout();
    line->setSpacing(Space::md);
    auto* left = new QVBoxLayout();
    left->setSpacing(Space::sm);
    // The title bar has no width, so it stretches across the text column. The subtitle bar has a
    // fixed width, and the stretch after it leaves the rest of its line empty.
    left->addWidget(new SkeletonPulseBlock(std::nullopt, 18, 9));
    auto* second = new QHBoxLayout();
    second->addWidget(new SkeletonPulseBlock(subtitleWidth, 14, 8));
    second->addStretch(1);
    left->addLayout(second);
    line->addLayout(left, 1);
    // The action block keeps its fixed size and is centred vertically against the two bars.
    line->addWidget(new SkeletonPulseBlock(actionWidth, actionHeight, 14), 0, Qt::AlignVCenter);
    return line;
}

QWidget* skeletonListRowWidget(qreal subtitleWidth, qreal actionWidth, qreal actionHeight, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("skeletonListRow"));
    row->setFixedHeight(ListRow::oneLineHeight());
    row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QHBoxLayout* line = skeletonListRow(subtitleWidth, actionWidth, actionHeight);
    line->setContentsMargins(ListRow::kInset, 0, ListRow::kInset, 0);
    // Item 0 is the text column built by skeletonListRow. Centring it keeps the bars in the middle
    // of the fixed row height.
    line->setAlignment(line->itemAt(0)->layout(), Qt::AlignVCenter);
    row->setLayout(line);
    return row;
}

void SkeletonPulseBlock::paintEvent(QPaintEvent*)
{
    // Fill and border are the same faint colour, taken from the widget's palette rather than from
    // the theme.
    const QColor c = AppTheme::withAlpha(palette().color(QPalette::WindowText), 0.08);
    paintRoundedPanel(this, c, c, m_radius);
}

AppCard::AppCard(QWidget* parent, int padding, qreal radius) : QFrame(parent), m_radius(radius)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(padding, padding, padding, padding);
    m_column->setSpacing(0);
}

void AppCard::setColors(const QColor& fill, const QColor& border)
{
    m_fill = fill;
    m_border = border;
    // Explicit colours switch the subtle surface off. A later useSubtleSurface(true) draws over
    // them again.
    m_subtle = false;
    update();
}

void AppCard::useSubtleSurface(bool on)
{
    m_subtle = on;
    update();
}

void AppCard::setRadius(qreal radius)
{
    m_radius = radius;
    update();
}

void AppCard::paintEvent(QPaintEvent*)
{
    const AppTheme& theme = AppTheme::current();
    QColor fill = m_fill;
    QColor border = m_border;
    // The order of precedence is: the subtle surface, then the colours given to setColors, then
    // the theme's card style. When the theme has no card style, the subtle fill and border are
    // used.
    if (m_subtle) {
        fill = AppSurfacePalette::subtleFillStrong(theme);
        border = AppSurfacePalette::subtleBorder(theme);
    } else if (!fill.isValid()) {
        fill = theme.card ? theme.card->color : AppSurfacePalette::subtleFill(theme);
        border = theme.card ? theme.card->border.color : AppSurfacePalette::subtleBorder(theme);
    }
    paintRoundedPanel(this, fill, border, m_radius);
}

Pill::Pill(const QString& text, const QString& iconName, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(Space::steps(2.5), Space::xs + 2, Space::steps(2.5), Space::xs + 2);
    row->setSpacing(Space::steps(1.5));
    if (!iconName.isEmpty()) {
        m_icon = new IconView(iconName, 16, this);
        row->addWidget(m_icon);
    }
    m_label = AppText::label(text, TextStyle::LabelMedium, this);
    row->addWidget(m_label);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void Pill::setText(const QString& text)
{
    m_label->setText(text);
}

QString Pill::text() const
{
    return m_label->text();
}

void Pill::setIconColor(const QColor& color)
{
    if (m_icon) m_icon->setColor(color);
}

void Pill::setIconName(const QString& name)
{
    if (m_icon) m_icon->setName(name);
}

void Pill::setValue(const QString& value)
{
    // The first value turns the pill into a metric: the label is dimmed to 0.7 and a bold value
    // label is appended after it. Later calls only change the value's text.
    if (!m_value) {
        m_label->setOpacity(0.7);
        m_value = AppText::label(value, TextStyle::LabelMedium, this, 1.0, QFont::Bold);
        static_cast<QHBoxLayout*>(layout())->addWidget(m_value);
    }
    m_value->setText(value);
}

QString Pill::value() const
{
    return m_value ? m_value->text() : QString();
}

void Pill::setAccent(const QColor& color)
{
    m_accent = color;
    refreshLabel();
    update();
}

void Pill::setTextAccented(bool on)
{
    m_textAccented = on;
    refreshLabel();
}

void Pill::refreshLabel()
{
    // Only an accented label is restyled. It gets the black weight and, when an accent is set, the
    // accent as its text colour.
    if (!m_textAccented) return;
    AppText::apply(m_label, TextStyle::LabelMedium, QFont::Black);
    QPalette p = m_label->palette();
    if (m_accent.isValid()) p.setColor(QPalette::WindowText, m_accent);
    m_label->setPalette(p);
}

void Pill::paintEvent(QPaintEvent*)
{
    const AppTheme& theme = AppTheme::current();
    // With an accent the fill is that colour at 14 %. The border is the theme's subtle border
    // either way.
    const QColor fill
        = m_accent.isValid() ? AppTheme::withAlpha(m_accent, 0.14) : AppSurfacePalette::subtleBadge(theme);
    // A radius of half the height gives fully round ends.
    paintRoundedPanel(this, fill, AppSurfacePalette::subtleBorder(theme), height() / 2.0);
}

ThinProgressBar::ThinProgressBar(QWidget* parent, int height) : QWidget(parent)
{
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ThinProgressBar::setValue(qreal fraction)
{
    // Out-of-range fractions are clamped, so 1.5 fills the whole bar and -0.2 none of it.
    m_value = std::clamp<qreal>(fraction, 0.0, 1.0);
    update();
}

void ThinProgressBar::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void ThinProgressBar::paintEvent(QPaintEvent*)
{
    const AppTheme& theme = AppTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal r = height() / 2.0;
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()), r, r);
    p.fillPath(track, AppTheme::withAlpha(theme.colorScheme.onSurface, 0.10));
    // At zero only the track is drawn.
    if (m_value <= 0) return;
    QRectF fill(0, 0, width() * m_value, height());
    // For example, width 200 and value 0.25 give a 50-pixel fill over 0..50, or over 150..200 in
    // right-to-left.
    if (layoutDirection() == Qt::RightToLeft) fill.moveRight(width());
    QPainterPath bar;
    bar.addRoundedRect(fill, r, r);
    p.fillPath(bar, m_color.isValid() ? m_color : theme.colorScheme.primary);
}

MetricTile::MetricTile(const QString& label, const QString& value, const QColor& dot, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Space::xs);
    auto* head = new QHBoxLayout();
    head->setSpacing(Space::steps(1.5));
    if (dot.isValid()) {
        // The dot is an 8-pixel antialiased circle painted once into a pixmap at construction.
        auto* dotView = new QLabel(this);
        QPixmap pm(8, 8);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(dot);
        p.setPen(Qt::NoPen);
        p.drawEllipse(0, 0, 8, 8);
        dotView->setPixmap(pm);
        head->addWidget(dotView);
    }
    m_label = AppText::label(label, TextStyle::LabelMedium, this, 0.72);
    head->addWidget(m_label);
    head->addStretch(1);
    column->addLayout(head);
    m_value = AppText::label(value, TextStyle::TitleMedium, this, 1.0, QFont::Bold);
    column->addWidget(m_value);
}

void MetricTile::setValue(const QString& value)
{
    m_value->setText(value);
}

QString MetricTile::valueText() const
{
    return m_value->text();
}

} // namespace ostrel
