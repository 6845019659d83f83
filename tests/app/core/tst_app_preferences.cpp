/*
 * Checks the typed preference store and the asynchronous AppPreferences accessors built on it.
 * PreferenceStore keeps bool, 64-bit int, string and string-list values in a file that can be
 * reopened. It skips writes of equal values, reads a value of another type as absent, and
 * restricts the file to its owner. AppPreferences supplies defaults, a once-only first-launch
 * stamp and error propagation, and it opens only one store even for concurrent first callers.
 * TempPreferences gives each test its own store directory, TestAsync::run drives a task to its
 * result, and TestClock provides a controllable current time.
 */
#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/async.h"
#include "core/preference_store.h"
#include "support/async_test.h"
#include "support/temp_preferences.h"
#include "support/test_clock.h"

#include <QFileInfo>
#include <QTest>

using namespace ostrel;

namespace {
// Finishes only once `release` is completed. It is handed to resetForTests so that opening the
// store stays pending until the test releases it.
QCoro::Task<> awaitRelease(Async::Completer<bool> release)
{
    co_await release.future();
}
} // namespace

class TestAppPreferences : public QObject {
    Q_OBJECT
private slots:
    void typedValuesSurviveReopen()
    {
        TempPreferences prefs;
        PreferenceStore* store = prefs.store();
        store->setBool("b", true);
        // The value lies beyond the 32-bit range, so it proves that integers round-trip as 64-bit.
        store->setInt("i", -9'000'000'000LL);
        // Non-ASCII text, both quote kinds and SQL-like text must come back byte for byte after
        // reopening.
        store->setString("s", QStringLiteral("Grüße \"quoted\" 'x'); DROP TABLE prefs;--"));
        // The empty middle element must survive, so the list reads back with three entries, not
        // two.
        store->setStringList("l", {"a", "", "c"});
        store->setString("gone", "x");
        store->remove("gone");

        // A second handle on the same file, so every value above must have been persisted, not
        // just cached.
        auto reopened = PreferenceStore::open(store->filePath());
        QCOMPARE(reopened->getBool("b"), std::optional<bool>(true));
        QCOMPARE(reopened->getInt("i"), std::optional<qint64>(-9'000'000'000LL));
        QCOMPARE(reopened->getString("s"),
            std::optional<QString>(QStringLiteral("Grüße \"quoted\" 'x'); DROP TABLE prefs;--")));
        QCOMPARE(reopened->getStringList("l"), std::optional<QStringList>(QStringList{"a", "", "c"}));
        QVERIFY(!reopened->contains("gone"));
    }

    // An equal value costs no transaction (the write-ahead log does not grow); a changed one, or the same
    // text under another type, is written.
    void unchangedValueIsNotRewritten()
    {
        TempPreferences prefs;
        PreferenceStore* store = prefs.store();
        store->setString("s", QStringLiteral("same"));
        store->setInt("i", 7);
        store->setStringList("l", {"a"});
        // The write-ahead log's size serves as the measure of transactions written; it only grows
        // while the store stays open.
        const QString wal = store->filePath() + QStringLiteral("-wal");
        const qint64 before = QFileInfo(wal).size();
        // The baseline must be non-zero, or an unchanged size later would prove nothing.
        QVERIFY(before > 0);
        store->setString("s", QStringLiteral("same"));
        store->setInt("i", 7);
        store->setStringList("l", {"a"});
        QCOMPARE(QFileInfo(wal).size(), before);
        // The same text "same", now stored as a list instead of a string, counts as a change and
        // is written.
        store->setStringList("s", {"same"});
        QVERIFY(QFileInfo(wal).size() > before);
        QCOMPARE(PreferenceStore::open(store->filePath())->getStringList("s"),
            std::optional<QStringList>(QStringList{"same"}));
    }

    void valueOfAnotherTypeReadsAsAbsent()
    {
        TempPreferences prefs;
        PreferenceStore* store = prefs.store();
        store->setString("k", "true");
        // The string "true" is not read as a bool: getters return absent when the stored type
        // differs, and they do not parse text.
        QVERIFY(!store->getBool("k"));
        QVERIFY(!store->getInt("k"));
        QVERIFY(!store->getStringList("k"));
        store->setInt("k", 5); // a key may change its type
        QCOMPARE(store->getInt("k"), std::optional<qint64>(5));
        QVERIFY(!store->getString("k"));
    }

    void storeFileIsOwnerOnly()
    {
        TempPreferences prefs;
        const QFileInfo file(prefs.store()->filePath());
        // Every group and other read and write bit must be clear; only the owner's bits may be
        // set.
        QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
            QFile::Permissions());
        QCOMPARE(file.absolutePath(), QFileInfo(prefs.dir()).absoluteFilePath());
    }

    void namedAccessorDefaults()
    {
        TempPreferences prefs;
        // With nothing stored: onboarding false, the nebula theme on, a first-launch stamp of 0,
        // and no language code.
        QCOMPARE(TestAsync::run(AppPreferences::onboardingCompleted()), false);
        QCOMPARE(TestAsync::run(AppPreferences::themeSpaceNebulaEnabled()), true);
        QCOMPARE(TestAsync::run(AppPreferences::firstAppLaunchAtMs()), 0);
        QVERIFY(!TestAsync::run(AppPreferences::languageCode()));
        TestAsync::run(AppPreferences::saveActiveSessionJson("{}"));
        QCOMPARE(TestAsync::run(AppPreferences::activeSessionJson()), std::optional<QString>("{}"));
        TestAsync::run(AppPreferences::clearActiveSession());
        QVERIFY(!TestAsync::run(AppPreferences::activeSessionJson()));
    }

    void firstLaunchStamp_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("onboarded");
        QTest::addColumn<bool>("expectNow");
        QTest::addColumn<qint64>("expected");
        // For rows with expectNow set, the expected column is unused and the clock's current time
        // is the answer instead.
        QTest::newRow("fresh install stamps now") << QVariant() << false << true << qint64(0);
        QTest::newRow("stamp kept") << QVariant(qint64(1234)) << false << false << qint64(1234);
        // Zero and negative stamps are treated as never set, so they are replaced by the current
        // time.
        QTest::newRow("zero counts as unset") << QVariant(qint64(0)) << false << true << qint64(0);
        QTest::newRow("negative counts as unset") << QVariant(qint64(-5)) << false << true << qint64(0);
        // Already onboarded with no stamp: the answer is 0, and no stamp is written on this call
        // or any later one.
        QTest::newRow("onboarded without stamp never gets one") << QVariant() << true << false << qint64(0);
    }
    void firstLaunchStamp()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, onboarded);
        QFETCH(bool, expectNow);
        QFETCH(qint64, expected);
        TempPreferences prefs;
        TestClock clock;
        PreferenceStore* store = prefs.store();
        if (stored.isValid()) store->setInt("first_app_launch_at_ms", stored.toLongLong());
        if (onboarded) store->setBool("onboarding_completed", true);

        const qint64 want = expectNow ? clock.nowMs() : expected;
        QCOMPARE(TestAsync::run(AppPreferences::ensureFirstAppLaunchAtMs()), want);
        // After a day has passed, a call that stamped again would return a time one day later, so
        // an equal answer shows the first stamp was kept.
        clock.advanceDay();
        // A later start sees the same answer and writes nothing new.
        QCOMPARE(TestAsync::run(AppPreferences::ensureFirstAppLaunchAtMs()), want);
        if (onboarded && !stored.isValid()) QVERIFY(!store->contains("first_app_launch_at_ms"));
    }

    void brokenStoreFailsEveryOperation()
    {
        TempPreferences prefs;
        // From here on, every store open fails with this message.
        TempPreferences::makeStoreFail(QStringLiteral("disk I/O error"));
        // Two tries: the first failure must not turn a later call into a success or into a
        // different error.
        for (int i = 0; i < 2; ++i) {
            try {
                TestAsync::run(AppPreferences::onboardingCompleted());
                QFAIL("expected a failure");
            } catch (const AppError& e) {
                QCOMPARE(e.message(), QStringLiteral("disk I/O error"));
            }
        }
        // Writes fail as reads do, with the same AppError.
        QVERIFY_THROWS_EXCEPTION(AppError, TestAsync::run(AppPreferences::setString("k", "v")));
    }

    void concurrentFirstCallersShareOneStore()
    {
        TempPreferences prefs;
        int opened = 0;
        Async::Completer<bool> release;
        AppPreferences::resetForTests(
            [&opened, dir = prefs.dir()]() {
                ++opened;
                return PreferenceStore::open(dir + "/preferences.sqlite");
            },
            Async::bind(awaitRelease, release));
        // Both ask while the first open is still waiting: a cache without one shared load opens twice.
        auto a = AppPreferences::instance();
        auto b = AppPreferences::instance();
        // The factory has not run yet because the open is held until release is completed, so both
        // requests are pending together.
        QCOMPARE(opened, 0);
        release.complete(true);
        QCOMPARE(TestAsync::run(std::move(a)), TestAsync::run(std::move(b)));
        // Exactly one open served both callers, and they got equal results.
        QCOMPARE(opened, 1);
        // Called without arguments so that this factory and hold do not carry over into later
        // slots.
        AppPreferences::resetForTests();
    }
};

QTEST_GUILESS_MAIN(TestAppPreferences)
#include "tst_app_preferences.moc"
