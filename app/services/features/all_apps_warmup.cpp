/*
 * Loads the launcher's app rows, recent app ids and timer-bypass ids once and keeps them in one
 * process-wide cache. loadAllAppsWarmStateShared returns the cached state or joins a single shared
 * fetch, and caches the result only on success. preloadAllAppsScreen starts that load in the
 * background. The fetch takes the runtime bridge's own snapshot when it has visible rows.
 * Otherwise it reads the installed-apps snapshot and stored preferences, and prunes the recent ids
 * down to installed apps.
 */
#include "services/features/all_apps_warmup.h"

#include "core/app_preferences.h"
#include "core/async.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "services/launcher/launcher_runtime_bridge.h"
#include "services/ostrel_api.h"
#include "services/system_controller.h"

#include <optional>

namespace ostrel {

namespace {

// At most this many recent ids survive pruning.
constexpr int kMaxRecent = 8;

struct WarmupState {
    std::optional<AllAppsWarmState> cached;
    Async::SingleFlight<AllAppsWarmState> load;
};

WarmupState& warmup()
{
    static WarmupState s;
    return s;
}

QCoro::Task<AllAppsWarmState> fetchAllAppsWarmState()
{
    LauncherRuntimeBridge& runtime = LauncherRuntimeBridge::instance();
    // Each bridge hook is optional and is checked before it is called.
    if (runtime.ensureReady) co_await runtime.ensureReady();
    const QStringList runtimeRecent = runtime.recentAppIds ? runtime.recentAppIds() : QStringList();
    const QStringList runtimeBypass = runtime.timerBypassAppIds ? runtime.timerBypassAppIds() : QStringList();
    const QList<InstalledAppRow> visible
        = runtime.visibleAppsSnapshot ? runtime.visibleAppsSnapshot() : QList<InstalledAppRow>();
    AllAppsWarmState state;
    // When the runtime has visible rows, its lists are used as they are, with no pruning and no
    // store writes.
    if (!visible.isEmpty()) {
        state.rows = visible;
        state.recentAppIds = runtimeRecent;
        state.timerBypassAppIds = QSet<QString>(runtimeBypass.begin(), runtimeBypass.end());
        co_return state;
    }

    const QList<InstalledAppRow> rows = co_await OstrelApi().installedAppsSnapshot();
    PreferenceStore* store = co_await AppPreferences::instance();
    // A stored list is used only when the runtime's list is empty.
    const QStringList recent = runtimeRecent.isEmpty() ? store->value(Prefs::recentAppIds) : runtimeRecent;
    const QStringList bypass = runtimeBypass.isEmpty() ? store->value(Prefs::timerBypassAppIds) : runtimeBypass;
    // The bypass list is pushed to the system controller without waiting for it to finish.
    Async::runDetached(SystemController::setTimerBypassAppIds(bypass));

    QSet<QString> installed;
    // Both the id and the package name count as installed, so a recent entry that matches either
    // one survives.
    for (const InstalledAppRow& row : rows) {
        const QString id = JsonRead::textForm(row.value(QStringLiteral("id"))).trimmed();
        const QString package = JsonRead::textForm(row.value(QStringLiteral("package_name"))).trimmed();
        if (!id.isEmpty()) installed.insert(id);
        if (!package.isEmpty()) installed.insert(package);
    }
    QStringList kept;
    for (const QString& id : recent)
        if (installed.contains(id) && kept.size() < kMaxRecent) kept << id;
    // Writes back only when pruning shortened the list. For example, ten recent ids, all
    // installed, are cut to eight, so the list is stored and passed to the runtime.
    if (kept.size() != recent.size()) {
        store->set(Prefs::recentAppIds, kept);
        if (runtime.updateRecentAppIds) runtime.updateRecentAppIds(kept);
    }
    state.rows = rows;
    state.recentAppIds = kept;
    state.timerBypassAppIds = QSet<QString>(bypass.begin(), bypass.end());
    co_return state;
}

QCoro::Task<AllAppsWarmState> fetchAndCache()
{
    AllAppsWarmState state = co_await fetchAllAppsWarmState();
    // Only a fetch that completes reaches this assignment, so a failure caches nothing.
    warmup().cached = state;
    co_return state;
}

QCoro::Task<> preload()
{
    try {
        co_await AllAppsWarmup::loadAllAppsWarmStateShared();
    } catch (...) {
        // A failed warm-up leaves nothing cached; the next preload tries again.
    }
}

} // namespace

namespace AllAppsWarmup {

void preloadAllAppsScreen()
{
    if (warmup().cached || warmup().load.inFlight()) return;
    Async::runDetached(preload());
}

QCoro::Task<AllAppsWarmState> loadAllAppsWarmStateShared()
{
    if (warmup().cached) co_return *warmup().cached;
    co_return co_await warmup().load.run(&fetchAndCache);
}

bool hasCachedState()
{
    return warmup().cached.has_value();
}

void resetForTests()
{
    warmup().cached.reset();
    // Replaces the single-flight, so a pending load is no longer joined.
    warmup().load = {};
}

QString allAppsScreenAppId(const InstalledAppRow& row)
{
    // A present "id" wins even when it is an empty string; "package_name" is read only when "id"
    // is absent or null.
    for (const char* key : {"id", "package_name"}) {
        const QJsonValue value = row.value(QLatin1String(key));
        if (!value.isUndefined() && !value.isNull()) return JsonRead::textForm(value);
    }
    return {};
}

QString launchCoordinatorAppId(const InstalledAppRow& row)
{
    return allAppsScreenAppId(row).trimmed();
}

} // namespace AllAppsWarmup

} // namespace ostrel
