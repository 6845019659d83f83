#pragma once

// The packaged Windows program under wine on a private X server, driven and seen from outside: a
// wine environment for it, X screenshots of its client area, win32_probe commands, and comparisons of
// a screenshot with the same screen rendered natively, which tolerate wine's other fonts.

#include "host/linux/xvfb_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <functional>
#include <optional>

// Xlib after Qt: its macros would otherwise clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace winescreen {

inline QString env(const char* name)
{
    return qEnvironmentVariable(name);
}

struct ClientArea {
    bool visible = false;
    QRect rect;
    // WS_EX_LAYERED, which the window must have dropped once it is on the screen.
    bool layered = false;
};

// A wine process in the test's prefix and on its display.
inline QProcessEnvironment wineEnvironment(const QString& display, const QString& windowsDataDir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("WINEPREFIX"), env("OSTREL_WINEPREFIX"));
    environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    environment.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    environment.insert(QStringLiteral("OSTREL_DATA_DIR"), windowsDataDir);
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The program's log goes to its standard error, as a console would show it, rather than to the
    // debugger's channel (wine gives it no console), so a test can read it and a failed run shows it.
    // Wine passes QT_* variables to Windows programs only under a WINE prefix.
    environment.insert(QStringLiteral("WINEQT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    return environment;
}

// The same folder as wine's Z: drive names it.
inline QString windowsPath(const QString& unixPath)
{
    return QStringLiteral("Z:") + QDir::toNativeSeparators(unixPath).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

struct Grab {
    QImage image;
    QRect visible; // the part of the requested area on the screen, in screen pixels
};

inline Grab grabRoot(const QString& display, const QRect& area)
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

inline int distinctColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

// The mean difference (0–255) of two images over a coarse grid of block averages: layout and colours
// count, glyph shapes and antialiasing (which differ between wine's fonts and the native ones) do not.
inline double blockDifference(const QImage& a, const QImage& b)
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

// What `grab` shows once it has stopped changing (two pictures half a second apart alike); still changing
// after 30 s fails the test. The native rendering waits for the same loaded data and settled animations as
// the screenshot under wine.
inline QImage settledPicture(const std::function<QImage()>& grab)
{
    QImage previous;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        const QImage next = grab().convertToFormat(QImage::Format_RGB32);
        if (!previous.isNull() && blockDifference(previous, next) < 2.0) return next;
        previous = next;
        QTest::qWait(500);
    }
    QTest::qFail("the window's picture did not settle within 30 s", __FILE__, __LINE__);
    return previous;
}

// The packaged program started under wine on a display of its own, with a data folder of its own.
class WineProgram {
public:
    bool start(const QString& packageDir, const QString& dataDir)
    {
        if (!m_xvfb.start()) return false;
        m_dataDir = dataDir;
        m_process.setProcessEnvironment(wineEnvironment(m_xvfb.display(), windowsPath(dataDir)));
        m_process.setWorkingDirectory(packageDir);
        // A program left running by an earlier test that ended abnormally would take this start for a
        // second instance and swallow it.
        killPrefix();
        // Relayed rather than inherited: wine's processes outlive a test that crashes, and holding the
        // test's own output open they would keep the test runner waiting for its time-out.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this]() {
            const QByteArray output = m_process.readAllStandardOutput();
            m_output += output;
            std::fwrite(output.constData(), 1, size_t(output.size()), stderr);
        });
        m_process.start(env("OSTREL_WINE"), {packageDir + QStringLiteral("/ostrel.exe")});
        return m_process.waitForStarted();
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        killPrefix();
    }

    QProcess& process() { return m_process; }
    // What the program printed so far.
    const QByteArray& output() const { return m_output; }
    // Waits until the program has printed `text` at or after `from` in its output.
    bool waitForOutput(const QByteArray& text, qsizetype from, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (m_output.indexOf(text, from) < 0) {
            if (timer.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning) return false;
            m_process.waitForReadyRead(200);
        }
        return true;
    }
    const XvfbServer& xvfb() const { return m_xvfb; }
    const ClientArea& area() const { return m_area; }
    void setArea(const ClientArea& area) { m_area = area; }

    // Runs win32_probe with `arguments`; its standard output (empty for the commands, which print
    // nothing), or nothing at all when it failed.
    std::optional<QString> probe(const QStringList& arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(wineEnvironment(m_xvfb.display(), windowsPath(m_dataDir)));
        process.start(env("OSTREL_WINE"),
            QStringList{env("OSTREL_WIN32_BIN_DIR") + QStringLiteral("/win32_probe.exe")} + arguments);
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return std::nullopt;
        return QString::fromLatin1(process.readAllStandardOutput());
    }

    ClientArea clientArea() const
    {
        const QStringList fields
            = probe({QStringLiteral("client-rect")}).value_or(QString()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() != 6) return {};
        return {fields[0].toInt() == 1,
            QRect(fields[1].toInt(), fields[2].toInt(), fields[3].toInt(), fields[4].toInt()),
            fields[5].trimmed().toInt() == 1};
    }

    bool waitForVisible(bool visible, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            m_area = clientArea();
            if (m_area.rect.isValid() && m_area.visible == visible) return true;
            if (m_process.state() == QProcess::NotRunning) return false;
            m_process.waitForFinished(200);
        }
        return false;
    }

    // The client area once what is on the screen has stopped changing (null after `timeoutMs` without
    // that).
    Grab settledShot(int timeoutMs = 30000) const
    {
        Grab shot;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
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

    // Waits until the window is on the screen as an ordinary window: shown and no longer layered.
    bool waitForOrdinaryWindow(int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            m_area = clientArea();
            if (m_area.rect.isValid() && m_area.visible && !m_area.layered) return true;
            if (m_process.state() == QProcess::NotRunning) return false;
            m_process.waitForFinished(200);
        }
        return false;
    }

    // A left click at `point` of the client area.
    bool click(const QPoint& point) const
    {
        const QPoint onScreen = m_area.rect.topLeft() + point;
        return probe({QStringLiteral("click"), QString::number(onScreen.x()), QString::number(onScreen.y())})
            .has_value();
    }

private:
    // Ends every wine process of the test's prefix.
    static void killPrefix()
    {
        QProcess server;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WINEPREFIX"), env("OSTREL_WINEPREFIX"));
        server.setProcessEnvironment(environment);
        server.start(env("OSTREL_WINESERVER"), {QStringLiteral("-k")});
        server.waitForFinished(30000);
    }

    XvfbServer m_xvfb;
    QString m_dataDir;
    QProcess m_process;
    QByteArray m_output;
    ClientArea m_area;
};

} // namespace winescreen
