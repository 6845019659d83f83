#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace ostrel {

// The application's SVG icons (arrow_back, bookmark, chevron_right, check, close, delete, edit, expand_less,
// expand_more, flag, free_breakfast, info, menu, open_in_browser, play_arrow, policy, replay, save,
// schedule, school, settings, star, star_border, stop, timer, vibration, visibility_off; the tools hub's
// add, add_circle, alarm, apps, calculate, calendar_today, lightbulb, map, music_note, photo_camera, push_pin,
// push_pin_outline, qr_code_scanner, search, sticky_note, thumb_down, thumb_down_outline, thumb_up,
// thumb_up_outline, tune), drawn in one colour.
// Directional icons (arrow_back, chevron_right) are mirrored in right-to-left layouts.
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
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    int m_size;
    QColor m_color;
};

} // namespace ostrel
