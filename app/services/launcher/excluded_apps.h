#pragma once

#include "services/platform/system_records.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace ostrel {

// One application left out of the usage totals, as the excluded-applications list shows it.
struct ExcludedAppRow {
    QString id;
    QString name;
    bool operator==(const ExcludedAppRow&) const = default;
};

// The one writer of the two exclusion preferences ("windows_usage_excluded_app_ids" and
// "windows_usage_excluded_app_names_json"), shared by the home screen and the excluded-applications
// list. Every change reads both keys afresh and writes them back without yielding in between, so two
// quick changes from anywhere in the program are both kept.
namespace ExcludedApps {

// The stored ids, each trimmed, blanks dropped; order and repeats kept.
QStringList readIds(const QStringList& stored);
// The stored names object; blank text, text that is not JSON or not an object give an empty object.
QJsonObject readNamesObject(const QString& storedJson);
// The names as texts: every value as trimmed text (null → "").
QHash<QString, QString> readNames(const QString& storedJson);

// The rows of the list: for each id in order, its installed name, else its stored name, else the id;
// sorted by lower-cased name.
QList<ExcludedAppRow> buildRows(
    const QStringList& ids, const QHash<QString, QString>& storedNames, const QList<InstalledAppRow>& installed);

// Reads both keys and the installed applications (through the facade) and builds the rows. A failing
// read or installed-application query fails the load.
QCoro::Task<QList<ExcludedAppRow>> loadRows();

// Tests: where the installed applications come from (empty restores the facade).
using InstalledAppsLoader = std::function<QCoro::Task<QList<InstalledAppRow>>()>;
void setInstalledAppsLoaderForTests(InstalledAppsLoader loader);

// Counts `id` again: removes every stored entry equal to it and its stored name; the rest stays as is.
QCoro::Task<> enable(QString id);
// Counts every application again: an empty list and "{}".
QCoro::Task<> enableAll();
// The home screen's change: adds (or removes) every id with `name` ("App" when empty) and writes the
// ids sorted ascending.
QCoro::Task<> setExcluded(QStringList ids, QString name, bool excluded);

} // namespace ExcludedApps

} // namespace ostrel
