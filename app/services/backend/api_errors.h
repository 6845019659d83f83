#pragma once

#include "core/app_log.h"

#include <QString>
#include <exception>

namespace ostrel {

// A failed backend call. Screens match fragments of its text form ("Could not connect to backend",
// "SocketException", "Connection refused", "(404)"), so the message forms are fixed.
class BackendRequestError : public AppError {
public:
    using AppError::AppError;
    QString textForm() const { return QStringLiteral("Exception: ") + message(); }
};

// Device authentication failed. Never wrapped, and it stops base-URL failover.
class DeviceAuthException : public AppError {
public:
    DeviceAuthException(QString message, int statusCode, bool recoveryRequired)
        : AppError(std::move(message)),
          m_statusCode(statusCode),
          m_recoveryRequired(recoveryRequired)
    {}
    int statusCode() const { return m_statusCode; }
    bool recoveryRequired() const { return m_recoveryRequired; }
    QString textForm() const { return QStringLiteral("DeviceAuthException"); }

private:
    int m_statusCode;
    bool m_recoveryRequired;
};

// The connection could not be used: refused, reset, host not found. Text "SocketException: <reason>".
class ApiSocketException : public AppError {
public:
    using AppError::AppError;
};

// The whole request did not complete within its time-out.
class ApiTimeoutException : public AppError {
public:
    using AppError::AppError;
};

// An operation that cannot run in this state, e.g. anything that needs a signed-in user.
class ApiStateError : public AppError {
public:
    explicit ApiStateError(const QString& message) : AppError(QStringLiteral("Bad state: ") + message) {}
};

// A reply body that should be JSON and is not.
class ApiFormatError : public AppError {
public:
    using AppError::AppError;
};

// Signing in is not possible on this platform.
class SignInUnavailableException : public AppError {
public:
    SignInUnavailableException(QString code, QString message) : AppError(std::move(message)), m_code(std::move(code)) {}
    const QString& code() const { return m_code; }
    QString textForm() const { return m_code; }

private:
    QString m_code;
};

namespace ApiErrors {
// The text form of an error as callers and stored events see it.
QString textForm(const std::exception_ptr& error);
} // namespace ApiErrors

} // namespace ostrel
