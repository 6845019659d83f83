#pragma once

#include <QString>
#include <optional>

#include <QStringList>

namespace ostrel {

// The system's preferred language: the language subtag of its locale, deprecated codes replaced, lower-cased.
QString normalizedSystemLanguage(const QString& localeName);
// The saved code when supported exactly as saved, else the system's when supported, else "en".
QString resolveAppLanguage(const std::optional<QString>& saved, const QString& systemLanguage);
// The first of the system's preferred display languages (QLocale::uiLanguages()), or the locale's name
// (which follows the regional format) when it lists none.
QString preferredSystemLanguage(const QStringList& uiLanguages, const QString& localeName);

} // namespace ostrel
