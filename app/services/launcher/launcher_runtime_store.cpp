/*
 * Keeps the launcher's state as one snapshot, held by a notifier and replaced whole on every
 * change. Hydration reads each mirrored preference through the lenient decoders into one Changes
 * value. Each update method fills one group of fields instead, and both paths publish through
 * setSnapshot, which first drops the cached visible-app list. Icons are kept in m_iconCache under
 * the package, or the app id when there is no package. They are decoded from a row's inline base64
 * or fetched in the background. A fetched icon schedules one delayed iconRevision bump, so a burst
 * of arrivals redraws listeners once.
 */
#include "services/launcher/launcher_runtime_store.h"

#include "core/app_preferences.h"
#include "core/async.h"
#include "core/json_read.h"
#include "core/perf_trace.h"
#include "core/preference_store.h"
#include "services/stores/app_row_ids.h"
#include "services/system_controller.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <cmath>
#include <memory>

namespace ostrel {

namespace {
// The delay before publishing a new iconRevision. Icons that arrive while this delay is pending
// share its single publish.
constexpr qint64 kIconRevisionDelayMs = 120;

// Held in a unique_ptr so resetForTests can destroy the store and instance() can create a fresh
// one.
std::unique_ptr<LauncherRuntimeStore>& storage()
{
    static std::unique_ptr<LauncherRuntimeStore> store;
    return store;
}

// Absent, blank or malformed text all give no document, which lets each decoder fall back to its
// empty value.
std::optional<QJsonDocument> parseJson(const std::optional<QString>& text)
{
    if (!text || text->trimmed().isEmpty()) return std::nullopt;
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) return std::nullopt;
    return doc;
}

// JSON numbers arrive as doubles; whole values keep their exact integer, others are truncated.
qint64 truncatedInt(const QJsonValue& value)
{
    return JsonRead::statsInt(value);
}

// Keeps only the object elements; numbers, strings, arrays and nulls are dropped. For example,
// [{...}, 3, {...}] gives two rows.
QList<QJsonObject> objectElements(const QJsonArray& array)
{
    QList<QJsonObject> out;
    out.reserve(array.size());
    for (const QJsonValue& v : array)
        if (v.isObject()) out << v.toObject();
    return out;
}
} // namespace

// Starts from a copy of this snapshot and overwrites only the fields whose Changes entry holds a
// value. An entry holding an empty set or false still overwrites.
LauncherRuntimeSnapshot LauncherRuntimeSnapshot::copyWith(const Changes& c) const
{
    LauncherRuntimeSnapshot s = *this;
    if (c.initialized) s.initialized = *c.initialized;
    if (c.installedApps) s.installedApps = *c.installedApps;
    if (c.favouriteIds) s.favouriteIds = *c.favouriteIds;
    if (c.hiddenAppIds) s.hiddenAppIds = *c.hiddenAppIds;
    if (c.recentAppIds) s.recentAppIds = *c.recentAppIds;
    if (c.timerBypassAppIds) s.timerBypassAppIds = *c.timerBypassAppIds;
    if (c.timerDefaults) s.timerDefaults = *c.timerDefaults;
    if (c.timerPromptNextAt) s.timerPromptNextAt = *c.timerPromptNextAt;
    if (c.timerHistory) s.timerHistory = *c.timerHistory;
    if (c.connectedAccessRules) s.connectedAccessRules = *c.connectedAccessRules;
    if (c.connectedAccessGlobal) s.connectedAccessGlobal = *c.connectedAccessGlobal;
    if (c.connectedAccessManaged) s.connectedAccessManaged = *c.connectedAccessManaged;
    if (c.appDisplayMode) s.appDisplayMode = *c.appDisplayMode;
    if (c.iconRevision) s.iconRevision = *c.iconRevision;
    return s;
}

// Created on first use, and again after resetForTests has cleared the slot.
LauncherRuntimeStore& LauncherRuntimeStore::instance()
{
    auto& store = storage();
    if (!store) store.reset(new LauncherRuntimeStore());
    return *store;
}

void LauncherRuntimeStore::resetForTests()
{
    storage().reset();
}

QCoro::Task<> LauncherRuntimeStore::initialize()
{
    // Wrapped in a std::function, the form that m_hydration.run takes.
    std::function<QCoro::Task<>()> hydrate = [this]() { return hydrateFromPrefs(); };
    co_await m_hydration.run(hydrate);
}

QCoro::Task<> LauncherRuntimeStore::ensureReady()
{
    // In the code shown, only hydrateInto sets initialized. A store that has already hydrated
    // therefore returns here without awaiting anything.
    if (snapshot().initialized) co_return;
    co_await initialize();
}

QCoro::Task<> LauncherRuntimeStore::refreshInstalledAppsIfDirty()
{
    co_await SystemController::isInstalledAppsCacheDirty();
}

QCoro::Task<> LauncherRuntimeStore::hydrateFromPrefs()
{
    // Binds the store pointer to the static hydrateInto so that PerfTrace can time the whole run
    // under one label.
    const auto hydrate = Async::bind(hydrateInto, this);
    co_await PerfTrace::timeAsync(QStringLiteral("runtime.hydrateFromPrefs"), hydrate);
}

QCoro::Task<> LauncherRuntimeStore::hydrateInto(LauncherRuntimeStore* store)
{
    // The only await in the body; every preference read after it is synchronous.
    PreferenceStore* prefs = co_await AppPreferences::instance();
    LauncherRuntimeSnapshot::Changes changes;
    // Set in the same Changes as the data, so ensureReady sees initialized only once the decoded
    // values are published.
    changes.initialized = true;
    changes.installedApps = readInstalledAppsCache(prefs->get(Prefs::installedAppsCacheJson));
    changes.favouriteIds = cleanStringSet(prefs->value(Prefs::localFavouriteIds));
    changes.hiddenAppIds = cleanStringSet(prefs->value(Prefs::hiddenAppIds));
    // Recent ids keep their stored order and duplicates; unlike the other id lists, they are not
    // trimmed or made into a set.
    changes.recentAppIds = prefs->value(Prefs::recentAppIds);
    changes.timerBypassAppIds = cleanStringSet(prefs->value(Prefs::timerBypassAppIds));
    changes.timerDefaults = decodeIntMap(prefs->get(Prefs::appTimerDefaultsJson));
    changes.timerPromptNextAt = decodeIntMap(prefs->get(Prefs::appTimerPromptNextAtJson));
    changes.timerHistory = decodeHistoryMap(prefs->get(Prefs::appTimerHistoryJson));
    changes.connectedAccessRules = decodeJsonList(prefs->get(Prefs::connectedAccessPolicyAppsJson));
    changes.connectedAccessGlobal = decodeJsonMap(prefs->get(Prefs::connectedAccessPolicyGlobalJson));
    changes.connectedAccessManaged = prefs->value(Prefs::connectedAccessManaged);
    changes.appDisplayMode = normalizeAppDisplayMode(prefs->get(Prefs::appDisplayMode));
    // Applied to the snapshot as it stands after the await. iconRevision, the only field not in
    // changes, keeps its current value.
    store->setSnapshot(store->snapshot().copyWith(changes));
}

QList<InstalledAppRow> LauncherRuntimeStore::readInstalledAppsCache(const std::optional<QString>& text)
{
    const auto doc = parseJson(text);
    if (!doc) return {};
    // Accepts either an object whose "apps" holds the rows or a bare array. A missing or non-array
    // "apps" gives an empty array, and so no rows.
    if (doc->isObject()) return objectElements(doc->object().value(QStringLiteral("apps")).toArray());
    if (doc->isArray()) return objectElements(doc->array());
    return {};
}

QString LauncherRuntimeStore::normalizeAppDisplayMode(const std::optional<QString>& mode)
{
    // No stored value gives the default tile mode, while any unrecognised value, even a blank one,
    // gives text. For example, " Grayscale " becomes "grayscale" and "list" becomes "text".
    if (!mode) return QStringLiteral("tile");
    const QString m = mode->trimmed().toLower();
    if (m == QLatin1String("tile") || m == QLatin1String("grayscale")) return m;
    return QStringLiteral("text");
}

QMap<QString, qint64> LauncherRuntimeStore::decodeIntMap(const std::optional<QString>& text)
{
    const auto doc = parseJson(text);
    if (!doc || !doc->isObject()) return {};
    QMap<QString, qint64> out;
    const QJsonObject object = doc->object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue value = it.value();
        // A null drops only its own key, unlike a value of any other non-number kind.
        if (value.isNull()) continue;
        // One value of another kind means the map was not written by us: trust none of it.
        if (!value.isDouble()) return {};
        const QString key = it.key().trimmed();
        // Keys are trimmed and blank ones dropped. When two keys trim to the same text, the one
        // later in the object's key order wins.
        if (!key.isEmpty()) out.insert(key, truncatedInt(value));
    }
    return out;
}

QMap<QString, QList<qint64>> LauncherRuntimeStore::decodeHistoryMap(const std::optional<QString>& text)
{
    const auto doc = parseJson(text);
    if (!doc || !doc->isObject()) return {};
    QMap<QString, QList<qint64>> out;
    const QJsonObject object = doc->object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key().trimmed();
        // Unlike decodeIntMap, a bad entry skips only its own key, and non-number elements are
        // dropped from the array. For example, {"x":[30,"a",45.9]} gives x → [30, 45].
        if (key.isEmpty() || !it.value().isArray()) continue;
        QList<qint64> minutes;
        for (const QJsonValue& v : it.value().toArray())
            if (v.isDouble()) minutes << truncatedInt(v);
        out.insert(key, minutes);
    }
    return out;
}

QJsonObject LauncherRuntimeStore::decodeJsonMap(const std::optional<QString>& text)
{
    const auto doc = parseJson(text);
    // Anything but a top-level JSON object, including an array, yields an empty object.
    return doc && doc->isObject() ? doc->object() : QJsonObject();
}

QList<QJsonObject> LauncherRuntimeStore::decodeJsonList(const std::optional<QString>& text)
{
    const auto doc = parseJson(text);
    // Reads only a top-level array, and keeps only its object elements.
    return doc && doc->isArray() ? objectElements(doc->array()) : QList<QJsonObject>();
}

// Trims each id, drops blanks and merges duplicates, so " a", "a" and "" give {"a"}.
QSet<QString> LauncherRuntimeStore::cleanStringSet(const QStringList& values)
{
    QSet<QString> out;
    for (const QString& v : values) {
        const QString t = v.trimmed();
        if (!t.isEmpty()) out.insert(t);
    }
    return out;
}

void LauncherRuntimeStore::setSnapshot(LauncherRuntimeSnapshot next)
{
    // Cleared before publishing, so a listener that calls visibleAppsSnapshot from the change
    // signal rebuilds the list from the new snapshot.
    m_visibleApps.reset();
    m_notifier.setValue(std::move(next));
}

void LauncherRuntimeStore::updateAppState(const QStringList& favouriteIds, const QStringList& hiddenIds)
{
    // Both sets are replaced together and cleaned the same way as at hydration.
    setSnapshot(
        snapshot().copyWith({.favouriteIds = cleanStringSet(favouriteIds), .hiddenAppIds = cleanStringSet(hiddenIds)}));
}

void LauncherRuntimeStore::updateInstalledApps(const QJsonArray& apps)
{
    // Non-object array elements are dropped, as they are when reading the cached preference.
    setSnapshot(snapshot().copyWith({.installedApps = objectElements(apps)}));
}

void LauncherRuntimeStore::updateInstalledApps(const QList<InstalledAppRow>& apps)
{
    setSnapshot(snapshot().copyWith({.installedApps = apps}));
}

void LauncherRuntimeStore::updateRecentAppIds(const QStringList& ids)
{
    // Stored exactly as given, with no trimming or deduplication.
    setSnapshot(snapshot().copyWith({.recentAppIds = ids}));
}

void LauncherRuntimeStore::updateTimerBypassAppIds(const QStringList& ids)
{
    setSnapshot(snapshot().copyWith({.timerBypassAppIds = cleanStringSet(ids)}));
}

void LauncherRuntimeStore::updateTimerDefaults(const QMap<QString, qint64>& defaults)
{
    setSnapshot(snapshot().copyWith({.timerDefaults = defaults}));
}

void LauncherRuntimeStore::updateTimerPromptNextAt(const QMap<QString, qint64>& nextAt)
{
    setSnapshot(snapshot().copyWith({.timerPromptNextAt = nextAt}));
}

void LauncherRuntimeStore::updateTimerHistory(const QMap<QString, QList<qint64>>& history)
{
    setSnapshot(snapshot().copyWith({.timerHistory = history}));
}

void LauncherRuntimeStore::updateConnectedAccess(
    const QJsonObject& global, bool managed, const QList<QJsonObject>& rules)
{
    setSnapshot(snapshot().copyWith(
        {.connectedAccessRules = rules, .connectedAccessGlobal = global, .connectedAccessManaged = managed}));
}

void LauncherRuntimeStore::updateAppDisplayMode(const QString& mode)
{
    // Normalised as at hydration, so an unrecognised mode publishes "text".
    setSnapshot(snapshot().copyWith({.appDisplayMode = normalizeAppDisplayMode(mode)}));
}

QList<InstalledAppRow> LauncherRuntimeStore::visibleAppsSnapshot() const
{
    // Built once per published snapshot: screens ask on every build.
    if (m_visibleApps) return *m_visibleApps;
    const LauncherRuntimeSnapshot& s = snapshot();
    QList<InstalledAppRow> out;
    out.reserve(s.installedApps.size());
    for (const InstalledAppRow& row : s.installedApps) {
        const QString id = AppLaunchCoordinator::appId(row);
        // Hidden ids are matched against AppLaunchCoordinator::appId. A row with an empty id is
        // never hidden and never a favourite.
        if (!id.isEmpty() && s.hiddenAppIds.contains(id)) continue;
        InstalledAppRow copy = row;
        // The flags go on a copy, so the rows in the snapshot stay unchanged. "hidden" is always
        // false because hidden rows never reach this list.
        copy.insert(QStringLiteral("hidden"), false);
        copy.insert(QStringLiteral("is_favourite"), !id.isEmpty() && s.favouriteIds.contains(id));
        out << copy;
    }
    // m_visibleApps is mutable so this const reader can fill the cache; setSnapshot clears it.
    m_visibleApps = out;
    return out;
}

std::optional<QByteArray> LauncherRuntimeStore::iconBytesForApp(const QJsonObject& row)
{
    // The package is preferred as the cache key, then the app id. A row with neither gets no icon
    // and nothing is cached.
    const QString package = AppLaunchCoordinator::packageForApp(row);
    const QString key = package.isEmpty() ? AppLaunchCoordinator::appId(row) : package;
    if (key.isEmpty()) return std::nullopt;
    if (auto it = m_iconCache.constFind(key); it != m_iconCache.constEnd()) return *it;

    const QString inlineIcon = JsonRead::textForm(row.value(QStringLiteral("icon_base64"))).trimmed();
    if (!inlineIcon.isEmpty()) {
        // Decoding aborts on any bad character. A malformed or empty inline icon is cached as no
        // icon, and no platform fetch is made for it.
        const auto decoded
            = QByteArray::fromBase64Encoding(inlineIcon.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        const bool usable = decoded && !decoded.decoded.isEmpty();
        m_iconCache.insert(key, usable ? std::optional<QByteArray>(decoded.decoded) : std::nullopt);
        return m_iconCache.value(key);
    }
    // Only rows with a package can be fetched. The load fills the cache later, so this call still
    // answers no icon.
    if (!package.isEmpty()) Async::runDetached(loadIconForPackage(package));
    return std::nullopt;
}

QCoro::Task<> LauncherRuntimeStore::loadIconForPackage(QString package)
{
    const QString key = package.trimmed();
    // Prevents duplicate fetches: a key that is already cached, or one whose load is in progress,
    // returns without work.
    if (key.isEmpty() || m_iconCache.contains(key) || m_iconLoading.contains(key)) co_return;
    // Marked before the first await, so a second call made while this one is suspended sees the
    // mark.
    m_iconLoading.insert(key);
    std::optional<QByteArray> bytes;
    try {
        auto fetch = [key]() { return SystemController::getInstalledAppIcon(key); };
        const QString label = QStringLiteral("runtime.loadIcon.native");
        const std::optional<QString> base64 = co_await PerfTrace::timeAsync(label, fetch);
        if (base64 && !base64->trimmed().isEmpty()) {
            bytes = PerfTrace::timeSync(QStringLiteral("runtime.loadIcon.decode"), [&]() -> std::optional<QByteArray> {
                const auto decoded = QByteArray::fromBase64Encoding(
                    base64->trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
                return decoded.decoded;
            });
        }
    } catch (...) {
        AppLog::debug(QStringLiteral("Application icon not read: ") + AppLog::errorText(std::current_exception()));
        // Any failure, whether in the fetch or the decode, ends as no icon.
        bytes.reset();
    }
    // Cached even when empty, so a failed package is not fetched again. The loading mark is
    // cleared only after the cache holds the result.
    m_iconCache.insert(key, bytes);
    m_iconLoading.remove(key);
    // Only real bytes trigger a republish; a failure changes nothing that listeners draw.
    if (bytes) scheduleIconRevisionPublish();
}

void LauncherRuntimeStore::scheduleIconRevisionPublish()
{
    // While a publish is pending, later arrivals join it. For example, ten icons landing within
    // 120 ms raise iconRevision by one.
    if (m_iconRevisionTimer.isActive()) return;
    m_iconRevisionTimer.start(kIconRevisionDelayMs, [this]() {
        PerfTrace::timeSync(QStringLiteral("runtime.loadIcon.publishRevision"),
            [this]() { setSnapshot(snapshot().copyWith({.iconRevision = snapshot().iconRevision + 1})); });
    });
}

} // namespace ostrel
