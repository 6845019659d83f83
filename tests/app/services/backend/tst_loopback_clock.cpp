// The test clock against the loopback backend: a step of the clock never outruns a reply that is on its way
// to the program (on any of its network clients), never waits for one the backend holds, and fails the test
// when real work stays in flight past its bound.
#include "support/api_test_env.h"

#include "services/backend/ad_metrics_store.h"
#include "services/backend/api_errors.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QtTest>

using namespace ostrel;

namespace {

const QString kEvents = QStringLiteral("/metrics/ad_events");

// A post through the shared client: whether the backend accepted it; a time-out or another failure fails it.
QCoro::Task<bool> postThroughSharedClient(QString baseUrl)
{
    ApiRequest request;
    request.method = "POST";
    request.url = baseUrl + kEvents;
    request.body = "{}";
    const ApiResponse response = co_await ApiHttp::send(std::move(request));
    co_return response.isSuccess();
}

QCoro::Task<bool> postThroughAdMetricsClient(QString baseUrl)
{
    QJsonObject event;
    event.insert(QStringLiteral("metric"), QStringLiteral("tools_opened"));
    event.insert(QStringLiteral("idempotency_key"), AdMetricsStore::generateUuidV4());
    const bool accepted = co_await AdMetricsStore::postQueuedEvent(event, baseUrl);
    co_return accepted;
}

} // namespace

class LoopbackClockTest : public QObject {
    Q_OBJECT

private slots:
    void repliesOnTheirWayBeatTheClock_data();
    void repliesOnTheirWayBeatTheClock();
    void replyGivenUpOnStopsCounting();
    void workPastTheBoundFailsTheTest();
    void replayStartedByATestEndsWithIt();
};

void LoopbackClockTest::repliesOnTheirWayBeatTheClock_data()
{
    QTest::addColumn<bool>("adMetricsClient");
    QTest::addColumn<bool>("heldFirst");
    // Sent, not yet taken in by the server: the clock steps before the server's handler has run.
    QTest::newRow("shared client, just sent") << false << false;
    // Taken in and held, then let go: the answer is on its way when the clock steps.
    QTest::newRow("shared client, let go by the backend") << false << true;
    QTest::newRow("ad-metrics client, let go by the backend") << true << true;
}

void LoopbackClockTest::repliesOnTheirWayBeatTheClock()
{
    QFETCH(bool, adMetricsClient);
    QFETCH(bool, heldFirst);
    ApiTestEnv env;
    const QString url = env.backend().baseUrl();
    // The ad-metrics post asks for a device token first: done beforehand, so that only the post is out.
    if (adMetricsClient) QVERIFY(!TestAsync::run(DeviceAuthStore::tokenForBaseUrl(url)).isEmpty());
    env.backend().on(
        "POST", kEvents, heldFirst ? LoopbackBackend::Reply::held(201, "{}") : LoopbackBackend::Reply::json(201, "{}"));

    auto post = adMetricsClient ? postThroughAdMetricsClient(url) : postThroughSharedClient(url);
    if (heldFirst) {
        QTRY_COMPARE(env.backend().heldCount(), 1);
        // Held: nothing to wait for, the client's time-out may run.
        QVERIFY2(TestClock::realWorkInFlight().isEmpty(), qPrintable(TestClock::realWorkInFlight()));
        env.backend().release();
    }
    QVERIFY2(TestClock::realWorkInFlight().contains(QStringLiteral("POST ") + kEvents),
        qPrintable(TestClock::realWorkInFlight()));
    // The whole time-out of the request, in one step, before the program has read anything.
    env.clock.advance(apiRequestTimeoutMs);
    bool accepted = false;
    try {
        accepted = TestAsync::run(std::move(post));
    } catch (const AppError& e) {
        QFAIL(qPrintable(e.message()));
    }
    QVERIFY(accepted);
    QCOMPARE(env.backend().count("POST", kEvents), 1);
    QVERIFY2(TestClock::realWorkInFlight().isEmpty(), qPrintable(TestClock::realWorkInFlight()));
}

void LoopbackClockTest::replyGivenUpOnStopsCounting()
{
    // A wait for a reply nobody can read any more must not end in a mere warning either.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    ApiTestEnv env;
    const QString url = env.backend().baseUrl();
    env.backend().enqueue("GET", QStringLiteral("/given-up"), LoopbackBackend::Reply::held(200, "[]"));
    QNetworkReply* givenUp = ApiHttp::manager().get(QNetworkRequest(QUrl(url + QStringLiteral("/given-up"))));
    QTRY_COMPARE(env.backend().heldCount(), 1);
    delete givenUp;
    env.backend().release();

    env.backend().on("GET", QStringLiteral("/apps"), LoopbackBackend::Reply::held(200, "[]"));
    ApiRequest request;
    request.method = "GET";
    request.url = url + QStringLiteral("/apps");
    auto held = ApiHttp::send(std::move(request));
    QTRY_COMPARE(env.backend().heldCount(), 1);
    QVERIFY2(TestClock::realWorkInFlight().isEmpty(), qPrintable(TestClock::realWorkInFlight()));
    env.clock.advance(apiRequestTimeoutMs);
    QVERIFY(TestAsync::failsWith<ApiTimeoutException>(std::move(held)));
}

void LoopbackClockTest::workPastTheBoundFailsTheTest()
{
    TestClock clock;
    bool fired = false;
    clock.startTimer(500, [&fired] { fired = true; });
    TestClock::setRealWorkBoundMs(50);
    TestClock::setRealWorkInFlight([] { return QStringLiteral("a job that never ends"); });
    QEXPECT_FAIL("", "the clock fails the running test when work stays in flight past its bound", Continue);
    clock.advance(1'000);
    // Undone before any check can end the function; the next backend installs its own check.
    TestClock::setRealWorkInFlight(nullptr);
    TestClock::setRealWorkBoundMs(TestClock::defaultRealWorkBoundMs);
    // The clock moved on all the same, so the test could end.
    QVERIFY(fired);
}

void LoopbackClockTest::replayStartedByATestEndsWithIt()
{
    // A metric recorded near a test's end starts a replay the test does not await. Left running, it would
    // wait on that test's clock once the clock is gone, and every later replay would join it for ever.
    {
        ApiTestEnv env;
        env.backend().on("POST", kEvents, LoopbackBackend::Reply::held(201, "{}"));
        Async::runDetached(AdMetricsStore::record(QStringLiteral("tools_opened")));
        QTRY_COMPARE(env.backend().heldCount(), 1);
        QVERIFY(AdMetricsStore::isReplayRunning());
    }
    QVERIFY(!AdMetricsStore::isReplayRunning());
}

QTEST_GUILESS_MAIN(LoopbackClockTest)
#include "tst_loopback_clock.moc"
