#include "widgets/backdrops.h"
#include "config/theme_preset_ids.h"

#include "core/clock.h"
#include "widgets/ambient_motion.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <random>

namespace ostrel {

BackdropKind chooseBackdrop(const QString& preset, bool darkMode, bool nebulaEnabled)
{
    if (preset == ThemePresetId::sunnyDay && !darkMode) return BackdropKind::SunnyDay;
    if (darkMode && nebulaEnabled) return BackdropKind::NightStars;
    return BackdropKind::None;
}

namespace {

constexpr double kTau = 2.0 * M_PI;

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
// Painters. Each holds only its inputs and says whether a new one would draw anything different.

namespace {

class SunnyCloudsPainter {
public:
    double progress = 0;

    bool shouldRepaint(const SunnyCloudsPainter& old) const { return old.progress != progress; }

    void paint(QPainter& p, QSizeF size) const
    {
        for (const CloudPlacement& c : cloudPlacements(progress, size.width())) drawCloud(p, c);
    }

private:
    static void drawCloud(QPainter& p, const CloudPlacement& c)
    {
        const double x = c.x, y = c.y, s = c.scale, a = c.opacity;
        const double w = 140 * s, h = 50 * s, r = 24 * s;
        const QBrush shadow(argb(0xFF8FC6FF, std::clamp(0.68 * a, 0.12, 1.0)));
        const QBrush body(argb(0xFFD8EEFF, a));

        fillRounded(p, QRectF(x, y + 6 * s, w, h), r, shadow);
        fillRounded(p, QRectF(x, y, w, h), r, body);
        fillCircle(p, QPointF(x + 28 * s, y + 8 * s), 20 * s, body);
        fillCircle(p, QPointF(x + 62 * s, y - 2 * s), 25 * s, body);
        fillCircle(p, QPointF(x + 102 * s, y + 9 * s), 19 * s, body);
        if (!c.lit) return;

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
};

class SunnyBeamPainter {
public:
    QPointF alignment;
    double progress = 0;

    bool shouldRepaint(const SunnyBeamPainter& old) const
    {
        return old.alignment != alignment || old.progress != progress;
    }

    void paint(QPainter& p, QSizeF size) const
    {
        const double w = size.width(), h = size.height();
        const QPointF apex = beamApex(alignment, size);
        p.setBrush(linear(QPointF(0, apex.y() + 10), QPointF(0, h + 28),
            {{0xFFFFD97A, 0.34}, {0xFFFFEDBD, 0.20}, {0xFFFFF4DA, 0.08}}));
        p.drawPath(maskedBeamPath(alignment, progress, size));
        const QPointF glow(apex.x() + 0.78 * w, h - 14);
        fillCircle(p, glow, 0.24 * w, radial(glow, 0.24 * w, {{0xFFFFEDC2, 0.14}, {0x00FFF2D3}}));
    }
};

// The sun's soft shadow: a disc blurred like a box shadow (sigma from the blur radius), drawn as a
// radial gradient that follows the blurred edge instead of blurring an image every frame.
QBrush sunShadowBrush(QPointF centre)
{
    constexpr double kRadius = 27 + 2; // the sun plus the spread
    constexpr double kSigma = 18 * 0.57735 + 0.5;
    const double outer = kRadius + 3 * kSigma;
    QRadialGradient g(centre, outer);
    constexpr int kSteps = 16;
    for (int i = 0; i <= kSteps; ++i) {
        const double r = outer * i / kSteps;
        const double coverage = 0.5 * (1 + std::erf((kRadius - r) / (kSigma * M_SQRT2)));
        g.setColorAt(double(i) / kSteps, argb(0xFFFFE29A, 0.3 * coverage));
    }
    return QBrush(g);
}

void paintSun(QPainter& p, double t, QSizeF size)
{
    const QRectF sun = sunRect(t, size);
    const QPointF c = sun.center();
    const double outer = 29 + 3 * (18 * 0.57735 + 0.5);
    fillCircle(p, c, outer, sunShadowBrush(c));
    fillCircle(p, c, 27, QBrush(argb(0xFFFFF2C6, 0.93)));
}

class NightStarsPainter {
public:
    double progress = 0;
    QPointF drift;

    bool shouldRepaint(const NightStarsPainter& old) const { return old.progress != progress || old.drift != drift; }

    void paint(QPainter& p, QSizeF size) const
    {
        QColor color = argb(0xFFEAF2FF);
        for (const NightStar& star : nightStars()) {
            const double tw = starTwinkle(star, progress);
            color.setAlphaF(float(std::clamp(star.peakOpacity * (0.5 + 0.7 * tw), 0.05, 1.0)));
            p.setBrush(color);
            const double r = star.radius * (0.7 + 0.5 * tw);
            p.drawEllipse(starPosition(star, size, drift), r, r);
        }
    }

    // Where this painter draws; a frame only needs to repaint the old and the new places.
    QRegion footprint(QSizeF size) const
    {
        QRegion region;
        for (const NightStar& star : nightStars()) {
            const QPointF c = starPosition(star, size, drift);
            region += QRect(int(std::floor(c.x())) - 4, int(std::floor(c.y())) - 4, 9, 9);
        }
        return region;
    }
};

// The sky object of the day, drawn centred at the origin.
void paintSkyObject(QPainter& p, SkyObject kind, double progress, bool rtl)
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
        const double wobble = 0.4 * std::sin(kTau * progress);
        p.save();
        p.rotate(qRadiansToDegrees(0.05 * std::cos(kTau * progress) - 0.18));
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

constexpr QSizeF kSkyFrame(180, 90);

QRectF skyFrameRect(double progress, QSizeF canvas)
{
    const int key = skyDayKey(CalendarTime::localDateTime(Clock::instance().nowMs()).date());
    return alignedRect(skyObjectAlignment(key, progress), kSkyFrame, canvas);
}

// Everything the sky core may cover, whatever its rotation and drawing.
QRect skyFootprint(double progress, QSizeF canvas)
{
    const QPointF c = skyFrameRect(progress, canvas).center();
    return QRectF(c.x() - 110, c.y() - 110, 220, 220).toAlignedRect();
}

void paintSkyCore(QPainter& p, double progress, QSizeF canvas, bool rtl)
{
    const int key = skyDayKey(CalendarTime::localDateTime(Clock::instance().nowMs()).date());
    const QRectF frame = alignedRect(skyObjectAlignment(key, progress), kSkyFrame, canvas);
    p.save();
    p.setOpacity(0.34);
    p.translate(frame.center());
    p.rotate(qRadiansToDegrees(0.04 * std::cos(kTau * progress) - 0.3));
    const QPointF glowCentre(-0.12 * kSkyFrame.width() / 2, 0);
    fillRounded(p, centred(kSkyFrame.width(), kSkyFrame.height()), 120,
        radial(glowCentre, 1.1 * kSkyFrame.height(), {{0xCCEDF3FF}, {0x99AFBCFF}, {0x557365C7}, {0x00000000}}));
    paintSkyObject(p, skyObjectFor(key), progress, rtl);
    p.restore();
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Motion

BackdropMotion::BackdropMotion(qint64 periodMs, QObject* parent) : QObject(parent), m_periodMs(periodMs)
{
    m_frames.setInterval(kFrameIntervalMs);
    connect(&m_frames, &QTimer::timeout, this, &BackdropMotion::tick);
}

void BackdropMotion::setRunning(bool running)
{
    if (running == m_frames.isActive()) return;
    if (running) {
        m_lastMs = Clock::instance().monotonicMs();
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
    AmbientBackdrop(qint64 periodMs, QWidget* overlay) : m_motion(periodMs), m_overlay(overlay)
    {
        AmbientMotionState::allowed().listen(this, [this]() { syncMotion(); });
        connect(&m_motion, &BackdropMotion::progressChanged, this, [this]() { onProgress(); });
    }

    BackdropMotion& motion() { return m_motion; }

    virtual void paintBelow(QPainter& p, QSizeF size, const QPalette& palette)
    {
        p.fillRect(QRectF(QPointF(0, 0), size), palette.color(QPalette::Window));
    }
    virtual void paintAbove(QPainter& p, QSizeF size, bool rtl) = 0;

protected:
    // Called once the subclass is complete: a backdrop made in the middle of a burst moves at once.
    void syncMotion() { m_motion.setRunning(AmbientMotionState::allowed().value()); }
    virtual void onProgress() = 0;
    QSizeF canvas() const { return m_overlay ? QSizeF(m_overlay->size()) : QSizeF(); }

    BackdropMotion m_motion;
    QPointer<QWidget> m_overlay;
};

namespace {

class SunnyDayBackdrop final : public AmbientBackdrop {
public:
    static constexpr qint64 kPeriodMs = 28000;

    explicit SunnyDayBackdrop(QWidget* overlay) : AmbientBackdrop(kPeriodMs, overlay)
    {
        m_clouds = paintersAt(0);
        m_beam = beamAt(0);
        syncMotion();
    }

    void paintBelow(QPainter& p, QSizeF size, const QPalette&) override
    {
        p.fillRect(QRectF(QPointF(0, 0), size),
            linear(QPointF(size.width() / 2, 0), QPointF(size.width() / 2, size.height()),
                {{0xFFDDF1FF}, {0xFFF0F8FF}, {0xFFFFFFFF}}));
    }

    void paintAbove(QPainter& p, QSizeF size, bool) override
    {
        const double t = m_beam.progress;
        p.setOpacity(0.26);
        m_clouds[0].paint(p, size);
        p.setOpacity(0.10);
        m_clouds[1].paint(p, size);
        p.setOpacity(0.32);
        m_beam.paint(p, size);
        p.setOpacity(1.0);
        paintSun(p, t, size);
        p.setOpacity(0.08);
        m_clouds[2].paint(p, size);
        p.setOpacity(1.0);
    }

protected:
    void onProgress() override
    {
        const double t = m_motion.progress();
        const auto clouds = paintersAt(t);
        const SunnyBeamPainter beam = beamAt(t);
        bool changed = beam.shouldRepaint(m_beam);
        for (int i = 0; i < 3; ++i) changed = changed || clouds[i].shouldRepaint(m_clouds[i]);
        m_clouds = clouds;
        m_beam = beam;
        if (changed && m_overlay) m_overlay->update();
    }

private:
    static std::array<SunnyCloudsPainter, 3> paintersAt(double t)
    {
        return {{{t}, {wrapUnit(t + 0.35)}, {wrapUnit(t + 0.72)}}};
    }
    static SunnyBeamPainter beamAt(double t) { return {sunAlignment(t), t}; }

    std::array<SunnyCloudsPainter, 3> m_clouds;
    SunnyBeamPainter m_beam;
};

class NightStarsOverlay final : public AmbientBackdrop {
public:
    static constexpr qint64 kPeriodMs = 22000;

    explicit NightStarsOverlay(QWidget* overlay) : AmbientBackdrop(kPeriodMs, overlay)
    {
        m_stars = starsAt(0);
        syncMotion();
    }

    void paintAbove(QPainter& p, QSizeF size, bool rtl) override
    {
        paintSkyCore(p, m_stars.progress, size, rtl);
        p.setOpacity(0.2);
        m_stars.paint(p, size);
        p.setOpacity(1.0);
        m_painted = m_stars.footprint(size) + skyFootprint(m_stars.progress, size);
    }

protected:
    void onProgress() override
    {
        const NightStarsPainter stars = starsAt(m_motion.progress());
        if (!stars.shouldRepaint(m_stars)) return;
        m_stars = stars;
        if (!m_overlay) return;
        const QSizeF size = canvas();
        // Only the places the stars and the sky object leave and reach are repainted, so the
        // application below is redrawn in small patches rather than whole.
        m_overlay->update(m_painted + stars.footprint(size) + skyFootprint(stars.progress, size));
    }

private:
    static NightStarsPainter starsAt(double p) { return {p, starDrift(p)}; }

    NightStarsPainter m_stars;
    QRegion m_painted;
};

} // namespace

// ---------------------------------------------------------------------------------------------------
// Widgets

// Stands above the application, paints the floating layers and lets every mouse event through.
class BackdropOverlay final : public QWidget {
public:
    BackdropOverlay(BackdropLayer* layer, QWidget* parent) : QWidget(parent), m_layer(layer)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setObjectName(QStringLiteral("backdropOverlay"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_layer || !m_layer->m_backdrop) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        m_layer->m_backdrop->paintAbove(p, QSizeF(size()), layoutDirection() == Qt::RightToLeft);
    }

private:
    QPointer<BackdropLayer> m_layer;
};

BackdropLayer::BackdropLayer(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_overlay = new BackdropOverlay(this, parent ? parent : this);
    m_overlay->hide();
    syncOverlayGeometry();
}

BackdropLayer::~BackdropLayer()
{
    m_backdrop.reset();
    if (m_overlay && m_overlay->parent() != this) delete m_overlay.data();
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
        m_backdrop = std::make_unique<SunnyDayBackdrop>(m_overlay);
        break;
    case BackdropKind::NightStars:
        m_backdrop = std::make_unique<NightStarsOverlay>(m_overlay);
        break;
    }
    if (m_overlay) {
        m_overlay->setVisible(kind != BackdropKind::None);
        m_overlay->update();
    }
    update();
}

BackdropMotion* BackdropLayer::motion() const
{
    return m_backdrop ? &m_backdrop->motion() : nullptr;
}

void BackdropLayer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_backdrop)
        m_backdrop->paintBelow(p, QSizeF(size()), palette());
    else
        p.fillRect(rect(), palette().color(QPalette::Window));
}

void BackdropLayer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    syncOverlayGeometry();
}

void BackdropLayer::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    syncOverlayGeometry();
}

void BackdropLayer::syncOverlayGeometry()
{
    if (!m_overlay) return;
    m_overlay->setGeometry(m_overlay->parent() == this ? rect() : geometry());
}

} // namespace ostrel
