/*
 * Keeps the applications left out of usage totals in two preferences: an id list and a JSON object
 * of display names keyed by id. The readers clean up what is stored by trimming ids and names.
 * buildRows merges the result with installed-application names for display. Each writer fetches
 * the store, reads both keys, edits them in memory and writes both through writeBoth with no await
 * after the fetch, so concurrent changes cannot interleave. A test loader held in a function-local
 * static can replace the source of installed applications.
 */
#include "services/launcher/excluded_apps.h"

#include "core/app_preferences.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "services/system_controller.h"

#include <QJsonDocument>
#include <algorithm>

namespace ostrel::ExcludedApps {

namespace {
QString trimmedText(const QJsonValue& value)
{
    return JsonRead::textForm(value).trimmed();
}

ExcludedApps::InstalledAppsLoader& installedLoader()
{
    // Empty by default; while it is empty, loadRows uses the system controller's snapshot.
    static ExcludedApps::InstalledAppsLoader loader;
    return loader;
}

void writeBoth(PreferenceStore* store, const QStringList& ids, const QJsonObject& names)
{
    // Every writer goes through here, so both keys change in the same synchronous step.
    store->set(Prefs::windowsUsageExcludedAppIds, ids);
    store->set(Prefs::windowsUsageExcludedAppNamesJson, JsonRead::compact(names));
}
} // namespace

QStringList readIds(const QStringList& stored)
{
    QStringList ids;
    for (const QString& entry : stored) {
        const QString id = entry.trimmed();
        if (!id.isEmpty()) ids << id;
    }
    return ids;
}

QJsonObject readNamesObject(const QString& storedJson)
{
    // Blank text returns before parsing is tried; text that does not parse as an object also gives
    // an empty object.
    if (storedJson.trimmed().isEmpty()) return {};
    return JsonRead::parseObject(storedJson).value_or(QJsonObject());
}

QHash<QString, QString> readNames(const QString& storedJson)
{
    QHash<QString, QString> names;
    const QJsonObject object = readNamesObject(storedJson);
    for (auto it = object.begin(); it != object.end(); ++it) names.insert(it.key(), trimmedText(it.value()));
    return names;
}

QList<ExcludedAppRow> buildRows(
    const QStringList& ids, const QHash<QString, QString>& storedNames, const QList<InstalledAppRow>& installed)
{
    QHash<QString, QString> installedNames;
    for (const InstalledAppRow& row : installed) {
        QString key = trimmedText(row.value(QStringLiteral("id")));
        // The installed id falls back to package_name and the name to alias; rows missing either
        // are skipped, and a later row with the same key replaces an earlier one.
        if (key.isEmpty()) key = trimmedText(row.value(QStringLiteral("package_name")));
        QString name = trimmedText(row.value(QStringLiteral("display_name")));
        if (name.isEmpty()) name = trimmedText(row.value(QStringLiteral("alias")));
        if (key.isEmpty() || name.isEmpty()) continue;
        installedNames.insert(key, name);
    }
    QList<ExcludedAppRow> rows;
    rows.reserve(ids.size());
    for (const QString& id : ids) {
        // The installed name comes first, so a renamed application shows its current name; the
        // stored name covers applications no longer installed, and the id is the last resort.
        QString name = installedNames.value(id);
        if (name.isEmpty()) name = storedNames.value(id);
        if (name.isEmpty()) name = id;
        rows.append({id, name});
    }
    // Lower-casing makes the order case-insensitive; the stable sort keeps id order for equal
    // names such as "Mail" and "mail".
    std::stable_sort(rows.begin(), rows.end(),
        [](const ExcludedAppRow& a, const ExcludedAppRow& b) { return a.name.toLower() < b.name.toLower(); });
    return rows;
}

QCoro::Task<QList<ExcludedAppRow>> loadRows()
{
    PreferenceStore* store = co_await AppPreferences::instance();
    const QStringList ids = readIds(store->value(Prefs::windowsUsageExcludedAppIds));
    const QHash<QString, QString> names = readNames(store->value(Prefs::windowsUsageExcludedAppNamesJson));
    QList<InstalledAppRow> installed;
    // The loader is copied before the await, so replacing it during a load does not affect this
    // call.
    if (InstalledAppsLoader loader = installedLoader()) {
        installed = co_await loader();
    } else {
        installed = co_await SystemController::getInstalledAppsSnapshot();
    }
    co_return buildRows(ids, names, installed);
}

void setInstalledAppsLoaderForTests(InstalledAppsLoader loader)
{
    installedLoader() = std::move(loader);
}

QCoro::Task<> enable(QString id)
{
    PreferenceStore* store = co_await AppPreferences::instance();
    // From here to the last write nothing yields, so no other change can come in between.
    // Ids are compared trimmed, as the rows show them: a stored " app " is the row "app".
    const QString target = id.trimmed();
    QStringList kept;
    const QStringList stored = store->value(Prefs::windowsUsageExcludedAppIds);
    for (const QString& entry : stored)
        if (!entry.trimmed().isEmpty() && entry.trimmed() != target) kept << entry;
    QJsonObject names = readNamesObject(store->value(Prefs::windowsUsageExcludedAppNamesJson));
    const QStringList keys = names.keys();
    // The loop runs over a copy of the keys because entries are removed from names inside it.
    for (const QString& key : keys)
        if (key.trimmed() == target) names.remove(key);
    writeBoth(store, kept, names);
}

QCoro::Task<> enableAll()
{
    PreferenceStore* store = co_await AppPreferences::instance();
    writeBoth(store, {}, QJsonObject());
}

QCoro::Task<> setExcluded(QStringList ids, QString name, bool excluded)
{
    PreferenceStore* store = co_await AppPreferences::instance();
    QStringList all = readIds(store->value(Prefs::windowsUsageExcludedAppIds));
    QJsonObject names = readNamesObject(store->value(Prefs::windowsUsageExcludedAppNamesJson));
    name = name.trimmed();
    for (const QString& id : ids) {
        // Removing before re-appending means excluding an id twice leaves one entry, and the
        // stored name becomes the latest one given.
        all.removeAll(id);
        names.remove(id);
        if (excluded) {
            all << id;
            names.insert(id, name.isEmpty() ? QStringLiteral("App") : name);
        }
    }
    all.removeDuplicates();
    // Sorted ascending by id, so the stored order does not follow insertion order.
    std::sort(all.begin(), all.end());
    writeBoth(store, all, names);
}

} // namespace ostrel::ExcludedApps
