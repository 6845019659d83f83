#pragma once

// The backend client's inside, shared by its source files and open to tests: requests with base-URL
// failover, the sync cycle and its steps, the caches, the offline queues and the normalisers.

#include "services/backend/api_http.h"
#include "services/backend/ostrel_api_state.h"
#include "services/ostrel_api.h"

#include <QJsonArray>
#include <QJsonValue>
#include <exception>
#include <functional>
#include <type_traits>

namespace ostrel {

inline constexpr qint64 appsSyncTimeoutMs = 12'000;

// Which backend to try, in order: a preferred URL, the last one that answered, then the configured list.
class ApiBaseUrlResolver {
public:
    static QStringList orderedBaseUrls(const QStringList& configured, const QString& preferredBaseUrl = {});
    static void recordSuccess(const QString& baseUrl);
    static QString lastSuccessfulBaseUrl();
};

namespace ApiHeaders {
ApiHeaderList device(
    const QString& deviceToken, const QString& idempotencyKey, bool json, const QString& devicePlatform);
ApiHeaderList user(const QString& deviceToken, const QString& userIdToken, bool json);
} // namespace ApiHeaders

// OstrelApi seen from inside. It adds no data: a client converts to it and back freely.
class OstrelApiInternal : public OstrelApi {
public:
    using OstrelApi::OstrelApi;
    explicit OstrelApiInternal(const OstrelApi& api) : OstrelApi(api) {}

    // ---- Requests -------------------------------------------------------------------------------------

    // Runs `operation` on each candidate base URL until one answers. Only connection failures and
    // time-outs move on; everything else (HTTP error statuses, bad replies, device auth) is raised at once.
    // The operation takes its base URL by reference; it stays valid until the operation completes.
    template <typename T>
    using RequestOperation = std::function<QCoro::Task<T>(const QString& baseUrl)>;
    template <typename T>
    QCoro::Task<T> requestWithReachableBaseUrl(
        RequestOperation<T> operation, QString preferredBaseUrl = QString()) const;
    static bool isRetryableBaseUrlError(const std::exception_ptr& error);
    // A connection-level failure on every candidate (or on the one tried): replays stop at it for the
    // cycle rather than let each queued item wait out its own time-out.
    static bool isUnreachableError(const std::exception_ptr& error);

    QCoro::Task<ApiHeaderList> deviceHeaders(QString baseUrl, bool json = false, bool forceRefresh = false) const;
    // Fails before anything is sent: nobody can sign in on this platform.
    QCoro::Task<ApiHeaderList> userHeaders(QString baseUrl, bool json = false, bool forceRefresh = false) const;

    // One send to baseUrl + path with device headers; a JSON body when `body` is given.
    QCoro::Task<ApiResponse> sendWithDeviceHeaders(QString baseUrl, QByteArray method, QString path,
        std::optional<QJsonValue> body = std::nullopt, qint64 timeoutMs = apiRequestTimeoutMs) const;
    QCoro::Task<ApiResponse> sendWithUserHeaders(
        QString baseUrl, QByteArray method, QString path, std::optional<QJsonValue> body = std::nullopt) const;
    // A device-header POST sent once more after a 401, with a fresh device token.
    QCoro::Task<ApiResponse> postWithDeviceTokenRetry(
        QString baseUrl, QString path, QByteArray body = QByteArray(), bool json = false) const;

    static void requireSuccessfulResponse(const ApiResponse& response, const QString& operationMessage);
    static std::optional<QJsonObject> decodedMap(const QString& body);
    // None for empty text; raises ApiFormatError for text that is not JSON.
    static std::optional<QJsonValue> decodedJson(const QString& body);
    static QJsonObject decodedMapResponse(const ApiResponse& response, const QString& operationMessage);
    static QJsonArray decodedListResponse(const ApiResponse& response, const QString& operationMessage);

    // ---- Sync cycle -----------------------------------------------------------------------------------

    // Debounced: "api.offline_sync.background.hydrate" (1,500 ms) or ".flush.auto" (900 ms).
    void syncPendingOfflineWorkInBackground(bool hydrateRemoteState = false) const;
    // After a successful request: a cycle preferring that backend, unless one is running.
    void scheduleBackgroundSync(const QString& baseUrl) const;
    static bool isSyncCycleRunning();
    static QCoro::Task<> ensureLocalStateLoaded();

    QCoro::Task<> runPendingSyncCycle(bool hydrate, QString preferredBaseUrl) const;

    // The cycle's steps, in their order. Each keeps its own backend failures; `preferredBaseUrl` goes to
    // its requests.
    QCoro::Task<> consumePendingConnectedAccessEvents() const; // step 2
    QCoro::Task<> flushPendingOnboarding(QString preferredBaseUrl) const; // step 3
    QCoro::Task<> flushPendingLeaderboardSettings(QString preferredBaseUrl) const; // step 4
    QCoro::Task<> flushPendingFeedback(QString preferredBaseUrl) const; // step 5
    QCoro::Task<> flushPendingDiscoverFeedback(QString preferredBaseUrl) const; // step 6
    QCoro::Task<> flushPendingProductEvents(QString preferredBaseUrl) const; // step 7
    QCoro::Task<> flushPendingDayPlannerOps(QString preferredBaseUrl) const; // step 8
    QCoro::Task<> flushPendingInstalledApps(QString preferredBaseUrl) const; // step 9
    QCoro::Task<> flushPendingUiPreferences(QString preferredBaseUrl) const; // step 10
    QCoro::Task<> flushPendingAppState(QString preferredBaseUrl) const; // step 11
    QCoro::Task<> flushPendingAdMetrics(QString preferredBaseUrl) const; // step 12
    QCoro::Task<> syncManagedPolicyAndRuntime(QString preferredBaseUrl) const; // step 13
    // The session sync of the full refresh.
    QCoro::Task<> syncSessions(bool force, bool markSyncedWhenIdle) const;

    static QJsonValue normalizeForStableJson(const QJsonValue& value);
    // SHA-256 (lower-case hex) of the compact JSON of the key-sorted value.
    static QString stablePayloadHash(const QJsonValue& value);
    static QString generateUuidV4();
    // Whether `storedAtMs` is set and younger than `maxAgeMs`.
    static bool isSyncFresh(std::optional<qint64> storedAtMs, qint64 maxAgeMs);

    // ---- Installed applications -----------------------------------------------------------------------

    static void cacheApps(const QList<InstalledAppRow>& rows);
    static QList<InstalledAppRow> cachedApps();
    static QList<InstalledAppRow> loadPersistedInstalledAppsCache(const QString& text);
    void scheduleInstalledAppsCacheRefresh() const;
    QList<InstalledAppRow> withLocalFavouriteState(const QList<InstalledAppRow>& rows) const;
    // How a fresh scan is taken in: the timer-bypass defaults seeded from it and the listing cached, then
    // uploaded in the background (the usage sessions after it), or uploaded at once, forced, and awaited.
    // Nothing happens for an empty scan.
    enum class AppsUpload { InBackground, ForcedNow };
    QCoro::Task<> adoptScannedApps(QList<InstalledAppRow> rows, AppsUpload upload) const;
    QCoro::Task<> syncInstalledApps(QList<InstalledAppRow> rows, bool force = false) const;
    void syncInstalledAppsInBackground(QList<InstalledAppRow> rows) const;
    QCoro::Task<> syncInstalledAppsPayload(QJsonArray uploadRows, QString preferredBaseUrl = QString()) const;
    static QCoro::Task<> seedTimerBypassDefaults(QList<InstalledAppRow> rows);
    static bool shouldBypassTimerForApp(const QString& packageName, const QString& name, const QString& category);

    // ---- Usage sessions, device context, product events -----------------------------------------------

    static QCoro::Task<> queuePendingProductEvent(QJsonObject event);

    // The upload form of a usage session, or none when it is too short, inverted or has no application id.
    static std::optional<QJsonObject> usageUploadRecord(const UsageSessionRecord& session);
    // Where a usage upload run starts reading sessions, given the start of the last completed run.
    static qint64 usageUploadWindowStartMs(std::optional<qint64> lastUploadMs, qint64 nowMs);
    void syncAppUsageSessionsInBackground(bool force = false) const;
    QCoro::Task<> syncAppUsageSessions(bool force) const;
    void syncDeviceContextInBackground() const;
    QCoro::Task<> syncDeviceContext(bool force = false) const;
    // {"country_code", "country_source", "locale_language_code"} of the system locale, as known.
    static QJsonObject deviceContextPayload();
    static QString systemCountryCode();
    static void setSystemLocaleNameForTests(std::optional<QString> name);

    // ---- Application state and UI preferences ---------------------------------------------------------

    static QJsonObject normalizeAppStateSnapshot(const QJsonObject& snapshot);
    static QCoro::Task<> persistLocalState(bool dirty, std::optional<QJsonObject> snapshotOverride = std::nullopt);
    static QCoro::Task<> applyLocalAppStateSnapshot(QJsonObject snapshot);
    QCoro::Task<QJsonObject> putAppStateSnapshot(QJsonObject snapshot, QString preferredBaseUrl) const;
    QCoro::Task<> hydrateAppStateFromBackendIfClean() const;

    static QJsonObject normalizeUiPreferencesSnapshot(const QJsonObject& snapshot);
    static QString normalizeThemePreset(const QJsonValue& value);
    static QCoro::Task<QJsonObject> currentLocalUiPreferencesSnapshotFromPrefs();
    static QCoro::Task<> applyLocalUiPreferencesSnapshot(QJsonObject snapshot);
    QCoro::Task<QJsonObject> putUiPreferencesSnapshot(QJsonObject snapshot, QString preferredBaseUrl) const;
    QCoro::Task<QJsonObject> fetchUiPreferencesSnapshot() const;
    QCoro::Task<> hydrateUiPreferencesFromBackendIfClean() const;

    // ---- Feature endpoints' queues, caches and forms --------------------------------------------------

    QCoro::Task<> syncPendingSessionsIndividually(QString baseUrl, QList<QJsonObject> items) const;
    static QCoro::Task<> cacheAssistiveTodayFocusMinutes(qint64 minutes);
    static QJsonObject sessionUploadItem(const QJsonObject& record, qint64 nowMs);
    static QCoro::Task<> queuePendingPlannerOp(QJsonObject operation);
    // An id as one percent-encoded path segment. Percent-encoding leaves dots alone, so an id of "." or ".."
    // would become a dot segment that the URL resolves away (".../tickets/../resolution" is
    // ".../resolution"); such an id, or an empty one, fails with an argument error before anything is sent.
    static QString idPathSegment(const QString& id, const QString& argumentName);
    // "/connected-access/children/" + the id as one percent-encoded path segment + `suffix`.
    static QString connectedAccessChildPath(const QString& childId, const QString& suffix = {});
    static QCoro::Task<bool> queuePendingFeedback(QString category, QString deviceId, QString message,
        QList<QByteArray> screenshots, QStringList screenshotNames);
    static std::optional<QJsonObject> decodeDiscoverHomeCache(
        const QString& text, const QString& language, const QString& countryCode);
    static QJsonObject emptyDiscoverHomePayload();
    static QCoro::Task<bool> queuePendingDiscoverFeedback(DiscoverFeedback reaction);
    static QCoro::Task<> queuePendingOnboarding(QJsonObject body);

private:
    static QString couldNotConnectMessage(const std::exception_ptr& lastError);
    void onRequestSucceeded(const QString& baseUrl) const;
};

template <typename T>
QCoro::Task<T> OstrelApiInternal::requestWithReachableBaseUrl(
    RequestOperation<T> operation, QString preferredBaseUrl) const
{
    std::exception_ptr lastError;
    const QStringList candidates = ApiBaseUrlResolver::orderedBaseUrls(baseUrls(), preferredBaseUrl);
    const OstrelApiInternal self(*this);
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const QString baseUrl = candidates[i];
        std::exception_ptr failure;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await operation(baseUrl);
                self.onRequestSucceeded(baseUrl);
                co_return;
            } else {
                T result = co_await operation(baseUrl);
                self.onRequestSucceeded(baseUrl);
                co_return result;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!isRetryableBaseUrlError(failure)) std::rethrow_exception(failure);
        lastError = failure;
    }
    throw BackendRequestError(couldNotConnectMessage(lastError));
}

} // namespace ostrel
