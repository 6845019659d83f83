#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

// Xlib's own declarations; its header is left out here because its macros clash with Qt's.
extern "C" {
struct _XDisplay;
_XDisplay* XOpenDisplay(const char* name);
int XCloseDisplay(_XDisplay* display);
}

// A private X server for one test, ended with the test.
class XvfbServer {
public:
    XvfbServer() = default;
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer() { stop(); }

    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty(); }

    // Starts the server; false when none comes up within `timeoutMs`. Displays are taken from a
    // range away from :0 (where a desktop or another tool's server may live), and the server counts
    // as up only once a client has connected to it. -noreset: a server that resets whenever its last
    // client leaves refuses connections meanwhile, and the tests connect and leave all the time.
    bool start(int timeoutMs = 15000)
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        for (int attempt = 0; attempt < 20; ++attempt) {
            const int number = 300 + static_cast<int>((QCoreApplication::applicationPid() * 31 + attempt * 17) % 600);
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))) continue;
            const QString display = QStringLiteral(":%1").arg(number);
            m_process.setProgram(xvfb);
            m_process.setArguments({display, QStringLiteral("-displayfd"), QStringLiteral("1"),
                QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
            m_process.setProcessChannelMode(QProcess::SeparateChannels);
            m_process.setStandardErrorFile(QProcess::nullDevice());
            m_process.start();
            if (!m_process.waitForStarted(timeoutMs)) continue;
            // -displayfd writes the number once the server accepts clients.
            QByteArray out;
            while (!out.contains('\n') && m_process.waitForReadyRead(timeoutMs))
                out += m_process.readAllStandardOutput();
            if (out.trimmed() == QByteArray::number(number) && canConnect(display)) {
                m_display = display;
                return true;
            }
            stop();
        }
        return false;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString display() const { return m_display; }

private:
    static bool canConnect(const QString& display)
    {
        _XDisplay* dpy = XOpenDisplay(display.toLatin1().constData());
        if (!dpy) return false;
        XCloseDisplay(dpy);
        return true;
    }

    QProcess m_process;
    QString m_display;
};
