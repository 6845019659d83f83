#pragma once

#include "services/platform/system_records.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace ostrel {

class OstrelApi;
class PreferenceStore;

// Everything the statistics screen and the share cards show for one device scope and one local day:
// weekly and daily reports (local and backend, reconciled), the device's own usage, input counters,
// baseline, sleep, notifications, goal and streak. Every key is present in every bundle.
using StatsBundle = QJsonObject;

enum class StatsDeviceScope { ThisDevice, AllDevices, SelectedDevice };

// The per-application rows of the life card and the total of their focus minutes.
struct VisibleFocusUsageRollup {
    QList<QJsonObject> rows;
    qint64 totalFocusMinutes = 0;
};

// A bundle build that any number of callers may await: running, completed or failed. Copies share one
// build; equality is identity.
class StatsBundleFuture {
public:
    StatsBundleFuture() = default;
    static StatsBundleFuture pending();
    static StatsBundleFuture completed(StatsBundle bundle);
    static StatsBundleFuture failed(std::exception_ptr error);

    bool isNull() const { return !m_state; }
    bool isPending() const;
    bool isFailed() const;
    bool hasValue() const;
    // Only while hasValue().
    const StatsBundle& value() const;

    QCoro::Task<StatsBundle> result() const;
    void complete(StatsBundle bundle);
    void fail(std::exception_ptr error);

    bool operator==(const StatsBundleFuture& other) const { return m_state == other.m_state; }

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// The bundle's build, its process-wide cache (the last completed bundle and one shared pending build)
// and the figures made from bundle data. A failure of the backend's reports is absorbed by the local
// report of the same kind; any other failure fails the build.
class StatsBundleService {
public:
    StatsBundleService() = delete;

    // ---- Keys
    // "all_devices" for all devices, "device" for the other scopes.
    static QString scopeText(StatsDeviceScope scope);
    static QString statsDeviceScopeCacheKey(StatsDeviceScope scope, const std::optional<QString>& deviceId);
    static QString statsCurrentDayKey();
    // The local Monday of this week, from calendar dates.
    static QString statsCurrentWeekStartKey();

    // ---- Loading and the cache
    // The shared pending build while the cached bundle matches today, this week and the scope;
    // otherwise a fresh build.
    static StatsBundleFuture loadStatsBundleShared(OstrelApi api, std::optional<QString> deviceId = std::nullopt,
        StatsDeviceScope scope = StatsDeviceScope::ThisDevice);
    // A fresh build, made the shared pending build; the cached bundle stays until it is stored.
    static StatsBundleFuture refreshStatsBundleShared(
        OstrelApi api, StatsDeviceScope scope, std::optional<QString> deviceId = std::nullopt);
    // The local parts of `bundle` rebuilt without the network; a full build when there is no bundle
    // or it belongs to another scope.
    static QCoro::Task<StatsBundle> refreshRealtimeStatsBundleShared(
        std::optional<StatsBundle> bundle, std::optional<QString> deviceId, StatsDeviceScope scope);
    // Starts a load for this device in the background unless a bundle is cached or being built.
    static void preloadStatsScreen();
    // One full build (the backend's reports included), neither cached nor shared.
    static QCoro::Task<StatsBundle> buildStatsBundle(
        OstrelApi api, std::optional<QString> deviceId, StatsDeviceScope scope);

    static std::optional<StatsBundle> cachedBundle();
    static StatsBundleFuture sharedPendingBuild();
    // Empties the cached bundle and the shared pending build at once.
    static void dropCache();
    // Makes `bundle` the cached bundle and an already completed build of it the shared pending build.
    static StatsBundleFuture replaceCache(StatsBundle bundle);

    // ---- Figures
    static VisibleFocusUsageRollup buildVisibleFocusUsageRollup(
        const QList<QJsonObject>& usageRows, const QList<QJsonObject>& focusRows);
    // The first non-empty of "id", "package_name", "package", "app_id", trimmed and lower-cased.
    static QString focusUsageIdentityKey(const QJsonObject& row);
    static qint64 resolveWindowsDailyFocusedMinutesFromStatsBundle(const StatsBundle& bundle, qint64 minutes);
    // The day-summary minutes for a daily report and a 1-day usage summary (absent or empty: none).
    static qint64 assistiveTodayFocusMinutesFor(
        const QJsonObject& dailyReport, const std::optional<UsageSummary>& summary);
    static QCoro::Task<> cacheAssistiveTodayFocusShared(QJsonObject dailyReport, std::optional<UsageSummary> summary);
    static QJsonObject reconciledWeeklyStats(
        std::optional<qint64> cap, const QJsonObject& local, const QJsonObject& other);
    static QJsonObject reconciledDailyStats(
        std::optional<qint64> cap, const QJsonObject& local, const std::optional<QJsonObject>& other);
    static QJsonObject clampDailyStatsToDevice(const QJsonObject& daily, std::optional<qint64> cap);
    static QJsonObject statsInputSummary(const std::optional<UsageSummary>& summary);
    static QJsonArray decodeDistractionAppsJson(const std::optional<QString>& text);
    // Decodes on a short-lived worker thread (on the calling thread when none can be started).
    static QCoro::Task<QJsonArray> decodeDistractionAppsJsonAsync(std::optional<QString> text);
    static std::optional<qint64> statsBestLastSyncedMs(const PreferenceStore& store);

    // Tests: forget the cache; put a build of their own in place of the real one (empty: the real one).
    static void resetForTests();
    using Builder = std::function<QCoro::Task<StatsBundle>(
        OstrelApi api, std::optional<QString> deviceId, StatsDeviceScope scope)>;
    static void setBuilderForTests(Builder builder);
};

} // namespace ostrel
