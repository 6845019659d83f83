/*
 * Exercises the share-card code: duration text, the figures and caption read from a stats bundle,
 * the fallback used when bundle entries have the wrong JSON type, how templates are picked per
 * format, the rendered PNG sizes with the story's black bands, and the file names taken from the
 * local day. Each test builds its input with the local `bundle` helper. `init` resets the template
 * rotation before every test because the rotation is state shared across calls. `initTestCase`
 * pins the time zone so the file-name rows land on the expected local day on any machine.
 */
#include "config/app_config.h"
#include "core/app_log.h"
#include "screens/stats/share_card_service.h"
#include "support/async_test.h"
#include "support/test_clock.h"

#include <QImage>
#include <QJsonArray>
#include <QtTest>
#include <ctime>

using namespace ostrel;

namespace {

// A bundle whose baseline averages `baseline` minutes a day over 30 days and whose current usage `current`.
StatsBundle bundle(qint64 baseline, qint64 current, qint64 focus = 0, qint64 streak = 0)
{
    // stats.daily_average_minutes is fixed at 77 and device_daily_minutes at 500. The 500 caps
    // today's focus, as in the "focus capped by the device" row, where a focus of 900 minutes
    // comes back as 500 (8h 20m).
    StatsBundle b{{"stats", QJsonObject{{"daily_average_minutes", 77}}},
        {"daily_stats", QJsonObject{{"total_minutes", focus}}}, {"control_streak_days", streak},
        {"assistive_today_focus_minutes", 0}, {"device_daily_minutes", 500}};
    // A negative argument leaves the key out entirely. Otherwise the total is the per-day figure
    // times 30 over 30 days, so a baseline of 300 becomes 9000 minutes.
    if (baseline >= 0) b.insert("baseline", QJsonObject{{"days", 30}, {"total_minutes", baseline * 30}});
    // Same rule for current usage: -1 leaves the key absent, and 200 becomes 6000 minutes over 30
    // days.
    if (current >= 0) b.insert("current_usage", QJsonObject{{"days", 30}, {"total_minutes", current * 30}});
    return b;
}

// Lower-case names let rotation results be joined into one comparable string and name the saved
// PNG files.
QString templateName(ShareTemplate t)
{
    switch (t) {
    case ShareTemplate::Weekly:
        return "weekly";
    case ShareTemplate::Streak:
        return "streak";
    case ShareTemplate::Focus:
        return "focus";
    case ShareTemplate::Badge:
        return "badge";
    }
    // Reached only for a value outside the four listed cases; the result is then an empty string.
    return {};
}

} // namespace

class TestShareCard : public QObject {
    Q_OBJECT

private slots:
    // Runs once before all tests.
    void initTestCase()
    {
        // Fixes local time for the C runtime so the local-day file names below do not depend on
        // the machine's zone; tzset makes the runtime reread TZ.
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }
    // Every test starts the post and story counters from the same point, so the expected sequences
    // do not depend on which test ran before.
    void init() { ShareCardService::resetRotationForTests(); }

    void durations_data()
    {
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<QString>("text");
        // Rows cover minutes alone, an exact hour with no "0m" part, hours with minutes, and a
        // negative input, which is clamped to "0m".
        QTest::newRow("0") << qint64(0) << "0m";
        QTest::newRow("59") << qint64(59) << "59m";
        QTest::newRow("60") << qint64(60) << "1h";
        QTest::newRow("125") << qint64(125) << "2h 5m";
        QTest::newRow("negative") << qint64(-5) << "0m";
    }
    void durations()
    {
        QFETCH(qint64, minutes);
        QFETCH(QString, text);
        QCOMPARE(ShareMetrics::formatDuration(minutes), text);
    }

    // baseline / current: minutes per day (-1: absent); the figures read from them.
    void metrics_data()
    {
        QTest::addColumn<qint64>("baseline");
        QTest::addColumn<qint64>("current");
        QTest::addColumn<qint64>("focus");
        QTest::addColumn<qint64>("reclaimed");
        QTest::addColumn<qint64>("todayFocus");
        QTest::addColumn<QString>("caption");
        // Reclaimed per week is (baseline − current) × 7: (300 − 200) × 7 = 700 minutes, written
        // as 11h 40m.
        QTest::newRow("reclaimed") << qint64(300) << qint64(200) << qint64(0) << qint64(700) << qint64(0)
                                   << "I reclaimed 11h 40m this week with Ostrel on my computer.";
        // With no current usage, the expected 161 equals (100 − 77) × 7, where 77 is the
        // daily_average_minutes the helper puts in stats.
        QTest::newRow("no current: weekly average")
            << qint64(100) << qint64(-1) << qint64(0) << qint64(161) << qint64(0)
            << "I reclaimed 2h 41m this week with Ostrel on my computer.";
        // Current above baseline reclaims nothing, so the caption switches to the focus wording,
        // quoting the 45 focus minutes.
        QTest::newRow("above the baseline") << qint64(100) << qint64(200) << qint64(45) << qint64(0) << qint64(45)
                                            << "I used my computer with intention today with Ostrel: 45m of focus.";
        // With nothing reclaimed and no focus, the caption has no focus clause.
        QTest::newRow("no baseline, no focus") << qint64(-1) << qint64(200) << qint64(0) << qint64(0) << qint64(0)
                                               << "I used my computer with intention today with Ostrel.";
        // A focus of 900 is more than the device's 500 daily minutes, so today's focus shows 500 =
        // 8h 20m.
        QTest::newRow("focus capped by the device")
            << qint64(-1) << qint64(-1) << qint64(900) << qint64(0) << qint64(500)
            << "I used my computer with intention today with Ostrel: 8h 20m of focus.";
    }
    void metrics()
    {
        QFETCH(qint64, baseline);
        QFETCH(qint64, current);
        QFETCH(qint64, focus);
        QFETCH(qint64, reclaimed);
        QFETCH(qint64, todayFocus);
        QFETCH(QString, caption);
        const ShareMetrics m = ShareMetrics::fromBundle(bundle(baseline, current, focus));
        QCOMPARE(m.reclaimedWeeklyMinutes, reclaimed);
        QCOMPARE(m.todayFocusMinutes, todayFocus);
        // Every caption ends with a newline and the store listing link from AppConfig.
        QCOMPARE(m.caption, caption + "\nDownload Ostrel: " + AppConfig::androidPlayStoreListingUrl());
        QCOMPARE(m.todayFocusLabel, ShareMetrics::formatDuration(todayFocus));
    }

    void rebellionAndStreak_data()
    {
        QTest::addColumn<QJsonValue>("percent");
        QTest::addColumn<qint64>("shown");
        // An absent or zero percent shows as 1, 150 is cut to 99, and 42.7 is truncated to 42, so
        // the shown value stays within 1..99.
        QTest::newRow("absent") << QJsonValue() << qint64(1);
        QTest::newRow("0") << QJsonValue(0) << qint64(1);
        QTest::newRow("150") << QJsonValue(150) << qint64(99);
        QTest::newRow("42.7") << QJsonValue(42.7) << qint64(42);
    }
    void rebellionAndStreak()
    {
        QFETCH(QJsonValue, percent);
        QFETCH(qint64, shown);
        // A streak of 400 days is passed in; the check below expects it capped at 365.
        StatsBundle b = bundle(-1, -1, 0, 400);
        QJsonObject stats = b.value("stats").toObject();
        // An undefined value stands for "leave the key out", so that row tests an absent percent.
        if (!percent.isUndefined()) stats.insert("rebellion_percent", percent);
        b.insert("stats", stats);
        const ShareMetrics m = ShareMetrics::fromBundle(b);
        QCOMPARE(m.rebellionPercent, shown);
        QCOMPARE(m.controlStreakDays, 365);
    }

    // Entries of the wrong kind give the fallback metrics, and a card is still made from them.
    void wrongKindsGiveTheFallback_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        // Each row replaces one bundle entry with a value of the wrong JSON type.
        QTest::newRow("stats a list") << "stats" << QJsonValue(QJsonArray{1});
        QTest::newRow("baseline text") << "baseline" << QJsonValue("x");
        QTest::newRow("streak text") << "control_streak_days" << QJsonValue("9");
    }
    void wrongKindsGiveTheFallback()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        StatsBundle b = bundle(300, 100, 30, 12);
        b.insert(key, value);
        // Reading the metrics directly throws, so the renderer must catch this and fall back.
        QVERIFY_THROWS_EXCEPTION(ostrel::AppError, ShareMetrics::fromBundle(b));
        TestClock clock;
        // The render needs a live TestClock, the time source that fileNames shows sets the
        // export's name.
        const ShareCardExport e = TestAsync::run(ShareCardService::renderStatsCard(b, ShareCardFormat::Post));
        QCOMPARE(e.caption, QStringLiteral("Shared from Ostrel."));
        QVERIFY(!e.pngBytes.isEmpty());
        // Fallback metrics have no reclaimed time: the streak template, and the post counter stays.
        ShareMetrics withTime = ShareMetrics::fromBundle(bundle(300, 100));
        // After the fallback render, a metrics set with reclaimed time still gets Weekly first,
        // showing the fallback card did not advance the post counter.
        QCOMPARE(ShareCardService::nextTemplateVariant(ShareCardFormat::Post, withTime), ShareTemplate::Weekly);
    }

    // Eligible cards of a format alternate; a card forced to the streak template in between does not
    // break the alternation.
    void templateRotation()
    {
        // Baseline 300 over current 100 makes these metrics eligible for the weekly or focus card;
        // `nothing` has neither key and is forced to the other template.
        const ShareMetrics reclaimed = ShareMetrics::fromBundle(bundle(300, 100, 30));
        const ShareMetrics nothing = ShareMetrics::fromBundle(bundle(-1, -1));
        QStringList posts;
        for (const ShareMetrics* m : {&reclaimed, &nothing, &reclaimed, &reclaimed, &nothing, &reclaimed})
            posts << templateName(ShareCardService::nextTemplateVariant(ShareCardFormat::Post, *m));
        // The picks for eligible metrics (positions 1, 3, 4 and 6) go weekly, streak, weekly,
        // streak. The forced streaks at positions 2 and 5 do not count toward the alternation.
        QCOMPARE(posts.join(','), QStringLiteral("weekly,streak,streak,weekly,streak,streak"));
        QStringList stories;
        for (const ShareMetrics* m : {&reclaimed, &nothing, &reclaimed, &reclaimed})
            stories << templateName(ShareCardService::nextTemplateVariant(ShareCardFormat::Story, *m));
        // Stories follow the same rule with focus and badge: the forced badge at position 2 leaves
        // the eligible picks as focus, badge, focus.
        QCOMPARE(stories.join(','), QStringLiteral("focus,badge,badge,focus"));
    }

    // Both formats' sizes; a story's bands above and below the square are black to the last pixel.
    void pngSizesAndBands_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("variant");
        QTest::addColumn<int>("height");
        // Width is 1080 for both formats; a post is a 1080 square and a story is 1920 tall.
        QTest::newRow("post weekly") << int(ShareCardFormat::Post) << int(ShareTemplate::Weekly) << 1080;
        QTest::newRow("post streak") << int(ShareCardFormat::Post) << int(ShareTemplate::Streak) << 1080;
        QTest::newRow("story focus") << int(ShareCardFormat::Story) << int(ShareTemplate::Focus) << 1920;
        QTest::newRow("story badge") << int(ShareCardFormat::Story) << int(ShareTemplate::Badge) << 1920;
    }
    void pngSizesAndBands()
    {
        QFETCH(int, format);
        QFETCH(int, variant);
        QFETCH(int, height);
        const ShareMetrics m = ShareMetrics::fromBundle(bundle(300, 100, 85, 1));
        const QByteArray png = ShareCardService::renderTemplatePng(ShareCardFormat(format), m, ShareTemplate(variant));
        // Checks the PNG file signature before decoding.
        QVERIFY(png.startsWith("\x89PNG"));
        // Converting to RGB32 lets each scanline be read as QRgb values below.
        const QImage image = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
        QCOMPARE(image.size(), QSize(1080, height));
        const QString name
            = QStringLiteral("share_card_%1_%2.png")
                  .arg(format == int(ShareCardFormat::Story) ? "story" : "post", templateName(ShareTemplate(variant)));
        // Each rendering is also written next to the build folder, under "screens", for
        // inspection.
        QDir().mkpath(QStringLiteral(QT_TESTCASE_BUILDDIR "/../screens"));
        image.save(QStringLiteral(QT_TESTCASE_BUILDDIR "/../screens/") + name);
        // Posts have no bands, so the band checks apply only to stories.
        if (height == 1080) return;
        int lit = 0;
        // The square fills rows 420 to 1499 (420 + 1080 = 1500), leaving bands at rows 0–419 and
        // 1500–1919.
        for (int y : {0, 1500})
            for (int row = y; row < y + 420; ++row) {
                const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(row));
                // Alpha is masked off, so any non-black pixel counts as lit.
                for (int x = 0; x < 1080; ++x) lit += (line[x] & 0xFFFFFF) != 0;
            }
        QCOMPARE(lit, 0);
        // The square itself is painted (the template's text is white on black).
        int drawn = 0;
        // Every third pixel in both directions gives about 360 × 360 samples of the square; more
        // than 1000 of them must be non-black.
        for (int y = 420; y < 1500; y += 3)
            for (int x = 0; x < 1080; x += 3) drawn += (image.pixel(x, y) & 0xFFFFFF) != 0;
        QVERIFY(drawn > 1000);
    }

    void fileNames_data()
    {
        QTest::addColumn<QDateTime>("local");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("name");
        // Names follow the "ostrel-<format>-yyyyMMdd.png" pattern; the 23:59 row checks that a
        // time just before midnight stays on its own local day.
        QTest::newRow("7 March 2025") << QDateTime(QDate(2025, 3, 7), QTime(9, 0)) << int(ShareCardFormat::Post)
                                      << "ostrel-post-20250307.png";
        QTest::newRow("just before midnight") << QDateTime(QDate(2025, 12, 31), QTime(23, 59))
                                              << int(ShareCardFormat::Story) << "ostrel-story-20251231.png";
    }
    void fileNames()
    {
        QFETCH(QDateTime, local);
        QFETCH(int, format);
        QFETCH(QString, name);
        // Rebuilds the row's date and time explicitly as local time, so the epoch value depends on
        // the TZ set in initTestCase.
        const qint64 ms = QDateTime(local.date(), local.time(), Qt::LocalTime).toMSecsSinceEpoch();
        QCOMPARE(ShareCardService::fileNameFor(ShareCardFormat(format), ms), name);
        // Starts the test clock at that instant, so the export's name comes from the same moment
        // fileNameFor was given.
        TestClock clock(ms);
        const ShareCardExport e
            = TestAsync::run(ShareCardService::renderStatsCard(bundle(-1, -1), ShareCardFormat(format)));
        QCOMPARE(e.fileName, name);
        QCOMPARE(e.width, 1080);
        QCOMPARE(e.height, format == int(ShareCardFormat::Story) ? 1920 : 1080);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is declared in this source
// file.
QTEST_MAIN(TestShareCard)
#include "tst_share_card.moc"
