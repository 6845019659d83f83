/*
 * Wraps connected-access, notification, linked-device and pairing endpoints as coroutines that
 * each send one attempt to a given base URL and decode the reply. requestWithReachableBaseUrl
 * supplies that base URL, optionally given a preferred one. Sender lambdas capture the method,
 * path, body and whether device or user headers are used, and objectRequest binds them into the
 * common decode-to-object request. syncManagedPolicyAndRuntime chains the policy fetch, its
 * application to ConnectedAccessStore and a runtime report when the store says one is due. Pairing
 * posts go through postWithDeviceTokenRetry and prefer the build's default backend.
 */
#include "services/backend/ostrel_api_internal.h"

#include "config/app_config.h"
#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "services/backend/device_auth.h"
#include "services/launcher/connected_access_store.h"

#include <QUrl>

// Connected access (managed policy, runtime report, the parent's child operations), nudge settings and
// events, and the devices linked to a user account.

namespace ostrel {

namespace {

QCoro::Task<QJsonObject> getManagedPolicy(OstrelApiInternal api, QString baseUrl)
{
    // One GET attempt with device headers; the reply is decoded to an object with the given
    // failure message.
    const ApiResponse response
        = co_await api.sendWithDeviceHeaders(baseUrl, "GET", QStringLiteral("/connected-access/managed-policy"));
    co_return OstrelApiInternal::decodedMapResponse(response, QStringLiteral("Failed to load managed policy"));
}

QCoro::Task<> putChildRuntime(OstrelApiInternal api, QJsonObject payload, QString baseUrl)
{
    const ApiResponse response = co_await api.sendWithDeviceHeaders(
        baseUrl, "PUT", QStringLiteral("/connected-access/child-runtime"), payload);
    // The decoded object is discarded; the caller of this request gets nothing back.
    OstrelApiInternal::decodedMapResponse(response, QStringLiteral("Failed to sync child runtime"));
}

} // namespace

QString OstrelApiInternal::connectedAccessChildPath(const QString& childId, const QString& suffix)
{
    // The suffix is appended unchanged after the id segment, e.g. "/policy" for the policy
    // endpoint; idPathSegment gets "childId" as the argument's name.
    return QStringLiteral("/connected-access/children/") + idPathSegment(childId, QStringLiteral("childId")) + suffix;
}

QCoro::Task<QJsonObject> OstrelApi::connectedAccessManagedPolicy(QString preferredBaseUrl) const
{
    // The request binds to a fresh internal object built from this client's base URLs.
    const OstrelApiInternal api(baseUrls());
    const auto request = Async::bind(getManagedPolicy, api);
    co_return co_await api.requestWithReachableBaseUrl<QJsonObject>(request, preferredBaseUrl);
}

QCoro::Task<> OstrelApi::updateConnectedAccessChildRuntime(QJsonObject payload, QString preferredBaseUrl) const
{
    const OstrelApiInternal api(baseUrls());
    const auto request = Async::bind(putChildRuntime, api, payload);
    co_await api.requestWithReachableBaseUrl<void>(request, preferredBaseUrl);
}

QCoro::Task<> OstrelApiInternal::syncManagedPolicyAndRuntime(QString preferredBaseUrl) const
{
    const OstrelApiInternal api(baseUrls());
    // Each step awaits the previous one. A failure at any step ends the chain and is only logged,
    // so callers never see it.
    try {
        const QJsonObject policy = co_await api.connectedAccessManagedPolicy(preferredBaseUrl);
        co_await ConnectedAccessStore::applyManagedPolicy(policy);
        const bool due = co_await ConnectedAccessStore::shouldSyncRuntime();
        // Not due: the policy stays applied, but no report is sent.
        if (!due) co_return;
        const QJsonObject report = co_await ConnectedAccessStore::buildRuntimePayload();
        co_await api.updateConnectedAccessChildRuntime(report, preferredBaseUrl);
        co_await ConnectedAccessStore::markRuntimeSynced();
    } catch (...) {
        // The next cycle asks again; an unsent report is not stamped.
        AppLog::debug(QStringLiteral("Managed policy sync failed: ") + AppLog::errorText(std::current_exception()));
    }
}

namespace {

using Sender = std::function<QCoro::Task<ApiResponse>(const OstrelApiInternal&, QString baseUrl)>;

// One attempt: the Sender issues the request for this base URL, and the reply is decoded to an
// object.
QCoro::Task<QJsonObject> sendForObject(OstrelApiInternal api, Sender send, QString message, QString baseUrl)
{
    const ApiResponse response = co_await send(api, baseUrl);
    co_return OstrelApiInternal::decodedMapResponse(response, message);
}

QCoro::Task<QJsonObject> objectRequest(
    OstrelApi client, Sender send, QString message, QString preferredBaseUrl = QString())
{
    // The preferred base URL defaults to empty for every caller in this file except the pairing
    // path, which has its own helper.
    const OstrelApiInternal api(client);
    const auto request = Async::bind(sendForObject, api, send, message);
    co_return co_await api.requestWithReachableBaseUrl<QJsonObject>(request, preferredBaseUrl);
}

Sender deviceSend(const char* methodName, QString path, std::optional<QJsonValue> body = std::nullopt)
{
    // Method, path and body are copied into the lambda, so the returned Sender holds its own data
    // and can run after this function returns.
    const QByteArray method(methodName);
    return [method, path, body](const OstrelApiInternal& api, QString baseUrl) {
        return api.sendWithDeviceHeaders(baseUrl, method, path, body);
    };
}

Sender userSend(const char* methodName, QString path, std::optional<QJsonValue> body = std::nullopt)
{
    const QByteArray method(methodName);
    // Same as deviceSend, but sent with user headers for account-level calls.
    return [method, path, body](const OstrelApiInternal& api, QString baseUrl) {
        return api.sendWithUserHeaders(baseUrl, method, path, body);
    };
}

} // namespace

QCoro::Task<QJsonObject> OstrelApi::enrollConnectedAccessChild(QString childName, QString code) const
{
    QJsonObject body{{QStringLiteral("code"), code}};
    // A blank child name is left out entirely; the code is sent as given, untrimmed.
    if (!childName.trimmed().isEmpty()) body.insert(QStringLiteral("child_name"), childName.trimmed());
    const Sender send = deviceSend("POST", QStringLiteral("/connected-access/children/enroll"), body);
    co_return co_await objectRequest(*this, send, QStringLiteral("Failed to enroll child device"));
}

QCoro::Task<QJsonObject> OstrelApi::connectedAccessChildren() const
{
    const Sender send = userSend("GET", QStringLiteral("/connected-access/children"));
    co_return co_await objectRequest(*this, send, QStringLiteral("Failed to load connected access children"));
}

QCoro::Task<QJsonObject> OstrelApi::createConnectedAccessEnrollmentCode() const
{
    // An empty JSON object is sent as the body rather than no body.
    const Sender send = userSend("POST", QStringLiteral("/connected-access/children/enrollment-codes"), QJsonObject{});
    co_return co_await objectRequest(*this, send, QStringLiteral("Failed to create enrollment code"));
}

QCoro::Task<QJsonObject> OstrelApi::connectedAccessChildDetail(QString childId) const
{
    const Sender send = userSend("GET", OstrelApiInternal::connectedAccessChildPath(childId));
    co_return co_await objectRequest(*this, send, QStringLiteral("Failed to load child detail"));
}

QCoro::Task<QJsonObject> OstrelApi::updateConnectedAccessChildPolicy(QString childId, QJsonObject policy) const
{
    const Sender send
        = userSend("PUT", OstrelApiInternal::connectedAccessChildPath(childId, QStringLiteral("/policy")), policy);
    co_return co_await objectRequest(*this, send, QStringLiteral("Failed to update child policy"));
}

QCoro::Task<QJsonObject> OstrelApi::updateNotificationPreferences(QJsonObject preferences) const
{
    const Sender send = deviceSend("PUT", QStringLiteral("/notifications/preferences"), preferences);
    co_return co_await objectRequest(*this, send, QStringLiteral("Failed to save notification preferences"));
}

QCoro::Task<QJsonObject> OstrelApi::notificationPersonalizationProfile() const
{
    const Sender send = deviceSend("GET", QStringLiteral("/notifications/personalization-profile"));
    co_return co_await objectRequest(
        *this, send, QStringLiteral("Failed to load notification personalization profile"));
}

QCoro::Task<QJsonObject> OstrelApi::updateNotificationPersonalizationProfile(QJsonObject profile) const
{
    const Sender send = deviceSend("PUT", QStringLiteral("/notifications/personalization-profile"), profile);
    co_return co_await objectRequest(
        *this, send, QStringLiteral("Failed to save notification personalization profile"));
}

QCoro::Task<> OstrelApi::recordNotificationEvent(QJsonObject event) const
{
    const Sender send = deviceSend("POST", QStringLiteral("/notifications/events"), event);
    // The decoded reply is discarded; only failures reach the caller.
    co_await objectRequest(*this, send, QStringLiteral("Failed to record notification event"));
}

QCoro::Task<QJsonObject> OstrelApi::notificationControllerAlerts() const
{
    const Sender send = userSend("GET", QStringLiteral("/notifications/controller-alerts"));
    co_return co_await objectRequest(*this, send, QStringLiteral("Failed to load notification controller alerts"));
}

QCoro::Task<QJsonObject> OstrelApi::linkedAccountDevices() const
{
    const Sender send = deviceSend("GET", QStringLiteral("/auth/user/devices"));
    co_return co_await objectRequest(*this, send, QStringLiteral("Failed to fetch linked devices"));
}

QCoro::Task<QJsonObject> OstrelApi::unlinkAccountDevice(QString deviceId) const
{
    const QString id = deviceId.trimmed();
    // A blank id is rejected before any request is made.
    if (id.isEmpty()) throw AppError(QStringLiteral("Invalid argument(s): deviceId is required"));
    const Sender send = userSend("DELETE",
        QStringLiteral("/auth/user/devices/") + OstrelApiInternal::idPathSegment(id, QStringLiteral("deviceId")));
    co_return co_await objectRequest(*this, send, QStringLiteral("Failed to unlink device"));
}

QCoro::Task<QJsonObject> OstrelApi::redeemUserDeviceLinkToken(QString linkToken) const
{
    const QJsonObject body{{QStringLiteral("link_token"), linkToken.trimmed()}};
    const Sender send = deviceSend("POST", QStringLiteral("/auth/user/device-link/redeem"), body);
    const QJsonObject reply = co_await objectRequest(*this, send, QStringLiteral("Failed to link device"));
    // Stamped only after the redeem succeeded, since a throw from objectRequest skips this line.
    co_await AppPreferences::set(Prefs::userLinkedAtMs, Clock::instance().nowMs());
    co_return reply;
}

namespace {

QCoro::Task<QJsonObject> pairingAttempt(
    OstrelApiInternal api, QString path, QByteArray body, bool json, QString message, QString baseUrl)
{
    // The body is sent as raw bytes, with json marking whether it is JSON.
    const ApiResponse response = co_await api.postWithDeviceTokenRetry(baseUrl, path, body, json);
    co_return OstrelApiInternal::decodedMapResponse(response, message);
}

// Pairing prefers the build's default backend over the remembered one: the phone that shows the code
// talks to that one. A client pointed elsewhere (a test backend) keeps its own list.
QCoro::Task<QJsonObject> pairingPost(OstrelApi client, QString path, QByteArray body, bool json, QString message)
{
    const OstrelApiInternal api(client);
    const QString defaultBaseUrl = AppConfig::defaultApiBaseUrl();
    // E.g. when the client's base URLs do not include the default one, no URL is preferred and the
    // client's own order stands.
    const QString preferred = api.baseUrls().contains(defaultBaseUrl) ? defaultBaseUrl : QString();
    const auto request = Async::bind(pairingAttempt, api, path, body, json, message);
    co_return co_await api.requestWithReachableBaseUrl<QJsonObject>(request, preferred);
}

} // namespace

QCoro::Task<QJsonObject> OstrelApi::createUserDevicePairingRequest() const
{
    // Posted with an empty body that is not marked as JSON.
    co_return co_await pairingPost(*this, QStringLiteral("/auth/user/device-pairing-request"), QByteArray(), false,
        QStringLiteral("Failed to create pairing QR"));
}

QCoro::Task<QJsonObject> OstrelApi::userDevicePairingRequestStatus(QString pairingToken) const
{
    // The token is trimmed and sent as compact JSON encoded in UTF-8.
    const QByteArray body
        = JsonRead::compact(QJsonObject{{QStringLiteral("pairing_token"), pairingToken.trimmed()}}).toUtf8();
    co_return co_await pairingPost(*this, QStringLiteral("/auth/user/device-pairing-request/status"), body, true,
        QStringLiteral("Failed to check pairing QR"));
}

} // namespace ostrel
