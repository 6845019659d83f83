/*
 * Unit tests for the tools hub's model functions, which run without a screen. They cover cleaning
 * the essentials order, building the catalogue, reading stored choices and legacy data, scoring
 * and sectioning suggestions, reading and recording opens, daily feedback, app classifiers, badge
 * colours, the icon cache, picker filtering, grid and tile layout, and swipe-back tracking. Every
 * test gets a TestClock set to Tuesday 9:00 and a fresh temporary preference store. Helpers build
 * installed-app rows, catalogues and stored event JSON, so expectations read as plain id lists and
 * worked scores.
 */
#include "core/json_read.h"
#include "core/preference_keys.h"
#include "core/preference_store.h"
#include "screens/tools_hub/tools_hub_models.h"
#include "support/async_test.h"
#include "support/temp_preferences.h"
#include "support/test_clock.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <memory>

using namespace ostrel;
using namespace ostrel::ToolsHub;

namespace {

// 2026-03-03 is a Tuesday.
qint64 at(int day, int hour, int minute = 0)
{
    // Local time, so hour-based buckets follow the clock on the wall; day 4 is a Wednesday.
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), Qt::LocalTime).toMSecsSinceEpoch();
}

// id and package_name are set to the same package; the icon key is written only when one is given,
// so rows without an icon lack the key entirely.
InstalledAppRow row(const QString& package, const QString& name, const QString& icon = {})
{
    InstalledAppRow r{{QStringLiteral("id"), package}, {QStringLiteral("package_name"), package},
        {QStringLiteral("display_name"), name}};
    if (!icon.isEmpty()) r.insert(QStringLiteral("icon_base64"), icon);
    return r;
}

// Packages win.startmenu.app0, app1, …, named "App 0", "App 1", ….
QList<CustomTool> customTools(int count)
{
    QList<CustomTool> tools;
    for (int i = 0; i < count; ++i)
        tools << CustomTool{QStringLiteral("win.startmenu.app%1").arg(i), QStringLiteral("App %1").arg(i)};
    return tools;
}

QList<FocusToolItem> catalogue(bool pay = false, int custom = 0)
{
    return buildFocusToolItems(std::nullopt, customTools(custom), std::nullopt,
        pay ? std::optional<QString>(QStringLiteral("win.startmenu.wallet")) : std::nullopt);
}

QStringList ids(const QList<FocusToolItem>& items)
{
    QStringList out;
    for (const FocusToolItem& item : items) out << item.toolId;
    return out;
}

QStringList ids(const QList<FocusToolCard>& cards)
{
    QStringList out;
    for (const FocusToolCard& card : cards) out << card.item.toolId;
    return out;
}

// The times are QJsonValue, so a row can store a time as text to test rejection.
QString eventsJson(const QList<QPair<QString, QJsonValue>>& events)
{
    QJsonArray list;
    for (const auto& [id, atMs] : events) list.append(QJsonObject{{"id", id}, {"at_ms", atMs}});
    return JsonRead::compact(list);
}

// The five ids loadEssentialsOrder falls back to when nothing usable is stored.
const QStringList kDefaults{"ostrel_timer", "calendar", "maps", "notes", "music"};

} // namespace

class TestToolsHubModels : public QObject {
    Q_OBJECT

    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<TempPreferences> m_prefs;
    PreferenceStore& store() { return *m_prefs->store(); }

private slots:
    void init()
    {
        // Fixed at Tuesday 3 March, 9:00, so time-dependent code sees the same instant every run.
        m_clock = std::make_unique<TestClock>(at(3, 9));
        m_prefs = std::make_unique<TempPreferences>();
    }
    void cleanup()
    {
        m_prefs.reset();
        m_clock.reset();
    }

    void essentialsOrder_data()
    {
        QTest::addColumn<std::optional<QStringList>>("stored");
        QTest::addColumn<bool>("pay");
        QTest::addColumn<int>("custom");
        QTest::addColumn<QStringList>("expected");
        const QStringList eightOthers{
            "calendar", "maps", "notes", "music", "calculator", "clock", "camera", "ostrel_timer"};
        QTest::newRow("nothing stored") << std::optional<QStringList>() << false << 0 << kDefaults;
        QTest::newRow("empty list") << std::optional<QStringList>(QStringList()) << false << 0 << kDefaults;
        // Pay goes in front and the list is cut to eight: 1 + the first 7 others, so ostrel_timer,
        // last of the others, is dropped.
        QTest::newRow("pay chosen and eight others")
            << std::optional<QStringList>(eightOthers) << true << 0 << (QStringList{"pay"} + eightOthers.mid(0, 7));
        // The first "notes" is kept, the duplicate is dropped, and the unknown "spaceship" is
        // skipped.
        QTest::newRow("duplicates and unknown ids")
            << std::optional<QStringList>({"notes", "notes", "spaceship", "camera"}) << false << 0
            << QStringList{"notes", "camera"};
        // With no custom tools, "custom:gone" is as unknown as "spaceship", so nothing survives
        // and the defaults are used.
        QTest::newRow("only unknown ids fall back to the defaults")
            << std::optional<QStringList>({"spaceship", "custom:gone"}) << false << 0 << kDefaults;
        QTest::newRow("pay moves to the front while chosen") << std::optional<QStringList>({"calendar", "pay", "maps"})
                                                             << true << 0 << QStringList{"pay", "calendar", "maps"};
        QTest::newRow("pay keeps its place while not chosen")
            << std::optional<QStringList>({"calendar", "pay"}) << false << 0 << QStringList{"calendar", "pay"};
        QTest::newRow("defaults with pay chosen")
            << std::optional<QStringList>() << true << 0 << (QStringList{"pay"} + kDefaults);
        // Two custom tools make both custom ids known; nine ids are cut to eight, dropping camera.
        QTest::newRow("at most eight, custom tools included")
            << std::optional<QStringList>({"custom:win.startmenu.app0", "custom:win.startmenu.app1", "calendar", "maps",
                   "notes", "music", "calculator", "clock", "camera"})
            << false << 2
            << QStringList{"custom:win.startmenu.app0", "custom:win.startmenu.app1", "calendar", "maps", "notes",
                   "music", "calculator", "clock"};
    }

    // Cleaning the essentials row, and writing it back when it changed.
    void essentialsOrder()
    {
        QFETCH(std::optional<QStringList>, stored);
        QFETCH(bool, pay);
        QFETCH(int, custom);
        QFETCH(QStringList, expected);
        // The "nothing stored" row skips the write, so the store stays without the key.
        if (stored) store().set(Prefs::toolsHubEssentialsOrder, *stored);
        QCOMPARE(loadEssentialsOrder(store(), catalogue(pay, custom)), expected);
        // The cleaned list is written back, so the store matches the result even in rows that
        // stored nothing.
        QCOMPARE(store().get(Prefs::toolsHubEssentialsOrder), std::optional<QStringList>(expected));
    }

    void catalogueItems()
    {
        QList<CustomTool> tools = customTools(6);
        tools[0].appName = QStringLiteral("  zen  ");
        tools[1].appName = QStringLiteral("   ");
        const QList<FocusToolItem> items
            = buildFocusToolItems(QStringLiteral(" win.startmenu.cal "), tools, QStringLiteral("  "), std::nullopt);
        // 9 built-in tools plus 6 custom tools give 15 items.
        QCOMPARE(items.size(), 15);
        QCOMPARE(ids(items).mid(0, 9),
            (QStringList{
                "ostrel_timer", "calendar", "maps", "notes", "music", "pay", "calculator", "clock", "camera"}));
        for (int i = 0; i < 6; ++i) {
            // Custom items take order 30, 31, …, following their position in the list.
            QCOMPARE(items[9 + i].order, 30 + i);
            QCOMPARE(items[9 + i].toolKind, ToolKind::custom);
        }
        // The badge letter is the first letter of the trimmed name, upper-cased ("  zen  " gives
        // "Z"); a blank name gives "?".
        QCOMPARE(items[9].badgeLetter, std::optional<QString>("Z"));
        QCOMPARE(items[10].badgeLetter, std::optional<QString>("?"));
        QCOMPARE(items[9].toolId, QStringLiteral("custom:win.startmenu.app0"));
        QCOMPARE(items[0].label, QStringLiteral("Ostrel Timer"));
        QCOMPARE(items[2].label, QStringLiteral("Maps"));
        QCOMPARE(items[5].label, QStringLiteral("Pay"));
        // A chosen application counts when its package is not blank.
        QVERIFY(items[1].available);
        QCOMPARE(items[1].packageName, std::optional<QString>("win.startmenu.cal"));
        // A blank third argument leaves item 4 unavailable, and pay is unavailable without a
        // payment package.
        QVERIFY(!items[4].available);
        QVERIFY(!items[5].available);
        QCOMPARE(items[9].packageName, std::optional<QString>("win.startmenu.app0"));
        // Built-in tools carry no badge letter.
        QCOMPARE(items[0].badgeLetter, std::nullopt);
    }

    // The stored choices, validated against the installed applications or not.
    void storedChoices()
    {
        // win.c has an empty display name, so a stored name has to stand in for it.
        const QList<InstalledAppRow> rows{row("win.a", "Alpha"), row("win.b", "Beta Bank"), row("win.c", "")};
        store().set(Prefs::toolsHubPaymentAppPackage, QStringLiteral("win.gone"));
        store().set(Prefs::toolsHubPaymentAppName, QStringLiteral("Old Wallet"));
        store().set(Prefs::toolsHubMusicAppPackage, QStringLiteral("win.b"));
        store().set(Prefs::toolsHubMusicAppName, QStringLiteral("stored name"));
        store().set(Prefs::toolsHubCustomAppsJson,
            QStringLiteral(R"([{"package_name":"win.a","app_name":"x"},{"package":"win.a"},7,)"
                           R"({"package_name":"win.c","name":"  Gamma "},{"package_name":"win.seeded"},)"
                           R"({"package_name":"win.gone","app_name":"Gone"},{"package_name":" "}])"));
        store().set(Prefs::toolsHubCustomAutoSeededIds, QStringList{"win.seeded"});
        store().set(Prefs::toolsHubNotesJson,
            QStringLiteral(
                R"([{"text":"  buy milk ","pinned":true},{"text":"   "},{"text":"call","pinned":"yes"},3])"));

        // Validating against rows: the payment package win.gone is not installed, so both payment
        // fields are dropped, and the music name is replaced by the installed "Beta Bank".
        const LoadedState full = loadStateFromPrefs(store(), rows, true);
        QCOMPARE(full.paymentAppPackage, std::nullopt);
        QCOMPARE(full.paymentAppName, std::nullopt);
        QCOMPARE(full.musicAppPackage, std::optional<QString>("win.b"));
        QCOMPARE(full.musicAppName, std::optional<QString>("Beta Bank"));
        // The custom list drops a second win.a entry, the non-object 7, the blank package and the
        // uninstalled win.gone. win.a takes the installed name Alpha, and win.c keeps its trimmed
        // "name" because its display name is empty. win.seeded, listed in
        // toolsHubCustomAutoSeededIds, appears in neither result.
        QCOMPARE(full.customTools, (QList<CustomTool>{{"win.a", "Alpha"}, {"win.c", "Gamma"}}));
        // Note texts are trimmed and blank ones dropped; a "pinned" that is not a boolean reads as
        // false; the non-object 3 is skipped.
        QCOMPARE(full.notes, (QList<HubNote>{{"buy milk", true}, {"call", false}}));

        // Without rows and without validation, stored names such as "x" and uninstalled packages
        // such as win.gone are kept.
        const LoadedState quick = loadStateFromPrefs(store(), {}, false);
        QCOMPARE(quick.paymentAppPackage, std::optional<QString>("win.gone"));
        QCOMPARE(quick.paymentAppName, std::optional<QString>("Old Wallet"));
        QCOMPARE(quick.customTools, (QList<CustomTool>{{"win.a", "x"}, {"win.c", "Gamma"}, {"win.gone", "Gone"}}));

        store().set(Prefs::toolsHubCustomAppsJson, QStringLiteral("[{"));
        store().set(Prefs::toolsHubNotesJson, QStringLiteral("{}"));
        // Unparsable or wrongly shaped JSON gives empty lists.
        const LoadedState broken = loadStateFromPrefs(store(), rows, true);
        QVERIFY(broken.customTools.isEmpty());
        QVERIFY(broken.notes.isEmpty());
        // Reading does not rewrite the broken value.
        QCOMPARE(store().get(Prefs::toolsHubCustomAppsJson), std::optional<QString>("[{"));
    }

    // The single custom application of earlier versions joins the list, and stays gone once removed.
    void legacyCustomApp()
    {
        const QList<InstalledAppRow> rows{row("win.a", "Alpha"), row("win.old", "")};
        store().set(Prefs::toolsHubCustomAppsJson, QStringLiteral(R"([{"package_name":"win.a","app_name":"A"}])"));
        // The legacy package is trimmed; with a blank stored name and an empty display name the
        // tool is named "Tool".
        store().set(Prefs::toolsHubCustomAppPackage, QStringLiteral(" win.old "));
        store().set(Prefs::toolsHubCustomAppName, QStringLiteral("   "));
        LoadedState state = loadStateFromPrefs(store(), rows, true);
        // The legacy tool is appended after the saved list.
        QCOMPARE(state.customTools, (QList<CustomTool>{{"win.a", "Alpha"}, {"win.old", "Tool"}}));
        // Not installed: left out while validating.
        QCOMPARE(loadStateFromPrefs(store(), {row("win.a", "Alpha")}, true).customTools.size(), 1);

        // The person removes the migrated tool: it must not come back at the next load.
        state.customTools.removeLast();
        // Persisting the list clears both legacy keys, so a removed legacy tool is not migrated
        // again.
        persistCustomTools(store(), state.customTools);
        QCOMPARE(loadStateFromPrefs(store(), rows, true).customTools, (QList<CustomTool>{{"win.a", "Alpha"}}));
        QVERIFY(!store().contains(Prefs::toolsHubCustomAppPackage.key()));
        QVERIFY(!store().contains(Prefs::toolsHubCustomAppName.key()));

        // Kept: it is in the saved list, once.
        store().set(Prefs::toolsHubCustomAppPackage, QStringLiteral("win.old"));
        state = loadStateFromPrefs(store(), rows, true);
        persistCustomTools(store(), state.customTools);
        QCOMPARE(loadStateFromPrefs(store(), rows, true).customTools,
            (QList<CustomTool>{{"win.a", "Alpha"}, {"win.old", "Tool"}}));
    }

    // Tuesday 9:00, nothing opened, the default essentials: the three built-ins left are ranked.
    void tuesdayMorningRanking()
    {
        const QList<FocusToolItem> items = catalogue();
        FocusToolSignals hubSignals{at(3, 9), {}, {}};
        // Items 6, 7 and 8 are calculator, clock and camera; these are their scores at Tuesday
        // 9:00 with no opens and no feedback.
        QCOMPARE(scoreFocusToolItem(items[7], hubSignals).score, 30); // clock
        QCOMPARE(scoreFocusToolItem(items[6], hubSignals).score, 29); // calculator
        QCOMPARE(scoreFocusToolItem(items[8], hubSignals).score, -1); // camera
        // With the defaults as essentials, the candidates are ranked by score: clock 30,
        // calculator 29, camera −1. The top two get "best" and camera gets "good"; the unavailable
        // pay goes under more tools.
        const FocusToolSections sections = buildFocusToolSections(kDefaults, items, hubSignals);
        QCOMPARE(ids(sections.essentials), kDefaults);
        QCOMPARE(sections.rightNow,
            (QList<FocusToolCard>{{items[7], "tools_hub_reason_morning", "tools_hub_match_best"},
                {items[6], "tools_hub_reason_morning", "tools_hub_match_best"},
                {items[8], "tools_hub_reason_now", "tools_hub_match_good"}}));
        QCOMPARE(ids(sections.moreTools), QStringList{"pay"});

        // A like lifts camera to 19: strong, 11 below the top.
        hubSignals.feedback.insert("camera", "like");
        QCOMPARE(buildFocusToolSections(kDefaults, items, hubSignals).rightNow[2].matchKey,
            QStringLiteral("tools_hub_match_strong"));
    }

    // Two opens within the last hour, both in the current bucket, on the same weekday.
    void recentOpensScore()
    {
        const FocusToolItem clock = catalogue()[7];
        // Now is 9:30 on Tuesday.
        const FocusToolSignals none{at(3, 9, 30), {}, {}};
        FocusToolSignals twice = none;
        // Clock opened at 8:50 and 9:10, both within the hour before 9:30; the calculator open
        // does not count for clock.
        twice.recentOpens = {{"clock", at(3, 8, 50)}, {"calculator", at(3, 9)}, {"clock", at(3, 9, 10)}};
        const ScoredFocusTool scored = scoreFocusToolItem(clock, twice);
        // The two opens add 38 + 24 + 8 + 12 + 12 = 94 points over the same moment with no opens.
        QCOMPARE(scored.score - scoreFocusToolItem(clock, none).score, 38 + 24 + 8 + 12 + 12);
        QCOMPARE(scored.reasonKey, QStringLiteral("tools_hub_reason_recent"));
        // The later of the two clock opens, at 9:10.
        QCOMPARE(scored.lastOpenAtMs, at(3, 9, 10));
        // Tuesday is weekday 2 here.
        QCOMPARE(recentFocusToolHitsForWeekday(twice.recentOpens, "clock", 2, at(3, 9, 30)), 2);
        QCOMPARE(recentFocusToolHitsForBucket(twice.recentOpens, "clock", "morning", at(3, 9, 30)), 2);
        QCOMPARE(recentFocusToolHits(twice.recentOpens, "clock", at(3, 9, 30), kSixHoursMs), 2);
    }

    // A custom tool on a weekday afternoon with no opens: 10 + 18 + 4 + 10, first of the suggestions.
    void customToolLeadsOnAWeekdayAfternoon()
    {
        const QList<FocusToolItem> items = catalogue(false, 1);
        // Wednesday at 14:00, no opens, no feedback.
        const FocusToolSignals hubSignals{at(4, 14), {}, {}};
        // 10 + 18 + 4 + 10 = 42, which beats every built-in candidate at that hour.
        QCOMPARE(scoreFocusToolItem(items.last(), hubSignals).score, 42);
        const FocusToolSections sections = buildFocusToolSections(kDefaults, items, hubSignals);
        QCOMPARE(sections.rightNow.first().item.toolId, QStringLiteral("custom:win.startmenu.app0"));
        QCOMPARE(sections.rightNow.first().reasonKey, QStringLiteral("tools_hub_reason_afternoon"));
    }

    void dislikedTools_data()
    {
        QTest::addColumn<QStringList>("essentials");
        QTest::addColumn<QStringList>("rightNow");
        QTest::addColumn<QStringList>("more");
        // Pool (Tuesday 9:00): clock 30, calculator 29, camera −1, maps 29 (disliked: −3).
        QTest::newRow("enough others: the disliked tool stays out") << QStringList{"ostrel_timer",
            "notes"} << QStringList{"clock", "calculator", "camera"} << QStringList{"calendar", "maps", "music", "pay"};
        // Camera is an essential, leaving only clock and calculator, so the disliked maps takes
        // the third place.
        QTest::newRow("too few others: it fills the last place")
            << QStringList{"ostrel_timer", "notes", "camera"} << QStringList{"clock", "calculator", "maps"}
            << QStringList{"calendar", "music", "pay"};
        // Maps is the only candidate left, and a single candidate gives no "right now" section.
        QTest::newRow("one tool left: no right now section") << QStringList{"ostrel_timer", "notes", "camera", "clock",
            "calculator"} << QStringList{} << QStringList{"calendar", "maps", "music", "pay"};
    }

    void dislikedTools()
    {
        QFETCH(QStringList, essentials);
        QFETCH(QStringList, rightNow);
        QFETCH(QStringList, more);
        FocusToolSignals hubSignals{at(3, 9), {}, {{"maps", "dislike"}}};
        // Feedback is cleared in that row, so the empty section comes from there being one
        // candidate, not from the dislike.
        if (rightNow.isEmpty()) hubSignals.feedback.clear();
        const FocusToolSections sections = buildFocusToolSections(essentials, catalogue(), hubSignals);
        QCOMPARE(ids(sections.rightNow), rightNow);
        QCOMPARE(ids(sections.moreTools), more);
    }

    void recentOpensReading_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QStringList>("expected");
        // Wednesday at 10:00; a week before this is the cutoff.
        const qint64 now = at(4, 10);
        QTest::newRow("absent") << std::optional<QString>() << QStringList{};
        QTest::newRow("not a list") << std::optional<QString>(R"({"id":"maps"})") << QStringList{};
        // One time stored as text empties the whole result, not just that entry.
        QTest::newRow("a time written as text spoils the whole list") << std::optional<QString>(
            eventsJson({{"maps", now - 1000}, {"notes", QJsonValue(QStringLiteral("1700000000000"))}}))
                                                                      << QStringList{};
        // " " is blank, a time of 0 is rejected, and clock is one millisecond older than a week; "
        // notes " exactly a week old is kept and trimmed, and a fractional time is accepted.
        QTest::newRow("blank ids, zero times, non-objects and old opens are skipped") << std::optional<QString>(
            eventsJson({{" ", now}, {"maps", 0}, {"clock", now - kWeekMs - 1}, {" notes ", now - kWeekMs},
                {"camera", double(now) + 0.7}})) << QStringList{"notes", "camera"};
    }

    void recentOpensReading()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QStringList, expected);
        QStringList read;
        for (const FocusToolUsageEvent& e : decodeRecentFocusToolEvents(stored, at(4, 10))) {
            read << e.id;
            // Every event that is kept has a positive time.
            QVERIFY(e.atMs > 0);
        }
        QCOMPARE(read, expected);
    }

    // Recording keeps the newest 40 of the last 7 days.
    void recordingOpens()
    {
        const qint64 start = at(4, 10);
        // An open eight days old is dropped when the next one is recorded.
        store().set(Prefs::toolsHubRecentOpensJson, eventsJson({{"old", start - 8 * kDayMs}}));
        // 41 opens at start + 0 … start + 40; keeping the newest 40 drops t0, so the list runs t1
        // … t40.
        for (int i = 0; i < 41; ++i) recordFocusToolOpen(store(), QStringLiteral("t%1").arg(i), start + i);
        const QList<FocusToolUsageEvent> events = loadRecentFocusToolEvents(store(), start + 41);
        QCOMPARE(events.size(), 40);
        QCOMPARE(events.first(), (FocusToolUsageEvent{"t1", start + 1}));
        QCOMPARE(events.last(), (FocusToolUsageEvent{"t40", start + 40}));

        // Unreadable: the next record starts the list afresh.
        store().set(Prefs::toolsHubRecentOpensJson, QStringLiteral("not json"));
        recordFocusToolOpen(store(), "maps", start);
        QCOMPARE(loadRecentFocusToolEvents(store(), start), (QList<FocusToolUsageEvent>{{"maps", start}}));
    }

    // Today's reactions hold until the first load of the next day.
    void feedbackDailyReset()
    {
        // Persisting writes the date 2026-03-03; the JSON is then overwritten by hand with untidy
        // keys and values.
        persistSuggestionFeedback(store(), {{"maps", "like"}, {"clock", "dislike"}}, "2026-03-03");
        store().set(Prefs::toolsHubSuggestionFeedbackJson,
            QStringLiteral(R"({" maps ":" like ","clock":"dislike","camera":"meh"," ":"like"})"));
        // On the same day, keys and values are trimmed; "meh" is not a known reaction and the
        // blank key is dropped.
        QCOMPARE(loadSuggestionFeedback(store(), "2026-03-03"),
            (QMap<QString, QString>{{"maps", "like"}, {"clock", "dislike"}}));
        // Loading with a later date returns nothing, stores the new date and removes the saved
        // reactions.
        QCOMPARE(loadSuggestionFeedback(store(), "2026-03-04"), (QMap<QString, QString>{}));
        QCOMPARE(store().get(Prefs::toolsHubSuggestionFeedbackDate), std::optional<QString>("2026-03-04"));
        QVERIFY(!store().contains(Prefs::toolsHubSuggestionFeedbackJson.key()));
        // A JSON array instead of an object reads as no reactions.
        store().set(Prefs::toolsHubSuggestionFeedbackJson, QStringLiteral("[1]"));
        QCOMPARE(loadSuggestionFeedback(store(), "2026-03-04"), (QMap<QString, QString>{}));
    }

    void classifiers_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kinds");
        QTest::newRow("package ending in calc") << "com.example.mycalc"
                                                << "Numbers"
                                                << "calculator";
        QTest::newRow("label starting with calc") << "win.startmenu.1"
                                                  << "Calc Pro"
                                                  << "calculator";
        QTest::newRow("windows camera") << "win.startmenu.2"
                                        << "Camera"
                                        << "camera";
        QTest::newRow("alarm label") << "win.startmenu.3"
                                     << "Alarms & Clock"
                                     << "clock";
        QTest::newRow("calendar") << "win.startmenu.4"
                                  << "Calendar"
                                  << "calendar";
        QTest::newRow("bank is a payment app") << "win.startmenu.5"
                                               << "City Bank"
                                               << "pay";
        QTest::newRow("music player") << "win.startmenu.6"
                                      << "Spotify"
                                      << "music";
        QTest::newRow("maps by package") << "win.maps.viewer"
                                         << "Viewer"
                                         << "maps";
        // "map" inside "bitmap" does not make an app a maps app.
        QTest::newRow("bitmap editor is no map") << "win.bitmap.editor"
                                                 << "Editor"
                                                 << "";
        QTest::newRow("mind map label is no map") << "win.mapper"
                                                  << "Mind Map Studio"
                                                  << "";
        // The test removes the display name and adds the alias "Music Box", so the classifier
        // falls back to the alias.
        QTest::newRow("alias when there is no display name") << "win.startmenu.7"
                                                             << ""
                                                             << "music";
        QTest::newRow("nothing") << "win.startmenu.8"
                                 << "Notepad"
                                 << "";
    }

    void classifiers()
    {
        QFETCH(QString, package);
        QFETCH(QString, name);
        QFETCH(QString, kinds);
        InstalledAppRow r = row(package, name);
        if (name.isEmpty()) {
            r.remove("display_name");
            r.insert("alias", "Music Box");
        }
        QStringList found;
        if (isCalculatorApp(r)) found << "calculator";
        if (isCameraApp(r)) found << "camera";
        if (isClockApp(r)) found << "clock";
        if (isCalendarApp(r)) found << "calendar";
        if (isPaymentApp(r)) found << "pay";
        if (isMusicApp(r)) found << "music";
        if (isMapsApp(r)) found << "maps";
        QCOMPARE(found.join(','), kinds);
        // Every recognised kind except maps is reserved for a built-in tool; unrecognised apps are
        // not reserved.
        QCOMPARE(isReservedBuiltInFocusToolApp(r), !kinds.isEmpty() && kinds != "maps");
    }

    void badgeColours()
    {
        // Exact values pin the hash, and with it every badge colour, from run to run.
        QCOMPARE(stableHash(QString()), 536870911);
        QCOMPARE(stableHash(QStringLiteral("abc")), 1610679299);
        QCOMPARE(customToolBadgeBackground(QString()).rgba(), 0xFFEAF8EEu);
        QCOMPARE(customToolBadgeBackground(QStringLiteral("abc")).rgba(), 0xFFE7F8F8u);
        // A light background gets a translucent black foreground, and a dark one gets near-opaque
        // white.
        QCOMPARE(customToolBadgeForeground(QColor(0xFFE7F8F8)), QColor(0, 0, 0, 209));
        QCOMPARE(customToolBadgeForeground(QColor(30, 30, 90)), QColor(255, 255, 255, 235));
    }

    // Packages stand for tools from the page's rows; icons are decoded once per package.
    void appCache()
    {
        AppCache cache;
        cache.setRows({row("win.photo", "Photos"), row("win.cam", "Camera", "aWNvbg=="),
            row("win.clock", "Clock", "%%"), row("win.calc", "Calculator")});
        // Item 8 (camera) is matched to the installed "Camera" row.
        QCOMPARE(cache.resolvePackage(catalogue()[8]), std::optional<QString>("win.cam"));
        QCOMPARE(cache.resolvePackage(catalogue()[3]), std::nullopt); // notes: no application stands for it
        // A custom item resolves to its own trimmed package, without needing a matching row.
        FocusToolItem custom = customToolItemFromModel({" win.x ", "X"}, 30);
        QCOMPARE(cache.resolvePackage(custom), std::optional<QString>("win.x"));
        // An empty row list does not change what camera resolves to.
        cache.setRows({});
        QCOMPARE(cache.resolvePackage(catalogue()[8]), std::optional<QString>("win.cam"));

        cache.setRows({row("win.cam", "Camera", "aWNvbg=="), row("win.clock", "Clock", "%%")});
        // Each lookup runs three times. The padded " win.cam " is trimmed, and its base64 icon
        // decodes to "icon"; "%%" gives no bytes.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(cache.iconBytes(QStringLiteral(" win.cam ")), std::optional<QByteArray>("icon"));
            QCOMPARE(cache.iconBytes(QStringLiteral("win.clock")), std::nullopt);
        }
        // Two decodes over six lookups: one per package, and the failed decode is remembered too.
        QCOMPARE(cache.decodedIconCount(), 2);
        QCOMPARE(cache.iconBytes(std::nullopt), std::nullopt);
    }

    // The picker: the filter's rows by name, else every row as stored; reserved ones left out on request.
    void pickerCandidates()
    {
        const QList<InstalledAppRow> rows{
            row("win.z", "zeta wallet"), row("win.n", "Notepad"), row("win.a", "Alpha Pay"), row("win.m", "Maps")};
        const auto names = [](const QList<InstalledAppRow>& list) {
            QStringList out;
            for (const InstalledAppRow& r : list) out << rowDisplayName(r);
            return out;
        };
        // Only the wallet and pay rows pass, sorted by name without regard to case, so Alpha comes
        // before zeta.
        QCOMPARE(names(appPickerCandidates(rows, isPaymentApp, false)), (QStringList{"Alpha Pay", "zeta wallet"}));
        // No row passes the calendar filter, so every row is returned in stored order.
        QCOMPARE(names(appPickerCandidates(rows, isCalendarApp, false)),
            (QStringList{"zeta wallet", "Notepad", "Alpha Pay", "Maps"}));
        const auto all = [](const InstalledAppRow&) { return true; };
        // Excluding reserved apps drops both payment apps; Maps is not reserved, and the rest are
        // sorted by name.
        QCOMPARE(names(appPickerCandidates(rows, all, true)), (QStringList{"Maps", "Notepad"}));

        InstalledAppRow r = row("win.startmenu.abc", "Paint 3D");
        r.insert("alias", "Brush");
        QVERIFY(appPickerMatches(r, "paint"));
        QVERIFY(appPickerMatches(r, "startmenu.abc"));
        // Each word may match a different field: "3d" in the name, "win" in the package.
        QVERIFY(appPickerMatches(r, "3d win"));
        // The alias is not searched.
        QVERIFY(!appPickerMatches(r, "brush"));
        QVERIFY(appPickerMatches(r, ""));
        r.insert("platform_subtitle", "  Start menu ");
        // The platform subtitle is trimmed when present.
        QCOMPARE(appPickerSubtitle(r), QStringLiteral("Start menu"));
        r.remove("platform_subtitle");
        r.remove("package_name");
        // Without a subtitle or a package_name, the subtitle falls back to the row's id, which
        // row() set to the package.
        QCOMPARE(appPickerSubtitle(r), QStringLiteral("win.startmenu.abc"));
    }

    void layoutRules_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("threshold");
        QTest::addColumn<int>("columns");
        // The threshold is inclusive: a width at or above it gives 4 columns, and anything below
        // gives 3.
        QTest::newRow("more apps 389.9") << 389.9 << 390.0 << 3;
        QTest::newRow("more apps 390") << 390.0 << 390.0 << 4;
        QTest::newRow("essentials 359") << 359.0 << 360.0 << 3;
        QTest::newRow("essentials 360") << 360.0 << 360.0 << 4;
    }

    void layoutRules()
    {
        QFETCH(qreal, width);
        QFETCH(qreal, threshold);
        QFETCH(int, columns);
        QCOMPARE(gridColumns(width, threshold), columns);
    }

    void tileTiers_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("height");
        QTest::addColumn<int>("badge");
        // A height of 83.9 or a width of 71 gives the smallest badge, 30; a width of 79 or a
        // height of 87 gives 34; 80 by 88 gives 40.
        QTest::newRow("low") << 100.0 << 83.9 << 30;
        QTest::newRow("narrow") << 71.0 << 120.0 << 30;
        QTest::newRow("compact width") << 79.0 << 120.0 << 34;
        QTest::newRow("compact height") << 100.0 << 87.0 << 34;
        QTest::newRow("normal") << 80.0 << 88.0 << 40;
    }

    void tileTiers()
    {
        QFETCH(qreal, width);
        QFETCH(qreal, height);
        QFETCH(int, badge);
        QCOMPARE(tileMetrics(tileTier(width, height)).badgeSide, badge);
    }

    void swipeBack_data()
    {
        QTest::addColumn<QList<QPointF>>("moves");
        QTest::addColumn<int>("swipes");
        QTest::addColumn<bool>("tap");
        // A rightward move of 23 counts as a swipe; exactly 22 does not.
        QTest::newRow("right 23") << QList<QPointF>{{23, 0}} << 1 << false;
        QTest::newRow("right exactly 22") << QList<QPointF>{{22, 0}} << 0 << false;
        QTest::newRow("left") << QList<QPointF>{{-60, 0}} << 0 << false;
        // 23 / 20 = 1.15 is not enough, while 23.1 / 20 = 1.155 is: the horizontal move must
        // exceed 1.15 times the vertical one.
        QTest::newRow("diagonal at 1.15") << QList<QPointF>{{23, 20}} << 0 << false;
        QTest::newRow("diagonal beyond 1.15") << QList<QPointF>{{23.1, 20}} << 1 << false;
        // Further moves in the same gesture report no second swipe.
        QTest::newRow("once per gesture") << QList<QPointF>{{30, 0}, {60, 0}, {90, 0}} << 1 << false;
        // Every point stays within 14 of the start, so the release reports a tap.
        QTest::newRow("small wobble is a tap") << QList<QPointF>{{9, 9}, {-3, 2}} << 0 << true;
        // (10, 10) lies about 14.14 from the start, so returning to (0, 0) does not restore the
        // tap.
        QTest::newRow("a wobble past 14 is no tap") << QList<QPointF>{{10, 10}, {0, 0}} << 0 << false;
        // Measured from the press point, the final offset (60, 40) has a ratio of 1.5, so it
        // counts even though the first move went straight up.
        QTest::newRow("up then right, judged from the start") << QList<QPointF>{{0, 40}, {60, 40}} << 1 << false;
    }

    void swipeBack()
    {
        QFETCH(QList<QPointF>, moves);
        QFETCH(int, swipes);
        QFETCH(bool, tap);
        SwipeBackTracker tracker;
        const QPointF start(200, 300);
        tracker.press(1, start);
        // Moves from a pointer other than the one pressed are ignored.
        QVERIFY(!tracker.move(2, start + QPointF(100, 0))); // another pointer
        int count = 0;
        for (const QPointF& m : moves)
            if (tracker.move(1, start + m)) ++count;
        QCOMPARE(count, swipes);
        QCOMPARE(tracker.release(1), tap);
        // Once released, the tracker ignores moves until the next press.
        QVERIFY(!tracker.move(1, start + QPointF(100, 0))); // after the gesture
    }

    void notesOrder()
    {
        const QList<HubNote> notes{{"a", false}, {"b", true}, {"c", false}, {"d", true}};
        // Pinned notes come first, each group keeping its order: b (1), d (3), then a (0), c (2).
        QCOMPARE(notesDisplayOrder(notes), (QList<int>{1, 3, 0, 2}));
        // A missing preference means "tile", stored values are lower-cased, and "icons" maps to
        // "text".
        QCOMPARE(displayModeFromPref(std::nullopt), QStringLiteral("tile"));
        QCOMPARE(displayModeFromPref(QStringLiteral("GrayScale")), QStringLiteral("grayscale"));
        QCOMPARE(displayModeFromPref(QStringLiteral("icons")), QStringLiteral("text"));
    }

    // Building the sections with 15 tools and 40 opens reads nothing from the store: the same sections
    // every time (their cost is measured in bench/).
    void sectionsAreRepeatable()
    {
        const QList<FocusToolItem> items = catalogue(true, 6);
        FocusToolSignals hubSignals{at(4, 14), {}, {{"maps", "dislike"}}};
        for (int i = 0; i < 40; ++i)
            hubSignals.recentOpens << FocusToolUsageEvent{items[i % 15].toolId, at(4, 13) - i * 3'600'000LL};
        const FocusToolSections first = buildFocusToolSections(kDefaults, items, hubSignals);
        QVERIFY(!first.rightNow.isEmpty());
        // Repeated builds must equal the first, so the sections depend only on their arguments.
        for (int i = 0; i < 3; ++i) QVERIFY(buildFocusToolSections(kDefaults, items, hubSignals) == first);
    }
};

QTEST_MAIN(TestToolsHubModels)
#include "tst_tools_hub_models.moc"
