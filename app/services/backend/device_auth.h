#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace ostrel {

// The id the backend knows this computer by: the stored one, else "win-" and the stable machine id,
// else a fresh "dev-" id. Concurrent first calls share one answer.
class DeviceIdentity {
public:
    static QCoro::Task<QString> deviceId();
    // Forgets the cached and stored id and stores a new fresh one.
    static QCoro::Task<QString> resetToFreshDeviceId();
    static QString makeFreshDeviceId();
    static void resetForTests();
};

// Device access tokens per backend, obtained by the device bootstrap. Tokens and bootstrap secrets
// are protected at rest and never logged.
class DeviceAuthStore {
public:
    // A non-empty token, or DeviceAuthException / a plain bootstrap error.
    static QCoro::Task<QString> tokenForBaseUrl(QString baseUrl, bool forceRefresh = false);
    // Forgets the token of that backend, or every cached token when `baseUrl` is blank.
    static QCoro::Task<> clearToken(QString baseUrl);

    // The storage scope of a backend: SHA-256 of its trimmed, lower-cased URL without trailing "/".
    static QString scopeForBaseUrl(const QString& baseUrl);
    // "Retry-After" as whole seconds; missing, unreadable or not positive gives 30.
    static qint64 retryAfterSeconds(const QString& headerValue);

    static void resetForTests();
};

// On this platform nobody can sign in.
class UserAuthStore {
public:
    static QCoro::Task<bool> isSignedIn();
    static QCoro::Task<QString> idToken();
    static QCoro::Task<std::optional<QString>> currentEmail();
    static QCoro::Task<bool> ensureSignedInAndLinked();
};

// The sign-in gate of the parent features: completes with true or fails.
QCoro::Task<bool> requireSignedInUser();

// Secrets at rest: DPAPI (current user) on Windows; on POSIX the store file itself is owner-only.
namespace SecretProtection {
// The form to store; empty when sealing failed (or `plain` is empty): then nothing may be written, as a
// secret stored in the clear is what sealing is there to prevent.
QString protect(const QString& plain);
// Tests: seals with `seal` instead, on any platform (an empty result counts as a failure); an empty
// function restores the real sealing.
void setSealForTests(std::function<QString(const QString&)> seal);
// The plain secret, and whether the stored form was already protected.
QString unprotect(const QString& stored, bool* wasProtected = nullptr);
} // namespace SecretProtection

} // namespace ostrel
