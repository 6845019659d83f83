/*
 * Checks notification preferences and the personalization profile. It covers the defaults and how
 * stored values are read, saving locally and then sending a PUT, quiet hours, work and sleep
 * windows by shift type, local time from the profile's offset, and load merging the backend's
 * copy. The process zone is pinned to Asia/Kolkata, so the default offset is 330 minutes, while
 * the times built by at() are UTC with the wall-clock fields the checks read. Backend tests run
 * inside ApiTestEnv: routes are registered with on(), and the requests received are read back to
 * check bodies and counts. One test follows a profile saved offline through a later load that
 * sends it instead of fetching.
 */
#include "support/api_test_env.h"

#include "core/preference_store.h"
#include "services/features/ostrel_notification_personalization_profile.h"
#include "services/features/ostrel_notification_preferences.h"

#include <QtTest>
#include <ctime>

using namespace ostrel;

namespace {

// Backend routes that the loopback server answers and records.
const QString kPreferencesPath = QStringLiteral("/notifications/preferences");
const QString kProfilePath = QStringLiteral("/notifications/personalization-profile");

// A wall-clock time on Wednesday 4 March 2026 (Saturday is the 7th).
QDateTime at(int day, int hour, int minute = 0)
{
    // Built in UTC, so the hour given is the hour the checks read, even with TZ at +5:30.
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), Qt::UTC);
}

using Profile = OstrelNotificationPersonalizationProfile;

// The default profile with only the shift type and work hours replaced.
Profile profileWith(const QString& shift, int start, int end)
{
    Profile p = Profile::defaults();
    p.shiftType = shift;
    p.workStartHour = start;
    p.workEndHour = end;
    return p;
}

} // namespace

class TestNotificationPreferences : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Half-hour offset, no daylight saving: offsets and wall clocks stay apart from UTC.
        qputenv("TZ", "Asia/Kolkata");
        // tzset applies the new TZ before the offsets below are read.
        tzset();
    }

    void defaultsWhenNothingIsStored()
    {
        TempPreferences prefs;
        TestClock clock;
        const auto p = OstrelNotificationPreferences::fromPrefs(*prefs.store());
        // All four categories are on by default.
        QCOMPARE(p.enabledCategories, (QStringList{"drift", "recovery", "reinforcement", "connected_access"}));
        QCOMPARE(p.tone, OstrelNotificationTone::supportive);
        QCOMPARE(p.toneStrategy, OstrelNotificationToneStrategy::automatic);
        QCOMPARE(p.connectedAccessMode, OstrelConnectedAccessNotificationMode::majorUsage);
        // Default quiet hours run from 22 to 8, across midnight.
        QCOMPARE(p.quietStartHour, 22);
        QCOMPARE(p.quietEndHour, 8);
        const Profile profile = Profile::fromPrefs(*prefs.store());
        QCOMPARE(profile.ageBand, QStringLiteral("adult"));
        QCOMPARE(profile.profession, QStringLiteral("other"));
        QCOMPARE(profile.shiftType, QStringLiteral("day"));
        QCOMPARE(profile.workStartHour, 9);
        QCOMPARE(profile.workEndHour, 18);
        // The offset comes from the process time zone: Asia/Kolkata is +330 minutes.
        QCOMPARE(profile.timezoneOffsetMinutes, 330);
    }

    // What is stored under the categories key (null: nothing) → the categories read.
    void categoryReadings_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("read");
        const QStringList all{"drift", "recovery", "reinforcement", "connected_access"};
        // Anything unreadable or anything that is not a JSON array falls back to all four
        // categories.
        QTest::newRow("absent") << QString() << all;
        QTest::newRow("empty text") << "" << all;
        QTest::newRow("blank text") << "  " << all;
        QTest::newRow("not JSON") << "drift,recovery" << all;
        QTest::newRow("an object") << R"({"drift":true})" << all;
        // An empty array is kept as no categories, unlike the fallbacks above.
        QTest::newRow("stored empty list: none") << "[]" << QStringList();
        // Legacy names map to current ones, in the stored order: progress to reinforcement and
        // brain_games to recovery.
        QTest::newRow("legacy names") << R"(["progress","brain_games"])" << QStringList{"reinforcement", "recovery"};
        // " drift" is trimmed, and "Recovery" with a capital is not recognized; the result holds
        // drift only once.
        QTest::newRow("trimmed, duplicates once, case kept")
            << R"([" drift","return_to_ostrel","Recovery","educational"])" << QStringList{"drift"};
        // When no name is recognized, the reading falls back to all four, unlike the empty array.
        QTest::newRow("only unknown names") << R"(["sleep","Drift"])" << all;
        // The number 7 reads as "7", which is unknown and dropped.
        QTest::newRow("numbers by text form") << R"([7,"connected_access"])" << QStringList{"connected_access"};
    }

    void categoryReadings()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, read);
        TempPreferences prefs;
        // A null stored value leaves the key unset.
        if (!stored.isNull()) prefs.store()->set(Prefs::notificationCategoriesJson, stored);
        QCOMPARE(OstrelNotificationPreferences::fromPrefs(*prefs.store()).enabledCategories, read);
    }

    // Wire strings match exactly; hours are clamped.
    void storedValuesReadExactly_data()
    {
        QTest::addColumn<QString>("tone");
        QTest::addColumn<QString>("strategy");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<qint64>("quietStart");
        QTest::addColumn<int>("readTone");
        QTest::addColumn<int>("readStrategy");
        QTest::addColumn<int>("readMode");
        QTest::addColumn<int>("readQuietStart");
        // Exact lowercase wire strings read as their enum values.
        QTest::newRow("as written") << "minimal"
                                    << "manual"
                                    << "milestone_and_warning" << qint64(21) << int(OstrelNotificationTone::minimal)
                                    << int(OstrelNotificationToneStrategy::manual)
                                    << int(OstrelConnectedAccessNotificationMode::milestoneAndWarning) << 21;
        // Any difference in case or blanks gives the defaults, and a quiet start of 30 is held to
        // 23.
        QTest::newRow("other case or blanks are defaults")
            << "Direct"
            << " manual"
            << "SAFETY_ONLY" << qint64(30) << int(OstrelNotificationTone::supportive)
            << int(OstrelNotificationToneStrategy::automatic) << int(OstrelConnectedAccessNotificationMode::majorUsage)
            << 23;
        // A negative hour is held to 0, and "auto" reads as automatic.
        QTest::newRow("safety only, negative hour")
            << "direct"
            << "auto"
            << "safety_only" << qint64(-4) << int(OstrelNotificationTone::direct)
            << int(OstrelNotificationToneStrategy::automatic) << int(OstrelConnectedAccessNotificationMode::safetyOnly)
            << 0;
    }

    void storedValuesReadExactly()
    {
        QFETCH(QString, tone);
        QFETCH(QString, strategy);
        QFETCH(QString, mode);
        QFETCH(qint64, quietStart);
        TempPreferences prefs;
        prefs.store()->set(Prefs::notificationTone, tone);
        prefs.store()->set(Prefs::notificationToneStrategy, strategy);
        prefs.store()->set(Prefs::notificationConnectedAccessMode, mode);
        prefs.store()->set(Prefs::notificationQuietStartHour, quietStart);
        const auto p = OstrelNotificationPreferences::fromPrefs(*prefs.store());
        QTEST(int(p.tone), "readTone");
        QTEST(int(p.toneStrategy), "readStrategy");
        QTEST(int(p.connectedAccessMode), "readMode");
        QTEST(p.quietStartHour, "readQuietStart");
    }

    // Saving stores the sorted list and sends the same record; a failed send keeps what was stored.
    void saveStoresThenSends_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("accepted") << 200;
        QTest::newRow("refused") << 500;
    }

    void saveStoresThenSends()
    {
        QFETCH(int, status);
        ApiTestEnv env;
        // The row sets the reply status, so saving is checked for both an accepted and a refused
        // send.
        env.backend().on("PUT", kPreferencesPath, LoopbackBackend::Reply::json(status, "{}"));
        // Categories are given out of order to show that save sorts them.
        const auto p
            = OstrelNotificationPreferences::defaults().copyWith({.enabledCategories = QStringList{"recovery", "drift"},
                .tone = OstrelNotificationTone::direct,
                .toneStrategy = OstrelNotificationToneStrategy::manual,
                .quietStartHour = 23,
                .quietEndHour = 6});
        TestAsync::run(p.save());
        // The store holds the sorted list whatever the PUT's outcome.
        QCOMPARE(env.store()->value(Prefs::notificationCategoriesJson), QStringLiteral(R"(["drift","recovery"])"));
        QCOMPARE(env.store()->value(Prefs::notificationToneStrategy), QStringLiteral("manual"));
        QCOMPARE(env.store()->value(Prefs::notificationConnectedAccessMode), QStringLiteral("major_usage"));
        QCOMPARE(env.store()->value(Prefs::notificationQuietEndHour), 6);
        // Exactly one PUT per save, whether or not it was accepted.
        const auto puts = env.backend().requests("PUT", kPreferencesPath);
        QCOMPARE(puts.size(), 1);
        // The body carries all six fields, with the same sorted categories.
        QCOMPARE(ApiTestEnv::bodyOf(puts[0]),
            (QJsonObject{{"enabled_categories", QJsonArray{"drift", "recovery"}}, {"tone", "direct"},
                {"tone_strategy", "manual"}, {"connected_access_mode", "major_usage"}, {"quiet_start_hour", 23},
                {"quiet_end_hour", 6}}));
        // Reading back gives the saved preferences, except that the categories are now sorted.
        QCOMPARE(OstrelNotificationPreferences::fromPrefs(*env.store()),
            p.copyWith({.enabledCategories = QStringList{"drift", "recovery"}}));
    }

    void quietHours_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<bool>("quiet");
        // A start above the end wraps midnight: quiet from 22:00 up to, but not at, 08:00.
        QTest::newRow("22-8 at 21:59") << 22 << 8 << 21 << 59 << false;
        QTest::newRow("22-8 at 22:00") << 22 << 8 << 22 << 0 << true;
        QTest::newRow("22-8 at 00:00") << 22 << 8 << 0 << 0 << true;
        QTest::newRow("22-8 at 07:59") << 22 << 8 << 7 << 59 << true;
        QTest::newRow("22-8 at 08:00") << 22 << 8 << 8 << 0 << false;
        // Equal start and end mean no quiet hours at any time.
        QTest::newRow("9-9 at 09:00") << 9 << 9 << 9 << 0 << false;
        QTest::newRow("9-9 at 03:00") << 9 << 9 << 3 << 0 << false;
        // A start below the end gives quiet hours from 13:00 to 15:00, with the end excluded.
        QTest::newRow("13-15 at 12:59") << 13 << 15 << 12 << 59 << false;
        QTest::newRow("13-15 at 14:30") << 13 << 15 << 14 << 30 << true;
        QTest::newRow("13-15 at 15:00") << 13 << 15 << 15 << 0 << false;
    }

    void quietHours()
    {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(int, hour);
        QFETCH(int, minute);
        const auto p
            = OstrelNotificationPreferences::defaults().copyWith({.quietStartHour = start, .quietEndHour = end});
        // isInQuietHours reads the hour and minute of the time it is given.
        QTEST(p.isInQuietHours(at(4, hour, minute)), "quiet");
    }

    // Stored profile values (absent when null) → what the profile reads.
    void profileFallbacks_data()
    {
        QTest::addColumn<QString>("profession");
        QTest::addColumn<QString>("onboardingProfession");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("onboardingStart");
        QTest::addColumn<QString>("readProfession");
        QTest::addColumn<int>("readStart");
        // "Corporate " is trimmed and lower-cased; with no start hour stored, the default 9
        // applies.
        QTest::newRow("capitals and a blank")
            << "Corporate " << QString() << qint64(-1) << qint64(-1) << "corporate" << 9;
        // A stored but unknown profession reads as "other", and the onboarding profession is not
        // used in its place; the profile's start hour wins over the onboarding one.
        QTest::newRow("outside the list: default, onboarding key not consulted")
            << "astronaut"
            << "student" << qint64(7) << qint64(5) << "other" << 7;
        // With the profile keys absent, the onboarding keys fill in, lower-cased.
        QTest::newRow("onboarding keys when the profile's are absent")
            << QString() << "Healthcare" << qint64(-1) << qint64(6) << "healthcare" << 6;
        // A start hour of 31 is held to 23.
        QTest::newRow("hours clamped") << QString() << QString() << qint64(31) << qint64(-1) << "other" << 23;
    }

    void profileFallbacks()
    {
        QFETCH(QString, profession);
        QFETCH(QString, onboardingProfession);
        QFETCH(qint64, start);
        QFETCH(qint64, onboardingStart);
        TempPreferences prefs;
        TestClock clock;
        PreferenceStore* s = prefs.store();
        // A null or negative value means the key stays unset.
        if (!profession.isNull()) s->set(Prefs::notificationProfileProfession, profession);
        if (!onboardingProfession.isNull()) s->setString("onboarding_profession", onboardingProfession);
        if (start >= 0) s->set(Prefs::notificationProfileWorkStartHour, start);
        if (onboardingStart >= 0) s->setInt("onboarding_work_start_hour", onboardingStart);
        // The stored offsets are never read back.
        s->set(Prefs::notificationProfileTimezoneOffsetMinutes, qint64(-600));
        const Profile p = Profile::fromPrefs(*s);
        QTEST(p.profession, "readProfession");
        QTEST(p.workStartHour, "readStart");
        QCOMPARE(p.timezoneOffsetMinutes, 330);
    }

    void workWindow_data()
    {
        QTest::addColumn<QString>("shift");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<int>("windowStart");
        QTest::addColumn<int>("windowEnd");
        QTest::addColumn<bool>("within");
        // Hybrid on a weekday uses the stored hours, so 15:59 is inside 8 to 16.
        QTest::newRow("hybrid on a Wednesday") << "hybrid" << 8 << 16 << at(4, 15, 59) << 8 << 16 << true;
        // At the weekend hybrid switches to 11 to 17, whatever hours are stored.
        QTest::newRow("hybrid on a Saturday") << "hybrid" << 8 << 16 << at(7, 10, 0) << 11 << 17 << false;
        // Equal stored hours make no difference at the weekend either.
        QTest::newRow("hybrid on a Sunday, equal hours") << "hybrid" << 5 << 5 << at(8, 16, 0) << 11 << 17 << true;
        // Only hybrid changes at the weekend; a day shift keeps 9 to 18.
        QTest::newRow("day shift on a Saturday keeps its hours") << "day" << 9 << 18 << at(7, 9, 0) << 9 << 18 << true;
        // Night with equal hours becomes 21 to 6, wrapping midnight; 06:00 is already outside.
        QTest::newRow("night, equal hours, 23:00") << "night" << 7 << 7 << at(4, 23, 0) << 21 << 6 << true;
        QTest::newRow("night, equal hours, 05:00") << "night" << 7 << 7 << at(4, 5, 0) << 21 << 6 << true;
        QTest::newRow("night, equal hours, 06:00") << "night" << 7 << 7 << at(4, 6, 0) << 21 << 6 << false;
        // Late office with equal hours becomes 11 to 21.
        QTest::newRow("late office, equal hours") << "late_office" << 3 << 3 << at(4, 20, 59) << 11 << 21 << true;
        // The end hour itself is excluded.
        QTest::newRow("day, 18:00 is after") << "day" << 9 << 18 << at(4, 18, 0) << 9 << 18 << false;
    }

    void workWindow()
    {
        QFETCH(QString, shift);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QDateTime, time);
        TestClock clock;
        const Profile p = profileWith(shift, start, end);
        const auto window = p.effectiveWorkWindow(time);
        QTEST(window.first, "windowStart");
        QTEST(window.second, "windowEnd");
        QTEST(p.isWithinWorkWindow(time), "within");
    }

    void sleepWindow_data()
    {
        QTest::addColumn<QString>("shift");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<bool>("asleep");
        // A day shift's sleep window runs from 23:00 to just before 07:00, across midnight.
        QTest::newRow("day 00:30") << "day" << 0 << 30 << true;
        // At 00:30 every other shift reads as awake.
        QTest::newRow("hybrid 00:30") << "hybrid" << 0 << 30 << false;
        QTest::newRow("late office 00:30") << "late_office" << 0 << 30 << false;
        QTest::newRow("night 00:30") << "night" << 0 << 30 << false;
        QTest::newRow("day 23:00") << "day" << 23 << 0 << true;
        QTest::newRow("day 06:59") << "day" << 6 << 59 << true;
        QTest::newRow("day 07:00") << "day" << 7 << 0 << false;
        // An unknown shift is judged as a day shift.
        QTest::newRow("unknown shift as day") << "split" << 3 << 0 << true;
        // Hybrid sleep ends at 08:00, while late office is still asleep at 08:59.
        QTest::newRow("hybrid 07:59") << "hybrid" << 7 << 59 << true;
        QTest::newRow("hybrid 08:00") << "hybrid" << 8 << 0 << false;
        QTest::newRow("late office 08:59") << "late_office" << 8 << 59 << true;
        // A night shift sleeps through the morning until 15:00.
        QTest::newRow("night 08:00") << "night" << 8 << 0 << true;
        QTest::newRow("night 14:59") << "night" << 14 << 59 << true;
        QTest::newRow("night 15:00") << "night" << 15 << 0 << false;
    }

    void sleepWindow()
    {
        QFETCH(QString, shift);
        QFETCH(int, hour);
        QFETCH(int, minute);
        // The stored work hours play no part.
        const Profile p = profileWith(shift, 0, 12);
        QTEST(p.isLikelySleepWindow(at(4, hour, minute)), "asleep");
    }

    void localNowIsTheProfilesWallClock()
    {
        // 23:45 UTC on 4 March.
        TestClock clock(QDateTime(QDate(2026, 3, 4), QTime(23, 45), Qt::UTC).toMSecsSinceEpoch());
        Profile p = Profile::defaults();
        // The default offset of +330 moves past midnight, to 05:15 on the 5th.
        QCOMPARE(p.localNow(clock.nowMs()), at(5, 5, 15));
        p.timezoneOffsetMinutes = -300;
        // An offset of -300 gives 18:45 on the same day; localNow uses the profile's offset, not
        // the process zone.
        QCOMPARE(p.localNow(clock.nowMs()), at(4, 18, 45));
    }

    // The backend's reply → the profile that load returns and what stays stored.
    void loadMergesTheBackendCopy_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("storedShift");
        QTest::addColumn<QString>("readShift");
        QTest::addColumn<QString>("readProfession");
        QTest::addColumn<int>("readEnd");
        // Blanks and capitals are removed, so " NIGHT" is stored and read as "night"; fields
        // absent from the reply keep their local values.
        QTest::newRow("night shift in capitals") << 200 << QByteArray(R"({"shift_type":" NIGHT"})") << "night"
                                                 << "night"
                                                 << "student" << 17;
        // Nulls leave the local fields alone; 25.7 is held to 23, and "Creative" is lower-cased.
        QTest::newRow("nulls keep the local fields")
            << 200 << QByteArray(R"({"shift_type":null,"profession":"Creative","work_end_hour":25.7})") << "hybrid"
            << "hybrid"
            << "creative" << 23;
        // Huge values of either sign are held to the ends of the 0 to 23 range.
        QTest::newRow("an hour far beyond the range sticks at the last hour")
            << 200 << QByteArray(R"({"work_end_hour":1e300})") << "hybrid"
            << "hybrid"
            << "student" << 23;
        QTest::newRow("an hour far below the range sticks at midnight")
            << 200 << QByteArray(R"({"work_end_hour":-1e300})") << "hybrid"
            << "hybrid"
            << "student" << 0;
        // An unknown shift is stored as sent, but reading it gives "day".
        QTest::newRow("a value outside the list is stored but reads as the default")
            << 200 << QByteArray(R"({"shift_type":"split"})") << "split"
            << "day"
            << "student" << 17;
        // One field of the wrong type rejects the whole reply, so even the valid shift type is not
        // taken.
        QTest::newRow("an hour that is not a number: nothing changes")
            << 200 << QByteArray(R"({"shift_type":"night","work_end_hour":"20"})") << "hybrid"
            << "hybrid"
            << "student" << 17;
        // A non-object or an error status leaves the stored profile as it was.
        QTest::newRow("not an object") << 200 << QByteArray("[1]") << "hybrid"
                                       << "hybrid"
                                       << "student" << 17;
        QTest::newRow("an error reply") << 503 << QByteArray("{}") << "hybrid"
                                        << "hybrid"
                                        << "student" << 17;
    }

    void loadMergesTheBackendCopy()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        ApiTestEnv env;
        PreferenceStore* s = env.store();
        // The local copy that the reply is merged into.
        s->set(Prefs::notificationProfileShiftType, QStringLiteral("hybrid"));
        s->set(Prefs::notificationProfileProfession, QStringLiteral("student"));
        s->set(Prefs::notificationProfileWorkEndHour, qint64(17));
        env.backend().on("GET", kProfilePath, LoopbackBackend::Reply::json(status, reply));
        const Profile loaded = TestAsync::run(Profile::load());
        QTEST(loaded.shiftType, "readShift");
        QTEST(loaded.profession, "readProfession");
        QTEST(loaded.workEndHour, "readEnd");
        QCOMPARE(loaded.ageBand, QStringLiteral("adult"));
        QTEST(s->value(Prefs::notificationProfileShiftType), "storedShift");
        // In these rows, loading never sends the profile back.
        QCOMPARE(env.backend().count("PUT", kProfilePath), 0);
    }

    void loadWithTheBackendUnreachableKeepsTheStoredProfile()
    {
        ApiTestEnv env;
        // A base URL that refuses connections makes the GET fail.
        env.setBaseUrls({LoopbackBackend::refusedBaseUrl()});
        env.store()->set(Prefs::notificationProfileShiftType, QStringLiteral("late_office"));
        const Profile loaded = TestAsync::run(Profile::load());
        QCOMPARE(loaded.shiftType, QStringLiteral("late_office"));
        // Of the keys containing that text, only the seeded shift type is present, so the failed
        // load wrote nothing.
        const QStringList written = env.store()->keys().filter(QStringLiteral("ostrel_notification"));
        QCOMPARE(written, QStringList{Prefs::notificationProfileShiftType.key()});
    }

    // A profile saved while the backend could not be reached is the newer one: the next load sends it
    // instead of taking the backend's older copy, and merges again once the backend has it.
    void profileSavedOfflineIsNotOverwrittenByTheOlderCopy()
    {
        ApiTestEnv env;
        env.setBaseUrls({LoopbackBackend::refusedBaseUrl()});
        Profile mine = Profile::fromPrefs(*env.store());
        mine.shiftType = QStringLiteral("night");
        mine.workStartHour = 21;
        mine.workEndHour = 6;
        // Saving while the backend is unreachable stores the profile and marks it pending.
        TestAsync::run(mine.save());
        QVERIFY(env.store()->value(Prefs::notificationProfileSyncPending));

        // The backend is reachable again and offers an older day-shift copy.
        env.setBaseUrls({env.backend().baseUrl()});
        env.backend().on("GET", kProfilePath,
            LoopbackBackend::Reply::json(200, R"({"shift_type":"day","work_start_hour":9,"work_end_hour":18})"));
        env.backend().on("PUT", kProfilePath, LoopbackBackend::Reply::json(200, "{}"));
        const Profile loaded = TestAsync::run(Profile::load());
        QCOMPARE(loaded, mine);
        // With a save pending, load sends the profile instead of fetching it.
        QCOMPARE(env.backend().count("GET", kProfilePath), 0);
        const auto puts = env.backend().requests("PUT", kProfilePath);
        QCOMPARE(puts.size(), 1);
        // The body holds six fields, with the offset taken from the process zone.
        QCOMPARE(ApiTestEnv::bodyOf(puts[0]),
            (QJsonObject{{"age_band", "adult"}, {"profession", "other"}, {"shift_type", "night"},
                {"work_start_hour", 21}, {"work_end_hour", 6}, {"timezone_offset_minutes", 330}}));
        // A successful send clears the pending flag.
        QVERIFY(!env.store()->value(Prefs::notificationProfileSyncPending));

        // Sent: from now on the backend's copy is merged again.
        QCOMPARE(TestAsync::run(Profile::load()).shiftType, QStringLiteral("day"));
    }

    // A profile that reached the backend leaves nothing pending, and the stored fields are unchecked.
    void saveStoresEveryKey()
    {
        ApiTestEnv env;
        env.backend().on("PUT", kProfilePath, LoopbackBackend::Reply::json(200, "{}"));
        Profile p = Profile::defaults();
        // Stored as given: save applies no case or list check.
        p.ageBand = QStringLiteral("Teen");
        p.workStartHour = 7;
        TestAsync::run(p.save());
        QCOMPARE(env.store()->value(Prefs::notificationProfileAgeBand), QStringLiteral("Teen"));
        QCOMPARE(env.store()->value(Prefs::notificationProfileWorkStartHour), 7);
        // The offset is written as well, taken from the process zone.
        QCOMPARE(env.store()->value(Prefs::notificationProfileTimezoneOffsetMinutes), 330);
        QVERIFY(!env.store()->value(Prefs::notificationProfileSyncPending));
        // save(false) sends no PUT, so the count stays at one.
        TestAsync::run(p.save(false));
        QCOMPARE(env.backend().count("PUT", kProfilePath), 1);
    }
};

QTEST_GUILESS_MAIN(TestNotificationPreferences)
#include "tst_notification_preferences.moc"
