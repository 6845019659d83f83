#include "loopback_backend.h"

#include "support/test_clock.h"

#include "services/backend/api_http.h"

#include <httplib.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace ostrel {

struct LoopbackBackend::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable released;
    quint64 releaseGeneration = 0;
    bool stopping = false;
    int held = 0;
    int received = 0;
    qint64 finishedAtStart = 0;
    int tokenCounter = 0;
    std::map<std::pair<QByteArray, QString>, Reply> standing;
    std::map<std::pair<QByteArray, QString>, std::deque<Reply>> queued;
    QList<Request> log;

    Reply replyFor(const QByteArray& method, const QString& path)
    {
        const auto key = std::make_pair(method, path);
        if (auto it = queued.find(key); it != queued.end() && !it->second.empty()) {
            Reply reply = it->second.front();
            it->second.pop_front();
            return reply;
        }
        if (auto it = standing.find(key); it != standing.end()) return it->second;
        if (method == "POST" && path == QLatin1String("/auth/device/bootstrap")) {
            ++tokenCounter;
            return Reply::json(200,
                QStringLiteral(R"({"access_token":"token-%1","bootstrap_secret":"secret-%1"})")
                    .arg(tokenCounter)
                    .toUtf8());
        }
        return Reply{404, {}, {}, false, false, {}};
    }

    // Blocks the server thread until the next release(); false when the server stops meanwhile.
    bool waitForRelease()
    {
        std::unique_lock lock(mutex);
        if (stopping) return false;
        ++held;
        const quint64 generation = releaseGeneration;
        released.wait(lock, [&] { return stopping || releaseGeneration != generation; });
        return !stopping;
    }

    void handle(const httplib::Request& req, httplib::Response& res)
    {
        Request logged;
        logged.method = QByteArray::fromStdString(req.method);
        logged.path = QString::fromStdString(req.path);
        logged.target = QString::fromStdString(req.target);
        for (const auto& [name, value] : req.headers)
            logged.headers.insert(QByteArray::fromStdString(name).toLower(), QByteArray::fromStdString(value));
        logged.body = QByteArray::fromStdString(req.body);
        for (const auto& [name, part] : req.files) {
            logged.formParts.append({QByteArray::fromStdString(part.name), QByteArray::fromStdString(part.filename),
                QByteArray::fromStdString(part.content_type), QByteArray::fromStdString(part.content)});
        }

        Reply reply;
        {
            std::unique_lock lock(mutex);
            ++received;
            log.append(logged);
            reply = replyFor(logged.method, logged.path);
            if (reply.hold && !stopping) {
                ++held;
                const quint64 generation = releaseGeneration;
                released.wait(lock, [&] { return stopping || releaseGeneration != generation; });
            }
        }
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers) res.set_header(name.toStdString(), value.toStdString());
        if (reply.drop) {
            res.set_content_provider(64, "application/json", [](size_t, size_t, httplib::DataSink&) { return false; });
            return;
        }
        if (!reply.paced.isEmpty()) {
            size_t total = 0;
            for (const QByteArray& step : reply.paced) total += static_cast<size_t>(step.size());
            auto steps = std::make_shared<QList<QByteArray>>(reply.paced);
            auto next = std::make_shared<qsizetype>(0);
            res.set_content_provider(
                total, "application/json", [this, steps, next](size_t, size_t, httplib::DataSink& sink) {
                    if (*next > 0 && !waitForRelease()) return false;
                    const QByteArray& step = steps->at((*next)++);
                    return sink.write(step.constData(), static_cast<size_t>(step.size()));
                });
            return;
        }
        if (!reply.body.isEmpty()) res.set_content(reply.body.toStdString(), "application/json");
    }
};

namespace {

std::vector<const LoopbackBackend*>& liveBackends()
{
    static std::vector<const LoopbackBackend*> live;
    return live;
}

// A request of the program, from the moment one of its network clients creates the reply until the reply
// finishes or is deleted.
struct ProgramRequest {
    int port = -1;
    QString what; // method and path, for the test's log
    bool finished = false;
};

QHash<const QNetworkReply*, ProgramRequest>& programRequests()
{
    static QHash<const QNetworkReply*, ProgramRequest> requests;
    return requests;
}

// Replies of the program's network clients that are done (finished, or deleted before they finished), by
// the port they went to.
QHash<int, qint64>& finishedByPort()
{
    static QHash<int, qint64> finished;
    return finished;
}

void watchProgramRequests()
{
    static const bool installed = [] {
        ApiHttp::setReplyObserverForTests([](QNetworkReply* reply) {
            QString method
                = QString::fromLatin1(reply->request().attribute(QNetworkRequest::CustomVerbAttribute).toByteArray());
            if (method.isEmpty()) {
                static const QHash<QNetworkAccessManager::Operation, QString> names{
                    {QNetworkAccessManager::HeadOperation, QStringLiteral("HEAD")},
                    {QNetworkAccessManager::GetOperation, QStringLiteral("GET")},
                    {QNetworkAccessManager::PutOperation, QStringLiteral("PUT")},
                    {QNetworkAccessManager::PostOperation, QStringLiteral("POST")},
                    {QNetworkAccessManager::DeleteOperation, QStringLiteral("DELETE")}};
                method = names.value(reply->operation(), QStringLiteral("?"));
            }
            const QNetworkReply* key = reply;
            programRequests().insert(
                key, {reply->url().port(), method + QLatin1Char(' ') + reply->url().path(), false});
            QObject::connect(reply, &QNetworkReply::finished, [key] {
                auto it = programRequests().find(key);
                if (it == programRequests().end() || it->finished) return;
                it->finished = true;
                ++finishedByPort()[it->port];
            });
            // A reply deleted before it finished (the program gave up on it) is done as well.
            QObject::connect(reply, &QObject::destroyed, [key] {
                const ProgramRequest request = programRequests().take(key);
                if (!request.finished) ++finishedByPort()[request.port];
            });
        });
        return true;
    }();
    Q_UNUSED(installed);
}

// The program's requests to live backends that the clock waits for, described; empty when there is none.
// Every request of the program's clients to a live backend is waited for from the moment it is sent, except
// those the backend holds: only the clock ends a held reply (by the client's time-out). A request that waits
// for a connection behind held ones (the client opens at most six to a server) is not waited for either:
// once a backend holds that many, the clock waits only for the requests it has taken in and is answering.
QString repliesOnTheirWay()
{
    if (liveBackends().empty()) return {};
    QHash<int, QStringList> runningByPort;
    for (auto it = programRequests().cbegin(); it != programRequests().cend(); ++it)
        if (!it->finished) runningByPort[it->port] << it->what;
    if (runningByPort.isEmpty()) return {};
    constexpr int clientConnectionsPerServer = 6;
    QStringList onTheirWay;
    for (const LoopbackBackend* backend : liveBackends()) {
        const QStringList running = runningByPort.value(backend->port());
        if (running.isEmpty()) continue;
        const int held = backend->heldCount();
        const bool waiting
            = held < clientConnectionsPerServer ? running.size() > held : backend->answersOnTheirWay() > 0;
        if (waiting) {
            onTheirWay << QStringLiteral("%1 (%2 running, %3 held by the backend): %4")
                              .arg(backend->baseUrl())
                              .arg(running.size())
                              .arg(held)
                              .arg(running.join(QStringLiteral(", ")));
        }
    }
    return onTheirWay.join(QStringLiteral("; "));
}

} // namespace

LoopbackBackend::LoopbackBackend() : d(std::make_unique<Impl>())
{
    const auto handler = [this](const httplib::Request& req, httplib::Response& res) { d->handle(req, res); };
    const std::string any = R"(/.*)";
    d->server.Get(any, handler);
    d->server.Post(any, handler);
    d->server.Put(any, handler);
    d->server.Patch(any, handler);
    d->server.Delete(any, handler);
    d->server.set_keep_alive_max_count(1000);
    // Idle keep-alive connections would hold the server's shutdown for the default 5 seconds.
    d->server.set_keep_alive_timeout(1);
    d->port = d->server.bind_to_any_port("127.0.0.1");
    d->thread = std::thread([this]() { d->server.listen_after_bind(); });
    // stop() only ends a loop that is running: wait for it (connections queue in the backlog meanwhile).
    while (!d->server.is_running()) std::this_thread::yield();
    watchProgramRequests();
    d->finishedAtStart = finishedByPort().value(d->port);
    liveBackends().push_back(this);
    TestClock::setRealWorkInFlight(&repliesOnTheirWay);
}

LoopbackBackend::~LoopbackBackend()
{
    std::erase(liveBackends(), this);
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->released.notify_all();
    d->server.stop();
    if (d->thread.joinable()) d->thread.join();
}

QString LoopbackBackend::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(d->port);
}

int LoopbackBackend::port() const
{
    return d->port;
}

void LoopbackBackend::on(const QByteArray& method, const QString& path, Reply reply)
{
    std::lock_guard lock(d->mutex);
    d->standing[{method, path}] = std::move(reply);
}

void LoopbackBackend::enqueue(const QByteArray& method, const QString& path, Reply reply)
{
    std::lock_guard lock(d->mutex);
    d->queued[{method, path}].push_back(std::move(reply));
}

QList<LoopbackBackend::Request> LoopbackBackend::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->log;
}

QList<LoopbackBackend::Request> LoopbackBackend::requests(const QByteArray& method, const QString& path) const
{
    QList<Request> matching;
    for (const Request& r : requests())
        if (r.method == method && r.path == path) matching << r;
    return matching;
}

int LoopbackBackend::count(const QByteArray& method, const QString& path) const
{
    return static_cast<int>(requests(method, path).size());
}

void LoopbackBackend::clearLog()
{
    std::lock_guard lock(d->mutex);
    d->log.clear();
}

int LoopbackBackend::answersOnTheirWay() const
{
    const qint64 finished = finishedByPort().value(d->port) - d->finishedAtStart;
    std::lock_guard lock(d->mutex);
    return static_cast<int>(d->received - d->held - finished);
}

int LoopbackBackend::heldCount() const
{
    std::lock_guard lock(d->mutex);
    return d->held;
}

void LoopbackBackend::release()
{
    {
        std::lock_guard lock(d->mutex);
        ++d->releaseGeneration;
        // Cleared here rather than by the woken threads, so that a test sees the count drop at once.
        d->held = 0;
    }
    d->released.notify_all();
}

QString LoopbackBackend::refusedBaseUrl()
{
    // Bind a free port, then let it go: nothing listens there afterwards.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

} // namespace ostrel
