/*
 * Runs a single HTTP request on a network manager the caller supplies, and builds multipart
 * bodies. send rejects header values with control characters and starts a Watchdog timer that
 * aborts the reply when its limit runs out. It caps the reply size through download progress, and
 * once the reply finishes it turns a size overrun, a time-out or a transport failure into an
 * exception. Under the Inactivity limit, upload, download and readyRead signals re-arm the timer,
 * clamped to an optional overall deadline. MultipartForm collects parts under a random boundary
 * and adds the closing delimiter only when body() is read.
 */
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
#include <algorithm>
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

ApiFormatError tooLargeReply()
{
    return ApiFormatError(QStringLiteral("FormatException: reply body over %1 bytes").arg(apiMaxReplyBytes));
}

// Rejects bytes 0x00 to 0x1F and DEL; tab counts as a control character too, so "a\tb" fails.
bool hasNoControlCharacters(const QByteArray& bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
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
    // Monotonic instant no re-arming goes past (-1: none).
    qint64 deadlineMs = -1;
    bool timedOut = false;
    bool tooLarge = false;
    Clock::TimerId timer = 0;

    // Replaces any running timer. With a deadline the delay is the time left, clamped to
    // 0..limitMs: a 4000 ms limit with 1500 ms left gives 1500, and a passed deadline gives 0.
    void arm(const std::shared_ptr<Watchdog>& self)
    {
        if (timer) Clock::instance().cancelTimer(timer);
        // The callback holds only a weak pointer, so a pending timer does not keep a released
        // Watchdog alive.
        std::weak_ptr<Watchdog> weak = self;
        qint64 delayMs = limitMs;
        if (deadlineMs >= 0) delayMs = std::clamp<qint64>(deadlineMs - Clock::instance().monotonicMs(), 0, limitMs);
        timer = Clock::instance().startTimer(delayMs, [weak]() {
            auto dog = weak.lock();
            if (!dog) return;
            // Cleared first so a later disarm does not cancel a timer that has already fired.
            dog->timer = 0;
            // A reply that already finished is left alone, so a late timer never marks a completed
            // request as timed out.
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
    // The network stack writes header values as given; a control character in one would end the header
    // line and let the rest of the value pass for headers of its own.
    for (const auto& [name, value] : request.headers) {
        if (!hasNoControlCharacters(name) || !hasNoControlCharacters(value))
            throw AppError(QStringLiteral("Invalid header value for ") + QString::fromLatin1(name.left(64)));
    }
    QNetworkRequest netRequest{QUrl(request.url)};
    for (const auto& [name, value] : request.headers) netRequest.setRawHeader(name, value);
    netRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(
        manager.sendCustomRequest(netRequest, request.method, request.body));

    // Shared so the timer and signal handlers can reach it while send is suspended; each of them
    // holds only a weak reference.
    auto dog = std::make_shared<Watchdog>();
    dog->reply = reply.get();
    dog->limitMs = request.timeoutMs;
    // The overall deadline applies only to Inactivity; under WholeRequest the single timeoutMs
    // timer already bounds the whole request.
    if (limit == Limit::Inactivity && request.overallTimeoutMs > 0)
        dog->deadlineMs = Clock::instance().monotonicMs() + request.overallTimeoutMs;
    dog->arm(dog);
    {
        // The body is taken in only up to the cap: a reply announcing more, or sending more, is cut off.
        std::weak_ptr<Watchdog> weak = dog;
        // The reply is the connection context, so the handler goes away with the reply. total is
        // -1 when the size is unknown, and then only bytes already received can trip the cap.
        QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), [weak](qint64 got, qint64 total) {
            auto d = weak.lock();
            // tooLarge keeps later progress signals from aborting a second time.
            if (!d || !d->reply || d->tooLarge) return;
            if (got > apiMaxReplyBytes || total > apiMaxReplyBytes) {
                d->tooLarge = true;
                d->reply->abort();
            }
        });
    }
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
    // Disarmed before any throw so no timer outlives the request.
    dog->disarm();

    // Checked before the time-out and transport checks, since the size abort also leaves
    // OperationCanceledError on the reply.
    if (dog->tooLarge) throw tooLargeReply();
    if (dog->timedOut) {
        // Reports which limit ran out: at or past the deadline the message names overallTimeoutMs,
        // otherwise timeoutMs.
        const bool overall = dog->deadlineMs >= 0 && Clock::instance().monotonicMs() >= dog->deadlineMs;
        throw ApiTimeoutException(QStringLiteral("TimeoutException after %1 ms: request timed out")
                                      .arg(overall ? request.overallTimeoutMs : request.timeoutMs));
    }
    if (isTransportError(reply->error()))
        throw ApiSocketException(QStringLiteral("SocketException: ") + socketReason(*reply));

    ApiResponse response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.headers = reply->rawHeaderPairs();
    // Checked again after finishing, because the progress handler may not have seen the last
    // bytes. A body of exactly the cap passes and one byte more fails.
    if (reply->bytesAvailable() > apiMaxReplyBytes) throw tooLargeReply();
    response.body = reply->readAll();
    if (response.body.size() > apiMaxReplyBytes) throw tooLargeReply();
    if (response.status <= 0) throw ApiSocketException(QStringLiteral("SocketException: ") + reply->errorString());
    co_return response;
}

MultipartForm::MultipartForm()
{
    // 64 random bits in hex keep the boundary unlikely to occur inside field data.
    m_boundary = "ostrel-boundary-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
}

// Works byte by byte on the UTF-8 form; non-ASCII bytes pass unchanged. The file name a"b plus CR
// LF becomes "a\"b%0D%0A", quotes included.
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
    // Each part ends with CR LF so the next delimiter starts on its own line.
    m_body += value.toUtf8() + "\r\n";
}

void MultipartForm::addFile(const QString& name, const QString& fileName, const QByteArray& bytes)
{
    m_body += "--" + m_boundary + "\r\n";
    m_body += "content-disposition: form-data; name=" + quotedHeaderValue(name)
        + "; filename=" + quotedHeaderValue(fileName) + "\r\n";
    // content-length gives the file part's exact byte count.
    m_body += "content-length: " + QByteArray::number(bytes.size()) + "\r\n\r\n";
    m_body += bytes + "\r\n";
}

QByteArray MultipartForm::contentType() const
{
    return "multipart/form-data; boundary=" + m_boundary;
}

QByteArray MultipartForm::body() const
{
    // The closing delimiter is added on each call and never stored, so parts added after a body()
    // call still appear in the next one.
    return m_body + "--" + m_boundary + "--\r\n";
}

} // namespace ApiTransfer

} // namespace ostrel
