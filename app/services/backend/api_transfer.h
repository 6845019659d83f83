#pragma once

#include "services/backend/api_http.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

class QNetworkAccessManager;

namespace ostrel {

// Sends that the shared client does not cover: on a client of the caller's own, and with a limit that
// counts from the last progress (large uploads on a slow link would never finish inside a limit on the
// whole request). Failures raise the same ApiSocketException / ApiTimeoutException as the shared client.
namespace ApiTransfer {

enum class Limit { WholeRequest, Inactivity };

QCoro::Task<ApiResponse> send(QNetworkAccessManager& manager, ApiRequest request, Limit limit = Limit::WholeRequest);

// A multipart/form-data body.
class MultipartForm {
public:
    MultipartForm();
    void addField(const QString& name, const QString& value);
    // A file part without a content type of its own.
    void addFile(const QString& name, const QString& fileName, const QByteArray& bytes);
    QByteArray contentType() const;
    QByteArray body() const;

    // A parameter value inside the part headers: quotes and backslashes escaped, line breaks encoded,
    // so a file name can never end the header or start another one.
    static QByteArray quotedHeaderValue(const QString& value);

private:
    QByteArray m_boundary;
    QByteArray m_body;
};

} // namespace ApiTransfer

} // namespace ostrel
