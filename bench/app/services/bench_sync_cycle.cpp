#include "config/app_config.h"
#include "core/app_preferences.h"
#include "core/preference_store.h"
#include "services/ostrel_api.h"
#include "services/stores/offline_queue.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace ostrel;

namespace {

// A backend that answers every request at once: a token for the bootstrap, "{}" for anything else.
class InstantBackend : public QObject {
public:
    InstantBackend()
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
            const QByteArray body = bootstrap ? QByteArray(R"({"access_token":"bench"})") : QByteArray("{}");
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        }
    }
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

struct Setup {
    QTemporaryDir dir;
    InstantBackend backend;
    Setup()
    {
        qputenv("OSTREL_DATA_DIR", dir.path().toUtf8());
        AppPreferences::resetForTests();
        AppConfig::setApiBaseUrlsForTests(QStringList{backend.baseUrl()});
        OstrelApi::setSystemLocaleNameForTests(QStringLiteral("en_US"));
        QCoro::waitFor(OstrelApi().syncPendingOfflineWork(false)); // bootstrap and local state once
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

void BM_IdleSyncCycle(benchmark::State& state)
{
    Setup& s = setup();
    const int before = s.backend.requests;
    for (auto _ : state) QCoro::waitFor(OstrelApi().syncPendingOfflineWork(false));
    state.counters["requests_per_cycle"]
        = static_cast<double>(s.backend.requests - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IdleSyncCycle)->Unit(benchmark::kMillisecond);

void BM_CycleFlushingEightEvents(benchmark::State& state)
{
    Setup& s = setup();
    const OfflineQueue queue(Prefs::pendingProductEventsJson, 80);
    for (auto _ : state) {
        state.PauseTiming();
        QList<QJsonObject> events;
        for (int i = 0; i < 8; ++i)
            events << QJsonObject{{"event_id", OstrelApi::generateUuidV4()},
                {"event_name", QStringLiteral("bench_%1").arg(i)}, {"occurred_at_ms", qint64(1'700'000'000'000) + i},
                {"properties", QJsonObject()}};
        QCoro::waitFor(queue.replace(events));
        const int before = s.backend.requests;
        state.ResumeTiming();
        QCoro::waitFor(OstrelApi().syncPendingOfflineWork(false));
        state.counters["posted"] = s.backend.requests - before;
    }
}
BENCHMARK(BM_CycleFlushingEightEvents)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
