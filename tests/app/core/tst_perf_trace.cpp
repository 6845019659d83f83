/*
 * Tests the lines PerfTrace and PerfMonitor write to the developer log. init installs fakeNowUs as
 * PerfTrace's time source, so elapsed times come only from changes to g_nowUs made by the tests
 * and by work(). The sink keeps Developer lines in m_lines, and lines() picks them out by prefix.
 * Runs of 8 ms or more write Trace lines. Labels ending in ".round_trip" write UserFlow lines at
 * any length, and each 25th counted trace adds a TraceTop summary. Frame timings go straight to
 * PerfMonitor::onFrameTimings, which writes one FramePerf line once a window reaches 120 frames.
 */
#include "core/app_log.h"
#include "core/async.h"
#include "core/engine_binding.h"
#include "core/perf_monitor.h"
#include "core/perf_trace.h"
#include "engine_services.h"

#include <QtTest>

using namespace ostrel;

namespace {

// Fake time in microseconds. It is never reset, so only differences between start and end matter.
qint64 g_nowUs = 0;
qint64 fakeNowUs()
{
    return g_nowUs;
}

// 8.5 ms of fake time, then 42 or a failure.
int work(bool fails)
{
    // Time is added before the throw, so a failing run still measures 8.5 ms.
    g_nowUs += 8'500;
    if (fails) throw AppError(QStringLiteral("nope"));
    return 42;
}

QCoro::Task<int> asyncWork(bool fails)
{
    co_return work(fails);
}

// waitFor never returns for a task that fails, so the failure is caught inside.
QCoro::Task<std::optional<int>> timedWork(QString label, bool fails, QString* error)
{
    try {
        const auto operation = Async::bind(asyncWork, fails);
        // The failure rows expect timeAsync to record the trace whether the awaited operation
        // returns or throws.
        co_return co_await PerfTrace::timeAsync(label, operation);
    } catch (const AppError& e) {
        *error = e.message();
    }
    // Reached only after an AppError, leaving the result empty.
    co_return std::nullopt;
}

class TimingsHost final : public engine::EngineServices {
public:
    engine::BinaryMessenger* messenger() override { return nullptr; }
    void addNextFrameCallback(std::function<void()>) override {}
    void setFrameTimingsCallback(std::function<void(const std::vector<engine::FrameTiming>&)> callback) override
    {
        // Counted so the test can check that registration happens once; the last callback is kept
        // for the test to call.
        ++registrations;
        timings = std::move(callback);
    }

    int registrations = 0;
    std::function<void(const std::vector<engine::FrameTiming>&)> timings;
};

engine::FrameTiming frame(qint64 totalUs, qint64 buildUs, qint64 rasterUs)
{
    // Each call moves t on by 100 ms, so frames made by separate calls get distinct times. For
    // frame(10000, 4000, 5000), build runs from 200 to 4200 µs after vsync and raster from 5000 to
    // 10000 µs.
    static qint64 t = 5'000'000;
    t += 100'000;
    engine::FrameTiming f;
    f.vsyncStart = t;
    f.buildStart = t + 200;
    f.buildFinish = f.buildStart + buildUs;
    f.rasterFinish = t + totalUs;
    f.rasterStart = f.rasterFinish - rasterUs;
    return f;
}

std::vector<engine::FrameTiming> normalFrames(int count)
{
    // frame is called once here and the result copied, so all count frames share the same timings.
    return std::vector<engine::FrameTiming>(count, frame(10'000, 4'000, 5'000));
}

} // namespace

class TestPerfTrace : public QObject {
    Q_OBJECT

private:
    QStringList m_lines;

    QStringList lines(const QString& prefix) const
    {
        QStringList out;
        for (const auto& l : m_lines)
            if (l.startsWith(prefix)) out << l;
        return out;
    }

    void recordTrace(const QString& label, qint64 elapsedUs)
    {
        // Start and end read the fake clock, so the trace's elapsed time is exactly elapsedUs.
        PerfTrace::start(label);
        g_nowUs += elapsedUs;
        PerfTrace::end(label);
    }

private slots:
    void init()
    {
        // Installed before each test and removed in cleanup, so every elapsed time in these tests
        // comes from g_nowUs.
        PerfTrace::setMicrosSourceForTests(&fakeNowUs);
        m_lines.clear();
        AppLog::setSink([this](AppLog::Channel channel, const QString& line) {
            if (channel == AppLog::Channel::Developer) m_lines << line;
        });
    }

    void cleanup()
    {
        AppLog::setSink({});
        PerfTrace::setMicrosSourceForTests(nullptr);
    }

    void slowAndDwellLines_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<qint64>("elapsedUs");
        QTest::addColumn<QStringList>("expected");

        // 8000 µs is the smallest slow run. Elapsed is shown in tenths of a millisecond, rounded
        // half up: 12350 µs gives 12.4 ms, and 1250 µs gives 1.3 ms.
        QTest::newRow("exactly 8.0 ms is slow")
            << "t.edge.slow" << qint64(8'000) << QStringList{"Trace label=t.edge.slow elapsed=8.0ms"};
        QTest::newRow("7.999 ms is not") << "t.edge.fast" << qint64(7'999) << QStringList{};
        QTest::newRow("tenths round half up")
            << "t.round" << qint64(12'350) << QStringList{"Trace label=t.round elapsed=12.4ms"};
        // A label ending in ".round_trip" writes a UserFlow line and no Trace line, whatever the
        // elapsed time. "round_trip" alone and the suffix in the middle of a label do not count.
        QTest::newRow("dwell trace, however short")
            << "nav.life_vs_device.round_trip" << qint64(1'250)
            << QStringList{"UserFlow label=nav.life_vs_device.round_trip elapsed=1.3ms"};
        QTest::newRow("dwell trace, long, is no Trace")
            << "nav.x.round_trip" << qint64(90'000) << QStringList{"UserFlow label=nav.x.round_trip elapsed=90.0ms"};
        QTest::newRow("shorter than the suffix")
            << "round_trip" << qint64(9'000) << QStringList{"Trace label=round_trip elapsed=9.0ms"};
        QTest::newRow("suffix in the middle")
            << "nav.round_trip.back" << qint64(9'000) << QStringList{"Trace label=nav.round_trip.back elapsed=9.0ms"};
    }

    void slowAndDwellLines()
    {
        QFETCH(QString, label);
        QFETCH(qint64, elapsedUs);
        QFETCH(QStringList, expected);
        recordTrace(label, elapsedUs);
        QStringList written = lines(QStringLiteral("Trace label="));
        written << lines(QStringLiteral("UserFlow label="));
        QCOMPARE(written, expected);
    }

    // A second start moves the start point, so elapsed is 9 ms, not 14. The extra end and the end
    // for a label never started write nothing.
    void startTwiceEndOnceMeasuresFromSecondStart()
    {
        const QString label = QStringLiteral("t.restarted");
        PerfTrace::start(label);
        g_nowUs += 5'000;
        PerfTrace::start(label);
        g_nowUs += 9'000;
        PerfTrace::end(label);
        PerfTrace::end(label);
        PerfTrace::end(QStringLiteral("t.never_started"));
        QCOMPARE(lines(QStringLiteral("Trace label=")), QStringList{"Trace label=t.restarted elapsed=9.0ms"});
    }

    void timedOperationsRecordAlsoOnFailure_data()
    {
        QTest::addColumn<bool>("async");
        QTest::addColumn<bool>("fails");
        QTest::newRow("sync") << false << false;
        QTest::newRow("sync, throws") << false << true;
        QTest::newRow("async") << true << false;
        QTest::newRow("async, fails") << true << true;
    }

    void timedOperationsRecordAlsoOnFailure()
    {
        QFETCH(bool, async);
        QFETCH(bool, fails);
        const QString label = QStringLiteral("t.timed");
        std::optional<int> result;
        QString error;
        try {
            if (async)
                result = QCoro::waitFor(timedWork(label, fails, &error));
            else
                result = PerfTrace::timeSync(label, [fails]() { return work(fails); });
        } catch (const AppError& e) {
            error = e.message();
        }
        // Both paths must give the same outcome: a result only on success, the "nope" message only
        // on failure, and one 8.5 ms trace line either way.
        QCOMPARE(result.has_value(), !fails);
        if (result) QCOMPARE(*result, 42);
        QCOMPARE(error, fails ? QStringLiteral("nope") : QString());
        QCOMPARE(lines(QStringLiteral("Trace label=")), QStringList{"Trace label=t.timed elapsed=8.5ms"});
    }

    void summaryEveryTwentyFifthRecord()
    {
        // The counter is process-wide: move to the next multiple of 25 first.
        bool aligned = false;
        // At most 25 short traces are needed before a TraceTop line appears; after that the
        // counter stands on a multiple of 25.
        for (int i = 0; i < PerfTrace::kSummaryEvery && !aligned; ++i) {
            recordTrace(QStringLiteral("t.align"), 100);
            aligned = !lines(QStringLiteral("TraceTop ")).isEmpty();
        }
        QVERIFY(aligned);
        m_lines.clear();

        for (int i = 0; i < 30; ++i) recordTrace(QStringLiteral("nav.summary.round_trip"), 100); // not counted
        recordTrace(QStringLiteral("t.sum.big"), 900'000);
        recordTrace(QStringLiteral("t.sum.edge"), 500'000);
        recordTrace(QStringLiteral("t.sum.edge"), 8'000);
        recordTrace(QStringLiteral("t.sum.edge"), 7'999);
        // 4 + 20 makes 24 counted traces since the last summary, one short of the next.
        for (int i = 0; i < 20; ++i) recordTrace(QStringLiteral("t.align"), 100);
        QVERIFY(lines(QStringLiteral("TraceTop ")).isEmpty());

        recordTrace(QStringLiteral("t.sum.big"), 100'000); // the 25th
        QCOMPARE(m_lines.size() >= 2, true);
        QCOMPARE(m_lines.at(m_lines.size() - 2), QStringLiteral("Trace label=t.sum.big elapsed=100.0ms"));
        const QString top = m_lines.last();
        // t.sum.big has 900 and 100 ms, so its avg is 500. t.sum.edge has 500, 8.0 and 7.999 ms,
        // two of them slow, and its avg is 515.999 / 3 = 172.0 ms.
        QVERIFY2(top.startsWith(QStringLiteral("TraceTop t.sum.big:count=2,slow=2,avg=500.0ms,max=900.0ms | "
                                               "t.sum.edge:count=3,slow=2,avg=172.0ms,max=500.0ms | ")),
            qPrintable(top));
        const QStringList entries = top.mid(QStringLiteral("TraceTop ").size()).split(QStringLiteral(" | "));
        // The summary must hold at most ten labels, ordered by max from highest down, as the loop
        // checks.
        QVERIFY(entries.size() <= 10);
        // Starts above any max, so the first entry always passes the ordering check.
        double previousMax = 1e18;
        static const QRegularExpression entryForm(
            QStringLiteral(R"(^[a-z_.]+:count=\d+,slow=\d+,avg=\d+\.\dms,max=(\d+\.\d)ms$)"));
        for (const QString& entry : entries) {
            const auto m = entryForm.match(entry);
            QVERIFY2(m.hasMatch(), qPrintable(entry));
            const double max = m.captured(1).toDouble();
            QVERIFY(max <= previousMax);
            previousMax = max;
        }
    }

    void eventLine_data()
    {
        QTest::addColumn<PerfTrace::Fields>("fields");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no fields") << PerfTrace::Fields{} << "Event label=home.opened";
        // Fields appear in the given order, not sorted. A null QVariant is written as null and a
        // bool as true.
        QTest::newRow("fields in order") << PerfTrace::Fields{{"z", 3}, {"a", "two"}, {"ok", true},
            {"none", QVariant()}} << "Event label=home.opened z=3 a=two ok=true none=null";
    }

    void eventLine()
    {
        QFETCH(PerfTrace::Fields, fields);
        QFETCH(QString, expected);
        PerfTrace::event(QStringLiteral("home.opened"), fields);
        QCOMPARE(m_lines, QStringList{expected});
    }

    void frameThresholds_data()
    {
        QTest::addColumn<qint64>("totalUs");
        QTest::addColumn<QString>("counts");
        // The thresholds at 17, 24 and 50 ms are inclusive, and a frame counts in each bucket it
        // reaches, so 50 ms counts in all three.
        QTest::newRow("16.999 ms") << qint64(16'999) << "overBudget=0 slow=0 verySlow=0";
        QTest::newRow("17.0 ms over budget") << qint64(17'000) << "overBudget=1 slow=0 verySlow=0";
        QTest::newRow("24.0 ms slow") << qint64(24'000) << "overBudget=1 slow=1 verySlow=0";
        QTest::newRow("50.0 ms in all three") << qint64(50'000) << "overBudget=1 slow=1 verySlow=1";
    }

    void frameThresholds()
    {
        QFETCH(qint64, totalUs);
        QFETCH(QString, counts);
        // 119 ordinary frames plus the test frame make exactly one window of 120, so one line is
        // written and the next row starts with an empty window.
        auto batch = normalFrames(PerfMonitor::kWindowFrames - 1);
        batch.insert(batch.begin() + 50, frame(totalUs, 1'000, 1'000));
        PerfMonitor::onFrameTimings(batch);
        const QStringList written = lines(QStringLiteral("FramePerf "));
        QCOMPARE(written.size(), 1);
        QVERIFY2(written.first().startsWith(QStringLiteral("FramePerf frames=120 ") + counts + QLatin1Char(' ')),
            qPrintable(written.first()));
    }

    void frameWindowSummaryAndReset()
    {
        // 119 frames: 114 ordinary and five between 16 and 30 ms; nothing is written yet.
        auto first = normalFrames(114);
        first.insert(first.begin() + 3, frame(16'000, 6'500, 6'500));
        first.insert(first.begin() + 20, frame(18'000, 7'000, 8'000));
        first.insert(first.begin() + 40, frame(30'000, 12'000, 15'000));
        first.insert(first.begin() + 60, frame(17'000, 6'000, 7'000));
        first.insert(first.begin() + 80, frame(20'000, 8'000, 9'000));
        QCOMPARE(int(first.size()), 119);
        PerfMonitor::onFrameTimings(first);
        QVERIFY(lines(QStringLiteral("FramePerf ")).isEmpty());

        // Two more take the window to 121: one line for all of them.
        PerfMonitor::onFrameTimings({frame(60'000, 30'000, 25'000), frame(10'000, 4'000, 5'000)});
        // The 121 totals add to 1311 ms, so avgTotal is 10.8. The frames at 18, 30, 17, 20 and 60
        // ms reach 17, so overBudget is 5. slow is 2, for 30 and 60, and verySlow is 1, for 60.
        // The slowest list keeps the five largest totals, so the 16 ms frame is left out.
        QCOMPARE(lines(QStringLiteral("FramePerf ")),
            QStringList{
                "FramePerf frames=121 overBudget=5 slow=2 verySlow=1 avgTotal=10.8ms avgBuild=4.4ms avgRaster=5.3ms "
                "maxTotal=60.0ms maxBuild=30.0ms maxRaster=25.0ms slowest="
                "total=60.0ms/build=30.0ms/raster=25.0ms | total=30.0ms/build=12.0ms/raster=15.0ms | "
                "total=20.0ms/build=8.0ms/raster=9.0ms | total=18.0ms/build=7.0ms/raster=8.0ms | "
                "total=17.0ms/build=6.0ms/raster=7.0ms"});

        // The next window starts empty.
        m_lines.clear();
        // 120 ordinary frames of 10, 4 and 5 ms give zero counts, averages equal to the maxima,
        // and five identical slowest entries.
        PerfMonitor::onFrameTimings(normalFrames(120));
        const QString normal = QStringLiteral("total=10.0ms/build=4.0ms/raster=5.0ms");
        QCOMPARE(lines(QStringLiteral("FramePerf ")),
            QStringList{
                "FramePerf frames=120 overBudget=0 slow=0 verySlow=0 avgTotal=10.0ms avgBuild=4.0ms avgRaster=5.0ms "
                "maxTotal=10.0ms maxBuild=4.0ms maxRaster=5.0ms slowest="
                + QStringList(5, normal).join(QStringLiteral(" | "))});
    }

    void initializeRegistersOnce()
    {
        TimingsHost host;
        EngineBinding::attach(&host);
        PerfMonitor::initialize();
        // The second initialize must not register again.
        PerfMonitor::initialize();
        // The engine host is detached, yet the kept callback still reaches PerfMonitor and writes
        // a line.
        EngineBinding::attach(nullptr);
        QCOMPARE(host.registrations, 1);
        QVERIFY(host.timings);
        host.timings(normalFrames(120));
        QCOMPARE(lines(QStringLiteral("FramePerf frames=120 ")).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestPerfTrace)
#include "tst_perf_trace.moc"
