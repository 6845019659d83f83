/*
 * Tests the excluded-apps feature at three levels: the pure helpers that turn stored ids, stored
 * names and installed apps into display rows, the async writers (enable, enableAll, setExcluded)
 * that rewrite the two preferences, and the screen that moves through Loading, Empty, List and
 * Failed. Each test function gets a fresh TempPreferences in init, which cleanup drops, while one
 * TestClock lives for the whole run. Async writes either run to completion through TestAsync::run
 * or are polled with UiHarness::settle before the store is checked. Tests that replace the
 * installed-apps loader reset it to an empty function before returning.
 */
#include "core/app_preferences.h"
#include "core/async.h"
#include "core/preference_store.h"
#include "screens/settings/excluded_apps_screen.h"
#include "services/launcher/excluded_apps.h"
#include "support/async_test.h"
#include "support/temp_preferences.h"
#include "support/test_clock.h"
#include "support/ui_harness.h"
#include "widgets/page_scaffold.h"

#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <memory>

using namespace ostrel;

namespace {
// Builds an installed-app row under either key spelling, "package_name" instead of "id" and
// "alias" instead of "display_name", so buildRows can be checked against both spellings.
InstalledAppRow installed(const QString& id, const QString& name, bool byPackage = false, bool byAlias = false)
{
    InstalledAppRow row;
    row.insert(byPackage ? "package_name" : "id", id);
    row.insert(byAlias ? "alias" : "display_name", name);
    return row;
}

// Reduces rows to their display names in order, so one comparison checks both the chosen name and
// the sort order.
QStringList names(const QList<ExcludedAppRow>& rows)
{
    QStringList out;
    for (const auto& r : rows) out << r.name;
    return out;
}
} // namespace

class TestExcludedApps : public QObject {
    Q_OBJECT

    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<TempPreferences> m_prefs;

    PreferenceStore* store() { return m_prefs->store(); }

    // Seeds both preferences the feature reads, letting tests store whitespace ids, duplicates or
    // unparsable JSON directly.
    void storeExclusions(const QStringList& ids, const QString& namesJson)
    {
        store()->set(Prefs::windowsUsageExcludedAppIds, ids);
        store()->set(Prefs::windowsUsageExcludedAppNamesJson, namesJson);
    }

private slots:
    // The clock is shared by every test, unlike the preferences below.
    void initTestCase() { m_clock = std::make_unique<TestClock>(); }
    void cleanupTestCase() { m_clock.reset(); }
    // A new preference store per test function, and per data row, keeps one test's writes out of
    // the next.
    void init() { m_prefs = std::make_unique<TempPreferences>(); }
    void cleanup() { m_prefs.reset(); }

    void wireNames()
    {
        // The stored values are read back by these exact key strings, so this fails if either key
        // is renamed.
        QCOMPARE(Prefs::windowsUsageExcludedAppIds.key(), QStringLiteral("windows_usage_excluded_app_ids"));
        QCOMPARE(
            Prefs::windowsUsageExcludedAppNamesJson.key(), QStringLiteral("windows_usage_excluded_app_names_json"));
    }

    void namePrecedence()
    {
        // The four ids cover each naming source: the first id has both a stored and an installed
        // name, "gone" has only a stored one, "aliased" is matched through the
        // "package_name"/"alias" spelling, and "bare" has no name anywhere. The installed rows
        // with an empty id and a whitespace-only name must not add rows.
        const QStringList ids{"chrome", "gone", "bare", "aliased"};
        const QHash<QString, QString> stored{{"chrome", "Old Chrome"}, {"gone", "Gone App"}};
        const QList<InstalledAppRow> apps{installed("chrome", "Google Chrome"),
            installed("aliased", "Via Alias", true, true), installed("", "No Id"), installed("blank", "  ")};
        const auto rows = ExcludedApps::buildRows(ids, stored, apps);
        // "bare" shows its id as the name, the installed name beats the stored one, and sorting
        // ignores case: a case-sensitive sort would put every capitalised name before "bare".
        QCOMPARE(names(rows), QStringList({"bare", "Gone App", "Google Chrome", "Via Alias"}));
        // The row named from the installed list still carries its own id.
        QCOMPARE(rows[2].id, QStringLiteral("chrome"));
    }

    void sortIgnoresCase()
    {
        // "Alpha" and "alpha" are equal ignoring case, so index 0 is checked only in lowercase and
        // their relative order is left open.
        const auto rows
            = ExcludedApps::buildRows({"b", "a2", "a1"}, {{"b", "beta"}, {"a2", "Alpha"}, {"a1", "alpha"}}, {});
        QCOMPARE(rows[2].name, QStringLiteral("beta"));
        QCOMPARE(rows[0].name.toLower(), QStringLiteral("alpha"));
    }

    void lenientReads_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("count");
        // Whitespace-only text, unparsable text and a JSON array all read as no names at all.
        QTest::newRow("blank") << "  " << 0;
        QTest::newRow("not json") << "{oops" << 0;
        QTest::newRow("array") << "[1]" << 0;
        // In an object every key is kept, even one whose value is not a string.
        QTest::newRow("object") << R"({"a":" A ","b":null,"c":3})" << 3;
    }

    void lenientReads()
    {
        QFETCH(QString, json);
        QFETCH(int, count);
        const auto names = ExcludedApps::readNames(json);
        QCOMPARE(names.size(), count);
        if (count) {
            // Values are trimmed, " A " becomes "A".
            QCOMPARE(names.value("a"), QStringLiteral("A"));
            // A null value reads as an empty string rather than dropping the key, which is why the
            // count is 3.
            QCOMPARE(names.value("b"), QString());
            // A number is turned into its text.
            QCOMPARE(names.value("c"), QStringLiteral("3"));
        }
        // readIds trims each id and drops those left empty, but keeps duplicates and their order:
        // " x " and "x" both come out as "x".
        QCOMPARE(ExcludedApps::readIds({" x ", "", "  ", "y", "x"}), QStringList({"x", "y", "x"}));
    }

    void enableRemovesEveryEqualEntry()
    {
        // Enabling "b" must drop both "b" entries and its name; " a" stays exactly as stored, so
        // untouched entries are not rewritten, and the empty entry is gone too.
        storeExclusions({"a", "b", " a", "c", "b", ""}, R"({"a":"A","b":"B","c":"C"})");
        TestAsync::run(ExcludedApps::enable("b"));
        QCOMPARE(store()->value(Prefs::windowsUsageExcludedAppIds), QStringList({"a", " a", "c"}));
        QCOMPARE(QJsonDocument::fromJson(store()->value(Prefs::windowsUsageExcludedAppNamesJson).toUtf8()).object(),
            QJsonObject({{"a", "A"}, {"c", "C"}}));
    }

    void enableComparesTrimmedIds_data()
    {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("namesJson");
        QTest::addColumn<QString>("enabled");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<QStringList>("keptNames");
        // A stored " app " matches "app" because ids are compared after trimming, and the names
        // key " app " is removed along with it.
        QTest::newRow("stored with spaces") << QStringList{" app ", "b"} << R"({" app ":"App","b":"B"})"
                                            << "app" << QStringList{"b"} << QStringList{"b"};
        // Every stored spelling that trims to "app", including a leading tab, is removed, and with
        // it the only name.
        QTest::newRow("each spelling") << QStringList{"app", "app ", "\tapp", "b"} << R"({"app":"App"})"
                                       << "app" << QStringList{"b"} << QStringList{};
        // Trimming only strips the ends, so "a" removes " a" but neither "ab" nor "b a" with its
        // inner space.
        QTest::newRow("only whole ids") << QStringList{" a", "ab", "b a"} << R"({"ab":"AB"})"
                                        << "a" << QStringList{"ab", "b a"} << QStringList{"ab"};
    }
    void enableComparesTrimmedIds()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, namesJson);
        QFETCH(QString, enabled);
        QFETCH(QStringList, kept);
        QFETCH(QStringList, keptNames);
        storeExclusions(stored, namesJson);
        TestAsync::run(ExcludedApps::enable(enabled));
        QCOMPARE(store()->value(Prefs::windowsUsageExcludedAppIds), kept);
        QCOMPARE(
            QJsonDocument::fromJson(store()->value(Prefs::windowsUsageExcludedAppNamesJson).toUtf8()).object().keys(),
            keptNames);
    }

    void enableWithUnreadableNamesWritesEmptyObject()
    {
        // Names that cannot be parsed are replaced by an empty JSON object rather than written
        // back as they were.
        storeExclusions({"a"}, "not json");
        TestAsync::run(ExcludedApps::enable("a"));
        QCOMPARE(store()->value(Prefs::windowsUsageExcludedAppNamesJson), QStringLiteral("{}"));
    }

    void enableAllWithNothingStored()
    {
        // Both preferences end up set, an empty list and "{}", not left unset, as get returns a
        // filled optional.
        TestAsync::run(ExcludedApps::enableAll());
        QCOMPARE(store()->get(Prefs::windowsUsageExcludedAppIds), std::optional<QStringList>(QStringList()));
        QCOMPARE(store()->get(Prefs::windowsUsageExcludedAppNamesJson), std::optional<QString>(QStringLiteral("{}")));
    }

    void twoQuickEnablesBothKept()
    {
        storeExclusions({"a", "b", "c"}, R"({"a":"A","b":"B","c":"C"})");
        m_prefs->store();
        // Both start before either finishes, as two quick presses do.
        bool first = false, second = false;
        // Both coroutines are started before either finishes; ending with only "c" means each
        // write sees the other's removal, where two overlapping read-modify-write passes would put
        // one of the ids back.
        Async::runDetached([](bool& done) -> QCoro::Task<> {
            co_await ExcludedApps::enable("a");
            done = true;
        }(first));
        Async::runDetached([](bool& done) -> QCoro::Task<> {
            co_await ExcludedApps::enable("b");
            done = true;
        }(second));
        // settle returns false if the flags never turn true, which fails the test.
        QVERIFY(UiHarness::settle([&]() { return first && second; }));
        QCOMPARE(store()->value(Prefs::windowsUsageExcludedAppIds), QStringList({"c"}));
    }

    void homeScreenChangeSortsAndNames()
    {
        storeExclusions({"z"}, R"({"z":"Zed"})");
        // Adding "m" and "a" merges them with "z" into sorted order, and the whitespace-only name
        // makes the new ids read as "App", while "z" keeps "Zed".
        TestAsync::run(ExcludedApps::setExcluded({"m", "a"}, "  ", true));
        QCOMPARE(store()->value(Prefs::windowsUsageExcludedAppIds), QStringList({"a", "m", "z"}));
        const auto names = ExcludedApps::readNames(store()->value(Prefs::windowsUsageExcludedAppNamesJson));
        QCOMPARE(names.value("a"), QStringLiteral("App"));
        QCOMPARE(names.value("z"), QStringLiteral("Zed"));
        // Removing ignores the given name and leaves only the earlier id.
        TestAsync::run(ExcludedApps::setExcluded({"m", "a"}, "X", false));
        QCOMPARE(store()->value(Prefs::windowsUsageExcludedAppIds), QStringList({"z"}));
    }

    void screenStates()
    {
        UiHarness ui;
        // Ids that are empty or only whitespace count as no exclusions, so the screen settles on
        // Empty with its message.
        storeExclusions({"   ", ""}, "");
        auto* screen = ui.push(new ExcludedTrackingAppsScreen());
        QVERIFY(
            UiHarness::settle([screen]() { return screen->phase() != ExcludedTrackingAppsScreen::Phase::Loading; }));
        QCOMPARE(screen->phase(), ExcludedTrackingAppsScreen::Phase::Empty);
        QCOMPARE(screen->findChild<QLabel*>("excludedMessage")->text(),
            QStringLiteral("No apps are excluded from Windows totals."));

        storeExclusions({"b.exe", "a.exe"}, R"({"b.exe":"Beta","a.exe":"alpha"})");
        // reload rereads the store; rows sort by name ignoring case, so "alpha" comes before
        // "Beta".
        screen->reload();
        QVERIFY(UiHarness::settle([screen]() { return screen->phase() == ExcludedTrackingAppsScreen::Phase::List; }));
        QCOMPARE(names(screen->rows()), QStringList({"alpha", "Beta"}));
        QCOMPARE(screen->enableButtons().size(), 2);

        // The first button belongs to the first row, "alpha" with id "a.exe", so only "b.exe"
        // remains.
        uiClick(screen->enableButtons().first());
        QVERIFY(UiHarness::settle([screen]() {
            return screen->phase() == ExcludedTrackingAppsScreen::Phase::List && screen->rows().size() == 1;
        }));
        QCOMPARE(store()->value(Prefs::windowsUsageExcludedAppIds), QStringList({"b.exe"}));

        // enableAll leaves no ids, and the names preference is written as "{}".
        uiClick(screen->enableAllButton());
        QVERIFY(UiHarness::settle([screen]() { return screen->phase() == ExcludedTrackingAppsScreen::Phase::Empty; }));
        QCOMPARE(store()->value(Prefs::windowsUsageExcludedAppNamesJson), QStringLiteral("{}"));
    }

    void failedLoadShowsError()
    {
        UiHarness ui;
        // With the store failing, loading ends in Failed and shows the error text.
        TempPreferences::makeStoreFail();
        auto* screen = ui.push(new ExcludedTrackingAppsScreen());
        QVERIFY(
            UiHarness::settle([screen]() { return screen->phase() != ExcludedTrackingAppsScreen::Phase::Loading; }));
        QCOMPARE(screen->phase(), ExcludedTrackingAppsScreen::Phase::Failed);
        QCOMPARE(
            screen->findChild<QLabel*>("excludedMessage")->text(), QStringLiteral("Could not load excluded apps."));
    }

    void fiveHundredEntries()
    {
        QStringList ids;
        // Ids are padded to three digits, "app000.exe" to "app499.exe", so their order does not
        // depend on digit count.
        for (int i = 0; i < 500; ++i) ids << QStringLiteral("app%1.exe").arg(i, 3, 10, QLatin1Char('0'));
        storeExclusions(ids, "{}");
        UiHarness ui;
        auto* screen = ui.push(new ExcludedTrackingAppsScreen());
        QVERIFY(UiHarness::settle([screen]() { return screen->phase() == ExcludedTrackingAppsScreen::Phase::List; }));
        const QList<QWidget*> before = screen->enableButtons();
        QCOMPARE(before.size(), 500);
        // The last scroll area is taken as the list; it is scrolled to its end.
        auto* area = screen->findChildren<QScrollArea*>().last();
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        UiHarness::settle();
        // Comparing widget pointers shows the 500 buttons were built once and were neither rebuilt
        // nor swapped while scrolling.
        QCOMPARE(screen->enableButtons(), before); // scrolling rebuilt nothing
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        // Four rows, dark and light at two window sizes.
        for (bool dark : {true, false})
            for (QSize size : {QSize(1280, 720), QSize(800, 600)})
                QTest::addRow("%s %dx%d", dark ? "dark" : "light", size.width(), size.height()) << dark << size;
    }

    void screenshots()
    {
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        UiHarness ui(size);
        ui.applyTheme(dark ? "space_trial" : "mono", dark);
        storeExclusions({"chrome.exe", "win.process.c:/games/solitaire.exe", "slack.exe"},
            R"({"chrome.exe":"Google Chrome","slack.exe":"Slack"})");
        Async::Completer<bool> installedReady;
        // The loader waits on installedReady, so the screen is held in Loading for the first shot;
        // once released, the path-style id gets its name from the installed row and the others
        // from stored names.
        ExcludedApps::setInstalledAppsLoaderForTests([&installedReady]() -> QCoro::Task<QList<InstalledAppRow>> {
            co_await installedReady.future();
            co_return QList<InstalledAppRow>{installed("win.process.c:/games/solitaire.exe", "Solitaire")};
        });
        auto* screen = ui.push(new ExcludedTrackingAppsScreen());
        ui.shot(UiHarness::shotName("excluded_apps_loading", dark, size));
        QCOMPARE(screen->phase(), ExcludedTrackingAppsScreen::Phase::Loading);
        installedReady.complete(true);
        QVERIFY(UiHarness::settle([screen]() { return screen->phase() == ExcludedTrackingAppsScreen::Phase::List; }));
        ui.shot(UiHarness::shotName("excluded_apps_list", dark, size));
        // After enableAll the screen only changes once reload is called.
        TestAsync::run(ExcludedApps::enableAll());
        screen->reload();
        QVERIFY(UiHarness::settle([screen]() { return screen->phase() == ExcludedTrackingAppsScreen::Phase::Empty; }));
        ui.shot(UiHarness::shotName("excluded_apps_empty", dark, size));
        // The store is made to fail only after the empty shot so the last reload ends in Failed.
        TempPreferences::makeStoreFail();
        screen->reload();
        QVERIFY(UiHarness::settle([screen]() { return screen->phase() == ExcludedTrackingAppsScreen::Phase::Failed; }));
        ui.shot(UiHarness::shotName("excluded_apps_error", dark, size));
        // Restores the default loader for later tests.
        ExcludedApps::setInstalledAppsLoaderForTests({});
    }

    void latestLoadWins()
    {
        UiHarness ui;
        storeExclusions({"a"}, R"({"a":"Old"})");
        Async::Completer<bool> slow;
        int calls = 0;
        // Only the first call waits on slow; calls is captured by reference, so the second call,
        // made by reload, returns at once.
        ExcludedApps::setInstalledAppsLoaderForTests([&]() -> QCoro::Task<QList<InstalledAppRow>> {
            if (++calls == 1) co_await slow.future();
            co_return QList<InstalledAppRow>{installed("a", calls == 1 ? "Stale" : "Fresh")};
        });
        auto* screen = ui.push(new ExcludedTrackingAppsScreen());
        screen->reload();
        // The screen reaches List from the second load while the first is still waiting.
        QVERIFY(UiHarness::settle([screen]() { return screen->phase() == ExcludedTrackingAppsScreen::Phase::List; }));
        slow.complete(true);
        UiHarness::settle();
        // Releasing the first load must not replace the rows shown by the later one.
        QCOMPARE(names(screen->rows()), QStringList{"Fresh"});
        ExcludedApps::setInstalledAppsLoaderForTests({});
    }
};

QTEST_MAIN(TestExcludedApps)
#include "tst_excluded_apps.moc"
