/*
 * Checks how the backend client sends, queues and replays day-planner operations against a
 * loopback server and a preference-store queue. Tests seed the queue as stored JSON text, script
 * one reply per expected request per route, and run a sync cycle or a direct call. They then count
 * requests and compare what is left in the store. Replay drops entries superseded by a later
 * success of the same run, keeps failures in their order, caps the queue at 50, and stops early
 * when the backends give no answer.
 */
#include "support/api_test_env.h"

#include "core/json_read.h"
#include "services/stores/day_planner_store.h"
#include "services/stores/offline_queue.h"

#include <QJsonArray>
#include <QtTest>
#include <memory>

using namespace ostrel;

namespace {

// Upserts go by PUT to kActive and stops by POST to kStop; replies are scripted per method and
// path.
const QString kActive = QStringLiteral("/planner/active");
const QString kStop = QStringLiteral("/planner/active/stop");

// Queue entries in their stored shape: a type plus a payload with run_id and current_block_index.
// The block defaults 0 and 2 only tell entries apart in comparisons.
QJsonObject upsert(const QString& runId, int block = 0)
{
    return {{"type", "upsert_active"}, {"payload", QJsonObject{{"run_id", runId}, {"current_block_index", block}}}};
}

QJsonObject stop(const QString& runId, int block = 2)
{
    return {{"type", "planner_stop"}, {"payload", QJsonObject{{"run_id", runId}, {"current_block_index", block}}}};
}

// Compact JSON text of the entries, the form in which the queue is stored and compared.
QByteArray listText(const QList<QJsonObject>& entries)
{
    QJsonArray array;
    for (const QJsonObject& e : entries) array.append(e);
    return JsonRead::compact(array).toUtf8();
}

void script(LoopbackBackend& backend, const QString& path, const QByteArray& method, const QList<int>& statuses)
{
    // Enqueues one reply per status, used by successive requests on that route in order.
    for (int status : statuses) backend.enqueue(method, path, LoopbackBackend::Reply::json(status, "{}"));
}

QList<QJsonObject> storedQueue(PreferenceStore* store)
{
    return OfflineQueue::parse(store->value(Prefs::dayPlannerPendingOpsJson));
}

QCoro::Task<> replayAndMark(OstrelApiInternal api, std::shared_ptr<bool> finished)
{
    co_await api.flushPendingDayPlannerOps(QString());
    *finished = true;
}

} // namespace

class TestOstrelApiPlanner : public QObject {
    Q_OBJECT

private slots:
    void replay_data();
    void replay();
    void offlineStopIsSentByTheNextCycle();
    void directSuccessDropsOutdatedEntriesOfItsRun();
    void failedCallsQueueUpToTheCap();
    void replayFailuresStayWithoutRequeueing();
    void silentBackendsEndTheReplayAfterOneTimeOutEach();
    void fetchActiveRun_data();
    void fetchActiveRun();
    void templatesComeFromTheLocalStore();
};

void TestOstrelApiPlanner::replay_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QList<int>>("upsertReplies");
    QTest::addColumn<QList<int>>("stopReplies");
    QTest::addColumn<QByteArray>("remaining"); // empty: the key is gone
    QTest::addColumn<int>("requests");

    // A failed upsert is dropped when a later entry of the same run succeeds, whether that entry
    // is its stop or a newer upsert. It is kept when the success belongs to another run.
    QTest::newRow("stop sent, key removed")
        << listText({stop("A")}) << QList<int>{} << QList<int>{200} << QByteArray() << 1;
    QTest::newRow("failed upsert superseded by the stop of its run")
        << listText({upsert("A"), stop("A")}) << QList<int>{500} << QList<int>{200} << QByteArray() << 2;
    QTest::newRow("failed upsert, stop of another run")
        << listText({upsert("A"), stop("B")}) << QList<int>{500} << QList<int>{200} << listText({upsert("A")}) << 2;
    QTest::newRow("upsert sent, stop fails")
        << listText({upsert("A"), stop("A")}) << QList<int>{200} << QList<int>{503} << listText({stop("A")}) << 2;
    // Trace: stop A gets 502 and stays, and upsert B 1 gets 500. Upsert C gets 500 and stays,
    // upsert B 2 gets 200 and drops B 1, and stop D gets 200. That makes five requests, leaving
    // stop A and upsert C in their first order.
    QTest::newRow("mixed results keep their order")
        << listText({stop("A"), upsert("B", 1), upsert("C"), upsert("B", 2), stop("D")}) << QList<int>{500, 500, 200}
        << QList<int>{502, 200} << listText({stop("A"), upsert("C")}) << 5;
    // An unknown type is removed without a request, a payload that is no object keeps its entry
    // unsent, and a missing payload is sent as {}.
    QTest::newRow("unknown type removed unsent")
        << listText({QJsonObject{{"type", "rename"}, {"payload", QJsonObject{}}}, stop("A")}) << QList<int>{}
        << QList<int>{200} << QByteArray() << 1;
    QTest::newRow("payload of the wrong kind stays")
        << listText({QJsonObject{{"type", "upsert_active"}, {"payload", QJsonArray{1}}}}) << QList<int>{}
        << QList<int>{} << listText({QJsonObject{{"type", "upsert_active"}, {"payload", QJsonArray{1}}}}) << 0;
    QTest::newRow("missing payload sends an empty object")
        << listText({QJsonObject{{"type", "planner_stop"}}}) << QList<int>{} << QList<int>{200} << QByteArray() << 1;
    // Stored text that is no list, whether an object or not JSON, is kept untouched. A list
    // holding no objects is removed.
    QTest::newRow("an object is left alone")
        << QByteArray("{}") << QList<int>{} << QList<int>{} << QByteArray("{}") << 0;
    QTest::newRow("unreadable text is left alone")
        << QByteArray("not json") << QList<int>{} << QList<int>{} << QByteArray("not json") << 0;
    QTest::newRow("a list without objects is removed")
        << QByteArray(R"([1,"x"])") << QList<int>{} << QList<int>{} << QByteArray() << 0;
}

void TestOstrelApiPlanner::replay()
{
    QFETCH(QByteArray, stored);
    QFETCH(QList<int>, upsertReplies);
    QFETCH(QList<int>, stopReplies);
    QFETCH(QByteArray, remaining);
    QFETCH(int, requests);
    ApiTestEnv env;
    env.store()->set(Prefs::dayPlannerPendingOpsJson, QString::fromUtf8(stored));
    script(env.backend(), kActive, "PUT", upsertReplies);
    script(env.backend(), kStop, "POST", stopReplies);

    // Inside a cycle, as the program runs it: a success outside one would start a cycle of its own.
    TestAsync::run(env.api().syncPendingOfflineWork());

    // Requests on both routes are counted together.
    QCOMPARE(env.backend().count("PUT", kActive) + env.backend().count("POST", kStop), requests);
    const std::optional<QString> left = env.store()->get(Prefs::dayPlannerPendingOpsJson);
    // An empty expected text means the key must be gone, not set to an empty value.
    if (remaining.isEmpty()) {
        QVERIFY2(!left, qPrintable(left.value_or(QString())));
    } else {
        QVERIFY(left);
        QCOMPARE(left->toUtf8(), remaining);
    }
}

void TestOstrelApiPlanner::offlineStopIsSentByTheNextCycle()
{
    ApiTestEnv env;
    env.setBaseUrls({LoopbackBackend::refusedBaseUrl()});
    const QJsonObject body{{"run_id", "run-1"}, {"current_block_index", 3}};

    // The caller still gets the connection error after the stop is queued.
    const auto failure = TestAsync::failureOf(env.api().stopPlannerRun(body));
    QVERIFY(ApiErrors::textForm(failure).contains(QStringLiteral("Could not connect to backend")));
    // The queued entry is the body as given, under type planner_stop.
    QCOMPARE(storedQueue(env.store()), (QList<QJsonObject>{{{"type", "planner_stop"}, {"payload", body}}}));

    // Back online, the next cycle replays the stop with the same body and JSON content type.
    env.setBaseUrls({env.backend().baseUrl()});
    env.backend().on("POST", kStop, LoopbackBackend::Reply::json(200, {}));
    TestAsync::run(env.api().syncPendingOfflineWork());

    const auto sent = env.backend().requests("POST", kStop);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(ApiTestEnv::bodyOf(sent.first()), body);
    QVERIFY(sent.first().header("Content-Type").startsWith("application/json"));
    QVERIFY(!env.store()->get(Prefs::dayPlannerPendingOpsJson));
}

void TestOstrelApiPlanner::directSuccessDropsOutdatedEntriesOfItsRun()
{
    ApiTestEnv env;
    env.store()->set(Prefs::dayPlannerPendingOpsJson, QString::fromUtf8(listText({upsert("A"), upsert("B")})));
    env.backend().on("POST", kStop, LoopbackBackend::Reply::json(200, {}));
    env.backend().on("PUT", kActive, LoopbackBackend::Reply::json(200, R"({"ok":true})"));

    // Stop A succeeds directly, which makes the queued upsert of run A outdated.
    TestAsync::run(env.api().stopPlannerRun(stop("A").value("payload").toObject()));
    // The success starts a sync cycle; its replay sends only what is still current.
    QVERIFY(QTest::qWaitFor([]() { return !OstrelApiInternal::isSyncCycleRunning(); }, 10'000));

    const auto upserts = env.backend().requests("PUT", kActive);
    QCOMPARE(upserts.size(), 1);
    // Only B's upsert goes out, and the emptied queue removes the key.
    QCOMPARE(ApiTestEnv::bodyOf(upserts.first()).value("run_id").toString(), QStringLiteral("B"));
    QVERIFY(!env.store()->get(Prefs::dayPlannerPendingOpsJson));
}

void TestOstrelApiPlanner::failedCallsQueueUpToTheCap()
{
    ApiTestEnv env;
    env.backend().on("POST", kStop, LoopbackBackend::Reply::json(500, R"({"detail":"later"})"));
    // A 200 reply holding a list is not a valid answer to the upsert.
    env.backend().on("PUT", kActive, LoopbackBackend::Reply::json(200, "[]"));

    const auto invalid
        = TestAsync::failureOf(env.api().upsertActivePlannerRun(upsert("R").value("payload").toObject()));
    QCOMPARE(ApiErrors::textForm(invalid),
        QStringLiteral("Exception: Failed to sync active planner run (invalid response)"));
    // 55 failing stops against a cap of 50: the first five (blocks 0 to 4) are dropped oldest
    // first, leaving blocks 5 to 54.
    for (int i = 0; i < 55; ++i) {
        const auto failure = TestAsync::failureOf(env.api().stopPlannerRun(stop("R", i).value("payload").toObject()));
        QVERIFY(failure);
        // Only the first failure's text is checked; it joins the call's message, the status and
        // the server's detail.
        if (i == 0)
            QCOMPARE(
                ApiErrors::textForm(failure), QStringLiteral("Exception: Failed to stop planner run (500): later"));
    }

    const QList<QJsonObject> queue = storedQueue(env.store());
    QCOMPARE(queue.size(), 50);
    QCOMPARE(queue.first(), stop("R", 5));
    QCOMPARE(queue.last(), stop("R", 54));
}

void TestOstrelApiPlanner::replayFailuresStayWithoutRequeueing()
{
    ApiTestEnv env;
    env.store()->set(Prefs::dayPlannerPendingOpsJson, QString::fromUtf8(listText({upsert("A")})));
    env.setBaseUrls({LoopbackBackend::refusedBaseUrl()});

    // Two replays against a refused address leave the entry in place without adding it again, so
    // the queue still holds one.
    TestAsync::run(env.api().flushPendingDayPlannerOps({}));
    TestAsync::run(env.api().flushPendingDayPlannerOps({}));

    QCOMPARE(storedQueue(env.store()), QList<QJsonObject>{upsert("A")});
}

void TestOstrelApiPlanner::silentBackendsEndTheReplayAfterOneTimeOutEach()
{
    // Both backends take the connection and never answer: the first entry waits out one time-out on
    // each, and the other entries wait for the next cycle instead of a time-out of their own.
    ApiTestEnv env(2);
    const QList<QJsonObject> entries{upsert("A"), stop("B"), upsert("C"), upsert("D")};
    env.store()->set(Prefs::dayPlannerPendingOpsJson, QString::fromUtf8(listText(entries)));
    for (int i = 0; i < 2; ++i) {
        env.backend(i).on("PUT", kActive, LoopbackBackend::Reply::held());
        env.backend(i).on("POST", kStop, LoopbackBackend::Reply::held());
    }
    auto done = std::make_shared<bool>(false);
    auto replay = replayAndMark(env.api(), done);
    for (int i = 0; i < 2; ++i) {
        QTRY_COMPARE(env.backend(i).heldCount(), 1);
        // Advancing by the request time-out ends the wait on one backend; the replay then tries
        // the next one, and after both it gives up.
        env.clock.advance(apiRequestTimeoutMs);
    }
    QTRY_VERIFY(*done);
    TestAsync::run(std::move(replay));
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(env.backend(i).count("PUT", kActive), 1);
        // Each backend saw one upsert and no stop: the entries after the first were not tried.
        QCOMPARE(env.backend(i).count("POST", kStop), 0);
    }
    // Nothing was delivered, so the queue stays exactly as seeded.
    QCOMPARE(storedQueue(env.store()), entries);
}

void TestOstrelApiPlanner::fetchActiveRun_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("present");
    // Only a 200 reply whose body is a JSON object yields a run. Null, an empty body, a list,
    // non-JSON text or an error status all give none without raising.
    QTest::newRow("object") << 200 << QByteArray(R"({"run_id":"r1","blocks":[]})") << true;
    QTest::newRow("null") << 200 << QByteArray("null") << false;
    QTest::newRow("empty body") << 200 << QByteArray() << false;
    QTest::newRow("a list") << 200 << QByteArray("[]") << false;
    QTest::newRow("not JSON") << 200 << QByteArray("<html>") << false;
    QTest::newRow("error status") << 500 << QByteArray(R"({"run_id":"r1"})") << false;
}

void TestOstrelApiPlanner::fetchActiveRun()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, present);
    ApiTestEnv env;
    env.backend().on("GET", kActive, LoopbackBackend::Reply::json(status, body));

    const std::optional<QJsonObject> run = TestAsync::run(env.api().fetchActivePlannerRun());

    QCOMPARE(run.has_value(), present);
    if (present) QCOMPARE(run->value("run_id").toString(), QStringLiteral("r1"));
    // Every row makes exactly one GET, whatever the outcome.
    QCOMPARE(env.backend().count("GET", kActive), 1);
}

void TestOstrelApiPlanner::templatesComeFromTheLocalStore()
{
    ApiTestEnv env;
    DayPlanTemplate templ;
    templ.templateId = QStringLiteral("t1");
    templ.createdAtMs = 1000;
    templ.updatedAtMs = 2000;
    templ.draft.name = QStringLiteral("Exam day");
    // Templates are saved into the local store before the call.
    TestAsync::run(DayPlannerStore::saveLocalTemplates({templ}));

    const QList<QJsonObject> templates = TestAsync::run(env.api().listPlannerTemplates());

    QCOMPARE(templates, QList<QJsonObject>{templ.toJson()});
    // The list comes back as each template's toJson, with no request to the backend.
    QVERIFY(env.backend().requests().isEmpty());
}

QTEST_GUILESS_MAIN(TestOstrelApiPlanner)
#include "tst_ostrel_api_planner.moc"
