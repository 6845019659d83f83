/*
 * Tests for device identity and per-backend device auth tokens, run against a loopback backend and
 * a controllable test clock in ApiTestEnv. The helpers wrap DeviceAuthStore::tokenForBaseUrl,
 * build a 429 reply with a Retry-After header, and send an authenticated GET /apps/state. The
 * tests cover how the device id is chosen and shared, and how base URLs map to one storage scope.
 * They also cover how 401, 503 and 429 bootstrap replies are handled, and that credentials stay
 * out of the log and out of headers they could break, including when they cannot be sealed for
 * storage.
 */
#include "support/api_test_env.h"

#include "core/app_log.h"
#include "core/app_preferences.h"

#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

using namespace ostrel;

namespace {

using Reply = LoopbackBackend::Reply;

// Carries the given Retry-After text verbatim, so the cool-down parsing can be fed numbers, dates,
// blanks and out-of-range values.
Reply withRetryAfter(const QByteArray& value)
{
    Reply reply = Reply::json(429, "{}");
    reply.headers.append({"Retry-After", value});
    return reply;
}

// Taking baseUrl by value keeps the string alive in the coroutine frame after a caller's temporary
// is gone, which matters when tasks are started now and run later.
QCoro::Task<QString> token(QString baseUrl)
{
    co_return co_await DeviceAuthStore::tokenForBaseUrl(baseUrl);
}

// Used as the operation that requestWithReachableBaseUrl runs; api and baseUrl are copied into the
// frame for the same lifetime reason.
QCoro::Task<QJsonObject> loadAppState(OstrelApiInternal api, QString baseUrl)
{
    const ApiResponse r = co_await api.sendWithDeviceHeaders(baseUrl, "GET", QStringLiteral("/apps/state"));
    co_return OstrelApiInternal::decodedMapResponse(r, QStringLiteral("Failed to load app state"));
}

} // namespace

class TestDeviceAuth : public QObject {
    Q_OBJECT

private slots:
    void deviceIdForms();
    void concurrentFirstCallsAgreeOnOneId();
    void scopeIgnoresCaseAndTrailingSlashes();
    void refusedBootstrapStartsFreshOnce();
    void refusedTwiceNeedsRecovery();
    void outageKeepsTheDeviceId();
    void rateLimitCoolDown_data();
    void rateLimitCoolDown();
    void coolDownFailsRequestsWithoutSending();
    void concurrentCallersShareOneBootstrap();
    void clearTokenWithBlankKeepsStoredTokens();
    void secretsNeverReachTheLog();
    void tokensThatCannotStandInAHeaderAreRefused_data();
    void tokensThatCannotStandInAHeaderAreRefused();
    void extremeRetryAfter_data();
    void extremeRetryAfter();
    void unsealableCredentialsStayInMemory();
};

void TestDeviceAuth::deviceIdForms()
{
    ApiTestEnv env;
    // No stored id and no machine id on this platform: a fresh id, stored and kept.
    const QString fresh = TestAsync::run(DeviceIdentity::deviceId());
    // Generated ids look like dev-<hex>-<hex>; the id itself is printed if the match fails.
    QVERIFY2(
        QRegularExpression(QStringLiteral("^dev-[0-9a-f]+-[0-9a-f]+$")).match(fresh).hasMatch(), qPrintable(fresh));
    QCOMPARE(env.store()->value(Prefs::deviceId), fresh);
    // A second call returns the stored id rather than generating another.
    QCOMPARE(TestAsync::run(DeviceIdentity::deviceId()), fresh);

    // A stored id wins.
    DeviceIdentity::resetForTests();
    // With the in-memory id forgotten, a stored value is returned as is, whatever its prefix.
    env.store()->set(Prefs::deviceId, QStringLiteral("win-0123456789abcdef"));
    QCOMPARE(TestAsync::run(DeviceIdentity::deviceId()), QStringLiteral("win-0123456789abcdef"));

    // resetToFreshDeviceId replaces even a stored id with a new dev- id and stores that.
    const QString reset = TestAsync::run(DeviceIdentity::resetToFreshDeviceId());
    QVERIFY(reset.startsWith(QStringLiteral("dev-")));
    QCOMPARE(env.store()->value(Prefs::deviceId), reset);
}

// Three calls started before any finishes, with the clock moved between the first two, still
// resolve to one id, and that id is the one stored.
void TestDeviceAuth::concurrentFirstCallsAgreeOnOneId()
{
    ApiTestEnv env;
    env.clock.advance(1);
    auto a = DeviceIdentity::deviceId();
    env.clock.advance(1);
    auto b = DeviceIdentity::deviceId();
    auto c = DeviceIdentity::deviceId();
    const QString first = TestAsync::run(std::move(a));
    QCOMPARE(TestAsync::run(std::move(b)), first);
    QCOMPARE(TestAsync::run(std::move(c)), first);
    QCOMPARE(env.store()->value(Prefs::deviceId), first);
}

void TestDeviceAuth::scopeIgnoresCaseAndTrailingSlashes()
{
    ApiTestEnv env;
    const QString base = env.backend().baseUrl();
    // Surrounding blanks, letter case and trailing slashes leave the scope unchanged, but an extra
    // path segment gives a different scope.
    QCOMPARE(DeviceAuthStore::scopeForBaseUrl(base), DeviceAuthStore::scopeForBaseUrl(" " + base.toUpper() + "// "));
    QVERIFY(DeviceAuthStore::scopeForBaseUrl(base) != DeviceAuthStore::scopeForBaseUrl(base + "/v2"));

    const QString first = TestAsync::run(token(base));
    DeviceAuthStore::resetForTests(); // forget the memory cache: the stored token must be found
    QCOMPARE(TestAsync::run(token(base.toUpper() + "/")), first);
    // Only one bootstrap for both calls: the second found the token stored under the same scope.
    QCOMPARE(env.backend().count("POST", "/auth/device/bootstrap"), 1);
}

// A 401 to a bootstrap made with a stored id and secret is retried once as a fresh device: a new
// dev- id and no secret header. The old secret is removed from the store and the new token is
// stored under the scope.
void TestDeviceAuth::refusedBootstrapStartsFreshOnce()
{
    ApiTestEnv env;
    const QString base = env.backend().baseUrl();
    const QString scope = DeviceAuthStore::scopeForBaseUrl(base);
    env.store()->set(Prefs::deviceId, QStringLiteral("win-0123456789abcdef"));
    env.store()->setString(Prefs::deviceBootstrapSecretKey(scope), QStringLiteral("old-secret"));
    env.backend().enqueue("POST", "/auth/device/bootstrap", Reply::json(401, "{}"));
    // Queued replies are used in order: the 401 answers the first POST and the token reply the
    // second.
    env.backend().enqueue("POST", "/auth/device/bootstrap", Reply::json(200, R"({"access_token":"tok-new"})"));

    QCOMPARE(TestAsync::run(token(base)), QStringLiteral("tok-new"));
    const auto sent = env.backend().requests("POST", "/auth/device/bootstrap");
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent[0].header("X-Device-Secret"), QByteArray("old-secret"));
    QCOMPARE(sent[0].header("X-Device-Id"), QByteArray("win-0123456789abcdef"));
    QVERIFY(!sent[1].hasHeader("X-Device-Secret"));
    QVERIFY(sent[1].header("X-Device-Id").startsWith("dev-"));
    QCOMPARE(env.store()->value(Prefs::deviceId), QString::fromUtf8(sent[1].header("X-Device-Id")));
    QVERIFY(!env.store()->contains(Prefs::deviceBootstrapSecretKey(scope)));
    QCOMPARE(env.store()->getString(Prefs::deviceAuthTokenKey(scope)), std::optional<QString>("tok-new"));
}

// When the fresh retry is refused as well, bootstrap throws a DeviceAuthException marked
// recoveryRequired after exactly two POSTs.
void TestDeviceAuth::refusedTwiceNeedsRecovery()
{
    ApiTestEnv env;
    const QString base = env.backend().baseUrl();
    env.backend().on("POST", "/auth/device/bootstrap", Reply::json(401, "{}"));
    try {
        TestAsync::run(token(base));
        QFAIL("bootstrap should fail");
    } catch (const DeviceAuthException& e) {
        QCOMPARE(e.statusCode(), 401);
        QVERIFY(e.recoveryRequired());
        QCOMPARE(e.message(), QStringLiteral("This device needs recovery before it can sign in again."));
    }
    QCOMPARE(env.backend().count("POST", "/auth/device/bootstrap"), 2);

    // For 119999 ms after the refusal, calls fail without any request. At 120000 ms the next call
    // tries again with another pair of bootstraps, bringing the count to 4.
    env.clock.advance(119'999);
    QVERIFY(TestAsync::failsWith<DeviceAuthException>(token(base)));
    QCOMPARE(env.backend().count("POST", "/auth/device/bootstrap"), 2);
    env.clock.advance(1);
    QVERIFY(TestAsync::failsWith<DeviceAuthException>(token(base)));
    QCOMPARE(env.backend().count("POST", "/auth/device/bootstrap"), 4);
}

// A 503 is a plain failure, not a refusal: the stored id and secret are kept, and no cool-down
// follows.
void TestDeviceAuth::outageKeepsTheDeviceId()
{
    ApiTestEnv env;
    const QString base = env.backend().baseUrl();
    const QString scope = DeviceAuthStore::scopeForBaseUrl(base);
    env.store()->set(Prefs::deviceId, QStringLiteral("win-0123456789abcdef"));
    env.store()->setString(Prefs::deviceBootstrapSecretKey(scope), QStringLiteral("kept-secret"));
    env.backend().enqueue("POST", "/auth/device/bootstrap", Reply::json(503, "{}"));

    const auto error = TestAsync::failureOf(token(base));
    QVERIFY(error);
    QCOMPARE(ApiErrors::textForm(error), QStringLiteral("Failed to bootstrap device auth (503)"));
    QCOMPARE(env.backend().count("POST", "/auth/device/bootstrap"), 1);
    QCOMPARE(env.store()->value(Prefs::deviceId), QStringLiteral("win-0123456789abcdef"));

    // No cool-down: the next request tries again with the same identity and secret.
    QCOMPARE(TestAsync::run(token(base)), QStringLiteral("token-1"));
    const auto sent = env.backend().requests("POST", "/auth/device/bootstrap");
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent[1].header("X-Device-Id"), QByteArray("win-0123456789abcdef"));
    QCOMPARE(sent[1].header("X-Device-Secret"), QByteArray("kept-secret"));
}

// A positive number of seconds is used as given, after trimming blanks (7 and 12). Zero and an
// HTTP date fall back to 30 seconds.
void TestDeviceAuth::rateLimitCoolDown_data()
{
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::addColumn<int>("coolDownSeconds");
    QTest::newRow("7 seconds") << QByteArray("7") << 7;
    QTest::newRow("zero") << QByteArray("0") << 30;
    QTest::newRow("http date") << QByteArray("Wed, 21 Oct 2026 07:28:00 GMT") << 30;
    QTest::newRow("blanks around") << QByteArray(" 12 ") << 12;
}

void TestDeviceAuth::rateLimitCoolDown()
{
    QFETCH(QByteArray, retryAfter);
    QFETCH(int, coolDownSeconds);
    ApiTestEnv env(2);
    env.backend(0).enqueue("POST", "/auth/device/bootstrap", withRetryAfter(retryAfter));
    try {
        TestAsync::run(token(env.backend(0).baseUrl()));
        QFAIL("bootstrap should be rate limited");
    } catch (const DeviceAuthException& e) {
        QCOMPARE(e.statusCode(), 429);
        QVERIFY(!e.recoveryRequired());
        QCOMPARE(e.message(), QStringLiteral("Device auth is temporarily rate limited."));
    }
    // The cool-down holds for every backend.
    env.clock.advance(coolDownSeconds * 1000 - 1);
    QVERIFY(TestAsync::failsWith<DeviceAuthException>(token(env.backend(1).baseUrl())));
    QCOMPARE(env.backend(1).count("POST", "/auth/device/bootstrap"), 0);
    env.clock.advance(1);
    QCOMPARE(TestAsync::run(token(env.backend(1).baseUrl())), QStringLiteral("token-1"));
}

void TestDeviceAuth::coolDownFailsRequestsWithoutSending()
{
    ApiTestEnv env(2);
    env.backend(0).enqueue("POST", "/auth/device/bootstrap", withRetryAfter("60"));
    const OstrelApiInternal api = env.api();
    const auto op = Async::bind(loadAppState, api);
    // The first call meets the 429 while bootstrapping, so its GET never goes out and a 60-second
    // cool-down begins.
    QVERIFY(TestAsync::failsWith<DeviceAuthException>(api.requestWithReachableBaseUrl<QJsonObject>(op)));
    // Raised unchanged at the first backend: no failover, nothing sent anywhere.
    QVERIFY(TestAsync::failsWith<DeviceAuthException>(api.requestWithReachableBaseUrl<QJsonObject>(op)));
    QCOMPARE(env.backend(0).count("GET", "/apps/state"), 0);
    QCOMPARE(env.backend(1).requests().size(), 0);
}

// Three callers started while the bootstrap reply is held share that one request, and each
// receives its token.
void TestDeviceAuth::concurrentCallersShareOneBootstrap()
{
    ApiTestEnv env;
    const QString base = env.backend().baseUrl();
    env.backend().enqueue("POST", "/auth/device/bootstrap", Reply::held(200, R"({"access_token":"shared"})"));
    auto a = token(base);
    auto b = token(base);
    auto c = token(base);
    QTRY_COMPARE(env.backend().heldCount(), 1);
    env.backend().release();
    QCOMPARE(TestAsync::run(std::move(a)), QStringLiteral("shared"));
    QCOMPARE(TestAsync::run(std::move(b)), QStringLiteral("shared"));
    QCOMPARE(TestAsync::run(std::move(c)), QStringLiteral("shared"));
    QCOMPARE(env.backend().count("POST", "/auth/device/bootstrap"), 1);
}

// A blank base URL clears only the legacy unscoped token key. The token stored under the backend's
// scope survives, so the next call needs no bootstrap.
void TestDeviceAuth::clearTokenWithBlankKeepsStoredTokens()
{
    ApiTestEnv env;
    const QString base = env.backend().baseUrl();
    const QString first = TestAsync::run(token(base));
    env.store()->set(Prefs::deviceAuthToken, QStringLiteral("legacy"));
    TestAsync::run(DeviceAuthStore::clearToken(QString()));
    QVERIFY(!env.store()->contains(Prefs::deviceAuthToken.key()));
    QCOMPARE(TestAsync::run(token(base)), first);
    QCOMPARE(env.backend().count("POST", "/auth/device/bootstrap"), 1);

    // A named backend loses its token; the next call bootstraps again.
    TestAsync::run(DeviceAuthStore::clearToken(base));
    QCOMPARE(TestAsync::run(token(base)), QStringLiteral("token-2"));
}

// With the log captured, this drives a failed product event, two offline syncs and a refused
// re-bootstrap. No captured line may contain the issued token or bootstrap secret.
void TestDeviceAuth::secretsNeverReachTheLog()
{
    ApiTestEnv env;
    QStringList lines;
    AppLog::setSink([&lines](AppLog::Channel, const QString& line) { lines << line; });
    const QString base = env.backend().baseUrl();
    env.backend().on("POST", "/metrics/product_events", Reply::json(500, "{}"));
    TestAsync::run(env.api().trackProductEvent(QStringLiteral("app_opened"), QStringLiteral("home")));
    TestAsync::run(env.api().syncPendingOfflineWork(true));
    TestAsync::run(DeviceAuthStore::clearToken(base));
    env.backend().on("POST", "/auth/device/bootstrap", Reply::json(401, "{}"));
    TestAsync::run(env.api().syncPendingOfflineWork(false));
    AppLog::setSink({});

    QCOMPARE(env.backend().count("POST", "/metrics/product_events"), 1);
    for (const QString& line : lines) {
        QVERIFY2(!line.contains(QStringLiteral("token-1")), qPrintable(line));
        QVERIFY2(!line.contains(QStringLiteral("secret-1")), qPrintable(line));
    }
#ifdef Q_OS_UNIX
    // At rest the store file is readable by its owner only.
    const auto permissions = QFile::permissions(env.store()->filePath());
    QVERIFY(!(permissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther)));
#endif
}

// Values that must never become a header: CR/LF injection, bare LF, an inner blank, non-ASCII and
// an embedded NUL.
void TestDeviceAuth::tokensThatCannotStandInAHeaderAreRefused_data()
{
    QTest::addColumn<QString>("hostile");
    QTest::newRow("line break and a header") << QStringLiteral("tok\r\nX-Injected: yes");
    QTest::newRow("bare line feed") << QStringLiteral("tok\nX-Injected: yes");
    QTest::newRow("blank inside") << QStringLiteral("tok en");
    QTest::newRow("beyond ASCII") << QStringLiteral("t\u00f6ken");
    QTest::newRow("NUL") << (QStringLiteral("tok") + QChar(0) + QStringLiteral("x"));
}

void TestDeviceAuth::tokensThatCannotStandInAHeaderAreRefused()
{
    QFETCH(QString, hostile);
    ApiTestEnv env;
    const QString base = env.backend().baseUrl();
    const QString scope = DeviceAuthStore::scopeForBaseUrl(base);

    // From a bootstrap reply: a failed bootstrap, and neither value is kept.
    const QJsonObject reply{{"access_token", hostile}, {"bootstrap_secret", hostile}};
    env.backend().enqueue(
        "POST", "/auth/device/bootstrap", Reply::json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact)));
    // A bootstrap reply whose token cannot be a header value counts as having no token.
    const std::exception_ptr error = TestAsync::failureOf(token(base));
    QVERIFY(error);
    QCOMPARE(AppLog::errorText(error), QStringLiteral("Device auth bootstrap returned no token"));
    QVERIFY(!env.store()->contains(Prefs::deviceAuthTokenKey(scope)));
    QVERIFY(!env.store()->contains(Prefs::deviceBootstrapSecretKey(scope)));

    // From the store: no token at all; the device bootstraps again and sends neither value.
    env.store()->setString(Prefs::deviceAuthTokenKey(scope), hostile);
    env.store()->setString(Prefs::deviceBootstrapSecretKey(scope), hostile);
    // Stored values that fail the same check are treated as absent, so a new bootstrap runs and
    // its clean token is the one sent.
    const QString fresh = TestAsync::run(token(base));
    QVERIFY(fresh.startsWith(QStringLiteral("token-")));
    TestAsync::run(env.api().sendWithDeviceHeaders(base, "GET", QStringLiteral("/apps/state")));
    QCOMPARE(env.backend().requests("GET", "/apps/state").first().header("Authorization"), "Bearer " + fresh.toUtf8());
    for (const auto& request : env.backend().requests()) {
        QVERIFY(!request.hasHeader("X-Injected"));
        // The hostile secret is never sent as X-Device-Secret, neither on the bootstrap nor on any
        // other request.
        QVERIFY(request.header("X-Device-Secret") != hostile.toUtf8());
    }
}

void TestDeviceAuth::extremeRetryAfter_data()
{
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::addColumn<bool>("stillCoolingAfterADay");
    // Seconds times 1000 would overflow: the cool-down sticks at the latest instant instead.
    QTest::newRow("int64 max") << QByteArray("9223372036854775807") << true;
    // The int64 max and 3155760000-second rows still cool a day later. A value beyond int64 and
    // the int64 minimum leave no cool-down in force after that day.
    QTest::newRow("a century") << QByteArray("3155760000") << true;
    QTest::newRow("beyond int64") << QByteArray("99999999999999999999") << false;
    QTest::newRow("int64 min") << QByteArray("-9223372036854775808") << false;
}

void TestDeviceAuth::extremeRetryAfter()
{
    QFETCH(QByteArray, retryAfter);
    QFETCH(bool, stillCoolingAfterADay);
    ApiTestEnv env;
    const QString base = env.backend().baseUrl();
    env.backend().enqueue("POST", "/auth/device/bootstrap", withRetryAfter(retryAfter));
    QVERIFY(TestAsync::failsWith<DeviceAuthException>(token(base)));
    // A day on the test clock is far below the two large values, yet outlasts whatever cool-down
    // the out-of-range and negative values leave.
    env.clock.advanceDay();
    if (stillCoolingAfterADay) {
        QVERIFY(TestAsync::failsWith<DeviceAuthException>(token(base)));
        QCOMPARE(env.backend().count("POST", "/auth/device/bootstrap"), 1);
    } else {
        QVERIFY(TestAsync::run(token(base)).startsWith(QStringLiteral("token-")));
    }
}

// A seal function returning an empty string makes every seal fail. The scope guard restores
// sealing and the log sink even when a failed check returns from the test early.
void TestDeviceAuth::unsealableCredentialsStayInMemory()
{
    ApiTestEnv env;
    QStringList lines;
    AppLog::setSink([&lines](AppLog::Channel, const QString& line) { lines << line; });
    SecretProtection::setSealForTests([](const QString&) { return QString(); });
    const auto restore = qScopeGuard([]() {
        SecretProtection::setSealForTests({});
        AppLog::setSink({});
    });
    const QString base = env.backend().baseUrl();
    const QString scope = DeviceAuthStore::scopeForBaseUrl(base);

    QCOMPARE(TestAsync::run(token(base)), QStringLiteral("token-1"));
    // Nothing of either credential reaches the store...
    QVERIFY(!env.store()->contains(Prefs::deviceAuthTokenKey(scope)));
    QVERIFY(!env.store()->contains(Prefs::deviceBootstrapSecretKey(scope)));
    // ...yet this run goes on with them: requests carry the token, a new bootstrap the secret.
    TestAsync::run(env.api().sendWithDeviceHeaders(base, "GET", QStringLiteral("/apps/state")));
    QCOMPARE(
        env.backend().requests("GET", "/apps/state").first().header("Authorization"), QByteArray("Bearer token-1"));
    // Clearing the token forces a second bootstrap, which must present the secret from the first
    // reply even though that secret was never stored.
    TestAsync::run(DeviceAuthStore::clearToken(base));
    QCOMPARE(TestAsync::run(token(base)), QStringLiteral("token-2"));
    const auto bootstraps = env.backend().requests("POST", "/auth/device/bootstrap");
    QCOMPARE(bootstraps.size(), 2);
    QCOMPARE(bootstraps[1].header("X-Device-Secret"), QByteArray("secret-1"));
    QVERIFY(!env.store()->contains(Prefs::deviceAuthTokenKey(scope)));
    // Four values could not be sealed; the failure is reported once.
    QCOMPARE(lines.filter(QStringLiteral("could not be sealed")).size(), 1);
}

QTEST_GUILESS_MAIN(TestDeviceAuth)
#include "tst_device_auth.moc"
