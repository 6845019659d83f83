/*
 * Checks the content of every supported language's main table and founder story against English:
 * which keys each language holds, that each translation keeps the English text's placeholders,
 * line breaks and app name, and that lookups reach each table by its code in any case or with a
 * region. m_english, read once in initTestCase, is the reference the checks compare against. Most
 * tests are data-driven with one row per supported language from addLanguageRows(), and cleanup()
 * restores English after each row. Founder stories are read straight from the resource files and
 * compared with what FounderStory returns for a code.
 */
#include "l10n/app_i18n.h"
#include "l10n/founder_story.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

using namespace ostrel;

namespace {

using Table = QHash<QString, QString>;

// Onboarding texts that exist in English only.
const QStringList kEnglishOnlyKeys{
    "onboarding_focus_setup_title",
    "onboarding_focus_setup_pick_apps",
    "onboarding_focus_setup_set_goal",
    "onboarding_focus_setup_start_timer",
    "onboarding_style_theme_title",
    "onboarding_system_language_note",
};
// Persian leaves out whole groups; everything else it holds.
const QStringList kPersianMissingGroups{"nudge_age_", "persona_tone_"};
// Exact size of the Persian main table; initTestCase checks that English is larger, so Persian is
// a true subset.
constexpr int kPersianKeyCount = 652;

// Marks that force a direction: they would fight the right-to-left layout of the root view.
const QRegularExpression kDirectionMarks(
    QStringLiteral("[\\x{200E}\\x{200F}\\x{061C}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]"));

// Sorted tokens, so only which placeholders occur and how often matter, not their order; names may
// hold upper case and digits after the first character, as in "{count2}".
QStringList placeholdersOf(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("\\{[A-Za-z_][A-Za-z0-9_]*\\}"));
    QStringList names;
    for (auto it = pattern.globalMatch(text); it.hasNext();) names << it.next().captured();
    names.sort();
    return names;
}

// Takes the list by value, so the caller's copy stays unsorted.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// One row per supported language, named by its code, in display order.
void addLanguageRows()
{
    QTest::addColumn<QString>("code");
    for (const auto& language : AppI18n::supportedLanguages()) {
        QTest::newRow(qPrintable(language.first)) << language.first;
    }
}

// Keys that a table consulted before the main table answers in some language.
bool answeredBeforeMain(const QString& key, const QString& code)
{
    // A key counts as answered before the main table if the dashboard, desktop or supplement table
    // holds it in the language or in English; lookup checks skip such keys rather than compare
    // them with the main table.
    for (const AppI18n::Texts* texts :
        {&AppI18n::dashboardTexts(), &AppI18n::desktopTexts(), &AppI18n::supplementTexts()}) {
        if (texts->value(code).contains(key) || texts->value("en").contains(key)) return true;
    }
    return false;
}

// A file that cannot be opened yields an empty object, which then fails the key check in
// founderStoryIsComplete.
QJsonObject founderStoryFile(const QString& code)
{
    QFile file(":/l10n/founder/" + code + ".json");
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

class TestTranslations : public QObject {
    Q_OBJECT

    Table m_english;

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(founder); // read directly as well as through the story loader
        m_english = AppI18n::mainTexts().value("en");
        // The Persian count check is only meaningful if English has more keys.
        QVERIFY(m_english.size() > kPersianKeyCount);
    }

    void cleanup() { AppI18n::languageCode().setValue("en"); }

    void mainTableHoldsTheKeysItsLanguageCovers_data() { addLanguageRows(); }
    void mainTableHoldsTheKeysItsLanguageCovers()
    {
        QFETCH(QString, code);
        QVERIFY2(AppI18n::mainTexts().contains(code), qPrintable(code));
        const Table table = AppI18n::mainTexts().value(code);

        // Starts from English's keys; every other language drops the six English-only onboarding
        // keys, and Persian also drops its missing groups. removeOne inside QVERIFY also fails if
        // English itself lost one of those keys.
        QStringList expected = m_english.keys();
        if (code != "en") {
            for (const QString& key : kEnglishOnlyKeys) QVERIFY(expected.removeOne(key));
        }
        if (code == "fa") {
            const auto lacking = [](const QString& key) {
                for (const QString& group : kPersianMissingGroups) {
                    if (key.startsWith(group)) return true;
                }
                return false;
            };
            // For example "persona_tone_calm" starts with "persona_tone_" and is removed, matching
            // the lookup row where Persian falls back to English "Calm".
            expected.removeIf(lacking);
            QCOMPARE(table.size(), kPersianKeyCount);
        }
        QCOMPARE(sorted(table.keys()), sorted(expected));
    }

    void translationsKeepPlaceholdersAndShape_data() { addLanguageRows(); }
    // Each entry must be non-blank and free of outer whitespace, carry English's placeholders and
    // number of line breaks, keep the app name when English has it, and contain no
    // direction-forcing marks; where labels the failing code and key.
    void translationsKeepPlaceholdersAndShape()
    {
        QFETCH(QString, code);
        const Table table = AppI18n::mainTexts().value(code);
        for (auto entry = table.cbegin(); entry != table.cend(); ++entry) {
            const QString& key = entry.key();
            const QString& text = entry.value();
            const QString english = m_english.value(key);
            const QByteArray where = (code + ' ' + key).toUtf8();
            QVERIFY2(!text.trimmed().isEmpty(), where);
            // An English text may be its own key ("hours"); a translation that is has not been translated.
            if (code != "en") QVERIFY2(text != key, where);
            QVERIFY2(text == text.trimmed(), where);
            QVERIFY2(placeholdersOf(text) == placeholdersOf(english), where + ": " + text.toUtf8());
            QVERIFY2(text.count('\n') == english.count('\n'), where);
            if (english.contains("Ostrel")) QVERIFY2(text.contains("Ostrel"), where);
            QVERIFY2(!text.contains(kDirectionMarks), where);
        }
    }

    // Every language is reached by its exact code and through a region code in any case, so a table read
    // on demand is found the same way as English.
    void lookupReachesEveryLanguage_data() { addLanguageRows(); }
    void lookupReachesEveryLanguage()
    {
        QFETCH(QString, code);
        const Table table = AppI18n::mainTexts().value(code);
        const QString ownName = [&] {
            for (const auto& language : AppI18n::supportedLanguages()) {
                if (language.first == code) return language.second;
            }
            return QString();
        }();

        // Three spellings per language: the exact code, upper case with "_XX", and as given with
        // "-XX"; for "fa" that is "fa", "FA_XX" and "fa-XX".
        for (const QString& current : {code, code.toUpper() + "_XX", code + "-XX"}) {
            AppI18n::languageCode().setValue(current);
            for (auto entry = table.cbegin(); entry != table.cend(); ++entry) {
                // Keys an earlier table may answer are skipped, since what comes back for them
                // need not be the main table's text.
                if (answeredBeforeMain(entry.key(), code)) continue;
                QVERIFY2(AppI18n::t(entry.key()) == entry.value(), qPrintable(current + ' ' + entry.key()));
            }
            // Lacking keys fall back to English.
            for (auto entry = m_english.cbegin(); entry != m_english.cend(); ++entry) {
                if (table.contains(entry.key()) || answeredBeforeMain(entry.key(), code)) continue;
                QVERIFY2(AppI18n::t(entry.key()) == entry.value(), qPrintable(current + ' ' + entry.key()));
            }
            QCOMPARE(AppI18n::t("stats_scope_all_devices"), QString("All devices")); // supplement only
            // In a right-to-left language the English sentence and the name in it are each isolated, so
            // that neither is turned around by the other's direction.
            const bool rtl = AppI18n::isRtlLanguage(code);
            // U+2068 and U+2069 are the Unicode first-strong isolate and its closing pop; for a
            // left-to-right language the expected text is the plain sentence.
            const auto isolated
                = [rtl](const QString& piece) { return rtl ? QChar(0x2068) + piece + QChar(0x2069) : piece; };
            QCOMPARE(AppI18n::tf("onboarding_system_language_note", {{"language", ownName}}),
                isolated("Language is set from your device: " + isolated(ownName)
                    + ". You can change it later in Settings."));
        }
        // The loop left the code at the "-XX" spelling, so the exact code is set again for the
        // streak check.
        AppI18n::languageCode().setValue(code);
        const QString streak = AppI18n::t("streak_label");
        // German's dashboard table overrides its main table; every other language must show its
        // main-table streak text.
        QCOMPARE(streak, code == "de" ? QString("Serie") : table.value("streak_label"));
    }

    void founderStoryIsComplete_data() { addLanguageRows(); }
    void founderStoryIsComplete()
    {
        QFETCH(QString, code);
        const QJsonObject story = founderStoryFile(code);
        // A story file holds exactly two keys: a paragraphs array of nine single-line texts and a
        // two-line signature whose first line ends in a comma.
        QCOMPARE(sorted(story.keys()), (QStringList{"paragraphs", "signature"}));
        const QJsonArray paragraphs = story.value("paragraphs").toArray();
        QCOMPARE(paragraphs.size(), 9);
        for (const QJsonValue& paragraph : paragraphs) {
            const QString text = paragraph.toString();
            QVERIFY(!text.trimmed().isEmpty());
            QVERIFY(!text.contains('\n'));
            QVERIFY(!text.contains(kDirectionMarks));
        }
        const QStringList signature = story.value("signature").toString().split('\n');
        QCOMPARE(signature.size(), 2);
        QVERIFY(!signature.at(0).trimmed().isEmpty() && !signature.at(1).trimmed().isEmpty());
        // Latin, Arabic-script and ideographic commas.
        QVERIFY2(signature.at(0).contains(QRegularExpression(QStringLiteral("[,\\x{060C}\\x{FF0C}\\x{3001}]$"))),
            qPrintable(signature.at(0)));
        QVERIFY(!signature.join(' ').contains(kDirectionMarks));
        if (code != "en") {
            // A translated story must differ from the English paragraphs, so a copied English file
            // fails.
            QVERIFY2(paragraphs != founderStoryFile("en").value("paragraphs").toArray(), "the English text");
        }

        // The page reads exactly this file for the language.
        const FounderStoryContent shown = FounderStory::founderStoryForLanguage(code);
        QStringList texts;
        for (const QJsonValue& paragraph : paragraphs) texts << paragraph.toString();
        QCOMPARE(shown.paragraphs, texts);
        QCOMPARE(shown.signature, story.value("signature").toString());
    }

    // Only the lower-cased code chooses a story; a region code is not cut.
    void founderStoryChoice_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("storyOf");
        QTest::newRow("FR") << "FR"
                            << "fr";
        QTest::newRow("pt-BR") << "pt-BR"
                               << "en";
        QTest::newRow("en") << "en"
                            << "en";
        QTest::newRow("FIL") << "FIL"
                             << "fil";
        QTest::newRow("fa_IR") << "fa_IR"
                               << "en";
    }
    void founderStoryChoice()
    {
        QFETCH(QString, code);
        QFETCH(QString, storyOf);
        // "FR" and "FIL" are lowered to their story, while "pt-BR" and "fa_IR" keep their region
        // and so get the English one; the title must match founderStoryTitle for the same raw
        // code.
        const FounderStoryContent story = FounderStory::founderStoryForLanguage(code);
        const QJsonObject expected = founderStoryFile(storyOf);
        QCOMPARE(story.paragraphs.first(), expected.value("paragraphs").toArray().first().toString());
        QCOMPARE(story.signature, expected.value("signature").toString());
        QCOMPARE(story.title, AppI18n::founderStoryTitle(code));
    }
};

QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
