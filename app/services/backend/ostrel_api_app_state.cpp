/*
 * Keeps the launcher's favourite and hidden application ids, and the UI preferences, in step
 * across local preferences, the shared apiState and the backend. A local toggle changes apiState,
 * bumps a generation counter, stores a dirty pending snapshot and starts a background sync. A
 * flush PUTs the pending snapshot and applies the reply only if the generation did not move in the
 * meantime. Hydration GETs the backend's copy when no local change is pending; on the first run,
 * local ids and an empty backend send the local state up instead. Every snapshot passes a
 * normalizer that trims, dedupes and bounds ids, or limits preferences to known choices.
 */
#include "core/app_preferences.h"
#include "core/json_read.h"
#include "core/launcher_job_scheduler.h"
#include "core/preference_store.h"
#include "services/launcher/launcher_runtime_bridge.h"
#include "services/backend/ostrel_api_internal.h"

#include <QRegularExpression>
#include <QSet>

namespace ostrel {

namespace {

// Favourites are capped at seven: normalization keeps the first seven, and toggleFavourite drops
// the oldest to make room.
constexpr int kMaxFavourites = 7;
// Hidden ids kept from any snapshot (a reply, the pending text): far more than the applications one
// computer has, and a bound on what a reply can make the program store and carry around.
constexpr qsizetype kMaxHiddenIds = 2'000;
// Minimum gap after a successful app-state hydration. The time is only recorded on success, so a
// failed or skipped hydration may run again at once.
constexpr qint64 kAppStateHydrationSpacingMs = 15'000;

// Keys of the snapshot object, which is also the body sent to and read from /apps/state.
const QString kFavouriteIds = QStringLiteral("favourite_ids");
const QString kHiddenIds = QStringLiteral("hidden_ids");

// Linear in the list: a reply can hold any number of ids.
// The trimmed, non-empty ids in order, each once; `seenOut` receives the set of them (replies can
// hold tens of thousands: each id is hashed once).
QStringList normalizedIdList(const QJsonValue& value, QSet<QString>* seenOut = nullptr)
{
    QStringList ids;
    QSet<QString> seen;
    const QJsonArray items = value.toArray();
    ids.reserve(items.size());
    seen.reserve(items.size());
    for (const QJsonValue& item : items) {
        const QString id = JsonRead::textForm(item).trimmed();
        if (id.isEmpty()) continue;
        const qsizetype before = seen.size();
        seen.insert(id);
        // The set grows only for a new id, so ids keeps first occurrences: [" a", "b", "a", ""]
        // gives ["a", "b"].
        if (seen.size() != before) ids << id;
    }
    // Holds every distinct id, including any that a caller later cuts off the list.
    if (seenOut) *seenOut = std::move(seen);
    return ids;
}

QJsonObject snapshotOf(const QStringList& favourites, const QStringList& hidden)
{
    return {{kFavouriteIds, QJsonArray::fromStringList(favourites)}, {kHiddenIds, QJsonArray::fromStringList(hidden)}};
}

bool isEmptySnapshot(const QJsonObject& snapshot)
{
    // A missing or non-array key counts as an empty list.
    return snapshot.value(kFavouriteIds).toArray().isEmpty() && snapshot.value(kHiddenIds).toArray().isEmpty();
}

QString normalizeChoice(const QJsonValue& value, const QStringList& allowed, const QString& fallback)
{
    // Only strings are considered, and case and surrounding spaces are ignored: " Dark " gives
    // "dark", while 1 or "blue" for theme_mode gives the fallback.
    if (!value.isString()) return fallback;
    const QString text = value.toString().trimmed().toLower();
    return allowed.contains(text) ? text : fallback;
}

QJsonObject appStateSnapshotFromPending(const QString& text)
{
    // Stored pending text wins. When it is missing or not a JSON object, the in-memory lists stand
    // in and are normalized the same way.
    if (const auto stored = JsonRead::parseObject(text)) return OstrelApiInternal::normalizeAppStateSnapshot(*stored);
    const OstrelApiState& s = apiState();
    return OstrelApiInternal::normalizeAppStateSnapshot(snapshotOf(s.favourites, s.hidden));
}

} // namespace

// ---- Application state ----------------------------------------------------------------------------------

QStringList OstrelApi::favouriteIds()
{
    // The in-memory lists as they are; nothing is loaded or awaited here.
    return apiState().favourites;
}

QStringList OstrelApi::hiddenIds()
{
    return apiState().hidden;
}

QJsonObject OstrelApiInternal::normalizeAppStateSnapshot(const QJsonObject& snapshot)
{
    // Every hidden id counts against the favourites, also those past the bound.
    QSet<QString> hiddenSet;
    QStringList hidden = normalizedIdList(snapshot.value(kHiddenIds), &hiddenSet);
    // Cut to the first 2,000 distinct ids in snapshot order.
    if (hidden.size() > kMaxHiddenIds) hidden.resize(kMaxHiddenIds);
    QStringList favourites;
    QSet<QString> seen;
    const QJsonArray favouriteItems = snapshot.value(kFavouriteIds).toArray();
    seen.reserve(favouriteItems.size());
    for (const QJsonValue& item : favouriteItems) {
        // The cap counts kept favourites, not items read: with eight items where the second is
        // hidden, items 1 and 3 to 8 are kept.
        if (favourites.size() >= kMaxFavourites) break;
        const QString id = JsonRead::textForm(item).trimmed();
        if (id.isEmpty()) continue;
        const qsizetype before = seen.size();
        seen.insert(id);
        // A repeat is skipped even when its first copy was rejected as hidden.
        if (seen.size() != before && !hiddenSet.contains(id)) favourites << id;
    }
    return snapshotOf(favourites, hidden);
}

QCoro::Task<> OstrelApiInternal::persistLocalState(bool dirty, std::optional<QJsonObject> snapshotOverride)
{
    OstrelApiState& s = apiState();
    PreferenceStore* store = co_await AppPreferences::instance();
    // The plain lists are stored whether the state is dirty or clean.
    store->set(Prefs::localFavouriteIds, s.favourites);
    store->set(Prefs::hiddenAppIds, s.hidden);
    // The override lets a caller store exactly the normalized snapshot it has just applied;
    // without it, the current lists are normalized here.
    const QJsonObject snapshot
        = snapshotOverride.value_or(normalizeAppStateSnapshot(snapshotOf(s.favourites, s.hidden)));
    // When dirty, the snapshot is kept as pending text for the next flush. When clean, any pending
    // text is dropped so that a stale one cannot be sent later.
    if (dirty)
        store->set(Prefs::pendingAppStateJson, JsonRead::compact(snapshot));
    else
        store->remove(Prefs::pendingAppStateJson);
    store->set(Prefs::appStateDirty, dirty);
    s.appStateDirty = dirty;
    // The launcher runtime gets the new lists only when it has registered a callback.
    if (auto& update = LauncherRuntimeBridge::instance().updateAppState) update(s.favourites, s.hidden);
}

QCoro::Task<> OstrelApi::toggleHidden(QString appId) const
{
    const OstrelApiInternal api(*this);
    co_await OstrelApiInternal::ensureLocalStateLoaded();
    OstrelApiState& s = apiState();
    // removeOne fails only when the id is not hidden, so the same call hides or unhides.
    if (!s.hidden.removeOne(appId)) s.hidden << appId;
    // The bump lets a flush or hydration already in flight see that its reply is stale.
    ++s.appStateGeneration;
    co_await OstrelApiInternal::persistLocalState(true);
    // Not awaited here: the toggle completes once the local state is stored.
    api.syncPendingOfflineWorkInBackground(false);
}

QCoro::Task<std::optional<QString>> OstrelApi::toggleFavourite(QString appId) const
{
    const OstrelApiInternal api(*this);
    co_await OstrelApiInternal::ensureLocalStateLoaded();
    OstrelApiState& s = apiState();
    std::optional<QString> dropped;
    if (!s.favourites.removeOne(appId)) {
        // At seven favourites, adding one drops the oldest and returns it: with [a..g], toggling h
        // gives [b..h] and returns a.
        if (s.favourites.size() >= kMaxFavourites) dropped = s.favourites.takeFirst();
        s.favourites << appId;
    }
    // Runs whether the id was added or removed, so a favourite never stays hidden.
    s.hidden.removeOne(appId);
    ++s.appStateGeneration;
    co_await OstrelApiInternal::persistLocalState(true);
    api.syncPendingOfflineWorkInBackground(false);
    co_return dropped;
}

QCoro::Task<> OstrelApiInternal::applyLocalAppStateSnapshot(QJsonObject snapshot)
{
    // The normalized form goes into memory and storage alike, and is stored as clean.
    const QJsonObject normal = normalizeAppStateSnapshot(snapshot);
    OstrelApiState& s = apiState();
    s.favourites = JsonRead::strings(normal, kFavouriteIds);
    s.hidden = JsonRead::strings(normal, kHiddenIds);
    co_await persistLocalState(false, normal);
}

namespace {

QCoro::Task<QJsonObject> putAppState(OstrelApiInternal api, QJsonObject sent, QString baseUrl)
{
    const ApiResponse response
        = co_await api.sendWithDeviceHeaders(baseUrl, "PUT", QStringLiteral("/apps/state"), sent);
    // An unsuccessful response is not decoded.
    OstrelApiInternal::requireSuccessfulResponse(response, QStringLiteral("Failed to sync app state"));
    // A body that is not a JSON object is taken to mean the backend holds what was sent.
    co_return OstrelApiInternal::decodedMap(response.bodyText()).value_or(sent);
}

QCoro::Task<std::optional<QJsonObject>> getAppState(OstrelApiInternal api, QString baseUrl)
{
    const ApiResponse response = co_await api.sendWithDeviceHeaders(baseUrl, "GET", QStringLiteral("/apps/state"));
    OstrelApiInternal::requireSuccessfulResponse(response, QStringLiteral("Failed to load app state"));
    // nullopt when the body is not an object, which hydration treats as nothing to apply.
    co_return OstrelApiInternal::decodedMap(response.bodyText());
}

// Takes the backend's application state unless a local change is pending; a first hydration with local
// favourites and an empty backend sends the local state up instead.
QCoro::Task<> hydrateAppState(OstrelApiInternal api)
{
    OstrelApiState& s = apiState();
    const qint64 now = Clock::instance().nowMs();
    // Within 15 s of the last successful hydration nothing is fetched: 10 s after it the call
    // returns at once, and 16 s after it the call proceeds.
    if (s.lastAppStateHydrationMs > 0 && now - s.lastAppStateHydrationMs < kAppStateHydrationSpacingMs) co_return;
    try {
        co_await OstrelApiInternal::ensureLocalStateLoaded();
        // A pending local change wins over the backend; the flush sends it instead.
        if (s.appStateDirty) co_return;
        // Taken before the request, so a toggle made during it can be detected.
        const quint64 generation = s.appStateGeneration;
        const auto request = Async::bind(getAppState, api);
        const std::optional<QJsonObject> remote
            = co_await api.requestWithReachableBaseUrl<std::optional<QJsonObject>>(request);
        // A local change during the GET makes the reply stale. It is dropped, and the hydration is
        // not recorded.
        if (!remote || s.appStateDirty || generation != s.appStateGeneration) co_return;
        PreferenceStore* store = co_await AppPreferences::instance();
        const QJsonObject local = OstrelApiInternal::normalizeAppStateSnapshot(snapshotOf(s.favourites, s.hidden));
        // On the first hydration only, local ids and an empty backend would be wiped out by
        // applying the remote state, so the local state is sent up instead.
        if (!store->value(Prefs::appStateRemoteInitialized) && !isEmptySnapshot(local)
            && isEmptySnapshot(OstrelApiInternal::normalizeAppStateSnapshot(*remote))) {
            const QJsonObject reply = co_await api.putAppStateSnapshot(local, QString());
            // Checked again because the PUT also took time.
            if (s.appStateDirty || generation != s.appStateGeneration) co_return;
            co_await OstrelApiInternal::applyLocalAppStateSnapshot(reply);
        } else {
            co_await OstrelApiInternal::applyLocalAppStateSnapshot(*remote);
        }
        // The store is fetched again after the awaits, before it is written.
        store = co_await AppPreferences::instance();
        store->set(Prefs::appStateRemoteInitialized, true);
        // Recorded only here, so every early return and every failure leaves the spacing
        // unchanged.
        s.lastAppStateHydrationMs = Clock::instance().nowMs();
    } catch (...) {
        // Failures are logged and swallowed, so the caller sees a completed hydration.
        AppLog::debug(QStringLiteral("App state not hydrated: ") + AppLog::errorText(std::current_exception()));
    }
}

} // namespace

QCoro::Task<QJsonObject> OstrelApiInternal::putAppStateSnapshot(QJsonObject snapshot, QString preferredBaseUrl) const
{
    const OstrelApiInternal api(*this);
    const auto request = Async::bind(putAppState, api, snapshot);
    // Hydration passes an empty preferredBaseUrl; a flush passes the one it was given.
    co_return co_await api.requestWithReachableBaseUrl<QJsonObject>(request, preferredBaseUrl);
}

QCoro::Task<> OstrelApiInternal::flushPendingAppState(QString preferredBaseUrl) const
{
    const OstrelApiInternal api(*this);
    // The dirty flag is only read after the local state is loaded.
    co_await ensureLocalStateLoaded();
    OstrelApiState& s = apiState();
    if (!s.appStateDirty) co_return;
    PreferenceStore* store = co_await AppPreferences::instance();
    // The pending text holds the snapshot stored by the last toggle; if it is unreadable, the live
    // lists are sent instead.
    const QJsonObject snapshot = appStateSnapshotFromPending(store->value(Prefs::pendingAppStateJson));
    const quint64 generation = s.appStateGeneration;
    QJsonObject reply;
    try {
        reply = co_await api.putAppStateSnapshot(snapshot, preferredBaseUrl);
    } catch (...) {
        AppLog::debug(QStringLiteral("App state stays pending: ") + AppLog::errorText(std::current_exception()));
        co_return;
    }
    // A change made while the PUT was on its way is newer than the reply: it stays dirty for the next cycle.
    if (generation == s.appStateGeneration) co_await applyLocalAppStateSnapshot(reply);
    (co_await AppPreferences::instance())->set(Prefs::appStateRemoteInitialized, true);
}

QCoro::Task<> OstrelApiInternal::hydrateAppStateFromBackendIfClean() const
{
    const auto hydrate = Async::bind(hydrateAppState, OstrelApiInternal(*this));
    co_await apiState().appStateHydration.run(hydrate);
}

// ---- UI preferences -------------------------------------------------------------------------------------

QString OstrelApiInternal::normalizeThemePreset(const QJsonValue& value)
{
    const QString fallback = QStringLiteral("mono");
    // Missing or null gives "mono". Other values are lower-cased and stripped of everything but
    // a-z, 0-9, "_" and "-", then cut to 64 characters: " Space Trial! " becomes "spacetrial", and
    // "!!!" falls back to "mono".
    if (value.isUndefined() || value.isNull()) return fallback;
    QString preset = JsonRead::textForm(value).trimmed().toLower();
    static const QRegularExpression disallowed(QStringLiteral("[^a-z0-9_-]"));
    preset.remove(disallowed);
    if (preset.isEmpty()) return fallback;
    return preset.left(64);
}

QJsonObject OstrelApiInternal::normalizeUiPreferencesSnapshot(const QJsonObject& snapshot)
{
    QJsonObject normal;
    normal.insert(QStringLiteral("theme_mode"),
        normalizeChoice(snapshot.value(QStringLiteral("theme_mode")), {QStringLiteral("light"), QStringLiteral("dark")},
            QStringLiteral("dark")));
    normal.insert(QStringLiteral("theme_preset"), normalizeThemePreset(snapshot.value(QStringLiteral("theme_preset"))));
    // Only a JSON true enables it; the string "true" or the number 1 gives false.
    normal.insert(QStringLiteral("theme_space_nebula_enabled"),
        snapshot.value(QStringLiteral("theme_space_nebula_enabled")) == QJsonValue(true));
    normal.insert(QStringLiteral("app_display_mode"),
        normalizeChoice(snapshot.value(QStringLiteral("app_display_mode")),
            {QStringLiteral("text"), QStringLiteral("tile"), QStringLiteral("grayscale")}, QStringLiteral("text")));
    normal.insert(QStringLiteral("persona_tone"),
        normalizeChoice(snapshot.value(QStringLiteral("persona_tone")),
            {QStringLiteral("coach"), QStringLiteral("warrior"), QStringLiteral("calm"), QStringLiteral("guru"),
                QStringLiteral("yodha"), QStringLiteral("sanyam")},
            QStringLiteral("coach")));
    const QJsonValue updated = snapshot.value(QStringLiteral("updated_at_ms"));
    normal.insert(
        QStringLiteral("updated_at_ms"), updated.isDouble() ? JsonRead::truncatedInt64(updated.toDouble()) : 0);
    return normal;
}

QCoro::Task<QJsonObject> OstrelApiInternal::currentLocalUiPreferencesSnapshotFromPrefs()
{
    PreferenceStore* store = co_await AppPreferences::instance();
    QJsonObject local;
    // The defaults for unset local values differ from the normalizer's fallbacks: a missing
    // theme_preset is "space_trial" here but "mono" there. No updated_at_ms is set, so the result
    // carries 0.
    local.insert(QStringLiteral("theme_mode"), store->get(Prefs::themeMode).value_or(QStringLiteral("dark")));
    local.insert(
        QStringLiteral("theme_preset"), store->get(Prefs::themePreset).value_or(QStringLiteral("space_trial")));
    local.insert(
        QStringLiteral("theme_space_nebula_enabled"), store->get(Prefs::themeSpaceNebulaEnabled).value_or(true));
    local.insert(
        QStringLiteral("app_display_mode"), store->get(Prefs::appDisplayMode).value_or(QStringLiteral("tile")));
    local.insert(QStringLiteral("persona_tone"), store->get(Prefs::personaTone).value_or(QStringLiteral("coach")));
    co_return normalizeUiPreferencesSnapshot(local);
}

QCoro::Task<> OstrelApiInternal::applyLocalUiPreferencesSnapshot(QJsonObject snapshot)
{
    const QJsonObject normal = normalizeUiPreferencesSnapshot(snapshot);
    PreferenceStore* store = co_await AppPreferences::instance();
    store->set(Prefs::themeMode, normal.value(QStringLiteral("theme_mode")).toString());
    store->set(Prefs::themePreset, normal.value(QStringLiteral("theme_preset")).toString());
    store->set(Prefs::themeSpaceNebulaEnabled, normal.value(QStringLiteral("theme_space_nebula_enabled")).toBool());
    store->set(Prefs::appDisplayMode, normal.value(QStringLiteral("app_display_mode")).toString());
    store->set(Prefs::personaTone, normal.value(QStringLiteral("persona_tone")).toString());
    // Applying means the state matches the backend, so the pending text and dirty flag are
    // cleared. There is no generation check here; callers make it.
    store->remove(Prefs::pendingUiPreferencesJson);
    store->set(Prefs::uiPreferencesDirty, false);
}

namespace {

QCoro::Task<QJsonObject> putUiPreferences(OstrelApiInternal api, QJsonObject normal, QString baseUrl)
{
    const ApiResponse response
        = co_await api.sendWithDeviceHeaders(baseUrl, "PUT", QStringLiteral("/apps/ui-preferences"), normal);
    OstrelApiInternal::requireSuccessfulResponse(response, QStringLiteral("Failed to sync UI preferences"));
    // A reply that is not an object is taken to be the sent snapshot.
    if (const auto reply = OstrelApiInternal::decodedMap(response.bodyText()))
        co_return OstrelApiInternal::normalizeUiPreferencesSnapshot(*reply);
    co_return normal;
}

QCoro::Task<QJsonObject> getUiPreferences(OstrelApiInternal api, QString baseUrl)
{
    const ApiResponse response
        = co_await api.sendWithDeviceHeaders(baseUrl, "GET", QStringLiteral("/apps/ui-preferences"));
    OstrelApiInternal::requireSuccessfulResponse(response, QStringLiteral("Failed to load UI preferences"));
    // A missing or non-object body normalizes to all fallbacks with updated_at_ms 0, so hydration
    // sends the local preferences up.
    co_return OstrelApiInternal::normalizeUiPreferencesSnapshot(
        OstrelApiInternal::decodedMap(response.bodyText()).value_or(QJsonObject()));
}

QCoro::Task<> syncOfflineWork(QStringList baseUrls)
{
    const OstrelApi api(baseUrls);
    co_await api.syncPendingOfflineWork(false);
}

QCoro::Task<> markUiPreferencesPending(QStringList baseUrls)
{
    const QJsonObject local = co_await OstrelApiInternal::currentLocalUiPreferencesSnapshotFromPrefs();
    PreferenceStore* store = co_await AppPreferences::instance();
    store->set(Prefs::pendingUiPreferencesJson, JsonRead::compact(local));
    store->set(Prefs::uiPreferencesDirty, true);
    // Each change schedules under the same job name with a 1,200 ms debounce, and the job runs the
    // whole offline sync.
    LauncherJobScheduler::instance().scheduleDebounced(
        QStringLiteral("api.ui_preferences_sync"), 1'200, Async::bind(syncOfflineWork, baseUrls));
}

// A first hydration: the backend's preferences when it has any, else the local ones sent up.
QCoro::Task<> hydrateUiPreferences(OstrelApiInternal api)
{
    OstrelApiState& s = apiState();
    try {
        PreferenceStore* store = co_await AppPreferences::instance();
        // Runs at most until the first success: once the backend is initialized, or while a local
        // change is pending, the backend is not read.
        if (store->value(Prefs::uiPreferencesDirty) || store->value(Prefs::uiPreferencesRemoteInitialized)) co_return;
        const quint64 generation = s.uiPreferencesGeneration;
        const QJsonObject remote = co_await api.fetchUiPreferencesSnapshot();
        // updated_at_ms below 1 means the backend holds nothing, so the local preferences are sent
        // up.
        if (JsonRead::integer(remote, QStringLiteral("updated_at_ms")) < 1) {
            const QJsonObject local = co_await OstrelApiInternal::currentLocalUiPreferencesSnapshotFromPrefs();
            const QJsonObject reply = co_await api.putUiPreferencesSnapshot(local, QString());
            // A preference changed during the requests makes the reply stale. It is not applied,
            // though initialization is still marked.
            if (generation == s.uiPreferencesGeneration)
                co_await OstrelApiInternal::applyLocalUiPreferencesSnapshot(reply);
        } else if (generation == s.uiPreferencesGeneration) {
            co_await OstrelApiInternal::applyLocalUiPreferencesSnapshot(remote);
        }
        store = co_await AppPreferences::instance();
        store->set(Prefs::uiPreferencesRemoteInitialized, true);
    } catch (...) {
        AppLog::debug(QStringLiteral("UI preferences not hydrated: ") + AppLog::errorText(std::current_exception()));
    }
}

} // namespace

QCoro::Task<QJsonObject> OstrelApiInternal::putUiPreferencesSnapshot(
    QJsonObject snapshot, QString preferredBaseUrl) const
{
    const OstrelApiInternal api(*this);
    // Normalized before sending, so only known choices and a cleaned preset reach the backend.
    const auto request = Async::bind(putUiPreferences, api, normalizeUiPreferencesSnapshot(snapshot));
    co_return co_await api.requestWithReachableBaseUrl<QJsonObject>(request, preferredBaseUrl);
}

QCoro::Task<QJsonObject> OstrelApiInternal::fetchUiPreferencesSnapshot() const
{
    const OstrelApiInternal api(*this);
    const auto request = Async::bind(getUiPreferences, api);
    co_return co_await api.requestWithReachableBaseUrl<QJsonObject>(request);
}

void OstrelApi::queueUiPreferencesSyncFromLocal() const
{
    // Bumped synchronously, before the detached work, so a flush or hydration already in flight
    // drops its reply.
    ++apiState().uiPreferencesGeneration;
    Async::runDetached(markUiPreferencesPending(baseUrls()));
}

QCoro::Task<> OstrelApiInternal::flushPendingUiPreferences(QString preferredBaseUrl) const
{
    const OstrelApiInternal api(*this);
    OstrelApiState& s = apiState();
    PreferenceStore* store = co_await AppPreferences::instance();
    // Unlike app state, the dirty flag is read from storage rather than memory.
    if (!store->value(Prefs::uiPreferencesDirty)) co_return;
    const auto pending = JsonRead::parseObject(store->value(Prefs::pendingUiPreferencesJson));
    QJsonObject snapshot;
    // Unreadable pending text falls back to the currently stored preferences.
    if (pending)
        snapshot = normalizeUiPreferencesSnapshot(*pending);
    else
        snapshot = co_await currentLocalUiPreferencesSnapshotFromPrefs();
    const quint64 generation = s.uiPreferencesGeneration;
    QJsonObject reply;
    try {
        reply = co_await api.putUiPreferencesSnapshot(snapshot, preferredBaseUrl);
    } catch (...) {
        AppLog::debug(QStringLiteral("UI preferences stay pending: ") + AppLog::errorText(std::current_exception()));
        co_return;
    }
    // A preference changed while the PUT was on its way is newer than the reply and stays dirty.
    if (generation == s.uiPreferencesGeneration) co_await applyLocalUiPreferencesSnapshot(reply);
    (co_await AppPreferences::instance())->set(Prefs::uiPreferencesRemoteInitialized, true);
}

QCoro::Task<> OstrelApiInternal::hydrateUiPreferencesFromBackendIfClean() const
{
    const auto hydrate = Async::bind(hydrateUiPreferences, OstrelApiInternal(*this));
    co_await apiState().uiPreferencesHydration.run(hydrate);
}

} // namespace ostrel
