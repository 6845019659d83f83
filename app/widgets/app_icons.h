#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>

namespace ostrel {

struct AppTheme;

// A colour picked from the theme in force when it is drawn: icons and marks that take it follow theme
// changes instead of keeping the colour of the theme they were made in.
using ThemeInk = std::function<QColor(const AppTheme&)>;

namespace ThemeInks {
// The text colour (the palette's WindowText), dimmed to `opacity`.
ThemeInk text(qreal opacity = 1.0);
ThemeInk primary(qreal opacity = 1.0);
ThemeInk error();
// The foreground of app bars (the page header's back button and actions).
ThemeInk appBar();
// Puts the ink in a role of the widget's palette, now and after every theme change.
void paint(QWidget* widget, QPalette::ColorRole role, ThemeInk ink);
} // namespace ThemeInks

// The application's SVG icons (app/widgets/icons/, one file per name, each listed in icons.qrc), drawn in
// one colour.
// Directional icons (arrow_back, arrow_forward, chevron_right) are mirrored in right-to-left layouts.
namespace AppIcons {

bool isDirectional(const QString& name);
// The icon `name` at `size` logical pixels in `color`; mirrored when `rtl` and the icon has a direction.
QPixmap pixmap(const QString& name, int size, const QColor& color, bool rtl = false, qreal devicePixelRatio = 1.0);
QIcon icon(const QString& name, const QColor& color, bool rtl = false);
// The same in an ink resolved each time the icon is drawn.
QIcon icon(const QString& name, ThemeInk ink, bool rtl = false);

} // namespace AppIcons

// A widget showing one icon in its palette's text colour (or a fixed colour), mirrored with the layout.
class IconView : public QWidget {
    Q_OBJECT
public:
    explicit IconView(const QString& name, int size = 24, QWidget* parent = nullptr);
    void setName(const QString& name);
    QString name() const { return m_name; }
    void setColor(const QColor& color);
    // An ink resolved at each paint (follows theme changes); a fixed colour set later replaces it.
    void setColor(ThemeInk ink);
    // A role of its palette, read at each paint (the default is WindowText).
    void setColorRole(QPalette::ColorRole role);
    // The colour it paints in now.
    QColor color() const;
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    int m_size;
    QColor m_color;
    ThemeInk m_ink;
    QPalette::ColorRole m_role = QPalette::WindowText;
};

} // namespace ostrel
