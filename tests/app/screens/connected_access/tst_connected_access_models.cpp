/*
 * Data-driven Qt tests pin how the connected-access models decode server JSON and encode it back.
 * Each table row pairs a raw reply with the expected result: a one-line rendering built by
 * describe or compact, or "fails" when fromMap throws ConnectedAccessDecodeError. The rows cover
 * children snapshots, top apps, app rules (round trip and copyWith), child detail policy payloads
 * with global policy defaults, and enrollment codes. Across them, a wrong-kind flag or container
 * usually falls back to a default, while a wrong-kind number rejects the whole reply.
 */
#include "screens/connected_access/connected_access_models.h"
#include "support/ui_screen_test.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace ostrel;

namespace {

// QJsonObject keeps its keys sorted, so the compact text lists keys alphabetically with no spaces,
// and the expected strings below are written in that order.
QString compact(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The decoded snapshot as one line, so a table row can state all of it.
QString describe(const ConnectedAccessChildrenSnapshot& s)
{
    // Each child becomes id|name followed by its flags and stats, and children are joined with
    // ';'. An empty list therefore renders as "[]".
    QStringList children;
    for (const auto& c : s.children) {
        // QString::arg has no bool overload, so the flags print as 0 or 1. apps is the count of
        // decoded top apps, not their contents.
        children << QStringLiteral("%1|%2|online=%3|ready=%4|focus=%5|blocked=%6|apps=%7")
                        .arg(c.childId, c.childName)
                        .arg(c.online)
                        .arg(c.readiness.fullyEnforceable)
                        .arg(c.stats.focusMinutesToday)
                        .arg(c.stats.blockedAttemptsToday)
                        .arg(c.stats.topApps.size());
    }
    return QStringLiteral("seats %1/%2 [%3]").arg(s.seatsUsed).arg(s.seatLimit).arg(children.join(QLatin1Char(';')));
}

} // namespace

// Qt pairs each slot ending in _data with the slot of the same name, running the test once per
// row.
class TestConnectedAccessModels : public QObject {
    Q_OBJECT

private slots:
    // A children reply → the decoded snapshot, or "fails" when the whole reply is refused.
    void childrenSnapshot_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("decoded");
        // A null children value and an empty reply both decode to no children, with seatsUsed 0
        // and seatLimit 1 as the defaults.
        QTest::newRow("children null") << QByteArray(R"({"children": null})") << "seats 0/1 []";
        QTest::newRow("empty reply") << QByteArray("{}") << "seats 0/1 []";
        // An absent name falls back to "Child device", but an empty string is kept as empty. A
        // numeric child_id 7 is read as the text "7".
        QTest::newRow("name absent vs empty")
            << QByteArray(R"({"children": [{"child_id": 7}, {"child_id": "b", "child_name": ""}]})")
            << "seats 0/1 [7|Child device|online=0|ready=0|focus=0|blocked=0|apps=0;"
               "b||online=0|ready=0|focus=0|blocked=0|apps=0]";
        // A readiness given as text and stats given as a list are treated as absent, not as
        // errors.
        QTest::newRow("readiness text, stats list")
            << QByteArray(R"({"children": [{"child_id": "c", "readiness": "yes", "stats": []}]})")
            << "seats 0/1 [c|Child device|online=0|ready=0|focus=0|blocked=0|apps=0]";
        // Only JSON true sets a flag. The string "true" and the number 1 both read as false.
        QTest::newRow("flags are exactly true")
            << QByteArray(R"({"children": [{"child_id": "c", "online": "true", "readiness": {"fully_enforceable": 1}},
                                           {"child_id": "d", "online": true, "readiness": {"fully_enforceable": true}}]})")
            << "seats 0/1 [c|Child device|online=0|ready=0|focus=0|blocked=0|apps=0;"
               "d|Child device|online=1|ready=1|focus=0|blocked=0|apps=0]";
        // The fractional 2.9 is cut to 2, not rounded to 3.
        QTest::newRow("seats truncated") << QByteArray(R"({"seats_used": 2.9, "seat_limit": 3})") << "seats 2/3 []";
        // The cut goes toward zero, so -1.5 becomes -1 rather than -2.
        QTest::newRow("negative seats truncated toward zero")
            << QByteArray(R"({"seats_used": -1.5})") << "seats -1/1 []";
        // The non-object entries 1 and "x" are dropped. 41.7 focus minutes becomes 41, and the
        // top-app entry 5 is skipped, leaving apps=1.
        QTest::newRow("non-object children skipped")
            << QByteArray(R"({"children": [1, "x", {"child_id": "e", "stats": {"focus_minutes_today": 41.7,
                            "blocked_attempts_today": 3, "top_apps": [{"name": "Chess"}, 5]}}]})")
            << "seats 0/1 [e|Child device|online=0|ready=0|focus=41|blocked=3|apps=1]";
        // A counter sent as text rejects the whole reply, unlike wrong-kind flags, which fall back
        // quietly.
        QTest::newRow("seats as text fails") << QByteArray(R"({"seats_used": "2"})") << "fails";
        QTest::newRow("children not a list fails") << QByteArray(R"({"children": {"a": 1}})") << "fails";
        // hidden_app_count never appears in describe's output, yet it is still type-checked.
        QTest::newRow("unshown counter as text fails")
            << QByteArray(R"({"children": [{"stats": {"hidden_app_count": "3"}}]})") << "fails";
        QTest::newRow("readiness time as text fails")
            << QByteArray(R"({"children": [{"readiness": {"updated_at_ms": "now"}}]})") << "fails";
        QTest::newRow("top apps not a list fails")
            << QByteArray(R"({"children": [{"stats": {"top_apps": "none"}}]})") << "fails";
        QTest::newRow("last seen as text fails")
            << QByteArray(R"({"children": [{"last_seen_at_ms": "yesterday"}]})") << "fails";
    }

    void childrenSnapshot()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, decoded);
        QString got;
        try {
            // Only the decode error is caught and mapped to "fails", so one string column covers
            // both outcomes. Any other exception escapes and fails the test.
            got = describe(ConnectedAccessChildrenSnapshot::fromMap(jsonObject(reply)));
        } catch (const ConnectedAccessDecodeError&) {
            got = QStringLiteral("fails");
        }
        QCOMPARE(got, decoded);
    }

    void topAppDefaults()
    {
        // The numeric id 12 becomes "12", the missing name defaults to "App", and 9.99 minutes is
        // cut to 9.
        const auto app = ConnectedAccessTopApp::fromMap(jsonObject(R"({"id": 12, "minutes": 9.99})"));
        QCOMPARE(app.id, QStringLiteral("12"));
        QCOMPARE(app.name, QStringLiteral("App"));
        QCOMPARE(app.minutes, qint64(9));
    }

    // One rule as received → as it is sent back, or "fails".
    void ruleRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("rule");
        QTest::addColumn<QString>("encoded");
        // With only a package name, the display name copies it. The other fields take their
        // defaults: not blocked, visible, timer "required", extension "limited", and both optional
        // counts null.
        QTest::newRow("only package name")
            << QByteArray(R"({"package_name": "a.b"})")
            << R"({"blocked":false,"default_timer_minutes":null,"display_name":"a.b","extension_mode":"limited",)"
               R"("max_extensions_per_day":null,"package_name":"a.b","timer_mode":"required","visible_in_all_apps":true})";
        // With only a display name, the package name is sent back as an empty string rather than
        // omitted.
        QTest::newRow("only display name")
            << QByteArray(R"({"display_name": "Chess"})")
            << R"({"blocked":false,"default_timer_minutes":null,"display_name":"Chess","extension_mode":"limited",)"
               R"("max_extensions_per_day":null,"package_name":"","timer_mode":"required","visible_in_all_apps":true})";
        // The text "false" and the number 1 are not booleans, so visible_in_all_apps stays true
        // and blocked stays false.
        QTest::newRow("text and number flags")
            << QByteArray(R"({"package_name": "x", "visible_in_all_apps": "false", "blocked": 1})")
            << R"({"blocked":false,"default_timer_minutes":null,"display_name":"x","extension_mode":"limited",)"
               R"("max_extensions_per_day":null,"package_name":"x","timer_mode":"required","visible_in_all_apps":true})";
        // 12.9 default minutes becomes 12, and max_extensions_per_day 0 is kept as 0, not turned
        // into null.
        QTest::newRow("everything set")
            << QByteArray(R"({"package_name": "g", "display_name": "Game", "visible_in_all_apps": false,
                              "blocked": true, "timer_mode": "bypass", "default_timer_minutes": 12.9,
                              "extension_mode": "none", "max_extensions_per_day": 0})")
            << R"({"blocked":true,"default_timer_minutes":12,"display_name":"Game","extension_mode":"none",)"
               R"("max_extensions_per_day":0,"package_name":"g","timer_mode":"bypass","visible_in_all_apps":false})";
        // Timer mode text is passed through unchecked, so an unknown value survives the round
        // trip.
        QTest::newRow("unknown timer mode kept")
            << QByteArray(R"({"package_name": "k", "timer_mode": "sometimes"})")
            << R"({"blocked":false,"default_timer_minutes":null,"display_name":"k","extension_mode":"limited",)"
               R"("max_extensions_per_day":null,"package_name":"k","timer_mode":"sometimes","visible_in_all_apps":true})";
        // A rule needs at least one name. Explicit nulls count as missing, as the next row shows.
        QTest::newRow("neither name") << QByteArray(R"({"blocked": true})") << "fails";
        QTest::newRow("null names") << QByteArray(R"({"display_name": null, "package_name": null})") << "fails";
        // Minutes given as text fail, even though a package name is present.
        QTest::newRow("minutes as text") << QByteArray(R"({"package_name": "m", "default_timer_minutes": "12"})")
                                         << "fails";
    }

    void ruleRoundTrip()
    {
        QFETCH(QByteArray, rule);
        QFETCH(QString, encoded);
        QString got;
        try {
            got = compact(ConnectedAccessAppRule::fromMap(jsonObject(rule)).toMap());
        } catch (const ConnectedAccessDecodeError&) {
            got = QStringLiteral("fails");
        }
        QCOMPARE(got, encoded);
    }

    void ruleCopyWith()
    {
        const auto rule = ConnectedAccessAppRule::fromMap(jsonObject(
            R"({"package_name": "p", "display_name": "P", "default_timer_minutes": 10, "max_extensions_per_day": 2})"));
        // defaultTimer(20) followed by clearDefaultTimer() leaves the timer unset, while the
        // untouched maxExtensionsPerDay stays 2.
        const auto cleared = rule.copyWith(ConnectedAccessAppRule::Change().defaultTimer(20).clearDefaultTimer());
        QVERIFY(!cleared.defaultTimerMinutes);
        QCOMPARE(cleared.maxExtensionsPerDay, std::optional<qint64>(2));
        const auto changed
            = rule.copyWith(ConnectedAccessAppRule::Change().block(true).timer(QStringLiteral("bypass")));
        QVERIFY(changed.blocked);
        QCOMPARE(changed.timerMode, QStringLiteral("bypass"));
        QCOMPARE(changed.defaultTimerMinutes, std::optional<qint64>(10));
        QCOMPARE(changed.packageName, QStringLiteral("p"));
        QCOMPARE(changed.displayName, QStringLiteral("P"));
        // An empty Change must give back a rule equal to the original.
        QVERIFY(rule.copyWith(ConnectedAccessAppRule::Change()) == rule);
    }

    // The global policy goes back as loaded, defaults filled in.
    void globalPolicy_data()
    {
        QTest::addColumn<QByteArray>("detail");
        QTest::addColumn<QString>("global");
        // With global_policy absent, only allow_local_overrides defaults to false; the other three
        // default to true.
        QTest::newRow("absent") << QByteArray("{}")
                                << R"({"allow_local_overrides":false,"hard_block_enabled":true,)"
                                   R"("require_default_home":true,"show_exit_button":true})";
        // A non-object global_policy is treated as absent, so the defaults are the same as the row
        // above.
        QTest::newRow("not an object") << QByteArray(R"({"global_policy": [1]})")
                                       << R"({"allow_local_overrides":false,"hard_block_enabled":true,)"
                                          R"("require_default_home":true,"show_exit_button":true})";
        // Each key is judged on its own. The real false values are kept, while the text "true" and
        // the number 0 revert to their defaults.
        QTest::newRow("mixed kinds") << QByteArray(
            R"({"global_policy": {"show_exit_button": false, "allow_local_overrides": "true",
                              "hard_block_enabled": 0, "require_default_home": false}})")
                                     << R"({"allow_local_overrides":false,"hard_block_enabled":true,)"
                                        R"("require_default_home":false,"show_exit_button":false})";
        QTest::newRow("overrides on") << QByteArray(R"({"global_policy": {"allow_local_overrides": true}})")
                                      << R"({"allow_local_overrides":true,"hard_block_enabled":true,)"
                                         R"("require_default_home":true,"show_exit_button":true})";
    }

    void globalPolicy()
    {
        QFETCH(QByteArray, detail);
        QFETCH(QString, global);
        const auto d = ConnectedAccessChildDetail::fromMap(jsonObject(detail));
        // Only the global_policy part of the payload is compared here; detailPayload checks the
        // rest.
        QCOMPARE(compact(d.toPolicyPayload().value(QStringLiteral("global_policy")).toObject()), global);
    }

    void detailPayload()
    {
        // The "skip" entry is not an object and is dropped, leaving two rules in their original
        // order.
        const auto detail = ConnectedAccessChildDetail::fromMap(jsonObject(R"({
            "child_id": "c1", "child_name": "Mia", "online": true, "last_seen_at_ms": 1700000000000,
            "status": "paused", "stats": {"top_apps": [{"name": "Chess", "minutes": 30}]},
            "app_rules": [{"package_name": "z", "display_name": "Zed"}, "skip", {"package_name": "a"}]})"));
        QCOMPARE(detail.childId, QStringLiteral("c1"));
        QCOMPARE(detail.lastSeenAtMs, qint64(1700000000000));
        QCOMPARE(detail.appRules.size(), 2);
        // A detail built from an empty map reports lastSeenAtMs as 0.
        QCOMPARE(ConnectedAccessChildDetail::fromMap({}).lastSeenAtMs, qint64(0));

        // Renaming through copyWith keeps the loaded rules unchanged.
        const auto renamed = detail.copyWith(std::nullopt, QStringLiteral("Noor"));
        QCOMPARE(renamed.appRules.size(), 2);
        const QJsonObject payload = renamed.toPolicyPayload();
        // The payload carries exactly these three keys and none of the read-only fields such as
        // online or stats.
        QCOMPARE(payload.keys(), QStringList({"app_rules", "child_name", "global_policy"}));
        QCOMPARE(payload.value("child_name").toString(), QStringLiteral("Noor"));
        const QJsonArray rules = payload.value("app_rules").toArray();
        QCOMPARE(rules.size(), 2);
        // In list order, not sorted.
        QCOMPARE(rules.at(0).toObject().value("package_name").toString(), QStringLiteral("z"));
        // Rule "a" gains a display name copied from its package name and a null timer when
        // encoded.
        QCOMPARE(rules.at(1).toObject().value("display_name").toString(), QStringLiteral("a"));
        QVERIFY(rules.at(1).toObject().value("default_timer_minutes").isNull());
    }

    void enrollmentCode_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("decoded");
        // A numeric code is read as text, and the fractional expiry is cut to a whole millisecond.
        QTest::newRow("number code") << QByteArray(R"({"code": 123456, "expires_at_ms": 1772617200000.7})")
                                     << "123456@1772617200000";
        // An absent code gives an empty string and an expiry of 0, so the result is "@0".
        QTest::newRow("absent") << QByteArray("{}") << "@0";
        // A text expiry fails the decode even though the code "AB12" itself is acceptable text.
        QTest::newRow("expiry as text") << QByteArray(R"({"code": "AB12", "expires_at_ms": "soon"})") << "fails";
    }

    void enrollmentCode()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, decoded);
        QString got;
        try {
            const auto code = ConnectedAccessEnrollmentCode::fromMap(jsonObject(reply));
            got = code.code + QLatin1Char('@') + QString::number(code.expiresAtMs);
        } catch (const ConnectedAccessDecodeError&) {
            got = QStringLiteral("fails");
        }
        QCOMPARE(got, decoded);
    }
};

// Uses a plain core application, since no widgets are needed.
QTEST_GUILESS_MAIN(TestConnectedAccessModels)
#include "tst_connected_access_models.moc"
