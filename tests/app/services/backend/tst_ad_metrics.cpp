/*
 * Tests for the ad metrics queue and its replay against a loopback backend, plus checks that the
 * inert ad, update and analytics services send nothing and that study challenge state is read back
 * correctly. Each test starts from a fresh ApiTestEnv, seeds or reads the queue through the
 * pending_ad_metrics_json preference, and runs coroutines to completion with TestAsync::run.
 * record counts an event for the day and queues it, enqueueEvent only queues it, and flushPending
 * posts queued events to /metrics/ad_events. Sent events leave the queue; failed ones stay with a
 * higher retry_count.
 */
#include "support/api_test_env.h"

#include "core/json_read.h"
#include "services/backend/ad_metrics_store.h"
#include "services/backend/inert_services.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>
#include <limits>
#include <memory>

using namespace ostrel;

namespace {
// Runs a replay and raises the flag only once it has finished, so a test can poll it with
// QTRY_VERIFY while moving the test clock instead of blocking on the task; the shared_ptr lets the
// coroutine frame and the test both own the flag.
QCoro::Task<> flushAndMark(std::shared_ptr<bool> finished)
{
    co_await AdMetricsStore::flushPending();
    *finished = true;
}
} // namespace

class AdMetricsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ApiTestEnv> m_env;

    LoopbackBackend& backend() { return m_env->backend(); }
    PreferenceStore* store() { return m_env->store(); }
    // A missing key and text that does not parse as a JSON array both give an empty array, so size
    // checks also work on an empty queue.
    QJsonArray queued()
    {
        return JsonRead::parseArray(store()->getString("pending_ad_metrics_json").value_or(QString()))
            .value_or(QJsonArray{});
    }

private slots:
    void init() { m_env = std::make_unique<ApiTestEnv>(); }
    void cleanup() { m_env.reset(); }

    void postsWithItsOwnHeaders()
    {
        store()->setString("ad_experiment_variant", "b");
        backend().on("POST", "/metrics/ad_events", LoopbackBackend::Reply::json(201, "{}"));
        TestAsync::run(AdMetricsStore::record("tools_opened"));

        const auto posts = backend().requests("POST", "/metrics/ad_events");
        QCOMPARE(posts.size(), 1);
        const auto& post = posts.first();
        QVERIFY(post.header("Authorization").startsWith("Bearer "));
        QVERIFY(post.header("Content-Type").startsWith("application/json"));
        QVERIFY(!post.hasHeader("X-Device-Platform"));
        const QByteArray key = post.header("X-Idempotency-Key");
        // The key has the text form of a version 4 UUID: 36 characters, with the version digit at
        // index 14.
        QCOMPARE(key.size(), 36);
        QCOMPARE(key.at(14), '4');
        const QJsonObject body = QJsonDocument::fromJson(post.body).object();
        QCOMPARE(body,
            (QJsonObject{
                {"metric", "tools_opened"}, {"variant", "b"}, {"context", "mobile"}, {"event_date", "2026-03-04"}}));
        QVERIFY(!store()->contains("pending_ad_metrics_json"));
        QCOMPARE(store()->getInt("ad_metric_2026-03-04_tools_opened"), std::optional<qint64>(1));
    }

    // Every post is answered 500, yet the day's counter still reaches 2, so counting happens at
    // record time and does not wait for delivery.
    void countsByDayAndKeysEachEvent()
    {
        backend().on("POST", "/metrics/ad_events", LoopbackBackend::Reply::json(500, "{}"));
        TestAsync::run(AdMetricsStore::record("tools_opened"));
        TestAsync::run(AdMetricsStore::record("tools_opened"));
        QCOMPARE(store()->getInt("ad_metric_2026-03-04_tools_opened"), std::optional<qint64>(2));
        const QJsonArray events = queued();
        QCOMPARE(events.size(), 2);
        QVERIFY(events.at(0).toObject().value("idempotency_key") != events.at(1).toObject().value("idempotency_key"));
        // No ad_experiment_variant is stored in this test, so the queued variant is a JSON null
        // rather than a missing field.
        QVERIFY(events.at(0).toObject().value("variant").isNull());
    }

    // Each failed replay raises retry_count on the kept event by one (0, then 1, then 2). The
    // first success removes the queue key altogether instead of leaving an empty array.
    void failedEventsCountTheirRetries()
    {
        backend().on("POST", "/metrics/ad_events", LoopbackBackend::Reply::json(500, "{}"));
        TestAsync::run(AdMetricsStore::enqueueEvent("tools_x"));
        TestAsync::run(AdMetricsStore::flushPending());
        QCOMPARE(queued().at(0).toObject().value("retry_count").toInteger(), 1);
        TestAsync::run(AdMetricsStore::flushPending());
        QCOMPARE(queued().at(0).toObject().value("retry_count").toInteger(), 2);
        backend().on("POST", "/metrics/ad_events", LoopbackBackend::Reply::json(200, "{}"));
        TestAsync::run(AdMetricsStore::flushPending());
        QVERIFY(!store()->contains("pending_ad_metrics_json"));
    }

    // The queue is capped at 200 entries. With m0..m199 stored, enqueueing "newest" drops the
    // oldest entry, m0, so the array now starts at m1 and ends with the new event.
    void keepsTheNewest200()
    {
        QJsonArray events;
        for (int i = 0; i < 200; ++i)
            events.append(QJsonObject{{"metric", QStringLiteral("m%1").arg(i)}, {"retry_count", 0}});
        store()->setString("pending_ad_metrics_json", JsonRead::compact(events));
        TestAsync::run(AdMetricsStore::enqueueEvent("newest"));
        const QJsonArray after = queued();
        QCOMPARE(after.size(), 200);
        QCOMPARE(after.first().toObject().value("metric").toString(), QStringLiteral("m1"));
        QCOMPARE(after.last().toObject().value("metric").toString(), QStringLiteral("newest"));
    }

    // The first base URL refuses connections, so the replay fails over to the loopback backend,
    // delivers the event and records that backend as the last successful base URL.
    void refusedFirstBackendFallsOver()
    {
        m_env->setBaseUrls({LoopbackBackend::refusedBaseUrl(), backend().baseUrl()});
        backend().on("POST", "/metrics/ad_events", LoopbackBackend::Reply::json(201, "{}"));
        TestAsync::run(AdMetricsStore::enqueueEvent("tools_y"));
        TestAsync::run(AdMetricsStore::flushPending());
        QVERIFY(!store()->contains("pending_ad_metrics_json"));
        QCOMPARE(ApiBaseUrlResolver::lastSuccessfulBaseUrl(), backend().baseUrl());
    }

    // A replay sends only what was queued when it started. "first" goes out in one held POST;
    // "second" is recorded while that post is held and is still queued afterwards. Only the next
    // flush sends it, making two posts in all.
    void oneReplayAtATime()
    {
        backend().enqueue("POST", "/metrics/ad_events", LoopbackBackend::Reply::held(201, "{}"));
        backend().on("POST", "/metrics/ad_events", LoopbackBackend::Reply::json(201, "{}"));
        TestAsync::run(AdMetricsStore::enqueueEvent("first"));
        auto replay = AdMetricsStore::flushPending();
        QTRY_COMPARE(backend().heldCount(), 1);
        // Recorded meanwhile: it joins the running replay and waits for the next one.
        auto recording = AdMetricsStore::record("second");
        QTRY_COMPARE(queued().size(), 2);
        backend().release();
        TestAsync::run(std::move(replay));
        TestAsync::run(std::move(recording));
        QCOMPARE(backend().count("POST", "/metrics/ad_events"), 1);
        QCOMPARE(queued().size(), 1);
        QCOMPARE(queued().at(0).toObject().value("metric").toString(), QStringLiteral("second"));
        TestAsync::run(AdMetricsStore::flushPending());
        QCOMPARE(backend().count("POST", "/metrics/ad_events"), 2);
        QVERIFY(!store()->contains("pending_ad_metrics_json"));
    }

    // Stored idempotency keys that cannot serve as a header value: CR/LF that would begin a new
    // header, a bare LF, an inner blank, an empty string, and no key at all.
    void hostileStoredKeysAreReplaced_data()
    {
        QTest::addColumn<QJsonValue>("key");
        QTest::newRow("line break and a header") << QJsonValue("k\r\nX-Injected: yes");
        QTest::newRow("bare line feed") << QJsonValue("k\nX-Injected: yes");
        QTest::newRow("blank inside") << QJsonValue("k k");
        QTest::newRow("empty") << QJsonValue("");
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined);
    }
    void hostileStoredKeysAreReplaced()
    {
        QFETCH(QJsonValue, key);
        QJsonObject event{{"metric", "tools_opened"}, {"retry_count", 0}};
        if (!key.isUndefined()) event.insert("idempotency_key", key);
        store()->setString("pending_ad_metrics_json", JsonRead::compact(QJsonArray{event}));
        backend().enqueue("POST", "/metrics/ad_events", LoopbackBackend::Reply::json(500, "{}"));
        TestAsync::run(AdMetricsStore::flushPending());

        // The retried event keeps a fresh key that can stand in a header, and sends that one again.
        const QString replaced = queued().at(0).toObject().value("idempotency_key").toString();
        QVERIFY(isVisibleAsciiHeaderValue(replaced));
        backend().on("POST", "/metrics/ad_events", LoopbackBackend::Reply::json(201, "{}"));
        TestAsync::run(AdMetricsStore::flushPending());
        const auto posts = backend().requests("POST", "/metrics/ad_events");
        QCOMPARE(posts.size(), 2);
        for (const auto& post : posts) {
            // The key drawn on the first, failed attempt is reused on the retry rather than drawn
            // again, and no injected header reaches the backend.
            QCOMPARE(post.header("X-Idempotency-Key"), replaced.toUtf8());
            QVERIFY(!post.hasHeader("X-Injected"));
        }
        QVERIFY(!store()->contains("pending_ad_metrics_json"));
    }

    // A retry_count already at the qint64 maximum stays there after another failure instead of
    // wrapping around.
    void retryCountSticksAtItsLimit()
    {
        const QJsonObject event{{"metric", "m"}, {"idempotency_key", "k-1"},
            {"retry_count", QJsonValue(std::numeric_limits<qint64>::max())}};
        store()->setString("pending_ad_metrics_json", JsonRead::compact(QJsonArray{event}));
        backend().on("POST", "/metrics/ad_events", LoopbackBackend::Reply::json(500, "{}"));
        TestAsync::run(AdMetricsStore::flushPending());
        QCOMPARE(queued().at(0).toObject().value("retry_count").toInteger(), std::numeric_limits<qint64>::max());
    }

    void silentBackendsEndTheReplayAfterOneTimeOutEach()
    {
        // Two backends that take the connection and never answer, five queued events: one request per
        // backend, each given up after its time-out, then the replay ends with every event still queued.
        m_env.reset();
        m_env = std::make_unique<ApiTestEnv>(2);
        for (int i = 0; i < 2; ++i)
            m_env->backend(i).on("POST", "/metrics/ad_events", LoopbackBackend::Reply::held(201, "{}"));
        for (int i = 0; i < 5; ++i) TestAsync::run(AdMetricsStore::enqueueEvent(QStringLiteral("m%1").arg(i)));
        auto done = std::make_shared<bool>(false);
        auto replay = flushAndMark(done);
        for (int i = 0; i < 2; ++i) {
            QTRY_COMPARE(m_env->backend(i).heldCount(), 1);
            // Waiting for the held request to arrive first makes the time-out count from a request
            // that was really sent. Advancing the clock by it then gives that request up, and the
            // replay moves on.
            m_env->clock.advance(apiRequestTimeoutMs);
        }
        QTRY_VERIFY(*done);
        TestAsync::run(std::move(replay));
        // One post per backend, not one per event: once both backends have timed out, the replay
        // stops without trying the remaining four events.
        QCOMPARE(m_env->backend(0).count("POST", "/metrics/ad_events"), 1);
        QCOMPARE(m_env->backend(1).count("POST", "/metrics/ad_events"), 1);
        QCOMPARE(queued().size(), 5);
    }

    // The rewarded ad flow reports unavailable without calling any callback, and consent yields a
    // non-personalized request. Initializing the ad runtime, syncing the analytics context and
    // checking for updates send no request to the backend.
    void inertServicesAnswerAtOnce()
    {
        int calls = 0;
        RewardedAdFlowCallbacks callbacks{[&] { ++calls; }, [&] { ++calls; }, [&](int) { ++calls; }, [&] { ++calls; }};
        const AdRequest request = ConsentManager::instance().buildAdRequest();
        QVERIFY(request.nonPersonalizedAds);
        QCOMPARE(
            TestAsync::run(RewardedAdFlowService::loadAndShow(callbacks, request)), RewardedAdFlowResult::unavailable);
        QCOMPARE(calls, 0);
        QVERIFY(!AdMobRuntime::instance().isInitialized());
        TestAsync::run(AdMobRuntime::instance().initialize());
        TestAsync::run(syncAnalyticsAppContext());
        TestAsync::run(AppUpdateService::checkForRecommendedUpdate());
        QVERIFY(backend().requests().isEmpty());
    }

    void studyChallengeReadsItsState()
    {
        StudyChallengeState fresh = TestAsync::run(StudyChallengeService::load());
        QVERIFY(!fresh.started);
        QCOMPARE(fresh.day, 1);
        store()->setInt("study_challenge_start_ms", m_env->clock.nowMs() - 9LL * 24 * 3600 * 1000);
        store()->setString("study_challenge_completed_days_json", R"([1,"2",9,"x",2])");
        const StudyChallengeState state = TestAsync::run(StudyChallengeService::load());
        QVERIFY(state.started);
        QCOMPARE(state.day, 7);
        // From [1,"2",9,"x",2] only 1 and 2 survive. The numeric string "2" counts, "x" and 9 are
        // dropped, and the repeated 2 appears once.
        QCOMPARE(state.completedDays, (QList<int>{1, 2}));
        QVERIFY(!state.dismissed);
    }
};

QTEST_GUILESS_MAIN(AdMetricsTest)
#include "tst_ad_metrics.moc"
