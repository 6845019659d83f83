/*
 * Gathers the addresses the app opens: the store listings from AppConfig, trimmed again, and the
 * fixed site and search addresses. It also orders them into the list that a rating attempt tries.
 */
#include "config/store_addresses.h"

#include "config/app_config.h"

namespace ostrel::StoreAddresses {

QString windowsStoreListing()
{
    return AppConfig::windowsStoreListingUrl().trimmed();
}

QString playStoreListing()
{
    return AppConfig::androidPlayStoreListingUrl().trimmed();
}

QString microsoftStoreSearch()
{
    return QStringLiteral("https://apps.microsoft.com/search?query=Ostrel");
}

QString website()
{
    return QStringLiteral("https://ostrel.app");
}

QString privacyPolicy()
{
    return QStringLiteral("https://ostrel.app/privacy");
}

// Microsoft puts both Windows addresses ahead of the Play listing, and any other choice leads with
// Play. The web site is last in both orders.
QStringList rateCandidates(StoreChoice choice, const QString& windowsListing, const QString& storeSearch,
    const QString& playListing, const QString& site)
{
    if (choice == StoreChoice::Microsoft) return {windowsListing, storeSearch, playListing, site};
    return {playListing, windowsListing, storeSearch, site};
}

QStringList rateCandidates(StoreChoice choice)
{
    return rateCandidates(choice, windowsStoreListing(), microsoftStoreSearch(), playStoreListing(), website());
}

} // namespace ostrel::StoreAddresses
