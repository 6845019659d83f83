#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace ostrel {

// The language and region subtags of a locale name as platforms report it ("de_DE", "zh-Hans-CN",
// "en_US.UTF-8@euro", "C"), with withdrawn codes replaced by their current ones (IANA subtag registry).
// The language is two or three lower-case letters, the region two upper-case letters or three digits;
// either is empty when the name has none.
struct LocaleTag {
    QString language;
    QString region;

    static LocaleTag parse(const QString& localeName);
};

// The system's preferred language: the language subtag of its locale (LocaleTag).
QString normalizedSystemLanguage(const QString& localeName);
// The saved code when supported exactly as saved, else the system's when supported, else "en".
QString resolveAppLanguage(const std::optional<QString>& saved, const QString& systemLanguage);
// The first of the system's preferred display languages (QLocale::uiLanguages()), or the locale's name
// (which follows the regional format) when it lists none.
QString preferredSystemLanguage(const QStringList& uiLanguages, const QString& localeName);

} // namespace ostrel
