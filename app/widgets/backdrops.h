#pragma once

#include <QDate>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <array>
#include <memory>
#include <vector>

namespace ostrel {

enum class BackdropKind { None, SunnyDay, NightStars };

// Which decorative layer the root view puts behind the application.
BackdropKind chooseBackdrop(const QString& preset, bool darkMode, bool nebulaEnabled);

// Pure geometry of the backdrops, kept apart from painting so it can be checked on its own.
namespace BackdropGeometry {

// Where a box of `child` size stands in `box` when aligned at `alignment` (-1..1 on each axis).
QRectF alignedRect(QPointF alignment, QSizeF child, QSizeF box);

// Sunny day.
QPointF sunAlignment(double t);
QRectF sunRect(double t, QSizeF canvas);

struct CloudPlacement {
    double x;
    double y;
    double scale;
    double opacity;
    bool lit;
};
std::array<CloudPlacement, 2> cloudPlacements(double progress, double width);
// Body rectangle and three puffs of a cloud whose left/top is (x, y).
QPainterPath cloudBody(double x, double y, double scale);

// The beam's outline (before the clouds are cut out) and its apex.
QPointF beamApex(QPointF sunAlignment, QSizeF canvas);
QPainterPath beamPath(QPointF sunAlignment, QSizeF canvas);
// The beam as drawn: its outline minus the bodies of the clouds at `progress`.
QPainterPath maskedBeamPath(QPointF sunAlignment, double progress, QSizeF canvas);

// Night sky.
struct NightStar {
    double x;
    double y;
    double radius;
    double peakOpacity;
    double speed;
    double phase;
};
// The star field, made once per process on first use.
const std::vector<NightStar>& nightStars();
double starTwinkle(const NightStar& star, double progress);
QPointF starPosition(const NightStar& star, QSizeF canvas, QPointF drift);
QPointF starDrift(double progress);

enum class SkyObject { BlackHole, MilkyWay, Satellite, Moon, SpiralGalaxy };
int skyDayKey(const QDate& date);
SkyObject skyObjectFor(int dayKey);
QPointF skyObjectAlignment(int dayKey, double progress);

} // namespace BackdropGeometry

// One repeating progress from 0 to 1 that advances only while running. Frames come from a timer that
// runs only while the motion does; stopping keeps the progress and starting again continues from it.
class BackdropMotion : public QObject {
    Q_OBJECT
public:
    static constexpr int kFrameIntervalMs = 33;
    // The time between two frames: kFrameIntervalMs, or one refresh of a display slower than that.
    static int frameIntervalMs();

    explicit BackdropMotion(qint64 periodMs, QObject* parent = nullptr);

    double progress() const { return m_progress; }
    bool isRunning() const { return m_frames.isActive(); }
    void setRunning(bool running);
    // Advances the progress by the time passed since the last frame.
    void tick();

signals:
    void progressChanged();

private:
    qint64 m_periodMs;
    double m_progress = 0.0;
    qint64 m_lastMs = 0;
    QTimer m_frames;
};

class AmbientBackdrop;
class BackdropCompositor;

// The decorative layers of the root view. This widget stands behind the application and paints the
// sky; overlay() stands above everything the window shows over this widget, ignores input and paints
// what floats over the application. Moving layers never repaint the application below them.
class BackdropLayer : public QWidget {
    Q_OBJECT
public:
    explicit BackdropLayer(QWidget* parent = nullptr);
    ~BackdropLayer() override;

    // Replaces the backdrop; a new one starts at progress 0.
    void setKind(BackdropKind kind);
    BackdropKind kind() const { return m_kind; }

    QWidget* overlay() const;
    BackdropCompositor* compositor() const { return m_compositor.get(); }
    // The current backdrop's motion, or nullptr when there is none.
    BackdropMotion* motion() const;
    // Bytes of the pictures kept for the layers and for what lies below them.
    qint64 heldImageBytes() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void release();

    BackdropKind m_kind = BackdropKind::None;
    std::unique_ptr<BackdropCompositor> m_compositor;
    std::unique_ptr<AmbientBackdrop> m_backdrop;
};

} // namespace ostrel
