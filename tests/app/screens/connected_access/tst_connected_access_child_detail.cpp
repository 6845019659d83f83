/*
 * Drives the connected-access child detail screen against scripted backend calls: Fixture swaps
 * the childDetail and updateChildPolicy actions for coroutines that read and record static state,
 * and init() resets that state before each test. Static helpers on the screen class (rule changes,
 * changing every rule of one package, filtering) are tested first without widgets; later tests
 * push a real screen through UiHarness, click its controls and sheets, and read back its widgets,
 * its state and the payload the update received. A load can be held open through loadGate, which
 * open() respects by not waiting, so skeleton screenshots can be taken before the reply arrives.
 * cleanup() restores the default actions so no fixture outlives its test.
 */
#include "core/async.h"
#include "core/json_read.h"
#include "l10n/app_i18n.h"
#include "screens/connected_access/connected_access_child_detail_screen.h"
#include "screens/connected_access/connected_access_screen.h"
#include "screens/connected_access/connected_access_sections.h"
#include "support/async_test.h"
#include "support/temp_preferences.h"
#include "support/test_clock.h"
#include "support/ui_harness.h"
#include "support/ui_screen_test.h"
#include "widgets/kit_controls.h"
#include "widgets/list_row.h"
#include "widgets/modal_sheet.h"
#include "widgets/page_scaffold.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>

using namespace ostrel;

namespace {

// The child's detail as the backend answers it, and what the policy update received. Plain statics:
// the scripted operations are coroutines without captures.
struct Fixture {
    // The reply load gives; each test starts from kDetail and may replace or extend it.
    static inline QJsonObject detail;
    // When non-empty, load throws a BackendRequestError with this text instead of replying.
    static inline QString loadFailure;
    static inline QString saveFailure;
    // Every policy update received, in call order, including ones that then fail.
    static inline QList<QJsonObject> saved;
    // Not owned: points at a completer in a test's stack frame, so it must be reset before that
    // frame ends.
    static inline Async::Completer<bool>* loadGate = nullptr;

    static QCoro::Task<QJsonObject> load(OstrelApi, QString)
    {
        // With a gate set, the load waits until the test completes it, keeping the screen in its
        // loading state.
        if (loadGate) co_await loadGate->future();
        if (!loadFailure.isEmpty()) throw BackendRequestError(loadFailure);
        // A copy: g++ 12 moves from a static named in co_return.
        co_return QJsonObject(detail);
    }

    static QCoro::Task<QJsonObject> update(OstrelApi, QString childId, QJsonObject policy)
    {
        // Recorded before the failure check, so a failing save still shows what was sent.
        saved.append(policy);
        if (!saveFailure.isEmpty()) throw BackendRequestError(saveFailure);
        // The reply echoes the saved policy with the child's id and the device id from detail
        // added, which is how editAndSave finds childDeviceId after saving.
        QJsonObject reply = policy;
        reply.insert(QStringLiteral("child_id"), childId);
        reply.insert(QStringLiteral("child_device_id"), detail.value(QStringLiteral("child_device_id")));
        co_return reply;
    }

    // cleanup() later puts ConnectedAccessActions::defaults() back in place of these.
    static void install()
    {
        auto& a = ConnectedAccessActions::current();
        a.childDetail = load;
        a.updateChildPolicy = update;
    }
};

// Two rules share the package win.process.chess so that a change to one must reach the other; the
// browser rule's "sometimes" timer mode is one the editor does not know, and top_apps feed the
// minutes labels.
const QByteArray kDetail = R"({"child_id": "c2", "child_device_id": "win-77aa", "child_name": "Noor",
    "online": true, "readiness": {"fully_enforceable": false},
    "stats": {"top_apps": [{"name": "Chess", "minutes": 95}, {"name": "Browser", "minutes": 30}]},
    "app_rules": [
      {"package_name": "win.process.chess", "display_name": "Chess", "default_timer_minutes": 15,
       "extension_mode": "limited", "max_extensions_per_day": 2},
      {"package_name": "win.process.browser", "display_name": "Browser", "timer_mode": "sometimes",
       "extension_mode": "none", "max_extensions_per_day": 0},
      {"package_name": "win.process.chess", "display_name": "Chess, second copy", "blocked": false}]})";

// A rule's state in one line.
QString describe(const ConnectedAccessAppRule& r)
{
    // The rows expect booleans as 1 or 0 and an absent optional as "null"; the four-argument arg
    // fills %3 to %6 in order, giving e.g. "timer=required default=10 ext=limited count=1".
    return QStringLiteral("visible=%1 blocked=%2 timer=%3 default=%4 ext=%5 count=%6")
        .arg(r.visibleInAllApps)
        .arg(r.blocked)
        .arg(r.timerMode, r.defaultTimerMinutes ? QString::number(*r.defaultTimerMinutes) : QStringLiteral("null"),
            r.extensionMode, r.maxExtensionsPerDay ? QString::number(*r.maxExtensionsPerDay) : QStringLiteral("null"));
}

} // namespace

class TestConnectedAccessChildDetail : public QObject {
    Q_OBJECT

    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<TempPreferences> m_prefs;
    std::unique_ptr<UiHarness> m_ui;

    // Pushes a screen from a summary whose name differs from the detail's, so the title shows
    // which one is in use. QTest::qVerify is called directly because QVERIFY returns void and
    // cannot leave a function that returns a pointer; on failure this returns nullptr, which every
    // caller checks.
    ConnectedAccessChildDetailScreen* open()
    {
        ConnectedAccessChildSummary summary;
        summary.childId = QStringLiteral("c2");
        summary.childName = QStringLiteral("Noor (summary)");
        auto* screen = m_ui->push(new ConnectedAccessChildDetailScreen(OstrelApi(QStringList{}), summary));
        // Held loads are the test's to release; any other must end.
        if (!Fixture::loadGate
            && !QTest::qVerify(waitFor([screen]() { return !screen->state().loading; }), "open()", "the screen loaded",
                __FILE__, __LINE__))
            return nullptr;
        return screen;
    }

    // Indexes all cards in rule order, whether the search currently shows them or not.
    ConnectedAccessAppRuleCard* card(ConnectedAccessChildDetailScreen* screen, int index)
    {
        return screen->ruleCards().at(index);
    }

    template <typename T = QWidget>
    T* find(QWidget* root, const char* name)
    {
        return root->findChild<T*>(QString::fromLatin1(name));
    }

    QString title(ConnectedAccessChildDetailScreen* screen) { return screen->findChild<PageScaffold*>()->title(); }

private slots:
    void initTestCase() { m_clock = std::make_unique<TestClock>(); }
    void cleanupTestCase() { m_clock.reset(); }

    // Each test starts after a clock step with a fresh preferences store, the kDetail reply, no
    // failures, no gate, English and a new harness in a dark theme. Fixture::install() runs before
    // any screen is pushed, so the screen's first load already goes to the fixture.
    void init()
    {
        m_clock->advance(3'600'000);
        m_prefs = std::make_unique<TempPreferences>();
        Fixture::detail = jsonObject(kDetail);
        Fixture::loadFailure.clear();
        Fixture::saveFailure.clear();
        Fixture::saved.clear();
        Fixture::loadGate = nullptr;
        Fixture::install();
        AppI18n::languageCode().setValue(QStringLiteral("en"));
        m_ui = std::make_unique<UiHarness>();
        m_ui->applyTheme(QStringLiteral("space_trial"), true);
    }

    // The harness and its screens go first, then the default actions return, then the preferences
    // store is removed.
    void cleanup()
    {
        m_ui.reset();
        ConnectedAccessActions::current() = ConnectedAccessActions::defaults();
        m_prefs.reset();
    }

    // ---- rule changes

    // A rule and a control → the rule afterwards.
    void ruleChanges_data()
    {
        // Each row gives a rule as JSON, a control as "kind argument" and the expected describe()
        // text of the rule after the change; a control that yields no change leaves the rule as
        // parsed.
        QTest::addColumn<QByteArray>("rule");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("after");
        const QByteArray none = R"({"package_name": "p", "extension_mode": "none", "max_extensions_per_day": 0})";
        const QByteArray bare = R"({"package_name": "p", "extension_mode": "none"})";
        const QByteArray one = R"({"package_name": "p", "max_extensions_per_day": 1, "default_timer_minutes": 10})";
        // Fields missing from a rule read as visible, not blocked, timer required, and extension
        // mode limited; every row shows these defaults.
        QTest::newRow("limited after none keeps 0")
            << none << "mode limited"
            << "visible=1 blocked=0 timer=required default=null ext=limited count=0";
        // With no stored count, choosing limited fills in 3, while an explicit 0 stays 0.
        QTest::newRow("limited without a count gets 3")
            << bare << "mode limited"
            << "visible=1 blocked=0 timer=required default=null ext=limited count=3";
        QTest::newRow("unlimited stores 0") << one << "mode unlimited"
                                            << "visible=1 blocked=0 timer=required default=10 ext=unlimited count=0";
        // Minus never stores below 1: from 1 it stays 1, and from 0 it jumps to 1 while the mode
        // stays "none".
        QTest::newRow("minus at 1 stays 1") << one << "step -1"
                                            << "visible=1 blocked=0 timer=required default=10 ext=limited count=1";
        QTest::newRow("minus at 0 gives 1") << none << "step -1"
                                            << "visible=1 blocked=0 timer=required default=null ext=none count=1";
        // bare has no count, but the editor starts from 3, so minus stores 2.
        QTest::newRow("minus from the shown 3") << bare << "step -1"
                                                << "visible=1 blocked=0 timer=required default=null ext=none count=2";
        QTest::newRow("plus has no ceiling")
            << QByteArray(R"({"package_name": "p", "max_extensions_per_day": 99})") << "step 1"
            << "visible=1 blocked=0 timer=required default=null ext=limited count=100";
        // -1 from the picker clears the default to null, while closing the picker (nullopt) makes
        // no change and 10 stays.
        QTest::newRow("removing the default") << one << "timer -1"
                                              << "visible=1 blocked=0 timer=required default=null ext=limited count=1";
        QTest::newRow("picker closed") << one << "timer closed"
                                       << "visible=1 blocked=0 timer=required default=10 ext=limited count=1";
        QTest::newRow("picking 45") << one << "timer 45"
                                    << "visible=1 blocked=0 timer=required default=45 ext=limited count=1";
    }

    void ruleChanges()
    {
        QFETCH(QByteArray, rule);
        QFETCH(QString, control);
        QFETCH(QString, after);
        const auto r = ConnectedAccessAppRule::fromMap(jsonObject(rule));
        const QStringList parts = control.split(QLatin1Char(' '));
        std::optional<ConnectedAccessAppRule::Change> change;
        // Each control kind calls one static change builder; an unknown kind leaves change empty.
        if (parts[0] == QLatin1String("mode"))
            change = ConnectedAccessChildDetailScreen::extensionModeChange(r, parts[1]);
        if (parts[0] == QLatin1String("step"))
            change = ConnectedAccessChildDetailScreen::extensionStepChange(r, parts[1].toInt());
        if (parts[0] == QLatin1String("timer"))
            change = ConnectedAccessChildDetailScreen::defaultTimerChange(
                parts[1] == QLatin1String("closed") ? std::nullopt : std::optional<int>(parts[1].toInt()));
        QCOMPARE(describe(change ? r.copyWith(*change) : r), after);
    }

    // One change reaches every rule with the package, here blocking both chess rules, while the
    // browser rule and the list order stay as they were.
    void sameRulesChangeTogether()
    {
        const auto detail = ConnectedAccessChildDetail::fromMap(jsonObject(kDetail));
        const auto changed = ConnectedAccessChildDetailScreen::changeRules(
            detail.appRules, QStringLiteral("win.process.chess"), ConnectedAccessAppRule::Change().block(true));
        QCOMPARE(changed.size(), 3);
        QVERIFY(changed[0].blocked);
        QVERIFY(!changed[1].blocked);
        QVERIFY(changed[2].blocked);
        QCOMPARE(changed[2].displayName, QStringLiteral("Chess, second copy"));
    }

    // The query is trimmed and matched without case against the display name and the package name;
    // a blank query keeps all three rules in their order.
    void filter_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("empty") << "" << QStringList{"Chess", "Browser", "Chess, second copy"};
        QTest::newRow("spaces") << "   " << QStringList{"Chess", "Browser", "Chess, second copy"};
        QTest::newRow("display name, any case") << " cHESS " << QStringList{"Chess", "Chess, second copy"};
        QTest::newRow("package name") << "process.brow" << QStringList{"Browser"};
        QTest::newRow("nothing") << "zzz" << QStringList{};
    }

    void filter()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, shown);
        QStringList names;
        const auto rules = ConnectedAccessChildDetail::fromMap(jsonObject(kDetail)).appRules;
        for (const auto& r : ConnectedAccessChildDetailScreen::filterRules(rules, query)) names << r.displayName;
        QCOMPARE(names, shown);
    }

    // ---- the screen

    void status()
    {
        auto* screen = open();
        QVERIFY(screen);
        // The title comes from the loaded detail's child_name, replacing the summary's name.
        QCOMPARE(title(screen), QStringLiteral("Noor"));
        QCOMPARE(find<QLabel>(screen, "childName")->text(), QStringLiteral("Noor"));
        QCOMPARE(find<ConnectedAccessReadinessChip>(screen, "online")->text(), QStringLiteral("Online"));
        QVERIFY(find<ConnectedAccessReadinessChip>(screen, "online")->isOk());
        // readiness.fully_enforceable is false in kDetail, so this chip reads "Needs setup" and is
        // not ok.
        QCOMPARE(find<ConnectedAccessReadinessChip>(screen, "ready")->text(), QStringLiteral("Needs setup"));
        QVERIFY(!find<ConnectedAccessReadinessChip>(screen, "ready")->isOk());
        // No "last_seen_at_ms" in the reply.
        QCOMPARE(find<ConnectedAccessMetricPill>(screen, "lastSeen")->value(), QStringLiteral("-"));
        QVERIFY(find<QLabel>(screen, "topAppsHeading")->isVisible());
        QStringList top;
        for (auto* label : screen->findChildren<QLabel*>("topAppMinutes")) top << label->text();
        QCOMPARE(top, QStringList({"95m", "30m"}));
        // The count reads shown/total rules, here all three.
        QCOMPARE(find<QLabel>(screen, "ruleCount")->text(), QStringLiteral("3/3"));
        // A timer mode the editor does not know reads as required and goes back unchanged.
        QVERIFY(find<ChoiceChip>(card(screen, 1), "timerRequired")->isSelected());
        QVERIFY(!find<ChoiceChip>(card(screen, 1), "timerBypass")->isSelected());
        QCOMPARE(find<QPushButton>(card(screen, 0), "defaultTimer")->text(), QStringLiteral("15 min"));
        QCOMPARE(find<QPushButton>(card(screen, 1), "defaultTimer")->text(), QStringLiteral("No default"));
        // The per-day counter shows only in limited mode: chess is limited with 2, the browser
        // rule is "none".
        QVERIFY(find<QWidget>(card(screen, 0), "perDay")->isVisible());
        QCOMPARE(find<QLabel>(card(screen, 0), "perDay")->text(), QStringLiteral("2/day"));
        QVERIFY(!find<QWidget>(card(screen, 1), "perDay")->isVisible());
        m_ui->shot(UiHarness::shotName(QStringLiteral("connected_access_child_detail"), true, {1280, 720}));

        // A second load with a last-seen time and no rules replaces everything: top apps hide, the
        // pill shows the formatted time and the count drops to 0/0.
        Fixture::detail = jsonObject(R"({"child_id": "c2", "last_seen_at_ms": 1772700000000, "app_rules": []})");
        TestAsync::run(screen->load());
        QVERIFY(!find<QLabel>(screen, "topAppsHeading")->isVisible());
        QCOMPARE(
            find<ConnectedAccessMetricPill>(screen, "lastSeen")->value(), formatConnectedAccessDate(1772700000000));
        QCOMPARE(find<QLabel>(screen, "ruleCount")->text(), QStringLiteral("0/0"));
    }

    // Edits through the cards' own controls and the two sheets, then one save with all of them.
    void editAndSave()
    {
        auto* screen = open();
        QVERIFY(screen);
        // Blocking the first chess card also blocks the duplicate chess card at index 2.
        uiClick(find<ConnectedAccessCompactSwitch>(card(screen, 0), "blocked")->switchButton());
        QVERIFY(card(screen, 0)->rule().blocked);
        QVERIFY(card(screen, 2)->rule().blocked);
        QVERIFY(find<ConnectedAccessCompactSwitch>(card(screen, 2), "blocked")->value());
        // The browser rule stores 0 with mode none, so limited keeps 0; minus then gives 1 and
        // plus gives 2, the count saved below.
        uiClick(find<ChoiceChip>(card(screen, 1), "extensionsLimited"));
        QCOMPARE(find<QLabel>(card(screen, 1), "perDay")->text(), QStringLiteral("0/day"));
        uiClick(find<QToolButton>(card(screen, 1), "minus"));
        QCOMPARE(find<QLabel>(card(screen, 1), "perDay")->text(), QStringLiteral("1/day"));
        uiClick(find<QToolButton>(card(screen, 1), "plus"));
        // Clicking the selected bypass chip a second time keeps it selected rather than turning it
        // off.
        uiClick(find<ChoiceChip>(card(screen, 1), "timerBypass"));
        uiClick(find<ChoiceChip>(card(screen, 1), "timerBypass"));
        QVERIFY(find<ChoiceChip>(card(screen, 1), "timerBypass")->isSelected());

        uiClick(find<QPushButton>(card(screen, 1), "defaultTimer"));
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        m_ui->shot(UiHarness::shotName(QStringLiteral("connected_access_timer_picker"), true, {1280, 720}));
        uiClick(find<ListRow>(topOverlay(m_ui->window()), "minutes_20"));
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) == nullptr; }));
        QCOMPARE(find<QPushButton>(card(screen, 1), "defaultTimer")->text(), QStringLiteral("20 min"));
        // The chess picker marks its current 15 with a check; removeDefault then clears it, so the
        // saved chess rule has a null default.
        uiClick(find<QPushButton>(card(screen, 0), "defaultTimer"));
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        QCOMPARE(find<ListRow>(topOverlay(m_ui->window()), "minutes_15")->trailing(), ListRow::Trailing::Check);
        uiClick(find<ListRow>(topOverlay(m_ui->window()), "removeDefault"));
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) == nullptr; }));

        uiClick(find<QPushButton>(screen, "rename"));
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        auto* field = find<QLineEdit>(topOverlay(m_ui->window()), "nameField");
        QVERIFY(field->hasFocus());
        field->selectAll();
        // The typed name has outer spaces; the title and the saved child_name show it trimmed, and
        // nothing is sent until the save button is pressed.
        QTest::keyClicks(field, QStringLiteral("  Noor's laptop  "));
        m_ui->shot(UiHarness::shotName(QStringLiteral("connected_access_rename"), true, {1280, 720}));
        uiClick(find<QPushButton>(topOverlay(m_ui->window()), "useName"));
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) == nullptr; }));
        QCOMPARE(title(screen), QStringLiteral("Noor's laptop"));
        QVERIFY(Fixture::saved.isEmpty());

        uiClick(find<TextButton>(screen, "save"));
        QVERIFY(waitFor([screen]() { return !screen->state().saving; }));
        QCOMPARE(Fixture::saved.size(), 1);
        const QJsonObject payload = Fixture::saved.first();
        // QJsonObject keeps its keys sorted, so this checks the payload carries exactly these
        // three.
        QCOMPARE(payload.keys(), QStringList({"app_rules", "child_name", "global_policy"}));
        QCOMPARE(payload.value("child_name").toString(), QStringLiteral("Noor's laptop"));
        // kDetail has no global_policy, so these are the values the screen sends on its own.
        QCOMPARE(payload.value("global_policy").toObject(),
            jsonObject(R"({"show_exit_button": true, "allow_local_overrides": false, "hard_block_enabled": true,
                       "require_default_home": true})"));
        const QJsonArray rules = payload.value("app_rules").toArray();
        QCOMPARE(rules.size(), 3);
        QCOMPARE(rules[0].toObject(),
            jsonObject(R"({"package_name": "win.process.chess", "display_name": "Chess", "visible_in_all_apps": true,
                       "blocked": true, "timer_mode": "required", "default_timer_minutes": null,
                       "extension_mode": "limited", "max_extensions_per_day": 2})"));
        // The browser rule carries every edit made above: bypass timer, 20-minute default and
        // limited with 2 per day.
        QCOMPARE(rules[1].toObject(),
            jsonObject(
                R"({"package_name": "win.process.browser", "display_name": "Browser", "visible_in_all_apps": true,
                       "blocked": false, "timer_mode": "bypass", "default_timer_minutes": 20,
                       "extension_mode": "limited", "max_extensions_per_day": 2})"));
        QCOMPARE(rules[2].toObject().value("blocked").toBool(), true);
        QCOMPARE(m_ui->snackTexts(), QStringList{"Child policy saved"});
        // The device id comes from the update's reply, which the fixture builds from detail.
        QCOMPARE(screen->state().detail->childDeviceId, QStringLiteral("win-77aa"));
    }

    // A name of only spaces, confirmed with Return, closes the sheet and keeps the loaded name.
    void renameToSpacesChangesNothing()
    {
        auto* screen = open();
        QVERIFY(screen);
        uiClick(find<QPushButton>(screen, "rename"));
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        auto* field = find<QLineEdit>(topOverlay(m_ui->window()), "nameField");
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("   "));
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) == nullptr; }));
        QCOMPARE(screen->state().detail->childName, QStringLiteral("Noor"));
    }

    // The save fails after one edit: the snackbar reports it, the card keeps the edit, and the
    // save button stays enabled for another try.
    void saveFailureKeepsEdits()
    {
        Fixture::saveFailure = QStringLiteral("Failed to update child policy (500)");
        auto* screen = open();
        QVERIFY(screen);
        uiClick(find<ConnectedAccessCompactSwitch>(card(screen, 1), "visible")->switchButton());
        uiClick(find<TextButton>(screen, "save"));
        QVERIFY(waitFor([screen]() { return !screen->state().saving; }));
        QCOMPARE(m_ui->snackTexts(), QStringList{"Could not save child policy"});
        QVERIFY(!card(screen, 1)->rule().visibleInAllApps);
        QVERIFY(find<TextButton>(screen, "save")->isEnabled());
    }

    // A failed first load fills the body with its message; a failed reload keeps the detail and its edits.
    void loadFailures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        // A 401 in the failure text gives the sign-in message; any other status gives the general
        // one.
        QTest::newRow("signed out") << "Failed to load child detail (401)"
                                    << "Connected Access needs you to sign in again.";
        QTest::newRow("other") << "Failed to load child detail (500)"
                               << "Connected Access is unavailable right now. Please try again shortly.";
    }

    void loadFailures()
    {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        Fixture::loadFailure = failure;
        auto* screen = open();
        QVERIFY(screen);
        // A failed first load leaves no detail, so the body shows the message instead of cards.
        QVERIFY(!screen->state().detail);
        QVERIFY(find<QLabel>(screen, "loadError")->isVisible());
        QCOMPARE(find<QLabel>(screen, "loadError")->text(), message);

        // Refresh without the failure loads the detail; then an edit is made, and a failing reload
        // must keep both the detail and the edit with no error label shown.
        Fixture::loadFailure.clear();
        uiClick(find<AppBarIconAction>(screen, "refresh")->button());
        QVERIFY(waitFor([screen]() { return screen->state().detail.has_value(); }));
        uiClick(find<ConnectedAccessCompactSwitch>(card(screen, 1), "blocked")->switchButton());
        Fixture::loadFailure = failure;
        TestAsync::run(screen->load());
        QVERIFY(card(screen, 1)->rule().blocked);
        QVERIFY(!find<QLabel>(screen, "loadError")->isVisible());
        // A successful reload drops the unsaved edit.
        Fixture::loadFailure.clear();
        TestAsync::run(screen->load());
        QVERIFY(!card(screen, 1)->rule().blocked);
    }

    // 300 rules: each keystroke in the search filters them (its cost is measured in bench/).
    void threeHundredRules()
    {
        // 300 rules with distinct packages and names "App 0" to "App 299".
        QJsonArray rules;
        for (int i = 0; i < 300; ++i)
            rules.append(QJsonObject{{"package_name", QStringLiteral("win.process.app%1").arg(i)},
                {"display_name", QStringLiteral("App %1").arg(i)}});
        Fixture::detail.insert("app_rules", rules);
        auto* screen = open();
        QVERIFY(screen);
        QCOMPARE(screen->ruleCards().size(), 300);
        m_ui->frame();
        screen->searchField()->setFocus();
        // One key at a time with events processed after each, so the filter runs per keystroke as
        // when typing; matching ignores case, so "app 29" finds "App 29".
        for (const QChar c : QStringLiteral("app 29")) {
            QTest::keyClick(screen->searchField(), c.toLatin1());
            QCoreApplication::processEvents();
        }
        // "App 29" and "App 290" to "App 299".
        QCOMPARE(find<QLabel>(screen, "ruleCount")->text(), QStringLiteral("11/300"));
        QCOMPARE(screen->filteredRules().size(), 11);
        // Only matching cards are shown, and only those near the visible part of the page.
        m_ui->frame();
        QStringList shown;
        for (auto* c : screen->ruleCards())
            if (c->isVisible()) shown << c->rule().displayName;
        QVERIFY(!shown.isEmpty() && shown.size() <= 11);
        QCOMPARE(shown.first(), QStringLiteral("App 29"));
        // An edit redraws its own card only.
        auto* first = card(screen, 29);
        uiClick(find<ConnectedAccessCompactSwitch>(first, "blocked")->switchButton());
        QVERIFY(screen->ruleCards().at(29) == first);
        QVERIFY(first->rule().blocked);
        // Back to all 300.
        screen->searchField()->clear();
        QCoreApplication::processEvents();
        QCOMPARE(find<QLabel>(screen, "ruleCount")->text(), QStringLiteral("300/300"));
    }

    // Rows come from addThemeRows(), which provides the dark column fetched below.
    void shots_data() { addThemeRows(); }

    void shots()
    {
        QFETCH(bool, dark);
        m_ui->applyTheme(dark ? QStringLiteral("space_trial") : QStringLiteral("mono"), dark);
        const QSize size(1280, 720);
        // The gate lives in this stack frame, so loadGate points at it only while the load is held
        // and is reset right after the screen finishes loading.
        Async::Completer<bool> gate;
        Fixture::loadGate = &gate;
        auto* screen = open();
        QVERIFY(screen);
        // While the load is held the skeleton shows and the title is still the summary's name.
        QVERIFY(screen->findChild<ConnectedAccessChildDetailSkeleton*>()->isVisible());
        QCOMPARE(title(screen), QStringLiteral("Noor (summary)"));
        m_ui->shot(UiHarness::shotName(QStringLiteral("connected_access_child_detail_skeleton"), dark, size));
        gate.complete(true);
        QVERIFY(waitFor([screen]() { return !screen->state().loading; }));
        Fixture::loadGate = nullptr;
        m_ui->shot(UiHarness::shotName(QStringLiteral("connected_access_child_detail"), dark, size));
        // The sheets are opened through the screen's own coroutines, run detached so the test can
        // wait for the overlay and then close it with Escape.
        Async::runDetached(screen->pickDefaultTimer(QStringLiteral("win.process.chess"), 15));
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        m_ui->shot(UiHarness::shotName(QStringLiteral("connected_access_timer_picker"), dark, size));
        QTest::keyClick(topOverlay(m_ui->window()), Qt::Key_Escape);
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) == nullptr; }));
        Async::runDetached(screen->renameChild());
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        m_ui->shot(UiHarness::shotName(QStringLiteral("connected_access_rename"), dark, size));
        QTest::keyClick(topOverlay(m_ui->window()), Qt::Key_Escape);
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) == nullptr; }));
    }
};

QTEST_MAIN(TestConnectedAccessChildDetail)
#include "tst_connected_access_child_detail.moc"
