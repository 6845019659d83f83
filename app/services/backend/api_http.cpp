/*
 * Provides the process's HTTP entry points: a factory for redirect-free network clients that hand
 * every created reply to an optional test observer, the shared client built from it, and send,
 * which passes each request to ApiTransfer with a whole-request limit. Also holds the header-value
 * check and ApiErrors::textForm.
 */
#include "services/backend/api_http.h"

#include "services/backend/api_errors.h"
#include "services/backend/api_transfer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace ostrel {

namespace {

std::function<void(QNetworkReply*)>& replyObserver()
{
    // Empty by default. It is read at each createRequest, so an observer set later also applies to
    // clients made earlier.
    static std::function<void(QNetworkReply*)> observer;
    return observer;
}

// The toolkit's client, which shows each reply it creates to the observer the tests install.
class ObservedNetworkClient final : public QNetworkAccessManager {
protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) override
    {
        QNetworkReply* reply = QNetworkAccessManager::createRequest(op, request, outgoingData);
        // Called before the reply reaches sendCustomRequest's caller, so the observer sees it
        // before anything awaits it.
        if (const auto& observe = replyObserver(); observe && reply) observe(reply);
        return reply;
    }
};

} // namespace

QString ApiResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return QString::fromUtf8(value);
    return {};
}

bool isVisibleAsciiHeaderValue(const QString& value)
{
    if (value.isEmpty()) return false;
    for (const QChar c : value)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E) return false;
    return true;
}

QNetworkAccessManager* ApiHttp::newClient()
{
    auto* client = new ObservedNetworkClient();
    client->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    return client;
}

void ApiHttp::setReplyObserverForTests(std::function<void(QNetworkReply*)> observer)
{
    replyObserver() = std::move(observer);
}

QNetworkAccessManager& ApiHttp::manager()
{
    // Made on first use and never deleted.
    static QNetworkAccessManager* nam = newClient();
    return *nam;
}

// One code path for every request: the transfer helper with a limit on the whole request.
QCoro::Task<ApiResponse> ApiHttp::send(ApiRequest request)
{
    return ApiTransfer::send(manager(), std::move(request), ApiTransfer::Limit::WholeRequest);
}

namespace ApiErrors {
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
