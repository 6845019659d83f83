#include "services/stores/persona_tones.h"

#include "l10n/app_i18n.h"
#include "l10n/language_codes.h"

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
    if (app == QLatin1String("en")) return false;
    if (indiaLanguages().contains(app)) return true;
    // The locale's own subtags, not QLocale's nearest match: "de_IN" has no data of its own and would
    // read as Germany.
    const LocaleTag tag = LocaleTag::parse(deviceLocaleName);
    return tag.region == QLatin1String("IN") || indiaLanguages().contains(tag.language);
}

bool isIndiaProfile()
{
    // The platform's own locale tag keeps its region even where Qt has no data for the pair.
    return isIndiaProfileFor(AppI18n::languageCode().value(),
        preferredSystemLanguage(QLocale::system().uiLanguages(), QLocale::system().name()));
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
    const QString key = known.contains(tone) ? tone : QStringLiteral("coach");
    return AppI18n::t(QStringLiteral("persona_tone_") + key);
}

} // namespace ostrel::PersonaTones
