/*
 * Checks the product-event queue, its flush to the backend, the usage-session upload and the
 * device-context call of OstrelApiInternal. They run through ApiTestEnv, which supplies a clock
 * the tests advance, a preference store and loopback backends that record each request. Events
 * enter through queuePendingProductEvent and are kept as a JSON list under
 * Prefs::pendingProductEventsJson; the helpers below build events and read that list back in
 * stored order. Enqueues, flushes and syncs are asynchronous, so TestAsync::run drives each to
 * completion before any assertion reads the store or the backend.
 */
#include "support/api_test_env.h"

#include "core/json_read.h"
#include "services/platform/usage_tracker.h"
#include "services/stores/offline_queue.h"

#include <QtTest>
#include <limits>

using namespace ostrel;

namespace {

// Every call draws a new event_id, so the repeat tests below show that matching ignores the id and
// looks at name, time and properties.
QJsonObject makeEvent(const QString& name, qint64 atMs, const QJsonObject& properties = {})
{
    return {{QStringLiteral("event_id"), OstrelApiInternal::generateUuidV4()}, {QStringLiteral("event_name"), name},
        {QStringLiteral("occurred_at_ms"), atMs}, {QStringLiteral("surface"), QStringLiteral("home")},
        {QStringLiteral("properties"), properties}};
}

// Reads the queue straight from the store, bypassing the API, and returns names in stored order;
// eviction and flush tests compare this order to see which events survived.
QStringList storedNames(PreferenceStore* store)
{
    QStringList names;
    for (const QJsonObject& e : OfflineQueue::parse(store->value(Prefs::pendingProductEventsJson)))
        names << e.value(QStringLiteral("event_name")).toString();
    return names;
}

// Waiting here means the store already holds the result when the next assertion reads it.
void queue(const QJsonObject& event)
{
    TestAsync::run(OstrelApiInternal::queuePendingProductEvent(event));
}

} // namespace

// Qt Test fixture: each slot ending in _data supplies rows for the slot of the same name, which
// reads them with QFETCH.
class TestOstrelApiEvents : public QObject {
    Q_OBJECT

private slots:
    void repeatWithinFifteenSecondsIsDropped_data();
    void repeatWithinFifteenSecondsIsDropped();
    void repeatBeyondTheSixNewestIsQueued();
    void storedTimesAtTheLimitsAreNoRepeat_data();
    void storedTimesAtTheLimitsAreNoRepeat();
    void queueKeepsTheNewestEighty();
    void flushSendsEightPerCycleInOrder();
    void invalidEventsAreDroppedUnsent();
    void aLargeStoredQueueSettlesInOnePass();
    void failedFlushDoesNotRecordTheBackend();
    void trackedEventReachesTheBackend();
    void usageUploadRecords_data();
    void usageUploadRecords();
    void usageUploadWindow_data();
    void usageUploadWindow();
    void usageUploadReadsBackToItsWindow();
    void deviceContextPayload_data();
    void deviceContextPayload();
    void deviceContextIsSentOnceInTwelveHours();
};

// The rows place the cut-off at fifteen seconds. A gap of 14,999 ms still counts as a repeat and
// leaves one event; 20,000 ms does not and leaves two.
void TestOstrelApiEvents::repeatWithinFifteenSecondsIsDropped_data()
{
    QTest::addColumn<qint64>("gapMs");
    QTest::addColumn<int>("queued");
    QTest::newRow("10 s apart") << qint64(10'000) << 1;
    QTest::newRow("20 s apart") << qint64(20'000) << 2;
    QTest::newRow("just under 15 s") << qint64(14'999) << 1;
}

void TestOstrelApiEvents::repeatWithinFifteenSecondsIsDropped()
{
    QFETCH(qint64, gapMs);
    QFETCH(int, queued);
    ApiTestEnv env;
    const qint64 t = env.clock.nowMs();
    queue(makeEvent("app_opened", t, {{"onboarding_completed", true}}));
    queue(makeEvent("app_opened", t + gapMs, {{"onboarding_completed", true}}));
    QCOMPARE(storedNames(env.store()).size(), queued);
    // Other properties make another event.
    queue(makeEvent("app_opened", t + gapMs + 1, {{"onboarding_completed", false}}));
    // The third event is never a repeat: the 10 s row goes from 1 to 2 stored events, the 20 s row
    // from 2 to 3.
    QCOMPARE(storedNames(env.store()).size(), queued + 1);
}

void TestOstrelApiEvents::storedTimesAtTheLimitsAreNoRepeat_data()
{
    QTest::addColumn<qint64>("storedAtMs");
    // The gap to a stored event is a difference of stored numbers: it sticks at the limit, never overflows.
    QTest::newRow("int64 min") << std::numeric_limits<qint64>::min();
    // Both rows put the stored event so far in the past that it must not count as a repeat of an
    // event queued now.
    QTest::newRow("one past int64 min") << std::numeric_limits<qint64>::min() + 1;
}

// Seeds the store directly with one app_opened, then queues an equal one at the clock's now. Two
// stored events show the huge gap was not read as falling within fifteen seconds.
void TestOstrelApiEvents::storedTimesAtTheLimitsAreNoRepeat()
{
    QFETCH(qint64, storedAtMs);
    ApiTestEnv env;
    env.store()->set(Prefs::pendingProductEventsJson,
        OfflineQueue::serialize({makeEvent("app_opened", storedAtMs, {{"onboarding_completed", true}})}));
    queue(makeEvent("app_opened", env.clock.nowMs(), {{"onboarding_completed", true}}));
    QCOMPARE(storedNames(env.store()).size(), 2);
}

// Only the six newest stored events are checked for repeats. "a" returns 7,000 ms later, which is
// within fifteen seconds, yet six events now sit between, so it is kept. "other6" comes 8,000 − 6
// = 7,994 ms after the newest event, so it is dropped.
void TestOstrelApiEvents::repeatBeyondTheSixNewestIsQueued()
{
    ApiTestEnv env;
    const qint64 t = env.clock.nowMs();
    queue(makeEvent("a", t));
    for (int i = 1; i <= 6; ++i) queue(makeEvent(QStringLiteral("other%1").arg(i), t + i));
    queue(makeEvent("a", t + 7'000)); // "a" is now the seventh-newest
    QCOMPARE(storedNames(env.store()).size(), 8);
    queue(makeEvent("other6", t + 8'000)); // within the six newest: dropped
    QCOMPARE(storedNames(env.store()).size(), 8);
}

// 81 distinct names at 1 ms steps. The store caps at 80 by dropping the oldest, so e0 goes and the
// list runs from e1 to e80.
void TestOstrelApiEvents::queueKeepsTheNewestEighty()
{
    ApiTestEnv env;
    const qint64 t = env.clock.nowMs();
    for (int i = 0; i < 81; ++i) queue(makeEvent(QStringLiteral("e%1").arg(i), t + i));
    const QStringList names = storedNames(env.store());
    QCOMPARE(names.size(), 80);
    QCOMPARE(names.first(), QStringLiteral("e1"));
    QCOMPARE(names.last(), QStringLiteral("e80"));
}

// Each event goes as its own POST. The first sync sends e0 to e7 and stops, leaving e8 to e11 in
// order. The second sync sends the rest (8 + 4 = 12 requests) and removes the key entirely rather
// than storing an empty list.
void TestOstrelApiEvents::flushSendsEightPerCycleInOrder()
{
    ApiTestEnv env;
    env.backend().on("POST", "/metrics/product_events", LoopbackBackend::Reply::json(200, "{}"));
    const qint64 t = env.clock.nowMs();
    for (int i = 0; i < 12; ++i) queue(makeEvent(QStringLiteral("e%1").arg(i), t + i));
    const OstrelApiInternal api = env.api();
    TestAsync::run(api.syncPendingOfflineWork(false));
    QCOMPARE(env.backend().count("POST", "/metrics/product_events"), 8);
    QCOMPARE(storedNames(env.store()), (QStringList{"e8", "e9", "e10", "e11"}));
    const auto sent = env.backend().requests("POST", "/metrics/product_events");
    // The first request carries e0, so sending runs oldest first.
    QCOMPARE(ApiTestEnv::bodyOf(sent[0]).value("event_name").toString(), QStringLiteral("e0"));
    // Only the first 16 bytes are compared, so a parameter after the media type, such as a
    // charset, still passes.
    QCOMPARE(sent[0].header("Content-Type").left(16), QByteArray("application/json"));

    TestAsync::run(api.syncPendingOfflineWork(false));
    QCOMPARE(env.backend().count("POST", "/metrics/product_events"), 12);
    QVERIFY(!env.store()->contains(Prefs::pendingProductEventsJson.key()));
}

// The backend answers 500, so "kept" stays after its one attempt. An event with time 0 and one
// with a blank name are removed without any request, leaving one POST in total.
void TestOstrelApiEvents::invalidEventsAreDroppedUnsent()
{
    ApiTestEnv env;
    env.backend().on("POST", "/metrics/product_events", LoopbackBackend::Reply::json(500, "{}"));
    queue(makeEvent("kept", env.clock.nowMs()));
    queue(makeEvent("no_time", 0));
    queue(makeEvent("  ", env.clock.nowMs() + 1));
    TestAsync::run(env.api().flushPendingProductEvents(QString()));
    QCOMPARE(env.backend().count("POST", "/metrics/product_events"), 1);
    QCOMPARE(storedNames(env.store()), QStringList{"kept"});
}

// A stored queue of 50,000 events that cannot be sent (no backend answers), then 50,000 invalid ones: the
// invalid ones go, the rest stays in order, in one pass (a scan of the stored list per finished event would
// not end within the suite's time).
void TestOstrelApiEvents::aLargeStoredQueueSettlesInOnePass()
{
    ApiTestEnv env;
    // A refused address as the only base URL makes every send fail, so all valid events must
    // remain queued.
    env.setBaseUrls({LoopbackBackend::refusedBaseUrl()});
    constexpr int kEach = 50'000;
    QList<QJsonObject> events;
    QStringList kept;
    for (int i = 0; i < kEach; ++i) {
        kept << QStringLiteral("kept-%1").arg(i);
        events << makeEvent(kept.last(), env.clock.nowMs());
    }
    // The second half uses a default-constructed, null name, which counts as invalid; it comes
    // after the valid half, so the result must keep kept-0 onward in their original order.
    for (int i = 0; i < kEach; ++i) events << makeEvent(QString(), env.clock.nowMs());
    env.store()->set(Prefs::pendingProductEventsJson, OfflineQueue::serialize(events));
    TestAsync::run(env.api().flushPendingProductEvents(QString()));
    QCOMPARE(storedNames(env.store()), kept);
}

void TestOstrelApiEvents::failedFlushDoesNotRecordTheBackend()
{
    // Backend 0 first answers 503. A failed flush leaves the resolver's process-wide last
    // successful base URL unset, and it is recorded only after the same backend answers 200.
    ApiTestEnv env(2);
    env.backend(0).on("POST", "/metrics/product_events", LoopbackBackend::Reply::json(503, "{}"));
    queue(makeEvent("kept", env.clock.nowMs()));
    TestAsync::run(env.api().flushPendingProductEvents(QString()));
    QCOMPARE(ApiBaseUrlResolver::lastSuccessfulBaseUrl(), QString());

    env.backend(0).on("POST", "/metrics/product_events", LoopbackBackend::Reply::json(200, "{}"));
    TestAsync::run(env.api().flushPendingProductEvents(QString()));
    QCOMPARE(ApiBaseUrlResolver::lastSuccessfulBaseUrl(), env.backend(0).baseUrl());
}

void TestOstrelApiEvents::trackedEventReachesTheBackend()
{
    ApiTestEnv env;
    env.backend().on("POST", "/metrics/product_events", LoopbackBackend::Reply::json(200, "{}"));
    // The locale override feeds country_code below, which the test expects as IL from iw_IL.
    OstrelApiInternal::setSystemLocaleNameForTests(QStringLiteral("iw_IL"));
    const OstrelApiInternal api = env.api();
    TestAsync::run(api.trackProductEvent(
        QStringLiteral(" app_opened "), QStringLiteral("home"), {{QStringLiteral("onboarding_completed"), true}}));
    // Tracking does not send at once. Nothing is posted until the clock moves 900 ms, after which
    // QTRY_COMPARE spins the event loop until the delayed flush arrives.
    QCOMPARE(env.backend().count("POST", "/metrics/product_events"), 0);
    env.clock.advance(900);
    QTRY_COMPARE(env.backend().count("POST", "/metrics/product_events"), 1);
    const auto request = env.backend().requests("POST", "/metrics/product_events").first();
    const QJsonObject body = ApiTestEnv::bodyOf(request);
    // The name was given padded with spaces and arrives trimmed.
    QCOMPARE(body.value("event_name").toString(), QStringLiteral("app_opened"));
    QCOMPARE(body.value("surface").toString(), QStringLiteral("home"));
    QCOMPARE(body.value("country_code").toString(), QStringLiteral("IL"));
    QCOMPARE(body.value("properties").toObject().value("onboarding_completed").toBool(), true);
    // The event keeps its tracking time: the current clock minus the 900 ms advanced since.
    QCOMPARE(JsonRead::statsInt(body.value("occurred_at_ms")), env.clock.nowMs() - 900);
    QCOMPARE(request.header("X-Device-Platform"), QByteArray("windows"));
    QVERIFY(request.header("Authorization").startsWith("Bearer token-"));
    // Once the send succeeds the queue key is removed, which may happen after the request is seen,
    // hence the retry.
    QTRY_VERIFY(!env.store()->contains(Prefs::pendingProductEventsJson.key()));
}

// A session is uploaded at 15 s of duration but not at 14 s, and is rejected when it ends before
// it starts or its package name is blank.
void TestOstrelApiEvents::usageUploadRecords_data()
{
    QTest::addColumn<QJsonObject>("session");
    QTest::addColumn<bool>("uploaded");
    const qint64 start = 1'767'605'400'000; // 2026-01-05T09:30:00.000Z
    // All sessions share one start, so the accepted one's started_at can be checked as a string.
    // The app name is padded to show trimming.
    const auto session = [start](const QString& id, qint64 duration, qint64 endOffsetMs) {
        return QJsonObject{{"package_name", id}, {"app_name", " Editor "}, {"started_at_ms", start},
            {"ended_at_ms", start + endOffsetMs}, {"duration_seconds", duration}};
    };
    QTest::newRow("15 s") << session("win.process.a", 15, 15'000) << true;
    QTest::newRow("14 s") << session("win.process.a", 14, 14'000) << false;
    QTest::newRow("ends before it starts") << session("win.process.a", 60, -1'000) << false;
    QTest::newRow("no application id") << session(" ", 60, 60'000) << false;
}

void TestOstrelApiEvents::usageUploadRecords()
{
    QFETCH(QJsonObject, session);
    QFETCH(bool, uploaded);
    const auto record = OstrelApiInternal::usageUploadRecord(session);
    QCOMPARE(record.has_value(), uploaded);
    if (!record) return;
    QCOMPARE(record->value("started_at").toString(), QStringLiteral("2026-01-05T09:30:00.000Z"));
    QCOMPARE(record->value("app_name").toString(), QStringLiteral("Editor"));
    // source is set to usage_events even though the input session carries no source.
    QCOMPARE(record->value("source").toString(), QStringLiteral("usage_events"));
}

void TestOstrelApiEvents::usageUploadWindow_data()
{
    constexpr qint64 hour = 3'600'000;
    // Window start: with no earlier upload it is 24 hours back; otherwise 15 minutes (900,000 ms)
    // before the last upload, but never more than 72 hours back. For example, 48 h gives 48 h 15
    // min, while at 72 h the extra 15 minutes would exceed the cap, so 72 h applies, as it does
    // for a week.
    QTest::addColumn<qint64>("lastUploadAgoMs"); // negative: never uploaded
    QTest::addColumn<qint64>("windowStartAgoMs");
    QTest::newRow("first upload") << qint64(-1) << 24 * hour;
    QTest::newRow("an hour ago") << hour << hour + 900'000;
    QTest::newRow("two days ago") << 48 * hour << 48 * hour + 900'000;
    QTest::newRow("three days ago") << 72 * hour << 72 * hour;
    QTest::newRow("a week ago") << 168 * hour << 72 * hour;
}

void TestOstrelApiEvents::usageUploadWindow()
{
    QFETCH(qint64, lastUploadAgoMs);
    QFETCH(qint64, windowStartAgoMs);
    const qint64 now = 1'767'605'400'000;
    const std::optional<qint64> last
        = lastUploadAgoMs < 0 ? std::nullopt : std::optional<qint64>(now - lastUploadAgoMs);
    QCOMPARE(OstrelApiInternal::usageUploadWindowStartMs(last, now), now - windowStartAgoMs);
    // A stored time of 0 is treated like no upload, giving the same 24 hour window.
    if (!last) QCOMPARE(OstrelApiInternal::usageUploadWindowStartMs(qint64(0), now), now - windowStartAgoMs);
}

// End to end through the platform's stored sessions: each run sends what lies in its window, clipped to it.
void TestOstrelApiEvents::usageUploadReadsBackToItsWindow()
{
    constexpr qint64 minute = 60'000;
    constexpr qint64 hour = 60 * minute;
    ApiTestEnv env;
    UsageTracker::resetForTests();
    // UsageTracker keeps shared state. Resetting it before the test and, through the scope guard,
    // on every exit keeps other tests from seeing it.
    const auto reset = qScopeGuard([] { UsageTracker::resetForTests(); });
    env.backend().on("POST", "/sessions/app-usage/sync", LoopbackBackend::Reply::json(200, "{}"));
    const qint64 first = env.clock.nowMs();
    const auto stored = [](const QString& id, qint64 start, qint64 end) {
        return QJsonObject{{"package_name", id}, {"app_name", id}, {"started_at_ms", start}, {"ended_at_ms", end},
            {"duration_seconds", (end - start) / 1000}, {"source", "windows_foreground"}};
    };
    // "old" ends 25 h back, before the first 24 hour window, and is not sent. "edge" straddles the
    // window start and is sent with its start clipped to 24 h back. "recent" lies inside the
    // window and keeps its start.
    QJsonArray sessions{stored("win.process.old", first - 26 * hour, first - 25 * hour),
        stored("win.process.edge", first - 24 * hour - 30 * minute, first - 24 * hour + 30 * minute),
        stored("win.process.recent", first - 2 * hour, first - 20 * minute)};
    env.store()->set(Prefs::windowsUsageSessionsJson, JsonRead::compact(sessions));
    const auto iso = [](qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs); };
    const auto sent = [&env]() {
        QStringList out;
        const auto requests = env.backend().requests("POST", "/sessions/app-usage/sync");
        for (const QJsonValue& v : ApiTestEnv::bodyOf(requests.last()).value("sessions").toArray())
            out << v.toObject().value("package_name").toString() + QLatin1Char('@')
                    + v.toObject().value("started_at").toString();
        return out;
    };

    TestAsync::run(env.api().syncAppUsageSessions(false));
    QCOMPARE(sent(),
        (QStringList{"win.process.edge@" + iso(first - 24 * hour), "win.process.recent@" + iso(first - 2 * hour)}));
    // The marker records the run's now, and later windows are measured from it.
    QCOMPARE(env.store()->value(Prefs::appUsageSessionsSyncAtMs), first);

    // Ten minutes on nothing runs unless forced; half an hour on, the run reads back to 15 minutes before
    // the last one.
    env.clock.advance(10 * minute);
    TestAsync::run(env.api().syncAppUsageSessions(false));
    QCOMPARE(env.backend().count("POST", "/sessions/app-usage/sync"), 1);
    // Thirty minutes after the first run, the window starts at first − 15 min. "late" began at
    // first − 20 min and is sent clipped to that start; "recent" ended at first − 20 min and is no
    // longer sent.
    env.clock.advance(20 * minute);
    // A session that was still open at the first run has been recorded since.
    sessions.append(stored("win.process.late", first - 20 * minute, first + 10 * minute));
    env.store()->set(Prefs::windowsUsageSessionsJson, JsonRead::compact(sessions));
    UsageTracker::resetForTests();
    TestAsync::run(env.api().syncAppUsageSessions(false));
    QCOMPARE(env.backend().count("POST", "/sessions/app-usage/sync"), 2);
    QCOMPARE(sent(), QStringList{"win.process.late@" + iso(first - 15 * minute)});
    const qint64 second = env.clock.nowMs();
    QCOMPARE(env.store()->value(Prefs::appUsageSessionsSyncAtMs), second);

    // A failing upload reaches its caller and the marker stays, so the next run sends the same again.
    env.backend().on("POST", "/sessions/app-usage/sync", LoopbackBackend::Reply::json(500, R"({"detail":"x"})"));
    env.clock.advance(hour);
    UsageTracker::resetForTests();
    env.store()->set(Prefs::windowsUsageSessionsJson,
        JsonRead::compact(QJsonArray{stored("win.process.later", second + 5 * minute, second + 30 * minute)}));
    // failureOf yields the error the run ends with; since the upload failed, the marker keeps the
    // second run's time.
    QVERIFY(TestAsync::failureOf(env.api().syncAppUsageSessions(true)));
    QCOMPARE(env.store()->value(Prefs::appUsageSessionsSyncAtMs), second);
}

void TestOstrelApiEvents::deviceContextPayload_data()
{
    // The country comes from the locale's territory and the language from its language part.
    // Withdrawn codes come out as current ones (iw as he, BU as MM), script and encoding parts are
    // ignored, and "de" or "C" give no country.
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("language");
    QTest::newRow("plain") << "en_US"
                           << "US"
                           << "en";
    QTest::newRow("withdrawn codes") << "iw_BU"
                                     << "MM"
                                     << "he";
    QTest::newRow("script and encoding") << "zh_Hans_CN.UTF-8"
                                         << "CN"
                                         << "zh";
    QTest::newRow("no country") << "de"
                                << ""
                                << "de";
    QTest::newRow("C locale") << "C"
                              << ""
                              << "";
    // Unlike the application's own language, the device context names Filipino "fil".
    QTest::newRow("Filipino") << "tl_PH"
                              << "PH"
                              << "fil";
}

void TestOstrelApiEvents::deviceContextPayload()
{
    QFETCH(QString, locale);
    QFETCH(QString, country);
    QFETCH(QString, language);
    OstrelApiInternal::setSystemLocaleNameForTests(locale);
    const QJsonObject payload = OstrelApiInternal::deviceContextPayload();
    // The override is cleared right away, so later code sees the real locale again.
    OstrelApiInternal::setSystemLocaleNameForTests(std::nullopt);
    QCOMPARE(payload.value("country_code").toString(), country);
    // country_source is present exactly when a country was found.
    QCOMPARE(payload.contains("country_source"), !country.isEmpty());
    QCOMPARE(payload.value("locale_language_code").toString(), language);
}

void TestOstrelApiEvents::deviceContextIsSentOnceInTwelveHours()
{
    // The second call makes no request because the first was recent; passing true sends
    // regardless. The body holds only country, its source and language, from the environment's
    // locale, which the expected body shows as US and en.
    ApiTestEnv env;
    env.backend().on("POST", "/auth/device/context", LoopbackBackend::Reply::json(200, "{}"));
    const OstrelApiInternal api = env.api();
    TestAsync::run(api.syncDeviceContext());
    TestAsync::run(api.syncDeviceContext());
    QCOMPARE(env.backend().count("POST", "/auth/device/context"), 1);
    TestAsync::run(api.syncDeviceContext(true));
    QCOMPARE(env.backend().count("POST", "/auth/device/context"), 2);
    QCOMPARE(ApiTestEnv::bodyOf(env.backend().requests("POST", "/auth/device/context").first()),
        (QJsonObject{{"country_code", "US"}, {"country_source", "device_locale"}, {"locale_language_code", "en"}}));
}

// Runs the suite with a core application and no GUI; the .moc include provides the Q_OBJECT code
// for a class defined in a .cpp file.
QTEST_GUILESS_MAIN(TestOstrelApiEvents)
#include "tst_ostrel_api_events.moc"
