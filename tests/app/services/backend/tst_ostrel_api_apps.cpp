/*
 * Tests where the app listing gets its rows, and when installed-app uploads are sent, skipped or
 * kept pending. The API runs against a loopback backend and a scripted Start menu. Each test
 * builds an ApiTestEnv for the API, store, clock and backend, and PlatformApps fills a temporary
 * Start menu folder or makes its listing fail through the scripted Windows I/O. Data rows choose
 * which sources hold rows, then compare the returned display names, whether GET /apps was sent,
 * and what the memory cache holds afterwards. runAdvancing drives a detached coroutine while it
 * steps the test clock, so retries that wait on that clock finish inside the test.
 */
#include "support/api_test_env.h"
#include "support/scripted_windows_io.h"

#include "core/app_log.h"
#include "core/async.h"
#include "core/json_read.h"
#include "services/backend/ostrel_api_state.h"
#include "services/platform/windows_apps.h"
#include "services/stores/offline_queue.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace ostrel;

namespace {

// One hour in milliseconds. The upload test moves the clock by six of these to land on either side
// of the freshness limit.
constexpr qint64 kHourMs = 3'600'000;

// Builds a minimal row whose id also serves as package_name. The sync body checks show that only
// package_name and display_name go out from such a row, and not the id.
InstalledAppRow appRow(const QString& id, const QString& name)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("package_name"), id}, {QStringLiteral("display_name"), name}};
}

// Reduces rows to their display names in order, so each expectation compares one name such as
// "Memory" or "Scan". A row without display_name gives an empty string.
QStringList namesOf(const QList<InstalledAppRow>& rows)
{
    QStringList names;
    for (const InstalledAppRow& row : rows) names << row.value(QStringLiteral("display_name")).toString();
    return names;
}

// The application listing as the platform sees it: a user's Start menu in a temporary folder.
class PlatformApps {
public:
    // Pointing APPDATA at the temporary folder makes the scan read this Start menu. WindowsApps
    // state is reset here and again in the destructor, so no listing carries over between rows.
    PlatformApps()
    {
        m_io.setEnvironment(QStringLiteral("APPDATA"), m_dir.path());
        WindowsApps::resetForTests();
    }
    ~PlatformApps() { WindowsApps::resetForTests(); }
    QString root() const { return m_dir.path() + QStringLiteral("/Microsoft/Windows/Start Menu/Programs"); }
    // Creates an empty .lnk named after the app, which the scan lists under that name, as the
    // "Scan" rows expect. A failed open marks the test failed but only returns from add.
    void add(const QString& name)
    {
        QDir().mkpath(root());
        QFile file(root() + QLatin1Char('/') + name + QStringLiteral(".lnk"));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // The Start menu is there but cannot be read.
    void fail()
    {
        // A shortcut is created first so the failure comes from the listing itself and not from an
        // empty folder. The scripted I/O then fails any listing of the root.
        add(QStringLiteral("Hidden"));
        m_io.failFolderListing(root());
    }

private:
    // Owns the folder and deletes it with the object, so each row starts from an empty Start menu.
    QTemporaryDir m_dir;
    ScriptedWindowsIo m_io;
};

// Awaits the task, keeps any exception it raised, then sets the finished flag. Because the flags
// are shared pointers, they stay valid even if the task ends after runAdvancing has stopped
// waiting.
QCoro::Task<> settleInto(QCoro::Task<> task, std::shared_ptr<bool> finished, std::shared_ptr<std::exception_ptr> error)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
    *finished = true;
}

// Runs `task` while moving the app clock on, so retries that wait on it go ahead. Returns its failure.
std::exception_ptr runAdvancing(TestClock& clock, QCoro::Task<> task)
{
    auto done = std::make_shared<bool>(false);
    auto failure = std::make_shared<std::exception_ptr>();
    Async::runDetached(settleInto(std::move(task), done, failure));
    // Runs at most 400 rounds of at least 5 ms real waiting and 100 ms of test time. A task
    // therefore gets 40 s of app time and at least 2 s of wall time before it counts as never
    // finished.
    for (int i = 0; i < 400 && !*done; ++i) {
        QTest::qWait(5);
        clock.advance(100);
    }
    // A null pointer means success. A task that never finishes is reported as an AppError, so the
    // test gets a failure instead of hanging.
    return *done ? *failure : std::make_exception_ptr(AppError(QStringLiteral("never finished")));
}

// Missing or unreadable JSON yields an empty object, so checks on a missing upload fail by
// comparison instead of throwing.
QJsonObject pendingUpload(PreferenceStore* store)
{
    return JsonRead::parseObject(store->value(Prefs::pendingInstalledAppsSyncJson)).value_or(QJsonObject());
}

// Keeps only the queued product events with the given event_name, in queue order.
QList<QJsonObject> queuedEvents(PreferenceStore* store, const QString& name)
{
    QList<QJsonObject> out;
    for (const QJsonObject& e : OfflineQueue::parse(store->value(Prefs::pendingProductEventsJson)))
        if (e.value(QStringLiteral("event_name")).toString() == name) out << e;
    return out;
}

} // namespace

class TestOstrelApiApps : public QObject {
    Q_OBJECT

private slots:
    void listingTakesRowsFromTheRightPlace_data();
    void listingTakesRowsFromTheRightPlace();
    void uploadIsSkippedWhileFresh_data();
    void uploadIsSkippedWhileFresh();
    void failedUploadStaysPendingAndTheCycleSendsIt();
};

// Where a listing finds its rows: the memory cache, the disk cache, the platform's scan or the backend.
void TestOstrelApiApps::listingTakesRowsFromTheRightPlace_data()
{
    QTest::addColumn<QString>("operation"); // snapshot: installedAppsSnapshot, apps, refresh: refreshAppsNow
    QTest::addColumn<bool>("flag"); // snapshot: forceRefresh; apps: preferCachedAndroid
    QTest::addColumn<bool>("inMemory");
    QTest::addColumn<bool>("onDisk");
    QTest::addColumn<QString>("platform"); // rows, none, fails
    QTest::addColumn<bool>("backendAnswers");
    QTest::addColumn<QString>("listed"); // the name of the rows returned; empty for none
    QTest::addColumn<bool>("askedBackend");

    // An unforced snapshot takes memory before disk and disk before the scan. It never asks the
    // backend, even when the scan fails.
    QTest::newRow("snapshot: memory first")
        << "snapshot" << false << true << true << "rows" << true << "Memory" << false;
    QTest::newRow("snapshot: then disk") << "snapshot" << false << false << true << "rows" << true << "Disk" << false;
    QTest::newRow("snapshot: then platform")
        << "snapshot" << false << false << false << "rows" << true << "Scan" << false;
    QTest::newRow("snapshot: platform fails")
        << "snapshot" << false << false << false << "fails" << true << "" << false;
    // A forced snapshot scans first and falls back to memory only when the scan is empty or fails.
    QTest::newRow("snapshot forced: platform over memory")
        << "snapshot" << true << true << false << "rows" << true << "Scan" << false;
    QTest::newRow("snapshot forced: empty scan keeps memory")
        << "snapshot" << true << true << false << "none" << true << "Memory" << false;
    QTest::newRow("snapshot forced: failing scan keeps memory")
        << "snapshot" << true << true << false << "fails" << true << "Memory" << false;

    // apps with the cached flag follows the same local order as an unforced snapshot. When nothing
    // local answers because the scan fails, it asks GET /apps.
    QTest::newRow("apps cached: memory first") << "apps" << true << true << true << "rows" << true << "Memory" << false;
    QTest::newRow("apps cached: then disk") << "apps" << true << false << true << "rows" << true << "Disk" << false;
    QTest::newRow("apps cached: then platform")
        << "apps" << true << false << false << "rows" << true << "Scan" << false;
    QTest::newRow("apps cached: failing platform, backend")
        << "apps" << true << false << false << "fails" << true << "Remote" << true;
    // apps without the flag scans first and uses memory when the scan is empty or fails. It asks
    // the backend only when neither source has rows.
    QTest::newRow("apps: platform over memory")
        << "apps" << false << true << false << "rows" << true << "Scan" << false;
    QTest::newRow("apps: empty scan keeps memory")
        << "apps" << false << true << false << "none" << true << "Memory" << false;
    QTest::newRow("apps: failing scan keeps memory")
        << "apps" << false << true << false << "fails" << true << "Memory" << false;
    QTest::newRow("apps: nothing local, backend")
        << "apps" << false << false << false << "none" << true << "Remote" << true;
    // A 503 from the backend yields no rows rather than an exception, because any exception fails
    // the row.
    QTest::newRow("apps: nothing local, backend fails")
        << "apps" << false << false << false << "none" << false << "" << true;
    QTest::newRow("apps: platform and backend fail")
        << "apps" << false << false << false << "fails" << false << "" << true;

    QTest::newRow("refresh: platform") << "refresh" << false << true << false << "rows" << true << "Scan" << false;
    QTest::newRow("refresh: failing scan keeps memory")
        << "refresh" << false << true << false << "fails" << true << "Memory" << false;
}

void TestOstrelApiApps::listingTakesRowsFromTheRightPlace()
{
    QFETCH(QString, operation);
    QFETCH(bool, flag);
    QFETCH(bool, inMemory);
    QFETCH(bool, onDisk);
    QFETCH(QString, platform);
    QFETCH(bool, backendAnswers);
    QFETCH(QString, listed);
    QFETCH(bool, askedBackend);

    ApiTestEnv env;
    PlatformApps apps;
    // POST /apps/sync answers in every row, because a listing may start an upload in the
    // background. Only GET /apps changes between rows.
    env.backend().on("POST", "/apps/sync", LoopbackBackend::Reply::json(200, "{}"));
    env.backend().on("GET", "/apps",
        backendAnswers ? LoopbackBackend::Reply::json(200, R"([{"id":"r","package_name":"r","display_name":"Remote"}])")
                       : LoopbackBackend::Reply::json(503, R"({"detail":"down"})"));
    if (platform == QLatin1String("rows")) apps.add(QStringLiteral("Scan"));
    if (platform == QLatin1String("fails")) apps.fail();
    // Memory is filled through cacheApps, and env.settle() runs any work that call leaves pending
    // before the listing starts.
    if (inMemory) {
        OstrelApiInternal::cacheApps({appRow(QStringLiteral("m"), QStringLiteral("Memory"))});
        env.settle();
    }
    // The disk cache is JSON holding saved_at_ms and apps. The key is removed only when neither
    // cache is wanted. Rows with memory but no disk leave the key as cacheApps left it.
    if (onDisk)
        env.store()->set(Prefs::installedAppsCacheJson,
            QStringLiteral(R"({"saved_at_ms":1,"apps":[{"id":"d","package_name":"d","display_name":"Disk"}]})"));
    else if (!inMemory)
        env.store()->remove(Prefs::installedAppsCacheJson);

    QList<InstalledAppRow> rows;
    // All three operations run to completion here. A failing source must show up as fewer rows,
    // never as a thrown error.
    try {
        if (operation == QLatin1String("snapshot"))
            rows = TestAsync::run(env.api().installedAppsSnapshot(flag));
        else if (operation == QLatin1String("apps"))
            rows = TestAsync::run(env.api().apps(flag));
        else
            rows = TestAsync::run(env.api().refreshAppsNow());
    } catch (...) {
        QFAIL(qPrintable(QStringLiteral("raised: ") + AppLog::errorText(std::current_exception())));
    }
    // An empty listed value means the operation returned no rows at all.
    QCOMPARE(namesOf(rows), listed.isEmpty() ? QStringList() : QStringList{listed});
    // Only whether any GET /apps was sent is compared, not how many were sent.
    QCOMPARE(env.backend().count("GET", "/apps") > 0, askedBackend);
    // What was listed is what the next caller gets from memory.
    QCOMPARE(namesOf(OstrelApiInternal::cachedApps()), listed.isEmpty() ? QStringList() : QStringList{listed});
    // Rows from apps and refreshAppsNow must carry is_favourite. Snapshot rows are not checked for
    // it.
    if (operation != QLatin1String("snapshot"))
        for (const InstalledAppRow& row : rows) QVERIFY(row.contains(QStringLiteral("is_favourite")));
    // The upload started in the background ends while its backend still answers.
    QTRY_VERIFY(!apiState().appsUpload.inFlight());
}

void TestOstrelApiApps::uploadIsSkippedWhileFresh_data()
{
    QTest::addColumn<qint64>("laterMs");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("force");
    QTest::addColumn<int>("posts");
    // Same rows at 6 h minus 1 ms without force is the only row that posts once. At exactly 6 h
    // the earlier upload counts as stale.
    QTest::newRow("same rows within 6 h") << 6 * kHourMs - 1 << false << false << 1;
    QTest::newRow("same rows, forced") << qint64(1'000) << false << true << 2;
    QTest::newRow("same rows after 6 h") << 6 * kHourMs << false << false << 2;
    QTest::newRow("changed rows within 6 h") << qint64(1'000) << true << false << 2;
}

void TestOstrelApiApps::uploadIsSkippedWhileFresh()
{
    QFETCH(qint64, laterMs);
    QFETCH(bool, changed);
    QFETCH(bool, force);
    QFETCH(int, posts);
    ApiTestEnv env;
    env.backend().on("POST", "/apps/sync", LoopbackBackend::Reply::json(200, "{}"));
    // Row order and untrimmed values do not make a different upload.
    const QList<InstalledAppRow> rows{appRow("b", "Beta"), appRow("a", " Alpha ")};
    // The first sync always posts and stamps installedAppsSyncAtMs with the current test time.
    TestAsync::run(env.api().syncInstalledApps(rows));
    QCOMPARE(env.backend().count("POST", "/apps/sync"), 1);
    QCOMPARE(env.store()->value(Prefs::installedAppsSyncAtMs), env.clock.nowMs());

    env.clock.advance(laterMs);
    // The unchanged list reorders b and a and moves the padding from Alpha to Beta. The changed
    // list replaces b with c.
    const QList<InstalledAppRow> again = changed ? QList<InstalledAppRow>{appRow("a", "Alpha"), appRow("c", "Gamma")}
                                                 : QList<InstalledAppRow>{appRow("a", "Alpha"), appRow("b", "Beta ")};
    TestAsync::run(env.api().syncInstalledApps(again, force));
    QCOMPARE(env.backend().count("POST", "/apps/sync"), posts);
    // The first request was built from b and then " Alpha ". Its first entry being a/Alpha shows
    // that rows are sorted by package name and trimmed before sending, and that id is left out.
    const QJsonArray sent
        = ApiTestEnv::bodyOf(env.backend().requests("POST", "/apps/sync").first()).value("apps").toArray();
    QCOMPARE(sent.first().toObject(), (QJsonObject{{"package_name", "a"}, {"display_name", "Alpha"}}));
}

void TestOstrelApiApps::failedUploadStaysPendingAndTheCycleSendsIt()
{
    ApiTestEnv env;
    // Every POST answers 500, so the upload uses up its attempts.
    env.backend().on("POST", "/apps/sync", LoopbackBackend::Reply::json(500, R"({"detail":"busy"})"));
    // Adds a launch target padded with spaces, and a row with an empty id whose package_name is
    // blank.
    InstalledAppRow withTarget = appRow("x", "Xylo");
    withTarget.insert(QStringLiteral("launch_activity"), QStringLiteral(" C:\\Xylo.lnk "));
    const QList<InstalledAppRow> rows{withTarget, appRow("", "No id"), appRow("y", "Yak")};

    // runAdvancing steps the app clock so that the waits between the three attempts elapse.
    const std::exception_ptr failure = runAdvancing(env.clock, env.api().syncInstalledApps(rows));
    QVERIFY(failure);
    QVERIFY(AppLog::errorText(failure).contains(QStringLiteral("after 3 attempts")));
    QCOMPARE(env.backend().count("POST", "/apps/sync"), 3);
    // No sync time is stamped on failure, so a later call does not find the upload fresh.
    QVERIFY(!env.store()->contains(Prefs::installedAppsSyncAtMs.key()));

    // The kept list is trimmed, drops the blank-package row and keeps x before y. Of the three
    // rows passed in, two remain.
    const QJsonObject pending = pendingUpload(env.store());
    const QJsonArray expected{
        QJsonObject{{"package_name", "x"}, {"display_name", "Xylo"}, {"launch_activity", "C:\\Xylo.lnk"}},
        QJsonObject{{"package_name", "y"}, {"display_name", "Yak"}}};
    QCOMPARE(pending.value("apps").toArray(), expected);
    // queued_at_ms records when the list was kept.
    QVERIFY(pending.value("queued_at_ms").toInteger() > 0);
    // Exactly one apps_sync_failed event is queued. Its reported_count is 3, which counts every
    // row passed in, including the dropped one.
    const QList<QJsonObject> events = queuedEvents(env.store(), QStringLiteral("apps_sync_failed"));
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().value("surface").toString(), QStringLiteral("all_apps"));
    const QJsonObject properties = events.first().value("properties").toObject();
    QCOMPARE(properties.value("reported_count").toInteger(), 3);
    QVERIFY(properties.value("error").toString().contains(QStringLiteral("Failed to sync installed apps")));

    // The backend is back: the next cycle sends the pending list as it was kept.
    env.backend().on("POST", "/apps/sync", LoopbackBackend::Reply::json(200, "{}"));
    // Clearing the log leaves only the replay's requests to count.
    env.backend().clearLog();
    // The cycle must finish without an exception. It sends the kept list exactly as stored, with
    // no new scan.
    QVERIFY(!runAdvancing(env.clock, env.api().syncPendingOfflineWork()));
    const auto sent = env.backend().requests("POST", "/apps/sync");
    QCOMPARE(sent.size(), 1);
    QCOMPARE(ApiTestEnv::bodyOf(sent.first()).value("apps").toArray(), expected);
    // A successful send removes the pending key. It stores stablePayloadHash of the sent array and
    // a sync time, which are the same records a direct successful upload leaves.
    QVERIFY(!env.store()->contains(Prefs::pendingInstalledAppsSyncJson.key()));
    QCOMPARE(env.store()->value(Prefs::installedAppsSyncHash), OstrelApiInternal::stablePayloadHash(expected));
    QVERIFY(env.store()->value(Prefs::installedAppsSyncAtMs) > 0);
}

QTEST_GUILESS_MAIN(TestOstrelApiApps)
#include "tst_ostrel_api_apps.moc"
