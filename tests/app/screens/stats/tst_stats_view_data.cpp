/*
 * Checks, with Qt Test, the pure helpers behind the stats screen: number and distance formatting,
 * localized input texts, last-synced labels, report lines, the life and sleep arithmetic, pie
 * arcs, the week's day chips, coach-mark geometry and linked-device helpers. Most checks come in
 * pairs, where a _data slot fills a table and its partner fetches each row and compares one
 * helper's result with the expected value. initTestCase runs first and pins the time zone and the
 * language, so times built by at() and the English strings expected in the tables stay the same on
 * any machine. connectTitle changes the language and then sets it back to English before it
 * compares, so the slots after it still see English.
 */
#include "l10n/app_i18n.h"
#include "screens/stats/stats_view_data.h"
#include "screens/stats/stats_widgets.h"
#include "support/test_clock.h"

#include <QJsonArray>
#include <QtTest>
#include <cmath>
#include <ctime>
#include <limits>

using namespace ostrel;
using namespace ostrel::StatsViewData;

namespace {

const QDate kToday(2026, 3, 4); // a Wednesday

// Builds epoch milliseconds from a wall-clock time on the given day in local time, which
// initTestCase fixes to Europe/Berlin, so the formatted dates in lastSynced come out the same on
// any machine.
qint64 at(const QDate& day, int h, int mi = 0, int s = 0)
{
    return QDateTime(day, QTime(h, mi, s), Qt::LocalTime).toMSecsSinceEpoch();
}

// Gives count application rows whose minutes fall by ten from 100, so four rows sum to 340 and
// five to 400, the totals lifeArithmetic expects.
QList<QJsonObject> rows(int count)
{
    QList<QJsonObject> out;
    for (int i = 0; i < count; ++i)
        out << QJsonObject{{"name", QStringLiteral("App %1").arg(i)}, {"minutes", 100 - i * 10}};
    return out;
}

} // namespace

class TestStatsViewData : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // tzset must follow qputenv so the C library picks up the new TZ before any local-time
        // conversion runs.
        qputenv("TZ", "Europe/Berlin");
        tzset();
        // The expected strings across the tests are English, so the language is pinned here;
        // connectTitle restores it after changing it.
        AppI18n::languageCode().setValue("en");
    }

    void compactCounts_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("text");
        // The rows show truncation, not rounding, to one decimal: 1050 gives 1k because 1.05 drops
        // to 1.0 and the trailing .0 is cut, and 999999 stays at 999.9k instead of rolling over to
        // 1M.
        QTest::newRow("999") << qint64(999) << "999";
        QTest::newRow("1000") << qint64(1000) << "1k";
        QTest::newRow("1050") << qint64(1050) << "1k";
        QTest::newRow("1100") << qint64(1100) << "1.1k";
        QTest::newRow("1234") << qint64(1234) << "1.2k";
        QTest::newRow("15000") << qint64(15000) << "15k";
        QTest::newRow("999999") << qint64(999999) << "999.9k";
        QTest::newRow("1250000") << qint64(1250000) << "1.2M";
        QTest::newRow("2500000") << qint64(2500000) << "2.5M";
        QTest::newRow("3000000") << qint64(3000000) << "3M";
        QTest::newRow("negative") << qint64(-4) << "0";
    }
    void compactCounts()
    {
        QFETCH(qint64, count);
        QFETCH(QString, text);
        QCOMPARE(formatCompactCount(count), text);
    }

    void mouseDistances_data()
    {
        QTest::addColumn<qint64>("pixels");
        QTest::addColumn<QString>("text");
        // The rows are consistent with 3780 pixels to the metre: 100 px is 0.0265 m, shown as 2.6
        // cm; 40000 px is 10.58 m, rounded to 11 m; 4000000 px is 1058 m, shown as 1.1 km.
        QTest::newRow("0") << qint64(0) << "0 m";
        QTest::newRow("100 px") << qint64(100) << "2.6 cm";
        QTest::newRow("3780 px") << qint64(3780) << "1.0 m";
        QTest::newRow("40000 px") << qint64(40000) << "11 m";
        QTest::newRow("1000000 px") << qint64(1000000) << "265 m";
        QTest::newRow("4000000 px") << qint64(4000000) << "1.1 km";
        QTest::newRow("negative") << qint64(-10) << "0 m";
    }
    void mouseDistances()
    {
        QFETCH(qint64, pixels);
        QFETCH(QString, text);
        QCOMPARE(formatMouseDistance(pixels), text);
    }

    // A table without the keys (the key comes back) or with a key-like text gives the built-in English.
    void inputTexts()
    {
        // A known key gives its built-in English text, while an unknown key comes back unchanged.
        QCOMPARE(statsInputText("stats_input_keyboard_taps"), QStringLiteral("Keyboard taps"));
        QCOMPARE(statsInputText("stats_input_unknown_key"), QStringLiteral("stats_input_unknown_key"));
        // Named arguments are filled into the row template by name.
        QCOMPARE(statsInputTf("stats_input_app_row", {{"keyboard", "1k"}, {"clicks", "2"}, {"distance", "3 m"}}),
            QStringLiteral("1k keyboard taps / 2 mouse clicks / 3 m mouse travel"));
    }

    void inputRows()
    {
        // Rows with only mouse moves are not kept, and a count given as the string "2" still
        // counts. d has taps but does not appear in the result.
        const QList<QJsonObject> in{QJsonObject{{"name", "moves only"}, {"mouse_move_count", 90}},
            QJsonObject{{"name", "a"}, {"keyboard_press_count", 1}},
            QJsonObject{{"name", "b"}, {"mouse_click_count", "2"}},
            QJsonObject{{"name", "c"}, {"mouse_distance_px", 5.5}},
            QJsonObject{{"name", "d"}, {"keyboard_press_count", 9}}};
        QStringList names;
        for (const QJsonObject& r : inputActivityRows(in)) names << r.value("name").toString();
        QCOMPARE(names, (QStringList{"a", "b", "c"}));
        QVERIFY(hasStatsInputActivity(normalizeStatsInputSummary(QJsonObject{{"mouse_move_count", 1}})));
        // A summary that is not a JSON object normalizes to one with no activity.
        QVERIFY(!hasStatsInputActivity(normalizeStatsInputSummary(QJsonValue(42))));
        // The notification card caps its value at 999.
        QCOMPARE(notificationCardValue(1500), 999);
    }

    void lastSynced_data()
    {
        QTest::addColumn<qint64>("ageMs"); // -1: never synced
        QTest::addColumn<QString>("text");
        QTest::newRow("never") << qint64(-1) << "Last synced: never";
        // Below a minute reads as just now, and minutes are floored, so 3599 s is still 59m. At 24
        // hours the label switches to a date and time, here the day before at 10:05.
        QTest::newRow("59 s") << qint64(59'000) << "Last synced: just now";
        QTest::newRow("60 s") << qint64(60'000) << "Last synced: 1m ago";
        QTest::newRow("59 min 59 s") << qint64(3'599'000) << "Last synced: 59m ago";
        QTest::newRow("60 min") << qint64(3'600'000) << "Last synced: 1h ago";
        QTest::newRow("24 h") << qint64(86'400'000) << "Last synced: 03/03 10:05";
    }
    void lastSynced()
    {
        QFETCH(qint64, ageMs);
        QFETCH(QString, text);
        const qint64 now = at(kToday, 10, 5);
        // A negative age stands for no sync at all and becomes std::nullopt. Otherwise the sync
        // time is that many milliseconds before 10:05 today.
        const std::optional<qint64> synced = ageMs < 0 ? std::nullopt : std::optional<qint64>(now - ageMs);
        QCOMPARE(formatLastSynced(synced, now), text);
    }

    void reportLines_data()
    {
        QTest::addColumn<QJsonObject>("report");
        QTest::addColumn<QString>("line");
        // The key is trimmed and wins over the plain line. An argument holding a JSON null is
        // filled in as empty text, leaving the label with nothing after the colon.
        QTest::newRow("key with args, value missing")
            << QJsonObject{{"reflection_line_key", " stats_distractions_today_line "},
                   {"reflection_line_args", QJsonObject{{"count", QJsonValue()}}}, {"reflection_line", "plain"}}
            << "Distractions today: ";
        QTest::newRow("key with args") << QJsonObject{{"reflection_line_key", "stats_distractions_today_line"},
            {"reflection_line_args", QJsonObject{{"count", 4}}}}
                                       << "Distractions today: 4";
        // A key of only spaces counts as missing, so the plain line is used, trimmed.
        QTest::newRow("blank key: the plain line")
            << QJsonObject{{"reflection_line_key", "  "}, {"reflection_line", " Fine week "}} << "Fine week";
        QTest::newRow("nothing") << QJsonObject{} << "";
    }
    void reportLines()
    {
        QFETCH(QJsonObject, report);
        QFETCH(QString, line);
        QCOMPARE(resolveStatsLine(report, "reflection_line", "reflection_line_key", "reflection_line_args"), line);
    }

    // device: -1 none; rows: how many applications; weekly: the toggle's range; storedSleep: the daily sleep
    // as stored, any number.
    void lifeArithmetic_data()
    {
        QTest::addColumn<qint64>("device");
        QTest::addColumn<int>("rowCount");
        QTest::addColumn<qint64>("fallback");
        QTest::addColumn<bool>("weekly");
        QTest::addColumn<qint64>("storedSleep");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("deviceShown");
        QTest::addColumn<qint64>("sleep");
        QTest::addColumn<qint64>("life");
        QTest::addColumn<int>("slices");
        // Life is the range's minutes minus screen time and sleep: daily 1440 − 300 − 480 = 660.
        // Weekly 10080 − 3000 − 3360 = 3720, where sleep is 480 × 7.
        QTest::newRow("daily 300, default sleep") << qint64(300) << 0 << qint64(0) << false << qint64(480)
                                                  << qint64(300) << qint64(300) << qint64(480) << qint64(660) << 0;
        // Device minutes above a day show as 1440, and life never drops below 0.
        QTest::newRow("daily 2000") << qint64(2000) << 0 << qint64(0) << false << qint64(480) << qint64(2000)
                                    << qint64(1440) << qint64(480) << qint64(0) << 0;
        QTest::newRow("weekly 3000") << qint64(3000) << 0 << qint64(0) << true << qint64(480) << qint64(3000)
                                     << qint64(3000) << qint64(3360) << qint64(3720) << 0;
        QTest::newRow("fallback without device") << qint64(-1) << 0 << qint64(90) << false << qint64(480) << qint64(90)
                                                 << qint64(90) << qint64(480) << qint64(870) << 0;
        // With application rows, the total is their sum (340 or 400), not the device's 500. Five
        // rows give four named slices and one Other apps slice that holds the fifth application.
        QTest::newRow("four rows, no other apps") << qint64(500) << 4 << qint64(0) << false << qint64(480)
                                                  << qint64(340) << qint64(340) << qint64(480) << qint64(620) << 4;
        QTest::newRow("five rows, other apps") << qint64(500) << 5 << qint64(0) << false << qint64(480) << qint64(400)
                                               << qint64(400) << qint64(480) << qint64(560) << 5;
        // Stored sleep is clamped per day to 0..1440 without overflowing at either 64-bit extreme.
        // A minimum or negative value gives 0 and life 1440 − 300 = 1140, while the maximum gives
        // 1440 and life 0.
        QTest::newRow("stored sleep at the 64-bit minimum")
            << qint64(300) << 0 << qint64(0) << false << std::numeric_limits<qint64>::min() << qint64(300)
            << qint64(300) << qint64(0) << qint64(1140) << 0;
        QTest::newRow("stored sleep at the 64-bit maximum")
            << qint64(300) << 0 << qint64(0) << false << std::numeric_limits<qint64>::max() << qint64(300)
            << qint64(300) << qint64(1440) << qint64(0) << 0;
        QTest::newRow("negative stored sleep") << qint64(300) << 0 << qint64(0) << false << qint64(-30) << qint64(300)
                                               << qint64(300) << qint64(0) << qint64(1140) << 0;
    }
    void lifeArithmetic()
    {
        QFETCH(qint64, device);
        QFETCH(int, rowCount);
        QFETCH(qint64, fallback);
        QFETCH(bool, weekly);
        QFETCH(qint64, storedSleep);
        QFETCH(qint64, total);
        QFETCH(qint64, deviceShown);
        QFETCH(qint64, sleep);
        QFETCH(qint64, life);
        QFETCH(int, slices);
        // A negative device value in the table is passed as no device reading. The fallback total
        // is then used, as the 90-minute row shows.
        const LifeFigures f = lifeFigures(device < 0 ? std::nullopt : std::optional<qint64>(device), storedSleep,
            rows(rowCount), fallback, weekly ? StatsRange::Weekly : StatsRange::Daily);
        QCOMPARE(f.total, total);
        QCOMPARE(f.device, deviceShown);
        QCOMPARE(f.sleep, sleep);
        QCOMPARE(f.life, life);
        QCOMPARE(f.slices.size(), slices);
        if (slices == 5) {
            QVERIFY(f.slices.last().otherApps);
            QCOMPARE(f.slices.last().name, QStringLiteral("Other apps"));
            QCOMPARE(f.slices.last().remainingApps.size(), 1);
        }
        // A life or device of 0 still gets a sliver of the bar.
        for (qint64 w : lifeBarWeights(f)) QVERIFY(w >= 1);
    }

    void pieCentreAndArcs()
    {
        // The two rows give 100 + 90 = 190 minutes, shown in the centre as 3h 10m when no slice is
        // picked.
        const LifeFigures f = lifeFigures(500, 480, rows(2), 0, StatsRange::Daily);
        QCOMPARE(pieCentre(f, std::nullopt), qMakePair(QStringLiteral("3h 10m"), QStringLiteral("Total")));
        QCOMPARE(pieCentre(f, 1), qMakePair(QStringLiteral("App 1"), QStringLiteral("1h 30m")));
        // An index past the two slices falls back to the total.
        QCOMPARE(pieCentre(f, 3).second, QStringLiteral("Total")); // a stale index shows the total
        // The slices are 100, 0 and 300, and 3 is a highlight index past the last slice.
        const PieChartPainter painter(
            {{"a", 100}, {"zero", 0}, {"b", 300}}, PieChartPainter::colorPalette(), 3, Qt::gray);
        const QList<PieChartPainter::Arc> arcs = painter.arcs();
        // The zero slice gets no arc. The other two share 400, so the first sweeps a quarter turn
        // from the top at −1.5708.
        QCOMPARE(arcs.size(), 2);
        QCOMPARE(arcs[0].start, -1.5708);
        QCOMPARE(arcs[0].sweep, 0.25 * 6.2831);
        QCOMPARE(arcs[1].start, -1.5708 + 0.25 * 6.2831);
        // Colours follow the slice's position in the input, counting the zero slice, so b takes
        // the third palette colour.
        QCOMPARE(arcs[1].color.rgb(), QColor(0xFFFBBC05).rgb()); // the third colour: slice 2
        QCOMPARE(qRound(arcs[1].color.alphaF() * 100), 35); // highlighted index 3 dims every slice
        QCOMPARE(arcs[0].width, 18.0);
        // With no slices, a single full ring is drawn. Its width is 16, against 18 in the
        // highlighted chart above.
        const PieChartPainter empty({}, PieChartPainter::colorPalette(), std::nullopt, Qt::gray);
        QCOMPARE(empty.arcs().size(), 1);
        QCOMPARE(empty.arcs()[0].sweep, 6.2831);
        QCOMPARE(empty.arcs()[0].width, 16.0);
        // Repainting is needed only when the inputs differ. Swapping the colour palette for the
        // grey one is enough.
        QVERIFY(!empty.shouldRepaint(PieChartPainter({}, PieChartPainter::colorPalette(), std::nullopt, Qt::gray)));
        QVERIFY(empty.shouldRepaint(PieChartPainter({}, PieChartPainter::greyPalette(), std::nullopt, Qt::gray)));
    }

    // First launch on Wednesday: Monday and Tuesday untracked; days after today untracked; today
    // patched with the focus total and capped by the device's minutes.
    void weekEntries()
    {
        // 15:00 on the Wednesday. The at(kToday, 8) argument below is also today, so Monday and
        // Tuesday come back untracked, as the comment above the slot describes.
        TestClock clock(at(kToday, 15));
        const QJsonObject weekly{{"days",
            QJsonArray{QJsonObject{{"date", "2026-03-04"}, {"actual_minutes", 40}, {"label", "Mi"}},
                QJsonObject{{"date", "2026-03-02"}, {"actual_minutes", 70}}}}};
        const QJsonArray device{QJsonObject{{"date", "2026-03-02"}, {"total_minutes", 50}},
            QJsonObject{{"date", "2026-03-04"}, {"total_minutes", 120}}};
        const QList<QJsonObject> e = weeklyDaysBundle(
            weekly, device, QJsonObject{{"total_minutes", 30}}, 100, at(kToday, 8), 30, clock.nowMs(), "en");
        // The week always has seven entries, Monday 2 March to Sunday 8 March, whatever dates the
        // input holds.
        QCOMPARE(e.size(), 7);
        QCOMPARE(e[0].value("tracked").toBool(), false);
        // Monday's 70 minutes from the backend are dropped, not just flagged, and the value is
        // null.
        QVERIFY(e[0].value("actual_minutes").isNull());
        QCOMPARE(e[1].value("tracked").toBool(), false);
        QCOMPARE(e[2].value("tracked").toBool(), true);
        QCOMPARE(e[2].value("label").toString(), QStringLiteral("Mi"));
        QCOMPARE(e[2].value("actual_minutes").toInt(), 30); // min(focus 30, device 100)
        // The device figure of 100 passed in replaces the 120 listed for that day in the device
        // array.
        QCOMPARE(e[2].value("device_minutes").toInt(), 100);
        QCOMPARE(e[3].value("tracked").toBool(), false);
        // Days missing from the input get a label built from the language code, here the English
        // Thu.
        QCOMPARE(e[3].value("label").toString(), QStringLiteral("Thu"));
        QCOMPARE(e[6].value("date").toString(), QStringLiteral("2026-03-08"));

        // The second argument is the day's goal in minutes.
        const DayChip future = dayChip(e[4], 180, clock.nowMs());
        // Friday is after the clock's today, so its chip shows a dash and cannot be tapped.
        QVERIFY(future.future && !future.tappable());
        QCOMPARE(future.minutesText, QStringLiteral("-"));
        const DayChip today = dayChip(e[2], 60, clock.nowMs());
        QVERIFY(today.tappable());
        // Progress is the day's 30 minutes over the goal of 60.
        QCOMPARE(today.progress, 0.5);
        // A date that does not parse gives zero progress instead of failing.
        QCOMPARE(dayChip(QJsonObject{{"date", "nonsense"}, {"actual_minutes", 10}}, 0, clock.nowMs()).progress, 0.0);
        // An index past the end is clamped to the last chip.
        QCOMPARE(selectedChipIndex(9, 7), 6);
    }

    void chipRow_data()
    {
        QTest::addColumn<int>("width"); // -1: unknown
        QTest::addColumn<bool>("oneRow");
        QTest::newRow("unknown") << -1 << false;
        // Seven chips of 82 px with six 8 px gaps need exactly 622 px. One pixel less wraps, and
        // an unknown width never counts as one row.
        QTest::newRow("exactly enough") << 7 * 82 + 6 * 8 << true;
        QTest::newRow("a pixel short") << 7 * 82 + 6 * 8 - 1 << false;
    }
    void chipRow()
    {
        QFETCH(int, width);
        QFETCH(bool, oneRow);
        // A negative table width stands for an unknown width and is passed as std::nullopt.
        QCOMPARE(weekChipsFitOneRow(7, width < 0 ? std::nullopt : std::optional<int>(width)), oneRow);
    }

    // The connect coach mark around the scope button (40 × 40) in a body of 1000 × 800.
    void coachMarkGeometry_data()
    {
        QTest::addColumn<QRectF>("target");
        QTest::addColumn<QRectF>("highlight");
        QTest::addColumn<qreal>("cardLeft");
        QTest::addColumn<qreal>("cardTop");
        QTest::addColumn<bool>("above");
        // The highlight is 8 px larger than the target on each side. The 320 px card is centred
        // under the target and kept 14 px inside the body: centred it would start at 760, so it is
        // clamped to 1000 − 320 − 14 = 666. Its top is the target's bottom plus 14.
        QTest::newRow("top right") << QRectF(900, 20, 40, 40) << QRectF(892, 12, 56, 56) << qreal(666) << qreal(74)
                                   << false;
        QTest::newRow("at the edges") << QRectF(2, 4, 40, 40) << QRectF(8, 8, 42, 56) << qreal(14) << qreal(58)
                                      << false;
        // Near the bottom the card goes above the target, still centred at 500 − 160 = 340.
        QTest::newRow("near the bottom") << QRectF(480, 700, 40, 40) << QRectF(472, 692, 56, 56) << qreal(340)
                                         << qreal(568) << true;
    }
    void coachMarkGeometry()
    {
        QFETCH(QRectF, target);
        QFETCH(QRectF, highlight);
        QFETCH(qreal, cardLeft);
        QFETCH(qreal, cardTop);
        QFETCH(bool, above);
        // The body is 1000 × 800 and the last argument is 0.
        const auto g = deviceConnectCoachMark(target, QSizeF(1000, 800), 0);
        QVERIFY(g);
        QCOMPARE(g->highlight, highlight);
        QCOMPARE(g->cardWidth, 320.0);
        QCOMPARE(g->cardLeft, cardLeft);
        QCOMPARE(g->cardTop, cardTop);
        QCOMPARE(g->cardAbove, above);
        // A target with zero width gives no geometry at all.
        QVERIFY(!deviceConnectCoachMark(QRectF(10, 10, 0, 40), QSizeF(1000, 800), 0));
    }

    void connectTitle_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("literal");
        QTest::newRow("en") << "en" << true;
        QTest::newRow("en_GB") << "en_GB" << true;
        QTest::newRow("de") << "de" << false;
    }
    void connectTitle()
    {
        QFETCH(QString, code);
        QFETCH(bool, literal);
        AppI18n::languageCode().setValue(code);
        // The language is restored before the comparison, so a failing row cannot leave later
        // slots in German.
        const QString title = deviceConnectTutorialTitle(code);
        AppI18n::languageCode().setValue("en");
        QCOMPARE(title == QLatin1String("Connect your phone"), literal);
    }

    void devicePlatforms_data()
    {
        QTest::addColumn<QJsonObject>("device");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("icon");
        // A row flagged as the current device reports windows whatever platform it names.
        QTest::newRow("current, any platform")
            << QJsonObject{{"platform", "android"}, {"current_device", true}} << "windows"
            << "Laptop"
            << "desktop_windows";
        // The platform text is trimmed and lower-cased before it is matched.
        QTest::newRow("macos") << QJsonObject{{"platform", " MacOS "}} << "macos"
                               << "Selected device"
                               << "laptop";
        QTest::newRow("ios") << QJsonObject{{"platform", "ios"}} << "ios"
                             << "Phone"
                             << "smartphone";
        // With no platform at all, the fallback names device, Selected device and devices are
        // used.
        QTest::newRow("none") << QJsonObject{} << "device"
                              << "Selected device"
                              << "devices";
    }
    void devicePlatforms()
    {
        QFETCH(QJsonObject, device);
        QFETCH(QString, platform);
        QFETCH(QString, label);
        QFETCH(QString, icon);
        QCOMPARE(linkedDevicePlatform(device), platform);
        QCOMPARE(labelForLinkedDevicePlatform(platform), label);
        QCOMPARE(iconForLinkedDevicePlatform(platform), icon);
        // The current device and a blank id are both skipped. The chosen id comes back trimmed, as
        // p.
        const QList<QJsonObject> items{QJsonObject{{"device_id", "me"}, {"current_device", true}},
            QJsonObject{{"device_id", "   "}}, QJsonObject{{"device_id", " p "}, {"platform", "android"}}};
        QCOMPARE(linkedDeviceId(*firstOtherLinkedDevice(items)), QStringLiteral("p"));
        // A revoked pairing maps to Stopped and a pending one to Waiting.
        QCOMPARE(pairingStatus(QJsonObject{{"status", "revoked"}}), PairingStatus::Stopped);
        QCOMPARE(pairingStatus(QJsonObject{{"status", "pending"}}), PairingStatus::Waiting);
    }
};

// QTEST_MAIN creates the application object and runs every private slot in declaration order,
// initTestCase first.
QTEST_MAIN(TestStatsViewData)
#include "tst_stats_view_data.moc"
