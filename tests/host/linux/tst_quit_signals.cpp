#include "quit_signals.h"

#include <QSignalSpy>
#include <QtTest>

#include <csignal>

class TestQuitSignals : public QObject {
    Q_OBJECT
private slots:
    void signalArrivesOnTheEventLoop_data();
    void signalArrivesOnTheEventLoop();
};

void TestQuitSignals::signalArrivesOnTheEventLoop_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// The handler only queues the signal; the request comes from the event loop, once per signal, and a
// signal that came before the loop ran is not lost.
void TestQuitSignals::signalArrivesOnTheEventLoop()
{
    QFETCH(int, signal);
    QuitSignals signals_;
    QVERIFY(signals_.isInstalled());
    QSignalSpy spy(&signals_, &QuitSignals::quitRequested);
    QCOMPARE(raise(signal), 0);
    QCOMPARE(spy.count(), 0);
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toInt(), signal);
    QTest::qWait(0);
    QCOMPARE(spy.count(), 1);
}

QTEST_GUILESS_MAIN(TestQuitSignals)
#include "tst_quit_signals.moc"
