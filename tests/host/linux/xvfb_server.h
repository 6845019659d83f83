#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>

// A private X server for one test: Xvfb on a free display it picks itself (-displayfd), ended with the test.
class XvfbServer {
public:
    XvfbServer() = default;
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer() { stop(); }

    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty(); }

    // Starts the server; false when it does not come up within `timeoutMs`.
    bool start(int timeoutMs = 15000)
    {
        m_process.setProgram(QStandardPaths::findExecutable(QStringLiteral("Xvfb")));
        m_process.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                QStringLiteral("tcp")});
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start();
        if (!m_process.waitForStarted(timeoutMs)) return false;
        QByteArray out;
        while (!out.contains('\n')) {
            if (!m_process.waitForReadyRead(timeoutMs)) return false;
            out += m_process.readAllStandardOutput();
        }
        m_display = QStringLiteral(":") + QString::fromLatin1(out.trimmed());
        return true;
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
    QProcess m_process;
    QString m_display;
};
