/*
 * Tests the rate limiting of haptic pulses through scripted rows. A pulse sink installed once in
 * initTestCase logs each given pulse with the script time of the current step. pulses() walks the
 * script, advancing one shared TestClock to each step's time before calling the haptics function.
 * Haptic state persists for the process, so init moves the clock 10 s ahead to make sure no
 * interval or silence from an earlier row is still running.
 */
#include "core/haptics.h"
#include "support/test_clock.h"

#include <QtTest>
#include <memory>

using namespace ostrel;

// Each row is a script of "<ms> <action>" steps from the row's start; the result lists what happened
// as "<ms> tap|medium" for pulses given and "<ms> reserve=<bool>" for slot reservations.
class TestHaptics : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // One clock serves every row; it is never rewound, only advanced.
        m_clock = std::make_unique<TestClock>();
        Haptics::setPulseSink([this](Haptics::Impact impact) {
            // The logged time is m_rowMs, the step's script time, not the clock's absolute time,
            // so expected rows can count from zero.
            m_log << QStringLiteral("%1 %2").arg(m_rowMs).arg(impact == Haptics::Impact::Light ? "tap" : "medium");
        });
    }

    void cleanupTestCase()
    {
        // The sink is cleared before the clock goes, so no pulse can still write into this
        // object's log.
        Haptics::setPulseSink({});
        m_clock.reset();
    }

    void init()
    {
        // Haptic state lives for the process: start each row well clear of the last one.
        m_clock->advance(10'000);
        // Script times count from the row's start, while the clock keeps running from where the
        // last row left it.
        m_rowMs = 0;
        m_log.clear();
    }

    void pulses_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("expected");

        // A medium pulse blocks ordinary pulses for a while: a tap 100 ms later is dropped, and
        // one 140 ms later is given.
        QTest::newRow("tap 100 ms after medium is dropped")
            << QStringList{"0 medium", "100 tap"} << QStringList{"0 medium"};
        QTest::newRow("tap 140 ms after medium is given")
            << QStringList{"0 medium", "140 tap"} << QStringList{"0 medium", "140 tap"};
        // The forced tap at 50 restarts the interval. The tap at 150 is only 100 ms after it and
        // is dropped, while 190 is 140 ms after it.
        QTest::newRow("forced tap is given and restarts the interval")
            << QStringList{"0 medium", "50 tap!", "150 tap", "190 tap"} << QStringList{"0 medium", "50 tap", "190 tap"};
        QTest::newRow("forced medium ignores the interval")
            << QStringList{"0 tap", "10 medium!"} << QStringList{"0 tap", "10 medium"};
        QTest::newRow("silence drops taps, not medium") << QStringList{"0 suppress:240", "0 tap", "100 medium",
            "239 tap", "240 tap"} << QStringList{"100 medium", "240 tap"};
        QTest::newRow("forced tap inside the silence")
            << QStringList{"0 suppress:240", "10 tap!"} << QStringList{"10 tap"};
        // Suppressing for 100 ms at 50 would end at 150, before the 240 already set. The end stays
        // at 240, so the tap at 200 is dropped.
        QTest::newRow("silence end only moves later")
            << QStringList{"0 suppress:240", "50 suppress:100", "200 tap", "240 tap"} << QStringList{"240 tap"};
        QTest::newRow("silence extended")
            << QStringList{"0 suppress:100", "50 suppress:220", "200 tap", "270 tap"} << QStringList{"270 tap"};
        // The medium at 100 is dropped and does not restart the interval, so the one at 140 is
        // measured from 0.
        QTest::newRow("dropped pulse does not claim the slot")
            << QStringList{"0 medium", "100 medium", "140 medium"} << QStringList{"0 medium", "140 medium"};
        // A granted reservation blocks like a given pulse: the second reserve and the tap at 100
        // fail, and the tap at 140 passes.
        QTest::newRow("reserved slot blocks pulses") << QStringList{"0 reserve", "100 reserve", "100 tap", "140 tap"}
                                                     << QStringList{"0 reserve=true", "100 reserve=false", "140 tap"};
    }

    void pulses()
    {
        QFETCH(QStringList, script);
        QFETCH(QStringList, expected);
        for (const QString& step : script) {
            const qint64 at = step.section(QLatin1Char(' '), 0, 0).toLongLong();
            const QString action = step.section(QLatin1Char(' '), 1);
            // Advances by the gap since the previous step, so steps must be listed in time order.
            m_clock->advance(at - m_rowMs);
            m_rowMs = at;
            // A trailing ! passes the forced flag. reserve logs whether a slot was granted,
            // suppress:N silences taps for N ms, and any other action fails the row.
            if (action == QLatin1String("tap"))
                Haptics::emitTapHaptic();
            else if (action == QLatin1String("tap!"))
                Haptics::emitTapHaptic(true);
            else if (action == QLatin1String("medium"))
                Haptics::emitMediumHaptic();
            else if (action == QLatin1String("medium!"))
                Haptics::emitMediumHaptic(true);
            else if (action == QLatin1String("reserve"))
                m_log << QStringLiteral("%1 reserve=%2").arg(at).arg(Haptics::reserveHapticSlot() ? "true" : "false");
            else if (action.startsWith(QLatin1String("suppress:")))
                Haptics::suppressTapHapticsFor(action.section(QLatin1Char(':'), 1).toLongLong());
            else
                QFAIL(qPrintable(action));
        }
        QCOMPARE(m_log, expected);
    }

private:
    std::unique_ptr<TestClock> m_clock;
    qint64 m_rowMs = 0;
    QStringList m_log;
};

QTEST_GUILESS_MAIN(TestHaptics)
#include "tst_haptics.moc"
