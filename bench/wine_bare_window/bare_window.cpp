// A bare Qt Widgets window: what any Qt program pays under wine to show its first frame and then sit
// idle. One line of text is drawn so that its first frame can be told from an unpainted window, as the
// program's own first screen can.

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <windows.h>

namespace {

class BareWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Bare"));
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    BareWindow window;
    window.setWindowTitle(QStringLiteral("Bare"));
    // The program's window is 1280x720 including its frame at (10, 10); Qt sizes the client area, so
    // take the frame of an ordinary overlapped window away to get the same client area.
    RECT frame{0, 0, 1280, 720};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    window.resize(1280 - (frame.right - frame.left - 1280), 720 - (frame.bottom - frame.top - 720));
    window.move(10, 10);
    window.show();
    return QApplication::exec();
}
