#include "services/stores/persona_tones.h"

#include "l10n/app_i18n.h"

#include <QLocale>
#include <QRegularExpression>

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
    // read as Germany. Deprecated codes map to their current ones as QLocale reports them.
    const QStringList parts = deviceLocaleName.split(QRegularExpression(QStringLiteral("[-_.@]")));
    QString region;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (parts[i].size() == 2 || (parts[i].size() == 3 && parts[i].at(0).isDigit())) {
            region = parts[i];
            break;
        }
    }
    if (!region.isEmpty()) {
        const QLocale::Territory territory = QLocale::codeToTerritory(region);
        const QString current = territory == QLocale::AnyTerritory ? region : QLocale::territoryToCode(territory);
        if (current.toUpper() == QLatin1String("IN")) return true;
    }
    const QLocale::Language language = QLocale::codeToLanguage(parts.value(0));
    const QString code
        = language == QLocale::AnyLanguage ? parts.value(0) : QLocale::languageToCode(language, QLocale::ISO639Part1);
    return indiaLanguages().contains(code.toLower());
}

bool isIndiaProfile()
{
    // The platform's own locale tag keeps its region even where Qt has no data for the pair.
    const QStringList tags = QLocale::system().uiLanguages();
    return isIndiaProfileFor(AppI18n::languageCode().value(), tags.isEmpty() ? QLocale::system().name() : tags.first());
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
