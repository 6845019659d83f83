// The smallest Qt Widgets program with a window, built with the same Windows SDK: the yardstick for the
// program's start-up time and memory under wine.

#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Ostrel"));
    window.setWindowTitle(QStringLiteral("Ostrel"));
    window.resize(1280, 720);
    window.show();
    return QApplication::exec();
}
