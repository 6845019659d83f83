/*
 * Pins the pure rules behind the home dashboard with table-driven Qt tests. Each `_data` slot
 * lists rows of inputs and expected outputs, and its partner slot fetches one row at a time and
 * calls the HomeLogic functions directly, with no widgets or services. The rows cover status and
 * idle time, mini-card widths, streak captions and milestones, top-app bars and names, and usage
 * exclusions with their stored forms. They also cover the ad variant, the date label, week and
 * today figures, goal hours, early-reward timing, feedback milestones and notification routing.
 * One slot changes the process-wide default locale and sets it back to C before it returns.
 */
#include "l10n/app_i18n.h"
#include "screens/home/home_logic.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>
#include <limits>

using namespace ostrel;
using namespace ostrel::HomeLogic;

namespace {

// Text that is invalid JSON or not a JSON object gives an empty object.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Builds one day row per value, each holding only total_minutes, the field weekFigures reads.
QList<QJsonObject> rows(std::initializer_list<int> minutes)
{
    QList<QJsonObject> out;
    for (int m : minutes) out << QJsonObject{{QStringLiteral("total_minutes"), m}};
    return out;
}

const qint64 kHour = 3'600'000;
const qint64 kDay = 24 * kHour;
// The first launch as a local time; instants below are expressed as this plus whole hours or days.
const qint64 kFirstLaunch = QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::LocalTime).toMSecsSinceEpoch();

} // namespace

class TestHomeLogic : public QObject {
    Q_OBJECT

private slots:
    void statusAndIdle_data()
    {
        QTest::addColumn<int>("used");
        QTest::addColumn<int>("screenOn");
        QTest::addColumn<int>("goal");
        QTest::addColumn<bool>("onTrack");
        QTest::addColumn<int>("idle");
        // Idle time is screen-on minus used and never below 0: 200 − 181 = 19, 300 − 120 = 180,
        // and 20 − 90 gives 0. Used time equal to the goal still counts as on track.
        QTest::newRow("at the goal") << 180 << 180 << 180 << true << 0;
        QTest::newRow("a minute over") << 181 << 200 << 180 << false << 19;
        QTest::newRow("screen on 300, used 120") << 120 << 300 << 180 << true << 180;
        QTest::newRow("nothing yet") << 0 << 0 << 180 << true << 0;
        QTest::newRow("screen on below used") << 90 << 20 << 180 << true << 0;
        // Past a whole day the expected idle figure is 0, though 3000 − 2000 would be 1000.
        QTest::newRow("beyond a day") << 2000 << 3000 << 180 << false << 0;
        // A negative screen-on figure gives no idle time rather than a negative one.
        QTest::newRow("negative screen-on") << 30 << -5 << 180 << true << 0;
    }
    void statusAndIdle()
    {
        QFETCH(int, used);
        QFETCH(int, screenOn);
        QFETCH(int, goal);
        QFETCH(bool, onTrack);
        QFETCH(int, idle);
        QCOMPARE(isOnTrack(used, goal), onTrack);
        QCOMPARE(idleMinutes(used, screenOn), idle);
    }

    void cardWidths_data()
    {
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("width");
        // Widths follow a 12-pixel gap and a 520-pixel cap. 760 gives (760 − 12) / 2 = 374, 1200
        // gives 594 capped to 520, and below 760 one card takes the whole width.
        QTest::newRow("759: one column") << 759 << 759;
        QTest::newRow("760: two per row") << 760 << 374;
        QTest::newRow("1200: two at the cap") << 1200 << 520;
        QTest::newRow("1584") << 1584 << 520;
        QTest::newRow("2116") << 2116 << 520;
        QTest::newRow("narrow") << 200 << 200;
    }
    void cardWidths()
    {
        QFETCH(int, available);
        QFETCH(int, width);
        QCOMPARE(miniCardWidth(available), width);
    }

    void streakCaption_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("caption");
        // The caption pairs the streak with the next target above it. 365 and beyond stay at
        // 365/365, and a negative streak reads as 0/7.
        for (const auto& [days, caption] :
            QList<QPair<int, const char*>>{{0, "0/7"}, {6, "6/7"}, {7, "7/20"}, {19, "19/20"}, {20, "20/30"},
                {44, "44/45"}, {300, "300/365"}, {364, "364/365"}, {365, "365/365"}, {500, "365/365"}, {-4, "0/7"}})
            QTest::addRow("%d", days) << days << QString::fromLatin1(caption);
    }
    void streakCaption()
    {
        QFETCH(int, days);
        QFETCH(QString, caption);
        QCOMPARE(streakProgressHint(days), caption);
    }

    void bars_data()
    {
        QTest::addColumn<QList<QJsonObject>>("apps");
        QTest::addColumn<QList<double>>("fractions");
        QTest::addColumn<QStringList>("names");
        // The largest of 90, 45 and 0 is 90, so the bars are 1.0, 0.5 and 0.0. Mail's 45.7 counts
        // as 45, since the bar is exactly 0.5. The padded name is trimmed.
        QTest::newRow("90, 45, 0") << QList<QJsonObject>{json(R"({"name":" Editor ","minutes":90})"),
            json(R"({"name":"Mail","minutes":45.7})"), json(R"({"name":"Idle","minutes":0})")}
                                   << QList<double>{1.0, 0.5, 0.0} << QStringList{"Editor", "Mail", "Idle"};
        // With every app at 0 the largest is 0 and the bar is 0, not a division by zero; a missing
        // name becomes App.
        QTest::newRow("a single app at 0")
            << QList<QJsonObject>{json(R"({"minutes":0})")} << QList<double>{0.0} << QStringList{"App"};
        // Minutes given as text are read as numbers when they parse and as 0 otherwise, so 30 is
        // the largest and X gets 0.
        QTest::newRow("minutes as text, no name")
            << QList<QJsonObject>{json(R"({"minutes":"30"})"), json(R"({"name":"X","minutes":"abc"})")}
            << QList<double>{1.0, 0.0} << QStringList{"App", "X"};
        // A name that trims to nothing stays empty; only a missing name is replaced by App.
        QTest::newRow("a blank name stays blank")
            << QList<QJsonObject>{json(R"({"name":"  ","minutes":5})")} << QList<double>{1.0} << QStringList{""};
    }
    void bars()
    {
        QFETCH(QList<QJsonObject>, apps);
        QFETCH(QList<double>, fractions);
        QFETCH(QStringList, names);
        // The largest figure is taken once over all rows, and each row's bar is its own minutes
        // over it.
        const int largest = largestMinutes(apps);
        for (int i = 0; i < apps.size(); ++i) {
            QCOMPARE(barFraction(appRowMinutes(apps[i]), largest), fractions[i]);
            QCOMPARE(appRowName(apps[i]), names[i]);
        }
    }

    void exclusionIdentities_data()
    {
        QTest::addColumn<QString>("app");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("name");
        // The ids are the id, then the trimmed package name, with blanks and duplicates skipped.
        // The name comes from name, display_name or alias, with App when none is given.
        QTest::newRow("id only") << R"({"id":"win.process.ab","name":"Editor"})" << QStringList{"win.process.ab"}
                                 << "Editor";
        QTest::newRow("package only") << R"({"package_name":" com.mail ","display_name":"Mail"})"
                                      << QStringList{"com.mail"} << "Mail";
        QTest::newRow("both, equal") << R"({"id":"a","package_name":"a","alias":"A"})" << QStringList{"a"} << "A";
        QTest::newRow("both, different") << R"({"id":"a","package_name":"b"})" << QStringList{"a", "b"} << "App";
        QTest::newRow("neither") << R"({"name":"Nothing"})" << QStringList{} << "Nothing";
        QTest::newRow("blank id, package") << R"({"id":"  ","package_name":"p"})" << QStringList{"p"} << "App";
        // A numeric id is turned into text, and a name that is present but blank stays empty
        // instead of falling back to App.
        QTest::newRow("numeric id, blank name") << R"({"id":42,"name":"  "})" << QStringList{"42"} << "";
    }
    void exclusionIdentities()
    {
        QFETCH(QString, app);
        QFETCH(QStringList, ids);
        QFETCH(QString, name);
        const QJsonObject map = json(app.toUtf8().constData());
        QCOMPARE(usageExclusionIds(map), ids);
        QCOMPARE(exclusionName(map), name);
        // An empty set excludes nothing. A set holding only the last id is enough to exclude the
        // app, so a match on the package name alone counts.
        QCOMPARE(isUsageExcluded(map, {}), false);
        if (!ids.isEmpty()) QVERIFY(isUsageExcluded(map, {ids.last()}));
    }

    void storedExclusions()
    {
        // Stored ids are trimmed, blank entries dropped and repeats merged.
        QCOMPARE(readExcludedIds({" a ", "", "b", "a", "   "}), (QSet<QString>{"a", "b"}));
        // Only entries whose trimmed key and value are both non-blank survive, with the value
        // trimmed; a null value is dropped as well.
        const QHash<QString, QString> names = readExcludedNames(R"({"a":"  Name  ","  ":"x","b":null,"c":""})");
        QCOMPARE(names, (QHash<QString, QString>{{"a", "Name"}}));
        // A JSON array, unparseable text and blank text all give an empty map instead of an error.
        QVERIFY(readExcludedNames(QStringLiteral("[1,2]")).isEmpty());
        QVERIFY(readExcludedNames(QStringLiteral("not json")).isEmpty());
        QVERIFY(readExcludedNames(QStringLiteral("   ")).isEmpty());
    }

    void adVariant_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<qint64>("now");
        QTest::addColumn<std::optional<QString>>("written");
        // With nothing stored, the parity of now picks the variant: even 1000 gives home_card, odd
        // 1001 gives discover_only.
        QTest::newRow("absent, even") << std::optional<QString>() << qint64(1000)
                                      << std::optional<QString>("home_card");
        QTest::newRow("absent, odd") << std::optional<QString>() << qint64(1001)
                                     << std::optional<QString>("discover_only");
        // A known stored variant is kept, and the empty optional means nothing needs writing.
        QTest::newRow("home_card kept") << std::optional<QString>("home_card") << qint64(1001)
                                        << std::optional<QString>();
        QTest::newRow("discover_only kept")
            << std::optional<QString>("discover_only") << qint64(1000) << std::optional<QString>();
        // An unknown value is replaced as if none were stored; 7 is odd, so discover_only.
        QTest::newRow("unknown replaced")
            << std::optional<QString>("banner") << qint64(7) << std::optional<QString>("discover_only");
    }
    void adVariant()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(qint64, now);
        QFETCH(std::optional<QString>, written);
        QCOMPARE(adVariantToStore(stored, now), written);
    }

    void dateLabel()
    {
        const QDateTime time(QDate(2025, 12, 13), QTime(15, 7), Qt::LocalTime);
        // Every formatter fails: the hour label and the plain date.
        const LocaleFormatter failing = [](const QDateTime&, const QLocale&) { return std::optional<QString>(); };
        // The expected fallback gives the hour as 3:00 PM although the time is 15:07, then the
        // date as day/month/year.
        QCOMPARE(
            formatDashboardDateTimeLabel(time, QStringLiteral("en"), failing), QStringLiteral("3:00 PM 13/12/2025"));
        // English: the numeric date with the whole year, then the hour and minute.
        const QString english = formatDashboardDateTimeLabel(time, QStringLiteral("en"));
        QVERIFY2(english.startsWith(QStringLiteral("12/13/2025 3:07")), qPrintable(english));
        QVERIFY(
            formatDashboardDateTimeLabel(time, QStringLiteral("de")).startsWith(QStringLiteral("13.12.2025 15:07")));
        // An unknown language: the default locale, and the label is never empty.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // xx names no known language, so the label follows the German default set just above and
        // equals the de label.
        QCOMPARE(formatDashboardDateTimeLabel(time, QStringLiteral("xx")),
            formatDashboardDateTimeLabel(time, QStringLiteral("de")));
        QStringList asked;
        // The formatter records each locale it is asked for and fails only its first call,
        // exposing the step from the requested language to the default.
        const LocaleFormatter languageFails = [&asked](const QDateTime& t, const QLocale& locale) {
            asked << locale.name();
            return asked.size() == 1 ? std::optional<QString>() : formatWithLocale(t, locale);
        };
        // " ja " is trimmed before use. asked shows ja_JP tried first, then de_DE from the
        // default.
        QCOMPARE(formatDashboardDateTimeLabel(time, QStringLiteral(" ja "), languageFails),
            formatDashboardDateTimeLabel(time, QStringLiteral("de")));
        QCOMPARE(asked, (QStringList{"ja_JP", "de_DE"}));
        // Resets the process-wide default so later slots do not format in German.
        QLocale::setDefault(QLocale::c());
    }

    void weekRows()
    {
        // 400 minutes over seven rows. The average divides by 7 and drops the fraction, 400 / 7 =
        // 57.14 giving 57, and only the four non-zero days are active.
        const WeekFigures week = weekFigures(rows({0, 0, 100, 100, 100, 100, 0}));
        QCOMPARE(week.weekMinutes, 400);
        QCOMPARE(week.averageMinutes, 57);
        QCOMPARE(week.activeDays, 4);
        // With three rows the average still divides by 7. "20" reads as 20, a missing total as 0
        // and 6.9 as 6, so 26 / 7 = 3.7 gives 3, with two active days.
        const WeekFigures odd
            = weekFigures({json(R"({"total_minutes":"20"})"), json(R"({})"), json(R"({"total_minutes":6.9})")});
        QCOMPARE(odd.weekMinutes, 26);
        QCOMPARE(odd.averageMinutes, 3);
        QCOMPARE(odd.activeDays, 2);
    }

    void todaySummary_data()
    {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<int>("deviceMinutes");
        QTest::addColumn<int>("used");
        QTest::addColumn<int>("topApps");
        // When the top apps add up to more than 0, used time is their sum, 30 + 12 = 42, and the
        // total of 500 is ignored.
        QTest::newRow("sum of the top apps")
            << R"({"total_minutes":500,"top_apps":[{"minutes":30},{"minutes":12}]})" << 77 << 42 << 2;
        // Apps summing to 0 fall back to total_minutes.
        QTest::newRow("apps at 0, total 35") << R"({"total_minutes":35,"top_apps":[{"minutes":0}]})" << 77 << 35 << 1;
        // With neither apps nor total, the device minutes passed as the second argument are used.
        QTest::newRow("no total: the streak's minutes") << R"({"top_apps":[]})" << 77 << 77 << 0;
        QTest::newRow("no summary") << "{}" << 12 << 12 << 0;
        // The sum is capped at a day: 1000 + 500 = 1500 becomes 1440.
        QTest::newRow("1500 → 1440") << R"({"top_apps":[{"minutes":1000},{"minutes":500}]})" << 0 << 1440 << 2;
        // Non-object entries are skipped. The used time adds all four maps, 1 + 2 + 3 + 4 = 10,
        // while the top list keeps only the first three.
        QTest::newRow("first three maps only")
            << R"({"top_apps":[{"minutes":1},"x",{"minutes":2},{"minutes":3},{"minutes":4}]})" << 0 << 10 << 3;
    }
    void todaySummary()
    {
        QFETCH(QString, summary);
        QFETCH(int, deviceMinutes);
        QFETCH(int, used);
        QFETCH(int, topApps);
        const TodayFigures today = todayFigures(json(summary.toUtf8().constData()), deviceMinutes);
        QCOMPARE(today.usedMinutes, used);
        QCOMPARE(today.topApps.size(), topApps);
        // The screen-on figure is 90 for (20, 90) and 1440 for (2000, 90), never more than a day.
        QCOMPARE(screenOnMinutes(20, 90), 90);
        QCOMPARE(screenOnMinutes(2000, 90), 1440);
    }

    void streakTags_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<bool>("milestone");
        // A milestone falls on each positive multiple of 7: 7, 14, 21 and 364 = 52 × 7, but not 0,
        // 6 or 13.
        for (const auto& [days, milestone] : QList<QPair<int, bool>>{
                 {0, false}, {6, false}, {7, true}, {13, false}, {14, true}, {21, true}, {364, true}})
            QTest::addRow("%d", days) << days << milestone;
    }
    void streakTags()
    {
        QFETCH(int, days);
        QFETCH(bool, milestone);
        QCOMPARE(isStreakMilestone(days), milestone);
        // The profile is trimmed and matched without regard to case. other and an unlisted profile
        // both map to the default key.
        QCOMPARE(AppI18n::t(streakMilestoneTagKey(QStringLiteral(" Student "))), QStringLiteral("Study Sprint Keeper"));
        QCOMPARE(streakMilestoneTagKey(QStringLiteral("RETIRED")), QStringLiteral("streak_tag_retired"));
        QCOMPARE(streakMilestoneTagKey(QStringLiteral("other")), QStringLiteral("streak_tag_default"));
        QCOMPARE(streakMilestoneTagKey(QStringLiteral("astronaut")), QStringLiteral("streak_tag_default"));
    }

    void goalHours_data()
    {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<double>("hours");
        QTest::addColumn<int>("rounded");
        // Stored minutes become hours clamped to 1 through 14: 30 minutes gives 1 and 1000 gives
        // 14. Rounding takes halves up, so 2.5 gives 3 and 2.25 gives 2.
        QTest::newRow("300 minutes") << qint64(300) << 5.0 << 5;
        QTest::newRow("30 minutes: at least 1 hour") << qint64(30) << 1.0 << 1;
        QTest::newRow("1000 minutes: at most 14 hours") << qint64(1000) << 14.0 << 14;
        QTest::newRow("150 minutes: halves go up") << qint64(150) << 2.5 << 3;
        QTest::newRow("135 minutes") << qint64(135) << 2.25 << 2;
    }
    void goalHours()
    {
        QFETCH(qint64, stored);
        QFETCH(double, hours);
        QFETCH(int, rounded);
        QCOMPARE(goalHoursFromMinutes(stored), hours);
        QCOMPARE(roundedGoalHours(goalHoursFromMinutes(stored)), rounded);
    }

    void earlyRewardArming_data()
    {
        QTest::addColumn<qint64>("sinceLaunch");
        QTest::addColumn<qint64>("launch"); // the first launch as stored
        QTest::addColumn<bool>("hour3Shown");
        QTest::addColumn<bool>("day1Shown");
        QTest::addColumn<qint64>("wait"); // -1: nothing to arm
        // The 3-hour card is due at launch + 3 h and the day card at launch + 24 h. The wait is to
        // the next unshown one still ahead: at 2 h, that is 1 h.
        QTest::newRow("2 h: the 3-hour card in 1 h") << 2 * kHour << kFirstLaunch << false << false << kHour;
        // A 3-hour point that passed unshown is not armed late; the day card, 24 − 5 = 19 h away,
        // is next.
        QTest::newRow("5 h, 3-hour card unshown: the day card in 19 h")
            << 5 * kHour << kFirstLaunch << false << false << 19 * kHour;
        QTest::newRow("20 h, 3-hour card shown: 4 h") << 20 * kHour << kFirstLaunch << true << false << 4 * kHour;
        QTest::newRow("1 h, 3-hour card shown: 23 h") << kHour << kFirstLaunch << true << false << 23 * kHour;
        // At 30 h both points have passed, so nothing is armed and the result is empty.
        QTest::newRow("30 h: nothing") << 30 * kHour << kFirstLaunch << false << false << qint64(-1);
        constexpr qint64 kLimit = std::numeric_limits<qint64>::max();
        // A first launch stored at the qint64 maximum is used as it stands. The wait is the gap to
        // that value, with no overflow from adding hours to it.
        QTest::newRow("first launch at the 64-bit limit")
            << qint64(0) << kLimit << false << false << kLimit - kFirstLaunch;
        QTest::newRow("first launch at the limit, 3-hour card shown")
            << qint64(0) << kLimit << true << false << kLimit - kFirstLaunch;
        // Both cards shown leaves nothing to arm.
        QTest::newRow("both shown") << kHour << kFirstLaunch << true << true << qint64(-1);
    }
    void earlyRewardArming()
    {
        QFETCH(qint64, sinceLaunch);
        QFETCH(qint64, launch);
        QFETCH(bool, hour3Shown);
        QFETCH(bool, day1Shown);
        QFETCH(qint64, wait);
        const qint64 now = kFirstLaunch + sinceLaunch;
        // A shown card is passed a show time one millisecond before now; an unshown one passes 0.
        const auto next = nextEarlyRewardCheckAt(launch, hour3Shown ? now - 1 : 0, day1Shown ? now - 1 : 0, now);
        QCOMPARE(next ? *next - now : -1, wait);
    }

    void feedbackMilestones_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("prompted");
        QTest::addColumn<QString>("due");
        // At day 200 the 7d, 30d and 6m points are all reached. The latest unasked one is due, so
        // 6m first, then 30d, then 7d as each is asked.
        QTest::newRow("day 200, none asked") << 200 << ""
                                             << "6m";
        QTest::newRow("day 200, 6m asked") << 200 << R"(["6m"])"
                                           << "30d";
        // Prompted entries are trimmed and blank ones dropped.
        QTest::newRow("day 200, 6m and 30d asked") << 200 << R"([" 30d ","6m",""])"
                                                   << "7d";
        QTest::newRow("day 200, all asked") << 200 << R"(["30d","6m","7d"])"
                                            << "";
        QTest::newRow("day 40") << 40 << ""
                                << "30d";
        // Day 6 is short of the 7-day point, so nothing is due.
        QTest::newRow("day 6") << 6 << ""
                               << "";
        // Text that is not valid JSON, or JSON that is not an array, reads as nothing asked.
        QTest::newRow("unreadable list") << 8 << "{oops"
                                         << "7d";
        QTest::newRow("not a list") << 8 << R"({"7d":true})"
                                    << "7d";
    }
    void feedbackMilestones()
    {
        QFETCH(int, days);
        QFETCH(QString, prompted);
        QFETCH(QString, due);
        const auto milestone
            = dueFeedbackMilestone(kFirstLaunch, kFirstLaunch + days * kDay + kHour, readPromptedMilestones(prompted));
        QCOMPARE(milestone ? milestone->id : QString(), due);
        // Written lists come out sorted as text, 30d before 6m before 7d, whatever the input
        // order.
        QCOMPARE(writePromptedMilestones({"7d", "6m", "30d"}), QStringLiteral(R"(["30d","6m","7d"])"));
    }

    void notificationTargets_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("surface");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("resolved");
        // An explicit target of discover, stats or home is kept when kind and surface agree with
        // it.
        QTest::newRow("recovery nudge") << "recovery"
                                        << "discover"
                                        << "discover"
                                        << "discover";
        QTest::newRow("progress nudge") << "reinforcement"
                                        << "stats"
                                        << "stats"
                                        << "stats";
        QTest::newRow("return nudge") << "drift"
                                      << "home"
                                      << "home"
                                      << "home";
        // reward passes through when neither kind nor surface says otherwise.
        QTest::newRow("early reward") << "reinforcement"
                                      << ""
                                      << "reward"
                                      << "reward";
        QTest::newRow("daily-goal alert") << ""
                                          << ""
                                          << "home"
                                          << "home";
        // Spelling variants of a target are normalised, blanks and case included. Day-Planner and
        // planned_day lead to timer, LIFE_VS_DEVICE and lifevsdevice to stats, and connectedaccess
        // to connected_access.
        QTest::newRow("Day-Planner with blanks") << ""
                                                 << ""
                                                 << "  Day-Planner "
                                                 << "timer";
        QTest::newRow("planned_day") << ""
                                     << ""
                                     << "planned_day"
                                     << "timer";
        QTest::newRow("LIFE_VS_DEVICE") << ""
                                        << ""
                                        << "LIFE_VS_DEVICE"
                                        << "stats";
        QTest::newRow("lifevsdevice") << "drift"
                                      << ""
                                      << "lifevsdevice"
                                      << "stats";
        QTest::newRow("connectedaccess") << ""
                                         << ""
                                         << "connectedaccess"
                                         << "connected_access";
        // A home target gives way to the kind or surface: a recovery kind leads to discover. A "
        // Stats " surface, trimmed and matched without case, leads to stats.
        QTest::newRow("home, kind recovery") << "recovery"
                                             << ""
                                             << "home"
                                             << "discover";
        QTest::newRow("home, surface stats") << ""
                                             << " Stats "
                                             << "home"
                                             << "stats";
        // The kind, unlike the surface, is matched exactly, so Recovery leaves home as it is.
        QTest::newRow("home, Recovery capitalised") << "Recovery"
                                                    << ""
                                                    << "home"
                                                    << "home";
        // An unknown target with a foreground_notification surface leads to timer, as does a
        // timer_progress kind.
        QTest::newRow("unknown, foreground_notification") << ""
                                                          << "foreground_notification"
                                                          << "elsewhere"
                                                          << "timer";
        QTest::newRow("timer_progress") << "timer_progress"
                                        << ""
                                        << "home"
                                        << "timer";
        QTest::newRow("kind connected_access") << "connected_access"
                                               << ""
                                               << "x"
                                               << "connected_access";
        QTest::newRow("surface connected_access") << ""
                                                  << "connected_access"
                                                  << "home"
                                                  << "connected_access";
        // A planner surface means timer, but planned-day on the surface does not, unlike
        // planned_day as a target.
        QTest::newRow("surface planner") << ""
                                         << "planner"
                                         << "home"
                                         << "timer";
        QTest::newRow("surface planned-day is not a planner") << ""
                                                              << "planned-day"
                                                              << "home"
                                                              << "home";
        // An explicit discover target wins over the kind, while a stats surface wins over a
        // recovery kind.
        QTest::newRow("discover beats kind") << "reinforcement"
                                             << ""
                                             << "discover"
                                             << "discover";
        QTest::newRow("surface stats before kind recovery") << "recovery"
                                                            << "stats"
                                                            << "home"
                                                            << "stats";
    }
    void notificationTargets()
    {
        QFETCH(QString, kind);
        QFETCH(QString, surface);
        QFETCH(QString, target);
        QFETCH(QString, resolved);
        QJsonObject payload;
        // The surface key is added only when the row gives one, so the empty rows test a payload
        // without it.
        if (!surface.isEmpty()) payload.insert(QStringLiteral("surface"), surface);
        QCOMPARE(resolveNotificationTarget(kind, payload, target), resolved);
    }
};

QTEST_GUILESS_MAIN(TestHomeLogic)
#include "tst_home_logic.moc"
