#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <functional>
#include <vector>

class QPainter;
class QWidget;

namespace ostrel {

// Lays decorative layers over everything a window shows inside one widget (the anchor) and moves them
// without repainting what lies below.
//
// The layers are painted by a widget of their own, the decor: it covers the anchor, lets every input
// through and is kept above every other child of the anchor's window, so it is always the last thing Qt
// paints there. Qt paints a window bottom to top into its backing store; when it reaches the decor, the
// store under the decor holds everything below, just painted. The decor copies that into a picture of
// its own before it paints the layers. A frame of the layers then goes straight into the store: the
// picture where the layers moved, the layers over it, and a flush of those rectangles alone. Qt's dirty
// regions never hear of a frame, so the widgets below repaint only when they ask to; when they do, Qt
// paints the decor over them again, which renews the picture there.
//
// Where the store cannot be written directly (no window on screen, a picture not yet taken, something
// stacked over the decor), a frame falls back on an ordinary update of the decor. The window is taken
// to be a raster one: a widget composed from a texture (an OpenGL view) would not be shown by a frame.
// While the decor covers them, Qt never moves widgets' pixels in the store by copying (that needs a
// widget nobody overlaps), so the picture stays what Qt last painted below the decor.
class BackdropCompositor : public QObject {
    Q_OBJECT
public:
    // Paints the layers inside a rectangle (anchor coordinates); the painter is clipped to it.
    using PaintLayers = std::function<void(QPainter&, const QRect&)>;

    BackdropCompositor(QWidget* anchor, PaintLayers paintLayers);
    ~BackdropCompositor() override;

    QWidget* decor() const;

    // Whether there are layers at all; without them the decor is hidden and nothing is kept.
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }

    // The layers changed inside `region` (anchor coordinates): shows the change in one frame.
    void present(const QRegion& region);
    // The layers changed everywhere (a new look, size or direction).
    void repaintAll();

    // Forgets the picture of what lies below the layers; it is taken again at the next paint.
    void releasePicture();
    qint64 pictureBytes() const { return m_picture.sizeInBytes(); }

    // What the frames cost, for tests and benchmarks.
    struct Stats {
        int composited = 0; // frames written straight into the window's store
        int handedToQt = 0; // frames (or parts of them) left to an ordinary update
        qint64 flushedPixels = 0; // device pixels the composited frames flushed
    };
    const Stats& stats() const { return m_stats; }
    void resetStats() { m_stats = {}; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class DecorWidget;

    void paintDecor(QPainter& painter, const QRegion& region);
    void takePicture(QPainter& painter);
    bool composite(const QRegion& region);
    QRegion coveredAbove() const;

    void attach();
    void watch(QObject* object);
    void keepOnTop();
    void syncGeometry();
    void syncVisibility();

    QPointer<QWidget> m_anchor;
    QPointer<QWidget> m_decor;
    PaintLayers m_paintLayers;
    bool m_enabled = false;
    std::vector<QPointer<QObject>> m_watched;

    // What lies under the decor, in the device pixels of the window's store, and where it is current.
    QImage m_picture;
    QRegion m_pictureValid;
    Stats m_stats;
};

} // namespace ostrel
