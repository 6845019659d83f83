/*
 * Draws the application's one-colour SVG icons and ties their colours to the theme. shape() reads
 * each icon once from the resources into a cache. pixmap() fills it black into a transparent
 * square at the device pixel ratio, mirrored for directional names in right-to-left layouts, then
 * tints it. Icons come either as a fixed-colour QIcon in five sizes or through InkIconEngine,
 * which resolves its ThemeInk against AppTheme::current() at every draw. ThemeInks builds those
 * inks and can keep one in a palette role across theme changes; IconView paints one icon in an
 * ink, a fixed colour or a palette role.
 */
#include "widgets/app_icons.h"

#include "theme/app_theme.h"
#include "theme/theme_application.h"
#include "widgets/svg_path.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>

static void initIconResources()
{
    Q_INIT_RESOURCE(icons);
}

namespace ostrel {

namespace AppIcons {

namespace {
// Each icon file is read once; an unknown or unreadable icon stays a null shape and draws nothing.
const SvgPath::IconShape& shape(const QString& name)
{
    // Registers the icons resource once per process, the first time any icon is asked for and
    // before the first file is opened below.
    static const bool ready = (initIconResources(), true);
    Q_UNUSED(ready);
    static QHash<QString, SvgPath::IconShape> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        QFile file(QStringLiteral(":/icons/%1.svg").arg(name));
        SvgPath::IconShape read;
        if (file.open(QIODevice::ReadOnly)) read = SvgPath::readIcon(file.readAll());
        // A failed read is stored as well, so a missing icon is not looked up again.
        it = cache.insert(name, read);
    }
    return it.value();
}
} // namespace

bool isDirectional(const QString& name)
{
    return name == QLatin1String("arrow_back") || name == QLatin1String("arrow_forward")
        || name == QLatin1String("chevron_right");
}

QPixmap pixmap(const QString& name, int size, const QColor& color, bool rtl, qreal devicePixelRatio)
{
    // Example: size 24 at ratio 1.5 gives a 36-pixel square; qMax keeps at least one pixel for a
    // size of 0.
    const int px = qMax(1, qRound(size * devicePixelRatio));
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // The flip is set first and the view-box transform is combined onto it, so the whole icon
        // mirrors inside the square.
        if (rtl && isDirectional(name)) {
            p.translate(px, 0);
            p.scale(-1, 1);
        }
        if (const SvgPath::IconShape& s = shape(name); !s.isNull()) {
            p.setTransform(SvgPath::viewBoxTransform(s.viewBox, QRectF(0, 0, px, px)), true);
            p.fillPath(s.path, Qt::black);
        }
        // The shapes are drawn black; the colour replaces them where they are opaque.
        p.resetTransform();
        // SourceIn keeps each pixel's coverage from the black shape and takes the colour, alpha
        // included; a null shape leaves the image fully transparent.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    QPixmap out = QPixmap::fromImage(image);
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

QIcon icon(const QString& name, const QColor& color, bool rtl)
{
    QIcon out;
    // Each size is drawn at ratio 1.
    for (int size : {16, 20, 24, 32, 48}) out.addPixmap(pixmap(name, size, color, rtl));
    return out;
}

namespace {

// Draws the icon in its ink of the moment; disabled, at the dimming the palette gives disabled text.
class InkIconEngine : public QIconEngine {
public:
    InkIconEngine(QString name, ThemeInk ink, bool rtl) : m_name(std::move(name)), m_ink(std::move(ink)), m_rtl(rtl) {}

    QIconEngine* clone() const override { return new InkIconEngine(m_name, m_ink, m_rtl); }
    QString key() const override { return QStringLiteral("ostrel.ink"); }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // Falls back to ratio 1 when the painter has no device.
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // The icon stays square and centred on the longer side: a 40×24 rectangle gets a 24-pixel
        // icon placed 8 pixels in.
        const int side = std::min(rect.width(), rect.height());
        const QPixmap drawn = scaledPixmap(QSize(side, side), mode, state, dpr);
        painter->drawPixmap(
            QRect(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side), drawn);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        QColor color = m_ink(AppTheme::current());
        // Example: an opaque ink drawn disabled gets alpha 0.38; one at 0.5 gets 0.19.
        if (mode == QIcon::Disabled) color.setAlphaF(color.alphaF() * 0.38);
        const int side = std::max(1, std::min(size.width(), size.height()));
        // A button repaints under the pointer: the last picture is kept while colour and size stay.
        if (m_last.isNull() || m_lastColor != color || m_lastSide != side || m_lastScale != scale) {
            m_last = AppIcons::pixmap(m_name, side, color, m_rtl, scale);
            m_lastColor = color;
            m_lastSide = side;
            m_lastScale = scale;
        }
        return m_last;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(size.width(), size.height());
        return {side, side};
    }

private:
    QString m_name;
    ThemeInk m_ink;
    bool m_rtl;
    QPixmap m_last;
    QColor m_lastColor;
    int m_lastSide = 0;
    qreal m_lastScale = 0;
};

} // namespace

QIcon icon(const QString& name, ThemeInk ink, bool rtl)
{
    return QIcon(new InkIconEngine(name, std::move(ink), rtl));
}

} // namespace AppIcons

namespace ThemeInks {

ThemeInk text(qreal opacity)
{
    // Only the opacity is captured; the colour is read from the theme passed in at draw time.
    return [opacity](const AppTheme& t) { return AppTheme::withAlpha(t.colorScheme.onSurface, opacity); };
}

ThemeInk primary(qreal opacity)
{
    return [opacity](const AppTheme& t) { return AppTheme::withAlpha(t.colorScheme.primary, opacity); };
}

ThemeInk error()
{
    return [](const AppTheme& t) { return t.colorScheme.error; };
}

ThemeInk appBar()
{
    return [](const AppTheme& t) { return t.appBar.foreground; };
}

void paint(QWidget* widget, QPalette::ColorRole role, ThemeInk ink)
{
    // The widget pointer is captured bare; onThemeChanged runs the lambda only while the widget
    // lives.
    const auto apply = [widget, role, ink]() {
        QPalette p = widget->palette();
        p.setColor(role, ink(AppTheme::current()));
        widget->setPalette(p);
    };
    // Applied once now, because onThemeChanged fires only on later changes.
    apply();
    ThemeApplication::onThemeChanged(widget, apply);
}

} // namespace ThemeInks

IconView::IconView(const QString& name, int size, QWidget* parent) : QWidget(parent), m_name(name), m_size(size)
{
    setFixedSize(size, size);
    // Clicks pass through to the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconView::setName(const QString& name)
{
    m_name = name;
    update();
}

void IconView::setColor(const QColor& color)
{
    m_color = color;
    // A fixed colour drops any ink, and an ink clears the fixed colour, so whichever setter ran
    // last wins.
    m_ink = nullptr;
    update();
}

void IconView::setColor(ThemeInk ink)
{
    m_ink = std::move(ink);
    m_color = QColor();
    update();
}

void IconView::setColorRole(QPalette::ColorRole role)
{
    m_role = role;
    m_ink = nullptr;
    // Ink and fixed colour are both cleared, since color() prefers either one over the role.
    m_color = QColor();
    update();
}

QColor IconView::color() const
{
    // Order of preference: the ink, then a valid fixed colour, then the palette role.
    if (m_ink) return m_ink(AppTheme::current());
    return m_color.isValid() ? m_color : palette().color(m_role);
}

void IconView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // A fresh pixmap on every paint, at the widget's ratio and mirrored by its layout direction.
    p.drawPixmap(
        0, 0, AppIcons::pixmap(m_name, m_size, color(), layoutDirection() == Qt::RightToLeft, devicePixelRatioF()));
}

} // namespace ostrel
