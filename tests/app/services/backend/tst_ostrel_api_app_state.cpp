/*
 * Tests for favourites and hidden ids, UI-preference sync, timer-bypass seeding and the all-apps
 * warm-up. Each test builds an ApiTestEnv, whose loopback backend records every request and can
 * hold a reply, then drives OstrelApiInternal or AllAppsWarmup and checks the stored prefs and the
 * recorded requests. Held replies let a test change local state while a PUT is still on its way.
 * Stepping env.clock lets a queued preference sync go out without waiting in real time.
 */
#include "support/api_test_env.h"

#include "core/json_read.h"

#include <QtTest>
#include <limits>

using namespace ostrel;

class TestOstrelApiAppState : public QObject {
    Q_OBJECT

private slots:
    void favouritesKeepSevenAndUnhide();
    void appStateNormalForm();
    void changeDuringPutStaysDirty();
    void neverSyncedFavouritesAreSentOnHydration();
    void themePresetNormalForm_data();
    void themePresetNormalForm();
    void uiPreferencesTimeStaysInRange_data();
    void uiPreferencesTimeStaysInRange();
    void emptyPutReplyKeepsSentValues();
    void uninitialisedBackendTakesLocalPreferences();
    void seedingAddsCalculatorOnce();
    void bypassRule_data();
    void bypassRule();
    void warmUpWithVisibleRowsCallsNoBackend();
    void warmUpDropsRecentIdsNotInstalled();
};

// Trace: "h" is hidden first and "1" to "7" fill the favourites, then favouriting "h" unhides it
// and appends it as the eighth entry.
void TestOstrelApiAppState::favouritesKeepSevenAndUnhide()
{
    ApiTestEnv env;
    const OstrelApiInternal api = env.api();
    TestAsync::run(api.toggleHidden(QStringLiteral("h")));
    // None of the first seven adds pushes another id out, so each returns nullopt.
    for (int i = 1; i <= 7; ++i) QCOMPARE(TestAsync::run(api.toggleFavourite(QString::number(i))), std::nullopt);
    // With seven favourites already set, adding one more drops the oldest, "1", and returns it;
    // the order of the rest is kept.
    QCOMPARE(TestAsync::run(api.toggleFavourite(QStringLiteral("h"))), std::optional<QString>("1"));
    QCOMPARE(OstrelApi::favouriteIds(), (QStringList{"2", "3", "4", "5", "6", "7", "h"}));
    QVERIFY(OstrelApi::hiddenIds().isEmpty());
    QCOMPARE(env.store()->value(Prefs::localFavouriteIds), OstrelApi::favouriteIds());
    QVERIFY(env.store()->value(Prefs::appStateDirty));
}

void TestOstrelApiAppState::appStateNormalForm()
{
    // Blanks, a duplicate once trimmed, an empty id, and eight distinct favourite names, one of
    // which is also hidden.
    const QJsonObject raw = QJsonDocument::fromJson(
        R"({"favourite_ids":[" a ","a","","b","c","d","e","f","g","h"],"hidden_ids":["b"," b","x"]})")
                                .object();
    const QJsonObject normal = OstrelApiInternal::normalizeAppStateSnapshot(raw);
    // Trace: " a " trims to "a", the next "a" is a duplicate, "" is dropped, and "b" is missing
    // while it stays in hidden_ids, which leaves seven.
    QCOMPARE(JsonRead::strings(normal, "favourite_ids"), (QStringList{"a", "c", "d", "e", "f", "g", "h"}));
    // " b" trims to a second "b" and is dropped as a duplicate.
    QCOMPARE(JsonRead::strings(normal, "hidden_ids"), (QStringList{"b", "x"}));
}

void TestOstrelApiAppState::changeDuringPutStaysDirty()
{
    ApiTestEnv env;
    // The PUT reply is held so that a second toggle can happen after the first body has been sent.
    env.backend().enqueue(
        "PUT", "/apps/state", LoopbackBackend::Reply::held(200, R"({"favourite_ids":["a"],"hidden_ids":[]})"));
    const OstrelApiInternal api = env.api();
    TestAsync::run(api.toggleFavourite(QStringLiteral("a")));
    auto flush = api.flushPendingAppState(QString());
    // Waiting until the backend holds the PUT ensures the request went out with "a" only, before
    // "b" is added.
    QTRY_COMPARE(env.backend().heldCount(), 1);
    TestAsync::run(api.toggleFavourite(QStringLiteral("b")));
    env.backend().release();
    // The flush completes with the backend's reply, which lists only "a".
    TestAsync::run(std::move(flush));

    // That stale reply must not wipe out "b": it stays in the list, the state stays dirty, and the
    // pending JSON still carries it.
    QCOMPARE(OstrelApi::favouriteIds(), (QStringList{"a", "b"}));
    QVERIFY(env.store()->value(Prefs::appStateDirty));
    QVERIFY(env.store()->value(Prefs::pendingAppStateJson).contains(QStringLiteral("\"b\"")));

    // A second flush whose reply matches local state clears the dirty flag and the pending JSON
    // and marks the remote side as initialised.
    env.backend().on(
        "PUT", "/apps/state", LoopbackBackend::Reply::json(200, R"({"favourite_ids":["a","b"],"hidden_ids":[]})"));
    TestAsync::run(api.flushPendingAppState(QString()));
    QVERIFY(!env.store()->value(Prefs::appStateDirty));
    QVERIFY(!env.store()->contains(Prefs::pendingAppStateJson.key()));
    QVERIFY(env.store()->value(Prefs::appStateRemoteInitialized));
}

void TestOstrelApiAppState::neverSyncedFavouritesAreSentOnHydration()
{
    ApiTestEnv env;
    // A local favourite that was never synced, against a backend that reports an empty state.
    env.store()->set(Prefs::localFavouriteIds, QStringList{"a"});
    env.backend().on(
        "GET", "/apps/state", LoopbackBackend::Reply::json(200, R"({"favourite_ids":[],"hidden_ids":[]})"));
    env.backend().on("PUT", "/apps/state", LoopbackBackend::Reply::json(200, ""));
    // Hydration pushes the local list up in one PUT instead of adopting the empty remote list; the
    // PUT reply body is empty.
    TestAsync::run(env.api().hydrateAppStateFromBackendIfClean());
    const auto put = env.backend().requests("PUT", "/apps/state");
    QCOMPARE(put.size(), 1);
    QCOMPARE(JsonRead::strings(ApiTestEnv::bodyOf(put[0]), "favourite_ids"), QStringList{"a"});
    QCOMPARE(OstrelApi::favouriteIds(), QStringList{"a"});
    QVERIFY(env.store()->value(Prefs::appStateRemoteInitialized));
}

void TestOstrelApiAppState::themePresetNormalForm_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("normal");
    // Trimmed, lowercased, with the space and "!" removed.
    QTest::newRow("blanks, capitals, space, !") << "  Space Trial! "
                                                << "spacetrial";
    // Longer presets are cut to 64 characters.
    QTest::newRow("70 letters") << QString(70, 'a') << QString(64, 'a');
    // When nothing is left after stripping, the preset falls back to "mono".
    QTest::newRow("punctuation only") << "!?."
                                      << "mono";
    QTest::newRow("kept") << "sunny_day"
                          << "sunny_day";
}

void TestOstrelApiAppState::themePresetNormalForm()
{
    QFETCH(QString, preset);
    QFETCH(QString, normal);
    QCOMPARE(OstrelApiInternal::normalizeThemePreset(preset), normal);
}

void TestOstrelApiAppState::uiPreferencesTimeStaysInRange_data()
{
    QTest::addColumn<QJsonValue>("updatedAt");
    QTest::addColumn<qint64>("normal");
    // A reply's number outside int64 sticks at the limit instead of reaching an undefined cast.
    QTest::newRow("1e300") << QJsonValue(1e300) << std::numeric_limits<qint64>::max();
    QTest::newRow("-1e300") << QJsonValue(-1e300) << std::numeric_limits<qint64>::min();
    // A fraction is truncated, so 12.75 becomes 12.
    QTest::newRow("fraction") << QJsonValue(12.75) << qint64(12);
    // A string is not parsed as a number and gives 0.
    QTest::newRow("text") << QJsonValue("12") << qint64(0);
}

void TestOstrelApiAppState::uiPreferencesTimeStaysInRange()
{
    QFETCH(QJsonValue, updatedAt);
    QFETCH(qint64, normal);
    const QJsonObject snapshot = OstrelApiInternal::normalizeUiPreferencesSnapshot({{"updated_at_ms", updatedAt}});
    QCOMPARE(snapshot.value("updated_at_ms").toInteger(), normal);
}

void TestOstrelApiAppState::emptyPutReplyKeepsSentValues()
{
    ApiTestEnv env;
    // An empty PUT body, so the client has only what it sent.
    env.backend().on("PUT", "/apps/ui-preferences", LoopbackBackend::Reply::json(200, ""));
    env.store()->set(Prefs::themeMode, QStringLiteral("light"));
    env.store()->set(Prefs::themePreset, QStringLiteral("Sunny_Day"));
    const OstrelApiInternal api = env.api();
    api.queueUiPreferencesSyncFromLocal();
    QTRY_VERIFY(env.store()->value(Prefs::uiPreferencesDirty));
    // The PUT goes out only once the test clock is stepped; 1'200 ms is enough here.
    env.clock.advance(1'200);
    QTRY_COMPARE(env.backend().count("PUT", "/apps/ui-preferences"), 1);
    QTRY_VERIFY(!env.store()->value(Prefs::uiPreferencesDirty));
    // The sent body carries the preset in normal form and a "tile" display mode that the test
    // never set.
    const QJsonObject sent = ApiTestEnv::bodyOf(env.backend().requests("PUT", "/apps/ui-preferences").first());
    QCOMPARE(sent.value("theme_mode").toString(), QStringLiteral("light"));
    QCOMPARE(sent.value("theme_preset").toString(), QStringLiteral("sunny_day"));
    QCOMPARE(sent.value("app_display_mode").toString(), QStringLiteral("tile"));
    QCOMPARE(env.store()->value(Prefs::themeMode), QStringLiteral("light"));
    // With no reply body to apply, the stored preset is replaced by the normalised form that was
    // sent.
    QCOMPARE(env.store()->value(Prefs::themePreset), QStringLiteral("sunny_day"));
}

void TestOstrelApiAppState::uninitialisedBackendTakesLocalPreferences()
{
    ApiTestEnv env;
    env.store()->set(Prefs::themeMode, QStringLiteral("light"));
    // The backend reports updated_at_ms 0, and local "light" wins over the remote "dark" by being
    // PUT.
    env.backend().on(
        "GET", "/apps/ui-preferences", LoopbackBackend::Reply::json(200, R"({"theme_mode":"dark","updated_at_ms":0})"));
    env.backend().on("PUT", "/apps/ui-preferences",
        LoopbackBackend::Reply::json(200, R"({"theme_mode":"light","updated_at_ms":5})"));
    const OstrelApiInternal api = env.api();
    TestAsync::run(api.hydrateUiPreferencesFromBackendIfClean());
    QCOMPARE(env.backend().count("PUT", "/apps/ui-preferences"), 1);
    QCOMPARE(env.store()->value(Prefs::themeMode), QStringLiteral("light"));
    QVERIFY(env.store()->value(Prefs::uiPreferencesRemoteInitialized));
    // Once the remote side is marked initialised, a second hydration sends no further GET.
    TestAsync::run(api.hydrateUiPreferencesFromBackendIfClean());
    QCOMPARE(env.backend().count("GET", "/apps/ui-preferences"), 1);
}

void TestOstrelApiAppState::seedingAddsCalculatorOnce()
{
    ApiTestEnv env;
    // Only the Calculator row qualifies for seeding; Chess does not.
    const QList<InstalledAppRow> rows{
        QJsonObject{{"id", "win.startmenu.calc"}, {"display_name", "Calculator"}, {"category", "other"}},
        QJsonObject{{"id", "win.startmenu.game"}, {"display_name", "Chess"}, {"category", "other"}}};
    TestAsync::run(OstrelApiInternal::seedTimerBypassDefaults(rows));
    QCOMPARE(env.store()->value(Prefs::timerBypassAppIds), QStringList{"win.startmenu.calc"});
    env.store()->set(Prefs::timerBypassAppIds, QStringList{}); // the user removes it
    // Reseeding does not restore the id, because it is recorded among the auto-seeded ids.
    TestAsync::run(OstrelApiInternal::seedTimerBypassDefaults(rows));
    QVERIFY(env.store()->value(Prefs::timerBypassAppIds).isEmpty());
    QCOMPARE(env.store()->value(Prefs::timerBypassAutoSeededIds), QStringList{"win.startmenu.calc"});
}

void TestOstrelApiAppState::bypassRule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("category");
    QTest::addColumn<bool>("bypass");
    // Words such as "outlook", "bus" and "pay" match anywhere in the name, even inside a longer
    // word.
    QTest::newRow("outlook inside") << "Microsoft Outlook (new)"
                                    << "other" << true;
    QTest::newRow("bus inside a word") << "Business Suite"
                                       << "other" << true;
    QTest::newRow("pay inside a word") << "Spotify Payload"
                                       << "other" << true;
    // The "food" category bypasses on its own, whatever the name.
    QTest::newRow("food category") << "Snacks"
                                   << "food" << true;
    QTest::newRow("plain game") << "Chess"
                                << "game" << false;
}

void TestOstrelApiAppState::bypassRule()
{
    QFETCH(QString, name);
    QFETCH(QString, category);
    QFETCH(bool, bypass);
    QCOMPARE(OstrelApiInternal::shouldBypassTimerForApp(QStringLiteral("pkg"), name, category), bypass);
    // With an empty package id, the result is false even for the food category.
    QVERIFY(!OstrelApiInternal::shouldBypassTimerForApp({}, {}, QStringLiteral("food")));
}

void TestOstrelApiAppState::warmUpWithVisibleRowsCallsNoBackend()
{
    ApiTestEnv env;
    auto& runtime = LauncherRuntimeBridge::instance();
    // The runtime bridge supplies the visible rows and recent ids, so the warm-up needs no
    // backend.
    runtime.visibleAppsSnapshot = []() { return QList<InstalledAppRow>{QJsonObject{{"id", "win.a"}}}; };
    runtime.recentAppIds = []() { return QStringList{"win.a"}; };
    // Two preloads in a row must still yield one cached state.
    AllAppsWarmup::preloadAllAppsScreen();
    AllAppsWarmup::preloadAllAppsScreen();
    QTRY_VERIFY(AllAppsWarmup::hasCachedState());
    const AllAppsWarmState state = TestAsync::run(AllAppsWarmup::loadAllAppsWarmStateShared());
    QCOMPARE(state.rows.size(), 1);
    QCOMPARE(state.recentAppIds, QStringList{"win.a"});
    // No request reaches the backend, and the recent ids are not written to the store.
    QVERIFY(env.backend().requests().isEmpty());
    QVERIFY(!env.store()->contains(Prefs::recentAppIds.key()));
}

void TestOstrelApiAppState::warmUpDropsRecentIdsNotInstalled()
{
    ApiTestEnv env;
    // A stored recent id that is missing from the empty visible list.
    env.store()->set(Prefs::recentAppIds, QStringList{"gone"});
    // The "unset" placeholder shows that the warm-up really published an empty list rather than
    // publishing nothing.
    QStringList published{"unset"};
    LauncherRuntimeBridge::instance().visibleAppsSnapshot = []() { return QList<InstalledAppRow>(); };
    LauncherRuntimeBridge::instance().recentAppIds = []() { return QStringList(); };
    LauncherRuntimeBridge::instance().updateRecentAppIds = [&published](QStringList ids) { published = ids; };
    const AllAppsWarmState state = TestAsync::run(AllAppsWarmup::loadAllAppsWarmStateShared());
    QVERIFY(state.recentAppIds.isEmpty());
    QVERIFY(env.store()->value(Prefs::recentAppIds).isEmpty());
    QVERIFY(published.isEmpty());
    // The all-apps screen id keeps surrounding spaces, while the launch coordinator trims them and
    // falls back to package_name; a numeric id is rendered as text.
    QCOMPARE(AllAppsWarmup::allAppsScreenAppId(QJsonObject{{"id", " a "}}), QStringLiteral(" a "));
    QCOMPARE(AllAppsWarmup::launchCoordinatorAppId(QJsonObject{{"id", " a "}}), QStringLiteral("a"));
    QCOMPARE(AllAppsWarmup::launchCoordinatorAppId(QJsonObject{{"package_name", "p"}}), QStringLiteral("p"));
    QCOMPARE(AllAppsWarmup::allAppsScreenAppId(QJsonObject{{"id", 42}}), QStringLiteral("42"));
}

QTEST_GUILESS_MAIN(TestOstrelApiAppState)
#include "tst_ostrel_api_app_state.moc"
