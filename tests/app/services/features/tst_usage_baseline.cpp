/*
 * Checks the usage baseline flow: the first usage summary captured is stored as JSON in
 * preferences and uploaded until the backend accepts it, and after that no further uploads happen.
 * Each test runs against a new ApiTestEnv and a replaced summary reader. That reader serves
 * m_usage, and m_reads counts every call to it. Capture and upload, reading the stored baseline,
 * and reading the live summary are each checked in separate tests.
 */
#include "support/api_test_env.h"

#include "services/features/usage_baseline_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>
#include <memory>

using namespace ostrel;

class UsageBaselineTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ApiTestEnv> m_env;
    QJsonObject m_usage;
    int m_reads = 0;

    LoopbackBackend& backend() { return m_env->backend(); }
    PreferenceStore* store() { return m_env->store(); }

private slots:
    void init()
    {
        m_env = std::make_unique<ApiTestEnv>();
        m_reads = 0;
        m_usage = QJsonObject{{"days", 30}, {"total_minutes", 5400},
            {"top_apps",
                QJsonArray{QJsonObject{{"id", "win.process.a"}, {"name", "Editor"}, {"minutes", 3000.7}},
                    QJsonObject{{"name", "Browser"}}, "junk"}}};
        // The hook answers for any day count. A count other than 30 is written into the returned
        // days field. cleanup removes the hook again.
        UsageBaselineStore::setUsageSummaryReaderForTests([this](int days) {
            ++m_reads;
            QJsonObject summary = m_usage;
            if (days != 30) summary.insert("days", days);
            return TestAsync::ready<UsageSummary>(summary);
        });
    }
    void cleanup()
    {
        UsageBaselineStore::setUsageSummaryReaderForTests({});
        m_env.reset();
    }

    void capturesOnceAndUploadsUntilAccepted()
    {
        // The first POST gets the queued 503 and later ones get the standing 200. So the first
        // pass leaves usage_baseline_uploaded false and the second pass succeeds.
        backend().enqueue("POST", "/usage/baseline", LoopbackBackend::Reply::json(503, "{}"));
        backend().on("POST", "/usage/baseline", LoopbackBackend::Reply::json(200, "{}"));
        TestAsync::run(UsageBaselineStore::captureAndSyncBaselineIfNeeded());
        QCOMPARE(store()->getBool("usage_baseline_uploaded"), std::optional<bool>(false));
        const QString captured = store()->getString("usage_baseline_summary_json").value_or(QString());
        QVERIFY(!captured.isEmpty());

        // Newer usage does not replace the baseline: the retry sends the captured one.
        m_usage.insert("total_minutes", 1);
        // Moving the clock by 60 000 ms lets the captured_at_ms check show that the timestamp
        // comes from the first capture, not from the retry.
        m_env->clock.advance(60'000);
        TestAsync::run(UsageBaselineStore::captureAndSyncBaselineIfNeeded());
        QCOMPARE(store()->getBool("usage_baseline_uploaded"), std::optional<bool>(true));
        QCOMPARE(store()->getString("usage_baseline_summary_json").value_or(QString()), captured);
        const auto posts = backend().requests("POST", "/usage/baseline");
        QCOMPARE(posts.size(), 2);
        QCOMPARE(posts.at(0).body, posts.at(1).body);
        const QJsonObject body = QJsonDocument::fromJson(posts.at(1).body).object();
        QCOMPARE(body.value("total_minutes").toInteger(), 5400);
        QCOMPARE(body.value("days").toInteger(), 30);
        QCOMPARE(body.value("captured_at_ms").toInteger(), m_env->clock.nowMs() - 60'000);
        QVERIFY(!body.value("device_id").toString().isEmpty());
        // Expected normalization: 3000.7 minutes truncates to 3000, and the row without id or
        // minutes gets "" and 0. The non-object "junk" entry is dropped.
        QCOMPARE(body.value("top_apps").toArray(),
            (QJsonArray{QJsonObject{{"id", "win.process.a"}, {"name", "Editor"}, {"minutes", 3000}},
                QJsonObject{{"id", ""}, {"name", "Browser"}, {"minutes", 0}}}));

        // Once the upload is accepted, a third pass sends nothing.
        TestAsync::run(UsageBaselineStore::captureAndSyncBaselineIfNeeded());
        QCOMPARE(backend().count("POST", "/usage/baseline"), 2);
    }

    void emptyTextCountsAsCaptured()
    {
        // An empty stored string still counts as a captured baseline. The reader is never called,
        // yet baselineSummary yields nothing for it.
        store()->setString("usage_baseline_summary_json", "");
        TestAsync::run(UsageBaselineStore::captureBaselineIfMissing());
        QCOMPARE(store()->getString("usage_baseline_summary_json"), std::optional<QString>(QString()));
        QCOMPARE(m_reads, 0);
        QVERIFY(!TestAsync::run(UsageBaselineStore::baselineSummary()));
    }

    void readsTheStoredBaseline_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("days"); // -1: absent
        QTest::newRow("not an object") << "[1,2]" << -1;
        QTest::newRow("not JSON") << "{" << -1;
        QTest::newRow("days missing") << R"({"total_minutes":60})" << 30;
        QTest::newRow("days given") << R"({"days":14})" << 14;
    }
    // Non-object or unparsable text gives no summary. A stored object always comes back with
    // exactly four keys, and days defaults to 30 when absent.
    void readsTheStoredBaseline()
    {
        QFETCH(QString, stored);
        QFETCH(int, days);
        store()->setString("usage_baseline_summary_json", stored);
        const auto summary = TestAsync::run(UsageBaselineStore::baselineSummary());
        QCOMPARE(summary.has_value(), days >= 0);
        if (summary) {
            QCOMPARE(summary->value("days").toInteger(), days);
            QCOMPARE(summary->size(), 4);
        }
    }

    // currentSummary reads the live summary without writing the baseline key. An empty summary
    // object yields no value.
    void currentSummaryIsNotStored()
    {
        const auto summary = TestAsync::run(UsageBaselineStore::currentSummary());
        QVERIFY(summary);
        QCOMPARE(summary->value("total_minutes").toInteger(), 5400);
        QVERIFY(!store()->contains("usage_baseline_summary_json"));
        m_usage = QJsonObject{};
        QVERIFY(!TestAsync::run(UsageBaselineStore::currentSummary()));
    }
};

QTEST_GUILESS_MAIN(UsageBaselineTest)
#include "tst_usage_baseline.moc"
