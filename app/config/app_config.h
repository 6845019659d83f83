#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace ostrel {

// Build-time configuration. Values come from CMake cache variables (OSTREL_API_BASE_URLS …).
class AppConfig {
public:
    // The backend base URLs in failover order: the build-time list, then the default, no duplicates.
    static QStringList buildApiBaseUrls();
    static QStringList buildApiBaseUrlsFrom(const QString& commaSeparated, const QString& defaultBaseUrl);

    static QString windowsStoreListingUrl();
    static QString androidPlayStoreListingUrl();
    static bool isSupportedAdVariant(const QString& variant);

    static QString defaultApiBaseUrl();

    // Tests point the client at loopback servers; nullopt restores the built-in list.
    static void setApiBaseUrlsForTests(std::optional<QStringList> urls);
};

} // namespace ostrel
