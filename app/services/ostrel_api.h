#pragma once

#include "services/backend/api_errors.h"
#include "services/backend/ostrel_api_types.h"
#include "services/platform/system_records.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

namespace ostrel {

// The backend client: the operations screens and services call. Each caller makes one for its call;
// caches, queues, in-flight operations and the sync cycle are process-wide. Requests with failover, the
// sync cycle's steps, caches and normalisers are the client's inside (services/backend/ostrel_api_internal.h).
// An operation works on its own copy of the client, never on `this` once it has suspended: a caller may
// start one on a temporary client and await it later.
class OstrelApi {
public:
    OstrelApi();
    explicit OstrelApi(QStringList baseUrls);

    const QStringList& baseUrls() const { return m_baseUrls; }

    // ---- Sync cycle -----------------------------------------------------------------------------------

    // Runs one sync cycle, or joins the running one.
    QCoro::Task<> syncPendingOfflineWork(bool hydrateRemoteState = false) const;
    // The full refresh behind the statistics screen's refresh; never fails on backend errors.
    QCoro::Task<> forceRefreshNow() const;

    // ---- Installed applications, favourites and hidden applications -------------------------------------

    QCoro::Task<QList<InstalledAppRow>> installedAppsSnapshot(bool forceRefresh = false) const;
    QCoro::Task<QList<InstalledAppRow>> refreshAppsNow() const;
    QCoro::Task<QList<InstalledAppRow>> apps(bool preferCachedAndroid = false) const;

    QCoro::Task<> toggleHidden(QString appId) const;
    // The id dropped to make room for the new favourite, if any.
    QCoro::Task<std::optional<QString>> toggleFavourite(QString appId) const;
    static QStringList favouriteIds();
    static QStringList hiddenIds();
    void queueUiPreferencesSyncFromLocal() const;

    // ---- Product events -------------------------------------------------------------------------------

    QCoro::Task<> trackProductEvent(QString name, QString surface, QVariantMap properties = QVariantMap()) const;

    // ---- Feature endpoints ----------------------------------------------------------------------------

    // Statistics and focus sessions. The reads upload finished sessions first.
    QCoro::Task<QJsonObject> dailyStats(std::optional<QString> deviceId, QString scope) const;
    QCoro::Task<QJsonObject> weeklyStats(std::optional<QString> deviceId, QString scope) const;
    QCoro::Task<> syncPendingSessions() const;
    QCoro::Task<> consumeCompletedSessionIfAny() const;

    // Day planner
    QCoro::Task<std::optional<QJsonObject>> fetchActivePlannerRun() const;
    QCoro::Task<QJsonObject> upsertActivePlannerRun(
        QJsonObject plan, QString preferredBaseUrl = QString(), bool queueOnFailure = true) const;
    QCoro::Task<> stopPlannerRun(
        QJsonObject stop, QString preferredBaseUrl = QString(), bool queueOnFailure = true) const;
    QCoro::Task<QList<QJsonObject>> listPlannerTemplates() const;

    // Connected access, notifications, linked devices
    QCoro::Task<QJsonObject> connectedAccessManagedPolicy(QString preferredBaseUrl = QString()) const;
    QCoro::Task<> updateConnectedAccessChildRuntime(QJsonObject payload, QString preferredBaseUrl = QString()) const;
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

    // Feedback
    QCoro::Task<FeedbackSubmitResult> submitFeedback(QString category, QString deviceId, QString message,
        QList<QByteArray> screenshots, QStringList screenshotNames) const;
    QCoro::Task<QList<QJsonObject>> fetchFeedbackTickets() const;
    QCoro::Task<QJsonObject> resolveFeedbackTicket(
        std::optional<QString> feedback, std::optional<int> rating, QString ticketId) const;

    // Discover, games, onboarding, baseline
    QCoro::Task<QJsonObject> discoverHome(
        QString countryCode, bool forceRefresh, bool includeSponsored, QString language) const;
    QCoro::Task<bool> submitDiscoverFeedback(DiscoverFeedback reaction) const;
    QCoro::Task<QJsonObject> syncGameProgress(QJsonObject snapshot) const;
    QCoro::Task<QJsonObject> fetchGameProgress() const;
    QCoro::Task<> saveOnboarding(QString ageBand, QString language, QString profession, QString shiftType,
        int timezoneOffsetMinutes, int workEndHour, int workStartHour) const;
    QCoro::Task<> uploadUsageBaseline(
        qint64 capturedAtMs, int days, QString deviceId, QList<QJsonObject> topApps, qint64 totalMinutes) const;

    // Forgets every process-wide state of the client (caches, queues in memory, in-flight marks, throttles).
    static void resetForTests();

private:
    QStringList m_baseUrls;
};

} // namespace ostrel
