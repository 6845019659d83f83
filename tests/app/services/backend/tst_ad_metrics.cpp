#include "config/app_config.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "services/backend/ad_metrics_store.h"
#include "services/backend/device_auth.h"
#include "services/backend/inert_services.h"
#include "services/backend/ostrel_api_internal.h"
#include "support/async_test.h"
#include "support/loopback_backend.h"
#include "support/temp_preferences.h"
#include "support/test_clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>
#include <memory>

using namespace ostrel;

class AdMetricsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempPreferences> m_prefs;
    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<LoopbackBackend> m_backend;

    PreferenceStore* store() { return m_prefs->store(); }
    QJsonArray queued()
    {
        return JsonRead::parseArray(store()->getString("pending_ad_metrics_json").value_or(QString()))
            .value_or(QJsonArray{});
    }
    void useBaseUrls(const QStringList& urls) { AppConfig::setApiBaseUrlsForTests(urls); }

private slots:
    void init()
    {
        m_prefs = std::make_unique<TempPreferences>();
        m_clock = std::make_unique<TestClock>();
        m_backend = std::make_unique<LoopbackBackend>();
        OstrelApi::resetForTests();
        DeviceAuthStore::resetForTests();
        OstrelApi::resetForTests();
        useBaseUrls({m_backend->baseUrl()});
    }
    void cleanup()
    {
        AppConfig::setApiBaseUrlsForTests(std::nullopt);
        m_backend.reset();
        m_clock.reset();
        m_prefs.reset();
    }

    void postsWithItsOwnHeaders()
    {
        store()->setString("ad_experiment_variant", "b");
        m_backend->on("POST", "/metrics/ad_events", LoopbackBackend::Reply::json(201, "{}"));
        TestAsync::run(AdMetricsStore::record("tools_opened"));

        const auto posts = m_backend->requests("POST", "/metrics/ad_events");
        QCOMPARE(posts.size(), 1);
        const auto& post = posts.first();
        QVERIFY(post.header("Authorization").startsWith("Bearer "));
        QVERIFY(post.header("Content-Type").startsWith("application/json"));
        QVERIFY(!post.hasHeader("X-Device-Platform"));
        const QByteArray key = post.header("X-Idempotency-Key");
        QCOMPARE(key.size(), 36);
        QCOMPARE(key.at(14), '4');
        const QJsonObject body = QJsonDocument::fromJson(post.body).object();
        QCOMPARE(body,
            (QJsonObject{
                {"metric", "tools_opened"}, {"variant", "b"}, {"context", "mobile"}, {"event_date", "2026-03-04"}}));
        QVERIFY(!store()->contains("pending_ad_metrics_json"));
        QCOMPARE(store()->getInt("ad_metric_2026-03-04_tools_opened"), std::optional<qint64>(1));
    }

    void countsByDayAndKeysEachEvent()
    {
        m_backend->on("POST", "/metrics/ad_events", LoopbackBackend::Reply::json(500, "{}"));
        TestAsync::run(AdMetricsStore::record("tools_opened"));
        TestAsync::run(AdMetricsStore::record("tools_opened"));
        QCOMPARE(store()->getInt("ad_metric_2026-03-04_tools_opened"), std::optional<qint64>(2));
        const QJsonArray events = queued();
        QCOMPARE(events.size(), 2);
        QVERIFY(events.at(0).toObject().value("idempotency_key") != events.at(1).toObject().value("idempotency_key"));
        QVERIFY(events.at(0).toObject().value("variant").isNull());
    }

    void failedEventsCountTheirRetries()
    {
        m_backend->on("POST", "/metrics/ad_events", LoopbackBackend::Reply::json(500, "{}"));
        TestAsync::run(AdMetricsStore::enqueueEvent("tools_x"));
        TestAsync::run(AdMetricsStore::flushPending());
        QCOMPARE(queued().at(0).toObject().value("retry_count").toInteger(), 1);
        TestAsync::run(AdMetricsStore::flushPending());
        QCOMPARE(queued().at(0).toObject().value("retry_count").toInteger(), 2);
        m_backend->on("POST", "/metrics/ad_events", LoopbackBackend::Reply::json(200, "{}"));
        TestAsync::run(AdMetricsStore::flushPending());
        QVERIFY(!store()->contains("pending_ad_metrics_json"));
    }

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

    void refusedFirstBackendFallsOver()
    {
        useBaseUrls({LoopbackBackend::refusedBaseUrl(), m_backend->baseUrl()});
        m_backend->on("POST", "/metrics/ad_events", LoopbackBackend::Reply::json(201, "{}"));
        TestAsync::run(AdMetricsStore::enqueueEvent("tools_y"));
        TestAsync::run(AdMetricsStore::flushPending());
        QVERIFY(!store()->contains("pending_ad_metrics_json"));
        QCOMPARE(ApiBaseUrlResolver::lastSuccessfulBaseUrl(), m_backend->baseUrl());
    }

    void oneReplayAtATime()
    {
        m_backend->enqueue("POST", "/metrics/ad_events", LoopbackBackend::Reply::held(201, "{}"));
        m_backend->on("POST", "/metrics/ad_events", LoopbackBackend::Reply::json(201, "{}"));
        TestAsync::run(AdMetricsStore::enqueueEvent("first"));
        auto replay = AdMetricsStore::flushPending();
        QTRY_COMPARE(m_backend->heldCount(), 1);
        // Recorded meanwhile: it joins the running replay and waits for the next one.
        auto recording = AdMetricsStore::record("second");
        QTRY_COMPARE(queued().size(), 2);
        m_backend->release();
        TestAsync::run(std::move(replay));
        TestAsync::run(std::move(recording));
        QCOMPARE(m_backend->count("POST", "/metrics/ad_events"), 1);
        QCOMPARE(queued().size(), 1);
        QCOMPARE(queued().at(0).toObject().value("metric").toString(), QStringLiteral("second"));
        TestAsync::run(AdMetricsStore::flushPending());
        QCOMPARE(m_backend->count("POST", "/metrics/ad_events"), 2);
        QVERIFY(!store()->contains("pending_ad_metrics_json"));
    }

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
        QVERIFY(m_backend->requests().isEmpty());
    }

    void studyChallengeReadsItsState()
    {
        StudyChallengeState fresh = TestAsync::run(StudyChallengeService::load());
        QVERIFY(!fresh.started);
        QCOMPARE(fresh.day, 1);
        store()->setInt("study_challenge_start_ms", m_clock->nowMs() - 9LL * 24 * 3600 * 1000);
        store()->setString("study_challenge_completed_days_json", R"([1,"2",9,"x",2])");
        const StudyChallengeState state = TestAsync::run(StudyChallengeService::load());
        QVERIFY(state.started);
        QCOMPARE(state.day, 7);
        QCOMPARE(state.completedDays, (QList<int>{1, 2}));
        QVERIFY(!state.dismissed);
    }
};

QTEST_GUILESS_MAIN(AdMetricsTest)
#include "tst_ad_metrics.moc"
