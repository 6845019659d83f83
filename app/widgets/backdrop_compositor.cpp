#include "widgets/backdrop_compositor.h"

#include <QBackingStore>
#include <QChildEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <cstring>

namespace ostrel {

namespace {

// The device pixels a logical rectangle touches, at any scale.
QRect outward(const QRect& r, qreal scale)
{
    const int left = int(std::floor(r.left() * scale));
    const int top = int(std::floor(r.top() * scale));
    const int right = int(std::ceil((r.right() + 1) * scale));
    const int bottom = int(std::ceil((r.bottom() + 1) * scale));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// Copies the pixels of `region` from one image to another of the same size and format.
void copyPixels(const QImage& from, QImage& to, const QRegion& region)
{
    const int bytesPerPixel = from.depth() / 8;
    uchar* toBits = to.bits();
    const uchar* fromBits = from.constBits();
    for (const QRect& r : region) {
        const qsizetype length = qsizetype(r.width()) * bytesPerPixel;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            std::memcpy(toBits + y * to.bytesPerLine() + r.left() * bytesPerPixel,
                fromBits + y * from.bytesPerLine() + r.left() * bytesPerPixel, size_t(length));
        }
    }
}

} // namespace

// The widget that paints the layers. It takes no input and no focus; its children (a picture fading
// out over a change of look, for instance) stand over the layers.
class DecorWidget final : public QWidget {
public:
    explicit DecorWidget(BackdropCompositor* compositor) : m_compositor(compositor)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("backdropOverlay"));
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (!m_compositor) return;
        QPainter painter(this);
        m_compositor->paintDecor(painter, event->region());
    }

    void hideEvent(QHideEvent* event) override
    {
        QWidget::hideEvent(event);
        // Hidden with its window (to the tray, say): nothing sized by the window is kept meanwhile.
        if (m_compositor) m_compositor->releasePicture();
    }

private:
    QPointer<BackdropCompositor> m_compositor;
};

BackdropCompositor::BackdropCompositor(QWidget* anchor, PaintLayers paintLayers)
    : m_anchor(anchor),
      m_decor(new DecorWidget(this)),
      m_paintLayers(std::move(paintLayers))
{
    m_decor->hide();
    attach();
}

BackdropCompositor::~BackdropCompositor()
{
    for (const QPointer<QObject>& object : m_watched)
        if (object) object->removeEventFilter(this);
    delete m_decor.data();
}

QWidget* BackdropCompositor::decor() const
{
    return m_decor;
}

void BackdropCompositor::setEnabled(bool enabled)
{
    if (enabled == m_enabled) return;
    m_enabled = enabled;
    if (!enabled) releasePicture();
    syncVisibility();
}

void BackdropCompositor::repaintAll()
{
    if (m_decor) m_decor->update();
}

void BackdropCompositor::releasePicture()
{
    m_picture = QImage();
    m_pictureValid = QRegion();
}

void BackdropCompositor::paintDecor(QPainter& painter, const QRegion& region)
{
    if (!m_enabled) return;
    takePicture(painter);
    for (const QRect& r : region) {
        painter.setClipRect(r);
        m_paintLayers(painter, r);
    }
}

// Called as Qt starts painting the decor into the window's store: the store under the decor's paint
// region holds, freshly painted, everything below the decor.
void BackdropCompositor::takePicture(QPainter& painter)
{
    QPaintEngine* engine = painter.paintEngine();
    QBackingStore* store = m_decor->window()->backingStore();
    if (!engine || !store) return;
    QPaintDevice* device = engine->paintDevice();
    // A grab or a render paints elsewhere; only the window's own store is the picture on screen.
    if (!device || device != store->paintDevice() || device->devType() != QInternal::Image) return;
    const auto* image = static_cast<const QImage*>(device);
    // Qt clips each widget's paint to the region it repaints, in the store's device pixels.
    const QRegion taken = engine->systemClip() & image->rect();
    if (taken.isEmpty()) return;
    if (m_picture.size() != image->size() || m_picture.format() != image->format()
        || m_picture.devicePixelRatio() != image->devicePixelRatio()) {
        m_picture = QImage(image->size(), image->format());
        m_picture.setDevicePixelRatio(image->devicePixelRatio());
        m_pictureValid = QRegion();
    }
    copyPixels(*image, m_picture, taken);
    m_pictureValid += taken;
}

void BackdropCompositor::present(const QRegion& region)
{
    if (!m_decor || !m_decor->isVisible()) return;
    QRegion changed = region & m_decor->rect();
    if (changed.isEmpty()) return;
    // Whatever stands over the decor would be painted over by a frame: Qt paints those parts.
    const QRegion above = coveredAbove();
    if (!above.isEmpty()) {
        const QRegion covered = changed & above;
        if (!covered.isEmpty()) {
            m_decor->update(covered);
            ++m_stats.handedToQt;
        }
        changed -= above;
        if (changed.isEmpty()) return;
    }
    if (!composite(changed)) {
        m_decor->update(changed);
        ++m_stats.handedToQt;
    }
}

bool BackdropCompositor::composite(const QRegion& changed)
{
    QWidget* top = m_decor->window();
    QWindow* window = top->windowHandle();
    QBackingStore* store = top->backingStore();
    if (!window || !window->isExposed() || !store || m_picture.isNull() || !m_decor->updatesEnabled()) return false;

    const qreal ratio = m_picture.devicePixelRatio();
    const QPoint offset = m_decor->mapTo(top, QPoint());
    QRegion device; // the store's pixels to write
    for (const QRect& r : changed.translated(offset)) device += outward(r, ratio) & m_picture.rect();
    if (device.isEmpty()) return true;
    if (!(device - m_pictureValid).isEmpty()) return false;
    // The same pixels in the window's logical coordinates, for the store's own calls.
    QRegion logical;
    for (const QRect& r : device) logical += outward(r, 1 / ratio);

    store->beginPaint(logical);
    QPaintDevice* target = store->paintDevice();
    auto* image = target && target->devType() == QInternal::Image ? static_cast<QImage*>(target) : nullptr;
    // A store that clears what it is about to paint (a translucent window) would be cleared beyond
    // the pixels written here at a fractional scale.
    const bool fits = image && image->size() == m_picture.size() && image->format() == m_picture.format()
        && image->devicePixelRatio() == ratio && (!image->hasAlphaChannel() || ratio == std::floor(ratio));
    if (!fits) {
        store->endPaint();
        return false;
    }
    {
        // Written in place: through a second image over the same pixels, with no scale of its own, so
        // the clip lies on exactly the device pixels restored from the picture. constBits() leaves the
        // store's image attached to the memory the window shows.
        QImage pixels(const_cast<uchar*>(image->constBits()), image->width(), image->height(), image->bytesPerLine(),
            image->format());
        copyPixels(m_picture, pixels, device);
        QPainter painter(&pixels);
        // Rectangle by rectangle: under a clip of one rectangle Qt copies and blends pictures along
        // its fast paths; under a clip of many it goes pixel span by span.
        for (const QRect& r : device) {
            painter.resetTransform();
            painter.setClipRect(r);
            painter.scale(ratio, ratio);
            painter.translate(offset);
            m_paintLayers(painter, outward(r, 1 / ratio).translated(-offset));
        }
    }
    store->endPaint();
    store->flush(logical, window);
    ++m_stats.composited;
    for (const QRect& r : device) m_stats.flushedPixels += qint64(r.width()) * r.height();
    return true;
}

QRegion BackdropCompositor::coveredAbove() const
{
    QRegion covered;
    const auto add = [&covered](const QObjectList& objects, QPoint shift, const QObject* after) {
        bool above = after == nullptr;
        for (QObject* object : objects) {
            if (object == after) {
                above = true;
                continue;
            }
            if (!above || !object->isWidgetType()) continue;
            const auto* widget = static_cast<QWidget*>(object);
            if (widget->isWindow() || !widget->isVisible()) continue;
            covered += widget->geometry().translated(shift);
        }
    };
    if (QWidget* parent = m_decor->parentWidget()) add(parent->children(), -m_decor->pos(), m_decor);
    add(m_decor->children(), QPoint(), nullptr);
    return covered;
}

// The decor lives in the anchor's window, as its last child; the anchor may move to another window.
void BackdropCompositor::attach()
{
    for (const QPointer<QObject>& object : m_watched)
        if (object) object->removeEventFilter(this);
    m_watched.clear();
    if (!m_anchor || !m_decor) return;
    QWidget* top = m_anchor->window();
    for (QWidget* w = m_anchor; w; w = w->parentWidget()) {
        watch(w);
        if (w->isWindow()) break;
    }
    for (QObject* child : top->children())
        if (child->isWidgetType() && child != m_decor) watch(child);
    if (m_decor->parentWidget() != top) {
        m_decor->setParent(top);
        releasePicture();
    }
    m_decor->setLayoutDirection(m_anchor->layoutDirection());
    syncGeometry();
    syncVisibility();
    keepOnTop();
}

void BackdropCompositor::watch(QObject* object)
{
    object->installEventFilter(this);
    m_watched.emplace_back(object);
}

void BackdropCompositor::keepOnTop()
{
    QWidget* parent = m_decor ? m_decor->parentWidget() : nullptr;
    if (!parent) return;
    const QObjectList& children = parent->children();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        if (*it == m_decor) return;
        if ((*it)->isWidgetType() && !static_cast<QWidget*>(*it)->isWindow()) {
            m_decor->raise();
            return;
        }
    }
}

void BackdropCompositor::syncGeometry()
{
    if (!m_anchor || !m_decor || !m_decor->parentWidget()) return;
    const QRect geometry(m_anchor->mapTo(m_decor->parentWidget(), QPoint()), m_anchor->size());
    if (m_decor->geometry() == geometry) return;
    m_decor->setGeometry(geometry);
    // Qt repaints all of the decor's new place, which takes the picture there again.
    m_pictureValid = QRegion();
}

void BackdropCompositor::syncVisibility()
{
    if (!m_decor) return;
    QWidget* top = m_decor->parentWidget();
    // Shown and hidden with its window by Qt itself; hidden here only with the anchor or the layers.
    const bool visible = m_enabled && m_anchor && top && m_anchor->isVisibleTo(top);
    if (visible == !m_decor->isHidden()) return;
    m_decor->setVisible(visible);
    if (!visible) releasePicture();
}

bool BackdropCompositor::eventFilter(QObject* watched, QEvent* event)
{
    if (!m_anchor || !m_decor) return false;
    const bool inChain = watched == m_anchor.data()
        || (watched->isWidgetType() && static_cast<QWidget*>(watched)->isAncestorOf(m_anchor));
    switch (event->type()) {
    case QEvent::ParentChange:
        if (inChain) attach();
        break;
    case QEvent::ChildAdded:
        // A new child of the window goes on top of the others: the decor goes back over it.
        if (watched == m_decor->parentWidget()) {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child->isWidgetType() && child != m_decor) {
                watch(child);
                keepOnTop();
            }
        }
        break;
    case QEvent::ZOrderChange:
        if (watched != m_decor && watched->parent() == m_decor->parentWidget()) keepOnTop();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        if (inChain && !static_cast<QWidget*>(watched)->isWindow()) syncGeometry();
        if (watched == m_anchor && m_anchor->isWindow()) syncGeometry();
        break;
    case QEvent::Show:
    case QEvent::Hide:
        if (inChain) syncVisibility();
        break;
    case QEvent::LayoutDirectionChange:
        if (watched == m_anchor) m_decor->setLayoutDirection(m_anchor->layoutDirection());
        break;
    default:
        break;
    }
    return false;
}

} // namespace ostrel
