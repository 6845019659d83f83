#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>

class QNetworkAccessManager;

namespace ostrel {

inline constexpr qint64 apiRequestTimeoutMs = 4'000;

using ApiHeaderList = QList<QPair<QByteArray, QByteArray>>;

struct ApiResponse {
    int status = 0;
    ApiHeaderList headers;
    QByteArray body;

    bool isSuccess() const { return status >= 200 && status <= 299; }
    QString bodyText() const { return QString::fromUtf8(body); }
    // Header names compare without regard to case.
    QString header(const QByteArray& name) const;
};

struct ApiRequest {
    QByteArray method;
    QString url;
    ApiHeaderList headers;
    QByteArray body;
    qint64 timeoutMs = apiRequestTimeoutMs;
};

// The one HTTP client of the process. A request is bounded as a whole (send to complete reply) by a
// timer on the app clock, since the network stack only times inactivity. Transport failures raise
// ApiSocketException, an expired time-out ApiTimeoutException; any HTTP status is a response.
namespace ApiHttp {
QCoro::Task<ApiResponse> send(ApiRequest request);
QNetworkAccessManager& manager();
} // namespace ApiHttp

} // namespace ostrel
