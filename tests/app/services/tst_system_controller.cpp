/*
 * Checks what SystemController answers without touching the device or the preference store, and
 * that store-backed operations degrade to plain failure values when the store cannot be opened.
 * Each test builds its own scripted pieces (temporary preferences, test clock, scripted Windows
 * I/O, scripted usage channel) and drives the asynchronous static calls to completion with
 * TestAsync::run. Side effects are judged two ways: the scripted I/O's recorded process starts,
 * and a sorted "key=value" snapshot of the store taken before and after the calls. The
 * broken-store test is data-driven, so each row's operation name must match a key in
 * storeBackedOperations.
 */
#include "services/platform/usage_tracker.h"
#include "services/system_controller.h"
#include "support/async_test.h"
#include "support/scripted_usage_channel.h"
#include "support/scripted_windows_io.h"
#include "support/temp_preferences.h"
#include "support/test_clock.h"

#include "core/app_log.h"
#include "core/clock.h"
#include "core/preference_keys.h"
#include "core/preference_store.h"

#include <QJsonArray>
#include <QtTest>
#include <functional>

using namespace ostrel;

namespace {

// Every stored value as "key=value", in key order.
QStringList storedValues(const PreferenceStore* store)
{
    QStringList values;
    // Sorting makes the snapshot independent of the store's own key order, so two snapshots
    // compare equal exactly when no value was added, removed or changed.
    QStringList keys = store->keys();
    keys.sort();
    for (const QString& key : keys) {
        QString value;
        // The readers are tried as string, list, int, then bool, and the first that answers wins;
        // a list {"a","b"} becomes "a|b", and a key no reader answers still appears as "key=".
        if (const auto text = store->getString(key))
            value = *text;
        else if (const auto list = store->getStringList(key))
            value = list->join(QLatin1Char('|'));
        else if (const auto number = store->getInt(key))
            value = QString::number(*number);
        else if (const auto flag = store->getBool(key))
            value = *flag ? QStringLiteral("true") : QStringLiteral("false");
        values << key + QLatin1Char('=') + value;
    }
    return values;
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The operations that keep their state in the preference store, each giving its answer as text.
const QHash<QString, std::function<QString()>>& storeBackedOperations()
{
    using SC = SystemController;
    // Built on the first call only, as a function-local static. Each entry blocks on its async
    // call and renders the result as text so one data-driven test can compare every operation
    // against a string column. A name missing from this table makes value() return an empty
    // std::function, and calling it throws std::bad_function_call, which the test's catch reports
    // as "raised".
    static const QHash<QString, std::function<QString()>> operations{
        {"startUsageTracking", [] { return flag(TestAsync::run(SC::startUsageTracking())); }},
        {"getUsageTrackingMode", [] { return TestAsync::run(SC::getUsageTrackingMode()); }},
        {"setUsageTrackingMode",
            [] {
                // Only completion is observed here, so the answer is the fixed text "done".
                TestAsync::run(SC::setUsageTrackingMode(QStringLiteral("foreground_only")));
                return QStringLiteral("done");
            }},
        {"getRecentAppSessions", [] { return QString::number(TestAsync::run(SC::getRecentAppSessions(0)).size()); }},
        {"getScreenOnTodayMinutes", [] { return QString::number(TestAsync::run(SC::getScreenOnTodayMinutes())); }},
        {"scheduleOstrelNotifications",
            [] {
                // 3'600'000 ms puts the trigger one hour after the test clock's now.
                const ScheduledNotificationEntry entry{{"id", "n1"}, {"title", "Pause"}, {"body", "Look away"},
                    {"triggerAtMs", Clock::instance().nowMs() + 3'600'000}};
                return flag(TestAsync::run(SC::scheduleOstrelNotifications({entry})));
            }},
        {"cancelScheduledOstrelNotifications",
            [] {
                TestAsync::run(SC::cancelScheduledOstrelNotifications());
                return QStringLiteral("done");
            }},
        {"consumePendingOstrelNotificationOpen",
            [] { return flag(TestAsync::run(SC::consumePendingOstrelNotificationOpen()).has_value()); }},
        {"startPlannedDayTimer",
            [] {
                // A one-block plan of 30 minutes under run "r1".
                const QJsonObject plan{{"run_id", "r1"},
                    {"blocks", QJsonArray{QJsonObject{{"id", "b1"}, {"title", "Read"}, {"duration_minutes", 30}}}}};
                return flag(TestAsync::run(SC::startPlannedDayTimer(plan)));
            }},
        {"consumePendingPlannerStop", [] { return flag(TestAsync::run(SC::consumePendingPlannerStop()).has_value()); }},
    };
    return operations;
}

} // namespace

// What the facade answers itself, and the mobile controller's members that shared code still calls.
class SystemControllerTest : public QObject {
    Q_OBJECT

private slots:
    // Where the device itself does the work, or nothing needs doing, the facade answers at once with what
    // callers go on: no permission to ask for, no rescan due, no device countdown that completed a session.
    // It runs no Windows program and changes nothing stored, whatever is stored.
    void facadeAnswersItselfAndTouchesNothing()
    {
        TempPreferences prefs;
        TestClock clock;
        ScriptedWindowsIo io;
        PreferenceStore* store = prefs.store();
        // A focus session that ended a minute ago: only a device countdown could report it completed.
        const qint64 now = clock.nowMs();
        // Started 1'860'000 ms (31 minutes) ago and ended 60'000 ms (1 minute) ago: a 30-minute
        // session already past its end.
        store->set(Prefs::activeSessionJson,
            QStringLiteral(R"({"session_id":"s1","app_id":"a","started_at_ms":%1,"ends_at_ms":%2})")
                .arg(now - 1'860'000)
                .arg(now - 60'000));
        // Differs from the ids set below, so any write made by setTimerBypassAppIds would show up
        // in the snapshot comparison.
        store->set(Prefs::timerBypassAppIds, QStringList{"kept"});
        // Taken after all setup, so only the facade calls below can change it.
        const QStringList before = storedValues(store);

        TestAsync::run(SystemController::setTimerBypassAppIds({"a", "b"}));
        TestAsync::run(SystemController::openUsageAccessSettings());
        QCOMPARE(TestAsync::run(SystemController::isInstalledAppsCacheDirty()), false);
        QCOMPARE(TestAsync::run(SystemController::hasUsageAccessPermission()), true);
        QCOMPARE(TestAsync::run(SystemController::consumePendingCompletedSession()), std::nullopt);

        // Neither a waited-for run nor a detached start may be recorded.
        QCOMPARE(io.runs().size(), 0);
        QCOMPARE(io.detachedStarts().size(), 0);
        QCOMPARE(storedValues(store), before);
    }

    // A store that cannot be opened is the platform failing: each operation answers its failure value
    // (false, absent, empty, 0) or completes, and none raises to its caller.
    void withABrokenStoreOperationsAnswerTheirFailureValue_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("answer");
        QTest::newRow("start tracking") << "startUsageTracking"
                                        << "true";
        QTest::newRow("tracking mode") << "getUsageTrackingMode"
                                       << "active_input";
        QTest::newRow("set tracking mode") << "setUsageTrackingMode"
                                           << "done";
        QTest::newRow("recent sessions") << "getRecentAppSessions"
                                         << "0";
        QTest::newRow("screen-on minutes") << "getScreenOnTodayMinutes"
                                           << "0";
        QTest::newRow("schedule nudges") << "scheduleOstrelNotifications"
                                         << "false";
        QTest::newRow("cancel nudges") << "cancelScheduledOstrelNotifications"
                                       << "done";
        QTest::newRow("opened notification") << "consumePendingOstrelNotificationOpen"
                                             << "false";
        QTest::newRow("planner timer") << "startPlannedDayTimer"
                                       << "false";
        QTest::newRow("planner stop") << "consumePendingPlannerStop"
                                      << "false";
    }
    void withABrokenStoreOperationsAnswerTheirFailureValue()
    {
        QFETCH(QString, operation);
        QFETCH(QString, answer);
        TempPreferences prefs;
        TestClock clock;
        ScriptedWindowsIo io;
        // Points the scripted Windows I/O at the temporary preferences folder.
        io.setUserDataFolder(prefs.dir());
        ScriptedUsageChannel channel;
        // The usage channel reports the display on since one minute before now.
        channel.setDisplay(true, clock.nowMs() - 60'000);
        // Cleared before the store is broken and again at scope exit through the guard, so tracker
        // state from one row cannot carry into the next.
        UsageTracker::resetForTests();
        TempPreferences::makeStoreFail();
        const auto reset = qScopeGuard([] { UsageTracker::resetForTests(); });

        QString given;
        try {
            // The call is wrapped so an exception becomes a named test failure with its text
            // instead of ending the whole test run.
            given = storeBackedOperations().value(operation)();
        } catch (...) {
            QFAIL(qPrintable(QStringLiteral("raised: ") + AppLog::errorText(std::current_exception())));
        }
        // The "start tracking" and "tracking mode" rows expect "true" and "active_input" rather
        // than a false or empty value.
        QCOMPARE(given, answer);
    }

    void androidMembers()
    {
        // The mobile-only members answer with nothing pending, refuse the payment QR and report a
        // zero change count.
        QVERIFY(!TestAsync::run(AndroidSystemController::consumePendingTimerPrompt()));
        QVERIFY(!TestAsync::run(AndroidSystemController::consumePendingEarlyRewardOpen()));
        QCOMPARE(TestAsync::run(AndroidSystemController::openPaymentQr("upi://pay", "title")), false);
        QCOMPARE(AndroidSystemController::installedAppsChangedListenable().value(), 0);
    }
};

// No widgets are used, so the test runs without a GUI application object.
QTEST_GUILESS_MAIN(SystemControllerTest)
#include "tst_system_controller.moc"
