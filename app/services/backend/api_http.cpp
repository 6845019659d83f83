#include "services/backend/api_http.h"

#include "services/backend/api_errors.h"
#include "services/backend/api_transfer.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace ostrel {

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

QNetworkAccessManager& ApiHttp::manager()
{
    static QNetworkAccessManager* nam = [] {
        auto* m = new QNetworkAccessManager();
        m->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        return m;
    }();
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
