#pragma once

#include <QAbstractButton>
#include <QColor>

namespace ostrel {

// A tappable tile filled with one colour (the colour games' tiles and options). Its thin border is white
// at 18 % on a dark colour and the on-surface colour at 18 % on a light one, so the edge shows on both.
class ColorSwatch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ColorSwatch(const QColor& color = {}, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    void setRadius(qreal radius);

    // Relative luminance (sRGB, 0 black .. 1 white).
    static double relativeLuminance(const QColor& color);
    // Dark when the luminance is below the point where white and black text contrast equally with it.
    static bool isDark(const QColor& color);
    // The border for a tile of `color` under the theme in force.
    static QColor borderFor(const QColor& color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    qreal m_radius;
};

} // namespace ostrel
