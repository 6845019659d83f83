/*
 * Draws a colour tile as a button: a fill in its colour, a 1-pixel border whose tone depends on
 * whether the colour is dark, and a veil while pressed. The static helpers turn a colour into sRGB
 * relative luminance, compare it with the equal-contrast threshold and pick the border from that,
 * so other code can reuse the same dark or light test.
 */
#include "widgets/color_swatch.h"

#include "theme/app_theme.h"
#include "widgets/app_style.h"

#include <QPainter>
#include <cmath>

namespace ostrel {

namespace {

// Undoes the sRGB gamma of one channel in 0..1. For example 0.5 becomes about 0.214, so a grey
// with all channels at 0.5 counts as light in isDark.
double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

} // namespace

ColorSwatch::ColorSwatch(const QColor& color, QWidget* parent)
    : QAbstractButton(parent),
      m_color(color),
      m_radius(Space::md)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ColorSwatch::setColor(const QColor& color)
{
    if (color == m_color) return;
    m_color = color;
    update();
}

void ColorSwatch::setRadius(qreal radius)
{
    m_radius = radius;
    update();
}

double ColorSwatch::relativeLuminance(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

// The threshold works out to about 0.179, so black (L 0) is dark and white (L 1) is not.
bool ColorSwatch::isDark(const QColor& color)
{
    // (1 + 0.05) / (L + 0.05) = (L + 0.05) / (0 + 0.05) at L = sqrt(1.05 * 0.05) - 0.05.
    static const double threshold = std::sqrt(1.05 * 0.05) - 0.05;
    return relativeLuminance(color) < threshold;
}

QColor ColorSwatch::borderFor(const QColor& color)
{
    return isDark(color) ? AppTheme::withAlpha(Qt::white, 0.18)
                         : AppTheme::withAlpha(AppTheme::current().colorScheme.onSurface, 0.18);
}

QSize ColorSwatch::sizeHint() const
{
    return {Space::steps(14), Space::steps(14)};
}

void ColorSwatch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1-pixel pen lies wholly inside the widget instead of being cut
    // at its edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(borderFor(m_color), 1));
    p.setBrush(m_color);
    p.drawRoundedRect(box, m_radius, m_radius);
    if (isDown()) {
        // Pressed: a light veil over the colour.
        p.setPen(Qt::NoPen);
        // White over dark colours and black over light ones, at 12 %.
        p.setBrush(AppTheme::withAlpha(isDark(m_color) ? QColor(Qt::white) : QColor(Qt::black), 0.12));
        p.drawRoundedRect(box, m_radius, m_radius);
    }
}

} // namespace ostrel
