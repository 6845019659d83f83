/*
 * Tests LauncherRuntimeStore, the singleton snapshot of launcher state. It covers how initialize
 * and ensureReady hydrate the snapshot from preferences and normalize each field, and how every
 * update publishes and notifies listeners. It also covers how visible rows are derived and how
 * icons are loaded once per app through a scripted powershell.exe run, then surfaced through a
 * delayed revision bump. Each test gets new temporary preferences, a test clock, scripted Windows
 * I/O, and reset store and WindowsApps state; m_notifications counts listener calls.
 */
#include "core/app_preferences.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "services/launcher/launcher_runtime_store.h"
#include "services/platform/windows_apps.h"
#include "support/async_test.h"
#include "support/scripted_windows_io.h"
#include "support/temp_preferences.h"
#include "support/test_clock.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace ostrel;

namespace {
// Rows use the same value for id and package_name.
QJsonObject row(const QString& id, const QString& name)
{
    return QJsonObject{
        {QStringLiteral("id"), id}, {QStringLiteral("package_name"), id}, {QStringLiteral("display_name"), name}};
}
} // namespace

class LauncherRuntimeStoreTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempPreferences> m_prefs;
    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<ScriptedWindowsIo> m_io;
    // Counts listener callbacks once listen() has been called.
    int m_notifications = 0;

    LauncherRuntimeStore& store()
    {
        LauncherRuntimeStore& s = LauncherRuntimeStore::instance();
        return s;
    }
    void listen()
    {
        store().listenable().listen(this, [this]() { ++m_notifications; });
    }
    // Runs initialize, which rereads preferences on every call.
    void hydrate() { TestAsync::run(store().initialize()); }

    // A Start menu with one shortcut; returns its id.
    QString startMenuWith(const QString& fileName)
    {
        // The empty shortcut lives under the temporary preferences directory. APPDATA in the
        // scripted environment points there, so WindowsApps can map the file to a Start menu id.
        const QString programs = m_prefs->dir() + QStringLiteral("/AppData/Microsoft/Windows/Start Menu/Programs");
        QDir().mkpath(programs);
        QFile file(programs + QLatin1Char('/') + fileName);
        file.open(QIODevice::WriteOnly);
        m_io->setEnvironment(QStringLiteral("APPDATA"), m_prefs->dir() + QStringLiteral("/AppData"));
        return WindowsApps::startMenuIdForPath(QDir::toNativeSeparators(file.fileName()));
    }

private slots:
    void init()
    {
        m_prefs = std::make_unique<TempPreferences>();
        m_clock = std::make_unique<TestClock>();
        m_io = std::make_unique<ScriptedWindowsIo>();
        // Both singletons are reset so that cached icons and snapshot state from an earlier test
        // are not seen.
        LauncherRuntimeStore::resetForTests();
        WindowsApps::resetForTests();
        m_notifications = 0;
    }

    void cleanup()
    {
        LauncherRuntimeStore::resetForTests();
        m_io.reset();
        m_clock.reset();
        m_prefs.reset();
    }

    void displayMode_data()
    {
        // A missing value reads as tile. Stored text is trimmed and lower-cased, and anything
        // else, the empty string included, reads as text.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("missing") << QVariant() << "tile";
        QTest::newRow("grayscale, case and blank") << QVariant(QStringLiteral("Grayscale ")) << "grayscale";
        QTest::newRow("tile") << QVariant(QStringLiteral("TILE")) << "tile";
        QTest::newRow("empty text") << QVariant(QString()) << "text";
        QTest::newRow("unknown") << QVariant(QStringLiteral("list")) << "text";
    }
    void displayMode()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        if (stored.isValid()) m_prefs->store()->setString(QStringLiteral("app_display_mode"), stored.toString());
        hydrate();
        QCOMPARE(store().snapshot().appDisplayMode, expected);
    }

    void intMaps_data()
    {
        // Both int maps are parsed the same way. One text value empties the whole map, while null
        // values and blank keys are only dropped; numbers are truncated and keys trimmed.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantMap>("expected");
        QTest::newRow("one text value empties the map") << R"({"a":10,"b":"x"})" << QVariantMap();
        QTest::newRow("truncated, blank key dropped")
            << R"({"a":10.7," ":5,"c":null})" << QVariantMap{{QStringLiteral("a"), 10}};
        QTest::newRow("keys trimmed") << R"({" b ":3})" << QVariantMap{{QStringLiteral("b"), 3}};
        QTest::newRow("list") << "[1,2]" << QVariantMap();
        QTest::newRow("broken") << "{" << QVariantMap();
    }
    void intMaps()
    {
        QFETCH(QString, text);
        QFETCH(QVariantMap, expected);
        m_prefs->store()->setString(QStringLiteral("app_timer_defaults_json"), text);
        m_prefs->store()->setString(QStringLiteral("app_timer_prompt_next_at_json"), text);
        hydrate();
        for (const auto& map : {store().snapshot().timerDefaults, store().snapshot().timerPromptNextAt}) {
            QVariantMap actual;
            for (auto it = map.begin(); it != map.end(); ++it) actual.insert(it.key(), int(it.value()));
            QCOMPARE(actual, expected);
        }
    }

    void hydratesEveryField()
    {
        PreferenceStore* p = m_prefs->store();
        // The non-object entry in the cached apps is skipped, leaving one row.
        const QJsonArray apps{row(QStringLiteral("a"), QStringLiteral("A")), QStringLiteral("not a row")};
        p->setString(QStringLiteral("installed_apps_cache_json"),
            QString::fromUtf8(
                QJsonDocument(QJsonObject{{QStringLiteral("saved_at_ms"), 1}, {QStringLiteral("apps"), apps}})
                    .toJson()));
        // Favourites are trimmed, empty ids are dropped and duplicates merged, leaving only a.
        p->setStringList(
            QStringLiteral("local_favourite_ids"), {QStringLiteral(" a "), QString(), QStringLiteral("a")});
        p->setStringList(QStringLiteral("hidden_app_ids"), {QStringLiteral("h")});
        // Recent ids keep their order and are not trimmed.
        p->setStringList(QStringLiteral("recent_app_ids"), {QStringLiteral(" r2"), QStringLiteral("r1")});
        p->setStringList(QStringLiteral("timer_bypass_app_ids"), {QStringLiteral("b ")});
        // History keeps only numeric entries, truncated, so a becomes [1, 2]. b, which is not a
        // list, and the blank key are dropped.
        p->setString(QStringLiteral("app_timer_history_json"), R"({"a":[1,2.9,"x"],"b":"no"," ":[4]})");
        p->setString(QStringLiteral("connected_access_policy_global_json"), R"({"hard_block_enabled":true})");
        // The non-object rule 3 is skipped, leaving one rule.
        p->setString(QStringLiteral("connected_access_policy_apps_json"), R"([{"package_name":"x"},3])");
        p->setBool(QStringLiteral("connected_access_managed"), true);
        listen();
        hydrate();

        const LauncherRuntimeSnapshot& s = store().snapshot();
        QVERIFY(s.initialized);
        QCOMPARE(s.installedApps.size(), 1);
        QCOMPARE(s.favouriteIds, QSet<QString>{QStringLiteral("a")});
        QCOMPARE(s.hiddenAppIds, QSet<QString>{QStringLiteral("h")});
        QCOMPARE(s.recentAppIds, (QStringList{QStringLiteral(" r2"), QStringLiteral("r1")}));
        QCOMPARE(s.timerBypassAppIds, QSet<QString>{QStringLiteral("b")});
        QCOMPARE(s.timerHistory.size(), 1);
        QCOMPARE(s.timerHistory.value(QStringLiteral("a")), (QList<qint64>{1, 2}));
        QCOMPARE(s.connectedAccessRules.size(), 1);
        QVERIFY(s.connectedAccessGlobal.value(QStringLiteral("hard_block_enabled")).toBool());
        QVERIFY(s.connectedAccessManaged);
        // A full hydrate notifies once, not once per field.
        QCOMPARE(m_notifications, 1);
    }

    void installedAppsArrayFormReadsLikeObjectForm()
    {
        const QJsonArray apps{
            row(QStringLiteral("a"), QStringLiteral("A")), row(QStringLiteral("b"), QStringLiteral("B"))};
        // The cache may be an object with an apps list or the bare list, and both give the same
        // rows. Any other JSON, or broken text, gives none.
        const auto fromObject = LauncherRuntimeStore::readInstalledAppsCache(
            JsonRead::compact(QJsonObject{{QStringLiteral("apps"), apps}}));
        const auto fromArray = LauncherRuntimeStore::readInstalledAppsCache(JsonRead::compact(apps));
        QCOMPARE(fromArray.size(), 2);
        QCOMPARE(fromArray, fromObject);
        QVERIFY(LauncherRuntimeStore::readInstalledAppsCache(QStringLiteral("\"text\"")).isEmpty());
        QVERIFY(LauncherRuntimeStore::readInstalledAppsCache(QStringLiteral("{broken")).isEmpty());
    }

    void initializeHydratesAgainEnsureReadyDoesNot()
    {
        listen();
        // ensureReady hydrates only the first time. initialize hydrates again and picks up
        // preferences changed in between.
        TestAsync::run(store().ensureReady());
        QCOMPARE(m_notifications, 1);
        TestAsync::run(store().ensureReady());
        QCOMPARE(m_notifications, 1);
        m_prefs->store()->setStringList(QStringLiteral("recent_app_ids"), {QStringLiteral("later")});
        hydrate();
        QCOMPARE(m_notifications, 2);
        QCOMPARE(store().snapshot().recentAppIds, QStringList{QStringLiteral("later")});
    }

    void everyPublishNotifies()
    {
        listen();
        // Publishing identical recent ids still notifies each time.
        store().updateRecentAppIds({QStringLiteral("a")});
        store().updateRecentAppIds({QStringLiteral("a")});
        QCOMPARE(m_notifications, 2);
        // App state ids are trimmed, empty ones are dropped and duplicates merged.
        store().updateAppState({QStringLiteral(" f "), QString()}, {QStringLiteral("h"), QStringLiteral("h")});
        QCOMPARE(store().snapshot().favouriteIds, QSet<QString>{QStringLiteral("f")});
        QCOMPARE(store().snapshot().hiddenAppIds, QSet<QString>{QStringLiteral("h")});
        store().updateAppDisplayMode(QStringLiteral(" GRAYSCALE"));
        QCOMPARE(store().snapshot().appDisplayMode, QStringLiteral("grayscale"));
    }

    void visibleRowsAndFavourites()
    {
        QJsonObject nameless{{QStringLiteral("display_name"), QStringLiteral("No id")}};
        QJsonObject padded = row(QStringLiteral(" fav "), QStringLiteral("Fav"));
        store().updateInstalledApps(QList<InstalledAppRow>{row(QStringLiteral("hidden"), QStringLiteral("H")), padded,
            nameless, row(QStringLiteral("plain"), QStringLiteral("P"))});
        store().updateAppState({QStringLiteral("fav"), QString()}, {QStringLiteral("hidden")});

        // visibleAppsSnapshot drops the hidden row but keeps the row without an id. " fav " counts
        // as a favourite because the favourite fav matches its trimmed id, and each returned row
        // gets an is_favourite field.
        const QList<InstalledAppRow> visible = store().visibleAppsSnapshot();
        QCOMPARE(visible.size(), 3);
        QCOMPARE(visible[0].value(QStringLiteral("id")).toString(), QStringLiteral(" fav "));
        QCOMPARE(visible[0].value(QStringLiteral("is_favourite")).toBool(), true);
        QCOMPARE(visible[0].value(QStringLiteral("hidden")).toBool(false), false);
        QCOMPARE(visible[1].value(QStringLiteral("is_favourite")).toBool(), false);
        QCOMPARE(visible[2].value(QStringLiteral("is_favourite")).toBool(), false);
        // The snapshot's own rows stay as they were.
        QVERIFY(!store().snapshot().installedApps[0].contains(QStringLiteral("is_favourite")));
    }

    void iconRequestsShareOneLoadAndOneRevision()
    {
        const QString id = startMenuWith(QStringLiteral("App.lnk"));
        const QString other = startMenuWith(QStringLiteral("Other.lnk"));
        // The scripted PowerShell prints the base64 bytes with a trailing CRLF. hold() keeps runs
        // pending until release().
        const QByteArray png("\x89PNG-bytes");
        m_io->setResult(QStringLiteral("powershell.exe"), ScriptedWindowsIo::exited(0, png.toBase64() + "\r\n"));
        m_io->hold();
        listen();

        // While loads are pending, each request returns nothing. The repeated request for id
        // shares its run, so only two runs start.
        QVERIFY(!store().iconBytesForApp(row(id, QStringLiteral("App"))));
        QVERIFY(!store().iconBytesForApp(row(id, QStringLiteral("App"))));
        QVERIFY(!store().iconBytesForApp(row(other, QStringLiteral("Other"))));
        QCOMPARE(m_io->runs(QStringLiteral("powershell.exe")).size(), 2);

        m_io->release();
        QCOMPARE(m_notifications, 0);
        // Both finished loads are folded into one notification and one revision bump, 120 ms after
        // release, so 119 ms shows none.
        m_clock->advance(119);
        QCOMPARE(m_notifications, 0);
        m_clock->advance(1);
        QCOMPARE(m_notifications, 1);
        QCOMPARE(store().snapshot().iconRevision, 1);
        // The cached icon equals the decoded output. The next 1000 ms bring no second revision and
        // no new run.
        QCOMPARE(store().iconBytesForApp(row(id, QStringLiteral("App"))), std::optional<QByteArray>(png));
        m_clock->advance(1000);
        QCOMPARE(store().snapshot().iconRevision, 1);
        QCOMPARE(m_io->runs(QStringLiteral("powershell.exe")).size(), 2);
    }

    void failedIconIsNotAskedAgain()
    {
        const QString id = startMenuWith(QStringLiteral("App.lnk"));
        // A nonzero exit code counts as a failure that is remembered. The second load runs
        // nothing, and the revision stays 0.
        m_io->setResult(QStringLiteral("powershell.exe"), ScriptedWindowsIo::exited(5));
        TestAsync::run(store().loadIconForPackage(id));
        TestAsync::run(store().loadIconForPackage(id));
        QVERIFY(!store().iconBytesForApp(row(id, QStringLiteral("App"))));
        QCOMPARE(m_io->runs(QStringLiteral("powershell.exe")).size(), 1);
        m_clock->advance(1000);
        QCOMPARE(store().snapshot().iconRevision, 0);
    }

    void inlineIcon_data()
    {
        QTest::addColumn<QString>("iconBase64");
        QTest::addColumn<bool>("hasBytes");
        QTest::newRow("valid") << QString::fromLatin1(QByteArray("icon").toBase64()) << true;
        QTest::newRow("invalid") << "%%%not base64" << false;
    }
    // An icon_base64 field is decoded in place without any process run. Invalid text gives no
    // bytes, and a repeated call gives the same result.
    void inlineIcon()
    {
        QFETCH(QString, iconBase64);
        QFETCH(bool, hasBytes);
        QJsonObject r = row(QStringLiteral("pkg"), QStringLiteral("P"));
        r.insert(QStringLiteral("icon_base64"), iconBase64);
        QCOMPARE(store().iconBytesForApp(r).has_value(), hasBytes);
        QCOMPARE(store().iconBytesForApp(r).has_value(), hasBytes);
        QVERIFY(m_io->runs().isEmpty());
    }
};

QTEST_GUILESS_MAIN(LauncherRuntimeStoreTest)
#include "tst_launcher_runtime_store.moc"
