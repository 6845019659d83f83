// The yardstick for the program's idle cost on Linux: the smallest Qt Widgets window with a tray icon,
// 1280x720 like the program's, hiding to the tray when closed. One line of text is drawn so that its
// first frame can be told from an unpainted window.

#include <QApplication>
#include <QCloseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {

class BareWindow : public QWidget {
public:
    QSystemTrayIcon* tray = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Bare"));
    }

    void closeEvent(QCloseEvent* event) override
    {
        if (tray && tray->isVisible()) {
            event->ignore();
            hide();
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    BareWindow window;
    window.setWindowTitle(QStringLiteral("Bare"));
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
