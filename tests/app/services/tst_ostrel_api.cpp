/*
 * Tests the backend client against loopback backends that ApiTestEnv sets up, with the env's test
 * clock driving timeouts and debounce. Requests for the app list go through loadApps, which sends
 * GET /apps with device headers through requestWithReachableBaseUrl, so each test also exercises
 * failover over several base URLs. The tests cover how HTTP errors become messages and when
 * failover happens, base URL ordering, device bootstrap and token retry, lenient decoding, the
 * payload hash and UUID form, and offline queues and sync cycles. They also cover the caps on
 * reply size and list length. Queued work lives in the env's preference store, which some tests
 * read back directly.
 */
#include "support/api_test_env.h"

#include "core/app_preferences.h"
#include "core/json_read.h"
#include "services/stores/offline_queue.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest>

using namespace ostrel;

namespace {

// One attempt at one base URL. decodedListResponse turns an HTTP error or a body that is not a
// list into an AppError whose message starts with the given text.
QCoro::Task<QJsonArray> getApps(OstrelApiInternal api, QString baseUrl)
{
    // sendWithDeviceHeaders bootstraps a device token when needed; see requestsCarryDeviceHeaders.
    const ApiResponse response = co_await api.sendWithDeviceHeaders(baseUrl, "GET", QStringLiteral("/apps"));
    co_return OstrelApiInternal::decodedListResponse(response, QStringLiteral("Failed to load apps"));
}

// GET "/apps" as the catalog sends it, through failover.
QCoro::Task<QJsonArray> loadApps(OstrelApiInternal api)
{
    // Binds the client, leaving the base URL as the one open argument. requestWithReachableBaseUrl
    // fills it for each backend it tries.
    const auto request = Async::bind(getApps, api);
    co_return co_await api.requestWithReachableBaseUrl<QJsonArray>(request);
}

// Rethrows to read an AppError's message. Any other exception becomes a marker string that no
// expected message matches, so the comparison fails visibly.
QString failureMessage(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AppError& e) {
        return e.message();
    } catch (...) {
        return QStringLiteral("<not an AppError>");
    }
}

// Each event gets a new UUID, so two events with the same name and time are still distinct queue
// items.
QJsonObject makeEvent(const QString& name, qint64 atMs)
{
    return {{QStringLiteral("event_id"), OstrelApiInternal::generateUuidV4()}, {QStringLiteral("event_name"), name},
        {QStringLiteral("occurred_at_ms"), atMs}, {QStringLiteral("properties"), QJsonObject()}};
}

// Reads the product-event queue straight from the preferences, apart from the client's own calls.
QList<QJsonObject> storedEvents(PreferenceStore* store)
{
    return OfflineQueue::parse(store->value(Prefs::pendingProductEventsJson));
}

} // namespace

class TestOstrelApi : public QObject {
    Q_OBJECT

private slots:
    void errorStatusesFailWithoutFailover_data();
    void errorStatusesFailWithoutFailover();
    void everyBackendRefused();
    void heldReplyTimesOutAndNextBackendAnswers();
    void baseUrlOrder_data();
    void baseUrlOrder();
    void requestsCarryDeviceHeaders();
    void userHeadersFailBeforeSending();
    void deviceTokenResendHappensOnce();
    void decodedMapIsLenient_data();
    void decodedMapIsLenient();
    void stablePayloadHashIgnoresKeyOrder();
    void uuidHasVersionFourForm();
    void concurrentSyncsRunOneCycle();
    void backendDownKeepsEveryQueue();
    void itemQueuedDuringReplaySurvives();
    void backgroundSyncIsDebounced();
    void queueTypeTrimsAndSettles();
    void replyBodiesAreCapped_data();
    void replyBodiesAreCapped();
    void fortyThousandEntryReplies_data();
    void fortyThousandEntryReplies();
};

// The detail text follows ": " after the status, and a list detail is shown as compact JSON. A
// blank detail or an empty body shows only the status. A 2xx reply that is not a list reports
// "invalid response".
void TestOstrelApi::errorStatusesFailWithoutFailover_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::newRow("500 with text detail")
        << 500 << QByteArray(R"({"detail":"database down"})") << "Failed to load apps (500): database down";
    QTest::newRow("404 empty") << 404 << QByteArray() << "Failed to load apps (404)";
    QTest::newRow("422 list detail") << 422 << QByteArray(R"({"detail":[{"loc":["body"],"msg":"bad"}]})")
                                     << R"(Failed to load apps (422): [{"loc":["body"],"msg":"bad"}])";
    QTest::newRow("blank detail") << 400 << QByteArray(R"({"detail":"  "})") << "Failed to load apps (400)";
    QTest::newRow("2xx not a list") << 200 << QByteArray(R"({"apps":[]})") << "Failed to load apps (invalid response)";
}

void TestOstrelApi::errorStatusesFailWithoutFailover()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    ApiTestEnv env(2);
    env.backend(0).on("GET", "/apps", LoopbackBackend::Reply::json(status, body));
    // The second backend would succeed. The test checks it is never asked, because an HTTP error
    // reply ends the request instead of failing over.
    env.backend(1).on("GET", "/apps", LoopbackBackend::Reply::json(200, "[]"));

    const auto error = TestAsync::failureOf(loadApps(env.api()));
    QVERIFY(error);
    QCOMPARE(failureMessage(error), message);
    // textForm gives the same message with an "Exception: " prefix.
    QCOMPARE(ApiErrors::textForm(error), "Exception: " + message);
    QCOMPARE(env.backend(1).count("GET", "/apps"), 0);
}

void TestOstrelApi::everyBackendRefused()
{
    // Zero loopback backends. Both configured URLs refuse connections, and the final error names
    // the last failure.
    ApiTestEnv env(0);
    env.setBaseUrls({LoopbackBackend::refusedBaseUrl(), LoopbackBackend::refusedBaseUrl()});
    const auto error = TestAsync::failureOf(loadApps(env.api()));
    QVERIFY(error);
    QCOMPARE(failureMessage(error),
        QStringLiteral("Could not connect to backend. Last error: SocketException: Connection refused"));
}

void TestOstrelApi::heldReplyTimesOutAndNextBackendAnswers()
{
    ApiTestEnv env(2);
    // The first backend never answers.
    env.backend(0).on("GET", "/apps", LoopbackBackend::Reply::held());
    env.backend(1).on("GET", "/apps", LoopbackBackend::Reply::json(200, R"([{"id":"a"}])"));

    auto pending = loadApps(env.api());
    QTRY_COMPARE(env.backend(0).heldCount(), 1);
    // The timeout runs on the app clock. After 3,999 ms the second backend has not been asked; the
    // extra 1 ms reaches 4,000 and fails over.
    env.clock.advance(3'999);
    QCOMPARE(env.backend(1).count("GET", "/apps"), 0);
    env.clock.advance(1);
    const QJsonArray apps = TestAsync::run(std::move(pending));
    QCOMPARE(apps.size(), 1);
    // The backend that answered is recorded as the last success.
    QCOMPARE(ApiBaseUrlResolver::lastSuccessfulBaseUrl(), env.backend(1).baseUrl());
    // The backend that answered is tried first from now on.
    QCOMPARE(ApiBaseUrlResolver::orderedBaseUrls(env.api().baseUrls()).first(), env.backend(1).baseUrl());
}

void TestOstrelApi::baseUrlOrder_data()
{
    QTest::addColumn<QStringList>("configured");
    QTest::addColumn<QString>("lastSuccess");
    QTest::addColumn<QString>("preferred");
    QTest::addColumn<QStringList>("expected");
    // A preferred URL is trimmed. When it matches a configured one, it is not listed twice.
    QTest::newRow("preferred with blanks equals first") << QStringList{"http://a", "http://b"} << ""
                                                        << "  http://a " << QStringList{"http://a", "http://b"};
    QTest::newRow("last success first") << QStringList{"http://a", "http://b"} << "http://b"
                                        << "" << QStringList{"http://b", "http://a"};
    // The order is preferred URL, then last success, then the remaining configured URLs.
    QTest::newRow("preferred before last success") << QStringList{"http://a", "http://b"} << "http://b"
                                                   << "http://c" << QStringList{"http://c", "http://b", "http://a"};
    // Blank configured entries are dropped. Rows with an empty last success expect plain
    // configured order.
    QTest::newRow("blank configured skipped") << QStringList{" ", "http://a"} << ""
                                              << "" << QStringList{"http://a"};
}

void TestOstrelApi::baseUrlOrder()
{
    QFETCH(QStringList, configured);
    QFETCH(QString, lastSuccess);
    QFETCH(QString, preferred);
    QFETCH(QStringList, expected);
    // The last success is kept process-wide, so it is reset before and after each row to keep rows
    // apart.
    OstrelApi::resetForTests();
    ApiBaseUrlResolver::recordSuccess(lastSuccess);
    QCOMPARE(ApiBaseUrlResolver::orderedBaseUrls(configured, preferred), expected);
    OstrelApi::resetForTests();
}

void TestOstrelApi::requestsCarryDeviceHeaders()
{
    ApiTestEnv env;
    // The first request first triggers a device bootstrap POST. The token it returns is sent as a
    // Bearer header on the GET.
    env.backend().on("GET", "/apps", LoopbackBackend::Reply::json(200, "[]"));
    TestAsync::run(loadApps(env.api()));
    const auto boot = env.backend().requests("POST", "/auth/device/bootstrap");
    QCOMPARE(boot.size(), 1);
    QCOMPARE(boot[0].header("X-Device-Platform"), QByteArray("windows"));
    QVERIFY(!boot[0].header("X-Device-Id").isEmpty());
    const auto get = env.backend().requests("GET", "/apps");
    QCOMPARE(get.size(), 1);
    QCOMPARE(get[0].header("Authorization"), QByteArray("Bearer token-1"));
    QCOMPARE(get[0].header("X-Device-Platform"), QByteArray("windows"));
    // A GET without a body carries neither Content-Type nor an idempotency key.
    QVERIFY(!get[0].hasHeader("Content-Type"));
    QVERIFY(!get[0].hasHeader("X-Idempotency-Key"));
}

void TestOstrelApi::userHeadersFailBeforeSending()
{
    ApiTestEnv env;
    const OstrelApiInternal api = env.api();
    // User-authenticated requests fail on this platform before anything is sent, with an error
    // that names the unsupported platform.
    const auto error = TestAsync::failureOf(
        api.sendWithUserHeaders(env.backend().baseUrl(), "GET", QStringLiteral("/connected-access/children")));
    QVERIFY(error);
    QVERIFY(ApiErrors::textForm(error).contains(QStringLiteral("firebase_auth_unsupported_platform")));
    QCOMPARE(env.backend().count("GET", "/connected-access/children"), 0);
    // The signed-in-user check fails with its own exception type.
    QVERIFY(TestAsync::failsWith<SignInUnavailableException>(requireSignedInUser()));
}

void TestOstrelApi::deviceTokenResendHappensOnce()
{
    ApiTestEnv env;
    // Every claim is refused with 401. After the first refusal a new token is fetched and the
    // claim is sent once more. The second 401 goes back to the caller rather than causing another
    // retry.
    env.backend().on("POST", "/pairing/claim", LoopbackBackend::Reply::json(401, R"({"detail":"second"})"));
    const OstrelApiInternal api = env.api();
    const ApiResponse response
        = TestAsync::run(api.postWithDeviceTokenRetry(env.backend().baseUrl(), QStringLiteral("/pairing/claim")));
    QCOMPARE(response.status, 401);
    const auto sends = env.backend().requests("POST", "/pairing/claim");
    QCOMPARE(sends.size(), 2);
    QCOMPARE(sends[0].header("Authorization"), QByteArray("Bearer token-1"));
    QCOMPARE(sends[1].header("Authorization"), QByteArray("Bearer token-2"));
}

void TestOstrelApi::decodedMapIsLenient_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("isMap");
    // Only a JSON object gives a map. Arrays, non-JSON text and an empty body give no value, not
    // an exception.
    QTest::newRow("array") << "[1,2]" << false;
    QTest::newRow("not json") << "<html>" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("object") << R"({"a":1})" << true;
}

void TestOstrelApi::decodedMapIsLenient()
{
    QFETCH(QString, body);
    QFETCH(bool, isMap);
    QCOMPARE(OstrelApiInternal::decodedMap(body).has_value(), isMap);
}

void TestOstrelApi::stablePayloadHashIgnoresKeyOrder()
{
    // Key order in objects does not change the hash at any depth, but the order of array elements
    // does.
    const auto parse = [](const char* text) { return QJsonDocument::fromJson(text).object(); };
    const QJsonObject one = parse(R"({"b":1,"a":[{"d":2,"c":3}]})");
    const QJsonObject two = parse(R"({"a":[{"c":3,"d":2}],"b":1})");
    const QJsonObject reordered = parse(R"({"b":1,"a":[{"d":2,"c":3},{}]})");
    const QJsonObject reorderedBack = parse(R"({"b":1,"a":[{},{"d":2,"c":3}]})");
    QCOMPARE(OstrelApiInternal::stablePayloadHash(one), OstrelApiInternal::stablePayloadHash(two));
    QVERIFY(OstrelApiInternal::stablePayloadHash(reordered) != OstrelApiInternal::stablePayloadHash(reorderedBack));
    // The hash is 64 hex characters.
    QCOMPARE(OstrelApiInternal::stablePayloadHash(one).size(), 64);
    QCOMPARE(OstrelApiInternal::stablePayloadHash(QJsonObject()),
        QStringLiteral("44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a")); // SHA-256 of "{}"
}

void TestOstrelApi::uuidHasVersionFourForm()
{
    // Version nibble 4 and variant nibble 8, 9, a or b, in lower-case hex.
    const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = OstrelApiInternal::generateUuidV4();
        QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
        seen.insert(id);
    }
    // 200 calls give 200 distinct ids.
    QCOMPARE(seen.size(), 200);
}

void TestOstrelApi::concurrentSyncsRunOneCycle()
{
    ApiTestEnv env;
    TestAsync::run(
        OstrelApiInternal::queuePendingProductEvent(makeEvent(QStringLiteral("app_opened"), env.clock.nowMs())));
    // Only the first product-event POST is held; the /apps/state reply stays open for every call.
    env.backend().enqueue("POST", "/metrics/product_events", LoopbackBackend::Reply::held());
    env.backend().on(
        "GET", "/apps/state", LoopbackBackend::Reply::json(200, R"({"favourite_ids":[],"hidden_ids":[]})"));
    const OstrelApiInternal api = env.api();

    // The first cycle is held at its product-event POST. The later calls arrive while it runs and
    // join it instead of starting their own cycles.
    auto first = api.syncPendingOfflineWork(false);
    QTRY_COMPARE(env.backend().heldCount(), 1);
    auto second = api.syncPendingOfflineWork(true);
    auto third = api.syncPendingOfflineWork(true);
    env.backend().release();
    TestAsync::run(std::move(first));
    TestAsync::run(std::move(second));
    TestAsync::run(std::move(third));

    // One POST in all, so the queued event was sent once for the three calls.
    QCOMPARE(env.backend().count("POST", "/metrics/product_events"), 1);
    // The joiners asked for hydration: only the application state is hydrated, once.
    QCOMPARE(env.backend().count("GET", "/apps/state"), 1);
    // UI preferences are not fetched by this cycle.
    QCOMPARE(env.backend().count("GET", "/apps/ui-preferences"), 0);
}

void TestOstrelApi::backendDownKeepsEveryQueue()
{
    ApiTestEnv env(0);
    env.setBaseUrls({LoopbackBackend::refusedBaseUrl()});
    PreferenceStore* store = env.store();
    // One of each kind of queued work is set up: a product event, an installed-apps upload, an
    // app-state change from toggling a favourite, and a UI-preferences change.
    TestAsync::run(
        OstrelApiInternal::queuePendingProductEvent(makeEvent(QStringLiteral("app_opened"), env.clock.nowMs())));
    store->set(Prefs::pendingInstalledAppsSyncJson,
        QStringLiteral(R"({"apps":[{"package_name":"win.a","display_name":"A"}],"queued_at_ms":1})"));
    const OstrelApiInternal api = env.api();
    TestAsync::run(api.toggleFavourite(QStringLiteral("win.a")));
    store->set(Prefs::themeMode, QStringLiteral("light"));
    api.queueUiPreferencesSyncFromLocal();
    env.settle();

    // The backend refuses connections, so every step of the cycle fails.
    auto cycle = api.syncPendingOfflineWork(true);
    // The installed-apps upload waits between its attempts on the app clock.
    for (int i = 0; i < 500 && OstrelApiInternal::isSyncCycleRunning(); ++i) {
        // Short real waits let queued events run. Each step then moves the app clock a second, and
        // the 500-step bound stops the loop from hanging if the cycle never ends.
        QTest::qWait(2);
        env.clock.advance(1'000);
    }
    QVERIFY(!OstrelApiInternal::isSyncCycleRunning());
    TestAsync::run(std::move(cycle));

    // After the failed cycle every queue and dirty flag is still set, with its content intact.
    QCOMPARE(storedEvents(store).size(), 1);
    QVERIFY(store->value(Prefs::pendingInstalledAppsSyncJson).contains(QStringLiteral("win.a")));
    QVERIFY(store->value(Prefs::appStateDirty));
    QVERIFY(store->value(Prefs::pendingAppStateJson).contains(QStringLiteral("win.a")));
    QVERIFY(store->value(Prefs::uiPreferencesDirty));
    QVERIFY(store->value(Prefs::pendingUiPreferencesJson).contains(QStringLiteral("light")));
}

void TestOstrelApi::itemQueuedDuringReplaySurvives()
{
    ApiTestEnv env;
    PreferenceStore* store = env.store();
    const qint64 now = env.clock.nowMs();
    TestAsync::run(OstrelApiInternal::queuePendingProductEvent(makeEvent(QStringLiteral("one"), now)));
    TestAsync::run(OstrelApiInternal::queuePendingProductEvent(makeEvent(QStringLiteral("two"), now)));
    // The first POST of the replay is held, then later POSTs get 200.
    env.backend().enqueue("POST", "/metrics/product_events", LoopbackBackend::Reply::held());
    env.backend().on("POST", "/metrics/product_events", LoopbackBackend::Reply::json(200, "{}"));

    const OstrelApiInternal api = env.api();
    auto flush = api.flushPendingProductEvents(QString());
    QTRY_COMPARE(env.backend().heldCount(), 1);
    // "three" is queued while the replay of "one" and "two" is held.
    TestAsync::run(OstrelApiInternal::queuePendingProductEvent(makeEvent(QStringLiteral("three"), now + 1)));
    env.backend().release();
    TestAsync::run(std::move(flush));

    const auto left = storedEvents(store);
    QCOMPARE(left.size(), 1);
    QCOMPARE(left[0].value("event_name").toString(), QStringLiteral("three"));
    // Two POSTs are made, and only "three", which arrived during the replay, is left in the queue.
    QCOMPARE(env.backend().count("POST", "/metrics/product_events"), 2);
}

void TestOstrelApi::backgroundSyncIsDebounced()
{
    ApiTestEnv env;
    TestAsync::run(
        OstrelApiInternal::queuePendingProductEvent(makeEvent(QStringLiteral("app_opened"), env.clock.nowMs())));
    const OstrelApiInternal api = env.api();
    // Two background requests 500 ms apart.
    api.syncPendingOfflineWorkInBackground(false);
    env.clock.advance(500);
    api.syncPendingOfflineWorkInBackground(false);
    env.clock.advance(899);
    env.settle();
    // Nothing is posted 1,399 ms after the first request.
    QCOMPARE(env.backend().count("POST", "/metrics/product_events"), 0);
    env.clock.advance(1);
    // One POST follows at 1,400 ms, covering both requests.
    QTRY_COMPARE(env.backend().count("POST", "/metrics/product_events"), 1);
    QTRY_VERIFY(!OstrelApiInternal::isSyncCycleRunning());
    env.clock.advance(5'000);
    env.settle();
    // No further POST comes from the earlier requests 5 s later.
    QCOMPARE(env.backend().count("POST", "/metrics/product_events"), 1);
}

void TestOstrelApi::queueTypeTrimsAndSettles()
{
    ApiTestEnv env;
    PreferenceStore* store = env.store();
    // Capacity 3: appending past it drops the oldest, so 0–4 leave [2, 3, 4].
    const OfflineQueue queue(Prefs::pendingProductEventsJson, 3);
    for (int i = 0; i < 5; ++i) TestAsync::run(queue.append(QJsonObject{{"n", i}}));
    QList<QJsonObject> items = TestAsync::run(queue.items());
    QCOMPARE(items.size(), 3);
    QCOMPARE(items.first().value("n").toInt(), 2);

    // A replay of [2, 3, 4] finished 3 and updated 4; meanwhile 5 arrived and pushed 2 out.
    TestAsync::run(queue.append(QJsonObject{{"n", 5}}));
    // The queue is now [3, 4, 5]. settle removes 3 and swaps 4 for 30, while 2 is already gone and
    // 5, unknown to the replay, stays: [30, 5].
    TestAsync::run(queue.settle({items[1]}, {{items[2], QJsonObject{{"n", 30}}}}));
    items = TestAsync::run(queue.items());
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].value("n").toInt(), 30);
    QCOMPARE(items[1].value("n").toInt(), 5);

    TestAsync::run(queue.settle(items));
    // Settling every item removes the key entirely rather than leaving an empty list.
    QVERIFY(!store->contains(Prefs::pendingProductEventsJson.key()));

    // Equal items: each finished entry takes the first stored occurrence left; each update swaps the
    // first occurrence of its item as the list stands after the updates before it.
    const auto n = [](int value) { return QJsonObject{{"n", value}}; };
    // Starting from [1, 2, 1, 2, 1], removing two 1s gives [2, 2, 1]. The updates then give [20,
    // 2, 1], [20, 21, 1] and [22, 21, 1], and 9 matches nothing.
    TestAsync::run(queue.replace({n(1), n(2), n(1), n(2), n(1)}));
    TestAsync::run(queue.settle({n(1), n(1)}, {{n(2), n(20)}, {n(2), n(21)}, {n(20), n(22)}, {n(9), n(90)}}));
    QList<int> left;
    for (const QJsonObject& item : TestAsync::run(queue.items())) left << item.value("n").toInt();
    QCOMPARE(left, (QList<int>{22, 21, 1}));

    // Text that does not parse reads as an empty queue.
    store->set(Prefs::pendingProductEventsJson, QStringLiteral("not json"));
    QVERIFY(TestAsync::run(queue.items()).isEmpty());
}

void TestOstrelApi::replyBodiesAreCapped_data()
{
    QTest::addColumn<int>("padding");
    QTest::addColumn<bool>("accepted");
    // A 3 MB body is accepted and a 5 MB one rejected, so the limit lies between them.
    QTest::newRow("three megabytes") << 3 * 1024 * 1024 << true;
    QTest::newRow("five megabytes") << 5 * 1024 * 1024 << false;
}

void TestOstrelApi::replyBodiesAreCapped()
{
    QFETCH(int, padding);
    QFETCH(bool, accepted);
    ApiTestEnv env(2);
    // Valid JSON however long: only the size decides. Random text, so that a compressed transfer stays large.
    QByteArray noise(padding / 2, Qt::Uninitialized);
    // A fixed seed keeps the body the same on every run. Hex encoding doubles the padding/2 random
    // bytes to padding characters inside a JSON string.
    QRandomGenerator generator(7);
    for (char& c : noise) c = static_cast<char>(generator.bounded(256));
    env.backend(0).on("GET", "/apps", LoopbackBackend::Reply::json(200, "[\"" + noise.toHex() + "\"]"));
    env.backend(1).on("GET", "/apps", LoopbackBackend::Reply::json(200, "[]"));
    const auto error = TestAsync::failureOf(loadApps(env.api()));
    if (accepted) {
        QVERIFY(!error);
        return;
    }
    // The failure names the size limit.
    QVERIFY(error);
    QVERIFY2(failureMessage(error).contains(QStringLiteral("reply body over")), qPrintable(failureMessage(error)));
    // A bad reply, not an unreachable backend: the next one is not asked.
    QCOMPARE(env.backend(1).count("GET", "/apps"), 0);
}

void TestOstrelApi::fortyThousandEntryReplies_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("reply");
    // 40,000 ids and app rows, all distinct, in increasing order.
    QJsonArray ids;
    QJsonArray rows;
    for (int i = 0; i < 40'000; ++i) {
        const QString id = QStringLiteral("app-%1").arg(i);
        ids.append(id);
        rows.append(QJsonObject{{"id", id}, {"package_name", id}, {"display_name", QStringLiteral("App %1").arg(i)}});
    }
    // The same id list is sent as favourites and as hidden.
    QTest::newRow("hidden ids")
        << "/apps/state"
        << QJsonDocument(QJsonObject{{"favourite_ids", ids}, {"hidden_ids", ids}}).toJson(QJsonDocument::Compact);
    QTest::newRow("apps listing") << "/apps" << QJsonDocument(rows).toJson(QJsonDocument::Compact);
}

void TestOstrelApi::fortyThousandEntryReplies()
{
    // What such a reply costs is a figure of bench_untrusted_replies; here, what is kept of it.
    QFETCH(QString, path);
    // The reply is a large JSON body for the chosen path.
    QFETCH(QByteArray, reply);
    ApiTestEnv env;
    env.backend().on("GET", path, LoopbackBackend::Reply::json(200, reply));
    const OstrelApiInternal api = env.api();
    if (path == QLatin1String("/apps")) {
        // No Start menu here: the backend's listing stands in, bounded, in the order it came.
        const QList<InstalledAppRow> rows = TestAsync::run(api.apps(false));
        // The listing keeps its first 2,000 rows in reply order, and the cache holds the same
        // bounded list.
        QCOMPARE(rows.size(), 2'000);
        QCOMPARE(rows.first().value("id").toString(), QStringLiteral("app-0"));
        QCOMPARE(rows.last().value("id").toString(), QStringLiteral("app-1999"));
        QCOMPARE(OstrelApiInternal::cachedApps().size(), 2'000);
    } else {
        TestAsync::run(api.hydrateAppStateFromBackendIfClean());
        const QStringList hidden = OstrelApi::hiddenIds();
        // Hidden ids are held to the first 2,000, in reply order.
        QCOMPARE(hidden.size(), 2'000);
        QCOMPARE(hidden.first(), QStringLiteral("app-0"));
        QCOMPARE(hidden.last(), QStringLiteral("app-1999"));
        // The stored hidden ids equal the list in memory.
        QCOMPARE(env.store()->value(Prefs::hiddenAppIds), hidden);
        // Every favourite is also hidden, so none is left.
        QVERIFY(OstrelApi::favouriteIds().isEmpty());
    }
}

// Runs the declared slots without a GUI application. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestOstrelApi)
#include "tst_ostrel_api.moc"
