#include "widgets/app_icons.h"

#include "widgets/svg_path.h"

#include <QFile>
#include <QHash>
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
    static const bool ready = (initIconResources(), true);
    Q_UNUSED(ready);
    static QHash<QString, SvgPath::IconShape> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        QFile file(QStringLiteral(":/icons/%1.svg").arg(name));
        SvgPath::IconShape read;
        if (file.open(QIODevice::ReadOnly)) read = SvgPath::readIcon(file.readAll());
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
    const int px = qMax(1, qRound(size * devicePixelRatio));
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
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
    for (int size : {16, 20, 24, 32, 48}) out.addPixmap(pixmap(name, size, color, rtl));
    return out;
}

} // namespace AppIcons

IconView::IconView(const QString& name, int size, QWidget* parent) : QWidget(parent), m_name(name), m_size(size)
{
    setFixedSize(size, size);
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
    update();
}

void IconView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor color = m_color.isValid() ? m_color : palette().color(QPalette::WindowText);
    p.drawPixmap(
        0, 0, AppIcons::pixmap(m_name, m_size, color, layoutDirection() == Qt::RightToLeft, devicePixelRatioF()));
}

} // namespace ostrel
