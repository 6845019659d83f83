/*
 * Tests the notification service's nudge scheduling against scripted Windows process runs and a
 * loopback backend, with "now" taken from the test environment's clock. init builds a fresh
 * ApiTestEnv and ScriptedWindowsIo for each test. Each test seeds preferences through the store,
 * then calls the service's refresh, evaluate, window or planning entry points. It reads back the
 * stored schedule, the nudge-history prefs, the recorded process runs and the posted events.
 * Data-driven tests pair a _data table with a function that fetches its columns. cleanup cancels
 * scheduled notifications and resets the service so no state carries into the next test.
 */
#include "support/api_test_env.h"
#include "support/scripted_windows_io.h"

#include "core/json_read.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "services/features/ostrel_notification_service.h"
#include "services/system_controller.h"

#include <QtTest>
#include <ctime>
#include <memory>

using namespace ostrel;

namespace {

constexpr qint64 kDayMs = 24LL * 3600 * 1000;
constexpr qint64 kHourMs = 3600LL * 1000;
// Endpoint that every delivered and opened report is posted to; init answers it with 200 and "{}".
const QString kEventsPath = QStringLiteral("/notifications/events");
using Profile = OstrelNotificationPersonalizationProfile;

// Every local time here falls in March 2026; with TZ fixed in initTestCase, day 4 is a Wednesday,
// day 7 a Saturday and day 8 a Sunday, as the delivery-window rows rely on.
QDateTime localAt(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute));
}

// "09:30,14:30" of local instants.
QString clockTimes(const QList<qint64>& instants)
{
    QStringList out;
    // Formats in local time, so the text depends on the TZ set in initTestCase; e.g. localAt(4, 9,
    // 30) gives "09:30".
    for (const qint64 ms : instants) out << QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm"));
    return out.join(QLatin1Char(','));
}

// A candidate from "signature:category:priority" (target "discover" for recovery, else "home").
OstrelNotificationCandidate candidateFrom(const QString& text)
{
    // Text needs at least three colon-separated parts; a non-numeric third part gives priority 0,
    // as QString::toInt returns on failure.
    const QStringList parts = text.split(QLatin1Char(':'));
    OstrelNotificationCandidate c;
    c.signature = parts[0];
    c.category = parts[1];
    c.priority = parts[2].toInt();
    c.target = c.category == QLatin1String("recovery") ? QStringLiteral("discover") : QStringLiteral("home");
    c.title = QStringLiteral("Title ") + c.signature;
    c.body = QStringLiteral("Body");
    return c;
}

} // namespace

class TestNudgeScheduler : public QObject {
    Q_OBJECT

    std::unique_ptr<ApiTestEnv> m_env;
    // Records every process run and detached start the service makes and answers them with
    // scripted results; hold and release let a test keep runs pending.
    std::unique_ptr<ScriptedWindowsIo> m_io;

    PreferenceStore* store() { return m_env->store(); }
    // The service reads its current time from this clock, so tests set it before seeding anything
    // relative to now.
    void setNow(int day, int hour, int minute = 0) { m_env->clock.setNow(localAt(day, hour, minute)); }

    // Ten days in, heavy use today, a streak, onboarded, a game two days ago: return (84), intentional
    // use (72), progress (68) and, from noon, brain games (58), outside the 9-to-18 work window.
    void seedBusyDay()
    {
        PreferenceStore* s = store();
        // Every relative value below is measured from the clock already set, so setNow must come
        // first.
        const qint64 now = m_env->clock.nowMs();
        const QString today = CalendarTime::dateKey(now);
        s->set(Prefs::firstAppLaunchAtMs, now - 10 * kDayMs);
        s->set(Prefs::onboardingCompleted, true);
        s->setString(QStringLiteral("life_vs_device_today_date"), today);
        s->setInt(QStringLiteral("life_vs_device_today_minutes"), 150);
        s->setInt(QStringLiteral("tools_hub_streak_count"), 1);
        s->setInt(QStringLiteral("game_progress_updated_at_ms"), now - 2 * kDayMs);
        // Marking both early rewards as sent keeps them out of the busy day;
        // immediateEarlyRewardIsMarkedSent removes the hour-3 mark to bring that reward back.
        s->set(Prefs::earlyRewardHour3NotifiedAtMs, qint64(1));
        s->set(Prefs::earlyRewardDay1NotifiedAtMs, qint64(1));
    }

    // Writes today's nudge history straight into the prefs the service reads: date key, ordinary
    // and connected-access counts, categories as a JSON array, and last send time in ms (0 when
    // there was none, as immediateGates passes).
    void seedHistory(const QString& date, int daily, int connected, qint64 lastSentAtMs,
        const QString& categories = QStringLiteral("[]"))
    {
        store()->set(Prefs::nudgeHistoryDate, date);
        store()->set(Prefs::nudgeHistoryDailyCount, qint64(daily));
        store()->set(Prefs::nudgeHistoryConnectedAccessDailyCount, qint64(connected));
        store()->set(Prefs::nudgeHistoryDailyCategoriesJson, categories);
        store()->set(Prefs::nudgeHistoryLastSentAtMs, lastSentAtMs);
    }

    void refresh(const QString& trigger = QStringLiteral("home_open"))
    {
        // Runs the async refresh to completion, so its effects on the store and the recorded runs
        // are visible on return.
        TestAsync::run(OstrelNotificationService::refreshScheduledNotifications(trigger));
    }

    // A returned value is what these tests treat as a nudge shown; an empty result means every
    // gate or the show itself stopped it.
    bool evaluate() { return TestAsync::run(OstrelNotificationService::evaluateAndMaybeNotify()).has_value(); }

    QJsonArray schedule()
    {
        // A missing or unparsable schedule reads as an empty array, so size checks see 0 instead
        // of failing on the parse.
        return JsonRead::parseArray(store()->value(Prefs::notificationsScheduledJson)).value_or(QJsonArray());
    }

    // "signature@HH:mm" of the stored schedule.
    QString scheduled()
    {
        QStringList out;
        for (const QJsonValue& v : schedule()) {
            const QJsonObject e = v.toObject();
            // e.g. a stored entry for the return nudge at 09:30 gives
            // "return_2026-03-04_10@09:30".
            out << e.value("signature").toString() + '@'
                    + clockTimes({JsonRead::statsInt(e.value(QStringLiteral("triggerAtMs")))});
        }
        return out.join(QLatin1Char(','));
    }

    void denyNotifications()
    {
        // Scripts reg.exe to report ToastEnabled as 0x0, which the refreshCancels "permission" row
        // expects to stop every nudge.
        m_io->setResult(
            QStringLiteral("reg.exe"), ScriptedWindowsIo::exited(0, "    ToastEnabled    REG_DWORD    0x0\r\n"));
    }

    // Task Scheduler registrations (other PowerShell runs, such as notification counts, are not).
    int registrations()
    {
        int count = 0;
        for (const auto& run : m_io->runs(QStringLiteral("powershell.exe"))) {
            // The last PowerShell argument is the base64 script passed with -EncodedCommand, which
            // PowerShell reads as UTF-16LE; decoding it lets the script text be searched.
            const QByteArray utf16 = QByteArray::fromBase64(run.arguments.value(run.arguments.size() - 1).toLatin1());
            const QString script
                = QString::fromUtf16(reinterpret_cast<const char16_t*>(utf16.constData()), utf16.size() / 2);
            if (script.contains(QLatin1String("Register-ScheduledTask"))) ++count;
        }
        return count;
    }

    // Counts every call made toward the Task Scheduler, registrations plus schtasks.exe runs; a
    // count that does not move means nothing was handed over.
    int facadeCalls() { return registrations() + m_io->runs(QStringLiteral("schtasks.exe")).size(); }

private slots:
    void initTestCase()
    {
        // Asia/Kolkata keeps one offset all year with no daylight saving, so local clock times
        // here never shift; tzset makes the C library pick up the new TZ.
        qputenv("TZ", "Asia/Kolkata");
        tzset();
        // English text lets titles such as "Open Ostrel before the next app" compare exactly.
        AppI18n::languageCode().setValue(QStringLiteral("en"));
    }

    void init()
    {
        m_env = std::make_unique<ApiTestEnv>();
        m_io = std::make_unique<ScriptedWindowsIo>();
        // Points LOCALAPPDATA into the test's own prefs directory, so paths the service builds
        // from it stay inside the test's files.
        m_io->setEnvironment(QStringLiteral("LOCALAPPDATA"), m_env->prefs.dir() + QStringLiteral("/Local"));
        OstrelNotificationService::resetForTests();
        // Every events POST gets 200 with "{}" unless a test changes the base URLs.
        m_env->backend().on("POST", kEventsPath, LoopbackBackend::Reply::json(200, "{}"));
    }

    void cleanup()
    {
        // Cancels while the env and io still exist, so tasks registered during the test are
        // removed before the service reset and teardown.
        TestAsync::run(SystemController::cancelScheduledOstrelNotifications());
        OstrelNotificationService::resetForTests();
        m_io.reset();
        m_env.reset();
    }

    // Shift, hours, quiet hours and the time of the refresh → today's delivery windows.
    void deliveryWindows_data()
    {
        QTest::addColumn<QString>("shift");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("quietStart");
        QTest::addColumn<int>("quietEnd");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("windows");
        QTest::newRow("day shift, weekday") << "day" << 9 << 18 << 22 << 8 << localAt(4, 8) << "09:30,14:30,17:30";
        QTest::newRow("day shift, Saturday") << "day" << 9 << 18 << 22 << 8 << localAt(7, 8) << "10:30,15:30,18:30";
        QTest::newRow("hybrid, Sunday: its hours and the hour later")
            << "hybrid" << 8 << 16 << 22 << 8 << localAt(8, 7) << "09:30,13:30,16:30";
        // The night shift runs 21 to 6; quiet hours 22 to 8 drop 02:30 and 05:30, leaving 21:30,
        // while quiet 9 to 9 in the next row keeps all three.
        QTest::newRow("night shift, quiet hours drop two") << "night" << 21 << 6 << 22 << 8 << localAt(4, 0) << "21:30";
        QTest::newRow("night shift without quiet hours")
            << "night" << 21 << 6 << 9 << 9 << localAt(4, 0) << "02:30,05:30,21:30";
        // At 17:15 the 17:30 window is 15 minutes off and dropped; at 17:05 it is 25 minutes off
        // and kept, so the cut lies between those.
        QTest::newRow("17:15: 17:30 is too near") << "day" << 9 << 18 << 22 << 8 << localAt(4, 17, 15) << "";
        QTest::newRow("17:05: 17:30 stays") << "day" << 9 << 18 << 22 << 8 << localAt(4, 17, 5) << "17:30";
        QTest::newRow("equal hours take the shift's")
            << "late_office" << 4 << 4 << 22 << 8 << localAt(4, 8) << "11:30,16:30,20:30";
        QTest::newRow("a two-hour day") << "day" << 9 << 11 << 22 << 8 << localAt(4, 8) << "09:30,11:30,12:30";
        // A 6-to-23 day has windows reaching back to 06:30, which the default profile's sleep
        // removes.
        QTest::newRow("a long day: sleep drops 06:30") << "day" << 6 << 23 << 22 << 8 << localAt(4, 5) << "15:30,18:30";
        QTest::newRow("quiet hours drop 22:30")
            << "late_office" << 13 << 23 << 22 << 8 << localAt(4, 9) << "13:30,18:30";
    }

    void deliveryWindows()
    {
        QFETCH(QString, shift);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(int, quietStart);
        QFETCH(int, quietEnd);
        QFETCH(QDateTime, now);
        // Only scheduledWindows reads the time here, and it gets now in ms directly.
        m_env->clock.setNow(now);
        Profile p = Profile::defaults();
        p.shiftType = shift;
        p.workStartHour = start;
        p.workEndHour = end;
        // copyWith changes only the quiet hours; every other preference keeps its default.
        const auto preferences = OstrelNotificationPreferences::defaults().copyWith(
            {.quietStartHour = quietStart, .quietEndHour = quietEnd});
        QTEST(clockTimes(OstrelNotificationService::scheduledWindows(now.toMSecsSinceEpoch(), preferences, p)),
            "windows");
    }

    // Candidates ("signature:category:priority") and today's history → "signature@window" planned into
    // 09:30, 14:30 and 17:30.
    void planning_data()
    {
        QTest::addColumn<QStringList>("candidates");
        QTest::addColumn<int>("daily");
        QTest::addColumn<int>("connected");
        QTest::addColumn<QStringList>("usedCategories");
        QTest::addColumn<QStringList>("usedSignatures");
        QTest::addColumn<QString>("planned");
        // Priorities set the order: ca1 93, ca2 91, ret 84, int 72, prog 68, brain 58.
        const QStringList mix{"ret:drift:84", "int:drift:72", "prog:reinforcement:68", "brain:recovery:58",
            "ca1:connected_access:93", "ca2:connected_access:91"};
        // The two connected-access nudges fill their lane at 09:30 and 14:30, and ret, the highest
        // ordinary nudge, takes 17:30.
        QTest::newRow("highest first, two per lane")
            << mix << 0 << 0 << QStringList() << QStringList() << "ca1@09:30,ca2@14:30,ret@17:30";
        // ret and int share drift, so int is skipped and prog takes the second window.
        QTest::newRow("one category per refresh")
            << QStringList{"ret:drift:84", "int:drift:72", "prog:reinforcement:68"} << 0 << 0 << QStringList()
            << QStringList() << "ret@09:30,prog@14:30";
        // Two ordinary nudges already sent leave room only in the connected-access lane.
        QTest::newRow("two ordinary today: connected access only")
            << mix << 2 << 0 << QStringList() << QStringList() << "ca1@09:30,ca2@14:30";
        QTest::newRow("four today: nothing") << mix << 2 << 2 << QStringList() << QStringList() << "";
        QTest::newRow("a category shown today")
            << QStringList{"ret:drift:84", "prog:reinforcement:68", "brain:recovery:58"} << 1 << 0
            << QStringList{"drift"} << QStringList() << "prog@09:30";
        QTest::newRow("a nudge shown today") << QStringList{"ret:drift:84", "int:drift:72"} << 0 << 0 << QStringList()
                                             << QStringList{"ret"} << "int@09:30";
        QTest::newRow("brain games never take a morning window")
            << QStringList{"brain:recovery:90", "prog:reinforcement:68"} << 0 << 0 << QStringList() << QStringList()
            << "prog@09:30";
        // One ordinary plus two connected today leaves one of the four in total, so only ret (84)
        // is planned.
        QTest::newRow("the total budget") << QStringList{"ret:drift:84", "prog:reinforcement:68"} << 1 << 2
                                          << QStringList() << QStringList() << "ret@09:30";
        // Both nudges have priority 70, so the sort keeps b before a as listed.
        QTest::newRow("equal priorities keep the build order")
            << QStringList{"b:reinforcement:70", "a:drift:70"} << 0 << 0 << QStringList() << QStringList()
            << "b@09:30,a@14:30";
    }

    void planning()
    {
        QFETCH(QStringList, candidates);
        QFETCH(int, daily);
        QFETCH(int, connected);
        QFETCH(QStringList, usedCategories);
        QFETCH(QStringList, usedSignatures);
        QList<OstrelNotificationCandidate> list;
        for (const QString& text : candidates) list << candidateFrom(text);
        NotificationHistory history;
        history.dailyCount = daily;
        history.connectedAccessDailyCount = connected;
        history.dailyCategories = QSet<QString>(usedCategories.begin(), usedCategories.end());
        history.dailySignatures = QSet<QString>(usedSignatures.begin(), usedSignatures.end());
        // Three fixed windows on day 4 test planning apart from how windows are chosen.
        const QList<qint64> windows{localAt(4, 9, 30).toMSecsSinceEpoch(), localAt(4, 14, 30).toMSecsSinceEpoch(),
            localAt(4, 17, 30).toMSecsSinceEpoch()};
        // The profile here is fixed to defaults, so only the candidates and history differ between
        // rows.
        const auto entries = OstrelNotificationService::planSchedule(list, windows, history, Profile::defaults());
        QStringList out;
        for (const auto& e : entries)
            out << e.value("signature").toString() + '@' + clockTimes({JsonRead::statsInt(e.value("triggerAtMs"))});
        QTEST(out.join(QLatin1Char(',')), "planned");
    }

    void refreshHandsTodaysPlanToThePlatform()
    {
        setNow(4, 8);
        seedBusyDay();
        refresh();
        // Each signature carries the date key, so the same nudge on another day gets a new
        // signature.
        QCOMPARE(scheduled(), QStringLiteral("return_2026-03-04_10@09:30,progress_2026-03-04_1_0@14:30"));
        const QJsonObject first = schedule()[0].toObject();
        QCOMPARE(first.value("title").toString(), QStringLiteral("Open Ostrel before the next app"));
        QCOMPARE(first.value("payload").toObject(),
            (QJsonObject{
                {"kind", "drift"}, {"target", "home"}, {"surface", "home"}, {"signature", "return_2026-03-04_10"}}));
        // Each nudge got its own Task Scheduler registration.
        QCOMPARE(registrations(), 2);
    }

    // Each reason to send nothing cancels the schedule a refresh made before.
    void refreshCancels_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::newRow("notifications off") << "permission";
        QTest::newRow("four nudges today") << "caps";
        QTest::newRow("no window left") << "late";
        QTest::newRow("every type deselected") << "categories";
    }

    void refreshCancels()
    {
        QFETCH(QString, reason);
        setNow(4, 8);
        seedBusyDay();
        refresh();
        // The first refresh planned two nudges, so each reason below must be what removes them.
        QCOMPARE(schedule().size(), 2);
        if (reason == QLatin1String("permission")) denyNotifications();
        // Two ordinary plus two connected reaches four today; a last send at 1 ms after the epoch
        // is far outside any spacing.
        if (reason == QLatin1String("caps")) seedHistory(QStringLiteral("2026-03-04"), 2, 2, 1);
        if (reason == QLatin1String("late")) setNow(4, 17, 15);
        if (reason == QLatin1String("categories"))
            store()->set(Prefs::notificationCategoriesJson, QStringLiteral("[]"));
        refresh(QStringLiteral("resume"));
        // The schedule key is removed outright rather than written as an empty array.
        QVERIFY(!store()->contains(Prefs::notificationsScheduledJson.key()));
        // The plan keeps only what was due by now: the two nudges once it is 17:15.
        const auto plan = NudgePlan::fromPrefs(*store());
        // At 17:15 the 09:30 and 14:30 entries are already due and stay in the plan; every other
        // reason leaves it empty.
        QCOMPARE(plan.entries.size(), reason == QLatin1String("late") ? 2 : 0);
    }

    // Planning the same again hands nothing over: each hand-over re-registers every task.
    void anUnchangedPlanIsNotHandedOverAgain()
    {
        setNow(4, 8);
        seedBusyDay();
        refresh();
        const int calls = facadeCalls();
        // Ten minutes on, at 08:10, the same two nudges plan into the same windows.
        m_env->clock.advance(10 * 60'000);
        refresh(QStringLiteral("resume"));
        QCOMPARE(facadeCalls(), calls);
        QCOMPARE(schedule().size(), 2);

        // A changed plan is handed over.
        store()->set(Prefs::notificationCategoriesJson, QStringLiteral(R"(["drift"])"));
        refresh(QStringLiteral("preferences_autosave"));
        QVERIFY(facadeCalls() > calls);
        QCOMPARE(scheduled(), QStringLiteral("return_2026-03-04_10@09:30"));
    }

    // Refreshes asked for while one runs wait for it and are served by one more run, so no two ever
    // schedule and cancel at the same time.
    void refreshesDoNotOverlap()
    {
        setNow(4, 8);
        seedBusyDay();
        // From here every process run stays pending until release.
        m_io->hold();
        auto first = OstrelNotificationService::refreshScheduledNotifications(QStringLiteral("home_open"));
        // Waits until the first refresh is blocked in its one pending run.
        QVERIFY(QTest::qWaitFor([this]() { return m_io->waitingRuns() == 1; }, 5000));
        auto second = OstrelNotificationService::refreshScheduledNotifications(QStringLiteral("resume"));
        auto third = OstrelNotificationService::refreshScheduledNotifications(QStringLiteral("pause"));
        ApiTestEnv::settle();
        // While the first run is pending, the second and third refreshes start no run of their
        // own.
        QCOMPARE(m_io->waitingRuns(), 1);
        m_io->release();
        TestAsync::run(std::move(first));
        TestAsync::run(std::move(second));
        TestAsync::run(std::move(third));
        // Two reg.exe checks: one for the first refresh and one for the single run that serves
        // both queued refreshes.
        QCOMPARE(m_io->runs(QStringLiteral("reg.exe")).size(), 2);
        QCOMPARE(schedule().size(), 2);
    }

    // Nudges the schedule delivered count against today's caps: the next refresh does not plan the
    // same nudge (or its category) again, and the immediate notifier counts them too.
    void deliveredScheduleCountsAgainstTheCaps()
    {
        setNow(4, 8);
        seedBusyDay();
        refresh();
        // 08:00 plus 100 minutes is 09:40.
        m_env->clock.advance(100 * 60'000); // 09:40: the 09:30 nudge was shown by the program's timer
        // This one detached PowerShell start is the 09:30 nudge being shown.
        QCOMPARE(m_io->detachedStarts(QStringLiteral("powershell.exe")).size(), 1);
        refresh(QStringLiteral("resume"));
        // The delivered drift nudge is neither planned again nor replaced by another drift nudge,
        // leaving progress at 14:30.
        QCOMPARE(scheduled(), QStringLiteral("progress_2026-03-04_1_0@14:30"));

        // Right away: drift was delivered, so the progress nudge is the one shown.
        QVERIFY(evaluate());
        QCOMPARE(
            store()->value(Prefs::nudgeHistoryDailySignaturesJson), QStringLiteral(R"(["progress_2026-03-04_1_0"])"));
        QCOMPARE(store()->value(Prefs::nudgeHistoryDailyCount), 1);
        // One shown and one delivered: the ordinary lane is full.
        refresh(QStringLiteral("pause"));
        QVERIFY(!store()->contains(Prefs::notificationsScheduledJson.key()));
        // 09:40 plus five hours is 14:40, past the four-hour spacing, yet nothing is shown because
        // the ordinary lane is full.
        m_env->clock.advance(5 * kHourMs);
        QVERIFY(!evaluate());
    }

    // The immediate notifier's gates (its history as stored; -1 for no last nudge).
    void immediateGates_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("historyDate");
        QTest::addColumn<int>("daily");
        QTest::addColumn<int>("connected");
        QTest::addColumn<qint64>("sinceLastMs");
        QTest::addColumn<QString>("shift");
        QTest::addColumn<bool>("shown");
        const QString today = QStringLiteral("2026-03-04");
        QTest::newRow("3:59 after the last")
            << localAt(4, 19) << today << 1 << 0 << (4 * kHourMs - 60'000) << "day" << false;
        QTest::newRow("4:00 after the last") << localAt(4, 19) << today << 1 << 0 << 4 * kHourMs << "day" << true;
        QTest::newRow("two ordinary today") << localAt(4, 19) << today << 2 << 0 << qint64(-1) << "day" << false;
        QTest::newRow("four today") << localAt(4, 19) << today << 2 << 2 << qint64(-1) << "day" << false;
        QTest::newRow("connected access does not fill the ordinary lane")
            << localAt(4, 19) << today << 0 << 2 << qint64(-1) << "day" << true;
        QTest::newRow("quiet at 22:10") << localAt(4, 22, 10) << today << 0 << 0 << qint64(-1) << "day" << false;
        // The stored date is the 4th but now is the 5th, so both counts start again from zero.
        QTest::newRow("a new day zeroes the counts")
            << localAt(5, 19) << today << 2 << 2 << qint64(-1) << "day" << true;
        // At 00:30 on the 5th, a send three hours before falls on the 4th and still blocks;
        // spacing does not reset with the date.
        QTest::newRow("a new day keeps the spacing")
            << localAt(5, 0, 30) << today << 2 << 0 << 3 * kHourMs << "late_office_quiet_off" << false;
        QTest::newRow("a new day, four hours on")
            << localAt(5, 0, 30) << today << 2 << 0 << 4 * kHourMs << "late_office_quiet_off" << true;
    }

    void immediateGates()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, historyDate);
        QFETCH(int, daily);
        QFETCH(int, connected);
        QFETCH(qint64, sinceLastMs);
        QFETCH(QString, shift);
        QFETCH(bool, shown);
        m_env->clock.setNow(now);
        seedBusyDay();
        // A negative sinceLastMs stores 0; otherwise last sent is that far before now, e.g. 4 *
        // kHourMs at 19:00 gives 15:00.
        seedHistory(historyDate, daily, connected, sinceLastMs < 0 ? 0 : now.toMSecsSinceEpoch() - sinceLastMs);
        // late_office with quiet 9 to 9 makes 00:30 a waking, unquiet hour, so only the spacing
        // can decide those rows.
        if (shift.startsWith(QLatin1String("late_office"))) {
            // Awake after midnight, and no quiet hours.
            store()->set(Prefs::notificationProfileShiftType, QStringLiteral("late_office"));
            store()->set(Prefs::notificationQuietStartHour, qint64(9));
            store()->set(Prefs::notificationQuietEndHour, qint64(9));
        }
        QCOMPARE(evaluate(), shown);
        // Showing an immediate nudge is exactly one detached PowerShell start; a refused one makes
        // none.
        QCOMPARE(m_io->detachedStarts(QStringLiteral("powershell.exe")).size(), shown ? 1 : 0);
        if (!shown) return;
        QCOMPARE(store()->value(Prefs::nudgeHistoryLastSentAtMs), now.toMSecsSinceEpoch());
        // The history date becomes now's date key, so the new-day rows are recorded under the 5th.
        QCOMPARE(store()->value(Prefs::nudgeHistoryDate), CalendarTime::dateKey(now.toMSecsSinceEpoch()));
    }

    // The shown nudge is recorded and reported; a second evaluation four hours on takes the next one.
    void immediateNudgeIsRecordedAndReported()
    {
        setNow(4, 19);
        seedBusyDay();
        QVERIFY(evaluate());
        QCOMPARE(store()->value(Prefs::nudgeHistoryDailyCount), 1);
        QCOMPARE(store()->value(Prefs::nudgeHistoryDailyCategoriesJson), QStringLiteral(R"(["drift"])"));
        QCOMPARE(store()->value(Prefs::nudgeHistoryDailySignaturesJson), QStringLiteral(R"(["return_2026-03-04_10"])"));
        // The delivered report is posted asynchronously after the show, so the test waits for it.
        QVERIFY(QTest::qWaitFor([this]() { return m_env->backend().count("POST", kEventsPath) == 1; }, 5000));
        QCOMPARE(ApiTestEnv::bodyOf(m_env->backend().requests("POST", kEventsPath)[0]),
            (QJsonObject{{"category", "drift"}, {"signature", "return_2026-03-04_10"}, {"target", "home"},
                {"action", "delivered"}, {"payload", QJsonObject{{"surface", "home"}}}}));

        // 23:01 on day 4 is four hours and one minute after the 19:00 nudge, so spacing does not
        // block.
        m_env->clock.setNow(localAt(4, 23, 0).toMSecsSinceEpoch() + 60'000);
        // Quiet 0 to 0 turns quiet hours off, so only the shift's sleep can block 23:01.
        store()->set(Prefs::notificationQuietStartHour, qint64(0));
        store()->set(Prefs::notificationQuietEndHour, qint64(0));
        // 23:01 is a day shift's sleep: nothing to send.
        QVERIFY(!evaluate());
        store()->set(Prefs::notificationProfileShiftType, QStringLiteral("hybrid"));
        // With drift shown today, the hybrid shift's second nudge comes from reinforcement.
        QVERIFY(evaluate());
        QCOMPARE(
            store()->value(Prefs::nudgeHistoryDailyCategoriesJson), QStringLiteral(R"(["drift","reinforcement"])"));
    }

    // A facade that cannot show the nudge leaves the history as it was.
    void aNudgeNotShownIsNotRecorded()
    {
        setNow(4, 19);
        seedBusyDay();
        // Scripts the detached PowerShell start to fail, so the nudge is never shown.
        m_io->setStartDetachedResult(QStringLiteral("powershell.exe"), false);
        QVERIFY(!evaluate());
        // Not even the history date is written, so the failed attempt counts toward no cap.
        QVERIFY(!store()->contains(Prefs::nudgeHistoryDate.key()));
        // Lets pending async work finish, so a late report would be counted.
        ApiTestEnv::settle();
        QCOMPARE(m_env->backend().count("POST", kEventsPath), 0);
    }

    void immediateEarlyRewardIsMarkedSent()
    {
        setNow(4, 19);
        seedBusyDay();
        store()->remove(Prefs::earlyRewardHour3NotifiedAtMs.key());
        // First launch five hours ago with the hour-3 mark removed makes that early reward due.
        store()->set(Prefs::firstAppLaunchAtMs, m_env->clock.nowMs() - 5 * kHourMs);
        QVERIFY(evaluate());
        // The mark is set to the time of showing, so it is not sent again.
        QCOMPARE(store()->value(Prefs::earlyRewardHour3NotifiedAtMs), m_env->clock.nowMs());
        const QStringList start = m_io->detachedStarts(QStringLiteral("powershell.exe")).first().arguments;
        QVERIFY(!start.isEmpty());
        QVERIFY(QTest::qWaitFor([this]() { return m_env->backend().count("POST", kEventsPath) == 1; }, 5000));
        const QJsonObject event = ApiTestEnv::bodyOf(m_env->backend().requests("POST", kEventsPath)[0]);
        QCOMPARE(event.value("target").toString(), QStringLiteral("reward"));
        // The reward report carries an empty payload, unlike the home-target nudges.
        QCOMPARE(event.value("payload").toObject(), QJsonObject());
    }

    // A clicked nudge's payload → the "opened" report.
    void openedNudgeIsReported_data()
    {
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<QJsonObject>("event");
        const QJsonObject full{
            {"kind", "reinforcement"}, {"target", "stats"}, {"signature", "progress_x"}, {"surface", "stats"}};
        QTest::newRow("full") << full
                              << QJsonObject{{"category", "reinforcement"}, {"signature", "progress_x"},
                                     {"target", "stats"}, {"action", "opened"}, {"payload", full}};
        // A numeric signature 7 is reported as the string "7", and a missing target reports as
        // "home".
        const QJsonObject bare{{"kind", "drift"}, {"signature", 7}};
        QTest::newRow("no target") << bare
                                   << QJsonObject{{"category", "drift"}, {"signature", "7"}, {"target", "home"},
                                          {"action", "opened"}, {"payload", bare}};
        // An empty payload still produces a report, with empty category and signature and target
        // "home".
        QTest::newRow("empty") << QJsonObject()
                               << QJsonObject{{"category", ""}, {"signature", ""}, {"target", "home"},
                                      {"action", "opened"}, {"payload", QJsonObject()}};
    }

    void openedNudgeIsReported()
    {
        QFETCH(QJsonObject, payload);
        QFETCH(QJsonObject, event);
        TestAsync::run(OstrelNotificationService::recordOpenedNotification(payload));
        QCOMPARE(m_env->backend().count("POST", kEventsPath), 1);
        QCOMPARE(ApiTestEnv::bodyOf(m_env->backend().requests("POST", kEventsPath)[0]), event);
    }

    void aFailedOpenedReportIsIgnored()
    {
        // A refused base URL makes the POST fail; the test checks only that the call finishes
        // without throwing.
        m_env->setBaseUrls({LoopbackBackend::refusedBaseUrl()});
        TestAsync::run(OstrelNotificationService::recordOpenedNotification(QJsonObject{{"kind", "drift"}}));
    }
};

// Runs the tests under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestNudgeScheduler)
#include "tst_nudge_scheduler.moc"
