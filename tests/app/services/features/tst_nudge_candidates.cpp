/*
 * Tests how the notification service turns a day's stored facts into nudge candidates, and the
 * pieces it builds from: context loading, lifecycle stage, heavy-use detection, tone choice, and
 * the per-kind text and priority builders. Most tests seed a fresh ApiTestEnv through seed() with
 * a clock set to a fixed local day, then run the async build through TestAsync and compare a
 * compact summary() of signature stems and priorities. Other tests call the NudgeCandidates and
 * NotificationContext functions directly with hand-made contexts from context(), so each rule can
 * be checked without the store. initTestCase must run first: it fixes the process time zone and
 * the UI language that the expected texts and day keys depend on.
 */
#include "support/api_test_env.h"

#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "services/features/ostrel_notification_candidate.h"
#include "services/features/ostrel_notification_service.h"

#include <QJsonDocument>
#include <QtTest>
#include <ctime>
#include <limits>

using namespace ostrel;

namespace {

// Milliseconds in one day, used to place launch and game timestamps a whole number of days before
// now.
constexpr qint64 kDayMs = 24LL * 3600 * 1000;
using Tone = OstrelNotificationTone;
using Profile = OstrelNotificationPersonalizationProfile;

// Every test uses the same calendar day, so day keys and signatures are fixed. The local time spec
// means the hour is read in the zone initTestCase sets.
QDateTime localAt(int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 3, 4), QTime(hour, minute));
}

// What a day looks like to the candidate builders, as the other features store it.
struct Day {
    // Defaults describe an ordinary evening: 19:00 is outside the 9-to-18 day-shift window, and 10
    // days since first launch is past the new-user week.
    int hour = 19;
    int minute = 0;
    int daysSinceFirstLaunch = 10;
    int deviceMinutes = 0;
    int focusMinutes = 0;
    int streak = 0;
    bool onboarded = false;
    // seed() writes no game timestamp for a negative value, so the context sees no game at all.
    int lastGameDaysAgo = -1; // -1: never played
    QString shift = QStringLiteral("day");
    QString persona = QString();
    // The early-reward cards count as nudged already, so they stay out of the way.
    bool rewardsNudged = true;
};

// Writes one Day into the preference keys the context loader reads, after moving the clock,
// because each stored value is derived from the new "now".
void seed(ApiTestEnv& env, const Day& d)
{
    env.clock.setNow(localAt(d.hour, d.minute));
    PreferenceStore* s = env.store();
    const qint64 now = env.clock.nowMs();
    // Device and focus minutes are stored with today's key; the loader ignores minutes stored
    // under another day (see contextReadsOnlyTodaysFacts).
    const QString today = CalendarTime::dateKey(now);
    // The extra hour keeps the elapsed time just past d.daysSinceFirstLaunch whole days, so the
    // day count is never one short.
    s->set(Prefs::firstAppLaunchAtMs, now - d.daysSinceFirstLaunch * kDayMs - 3600'000);
    s->set(Prefs::onboardingCompleted, d.onboarded);
    s->setString(QStringLiteral("life_vs_device_today_date"), today);
    s->setInt(QStringLiteral("life_vs_device_today_minutes"), d.deviceMinutes);
    s->set(Prefs::assistiveTodayFocusDate, today);
    s->set(Prefs::assistiveTodayFocusMinutes, qint64(d.focusMinutes));
    s->setInt(QStringLiteral("tools_hub_streak_count"), d.streak);
    if (d.lastGameDaysAgo >= 0)
        s->setInt(QStringLiteral("game_progress_updated_at_ms"), now - d.lastGameDaysAgo * kDayMs);
    s->set(Prefs::notificationProfileShiftType, d.shift);
    if (!d.persona.isNull()) s->set(Prefs::personaTone, d.persona);
    // With rewardsNudged false, no stamp is written and a due early-reward card can lead the
    // build, as earlyRewardCardLeadsUntilNudged relies on.
    if (d.rewardsNudged) {
        s->set(Prefs::earlyRewardHour3NotifiedAtMs, qint64(1));
        s->set(Prefs::earlyRewardDay1NotifiedAtMs, qint64(1));
    }
}

// Runs the async candidate build to completion with the given preferences; the defaults enable
// every category.
QList<OstrelNotificationCandidate> build(
    const OstrelNotificationPreferences& p = OstrelNotificationPreferences::defaults())
{
    return TestAsync::run(OstrelNotificationService::buildCandidates(p));
}

// "return:84,intentional:72": each candidate's signature stem and priority, in build order.
QString summary(const QList<OstrelNotificationCandidate>& candidates)
{
    // For example, a signature whose first underscore-separated part is "intentional", with
    // priority 72, becomes "intentional:72". An empty list gives "", which is what the data rows
    // use for "nothing built".
    QStringList parts;
    for (const auto& c : candidates)
        parts << c.signature.section(QLatin1Char('_'), 0, 0) + ':' + QString::number(c.priority);
    return parts.join(QLatin1Char(','));
}

// A context built by hand, with no store involved, so direct builder and tone tests control every
// field. The day key equals the one a seeded day loads, as contextReadsOnlyTodaysFacts checks.
NotificationContext context(int device, int focus, bool heavy = false)
{
    NotificationContext c;
    c.todayKey = QStringLiteral("2026-03-04");
    c.deviceMinutesToday = device;
    c.focusMinutesToday = focus;
    c.heavyUse = heavy;
    return c;
}

} // namespace

// Registers Day with the meta-type system so a QTest data column can hold it.
Q_DECLARE_METATYPE(Day)

class TestNudgeCandidates : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The zone is set before any clock use, and tzset() makes the C library reread TZ. Local
        // times and day keys then come from this zone and not the machine's.
        qputenv("TZ", "Asia/Kolkata");
        tzset();
        // The expected titles and bodies are English, so the language is pinned before any text is
        // built.
        AppI18n::languageCode().setValue(QStringLiteral("en"));
    }

    // The day → the candidates built, by signature stem and priority. A day shift works 9 to 18, so
    // candidates inside it gain 6.
    void candidatesForTheDay_data()
    {
        // Each row is a Day and the expected summary() of what it builds, outside the work window
        // unless the hour says otherwise.
        QTest::addColumn<Day>("day");
        QTest::addColumn<QString>("built");
        // On day 1 the return nudge needs more device time: 30 minutes builds nothing, 60 builds
        // it. From day 2, 30 minutes is enough.
        QTest::newRow("day 1, 30 device minutes: no return")
            << Day{.daysSinceFirstLaunch = 1, .deviceMinutes = 30} << "";
        QTest::newRow("day 1, 60 device minutes") << Day{.daysSinceFirstLaunch = 1, .deviceMinutes = 60} << "return:84";
        QTest::newRow("day 2, 30 device minutes") << Day{.daysSinceFirstLaunch = 2, .deviceMinutes = 30} << "return:84";
        // The same return nudge at 10:00 falls inside the day shift: 84 + 6 = 90.
        QTest::newRow("inside the work window") << Day{.hour = 10, .daysSinceFirstLaunch = 2} << "return:90";
        // Heavy use (150 device minutes) with only 10 focused adds the intentional-use nudge. 20
        // focused minutes replaces it with the progress nudge, per the next rows.
        QTest::newRow("150 device minutes, 10 focused")
            << Day{.deviceMinutes = 150, .focusMinutes = 10} << "return:84,intentional:72";
        QTest::newRow("heavy use inside the work window")
            << Day{.hour = 17, .deviceMinutes = 150, .focusMinutes = 10} << "return:90,intentional:78";
        QTest::newRow("heavy use with 20 focused minutes")
            << Day{.deviceMinutes = 150, .focusMinutes = 20} << "return:84,progress:68";
        QTest::newRow("a streak") << Day{.daysSinceFirstLaunch = 1, .streak = 3} << "progress:68";
        // The brain-game nudge needs onboarding, at least noon, a day past first launch and no
        // game today. The 11:59, day-0 and played-today rows each miss one condition.
        QTest::newRow("brain games at 11:59")
            << Day{.hour = 11, .minute = 59, .daysSinceFirstLaunch = 1, .onboarded = true} << "";
        QTest::newRow("brain games at 12:00, new user")
            << Day{.hour = 12, .daysSinceFirstLaunch = 1, .onboarded = true} << "brain:70";
        QTest::newRow("brain games on the first day")
            << Day{.hour = 12, .daysSinceFirstLaunch = 0, .onboarded = true} << "";
        QTest::newRow("brain games after a game today")
            << Day{.hour = 20, .daysSinceFirstLaunch = 1, .onboarded = true, .lastGameDaysAgo = 0} << "";
        // A daily user gets the brain nudge at 58, below the new user's 70.
        QTest::newRow("brain games, daily user")
            << Day{.hour = 20, .onboarded = true, .lastGameDaysAgo = 2} << "return:84,brain:58";
        // Even with heavy use, a streak and onboarding, nothing is built while the shift's sleep
        // hours are on; for a night shift that includes 08:00.
        QTest::newRow("03:00 on a day shift: asleep")
            << Day{.hour = 3, .deviceMinutes = 300, .streak = 4, .onboarded = true} << "";
        QTest::newRow("08:00 on a night shift: asleep")
            << Day{.hour = 8, .deviceMinutes = 300, .streak = 4, .onboarded = true, .shift = "night"} << "";
    }

    void candidatesForTheDay()
    {
        QFETCH(Day, day);
        // A fresh environment per row keeps stored preferences from one row out of the next.
        ApiTestEnv env;
        seed(env, day);
        QTEST(summary(build()), "built");
    }

    // The texts follow the tone; the tone comes from the persona before anything else.
    void textsFollowTheTone()
    {
        ApiTestEnv env;
        // The persona has capitals and blanks; the tone rules trim and lower-case it (see
        // effectiveTone), so the tone is direct.
        seed(env, Day{.hour = 20, .deviceMinutes = 150, .focusMinutes = 10, .onboarded = true, .persona = " Warrior "});
        const auto direct = build();
        QCOMPARE(summary(direct), QStringLiteral("return:84,intentional:72,brain:58"));
        QCOMPARE(direct[0].title, QStringLiteral("Open Ostrel before the next app"));
        QCOMPARE(direct[1].title, QStringLiteral("Stop the next automatic tap"));
        QCOMPARE(
            direct[2].body, QStringLiteral("Open Discover and finish one short brain game before the next scroll."));
        // The payload carries the kind, target, surface and full signature; the signature stem
        // shown here is what summary() keeps.
        QCOMPARE(direct[1].toPayload(),
            (QJsonObject{{"kind", "drift"}, {"target", "home"}, {"surface", "home"},
                {"signature", "intentional_2026-03-04_150"}}));
        QCOMPARE(direct[2].target, QStringLiteral("discover"));

        // Without a persona, heavy use with little focus is direct too; an old user's supportive
        // brain-game title is the gentler one.
        env.store()->set(Prefs::personaTone, QStringLiteral("astronaut"));
        QCOMPARE(build()[0].title, QStringLiteral("Open Ostrel before the next app"));
        // Clearing focus and dropping device minutes to 30 ends heavy use, so the intentional
        // nudge goes and the tone turns supportive. The brain nudge moves to index 1 at priority
        // 58.
        env.store()->set(Prefs::assistiveTodayFocusMinutes, qint64(0));
        env.store()->setInt(QStringLiteral("life_vs_device_today_minutes"), 30);
        const auto supportive = build();
        QCOMPARE(summary(supportive), QStringLiteral("return:84,brain:58"));
        QCOMPARE(supportive[1].title, QStringLiteral("A quick brain reset can help"));
        // The supportive body is compared with the translation key's text, not a literal, so the
        // test follows the catalogue.
        QCOMPARE(supportive[1].body, AppI18n::t("notification_brain_body_supportive"));
    }

    // Building twice from the same facts gives the same nudges, so the caps know them again.
    void signaturesAreStableWithinTheDay()
    {
        ApiTestEnv env;
        // At 19:00 with heavy use and a streak of 2, the build gives return, intentional and
        // progress, so index 2 is the progress nudge.
        seed(env, Day{.deviceMinutes = 150, .streak = 2});
        const auto first = build();
        // 40 minutes later is 19:40, the same day and still outside the work window, so neither
        // priorities nor signatures may change.
        env.clock.advance(40 * 60'000);
        QCOMPARE(build(), first);
        // The signature holds the day key and stored counts but no clock time, which is why the
        // build after the advance compares equal.
        QCOMPARE(first[2].signature, QStringLiteral("progress_2026-03-04_2_0"));
    }

    // Only enabled categories build; an emptied list builds nothing.
    void categoriesFilterTheBuilders_data()
    {
        // Each row names the enabled categories and the expected summary(); the canonical list
        // enables every builder.
        QTest::addColumn<QStringList>("categories");
        QTest::addColumn<QString>("built");
        QTest::newRow("all") << OstrelNotificationPreferences::canonicalCategories()
                             << "return:84,intentional:72,progress:68,brain:58";
        // The progress and brain-game builders belong to these two categories; return and
        // intentional are dropped.
        QTest::newRow("recovery and reinforcement")
            << QStringList{"recovery", "reinforcement"} << "progress:68,brain:58";
        QTest::newRow("none") << QStringList() << "";
    }

    void categoriesFilterTheBuilders()
    {
        QFETCH(QStringList, categories);
        ApiTestEnv env;
        // The facts are chosen so each of the four builders produces a candidate when its category
        // is on.
        seed(env, Day{.hour = 20, .deviceMinutes = 150, .streak = 1, .onboarded = true, .lastGameDaysAgo = 2});
        QTEST(summary(build(OstrelNotificationPreferences::defaults().copyWith({.enabledCategories = categories}))),
            "built");
    }

    // Facts from other days, beyond their ranges or missing fall back as the context table says.
    void contextReadsOnlyTodaysFacts()
    {
        ApiTestEnv env;
        // 15:00 local gives a played-at time of 00:10 that is about 15 hours earlier yet on the
        // same calendar day.
        env.clock.setNow(localAt(15));
        PreferenceStore* s = env.store();
        const qint64 now = env.clock.nowMs();
        // Focus minutes stored under the previous day's key must read as zero today.
        s->set(Prefs::assistiveTodayFocusDate, QStringLiteral("2026-03-03"));
        s->set(Prefs::assistiveTodayFocusMinutes, qint64(50));
        s->setString(QStringLiteral("life_vs_device_today_date"), QStringLiteral("2026-03-04"));
        // Each value here is outside its range: the loader clamps device minutes to 1440, stars to
        // 0, points to 1,000,000 and the streak to 365, as the checks below expect.
        s->setInt(QStringLiteral("life_vs_device_today_minutes"), 5000);
        s->setInt(QStringLiteral("game_total_stars"), -3);
        s->setInt(QStringLiteral("game_total_points"), 9'000'000);
        s->setInt(QStringLiteral("tools_hub_streak_count"), 400);
        // Played at 00:10 today: today, though less than a day ago.
        s->setInt(QStringLiteral("game_progress_updated_at_ms"), localAt(0, 10).toMSecsSinceEpoch());
        s->set(Prefs::firstAppLaunchAtMs, now - 8 * kDayMs);
        // A uid of only blanks counts as no account uid and not signed in.
        s->setString(QStringLiteral("user_firebase_uid"), QStringLiteral("  "));
        const NotificationContext c = TestAsync::run(NotificationContext::load());
        QCOMPARE(c.todayKey, QStringLiteral("2026-03-04"));
        QCOMPARE(c.focusMinutesToday, 0);
        QCOMPARE(c.deviceMinutesToday, 1440);
        QCOMPARE(c.gameTotalStars, 0);
        QCOMPARE(c.gameTotalPoints, 1'000'000);
        QCOMPARE(c.streakCount, 365);
        QVERIFY(c.playedGameToday);
        QCOMPARE(c.daysSinceLastGame, 0);
        QCOMPARE(c.daysSinceFirstLaunch, 8);
        // Eight days in and a game today make a daily user; 1440 device minutes with no baseline
        // counts as heavy use.
        QCOMPARE(c.stage, LifecycleStage::dailyUser);
        QVERIFY(c.heavyUse);
        QVERIFY(!c.hasAccountUid);
        QVERIFY(!c.signedIn);
    }

    // Device minutes and the stored baseline (null: none) → heavy use.
    void heavyUse_data()
    {
        // Without a baseline the threshold is 120 minutes. With one, it is the daily average plus
        // 45, e.g. 1500 over 30 days gives 50, so 95 is heavy and 94 is not.
        QTest::addColumn<int>("device");
        QTest::addColumn<QString>("baseline");
        QTest::addColumn<bool>("heavy");
        QTest::newRow("119 without baseline") << 119 << QString() << false;
        QTest::newRow("120 without baseline") << 120 << QString() << true;
        QTest::newRow("average 50 + 45 reached") << 95 << R"({"total_minutes":1500,"days":30})" << true;
        QTest::newRow("average 50 + 45 missed") << 94 << R"({"total_minutes":1500,"days":30})" << false;
        // With no day count, 30 days is assumed, so the same 1500 total still gives an average of
        // 50.
        QTest::newRow("days missing count as 30") << 95 << R"({"total_minutes":1500})" << true;
        // 153 over 3 days averages 51, so the threshold is 96: 96 is heavy, 95 is not.
        QTest::newRow("average rounds half up") << 96 << R"({"total_minutes":153,"days":3})" << true;
        QTest::newRow("average rounds half up, missed") << 95 << R"({"total_minutes":153,"days":3})" << false;
        // An average at the int limit is out of reach, not wrapped round to a negative threshold.
        QTest::newRow("average at the int limit") << 100 << R"({"total_minutes":2147483647,"days":1})" << false;
        // A total of 1e300 clamps to the int maximum, like the row above, so no device time
        // reaches it.
        QTest::newRow("average past any limit") << 100 << R"({"total_minutes":1e300,"days":1})" << false;
    }

    void heavyUse()
    {
        QFETCH(int, device);
        QFETCH(QString, baseline);
        ApiTestEnv env;
        seed(env, Day{.deviceMinutes = device});
        // A null baseline leaves the key unwritten, so the no-baseline rule applies.
        if (!baseline.isNull()) env.store()->set(Prefs::usageBaselineSummaryJson, baseline);
        QTEST(TestAsync::run(NotificationContext::load()).heavyUse, "heavy");
    }

    void stages_data()
    {
        // Arguments to stageFor in order: days since first launch, focus minutes today, whether a
        // game was played today, and days since the last game.
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("focus");
        QTest::addColumn<bool>("playedToday");
        QTest::addColumn<int>("sinceGame");
        QTest::addColumn<int>("stage");
        // Seven days is still the first week, so the user is new even with no game for 365 days.
        QTest::newRow("a week in") << 7 << 0 << false << 365 << int(LifecycleStage::newUser);
        // Past the first week, four days without a game makes an old user. Three days, or any
        // focus minutes today, keeps a daily user.
        QTest::newRow("drifting") << 8 << 0 << false << 4 << int(LifecycleStage::oldUser);
        QTest::newRow("played three days ago") << 8 << 0 << false << 3 << int(LifecycleStage::dailyUser);
        QTest::newRow("focused today") << 30 << 1 << false << 365 << int(LifecycleStage::dailyUser);
    }

    void stages()
    {
        QFETCH(int, days);
        QFETCH(int, focus);
        QFETCH(bool, playedToday);
        QFETCH(int, sinceGame);
        QTEST(int(NotificationContext::stageFor(days, focus, playedToday, sinceGame)), "stage");
    }

    // The first rule that applies decides the tone.
    void effectiveTone_data()
    {
        // Columns give the preference strategy, the context's persona, heavy use and focus, the
        // profile's profession, shift and age band, the local hour, and the expected tone. The
        // rows are ordered by the rule that decides them.
        QTest::addColumn<bool>("manual");
        QTest::addColumn<QString>("persona");
        QTest::addColumn<bool>("heavy");
        QTest::addColumn<int>("focus");
        QTest::addColumn<QString>("profession");
        QTest::addColumn<QString>("shift");
        QTest::addColumn<QString>("age");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("tone");
        const int supportive = int(Tone::supportive);
        const int direct = int(Tone::direct);
        const int minimal = int(Tone::minimal);
        // A manual strategy uses the stored tone, here minimal, before any persona or usage rule.
        QTest::newRow("manual wins") << true << "warrior" << true << 0 << "other"
                                     << "day"
                                     << "adult" << 20 << minimal;
        QTest::newRow("persona with capitals and blanks") << false << " Warrior " << false << 0 << "healthcare"
                                                          << "day"
                                                          << "adult" << 20 << direct;
        QTest::newRow("sanyam") << false << "sanyam" << true << 0 << "other"
                                << "day"
                                << "adult" << 20 << minimal;
        // A recognised persona decides before heavy use: guru gives supportive although heavy use
        // would otherwise lead to direct.
        QTest::newRow("guru before heavy use") << false << "guru" << true << 0 << "service"
                                               << "day"
                                               << "adult" << 20 << supportive;
        // Heavy use with 19 focused minutes is direct whatever the shift or age. At 20 focused
        // minutes that rule no longer applies and a later one gives minimal.
        QTest::newRow("heavy use, little focus") << false << "" << true << 19 << "healthcare"
                                                 << "night"
                                                 << "teen" << 20 << direct;
        QTest::newRow("heavy use, 20 focused, healthcare") << false << "" << true << 20 << "healthcare"
                                                           << "day"
                                                           << "teen" << 20 << minimal;
        QTest::newRow("night shift") << false << "" << false << 0 << "student"
                                     << "night"
                                     << "teen" << 20 << minimal;
        // At 10:00 inside a corporate day shift, the young_adult band gives supportive where the
        // adult band gives minimal.
        QTest::newRow("young adult, corporate at work") << false << "" << false << 0 << "corporate"
                                                        << "day"
                                                        << "young_adult" << 10 << supportive;
        QTest::newRow("corporate at work") << false << "" << false << 0 << "corporate"
                                           << "day"
                                           << "adult" << 10 << minimal;
        // 18:00 is already past a day shift's 9-to-18 window, so the entrepreneur row is read as
        // after work.
        QTest::newRow("entrepreneur after work") << false << "" << false << 0 << "entrepreneur"
                                                 << "day"
                                                 << "adult" << 18 << supportive;
    }

    void effectiveTone()
    {
        QFETCH(bool, manual);
        QFETCH(QString, persona);
        QFETCH(bool, heavy);
        QFETCH(int, focus);
        QFETCH(QString, profession);
        QFETCH(QString, shift);
        QFETCH(QString, age);
        QFETCH(int, hour);
        TestClock clock;
        auto preferences = OstrelNotificationPreferences::defaults();
        if (manual)
            preferences
                = preferences.copyWith({.tone = Tone::minimal, .toneStrategy = OstrelNotificationToneStrategy::manual});
        // 150 device minutes matches heavy-use rows, but the heavy flag is set directly, so the
        // row's value decides.
        NotificationContext c = context(150, focus, heavy);
        c.personaTone = persona;
        Profile p = Profile::defaults();
        p.profession = profession;
        p.shiftType = shift;
        p.ageBand = age;
        // Built in UTC so the row's hour reaches the tone rules as given, without conversion from
        // the process zone.
        const QDateTime local(QDate(2026, 3, 4), QTime(hour, 0), Qt::UTC);
        QTEST(int(NudgeCandidates::resolveEffectiveTone(preferences, c, p, local)), "tone");
    }

    // Tone, focus minutes and streak → the progress body (empty: no nudge).
    void progressBody_data()
    {
        // The adjustment passed to the builder is 0, so only the tone and the two counts choose
        // the body.
        QTest::addColumn<int>("tone");
        QTest::addColumn<int>("focus");
        QTest::addColumn<int>("streak");
        QTest::addColumn<QString>("body");
        QTest::newRow("supportive, 25 focused")
            << int(Tone::supportive) << 25 << 0
            << "You already have 25 focused minutes today. Open Ostrel and track the progress.";
        // Under 20 focused minutes, a streak still earns a nudge, with the generic supportive body
        // instead of the minutes count.
        QTest::newRow("supportive, 19 focused and a streak")
            << int(Tone::supportive) << 19 << 3 << AppI18n::t("notification_progress_body_supportive_generic");
        QTest::newRow("direct, 20 focused")
            << int(Tone::direct) << 20 << 0
            << "You already banked 20 focused minutes today. Open Ostrel and review the result.";
        QTest::newRow("direct, a streak")
            << int(Tone::direct) << 0 << 1 << "Your stats moved. Open Ostrel and check the numbers.";
        QTest::newRow("minimal") << int(Tone::minimal) << 90 << 0 << "Open Ostrel and check todays progress.";
        // 19 focused minutes and no streak give the builder nothing to report, so it returns no
        // candidate.
        QTest::newRow("nothing to show") << int(Tone::supportive) << 19 << 0 << QString();
    }

    void progressBody()
    {
        QFETCH(int, tone);
        QFETCH(int, focus);
        QFETCH(int, streak);
        NotificationContext c = context(0, focus);
        c.streakCount = streak;
        const auto built
            = NudgeCandidates::buildProgressCandidate(OstrelNotificationPreferences::defaults(), c, Tone(tone), 0);
        // A missing candidate compares as an empty body, which is how the "nothing to show" row is
        // expressed.
        QTEST(built ? built->body : QString(), "body");
        if (built) QCOMPARE(built->title, QStringLiteral("Your progress is worth checking"));
    }

    void singleSentence_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sentence");
        // The result is the first non-blank line, trimmed, cut after its first full stop; a line
        // without one is kept whole.
        QTest::newRow("two sentences on the first line") << "You focused 40 min. Nice work.\nKeep going."
                                                         << "You focused 40 min.";
        QTest::newRow("first line without a full stop") << "\r\n  Claim your card  \r\nIt is ready."
                                                        << "Claim your card";
        // A full stop at the very start of the line does not end the sentence, so ".5" survives.
        QTest::newRow("a leading full stop is not an end") << ".5 hours saved. Great."
                                                           << ".5 hours saved.";
        QTest::newRow("only line breaks") << "\n\r\n"
                                          << "";
    }

    void singleSentence()
    {
        QFETCH(QString, text);
        QTEST(NudgeCandidates::toSingleSentence(text), "sentence");
    }

    // The card's notification texts under each tone.
    void earlyRewardTexts_data()
    {
        // A blank card title or body falls back to the tone's own text. Otherwise minimal keeps
        // one sentence, direct keeps the trimmed body, and supportive appends a closing phrase.
        QTest::addColumn<int>("tone");
        QTest::addColumn<QString>("cardTitle");
        QTest::addColumn<QString>("cardBody");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::newRow("minimal, empty title, two sentences") << int(Tone::minimal) << "  "
                                                             << " 40 min focused. That is a lot.\nOpen to claim."
                                                             << "Reward unlocked"
                                                             << "40 min focused.";
        QTest::newRow("direct, empty texts") << int(Tone::direct) << ""
                                             << ""
                                             << "Focus reward unlocked"
                                             << "Claim it now.";
        QTest::newRow("supportive, empty texts") << int(Tone::supportive) << ""
                                                 << "  "
                                                 << "You earned a focus reward"
                                                 << "Nice progress today. Open Ostrel to claim it.";
        QTest::newRow("minimal, empty body") << int(Tone::minimal) << " Card "
                                             << ""
                                             << "Card"
                                             << "Claim now.";
        QTest::newRow("direct keeps the body") << int(Tone::direct) << "Card"
                                               << " Two. Sentences. "
                                               << "Card"
                                               << "Two. Sentences.";
        QTest::newRow("supportive appends") << int(Tone::supportive) << "Card"
                                            << "Well done."
                                            << "Card"
                                            << "Well done. Keep the momentum going.";
    }

    void earlyRewardTexts()
    {
        QFETCH(int, tone);
        QFETCH(QString, cardTitle);
        QFETCH(QString, cardBody);
        EarlyRewardSnapshot card;
        card.stage = QStringLiteral("hour3");
        card.notificationTitle = cardTitle;
        card.notificationBody = cardBody;
        // The card's signature is passed to the payload unchanged, as the payload comparison below
        // checks.
        card.signature = QStringLiteral("hour3:12:2:30:1");
        const OstrelNotificationCandidate c = NudgeCandidates::earlyRewardCandidateFor(card, Tone(tone));
        QTEST(c.title, "title");
        QTEST(c.body, "body");
        // Early-reward candidates use priority 100 under every tone, which keeps them first.
        QCOMPARE(c.priority, 100);
        QCOMPARE(c.toPayload(),
            (QJsonObject{{"kind", "reinforcement"}, {"target", "reward"}, {"signature", "hour3:12:2:30:1"},
                {"reward", card.toJson()}}));
    }

    // A card that is due makes the top candidate until its nudge has been sent.
    void earlyRewardCardLeadsUntilNudged()
    {
        ApiTestEnv env;
        // Day 0 and rewardsNudged false leave the early-reward stamps unwritten, so a card that is
        // due is not yet marked as sent.
        seed(env, Day{.daysSinceFirstLaunch = 0, .onboarded = true, .rewardsNudged = false});
        // Five hours after first launch makes the hour3 card due. At 19:00 with no device time, no
        // other builder produces anything, so the card is the only candidate.
        env.store()->set(Prefs::firstAppLaunchAtMs, env.clock.nowMs() - 5 * 3600'000);
        const auto built = build();
        QCOMPARE(built.size(), 1);
        QCOMPARE(built[0].target, QStringLiteral("reward"));
        QVERIFY(built[0].reward);
        QCOMPARE(built[0].reward->stage, QStringLiteral("hour3"));
        // Once the card's notification is recorded as sent, the same day builds nothing at all.
        TestAsync::run(EarlyRewardService::markNotificationSent(*built[0].reward));
        QVERIFY(build().isEmpty());
    }

    // The parent's alerts reply → the connected-access nudge (empty signature: none).
    void connectedAccessAlerts_data()
    {
        // Each row is a raw alerts reply, the connected-access mode, the tone and the expected
        // candidate. An empty signature means none is built.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("tone");
        QTest::addColumn<QString>("signature");
        QTest::addColumn<int>("priority");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        const int major = int(OstrelConnectedAccessNotificationMode::majorUsage);
        // Blocked attempts outrank extensions, so that alert is chosen. Its issue key and names
        // are trimmed, blank names are dropped, and the rest are sorted into Ben and Mia, which
        // then appear in the signature.
        QTest::newRow("highest rank, names sorted")
            << QByteArray(R"({"alerts":[{"issue_key":"extensions","affected_children":["Zoe"]},
                {"issue_key":" blocked ","affected_children":["Mia"," ","Ben"]}]})")
            << major << int(Tone::minimal) << "connected_2026-03-04_blocked_Ben_Mia" << 91 << "Connected Access update"
            << "Ben and Mia hit repeated blocked attempts today. Check Connected Access and decide the next step.";
        // With four children, the body names the first two after sorting and counts the rest as "2
        // more"; readiness alerts carry priority 93.
        QTest::newRow("three or more, direct")
            << QByteArray(R"({"alerts":[{"issue_key":"readiness","affected_children":["C","A","D","B"]}]})") << major
            << int(Tone::direct) << "connected_2026-03-04_readiness_A_B_C_D" << 93
            << "Action needed for Connected Access"
            << "Review now. A, B, and 2 more child devices need attention because enforcement is no longer fully "
               "ready.";
        // Milestone alerts count only in the milestone-and-warning mode; the supportive tone
        // appends its closing sentence.
        QTest::newRow("milestones only when asked for, supportive")
            << QByteArray(R"({"alerts":[{"issue_key":"milestones","affected_children":["Kai"]}]})")
            << int(OstrelConnectedAccessNotificationMode::milestoneAndWarning) << int(Tone::supportive)
            << "connected_2026-03-04_milestones_Kai" << 86 << "Connected Access update"
            << "Kai logged unusually high focused time today. Open Connected Access to review the full picture. Open "
               "to review together.";
        // The safety-only mode ignores extension alerts, so nothing is built.
        QTest::newRow("extensions are not safety")
            << QByteArray(R"({"alerts":[{"issue_key":"extensions","affected_children":["Kai"]}]})")
            << int(OstrelConnectedAccessNotificationMode::safetyOnly) << int(Tone::minimal) << "" << 0 << ""
            << "";
        QTest::newRow("no names") << QByteArray(R"({"alerts":[{"issue_key":"readiness","affected_children":[" "]}]})")
                                  << major << int(Tone::minimal) << "" << 0 << ""
                                  << "";
        // An alerts value that is an object rather than a list gives no candidate.
        QTest::newRow("no alerts list") << QByteArray(R"({"alerts":{}})") << major << int(Tone::minimal) << "" << 0
                                        << ""
                                        << "";
    }

    void connectedAccessAlerts()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, mode);
        QFETCH(int, tone);
        const auto preferences = OstrelNotificationPreferences::defaults().copyWith(
            {.connectedAccessMode = OstrelConnectedAccessNotificationMode(mode)});
        // The reply is parsed here; malformed JSON would give an empty object, which is handled
        // like a reply with no alerts.
        const auto c = NudgeCandidates::connectedAccessCandidateFor(
            QJsonDocument::fromJson(reply).object(), preferences, QStringLiteral("2026-03-04"), Tone(tone));
        QTEST(c ? c->signature : QString(), "signature");
        if (!c) return;
        QTEST(c->priority, "priority");
        QTEST(c->title, "title");
        QTEST(c->body, "body");
        // Both the lane and the surface in the payload are "connected_access", separate from the
        // home nudges.
        QCOMPARE(c->toPayload().value("lane").toString(), QStringLiteral("connected_access"));
        QCOMPARE(c->toPayload().value("surface").toString(), QStringLiteral("connected_access"));
    }

    // The build stays cheap besides its requests (the early-reward card reads a usage summary).
    void baselineAverage_data()
    {
        QTest::addColumn<QByteArray>("baseline");
        QTest::addColumn<int>("average");
        // The average is rounded half up: 305 over 10 days is 30.5, which gives 31.
        QTest::newRow("rounded") << QByteArray(R"({"total_minutes":305,"days":10})") << 31;
        QTest::newRow("thirty days when missing") << QByteArray(R"({"total_minutes":900})") << 30;
        // Zero days is raised to one, so a total of 90 gives 90 instead of a division by zero.
        QTest::newRow("at least one day") << QByteArray(R"({"total_minutes":90,"days":0})") << 90;
        // Totals beyond the int range clamp to its limits instead of overflowing.
        QTest::newRow("a total beyond every range")
            << QByteArray(R"({"total_minutes":1e300,"days":1})") << std::numeric_limits<int>::max();
        QTest::newRow("a total below every range")
            << QByteArray(R"({"total_minutes":-1e300,"days":1})") << std::numeric_limits<int>::min();
    }

    // The stored baseline is outside data: any number reads as an average inside the int range.
    void baselineAverage()
    {
        QFETCH(QByteArray, baseline);
        QTEST(NotificationContext::baselineDailyAverage(QJsonDocument::fromJson(baseline).object()), "average");
    }

    void buildIsCheap()
    {
        ApiTestEnv env;
        // These facts let all four direct builders return a candidate, so each QVERIFY below
        // checks a real build.
        seed(env, Day{.hour = 20, .deviceMinutes = 150, .streak = 1, .onboarded = true});
        build();
        // The context is loaded once, so the loop below only repeats the pure steps: tone,
        // priority adjustment and the four builders.
        const NotificationContext c = TestAsync::run(NotificationContext::load());
        const auto preferences = OstrelNotificationPreferences::defaults();
        const Profile p = Profile::defaults();
        // Rounds after the first read nothing more (their cost is measured in bench/).
        for (int i = 0; i < 3; ++i) {
            // The profile turns the clock's instant into local time, and both the tone and the
            // priority adjustment are derived from that.
            const QDateTime local = p.localNow(env.clock.nowMs());
            const Tone tone = NudgeCandidates::resolveEffectiveTone(preferences, c, p, local);
            const int adjustment = NudgeCandidates::nudgePriorityAdjustment(p, local);
            QVERIFY(NudgeCandidates::buildReturnToOstrelCandidate(preferences, c, tone, adjustment));
            QVERIFY(NudgeCandidates::buildIntentionalUseCandidate(preferences, c, tone, adjustment));
            QVERIFY(NudgeCandidates::buildProgressCandidate(preferences, c, tone, adjustment));
            QVERIFY(NudgeCandidates::buildBrainGamesCandidate(preferences, c, tone, adjustment, local));
        }
    }
};

QTEST_GUILESS_MAIN(TestNudgeCandidates)
#include "tst_nudge_candidates.moc"
