/*
 * Tests how ConnectedAccessStore applies a managed policy payload. The payload is validated as a
 * whole, then written to the connected_access_* preferences and mirrored into the user lists for
 * hidden apps, timer bypass and timer defaults. It is also published to the LauncherRuntimeStore
 * snapshot and turned into UsageTracker's blocked ids. An unmanaged reply after a managed one
 * clears all of that, an unmanaged reply on a never-managed device touches nothing, and a
 * malformed payload fails with AppError before any write. Other tests cover restoring blocks from
 * stored text, the five-minute runtime report cadence and the policy flags read back from
 * preferences.
 */
#include "core/app_log.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "services/launcher/connected_access_store.h"
#include "services/launcher/launcher_runtime_store.h"
#include "services/platform/usage_tracker.h"
#include "support/async_test.h"
#include "support/scripted_windows_io.h"
#include "support/temp_preferences.h"
#include "support/test_clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>
#include <memory>

using namespace ostrel;

namespace {
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Maps each value to qint64, or to -1 when it is not a whole number, so a comparison also catches
// values stored as fractions or text.
QMap<QString, qint64> ints(const QJsonObject& object)
{
    QMap<QString, qint64> out;
    for (auto it = object.begin(); it != object.end(); ++it) out.insert(it.key(), it.value().toInteger(-1));
    return out;
}

// Every preference key owned by connected access. Tests check that unmanaged or refused payloads
// leave all of them unset and that a release removes them.
const QStringList kConnectedAccessKeys = {
    QStringLiteral("connected_access_managed"),
    QStringLiteral("connected_access_managed_child_id"),
    QStringLiteral("connected_access_managed_child_name"),
    QStringLiteral("connected_access_policy_global_json"),
    QStringLiteral("connected_access_policy_apps_json"),
    QStringLiteral("connected_access_policy_updated_at_ms"),
    QStringLiteral("connected_access_policy_last_sync_at_ms"),
    QStringLiteral("connected_access_runtime_last_sync_at_ms"),
};
} // namespace

class ConnectedAccessStoreTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempPreferences> m_prefs;
    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<ScriptedWindowsIo> m_io;

    PreferenceStore* prefs() { return m_prefs->store(); }
    void apply(const QJsonObject& payload) { TestAsync::run(ConnectedAccessStore::applyManagedPolicy(payload)); }
    // seedUserLists and verifyUserListsUntouched bracket a payload to show that it left the user's
    // own hidden, bypass and timer entries as they were.
    void seedUserLists()
    {
        prefs()->setStringList(QStringLiteral("hidden_app_ids"), {QStringLiteral("mine")});
        prefs()->setStringList(QStringLiteral("timer_bypass_app_ids"), {QStringLiteral("mine")});
        prefs()->setString(QStringLiteral("app_timer_defaults_json"), QStringLiteral(R"({"mine":5})"));
    }
    void verifyUserListsUntouched()
    {
        QCOMPARE(prefs()->getStringList(QStringLiteral("hidden_app_ids")), QStringList{QStringLiteral("mine")});
        QCOMPARE(prefs()->getStringList(QStringLiteral("timer_bypass_app_ids")), QStringList{QStringLiteral("mine")});
        QCOMPARE(prefs()->getString(QStringLiteral("app_timer_defaults_json")), QStringLiteral(R"({"mine":5})"));
    }
    // Parsed app_timer_defaults_json, or an empty object when the key is missing or does not hold
    // an object.
    QJsonObject storedTimers()
    {
        return JsonRead::parseObject(prefs()->getString(QStringLiteral("app_timer_defaults_json")).value_or(QString()))
            .value_or(QJsonObject());
    }

private slots:
    // The singletons are reset so that one test's runtime snapshot and blocked ids cannot carry
    // into the next test.
    void init()
    {
        m_prefs = std::make_unique<TempPreferences>();
        m_clock = std::make_unique<TestClock>();
        m_io = std::make_unique<ScriptedWindowsIo>();
        LauncherRuntimeStore::resetForTests();
        UsageTracker::resetForTests();
    }

    void cleanup()
    {
        UsageTracker::resetForTests();
        LauncherRuntimeStore::resetForTests();
        m_io.reset();
        m_clock.reset();
        m_prefs.reset();
    }

    // managed has to be the JSON boolean true. The text "true", or a missing flag, counts as
    // unmanaged even when rules are present.
    void unmanagedReplyLeavesAnUnenrolledDeviceAlone_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::newRow("false") << R"({"managed":false,"app_rules":[{"package_name":"x","blocked":true}]})";
        QTest::newRow("true as text") << R"({"managed":"true","app_rules":[{"package_name":"x"}]})";
        QTest::newRow("absent") << R"({"child_id":"c"})";
    }
    void unmanagedReplyLeavesAnUnenrolledDeviceAlone()
    {
        QFETCH(QString, payload);
        seedUserLists();
        apply(QJsonDocument::fromJson(payload.toUtf8()).object());
        verifyUserListsUntouched();
        for (const QString& key : kConnectedAccessKeys) QVERIFY2(!prefs()->contains(key), qPrintable(key));
        QVERIFY(!TestAsync::run(ConnectedAccessStore::isManagedChild()));
    }

    void managedPolicyIsStoredWhole()
    {
        seedUserLists();
        // A favourite set beforehand shows that applying a policy keeps favourites in the
        // snapshot.
        LauncherRuntimeStore::instance().updateAppState({QStringLiteral("fav")}, {});
        int notifications = 0;
        LauncherRuntimeStore::instance().listenable().listen(this, [&]() { ++notifications; });
        apply(json(R"({"managed":true,"child_id":42,"child_name":"Kim","updated_at_ms":1700.9,
            "global_policy":{"hard_block_enabled":true,"require_default_home":true},
            "app_rules":[
              {"package_name":" games ","display_name":"Zed games","blocked":true,"timer_mode":"bypass","default_timer_minutes":0},
              {"package_name":"chat","display_name":"alpha chat","visible_in_all_apps":false,"default_timer_minutes":500},
              "not a rule",
              {"package_name":"notes","default_timer_minutes":12.9,"visible_in_all_apps":true,"extra":"kept"},
              {"package_name":"","display_name":"blank","blocked":true,"visible_in_all_apps":false}
            ]})"));

        // child_id 42 is stored as the text "42", and updated_at_ms 1700.9 is truncated to 1700.
        // The last sync time is the test clock's current time.
        QCOMPARE(prefs()->getBool(QStringLiteral("connected_access_managed")), std::optional<bool>(true));
        QCOMPARE(prefs()->getString(QStringLiteral("connected_access_managed_child_id")), QStringLiteral("42"));
        QCOMPARE(prefs()->getString(QStringLiteral("connected_access_managed_child_name")), QStringLiteral("Kim"));
        QCOMPARE(prefs()->getInt(QStringLiteral("connected_access_policy_updated_at_ms")), std::optional<qint64>(1700));
        QCOMPARE(prefs()->getInt(QStringLiteral("connected_access_policy_last_sync_at_ms")),
            std::optional<qint64>(m_clock->nowMs()));
        const QJsonArray stored
            = *JsonRead::parseArray(*prefs()->getString(QStringLiteral("connected_access_policy_apps_json")));
        // Sort keys here are "alpha chat", "blank", "notes" (no display name, so the package) and
        // "zed games". The non-object entry is gone, and unknown fields such as extra stay on the
        // stored rule.
        QStringList order;
        for (const QJsonValue& r : stored) order << r.toObject().value(QStringLiteral("package_name")).toString();
        // Sorted by lower-cased display name, falling back to the package; the blank rule is kept.
        QCOMPARE(order,
            (QStringList{
                QStringLiteral("chat"), QStringLiteral(""), QStringLiteral("notes"), QStringLiteral(" games ")}));
        QCOMPARE(stored[2].toObject().value(QStringLiteral("extra")).toString(), QStringLiteral("kept"));

        // The policy replaces the seeded "mine" entries, so only chat is hidden. The blank-package
        // rule adds no id even though it is hidden and blocked.
        QCOMPARE(prefs()->getStringList(QStringLiteral("hidden_app_ids")), QStringList{QStringLiteral("chat")});
        // Package names are trimmed, so " games " becomes games.
        QCOMPARE(prefs()->getStringList(QStringLiteral("timer_bypass_app_ids")), QStringList{QStringLiteral("games")});
        // Timer minutes are clamped and truncated: 0 becomes 1, 500 becomes 180 and 12.9 becomes
        // 12.
        QCOMPARE(ints(storedTimers()), ints(json(R"({"games":1,"chat":180,"notes":12})")));

        const LauncherRuntimeSnapshot& s = LauncherRuntimeStore::instance().snapshot();
        QVERIFY(s.connectedAccessManaged);
        QCOMPARE(s.connectedAccessRules.size(), 4);
        QCOMPARE(s.favouriteIds, QSet<QString>{QStringLiteral("fav")});
        QCOMPARE(s.hiddenAppIds, QSet<QString>{QStringLiteral("chat")});
        QCOMPARE(s.timerBypassAppIds, QSet<QString>{QStringLiteral("games")});
        QCOMPARE(s.timerDefaults.value(QStringLiteral("chat")), 180);
        // One apply publishes four separate snapshot updates, and each one notifies the listener.
        QCOMPARE(notifications, 4);
        // Only games is blocked, because the blank rule's package is empty and hard blocking is
        // on.
        QCOMPARE(UsageTracker::instance().blockedAppIds(), QStringList{QStringLiteral("games")});
    }

    // Rules for the same package are taken in sorted order: display name a (10) comes before b
    // (20). So the later rule's value, 20, becomes the stored default.
    void laterRuleWinsTheDefaultTimer()
    {
        apply(json(R"({"managed":true,"app_rules":[
            {"package_name":"x","display_name":"b","default_timer_minutes":20},
            {"package_name":"x","display_name":"a","default_timer_minutes":10}]})"));
        QCOMPARE(ints(storedTimers()), ints(json(R"({"x":20})")));
    }

    void blockedList_data()
    {
        QTest::addColumn<QString>("global");
        QTest::addColumn<QStringList>("blocked");
        const QString rulesOnly;
        // hard_block_enabled defaults to on. Only the boolean false turns the blocked list off;
        // the text "false" does not.
        QTest::newRow("on by default") << "{}" << QStringList{QStringLiteral("a"), QStringLiteral("b")};
        QTest::newRow("hard block off") << R"({"hard_block_enabled":false})" << QStringList();
        QTest::newRow("off only when exactly false")
            << R"({"hard_block_enabled":"false"})" << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    }
    void blockedList()
    {
        QFETCH(QString, global);
        QFETCH(QStringList, blocked);
        // Expected result is a, b. " a" is trimmed and merged with a, and the list is sorted. c is
        // skipped because its blocked value is text, not true.
        const QList<QJsonObject> rules{json(R"({"package_name":"b","blocked":true})"),
            json(R"({"package_name":" a","blocked":true})"), json(R"({"package_name":"a","blocked":true})"),
            json(R"({"package_name":"c","blocked":"true"})")};
        QCOMPARE(
            ConnectedAccessStore::blockedAppIds(rules, QJsonDocument::fromJson(global.toUtf8()).object()), blocked);
    }

    // Each payload has one field of the wrong JSON type, or too many rules. Any of these must make
    // applyManagedPolicy fail with AppError and write nothing.
    void wrongKindFailsBeforeAnyWrite_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::newRow("global policy") << R"({"managed":true,"global_policy":"x"})";
        QTest::newRow("rules") << R"({"managed":true,"app_rules":{"package_name":"x"}})";
        QTest::newRow("updated at") << R"({"managed":true,"updated_at_ms":"5"})";
        // One bad value among otherwise valid rules is enough to refuse the whole payload.
        QTest::newRow("minutes")
            << R"({"managed":true,"app_rules":[{"package_name":"a","default_timer_minutes":5},{"package_name":"b","default_timer_minutes":"10"}]})";
        // Far past any computer's applications: refused whole, before its rules are sorted and stored.
        QJsonArray rules;
        for (int i = 0; i < 40'000; ++i)
            rules.append(QJsonObject{{"package_name", QStringLiteral("app-%1").arg(i)}, {"blocked", true}});
        QTest::newRow("forty thousand rules") << QString::fromUtf8(
            QJsonDocument(QJsonObject{{"managed", true}, {"app_rules", rules}}).toJson(QJsonDocument::Compact));
    }
    void wrongKindFailsBeforeAnyWrite()
    {
        QFETCH(QString, payload);
        seedUserLists();
        QVERIFY(TestAsync::failsWith<AppError>(
            ConnectedAccessStore::applyManagedPolicy(QJsonDocument::fromJson(payload.toUtf8()).object())));
        verifyUserListsUntouched();
        for (const QString& key : kConnectedAccessKeys) QVERIFY2(!prefs()->contains(key), qPrintable(key));
        QVERIFY(!LauncherRuntimeStore::instance().snapshot().connectedAccessManaged);
    }

    // A null field is read as absent: global policy "{}", rules "[]", updated time 0 and an empty
    // child id.
    void nullFieldsReadAsEmpty()
    {
        apply(json(R"({"managed":true,"global_policy":null,"app_rules":null,"updated_at_ms":null,"child_id":null})"));
        QCOMPARE(prefs()->getString(QStringLiteral("connected_access_policy_global_json")), QStringLiteral("{}"));
        QCOMPARE(prefs()->getString(QStringLiteral("connected_access_policy_apps_json")), QStringLiteral("[]"));
        QCOMPARE(prefs()->getInt(QStringLiteral("connected_access_policy_updated_at_ms")), std::optional<qint64>(0));
        QCOMPARE(prefs()->getString(QStringLiteral("connected_access_managed_child_id")), QString());
    }

    void releasingAManagedChild()
    {
        apply(json(R"({"managed":true,"global_policy":{"allow_local_overrides":false},
            "app_rules":[{"package_name":"a","visible_in_all_apps":false,"timer_mode":"bypass","default_timer_minutes":9}]})"));
        // markRuntimeSynced adds the runtime sync key, so the check below also shows that a
        // release removes that key.
        TestAsync::run(ConnectedAccessStore::markRuntimeSynced());
        apply(json(R"({"managed":false})"));

        for (const QString& key : kConnectedAccessKeys) QVERIFY2(!prefs()->contains(key), qPrintable(key));
        // Release empties the hidden and bypass lists that the policy had set and removes the
        // timer defaults key, rather than keeping the policy's values.
        QCOMPARE(prefs()->getStringList(QStringLiteral("hidden_app_ids")), QStringList());
        QCOMPARE(prefs()->getStringList(QStringLiteral("timer_bypass_app_ids")), QStringList());
        QVERIFY(!prefs()->contains(QStringLiteral("app_timer_defaults_json")));
        const LauncherRuntimeSnapshot& s = LauncherRuntimeStore::instance().snapshot();
        QVERIFY(!s.connectedAccessManaged);
        QVERIFY(s.connectedAccessRules.isEmpty());
        QVERIFY(s.hiddenAppIds.isEmpty());
        QVERIFY(s.timerDefaults.isEmpty());
        QVERIFY(UsageTracker::instance().blockedAppIds().isEmpty());
    }

    void restartKeepsTheStoredBlocks_data()
    {
        QTest::addColumn<bool>("managed");
        QTest::addColumn<QString>("global");
        QTest::addColumn<QStringList>("blocked");
        QTest::newRow("managed") << true << "{}" << QStringList{QStringLiteral("win.process.xterm")};
        QTest::newRow("hard block off") << true << R"({"hard_block_enabled":false})" << QStringList();
        QTest::newRow("not managed") << false << "{}" << QStringList();
    }
    void restartKeepsTheStoredBlocks()
    {
        QFETCH(bool, managed);
        QFETCH(QString, global);
        QFETCH(QStringList, blocked);
        prefs()->setBool(QStringLiteral("connected_access_managed"), managed);
        prefs()->setString(QStringLiteral("connected_access_policy_global_json"), global);
        prefs()->setString(QStringLiteral("connected_access_policy_apps_json"),
            QStringLiteral(R"([{"package_name":"win.process.xterm","blocked":true},{"package_name":"ok"}])"));
        // restoreBlockedAppIds works from stored text alone. It initializes the runtime store and
        // sets blocked ids only when the device is managed and hard blocking is not turned off.
        TestAsync::run(ConnectedAccessStore::restoreBlockedAppIds());
        QVERIFY(LauncherRuntimeStore::instance().snapshot().initialized);
        QCOMPARE(UsageTracker::instance().blockedAppIds(), blocked);
    }

    void runtimeReportEveryFiveMinutes()
    {
        // Runtime reports are due only while managed. They are never due when unmanaged and due at
        // once after the first apply. After markRuntimeSynced they are due again at 300 000 ms,
        // and 299 999 ms is still too early.
        QVERIFY(!TestAsync::run(ConnectedAccessStore::shouldSyncRuntime()));
        apply(json(R"({"managed":true})"));
        QVERIFY(TestAsync::run(ConnectedAccessStore::shouldSyncRuntime()));
        TestAsync::run(ConnectedAccessStore::markRuntimeSynced());
        m_clock->advance(299'999);
        QVERIFY(!TestAsync::run(ConnectedAccessStore::shouldSyncRuntime()));
        m_clock->advance(1);
        QVERIFY(TestAsync::run(ConnectedAccessStore::shouldSyncRuntime()));

        prefs()->setInt(QStringLiteral("extensions_daily_count"), 2);
        // The payload has seven keys: five permission flags, all false here, and extensions_today
        // taken from extensions_daily_count. extensions_week is the whole number 0.
        const QJsonObject payload = TestAsync::run(ConnectedAccessStore::buildRuntimePayload());
        QCOMPARE(payload.keys().size(), 7);
        for (const char* flag : {"usage_access", "overlay_permission", "default_home", "battery_optimization_exempt",
                 "notification_listener"})
            QCOMPARE(payload.value(QLatin1String(flag)), QJsonValue(false));
        QCOMPARE(payload.value(QStringLiteral("extensions_today")).toInteger(), 2);
        QCOMPARE(payload.value(QStringLiteral("extensions_week")).toInteger(-1), 0);
    }

    // allowLocalOverrides is true whenever the device is unmanaged. When managed, it is true only
    // for the boolean true in the stored policy, and broken text counts as false. showExitButton
    // defaults to true and reads the stored policy even when unmanaged, as the first row shows.
    void policyFlags_data()
    {
        QTest::addColumn<bool>("managed");
        QTest::addColumn<QString>("global");
        QTest::addColumn<bool>("allowLocal");
        QTest::addColumn<bool>("showExit");
        QTest::newRow("unmanaged with an old policy")
            << false << R"({"allow_local_overrides":false,"show_exit_button":false})" << true << false;
        QTest::newRow("managed, nothing said") << true << R"({"x":1})" << false << true;
        QTest::newRow("managed, overrides allowed") << true << R"({"allow_local_overrides":true})" << true << true;
        QTest::newRow("overrides as text") << true << R"({"allow_local_overrides":"true"})" << false << true;
        QTest::newRow("broken policy text") << true << "{not json" << false << true;
        QTest::newRow("no policy") << false << "" << true << true;
    }
    void policyFlags()
    {
        QFETCH(bool, managed);
        QFETCH(QString, global);
        QFETCH(bool, allowLocal);
        QFETCH(bool, showExit);
        prefs()->setBool(QStringLiteral("connected_access_managed"), managed);
        if (!global.isEmpty()) prefs()->setString(QStringLiteral("connected_access_policy_global_json"), global);
        QCOMPARE(TestAsync::run(ConnectedAccessStore::allowLocalOverrides()), allowLocal);
        QCOMPARE(TestAsync::run(ConnectedAccessStore::showExitButton()), showExit);
    }
};

QTEST_GUILESS_MAIN(ConnectedAccessStoreTest)
#include "tst_connected_access_store.moc"
