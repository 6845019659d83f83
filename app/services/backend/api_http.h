#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace ostrel {

inline constexpr qint64 apiRequestTimeoutMs = 4'000;
// No reply of the backend comes near this; a larger one (or one announcing it) fails as a bad reply
// before it can fill memory or the store.
inline constexpr qint64 apiMaxReplyBytes = 4 * 1024 * 1024;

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
    // With a limit on inactivity only: the most the whole request may take however steadily it moves
    // (0: no such limit), so a server that trickles bytes cannot hold it forever.
    qint64 overallTimeoutMs = 0;
};

// Whether `value` can go into an HTTP header as it stands: visible ASCII only (no blanks, no control
// characters, nothing beyond ASCII) and not empty. Tokens and keys that come from a reply or the store are
// checked with it where they enter, so a line break in one can never add a header of its own.
bool isVisibleAsciiHeaderValue(const QString& value);

// The one HTTP client of the process. A request is bounded as a whole (send to complete reply) by a
// timer on the app clock, since the network stack only times inactivity. Transport failures raise
// ApiSocketException, an expired time-out ApiTimeoutException; any HTTP status is a response.
namespace ApiHttp {
QCoro::Task<ApiResponse> send(ApiRequest request);
QNetworkAccessManager& manager();
// A network client that follows no redirect. The shared client and every other one the program uses come
// from here, so that the tests see each request the program sends.
QNetworkAccessManager* newClient();
// Called with every reply a client from newClient() creates, before the request goes out; none by default.
void setReplyObserverForTests(std::function<void(QNetworkReply*)> observer);
} // namespace ApiHttp

} // namespace ostrel
