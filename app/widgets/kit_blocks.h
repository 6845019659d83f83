#pragma once

#include <QColor>
#include <QFrame>
#include <QWidget>
#include <optional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace ostrel {
struct AppTheme;
class AppLabel;
class IconView;

// Paints all of `w` as a rounded panel: the fill, then a border of `borderWidth` drawn inside the edge so
// it never grows the shape (none when the border colour is transparent). For a widget's paintEvent.
void paintRoundedPanel(QWidget* w, const QColor& fill, const QColor& border, qreal radius, qreal borderWidth = 1.0);

// The placeholder block of loading skeletons: a rounded box in the on-surface colour at 8 % with a
// 1-pixel border of the same colour. It has no animation of its own. Without a width it takes the
// width its parent allows.
class SkeletonPulseBlock : public QWidget {
    Q_OBJECT
public:
    SkeletonPulseBlock(std::optional<qreal> width, qreal height, qreal radius, QWidget* parent = nullptr);
    std::optional<qreal> blockWidth() const { return m_width; }
    qreal radius() const { return m_radius; }
    static QColor fillColor(const AppTheme& theme);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<qreal> m_width;
    qreal m_radius;
};

// The placeholder of one list row while it loads: a title bar across the row, a shorter subtitle bar
// under it, and the row's action as a block at its end.
QHBoxLayout* skeletonListRow(qreal subtitleWidth, qreal actionWidth, qreal actionHeight);
// The same placeholder in the place of a ListRow: the row's padding around it and a one-line row's
// height, so the bars start where the row's texts will and nothing moves when the rows arrive.
QWidget* skeletonListRowWidget(qreal subtitleWidth, qreal actionWidth, qreal actionHeight, QWidget* parent = nullptr);

// A rounded panel with a fill and a 1-pixel border drawn inside its edge; its layout (a column) holds
// the content with the given padding. Without explicit colours it follows the theme's card style on
// light themes and the subtle surface palette on dark ones.
class AppCard : public QFrame {
    Q_OBJECT
public:
    explicit AppCard(QWidget* parent = nullptr, int padding = 16, qreal radius = 12);
    QVBoxLayout* column() const { return m_column; }
    void setColors(const QColor& fill, const QColor& border);
    // Fill subtleFillStrong and border subtleBorder of the theme in force (the settings card).
    void useSubtleSurface(bool on = true);
    void setRadius(qreal radius);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_column;
    qreal m_radius;
    QColor m_fill;
    QColor m_border;
    bool m_subtle = false;
};

// A small rounded label with an optional icon, for statuses (a window, a length, a state). With a value
// it is a metric: the text becomes a muted label and the value follows it in bold.
class Pill : public QWidget {
    Q_OBJECT
public:
    explicit Pill(const QString& text, const QString& iconName = {}, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;
    void setAccent(const QColor& color);
    // The icon in a colour of its own (the text colour when invalid).
    void setIconColor(const QColor& color);
    void setIconName(const QString& name);
    void setValue(const QString& value);
    QString value() const;
    QColor accent() const { return m_accent; }
    // The label drawn in the accent colour and bold (a status badge).
    void setTextAccented(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshLabel();
    AppLabel* m_label;
    AppLabel* m_value = nullptr;
    IconView* m_icon = nullptr;
    QColor m_accent;
    bool m_textAccented = false;
};

// A thin rounded bar filled to a fraction (0..1) in the primary colour on a faint track.
class ThinProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit ThinProgressBar(QWidget* parent = nullptr, int height = 6);
    void setValue(qreal fraction);
    qreal value() const { return m_value; }
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_value = 0;
    QColor m_color;
};

// A figure with a small coloured dot and its label above the value (one line each, the value bold).
class MetricTile : public QWidget {
    Q_OBJECT
public:
    MetricTile(const QString& label, const QString& value, const QColor& dot = {}, QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString valueText() const;

private:
    AppLabel* m_label;
    AppLabel* m_value;
};

} // namespace ostrel
