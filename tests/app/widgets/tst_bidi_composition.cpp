// Texts put together from pieces of both directions, as a right-to-left page lays them out: each number,
// time and Latin run keeps its place and its own order.

#include "l10n/app_i18n.h"
#include "l10n/bidi_text.h"
#include "screens/planner/day_planner_logic.h"

#include <QGuiApplication>
#include <QTest>
#include <QTextLayout>

using namespace ostrel;

namespace {

const QChar kFsi(0x2068);
const QChar kPdi(0x2069);

QString isolated(const QString& piece)
{
    return kFsi + piece + kPdi;
}

// Where the character at `index` of `text` is drawn on one right-to-left line (its left edge when it runs
// left to right). At the edge of a run the place is ambiguous: tests ask for characters inside runs.
qreal xOf(const QString& text, qsizetype index)
{
    QTextLayout layout(text);
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(2000);
    layout.endLayout();
    return line.cursorToX(static_cast<int>(index));
}

} // namespace

class TestBidiComposition : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { AppI18n::languageCode().setValue(QStringLiteral("en")); }

    void pieces_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QString>("joined");
        const QString duration = QString::fromUtf8("2 س");
        QTest::newRow("left to right: as they are")
            << "de" << QStringList{"7:00", "20:00"} << QStringLiteral("7:00 - 20:00");
        QTest::newRow("Arabic: each time isolated")
            << "ar" << QStringList{"7:00 AM", "8:00 PM"} << isolated("7:00 AM") + " - " + isolated("8:00 PM");
        QTest::newRow("Urdu: an Arabic duration beside an English word")
            << "ur" << QStringList{duration + " focus", "30m break"}
            << isolated(duration + " focus") + " - " + isolated("30m break");
        QTest::newRow("empty pieces stay empty") << "ar" << QStringList{"", "9"} << " - " + isolated("9");
    }

    void pieces()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, pieces);
        QFETCH(QString, joined);
        AppI18n::languageCode().setValue(language);
        QCOMPARE(BidiText::join(pieces, QStringLiteral(" - ")), joined);
    }

    // A value put into a translated sentence, and an English sentence shown in an Arabic page (a text not
    // yet translated): the number stays before the words it counts.
    void valuesKeepTheirPlace_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("untranslated streak title") << "streak_milestone_streak_complete"
                                                   << "21"
                                                   << "21"
                                                   << "day";
        QTest::newRow("translated warning line") << "planner_card_warning_line"
                                                 << "5"
                                                 << "5"
                                                 << "";
    }

    void valuesKeepTheirPlace()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, before);
        QFETCH(QString, after);
        AppI18n::languageCode().setValue(QStringLiteral("ar"));
        const QString name = key == "planner_card_warning_line" ? QStringLiteral("minutes") : QStringLiteral("days");
        const QString text = AppI18n::tf(key, {{name, value}});
        QVERIFY(text.contains(isolated(value)));
        if (after.isEmpty()) return;
        // The Latin sentence reads left to right as a whole: what comes first is drawn left of what follows.
        const qsizetype first = text.indexOf(before);
        const qsizetype second = text.indexOf(after);
        QVERIFY(first >= 0 && second >= 0);
        QVERIFY2(xOf(text, first + 1) < xOf(text, second + 1), qPrintable(text));
    }

    // The planner's times and its focus / break split: in Arabic each piece whole, the start on the right.
    void plannerRange()
    {
        AppI18n::languageCode().setValue(QStringLiteral("ar"));
        const QString range = DayPlanner::windowText(7 * 60, 20 * 60);
        QVERIFY2(range.count(kFsi) == 2, qPrintable(range));
        const qsizetype start = range.indexOf(QStringLiteral("7:00"));
        const qsizetype end = range.indexOf(QStringLiteral("8:00"));
        QVERIFY(start >= 0 && end > start);
        // The colons: inside each time, away from the edges of its run.
        QVERIFY(xOf(range, start + 1) > xOf(range, end + 1));
        // Each time keeps "7:00 AM" in its own order.
        const qsizetype am = range.indexOf(QStringLiteral("AM"));
        QVERIFY(xOf(range, start + 1) < xOf(range, am + 1));
        AppI18n::languageCode().setValue(QStringLiteral("en"));
        QCOMPARE(DayPlanner::windowText(7 * 60, 20 * 60), QStringLiteral("7:00 AM - 8:00 PM"));
    }
};

QTEST_MAIN(TestBidiComposition)
#include "tst_bidi_composition.moc"
