/*
 * Supplies the founder story page. Titles and subtitles come from a compiled-in table keyed by
 * language code, with English for any other code. Paragraphs and the signature come from one JSON
 * file per language, read from a test directory when one is set and otherwise from the founder
 * resource bundle. A story must have nine non-blank string paragraphs and a non-blank signature;
 * an unusable one falls back to English. Stories are cached per language, and
 * founderStoryForLanguage copies the cached text and attaches the title and subtitle for the
 * requested code.
 */
#include "l10n/founder_story.h"

#include "core/app_log.h"
#include "l10n/app_i18n.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

// Q_INIT_RESOURCE cannot be used inside a namespace, so the founder bundle is registered from this
// file-scope function.
static void initFounderResources()
{
    Q_INIT_RESOURCE(founder);
}

namespace ostrel {

namespace {

// One language's title and subtitle as UTF-8 literals. Through storyLanguages(), kTitles also
// decides which languages have their own story file looked up.
struct TitlePair {
    const char* code;
    const char* title;
    const char* subtitle;
};

// Shown exactly as written, in every language.
constexpr TitlePair kTitles[] = {
    {"hi", "मैंने Ostrel क्यों बनाया", "इस ऐप के पीछे मेरी कहानी"},
    {"bn", "আমি Ostrel কেন বানালাম", "এই অ্যাপের পেছনে আমার গল্প"},
    {"te", "నేను Ostrel ఎందుకు నిర్మించాను", "ఈ యాప్ వెనుక నా కథ"},
    {"mr", "मी Ostrel का बनवले", "या अॅपमागची माझी गोष्ट"},
    {"ta", "நான் Ostrel-ஐ ஏன் உருவாக்கினேன்", "இந்த செயலியின் பின்னணி கதையை"},
    {"ur", "میں نے Ostrel کیوں بنایا", "اس ایپ کے پیچھے میری کہانی"},
    {"gu", "મેં Ostrel કેમ બનાવ્યું", "આ એપ પાછળ મારી કહાણી"},
    {"kn", "ನಾನು Ostrel ಅನ್ನು ಏಕೆ ನಿರ್ಮಿಸಿದೆ", "ಈ ಆ್ಯಪ್ ಹಿಂದೆ ನನ್ನ ಕಥೆ"},
    {"ml", "ഞാൻ Ostrel എന്തുകൊണ്ട് നിർമ്മിച്ചു", "ഈ ആപ്പിന്റെ പിന്നിലെ എന്റെ കഥ"},
    {"pa", "ਮੈਂ Ostrel ਕਿਉਂ ਬਣਾਇਆ", "ਇਸ ਐਪ ਪਿੱਛੇ ਮੇਰੀ ਕਹਾਣੀ"},
    {"or", "ମୁଁ Ostrel କାହିଁକି ବନେଲି", "ଏହି ଆପ୍ର ପଛରେ ମୋର କାହାଣୀ"},
    {"as", "মই Ostrel কিয় বনালোঁ", "এই এপটোৰ পেছৰ মোৰ কাহিনী"},
    {"ar", "لماذا بنيت Ostrel", "قصتي وراء هذا التطبيق"},
    {"de", "Warum ich Ostrel gebaut habe", "Meine Geschichte hinter dieser App"},
    {"es", "Por qué construí Ostrel", "Mi historia detrás de esta app"},
    {"fr", "Pourquoi j'ai créé Ostrel", "Mon histoire derrière cette app"},
    {"id", "Mengapa Saya Membuat Ostrel", "Cerita saya di balik aplikasi ini"},
    {"it", "Perché ho creato Ostrel", "La mia storia dietro questa app"},
    {"ja", "私がOstrelを作った理由", "このアプリの裏にある私の物語"},
    {"ko", "제가 Ostrel를 만든 이유", "이 앱 뒤에 있는 제 이야기"},
    {"pl", "Dlaczego stworzyłem Ostrel", "Moja historia za tą aplikacją"},
    {"pt", "Por que eu criei o Ostrel", "Minha história por trás deste app"},
    {"ru", "Почему я создал Ostrel", "Моя история за этим приложением"},
    {"zh", "我为什么创建了Ostrel", "这款应用背后的故事"},
    {"vi", "Tại sao tôi tạo ra Ostrel", "Câu chuyện của tôi đằng sau ứng dụng này"},
    {"tr", "Ostrel'yi neden geliştirdim", "Bu uygulamanın arkasındaki hikayem"},
    {"th", "ทำไมฉันถึงสร้าง Ostrel", "เรื่องราวของฉันเบื้องหลังแอปนี้"},
    {"fil", "Bakit ko ginawa ang Ostrel", "Ang aking kwento sa likod ng app na ito"},
    {"fa", "چرا Ostrel را ساختم", "داستان من در پس این برنامه"},
};
constexpr TitlePair kEnglishTitle{"en", "Why I Built Ostrel", "My story behind this app"};

const TitlePair& titleFor(const QString& code)
{
    // Exact match after lower-casing: "FR" finds French, while "fr-CA" finds nothing and gets
    // English.
    const QString lower = code.toLower();
    for (const TitlePair& pair : kTitles)
        if (lower == QLatin1String(pair.code)) return pair;
    return kEnglishTitle;
}

QString& dataDirOverride()
{
    // Empty unless a test set it; empty means stories come only from resources.
    static QString dir;
    return dir;
}

constexpr int kParagraphCount = 9;

// A story file: {"paragraphs": [nine texts], "signature": "Closing,\nName"}; anything else is unusable.
std::optional<FounderStoryContent> readStoryFile(const QString& code)
{
    // The bundle is registered on the first read only, since the static is initialised once.
    static const bool resourcesReady = (initFounderResources(), true);
    Q_UNUSED(resourcesReady);
    QFile file(dataDirOverride() + QLatin1Char('/') + code + QStringLiteral(".json"));
    // A test directory is used only when it holds this language's file; otherwise the bundled copy
    // is read.
    if (dataDirOverride().isEmpty() || !file.exists())
        file.setFileName(QStringLiteral(":/l10n/founder/") + code + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const QJsonObject object = document.object();
    const QJsonArray paragraphs = object.value(QStringLiteral("paragraphs")).toArray();
    const QString signature = object.value(QStringLiteral("signature")).toString();
    if (paragraphs.size() != kParagraphCount || signature.trimmed().isEmpty()) {
        AppLog::debug(QStringLiteral("Founder story unusable: %1").arg(code));
        return std::nullopt;
    }
    FounderStoryContent story;
    for (const QJsonValue& paragraph : paragraphs) {
        // A non-string or blank paragraph also rejects the whole file, but without the debug log
        // that the count check writes.
        if (!paragraph.isString() || paragraph.toString().trimmed().isEmpty()) return std::nullopt;
        story.paragraphs << paragraph.toString();
    }
    story.signature = signature;
    return story;
}

// Parsed once per language: the page may be built again on every language change.
const FounderStoryContent& cachedStory(const QString& code)
{
    static QHash<QString, FounderStoryContent> cache;
    // While a test directory is set, nothing is kept between calls, so a test can rewrite files
    // and see the change.
    if (!dataDirOverride().isEmpty()) cache.clear();
    auto it = cache.find(code);
    if (it == cache.end()) {
        std::optional<FounderStoryContent> story = readStoryFile(code);
        // If English is unusable too, an empty story is cached and served for that code from then
        // on.
        if (!story && code != QLatin1String("en")) story = readStoryFile(QStringLiteral("en"));
        it = cache.insert(code, story.value_or(FounderStoryContent{}));
    }
    return it.value();
}

} // namespace

QString AppI18n::founderStoryTitle(const QString& code)
{
    return QString::fromUtf8(titleFor(code).title);
}

QString AppI18n::founderStorySubtitle(const QString& code)
{
    return QString::fromUtf8(titleFor(code).subtitle);
}

namespace FounderStory {

const QStringList& storyLanguages()
{
    static const QStringList codes = [] {
        QStringList list;
        for (const TitlePair& pair : kTitles) list << QString::fromLatin1(pair.code);
        return list;
    }();
    return codes;
}

FounderStoryContent founderStoryForLanguage(const QString& code)
{
    const QString lower = code.toLower();
    // Only codes with a title entry are looked up as files; "en", "pt-BR" and unknown codes read
    // the English story. The title also comes from the code as given, so the two agree: "fr-CA"
    // gives English text and an English title.
    const QString chosen = storyLanguages().contains(lower) ? lower : QStringLiteral("en");
    FounderStoryContent story = cachedStory(chosen);
    story.title = AppI18n::founderStoryTitle(code);
    story.subtitle = AppI18n::founderStorySubtitle(code);
    return story;
}

void setDataDirForTests(const QString& dir)
{
    // Affects later reads only; a non-empty directory also turns off caching in cachedStory().
    dataDirOverride() = dir;
}

} // namespace FounderStory

} // namespace ostrel
