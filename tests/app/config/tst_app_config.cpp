/*
 * Checks AppConfig's pure helpers and shipped values. buildApiBaseUrlsFrom turns a comma-separated
 * list plus a fallback into an ordered, de-duplicated list of base URLs. The shipped build's own
 * values must be usable. isSupportedAdVariant accepts only exact names. Each table-driven check
 * pairs a `_data` slot that fills the rows with a slot that fetches them by column name.
 */
#include "config/app_config.h"

#include <QTest>

using namespace ostrel;

class TestAppConfig : public QObject {
    Q_OBJECT
private slots:
    void baseUrls_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QStringList>("expected");
        const QString def = QStringLiteral("https://api.example.test");
        // Example: an empty list with the default gives just the default, so a build with no list
        // configured still has one URL.
        QTest::newRow("shipped build: default alone") << QString() << def << QStringList{def};
        QTest::newRow("only commas and blanks") << QStringLiteral(" , ,, ") << def << QStringList{def};
        // Entries are trimmed and keep their written order, and the fallback is appended after
        // them.
        QTest::newRow("trimmed, in order, default last") << QStringLiteral(" https://a.test ,https://b.test") << def
                                                         << QStringList{"https://a.test", "https://b.test", def};
        // A fallback already named in the list is neither moved to the end nor repeated: it stays
        // second here.
        QTest::newRow("default named in the list keeps its first position")
            << QStringLiteral("https://a.test, https://api.example.test ,https://c.test") << def
            << QStringList{"https://a.test", def, "https://c.test"};
        QTest::newRow("duplicates dropped")
            << QStringLiteral("https://a.test,https://a.test") << def << QStringList{"https://a.test", def};
        // A fallback of only spaces counts as absent and is not appended, leaving just the listed
        // URL.
        QTest::newRow("blank default") << QStringLiteral("https://a.test") << QStringLiteral("  ")
                                       << QStringList{"https://a.test"};
    }
    void baseUrls()
    {
        QFETCH(QString, list);
        QFETCH(QString, fallback);
        QFETCH(QStringList, expected);
        QCOMPARE(AppConfig::buildApiBaseUrlsFrom(list, fallback), expected);
    }

    void shippedBuildIsNeverEmpty()
    {
        // Runs against whatever the build compiles in, so it checks only shape: at least one URL,
        // and the last one, where the default normally lands, must be https.
        const QStringList urls = AppConfig::buildApiBaseUrls();
        QVERIFY(!urls.isEmpty());
        QVERIFY(urls.last().startsWith(QStringLiteral("https://")));
        QVERIFY(!AppConfig::windowsStoreListingUrl().isEmpty());
        QVERIFY(AppConfig::androidPlayStoreListingUrl().startsWith(QStringLiteral("https://")));
    }

    void adVariants_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<bool>("supported");
        QTest::newRow("home_card") << "home_card" << true;
        QTest::newRow("discover_only") << "discover_only" << true;
        // Matching is exact: a different case or a leading or trailing blank rejects the name, so
        // nothing is trimmed or case-folded.
        QTest::newRow("other case") << "Home_Card" << false;
        QTest::newRow("leading blank") << " home_card" << false;
        QTest::newRow("trailing blank") << "discover_only " << false;
        QTest::newRow("empty") << "" << false;
    }
    void adVariants()
    {
        QFETCH(QString, variant);
        QFETCH(bool, supported);
        QCOMPARE(AppConfig::isSupportedAdVariant(variant), supported);
    }
};

// Runs the slots under a QCoreApplication with no GUI, which these static helpers need nothing
// more than.
QTEST_GUILESS_MAIN(TestAppConfig)
#include "tst_app_config.moc"
