/*
 * Decides whether the user gets the India persona set, checking the app language first and the
 * device locale second, and maps a stored tone to its translated label.
 */
#include "services/persona_tones.h"

#include "l10n/app_i18n.h"

#include <QLocale>

namespace ostrel::PersonaTones {

namespace {
const QStringList& indiaLanguages()
{
    static const QStringList codes{QStringLiteral("hi"), QStringLiteral("bn"), QStringLiteral("te"),
        QStringLiteral("mr"), QStringLiteral("ta"), QStringLiteral("ur"), QStringLiteral("gu"), QStringLiteral("kn"),
        QStringLiteral("ml"), QStringLiteral("pa"), QStringLiteral("or"), QStringLiteral("as")};
    return codes;
}
} // namespace

bool isIndiaProfileFor(const QString& appLanguage, const QString& deviceLocaleName)
{
    const QString app = appLanguage.toLower();
    // An app language of exactly "en" always gives the default set, whatever the device locale
    // says.
    if (app == QLatin1String("en")) return false;
    if (indiaLanguages().contains(app)) return true;
    // QLocale maps deprecated codes (e.g. "iw", "in") to their current ones, as the platform reports them.
    const QLocale device(deviceLocaleName);
    // An empty or unparseable locale name yields the C locale, which counts as not India.
    if (device.language() == QLocale::C) return false;
    // Territory wins over language, so "en_IN" counts as India even though "en" is not in the
    // list.
    if (QLocale::territoryToCode(device.territory()).toUpper() == QLatin1String("IN")) return true;
    return indiaLanguages().contains(QLocale::languageToCode(device.language(), QLocale::ISO639Part1).toLower());
}

bool isIndiaProfile()
{
    return isIndiaProfileFor(AppI18n::languageCode().value(), QLocale::system().name());
}

QStringList personaOptionsFor(bool india)
{
    if (india) return {QStringLiteral("guru"), QStringLiteral("yodha"), QStringLiteral("sanyam")};
    return {QStringLiteral("coach"), QStringLiteral("warrior"), QStringLiteral("calm")};
}

QStringList personaOptionsForProfile()
{
    return personaOptionsFor(isIndiaProfile());
}

QString personaLabel(const QString& tone)
{
    static const QStringList known{QStringLiteral("guru"), QStringLiteral("yodha"), QStringLiteral("sanyam"),
        QStringLiteral("warrior"), QStringLiteral("calm")};
    // Any unknown or empty tone falls back to "coach", so the translation key is always one of six
    // known keys.
    const QString key = known.contains(tone) ? tone : QStringLiteral("coach");
    return AppI18n::t(QStringLiteral("persona_tone_") + key);
}

} // namespace ostrel::PersonaTones
