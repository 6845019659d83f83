#pragma once

#include <QString>
#include <QStringList>

namespace ostrel {

// Every address the application opens to rate it, visit its maker or read its privacy policy, in one
// place: the store listings come from the build configuration, the rest are fixed.
namespace StoreAddresses {

// AppConfig's store listings, trimmed.
QString windowsStoreListing();
QString playStoreListing();
QString microsoftStoreSearch();
QString website();
QString privacyPolicy();

enum class StoreChoice { Microsoft, Play };

// The addresses a rating tries, best first: the chosen store's, then the other's, then the web site.
QStringList rateCandidates(StoreChoice choice, const QString& windowsListing, const QString& storeSearch,
    const QString& playListing, const QString& site);
QStringList rateCandidates(StoreChoice choice);

} // namespace StoreAddresses

} // namespace ostrel
