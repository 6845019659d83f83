/*
 * Resolves build-time settings into runtime values: an ordered, de-duplicated list of backend base
 * URLs, store listing addresses with fixed fallbacks, and the accepted ad variant names. Each
 * setting is compiled in as a preprocessor string that a build may define. While the process-wide
 * optional list set by setApiBaseUrlsForTests holds a value, it replaces the compiled list.
 */
#include "config/app_config.h"

#ifndef OSTREL_API_BASE_URLS
#define OSTREL_API_BASE_URLS ""
#endif
#ifndef OSTREL_DEFAULT_API_BASE_URL
#define OSTREL_DEFAULT_API_BASE_URL "https://api.ostrel.app"
#endif
#ifndef OSTREL_WINDOWS_STORE_URL
#define OSTREL_WINDOWS_STORE_URL ""
#endif
#ifndef OSTREL_ANDROID_STORE_ID
#define OSTREL_ANDROID_STORE_ID ""
#endif

namespace ostrel {

namespace {
const char* const kDefaultWindowsStoreUrl = "https://apps.microsoft.com/search?query=Ostrel";
const char* const kDefaultAndroidStoreId = "app.ostrel.android";
const char* const kAndroidStorePrefix = "https://play.google.com/store/apps/details?id=";

// A function-local static, so the override exists before its first use; nullopt means no override
// is in force.
std::optional<QStringList>& baseUrlsOverride()
{
    static std::optional<QStringList> urls;
    return urls;
}
} // namespace

QString AppConfig::defaultApiBaseUrl()
{
    return QString::fromUtf8(OSTREL_DEFAULT_API_BASE_URL);
}

void AppConfig::setApiBaseUrlsForTests(std::optional<QStringList> urls)
{
    baseUrlsOverride() = std::move(urls);
}

QStringList AppConfig::buildApiBaseUrls()
{
    if (baseUrlsOverride()) return *baseUrlsOverride();
    return buildApiBaseUrlsFrom(QString::fromUtf8(OSTREL_API_BASE_URLS), defaultApiBaseUrl());
}

// Each comma-separated entry is trimmed, and blank or repeated entries are dropped. The default is
// appended last, so it is the final fallback unless it was already listed earlier. Example: " a,
// ,b,a" with default "b" gives [a, b].
QStringList AppConfig::buildApiBaseUrlsFrom(const QString& commaSeparated, const QString& defaultBaseUrl)
{
    QStringList urls;
    const auto add = [&urls](const QString& raw) {
        const QString url = raw.trimmed();
        if (!url.isEmpty() && !urls.contains(url)) urls << url;
    };
    for (const QString& item : commaSeparated.split(QLatin1Char(','))) add(item);
    add(defaultBaseUrl);
    return urls;
}

QString AppConfig::windowsStoreListingUrl()
{
    const QString configured = QString::fromUtf8(OSTREL_WINDOWS_STORE_URL).trimmed();
    return configured.isEmpty() ? QString::fromUtf8(kDefaultWindowsStoreUrl) : configured;
}

QString AppConfig::androidPlayStoreListingUrl()
{
    QString id = QString::fromUtf8(OSTREL_ANDROID_STORE_ID).trimmed();
    if (id.isEmpty()) id = QString::fromUtf8(kDefaultAndroidStoreId);
    return QString::fromUtf8(kAndroidStorePrefix) + id;
}

bool AppConfig::isSupportedAdVariant(const QString& variant)
{
    return variant == QLatin1String("home_card") || variant == QLatin1String("discover_only");
}

} // namespace ostrel
