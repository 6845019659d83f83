/*
 * Tests the connected-access, notification and device-link calls of the API against a loopback
 * backend: the method, path, headers and body each one sends, how its failure texts read, and how
 * child and device ids become path segments. Device-header operations run by name through
 * callDeviceOperation, and the six user-header operations run by index through callUserOperation;
 * on this platform the user-header ones fail before sending. Managed policy and child runtime
 * reports are tested through whole sync cycles. The test clock moves between cycles, across the
 * five-minute report interval.
 */
#include "support/api_test_env.h"

#include "core/app_preferences.h"

#include <QtTest>

using namespace ostrel;

namespace {

const QString kPolicy = QStringLiteral("/connected-access/managed-policy");
const QString kRuntime = QStringLiteral("/connected-access/child-runtime");
const QString kBootstrap = QStringLiteral("/auth/device/bootstrap");
// A managed reply naming child c1. A cycle that receives it stores the managed state and may send
// a runtime report.
const QByteArray kManagedReply
    = R"({"managed":true,"child_id":"c1","child_name":"Kid","global_policy":{},"app_rules":[],"updated_at_ms":5})";

// Adapts a call with no reply to the QJsonObject signature so the table treats every operation
// alike. The object it yields is always empty.
QCoro::Task<QJsonObject> emptyAfter(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return QJsonObject{};
}

// One device-header operation by name, its reply as an object ({} for those that give none).
QCoro::Task<QJsonObject> callDeviceOperation(const OstrelApi& api, const QString& name)
{
    // The name is passed padded with spaces, and the expected body holds "Kid", so it is trimmed.
    // In the next row an all-space name is left out of the body entirely.
    if (name == QLatin1String("enroll"))
        return api.enrollConnectedAccessChild(QStringLiteral(" Kid "), QStringLiteral("C-1"));
    if (name == QLatin1String("enroll, blank name"))
        return api.enrollConnectedAccessChild(QStringLiteral("  "), QStringLiteral("C-1"));
    if (name == QLatin1String("managed policy")) return api.connectedAccessManagedPolicy();
    if (name == QLatin1String("child runtime"))
        return emptyAfter(api.updateConnectedAccessChildRuntime(QJsonObject{{"extensions_today", 2}}));
    if (name == QLatin1String("preferences")) return api.updateNotificationPreferences(QJsonObject{{"tone", "direct"}});
    if (name == QLatin1String("profile")) return api.notificationPersonalizationProfile();
    if (name == QLatin1String("profile update"))
        return api.updateNotificationPersonalizationProfile(QJsonObject{{"age_band", "18_24"}});
    if (name == QLatin1String("event"))
        return emptyAfter(api.recordNotificationEvent(QJsonObject{{"action", "opened"}, {"category", "streak"}}));
    if (name == QLatin1String("devices")) return api.linkedAccountDevices();
    // The token is passed padded, and the expected body holds "tok-1", so it is trimmed before
    // sending.
    if (name == QLatin1String("redeem")) return api.redeemUserDeviceLinkToken(QStringLiteral(" tok-1 "));
    // Any name not matched above, including "pairing", creates a pairing request.
    return api.createUserDevicePairingRequest();
}

// Indexes 0 to 4 pick one operation each, and 5 or above unlinks a device. The ids passed are
// well-formed, so any failure comes from the missing user authorization and not from id checks.
QCoro::Task<QJsonObject> callUserOperation(const OstrelApi& api, int which)
{
    switch (which) {
    case 0:
        return api.connectedAccessChildren();
    case 1:
        return api.createConnectedAccessEnrollmentCode();
    case 2:
        return api.connectedAccessChildDetail(QStringLiteral("c 1"));
    case 3:
        return api.updateConnectedAccessChildPolicy(QStringLiteral("c 1"), QJsonObject{{"daily_limit_minutes", 60}});
    case 4:
        return api.notificationControllerAlerts();
    default:
        return api.unlinkAccountDevice(QStringLiteral("a b"));
    }
}

// The managed-policy step runs inside a sync cycle, as the program runs it (a success outside a cycle
// would start one of its own beside the test).
void runCycle(ApiTestEnv& env)
{
    TestAsync::run(env.api().syncPendingOfflineWork());
}

} // namespace

class TestOstrelApiConnected : public QObject {
    Q_OBJECT

private slots:
    void deviceOperations_data();
    void deviceOperations();
    void redeemStampsOnlyALink();
    void userOperationsFailBeforeTheirRequest();
    void unlinkNeedsAnId();
    void childIdsArePathSegments_data();
    void childIdsArePathSegments();
    void idsThatAreNoSegmentFailBeforeSending_data();
    void idsThatAreNoSegmentFailBeforeSending();
    void pairingResendsOnceAfter401_data();
    void pairingResendsOnceAfter401();
    void unmanagedReplyClearsPolicyAndSendsNoReport();
    void runtimeReportEveryFiveMinutes();
    void failedReportIsRetriedNextCycle();
};

void TestOstrelApiConnected::deviceOperations_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("body"); // the JSON body sent; empty: no body
    QTest::addColumn<QString>("errorText");

    // Each row gives the request the operation must send and the text its failures begin with. The
    // test builds both failure forms from that text.
    QTest::newRow("enroll") << "enroll" << QByteArray("POST") << "/connected-access/children/enroll"
                            << QJsonObject{{"code", "C-1"}, {"child_name", "Kid"}} << "Failed to enroll child device";
    // With a blank name the body holds only the code.
    QTest::newRow("enroll, blank name") << "enroll, blank name" << QByteArray("POST")
                                        << "/connected-access/children/enroll" << QJsonObject{{"code", "C-1"}}
                                        << "Failed to enroll child device";
    QTest::newRow("managed policy") << "managed policy" << QByteArray("GET") << kPolicy << QJsonObject{}
                                    << "Failed to load managed policy";
    QTest::newRow("child runtime") << "child runtime" << QByteArray("PUT") << kRuntime
                                   << QJsonObject{{"extensions_today", 2}} << "Failed to sync child runtime";
    QTest::newRow("preferences") << "preferences" << QByteArray("PUT") << "/notifications/preferences"
                                 << QJsonObject{{"tone", "direct"}} << "Failed to save notification preferences";
    QTest::newRow("profile") << "profile" << QByteArray("GET") << "/notifications/personalization-profile"
                             << QJsonObject{} << "Failed to load notification personalization profile";
    QTest::newRow("profile update") << "profile update" << QByteArray("PUT") << "/notifications/personalization-profile"
                                    << QJsonObject{{"age_band", "18_24"}}
                                    << "Failed to save notification personalization profile";
    QTest::newRow("event") << "event" << QByteArray("POST") << "/notifications/events"
                           << QJsonObject{{"action", "opened"}, {"category", "streak"}}
                           << "Failed to record notification event";
    QTest::newRow("devices") << "devices" << QByteArray("GET") << "/auth/user/devices" << QJsonObject{}
                             << "Failed to fetch linked devices";
    QTest::newRow("redeem") << "redeem" << QByteArray("POST") << "/auth/user/device-link/redeem"
                            << QJsonObject{{"link_token", "tok-1"}} << "Failed to link device";
    QTest::newRow("pairing") << "pairing" << QByteArray("POST") << "/auth/user/device-pairing-request" << QJsonObject{}
                             << "Failed to create pairing QR";
}

void TestOstrelApiConnected::deviceOperations()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QJsonObject, body);
    QFETCH(QString, errorText);
    ApiTestEnv env;
    // The standing route answers 200 with {"ok":true}. The replies enqueued later are used first,
    // one per request, which is how the second and third calls fail.
    env.backend().on(method, path, LoopbackBackend::Reply::json(200, R"({"ok":true})"));

    const QJsonObject reply = TestAsync::run(callDeviceOperation(env.api(), name));
    // The success starts a background sync cycle, which reads the managed policy as well.
    QVERIFY(QTest::qWaitFor([]() { return !OstrelApiInternal::isSyncCycleRunning(); }, 10'000));
    // The cycle can call the same route, as it does for the managed-policy row. Requests beyond
    // the test's own first call are counted here and added to the expected total.
    const qsizetype byCycle = env.backend().count(method, path) - 1;
    // First a 500 with a detail, then a 200 whose body is a JSON array. The array must fail as an
    // invalid response.
    env.backend().enqueue(method, path, LoopbackBackend::Reply::json(500, R"({"detail":"nope"})"));
    env.backend().enqueue(method, path, LoopbackBackend::Reply::json(200, R"(["not an object"])"));
    const auto failed = TestAsync::failureOf(callDeviceOperation(env.api(), name));
    const auto invalid = TestAsync::failureOf(callDeviceOperation(env.api(), name));

    const auto requests = env.backend().requests(method, path);
    // 3 + byCycle counts the first successful call, the two failing ones, and whatever the cycle
    // sent.
    QCOMPARE(requests.size(), 3 + byCycle);
    const LoopbackBackend::Request& first = requests.first();
    // The first request is the test's own, sent before any cycle. Device operations carry the
    // device bearer token and platform header, and never the user authorization header.
    QVERIFY(first.header("Authorization").startsWith("Bearer token-"));
    QCOMPARE(first.header("X-Device-Platform"), QByteArray("windows"));
    QVERIFY(!first.hasHeader("X-User-Authorization"));
    if (body.isEmpty()) {
        QVERIFY(first.body.isEmpty());
    } else {
        QCOMPARE(ApiTestEnv::bodyOf(first), body);
        QVERIFY(first.header("Content-Type").startsWith("application/json"));
    }
    // Operations wrapped by emptyAfter return {}, so only real replies are compared.
    if (!reply.isEmpty()) QCOMPARE(reply, (QJsonObject{{"ok", true}}));
    // A status failure reads "Exception: <text> (<status>): <detail>", for example "Exception:
    // Failed to link device (500): nope". An unreadable body reads "(invalid response)" with no
    // status.
    QCOMPARE(ApiErrors::textForm(failed), QStringLiteral("Exception: ") + errorText + QStringLiteral(" (500): nope"));
    QCOMPARE(ApiErrors::textForm(invalid),
        QStringLiteral("Exception: ") + errorText + QStringLiteral(" (invalid response)"));
}

void TestOstrelApiConnected::redeemStampsOnlyALink()
{
    ApiTestEnv env;
    const QString path = QStringLiteral("/auth/user/device-link/redeem");
    // The first redeem gets 409 and the second 200. Only the successful one may stamp
    // userLinkedAtMs.
    env.backend().enqueue("POST", path, LoopbackBackend::Reply::json(409, R"({"detail":"used"})"));
    env.backend().enqueue("POST", path, LoopbackBackend::Reply::json(200, R"({"linked":true})"));

    QVERIFY(TestAsync::failureOf(env.api().redeemUserDeviceLinkToken("t")));
    QVERIFY(!env.store()->get(Prefs::userLinkedAtMs));
    // Moving the clock 5 s makes the stamp distinguishable from the time of the failed call.
    env.clock.advance(5000);
    TestAsync::run(env.api().redeemUserDeviceLinkToken("t"));
    QCOMPARE(env.store()->value(Prefs::userLinkedAtMs), env.clock.nowMs());
}

void TestOstrelApiConnected::userOperationsFailBeforeTheirRequest()
{
    ApiTestEnv env;
    // Indexes 0 to 5 reach all six user operations once each, and every one must fail with
    // firebase_auth_unsupported_platform.
    for (int which = 0; which <= 5; ++which) {
        const auto failure = TestAsync::failureOf(callUserOperation(env.api(), which));
        QVERIFY2(ApiErrors::textForm(failure).contains(QStringLiteral("firebase_auth_unsupported_platform")),
            qPrintable(ApiErrors::textForm(failure)));
    }
    // Only the device token may have been fetched; none of the operations' own requests went out.
    const auto requests = env.backend().requests();
    // An empty log also passes. Only device bootstrap requests are allowed.
    for (const auto& request : requests) QCOMPARE(request.path, kBootstrap);
}

void TestOstrelApiConnected::unlinkNeedsAnId()
{
    ApiTestEnv env;
    // An all-space id counts as missing. The log must stay empty, so not even the bootstrap is
    // sent.
    const auto failure = TestAsync::failureOf(env.api().unlinkAccountDevice(QStringLiteral("  ")));
    QVERIFY2(ApiErrors::textForm(failure).contains(QStringLiteral("deviceId is required")),
        qPrintable(ApiErrors::textForm(failure)));
    QVERIFY(env.backend().requests().isEmpty());
}

void TestOstrelApiConnected::childIdsArePathSegments_data()
{
    QTest::addColumn<QString>("childId");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("path");
    // The id is percent-encoded as one segment, and the suffix is appended after it without
    // encoding.
    QTest::newRow("plain") << "c1"
                           << ""
                           << "/connected-access/children/c1";
    QTest::newRow("blank") << "a b"
                           << "/policy"
                           << "/connected-access/children/a%20b/policy";
    // "/" becomes %2F, so "../x/y" stays a single segment under children. Its dots stay literal
    // because they are not the whole segment.
    QTest::newRow("slash and dots stay inside") << "../x/y"
                                                << "/policy"
                                                << "/connected-access/children/..%2Fx%2Fy/policy";
    // "?", "=" and "#" are encoded, so the id cannot start a query or fragment.
    QTest::newRow("query and fragment") << "c?q=1#f"
                                        << ""
                                        << "/connected-access/children/c%3Fq%3D1%23f";
    // Non-ASCII characters are encoded as their UTF-8 bytes.
    QTest::newRow("non-ASCII") << QString::fromUtf8("ü") << ""
                               << "/connected-access/children/%C3%BC";
}

void TestOstrelApiConnected::childIdsArePathSegments()
{
    QFETCH(QString, childId);
    QFETCH(QString, suffix);
    QFETCH(QString, path);
    // Path building is checked directly, with no request sent.
    QCOMPARE(OstrelApiInternal::connectedAccessChildPath(childId, suffix), path);
}

void TestOstrelApiConnected::idsThatAreNoSegmentFailBeforeSending_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("id");
    // A dot segment is resolved away by the URL: "children/.." would address the children list itself.
    for (const QString op : {"child detail", "child policy", "unlink device"}) {
        QTest::addRow("%s, two dots", qPrintable(op)) << op << "..";
        QTest::addRow("%s, one dot", qPrintable(op)) << op << ".";
    }
    // Only child detail is tried with an empty id.
    QTest::addRow("child detail, empty") << "child detail"
                                         << "";
}

void TestOstrelApiConnected::idsThatAreNoSegmentFailBeforeSending()
{
    QFETCH(QString, operation);
    QFETCH(QString, id);
    ApiTestEnv env;
    const OstrelApiInternal api = env.api();
    std::exception_ptr failure;
    // Both child operations report childId, while unlink reports deviceId.
    QString argument = QStringLiteral("childId");
    if (operation == QLatin1String("child detail")) {
        failure = TestAsync::failureOf(api.connectedAccessChildDetail(id));
    } else if (operation == QLatin1String("child policy")) {
        failure = TestAsync::failureOf(api.updateConnectedAccessChildPolicy(id, QJsonObject{}));
    } else {
        failure = TestAsync::failureOf(api.unlinkAccountDevice(id));
        argument = QStringLiteral("deviceId");
    }
    QVERIFY(failure);
    // The failure text holds "Invalid argument(s): " followed by the argument name.
    QVERIFY2(ApiErrors::textForm(failure).contains(QStringLiteral("Invalid argument(s): ") + argument),
        qPrintable(ApiErrors::textForm(failure)));
    // The id is rejected before any request, including the bootstrap.
    QVERIFY(env.backend().requests().isEmpty());
}

void TestOstrelApiConnected::pairingResendsOnceAfter401_data()
{
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("error"); // empty: succeeds with the last reply
    QTest::newRow("401 then 200") << QList<int>{401, 200} << 2 << QString();
    // A second 401 ends the call. The 200 enqueued third is never requested, and the error carries
    // the second 401's detail.
    QTest::newRow("401 twice") << QList<int>{401, 401, 200} << 2
                               << QStringLiteral("Exception: Failed to check pairing QR (401): expired");
    QTest::newRow("200 at once") << QList<int>{200} << 1 << QString();
}

void TestOstrelApiConnected::pairingResendsOnceAfter401()
{
    QFETCH(QList<int>, statuses);
    QFETCH(int, requests);
    QFETCH(QString, error);
    ApiTestEnv env;
    const QString path = QStringLiteral("/auth/user/device-pairing-request/status");
    // Statuses are enqueued in order. 200 replies carry an approved status and all others an
    // "expired" detail.
    for (int status : statuses)
        env.backend().enqueue("POST", path,
            LoopbackBackend::Reply::json(
                status, status == 200 ? R"({"status":"approved"})" : R"({"detail":"expired"})"));

    std::exception_ptr failure;
    QJsonObject reply;
    try {
        // The pairing token is passed padded, and the body check shows it trimmed.
        reply = TestAsync::run(env.api().userDevicePairingRequestStatus(QStringLiteral(" pt-1 ")));
    } catch (...) {
        failure = std::current_exception();
    }

    const auto sent = env.backend().requests("POST", path);
    QCOMPARE(sent.size(), requests);
    QCOMPARE(ApiTestEnv::bodyOf(sent.first()), (QJsonObject{{"pairing_token", "pt-1"}}));
    // The resend goes out with a different Authorization value from the request that got the 401.
    if (requests == 2) QVERIFY(sent.at(0).header("Authorization") != sent.at(1).header("Authorization"));
    if (error.isEmpty()) {
        QVERIFY(!failure);
        QCOMPARE(reply.value("status").toString(), QStringLiteral("approved"));
    } else {
        QCOMPARE(ApiErrors::textForm(failure), error);
    }
}

void TestOstrelApiConnected::unmanagedReplyClearsPolicyAndSendsNoReport()
{
    ApiTestEnv env;
    // The policy reply is managed for the first cycle and unmanaged for the second.
    env.backend().enqueue("GET", kPolicy, LoopbackBackend::Reply::json(200, kManagedReply));
    env.backend().enqueue("GET", kPolicy, LoopbackBackend::Reply::json(200, R"({"managed":false})"));
    env.backend().on("PUT", kRuntime, LoopbackBackend::Reply::json(200, "{}"));

    // The first cycle stores the managed flag and child id and sends one runtime report.
    runCycle(env);
    QVERIFY(env.store()->value(Prefs::connectedAccessManaged));
    QCOMPARE(env.store()->value(Prefs::connectedAccessManagedChildId), QStringLiteral("c1"));
    QCOMPARE(env.backend().count("PUT", kRuntime), 1);

    // Ten minutes is past the five-minute interval, so a still-managed device would report again.
    env.clock.advance(600'000);
    runCycle(env);
    QVERIFY(!env.store()->value(Prefs::connectedAccessManaged));
    // The count stays at 1: an unmanaged reply clears the flag and sends no report.
    QCOMPARE(env.backend().count("PUT", kRuntime), 1);
}

void TestOstrelApiConnected::runtimeReportEveryFiveMinutes()
{
    ApiTestEnv env;
    // The stored daily extension count is what the report sends as extensions_today.
    env.store()->set(Prefs::extensionsDailyCount, qint64(3));
    env.backend().on("GET", kPolicy, LoopbackBackend::Reply::json(200, kManagedReply));
    env.backend().on("PUT", kRuntime, LoopbackBackend::Reply::json(200, "{}"));
    const qint64 start = env.clock.nowMs();

    runCycle(env);
    const auto first = env.backend().requests("PUT", kRuntime);
    QCOMPARE(first.size(), 1);
    const QJsonObject report = ApiTestEnv::bodyOf(first.first());
    QCOMPARE(report.value("extensions_today").toInteger(), qint64(3));
    QCOMPARE(report.value("usage_access"), QJsonValue(false));
    // The report stamps the cycle's time, which is still the start time.
    QCOMPARE(env.store()->value(Prefs::connectedAccessRuntimeLastSyncAtMs), start);

    // Four minutes later the interval has not passed, so no report is sent.
    env.clock.advance(4 * 60'000);
    runCycle(env);
    QCOMPARE(env.backend().count("PUT", kRuntime), 1);

    // One more minute makes exactly five, and a second report goes out. The policy is read in all
    // three cycles, whether or not they report.
    env.clock.advance(60'000);
    runCycle(env);
    QCOMPARE(env.backend().count("PUT", kRuntime), 2);
    QCOMPARE(env.backend().count("GET", kPolicy), 3);
}

void TestOstrelApiConnected::failedReportIsRetriedNextCycle()
{
    ApiTestEnv env;
    env.backend().on("GET", kPolicy, LoopbackBackend::Reply::json(200, kManagedReply));
    // The first report gets a 500 with an empty body, the second a 200.
    env.backend().enqueue("PUT", kRuntime, LoopbackBackend::Reply::json(500, {}));
    env.backend().enqueue("PUT", kRuntime, LoopbackBackend::Reply::json(200, "{}"));

    runCycle(env);
    // A failed report leaves the last-sync stamp unset, so the next cycle does not wait out the
    // interval.
    QVERIFY(!env.store()->get(Prefs::connectedAccessRuntimeLastSyncAtMs));
    // Only 30 s later, well inside five minutes, the report is retried and the stamp takes that
    // cycle's time.
    env.clock.advance(30'000);
    runCycle(env);
    QCOMPARE(env.backend().count("PUT", kRuntime), 2);
    QCOMPARE(env.store()->value(Prefs::connectedAccessRuntimeLastSyncAtMs), env.clock.nowMs());
}

QTEST_GUILESS_MAIN(TestOstrelApiConnected)
#include "tst_ostrel_api_connected.moc"
