/*
 * Tests the founder story lookup and its screen: a language code is resolved to a title, subtitle,
 * nine paragraphs and a signature, taken from a JSON file in a test data directory when one is
 * valid, from texts already held for some languages, and from English otherwise. initTestCase
 * writes a French file and a malformed German one into a temporary directory and points the lookup
 * there until cleanupTestCase clears it. Tests that switch the app language set it back to "en"
 * before returning, and the screenshot test clears the data directory for its own run and restores
 * it afterwards.
 */
#include "l10n/app_i18n.h"
#include "l10n/founder_story.h"
#include "screens/settings/founder_story_screen.h"
#include "support/ui_harness.h"
#include "widgets/page_scaffold.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;

namespace {
// Writes an object with "paragraphs" and "signature" to <dir>/<code>.json; a failed QVERIFY here
// only returns from this helper.
void writeStory(const QString& dir, const QString& code, const QStringList& paragraphs, const QString& signature)
{
    QJsonObject object{{"paragraphs", QJsonArray::fromStringList(paragraphs)}, {"signature", signature}};
    QFile file(dir + QLatin1Char('/') + code + QStringLiteral(".json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(object).toJson());
}

// Numbers from 1, so a first paragraph starts with "<prefix> 1".
QStringList numbered(const QString& prefix, int count)
{
    QStringList out;
    for (int i = 1; i <= count; ++i) out << QStringLiteral("%1 %2").arg(prefix).arg(i);
    return out;
}
} // namespace

class TestFounderStory : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        // A French story as the translators deliver it, and a German one that is malformed.
        writeStory(m_dir.path(), "fr", numbered("Paragraphe", 9), "Cordialement,\nRavi Anand");
        // Eight paragraphs make this file malformed: the languages test expects nine paragraphs
        // and English text for "de".
        writeStory(m_dir.path(), "de", numbered("Absatz", 8), "Grüße,\nRavi Anand");
        FounderStory::setDataDirForTests(m_dir.path());
    }

    void cleanupTestCase() { FounderStory::setDataDirForTests({}); }

    void englishStory()
    {
        // With no file for "en" the English story has nine paragraphs and a two-line signature.
        const FounderStoryContent story = FounderStory::founderStoryForLanguage("en");
        QCOMPARE(story.title, QStringLiteral("Why I Built Ostrel"));
        QCOMPARE(story.subtitle, QStringLiteral("My story behind this app"));
        QCOMPARE(story.paragraphs.size(), 9);
        QVERIFY(story.paragraphs.first().contains(QStringLiteral("eight to nine hours")));
        QCOMPARE(story.signature, QStringLiteral("Regards,\nRavi Anand"));
    }

    // Code → title, subtitle, and the first paragraph's opening.
    void languages_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("firstParagraph");
        const QString english = QStringLiteral("A few years ago");
        // The upper-case "FR" still picks up fr.json, so codes match regardless of case; the title
        // does not come from the file, which holds only paragraphs and a signature.
        QTest::newRow("FR") << "FR"
                            << "Pourquoi j'ai créé Ostrel"
                            << "Mon histoire derrière cette app"
                            << "Paragraphe 1";
        // A regional code with no story of its own gets English throughout.
        QTest::newRow("pt-BR") << "pt-BR"
                               << "Why I Built Ostrel"
                               << "My story behind this app" << english;
        QTest::newRow("en") << "en"
                            << "Why I Built Ostrel"
                            << "My story behind this app" << english;
        QTest::newRow("unknown") << "xx"
                                 << "Why I Built Ostrel"
                                 << "My story behind this app" << english;
        // The title and subtitle stay German while the rejected file's paragraphs fall back to
        // English.
        QTest::newRow("malformed file reads English") << "de"
                                                      << "Warum ich Ostrel gebaut habe"
                                                      << "Meine Geschichte hinter dieser App" << english;
        QTest::newRow("fil") << "fil"
                             << "Bakit ko ginawa ang Ostrel"
                             << "Ang aking kwento sa likod ng app na ito"
                             << "Ilang taon na ang nakalipas";
        QTest::newRow("ar") << "ar"
                            << "لماذا بنيت Ostrel"
                            << "قصتي وراء هذا التطبيق"
                            << "قبل بضع سنوات";
    }

    void languages()
    {
        QFETCH(QString, code);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, firstParagraph);
        const FounderStoryContent story = FounderStory::founderStoryForLanguage(code);
        QCOMPARE(story.title, title);
        QCOMPARE(story.subtitle, subtitle);
        // Every code, whatever its source, must yield nine paragraphs and a signature on at least
        // two lines.
        QCOMPARE(story.paragraphs.size(), 9);
        // On failure the actual first paragraph is printed.
        QVERIFY2(story.paragraphs.first().startsWith(firstParagraph), qPrintable(story.paragraphs.first()));
        QVERIFY(story.signature.contains(QLatin1Char('\n')));
    }

    void screenShowsStoryAsPlainText()
    {
        // The language must be set before the screen is built, which then reads fr.json.
        AppI18n::languageCode().setValue("fr");
        UiHarness ui;
        auto* screen = ui.push(new FounderStoryScreen());
        QCOMPARE(screen->findChild<PageScaffold*>()->title(), QStringLiteral("Pourquoi j'ai créé Ostrel"));
        const auto paragraphs = screen->findChildren<QLabel*>(QStringLiteral("founderParagraph"));
        QCOMPARE(paragraphs.size(), 9);
        // Plain text makes any markup characters in the story show literally.
        for (QLabel* label : paragraphs) QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(screen->findChild<QLabel*>(QStringLiteral("founderSignature"))->text(),
            QStringLiteral("Cordialement,\nRavi Anand"));
        AppI18n::languageCode().setValue("en");
    }

    // Window width → the story keeps a reading width, centred, in a wide window and fills a narrow one.
    void readingWidth_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::newRow("wide") << 1280;
        QTest::newRow("narrow") << 600;
    }

    void readingWidth()
    {
        QFETCH(int, windowWidth);
        UiHarness ui(QSize(windowWidth, 720));
        auto* screen = ui.push(new FounderStoryScreen());
        // Centred on the page: the scroll bar's gutter lies inside the padding on its side.
        QWidget* page = screen->findChild<QScrollArea*>();
        const auto paragraphs = screen->findChildren<QLabel*>(QStringLiteral("founderParagraph"));
        QCOMPARE(paragraphs.size(), 9);
        for (QLabel* label : paragraphs) {
            const QRect r(label->mapTo(page, QPoint(0, 0)), label->size());
            // The column is 16 pixels in from each side, capped at the reading width: in the
            // 600-pixel window a label that is not capped is 600 - 32 = 568 wide.
            QCOMPARE(r.width(), std::min(PageScaffold::kReadingWidth, page->width() - 2 * 16));
            // right() is inclusive, so the right gap is width - 1 - right(); the gaps may differ
            // by one pixel.
            QVERIFY2(qAbs(r.left() - (page->width() - 1 - r.right())) <= 1, "the column is centred");
        }
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        for (const char* code : {"en", "ar"})
            for (bool dark : {true, false})
                for (QSize size : {QSize(1280, 720), QSize(800, 600)})
                    QTest::addRow("%s %s %dx%d", code, dark ? "dark" : "light", size.width(), size.height())
                        << QString::fromLatin1(code) << dark << size;
    }

    void screenshots()
    {
        QFETCH(QString, code);
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        // Clears the test directory so the screenshots show stories not taken from the test files;
        // "ar" is laid out right to left.
        FounderStory::setDataDirForTests({});
        AppI18n::languageCode().setValue(code);
        const bool rtl = AppI18n::isRtlLanguage(code);
        UiHarness ui(size);
        ui.applyTheme(dark ? "space_trial" : "sunny_day", dark, rtl ? Qt::RightToLeft : Qt::LeftToRight);
        ui.push(new FounderStoryScreen());
        ui.shot(UiHarness::shotName("founder_story_" + code, dark, size, rtl));
        AppI18n::languageCode().setValue("en");
        // Puts back the test directory for any test that runs after this one.
        FounderStory::setDataDirForTests(m_dir.path());
    }
};

QTEST_MAIN(TestFounderStory)
#include "tst_founder_story.moc"
