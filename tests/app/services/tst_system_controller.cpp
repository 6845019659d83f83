#include "services/system_controller.h"
#include "support/async_test.h"

#include <QtTest>

using namespace ostrel;

// What the facade answers itself, and the mobile controller's members that shared code still calls.
class SystemControllerTest : public QObject {
    Q_OBJECT

private slots:
    void facadeConstants()
    {
        TestAsync::run(SystemController::setTimerBypassAppIds({"a", "b"}));
        TestAsync::run(SystemController::openUsageAccessSettings());
        QCOMPARE(TestAsync::run(SystemController::isInstalledAppsCacheDirty()), false);
        QCOMPARE(TestAsync::run(SystemController::hasUsageAccessPermission()), true);
        QVERIFY(!TestAsync::run(SystemController::consumePendingCompletedSession()));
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
