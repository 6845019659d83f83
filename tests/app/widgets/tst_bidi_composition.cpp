// Texts put together from pieces of both directions, as a right-to-left page lays them out: each number,
// time and Latin run keeps its place and its own order.

#include "l10n/app_i18n.h"
#include "l10n/bidi_text.h"
#include "screens/planner/day_planner_logic.h"
#include "services/stores/day_planner_store.h"
#include "widgets/app_style.h"
#include "widgets/kit_controls.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QTest>
#include <QTextLayout>
#include <algorithm>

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

// The characters of the text that are not Arabic (Latin letters, digits, the punctuation between them), in
// the order they appear on one line of the given direction, read from left to right by sweeping the line.
QString visualLatinOrder(const QString& text, Qt::LayoutDirection paragraph)
{
    QTextLayout layout(text, AppText::font(TextStyle::BodyMedium));
    QTextOption option;
    option.setTextDirection(paragraph);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(4000);
    layout.endLayout();
    QString out;
    int last = -1;
    for (qreal x = line.x(); x < line.x() + line.naturalTextWidth(); x += 0.25) {
        const int at = line.xToCursor(x, QTextLine::CursorOnCharacter);
        if (at == last || at < 0 || at >= text.size()) continue;
        last = at;
        if (text[at].unicode() < 0x80 && !text[at].isSpace()) out += text[at];
    }
    return out;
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

    // Composed texts laid out on a line of their language, read back by where their glyphs land: every
    // figure or phrase that reads left to right stays whole (a fraction, a time with its AM/PM, a date, an
    // untranslated sentence with its full stop), never split by the isolation of a part of it.
    void glyphOrder_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("expected");
        // Arabic lines: the sentence runs from the right, each figure reads left to right.
        QTest::newRow("active days, a fraction") << "ar"
                                                 << "active_days"
                                                 << "1/7";
        QTest::newRow("round of a game, two values in one fraction") << "ar"
                                                                     << "round"
                                                                     << "3/10";
        // "5/يوم": the count at the right, then the slash, then the word.
        QTest::newRow("per day after a count") << "ar"
                                               << "per_day"
                                               << "/5";
        // The date comes first in the sentence, so it stands right of the time, the label's colon at the far
        // right; each reads left to right.
        QTest::newRow("last synced, a date and a time") << "ar"
                                                        << "synced"
                                                        << "10:154/3:";
        QTest::newRow("a lone time with its AM/PM") << "ar"
                                                    << "time"
                                                    << "7:00AM";
        // The hour pickers of quiet hours (and of the work shift): the hour shown and the hours of its list.
        QTest::newRow("quiet hours from, an evening hour") << "ar"
                                                           << "picker_22"
                                                           << "10:00PM";
        QTest::newRow("quiet hours to, a morning hour") << "ar"
                                                        << "picker_8"
                                                        << "8:00AM";
        QTest::newRow("an hour of the picker's list") << "ar"
                                                      << "picker_list_23"
                                                      << "11:00PM";
        QTest::newRow("an English sentence not yet translated")
            << "ar"
            << "untranslated"
            << "Languageissetfromyourdevice:English.YoucanchangeitlaterinSettings.";
        // In English nothing moves.
        QTest::newRow("English fraction") << "en"
                                          << "active_days"
                                          << "1/7activedays";
        QTest::newRow("English time") << "en"
                                      << "time"
                                      << "7:00AM";
        QTest::newRow("English picker hour") << "en"
                                             << "picker_22"
                                             << "10:00PM";
    }

    void glyphOrder()
    {
        QFETCH(QString, code);
        QFETCH(QString, what);
        QFETCH(QString, expected);
        AppI18n::languageCode().setValue(code);
        QString text;
        if (what == QLatin1String("active_days"))
            text = AppI18n::tf(QStringLiteral("home_dashboard_active_days"), {{QStringLiteral("days"), "1"}});
        else if (what == QLatin1String("round"))
            text = AppI18n::tf(
                QStringLiteral("game_pattern_round_label"), {{QStringLiteral("current"), "3"}, {"total", "10"}});
        else if (what == QLatin1String("per_day"))
            text = AppI18n::tf(QStringLiteral("connected_access_limit_per_day"), {{QStringLiteral("count"), "5"}});
        else if (what == QLatin1String("synced"))
            text = AppI18n::tf(QStringLiteral("stats_last_synced_date"),
                {{QStringLiteral("day"), "4"}, {"month", "3"}, {"hour", "10"}, {"minute", "15"}});
        else if (what == QLatin1String("time"))
            text = BidiText::isolate(DayPlannerStore::formatMinutesOfDay(7 * 60));
        else if (what.startsWith(QLatin1String("picker_list_")))
            text = NotificationHourPicker(QString(), 0).comboBox()->itemText(what.section(u'_', 2).toInt());
        else if (what.startsWith(QLatin1String("picker_")))
            text = NotificationHourPicker(QString(), what.section(u'_', 1).toInt()).comboBox()->currentText();
        else
            text = AppI18n::tf(
                QStringLiteral("onboarding_system_language_note"), {{QStringLiteral("language"), "English"}});
        const Qt::LayoutDirection paragraph = AppI18n::isRtlLanguage(code) ? Qt::RightToLeft : Qt::LeftToRight;
        QCOMPARE(visualLatinOrder(text, paragraph), expected);
    }
};

QTEST_MAIN(TestBidiComposition)
#include "tst_bidi_composition.moc"
