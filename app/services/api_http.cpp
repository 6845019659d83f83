/*
 * Sends one HTTP request through a process-wide network manager that never follows redirects, and
 * bounds the whole exchange with a one-shot timer on the app clock. send builds the network
 * request, starts the timer, awaits the finished reply and cancels the timer. It then turns a
 * time-out or a transport error into an exception, and anything else into an ApiResponse of
 * status, headers and body. ApiErrors::textForm maps a captured exception to the text callers see.
 */
#include "services/api_http.h"

#include "core/clock.h"
#include "services/api_errors.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <memory>

namespace ostrel {

namespace {

// Fixed wording for three connection failures; any other error uses the reply's own error string.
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

// Errors of the network layer and of proxies; the HTTP-status errors come with a usable reply.
bool isTransportError(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

// Lets the unique_ptr release the reply through deleteLater, so deletion waits for the event loop
// instead of happening while the reply may still be emitting signals.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const
    {
        if (reply) reply->deleteLater();
    }
};

} // namespace

QString ApiResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return QString::fromUtf8(value);
    return {};
}

QNetworkAccessManager& ApiHttp::manager()
{
    // Created on first use and never deleted, so it lives for the rest of the process. With the
    // manual redirect policy, a 3xx reply comes back as an ordinary response.
    static QNetworkAccessManager* nam = [] {
        auto* m = new QNetworkAccessManager();
        m->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        return m;
    }();
    return *nam;
}

QCoro::Task<ApiResponse> ApiHttp::send(ApiRequest request)
{
    QNetworkRequest netRequest{QUrl(request.url)};
    for (const auto& [name, value] : request.headers) netRequest.setRawHeader(name, value);
    // AlwaysNetwork keeps the toolkit's cache from answering the request.
    netRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(
        manager().sendCustomRequest(netRequest, request.method, request.body));

    // Shared with the timer callback so that, after the await, an abort caused by the timer can be
    // told apart from other failures.
    auto timedOut = std::make_shared<bool>(false);
    // The QPointer turns null if the reply is destroyed before the timer fires, so the callback
    // never touches a deleted reply.
    QPointer<QNetworkReply> guard(reply.get());
    Clock& clock = Clock::instance();
    const Clock::TimerId timer = clock.startTimer(request.timeoutMs, [guard, timedOut]() {
        if (!guard || guard->isFinished()) return;
        *timedOut = true;
        guard->abort();
    });
    if (!reply->isFinished()) co_await qCoro(reply.get()).waitForFinished();
    // The callback also checks isFinished, so a timer that fires after the reply finished does
    // nothing.
    Clock::instance().cancelTimer(timer);

    // Checked first: abort() leaves OperationCanceledError on the reply, which isTransportError
    // would otherwise report as a socket failure.
    if (*timedOut)
        throw ApiTimeoutException(
            QStringLiteral("TimeoutException after %1 ms: request timed out").arg(request.timeoutMs));
    if (isTransportError(reply->error()))
        throw ApiSocketException(QStringLiteral("SocketException: ") + socketReason(*reply));

    ApiResponse response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.headers = reply->rawHeaderPairs();
    response.body = reply->readAll();
    // Without a status attribute, toInt gives 0, so a reply that carried no HTTP status still
    // fails as a socket error.
    if (response.status <= 0) throw ApiSocketException(QStringLiteral("SocketException: ") + reply->errorString());
    co_return response;
}

namespace ApiErrors {
// Rethrows to recover the dynamic type. The three known types use their fixed text forms and
// anything else uses AppLog's text; a null pointer gives an empty string.
QString textForm(const std::exception_ptr& error)
{
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const BackendRequestError& e) {
        return e.textForm();
    } catch (const DeviceAuthException& e) {
        return e.textForm();
    } catch (const SignInUnavailableException& e) {
        return e.textForm();
    } catch (...) {
        return AppLog::errorText(std::current_exception());
    }
}
} // namespace ApiErrors

} // namespace ostrel
