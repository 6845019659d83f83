#include "widgets/backdrops.h"
#include "config/theme_preset_ids.h"

#include "core/app_lifecycle.h"
#include "core/clock.h"
#include "widgets/ambient_motion.h"
#include "widgets/backdrop_compositor.h"

#include <QGuiApplication>
#include <QPaintEngine>
#include <QImage>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPolygonF>
#include <QRadialGradient>
#include <QRegion>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#if defined(__GLIBC__) || defined(_WIN32)
#include <malloc.h>
#endif

namespace ostrel {

BackdropKind chooseBackdrop(const QString& preset, bool darkMode, bool nebulaEnabled)
{
    if (preset == ThemePresetId::sunnyDay && !darkMode) return BackdropKind::SunnyDay;
    if (darkMode && nebulaEnabled) return BackdropKind::NightStars;
    return BackdropKind::None;
}

namespace {

constexpr double kTau = 2.0 * M_PI;

void returnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#elif defined(_WIN32)
    _heapmin();
#endif
}

double wrapUnit(double v)
{
    const double r = std::fmod(v, 1.0);
    return r < 0 ? r + 1.0 : r;
}

double wrapInto(double v, double extent)
{
    if (extent <= 0) return 0;
    const double r = std::fmod(v, extent);
    return r < 0 ? r + extent : r;
}

// An ARGB colour, optionally with its alpha replaced.
QColor argb(quint32 value, double alpha = -1)
{
    QColor c = QColor::fromRgba(value);
    if (alpha >= 0) c.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

struct Stop {
    quint32 color;
    double alpha = -1;
};

void spreadStops(QGradient& g, std::initializer_list<Stop> stops)
{
    const int n = int(stops.size());
    int i = 0;
    for (const Stop& s : stops) {
        g.setColorAt(n == 1 ? 0.0 : double(i) / (n - 1), argb(s.color, s.alpha));
        ++i;
    }
}

QBrush radial(QPointF centre, double radius, std::initializer_list<Stop> stops)
{
    QRadialGradient g(centre, radius);
    spreadStops(g, stops);
    return QBrush(g);
}

QBrush linear(QPointF from, QPointF to, std::initializer_list<Stop> stops)
{
    QLinearGradient g(from, to);
    spreadStops(g, stops);
    return QBrush(g);
}

void fillCircle(QPainter& p, QPointF centre, double radius, const QBrush& brush)
{
    p.setBrush(brush);
    p.drawEllipse(centre, radius, radius);
}

void fillRounded(QPainter& p, const QRectF& r, double radius, const QBrush& brush)
{
    const double rr = std::min({radius, r.width() / 2, r.height() / 2});
    p.setBrush(brush);
    p.drawRoundedRect(r, rr, rr);
}

QRectF centred(double w, double h)
{
    return QRectF(-w / 2, -h / 2, w, h);
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Geometry

namespace BackdropGeometry {

QRectF alignedRect(QPointF alignment, QSizeF child, QSizeF box)
{
    const double left = (alignment.x() + 1) / 2 * (box.width() - child.width());
    const double top = (alignment.y() + 1) / 2 * (box.height() - child.height());
    return QRectF(QPointF(left, top), child);
}

QPointF sunAlignment(double t)
{
    return {0.06 * std::sin(kTau * t) - 0.74, 0.04 * std::cos(kTau * t) - 0.82};
}

QRectF sunRect(double t, QSizeF canvas)
{
    return alignedRect(sunAlignment(t), QSizeF(54, 54), canvas);
}

std::array<CloudPlacement, 2> cloudPlacements(double progress, double width)
{
    return {{
        {(340 + width) * progress - 250, 150, 1.52, 0.78, true},
        {wrapUnit(progress + 0.42) * (width + 420) - 330, 292, 1.24, 0.36, false},
    }};
}

QPainterPath cloudBody(double x, double y, double s)
{
    const double w = 140 * s, h = 50 * s, r = 24 * s;
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), r, r);
    path.addEllipse(QPointF(x + 28 * s, y + 8 * s), 20 * s, 20 * s);
    path.addEllipse(QPointF(x + 62 * s, y - 2 * s), 25 * s, 25 * s);
    path.addEllipse(QPointF(x + 102 * s, y + 9 * s), 19 * s, 19 * s);
    path.setFillRule(Qt::WindingFill);
    return path;
}

QPointF beamApex(QPointF a, QSizeF canvas)
{
    return {(a.x() + 1) / 2 * canvas.width() + 12, (a.y() + 1) / 2 * canvas.height()};
}

QPainterPath beamPath(QPointF a, QSizeF canvas)
{
    const double w = canvas.width(), h = canvas.height();
    const QPointF apex = beamApex(a, canvas);
    const double x0 = apex.x(), y0 = apex.y();
    const double d = x0 + 0.78 * w;
    const double c = 0.34 * w;
    QPainterPath path;
    path.moveTo(x0, y0);
    path.lineTo(x0 + 14, y0 + 10);
    path.lineTo(d + c, h + 28);
    path.lineTo(d - c, h + 28);
    path.lineTo(x0 - 14, y0 + 10);
    path.closeSubpath();
    return path;
}

QPainterPath maskedBeamPath(QPointF a, double progress, QSizeF canvas)
{
    QPainterPath mask;
    for (const CloudPlacement& c : cloudPlacements(progress, canvas.width()))
        mask.addPath(cloudBody(c.x, c.y, c.scale));
    mask.setFillRule(Qt::WindingFill);
    return beamPath(a, canvas).subtracted(mask.simplified());
}

namespace {
std::vector<NightStar> buildStars()
{
    // mt19937's output is fixed by the standard, so the field is the same on every platform.
    std::mt19937 rng(90210);
    const auto next = [&rng]() { return double(rng()) / 4294967296.0; };
    std::vector<NightStar> stars;
    stars.reserve(90);
    for (int i = 0; i < 90; ++i) {
        const double r1 = next(), r2 = next(), r3 = next(), r4 = next(), r5 = next(), r6 = next();
        stars.push_back({r1, r2, 0.45 + 1.5 * r3, 0.2 + 0.7 * r4, 0.5 + 1.7 * r5, kTau * r6});
    }
    return stars;
}
} // namespace

const std::vector<NightStar>& nightStars()
{
    static const std::vector<NightStar> stars = buildStars();
    return stars;
}

double starTwinkle(const NightStar& star, double progress)
{
    return (std::sin(kTau * progress * star.speed + star.phase) + 1) / 2;
}

QPointF starPosition(const NightStar& star, QSizeF canvas, QPointF drift)
{
    return {wrapInto(star.x * canvas.width() + drift.x(), canvas.width()),
        wrapInto(star.y * canvas.height() + drift.y(), canvas.height())};
}

QPointF starDrift(double progress)
{
    return {5 * std::sin(kTau * progress), 3 * std::cos(kTau * progress)};
}

int skyDayKey(const QDate& date)
{
    return date.year() * 1000 + date.month() * 31 + date.day();
}

SkyObject skyObjectFor(int dayKey)
{
    switch (dayKey % 9) {
    case 0:
        return SkyObject::BlackHole;
    case 1:
        return SkyObject::MilkyWay;
    case 2:
        return SkyObject::Satellite;
    case 3:
        return SkyObject::Moon;
    default:
        return SkyObject::SpiralGalaxy;
    }
}

QPointF skyObjectAlignment(int k, double p)
{
    const double x = (k % 100) / 99.0 * 1.1 - 0.35 + 0.2 * std::sin(kTau * ((k % 97) / 97.0 + p));
    const double y = ((k / 7) % 100) / 99.0 * 0.64 - 0.72 + 0.13 * std::cos(kTau * ((k % 59) / 59.0 + p));
    return {std::clamp(x, -0.82, 0.82), std::clamp(y, -0.86, 0.18)};
}

} // namespace BackdropGeometry

using namespace BackdropGeometry;

// ---------------------------------------------------------------------------------------------------
// Layer images. A translucent layer is painted at full strength into an image of its own, and that
// image is drawn at the layer's opacity, so parts of one layer that overlap blend inside the layer
// first (as one picture), not each against the window. Parts that only move are painted once and then
// just placed; a frame repaints the rectangles they leave and reach and nothing else.

namespace {

QImage::Format layerFormat()
{
    // The raster engine blends this onto every backing-store format without a conversion step.
    return QImage::Format_ARGB32_Premultiplied;
}

// The format of the image `p` paints into (the window's backing store, or the picture of a render or
// grab), so a cached opaque picture is a plain copy. Anything else gets the format every target blends
// from without a conversion. Asked of the painter at each paint, never of the window: a window whose
// store holds no image yet answers with no format at all.
QImage::Format targetFormat(QPainter& p)
{
    QPaintEngine* engine = p.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (device && device->devType() == QInternal::Image) {
        const QImage::Format format = static_cast<QImage*>(device)->format();
        if (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied) return format;
    }
    return layerFormat();
}

QImage transparentImage(QSizeF logical, double dpr, QImage::Format format = layerFormat())
{
    QImage image(QSize(int(std::ceil(logical.width() * dpr)), int(std::ceil(logical.height() * dpr))), format);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

// Places a logical point on the device-pixel grid, so a cached picture is copied, never resampled.
QPointF snapped(QPointF p, double dpr)
{
    return {std::round(p.x() * dpr) / dpr, std::round(p.y() * dpr) / dpr};
}

// Qt's raster engine hands a fill of more than about a hundred rows to worker threads; for fills this
// small the waking and waiting costs more than the fill itself, so every fill here is cut into bands
// of fewer rows (in device pixels too, up to a scale of 3).
constexpr int kBandRows = 24;

template <typename F>
void forEachBand(const QRect& rect, F&& f)
{
    for (int y = rect.top(); y <= rect.bottom(); y += kBandRows)
        f(QRect(rect.left(), y, rect.width(), std::min(kBandRows, rect.bottom() + 1 - y)));
}

// The device pixels a logical rectangle touches, at any scale.
QRect outwardToDevice(const QRect& r, double dpr)
{
    return QRect(QPoint(int(std::floor(r.left() * dpr)), int(std::floor(r.top() * dpr))),
        QPoint(int(std::ceil((r.right() + 1) * dpr)) - 1, int(std::ceil((r.bottom() + 1) * dpr)) - 1));
}

// The union of many rectangles, joined pairwise in a tree: one at a time, each union costs as much as
// everything joined before it.
QRegion unite(const std::vector<QRect>& rects, size_t from = 0, size_t to = size_t(-1))
{
    to = std::min(to, rects.size());
    if (from >= to) return {};
    if (to - from == 1) return QRegion(rects[from]);
    const size_t middle = from + (to - from) / 2;
    return unite(rects, from, middle).united(unite(rects, middle, to));
}

// A picture painted once around an anchor point and then drawn wherever the anchor goes.
struct Sprite {
    QImage image;
    QPointF offset; // top-left of the image relative to the anchor
    QRectF opaque; // where the image has any colour, relative to the anchor
    QRect rectAt(QPointF anchor) const { return opaque.translated(anchor).toAlignedRect().adjusted(-1, -1, 1, 1); }

    // Draws the part of the picture inside `within` (logical coordinates).
    void drawAt(QPainter& p, QPointF anchor, const QRect& within) const
    {
        const double dpr = image.devicePixelRatio();
        const QPointF topLeft = anchor + offset;
        const QRectF part = QRectF(topLeft, image.deviceIndependentSize()).intersected(QRectF(within));
        if (part.isEmpty()) return;
        const QRectF source((part.topLeft() - topLeft) * dpr, part.size() * dpr);
        const double rowsPerBand = kBandRows / dpr;
        for (double y = 0; y < part.height(); y += rowsPerBand) {
            const double rows = std::min(rowsPerBand, part.height() - y);
            p.drawImage(QRectF(part.left(), part.top() + y, part.width(), rows), image,
                QRectF(source.left(), source.top() + y * dpr, source.width(), rows * dpr));
        }
    }
};

// Paints `paint` (drawing around the origin, inside `extent`) into a sprite.
template <typename Paint>
Sprite makeSprite(QRectF extent, double dpr, Paint&& paint)
{
    const QRectF box = extent.toAlignedRect();
    Sprite sprite;
    sprite.image = transparentImage(box.size(), dpr);
    sprite.offset = box.topLeft();
    {
        // In one pass: a sprite's shapes are smooth-edged, and cutting them into bands would only
        // rasterize each of them once per band.
        QPainter p(&sprite.image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.translate(-box.topLeft());
        paint(p);
    }
    // The tight box of what was painted keeps the rectangles a frame repaints small.
    const QImage& img = sprite.image;
    int left = img.width(), right = -1, top = img.height(), bottom = -1;
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if (qAlpha(row[x]) == 0) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right >= 0)
        sprite.opaque = QRectF(left / dpr, top / dpr, (right - left + 1) / dpr, (bottom - top + 1) / dpr)
                            .translated(box.topLeft());
    return sprite;
}

// Takes a sprite's shape out of `image` inside `band` (logical): each pixel keeps what the sprite's
// alpha leaves of it, as Qt's destination-out composition does, with the same arithmetic, but without
// its general path, which costs several times more. The sprite lies on whole device pixels.
void cutOut(
    QImage& image, const QRect& band, const Sprite& cut, const std::vector<std::pair<int, int>>& solid, QPointF anchor)
{
    const double dpr = image.devicePixelRatio();
    const QPoint at(qRound((anchor.x() + cut.offset.x()) * dpr), qRound((anchor.y() + cut.offset.y()) * dpr));
    const QRect device = outwardToDevice(band, dpr);
    const QRect area = QRect(at, cut.image.size()).intersected(device).intersected(image.rect());
    // The painter filling `image` meanwhile writes to this same memory; constBits() never detaches it.
    uchar* bits = const_cast<uchar*>(image.constBits());
    const qsizetype bytesPerLine = image.bytesPerLine();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(bits + y * bytesPerLine);
        const auto* mask = reinterpret_cast<const QRgb*>(cut.image.constScanLine(y - at.y())) - at.x();
        const auto fade = [&](int from, int to) {
            for (int x = from; x < to; ++x) {
                const uint keep = 255 - qAlpha(mask[x]);
                if (keep == 255) continue;
                quint64 t = ((quint64(line[x]) | (quint64(line[x]) << 24)) & 0x00ff00ff00ff00ffULL) * keep;
                t = (t + ((t >> 8) & 0x00ff00ff00ff00ffULL) + 0x0080008000800080ULL) >> 8;
                t &= 0x00ff00ff00ff00ffULL;
                line[x] = uint(t) | uint(t >> 24);
            }
        };
        // Where the shape is solid nothing is left: cleared at once.
        const auto [solidFrom, solidTo] = solid[size_t(y - at.y())];
        const int from = area.left(), to = area.right() + 1;
        const int clearFrom = std::clamp(at.x() + solidFrom, from, to);
        const int clearTo = std::clamp(at.x() + solidTo, clearFrom, to);
        fade(from, clearFrom);
        std::fill(line + clearFrom, line + clearTo, QRgb(0));
        fade(clearTo, to);
    }
}

// For each row of a sprite, its longest run of fully opaque pixels (empty when none).
std::vector<std::pair<int, int>> solidRuns(const QImage& image)
{
    std::vector<std::pair<int, int>> runs(size_t(image.height()), {0, 0});
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width();) {
            if (qAlpha(line[x]) != 255) {
                ++x;
                continue;
            }
            int end = x;
            while (end < image.width() && qAlpha(line[end]) == 255) ++end;
            if (end - x > runs[size_t(y)].second - runs[size_t(y)].first) runs[size_t(y)] = {x, end};
            x = end;
        }
    }
    return runs;
}

// Bands along the edges of polygons, `margin` pixels wide on each side, inside `canvas`: what changes
// when a polygon moves by a pixel or so. With `filled`, what the polygons (convex ones) cover instead.
// Made band of rows by band of rows, as a region Qt takes as it is: uniting a few hundred small
// rectangles one at a time would cost more than painting them.
QRegion edgeBands(std::initializer_list<QPolygonF> polygons, const QRect& canvas, double margin, bool filled = false)
{
    constexpr int kRows = 24;
    double top = std::numeric_limits<double>::max(), bottom = std::numeric_limits<double>::lowest();
    for (const QPolygonF& polygon : polygons) {
        for (const QPointF& point : polygon) {
            top = std::min(top, point.y());
            bottom = std::max(bottom, point.y());
        }
    }
    const int first = std::max(canvas.top(), int(std::floor(top - margin)));
    const int last = std::min(canvas.bottom(), int(std::ceil(bottom + margin)));
    std::vector<QRect> rects;
    std::vector<std::pair<int, int>> spans; // [left, right) in one band
    for (int y = first; y <= last; y += kRows) {
        const int height = std::min(kRows, last + 1 - y);
        const double from = y - margin, to = y + height + margin;
        spans.clear();
        for (const QPolygonF& polygon : polygons) {
            for (int i = 0; i < polygon.size(); ++i) {
                QPointF a = polygon[i], b = polygon[(i + 1) % polygon.size()];
                if (a.y() > b.y()) std::swap(a, b);
                if (b.y() < from || a.y() > to) continue;
                double left = std::min(a.x(), b.x()), right = std::max(a.x(), b.x());
                if (b.y() > a.y()) {
                    const auto xAt
                        = [&](double yy) { return a.x() + (yy - a.y()) / (b.y() - a.y()) * (b.x() - a.x()); };
                    const double x0 = xAt(std::max(a.y(), from)), x1 = xAt(std::min(b.y(), to));
                    left = std::min(x0, x1);
                    right = std::max(x0, x1);
                }
                spans.emplace_back(int(std::floor(left - margin)), int(std::ceil(right + margin)));
            }
        }
        if (filled && !spans.empty()) {
            // What lies between the edges, wherever they are (one of them may be off the canvas).
            std::pair<int, int> hull = spans.front();
            for (const auto& span : spans)
                hull = {std::min(hull.first, span.first), std::max(hull.second, span.second)};
            spans = {hull};
        }
        for (auto& [l, r] : spans) {
            l = std::max(l, canvas.left());
            r = std::min(r, canvas.right() + 1);
        }
        std::erase_if(spans, [](const std::pair<int, int>& span) { return span.first >= span.second; });
        std::sort(spans.begin(), spans.end());
        for (size_t i = 0; i < spans.size();) {
            auto [l, r] = spans[i];
            for (++i; i < spans.size() && spans[i].first <= r; ++i) r = std::max(r, spans[i].second);
            rects.emplace_back(l, y, r - l, height);
        }
    }
    QRegion region;
    // Sorted by rows, then left to right, with rectangles of one band neither overlapping nor touching.
    if (!rects.empty()) region.setRects(rects.data(), int(rects.size()));
    return region;
}

// Draws `layer` (as large as the canvas) at `opacity` inside `rect`.
void drawLayer(QPainter& p, const QImage& layer, const QRect& rect, double opacity)
{
    if (rect.isEmpty()) return;
    p.setOpacity(opacity);
    const double dpr = layer.devicePixelRatio();
    forEachBand(rect, [&](const QRect& band) {
        p.drawImage(
            QRectF(band), layer, QRectF(band.x() * dpr, band.y() * dpr, band.width() * dpr, band.height() * dpr));
    });
    p.setOpacity(1.0);
}

// ----- Sunny day

// The cloud routine, drawn with its left/top at the origin.
void drawCloud(QPainter& p, double s, double a, bool lit)
{
    const double x = 0, y = 0;
    const double w = 140 * s, h = 50 * s, r = 24 * s;
    const QBrush shadow(argb(0xFF8FC6FF, std::clamp(0.68 * a, 0.12, 1.0)));
    const QBrush body(argb(0xFFD8EEFF, a));

    fillRounded(p, QRectF(x, y + 6 * s, w, h), r, shadow);
    fillRounded(p, QRectF(x, y, w, h), r, body);
    fillCircle(p, QPointF(x + 28 * s, y + 8 * s), 20 * s, body);
    fillCircle(p, QPointF(x + 62 * s, y - 2 * s), 25 * s, body);
    fillCircle(p, QPointF(x + 102 * s, y + 9 * s), 19 * s, body);
    if (!lit) return;

    const QRectF shade(x + 0.34 * w, y - 6 * s, 0.78 * w, 1.35 * h);
    fillRounded(p, QRectF(x + 0.26 * w, y - 4 * s, 0.72 * w, 1.2 * h), r,
        linear(shade.topLeft(), shade.bottomRight(),
            {{0xFFFFE9A8, std::clamp(0.78 * a, 0.24, 1.0)}, {0xFFFFF2C7, std::clamp(0.42 * a, 0.14, 1.0)},
                {0x00FFF4D1}}));
    const QPointF glow(x + 0.73 * w, y + 0.28 * h);
    fillCircle(p, glow, 26 * s,
        radial(glow, 26 * s,
            {{0xFFFFE39A, std::clamp(0.84 * a, 0.28, 1.0)}, {0xFFFFF0BF, std::clamp(0.36 * a, 0.12, 1.0)},
                {0x00FFF2C9}}));
}

// The sprite as drawn at `opacity`: each premultiplied pixel scaled with the raster engine's own
// arithmetic (its integer opacity, rounded products), so drawing the result at full strength gives the
// same pixels as drawing the sprite at that opacity.
Sprite faded(const Sprite& sprite, double opacity)
{
    const quint32 alpha = quint32((int(opacity * 256 + 0.5) * 255) >> 8);
    Sprite result = sprite;
    result.image.detach();
    for (int y = 0; y < result.image.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(result.image.scanLine(y));
        for (int x = 0; x < result.image.width(); ++x) {
            if (line[x] == 0) continue;
            quint32 rb = (line[x] & 0xff00ff) * alpha;
            rb = ((rb + ((rb >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
            quint32 ag = ((line[x] >> 8) & 0xff00ff) * alpha;
            ag = (ag + ((ag >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
            line[x] = ag | rb;
        }
    }
    return result;
}

Sprite cloudSprite(const CloudPlacement& c, double dpr)
{
    const double s = c.scale;
    return makeSprite(
        QRectF(-2, -28 * s - 2, 140 * s + 4, 85 * s + 4), dpr, [&](QPainter& p) { drawCloud(p, s, c.opacity, c.lit); });
}

// The sun's soft shadow: a disc blurred like a box shadow (sigma from the blur radius), drawn as a
// radial gradient that follows the blurred edge.
constexpr double kSunShadowRadius = 27 + 2; // the sun plus the spread
constexpr double kSunShadowSigma = 18 * 0.57735 + 0.5;

QBrush sunShadowBrush(QPointF centre)
{
    const double outer = kSunShadowRadius + 3 * kSunShadowSigma;
    QRadialGradient g(centre, outer);
    constexpr int kSteps = 16;
    for (int i = 0; i <= kSteps; ++i) {
        const double r = outer * i / kSteps;
        const double coverage = 0.5 * (1 + std::erf((kSunShadowRadius - r) / (kSunShadowSigma * M_SQRT2)));
        g.setColorAt(double(i) / kSteps, argb(0xFFFFE29A, 0.3 * coverage));
    }
    return QBrush(g);
}

// Drawn around the sun's centre.
Sprite sunSprite(double dpr)
{
    const double outer = kSunShadowRadius + 3 * kSunShadowSigma;
    return makeSprite(QRectF(-outer - 1, -outer - 1, 2 * outer + 2, 2 * outer + 2), dpr, [&](QPainter& p) {
        fillCircle(p, QPointF(0, 0), outer, sunShadowBrush(QPointF(0, 0)));
        fillCircle(p, QPointF(0, 0), 27, QBrush(argb(0xFFFFF2C6, 0.93)));
    });
}

QPolygonF beamOutline(QPointF apex, QSizeF canvas)
{
    const double w = canvas.width(), h = canvas.height();
    const double x0 = apex.x(), y0 = apex.y();
    const double d = x0 + 0.78 * w;
    const double c = 0.34 * w;
    return QPolygonF({QPointF(x0, y0), QPointF(x0 + 14, y0 + 10), QPointF(d + c, h + 28), QPointF(d - c, h + 28),
        QPointF(x0 - 14, y0 + 10)});
}

// The beam's shape filled with its gradient, written straight into `image` (premultiplied) inside
// `region`. The shape is convex and its gradient runs from top to bottom, so each row is a span of
// one colour with soft ends: far cheaper than a general fill, and it never hands rows to the raster
// engine's worker threads. Ends are covered exactly across and sampled four times down.
void rasterizeBeam(QImage& image, const QRegion& region, QPointF apex, QSizeF canvas)
{
    const double dpr = image.devicePixelRatio();
    const double w = canvas.width(), h = canvas.height();
    const double x0 = apex.x(), y0 = apex.y();
    const double shoulder = y0 + 10, foot = h + 28;
    const double farLeft = x0 + 0.78 * w - 0.34 * w, farRight = x0 + 0.78 * w + 0.34 * w;
    // The three stops, premultiplied, spread evenly from the shoulders to the foot.
    struct Premultiplied {
        double a, r, g, b;
    };
    const auto premultiplied = [](quint32 rgb, double alpha) {
        const double a = std::round(alpha * 255) / 255;
        return Premultiplied{a * 255, a * qRed(rgb), a * qGreen(rgb), a * qBlue(rgb)};
    };
    const std::array<Premultiplied, 3> stops{
        premultiplied(0xFFD97A, 0.34), premultiplied(0xFFEDBD, 0.20), premultiplied(0xFFF4DA, 0.08)};
    const auto colourAt = [&](double y) {
        const double t = std::clamp((y - shoulder) / (foot - shoulder), 0.0, 1.0) * 2;
        const Premultiplied& a = stops[t < 1 ? 0 : 1];
        const Premultiplied& b = stops[t < 1 ? 1 : 2];
        const double f = t < 1 ? t : t - 1;
        return Premultiplied{
            a.a + (b.a - a.a) * f, a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
    };
    // Left and right end of the shape at logical height y, in device pixels; empty outside.
    const auto span = [&](double y) -> std::pair<double, double> {
        if (y < y0 || y > foot) return {0, 0};
        double left, right;
        if (y <= shoulder) {
            const double t = (y - y0) / 10;
            left = x0 - 14 * t;
            right = x0 + 14 * t;
        } else {
            const double t = (y - shoulder) / (foot - shoulder);
            left = x0 - 14 + t * (farLeft - (x0 - 14));
            right = x0 + 14 + t * (farRight - (x0 + 14));
        }
        return {left * dpr, right * dpr};
    };

    const QRect bounds = image.rect();
    for (const QRect& logical : region) {
        const QRect r = outwardToDevice(logical, dpr).intersected(bounds);
        for (int row = r.top(); row <= r.bottom(); ++row) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
            std::array<std::pair<double, double>, 4> samples;
            double innerLeft = -1e9, innerRight = 1e9, outerLeft = 1e9, outerRight = -1e9;
            for (int k = 0; k < 4; ++k) {
                samples[k] = span((row + (k + 0.5) / 4) / dpr);
                innerLeft = std::max(innerLeft, samples[k].first);
                innerRight = std::min(innerRight, samples[k].second);
                outerLeft = std::min(outerLeft, samples[k].first);
                outerRight = std::max(outerRight, samples[k].second);
            }
            const Premultiplied c = colourAt((row + 0.5) / dpr);
            const auto pixel = [&c](double coverage) {
                const auto channel = [coverage](double v) { return uint(v * coverage + 0.5); };
                return qRgba(channel(c.r), channel(c.g), channel(c.b), channel(c.a));
            };
            // Along the row: nothing, a soft end, the solid inside, a soft end, nothing.
            const int from = r.left(), to = r.right() + 1;
            const auto at = [from, to](double x) { return std::clamp(int(std::floor(x)), from, to); };
            const int softLeft = at(outerLeft);
            const int solidFrom = std::max(softLeft, std::clamp(int(std::ceil(innerLeft)), from, to));
            const int solidTo = std::max(solidFrom, at(innerRight));
            const int softRightEnd = std::max(solidTo, std::clamp(int(std::ceil(outerRight)), from, to));
            const auto soft = [&](int x) {
                double covered = 0;
                for (const auto& [left, right] : samples)
                    covered += std::max(0.0, std::min(x + 1.0, right) - std::max(double(x), left));
                line[x] = pixel(covered / 4);
            };
            std::fill(line + from, line + softLeft, QRgb(0));
            for (int x = softLeft; x < solidFrom; ++x) soft(x);
            std::fill(line + solidFrom, line + solidTo, pixel(1));
            for (int x = solidTo; x < softRightEnd; ++x) soft(x);
            std::fill(line + softRightEnd, line + to, QRgb(0));
        }
    }
}

// ----- Night sky

constexpr QSizeF kSkyFrame(180, 90);

int todaysSkyKey()
{
    return skyDayKey(CalendarTime::localDateTime(Clock::instance().nowMs()).date());
}

// The sky object of the day, drawn centred at the origin.
void paintSkyObject(QPainter& p, SkyObject kind, double wobble, double satelliteTurn, bool rtl)
{
    // Gradients and offsets that run "from the start" follow the text direction.
    const double dir = rtl ? -1.0 : 1.0;
    const auto startToEnd = [dir](double w, std::initializer_list<Stop> stops) {
        return linear(QPointF(-dir * w / 2, 0), QPointF(dir * w / 2, 0), stops);
    };
    const auto pill = [&](double w, double h, const QBrush& brush, double rotation) {
        p.save();
        p.rotate(qRadiansToDegrees(rotation));
        fillRounded(p, centred(w, h), 999, brush);
        p.restore();
    };
    const QPointF o(0, 0);

    switch (kind) {
    case SkyObject::SpiralGalaxy:
        fillCircle(p, o, 46, radial(o, 0.92 * 92, {{0xFFFFFFFF, 0.48}, {0xFFCFE0FF, 0.22}, {0x00CFE0FF}}));
        pill(136, 24,
            startToEnd(136, {{0x00000000}, {0xFFD6E4FF, 0.26}, {0xFFE8F0FF, 0.34}, {0xFFD6E4FF, 0.24}, {0x00000000}}),
            0.34);
        pill(124, 18,
            startToEnd(124, {{0x00000000}, {0xFFC8DAFF, 0.20}, {0xFFE2EBFF, 0.28}, {0xFFC8DAFF, 0.18}, {0x00000000}}),
            -0.34);
        break;
    case SkyObject::Moon: {
        fillCircle(p, o, 55, radial(o, 55, {{0xFFFFFFFF, 0.30}, {0xFFDCE7FF, 0.16}, {0x00DCE7FF}}));
        const QRectF disc = centred(68, 68);
        const QPointF topStart(rtl ? disc.right() : disc.left(), disc.top());
        const QPointF bottomEnd(rtl ? disc.left() : disc.right(), disc.bottom());
        fillCircle(p, o, 34, linear(topStart, bottomEnd, {{0xFFF3F6FF, 0.95}, {0xFFD8E2F8, 0.88}}));
        // Crater boxes: size, offset from the start (or from the end when negative), and top.
        const auto crater = [&](double d, double alpha, double fromStart, double fromEnd, double top) {
            double left = fromStart >= 0 ? disc.left() + fromStart : disc.right() - fromEnd - d;
            if (rtl) left = disc.left() + disc.right() - left - d;
            fillCircle(p, QPointF(left + d / 2, top + d / 2), d / 2, QBrush(argb(0xFFAFC1E8, alpha)));
        };
        crater(12, 0.26, 18, -1, disc.top() + 18);
        crater(8, 0.22, -1, 14, disc.top() + 26);
        crater(10, 0.20, 24, -1, disc.bottom() - 14 - 10);
        break;
    }
    case SkyObject::Satellite: {
        p.save();
        p.rotate(qRadiansToDegrees(satelliteTurn));
        QRectF right = centred(44, 14).translated(42 + wobble, 0);
        fillRounded(p, right, 4, linear(right.topLeft(), right.topRight(), {{0x66A8C5FF}, {0xAAE7F1FF}}));
        QRectF left = centred(44, 14).translated(wobble - 42, 0);
        fillRounded(p, left, 4, linear(left.topLeft(), left.topRight(), {{0xAAE7F1FF}, {0x66A8C5FF}}));
        fillRounded(p, centred(28, 24), 6, QBrush(argb(0xFFEEF4FF, 0.85)));
        fillCircle(p, o, 4, QBrush(argb(0xFF0E1424, 0.7)));
        p.restore();
        break;
    }
    case SkyObject::MilkyWay:
        pill(160, 40,
            startToEnd(160, {{0x00000000}, {0xFFC6D6FF, 0.22}, {0xFFF4F8FF, 0.44}, {0xFFC6D6FF, 0.22}, {0x00000000}}),
            0.28);
        pill(128, 18, QBrush(argb(0xFFEAF2FF, 0.24)), 0.28);
        fillCircle(p, o, 43, radial(o, 43, {{0xFFFFFFFF, 0.22}, {0xFFD3E1FF, 0.12}, {0x00D3E1FF}}));
        break;
    case SkyObject::BlackHole:
        fillCircle(p, o, 54, radial(o, 54, {{0x00000000}, {0xFF101822, 0.44}, {0x00101822}}));
        pill(86, 30,
            startToEnd(86, {{0x00FFFFFF}, {0xFF9FB6FF, 0.22}, {0xFFF6FAFF, 0.62}, {0xFF9FB6FF, 0.22}, {0x00FFFFFF}}),
            0);
        pill(64, 20,
            startToEnd(64, {{0x00000000}, {0xFF6F86C7, 0.18}, {0xFFD9E4FF, 0.28}, {0xFF6F86C7, 0.18}, {0x00000000}}),
            0);
        fillCircle(p, o, 13, QBrush(argb(0xFF02040A, 0.96)));
        break;
    }
}

// What the sky core's picture depends on besides its place. The slow turns go in steps of half a pixel
// at the picture's edge (about 100 px out), so the picture is painted again a couple of times a second
// at the most, not every frame.
struct SkyCoreLook {
    int dayKey = 0;
    int frameTurn = 0; // thousandths of a radian, in steps of five
    int satelliteTurn = 0; // the same, for the satellite's own turn
    int wobble = 0; // tenths of a pixel
    bool rtl = false;

    static SkyCoreLook at(int dayKey, double progress, bool rtl)
    {
        const auto steps = [](double radians) { return int(std::lround(radians * 200)) * 5; };
        SkyCoreLook look;
        look.dayKey = dayKey;
        look.frameTurn = steps(0.04 * std::cos(kTau * progress) - 0.3);
        if (skyObjectFor(dayKey) == SkyObject::Satellite) {
            look.satelliteTurn = steps(0.05 * std::cos(kTau * progress) - 0.18);
            look.wobble = int(std::lround(4 * std::sin(kTau * progress)));
        }
        look.rtl = rtl;
        return look;
    }
    bool operator==(const SkyCoreLook&) const = default;
};

// The frame with the day's drawing, turned, around the frame's centre; its layer at full strength.
Sprite skyCoreSprite(const SkyCoreLook& look, double dpr)
{
    return makeSprite(QRectF(-110, -110, 220, 220), dpr, [&](QPainter& p) {
        p.rotate(qRadiansToDegrees(look.frameTurn / 1000.0));
        const QPointF glowCentre(-0.12 * kSkyFrame.width() / 2, 0);
        fillRounded(p, centred(kSkyFrame.width(), kSkyFrame.height()), 120,
            radial(glowCentre, 1.1 * kSkyFrame.height(), {{0xCCEDF3FF}, {0x99AFBCFF}, {0x557365C7}, {0x00000000}}));
        paintSkyObject(p, skyObjectFor(look.dayKey), look.wobble / 10.0, look.satelliteTurn / 1000.0, look.rtl);
    });
}

QRect starRect(QPointF centre)
{
    return QRect(int(std::floor(centre.x())) - 4, int(std::floor(centre.y())) - 4, 9, 9);
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Motion

int BackdropMotion::frameIntervalMs()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal hertz = screen ? screen->refreshRate() : 0;
    return hertz > 0 ? std::max(kFrameIntervalMs, int(std::ceil(1000 / hertz))) : kFrameIntervalMs;
}

BackdropMotion::BackdropMotion(qint64 periodMs, QObject* parent) : QObject(parent), m_periodMs(periodMs)
{
    connect(&m_frames, &QTimer::timeout, this, &BackdropMotion::tick);
}

void BackdropMotion::setRunning(bool running)
{
    if (running == m_frames.isActive()) return;
    if (running) {
        m_lastMs = Clock::instance().monotonicMs();
        m_frames.setInterval(frameIntervalMs());
        m_frames.start();
    } else {
        m_frames.stop();
    }
}

void BackdropMotion::tick()
{
    if (!m_frames.isActive()) return;
    const qint64 now = Clock::instance().monotonicMs();
    const qint64 elapsed = now - m_lastMs;
    m_lastMs = now;
    if (elapsed <= 0) return;
    m_progress = wrapUnit(m_progress + double(elapsed) / double(m_periodMs));
    emit progressChanged();
}

// ---------------------------------------------------------------------------------------------------
// Backdrops

class AmbientBackdrop : public QObject {
public:
    AmbientBackdrop(qint64 periodMs, BackdropCompositor& compositor)
        : m_motion(periodMs),
          m_overlay(compositor.decor()),
          m_compositor(&compositor)
    {
        AmbientMotionState::allowed().listen(this, [this]() { syncMotion(); });
        connect(&m_motion, &BackdropMotion::progressChanged, this, [this]() { onProgress(); });
    }

    BackdropMotion& motion() { return m_motion; }

    // Behind the application.
    virtual void paintBelow(QPainter& p, const QRegion& region, const QWidget* widget)
    {
        const QColor window = widget->palette().color(QPalette::Window);
        for (const QRect& r : region) forEachBand(r, [&](const QRect& band) { p.fillRect(band, window); });
    }
    // Over the application, inside `rect`; the painter is clipped to it.
    virtual void paintAbove(QPainter& p, const QRect& rect) = 0;
    // Size, scale or direction changed: everything is painted anew at the next paint.
    void invalidate() { m_readyFor = {}; }
    // Drops every cached picture (the window is hidden); the next paint builds them again.
    void release()
    {
        m_readyFor = {};
        releaseImages();
    }
    virtual qint64 imageBytes() const = 0;

protected:
    // Called once the subclass is complete: a backdrop made in the middle of a burst moves at once.
    void syncMotion() { m_motion.setRunning(AmbientMotionState::allowed().value()); }
    virtual void onProgress() = 0;
    // Builds the cached pictures for the overlay's current size, scale and direction when they are not
    // those already built. True when it built them (the whole overlay is repainted then anyway).
    bool prepare()
    {
        if (!m_overlay) return false;
        const Canvas now{
            QSizeF(m_overlay->size()), m_overlay->devicePixelRatioF(), m_overlay->layoutDirection() == Qt::RightToLeft};
        if (now == m_readyFor) return false;
        m_readyFor = now;
        rebuild();
        return true;
    }
    virtual void rebuild() = 0;
    virtual void releaseImages() = 0;
    // Shows the layers changed inside `region` of the overlay, or everywhere.
    void present(const QRegion& region)
    {
        if (m_compositor) m_compositor->present(region);
    }
    void repaintAll()
    {
        if (m_compositor) m_compositor->repaintAll();
    }
    QSizeF size() const { return m_readyFor.size; }
    double dpr() const { return m_readyFor.dpr; }
    bool rtl() const { return m_readyFor.rtl; }
    bool ready() const { return !m_readyFor.size.isEmpty(); }

    BackdropMotion m_motion;
    QPointer<QWidget> m_overlay;
    QPointer<BackdropCompositor> m_compositor;

private:
    struct Canvas {
        QSizeF size;
        double dpr = 0;
        bool rtl = false;
        bool operator==(const Canvas&) const = default;
    };
    Canvas m_readyFor;
};

namespace {

class SunnyDayBackdrop final : public AmbientBackdrop {
public:
    static constexpr qint64 kPeriodMs = 28000;
    static constexpr std::array<double, 3> kCloudLayerOpacity{0.26, 0.10, 0.08};
    static constexpr std::array<double, 3> kCloudLayerShift{0.0, 0.35, 0.72};

    explicit SunnyDayBackdrop(BackdropCompositor& compositor) : AmbientBackdrop(kPeriodMs, compositor) { syncMotion(); }

    void paintBelow(QPainter& p, const QRegion& region, const QWidget* widget) override
    {
        // The sky never moves: painted once in the format of the target, then copied. The cache holds
        // what the widget's size and scale and the target's format give; any change paints it anew.
        const double ratio = widget->devicePixelRatioF();
        const QImage::Format format = targetFormat(p);
        const QSizeF logical(widget->size());
        if (m_sky.isNull() || m_sky.format() != format || m_sky.devicePixelRatio() != ratio
            || m_sky.deviceIndependentSize() != logical) {
            m_sky = transparentImage(logical, ratio, format);
            QPainter sky(&m_sky);
            sky.fillRect(QRectF(QPointF(0, 0), logical),
                linear(QPointF(logical.width() / 2, 0), QPointF(logical.width() / 2, logical.height()),
                    {{0xFFDDF1FF}, {0xFFF0F8FF}, {0xFFFFFFFF}}));
        }
        for (const QRect& r : region) drawLayer(p, m_sky, r, 1.0);
    }

    void paintAbove(QPainter& p, const QRect& bounds) override
    {
        prepare();
        // Each cloud layer's pictures hold its opacity already: drawn at full strength, they give what
        // drawing the clouds at the layer's opacity gives, and the raster engine blends them for less.
        const auto clouds = [&](int layer) {
            for (int i = 0; i < 2; ++i) {
                const Sprite& cloud = m_clouds[size_t(layer)][size_t(i)];
                const QPointF anchor = m_at.clouds[layer * 2 + i];
                if (cloud.rectAt(anchor).intersects(bounds)) cloud.drawAt(p, anchor, bounds);
            }
        };
        clouds(0);
        clouds(1);
        // The beam layer holds nothing outside the beam and its glow.
        for (const QRect& area : m_beamArea) drawLayer(p, m_beam, area & bounds, 0.32);
        if (m_sun.rectAt(m_at.sun).intersects(bounds)) m_sun.drawAt(p, m_at.sun, bounds);
        clouds(2);
    }

protected:
    void onProgress() override
    {
        m_progress = m_motion.progress();
        if (!ready() || !m_overlay) return;
        if (prepare()) {
            repaintAll();
            return;
        }
        const Placement next = placementAt(m_progress);
        if (next == m_at) return;

        QRegion dirty;
        QRegion beamDirty; // where the beam layer is put together again
        QRegion outlineDirty; // where the beam's own shape changed
        for (int i = 0; i < 6; ++i) {
            if (next.clouds[i] == m_at.clouds[i]) continue;
            const Sprite& cloud = m_clouds[size_t(i / 2)][size_t(i % 2)];
            dirty += QRegion(cloud.rectAt(m_at.clouds[i])) + cloud.rectAt(next.clouds[i]);
            // The clouds of the first layer cut the beam: the cut moves with them.
            if (i < 2) beamDirty += QRegion(m_cuts[i].rectAt(m_at.clouds[i])) + m_cuts[i].rectAt(next.clouds[i]);
        }
        if (next.sun != m_at.sun) dirty += QRegion(m_sun.rectAt(m_at.sun)) + m_sun.rectAt(next.sun);
        const QRect canvas(QPoint(0, 0), size().toSize());
        // The clouds change the beam only where the beam is.
        beamDirty &= edgeBands({beamOutline(m_at.apex, size()), beamOutline(next.apex, size())}, canvas, 0, true);
        // The beam moves by whole pixels, and what a step changes lies along its edges: its gradient runs
        // from top to bottom, so a sideways step leaves the inside as it was, and a step up or down
        // changes it by a hundredth of a colour step of the layer; the whole swing of the sun (under
        // thirty pixels) stays under half a colour step on screen. The glow moves sideways with the
        // apex and changes by a hundredth of a colour step on screen per pixel, so it is moved only
        // after 32 pixels. A step longer than a few pixels (a late frame) paints the beam anew.
        const auto step = [this](double a, double b) { return std::abs(a - b) * dpr(); };
        const double moved = std::max(step(next.apex.x(), m_at.apex.x()), step(next.apex.y(), m_at.apex.y()));
        bool glowMoved = false;
        if (moved > 8.01) {
            outlineDirty = canvas;
            m_beamPaintedAt = next.apex;
            glowMoved = true;
        } else {
            if (moved > 0)
                outlineDirty = edgeBands(
                    {beamOutline(m_at.apex, size()), beamOutline(next.apex, size())}, canvas, std::ceil(moved) + 1);
            if (step(next.apex.x(), m_beamPaintedAt.x()) > 32.01) {
                glowMoved = true;
                // Where the glow was and where it is now.
                beamDirty += glowBox(m_beamPaintedAt).toAlignedRect();
                beamDirty += glowBox(next.apex).toAlignedRect();
                m_beamPaintedAt.setX(next.apex.x());
            }
        }
        const bool beamMoved = next.apex != m_at.apex || glowMoved;
        m_at = next;
        if (beamMoved) m_beamArea = beamArea();
        outlineDirty &= canvas;
        paintOutline(outlineDirty);
        beamDirty += outlineDirty;
        beamDirty &= canvas;
        paintBeam(beamDirty);
        present(dirty + beamDirty);
    }

    void rebuild() override
    {
        for (int i = 0; i < 2; ++i) {
            const Sprite cloud = cloudSprite(cloudPlacements(0, 0)[size_t(i)], dpr());
            for (size_t layer = 0; layer < 3; ++layer)
                m_clouds[layer][size_t(i)] = faded(cloud, kCloudLayerOpacity[layer]);
        }
        m_sun = sunSprite(dpr());
        m_at = placementAt(m_progress);
        m_beamPaintedAt = m_at.apex;
        m_beamArea = beamArea();
        const auto firstLayer = cloudPlacements(0, 0);
        m_cuts = {cutSprite(firstLayer[0].scale, dpr()), cutSprite(firstLayer[1].scale, dpr())};
        m_cutSolid = {solidRuns(m_cuts[0].image), solidRuns(m_cuts[1].image)};
        m_glow = {};
        const QRegion all(QRect(QPoint(0, 0), size().toSize()));
        m_outline = transparentImage(size(), dpr());
        paintOutline(all);
        m_beam = transparentImage(size(), dpr());
        paintBeam(all);
    }

    void releaseImages() override
    {
        m_clouds = {};
        m_sun = {};
        m_cuts = {};
        m_cutSolid = {};
        m_glow = {};
        m_outline = QImage();
        m_beam = QImage();
        m_sky = QImage();
    }

public:
    qint64 imageBytes() const override
    {
        qint64 bytes = m_sun.image.sizeInBytes() + m_glow.image.sizeInBytes() + m_outline.sizeInBytes()
            + m_beam.sizeInBytes() + m_sky.sizeInBytes();
        for (const auto& layer : m_clouds)
            for (const Sprite& s : layer) bytes += s.image.sizeInBytes();
        for (const Sprite& s : m_cuts) bytes += s.image.sizeInBytes();
        return bytes;
    }

private:
    // Where each moving part stands, on whole device pixels: two clouds for each of the three cloud
    // layers, the sun's centre and the beam's apex.
    struct Placement {
        std::array<QPointF, 6> clouds;
        QPointF sun;
        QPointF apex;
        bool operator==(const Placement&) const = default;
    };

    Placement placementAt(double t) const
    {
        Placement at;
        for (int layer = 0; layer < 3; ++layer) {
            const auto placed = cloudPlacements(wrapUnit(t + kCloudLayerShift[layer]), size().width());
            for (int i = 0; i < 2; ++i) at.clouds[layer * 2 + i] = snapped(QPointF(placed[i].x, placed[i].y), dpr());
        }
        at.sun = snapped(sunRect(t, size()).center(), dpr());
        at.apex = snapped(beamApex(sunAlignment(t), size()), dpr());
        return at;
    }

    // The beam's shape filled with its gradient, inside `region`. It changes only when the apex
    // moves, so frames in which only the clouds move take it from here as it is.
    void paintOutline(const QRegion& region) { rasterizeBeam(m_outline, region, m_at.apex, size()); }

    // The beam layer at full strength inside `region`: the beam's shape, minus the bodies of the
    // first cloud layer, then its glow. Only copies of cached pictures, except for the glow.
    void paintBeam(const QRegion& region)
    {
        if (region.isEmpty()) return;
        const double ratio = dpr();
        // The glow stands where it was last painted whole (see onProgress).
        const QPointF centre = glowCentre(m_beamPaintedAt);
        const Sprite* glow = glowAround(centre);
        const QRect glowRect = glow ? glow->rectAt(centre) : QRect();
        const QRect image = m_beam.rect();
        // Rows are copied and cut here directly; a painter only for the glow, and only when it shows.
        QPainter p;
        uchar* beam = const_cast<uchar*>(m_beam.constBits());
        for (const QRect& r : region) {
            const QRect device = outwardToDevice(r, ratio).intersected(image);
            if (device.isEmpty()) continue;
            for (int y = device.top(); y <= device.bottom(); ++y) {
                std::memcpy(beam + y * m_beam.bytesPerLine() + device.left() * 4,
                    m_outline.constScanLine(y) + device.left() * 4, size_t(device.width()) * 4);
            }
            for (size_t i = 0; i < 2; ++i) {
                if (m_cuts[i].rectAt(m_at.clouds[i]).intersects(r))
                    cutOut(m_beam, r, m_cuts[i], m_cutSolid[i], m_at.clouds[i]);
            }
            if (glow && glowRect.intersects(r)) {
                if (!p.isActive()) p.begin(&m_beam);
                p.setClipRect(r);
                glow->drawAt(p, centre, r);
            }
        }
    }

    // Where the beam layer may hold anything: the beam and its glow.
    QRegion beamArea() const
    {
        const QRect canvas(QPoint(0, 0), size().toSize());
        return edgeBands({beamOutline(m_at.apex, size())}, canvas, 1, true)
            + (glowBox(m_beamPaintedAt).toAlignedRect() & canvas);
    }

    // Where the glow's centre stands for a given apex, on whole device pixels: the glow is a picture
    // moved with the apex, not a gradient filled anew.
    QPointF glowCentre(QPointF apex) const
    {
        return snapped(QPointF(apex.x() + 0.78 * size().width(), size().height() - 14), dpr());
    }

    // The square the beam's glow fills for a given apex.
    QRectF glowBox(QPointF apex) const
    {
        const double r = 0.24 * size().width();
        return QRectF(glowCentre(apex) - QPointF(r, r), QSizeF(2 * r, 2 * r)).adjusted(-1, -1, 1, 1);
    }

    // The glow as a picture around its centre, holding the part of its circle the canvas can show with
    // the centre near `centre` (the sun sways by some forty pixels); nullptr when none of it shows.
    const Sprite* glowAround(QPointF centre)
    {
        const double r = 0.24 * size().width();
        const QRectF circle(-r, -r, 2 * r, 2 * r);
        const QRectF shown = QRectF(QPointF(0, 0), size()).translated(-centre).intersected(circle);
        if (shown.isEmpty()) return nullptr;
        if (m_glow.image.isNull() || !m_glowExtent.contains(shown)) {
            constexpr double kSway = 64;
            m_glowExtent = shown.adjusted(-kSway, -kSway, kSway, kSway).intersected(circle);
            // The glow fades to nothing at its rim, so a plain fill with its gradient is the circle.
            const QBrush fill = radial(QPointF(0, 0), r, {{0xFFFFEDC2, 0.14}, {0x00FFF2D3}});
            m_glow = makeSprite(m_glowExtent, dpr(), [&](QPainter& p) { p.fillRect(m_glowExtent, fill); });
        }
        return &m_glow;
    }

    // The body of a first-layer cloud as an opaque mask, drawn around the cloud's left/top, to cut it
    // out of the beam.
    static Sprite cutSprite(double s, double dpr)
    {
        return makeSprite(QRectF(-2, -27 * s - 2, 140 * s + 4, 77 * s + 4), dpr, [&](QPainter& p) {
            p.setBrush(Qt::black);
            p.drawPath(cloudBody(0, 0, s));
        });
    }

    double m_progress = 0;
    Placement m_at;
    QRegion m_beamArea; // where m_beam holds anything
    QPointF m_beamPaintedAt; // the apex when the beam's inside (y) and its glow (x) were last painted
    std::array<std::array<Sprite, 2>, 3> m_clouds; // for each layer, the lit cloud and the other one
    Sprite m_sun;
    std::array<Sprite, 2> m_cuts; // the bodies of the first layer's clouds
    std::array<std::vector<std::pair<int, int>>, 2> m_cutSolid; // where each is solid, row by row
    Sprite m_glow; // the beam's glow, around its centre
    QRectF m_glowExtent; // what m_glow holds, around the centre
    QImage m_outline; // the beam's shape, before the clouds are cut out
    QImage m_beam;
    QImage m_sky;
};

class NightStarsOverlay final : public AmbientBackdrop {
public:
    static constexpr qint64 kPeriodMs = 22000;

    explicit NightStarsOverlay(BackdropCompositor& compositor) : AmbientBackdrop(kPeriodMs, compositor)
    {
        syncMotion();
    }

    void paintAbove(QPainter& p, const QRect& bounds) override
    {
        prepare();
        if (m_core.rectAt(m_coreCentre).intersects(bounds)) {
            p.setOpacity(0.34);
            m_core.drawAt(p, m_coreCentre, bounds);
            p.setOpacity(1.0);
        }
        paintStars(p, bounds);
    }

protected:
    void onProgress() override
    {
        const double progress = m_motion.progress();
        if (progress == m_progress) return;
        m_progress = progress;
        if (!ready() || !m_overlay) return;
        if (prepare()) {
            repaintAll();
            return;
        }
        // A star is painted again only when it changed by a visible step; most frames touch a few.
        std::vector<QRect> changed;
        const QPointF drift = starDrift(m_progress);
        const std::vector<NightStar>& stars = nightStars();
        for (size_t i = 0; i < stars.size(); ++i) {
            const StarLook look = lookOf(stars[i], drift);
            if (look == m_starLooks[i]) continue;
            changed.push_back(starRect(centreOf(m_starLooks[i])) | starRect(centreOf(look)));
            m_starLooks[i] = look;
        }
        QRegion dirty = unite(changed) & QRect(QPoint(0, 0), size().toSize());
        const SkyCoreLook look = SkyCoreLook::at(todaysSkyKey(), m_progress, rtl());
        const QPointF centre = coreCentre(look.dayKey);
        if (look != m_look || centre != m_coreCentre) {
            dirty += m_core.rectAt(m_coreCentre);
            if (look != m_look) m_core = skyCoreSprite(look, dpr());
            m_look = look;
            m_coreCentre = centre;
            dirty += m_core.rectAt(m_coreCentre);
        }
        if (!dirty.isEmpty()) present(dirty);
    }

    void rebuild() override
    {
        m_look = SkyCoreLook::at(todaysSkyKey(), m_progress, rtl());
        m_core = skyCoreSprite(m_look, dpr());
        m_coreCentre = coreCentre(m_look.dayKey);
        const QPointF drift = starDrift(m_progress);
        m_starLooks.clear();
        for (const NightStar& star : nightStars()) m_starLooks.push_back(lookOf(star, drift));
    }

    void releaseImages() override
    {
        m_core = {};
        m_starLooks.clear();
    }

public:
    qint64 imageBytes() const override { return m_core.image.sizeInBytes(); }

private:
    QPointF coreCentre(int dayKey) const
    {
        return snapped(alignedRect(skyObjectAlignment(dayKey, m_progress), kSkyFrame, size()).center(), dpr());
    }

    // A star as painted: its centre in half device pixels and its twinkle in sixteenths. A star is
    // painted again only once it moved by half a pixel or its twinkle by a step, which changes a pixel
    // of the layer (at 0.2) by a few colour steps at the most.
    struct StarLook {
        int x2 = 0;
        int y2 = 0;
        int twinkle16 = 0;
        bool operator==(const StarLook&) const = default;
    };

    StarLook lookOf(const NightStar& star, QPointF drift) const
    {
        const QPointF centre = starPosition(star, size(), drift);
        return {int(std::lround(centre.x() * dpr() * 2)), int(std::lround(centre.y() * dpr() * 2)),
            int(std::lround(starTwinkle(star, m_progress) * 16))};
    }
    QPointF centreOf(const StarLook& look) const { return {look.x2 / (2 * dpr()), look.y2 / (2 * dpr())}; }

    // The stars inside `bounds`, as a layer of their own at full strength drawn at 0.2. The layer is
    // put together only around the stars there: a picture of it the size of the window would be
    // nearly all empty, and large on a large screen. The pieces are cut along device pixels, so that at
    // a fractional scale no row or column of a star falls between two of them.
    void paintStars(QPainter& p, const QRect& bounds)
    {
        const std::vector<NightStar>& stars = nightStars();
        const double ratio = dpr();
        const QRect within = outwardToDevice(bounds, ratio);
        std::vector<QRect> starBoxes; // device pixels, one for each star
        std::vector<QRect> boxes; // the parts of them inside `bounds`
        for (const StarLook& look : m_starLooks) {
            starBoxes.push_back(outwardToDevice(starRect(centreOf(look)), ratio));
            const QRect box = starBoxes.back() & within;
            if (!box.isEmpty()) boxes.push_back(box);
        }
        QImage piece;
        p.setOpacity(0.2);
        for (const QRect& device : unite(boxes)) {
            if (piece.width() < device.width() || piece.height() < device.height())
                piece = QImage(
                    std::max(piece.width(), device.width()), std::max(piece.height(), device.height()), layerFormat());
            for (int y = 0; y < device.height(); ++y)
                std::fill_n(reinterpret_cast<QRgb*>(piece.scanLine(y)), device.width(), QRgb(0));
            for (size_t i = 0; i < stars.size(); ++i) {
                if (!starBoxes[i].intersects(device)) continue;
                const double tw = m_starLooks[i].twinkle16 / 16.0;
                const double alpha = std::clamp(stars[i].peakOpacity * (0.5 + 0.7 * tw), 0.05, 1.0);
                const double radius = stars[i].radius * (0.7 + 0.5 * tw);
                paintStar(piece, device, centreOf(m_starLooks[i]) * ratio, radius * ratio, alpha);
            }
            p.drawImage(QRectF(device.x() / ratio, device.y() / ratio, device.width() / ratio, device.height() / ratio),
                piece, QRectF(0, 0, device.width(), device.height()));
        }
        p.setOpacity(1.0);
    }

    // One star, a soft-edged disc of colour EAF2FF, laid over what `image` holds inside `clip`
    // (device pixels; the image's first pixel is the clip's top-left). Each pixel is covered by
    // counting 4 by 4 samples inside the disc: for a disc this small that is as good as a general
    // fill, at a fraction of its cost.
    static void paintStar(QImage& image, const QRect& clip, QPointF centre, double radius, double alpha)
    {
        const QRect box = QRect(QPoint(int(std::floor(centre.x() - radius)), int(std::floor(centre.y() - radius))),
            QPoint(int(std::floor(centre.x() + radius)), int(std::floor(centre.y() + radius))))
                              .intersected(clip);
        if (box.isEmpty()) return;
        const double a = std::round(alpha * 255) / 255;
        const double r2 = radius * radius;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y - clip.top())) - clip.left();
            const double cy = y + 0.5 - centre.y();
            for (int x = box.left(); x <= box.right(); ++x) {
                // A pixel wholly outside or wholly inside needs no samples.
                const double cx = x + 0.5 - centre.x();
                const double d = std::sqrt(cx * cx + cy * cy);
                if (d >= radius + M_SQRT1_2) continue;
                int inside = 16;
                if (d > radius - M_SQRT1_2) {
                    inside = 0;
                    for (int sy = 0; sy < 4; ++sy) {
                        const double dy = y + (sy + 0.5) / 4 - centre.y();
                        for (int sx = 0; sx < 4; ++sx) {
                            const double dx = x + (sx + 0.5) / 4 - centre.x();
                            if (dx * dx + dy * dy <= r2) ++inside;
                        }
                    }
                }
                if (inside == 0) continue;
                const double cover = a * inside / 16;
                const QRgb below = line[x];
                const double keep = 1 - cover;
                const auto mix = [&](int source, int dest) { return uint(std::lround(source * cover + dest * keep)); };
                line[x] = qRgba(mix(0xEA, qRed(below)), mix(0xF2, qGreen(below)), mix(0xFF, qBlue(below)),
                    mix(0xFF, qAlpha(below)));
            }
        }
    }

    double m_progress = 0;
    SkyCoreLook m_look;
    Sprite m_core;
    QPointF m_coreCentre;
    std::vector<StarLook> m_starLooks; // as last shown, one for each star
};

} // namespace

// ---------------------------------------------------------------------------------------------------
// Widgets

BackdropLayer::BackdropLayer(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Every pixel is painted here, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_compositor = std::make_unique<BackdropCompositor>(this, [this](QPainter& p, const QRect& rect) {
        if (m_backdrop) m_backdrop->paintAbove(p, rect);
    });
    // Minimised or hidden to the tray: nothing sized by the window is kept meanwhile.
    AppLifecycle::state().listen(this, [this]() {
        if (AppLifecycle::state().value() == AppLifecycleState::Paused) release();
    });
}

BackdropLayer::~BackdropLayer()
{
    m_backdrop.reset();
    m_compositor.reset();
}

QWidget* BackdropLayer::overlay() const
{
    return m_compositor->decor();
}

void BackdropLayer::setKind(BackdropKind kind)
{
    if (kind == m_kind) return;
    m_kind = kind;
    m_backdrop.reset();
    switch (kind) {
    case BackdropKind::None:
        break;
    case BackdropKind::SunnyDay:
        m_backdrop = std::make_unique<SunnyDayBackdrop>(*m_compositor);
        break;
    case BackdropKind::NightStars:
        m_backdrop = std::make_unique<NightStarsOverlay>(*m_compositor);
        break;
    }
    m_compositor->setEnabled(kind != BackdropKind::None);
    m_compositor->repaintAll();
    update();
}

BackdropMotion* BackdropLayer::motion() const
{
    return m_backdrop ? &m_backdrop->motion() : nullptr;
}

qint64 BackdropLayer::heldImageBytes() const
{
    return (m_backdrop ? m_backdrop->imageBytes() : 0) + m_compositor->pictureBytes();
}

void BackdropLayer::release()
{
    const bool held = heldImageBytes() > 0;
    if (m_backdrop) m_backdrop->release();
    m_compositor->releasePicture();
    if (!held) return;
    // The C library keeps freed blocks of this size for later unless told otherwise; hidden, the
    // program gives them back. Once the hiding is done, as it frees more on its way.
    QTimer::singleShot(0, this, []() { returnFreedMemory(); });
}

void BackdropLayer::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    if (m_backdrop)
        m_backdrop->paintBelow(p, event->region(), this);
    else
        p.fillRect(event->rect(), palette().color(QPalette::Window));
}

void BackdropLayer::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    release();
}

void BackdropLayer::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The overlay has taken the new direction already (its compositor watches this widget).
    if (event->type() == QEvent::LayoutDirectionChange && m_backdrop) {
        m_backdrop->invalidate();
        m_compositor->repaintAll();
    }
}

} // namespace ostrel
