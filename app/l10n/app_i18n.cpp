/*
 * Resolves every visible text for the current language. The language code lives in a ValueNotifier
 * that is never destroyed, and t() and tf() look keys up in one merged hash built from the
 * translation tables for that code, its base language and English. The merged hash is cached
 * together with the code it was built for, and is rebuilt on the first lookup after the code
 * changes. tf() also fills "{name}" placeholders, wrapping each value in BidiText's value marks,
 * and passes the result to BidiText so that mixed-direction pieces keep their order. The remaining
 * functions answer fixed questions about languages: which are supported, which are right to left,
 * an English name for a code, and theme preset labels.
 */
#include "l10n/app_i18n.h"
#include "l10n/bidi_text.h"
#include "config/theme_preset_ids.h"

#include "l10n/translation_tables.h"

#include <QSet>

#include <array>
#include <optional>

namespace ostrel {

namespace {

// The language of last resort, used both as a table key and as the final entry of every fallback
// chain.
const QString kEnglish = QStringLiteral("en");

// Built on first use and shared by every lookup in this file; resolve() asks it to load main
// tables on demand.
TranslationTables& tables()
{
    static TranslationTables instance;
    return instance;
}

// Takes everything before the first '-' or '_' and lower-cases it: "pt-BR" gives "pt", "zh_Hant"
// gives "zh", "FR" gives "fr". A code with no separator is lower-cased whole, and an empty code
// stays empty.
QString baseOf(const QString& code)
{
    qsizetype cut = code.size();
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == u'-' || c == u'_') {
            cut = i;
            break;
        }
    }
    return code.left(cut).toLower();
}

// t() runs on every build of every view, so the four-table fallback is resolved once per language
// into one map; a lookup is then a single hash probe.
struct Resolved {
    bool valid = false;
    QString code;
    QHash<QString, QString> texts;
};

Resolved& resolved()
{
    static Resolved instance;
    return instance;
}

// Rebuilds `into` for one code. It gathers the tables in fallback order, drops absent and repeated
// ones, and then flattens them into a single key → text map.
void resolve(Resolved& into, const QString& code)
{
    TranslationTables& all = tables();
    const QString base = baseOf(code);
    // Loaded before any table is looked at: a load may move the tables already found.
    all.loadMain(code);
    all.loadMain(base);
    using Table = TranslationTables::Table;
    using Texts = TranslationTables::Texts;
    const auto in = [](const Texts& texts, const QString& language) -> const Table* {
        const auto found = texts.constFind(language);
        return found == texts.cend() ? nullptr : &found.value();
    };
    // The order for "fr-CA" is dashboard, desktop and supplement tables for "fr-CA", then "fr",
    // then English, except that English supplement is moved after main "fr-CA" and main "fr", and
    // English main comes last. So a key in the English dashboard table beats the French main
    // table.
    const std::array<const Table*, 12> order{
        in(all.dashboard(), code),
        in(all.dashboard(), base),
        in(all.dashboard(), kEnglish),
        in(all.desktop(), code),
        in(all.desktop(), base),
        in(all.desktop(), kEnglish),
        in(all.supplement(), code),
        in(all.supplement(), base),
        all.main(code),
        all.main(base),
        in(all.supplement(), kEnglish),
        all.main(kEnglish),
    };

    // When the code equals its base ("fr"), the code and base entries are the same table; keeping
    // only its first position stops it from being merged twice.
    QList<const Table*> chain;
    for (const Table* texts : order) {
        // A second visit of the same language map can only miss again.
        if (texts && !chain.contains(texts)) chain.append(texts);
    }

    QHash<QString, QString> merged;
    // Only a capacity hint, taken from the English main table when it exists; the hash grows past
    // it if needed.
    merged.reserve(all.main(kEnglish) ? all.main(kEnglish)->size() + 64 : 64);
    // Earlier tables win, so they are written last.
    for (auto table = chain.crbegin(); table != chain.crend(); ++table) {
        for (auto entry = (*table)->cbegin(); entry != (*table)->cend(); ++entry) {
            // insert() replaces an existing key, so the value left behind comes from the table
            // nearest the front of the chain.
            merged.insert(entry.key(), entry.value());
        }
    }
    into.texts = std::move(merged);
    into.code = code;
    into.valid = true;
}

// Rebuilds when the current code differs from the cached one. The returned reference points into
// the shared cache, and the next rebuild replaces that cache, so lookup() copies the value out at
// once.
const QHash<QString, QString>& currentTexts()
{
    const QString& code = AppI18n::languageCode().value();
    Resolved& cache = resolved();
    if (!cache.valid || cache.code != code) resolve(cache, code);
    return cache.texts;
}

} // namespace

ValueNotifier<QString>& AppI18n::languageCode()
{
    // Never destroyed: views may still read it while the process winds down.
    static auto* notifier = new ValueNotifier<QString>(QStringLiteral("en"));
    return *notifier;
}

namespace {
// Empty when no table in the chain has the key, so t() and tf() can fall back to the key text
// itself.
std::optional<QString> lookup(const QString& key)
{
    const QHash<QString, QString>& texts = currentTexts();
    const auto found = texts.constFind(key);
    if (found == texts.cend()) return std::nullopt;
    return found.value();
}

// In a right-to-left language a text with no translation yet (no right-to-left letter in it) reads as the
// English sentence it is, its full stop at its end, instead of being turned around.
bool untranslatedInRtl(const QString& text)
{
    return BidiText::rtlInForce() && !BidiText::hasRightToLeftLetter(text);
}
} // namespace

// An unknown key is shown as the key string itself.
QString AppI18n::t(const QString& key)
{
    return lookup(key).value_or(key);
}

QString AppI18n::tf(const QString& key, const QList<QPair<QString, QString>>& values)
{
    QString text = lookup(key).value_or(key);
    // The direction test runs on the template before any values go in. As a result, a Latin value
    // inside a translated Arabic sentence does not turn the whole sentence left to right.
    const bool leftToRight = untranslatedInRtl(text);
    // Each value keeps its own direction in a right-to-left language (a Latin name), together with the
    // figures that read with it ("{days}/7", "{hour}:{minute}").
    for (const auto& [name, value] : values) {
        QString marked = value;
        // Marks already inside a value are stripped, so that only the pair added here delimits it.
        // A value that itself contains "{other}" is still replaced by a later pair, which produces
        // the nested marks that isolateMarked() tracks by depth.
        marked.remove(QChar(BidiText::kValueStart)).remove(QChar(BidiText::kValueEnd));
        text.replace(QLatin1Char('{') + name + QLatin1Char('}'),
            QChar(BidiText::kValueStart) + marked + QChar(BidiText::kValueEnd));
    }
    text = BidiText::isolateMarked(text);
    // Example in Arabic: an untranslated key yields English text. After its values are isolated,
    // the whole sentence is isolated as well, so it reads left to right.
    return leftToRight ? BidiText::isolate(text) : text;
}

const QList<QPair<QString, QString>>& AppI18n::supportedLanguages()
{
    static const QList<QPair<QString, QString>> languages{
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("ar"), QStringLiteral("العربية")},
        {QStringLiteral("as"), QStringLiteral("অসমীয়া")},
        {QStringLiteral("bn"), QStringLiteral("বাংলা")},
        {QStringLiteral("de"), QStringLiteral("Deutsch")},
        {QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("fa"), QStringLiteral("فارسی")},
        {QStringLiteral("fil"), QStringLiteral("Filipino")},
        {QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("gu"), QStringLiteral("ગુજરાતી")},
        {QStringLiteral("hi"), QStringLiteral("हिंदी")},
        {QStringLiteral("id"), QStringLiteral("Bahasa Indonesia")},
        {QStringLiteral("it"), QStringLiteral("Italiano")},
        {QStringLiteral("ja"), QStringLiteral("日本語")},
        {QStringLiteral("kn"), QStringLiteral("ಕನ್ನಡ")},
        {QStringLiteral("ko"), QStringLiteral("한국어")},
        {QStringLiteral("ml"), QStringLiteral("മലയാളം")},
        {QStringLiteral("mr"), QStringLiteral("मराठी")},
        {QStringLiteral("or"), QStringLiteral("ଓଡ଼ିଆ")},
        {QStringLiteral("pa"), QStringLiteral("ਪੰਜਾਬੀ")},
        {QStringLiteral("pl"), QStringLiteral("Polski")},
        {QStringLiteral("pt"), QStringLiteral("Português")},
        {QStringLiteral("ru"), QStringLiteral("Русский")},
        {QStringLiteral("ta"), QStringLiteral("தமிழ்")},
        {QStringLiteral("te"), QStringLiteral("తెలుగు")},
        {QStringLiteral("th"), QStringLiteral("ไทย")},
        {QStringLiteral("tr"), QStringLiteral("Türkçe")},
        {QStringLiteral("ur"), QStringLiteral("اردو")},
        {QStringLiteral("vi"), QStringLiteral("Tiếng Việt")},
        {QStringLiteral("zh"), QStringLiteral("中文")},
    };
    return languages;
}

bool AppI18n::isSupported(const QString& code)
{
    // Built once from supportedLanguages(). The match is exact and case-sensitive, so "pt-BR" and
    // "EN" are not supported.
    static const QSet<QString> codes = [] {
        QSet<QString> set;
        for (const auto& language : supportedLanguages()) set.insert(language.first);
        return set;
    }();
    return codes.contains(code);
}

bool AppI18n::isRtlLanguage(const QString& code)
{
    // The code is trimmed and reduced to its base first, so " AR-eg" counts as Arabic.
    const QString base = baseOf(code.trimmed());
    return base == u"ar" || base == u"ur" || base == u"fa";
}

QString AppI18n::backendLanguageValue(const QString& code)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("hi"), QStringLiteral("Hindi")},
        {QStringLiteral("bn"), QStringLiteral("Bengali")},
        {QStringLiteral("te"), QStringLiteral("Telugu")},
        {QStringLiteral("mr"), QStringLiteral("Marathi")},
        {QStringLiteral("ta"), QStringLiteral("Tamil")},
        {QStringLiteral("ur"), QStringLiteral("Urdu")},
        {QStringLiteral("gu"), QStringLiteral("Gujarati")},
        {QStringLiteral("kn"), QStringLiteral("Kannada")},
        {QStringLiteral("ml"), QStringLiteral("Malayalam")},
        {QStringLiteral("pa"), QStringLiteral("Punjabi")},
        {QStringLiteral("or"), QStringLiteral("Odia")},
        {QStringLiteral("as"), QStringLiteral("Assamese")},
        {QStringLiteral("es"), QStringLiteral("Spanish")},
        {QStringLiteral("zh"), QStringLiteral("Chinese")},
        {QStringLiteral("ar"), QStringLiteral("Arabic")},
        {QStringLiteral("pt"), QStringLiteral("Portuguese")},
        {QStringLiteral("ru"), QStringLiteral("Russian")},
        {QStringLiteral("fr"), QStringLiteral("French")},
        {QStringLiteral("de"), QStringLiteral("German")},
        {QStringLiteral("ja"), QStringLiteral("Japanese")},
        {QStringLiteral("ko"), QStringLiteral("Korean")},
        {QStringLiteral("id"), QStringLiteral("Indonesian")},
        {QStringLiteral("vi"), QStringLiteral("Vietnamese")},
        {QStringLiteral("tr"), QStringLiteral("Turkish")},
        {QStringLiteral("th"), QStringLiteral("Thai")},
        {QStringLiteral("it"), QStringLiteral("Italian")},
        {QStringLiteral("pl"), QStringLiteral("Polish")},
        {QStringLiteral("fil"), QStringLiteral("Filipino")},
        {QStringLiteral("fa"), QStringLiteral("Persian")},
    };
    // Only exact codes match. "en", region codes and unknown codes all give "English".
    return names.value(code, QStringLiteral("English"));
}

QString AppI18n::themePresetLabel(const QString& presetId)
{
    if (presetId == ThemePresetId::mono) return t(QStringLiteral("theme_monochrome"));
    if (presetId == ThemePresetId::slate) return t(QStringLiteral("theme_slate"));
    // Any id other than spaceTrial and sunnyDay is returned unchanged.
    if (presetId != ThemePresetId::spaceTrial && presetId != ThemePresetId::sunnyDay) return presetId;

    // The whole code, lower-cased: a region code has no name of its own and shows the English one.
    const TranslationTables::Texts& names = tables().presetNames();
    // Example: "fr-CA" is looked up as "fr-ca", finds nothing, and takes the English name; if
    // English has none either, the id is shown.
    for (const QString& language : {languageCode().value().toLower(), kEnglish}) {
        const QString name = names.value(language).value(presetId);
        if (!name.isEmpty()) return name;
    }
    return presetId;
}

// These are the raw per-language tables, not the merged view that t() reads.
const AppI18n::Texts& AppI18n::dashboardTexts()
{
    return tables().dashboard();
}
const AppI18n::Texts& AppI18n::desktopTexts()
{
    return tables().desktop();
}
const AppI18n::Texts& AppI18n::supplementTexts()
{
    return tables().supplement();
}
const AppI18n::Texts& AppI18n::mainTexts()
{
    return tables().allMain();
}

} // namespace ostrel
