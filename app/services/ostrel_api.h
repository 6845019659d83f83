#pragma once

#include "services/backend/api_errors.h"
#include "services/backend/api_http.h"
#include "services/backend/ostrel_api_types.h" // feature endpoints
#include "services/platform/system_records.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <exception>
#include <functional>
#include <optional>

namespace ostrel {

inline constexpr qint64 appsSyncTimeoutMs = 12'000;

// Which backend to try, in order: a preferred URL, the last one that answered, then the configured list.
class ApiBaseUrlResolver {
public:
    static QStringList orderedBaseUrls(const QStringList& configured, const QString& preferredBaseUrl = {});
    static void recordSuccess(const QString& baseUrl);
    static QString lastSuccessfulBaseUrl();
    static void resetForTests();
};

namespace ApiHeaders {
ApiHeaderList device(
    const QString& deviceToken, const QString& idempotencyKey, bool json, const QString& devicePlatform);
ApiHeaderList user(const QString& deviceToken, const QString& userIdToken, bool json);
} // namespace ApiHeaders

// The backend client. Each caller makes one for its call; caches, queues, in-flight operations and the
// sync cycle are process-wide. Members documented as steps or internals are public so that the endpoint
// files and tests reach them; screens use the plain operations.
// An operation works on its own copy of the client, never on `this` once it has suspended: a caller may
// start one on a temporary client and await it later.
class OstrelApi {
public:
    OstrelApi();
    explicit OstrelApi(QStringList baseUrls);

    const QStringList& baseUrls() const { return m_baseUrls; }

    // ---- Requests -------------------------------------------------------------------------------------

    // Runs `operation` on each candidate base URL until one answers. Only connection failures and
    // time-outs move on; everything else (HTTP error statuses, bad replies, device auth) is raised at once.
    // The operation takes its base URL by reference; it stays valid until the operation completes.
    template <typename T>
    using RequestOperation = std::function<QCoro::Task<T>(const QString& baseUrl)>;
    template <typename T>
    QCoro::Task<T> requestWithReachableBaseUrl(RequestOperation<T> operation, QString preferredBaseUrl = {}) const;
    static bool isRetryableBaseUrlError(const std::exception_ptr& error);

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
        QString baseUrl, QString path, QByteArray body = {}, bool json = false) const;

    static void requireSuccessfulResponse(const ApiResponse& response, const QString& operationMessage);
    static std::optional<QJsonObject> decodedMap(const QString& body);
    // None for empty text; raises ApiFormatError for text that is not JSON.
    static std::optional<QJsonValue> decodedJson(const QString& body);
    static QJsonObject decodedMapResponse(const ApiResponse& response, const QString& operationMessage);
    static QJsonArray decodedListResponse(const ApiResponse& response, const QString& operationMessage);

    // ---- Sync cycle -----------------------------------------------------------------------------------

    // Runs one sync cycle, or joins the running one.
    QCoro::Task<> syncPendingOfflineWork(bool hydrateRemoteState = false) const;
    // Debounced: "api.offline_sync.background.hydrate" (1,500 ms) or ".flush.auto" (900 ms).
    void syncPendingOfflineWorkInBackground(bool hydrateRemoteState = false) const;
    // After a successful request: a cycle preferring that backend, unless one is running.
    void scheduleBackgroundSync(const QString& baseUrl) const;
    static bool isSyncCycleRunning();
    // The full refresh behind the statistics screen's refresh; never fails on backend errors.
    QCoro::Task<> forceRefreshNow() const;
    static QCoro::Task<> ensureLocalStateLoaded();

    QCoro::Task<> runPendingSyncCycle(bool hydrate, QString preferredBaseUrl) const;

    // Cycle steps whose endpoints live with the feature that owns them. Each keeps its own backend
    // failures; `preferredBaseUrl` goes to its requests.
    QCoro::Task<> flushPendingOnboarding(QString preferredBaseUrl) const; // step 3
    QCoro::Task<> flushPendingLeaderboardSettings(QString preferredBaseUrl) const; // step 4
    QCoro::Task<> flushPendingFeedback(QString preferredBaseUrl) const; // step 5
    QCoro::Task<> flushPendingDiscoverFeedback(QString preferredBaseUrl) const; // step 6
    QCoro::Task<> flushPendingDayPlannerOps(QString preferredBaseUrl) const; // step 8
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

    // ---- Installed applications -------------------------------------------------------------------------

    QCoro::Task<QList<InstalledAppRow>> installedAppsSnapshot(bool forceRefresh = false) const;
    QCoro::Task<QList<InstalledAppRow>> refreshAppsNow() const;
    QCoro::Task<QList<InstalledAppRow>> apps(bool preferCachedAndroid = false) const;

    static void cacheApps(const QList<InstalledAppRow>& rows);
    static QList<InstalledAppRow> cachedApps();
    static QList<InstalledAppRow> loadPersistedInstalledAppsCache(const QString& text);
    void scheduleInstalledAppsCacheRefresh() const;
    QList<InstalledAppRow> withLocalFavouriteState(const QList<InstalledAppRow>& rows) const;
    QCoro::Task<> syncInstalledApps(QList<InstalledAppRow> rows, bool force = false) const;
    void syncInstalledAppsInBackground(QList<InstalledAppRow> rows) const;
    QCoro::Task<> syncInstalledAppsPayload(QJsonArray uploadRows, QString preferredBaseUrl = {}) const;
    QCoro::Task<> flushPendingInstalledApps(QString preferredBaseUrl) const; // step 9
    static QCoro::Task<> seedTimerBypassDefaults(QList<InstalledAppRow> rows);
    static bool shouldBypassTimerForApp(const QString& packageName, const QString& name, const QString& category);

    // ---- Usage sessions, device context, product events -------------------------------------------------

    QCoro::Task<> trackProductEvent(QString name, QString surface, QVariantMap properties = {}) const;
    static QCoro::Task<> queuePendingProductEvent(QJsonObject event);
    QCoro::Task<> flushPendingProductEvents(QString preferredBaseUrl) const; // step 7
    QCoro::Task<> consumePendingConnectedAccessEvents() const; // step 2

    // The upload form of a usage session, or none when it is too short, inverted or has no application id.
    static std::optional<QJsonObject> usageUploadRecord(const UsageSessionRecord& session);
    void syncAppUsageSessionsInBackground(bool force = false) const;
    QCoro::Task<> syncAppUsageSessions(bool force) const;
    void syncDeviceContextInBackground() const;
    QCoro::Task<> syncDeviceContext(bool force = false) const;
    // {"country_code", "country_source", "locale_language_code"} of the system locale, as known.
    static QJsonObject deviceContextPayload();
    static QString systemCountryCode();
    static void setSystemLocaleNameForTests(std::optional<QString> name);

    // ---- Application state and UI preferences -----------------------------------------------------------

    QCoro::Task<> toggleHidden(QString appId) const;
    // The id dropped to make room for the new favourite, if any.
    QCoro::Task<std::optional<QString>> toggleFavourite(QString appId) const;
    static QStringList favouriteIds();
    static QStringList hiddenIds();
    void queueUiPreferencesSyncFromLocal() const;

    static QJsonObject normalizeAppStateSnapshot(const QJsonObject& snapshot);
    static QCoro::Task<> persistLocalState(bool dirty, std::optional<QJsonObject> snapshotOverride = std::nullopt);
    static QCoro::Task<> applyLocalAppStateSnapshot(QJsonObject snapshot);
    QCoro::Task<QJsonObject> putAppStateSnapshot(QJsonObject snapshot, QString preferredBaseUrl) const;
    QCoro::Task<> flushPendingAppState(QString preferredBaseUrl) const; // step 11
    QCoro::Task<> hydrateAppStateFromBackendIfClean() const;

    static QJsonObject normalizeUiPreferencesSnapshot(const QJsonObject& snapshot);
    static QString normalizeThemePreset(const QJsonValue& value);
    static QCoro::Task<QJsonObject> currentLocalUiPreferencesSnapshotFromPrefs();
    static QCoro::Task<> applyLocalUiPreferencesSnapshot(QJsonObject snapshot);
    QCoro::Task<QJsonObject> putUiPreferencesSnapshot(QJsonObject snapshot, QString preferredBaseUrl) const;
    QCoro::Task<QJsonObject> fetchUiPreferencesSnapshot() const;
    QCoro::Task<> flushPendingUiPreferences(QString preferredBaseUrl) const; // step 10
    QCoro::Task<> hydrateUiPreferencesFromBackendIfClean() const;

    // ==== Feature endpoints (endpoints work): defined in ostrel_api_stats.cpp, ostrel_api_planner.cpp,
    // ostrel_api_connected.cpp, ostrel_api_feedback.cpp and ostrel_api_discover.cpp ====

    // Statistics and focus sessions. The reads upload finished sessions first.
    QCoro::Task<QJsonObject> dailyStats(std::optional<QString> deviceId, QString scope) const;
    QCoro::Task<QJsonObject> weeklyStats(std::optional<QString> deviceId, QString scope) const;
    QCoro::Task<> syncPendingSessions() const;
    QCoro::Task<> syncPendingSessionsIndividually(QString baseUrl, QList<QJsonObject> items) const;
    QCoro::Task<> consumeCompletedSessionIfAny() const;
    static QCoro::Task<> cacheAssistiveTodayFocusMinutes(qint64 minutes);
    static QJsonObject sessionUploadItem(const QJsonObject& record, qint64 nowMs);

    // Day planner
    QCoro::Task<std::optional<QJsonObject>> fetchActivePlannerRun() const;
    QCoro::Task<QJsonObject> upsertActivePlannerRun(
        QJsonObject plan, QString preferredBaseUrl = {}, bool queueOnFailure = true) const;
    QCoro::Task<> stopPlannerRun(QJsonObject stop, QString preferredBaseUrl = {}, bool queueOnFailure = true) const;
    QCoro::Task<QList<QJsonObject>> listPlannerTemplates() const;
    static QCoro::Task<> queuePendingPlannerOp(QJsonObject operation);

    // Connected access, notifications, linked devices
    QCoro::Task<QJsonObject> connectedAccessManagedPolicy(QString preferredBaseUrl = {}) const;
    QCoro::Task<> updateConnectedAccessChildRuntime(QJsonObject payload, QString preferredBaseUrl = {}) const;
    QCoro::Task<QJsonObject> enrollConnectedAccessChild(QString childName, QString code) const;
    QCoro::Task<QJsonObject> connectedAccessChildren() const;
    QCoro::Task<QJsonObject> createConnectedAccessEnrollmentCode() const;
    QCoro::Task<QJsonObject> connectedAccessChildDetail(QString childId) const;
    QCoro::Task<QJsonObject> updateConnectedAccessChildPolicy(QString childId, QJsonObject policy) const;
    QCoro::Task<QJsonObject> updateNotificationPreferences(QJsonObject preferences) const;
    QCoro::Task<QJsonObject> notificationPersonalizationProfile() const;
    QCoro::Task<QJsonObject> updateNotificationPersonalizationProfile(QJsonObject profile) const;
    QCoro::Task<> recordNotificationEvent(QJsonObject event) const;
    QCoro::Task<QJsonObject> notificationControllerAlerts() const;
    QCoro::Task<QJsonObject> linkedAccountDevices() const;
    QCoro::Task<QJsonObject> unlinkAccountDevice(QString deviceId) const;
    QCoro::Task<QJsonObject> redeemUserDeviceLinkToken(QString linkToken) const;
    QCoro::Task<QJsonObject> createUserDevicePairingRequest() const;
    QCoro::Task<QJsonObject> userDevicePairingRequestStatus(QString pairingToken) const;
    // "/connected-access/children/" + the id as one percent-encoded path segment + `suffix`.
    static QString connectedAccessChildPath(const QString& childId, const QString& suffix = {});

    // Feedback
    QCoro::Task<FeedbackSubmitResult> submitFeedback(QString category, QString deviceId, QString message,
        QList<QByteArray> screenshots, QStringList screenshotNames) const;
    static QCoro::Task<bool> queuePendingFeedback(QString category, QString deviceId, QString message,
        QList<QByteArray> screenshots, QStringList screenshotNames);
    QCoro::Task<QList<QJsonObject>> fetchFeedbackTickets() const;
    QCoro::Task<QJsonObject> resolveFeedbackTicket(
        std::optional<QString> feedback, std::optional<int> rating, QString ticketId) const;

    // Discover, games, onboarding, baseline
    QCoro::Task<QJsonObject> discoverHome(
        QString countryCode, bool forceRefresh, bool includeSponsored, QString language) const;
    static std::optional<QJsonObject> decodeDiscoverHomeCache(
        const QString& text, const QString& language, const QString& countryCode);
    static QJsonObject emptyDiscoverHomePayload();
    QCoro::Task<bool> submitDiscoverFeedback(DiscoverFeedback reaction) const;
    static QCoro::Task<bool> queuePendingDiscoverFeedback(DiscoverFeedback reaction);
    QCoro::Task<QJsonObject> syncGameProgress(QJsonObject snapshot) const;
    QCoro::Task<QJsonObject> fetchGameProgress() const;
    QCoro::Task<> saveOnboarding(QString ageBand, QString language, QString profession, QString shiftType,
        int timezoneOffsetMinutes, int workEndHour, int workStartHour) const;
    static QCoro::Task<> queuePendingOnboarding(QJsonObject body);
    QCoro::Task<> uploadUsageBaseline(
        qint64 capturedAtMs, int days, QString deviceId, QList<QJsonObject> topApps, qint64 totalMinutes) const;
    // ==== (end of feature endpoints) ====

    // Forgets every process-wide state of the client (caches, sets, in-flight marks, throttles).
    static void resetForTests();

private:
    static QString couldNotConnectMessage(const std::exception_ptr& lastError);
    void onRequestSucceeded(const QString& baseUrl) const;

    QStringList m_baseUrls;
};

template <typename T>
QCoro::Task<T> OstrelApi::requestWithReachableBaseUrl(RequestOperation<T> operation, QString preferredBaseUrl) const
{
    // Named locals, not a range-for over a temporary: g++ 12 releases such temporaries twice in coroutines.
    std::exception_ptr lastError;
    const QStringList candidates = ApiBaseUrlResolver::orderedBaseUrls(m_baseUrls, preferredBaseUrl);
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const QString baseUrl = candidates[i];
        std::exception_ptr failure;
        try {
            if constexpr (std::is_void_v<T>) {
                co_await operation(baseUrl);
                onRequestSucceeded(baseUrl);
                co_return;
            } else {
                T result = co_await operation(baseUrl);
                onRequestSucceeded(baseUrl);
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
