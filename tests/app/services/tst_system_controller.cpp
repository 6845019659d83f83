#include "services/system_controller.h"
#include "support/async_test.h"
#include "support/scripted_windows_io.h"
#include "support/temp_preferences.h"
#include "support/test_clock.h"

#include "core/preference_keys.h"
#include "core/preference_store.h"

#include <QtTest>

using namespace ostrel;

namespace {

// Every stored value as "key=value", in key order.
QStringList storedValues(const PreferenceStore* store)
{
    QStringList values;
    QStringList keys = store->keys();
    keys.sort();
    for (const QString& key : keys) {
        QString value;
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
        store->set(Prefs::activeSessionJson,
            QStringLiteral(R"({"session_id":"s1","app_id":"a","started_at_ms":%1,"ends_at_ms":%2})")
                .arg(now - 1'860'000)
                .arg(now - 60'000));
        store->set(Prefs::timerBypassAppIds, QStringList{"kept"});
        const QStringList before = storedValues(store);

        TestAsync::run(SystemController::setTimerBypassAppIds({"a", "b"}));
        TestAsync::run(SystemController::openUsageAccessSettings());
        QCOMPARE(TestAsync::run(SystemController::isInstalledAppsCacheDirty()), false);
        QCOMPARE(TestAsync::run(SystemController::hasUsageAccessPermission()), true);
        QCOMPARE(TestAsync::run(SystemController::consumePendingCompletedSession()), std::nullopt);

        QCOMPARE(io.runs().size(), 0);
        QCOMPARE(io.detachedStarts().size(), 0);
        QCOMPARE(storedValues(store), before);
    }

    void androidMembers()
    {
        QVERIFY(!TestAsync::run(AndroidSystemController::consumePendingTimerPrompt()));
        QVERIFY(!TestAsync::run(AndroidSystemController::consumePendingEarlyRewardOpen()));
        QCOMPARE(TestAsync::run(AndroidSystemController::openPaymentQr("upi://pay", "title")), false);
        QCOMPARE(AndroidSystemController::installedAppsChangedListenable().value(), 0);
    }
};

QTEST_GUILESS_MAIN(SystemControllerTest)
#include "tst_system_controller.moc"
