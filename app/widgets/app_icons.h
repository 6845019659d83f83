#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace ostrel {

// The application's SVG icons (app/widgets/icons/, one file per name, each listed in icons.qrc), drawn in
// one colour.
// Directional icons (arrow_back, arrow_forward, chevron_right) are mirrored in right-to-left layouts.
namespace AppIcons {

bool isDirectional(const QString& name);
// The icon `name` at `size` logical pixels in `color`; mirrored when `rtl` and the icon has a direction.
QPixmap pixmap(const QString& name, int size, const QColor& color, bool rtl = false, qreal devicePixelRatio = 1.0);
QIcon icon(const QString& name, const QColor& color, bool rtl = false);

} // namespace AppIcons

// A widget showing one icon in its palette's text colour (or a fixed colour), mirrored with the layout.
class IconView : public QWidget {
    Q_OBJECT
public:
    explicit IconView(const QString& name, int size = 24, QWidget* parent = nullptr);
    void setName(const QString& name);
    QString name() const { return m_name; }
    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    int m_size;
    QColor m_color;
};

} // namespace ostrel
