#include "l10n/app_i18n.h"
#include "config/theme_preset_ids.h"

#include "core/app_log.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <array>

// The tables live in a static library, whose resource registration a linker may drop.
static void initTranslationResources()
{
    Q_INIT_RESOURCE(l10n);
}

namespace ostrel {

namespace {

const QString kEnglish = QStringLiteral("en");

AppI18n::Texts loadTexts(const QString& path)
{
    static const bool resourcesReady = (initTranslationResources(), true);
    Q_UNUSED(resourcesReady);
    AppI18n::Texts texts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        AppLog::debug(QStringLiteral("Translation table missing: %1").arg(path));
        return texts;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        AppLog::debug(QStringLiteral("Translation table unreadable: %1 (%2)").arg(path, error.errorString()));
        return texts;
    }
    const QJsonObject languages = document.object();
    texts.reserve(languages.size());
    for (auto language = languages.begin(); language != languages.end(); ++language) {
        const QJsonObject entries = language.value().toObject();
        QHash<QString, QString>& target = texts[language.key()];
        target.reserve(entries.size());
        for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
            if (entry.value().isString()) target.insert(entry.key(), entry.value().toString());
        }
    }
    return texts;
}

struct Tables {
    AppI18n::Texts dashboard = loadTexts(QStringLiteral(":/l10n/dashboard.json"));
    AppI18n::Texts desktop = loadTexts(QStringLiteral(":/l10n/desktop.json"));
    AppI18n::Texts supplement = loadTexts(QStringLiteral(":/l10n/supplement.json"));
    AppI18n::Texts main = loadTexts(QStringLiteral(":/l10n/main.json"));
};

const Tables& tables()
{
    static const Tables instance;
    return instance;
}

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

void resolve(Resolved& into, const QString& code)
{
    const Tables& all = tables();
    const QString base = baseOf(code);
    using Texts = AppI18n::Texts;
    const std::array<std::pair<const Texts*, const QString*>, 12> order{{
        {&all.dashboard, &code},
        {&all.dashboard, &base},
        {&all.dashboard, &kEnglish},
        {&all.desktop, &code},
        {&all.desktop, &base},
        {&all.desktop, &kEnglish},
        {&all.supplement, &code},
        {&all.supplement, &base},
        {&all.main, &code},
        {&all.main, &base},
        {&all.supplement, &kEnglish},
        {&all.main, &kEnglish},
    }};

    QList<const QHash<QString, QString>*> chain;
    for (const auto& [table, language] : order) {
        const auto found = table->constFind(*language);
        if (found == table->cend()) continue;
        const QHash<QString, QString>* texts = &found.value();
        // A second visit of the same language map can only miss again.
        if (!chain.contains(texts)) chain.append(texts);
    }

    QHash<QString, QString> merged;
    // Earlier tables win, so they are written last.
    for (auto table = chain.crbegin(); table != chain.crend(); ++table) {
        for (auto entry = (*table)->cbegin(); entry != (*table)->cend(); ++entry) {
            merged.insert(entry.key(), entry.value());
        }
    }
    into.texts = std::move(merged);
    into.code = code;
    into.valid = true;
}

const QHash<QString, QString>& currentTexts()
{
    const QString& code = AppI18n::languageCode().value();
    Resolved& cache = resolved();
    if (!cache.valid || cache.code != code) resolve(cache, code);
    return cache.texts;
}

struct PresetNames {
    const char16_t* code;
    const char16_t* space;
    const char16_t* sunny;
};

constexpr PresetNames kPresetNames[] = {
    {u"hi", u"स्पेस", u"धूप वाला दिन"},
    {u"bn", u"স্পেস", u"রৌদ্রোজ্জ্বল দিন"},
    {u"te", u"స్పేస్", u"ఎండైన రోజు"},
    {u"mr", u"स्पेस", u"सूर्यप्रकाशाचा दिवस"},
    {u"ta", u"ஸ்பேஸ்", u"வெயிலான நாள்"},
    {u"ur", u"اسپیس", u"دھوپ والا دن"},
    {u"gu", u"સ્પેસ", u"સૂર્યપ્રકાશભર્યો દિવસ"},
    {u"kn", u"ಸ್ಪೇಸ್", u"ಬಿಸಿಲಿನ ದಿನ"},
    {u"ml", u"സ്പേസ്", u"വെയിലുള്ള ദിവസം"},
    {u"pa", u"ਸਪੇਸ", u"ਧੁੱਪ ਵਾਲਾ ਦਿਨ"},
    {u"or", u"ସ୍ପେସ୍", u"ଧୂପ ଭରା ଦିନ"},
    {u"as", u"স্পেস", u"ৰৌদ্ৰোজ্জ্বল দিন"},
    {u"ar", u"الفضاء", u"يوم مشمس"},
    {u"de", u"Weltraum", u"Sonniger Tag"},
    {u"es", u"Espacio", u"Día soleado"},
    {u"fr", u"Espace", u"Journée ensoleillée"},
    {u"id", u"Ruang", u"Hari cerah"},
    {u"it", u"Spazio", u"Giornata soleggiata"},
    {u"ja", u"宇宙", u"晴れの日"},
    {u"ko", u"우주", u"화창한 날"},
    {u"pl", u"Kosmos", u"Słoneczny dzień"},
    {u"pt", u"Espaço", u"Dia ensolarado"},
    {u"ru", u"Космос", u"Солнечный день"},
    {u"zh", u"太空", u"晴天"},
    {u"vi", u"Không gian", u"Ngày nắng"},
    {u"tr", u"Uzay", u"Güneşli gün"},
    {u"th", u"อวกาศ", u"วันแดดออก"},
    {u"fil", u"Kalawakan", u"Maaraw na araw"},
    {u"fa", u"فضا", u"روز آفتابی"},
};

} // namespace

ValueNotifier<QString>& AppI18n::languageCode()
{
    // Never destroyed: views may still read it while the process winds down.
    static auto* notifier = new ValueNotifier<QString>(QStringLiteral("en"));
    return *notifier;
}

QString AppI18n::t(const QString& key)
{
    const QHash<QString, QString>& texts = currentTexts();
    const auto found = texts.constFind(key);
    return found == texts.cend() ? key : found.value();
}

QString AppI18n::tf(const QString& key, const QList<QPair<QString, QString>>& values)
{
    QString text = t(key);
    for (const auto& [name, value] : values) {
        text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
    }
    return text;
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
    static const QSet<QString> codes = [] {
        QSet<QString> set;
        for (const auto& language : supportedLanguages()) set.insert(language.first);
        return set;
    }();
    return codes.contains(code);
}

bool AppI18n::isRtlLanguage(const QString& code)
{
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
    return names.value(code, QStringLiteral("English"));
}

QString AppI18n::themePresetLabel(const QString& presetId)
{
    if (presetId == ThemePresetId::mono) return t(QStringLiteral("theme_monochrome"));
    if (presetId == ThemePresetId::slate) return t(QStringLiteral("theme_slate"));
    const bool space = presetId == ThemePresetId::spaceTrial;
    if (!space && presetId != ThemePresetId::sunnyDay) return presetId;

    const QString code = languageCode().value().toLower();
    for (const PresetNames& names : kPresetNames) {
        if (code == QStringView(names.code)) return QString::fromUtf16(space ? names.space : names.sunny);
    }
    return space ? QStringLiteral("Space") : QStringLiteral("Sunny Day");
}

const AppI18n::Texts& AppI18n::dashboardTexts()
{
    return tables().dashboard;
}
const AppI18n::Texts& AppI18n::desktopTexts()
{
    return tables().desktop;
}
const AppI18n::Texts& AppI18n::supplementTexts()
{
    return tables().supplement;
}
const AppI18n::Texts& AppI18n::mainTexts()
{
    return tables().main;
}

} // namespace ostrel
