#include "services/backend/api_transfer.h"

#include "core/clock.h"
#include "services/backend/api_errors.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrl>
#include <memory>

namespace ostrel {

namespace ApiTransfer {

namespace {

QString socketReason(const QNetworkReply& reply)
{
    switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Connection refused");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("Failed host lookup: '%1'").arg(reply.url().host());
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("Connection closed by remote host");
    default:
        return reply.errorString();
    }
}

bool isTransportError(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const
    {
        if (reply) reply->deleteLater();
    }
};

// The limit's timer on the app clock; re-armed on progress when it limits inactivity.
struct Watchdog {
    QPointer<QNetworkReply> reply;
    qint64 limitMs = 0;
    bool timedOut = false;
    Clock::TimerId timer = 0;

    void arm(const std::shared_ptr<Watchdog>& self)
    {
        if (timer) Clock::instance().cancelTimer(timer);
        std::weak_ptr<Watchdog> weak = self;
        timer = Clock::instance().startTimer(limitMs, [weak]() {
            auto dog = weak.lock();
            if (!dog) return;
            dog->timer = 0;
            if (!dog->reply || dog->reply->isFinished()) return;
            dog->timedOut = true;
            dog->reply->abort();
        });
    }
    void disarm()
    {
        if (timer) Clock::instance().cancelTimer(timer);
        timer = 0;
    }
};

} // namespace

QCoro::Task<ApiResponse> send(QNetworkAccessManager& manager, ApiRequest request, Limit limit)
{
    QNetworkRequest netRequest{QUrl(request.url)};
    for (const auto& [name, value] : request.headers) netRequest.setRawHeader(name, value);
    netRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(
        manager.sendCustomRequest(netRequest, request.method, request.body));

    auto dog = std::make_shared<Watchdog>();
    dog->reply = reply.get();
    dog->limitMs = request.timeoutMs;
    dog->arm(dog);
    if (limit == Limit::Inactivity) {
        std::weak_ptr<Watchdog> weak = dog;
        auto rearm = [weak](qint64, qint64) {
            if (auto d = weak.lock()) d->arm(d);
        };
        QObject::connect(reply.get(), &QNetworkReply::uploadProgress, reply.get(), rearm);
        QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), rearm);
        // Progress signals are throttled by the network stack; every arrival of reply data counts too.
        QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [weak]() {
            if (auto d = weak.lock()) d->arm(d);
        });
    }
    if (!reply->isFinished()) co_await qCoro(reply.get()).waitForFinished();
    dog->disarm();

    if (dog->timedOut) {
        throw ApiTimeoutException(
            QStringLiteral("TimeoutException after %1 ms: request timed out").arg(request.timeoutMs));
    }
    if (isTransportError(reply->error()))
        throw ApiSocketException(QStringLiteral("SocketException: ") + socketReason(*reply));

    ApiResponse response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.headers = reply->rawHeaderPairs();
    response.body = reply->readAll();
    if (response.status <= 0) throw ApiSocketException(QStringLiteral("SocketException: ") + reply->errorString());
    co_return response;
}

MultipartForm::MultipartForm()
{
    m_boundary = "ostrel-boundary-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
}

QByteArray MultipartForm::quotedHeaderValue(const QString& value)
{
    QByteArray out = "\"";
    for (const char c : value.toUtf8()) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\r':
            out += "%0D";
            break;
        case '\n':
            out += "%0A";
            break;
        default:
            out += c;
        }
    }
    out += '"';
    return out;
}

void MultipartForm::addField(const QString& name, const QString& value)
{
    m_body += "--" + m_boundary + "\r\n";
    m_body += "content-disposition: form-data; name=" + quotedHeaderValue(name) + "\r\n\r\n";
    m_body += value.toUtf8() + "\r\n";
}

void MultipartForm::addFile(const QString& name, const QString& fileName, const QByteArray& bytes)
{
    m_body += "--" + m_boundary + "\r\n";
    m_body += "content-disposition: form-data; name=" + quotedHeaderValue(name)
        + "; filename=" + quotedHeaderValue(fileName) + "\r\n";
    m_body += "content-length: " + QByteArray::number(bytes.size()) + "\r\n\r\n";
    m_body += bytes + "\r\n";
}

QByteArray MultipartForm::contentType() const
{
    return "multipart/form-data; boundary=" + m_boundary;
}

QByteArray MultipartForm::body() const
{
    return m_body + "--" + m_boundary + "--\r\n";
}

} // namespace ApiTransfer

} // namespace ostrel
