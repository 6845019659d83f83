// The yardstick for the program's idle cost on Linux: the smallest Qt Widgets window with a tray icon,
// 1280x720 like the program's, hiding to the tray when closed. One line of text is drawn so that its
// first frame can be told from an unpainted window.
//
// With --animate it is the yardstick for the program's backdrop frames instead: the least animation a
// window can show, a 24-pixel square moved by 2 pixels a frame, at the program's frame interval and in
// its rhythm (8 s still, 10 s of frames) while shown. Each frame repaints only the square, the way Qt
// repaints any animated widget, so the figure is what putting a frame on screen costs here at all.

#include <QApplication>
#include <QCloseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <cstring>

namespace {

constexpr int kFrameIntervalMs = 33; // the program's backdrop frames
constexpr int kStillMs = 8000;
constexpr int kBurstMs = 10000;
constexpr int kSquare = 24;

class BareWindow : public QWidget {
public:
    QSystemTrayIcon* tray = nullptr;

    void animate()
    {
        m_frames.setInterval(kFrameIntervalMs);
        QObject::connect(&m_frames, &QTimer::timeout, this, [this]() {
            const QRect before = square();
            m_x = (m_x + 2) % (width() - kSquare);
            update(before | square());
        });
        m_rhythm.setSingleShot(true);
        QObject::connect(&m_rhythm, &QTimer::timeout, this, [this]() {
            if (m_frames.isActive()) {
                m_frames.stop();
                m_rhythm.start(kStillMs);
            } else {
                m_frames.start();
                m_rhythm.start(kBurstMs);
            }
        });
        m_animated = true;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Bare"));
        if (m_animated) painter.fillRect(square(), Qt::darkCyan);
    }

    void showEvent(QShowEvent*) override
    {
        if (m_animated) m_rhythm.start(kStillMs);
    }

    void hideEvent(QHideEvent*) override
    {
        m_frames.stop();
        m_rhythm.stop();
    }

    void closeEvent(QCloseEvent* event) override
    {
        if (tray && tray->isVisible()) {
            event->ignore();
            hide();
        }
    }

private:
    QRect square() const { return QRect(m_x, height() / 4, kSquare, kSquare); }

    bool m_animated = false;
    int m_x = 0;
    QTimer m_frames;
    QTimer m_rhythm;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    BareWindow window;
    const bool animated = argc > 1 && std::strcmp(argv[1], "--animate") == 0;
    if (animated) window.animate();
    window.setWindowTitle(animated ? QStringLiteral("Bare animated") : QStringLiteral("Bare"));
    window.setGeometry(10, 10, 1280, 720);
    QPixmap icon(32, 32);
    icon.fill(Qt::darkCyan);
    QSystemTrayIcon tray{QIcon(icon)};
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray.show();
        window.tray = &tray;
    }
    window.show();
    return QApplication::exec();
}
