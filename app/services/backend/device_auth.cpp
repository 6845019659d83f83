/*
 * Manages the device's identity and per-backend access tokens, and seals stored secrets. The
 * device id is loaded once (the stored one, else a stable system id, else a random one) and
 * cached. A token comes from memory, then from the store, and otherwise from a bootstrap POST run
 * single-flight per backend scope. A 429 or a repeated 401 is remembered with a cool-down, during
 * which later calls rethrow it without sending a request. Secrets go through SecretProtection,
 * which on Windows seals them with current-user DPAPI, and a secret that cannot be sealed is kept
 * in memory only. The user-auth calls report that sign-in is unavailable.
 */
#include "services/backend/device_auth.h"

#include "core/app_preferences.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "core/saturating.h"
#include "services/backend/api_errors.h"
#include "services/backend/api_http.h"
#include "services/system_controller.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRandomGenerator>
#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#include <wincrypt.h>
#endif

namespace ostrel {

namespace {

// The cached id plus a single-flight guard, so concurrent first calls share one load.
struct IdentityState {
    QString cached;
    Async::SingleFlight<QString> load;
};

IdentityState& identity()
{
    static IdentityState s;
    return s;
}

struct AuthState {
    QHash<QString, QString> tokens; // scope → token
    // One bootstrap flight per scope, so different backends bootstrap independently while
    // concurrent calls for the same one share a request.
    QHash<QString, std::shared_ptr<Async::SingleFlight<QString>>> bootstraps;
    // While nowMs is below this and a failure is remembered, tokenForBaseUrl rethrows that failure
    // instead of bootstrapping.
    qint64 coolDownUntilMs = 0;
    std::optional<DeviceAuthException> remembered;
    // Secrets that could not be sealed: kept for this run only, never written in the clear.
    QHash<QString, QString> unsealed; // preference key → secret
    // Makes the sealing failure get logged only once per run.
    bool sealFailureReported = false;
};

AuthState& auth()
{
    static AuthState s;
    return s;
}

constexpr qint64 kRecoveryCoolDownSeconds = 120;
constexpr qint64 kDefaultRetryAfterSeconds = 30;

QCoro::Task<QString> loadDeviceId()
{
    // An empty stored id counts as none.
    if (auto stored = co_await AppPreferences::deviceId(); stored && !stored->isEmpty()) {
        identity().cached = *stored;
        co_return *stored;
    }
    QString id;
    // A stable system id gets the "win-" prefix, otherwise a random id is made. Either one is
    // stored before it is cached.
    if (auto stable = co_await SystemController::getStableDeviceId(); stable && !stable->isEmpty())
        id = QStringLiteral("win-") + *stable;
    else
        id = DeviceIdentity::makeFreshDeviceId();
    co_await AppPreferences::setDeviceId(id);
    identity().cached = id;
    co_return id;
}

DeviceAuthException rememberFailure(const QString& message, int status, bool recovery, qint64 seconds)
{
    DeviceAuthException failure(message, status, recovery);
    // The duration can come from a reply header: any count of seconds must stay a valid instant.
    auth().coolDownUntilMs = Saturating::add(Clock::instance().nowMs(), Saturating::mul(seconds, 1000));
    auth().remembered = failure;
    return failure;
}

QCoro::Task<std::optional<QString>> readSecret(QString key)
{
    // The in-memory copy comes first because writeSecret removed the stored value when sealing
    // failed.
    if (const QString kept = auth().unsealed.value(key); !kept.isEmpty()) co_return kept;
    PreferenceStore* store = co_await AppPreferences::instance();
    const auto stored = store->getString(key);
    if (!stored || stored->isEmpty()) co_return std::nullopt;
    bool wasProtected = true;
    const QString plain = SecretProtection::unprotect(*stored, &wasProtected);
    // A sealed value this account cannot open (copied from another user or machine) counts as absent.
    if (plain.isEmpty()) co_return std::nullopt;
    // A value written before protection existed is stored again in the protected form (when sealing works).
    if (!wasProtected) {
        // If resealing fails, the plain value stays stored as it was.
        if (const QString sealed = SecretProtection::protect(plain); !sealed.isEmpty()) store->setString(key, sealed);
    }
    co_return plain;
}

QCoro::Task<> writeSecret(QString key, QString plain)
{
    PreferenceStore* store = co_await AppPreferences::instance();
    const QString sealed = SecretProtection::protect(plain);
    if (!sealed.isEmpty()) {
        auth().unsealed.remove(key);
        store->setString(key, sealed);
        co_return;
    }
    // The older stored value is outdated by this one; the new one lives in memory until the process ends.
    auth().unsealed.insert(key, plain);
    // A later run then finds no stored value; a missing bootstrap secret is simply not sent, and a
    // missing token leads to a fresh bootstrap.
    store->remove(key);
    if (!auth().sealFailureReported) {
        auth().sealFailureReported = true;
        AppLog::debug(QStringLiteral("Device credentials could not be sealed; they are kept for this run only"));
    }
}

// Drops the backend's token and bootstrap secret from memory and from the store, so the next
// bootstrap sends no X-Device-Secret.
QCoro::Task<> clearBootstrapState(QString baseUrl)
{
    co_await DeviceAuthStore::clearToken(baseUrl);
    const QString secretKey = Prefs::deviceBootstrapSecretKey(DeviceAuthStore::scopeForBaseUrl(baseUrl));
    auth().unsealed.remove(secretKey);
    co_await AppPreferences::remove(secretKey);
}

QCoro::Task<QString> issueToken(QString baseUrl, bool secondAttempt)
{
    const QString scope = DeviceAuthStore::scopeForBaseUrl(baseUrl);
    const QString deviceId = co_await DeviceIdentity::deviceId();
    const auto secret = co_await readSecret(Prefs::deviceBootstrapSecretKey(scope));

    ApiRequest request;
    request.method = "POST";
    request.url = baseUrl.trimmed() + QStringLiteral("/auth/device/bootstrap");
    request.headers = {{"X-Device-Id", deviceId.toUtf8()}, {"X-Device-Platform", "windows"}};
    // A secret that fails the header check is left out instead of failing the request.
    if (secret && isVisibleAsciiHeaderValue(*secret))
        request.headers.append(qMakePair(QByteArray("X-Device-Secret"), QByteArray(secret->toUtf8())));
    // Goes through the shared client with its whole-request limit. Socket and time-out exceptions
    // reach the caller without being remembered, so they start no cool-down.
    const ApiResponse response = co_await ApiHttp::send(request);

    const int status = response.status;
    // Retry-After is read as whole seconds; a missing, non-numeric or non-positive value gives the
    // 30-second default.
    if (status == 429) {
        throw rememberFailure(QStringLiteral("Device auth is temporarily rate limited."), 429, false,
            DeviceAuthStore::retryAfterSeconds(response.header("Retry-After")));
    }
    if (status == 401) {
        co_await clearBootstrapState(baseUrl);
        // A 401 after the reset cools down for 120 seconds and marks recovery as required.
        if (secondAttempt)
            throw rememberFailure(QStringLiteral("This device needs recovery before it can sign in again."), 401, true,
                kRecoveryCoolDownSeconds);
        // The backend does not know this device (any more): start over under a fresh id, once.
        co_await DeviceIdentity::resetToFreshDeviceId();
        // Recurses once: secondAttempt is true, so a further 401 ends in the recovery failure
        // above.
        co_return co_await issueToken(baseUrl, true);
    }
    // A failing backend (5xx) is a passing outage: the device keeps its id and tries again with the
    // next request, so a temporary failure never costs a device its identity.
    if (status < 200 || status > 299)
        throw AppError(QStringLiteral("Failed to bootstrap device auth (%1)").arg(status));

    const auto body = JsonRead::parseObject(response.bodyText());
    if (!body) throw ApiFormatError(QStringLiteral("FormatException: device bootstrap reply is not a JSON object"));
    const QString token = JsonRead::textForm(body->value(QStringLiteral("access_token")));
    // The token goes into every request's "Authorization" header: one that could not stand there as it is
    // (a line break would start a header of the sender's choosing) counts as no token at all.
    if (!isVisibleAsciiHeaderValue(token)) throw AppError(QStringLiteral("Device auth bootstrap returned no token"));
    const QString newSecret = JsonRead::textForm(body->value(QStringLiteral("bootstrap_secret")));
    // The stored bootstrap secret is replaced only when the reply carries a usable one; otherwise
    // the old one stays.
    if (isVisibleAsciiHeaderValue(newSecret)) co_await writeSecret(Prefs::deviceBootstrapSecretKey(scope), newSecret);
    co_await writeSecret(Prefs::deviceAuthTokenKey(scope), token);
    auth().tokens.insert(scope, token);
    // A success clears any cool-down and remembered failure.
    auth().coolDownUntilMs = 0;
    auth().remembered.reset();
    co_return token;
}

} // namespace

QString DeviceIdentity::makeFreshDeviceId()
{
    const quint32 random = QRandomGenerator::system()->generate();
    // Produces something like "dev-18f3a2b4c5d-1a2b3c4d": clock milliseconds and 32 random bits,
    // both in hex.
    return QStringLiteral("dev-%1-%2").arg(QString::number(Clock::instance().nowMs(), 16), QString::number(random, 16));
}

QCoro::Task<QString> DeviceIdentity::deviceId()
{
    if (!identity().cached.isEmpty()) co_return identity().cached;
    // Concurrent callers during the first load share one run of loadDeviceId.
    co_return co_await identity().load.run(&loadDeviceId);
}

QCoro::Task<QString> DeviceIdentity::resetToFreshDeviceId()
{
    identity().cached.clear();
    co_await AppPreferences::clearDeviceId();
    const QString id = makeFreshDeviceId();
    co_await AppPreferences::setDeviceId(id);
    identity().cached = id;
    co_return id;
}

void DeviceIdentity::resetForTests()
{
    identity().cached.clear();
}

QString DeviceAuthStore::scopeForBaseUrl(const QString& baseUrl)
{
    QString normalized = baseUrl.trimmed();
    while (normalized.endsWith(QLatin1Char('/'))) normalized.chop(1);
    return QString::fromLatin1(
        QCryptographicHash::hash(normalized.toLower().toUtf8(), QCryptographicHash::Sha256).toHex());
}

qint64 DeviceAuthStore::retryAfterSeconds(const QString& headerValue)
{
    bool ok = false;
    const qint64 seconds = headerValue.trimmed().toLongLong(&ok);
    // "120" gives 120; "", "abc", "0", "-5" and an HTTP-date all give 30.
    return ok && seconds > 0 ? seconds : kDefaultRetryAfterSeconds;
}

QCoro::Task<QString> DeviceAuthStore::tokenForBaseUrl(QString baseUrl, bool forceRefresh)
{
    const QString scope = scopeForBaseUrl(baseUrl);
    if (!forceRefresh) {
        // Memory first, then the store. forceRefresh skips both and goes straight to
        // bootstrapping, subject to the cool-down.
        if (const QString cached = auth().tokens.value(scope); !cached.isEmpty()) co_return cached;
        // A stored token that cannot stand in a header is no token: the device bootstraps again.
        if (auto stored = co_await readSecret(Prefs::deviceAuthTokenKey(scope));
            stored && isVisibleAsciiHeaderValue(*stored)) {
            auth().tokens.insert(scope, *stored);
            co_return *stored;
        }
    }
    // Reached only after both lookups fail, so a cool-down never blocks a token already held.
    if (Clock::instance().nowMs() < auth().coolDownUntilMs && auth().remembered) {
        const DeviceAuthException& r = *auth().remembered;
        // A fresh copy is thrown, so the remembered failure stays for later callers.
        throw DeviceAuthException(r.message(), r.statusCode(), r.recoveryRequired());
    }
    auto& flight = auth().bootstraps[scope];
    if (!flight) flight = std::make_shared<Async::SingleFlight<QString>>();
    // The local shared_ptr keeps the flight alive across the await even if resetForTests clears
    // the map in the meantime.
    auto keep = flight;
    const auto bootstrap = Async::bind(issueToken, baseUrl, false);
    co_return co_await keep->run(bootstrap);
}

QCoro::Task<> DeviceAuthStore::clearToken(QString baseUrl)
{
    // With a base URL, only that scope's token is removed, from memory and the store. With a blank
    // one, every in-memory token is dropped, while stored per-scope tokens remain.
    if (!baseUrl.trimmed().isEmpty()) {
        const QString scope = scopeForBaseUrl(baseUrl);
        auth().tokens.remove(scope);
        auth().unsealed.remove(Prefs::deviceAuthTokenKey(scope));
        co_await AppPreferences::remove(Prefs::deviceAuthTokenKey(scope));
    } else {
        auth().tokens.clear();
    }
    auth().coolDownUntilMs = 0;
    auth().remembered.reset();
    // Both paths also clear the cool-down and the token that AppPreferences keeps under its own
    // key.
    co_await AppPreferences::clearDeviceAuthToken();
}

void DeviceAuthStore::resetForTests()
{
    auth().tokens.clear();
    auth().bootstraps.clear();
    auth().coolDownUntilMs = 0;
    auth().remembered.reset();
    auth().unsealed.clear();
    auth().sealFailureReported = false;
}

QCoro::Task<bool> UserAuthStore::isSignedIn()
{
    // Always false here; idToken and ensureSignedInAndLinked throw.
    co_return false;
}

QCoro::Task<QString> UserAuthStore::idToken()
{
    throw ApiStateError(QStringLiteral("firebase_auth_unsupported_platform"));
    co_return {};
}

QCoro::Task<std::optional<QString>> UserAuthStore::currentEmail()
{
    co_return std::nullopt;
}

QCoro::Task<bool> UserAuthStore::ensureSignedInAndLinked()
{
    throw SignInUnavailableException(QStringLiteral("google_sign_in_unsupported_platform"),
        QStringLiteral("Google sign-in is not available on this platform yet."));
    co_return false;
}

QCoro::Task<bool> requireSignedInUser()
{
    // ensureSignedInAndLinked throws, so its exception reaches the caller; the ApiStateError
    // covers only a false result.
    const bool linked = co_await UserAuthStore::ensureSignedInAndLinked();
    if (linked) co_return true;
    throw ApiStateError(QStringLiteral("sign_in_required"));
}

namespace SecretProtection {

namespace {
std::function<QString(const QString&)>& sealOverride()
{
    // Empty unless a test sets one; when set, protect uses it in place of the platform seal.
    static std::function<QString(const QString&)> seal;
    return seal;
}

QString sealPlatform(const QString& plain);
} // namespace

void setSealForTests(std::function<QString(const QString&)> seal)
{
    sealOverride() = std::move(seal);
}

QString protect(const QString& plain)
{
    // An empty secret seals to an empty string, which writeSecret treats as a sealing failure.
    if (plain.isEmpty()) return {};
    if (sealOverride()) return sealOverride()(plain);
    return sealPlatform(plain);
}

#ifdef Q_OS_WIN
namespace {
const QString kPrefix = QStringLiteral("dpapi:");

// Current-user DPAPI: only this Windows account on this machine can open the sealed value.
std::optional<QByteArray> runCrypt(bool seal, const QByteArray& input)
{
    // The blob only points at input's bytes, so input must stay alive for the call.
    DATA_BLOB in{static_cast<DWORD>(input.size()), reinterpret_cast<BYTE*>(const_cast<char*>(input.constData()))};
    DATA_BLOB out{0, nullptr};
    // CRYPTPROTECT_UI_FORBIDDEN makes the call fail instead of showing a prompt.
    const BOOL ok = seal ? CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)
                         : CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    if (!ok) return std::nullopt;
    QByteArray result(reinterpret_cast<const char*>(out.pbData), static_cast<qsizetype>(out.cbData));
    // The output buffer comes from the system; it is copied, wiped and then released with
    // LocalFree.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return result;
}
} // namespace

namespace {
QString sealPlatform(const QString& plain)
{
    const auto sealed = runCrypt(true, plain.toUtf8());
    // The sealed bytes become base64 text after the "dpapi:" prefix, which unprotect uses to tell
    // sealed values from plain ones.
    return sealed ? kPrefix + QString::fromLatin1(sealed->toBase64()) : QString();
}
} // namespace

QString unprotect(const QString& stored, bool* wasProtected)
{
    // A value without the prefix is returned unchanged and reported as unprotected, so readSecret
    // reseals it.
    if (!stored.startsWith(kPrefix)) {
        if (wasProtected) *wasProtected = false;
        return stored;
    }
    if (wasProtected) *wasProtected = true;
    const auto plain = runCrypt(false, QByteArray::fromBase64(stored.mid(kPrefix.size()).toLatin1()));
    // A sealed value that cannot be opened yields an empty string, which readSecret treats as
    // absent.
    return plain ? QString::fromUtf8(*plain) : QString();
}
#else
namespace {
QString sealPlatform(const QString& plain)
{
    // Without a platform seal the text is returned unchanged, so it is stored as it is.
    return plain;
}
} // namespace

QString unprotect(const QString& stored, bool* wasProtected)
{
    // Every stored value counts as protected here, so readSecret never rewrites it.
    if (wasProtected) *wasProtected = true;
    return stored;
}
#endif

} // namespace SecretProtection

} // namespace ostrel
