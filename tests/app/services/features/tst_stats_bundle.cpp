/*
 * Tests for the stats bundle service: how it reconciles local and backend reports, derives day and
 * week keys, merges usage and focus rows, decodes notification lists, and how its shared builds
 * and cache behave over time and scope. The pure helpers are called directly with hand-built JSON.
 * The async paths run inside a BundleEnv, which pins the clock, seeds the preference store and
 * scripts the loopback backend's replies. Local times come from the Berlin zone set in
 * initTestCase, and every expected millisecond value is computed with the same local-time helper.
 */
#include "support/api_test_env.h"
#include "support/scripted_usage_channel.h"

#include "core/json_read.h"
#include "services/features/stats_bundle.h"
#include "services/features/usage_baseline_store.h"
#include "services/platform/usage_tracker.h"
#include "services/stores/local_session_db.h"

#include <QJsonArray>
#include <QUrlQuery>
#include <QtTest>
#include <ctime>

using namespace ostrel;

namespace {

// One minute in milliseconds, used to turn focus lengths into end timestamps.
constexpr qint64 kMinute = 60'000;
const QString kWeekly = QStringLiteral("/stats/weekly");
const QString kDaily = QStringLiteral("/stats/daily");

// Converts a local wall-clock time to epoch milliseconds. It depends on the process TZ, so the
// values change if initTestCase or ScopedTimeZone set another zone.
qint64 at(int y, int mo, int d, int h, int mi = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime).toMSecsSinceEpoch();
}

// Builds one stored foreground-usage record. Duration is derived from the two timestamps, so 9:00
// to 9:50 gives 3000 seconds. The mouse figures are fixed, so only the keyboard count can differ
// between tests.
QJsonObject usageSession(const QString& id, qint64 start, qint64 end, qint64 keyboard = 0)
{
    return {{"package_name", id}, {"app_name", id}, {"started_at_ms", start}, {"ended_at_ms", end},
        {"duration_seconds", (end - start) / 1000}, {"keyboard_press_count", keyboard}, {"mouse_click_count", 2},
        {"mouse_move_count", 3}, {"mouse_distance_px", 400}, {"source", "windows_foreground_input"}};
}

// Builds a finished, synced focus session whose end is start plus minutes times kMinute. A
// 20-minute session starting at 8:00 therefore ends at 8:20.
QJsonObject focusSession(const QString& id, const QString& appId, qint64 start, qint64 minutes)
{
    return {{"session_id", id}, {"app_id", appId}, {"app_name", appId}, {"started_at_ms", start},
        {"ends_at_ms", start + minutes * kMinute}, {"minutes", minutes}, {"finalized", true},
        {"ended_reason", "completed"}, {"synced", true}};
}

// A weekly report whose arrays and reflection line all carry the tag, so a test can tell which
// source a merged field came from. The goal is fixed at 180, which buildForThisDevice expects back
// as daily_goal_minutes.
QJsonObject report(qint64 actual, qint64 average, const QString& tag)
{
    return {{"actual_minutes", actual}, {"daily_average_minutes", average}, {"goal_minutes", 180},
        {"top_apps", QJsonArray{QJsonObject{{"id", tag}}}}, {"days", QJsonArray{QJsonObject{{"date", tag}}}},
        {"reflection_line", tag}};
}

// A daily report tagged in its date and in its single top app, for the same source-tracing
// purpose.
QJsonObject daily(qint64 total, const QString& tag)
{
    return {{"date", tag}, {"total_minutes", total}, {"top_apps", QJsonArray{QJsonObject{{"id", tag}}}}};
}

// Reads the tag from the first element of the named array: "date" for days, "id" for anything
// else. The array must be non-empty.
QString tagOf(const QJsonObject& object, const QString& key)
{
    return object.value(key).toArray().first().toObject().value(key == "days" ? "date" : "id").toString();
}

// Parses everything after the first '?' in the request target, so the query values can be compared
// one by one.
QUrlQuery queryOf(const LoopbackBackend::Request& request)
{
    return QUrlQuery(request.target.section(QLatin1Char('?'), 1));
}

// Switches the process time zone for one scope and restores the previous TZ value when it ends.
class ScopedTimeZone {
public:
    // tzset is called after each change so the C library's local-time conversions use the new TZ
    // immediately.
    explicit ScopedTimeZone(const QByteArray& zone) : m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ScopedTimeZone()
    {
        qputenv("TZ", m_old);
        tzset();
    }

private:
    QByteArray m_old;
};

// A backend, a store, a pinned clock on Wednesday 4 March 2026 at 10:00 in Berlin and no foreground window.
class BundleEnv : public ApiTestEnv {
public:
    // Resets the three service singletons after pinning the clock, so each test starts without
    // cached bundles, sessions or usage. The destructor repeats the resets in reverse order, so
    // nothing leaks into the next test.
    BundleEnv()
    {
        clock.setNow(at(2026, 3, 4, 10));
        LocalSessionDb::resetForTests();
        UsageTracker::resetForTests();
        StatsBundleService::resetForTests();
    }
    ~BundleEnv()
    {
        StatsBundleService::resetForTests();
        UsageTracker::resetForTests();
        LocalSessionDb::resetForTests();
    }

    // Stores the sessions as the compact JSON pref, then resets the tracker, so its next use sees
    // the sessions just written rather than earlier state.
    void usage(const QList<QJsonObject>& sessions)
    {
        QJsonArray array;
        for (const QJsonObject& s : sessions) array.append(s);
        store()->set(Prefs::windowsUsageSessionsJson, JsonRead::compact(array));
        UsageTracker::resetForTests();
    }
    // Same pattern for focus sessions: the pref is written first and the session database is reset
    // after it.
    void focus(const QList<QJsonObject>& sessions)
    {
        QJsonArray array;
        for (const QJsonObject& s : sessions) array.append(s);
        store()->set(Prefs::localSessionsJson, JsonRead::compact(array));
        LocalSessionDb::resetForTests();
    }
    // Registers 200 replies for both report endpoints; tests that need other statuses or held
    // replies register their own.
    void answer(const QJsonObject& weekly, const QJsonObject& day)
    {
        backend().on("GET", kWeekly, LoopbackBackend::Reply::json(200, QJsonDocument(weekly).toJson()));
        backend().on("GET", kDaily, LoopbackBackend::Reply::json(200, QJsonDocument(day).toJson()));
    }

    // Scripted usage channel kept alive for the whole lifetime of the environment.
    ScriptedUsageChannel channel;
};

} // namespace

class TestStatsBundle : public QObject {
    Q_OBJECT

private slots:
    // Sets a fixed zone for the whole run, because the at() values and the pinned clock are read
    // as Berlin local time.
    void initTestCase()
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    // Local weekly report against the backend's, with the 7-day device total as the cap (-1: none).
    void weeklyReconciliation_data()
    {
        // Columns: the cap (-1 maps to no cap), the two reports' actual minutes, and whether the
        // backend report is an empty object. Then the expected actual and average, and which tag
        // the arrays and the reflection line must carry.
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<qint64>("localActual");
        QTest::addColumn<qint64>("otherActual");
        QTest::addColumn<bool>("otherEmpty");
        QTest::addColumn<qint64>("actual");
        QTest::addColumn<qint64>("average");
        QTest::addColumn<QString>("appsFrom");
        QTest::addColumn<QString>("linesFrom");
        // Local 80 beats backend 50, so the arrays come from the local report while the reflection
        // line stays the backend's. The cap then lowers 80 to 60, and the expected average of 8
        // matches 60 divided by seven, rounded down, rather than the local 11.
        QTest::newRow("this device 80/50, device 60")
            << qint64(60) << qint64(80) << qint64(50) << false << qint64(60) << qint64(8) << "local"
            << "backend";
        QTest::newRow("local above backend, no cap")
            << qint64(-1) << qint64(80) << qint64(50) << false << qint64(80) << qint64(11) << "local"
            << "backend";
        QTest::newRow("backend at least local")
            << qint64(-1) << qint64(50) << qint64(50) << false << qint64(50) << qint64(21) << "backend"
            << "backend";
        // With an empty backend report, every field comes from the local one. The average stays
        // the local 11 even though 30 divided by seven would be 4.
        QTest::newRow("backend empty") << qint64(-1) << qint64(30) << qint64(0) << true << qint64(30) << qint64(11)
                                       << "local"
                                       << "local";
        // A cap of 500 is above the chosen 90, so neither the actual nor the backend's average of
        // 21 changes.
        QTest::newRow("cap above actual stands")
            << qint64(500) << qint64(20) << qint64(90) << false << qint64(90) << qint64(21) << "backend"
            << "backend";
        // A cap of -5 reaches the service as a present optional, because only -1 maps to nullopt.
        // The expected result shows the service ignores a negative cap.
        QTest::newRow("negative cap ignored")
            << qint64(-5) << qint64(20) << qint64(90) << false << qint64(90) << qint64(21) << "backend"
            << "backend";
    }
    void weeklyReconciliation()
    {
        QFETCH(qint64, cap);
        QFETCH(qint64, localActual);
        QFETCH(qint64, otherActual);
        QFETCH(bool, otherEmpty);
        QFETCH(qint64, actual);
        QFETCH(qint64, average);
        QFETCH(QString, appsFrom);
        QFETCH(QString, linesFrom);
        const QJsonObject local = report(localActual, 11, "local");
        // An empty QJsonObject stands for a backend report with no content, which the service must
        // treat as absent.
        const QJsonObject other = otherEmpty ? QJsonObject() : report(otherActual, 21, "backend");
        const QJsonObject r = StatsBundleService::reconciledWeeklyStats(
            cap == -1 ? std::nullopt : std::optional<qint64>(cap), local, other);
        QCOMPARE(r.value("actual_minutes").toInteger(), actual);
        QCOMPARE(r.value("daily_average_minutes").toInteger(), average);
        QCOMPARE(tagOf(r, "top_apps"), appsFrom);
        QCOMPARE(tagOf(r, "days"), appsFrom);
        QCOMPARE(r.value("reflection_line").toString(), linesFrom);
    }

    // scope: 0 this device (the backend's report is not used), 1 all devices.
    void dailyReconciliation_data()
    {
        // Scope 0 routes to the device clamp, which receives no backend report at all; scope 1
        // routes to the reconciliation.
        QTest::addColumn<int>("scope");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<qint64>("localTotal");
        QTest::addColumn<qint64>("otherTotal"); // -1: no report, -2: an empty one
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("from");
        // The backend's 90 is not passed in for scope 0, so the local 30 stands.
        QTest::newRow("this device ignores backend 90")
            << 0 << qint64(-1) << qint64(30) << qint64(90) << qint64(30) << "local";
        QTest::newRow("this device capped 30 vs 20")
            << 0 << qint64(20) << qint64(30) << qint64(90) << qint64(20) << "local";
        // For all devices the larger total wins as a whole: backend 50 over local 30. The date and
        // top apps also come from the winning report.
        QTest::newRow("all devices 30/50") << 1 << qint64(-1) << qint64(30) << qint64(50) << qint64(50) << "backend";
        QTest::newRow("all devices 30/10") << 1 << qint64(-1) << qint64(30) << qint64(10) << qint64(30) << "local";
        // Both an absent report (-1) and an empty one (-2) fall back to the local report.
        QTest::newRow("all devices without report")
            << 1 << qint64(-1) << qint64(30) << qint64(-1) << qint64(30) << "local";
        QTest::newRow("all devices empty report")
            << 1 << qint64(-1) << qint64(30) << qint64(-2) << qint64(30) << "local";
    }
    void dailyReconciliation()
    {
        QFETCH(int, scope);
        QFETCH(qint64, cap);
        QFETCH(qint64, localTotal);
        QFETCH(qint64, otherTotal);
        QFETCH(qint64, total);
        QFETCH(QString, from);
        const QJsonObject local = daily(localTotal, "local");
        std::optional<QJsonObject> other;
        // The -2 check runs after the >= 0 check, so at most one of the two assignments applies to
        // any row.
        if (otherTotal >= 0) other = daily(otherTotal, "backend");
        if (otherTotal == -2) other = QJsonObject();
        const std::optional<qint64> c = cap < 0 ? std::nullopt : std::optional<qint64>(cap);
        const QJsonObject r = scope == 0 ? StatsBundleService::clampDailyStatsToDevice(local, c)
                                         : StatsBundleService::reconciledDailyStats(c, local, other);
        QCOMPARE(r.value("total_minutes").toInteger(), total);
        QCOMPARE(r.value("date").toString(), from);
        QCOMPARE(tagOf(r, "top_apps"), from);
    }

    void daySummary_data()
    {
        // Columns: today's focused total from the daily report, the device's usage total (-1 for
        // no summary), and the minutes expected in the store.
        QTest::addColumn<qint64>("dailyTotal");
        QTest::addColumn<qint64>("deviceTotal"); // -1: no usage summary
        QTest::addColumn<qint64>("written");
        // A zero focus total is replaced by the device's minutes. A non-zero one is kept unless
        // the device total is lower, as in 90 against 60 giving 60.
        QTest::newRow("no focus: the device's minutes") << qint64(0) << qint64(300) << qint64(300);
        QTest::newRow("focus under device") << qint64(45) << qint64(300) << qint64(45);
        QTest::newRow("focus without summary") << qint64(45) << qint64(-1) << qint64(45);
        QTest::newRow("nothing at all") << qint64(0) << qint64(-1) << qint64(0);
        // With no summary there is nothing to cap against, yet 2000 is still limited to 1440, the
        // minutes in one day.
        QTest::newRow("clamped to a day") << qint64(2000) << qint64(-1) << qint64(1440);
        QTest::newRow("focus above device") << qint64(90) << qint64(60) << qint64(60);
    }
    void daySummary()
    {
        QFETCH(qint64, dailyTotal);
        QFETCH(qint64, deviceTotal);
        QFETCH(qint64, written);
        BundleEnv env;
        std::optional<UsageSummary> summary;
        if (deviceTotal >= 0) summary = UsageSummary{{"total_minutes", deviceTotal}};
        // Besides the minutes, the write also stamps the store with the pinned day's key, checked
        // on the next line.
        TestAsync::run(StatsBundleService::cacheAssistiveTodayFocusShared(daily(dailyTotal, "x"), summary));
        QCOMPARE(env.store()->value(Prefs::assistiveTodayFocusMinutes), written);
        QCOMPARE(env.store()->value(Prefs::assistiveTodayFocusDate), QStringLiteral("2026-03-04"));
    }

    void focusedMinutes_data()
    {
        // Lookup order as the rows show: a positive given value first, then the daily report's
        // total, then the stored day summary capped by the device's daily minutes.
        QTest::addColumn<qint64>("given");
        QTest::addColumn<qint64>("dailyTotal");
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<qint64>("device");
        QTest::addColumn<qint64>("result");
        // Given and daily are both 0, so the stored 120 is used and capped to the device's 90.
        QTest::newRow("stored summary capped by device")
            << qint64(0) << qint64(0) << qint64(120) << qint64(90) << qint64(90);
        QTest::newRow("nothing focused") << qint64(0) << qint64(0) << qint64(0) << qint64(500) << qint64(0);
        // A positive given value is returned as it is. The device's 0 does not cap it, and the
        // later sources are not read.
        QTest::newRow("given wins") << qint64(30) << qint64(60) << qint64(120) << qint64(0) << qint64(30);
        // The daily total of 60 is used before the stored 120. It is under the device's 100, so it
        // is returned unchanged.
        QTest::newRow("daily before stored") << qint64(0) << qint64(60) << qint64(120) << qint64(100) << qint64(60);
        // Even the given value is limited to 1440 minutes.
        QTest::newRow("given clamped to a day") << qint64(5000) << qint64(0) << qint64(0) << qint64(0) << qint64(1440);
    }
    void focusedMinutes()
    {
        QFETCH(qint64, given);
        QFETCH(qint64, dailyTotal);
        QFETCH(qint64, stored);
        QFETCH(qint64, device);
        QFETCH(qint64, result);
        const StatsBundle bundle{{"daily_stats", daily(dailyTotal, "x")}, {"assistive_today_focus_minutes", stored},
            {"device_daily_minutes", device}};
        QCOMPARE(StatsBundleService::resolveWindowsDailyFocusedMinutesFromStatsBundle(bundle, given), result);
    }

    void scopeCacheKeys_data()
    {
        QTest::addColumn<int>("scope");
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<QString>("key");
        // A null QString maps to no device id, which the selected-device row does not use.
        QTest::newRow("this device") << int(StatsDeviceScope::ThisDevice) << QString() << "device";
        QTest::newRow("all devices") << int(StatsDeviceScope::AllDevices) << QString() << "all_devices";
        // The id is trimmed before it is appended to the key, so " phone-1 " gives
        // "device:phone-1".
        QTest::newRow("selected") << int(StatsDeviceScope::SelectedDevice) << " phone-1 "
                                  << "device:phone-1";
        // An id that is all spaces trims to empty, so the key falls back to the same "device" key
        // as this device.
        QTest::newRow("blank id counts as none") << int(StatsDeviceScope::SelectedDevice) << "   "
                                                 << "device";
    }
    void scopeCacheKeys()
    {
        QFETCH(int, scope);
        QFETCH(QString, deviceId);
        QFETCH(QString, key);
        const std::optional<QString> id = deviceId.isNull() ? std::nullopt : std::optional<QString>(deviceId);
        QCOMPARE(StatsBundleService::statsDeviceScopeCacheKey(StatsDeviceScope(scope), id), key);
    }

    // The week's Monday from calendar dates; in Cairo the clocks go forward on Friday 24 April 2026 at
    // midnight, so five 24-hour steps back from Saturday 00:30 land on Sunday evening.
    void weekKeys_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("dayKey");
        QTest::addColumn<QString>("weekKey");
        // Any time from Monday 00:00 to Sunday 23:59 maps to the Monday of that week; at exactly
        // Monday midnight the week key becomes that same Monday.
        QTest::newRow("Berlin Wednesday")
            << QByteArray("Europe/Berlin") << QDateTime(QDate(2026, 3, 4), QTime(10, 0)) << "2026-03-04"
            << "2026-03-02";
        QTest::newRow("Berlin Sunday late")
            << QByteArray("Europe/Berlin") << QDateTime(QDate(2026, 3, 8), QTime(23, 59)) << "2026-03-08"
            << "2026-03-02";
        QTest::newRow("Berlin Monday midnight")
            << QByteArray("Europe/Berlin") << QDateTime(QDate(2026, 3, 9), QTime(0, 0)) << "2026-03-09"
            << "2026-03-09";
        // The expected Monday is reached by counting calendar days, which is what this row
        // separates from stepping back in fixed 24-hour units.
        QTest::newRow("Cairo after the change")
            << QByteArray("Africa/Cairo") << QDateTime(QDate(2026, 4, 25), QTime(0, 30)) << "2026-04-25"
            << "2026-04-20";
    }
    void weekKeys()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, now);
        QFETCH(QString, dayKey);
        QFETCH(QString, weekKey);
        // The zone guard is declared before the clock, so it is destroyed after it and the zone
        // stays in force for both key calls.
        ScopedTimeZone tz(zone);
        // Converts the row's wall-clock time in the switched zone, because the data row's
        // QDateTime was built before the zone changed.
        TestClock clock(QDateTime(now.date(), now.time(), Qt::LocalTime).toMSecsSinceEpoch());
        QCOMPARE(StatsBundleService::statsCurrentDayKey(), dayKey);
        QCOMPARE(StatsBundleService::statsCurrentWeekStartKey(), weekKey);
    }

    void rollup()
    {
        // Identity is read from id, package, app_id or package_name, trimmed and compared without
        // case. Rows with zero minutes or no identity are dropped. Keyboard counts given as
        // strings are read as numbers, and fractional minutes such as 20.9 become 20.
        const QList<QJsonObject> usage{
            QJsonObject{{"id", " App.Exe "}, {"name", "App"}, {"minutes", 50}, {"keyboard_press_count", "12"}},
            QJsonObject{{"id", "app.exe"}, {"name", "Again"}, {"minutes", 70}}, // same identity: the first row wins
            QJsonObject{{"package", "zero"}, {"minutes", 0}},
            QJsonObject{{"minutes", 40}}, // no identity
            QJsonObject{{"app_id", "Other"}, {"minutes", 20.9}},
        };
        // Focus rows join usage rows by the same identity. The two focus.only rows merge into 25
        // plus 5, which is 30, and take the first non-blank name, Reader.
        const QList<QJsonObject> focus{
            QJsonObject{{"package_name", "app.exe"}, {"minutes", 20}},
            QJsonObject{{"id", "focus.only"}, {"name", "  "}, {"minutes", 25}},
            QJsonObject{{"id", "FOCUS.ONLY"}, {"name", "Reader"}, {"minutes", 5}},
            QJsonObject{{"id", "other"}, {"minutes", 50}},
        };
        // A row present on both sides splits into focus and general minutes: 50 minus 20 gives 30
        // general. Focus-only rows get the "focus" badge and no input counts.
        const VisibleFocusUsageRollup r = StatsBundleService::buildVisibleFocusUsageRollup(usage, focus);
        QCOMPARE(r.rows.size(), 3);
        // Sorted by minutes: App 50 (focus 20), Reader 30 (focus only), Other 20 (all focus, clamped).
        QCOMPARE(r.rows[0].value("name").toString(), QStringLiteral("App"));
        QCOMPARE(r.rows[0].value("focus_minutes").toInteger(), 20);
        QCOMPARE(r.rows[0].value("general_minutes").toInteger(), 30);
        QCOMPARE(r.rows[0].value("usage_badge").toString(), QStringLiteral("combined"));
        QCOMPARE(r.rows[0].value("keyboard_press_count").toInteger(), 12);
        QCOMPARE(r.rows[1].value("name").toString(), QStringLiteral("Reader"));
        QCOMPARE(r.rows[1].value("usage_badge").toString(), QStringLiteral("focus"));
        QVERIFY(!r.rows[1].contains("keyboard_press_count"));
        // Focus of 50 for "other" is cut to that app's 20 usage minutes; with no general time
        // left, its badge is "focus".
        QCOMPARE(r.rows[2].value("minutes").toInteger(), 20);
        QCOMPARE(r.rows[2].value("focus_minutes").toInteger(), 20);
        QCOMPARE(r.rows[2].value("usage_badge").toString(), QStringLiteral("focus"));
        QCOMPARE(r.totalFocusMinutes, 20 + 30 + 20);
    }

    void notificationLists_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("decoded"); // package:name:count, comma-separated
        // Only members whose value is an object with a positive count are kept, so the zero-count
        // entry and the bare number are skipped. Labels are trimmed.
        QTest::newRow("three members, one usable")
            << R"({"mail.exe":{"label":"  Mail  ","count":3},"chat":{"count":0},"num":5})"
            << "mail.exe:Mail:3";
        // Fractional counts are truncated, so 4.7 becomes 4 and sorts first. A missing label falls
        // back to the package key. Equal counts are then ordered by name.
        QTest::newRow("equal counts by name, no label")
            << R"({"b":{"label":"Beta","count":2},"a":{"label":"alpha","count":2},"z":{"count":4.7}})"
            << "z:z:4,b:Beta:2,a:alpha:2";
        // Whitespace-only, non-object and unparseable text all decode to an empty list instead of
        // an error.
        QTest::newRow("blank") << "   "
                               << "";
        QTest::newRow("not an object") << "[1,2]"
                                       << "";
        QTest::newRow("broken") << "{\"a\":"
                                << "";
    }
    void notificationLists()
    {
        QFETCH(QString, text);
        QFETCH(QString, decoded);
        // Flattens each entry to package:name:count so whole lists can be compared as single
        // strings.
        const auto describe = [](const QJsonArray& entries) {
            QStringList out;
            for (const QJsonValue& v : entries) {
                const QJsonObject e = v.toObject();
                out << e.value("package").toString() + ":" + e.value("name").toString() + ":"
                        + QString::number(e.value("count").toInteger());
            }
            return out.join(",");
        };
        QCOMPARE(describe(StatsBundleService::decodeDistractionAppsJson(text)), decoded);
        // The async decoder must give the same list as the synchronous one for every row.
        QCOMPARE(describe(TestAsync::run(StatsBundleService::decodeDistractionAppsJsonAsync(text))), decoded);
    }

    void lastSynced_data()
    {
        // -1 leaves the pref unset, while 0 writes an explicit zero.
        QTest::addColumn<qint64>("sessions");
        QTest::addColumn<qint64>("context");
        QTest::addColumn<qint64>("usage");
        QTest::addColumn<qint64>("best"); // -1: none
        QTest::newRow("all absent") << qint64(-1) << qint64(-1) << qint64(-1) << qint64(-1);
        // Zeros count as absent, so three stored zeros still give no timestamp.
        QTest::newRow("all zero") << qint64(0) << qint64(0) << qint64(0) << qint64(-1);
        // The newest of the three sync timestamps is returned, whichever pref holds it.
        QTest::newRow("largest") << qint64(5) << qint64(9) << qint64(7) << qint64(9);
    }
    void lastSynced()
    {
        QFETCH(qint64, sessions);
        QFETCH(qint64, context);
        QFETCH(qint64, usage);
        QFETCH(qint64, best);
        // A throwaway preference store keeps these writes out of other tests.
        TempPreferences prefs;
        if (sessions >= 0) prefs.store()->set(Prefs::localSessionsLastSyncedMs, sessions);
        if (context >= 0) prefs.store()->set(Prefs::deviceContextSyncAtMs, context);
        if (usage >= 0) prefs.store()->set(Prefs::appUsageSessionsSyncAtMs, usage);
        QCOMPARE(StatsBundleService::statsBestLastSyncedMs(*prefs.store()).value_or(-1), best);
    }

    // A full build for this device: local windows on the wire, the device's figures, the reconciled
    // reports and the day summary.
    void buildForThisDevice()
    {
        BundleEnv env;
        const qint64 now = env.clock.nowMs();
        // App a runs 50 minutes today with 100 key presses; app b runs 30 minutes on Monday.
        // Today's device total is therefore 50 and the week's is 80.
        env.usage({usageSession("win.process.a", at(2026, 3, 4, 9), at(2026, 3, 4, 9, 50), 100),
            usageSession("win.process.b", at(2026, 3, 2, 9), at(2026, 3, 2, 9, 30))});
        // One 20-minute focus session today supplies the local daily and weekly reports.
        env.focus({focusSession("f1", "win.process.a", at(2026, 3, 4, 8), 20)});
        env.store()->set(Prefs::notificationsDailyDate, QStringLiteral("2026-03-04"));
        env.store()->set(Prefs::notificationsDailyCount, qint64(7));
        env.store()->set(Prefs::notificationsDailyAppsJson, QStringLiteral(R"({"m":{"label":"Mail","count":7}})"));
        // A weekly counter stamped with last week's Monday does not belong to the current week, so
        // the bundle reports 0 and an empty list.
        env.store()->set(Prefs::notificationsWeeklyStart, QStringLiteral("2026-02-23")); // last week's
        env.store()->set(Prefs::notificationsWeeklyCount, qint64(40));
        env.store()->set(Prefs::sleepDailyDate, QStringLiteral("2026-03-04"));
        env.store()->set(Prefs::sleepDailyMinutes, qint64(450));
        // The streak is stored as 400 but comes back as 365.
        env.store()->set(Prefs::toolsHubStreakCount, qint64(400));
        // This summary pair carries yesterday's date, so the bundle reports 0 instead of the
        // stored 99.
        env.store()->set(Prefs::assistiveTodayFocusDate, QStringLiteral("2026-03-03"));
        env.store()->set(Prefs::assistiveTodayFocusMinutes, qint64(99));
        env.answer(report(10, 1, "backend"), daily(90, "backend"));

        const StatsBundle b = TestAsync::run(
            StatsBundleService::refreshStatsBundleShared(env.api(), StatsDeviceScope::ThisDevice).result());

        const auto weekly = env.backend().requests("GET", kWeekly);
        const auto day = env.backend().requests("GET", kDaily);
        QCOMPARE(weekly.size(), 1);
        QCOMPARE(day.size(), 1);
        // The week is requested from Monday 00:00 to the next Monday 00:00 in local time, and the
        // day from midnight to the next midnight.
        QCOMPARE(queryOf(weekly.first()).queryItemValue("week_start_ms").toLongLong(), at(2026, 3, 2, 0));
        QCOMPARE(queryOf(weekly.first()).queryItemValue("week_end_ms").toLongLong(), at(2026, 3, 9, 0));
        QCOMPARE(queryOf(weekly.first()).queryItemValue("scope"), QStringLiteral("device"));
        QCOMPARE(queryOf(day.first()).queryItemValue("day_start_ms").toLongLong(), at(2026, 3, 4, 0));
        QCOMPARE(queryOf(day.first()).queryItemValue("day_end_ms").toLongLong(), at(2026, 3, 5, 0));

        QCOMPARE(b.value("device_daily_minutes").toInteger(), 50);
        QCOMPARE(b.value("device_weekly_minutes").toInteger(), 80);
        QCOMPARE(b.value("device_daily_input").toObject().value("keyboard_press_count").toInteger(), 100);
        QCOMPARE(b.value("device_daily_top_apps").toArray().size(), 1);
        // The weekly day list always has seven entries, here including the days with no usage.
        QCOMPARE(b.value("device_weekly_days").toArray().size(), 7);
        // Daily: the local report (20) capped by the device's 50; the backend's 90 is not used.
        QCOMPARE(b.value("daily_stats").toObject().value("total_minutes").toInteger(), 20);
        // Weekly: the backend's report with the local actual 20 above its 10.
        QCOMPARE(b.value("stats").toObject().value("actual_minutes").toInteger(), 20);
        QCOMPARE(b.value("stats").toObject().value("reflection_line").toString(), QStringLiteral("backend"));
        QCOMPARE(b.value("notifications_daily").toInteger(), 7);
        QCOMPARE(b.value("notifications_daily_apps").toArray().size(), 1);
        QCOMPARE(b.value("notifications_weekly").toInteger(), 0);
        QCOMPARE(b.value("notifications_weekly_apps").toArray().size(), 0);
        QCOMPARE(b.value("sleep_daily_minutes").toInteger(), 450);
        QCOMPARE(b.value("control_streak_days").toInteger(), 365);
        QCOMPARE(b.value("assistive_today_focus_minutes").toInteger(), 0); // yesterday's pair
        // The goal comes from the backend's weekly report, which report() fixes at 180.
        QCOMPARE(b.value("daily_goal_minutes").toInteger(), 180);
        QVERIFY(b.value("baseline").isNull());
        QVERIFY(b.value("last_synced_ms").isNull());
        QVERIFY(b.value("first_launch_at_ms").isNull());
        QCOMPARE(b.value("_cache_day_key").toString(), QStringLiteral("2026-03-04"));
        QCOMPARE(b.value("_cache_week_key").toString(), QStringLiteral("2026-03-02"));
        QCOMPARE(b.value("_cache_scope_key").toString(), QStringLiteral("device"));
        // The day summary: today's focus (20), written after the read above.
        QCOMPARE(env.store()->value(Prefs::assistiveTodayFocusMinutes), 20);
        QCOMPARE(env.store()->value(Prefs::assistiveTodayFocusDate), QStringLiteral("2026-03-04"));
        // The finished build also becomes the shared cache, unchanged.
        QCOMPARE(StatsBundleService::cachedBundle().value_or(StatsBundle()), b);
        Q_UNUSED(now);
    }

    void backendFailureLetsTheLocalReportsStand()
    {
        BundleEnv env;
        // One hour of usage on Tuesday gives a device week of 60 minutes.
        env.usage({usageSession("win.process.a", at(2026, 3, 3, 9), at(2026, 3, 3, 10))});
        // Two 50-minute focus sessions on Monday and Tuesday make the local week 100 minutes, and
        // nothing falls on today.
        env.focus({focusSession("f1", "x", at(2026, 3, 2, 8), 50), focusSession("f2", "x", at(2026, 3, 3, 8), 50)});
        // Both endpoints fail with server errors, yet the build still completes from local data
        // alone.
        env.backend().on("GET", kWeekly, LoopbackBackend::Reply::json(500, "{}"));
        env.backend().on("GET", kDaily, LoopbackBackend::Reply::json(503, "{}"));
        const StatsBundle b = TestAsync::run(
            StatsBundleService::refreshStatsBundleShared(env.api(), StatsDeviceScope::ThisDevice).result());
        // Local 100 minutes this week, capped by the device's 60.
        QCOMPARE(b.value("stats").toObject().value("actual_minutes").toInteger(), 60);
        QCOMPARE(b.value("stats").toObject().value("daily_average_minutes").toInteger(), 8);
        // No focus session falls on the pinned day, so the local daily report is 0.
        QCOMPARE(b.value("daily_stats").toObject().value("total_minutes").toInteger(), 0);
    }

    // Cached bundles whose keys still match are handed out without work; a stale key starts anew.
    void cacheKeysDecideReuse_data()
    {
        QTest::addColumn<QString>("staleKey");
        QTest::addColumn<qint64>("advanceMs");
        QTest::addColumn<bool>("rebuilt");
        // An empty staleKey leaves the cache as built; otherwise the named key is overwritten with
        // an old value and the bundle put back as the cache.
        QTest::newRow("same keys") << QString() << qint64(0) << false;
        // One hour later it is still the same day and week, so the cache is reused and only one
        // weekly request is made.
        QTest::newRow("an hour later") << QString() << qint64(3'600'000) << false;
        QTest::newRow("next day") << QString() << qint64(24 * 3'600'000) << true;
        // Six days on from the pinned Wednesday is the next Tuesday, in a new week; the day key
        // changes as well.
        QTest::newRow("next week") << QString() << qint64(6 * 24 * 3'600'000) << true;
        QTest::newRow("stale week key alone") << "_cache_week_key" << qint64(0) << true;
        QTest::newRow("stale scope key alone") << "_cache_scope_key" << qint64(0) << true;
    }
    void cacheKeysDecideReuse()
    {
        QFETCH(QString, staleKey);
        QFETCH(qint64, advanceMs);
        QFETCH(bool, rebuilt);
        BundleEnv env;
        env.answer(report(10, 1, "b"), daily(5, "b"));
        const StatsBundleFuture first = StatsBundleService::loadStatsBundleShared(env.api());
        StatsBundle b = TestAsync::run(first.result());
        if (!staleKey.isEmpty()) {
            b.insert(staleKey, QStringLiteral("1999-01-01"));
            StatsBundleService::replaceCache(b);
        }
        // Remembers the future of the first build, so reuse can be detected as the second load
        // returning that same future.
        const StatsBundleFuture before = StatsBundleService::sharedPendingBuild();
        env.clock.setNow(env.clock.nowMs() + advanceMs);
        const StatsBundleFuture second = StatsBundleService::loadStatsBundleShared(env.api());
        TestAsync::run(second.result());
        // A rebuild is seen both as a new future and as a second weekly request to the backend.
        QCOMPARE(!(second == before), rebuilt);
        QCOMPARE(env.backend().count("GET", kWeekly), rebuilt ? 2 : 1);
    }

    // A build for this device still running when the screen moved to all devices must not become the
    // cache when it finishes.
    void buildForAnEarlierScopeIsNotCached()
    {
        BundleEnv env;
        // The first weekly request is held open, and the later default replies answer the rest.
        env.backend().enqueue("GET", kWeekly, LoopbackBackend::Reply::held(200, R"({"actual_minutes":1})"));
        env.answer(report(10, 1, "all"), daily(5, "all"));
        const StatsBundleFuture mine = StatsBundleService::loadStatsBundleShared(env.api());
        // Waits until the device build is blocked on the backend before switching scope.
        QVERIFY(QTest::qWaitFor([&env]() { return env.backend().heldCount() == 1; }));
        // Dropping the cache first makes the all-devices load start its own build instead of
        // reusing one.
        StatsBundleService::dropCache();
        const StatsBundleFuture all
            = StatsBundleService::loadStatsBundleShared(env.api(), std::nullopt, StatsDeviceScope::AllDevices);
        TestAsync::run(all.result());
        env.backend().release();
        // The late build still returns its own bundle to its caller, keyed for this device.
        const StatsBundle late = TestAsync::run(mine.result());
        QCOMPARE(late.value("_cache_scope_key").toString(), QStringLiteral("device"));
        QCOMPARE(
            StatsBundleService::cachedBundle()->value("_cache_scope_key").toString(), QStringLiteral("all_devices"));
        // The late finish replaces neither the cache nor the pending build that now belongs to the
        // all-devices load.
        QVERIFY(StatsBundleService::sharedPendingBuild() == all);
    }

    // The live rebuild reads only local data while the bundle belongs to the scope, keeps the baseline,
    // and becomes the cache; for another scope it is a full build.
    void liveRebuild()
    {
        BundleEnv env;
        env.answer(report(10, 1, "b"), daily(5, "b"));
        StatsBundle b = TestAsync::run(StatsBundleService::loadStatsBundleShared(env.api()).result());
        // The baseline is added only to this local copy, not to the cache, so the live rebuild can
        // only get it from the bundle it is handed.
        b.insert("baseline", QJsonObject{{"total_minutes", 3000}});
        env.usage({usageSession("win.process.a", at(2026, 3, 4, 9), at(2026, 3, 4, 9, 25))});
        // Clears the log, so any backend request made by the live rebuild would show up in the
        // count below.
        env.backend().clearLog();

        const StatsBundle live = TestAsync::run(
            StatsBundleService::refreshRealtimeStatsBundleShared(b, std::nullopt, StatsDeviceScope::ThisDevice));
        // The live rebuild makes no backend request. The 25 minutes come from the usage just
        // written, and the weekly report is copied from the bundle passed in.
        QCOMPARE(env.backend().requests().size(), 0);
        QCOMPARE(live.value("device_daily_minutes").toInteger(), 25);
        QCOMPARE(live.value("baseline").toObject().value("total_minutes").toInteger(), 3000);
        QCOMPARE(live.value("stats").toObject().value("reflection_line").toString(), QStringLiteral("b"));
        QCOMPARE(*StatsBundleService::cachedBundle(), live);
        // The live rebuild also leaves a completed shared build behind.
        QVERIFY(StatsBundleService::sharedPendingBuild().hasValue());

        const StatsBundle other = TestAsync::run(
            StatsBundleService::refreshRealtimeStatsBundleShared(b, std::nullopt, StatsDeviceScope::AllDevices));
        QCOMPARE(other.value("_cache_scope_key").toString(), QStringLiteral("all_devices"));
        // The log was cleared, so this single weekly request is the all-devices build's own
        // backend call.
        QCOMPARE(env.backend().count("GET", kWeekly), 1);
    }

    // A full build that a live rebuild overtakes while it waits for the backend: the backend's newer
    // figures are not dropped, and the live figures stay over them.
    void fullBuildOvertakenByALiveRebuild()
    {
        BundleEnv env;
        env.answer(report(10, 1, "b"), daily(5, "b"));
        const StatsBundle first = TestAsync::run(StatsBundleService::loadStatsBundleShared(env.api()).result());
        // Newer backend figures tagged "c" are held until release, so the full build stalls
        // halfway.
        env.backend().on("GET", kWeekly, LoopbackBackend::Reply::held(200, QJsonDocument(report(20, 2, "c")).toJson()));
        env.backend().on("GET", kDaily, LoopbackBackend::Reply::json(200, QJsonDocument(daily(6, "c")).toJson()));
        const StatsBundleFuture full
            = StatsBundleService::refreshStatsBundleShared(env.api(), StatsDeviceScope::ThisDevice);
        // Waits up to ten seconds for the held request before changing local usage.
        QVERIFY(QTest::qWaitFor([&env]() { return env.backend().heldCount() == 1; }, 10'000));

        env.usage({usageSession("win.process.a", at(2026, 3, 4, 9), at(2026, 3, 4, 9, 25))});
        const StatsBundle live = TestAsync::run(
            StatsBundleService::refreshRealtimeStatsBundleShared(first, std::nullopt, StatsDeviceScope::ThisDevice));
        // The live rebuild starts from the first bundle, so its weekly report is still the one
        // tagged "b".
        QCOMPARE(live.value("stats").toObject().value("reflection_line").toString(), QStringLiteral("b"));

        env.backend().release();
        const StatsBundle built = TestAsync::run(full.result());
        // After release, the finished full build is the cache: its weekly report carries the newer
        // "c" figures, while the device's 25 live minutes stay over the backend's values.
        const StatsBundle cached = *StatsBundleService::cachedBundle();
        QCOMPARE(built, cached);
        QCOMPARE(cached.value("stats").toObject().value("reflection_line").toString(), QStringLiteral("c"));
        QCOMPARE(cached.value("device_daily_minutes").toInteger(), 25);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestStatsBundle)
#include "tst_stats_bundle.moc"
