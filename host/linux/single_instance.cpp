#include "single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <unistd.h>

namespace {

const QByteArray kRestoreMessage = QByteArrayLiteral("restore\n");
constexpr int kConnectTimeoutMs = 1500;

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent),
      m_path(socketPath.isEmpty() ? defaultSocketPath() : std::move(socketPath))
{}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) return QDir(runtime).filePath(QStringLiteral("ostrel.instance"));
    return QDir(QDir::tempPath()).filePath(QStringLiteral("ostrel-%1.instance").arg(getuid()));
}

SingleInstance::Outcome SingleInstance::claim()
{
    // Two programs started at the same moment must not both remove and re-create the socket.
    QLockFile lock(m_path + QStringLiteral(".lock"));
    lock.setStaleLockTime(10'000);
    if (!lock.tryLock(5'000)) return Outcome::Unavailable;

    QLocalSocket probe;
    probe.connectToServer(m_path);
    if (probe.waitForConnected(kConnectTimeoutMs)) {
        probe.write(kRestoreMessage);
        probe.waitForBytesWritten(kConnectTimeoutMs);
        probe.disconnectFromServer();
        return Outcome::AskedRunningInstance;
    }

    // Nobody answers: whatever is left at the path belongs to an instance that has ended.
    QLocalServer::removeServer(m_path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        delete m_server;
        m_server = nullptr;
        return Outcome::Unavailable;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    return Outcome::Primary;
}

void SingleInstance::onConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() {
            // Only the one known request is honoured; anything else closes the connection.
            if (socket->bytesAvailable() < kRestoreMessage.size()) return;
            const QByteArray message = socket->read(kRestoreMessage.size());
            if (message == kRestoreMessage) emit restoreRequested();
            socket->disconnectFromServer();
        });
    }
}
