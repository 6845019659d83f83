/*
 * Holds the backend client's shared process state and the plumbing each request uses. That covers
 * base-URL ordering with the last working URL first, device and user auth headers, compact JSON
 * bodies, and lenient response decoding. It also covers the error rules that decide whether
 * another base URL is worth trying. The sync cycle flushes each kind of pending offline work in a
 * fixed order, then optionally pulls remote state. Single-flight runners in apiState let
 * concurrent callers share one cycle, one local-state load and one full refresh. A successful
 * request records its base URL and starts a background cycle when none is running.
 */
#include "services/backend/ostrel_api_internal.h"

#include "config/app_config.h"
#include "core/app_preferences.h"
#include "core/json_read.h"
#include "core/launcher_job_scheduler.h"
#include "core/perf_trace.h"
#include "core/preference_store.h"
#include "services/backend/device_auth.h"
#include "services/launcher/launcher_runtime_bridge.h"
#include "services/system_controller.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QUrl>
#include <QRandomGenerator>
#include <algorithm>

namespace ostrel {

namespace {
// An optional, so resetForTests can swap in a fresh state; apiState creates it on first use.
std::optional<OstrelApiState>& stateSlot()
{
    static std::optional<OstrelApiState> state;
    return state;
}

// One plain pseudo-random generator for item ids, seeded once from the system's source.
QRandomGenerator& itemIdGenerator()
{
    static QRandomGenerator generator(QRandomGenerator::global()->generate());
    return generator;
}

QByteArray jsonBytes(const QJsonValue& value)
{
    if (value.isObject()) return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray()) return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A scalar: encode it inside an array and strip the brackets.
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // For example, the string a encodes as ["a"]; dropping the first and last byte leaves "a",
    // quotes included.
    return wrapped.mid(1, wrapped.size() - 2);
}
} // namespace

OstrelApiState& apiState()
{
    std::optional<OstrelApiState>& slot = stateSlot();
    // Created on first use, and again after resetForTests.
    if (!slot) slot.emplace();
    return *slot;
}

// ---- Base URLs and headers ------------------------------------------------------------------------------

QStringList ApiBaseUrlResolver::orderedBaseUrls(const QStringList& configured, const QString& preferredBaseUrl)
{
    // Order of preference is the caller's preferred URL, then the last URL that worked, then the
    // configured list. Each URL is trimmed, blanks are dropped, and a repeat stays at its first
    // place. For example, preferred "", last "b" and configured ["a","b"] give ["b","a"].
    QStringList ordered;
    const auto add = [&ordered](const QString& raw) {
        const QString url = raw.trimmed();
        if (!url.isEmpty() && !ordered.contains(url)) ordered << url;
    };
    add(preferredBaseUrl);
    add(apiState().lastSuccessfulBaseUrl);
    for (const QString& url : configured) add(url);
    return ordered;
}

void ApiBaseUrlResolver::recordSuccess(const QString& baseUrl)
{
    const QString url = baseUrl.trimmed();
    // A blank URL leaves the previous success in place.
    if (!url.isEmpty()) apiState().lastSuccessfulBaseUrl = url;
}

QString ApiBaseUrlResolver::lastSuccessfulBaseUrl()
{
    return apiState().lastSuccessfulBaseUrl;
}

ApiHeaderList ApiHeaders::device(
    const QString& deviceToken, const QString& idempotencyKey, bool json, const QString& devicePlatform)
{
    // The device token always goes in Authorization. The other headers are added only when asked
    // for, and Content-Type only for JSON bodies.
    ApiHeaderList headers{{"Authorization", "Bearer " + deviceToken.toUtf8()}};
    if (json) headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
    if (!idempotencyKey.isEmpty())
        headers.append(qMakePair(QByteArray("X-Idempotency-Key"), QByteArray(idempotencyKey.toUtf8())));
    if (!devicePlatform.isEmpty())
        headers.append(qMakePair(QByteArray("X-Device-Platform"), QByteArray(devicePlatform.toUtf8())));
    return headers;
}

ApiHeaderList ApiHeaders::user(const QString& deviceToken, const QString& userIdToken, bool json)
{
    // User requests carry the device headers, always with the windows platform and no idempotency
    // key, plus the user's id token.
    ApiHeaderList headers = device(deviceToken, {}, json, QStringLiteral("windows"));
    headers.append(qMakePair(QByteArray("X-User-Authorization"), QByteArray("Bearer " + userIdToken.toUtf8())));
    return headers;
}

// ---- Requests -------------------------------------------------------------------------------------------

OstrelApi::OstrelApi() : OstrelApi(AppConfig::buildApiBaseUrls())
{}

OstrelApi::OstrelApi(QStringList baseUrls) : m_baseUrls(std::move(baseUrls))
{}

bool OstrelApiInternal::isRetryableBaseUrlError(const std::exception_ptr& error)
{
    // A null error is never retryable.
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const DeviceAuthException&) {
        // An auth failure returns false before any of the text matching below.
        return false;
    } catch (const ApiSocketException&) {
        return true;
    } catch (const ApiTimeoutException&) {
        return true;
    } catch (...) {
        // Errors of other layers that wrap a socket failure in their text.
        const QString text = ApiErrors::textForm(std::current_exception());
        // Falls back to matching the error's text, so a socket or timeout failure wrapped by
        // another layer still moves on to the next base URL.
        for (const char* fragment : {"SocketException", "Connection refused", "timed out", "Failed host lookup"})
            if (text.contains(QLatin1String(fragment))) return true;
        return false;
    }
}

QString OstrelApiInternal::idPathSegment(const QString& id, const QString& argumentName)
{
    // Rejects empty ids and the dot segments, which would name the current or parent path. It then
    // percent-encodes the id, so "a/b" becomes "a%2Fb".
    if (id.isEmpty()) throw AppError(QStringLiteral("Invalid argument(s): %1 is required").arg(argumentName));
    if (id == QLatin1String(".") || id == QLatin1String(".."))
        throw AppError(QStringLiteral("Invalid argument(s): %1 is not a usable id").arg(argumentName));
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

bool OstrelApiInternal::isUnreachableError(const std::exception_ptr& error)
{
    // Besides network failures, a BackendRequestError counts when its message starts with the text
    // couldNotConnectMessage builds from a null error.
    if (isRetryableBaseUrlError(error)) return true;
    try {
        std::rethrow_exception(error);
    } catch (const BackendRequestError& e) {
        return e.message().startsWith(couldNotConnectMessage({}));
    } catch (...) {
        return false;
    }
}

QString OstrelApiInternal::couldNotConnectMessage(const std::exception_ptr& lastError)
{
    return QStringLiteral("Could not connect to backend. Last error: ") + ApiErrors::textForm(lastError);
}

void OstrelApiInternal::onRequestSucceeded(const QString& baseUrl) const
{
    // The URL is recorded first, and the background cycle is then started with it as the preferred
    // base URL.
    ApiBaseUrlResolver::recordSuccess(baseUrl);
    scheduleBackgroundSync(baseUrl);
}

QCoro::Task<ApiHeaderList> OstrelApiInternal::deviceHeaders(QString baseUrl, bool json, bool forceRefresh) const
{
    // Tokens are kept per base URL; forceRefresh is passed through to DeviceAuthStore.
    const QString token = co_await DeviceAuthStore::tokenForBaseUrl(baseUrl, forceRefresh);
    co_return ApiHeaders::device(token, {}, json, QStringLiteral("windows"));
}

QCoro::Task<ApiHeaderList> OstrelApiInternal::userHeaders(QString baseUrl, bool json, bool forceRefresh) const
{
    const QString token = co_await DeviceAuthStore::tokenForBaseUrl(baseUrl, forceRefresh);
    const QString idToken = co_await UserAuthStore::idToken();
    co_return ApiHeaders::user(token, idToken, json);
}

QCoro::Task<ApiResponse> OstrelApiInternal::sendWithDeviceHeaders(
    QString baseUrl, QByteArray method, QString path, std::optional<QJsonValue> body, qint64 timeoutMs) const
{
    ApiRequest request;
    request.method = method;
    request.url = baseUrl + path;
    // Content-Type is set only when there is a body.
    request.headers = co_await deviceHeaders(baseUrl, body.has_value());
    if (body) request.body = jsonBytes(*body);
    // Only device-header sends set a timeout; sendWithUserHeaders leaves the field unset.
    request.timeoutMs = timeoutMs;
    co_return co_await ApiHttp::send(request);
}

QCoro::Task<ApiResponse> OstrelApiInternal::sendWithUserHeaders(
    QString baseUrl, QByteArray method, QString path, std::optional<QJsonValue> body) const
{
    ApiRequest request;
    request.method = method;
    request.url = baseUrl + path;
    request.headers = co_await userHeaders(baseUrl, body.has_value());
    if (body) request.body = jsonBytes(*body);
    co_return co_await ApiHttp::send(request);
}

QCoro::Task<ApiResponse> OstrelApiInternal::postWithDeviceTokenRetry(
    QString baseUrl, QString path, QByteArray body, bool json) const
{
    ApiRequest request;
    request.method = "POST";
    request.url = baseUrl + path;
    request.body = body;
    request.headers = co_await deviceHeaders(baseUrl, json);
    ApiResponse response = co_await ApiHttp::send(request);
    // On a 401, the cached token is cleared, a new one is fetched with forceRefresh, and the same
    // request is sent once more. A second 401 is returned to the caller unchanged.
    if (response.status != 401) co_return response;
    co_await DeviceAuthStore::clearToken(baseUrl);
    request.headers = co_await deviceHeaders(baseUrl, json, true);
    co_return co_await ApiHttp::send(request);
}

void OstrelApiInternal::requireSuccessfulResponse(const ApiResponse& response, const QString& operationMessage)
{
    if (response.isSuccess()) return;
    QString detail;
    // The server's "detail" field, when present, is trimmed and shortened into the message. For
    // example, "Save failed", status 409 and detail "name taken" give "Save failed (409): name
    // taken".
    if (const auto map = decodedMap(response.bodyText()); map && map->contains(QStringLiteral("detail")))
        detail = AppLog::excerpt(JsonRead::textForm(map->value(QStringLiteral("detail"))).trimmed());
    QString message = QStringLiteral("%1 (%2)").arg(operationMessage).arg(response.status);
    if (!detail.isEmpty()) message += QStringLiteral(": ") + detail;
    throw BackendRequestError(message);
}

std::optional<QJsonObject> OstrelApiInternal::decodedMap(const QString& body)
{
    // An empty body reads as no map.
    if (body.isEmpty()) return std::nullopt;
    return JsonRead::parseObject(body);
}

std::optional<QJsonValue> OstrelApiInternal::decodedJson(const QString& body)
{
    if (body.isEmpty()) return std::nullopt;
    QJsonParseError error;
    // Wrapped so that scalars parse as well.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + body.toUtf8() + "]", &error);
    // For example, the body 42 parses as [42] and yields 42. The body 1,2 gives an array of two
    // and is rejected.
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1)
        throw ApiFormatError(QStringLiteral("FormatException: ") + error.errorString());
    return doc.array().first();
}

QJsonObject OstrelApiInternal::decodedMapResponse(const ApiResponse& response, const QString& operationMessage)
{
    requireSuccessfulResponse(response, operationMessage);
    // After the status check passes, a body that yields no map becomes an invalid-response error.
    if (auto map = decodedMap(response.bodyText())) return *map;
    throw BackendRequestError(operationMessage + QStringLiteral(" (invalid response)"));
}

QJsonArray OstrelApiInternal::decodedListResponse(const ApiResponse& response, const QString& operationMessage)
{
    requireSuccessfulResponse(response, operationMessage);
    std::optional<QJsonValue> value;
    try {
        value = decodedJson(response.bodyText());
    } catch (const ApiFormatError&) {}
    if (value && value->isArray()) return value->toArray();
    throw BackendRequestError(operationMessage + QStringLiteral(" (invalid response)"));
}

// ---- Stable payloads and ids ----------------------------------------------------------------------------

QJsonValue OstrelApiInternal::normalizeForStableJson(const QJsonValue& value)
{
    // QJsonObject keeps its keys sorted by code unit already; rebuilding normalises nested values.
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        QJsonObject sorted;
        for (auto it = object.begin(); it != object.end(); ++it) sorted.insert(it.key(), normalizeForStableJson(*it));
        return sorted;
    }
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue& element : value.toArray()) array.append(normalizeForStableJson(element));
        return array;
    }
    return value;
}

QString OstrelApiInternal::stablePayloadHash(const QJsonValue& value)
{
    // The hex SHA-256 of the normalised compact JSON, so equal payloads always hash alike.
    return QString::fromLatin1(
        QCryptographicHash::hash(jsonBytes(normalizeForStableJson(value)), QCryptographicHash::Sha256).toHex());
}

QString OstrelApiInternal::generateUuidV4()
{
    QByteArray bytes(16, Qt::Uninitialized);
    // Sixteen random bytes; the version and variant bits are then forced.
    for (int i = 0; i < 16; ++i) bytes[i] = static_cast<char>(itemIdGenerator().bounded(256));
    // Sets the high nibble of byte 6 to 4, the version of a v4 UUID.
    bytes[6] = static_cast<char>((static_cast<uchar>(bytes[6]) & 0x0F) | 0x40);
    // Sets the top two bits of byte 8 to binary 10, the variant bits of a v4 UUID.
    bytes[8] = static_cast<char>((static_cast<uchar>(bytes[8]) & 0x3F) | 0x80);
    const QString hex = QString::fromLatin1(bytes.toHex());
    // Splits the 32 hex digits into groups of 8-4-4-4-12.
    return QStringLiteral("%1-%2-%3-%4-%5")
        .arg(hex.mid(0, 8), hex.mid(8, 4), hex.mid(12, 4), hex.mid(16, 4), hex.mid(20, 12));
}

bool OstrelApiInternal::isSyncFresh(std::optional<qint64> storedAtMs, qint64 maxAgeMs)
{
    // A missing, zero or negative timestamp is never fresh. For example, stored 1000, now 5000 and
    // max age 4000 is not fresh, because the age must be strictly less than the maximum.
    if (!storedAtMs || *storedAtMs <= 0) return false;
    return Clock::instance().nowMs() - *storedAtMs < maxAgeMs;
}

// ---- Sync cycle -----------------------------------------------------------------------------------------

namespace {

QCoro::Task<> loadLocalState()
{
    OstrelApiState& s = apiState();
    // Runs once per process state; ensureLocalStateLoaded checks the same flag before joining the
    // shared run.
    if (s.localStateLoaded) co_return;
    PreferenceStore* store = co_await AppPreferences::instance();
    s.favourites = store->value(Prefs::localFavouriteIds);
    // Duplicates are removed with their first order kept. The runtime store then trims these lists
    // into sets.
    s.favourites.removeDuplicates();
    s.hidden = store->value(Prefs::hiddenAppIds);
    s.hidden.removeDuplicates();
    s.appStateDirty = store->value(Prefs::appStateDirty);
    s.localStateLoaded = true;
    // The bridge member may be empty, in which case the runtime store is not told.
    if (auto& update = LauncherRuntimeBridge::instance().updateAppState) update(s.favourites, s.hidden);
}

QCoro::Task<> timedSyncCycle(OstrelApiInternal api, QString label, bool hydrate)
{
    // The client is bound by value so the task keeps its own copy; an empty preferred base URL is
    // passed.
    const auto cycle = Async::bind(&OstrelApiInternal::runPendingSyncCycle, api, hydrate, QString());
    co_await PerfTrace::timeAsync(label, cycle);
}

QCoro::Task<> syncOfflineWork(QStringList baseUrls, bool hydrate)
{
    // A fresh client on the captured base URLs, so the debounced job does not rely on the instance
    // that scheduled it.
    const OstrelApi api(baseUrls);
    co_await api.syncPendingOfflineWork(hydrate);
}

// A step of the full refresh: its failure is only logged, and the next step runs regardless.
QCoro::Task<> attemptRefreshStep(QCoro::Task<> step)
{
    try {
        co_await std::move(step);
    } catch (...) {
        AppLog::debug(
            QStringLiteral("api.forceRefreshNow step failed: ") + AppLog::errorText(std::current_exception()));
    }
}

QCoro::Task<> refreshInstalledApps(OstrelApiInternal api)
{
    const QList<InstalledAppRow> rows = co_await SystemController::refreshInstalledAppsCache();
    // An empty scan clears the cached app list instead of uploading anything.
    if (rows.isEmpty())
        OstrelApiInternal::cacheApps({});
    else
        co_await api.adoptScannedApps(rows, OstrelApiInternal::AppsUpload::ForcedNow);
}

QCoro::Task<> runFullRefresh(OstrelApiInternal api)
{
    co_await attemptRefreshStep(OstrelApiInternal::ensureLocalStateLoaded());
    co_await attemptRefreshStep(api.syncPendingOfflineWork(true));
    co_await attemptRefreshStep(api.syncSessions(true, true));
    co_await attemptRefreshStep(api.syncDeviceContext(true));
    co_await attemptRefreshStep(refreshInstalledApps(api));
    // Started in the background and not awaited, so forceRefreshNow can finish before the usage
    // sessions do.
    api.syncAppUsageSessionsInBackground(true);
}

} // namespace

QCoro::Task<> OstrelApiInternal::ensureLocalStateLoaded()
{
    OstrelApiState& s = apiState();
    if (s.localStateLoaded) co_return;
    // Concurrent callers share one load through the single-flight runner.
    co_await s.localStateLoad.run(loadLocalState);
}

bool OstrelApiInternal::isSyncCycleRunning()
{
    return apiState().cycle.inFlight();
}

QCoro::Task<> OstrelApi::syncPendingOfflineWork(bool hydrateRemoteState) const
{
    // The cycle outlives this instance when callers join it; it runs on a copy of the client.
    const OstrelApiInternal api(*this);
    OstrelApiState& s = apiState();
    if (s.cycle.inFlight()) {
        // Joins the running cycle without passing work of its own. The joined cycle may not have
        // hydrated, so app state is then hydrated here.
        co_await s.cycle.run(nullptr);
        if (hydrateRemoteState) co_await api.hydrateAppStateFromBackendIfClean();
        co_return;
    }
    const QString label = hydrateRemoteState ? QStringLiteral("api.syncPendingOfflineWork.hydrate")
                                             : QStringLiteral("api.syncPendingOfflineWork.flush");
    const auto cycle = Async::bind(timedSyncCycle, api, label, hydrateRemoteState);
    co_await s.cycle.run(cycle);
}

void OstrelApiInternal::syncPendingOfflineWorkInBackground(bool hydrateRemoteState) const
{
    const QString id = hydrateRemoteState ? QStringLiteral("api.offline_sync.background.hydrate")
                                          : QStringLiteral("api.offline_sync.background.flush.auto");
    // Debounced per id, with the hydrate job waiting 1.5 s and the flush job 0.9 s.
    LauncherJobScheduler::instance().scheduleDebounced(
        id, hydrateRemoteState ? 1'500 : 900, Async::bind(syncOfflineWork, baseUrls(), hydrateRemoteState));
}

void OstrelApiInternal::scheduleBackgroundSync(const QString& baseUrl) const
{
    OstrelApiState& s = apiState();
    // Skipped rather than queued while a cycle is in flight.
    if (s.cycle.inFlight()) return;
    const auto cycle = Async::bind(&OstrelApiInternal::runPendingSyncCycle, *this, false, baseUrl);
    // Detached, so the request that succeeded does not wait for the cycle.
    Async::runDetached(s.cycle.run(cycle));
}

QCoro::Task<> OstrelApiInternal::runPendingSyncCycle(bool hydrate, QString preferredBaseUrl) const
{
    const OstrelApiInternal api(*this);
    // Local state is loaded before any flush, and the steps then run one after another in this
    // fixed order. An exception from any step ends the cycle and skips the rest.
    co_await ensureLocalStateLoaded();
    co_await api.consumePendingConnectedAccessEvents();
    co_await api.flushPendingOnboarding(preferredBaseUrl);
    co_await api.flushPendingLeaderboardSettings(preferredBaseUrl);
    co_await api.flushPendingFeedback(preferredBaseUrl);
    co_await api.flushPendingDiscoverFeedback(preferredBaseUrl);
    co_await api.flushPendingProductEvents(preferredBaseUrl);
    co_await api.flushPendingDayPlannerOps(preferredBaseUrl);
    co_await api.flushPendingInstalledApps(preferredBaseUrl);
    co_await api.flushPendingUiPreferences(preferredBaseUrl);
    co_await api.flushPendingAppState(preferredBaseUrl);
    co_await api.flushPendingAdMetrics(preferredBaseUrl);
    co_await api.syncManagedPolicyAndRuntime(preferredBaseUrl);
    // Remote state is pulled only after all local pending work above has been sent.
    if (hydrate) {
        co_await api.hydrateUiPreferencesFromBackendIfClean();
        co_await api.hydrateAppStateFromBackendIfClean();
    }
}

QCoro::Task<> OstrelApi::forceRefreshNow() const
{
    const auto refresh = Async::bind(runFullRefresh, OstrelApiInternal(*this));
    // Concurrent calls share one running refresh.
    co_await apiState().fullRefresh.run(refresh);
}

void OstrelApi::resetForTests()
{
    // Replaces the shared state with a fresh one, then resets the device auth and identity
    // singletons.
    stateSlot().emplace();
    DeviceAuthStore::resetForTests();
    DeviceIdentity::resetForTests();
}

} // namespace ostrel
