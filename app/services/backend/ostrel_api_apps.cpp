/*
 * Keeps the list of installed applications as an in-memory cache that is mirrored to the launcher
 * and to preferences on disk. The cache is refilled from the platform scan or, when nothing local
 * exists, from the backend listing. The listing calls try memory, then the disk copy, then a scan.
 * adoptScannedApps links a new scan to the rest: it seeds timer-bypass defaults, caches the rows
 * and starts an upload. Uploads are reduced to sorted package and display-name rows, skipped when
 * their hash matches a recent success, retried with backoff, and queued in preferences for
 * flushPendingInstalledApps when they fail. Shared state lives in apiState(): the cache, the
 * refresh timer with its in-flight flag, and the upload runner.
 */
#include "core/app_preferences.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "services/launcher/launcher_runtime_bridge.h"
#include "services/backend/ostrel_api_internal.h"
#include "services/system_controller.h"

#include <QRandomGenerator>
#include <QSet>
#include <algorithm>

namespace ostrel {

namespace {

// Only the first 350 rows are written to disk; the in-memory cache and the launcher get every row.
constexpr int kDiskCacheRows = 350;
// Rows taken from the backend's listing: far more than one computer's applications, and a bound on what
// a reply makes the program hold, seed and hand to the launcher.
constexpr qsizetype kMaxRemoteAppRows = 2'000;
// Delay before a scheduled background rescan; calls made while the timer is pending add no second
// timer.
constexpr qint64 kCacheRefreshDelayMs = 8'000;
// Six hours (21,600,000 ms): an upload whose hash matches the last success within this window is
// not sent again unless forced.
constexpr qint64 kUploadFreshMs = 21'600'000;
// Attempts per payload sync, with a backoff wait between consecutive attempts.
constexpr int kUploadAttempts = 3;

// Lowercase substrings checked against an app's lowercased alias or display name; any hit marks
// the app for timer bypass, e.g. an alias "Metro Guide" matches "metro". The static list is built
// on the first call.
const QStringList& bypassNameTokens()
{
    static const QStringList tokens = {"phone", "dialer", "contacts", "contact", "message", "messages", "sms", "clock",
        "alarm", "camera", "maps", "navigation", "map", "travel", "trip", "train", "rail", "metro", "flight", "bus",
        "cab", "taxi", "ride", "rides", "uber", "ola", "rapido", "lyft", "wallet", "payment", "upi", "gpay", "phonepe",
        "paytm", "pay", "bank", "banking", "zomato", "swiggy", "box8", "blinkit", "zepto", "instamart", "bigbasket",
        "dunzo", "delivery", "grocery", "settings", "play store", "app store", "authenticator", "otp", "calculator",
        "calendar", "notes", "files", "file manager", "file explorer", "file share", "shareit", "xender", "feem",
        "nearby share", "quick share", "send anywhere", "recorder", "voice recorder", "flashlight", "torch", "compass",
        "weather", "scanner", "scan", "qr", "barcode", "health", "healthcare", "doctor", "clinic", "hospital",
        "pharmacy", "medicine", "medicines", "1mg", "apollo", "practo", "netmeds", "email", "mail", "gmail", "outlook"};
    return tokens;
}

QString text(const QJsonObject& row, const char* key)
{
    // An absent key yields an empty string, so callers can fall back with isEmpty() the same way
    // as for an empty value.
    return row.contains(QLatin1String(key)) ? JsonRead::textForm(row.value(QLatin1String(key))) : QString();
}

// "package_name", else "id" (or the other way round), as text.
QString firstOf(const QJsonObject& row, const char* first, const char* second)
{
    const QString value = text(row, first);
    return value.isEmpty() ? text(row, second) : value;
}

// Sleeps on the app clock, so tests decide when the wait is over.
QCoro::Task<> delayOnAppClock(qint64 ms)
{
    Async::Completer<bool> done;
    Clock::instance().startTimer(ms, [done]() mutable { done.complete(true); });
    co_await done.future();
}

// Rows lacking a trimmed package name (package_name, else id) or display name (display_name, else
// alias) are dropped, and launch_activity is kept only when non-empty. E.g. a row with id "a.app"
// and only an alias "Mail" uploads as package_name "a.app", display_name "Mail".
QJsonArray uploadRowsFor(const QList<InstalledAppRow>& rows)
{
    QList<QJsonObject> upload;
    for (const InstalledAppRow& row : rows) {
        const QString packageName = firstOf(row, "package_name", "id").trimmed();
        const QString displayName = firstOf(row, "display_name", "alias").trimmed();
        if (packageName.isEmpty() || displayName.isEmpty()) continue;
        QJsonObject item{{QStringLiteral("package_name"), packageName}, {QStringLiteral("display_name"), displayName}};
        if (row.contains(QStringLiteral("launch_activity"))) {
            const QString activity = text(row, "launch_activity").trimmed();
            if (!activity.isEmpty()) item.insert(QStringLiteral("launch_activity"), activity);
        }
        upload << item;
    }
    // Sorting by package name lets the same set of apps hash the same whatever order the scan
    // returned them in; the stable sort keeps duplicates of one package in scan order.
    std::stable_sort(upload.begin(), upload.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value(QStringLiteral("package_name")).toString() < b.value(QStringLiteral("package_name")).toString();
    });
    QJsonArray array;
    for (const QJsonObject& item : upload) array.append(item);
    return array;
}

// The hash and time feed the freshness check in uploadApps; the pending copy is removed because
// its content has now been sent.
QCoro::Task<> storeUploadSuccess(QString hash)
{
    PreferenceStore* store = co_await AppPreferences::instance();
    store->set(Prefs::installedAppsSyncHash, hash);
    store->set(Prefs::installedAppsSyncAtMs, Clock::instance().nowMs());
    store->remove(Prefs::pendingInstalledAppsSyncJson);
}

QCoro::Task<> saveAppsOnDisk(QJsonArray apps)
{
    const qint64 now = Clock::instance().nowMs();
    PreferenceStore* store = co_await AppPreferences::instance();
    // loadPersistedInstalledAppsCache reads back the "apps" array of this object.
    store->set(Prefs::installedAppsCacheJson,
        JsonRead::compact(QJsonObject{{QStringLiteral("saved_at_ms"), now}, {QStringLiteral("apps"), apps}}));
    store->set(Prefs::installedAppsCacheAtMs, now);
}

// Runs the delayed rescan started by scheduleInstalledAppsCacheRefresh. An empty rescan changes
// nothing, because adoptScannedApps ignores empty rows, and errors are only logged.
QCoro::Task<> refreshCacheInBackground(OstrelApiInternal api)
{
    try {
        const QList<InstalledAppRow> rows = co_await SystemController::refreshInstalledAppsCache();
        co_await api.adoptScannedApps(rows, OstrelApiInternal::AppsUpload::InBackground);
    } catch (...) {
        AppLog::debug(QStringLiteral("Installed apps not refreshed: ") + AppLog::errorText(std::current_exception()));
    }
    // Reached after success and failure alike; while the flag is set,
    // scheduleInstalledAppsCacheRefresh does nothing.
    apiState().cacheRefreshInFlight = false;
}

QCoro::Task<QJsonArray> requestApps(OstrelApiInternal api, QString baseUrl)
{
    // One attempt against the base URL that requestWithReachableBaseUrl passes in.
    const ApiResponse response = co_await api.sendWithDeviceHeaders(baseUrl, "GET", QStringLiteral("/apps"));
    co_return OstrelApiInternal::decodedListResponse(response, QStringLiteral("Failed to load apps"));
}

// Unless forced, the upload is skipped when its hash equals the last success and that success is
// fresh. On failure the payload is saved as the pending upload with queued_at_ms, replacing any
// earlier one. An apps_sync_failed event is then tracked and the original error is rethrown to the
// caller.
QCoro::Task<> uploadApps(OstrelApiInternal api, QList<InstalledAppRow> rows, bool force)
{
    const QJsonArray upload = uploadRowsFor(rows);
    if (upload.isEmpty()) co_return;
    const QString hash = OstrelApiInternal::stablePayloadHash(upload);
    PreferenceStore* store = co_await AppPreferences::instance();
    if (!force && store->value(Prefs::installedAppsSyncHash) == hash
        && OstrelApiInternal::isSyncFresh(store->get(Prefs::installedAppsSyncAtMs), kUploadFreshMs))
        co_return;
    // The error is captured and handled after the try, because co_await is not allowed inside a
    // catch handler.
    std::exception_ptr failure;
    try {
        co_await api.syncInstalledAppsPayload(upload);
        co_await storeUploadSuccess(hash);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    const QJsonObject pending{
        {QStringLiteral("apps"), upload}, {QStringLiteral("queued_at_ms"), Clock::instance().nowMs()}};
    store = co_await AppPreferences::instance();
    store->set(Prefs::pendingInstalledAppsSyncJson, JsonRead::compact(pending));
    QVariantMap properties;
    // This is the scanned row count, which can exceed the uploaded count because rows without
    // names are dropped.
    properties.insert(QStringLiteral("reported_count"), rows.size());
    properties.insert(QStringLiteral("error"), ApiErrors::textForm(failure));
    co_await api.trackProductEvent(QStringLiteral("apps_sync_failed"), QStringLiteral("all_apps"), properties);
    std::rethrow_exception(failure);
}

QCoro::Task<> uploadAppsInBackground(OstrelApiInternal api, QList<InstalledAppRow> rows)
{
    try {
        // Every exception is swallowed here, since this task runs detached.
        co_await api.syncInstalledApps(rows);
    } catch (...) {
        // A failed upload stays pending for the sync cycle (uploadApps keeps it): nothing is lost.
    }
}

QCoro::Task<> postAppsPayload(OstrelApiInternal api, QJsonObject body, QString baseUrl)
{
    // One POST attempt with the sync timeout. The reply is checked by requireSuccessfulResponse
    // with the given message.
    const ApiResponse response
        = co_await api.sendWithDeviceHeaders(baseUrl, "POST", QStringLiteral("/apps/sync"), body, appsSyncTimeoutMs);
    OstrelApiInternal::requireSuccessfulResponse(response, QStringLiteral("Failed to sync installed apps"));
}

// The platform's rows; a failing scan counts as none, so the cached listing stands.
QCoro::Task<QList<InstalledAppRow>> scannedOrNone(bool rescan)
{
    QList<InstalledAppRow> rows;
    try {
        // With rescan the platform scans afresh; otherwise its snapshot is taken.
        if (rescan)
            rows = co_await SystemController::refreshInstalledAppsCache();
        else
            rows = co_await SystemController::getInstalledAppsSnapshot();
    } catch (...) {
        AppLog::debug(QStringLiteral("Installed apps scan failed: ") + AppLog::errorText(std::current_exception()));
        rows.clear();
    }
    co_return rows;
}

} // namespace

// ---- Cache ----------------------------------------------------------------------------------------------

QList<InstalledAppRow> OstrelApiInternal::cachedApps()
{
    // The raw cache, with no hidden or favourite state merged in.
    return apiState().appsCache;
}

void OstrelApiInternal::cacheApps(const QList<InstalledAppRow>& rows)
{
    // An empty list clears the cache, the launcher's copy and the disk copy alike.
    apiState().appsCache = rows;
    if (auto& update = LauncherRuntimeBridge::instance().updateInstalledApps) update(rows);
    QJsonArray saved;
    for (qsizetype i = 0; i < rows.size() && i < kDiskCacheRows; ++i) saved.append(rows[i]);
    // The disk write runs detached, so it may finish after this returns.
    Async::runDetached(saveAppsOnDisk(saved));
}

QList<InstalledAppRow> OstrelApiInternal::loadPersistedInstalledAppsCache(const QString& text)
{
    QList<InstalledAppRow> rows;
    // Blank text, unparseable text and non-object entries give no rows. E.g. "[{\"id\":\"a\"}, 3]"
    // parses as a bare array and yields one row.
    if (text.trimmed().isEmpty()) return rows;
    QJsonArray array;
    if (const auto object = JsonRead::parseObject(text))
        array = object->value(QStringLiteral("apps")).toArray();
    else if (const auto list = JsonRead::parseArray(text))
        array = *list;
    for (const QJsonValue& value : array)
        if (value.isObject()) rows << value.toObject();
    return rows;
}

void OstrelApiInternal::scheduleInstalledAppsCacheRefresh() const
{
    OstrelApiState& s = apiState();
    // Coalesces refresh requests: while a refresh runs or the timer is pending, further calls
    // return at once.
    if (s.cacheRefreshInFlight || s.cacheRefreshTimer.isActive()) return;
    // The timer callback gets its own copy of the API object, since it runs after this call has
    // returned.
    const OstrelApiInternal api(*this);
    s.cacheRefreshTimer.start(kCacheRefreshDelayMs, [api]() {
        apiState().cacheRefreshInFlight = true;
        Async::runDetached(refreshCacheInBackground(api));
    });
}

QCoro::Task<> OstrelApiInternal::adoptScannedApps(QList<InstalledAppRow> rows, AppsUpload upload) const
{
    // Empty scans are ignored, so they never wipe the cache.
    if (rows.isEmpty()) co_return;
    const OstrelApiInternal api(*this);
    // Bypass defaults are seeded and stored before the rows are cached and sent to the launcher.
    co_await seedTimerBypassDefaults(rows);
    cacheApps(rows);
    // A forced upload is awaited, so its errors reach the caller. This path starts no
    // usage-session sync; refreshAppsNow starts one itself.
    if (upload == AppsUpload::ForcedNow) {
        co_await api.syncInstalledApps(rows, true);
        co_return;
    }
    api.syncInstalledAppsInBackground(rows);
    api.syncAppUsageSessionsInBackground();
}

// Applies the local hidden and favourite sets to rows that have an id. Rows without an id keep
// their own flags. E.g. such a row with hidden true and is_favourite true comes out hidden, not
// favourite, and is still listed.
QList<InstalledAppRow> OstrelApiInternal::withLocalFavouriteState(const QList<InstalledAppRow>& rows) const
{
    const OstrelApiState& s = apiState();
    const QSet<QString> hidden(s.hidden.cbegin(), s.hidden.cend());
    QList<InstalledAppRow> merged;
    for (const InstalledAppRow& row : rows) {
        const bool hasId = row.contains(QStringLiteral("id"));
        const QString id = hasId ? JsonRead::textForm(row.value(QStringLiteral("id"))) : QString();
        // Locally hidden ids are left out of the result entirely.
        if (hasId && hidden.contains(id)) continue;
        InstalledAppRow copy = row;
        if (hasId) {
            copy.insert(QStringLiteral("hidden"), false);
            copy.insert(QStringLiteral("is_favourite"), s.favourites.contains(id));
        } else {
            // Only a JSON true counts; "true" or 1 read as false.
            const bool hidden = row.value(QStringLiteral("hidden")) == QJsonValue(true);
            copy.insert(QStringLiteral("hidden"), hidden);
            copy.insert(QStringLiteral("is_favourite"),
                row.value(QStringLiteral("is_favourite")) == QJsonValue(true) && !hidden);
        }
        merged << copy;
    }
    return merged;
}

// ---- Listings -------------------------------------------------------------------------------------------

QCoro::Task<QList<InstalledAppRow>> OstrelApi::installedAppsSnapshot(bool forceRefresh) const
{
    // Without forceRefresh the order is memory cache, then disk cache, then a snapshot scan; with
    // it, a fresh scan only. Unlike apps(), the rows come back without favourite or hidden state.
    // A scan that fails or finds nothing returns the current cache, which may be empty.
    const OstrelApiInternal api(*this);
    // Local state must be loaded before anything below reads apiState().
    co_await OstrelApiInternal::ensureLocalStateLoaded();
    api.syncPendingOfflineWorkInBackground(true);
    api.syncDeviceContextInBackground();
    OstrelApiState& s = apiState();
    if (!forceRefresh) {
        if (!s.appsCache.isEmpty()) {
            api.scheduleInstalledAppsCacheRefresh();
            api.syncAppUsageSessionsInBackground();
            // A copy: co_return of a non-const lvalue moves from it, which would empty the cache.
            co_return QList<InstalledAppRow>(s.appsCache);
        }
        PreferenceStore* store = co_await AppPreferences::instance();
        if (const auto disk
            = OstrelApiInternal::loadPersistedInstalledAppsCache(store->value(Prefs::installedAppsCacheJson));
            !disk.isEmpty()) {
            // Disk rows are cached to memory and the launcher first; the scheduled rescan can then
            // replace them.
            OstrelApiInternal::cacheApps(disk);
            api.scheduleInstalledAppsCacheRefresh();
            api.syncAppUsageSessionsInBackground();
            co_return disk;
        }
    }
    try {
        QList<InstalledAppRow> rows;
        if (forceRefresh)
            rows = co_await SystemController::refreshInstalledAppsCache();
        else
            rows = co_await SystemController::getInstalledAppsSnapshot();
        if (!rows.isEmpty()) {
            co_await api.adoptScannedApps(rows, OstrelApiInternal::AppsUpload::InBackground);
            co_return rows;
        }
    } catch (...) {
        AppLog::debug(QStringLiteral("Installed apps scan failed, the cached listing stands: ")
            + AppLog::errorText(std::current_exception()));
    }
    co_return QList<InstalledAppRow>(s.appsCache);
}

QCoro::Task<QList<InstalledAppRow>> OstrelApi::refreshAppsNow() const
{
    // Rescans now and awaits a forced upload. An empty scan clears the cache everywhere and
    // returns no rows. If the scan or the upload throws, the cached listing is served through
    // apps(true).
    const OstrelApiInternal api(*this);
    co_await OstrelApiInternal::ensureLocalStateLoaded();
    api.syncPendingOfflineWorkInBackground(true);
    api.syncDeviceContextInBackground();
    try {
        const QList<InstalledAppRow> rows = co_await SystemController::refreshInstalledAppsCache();
        if (rows.isEmpty()) {
            OstrelApiInternal::cacheApps({});
            co_return {};
        }
        co_await api.adoptScannedApps(rows, OstrelApiInternal::AppsUpload::ForcedNow);
        api.syncAppUsageSessionsInBackground();
        co_return api.withLocalFavouriteState(rows);
    } catch (...) {
        AppLog::debug(QStringLiteral("Installed apps refresh failed, the cached listing stands: ")
            + AppLog::errorText(std::current_exception()));
    }
    // Reached only when the try threw, since each path inside returns. It sits here because a
    // catch handler cannot contain co_await.
    co_return co_await api.apps(true);
}

QCoro::Task<QList<InstalledAppRow>> OstrelApi::apps(bool preferCachedAndroid) const
{
    // With preferCachedAndroid and a non-empty memory cache, the cache is returned at once with
    // only a usage-session sync. Otherwise the disk cache is tried (when preferring cache), then a
    // scan. Only when the scan is empty and nothing is cached does the backend listing fill in,
    // and a second scan is the last resort.
    const OstrelApiInternal api(*this);
    co_await OstrelApiInternal::ensureLocalStateLoaded();
    api.syncPendingOfflineWorkInBackground(true);
    api.syncDeviceContextInBackground();
    OstrelApiState& s = apiState();
    if (!(preferCachedAndroid && !s.appsCache.isEmpty())) {
        if (preferCachedAndroid) {
            PreferenceStore* store = co_await AppPreferences::instance();
            if (const auto disk
                = OstrelApiInternal::loadPersistedInstalledAppsCache(store->value(Prefs::installedAppsCacheJson));
                !disk.isEmpty()) {
                OstrelApiInternal::cacheApps(disk);
                api.scheduleInstalledAppsCacheRefresh();
                api.syncAppUsageSessionsInBackground();
                co_return api.withLocalFavouriteState(s.appsCache);
            }
        }
        // Without preferCachedAndroid this is a fresh rescan; with it, the platform snapshot.
        const QList<InstalledAppRow> rows = co_await scannedOrNone(!preferCachedAndroid);
        if (!rows.isEmpty()) {
            co_await api.adoptScannedApps(rows, OstrelApiInternal::AppsUpload::InBackground);
            co_return api.withLocalFavouriteState(rows);
        }
        // The scan gave nothing; the backend is asked only when no listing is cached either.
        if (s.appsCache.isEmpty()) {
            std::optional<QList<InstalledAppRow>> remote;
            try {
                const auto request = Async::bind(requestApps, api);
                const QJsonArray list = co_await api.requestWithReachableBaseUrl<QJsonArray>(request);
                QList<InstalledAppRow> fetched;
                for (const QJsonValue& value : list) {
                    // At most kMaxRemoteAppRows object entries are kept; non-object entries are
                    // skipped without counting toward the limit.
                    if (fetched.size() >= kMaxRemoteAppRows) break;
                    if (value.isObject()) fetched << value.toObject();
                }
                remote = fetched;
            } catch (...) {
                AppLog::debug(QStringLiteral("Backend apps listing failed, the local scan stands in: ")
                    + AppLog::errorText(std::current_exception()));
            }
            // A successful listing is cached and returned even when empty; backend rows are never
            // uploaded back.
            if (remote) {
                if (!remote->isEmpty()) co_await OstrelApiInternal::seedTimerBypassDefaults(*remote);
                OstrelApiInternal::cacheApps(*remote);
                co_return api.withLocalFavouriteState(*remote);
            }
            // The backend failed: a snapshot scan is tried once more, and even an empty result
            // goes through cacheApps.
            const QList<InstalledAppRow> local = co_await scannedOrNone(false);
            if (local.isEmpty())
                OstrelApiInternal::cacheApps(local);
            else
                co_await api.adoptScannedApps(local, OstrelApiInternal::AppsUpload::InBackground);
            co_return api.withLocalFavouriteState(local);
        }
        // The cached listing is re-uploaded in the background; uploadApps skips it when the hash
        // is unchanged and recent.
        api.syncInstalledAppsInBackground(s.appsCache);
    }
    api.syncAppUsageSessionsInBackground();
    co_return api.withLocalFavouriteState(s.appsCache);
}

// ---- Upload ---------------------------------------------------------------------------------------------

QCoro::Task<> OstrelApiInternal::syncInstalledApps(QList<InstalledAppRow> rows, bool force) const
{
    // Empty rows start nothing. While an upload is in flight, the runner is given no task and is
    // awaited, so these rows and the force flag are not used.
    if (rows.isEmpty()) co_return;
    OstrelApiState& s = apiState();
    if (s.appsUpload.inFlight()) {
        co_await s.appsUpload.run(nullptr);
        co_return;
    }
    const auto upload = Async::bind(uploadApps, OstrelApiInternal(*this), rows, force);
    co_await s.appsUpload.run(upload);
}

void OstrelApiInternal::syncInstalledAppsInBackground(QList<InstalledAppRow> rows) const
{
    // Runs detached; errors end up as a pending upload, never with the caller.
    Async::runDetached(uploadAppsInBackground(OstrelApiInternal(*this), std::move(rows)));
}

// Posts the payload up to three times, each attempt through requestWithReachableBaseUrl.
// Device-auth errors are rethrown at once without retry. Other errors wait 500 ms after the first
// attempt and 1,100 ms after the second, each plus 0–249 ms of jitter on the app clock. After the
// last attempt, a BackendRequestError carries the last error's text.
QCoro::Task<> OstrelApiInternal::syncInstalledAppsPayload(QJsonArray uploadRows, QString preferredBaseUrl) const
{
    const OstrelApiInternal api(baseUrls());
    const QJsonObject body{{QStringLiteral("apps"), uploadRows}};
    std::exception_ptr lastError;
    for (int attempt = 1; attempt <= kUploadAttempts; ++attempt) {
        try {
            const auto request = Async::bind(postAppsPayload, api, body);
            co_await api.requestWithReachableBaseUrl<void>(request, preferredBaseUrl);
            co_return;
        } catch (const DeviceAuthException&) {
            throw;
        } catch (...) {
            lastError = std::current_exception();
        }
        if (attempt < kUploadAttempts) {
            const int backoffMs = attempt == 1 ? 500 : 1'100;
            co_await delayOnAppClock(backoffMs + QRandomGenerator::global()->bounded(250));
        }
    }
    throw BackendRequestError(QStringLiteral("Failed to sync installed apps after %1 attempts. Last error: %2")
                                  .arg(kUploadAttempts)
                                  .arg(ApiErrors::textForm(lastError)));
}

QCoro::Task<> OstrelApiInternal::flushPendingInstalledApps(QString preferredBaseUrl) const
{
    PreferenceStore* store = co_await AppPreferences::instance();
    // A missing or unparseable entry counts as no stored apps.
    const auto pending = JsonRead::parseObject(store->value(Prefs::pendingInstalledAppsSyncJson));
    QJsonArray apps;
    const QJsonArray stored = pending ? pending->value(QStringLiteral("apps")).toArray() : QJsonArray();
    for (const QJsonValue& value : stored)
        if (value.isObject()) apps.append(value);
    // Nothing usable is pending, so the key is deleted.
    if (apps.isEmpty()) {
        store->remove(Prefs::pendingInstalledAppsSyncJson);
        co_return;
    }
    try {
        co_await syncInstalledAppsPayload(apps, preferredBaseUrl);
        // Storing the success also removes the pending entry; a failure only logs and keeps it for
        // the next flush.
        co_await storeUploadSuccess(stablePayloadHash(apps));
    } catch (...) {
        AppLog::debug(QStringLiteral("Installed apps stay pending: ") + AppLog::errorText(std::current_exception()));
    }
}

// ---- Timer-bypass defaults ------------------------------------------------------------------------------

bool OstrelApiInternal::shouldBypassTimerForApp(
    const QString& packageName, const QString& name, const QString& category)
{
    // With neither a package nor a name the app is never bypassed, even in category food.
    if (packageName.isEmpty() && name.isEmpty()) return false;
    if (category == QLatin1String("food")) return true;
    const QString lowered = name.toLower();
    // Only the name is matched against the tokens; the package name takes part only in the
    // emptiness check.
    for (const QString& token : bypassNameTokens())
        if (lowered.contains(token)) return true;
    return false;
}

// Adds each app that shouldBypassTimerForApp picks to the bypass list, keyed by id, else package
// name, and records it as seeded. A key already in the seeded list is skipped even if it is no
// longer in the bypass list. Both lists are stored sorted, and the seeded flag is set on every
// call with rows.
QCoro::Task<> OstrelApiInternal::seedTimerBypassDefaults(QList<InstalledAppRow> rows)
{
    if (rows.isEmpty()) co_return;
    PreferenceStore* store = co_await AppPreferences::instance();
    QStringList bypass = store->value(Prefs::timerBypassAppIds);
    QStringList seeded = store->value(Prefs::timerBypassAutoSeededIds);
    const bool seededBefore = store->value(Prefs::timerBypassAutoSeeded);
    // Membership through sets: the rows can be a long listing from the backend.
    QSet<QString> inBypass(bypass.cbegin(), bypass.cend());
    QSet<QString> inSeeded(seeded.cbegin(), seeded.cend());
    auto addSeeded = [&](const QString& key) {
        if (inSeeded.contains(key)) return;
        inSeeded.insert(key);
        seeded << key;
    };

    // Devices seeded before the seeded list existed: what is in the bypass set counts as seeded.
    if (seeded.isEmpty() && seededBefore) {
        // E.g. the bypass list holds "com.x.mail" and a row has id "42" with package "com.x.mail":
        // the id misses, the lowercased package hits, and "com.x.mail" is recorded as seeded.
        for (const InstalledAppRow& row : rows) {
            const QString key = firstOf(row, "id", "package_name");
            const QString package = firstOf(row, "package_name", "id").toLower();
            if (inBypass.contains(key))
                addSeeded(key);
            else if (inBypass.contains(package))
                addSeeded(package);
        }
    }
    for (const InstalledAppRow& row : rows) {
        const QString package = firstOf(row, "package_name", "id").toLower();
        // Here the alias comes before the display name, the reverse of the upload rows.
        const QString name = firstOf(row, "alias", "display_name").toLower();
        const QString category = text(row, "category").toLower();
        if (!shouldBypassTimerForApp(package, name, category)) continue;
        const QString key = firstOf(row, "id", "package_name");
        // The key keeps its original case, unlike the lowercased package passed to the check
        // above.
        if (key.isEmpty() || inSeeded.contains(key)) continue;
        if (!inBypass.contains(key)) {
            inBypass.insert(key);
            bypass << key;
        }
        addSeeded(key);
    }
    // An empty bypass list is neither stored nor sent to the launcher; the seeded list and the
    // flag are written regardless.
    if (!bypass.isEmpty()) {
        bypass.sort();
        store->set(Prefs::timerBypassAppIds, bypass);
        if (auto& update = LauncherRuntimeBridge::instance().updateTimerBypassAppIds) update(bypass);
    }
    seeded.sort();
    store->set(Prefs::timerBypassAutoSeededIds, seeded);
    store->set(Prefs::timerBypassAutoSeeded, true);
}

} // namespace ostrel
