// The packaged Windows program under wine, on a private X server, seen from outside: its window shows
// the application's first screen (an X screenshot of the client area is written to build/screens/ and
// compared with the same screen rendered natively offscreen), closing hides it to the tray, a second
// start brings it back and ends with code 0, and "Exit Ostrel" ends it with code 0.

#include "host/linux/xvfb_server.h"

#include "binary_messenger.h"
#include "qt/engine_project.h"
#include "qt/view_controller.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

// Xlib after Qt: its macros would otherwise clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

QString env(const char* name)
{
    return qEnvironmentVariable(name);
}

struct ClientArea {
    bool visible = false;
    QRect rect;
};

// A wine process in the test's prefix and on its display.
QProcessEnvironment wineEnvironment(const QString& display, const QString& windowsDataDir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("WINEPREFIX"), env("OSTREL_WINEPREFIX"));
    environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    environment.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    environment.insert(QStringLiteral("OSTREL_DATA_DIR"), windowsDataDir);
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return environment;
}

// The same folder as wine's Z: drive names it.
QString windowsPath(const QString& unixPath)
{
    return QStringLiteral("Z:") + QDir::toNativeSeparators(unixPath).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

QImage grabRoot(const QString& display, const QRect& area)
{
    Display* dpy = XOpenDisplay(display.toLatin1().constData());
    if (!dpy) return {};
    // A window larger than the screen reaches past the root window, where X refuses to read (and
    // Xlib's default handler would end the test).
    const QRect visible
        = area.intersected(QRect(0, 0, DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy))));
    if (visible.isEmpty()) {
        XCloseDisplay(dpy);
        return {};
    }
    XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), visible.x(), visible.y(),
        static_cast<unsigned>(visible.width()), static_cast<unsigned>(visible.height()), AllPlanes, ZPixmap);
    QImage result;
    if (image && image->bits_per_pixel == 32) {
        result = QImage(reinterpret_cast<const uchar*>(image->data), visible.width(), visible.height(),
            image->bytes_per_line, QImage::Format_RGB32)
                     .copy();
    }
    if (image) XDestroyImage(image);
    XCloseDisplay(dpy);
    return result;
}

int distinctColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

// The mean difference (0–255) of two images over a coarse grid of block averages: layout and colours
// count, glyph shapes and antialiasing (which differ between wine's fonts and the native ones) do not.
double blockDifference(const QImage& a, const QImage& b)
{
    const QSize grid(32, 18);
    const QImage small_a
        = a.convertToFormat(QImage::Format_RGB32).scaled(grid, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage small_b
        = b.convertToFormat(QImage::Format_RGB32).scaled(grid, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double sum = 0;
    for (int y = 0; y < grid.height(); ++y) {
        for (int x = 0; x < grid.width(); ++x) {
            const QRgb pa = small_a.pixel(x, y);
            const QRgb pb = small_b.pixel(x, y);
            sum += std::abs(qRed(pa) - qRed(pb)) + std::abs(qGreen(pa) - qGreen(pb)) + std::abs(qBlue(pa) - qBlue(pb));
        }
    }
    return sum / (grid.width() * grid.height() * 3);
}

} // namespace

class TestWin32FirstScreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowShowsTheApplicationsFirstScreen();
    void closeHidesToTheTray();
    void secondStartRestoresTheWindowAndEndsWithZero();
    void exitEndsWithZero();

private:
    // Runs win32_probe with `arguments`; its standard output (empty for the commands, which print
    // nothing), or nothing at all when it failed.
    std::optional<QString> probe(const QStringList& arguments);
    ClientArea clientArea();
    bool waitForVisible(bool visible, int timeoutMs);
    QImage renderNatively(const QSize& size);

    XvfbServer m_xvfb;
    QTemporaryDir m_data;
    QProcess m_program;
    ClientArea m_area;
};

std::optional<QString> TestWin32FirstScreen::probe(const QStringList& arguments)
{
    QProcess process;
    process.setProcessEnvironment(wineEnvironment(m_xvfb.display(), windowsPath(m_data.path())));
    process.start(
        env("OSTREL_WINE"), QStringList{env("OSTREL_WIN32_BIN_DIR") + QStringLiteral("/win32_probe.exe")} + arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromLatin1(process.readAllStandardOutput());
}

ClientArea TestWin32FirstScreen::clientArea()
{
    const QStringList fields
        = probe({QStringLiteral("client-rect")}).value_or(QString()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() != 5) return {};
    return {fields[0].toInt() == 1,
        QRect(fields[1].toInt(), fields[2].toInt(), fields[3].toInt(), fields[4].trimmed().toInt())};
}

bool TestWin32FirstScreen::waitForVisible(bool visible, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        m_area = clientArea();
        if (m_area.rect.isValid() && m_area.visible == visible) return true;
        if (m_program.state() == QProcess::NotRunning) return false;
        m_program.waitForFinished(200);
    }
    return false;
}

QImage TestWin32FirstScreen::renderNatively(const QSize& size)
{
    QTemporaryDir nativeData;
    qputenv("OSTREL_DATA_DIR", nativeData.path().toUtf8());
    engine::InProcessMessenger messenger;
    engine::ViewController view(engine::EngineProject(env("OSTREL_NATIVE_DATA_DIR")), &messenger);
    view.resize(size);
    if (!view.run()) {
        qWarning("%s", qPrintable(view.errorString()));
        return {};
    }
    view.forceRedraw();
    QCoreApplication::processEvents();
    return view.grab().toImage();
}

void TestWin32FirstScreen::initTestCase()
{
    if (!XvfbServer::available()) QFAIL("Xvfb is not installed");
    QVERIFY(QFile::exists(env("OSTREL_PACKAGE_DIR") + QStringLiteral("/ostrel.exe")));
    QVERIFY(m_data.isValid());
    QVERIFY(m_xvfb.start());

    m_program.setProcessEnvironment(wineEnvironment(m_xvfb.display(), windowsPath(m_data.path())));
    m_program.setWorkingDirectory(env("OSTREL_PACKAGE_DIR"));
    m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_program.start(env("OSTREL_WINE"), {env("OSTREL_PACKAGE_DIR") + QStringLiteral("/ostrel.exe")});
    QVERIFY(m_program.waitForStarted());
    QVERIFY2(waitForVisible(true, 120000), "the program's window did not appear");
}

void TestWin32FirstScreen::cleanupTestCase()
{
    if (m_program.state() != QProcess::NotRunning) {
        m_program.kill();
        m_program.waitForFinished(5000);
    }
    QProcess::execute(env("OSTREL_WINESERVER"), {QStringLiteral("-k")});
}

void TestWin32FirstScreen::windowShowsTheApplicationsFirstScreen()
{
    QVERIFY(m_area.rect.width() >= 640 && m_area.rect.height() >= 360);

    // The window appears with the first frame; wait until what is on the screen has settled.
    QImage shot;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        const QImage next = grabRoot(m_xvfb.display(), m_area.rect);
        QVERIFY(!next.isNull());
        const bool settled = !shot.isNull() && distinctColours(next) > 16 && blockDifference(shot, next) < 2.0;
        shot = next;
        if (settled) break;
        QTest::qWait(500);
    }
    QDir().mkpath(env("OSTREL_SCREENS_DIR"));
    const QString path = env("OSTREL_SCREENS_DIR") + QStringLiteral("/win32_first_screen.png");
    QVERIFY(shot.save(path));
    qInfo("screenshot under wine: %s", qPrintable(path));

    // Not a flat colour: the application drew its screen.
    QVERIFY2(distinctColours(shot) > 16, qPrintable(QStringLiteral("%1 colours").arg(distinctColours(shot))));

    const QImage native = renderNatively(m_area.rect.size());
    QVERIFY(!native.isNull());
    QVERIFY(native.save(env("OSTREL_SCREENS_DIR") + QStringLiteral("/win32_first_screen_native.png")));
    const double difference = blockDifference(shot, native);
    qInfo("block difference to the native rendering: %.1f", difference);
    QVERIFY2(difference < 12.0, qPrintable(QString::number(difference)));

    // A flat image of the screen's own background would fail the same comparison: it tells screens apart.
    QImage flat(shot.size(), QImage::Format_RGB32);
    flat.fill(shot.pixel(shot.width() / 2, shot.height() - 2));
    QVERIFY(blockDifference(flat, native) > difference);
}

void TestWin32FirstScreen::closeHidesToTheTray()
{
    QVERIFY(probe({QStringLiteral("close")}).has_value());
    QVERIFY(waitForVisible(false, 30000));
    QCOMPARE(m_program.state(), QProcess::Running);
}

void TestWin32FirstScreen::secondStartRestoresTheWindowAndEndsWithZero()
{
    QProcess second;
    second.setProcessEnvironment(m_program.processEnvironment());
    second.setWorkingDirectory(env("OSTREL_PACKAGE_DIR"));
    second.start(env("OSTREL_WINE"), {env("OSTREL_PACKAGE_DIR") + QStringLiteral("/ostrel.exe")});
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(waitForVisible(true, 30000), "the first instance's window did not come back");
    QCOMPARE(m_program.state(), QProcess::Running);
}

void TestWin32FirstScreen::exitEndsWithZero()
{
    QVERIFY(probe({QStringLiteral("exit")}).has_value());
    QVERIFY(m_program.waitForFinished(60000));
    QCOMPARE(m_program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program.exitCode(), 0);
}

QTEST_MAIN(TestWin32FirstScreen)
#include "tst_win32_first_screen.moc"
