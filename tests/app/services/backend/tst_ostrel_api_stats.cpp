/*
 * Exercises the client's session upload and stats reads against a loopback backend. Each test
 * builds a StatsEnv that supplies a test clock, a preference store and the backend, and seeds
 * finished sessions as a JSON array in the store. It then drives a coroutine to completion with
 * TestAsync::run and checks the recorded requests, what stays pending in LocalSessionDb, and two
 * stamps: localSessionsLastSyncMs for an upload attempt and localSessionsLastSyncedMs for an
 * upload the backend confirmed. LocalSessionDb keeps state outside any one env, so it is reset
 * around every env. The last test also swaps the process time zone to check that day and week
 * windows follow Berlin calendar dates.
 */
#include "support/api_test_env.h"

#include "core/json_read.h"
#include "services/stores/local_session_db.h"

#include <QJsonArray>
#include <QTimeZone>
#include <QUrlQuery>
#include <QtTest>
#include <limits>
#include <ctime>

using namespace ostrel;

namespace {

// Paths the backend stubs and request filters match on; the single path is used only after the
// batch path answers 404 or 405.
const QString kBatch = QStringLiteral("/sessions/finish/batch");
const QString kSingle = QStringLiteral("/sessions/finish");

// Milliseconds since epoch for a wall time on 2026-03-04 in UTC. The expected ISO strings in
// uploadItem_data are written for this same date, e.g. utcMs(9, 25) is "2026-03-04T09:25:00.000Z".
qint64 utcMs(int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 3, 4), QTime(hour, minute), QTimeZone::utc()).toMSecsSinceEpoch();
}

// One stored session in the shape the client reads: finalized, not yet synced, 25 minutes. The
// ends_at_ms field can be removed afterwards to test a missing end.
QJsonObject session(
    const QString& id, qint64 startMs, qint64 endMs, const QString& reason = QStringLiteral("completed"))
{
    return {{"session_id", id}, {"app_id", "com.example.app"}, {"app_name", "Example"}, {"started_at_ms", startMs},
        {"ends_at_ms", endMs}, {"minutes", 25}, {"finalized", true}, {"ended_reason", reason}, {"synced", false}};
}

// Writes the sessions as one compact JSON array into the preference, then resets LocalSessionDb.
// Pending reads should therefore reflect what was seeded here, not any earlier state.
void seedSessions(PreferenceStore* store, const QList<QJsonObject>& sessions)
{
    QJsonArray array;
    for (const QJsonObject& s : sessions) array.append(s);
    store->set(Prefs::localSessionsJson, JsonRead::compact(array));
    LocalSessionDb::resetForTests();
}

// Session ids still pending in LocalSessionDb, sorted so the assertions do not depend on storage
// order. A record with an empty id shows up as "".
QStringList pendingIds()
{
    QStringList ids;
    const QList<LocalSessionRecord> pending = TestAsync::run(LocalSessionDb::pendingSessions());
    for (const LocalSessionRecord& r : pending) ids << r.value(QStringLiteral("session_id")).toString();
    ids.sort();
    return ids;
}

// Ids in the order they appear in the batch body. Unlike pendingIds this is not sorted, so callers
// can assert upload order and deduplication.
QStringList sentIds(const LoopbackBackend::Request& batchRequest)
{
    QStringList ids;
    const QJsonArray sessions = ApiTestEnv::bodyOf(batchRequest).value(QStringLiteral("sessions")).toArray();
    for (const QJsonValue& v : sessions) ids << v.toObject().value(QStringLiteral("session_id")).toString();
    return ids;
}

// Parses everything after the first '?' of the request target. A target without '?' gives an empty
// query, so lookups return empty values.
QUrlQuery queryOf(const LoopbackBackend::Request& request)
{
    return QUrlQuery(request.target.section(QLatin1Char('?'), 1));
}

// Sets TZ for one test and puts the previous zone back.
class ScopedTimeZone {
public:
    // Records both whether TZ was set and its old value. Unsetting and setting to an empty value
    // are told apart on restore.
    explicit ScopedTimeZone(const QByteArray& zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // tzset makes the C library re-read TZ, so local time conversions in this process use the
        // new zone right away.
        tzset();
    }
    ~ScopedTimeZone()
    {
        // A TZ that was absent before is removed again rather than restored as an empty string.
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        // Re-reads TZ after restoring it, so later tests convert local time in the zone they
        // started with.
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

class StatsEnv : public ApiTestEnv {
public:
    // Resets the session db on construction and destruction, so sessions left by one test cannot
    // appear as pending in the next.
    StatsEnv() { LocalSessionDb::resetForTests(); }
    ~StatsEnv() { LocalSessionDb::resetForTests(); }
};

} // namespace

class TestOstrelApiStats : public QObject {
    Q_OBJECT

private slots:
    // Each *_data slot feeds rows to the slot of the same name; QtTest runs the test once per row.
    void uploadItem_data();
    void uploadItem();
    void uploadItemAtTheLatestInstant();
    void batchMarksOnlySentIdsTheBackendConfirmed();
    void aReplyNamingASessionOverAndOverMarksItOnce();
    void batchWithoutConfirmedIdsLeavesTheStampAlone();
    void batchMissingFallsBackOneByOne_data();
    void batchMissingFallsBackOneByOne();
    void throttleHoldsUnlessForced();
    void concurrentUploadsShareOneRequest();
    void forcedIdleUploadStampsWithoutRequest();
    void failedUploadKeepsSessionsAndStillThrottles();
    void fullRefreshForcesTheUpload();
    void dailyReplyCachesClampedMinutes_data();
    void dailyReplyCachesClampedMinutes();
    void statsReadsUploadFirstAndFailWithTheirText();
    void readsOutliveTheClientTheyStartedOn();
    void windowsFollowCalendarDatesAcrossDaylightSaving_data();
    void windowsFollowCalendarDatesAcrossDaylightSaving();
};

// Builds an upload item directly through sessionUploadItem, with 10:00 UTC as "now", without any
// request.
void TestOstrelApiStats::uploadItemAtTheLatestInstant()
{
    // A stored start at the very end of time: "start + one minute" sticks there instead of overflowing.
    QJsonObject record = session("a", std::numeric_limits<qint64>::max(), 0);
    // With no end, the end is derived from the start. A start of qint64 max plus 60,000 ms would
    // overflow, and the expected result is that ended_at equals started_at.
    record.remove(QStringLiteral("ends_at_ms"));
    const QJsonObject item = OstrelApiInternal::sessionUploadItem(record, utcMs(10));
    QCOMPARE(item.value("ended_at").toString(), item.value("started_at").toString());
}

void TestOstrelApiStats::uploadItem_data()
{
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<QString>("startedAt");
    QTest::addColumn<QString>("endedAt");
    QTest::addColumn<QString>("reason");

    const qint64 nine = utcMs(9);
    QTest::newRow("plain") << session("a", nine, utcMs(9, 25)) << "2026-03-04T09:00:00.000Z"
                           << "2026-03-04T09:25:00.000Z"
                           << "completed";
    // When the end is not after the start, ended_at becomes start + 60,000 ms. Here 09:00 maps to
    // 09:01 for both an equal end and an end at 08:00.
    QTest::newRow("end equal to start: one minute")
        << session("a", nine, nine, "cancelled") << "2026-03-04T09:00:00.000Z"
        << "2026-03-04T09:01:00.000Z"
        << "cancelled";
    QTest::newRow("end before start: one minute")
        << session("a", nine, utcMs(8), "interrupted") << "2026-03-04T09:00:00.000Z"
        << "2026-03-04T09:01:00.000Z"
        << "interrupted";
    // The reason "Expired " is expected as "expired", with the trailing blank trimmed and the text
    // lower-cased.
    QJsonObject noEnd = session("a", nine, 0, "Expired ");
    noEnd.remove(QStringLiteral("ends_at_ms"));
    // A missing end counts as now (10:00 UTC in this table).
    QTest::newRow("missing end, reason with a blank") << noEnd << "2026-03-04T09:00:00.000Z"
                                                      << "2026-03-04T10:00:00.000Z"
                                                      << "expired";
    // "running" and an empty reason are not accepted as end reasons, and both upload as
    // "completed".
    QTest::newRow("running is not a reason") << session("a", nine, utcMs(9, 5), "running") << "2026-03-04T09:00:00.000Z"
                                             << "2026-03-04T09:05:00.000Z"
                                             << "completed";
    QTest::newRow("empty reason") << session("a", nine, utcMs(9, 5), "") << "2026-03-04T09:00:00.000Z"
                                  << "2026-03-04T09:05:00.000Z"
                                  << "completed";
    // A record with only an id and the finalized flag: the start falls back to now (10:00) and the
    // end to one minute later (10:01).
    QJsonObject bare{{"session_id", "a"}, {"finalized", true}};
    QTest::newRow("nothing but an id: start now") << bare << "2026-03-04T10:00:00.000Z"
                                                  << "2026-03-04T10:01:00.000Z"
                                                  << "completed";
}

void TestOstrelApiStats::uploadItem()
{
    QFETCH(QJsonObject, record);
    QFETCH(QString, startedAt);
    QFETCH(QString, endedAt);
    QFETCH(QString, reason);
    StatsEnv env;
    // Pins now to 10:00 UTC, the value the table's "missing end" and "bare" rows expect.
    env.clock.setNow(utcMs(10));
    // The backend confirms "a", so after the sync nothing should stay pending. The last check
    // relies on this.
    env.backend().on("POST", kBatch, LoopbackBackend::Reply::json(200, R"({"synced_session_ids":["a"]})"));
    seedSessions(env.store(), {record});

    TestAsync::run(env.api().syncPendingSessions());

    const auto requests = env.backend().requests("POST", kBatch);
    QCOMPARE(requests.size(), 1);
    const QJsonObject item = ApiTestEnv::bodyOf(requests.first()).value("sessions").toArray().first().toObject();
    QCOMPARE(item.value("started_at").toString(), startedAt);
    QCOMPARE(item.value("ended_at").toString(), endedAt);
    QCOMPARE(item.value("ended_reason").toString(), reason);
    QCOMPARE(item.value("session_id").toString(), QStringLiteral("a"));
    QVERIFY(item.value("app_id").isString());
    QVERIFY(item.value("app_name").isString());
    // Every batch request must carry a JSON content type and a bearer token.
    QVERIFY(requests.first().header("Content-Type").startsWith("application/json"));
    QVERIFY(requests.first().header("Authorization").startsWith("Bearer "));
    QCOMPARE(pendingIds(), QStringList());
}

void TestOstrelApiStats::batchMarksOnlySentIdsTheBackendConfirmed()
{
    StatsEnv env;
    // Offsets below are in milliseconds before now; e.g. now - 600'000 is ten minutes ago.
    const qint64 now = env.clock.nowMs();
    QJsonObject unnamed = session("", now - 600'000, now - 60'000);
    // A second "dup" record placed last in the seed. Its app_name "Older" marks which copy of the
    // repeated id ends up in the upload.
    QJsonObject older = session("dup", now - 900'000, now - 800'000);
    older.insert(QStringLiteral("app_name"), QStringLiteral("Older"));
    // Newest first: the later record of a repeated id replaces the earlier one in the upload.
    seedSessions(env.store(),
        {session("s1", now - 600'000, now - 60'000), unnamed, session("dup", now - 500'000, now - 400'000),
            session("s2", now - 300'000, now - 200'000), older});
    // The reply mixes a sent id, a non-string (7), an id never sent ("ghost") and the repeated id.
    // Only sent string ids may be marked.
    env.backend().on(
        "POST", kBatch, LoopbackBackend::Reply::json(200, R"({"synced_session_ids":["s1", 7, "ghost", "dup"]})"));

    TestAsync::run(env.api().syncPendingSessions());

    const auto requests = env.backend().requests("POST", kBatch);
    QCOMPARE(requests.size(), 1);
    // The unnamed record is absent, and "dup" keeps the slot of its first appearance (index 1)
    // while carrying the fields of its later record.
    QCOMPARE(sentIds(requests.first()), (QStringList{"s1", "dup", "s2"}));
    const QJsonArray items = ApiTestEnv::bodyOf(requests.first()).value("sessions").toArray();
    QCOMPARE(items.at(1).toObject().value("app_name").toString(), QStringLiteral("Older"));
    // "ghost" and 7 were never sent; the unnamed record cannot be sent at all.
    const QStringList pending = pendingIds();
    QVERIFY(!pending.contains("s1"));
    QVERIFY(pending.contains("s2"));
    QVERIFY(pending.contains(""));
    // Both stamps take the clock's value: one for the attempt, one because the backend confirmed
    // at least one sent id.
    QCOMPARE(env.store()->value(Prefs::localSessionsLastSyncedMs), now);
    QCOMPARE(env.store()->value(Prefs::localSessionsLastSyncMs), now);
}

// A reply that names one of 1,000 stored sessions 200,000 times: it is marked once (each mark rewrites every
// stored session, so a mark per mention would not end within the suite's time).
void TestOstrelApiStats::aReplyNamingASessionOverAndOverMarksItOnce()
{
    StatsEnv env;
    const qint64 now = env.clock.nowMs();
    QList<QJsonObject> sessions;
    for (int i = 0; i < 1000; ++i)
        sessions << session(QStringLiteral("s%1").arg(i, 4, 10, QLatin1Char('0')), now - 600'000 - i, now - 60'000 - i);
    seedSessions(env.store(), sessions);
    QJsonArray ids;
    for (int i = 0; i < 200'000; ++i) ids.append(QStringLiteral("s0000"));
    env.backend().on("POST", kBatch,
        LoopbackBackend::Reply::json(200, JsonRead::compact(QJsonObject{{"synced_session_ids", ids}}).toUtf8()));
    TestAsync::run(env.api().syncPendingSessions());
    QStringList synced;
    // Reads the raw stored JSON rather than pendingIds, so the synced flag of every record is
    // checked directly.
    for (const QJsonValue& stored :
        JsonRead::parseArray(env.store()->value(Prefs::localSessionsJson)).value_or(QJsonArray()))
        if (stored["synced"].toBool()) synced << stored["session_id"].toString();
    QCOMPARE(synced, QStringList{"s0000"});
    QCOMPARE(env.store()->value(Prefs::localSessionsLastSyncedMs), now);
}

void TestOstrelApiStats::batchWithoutConfirmedIdsLeavesTheStampAlone()
{
    StatsEnv env;
    const qint64 now = env.clock.nowMs();
    seedSessions(env.store(), {session("s1", now - 600'000, now - 60'000)});
    // Two queued replies, used in order: an empty confirmation list, then an object with no
    // confirmation key at all.
    env.backend().enqueue("POST", kBatch, LoopbackBackend::Reply::json(200, R"({"synced_session_ids":[]})"));
    env.backend().enqueue("POST", kBatch, LoopbackBackend::Reply::json(200, R"({"other":1})"));

    TestAsync::run(env.api().syncPendingSessions());
    // 20 s is past the hold seen in throttleHoldsUnlessForced, where a second upload 10 s after
    // the first is held back but one 15 s after a forced upload goes out.
    env.clock.advance(20'000);
    TestAsync::run(env.api().syncPendingSessions());

    QCOMPARE(env.backend().count("POST", kBatch), 2);
    // Neither reply confirmed anything, so the confirmed-upload stamp is never written and s1
    // stays pending.
    QVERIFY(!env.store()->get(Prefs::localSessionsLastSyncedMs));
    QCOMPARE(pendingIds(), QStringList{"s1"});
}

void TestOstrelApiStats::batchMissingFallsBackOneByOne_data()
{
    QTest::addColumn<int>("batchStatus");
    QTest::newRow("404") << 404;
    QTest::newRow("405") << 405;
}

void TestOstrelApiStats::batchMissingFallsBackOneByOne()
{
    QFETCH(int, batchStatus);
    StatsEnv env;
    const qint64 now = env.clock.nowMs();
    seedSessions(env.store(),
        {session("s1", now - 900'000, now - 800'000), session("s2", now - 700'000, now - 600'000),
            session("s3", now - 500'000, now - 400'000)});
    // Every batch call returns the row's status, so the client falls back to posting each session
    // to the single path.
    env.backend().on("POST", kBatch, LoopbackBackend::Reply::json(batchStatus, {}));
    // Three queued single replies used in seed order: 200 for s1, 500 for s2, and 201 with a
    // non-JSON body for s3. Only s2 is expected to stay pending.
    env.backend().enqueue("POST", kSingle, LoopbackBackend::Reply::json(200, {}));
    env.backend().enqueue("POST", kSingle, LoopbackBackend::Reply::json(500, R"({"detail":"no"})"));
    env.backend().enqueue("POST", kSingle, LoopbackBackend::Reply::json(201, R"(not json)"));

    TestAsync::run(env.api().syncPendingSessions());

    const auto singles = env.backend().requests("POST", kSingle);
    QCOMPARE(singles.size(), 3);
    QCOMPARE(ApiTestEnv::bodyOf(singles.at(1)).value("session_id").toString(), QStringLiteral("s2"));
    QCOMPARE(ApiTestEnv::bodyOf(singles.at(1)).value("ended_reason").toString(), QStringLiteral("completed"));
    QCOMPARE(pendingIds(), QStringList{"s2"});
    // The confirmed stamp is set even though one of the single posts failed.
    QCOMPARE(env.store()->value(Prefs::localSessionsLastSyncedMs), now);
}

void TestOstrelApiStats::throttleHoldsUnlessForced()
{
    StatsEnv env;
    const qint64 now = env.clock.nowMs();
    seedSessions(env.store(), {session("s1", now - 600'000, now - 60'000)});
    env.backend().on("POST", kBatch, LoopbackBackend::Reply::json(200, R"({"synced_session_ids":[]})"));

    // The first sync sends, and the backend confirms nothing. The second, 10 s later, is held
    // back, so the count stays 1.
    TestAsync::run(env.api().syncPendingSessions());
    env.clock.advance(10'000);
    TestAsync::run(env.api().syncPendingSessions());
    QCOMPARE(env.backend().count("POST", kBatch), 1);

    // Passing true first forces the upload through the hold, and the attempt stamp moves to now +
    // 10'000.
    TestAsync::run(env.api().syncSessions(true, false));
    QCOMPARE(env.backend().count("POST", kBatch), 2);
    QCOMPARE(env.store()->value(Prefs::localSessionsLastSyncMs), now + 10'000);

    // 15 s after the forced attempt, an ordinary sync is no longer held and sends a third batch.
    env.clock.advance(15'000);
    TestAsync::run(env.api().syncPendingSessions());
    QCOMPARE(env.backend().count("POST", kBatch), 3);
}

void TestOstrelApiStats::concurrentUploadsShareOneRequest()
{
    StatsEnv env;
    const qint64 now = env.clock.nowMs();
    seedSessions(env.store(), {session("s1", now - 600'000, now - 60'000)});
    // A held reply keeps the batch request open until release(), so both uploads are in flight at
    // the same time.
    env.backend().on("POST", kBatch, LoopbackBackend::Reply::held(200, R"({"synced_session_ids":["s1"]})"));
    const OstrelApiInternal api = env.api();

    // Both forced uploads start on one api object. The second must join the first's request
    // instead of sending its own.
    QCoro::Task<> first = api.syncSessions(true, false);
    QCoro::Task<> second = api.syncSessions(true, false);
    // Spins the event loop for up to 5 s until the backend holds exactly one request, then lets it
    // answer.
    QVERIFY(QTest::qWaitFor([&env]() { return env.backend().heldCount() == 1; }, 5000));
    env.backend().release();
    TestAsync::run(std::move(first));
    TestAsync::run(std::move(second));

    QCOMPARE(env.backend().count("POST", kBatch), 1);
    QCOMPARE(pendingIds(), QStringList());
}

void TestOstrelApiStats::forcedIdleUploadStampsWithoutRequest()
{
    StatsEnv env;
    const qint64 now = env.clock.nowMs();
    // An empty seed, so there is never anything to upload in this test.
    seedSessions(env.store(), {});

    // Of the three flag combinations, only (true, true) with nothing to send writes the confirmed
    // stamp. It leaves the attempt stamp unset and sends no request.
    TestAsync::run(env.api().syncSessions(true, false));
    QVERIFY(!env.store()->get(Prefs::localSessionsLastSyncedMs));
    TestAsync::run(env.api().syncSessions(false, true));
    QVERIFY(!env.store()->get(Prefs::localSessionsLastSyncedMs));

    TestAsync::run(env.api().syncSessions(true, true));
    QCOMPARE(env.store()->value(Prefs::localSessionsLastSyncedMs), now);
    QVERIFY(!env.store()->get(Prefs::localSessionsLastSyncMs));
    QVERIFY(env.backend().requests().isEmpty());
}

void TestOstrelApiStats::failedUploadKeepsSessionsAndStillThrottles()
{
    StatsEnv env;
    const qint64 now = env.clock.nowMs();
    seedSessions(env.store(), {session("s1", now - 600'000, now - 60'000)});
    // The refused base URL makes the request fail before it reaches the loopback backend. The
    // attempt is still stamped, which throttles the next ordinary sync.
    env.setBaseUrls({LoopbackBackend::refusedBaseUrl()});

    TestAsync::run(env.api().syncPendingSessions());
    QCOMPARE(env.store()->value(Prefs::localSessionsLastSyncMs), now);
    QCOMPARE(pendingIds(), QStringList{"s1"});

    // A 500 on the batch is an error too: nothing marked, nothing raised.
    env.setBaseUrls({env.backend().baseUrl()});
    env.backend().on("POST", kBatch, LoopbackBackend::Reply::json(500, R"({"detail":"down"})"));
    // Moves 15 s past the refused attempt so the throttle lets the next sync send. The count of 1
    // shows the refused attempt never reached the backend.
    env.clock.advance(15'000);
    TestAsync::run(env.api().syncPendingSessions());
    QCOMPARE(env.backend().count("POST", kBatch), 1);
    QCOMPARE(pendingIds(), QStringList{"s1"});
    QVERIFY(!env.store()->get(Prefs::localSessionsLastSyncedMs));
}

void TestOstrelApiStats::fullRefreshForcesTheUpload()
{
    StatsEnv env;
    const qint64 now = env.clock.nowMs();
    seedSessions(env.store(), {session("s1", now - 600'000, now - 60'000)});
    // An upload a moment ago would hold an ordinary upload back.
    env.store()->set(Prefs::localSessionsLastSyncMs, now - 1000);
    env.backend().on("POST", kBatch, LoopbackBackend::Reply::json(200, R"({"synced_session_ids":["s1"]})"));

    TestAsync::run(env.api().forceRefreshNow());
    QCOMPARE(env.backend().count("POST", kBatch), 1);
    QCOMPARE(pendingIds(), QStringList());

    // Nothing left to send: the refresh still records that everything is uploaded.
    env.clock.advance(1000);
    // With nothing pending, no second batch is sent, but the confirmed stamp moves to the new now.
    TestAsync::run(env.api().forceRefreshNow());
    QCOMPARE(env.backend().count("POST", kBatch), 1);
    QCOMPARE(env.store()->value(Prefs::localSessionsLastSyncedMs), now + 1000);
}

void TestOstrelApiStats::dailyReplyCachesClampedMinutes_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<qint64>("cached");
    // Cached minutes are clamped to 0..1440 (one day) and truncated: 2000 gives 1440, a negative
    // or missing total gives 0, and 95.8 gives 95.
    QTest::newRow("2000 caps at a day") << QByteArray(R"({"total_minutes":2000})") << qint64(1440);
    QTest::newRow("absent caches 0") << QByteArray(R"({"date":"2026-03-04"})") << qint64(0);
    QTest::newRow("negative caches 0") << QByteArray(R"({"total_minutes":-5})") << qint64(0);
    QTest::newRow("fraction truncated") << QByteArray(R"({"total_minutes":95.8})") << qint64(95);
}

void TestOstrelApiStats::dailyReplyCachesClampedMinutes()
{
    QFETCH(QByteArray, reply);
    QFETCH(qint64, cached);
    StatsEnv env;
    env.backend().on("GET", "/stats/daily", LoopbackBackend::Reply::json(200, reply));

    const QJsonObject report = TestAsync::run(env.api().dailyStats(std::nullopt, QStringLiteral("device")));

    // The reply object comes back unchanged; only the cached copy is clamped.
    QCOMPARE(report, QJsonDocument::fromJson(reply).object());
    QCOMPARE(env.store()->value(Prefs::assistiveTodayFocusMinutes), cached);
    QCOMPARE(env.store()->value(Prefs::assistiveTodayFocusDate), QStringLiteral("2026-03-04"));
}

void TestOstrelApiStats::statsReadsUploadFirstAndFailWithTheirText()
{
    StatsEnv env;
    const qint64 now = env.clock.nowMs();
    seedSessions(env.store(), {session("s1", now - 600'000, now - 60'000)});
    // s1 is pending, so the first stats read must upload it before querying.
    env.backend().on("POST", kBatch, LoopbackBackend::Reply::json(200, R"({"synced_session_ids":["s1"]})"));
    env.backend().on("GET", "/stats/weekly", LoopbackBackend::Reply::json(503, R"({"detail":"busy"})"));
    // A JSON array where an object is expected: this is reported as an invalid response rather
    // than as a status error.
    env.backend().on("GET", "/stats/daily", LoopbackBackend::Reply::json(200, R"([1])"));

    // The device id is passed with blanks around it and is expected in the query as "dev-1".
    const auto weekly = TestAsync::failureOf(env.api().weeklyStats(QStringLiteral("  dev-1 "), "all_devices"));
    // The error text carries the status and the body's "detail" value.
    QCOMPARE(ApiErrors::textForm(weekly), QStringLiteral("Exception: Failed to fetch weekly stats (503): busy"));
    const auto daily = TestAsync::failureOf(env.api().dailyStats(std::nullopt, "device"));
    QCOMPARE(ApiErrors::textForm(daily), QStringLiteral("Exception: Failed to fetch daily stats (invalid response)"));

    // The upload went out before the first read.
    const auto all = env.backend().requests();
    // Index of the first batch and the first weekly request in arrival order. -1 means never seen,
    // which fails the check below.
    qsizetype batchAt = -1, weeklyAt = -1;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all[i].path == kBatch && batchAt < 0) batchAt = i;
        if (all[i].path == QLatin1String("/stats/weekly") && weeklyAt < 0) weeklyAt = i;
    }
    QVERIFY(batchAt >= 0 && batchAt < weeklyAt);
    const QUrlQuery weeklyQuery = queryOf(all[weeklyAt]);
    QCOMPARE(weeklyQuery.queryItemValue("device_id"), QStringLiteral("dev-1"));
    QCOMPARE(weeklyQuery.queryItemValue("scope"), QStringLiteral("all_devices"));
    const QUrlQuery dailyQuery = queryOf(env.backend().requests("GET", "/stats/daily").first());
    // With no device id given, the daily query leaves the parameter out entirely.
    QVERIFY(!dailyQuery.hasQueryItem("device_id"));
    // A failed read caches nothing.
    QVERIFY(!env.store()->get(Prefs::assistiveTodayFocusMinutes));
}

// A read may be started on a temporary client and awaited after that client is gone: after the upload
// it waits for, it still reaches the backend and finishes (the sanitized build sees any use of the
// gone client).
void TestOstrelApiStats::readsOutliveTheClientTheyStartedOn()
{
    StatsEnv env;
    const qint64 now = env.clock.nowMs();
    seedSessions(env.store(), {session("s1", now - 600'000, now - 60'000)});
    env.backend().on("POST", kBatch, LoopbackBackend::Reply::json(200, R"({"synced_session_ids":["s1"]})"));
    env.backend().on("GET", "/stats/daily", LoopbackBackend::Reply::json(200, R"({"total_minutes":30})"));
    env.backend().on("GET", "/stats/weekly", LoopbackBackend::Reply::json(200, R"({"total_minutes":300})"));

    // Each read starts on a temporary OstrelApi that is destroyed at the end of its statement,
    // before its task is awaited.
    auto daily = OstrelApi().dailyStats(std::nullopt, QStringLiteral("device"));
    auto weekly = OstrelApi().weeklyStats(std::nullopt, QStringLiteral("device"));
    QCOMPARE(TestAsync::run(std::move(daily)).value("total_minutes").toInt(), 30);
    QCOMPARE(TestAsync::run(std::move(weekly)).value("total_minutes").toInt(), 300);
    // Awaiting the reads also completed the upload they wait for, and the daily total was cached.
    QCOMPARE(pendingIds(), QStringList());
    QCOMPARE(env.store()->value(Prefs::assistiveTodayFocusMinutes), qint64(30));
}

void TestOstrelApiStats::windowsFollowCalendarDatesAcrossDaylightSaving_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<int>("dayHours");
    QTest::addColumn<QDate>("monday");
    QTest::addColumn<int>("weekHours");
    QTest::addColumn<int>("offsetMinutes");
    // Europe/Berlin: summer time starts on 29 March 2026 and ends on 25 October 2026.
    QTest::newRow("spring-forward Sunday") << QDate(2026, 3, 29) << 23 << QDate(2026, 3, 23) << 167 << 120;
    QTest::newRow("Monday after spring-forward") << QDate(2026, 3, 30) << 24 << QDate(2026, 3, 30) << 168 << 120;
    QTest::newRow("fall-back Sunday") << QDate(2026, 10, 25) << 25 << QDate(2026, 10, 19) << 169 << 60;
    QTest::newRow("Thursday in a fall-back week") << QDate(2026, 10, 22) << 24 << QDate(2026, 10, 19) << 169 << 120;
}

void TestOstrelApiStats::windowsFollowCalendarDatesAcrossDaylightSaving()
{
    QFETCH(QDate, today);
    QFETCH(int, dayHours);
    QFETCH(QDate, monday);
    QFETCH(int, weekHours);
    QFETCH(int, offsetMinutes);
    // Declared before StatsEnv, so the env is created under the Berlin zone and destroyed before
    // the old zone is put back.
    ScopedTimeZone zone("Europe/Berlin");
    StatsEnv env;
    const QTimeZone berlin("Europe/Berlin");
    // Sets now to 18:00 Berlin time on the row's date, after the clock change on both Sundays.
    env.clock.setNow(QDateTime(today, QTime(18, 0), berlin).toMSecsSinceEpoch());
    env.backend().on("GET", "/stats/daily", LoopbackBackend::Reply::json(200, R"({"total_minutes":5})"));
    env.backend().on("GET", "/stats/weekly", LoopbackBackend::Reply::json(200, R"({"days":[]})"));

    TestAsync::run(env.api().dailyStats(std::nullopt, "device"));
    TestAsync::run(env.api().weeklyStats(std::nullopt, "device"));

    const QUrlQuery daily = queryOf(env.backend().requests("GET", "/stats/daily").first());
    const qint64 dayStart = daily.queryItemValue("day_start_ms").toLongLong();
    const qint64 dayEnd = daily.queryItemValue("day_end_ms").toLongLong();
    // The day starts at local midnight, and its length in hours is read from the query window, not
    // assumed to be 24.
    QCOMPARE(dayStart, QDateTime(today, QTime(0, 0), berlin).toMSecsSinceEpoch());
    QCOMPARE(dayEnd - dayStart, qint64(dayHours) * 3'600'000);
    QCOMPARE(daily.queryItemValue("tz_offset_minutes").toInt(), offsetMinutes);

    const QUrlQuery weekly = queryOf(env.backend().requests("GET", "/stats/weekly").first());
    const qint64 weekStart = weekly.queryItemValue("week_start_ms").toLongLong();
    const qint64 weekEnd = weekly.queryItemValue("week_end_ms").toLongLong();
    // The week starts at local midnight on the Monday of that week, e.g. 23 Mar for Sunday 29 Mar.
    QCOMPARE(weekStart, QDateTime(monday, QTime(0, 0), berlin).toMSecsSinceEpoch());
    QCOMPARE(weekEnd - weekStart, qint64(weekHours) * 3'600'000);
    QCOMPARE(weekly.queryItemValue("scope"), QStringLiteral("device"));
}

// Runs the suite without a GUI application object; the coroutines and waits use its event loop.
QTEST_GUILESS_MAIN(TestOstrelApiStats)
#include "tst_ostrel_api_stats.moc"
