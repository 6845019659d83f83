/*
 * Checks the guard that decides whether a crashed host may start a new copy of itself, and checks
 * the idle-time helper built on 32-bit tick counters. Arguments arm the guard unless one of them
 * is exactly "--crash-restarted". A later disarm() blocks any relaunch. claimRelaunch takes a
 * debugger probe and grants at most one relaunch, even when threads race. A refusal caused by an
 * attached debugger does not use up that one relaunch.
 */
#include "arguments.h"
#include "crash_relaunch.h"
#include "idle_time.h"

#include <QtTest>
#include <atomic>
#include <thread>

using Args = std::vector<std::string>;
Q_DECLARE_METATYPE(Args)

namespace {
// Probes passed to claimRelaunch by address, so each row can choose whether a debugger appears to
// be attached.
bool noDebugger()
{
    return false;
}
bool debugger()
{
    return true;
}
} // namespace

class TestHostCrashGuard : public QObject {
    Q_OBJECT
private slots:
    void relaunchIsAllowedOnce_data();
    void relaunchIsAllowedOnce();
    void concurrentCrashesStartOneProcess();
    void idleAcrossTickWrap_data();
    void idleAcrossTickWrap();
};

void TestHostCrashGuard::relaunchIsAllowedOnce_data()
{
    QTest::addColumn<Args>("arguments");
    QTest::addColumn<bool>("debuggerAttached");
    QTest::addColumn<bool>("disarmFirst");
    QTest::addColumn<bool>("expectFirst");
    QTest::addColumn<bool>("expectLater");
    QTest::newRow("armed, no debugger") << Args{} << false << false << true << false;
    QTest::newRow("other arguments still armed") << Args{"--verbose"} << false << false << true << false;
    // The exact flag anywhere in the list, not just first, marks this process as a restart and
    // leaves nothing to claim.
    QTest::newRow("already a restart") << Args{"--verbose", "--crash-restarted"} << false << false << false << false;
    // First claim is refused because of the debugger, yet the next claim without one succeeds, so
    // the refusal did not spend the single relaunch.
    QTest::newRow("debugger attached") << Args{} << true << false << false << true;
    QTest::newRow("after the loop ended") << Args{} << false << true << false << false;
    // These three rows show the flag must match the whole argument in exact case.
    QTest::newRow("other letter case stays armed") << Args{"--Crash-Restarted"} << false << false << true << false;
    QTest::newRow("longer argument stays armed") << Args{"--crash-restarted=1"} << false << false << true << false;
    QTest::newRow("part of an argument stays armed") << Args{"-crash-restarted"} << false << false << true << false;
}

void TestHostCrashGuard::relaunchIsAllowedOnce()
{
    QFETCH(Args, arguments);
    QFETCH(bool, debuggerAttached);
    QFETCH(bool, disarmFirst);
    QFETCH(bool, expectFirst);
    QFETCH(bool, expectLater);

    host::CrashRelaunchGuard guard;
    guard.armFromArguments(arguments);
    if (disarmFirst) guard.disarm();
    QCOMPARE(guard.claimRelaunch(debuggerAttached ? &debugger : &noDebugger), expectFirst);
    // A later crash without a debugger: never a second start; a refusal for the debugger used up nothing.
    QCOMPARE(guard.claimRelaunch(&noDebugger), expectLater);
    // In every row a third claim fails: after one success nothing more is granted.
    QCOMPARE(guard.claimRelaunch(&noDebugger), false);
}

void TestHostCrashGuard::concurrentCrashesStartOneProcess()
{
    host::CrashRelaunchGuard guard;
    guard.armFromArguments({});
    std::atomic<int> winners{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            // Each thread spins until all are created, so the eight claims race as closely as
            // possible.
            while (!go.load()) {}
            if (guard.claimRelaunch(&noDebugger)) ++winners;
        });
    go = true;
    for (auto& t : threads) t.join();
    QCOMPARE(winners.load(), 1);
    QVERIFY(guard.hasRelaunched());
}

void TestHostCrashGuard::idleAcrossTickWrap_data()
{
    QTest::addColumn<quint32>("now");
    QTest::addColumn<quint32>("lastInput");
    QTest::addColumn<qint64>("idle");
    QTest::newRow("plain") << quint32(10'000) << quint32(7'500) << qint64(2'500);
    QTest::newRow("input this tick") << quint32(42) << quint32(42) << qint64(0);
    // From 0xFFFFFFF0 it takes 16 ticks to wrap to 0 and 5 more to reach 5, giving 21.
    QTest::newRow("wrapped since last input") << quint32(5) << quint32(0xFFFFFFF0u) << qint64(21);
    // 0x100000 (1,048,576) ticks to the wrap plus 1,000,000 after it gives 2,048,576.
    QTest::newRow("wrapped, long idle") << quint32(1'000'000) << quint32(0xFFF00000u) << qint64(2'048'576);
    // The largest gap without a wrap, 2^32-1, fits only because the result is 64-bit.
    QTest::newRow("largest") << quint32(0xFFFFFFFFu) << quint32(0) << qint64(4'294'967'295LL);
}

void TestHostCrashGuard::idleAcrossTickWrap()
{
    QFETCH(quint32, now);
    QFETCH(quint32, lastInput);
    QFETCH(qint64, idle);
    QCOMPARE(host::idleMsFromTicks(now, lastInput), idle);
}

QTEST_APPLESS_MAIN(TestHostCrashGuard)
#include "tst_host_crash_guard.moc"
