/*
 * Reads an application's identifier from a backend row by trying two keys in turn; the first one
 * that is present and not null wins. AllAppsScreenState keeps the result as it is, while both
 * AppLaunchCoordinator readings trim it.
 */
#include "services/stores/app_row_ids.h"

#include "core/json_read.h"

namespace ostrel {

namespace {
QString firstPresent(const QJsonObject& row, const QString& first, const QString& second)
{
    for (const QString& key : {first, second}) {
        const QJsonValue value = row.value(key);
        // A present empty string still ends the search, so the second key is not tried.
        if (!value.isUndefined() && !value.isNull()) return JsonRead::textForm(value);
    }
    return {};
}
} // namespace

QString AllAppsScreenState::appId(const QJsonObject& row)
{
    return firstPresent(row, QStringLiteral("id"), QStringLiteral("package_name"));
}

QString AppLaunchCoordinator::appId(const QJsonObject& row)
{
    return firstPresent(row, QStringLiteral("id"), QStringLiteral("package_name")).trimmed();
}

QString AppLaunchCoordinator::packageForApp(const QJsonObject& row)
{
    return firstPresent(row, QStringLiteral("package_name"), QStringLiteral("id")).trimmed();
}

} // namespace ostrel
