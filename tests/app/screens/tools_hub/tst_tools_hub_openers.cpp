#include "app/screens/tools_hub/hub_fixture.h"

#include "core/json_read.h"
#include "screens/planner/day_planner_screen.h"
#include "screens/planner/planner_quick_card.h"
#include "screens/tools_hub/tools_hub_sheets.h"
#include "services/stores/day_planner_store.h"
#include "support/stub_programs.h"
#include "widgets/snack_host.h"

#include <QDir>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace ostrel;
using namespace ostrel::ToolsHub;

class TestToolsHubOpeners : public QObject {
    Q_OBJECT

    std::unique_ptr<HubFixture> m_hub;

    // Events are loaded relative to the fixture clock's current time, so advancing that clock
    // changes which opens count as recent.
    QStringList recentOpens()
    {
        QStringList ids;
        for (const FocusToolUsageEvent& e : loadRecentFocusToolEvents(m_hub->store(), m_hub->env->clock.nowMs()))
            ids << e.id;
        return ids;
    }

    // The tool's tile, or its suggestion card.
    QWidget* toolWidget(ToolsHubScreen* screen, const QString& id)
    {
        // A tool may show as a tile or as a suggestion card, so both places are tried.
        if (ToolTile* tile = screen->tile(id)) return tile;
        return screen->featuredCard(id);
    }

private slots:
    void init()
    {
        m_hub = std::make_unique<HubFixture>();
        m_hub->installApps();
    }
    void cleanup() { m_hub.reset(); }

    void systemTools_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("failure");
        // Each row gives the tool id, the program expected to run, the last argument expected
        // (empty means it is not checked) and the message for a failed launch.
        QTest::newRow("camera") << "camera"
                                << "rundll32.exe"
                                << "microsoft.windows.camera:"
                                << "Could not open Camera app on this device.";
        QTest::newRow("maps") << "maps"
                              << "rundll32.exe"
                              << "bingmaps:"
                              << "Could not open Maps app on this device.";
        QTest::newRow("clock") << "clock"
                               << "rundll32.exe"
                               << "ms-clock:"
                               << "Could not open Clock app on this device.";
        QTest::newRow("calculator") << "calculator"
                                    << "calc.exe"
                                    << ""
                                    << "Could not open Calculator app on this device.";
    }

    // Windows tools: a message when the platform could not start them, else the open is learned from.
    void systemTools()
    {
        QFETCH(QString, tool);
        QFETCH(QString, program);
        QFETCH(QString, argument);
        QFETCH(QString, failure);
        auto* screen = m_hub->open();
        QVERIFY(screen);
        // No stub is installed yet, so this launch fails: only the message appears and no open is
        // recorded.
        uiClick(toolWidget(screen, tool));
        QVERIFY(UiHarness::settle([this]() { return !m_hub->ui->snackTexts().isEmpty(); }));
        QCOMPARE(m_hub->ui->snackTexts(), QStringList{failure});
        QVERIFY(recentOpens().isEmpty());
        QCOMPARE(m_hub->adMetricCount("tools_" + tool + "_open"), 0);

        StubPrograms stubs;
        stubs.install(program);
        // Moving the clock past the display time lets the failure snack expire, so the empty check
        // after the second tap concerns that tap alone.
        m_hub->env->clock.advance(SnackHost::kDisplayMs + 1);
        uiClick(toolWidget(screen, tool));
        QVERIFY(stubs.waitForCalls(program, 1));
        // Only the last argument of the first recorded call is compared.
        if (!argument.isEmpty()) QCOMPARE(stubs.calls(program).first().last(), argument);
        QVERIFY(UiHarness::settle([&]() { return recentOpens() == QStringList{tool}; }));
        QVERIFY(UiHarness::settle([&]() { return m_hub->adMetricCount("tools_" + tool + "_open") == 1; }));
        QVERIFY(m_hub->ui->snackTexts().isEmpty());

        // Learned from: an open in the last day is the reason to suggest it.
        TestAsync::run(screen->refreshFocusSectionsOnly());
        for (const FocusToolCard& card : screen->state().sections.rightNow)
            if (card.item.toolId == tool) QCOMPARE(card.reasonKey, QStringLiteral("tools_hub_reason_recent"));
    }

    // Pay without an application: the picker; leaving it ends without a word or a record. With one that
    // cannot be opened: the launch message.
    void chosenApplications()
    {
        auto* screen = m_hub->open();
        QVERIFY(screen);
        // With no payment application chosen, the pay tile raises the application picker.
        uiClick(screen->tile("pay"));
        QVERIFY(m_hub->waitForSheet());
        QVERIFY(m_hub->overlay()->findChild<ToolsHubSheets::AppPicker*>());
        m_hub->closeSheets();
        UiHarness::settle();
        QVERIFY(m_hub->ui->snackTexts().isEmpty());
        QVERIFY(recentOpens().isEmpty());
        // Leaving the picker stores no package.
        QCOMPARE(screen->state().paymentAppPackage, std::nullopt);

        // The chosen package has no stub behind it, so the open fails with the launch message and
        // records nothing.
        TestAsync::run(screen->savePaySelection("City Wallet", "win.startmenu.wallet"));
        TestAsync::run(screen->openPay());
        QCOMPARE(m_hub->ui->snackTexts(), QStringList{"Could not open app. It may not have a launch activity."});
        QVERIFY(recentOpens().isEmpty());
        QCOMPARE(m_hub->adMetricCount("tools_pay_open"), 0);
    }

    // A custom tool opens its application through Explorer; a tap on an unknown one does nothing.
    void customTools()
    {
        // A custom tool is an application of this device's Start menu; only such shortcuts are opened.
        QTemporaryDir dir;
        // The old value is saved so the guard can restore it, or unset the variable if it was not
        // set, on every exit including a failed QVERIFY.
        const QByteArray previousAppData = qgetenv("APPDATA");
        qputenv("APPDATA", QFile::encodeName(dir.path()));
        const auto restore = qScopeGuard([&previousAppData]() {
            if (previousAppData.isNull())
                qunsetenv("APPDATA");
            else
                qputenv("APPDATA", previousAppData);
        });
        const QString menu = dir.filePath("Microsoft/Windows/Start Menu/Programs");
        QVERIFY(QDir().mkpath(menu));
        // The shortcut file stays empty; it only needs to exist under the Start menu folder.
        const QString program = QDir(menu).filePath("Focus Writer.lnk");
        {
            QFile file(program);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The shortcut is both listed as an installed application and stored as a custom tool, so
        // the hub shows it.
        m_hub->installApps(hubApps() << hubApp(program, "Focus Writer"));
        m_hub->store().set(Prefs::toolsHubCustomAppsJson,
            JsonRead::compact(QJsonArray{QJsonObject{{"package_name", program}, {"app_name", "Focus Writer"}}}));
        StubPrograms stubs;
        stubs.install("explorer.exe");
        auto* screen = m_hub->open();
        QVERIFY(screen);
        uiClick(toolWidget(screen, customToolItemId(program)));
        QVERIFY(stubs.waitForCalls("explorer.exe", 1));
        // Explorer receives the shortcut path as its only argument.
        QCOMPARE(stubs.calls("explorer.exe").first(), QStringList{program});
        QVERIFY(UiHarness::settle([&]() { return recentOpens() == QStringList{customToolItemId(program)}; }));
        QVERIFY(UiHarness::settle([this]() { return m_hub->adMetricCount("tools_custom_tool_open") == 1; }));

        // Neither an unknown package nor an unknown tool id may launch, show a message or record
        // an open, so the counts below stay at one.
        FocusToolItem unknown = customToolItemFromModel({"win.startmenu.nothing", "Nothing"}, 31);
        TestAsync::run(screen->handleFocusToolTap(unknown));
        FocusToolItem other;
        other.toolId = "spaceship";
        TestAsync::run(screen->handleFocusToolTap(other));
        UiHarness::settle();
        QCOMPARE(stubs.calls("explorer.exe").size(), 1);
        QVERIFY(m_hub->ui->snackTexts().isEmpty());
        QCOMPARE(recentOpens().size(), 1);

        // With the shortcut gone, opening the same custom tool fails with the launch message.
        QVERIFY(QFile::remove(program));
        TestAsync::run(screen->openCustomTool({program, "Focus Writer"}));
        QCOMPARE(m_hub->ui->snackTexts(), QStringList{"Could not open app. It may not have a launch activity."});
    }

    // The notes tool counts as opened whether or not the sheet saved.
    void notesOpener()
    {
        auto* screen = m_hub->open();
        QVERIFY(screen);
        uiClick(screen->tile("notes"));
        QVERIFY(m_hub->waitForSheet());
        m_hub->closeSheets();
        QVERIFY(UiHarness::settle([this]() { return recentOpens() == QStringList{"notes"}; }));
        QVERIFY(UiHarness::settle([this]() { return m_hub->adMetricCount("tools_notes_open") == 1; }));
        // The open is recorded even though the notes key was never written.
        QVERIFY(!m_hub->store().contains(Prefs::toolsHubNotesJson.key()));
    }

    // Edit opens the planner; back on the hub the card shows what the planner saved, and the open counts.
    // A start from the card counts as well.
    void plannerCard()
    {
        auto* screen = m_hub->open();
        QVERIFY(screen);
        QCOMPARE(screen->plannerCard()->startButton()->text(), QStringLiteral("Start plan"));
        uiClick(screen->plannerCard()->editButton());
        // Edit pushes the day planner, taking the navigator to depth 3.
        QVERIFY(UiHarness::settle([this]() { return m_hub->ui->navigator()->depth() == 3; }));
        QVERIFY(qobject_cast<DayPlannerScreen*>(m_hub->ui->navigator()->currentPage()));
        DayPlanDraft draft;
        // 480 and 720 minutes are 08:00 and 12:00.
        draft.startMinutes = 480;
        draft.endMinutes = 720;
        // The draft is saved through the store directly, as the planner would, before popping back
        // to the hub.
        TestAsync::run(DayPlannerStore::saveDraft(draft));
        m_hub->ui->navigator()->pop();
        // Planner opens are recorded under the ostrel_timer id.
        QVERIFY(UiHarness::settle([this]() { return recentOpens() == QStringList{"ostrel_timer"}; }));
        QCOMPARE(screen->state().plannerDraft.startMinutes, 480);
        QCOMPARE(screen->plannerCard()->draft().startMinutes, 480);
        QVERIFY(UiHarness::settle([this]() { return m_hub->adMetricCount("tools_ostrel_timer_open") == 1; }));

        uiClick(screen->plannerCard()->startButton());
        QVERIFY(UiHarness::settle([screen]() { return screen->state().activePlan.has_value(); }));
        QVERIFY(UiHarness::settle([this]() { return m_hub->adMetricCount("tools_ostrel_timer_started") == 1; }));
        // Starting the plan adds a second ostrel_timer event next to the edit's.
        QCOMPARE(recentOpens(), (QStringList{"ostrel_timer", "ostrel_timer"}));
        QCOMPARE(screen->plannerCard()->startButton()->text(), QStringLiteral("Resume plan"));
        QCOMPARE(m_hub->ui->snackTexts(), QStringList{"Plan started."});
    }
};

QTEST_MAIN(TestToolsHubOpeners)
#include "tst_tools_hub_openers.moc"
