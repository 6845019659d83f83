#pragma once

// A backend on loopback for the benchmarks, served on the benchmark's own event loop (no thread of its
// own, so a figure holds only the client's work).

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

namespace ostrel {

// Answers the bootstrap with a token and every other request with `body`; when `silent`, takes requests
// other than the bootstrap and never answers them.
class ScriptedBackend : public QObject {
public:
    explicit ScriptedBackend(QByteArray body = "{}", bool silent = false) : m_body(std::move(body)), m_silent(silent)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() { answer(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    int requests = 0;

private:
    void answer(QTcpSocket* socket)
    {
        m_buffers[socket] += socket->readAll();
        QByteArray& buffer = m_buffers[socket];
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0) return;
            qsizetype length = 0;
            for (const QByteArray& line : buffer.left(end).split('\n'))
                if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
            if (buffer.size() < end + 4 + length) return;
            const bool bootstrap = buffer.startsWith("POST /auth/device/bootstrap");
            buffer.remove(0, end + 4 + length);
            ++requests;
            if (m_silent && !bootstrap) continue;
            const QByteArray body = bootstrap ? QByteArray(R"({"access_token":"bench"})") : m_body;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        }
    }
    QByteArray m_body;
    bool m_silent;
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

} // namespace ostrel
