#include "core/app_preferences.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "services/platform/usage_records.h"
#include "services/platform/usage_tracker.h"
#include "services/system_controller.h"
#include "support/async_test.h"
#include "support/scripted_usage_channel.h"
#include "support/stub_programs.h"
#include "support/temp_preferences.h"
#include "support/test_clock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QtTest>
#include <memory>

using namespace ostrel;

namespace {

constexpr qint64 kSecond = 1000;
constexpr qint64 kMinute = 60 * kSecond;
constexpr qint64 kHour = 60 * kMinute;

QString expectedHashId(const QString& lowerPath)
{
    return "win.process."
        + QString::fromLatin1(QCryptographicHash::hash(lowerPath.toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

QJsonObject session(const QString& id, qint64 start, qint64 end, qint64 keyboard = 0)
{
    return {{"package_name", id}, {"app_name", id}, {"started_at_ms", start}, {"ended_at_ms", end},
        {"duration_seconds", (end - start) / 1000}, {"keyboard_press_count", keyboard}, {"mouse_click_count", 0},
        {"mouse_move_count", 0}, {"mouse_distance_px", 0}, {"source", "windows_foreground_input"}};
}

} // namespace

class SystemControllerUsageTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempPreferences> m_prefs;
    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<ScriptedUsageChannel> m_channel;

    UsageTracker& tracker() { return UsageTracker::instance(); }
    void sampleNow() { TestAsync::run(tracker().sample()); }
    void advance(qint64 ms) { m_clock->setNow(m_clock->nowMs() + ms); }
    QList<QJsonObject> stored()
    {
        return UsageRecords::parseStoredList(m_prefs->store()->value(Prefs::windowsUsageSessionsJson));
    }
    QList<QJsonObject> inRange() { return TestAsync::run(tracker().sessionsInRange(m_clock->nowMs(), 0)); }

private slots:
    void init()
    {
        m_prefs = std::make_unique<TempPreferences>();
        m_clock = std::make_unique<TestClock>();
        UsageTracker::resetForTests();
        m_channel = std::make_unique<ScriptedUsageChannel>();
    }
    void cleanup()
    {
        UsageTracker::resetForTests();
        m_channel.reset();
        m_clock.reset();
        m_prefs.reset();
    }

    void foregroundIdAndName_data()
    {
        QTest::addColumn<QString>("processName");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("path known") << ""
                                    << "C:\\Apps\\Foo.exe" << expectedHashId("c:\\apps\\foo.exe") << "Foo";
        QTest::newRow("name only") << "Foo"
                                   << ""
                                   << "win.process.foo"
                                   << "Foo";
        QTest::newRow("words") << "my_cool-app"
                               << ""
                               << "win.process.my_cool-app"
                               << "My Cool App";
        QTest::newRow("upper-case extension") << ""
                                              << "C:\\x\\Tool.EXE" << expectedHashId("c:\\x\\tool.exe") << "Tool";
        QTest::newRow("forward slashes") << ""
                                         << "/usr/bin/xeyes" << expectedHashId("/usr/bin/xeyes") << "Xeyes";
        QTest::newRow("no name left") << ""
                                      << "C:\\x\\" << expectedHashId("c:\\x\\") << "Windows app";
        QTest::newRow("the program itself") << "ostrel"
                                            << "C:\\Ostrel\\ostrel.exe"
                                            << ""
                                            << "";
        QTest::newRow("lock screen") << "LockApp"
                                     << "C:\\Windows\\SystemApps\\LockApp.exe"
                                     << ""
                                     << "";
        QTest::newRow("lock screen by path") << ""
                                             << "C:/Windows/SystemApps/lockapp.exe"
                                             << ""
                                             << "";
        QTest::newRow("nothing known") << "  "
                                       << ""
                                       << ""
                                       << "";
    }
    void foregroundIdAndName()
    {
        QFETCH(QString, processName);
        QFETCH(QString, path);
        QFETCH(QString, id);
        QFETCH(QString, name);
        const auto record = UsageRecords::normalizeForegroundApp(
            QJsonObject{{"process_name", processName}, {"executable_path", path}, {"process_id", 7}}, "/opt/x/other");
        QCOMPARE(record.has_value(), !id.isEmpty());
        if (!record) return;
        QCOMPARE(record->value("package_name").toString(), id);
        QCOMPARE(record->value("app_name").toString(), name);
        QCOMPARE(record->value("process_id").toInteger(), 7);
        QCOMPARE(UsageRecords::displayNameForProcess("", ""), QStringLiteral("Windows app"));
    }

    void ownExecutableNeverCounts()
    {
        const auto record = UsageRecords::normalizeForegroundApp(
            QJsonObject{{"process_name", "host"}, {"executable_path", "C:\\Tools\\Host.EXE"}}, "c:/tools/host.exe");
        QVERIFY(!record);
    }

    // Whether a sample with this mode and input opens a session, and the source it is marked with.
    void activityRule_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QJsonObject>("input");
        QTest::addColumn<QString>("source"); // empty: inactive
        const QJsonObject quiet{{"microphone_active", false}, {"camera_active", false}};
        auto with = [](QJsonObject o, const char* key, QJsonValue v) {
            o.insert(key, v);
            return o;
        };
        QTest::newRow("idle 75000") << "active_input" << with(quiet, "idle_ms", 75000) << "windows_foreground_input";
        QTest::newRow("idle 75001") << "active_input" << with(quiet, "idle_ms", 75001) << "";
        QTest::newRow("negative idle") << "active_input" << with(quiet, "idle_ms", -1) << "";
        QTest::newRow("foreground only") << "foreground_only" << with(quiet, "idle_ms", 900000)
                                         << "windows_foreground_only";
        QTest::newRow("microphone") << "active_input" << with(with(quiet, "idle_ms", 900000), "microphone_active", true)
                                    << "windows_foreground_media";
        QTest::newRow("no idle information")
            << "active_input" << QJsonObject{{"keyboard_press_count", 1}} << "windows_foreground";
    }
    void activityRule()
    {
        QFETCH(QString, mode);
        QFETCH(QJsonObject, input);
        QFETCH(QString, source);
        TestAsync::run(SystemController::setUsageTrackingMode(mode));
        m_channel->setForeground("Foo", "C:\\Foo.exe", 10);
        m_channel->setInputActivity(input);
        sampleNow();
        advance(20 * kSecond);
        sampleNow();
        const QList<QJsonObject> sessions = inRange();
        if (source.isEmpty()) {
            QVERIFY(sessions.isEmpty());
            QVERIFY(!tracker().hasOpenSession());
            return;
        }
        QCOMPARE(sessions.size(), 1);
        QCOMPARE(sessions[0].value("source").toString(), source);
        QCOMPARE(sessions[0].value("duration_seconds").toInteger(), 20);
    }

    void modeSwitchTakesEffectAtOnce()
    {
        m_channel->setForeground("Foo", "", 10);
        m_channel->setIdleMs(100 * kSecond);
        sampleNow();
        QVERIFY(!tracker().hasOpenSession());
        TestAsync::run(SystemController::setUsageTrackingMode("  Foreground_Only "));
        QCOMPARE(m_prefs->store()->value(Prefs::windowsUsageTrackingMode), QStringLiteral("foreground_only"));
        sampleNow();
        QVERIFY(tracker().hasOpenSession());
        TestAsync::run(SystemController::setUsageTrackingMode("anything"));
        QCOMPARE(TestAsync::run(SystemController::getUsageTrackingMode()), QStringLiteral("active_input"));
        QCOMPARE(m_prefs->store()->value(Prefs::windowsUsageTrackingMode), QStringLiteral("active_input"));
    }

    // The mode is read from the store once and kept: asking again, also after the store has failed, gives
    // the same answer.
    void modeIsReadOnceAndKept()
    {
        m_prefs->store()->set(Prefs::windowsUsageTrackingMode, QStringLiteral("foreground_only"));
        for (int i = 0; i < 2; ++i)
            QCOMPARE(TestAsync::run(SystemController::getUsageTrackingMode()), QStringLiteral("foreground_only"));
        TempPreferences::makeStoreFail();
        QCOMPARE(TestAsync::run(SystemController::getUsageTrackingMode()), QStringLiteral("foreground_only"));
    }

    void sameProcessContinuesOtherRestarts_data()
    {
        QTest::addColumn<qint64>("secondPid");
        QTest::addColumn<int>("sessions");
        QTest::newRow("same process") << qint64(10) << 1;
        QTest::newRow("unknown process id") << qint64(0) << 1;
        QTest::newRow("another process") << qint64(11) << 2;
    }
    void sameProcessContinuesOtherRestarts()
    {
        QFETCH(qint64, secondPid);
        QFETCH(int, sessions);
        m_channel->setForeground("Foo", "C:\\Foo.exe", 10);
        sampleNow();
        advance(15 * kSecond);
        m_channel->setForeground("Foo", "C:\\Foo.exe", secondPid);
        sampleNow();
        advance(15 * kSecond);
        sampleNow();
        QCOMPARE(stored().size(), sessions - 1);
        QCOMPARE(inRange().size(), sessions);
    }

    void closedSessionsAreStoredWithCounterDeltas()
    {
        m_channel->setForeground("Foo", "C:\\Foo.exe", 10);
        m_channel->setProcessCounters(10, 100, 20, 300, 4000);
        sampleNow();
        advance(30 * kSecond);
        m_channel->setProcessCounters(10, 130, 25, 310, 4500);
        sampleNow();
        advance(15 * kSecond);
        // The host started counting again: the latest value is the delta.
        m_channel->setProcessCounters(10, 7, 30, 320, 5000);
        m_channel->setNoForeground();
        sampleNow();
        const QList<QJsonObject> list = stored();
        QCOMPARE(list.size(), 1);
        const QJsonObject s = list[0];
        QCOMPARE(s.value("duration_seconds").toInteger(), 45);
        QCOMPARE(s.value("keyboard_press_count").toInteger(), 7);
        QCOMPARE(s.value("mouse_click_count").toInteger(), 10);
        QCOMPARE(s.value("mouse_move_count").toInteger(), 20);
        QCOMPARE(s.value("mouse_distance_px").toInteger(), 1000);
        QCOMPARE(s.value("process_id").toInteger(), 10);
        QCOMPARE(s.value("executable_path").toString(), QStringLiteral("C:\\Foo.exe"));
        QCOMPARE(s.value("source").toString(), QStringLiteral("windows_foreground_input"));
        QVERIFY(!m_prefs->store()->contains(Prefs::windowsUsageOpenSessionJson.key()));
    }

    void minimumStoredLength_data()
    {
        QTest::addColumn<qint64>("lengthMs");
        QTest::addColumn<bool>("kept");
        QTest::newRow("14 s") << 14 * kSecond << false;
        QTest::newRow("14.9 s") << 14'900LL << false;
        QTest::newRow("15 s") << 15 * kSecond << true;
    }
    void minimumStoredLength()
    {
        QFETCH(qint64, lengthMs);
        QFETCH(bool, kept);
        m_channel->setForeground("Foo", "", 10);
        sampleNow();
        advance(lengthMs);
        m_channel->setNoForeground();
        sampleNow();
        QCOMPARE(stored().size(), kept ? 1 : 0);
    }

    void storedListIsClippedScaledAndCapped()
    {
        const qint64 now = m_clock->nowMs();
        // Began three days and one hour ago, two hours long: one hour is kept, with half its counts.
        QList<QJsonObject> list{
            session("win.process.old", now - 3 * 24 * kHour - kHour, now - 3 * 24 * kHour + kHour, 101)};
        for (int i = 0; i < 600; ++i)
            list.append(session("win.process.many", now - (i + 1) * kMinute, now - (i + 1) * kMinute + 30 * kSecond));
        const QList<QJsonObject> saved = UsageRecords::prepareStoredList(list, now);
        QCOMPARE(saved.size(), 500);
        QCOMPARE(saved.first().value("started_at_ms").toInteger(), now - kMinute);
        QVERIFY(std::is_sorted(saved.begin(), saved.end(), [](const QJsonObject& a, const QJsonObject& b) {
            return a.value("started_at_ms").toInteger() > b.value("started_at_ms").toInteger();
        }));

        const QList<QJsonObject> clipped = UsageRecords::prepareStoredList({list.first()}, now);
        QCOMPARE(clipped.size(), 1);
        QCOMPARE(clipped[0].value("started_at_ms").toInteger(), now - 3 * 24 * kHour);
        QCOMPARE(clipped[0].value("duration_seconds").toInteger(), 3600);
        QCOMPARE(clipped[0].value("keyboard_press_count").toInteger(), 51); // 50.5 rounds away from zero
    }

    void unreadableStoredListCountsAsEmpty_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("broken") << "[{";
        QTest::newRow("object") << "{\"a\":1}";
        QTest::newRow("blank") << "  ";
    }
    void unreadableStoredListCountsAsEmpty()
    {
        QFETCH(QString, text);
        m_prefs->store()->set(Prefs::windowsUsageSessionsJson, text);
        QVERIFY(TestAsync::run(tracker().loadStoredSessions()).isEmpty());
        QCOMPARE(UsageRecords::parseStoredList(R"([1, {"package_name":"a"}, "x"])").size(), 1);
    }

    void inactiveSampleClosesAtLastInput()
    {
        m_channel->setForeground("Foo", "", 10);
        sampleNow();
        advance(15 * kSecond);
        sampleNow();
        advance(90 * kSecond);
        m_channel->setIdleMs(90 * kSecond);
        sampleNow();
        QVERIFY(!tracker().hasOpenSession());
        const QList<QJsonObject> list = stored();
        QCOMPARE(list.size(), 1);
        // The later of the last active sample and now − idle.
        QCOMPARE(list[0].value("duration_seconds").toInteger(), 15);
    }

    // Far more than a sampling period without a sample (sleep, a stalled process): the session ends
    // at its last sample and a new one starts, so the gap never counts as use.
    void gapClosesAtLastSampleAndOpensAnew()
    {
        m_channel->setForeground("Foo", "", 10);
        const qint64 start = m_clock->nowMs();
        sampleNow();
        advance(30 * kSecond);
        sampleNow();
        advance(45 * kSecond); // three periods: still counted
        sampleNow();
        QVERIFY(stored().isEmpty());
        advance(46 * kSecond); // more than three periods
        const qint64 reopened = m_clock->nowMs();
        sampleNow();
        const QList<QJsonObject> list = stored();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].value("started_at_ms").toInteger(), start);
        QCOMPARE(list[0].value("duration_seconds").toInteger(), 75);
        advance(20 * kSecond);
        const QList<QJsonObject> all = inRange();
        QCOMPARE(all.size(), 2);
        QCOMPARE(all.last().value("started_at_ms").toInteger(), reopened);
    }

    void checkpointIsClosedAtTheNextStart()
    {
        m_channel->setForeground("Foo", "C:\\Foo.exe", 10);
        m_channel->setProcessCounters(10, 5, 0);
        const qint64 start = m_clock->nowMs();
        sampleNow();
        advance(15 * kSecond);
        m_channel->setProcessCounters(10, 25, 0);
        sampleNow();
        advance(15 * kSecond);
        sampleNow();
        QVERIFY(m_prefs->store()->contains(Prefs::windowsUsageOpenSessionJson.key()));
        QVERIFY(stored().isEmpty());

        // The process dies; a later start closes the session where it was last seen.
        UsageTracker::resetForTests();
        advance(10 * kMinute);
        m_channel->setNoForeground();
        QVERIFY(TestAsync::run(SystemController::startUsageTracking()));
        const QList<QJsonObject> list = stored();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].value("started_at_ms").toInteger(), start);
        QCOMPARE(list[0].value("ended_at_ms").toInteger(), start + 30 * kSecond);
        QCOMPARE(list[0].value("keyboard_press_count").toInteger(), 20);
        QVERIFY(!m_prefs->store()->contains(Prefs::windowsUsageOpenSessionJson.key()));
    }

    void quittingClosesTheOpenSession()
    {
        m_channel->setForeground("Foo", "", 10);
        const qint64 start = m_clock->nowMs();
        sampleNow();
        advance(20 * kSecond);
        sampleNow();
        advance(5 * kSecond);
        tracker().finishOnQuit();
        const QList<QJsonObject> list = stored();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].value("ended_at_ms").toInteger(), start + 20 * kSecond);
        QVERIFY(!m_prefs->store()->contains(Prefs::windowsUsageOpenSessionJson.key()));
        QVERIFY(!tracker().hasOpenSession());
    }

    void channelFailuresSeeNoData_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("errorReply"); // else not implemented
        QTest::addColumn<bool>("sessionOpen");
        QTest::newRow("foreground error") << "getForegroundApp" << true << false;
        QTest::newRow("foreground missing") << "getForegroundApp" << false << false;
        QTest::newRow("input error") << "getInputActivity" << true << true;
        QTest::newRow("display error") << "getDisplayState" << true << true;
    }
    void channelFailuresSeeNoData()
    {
        QFETCH(QString, method);
        QFETCH(bool, errorReply);
        QFETCH(bool, sessionOpen);
        m_channel->setForeground("Foo", "", 10);
        sampleNow();
        QVERIFY(tracker().hasOpenSession());
        if (errorReply)
            m_channel->setError(method);
        else
            m_channel->setNotImplemented(method);
        advance(15 * kSecond);
        sampleNow();
        QCOMPARE(tracker().hasOpenSession(), sessionOpen);
    }

    void samplerRunsOnTheAppClock()
    {
        m_channel->setForeground("Foo", "", 10);
        QVERIFY(TestAsync::run(SystemController::startUsageTracking()));
        QCOMPARE(tracker().samplePeriodMs(), 15'000);
        const int afterStart = m_channel->calls().count("getForegroundApp");
        QCOMPARE(afterStart, 1);
        m_clock->advance(14'999);
        QCOMPARE(m_channel->calls().count("getForegroundApp"), 1);
        m_clock->advance(1);
        QTRY_COMPARE(m_channel->calls().count("getForegroundApp"), 2);
        m_clock->advance(15'000);
        QTRY_COMPARE(m_channel->calls().count("getForegroundApp"), 3);
    }

    void blockedApplicationIsClosedOnce_data()
    {
        QTest::addColumn<QString>("processName");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("blockedId");
        QTest::addColumn<bool>("killed");
        QTest::newRow("by id") << "Game"
                               << "C:\\Games\\Game.exe" << expectedHashId("c:\\games\\game.exe") << true;
        QTest::newRow("by process name") << "Game"
                                         << "C:\\Games\\Game.exe"
                                         << "win.process.game" << true;
        QTest::newRow("the Windows shell") << "explorer"
                                           << "C:\\Windows\\explorer.exe"
                                           << "win.process.explorer" << false;
    }
    void blockedApplicationIsClosedOnce()
    {
        QFETCH(QString, processName);
        QFETCH(QString, path);
        QFETCH(QString, blockedId);
        QFETCH(bool, killed);
        StubPrograms stubs;
        stubs.install("taskkill.exe");
        m_channel->setForeground(processName, path, 4242);
        TestAsync::run(SystemController::setBlockedAppIds({" " + blockedId + " ", blockedId, ""}));
        QCOMPARE(tracker().blockedAppIds(), QStringList{blockedId});
        QCOMPARE(tracker().samplePeriodMs(), 2'000);
        QVERIFY(!tracker().hasOpenSession());
        const QList<QStringList> calls = stubs.calls("taskkill.exe");
        if (killed)
            QCOMPARE(calls, (QList<QStringList>{{"/PID", "4242", "/T", "/F"}}));
        else
            QVERIFY(calls.isEmpty());

        const auto attempt = TestAsync::run(SystemController::consumePendingBlockedAttempt());
        QVERIFY(attempt);
        QCOMPARE(attempt->value("package_name").toString(), blockedId);
        QCOMPARE(attempt->value("foreground_package_name").toString(), UsageRecords::processAppId(processName, path));
        QCOMPARE(attempt->value("process_id").toInteger(), 4242);
        QCOMPARE(attempt->value("executable_path").toString(), path);
        QCOMPARE(attempt->value("blocked_at_ms").toInteger(), m_clock->nowMs());
        QCOMPARE(attempt->value("source").toString(), QStringLiteral("windows_foreground_guard"));
        QVERIFY(!TestAsync::run(SystemController::consumePendingBlockedAttempt()));

        TestAsync::run(SystemController::setBlockedAppIds({}));
        QCOMPARE(tracker().samplePeriodMs(), 15'000);
    }

    // A policy of 120,000 ids, each twice (padded the second time): kept once each, in order, in one pass;
    // the foreground one is closed. The ids are long and differ only at their end, so a scan of the kept ids
    // per id compares each in full and would not end within the suite's time.
    void aLargePolicyIsReadOnce()
    {
        StubPrograms stubs;
        stubs.install("taskkill.exe");
        constexpr int kDistinct = 60'000;
        const QString common = QStringLiteral("win.process.") + QString(1000, QLatin1Char('a'));
        QStringList expected;
        for (int i = 0; i < kDistinct - 1; ++i) expected << common + QString::number(i);
        expected << QStringLiteral("win.process.game");
        QStringList policy = expected;
        for (const QString& id : std::as_const(expected)) policy << QLatin1Char(' ') + id + QLatin1Char(' ');
        m_channel->setForeground("Game", "C:\\Games\\Game.exe", 4242);
        TestAsync::run(SystemController::setBlockedAppIds(policy));
        QCOMPARE(tracker().blockedAppIds(), expected);
        QVERIFY(tracker().isBlocked(QLatin1Char(' ') + common + QStringLiteral("7 ")));
        QVERIFY(!tracker().isBlocked(QStringLiteral("win.process.other")));
        QCOMPARE(stubs.calls("taskkill.exe"), (QList<QStringList>{{"/PID", "4242", "/T", "/F"}}));
        TestAsync::run(SystemController::setBlockedAppIds({}));
    }

    void blockedSessionIsClosedAndInactiveSampleLeavesItAlone()
    {
        StubPrograms stubs;
        stubs.install("taskkill.exe");
        m_channel->setForeground("Game", "", 77);
        sampleNow();
        advance(20 * kSecond);
        sampleNow();
        m_channel->setIdleMs(100 * kSecond);
        TestAsync::run(SystemController::setBlockedAppIds({"win.process.game"}));
        // The sample that setBlockedAppIds started was inactive: nothing is closed, nothing recorded.
        QVERIFY(stubs.calls("taskkill.exe").isEmpty());
        QVERIFY(!TestAsync::run(SystemController::consumePendingBlockedAttempt()));
        m_channel->setIdleMs(0);
        advance(2 * kSecond);
        sampleNow();
        QCOMPARE(stubs.calls("taskkill.exe").size(), 1);
        QVERIFY(!tracker().hasOpenSession());
        QCOMPARE(stored().size(), 1);
    }

    void blockedFileIdMatchesItsProgramAndOpeningIsRefused()
    {
        StubPrograms stubs;
        stubs.install("taskkill.exe");
        QTemporaryDir dir;
        const QString program = QDir(dir.path()).filePath("Game.exe");
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        m_channel->setForeground("game", program, 31);
        TestAsync::run(SystemController::setBlockedAppIds({program}));
        QCOMPARE(stubs.calls("taskkill.exe"), (QList<QStringList>{{"/PID", "31", "/T", "/F"}}));
        QCOMPARE(TestAsync::run(SystemController::consumePendingBlockedAttempt())->value("package_name").toString(),
            program);

        QVERIFY(!TestAsync::run(SystemController::openApp(" " + program + " ", "Game")));
        const auto attempt = TestAsync::run(SystemController::consumePendingBlockedAttempt());
        QVERIFY(attempt);
        QCOMPARE(attempt->value("source").toString(), QStringLiteral("windows_policy_guard"));
        QCOMPARE(attempt->value("app_name").toString(), QStringLiteral("Game"));
    }

    // A session wholly inside the range comes back in its stored form; anything else in that form is
    // rebuilt (trimmed, defaults filled, stray keys and fractions dropped).
    void clippingKeepsOrRebuildsTheStoredForm_data()
    {
        QTest::addColumn<QJsonObject>("session");
        QTest::addColumn<QJsonObject>("clipped");
        const QJsonObject stored{{"package_name", "win.process.a"}, {"app_name", "A"}, {"process_id", 7},
            {"started_at_ms", 1'000'000}, {"ended_at_ms", 1'060'000}, {"duration_seconds", 60},
            {"keyboard_press_count", 4}, {"mouse_click_count", 0}, {"mouse_move_count", 2}, {"mouse_distance_px", 9},
            {"source", "windows_foreground_input"}};
        QTest::newRow("stored form") << stored << stored;
        QJsonObject padded = stored;
        padded.insert("package_name", " win.process.a ");
        QTest::newRow("padded id") << padded << stored;
        QJsonObject extra = stored;
        extra.insert("note", "x");
        QTest::newRow("stray key") << extra << stored;
        QJsonObject fraction = stored;
        fraction.insert("mouse_click_count", 0.5);
        QTest::newRow("fraction of a click") << fraction << stored;
        QJsonObject noPid = stored;
        noPid.insert("process_id", 0);
        QJsonObject noPidClipped = stored;
        noPidClipped.remove("process_id");
        QTest::newRow("process id 0") << noPid << noPidClipped;
        QJsonObject noSource = stored;
        noSource.remove("source");
        QJsonObject defaultSource = stored;
        defaultSource.insert("source", "windows_foreground");
        QTest::newRow("no source") << noSource << defaultSource;
        QJsonObject wrongDuration = stored;
        wrongDuration.insert("duration_seconds", 5);
        QTest::newRow("duration recomputed") << wrongDuration << stored;
    }
    void clippingKeepsOrRebuildsTheStoredForm()
    {
        QFETCH(QJsonObject, session);
        QFETCH(QJsonObject, clipped);
        const auto result = UsageRecords::clipUsageSession(session, 2'000'000, 0);
        QVERIFY(result);
        QCOMPARE(JsonRead::compact(*result), JsonRead::compact(clipped));
    }

    void stableDeviceId_data()
    {
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QString>("joined"); // empty: absent
        QTest::newRow("all") << QStringList{"CORP", "PC1", "Ann", "C:\\Users\\Ann"} << "corp|pc1|ann|c:\\users\\ann";
        QTest::newRow("blank ones skipped") << QStringList{"", "PC1", "  ", "C:\\Users\\Ann"} << "pc1|c:\\users\\ann";
        QTest::newRow("untrimmed when joined") << QStringList{" D ", "", "", ""} << " d ";
        QTest::newRow("nothing") << QStringList{"", " ", "", ""} << "";
    }
    void stableDeviceId()
    {
        QFETCH(QStringList, parts);
        QFETCH(QString, joined);
        const auto id = UsageRecords::stableDeviceId(parts[0], parts[1], parts[2], parts[3]);
        QCOMPARE(id.has_value(), !joined.isEmpty());
        if (id) QCOMPARE(*id, expectedHashId(joined).mid(12));
    }
};

QTEST_GUILESS_MAIN(SystemControllerUsageTest)
#include "tst_usage_tracking.moc"
