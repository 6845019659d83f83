/*
 * Qt Test suite that drives the tools hub screen through a HubFixture: every test gets a fresh
 * fixture with the default apps installed. Each test opens the screen and reaches sheets either by
 * tapping tiles or by starting screen coroutines with Async::runDetached. It then waits for the
 * sheet, clicks entries by object name inside the fixture's overlay, and checks the stored
 * essentials order, the custom tools, snack texts and metric counts. Sheets open asynchronously,
 * so each step waits for the sheet or settles on a condition before it reads the overlay.
 */
#include "app/screens/tools_hub/hub_fixture.h"

#include "core/json_read.h"
#include "screens/tools_hub/tools_hub_sheets.h"

#include <QLineEdit>

using namespace ostrel;
using namespace ostrel::ToolsHub;

namespace {

// Eight ids, enough to reach the essentials limit that limitOfEight checks; their order matters
// because the manager sheet's entries are compared against it top to bottom.
const QStringList kEight{"ostrel_timer", "calendar", "maps", "notes", "music", "calculator", "clock", "camera"};

// Reduces custom tools to their packages, in order, so comparisons ignore the app names.
QStringList customPackages(const QList<CustomTool>& tools)
{
    QStringList out;
    for (const CustomTool& t : tools) out << t.packageName;
    return out;
}

// Builds the stored custom-apps JSON with each app name equal to its package; the compact form
// lets sixCustomTools compare the store's text byte for byte.
QString customJson(const QStringList& packages)
{
    QJsonArray list;
    for (const QString& p : packages) list.append(QJsonObject{{"package_name", p}, {"app_name", p}});
    return JsonRead::compact(list);
}

} // namespace

class TestToolsHubEssentials : public QObject {
    Q_OBJECT

    std::unique_ptr<HubFixture> m_hub;

    // The entries of the open sheet whose names start with `prefix`, top to bottom.
    QStringList entries(const QString& prefix)
    {
        // Only widgets visible relative to the overlay count, so hidden rows of an earlier sheet
        // are left out.
        QList<QWidget*> found;
        for (QWidget* w : m_hub->overlay()->findChildren<QWidget*>())
            if (w->objectName().startsWith(prefix) && w->isVisibleTo(m_hub->overlay())) found << w;
        // Children are sorted by their vertical position in the overlay, so the result follows
        // screen order rather than creation order; std::sort is not stable, so two entries at the
        // same y come back in an unspecified order.
        std::sort(found.begin(), found.end(), [this](QWidget* a, QWidget* b) {
            return a->mapTo(m_hub->overlay(), QPoint()).y() < b->mapTo(m_hub->overlay(), QPoint()).y();
        });
        QStringList names;
        // The prefix is cut off, e.g. "replaceEssential_clock" with prefix "replaceEssential_"
        // gives "clock".
        for (QWidget* w : found) names << w->objectName().mid(prefix.size());
        return names;
    }

    // Clicks the open sheet's entry `name`; false when the sheet has none.
    bool tap(const QString& name)
    {
        // findChild searches the overlay recursively by full object name, whatever sheet the entry
        // belongs to.
        QWidget* w = m_hub->overlay()->findChild<QWidget*>(name);
        if (!w) return false;
        uiClick(w);
        // Settling after the click lets the sheet react before the caller inspects the store or
        // the overlay.
        UiHarness::settle();
        return true;
    }

    ToolsHubSheets::AppPicker* picker()
    {
        // The picker appears asynchronously, so the lookup waits for a sheet first; with no
        // overlay it returns null.
        m_hub->waitForSheet();
        return m_hub->overlay() ? m_hub->overlay()->findChild<ToolsHubSheets::AppPicker*>() : nullptr;
    }

    QStringList pickerRows()
    {
        QStringList names;
        // visibleRows reflects the search field's current filter, so this lists exactly what the
        // person would see.
        for (ListRow* row : picker()->visibleRows()) names << row->title();
        return names;
    }

    // A missing preference reads as an empty list, so size checks work before anything is stored.
    QStringList order() { return m_hub->store().get(Prefs::toolsHubEssentialsOrder).value_or(QStringList()); }

private slots:
    void init()
    {
        // A new fixture per test keeps the store and the UI from leaking between tests.
        m_hub = std::make_unique<HubFixture>();
        m_hub->installApps();
    }
    void cleanup() { m_hub.reset(); }

    // Eight essentials: no Add tile and no add entry; removing one brings both back.
    void limitOfEight()
    {
        // Stored before the screen opens, so the screen starts at the limit.
        m_hub->store().set(Prefs::toolsHubEssentialsOrder, kEight);
        auto* screen = m_hub->open();
        QVERIFY(screen);
        QVERIFY(!screen->tile("add"));
        // runDetached does not wait for the coroutine; waitForSheet is what blocks until the
        // manager is shown.
        Async::runDetached(screen->openEssentialsManager());
        QVERIFY(m_hub->waitForSheet());
        QCOMPARE(entries("replaceEssential_"), kEight);
        QVERIFY(!m_hub->overlay()->findChild<QWidget*>("addEssential"));
        QVERIFY2(tap("removeEssential_clock"), "an entry of that name in the sheet");
        // The Add tile comes back asynchronously, hence a settle on a condition rather than a
        // fixed wait.
        QVERIFY(UiHarness::settle([screen]() { return screen->tile("add") != nullptr; }));
        // Removing clock keeps the others in their relative order.
        QCOMPARE(order(), (QStringList{"ostrel_timer", "calendar", "maps", "notes", "music", "calculator", "camera"}));
        QCOMPARE(screen->state().essentialsCount, 7);
        // Alone among the tools left, it is no suggestion: it goes under "More apps".
        QVERIFY(featuredIds(screen).isEmpty());
        QVERIFY(tileIds(screen->moreToolsGrid()).contains("clock"));
        Async::runDetached(screen->openEssentialsManager());
        QVERIFY(m_hub->waitForSheet());
        // Below eight, the manager offers the add entry again.
        QVERIFY(m_hub->overlay()->findChild<QWidget*>("addEssential"));
    }

    // The chooser offers only what is not an essential (nor the one replaced), by catalogue order;
    // a replacement takes the replaced one's place.
    void chooseAndReplace()
    {
        auto* screen = m_hub->open();
        QVERIFY(screen);
        uiClick(screen->tile("add"));
        QVERIFY(m_hub->waitForSheet());
        // With the five defaults as essentials, the chooser lists the four remaining catalogue
        // tools in catalogue order, pay first.
        QCOMPARE(entries("chooseTool_"), (QStringList{"pay", "calculator", "clock", "camera"}));
        QVERIFY(m_hub->overlay()->findChild<QWidget*>("pickAnyApp"));
        QVERIFY2(tap("chooseTool_clock"), "an entry of that name in the sheet");
        // Five defaults plus clock make six; waiting on the size avoids reading the order before
        // the choice is stored.
        QVERIFY(UiHarness::settle([this]() { return order().size() == 6; }));
        QCOMPARE(order().last(), QStringLiteral("clock"));

        Async::runDetached(screen->openEssentialsManager());
        QVERIFY(m_hub->waitForSheet());
        // Replacing opens a second sheet, the chooser, so the test waits for a sheet again.
        QVERIFY2(tap("replaceEssential_maps"), "an entry of that name in the sheet");
        QVERIFY(m_hub->waitForSheet());
        // Clock is now an essential and maps is the one being replaced, so neither is offered.
        QCOMPARE(entries("chooseTool_"), (QStringList{"pay", "calculator", "camera"}));
        QVERIFY2(tap("chooseTool_camera"), "an entry of that name in the sheet");
        QVERIFY(UiHarness::settle([this]() { return !order().contains("maps"); }));
        // Camera takes index 2, where maps stood, instead of being appended.
        QCOMPARE(order(), (QStringList{"ostrel_timer", "calendar", "camera", "notes", "music", "clock"}));
        QVERIFY(UiHarness::settle([screen]() { return screen->tile("camera") != nullptr; }));
        QCOMPARE(
            tileIds(screen->essentialsGrid()), (QStringList{"calendar", "camera", "notes", "music", "clock", "add"}));
    }

    // "Pick another app": the picker leaves out what built-in tools recognise, searches name and
    // package, and the pick becomes a custom tool at the end of the essentials, once.
    void pickAnotherApp()
    {
        auto* screen = m_hub->open();
        QVERIFY(screen);
        Async::runDetached(screen->chooseEssentialTool());
        QVERIFY(m_hub->waitForSheet());
        QVERIFY2(tap("pickAnyApp"), "an entry of that name in the sheet");
        QVERIFY(picker());
        // City Wallet, which the pay picker in paymentApplication lists, is absent here; the rows
        // come in name order.
        QCOMPARE(pickerRows(), (QStringList{"Browser", "Notepad", "Paint", "Terminal", "Zen Writer"}));
        // "pa" matches inside "Notepad" as well as "Paint".
        QTest::keyClicks(picker()->searchField(), "pa");
        QCOMPARE(pickerRows(), (QStringList{"Notepad", "Paint"}));
        // Leading and trailing spaces are ignored and the case does not matter.
        picker()->searchField()->setText("  PAINT ");
        QCOMPARE(pickerRows(), QStringList{"Paint"});
        // Text from the package matches too: "startmenu.zen" is part of win.startmenu.zen.
        picker()->searchField()->setText("startmenu.zen");
        QCOMPARE(pickerRows(), QStringList{"Zen Writer"});
        // Words that are in neither the name nor the package match no row.
        picker()->searchField()->setText("Start menu");
        QCOMPARE(pickerRows(), QStringList{});
        // Row object names are "appRow_" followed by the package.
        QVERIFY2(tap("appRow_win.startmenu.paint"), "an entry of that name in the sheet");
        // A custom tool's id is "custom:" followed by its package.
        QVERIFY(UiHarness::settle([this]() { return order().contains("custom:win.startmenu.paint"); }));
        QCOMPARE(order().last(), QStringLiteral("custom:win.startmenu.paint"));
        QCOMPARE(customPackages(screen->state().customTools), QStringList{"win.startmenu.paint"});
        // The stored name is the installed display name, and the keys come out sorted, as
        // QJsonObject keeps them.
        QCOMPARE(m_hub->store().get(Prefs::toolsHubCustomAppsJson),
            std::optional<QString>(R"([{"app_name":"Paint","package_name":"win.startmenu.paint"}])"));
        // The metric is recorded asynchronously, so the test settles on its count.
        QVERIFY(UiHarness::settle([this]() { return m_hub->adMetricCount("tools_custom_tool_added") == 1; }));
        QVERIFY(screen->tile("custom:win.startmenu.paint"));

        // The same application again: no second tool; it is already an essential, so nothing changes.
        const QStringList before = order();
        // The same package resolves to the existing tool's id instead of creating another.
        const std::optional<QString> id
            = TestAsync::run(screen->ensureCustomToolExists("Paint", "win.startmenu.paint"));
        QCOMPARE(id, std::optional<QString>("custom:win.startmenu.paint"));
        QCOMPARE(screen->state().customTools.size(), 1);
        QCOMPARE(order(), before);
    }

    // Six custom tools: no "Pick another app", and a seventh is refused.
    void sixCustomTools()
    {
        // Mail and Files are added so that six custom tools can be stored and a seventh app still
        // exists.
        m_hub->installApps(hubApps() << hubApp("win.startmenu.mail", "Mail") << hubApp("win.startmenu.files", "Files"));
        const QStringList six{"win.startmenu.notepad", "win.startmenu.paint", "win.startmenu.zen",
            "win.startmenu.terminal", "win.startmenu.browser", "win.startmenu.mail"};
        m_hub->store().set(Prefs::toolsHubCustomAppsJson, customJson(six));
        auto* screen = m_hub->open();
        QVERIFY(screen);
        QCOMPARE(screen->state().customTools.size(), 6);
        Async::runDetached(screen->chooseEssentialTool());
        QVERIFY(m_hub->waitForSheet());
        // At six custom tools the chooser drops the "Pick another app" entry.
        QVERIFY(!m_hub->overlay()->findChild<QWidget*>("pickAnyApp"));
        m_hub->closeSheets();
        // Calling the coroutine directly shows that the limit is enforced outside the sheet too:
        // it returns nullopt and shows a snack.
        QCOMPARE(TestAsync::run(screen->ensureCustomToolExists("Files", "win.startmenu.files")), std::nullopt);
        QCOMPARE(m_hub->ui->snackTexts(), QStringList{"You can add up to 6 tools."});
        // The refused attempt leaves the stored JSON exactly as written.
        QCOMPARE(m_hub->store().get(Prefs::toolsHubCustomAppsJson), std::optional<QString>(customJson(six)));
    }

    // A long press on a custom tool offers replace and remove; a replacement keeps its place.
    void customToolActions()
    {
        // Two custom tools, placed at indexes 1 and 3 of the essentials.
        m_hub->store().set(Prefs::toolsHubCustomAppsJson, customJson({"win.startmenu.notepad", "win.startmenu.paint"}));
        m_hub->store().set(Prefs::toolsHubEssentialsOrder,
            QStringList{"ostrel_timer", "custom:win.startmenu.notepad", "maps", "custom:win.startmenu.paint"});
        auto* screen = m_hub->open();
        QVERIFY(screen);
        ToolTile* notepad = screen->tile("custom:win.startmenu.notepad");
        QVERIFY(notepad);
        // A long press is made with the fixture's test clock: press, advance it by kLongPressMs,
        // then release.
        QTest::mousePress(notepad, Qt::LeftButton, {}, QPoint(10, 10));
        m_hub->env->clock.advance(ToolTile::kLongPressMs);
        QTest::mouseRelease(notepad, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(m_hub->waitForSheet());
        QVERIFY(m_hub->overlay()->findChild<ListRow*>("replaceCustomTool"));
        QVERIFY(m_hub->overlay()->findChild<ListRow*>("removeCustomTool"));
        QVERIFY2(tap("replaceCustomTool"), "an entry of that name in the sheet");
        QVERIFY(picker());
        QVERIFY2(tap("appRow_win.startmenu.zen"), "an entry of that name in the sheet");
        QVERIFY(UiHarness::settle([this]() { return m_hub->adMetricCount("tools_custom_tool_replaced") == 1; }));
        // Zen takes Notepad's index 1, and Paint stays at 3.
        QCOMPARE(
            order(), (QStringList{"ostrel_timer", "custom:win.startmenu.zen", "maps", "custom:win.startmenu.paint"}));
        QCOMPARE(
            customPackages(screen->state().customTools), (QStringList{"win.startmenu.zen", "win.startmenu.paint"}));

        // Another pinned application is refused; its own application only renames it.
        const CustomTool zen{"win.startmenu.zen", "Zen Writer"};
        // Paint already belongs to another custom tool, so the replacement is refused with a
        // snack.
        TestAsync::run(screen->replaceCustomTool(zen, "Paint", "win.startmenu.paint"));
        QCOMPARE(m_hub->ui->snackTexts(), QStringList{"This app is already pinned."});
        // The same package with a new name only renames the tool, and the name is trimmed.
        TestAsync::run(screen->replaceCustomTool(zen, "  Zen  ", "win.startmenu.zen"));
        QCOMPARE(screen->state().customTools.first(), (CustomTool{"win.startmenu.zen", "Zen"}));

        // Removing a custom tool drops both its entry and its id from the essentials order.
        TestAsync::run(screen->removeCustomTool(zen));
        QCOMPARE(order(), (QStringList{"ostrel_timer", "maps", "custom:win.startmenu.paint"}));
        QCOMPARE(customPackages(screen->state().customTools), QStringList{"win.startmenu.paint"});
        QVERIFY(UiHarness::settle([this]() { return m_hub->adMetricCount("tools_custom_tool_removed") == 1; }));
    }

    // Choosing the payment application makes "pay" available and puts it first; the chosen application
    // cannot become a custom tool's.
    void paymentApplication()
    {
        auto* screen = m_hub->open();
        QVERIFY(screen);
        ToolTile* pay = screen->tile("pay");
        QVERIFY(pay);
        // A long press on the pay tile opens the payment picker, which lists only payment apps.
        QTest::mousePress(pay, Qt::LeftButton, {}, QPoint(10, 10));
        m_hub->env->clock.advance(ToolTile::kLongPressMs);
        QTest::mouseRelease(pay, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(picker());
        QCOMPARE(pickerRows(), QStringList{"City Wallet"});
        QVERIFY2(tap("appRow_win.startmenu.wallet"), "an entry of that name in the sheet");
        // The choice is stored asynchronously; the test waits for the screen's state, then for the
        // metric.
        QVERIFY(UiHarness::settle([screen]() { return screen->state().paymentAppPackage.has_value(); }));
        QVERIFY(UiHarness::settle([this]() { return m_hub->adMetricCount("tools_pay_app_selected") == 1; }));
        QCOMPARE(m_hub->store().get(Prefs::toolsHubPaymentAppName), std::optional<QString>("City Wallet"));
        QCOMPARE(order().first(), QStringLiteral("pay"));
        QCOMPARE(tileIds(screen->essentialsGrid()).first(), QStringLiteral("pay"));

        // Removing pay while it is chosen puts it back at the front.
        TestAsync::run(screen->removeEssential("pay"));
        QCOMPARE(order().first(), QStringLiteral("pay"));
        // Removing every other one leaves pay; removing that empties the row, and the defaults come back.
        for (const QString& id : order().mid(1)) TestAsync::run(screen->removeEssential(id));
        QCOMPARE(order(), QStringList{"pay"});
        TestAsync::run(screen->removeEssential("pay"));
        // An empty row falls back to the five defaults, with pay in front while a payment app is
        // chosen.
        QCOMPARE(order(), (QStringList{"pay", "ostrel_timer", "calendar", "maps", "notes", "music"}));

        // The chosen payment package counts as pinned, so it cannot become a custom tool.
        QVERIFY(screen->isPackageAlreadyPinned("win.startmenu.wallet", std::nullopt));
        QVERIFY(!screen->isPackageAlreadyPinned("win.startmenu.paint", std::nullopt));
    }

    // The sheets in both themes: the manager, the chooser, the picker with a search, a custom tool's actions.
    void pictures()
    {
        m_hub->store().set(Prefs::toolsHubCustomAppsJson, customJson({"win.startmenu.paint"}));
        auto* screen = m_hub->open();
        QVERIFY(screen);
        const CustomTool paint{"win.startmenu.paint", "Paint"};
        // Each shot runs its action and captures the sheet it opens under the given name.
        m_hub->shootSheet(
            "tools_hub_essentials_manager", [&]() { Async::runDetached(screen->openEssentialsManager()); });
        m_hub->shootSheet("tools_hub_essentials_chooser", [&]() { Async::runDetached(screen->chooseEssentialTool()); });
        m_hub->shootSheet("tools_hub_app_picker", [&]() {
            Async::runDetached(screen->chooseCustomToolApp(paint));
            QVERIFY(picker());
            // The search is typed before the capture so that the picture shows a filtered list.
            picker()->searchField()->setText("pa");
        });
        m_hub->shootSheet(
            "tools_hub_custom_tool_actions", [&]() { Async::runDetached(screen->showCustomToolActions(paint)); });
    }

    // A filter nothing passes lists every application as stored; with none at all, a message.
    void pickerFallbacks()
    {
        auto* screen = m_hub->open();
        QVERIFY(screen);
        // No installed app passes the calendar filter, so the picker falls back to every row.
        Async::runDetached(screen->chooseCalendarApp());
        QVERIFY(picker());
        QStringList stored;
        // Expected rows are the fixture's apps by display name, in stored order.
        for (const InstalledAppRow& row : hubApps()) stored << rowDisplayName(row);
        QCOMPARE(pickerRows(), stored);
        m_hub->closeSheets();

        // Both the fixture and the runtime store are emptied, and the test settles until the
        // screen has no rows.
        m_hub->installApps({});
        LauncherRuntimeStore::instance().updateInstalledApps(QList<InstalledAppRow>{});
        QVERIFY(UiHarness::settle([screen]() { return screen->appRows().isEmpty(); }));
        // With no apps at all, pickApp returns nullopt, shows a snack and leaves no overlay open.
        QCOMPARE(TestAsync::run(screen->pickApp(isMusicApp, "Choose music app", false)), std::nullopt);
        QCOMPARE(m_hub->ui->snackTexts(), QStringList{"Could not load apps. Check backend connection."});
        QVERIFY(!m_hub->overlay());
    }
};

QTEST_MAIN(TestToolsHubEssentials)
#include "tst_tools_hub_essentials.moc"
