// The packaged Windows program under wine, on a private X server, seen from outside: its window shows
// the application's first screen (an X screenshot of the client area is written to build/screens/ and
// compared with the same screen rendered natively offscreen), closing hides it to the tray, a second
// start brings it back and ends with code 0, and "Exit Ostrel" ends it with code 0.

#include "core/preference_keys.h"
#include "core/preference_store.h"
#include "host/linux/xvfb_server.h"

#include "binary_messenger.h"
#include "qt/engine_project.h"
#include "qt/view_controller.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <array>
#include <functional>
#include <vector>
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

struct Grab {
    QImage image;
    QRect visible; // the part of the requested area on the screen, in screen pixels
};

Grab grabRoot(const QString& display, const QRect& area)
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
    return {result, visible};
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

// The largest difference of one colour channel between the median colours of `rect` in two images.
// Medians belong to what covers most of the rectangle: a button's face rather than its label, the
// backdrop rather than a star or a moving decoration crossing it.
int medianColourDifference(const QImage& a, const QImage& b, const QRect& rect)
{
    const auto median = [&rect](const QImage& image) {
        std::array<std::vector<int>, 3> channels;
        for (auto& channel : channels) channel.reserve(size_t(rect.width()) * size_t(rect.height()));
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                channels[0].push_back(qRed(pixel));
                channels[1].push_back(qGreen(pixel));
                channels[2].push_back(qBlue(pixel));
            }
        }
        std::array<int, 3> result{0, 0, 0};
        for (int c = 0; c < 3; ++c) {
            auto& channel = channels[size_t(c)];
            if (channel.empty()) continue;
            std::nth_element(channel.begin(), channel.begin() + channel.size() / 2, channel.end());
            result[size_t(c)] = channel[channel.size() / 2];
        }
        return result;
    };
    const auto ma = median(a);
    const auto mb = median(b);
    int largest = 0;
    for (size_t c = 0; c < 3; ++c) largest = std::max(largest, std::abs(ma[c] - mb[c]));
    return largest;
}

struct NativeScreen {
    QImage image;
    QList<QRect> buttons; // the screen's buttons, in the image's pixels
};

// What keeps the screen under wine from being the natively rendered one (empty: nothing). Glyphs
// differ (wine has other fonts) and the backdrop's decorations move in bursts, so colours are compared
// as medians: of every row and every column of the client area (a view that does not fill the window
// leaves rows or columns of the host's background), and of each button's face.
constexpr int kLinesAllowedToDiffer = 6;

QStringList firstScreenMismatches(const QImage& shot, const NativeScreen& native)
{
    if (shot.size() != native.image.size())
        return {QStringLiteral("sizes %1x%2 and %3x%4")
                    .arg(shot.width())
                    .arg(shot.height())
                    .arg(native.image.width())
                    .arg(native.image.height())};
    QStringList mismatches;
    const auto compareLines = [&](const QString& what, int count, const std::function<QRect(int)>& line) {
        int differing = 0;
        int first = -1;
        int largest = 0;
        for (int i = 0; i < count; ++i) {
            const int difference = medianColourDifference(shot, native.image, line(i));
            if (difference <= 4) continue;
            if (first < 0) first = i;
            ++differing;
            largest = std::max(largest, difference);
        }
        // A row of outlined buttons across the window can sit a pixel lower with wine's fonts: a few
        // lines may differ; a strip of the host's background or a shifted view differs in dozens.
        if (differing > kLinesAllowedToDiffer)
            mismatches << QStringLiteral("%1 %2 from %3 on differ by up to %4")
                              .arg(differing)
                              .arg(what)
                              .arg(first)
                              .arg(largest);
    };
    compareLines(QStringLiteral("rows"), shot.height(), [&shot](int y) { return QRect(0, y, shot.width(), 1); });
    compareLines(QStringLiteral("columns"), shot.width(), [&shot](int x) { return QRect(x, 0, 1, shot.height()); });
    for (const QRect& button : native.buttons) {
        const int difference = medianColourDifference(shot, native.image, button.adjusted(3, 3, -3, -3));
        if (difference > 12)
            mismatches
                << QStringLiteral("the button at %1,%2 differs by %3").arg(button.x()).arg(button.y()).arg(difference);
    }
    return mismatches;
}

} // namespace

class TestWin32FirstScreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowShowsTheApplicationsFirstScreen();
    void resizedWindowStillShowsTheWholeScreen_data();
    void resizedWindowStillShowsTheWholeScreen();
    void closeHidesToTheTray();
    void secondStartRestoresTheWindowAndEndsWithZero();
    void exitEndsWithZero();

private:
    // Runs win32_probe with `arguments`; its standard output (empty for the commands, which print
    // nothing), or nothing at all when it failed.
    std::optional<QString> probe(const QStringList& arguments);
    ClientArea clientArea();
    bool waitForVisible(bool visible, int timeoutMs);
    NativeScreen renderNatively(const QSize& size);
    // The client area once what is on the screen has stopped changing (null after 30 s without that).
    Grab settledShot();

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

// The screen compared is the one a returning person sees first: onboarding, with its animations and a
// page that scrolls by a line more or less with wine's fonts, is for a first start only.
static void markOnboardingDone(const QString& dataDir)
{
    ostrel::PreferenceStore::open(dataDir + QStringLiteral("/preferences.sqlite"))
        ->set(ostrel::Prefs::onboardingCompleted, true);
}

NativeScreen TestWin32FirstScreen::renderNatively(const QSize& size)
{
    QTemporaryDir nativeData;
    qputenv("OSTREL_DATA_DIR", nativeData.path().toUtf8());
    markOnboardingDone(nativeData.path());
    engine::InProcessMessenger messenger;
    engine::ViewController view(engine::EngineProject(env("OSTREL_NATIVE_DATA_DIR")), &messenger);
    view.resize(size);
    if (!view.run()) {
        qWarning("%s", qPrintable(view.errorString()));
        return {};
    }
    view.forceRedraw();
    QCoreApplication::processEvents();
    NativeScreen screen{view.grab().toImage().convertToFormat(QImage::Format_RGB32), {}};
    const auto buttons = view.findChildren<QPushButton*>();
    for (const QPushButton* button : buttons) {
        if (button->isVisibleTo(&view))
            screen.buttons << QRect(button->mapTo(&view, QPoint(0, 0)), button->size()).intersected(view.rect());
    }
    return screen;
}

void TestWin32FirstScreen::initTestCase()
{
    if (!XvfbServer::available()) QFAIL("Xvfb is not installed");
    QVERIFY(QFile::exists(env("OSTREL_PACKAGE_DIR") + QStringLiteral("/ostrel.exe")));
    QVERIFY(m_data.isValid());
    markOnboardingDone(m_data.path());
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

Grab TestWin32FirstScreen::settledShot()
{
    Grab shot;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        Grab next = grabRoot(m_xvfb.display(), m_area.rect);
        if (next.image.isNull()) return {};
        next.image = next.image.convertToFormat(QImage::Format_RGB32);
        const bool settled = !shot.image.isNull() && shot.image.size() == next.image.size()
            && distinctColours(next.image) > 16 && blockDifference(shot.image, next.image) < 2.0;
        shot = next;
        if (settled) return shot;
        QTest::qWait(500);
    }
    return {};
}

void TestWin32FirstScreen::windowShowsTheApplicationsFirstScreen()
{
    QVERIFY(m_area.rect.width() >= 640 && m_area.rect.height() >= 360);

    // The window appears with the first frame; wait until what is on the screen has settled.
    const Grab grab = settledShot();
    QVERIFY(!grab.image.isNull());
    const QImage shot = grab.image;
    const QRect visible = grab.visible;
    QDir().mkpath(env("OSTREL_SCREENS_DIR"));
    const QString path = env("OSTREL_SCREENS_DIR") + QStringLiteral("/win32_first_screen.png");
    QVERIFY(shot.save(path));
    qInfo("screenshot under wine: %s", qPrintable(path));

    // Not a flat colour: the application drew its screen.
    QVERIFY2(distinctColours(shot) > 16, qPrintable(QStringLiteral("%1 colours").arg(distinctColours(shot))));

    NativeScreen native = renderNatively(m_area.rect.size());
    QVERIFY(!native.image.isNull());
    QVERIFY(native.image.save(env("OSTREL_SCREENS_DIR") + QStringLiteral("/win32_first_screen_native.png")));
    // The window may reach past the screen's edge: the same part of the native rendering.
    native.image = native.image.copy(visible.translated(-m_area.rect.topLeft()));
    QVERIFY(!native.buttons.isEmpty());
    const QStringList mismatches = firstScreenMismatches(shot, native);
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(QStringLiteral("; "))));
    const double difference = blockDifference(shot, native.image);
    qInfo("block difference to the native rendering: %.1f", difference);
    QVERIFY2(difference < 12.0, qPrintable(QString::number(difference)));

    // A flat image of the screen's own background would fail the same comparison: it tells screens apart.
    QImage flat(shot.size(), QImage::Format_RGB32);
    flat.fill(shot.pixel(shot.width() / 2, shot.height() - 2));
    QVERIFY(blockDifference(flat, native.image) > difference);

    // The faults this comparison is for: the application's view a caption's height short of the
    // window's bottom, and buttons in the system's colours instead of the theme's.
    QImage shortView = shot;
    QPainter(&shortView).fillRect(QRect(0, shot.height() - 27, shot.width(), 27), Qt::black);
    QVERIFY(!firstScreenMismatches(shortView, native).isEmpty());
    QImage systemButtons = shot;
    {
        QPainter painter(&systemButtons);
        for (const QRect& button : std::as_const(native.buttons)) painter.fillRect(button, QColor(0xF0F0F0));
    }
    QVERIFY(!firstScreenMismatches(systemButtons, native).isEmpty());
}

void TestWin32FirstScreen::resizedWindowStillShowsTheWholeScreen_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::newRow("smaller") << QSize(900, 560);
    QTest::newRow("taller") << QSize(1000, 900);
}

// The host sizes the application's view on every size change of its window; the view lays the screen
// out again for the new size.
void TestWin32FirstScreen::resizedWindowStillShowsTheWholeScreen()
{
    QFETCH(QSize, frame);
    const QSize before = m_area.rect.size();
    QVERIFY(probe({QStringLiteral("resize"), QString::number(frame.width()), QString::number(frame.height())}));
    QTRY_VERIFY_WITH_TIMEOUT((m_area = clientArea(), m_area.rect.isValid() && m_area.rect.size() != before), 30000);
    QVERIFY(m_area.rect.width() < frame.width() && m_area.rect.height() < frame.height());

    const Grab grab = settledShot();
    QVERIFY(!grab.image.isNull());
    NativeScreen native = renderNatively(m_area.rect.size());
    QVERIFY(!native.image.isNull());
    native.image = native.image.copy(grab.visible.translated(-m_area.rect.topLeft()));
    const QStringList mismatches = firstScreenMismatches(grab.image, native);
    if (!mismatches.isEmpty()) {
        const QString name = env("OSTREL_SCREENS_DIR")
            + QStringLiteral("/win32_first_screen_resized_%1x%2").arg(frame.width()).arg(frame.height());
        grab.image.save(name + QStringLiteral(".png"));
        native.image.save(name + QStringLiteral("_native.png"));
    }
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(QStringLiteral("; "))));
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
