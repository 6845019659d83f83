/*
 * Parses locale names as platforms report them into a language and a region subtag, replacing
 * withdrawn codes through two fixed lookup tables, and picks the language the app runs in.
 * LocaleTag::parse does all the parsing. normalizedSystemLanguage keeps only its language.
 * resolveAppLanguage chooses between the saved code, the system's code and "en" by asking AppI18n
 * which codes are supported. preferredSystemLanguage chooses which name to feed in: the first
 * listed UI language, or else the locale name.
 */
#include "l10n/language_codes.h"

#include "l10n/app_i18n.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace ostrel {

namespace {
// Deprecated language subtags and the codes that replaced them.
const QHash<QString, QString>& deprecatedLanguages()
{
    // Built once, on the first call, and shared afterwards. Keys are lower case because parse
    // lowers the language before looking it up. A code absent from the map passes through
    // unchanged. Several keys share one replacement.
    static const QHash<QString, QString> map = {
        {QStringLiteral("iw"), QStringLiteral("he")},
        {QStringLiteral("in"), QStringLiteral("id")},
        {QStringLiteral("ji"), QStringLiteral("yi")},
        {QStringLiteral("jw"), QStringLiteral("jv")},
        {QStringLiteral("mo"), QStringLiteral("ro")},
        {QStringLiteral("aam"), QStringLiteral("aas")},
        {QStringLiteral("adp"), QStringLiteral("dz")},
        {QStringLiteral("aue"), QStringLiteral("ktz")},
        {QStringLiteral("ayx"), QStringLiteral("nun")},
        {QStringLiteral("bgm"), QStringLiteral("bcg")},
        {QStringLiteral("bjd"), QStringLiteral("drl")},
        {QStringLiteral("ccq"), QStringLiteral("rki")},
        {QStringLiteral("cjr"), QStringLiteral("mom")},
        {QStringLiteral("cka"), QStringLiteral("cmr")},
        {QStringLiteral("cmk"), QStringLiteral("xch")},
        {QStringLiteral("coy"), QStringLiteral("pij")},
        {QStringLiteral("cqu"), QStringLiteral("quh")},
        {QStringLiteral("drh"), QStringLiteral("khk")},
        {QStringLiteral("drw"), QStringLiteral("prs")},
        {QStringLiteral("gav"), QStringLiteral("dev")},
        {QStringLiteral("gfx"), QStringLiteral("vaj")},
        {QStringLiteral("ggn"), QStringLiteral("gvr")},
        {QStringLiteral("gti"), QStringLiteral("nyc")},
        {QStringLiteral("guv"), QStringLiteral("duz")},
        {QStringLiteral("hrr"), QStringLiteral("jal")},
        {QStringLiteral("ibi"), QStringLiteral("opa")},
        {QStringLiteral("ilw"), QStringLiteral("gal")},
        {QStringLiteral("jeg"), QStringLiteral("oyb")},
        {QStringLiteral("kgc"), QStringLiteral("tdf")},
        {QStringLiteral("kgh"), QStringLiteral("kml")},
        {QStringLiteral("koj"), QStringLiteral("kwv")},
        {QStringLiteral("krm"), QStringLiteral("bmf")},
        {QStringLiteral("ktr"), QStringLiteral("dtp")},
        {QStringLiteral("kvs"), QStringLiteral("gdj")},
        {QStringLiteral("kwq"), QStringLiteral("yam")},
        {QStringLiteral("kxe"), QStringLiteral("tvd")},
        {QStringLiteral("kzj"), QStringLiteral("dtp")},
        {QStringLiteral("kzt"), QStringLiteral("dtp")},
        {QStringLiteral("lii"), QStringLiteral("raq")},
        {QStringLiteral("lmm"), QStringLiteral("rmx")},
        {QStringLiteral("meg"), QStringLiteral("cir")},
        {QStringLiteral("mst"), QStringLiteral("mry")},
        {QStringLiteral("mwj"), QStringLiteral("vaj")},
        {QStringLiteral("myt"), QStringLiteral("mry")},
        {QStringLiteral("nad"), QStringLiteral("xny")},
        {QStringLiteral("ncp"), QStringLiteral("kdz")},
        {QStringLiteral("nnx"), QStringLiteral("ngv")},
        {QStringLiteral("nts"), QStringLiteral("pij")},
        {QStringLiteral("oun"), QStringLiteral("vaj")},
        {QStringLiteral("pcr"), QStringLiteral("adx")},
        {QStringLiteral("pmc"), QStringLiteral("huw")},
        {QStringLiteral("pmu"), QStringLiteral("phr")},
        {QStringLiteral("ppa"), QStringLiteral("bfy")},
        {QStringLiteral("ppr"), QStringLiteral("lcq")},
        {QStringLiteral("pry"), QStringLiteral("prt")},
        {QStringLiteral("puz"), QStringLiteral("pub")},
        {QStringLiteral("sca"), QStringLiteral("hle")},
        {QStringLiteral("skk"), QStringLiteral("oyb")},
        {QStringLiteral("tdu"), QStringLiteral("dtp")},
        {QStringLiteral("thc"), QStringLiteral("tpo")},
        {QStringLiteral("thx"), QStringLiteral("oyb")},
        {QStringLiteral("tie"), QStringLiteral("ras")},
        {QStringLiteral("tkk"), QStringLiteral("twm")},
        {QStringLiteral("tlw"), QStringLiteral("weo")},
        {QStringLiteral("tmp"), QStringLiteral("tyj")},
        {QStringLiteral("tne"), QStringLiteral("kak")},
        {QStringLiteral("tnf"), QStringLiteral("prs")},
        {QStringLiteral("tsf"), QStringLiteral("taj")},
        {QStringLiteral("uok"), QStringLiteral("ema")},
        {QStringLiteral("xba"), QStringLiteral("cax")},
        {QStringLiteral("xia"), QStringLiteral("acn")},
        {QStringLiteral("xkh"), QStringLiteral("waw")},
        {QStringLiteral("xsj"), QStringLiteral("suj")},
        {QStringLiteral("ybd"), QStringLiteral("rki")},
        {QStringLiteral("yma"), QStringLiteral("lrr")},
        {QStringLiteral("ymt"), QStringLiteral("mtm")},
        {QStringLiteral("yos"), QStringLiteral("zom")},
        {QStringLiteral("yuu"), QStringLiteral("yug")},
    };
    return map;
}

// Withdrawn region codes and the ones that replaced them.
const QHash<QString, QString>& withdrawnRegions()
{
    // Keys are upper case because parse raises each candidate before looking it up. Every key has
    // two letters, so a three-digit region always passes through unchanged.
    static const QHash<QString, QString> map = {
        {QStringLiteral("BU"), QStringLiteral("MM")},
        {QStringLiteral("DD"), QStringLiteral("DE")},
        {QStringLiteral("FX"), QStringLiteral("FR")},
        {QStringLiteral("TP"), QStringLiteral("TL")},
        {QStringLiteral("YD"), QStringLiteral("YE")},
        {QStringLiteral("ZR"), QStringLiteral("CD")},
    };
    return map;
}
} // namespace

// Example "en_US.UTF-8@euro": name "en_US", parts ["en", "US"], language "en", region "US". For
// "zh-Hans-CN", parts are ["zh", "Hans", "CN"]; "HANS" fails the region form and "CN" is taken.
// For "C", "c" fails the language form, so both fields stay empty.
LocaleTag LocaleTag::parse(const QString& localeName)
{
    // The encoding and modifier of POSIX names ("en_US.UTF-8@euro") are no subtags.
    const QString name = localeName.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0).trimmed();
    static const QRegularExpression separators(QStringLiteral("[_-]"));
    // Empty parts are skipped, so "en__US" or a trailing "-" never yields an empty subtag that
    // would shift the search.
    const QStringList parts = name.split(separators, Qt::SkipEmptyParts);
    // Both patterns are anchored and compiled once. The language form is tested after lowering, so
    // "EN" is accepted as "en".
    static const QRegularExpression languageForm(QStringLiteral("^[a-z]{2,3}$"));
    // Tested after raising, so "us" is accepted as "US". Digit regions such as "419" match the
    // second branch.
    static const QRegularExpression regionForm(QStringLiteral("^([A-Z]{2}|[0-9]{3})$"));
    LocaleTag tag;
    if (!parts.isEmpty()) {
        const QString language = parts.first().toLower();
        // A first part that fails the form leaves the language empty. The region search below
        // still runs, so "C_US" gives language "" and region "US".
        if (languageForm.match(language).hasMatch()) tag.language = deprecatedLanguages().value(language, language);
    }
    // A four-letter subtag after the language is a script ("Hans"), never a region.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        // Only parts after the first are candidates, so a two-letter language is never read as a
        // region.
        const QString region = parts[i].toUpper();
        if (regionForm.match(region).hasMatch()) {
            tag.region = withdrawnRegions().value(region, region);
            // The first matching part wins. In "sr_Latn_RS", "LATN" fails the form and "RS" is
            // taken.
            break;
        }
    }
    return tag;
}

QString normalizedSystemLanguage(const QString& localeName)
{
    // The region is dropped. The result is empty when the name has no valid language subtag, and
    // resolveAppLanguage then falls back.
    return LocaleTag::parse(localeName).language;
}

QString resolveAppLanguage(const std::optional<QString>& saved, const QString& systemLanguage)
{
    // The saved code is checked exactly as stored, with no normalization. A saved code beats the
    // system's language even when both are supported.
    if (saved && AppI18n::isSupported(*saved)) return *saved;
    if (AppI18n::isSupported(systemLanguage)) return systemLanguage;
    return QStringLiteral("en");
}

QString preferredSystemLanguage(const QStringList& uiLanguages, const QString& localeName)
{
    // Example: uiLanguages ["fr-CA", "en"] gives "fr-CA". An empty list gives the locale name,
    // such as "de_DE".
    return uiLanguages.isEmpty() ? localeName : uiLanguages.first();
}

} // namespace ostrel
