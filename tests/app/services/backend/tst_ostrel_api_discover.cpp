/*
 * Tests the discover home feed, reaction feedback, onboarding and the other queued writes of the
 * API against a loopback backend. discoverHome is checked for how it normalizes and caches a
 * reply, when it serves the cached payload (under three hours, matching language, not forced), how
 * identical concurrent calls share one request, and what it returns when the backend refuses
 * connections. Reactions, onboarding answers and leaderboard settings that fail to send are kept
 * in the preference store. syncPendingOfflineWork replays them in a fixed order. Helpers write a
 * cache entry, read item ids and queued reactions, and build a reaction with a padded section.
 */
#include "support/api_test_env.h"

#include "core/json_read.h"
#include "services/backend/api_errors.h"
#include "services/stores/offline_queue.h"

#include <QJsonArray>
#include <QUrlQuery>
#include <QtTest>

using namespace ostrel;

namespace {

constexpr qint64 kMinuteMs = 60'000;
constexpr qint64 kHourMs = 60 * kMinuteMs;

// Includes a non-object helpful item ("junk") that normalization drops, a news_brief object that
// becomes an empty list, and an extra field that is kept.
const QByteArray kHomeReply = R"({"helpful_items":[{"id":"h1"},"junk"],"news_brief":{"id":"n"},)"
                              R"("sponsored_items":[{"id":"s1"}],"extra":"kept"})";

// Writes a cache entry in the shape discoverHome stores: language and country beside a payload,
// with the save time under its own key. The payload holds a non-object helpful item (7) and one
// sponsored ad, so the tests can see filtering on read.
void storeCache(PreferenceStore* store, const QString& language, const QString& country, qint64 atMs)
{
    const QJsonObject payload{{"helpful_items", QJsonArray{QJsonObject{{"id", "cached"}}, 7}},
        {"news_brief", QJsonArray{}}, {"sponsored_items", QJsonArray{QJsonObject{{"id", "ad"}}}},
        {"backend_unavailable", false}, {"stale_fallback", false}};
    store->set(Prefs::discoverHomeCacheJson,
        JsonRead::compact(QJsonObject{{"language_code", language}, {"country_code", country}, {"payload", payload}}));
    store->set(Prefs::discoverHomeCacheAtMs, atMs);
}

// Reads each element's id, and non-objects give an empty string, so a list left unfiltered would
// not compare equal.
QStringList ids(const QJsonValue& list)
{
    QStringList out;
    for (const QJsonValue& item : list.toArray()) out << item.toObject().value("id").toString();
    return out;
}

// A reaction with a padded section. A direct send keeps the padding, while the replayed body is
// trimmed.
DiscoverFeedback reaction(const QString& itemId, const QString& kind = QStringLiteral("like"))
{
    DiscoverFeedback r;
    r.section = QStringLiteral(" helpful ");
    r.itemId = itemId;
    r.reaction = kind;
    r.title = QStringLiteral("Title");
    r.language = QStringLiteral("en");
    return r;
}

// Queued reactions in store order, oldest first.
QList<QJsonObject> queuedReactions(PreferenceStore* store)
{
    return OfflineQueue::parse(store->value(Prefs::pendingDiscoverFeedbackJson));
}

} // namespace

class TestOstrelApiDiscover : public QObject {
    Q_OBJECT

private slots:
    void fetchNormalizesStoresAndAsksWithTheQuery();
    void cacheServesForThreeHours_data();
    void cacheServesForThreeHours();
    void concurrentCallsShareOneRequest();
    void unreachableBackendFallsBack_data();
    void unreachableBackendFallsBack();
    void reactionDeliveredOrQueued();
    void reactionQueueKeepsTheNewest40();
    void reactionReplayTrimsDropsBlanksAndKeepsFailures();
    void onboardingClampsAndClearsFavourites_data();
    void onboardingClampsAndClearsFavourites();
    void onboardingFailureReplacesTheStoredAnswers();
    void singleEntryReplays_data();
    void singleEntryReplays();
    void gameProgressAndBaselineFailureTexts();
    void cycleSendsTheQueuesInOrder();
};

void TestOstrelApiDiscover::fetchNormalizesStoresAndAsksWithTheQuery()
{
    ApiTestEnv env;
    env.backend().on("GET", "/discover/home", LoopbackBackend::Reply::json(200, kHomeReply));

    // Arguments are country, force, include sponsored and language. Here the padded country " de "
    // is trimmed, and neither force nor sponsored is set.
    const QJsonObject home
        = TestAsync::run(env.api().discoverHome(QStringLiteral(" de "), false, false, QStringLiteral("de")));
    QCOMPARE(ids(home.value("helpful_items")), QStringList{"h1"});
    // A news_brief that is not a list is replaced by an empty list.
    QCOMPARE(home.value("news_brief").toArray(), QJsonArray{});
    // As fetched: the backend was asked not to send sponsored items.
    QCOMPARE(ids(home.value("sponsored_items")), QStringList{"s1"});
    QCOMPARE(home.value("extra").toString(), QStringLiteral("kept"));
    QCOMPARE(home.value("backend_unavailable").toBool(true), false);
    QCOMPARE(home.value("stale_fallback").toBool(true), false);

    const auto gets = env.backend().requests("GET", "/discover/home");
    QCOMPARE(gets.size(), 1);
    const QUrlQuery query(QUrl(gets.first().target));
    QCOMPARE(query.queryItemValue("language"), QStringLiteral("de"));
    QCOMPARE(query.queryItemValue("include_sponsored"), QStringLiteral("false"));
    // The query also carries news_limit=10.
    QCOMPARE(query.queryItemValue("news_limit"), QStringLiteral("10"));
    QCOMPARE(query.queryItemValue("country_code"), QStringLiteral("de"));

    // The cache stores the trimmed codes and the normalized payload exactly as returned.
    const QJsonObject cache = *JsonRead::parseObject(env.store()->value(Prefs::discoverHomeCacheJson));
    QCOMPARE(cache.value("language_code").toString(), QStringLiteral("de"));
    QCOMPARE(cache.value("country_code").toString(), QStringLiteral("de"));
    QCOMPARE(cache.value("payload").toObject(), home);
    QCOMPARE(env.store()->value(Prefs::discoverHomeCacheAtMs), env.clock.nowMs());

    // No country: the query leaves it out.
    TestAsync::run(env.api().discoverHome(QStringLiteral("  "), true, true, QStringLiteral("en")));
    const QUrlQuery second(QUrl(env.backend().requests("GET", "/discover/home").last().target));
    QVERIFY(!second.hasQueryItem("country_code"));
    // The forced call that wants sponsored items asks for them.
    QCOMPARE(second.queryItemValue("include_sponsored"), QStringLiteral("true"));
}

void TestOstrelApiDiscover::cacheServesForThreeHours_data()
{
    QTest::addColumn<qint64>("ageMs");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("served");

    // 2 h 59 m is served from the cache. Exactly 3 h is fetched, so the limit excludes its end.
    QTest::newRow("2 h 59 m") << 3 * kHourMs - kMinuteMs << "en" << false << true;
    QTest::newRow("3 h") << 3 * kHourMs << "en" << false << false;
    // The cache was stored as " en ", which matches "en" after trimming. A French request fetches
    // instead.
    QTest::newRow("other language") << kMinuteMs << "fr" << false << false;
    QTest::newRow("forced") << kMinuteMs << "en" << true << false;
}

void TestOstrelApiDiscover::cacheServesForThreeHours()
{
    QFETCH(qint64, ageMs);
    QFETCH(QString, language);
    QFETCH(bool, force);
    QFETCH(bool, served);
    ApiTestEnv env;
    env.backend().on("GET", "/discover/home", LoopbackBackend::Reply::json(200, kHomeReply));
    storeCache(env.store(), QStringLiteral(" en "), QStringLiteral("US"), env.clock.nowMs() - ageMs);

    const QJsonObject home = TestAsync::run(env.api().discoverHome(QStringLiteral(" US"), force, false, language));
    QCOMPARE(env.backend().count("GET", "/discover/home"), served ? 0 : 1);
    if (served) {
        // A served payload drops the non-object 7 from the helpful items.
        QCOMPARE(ids(home.value("helpful_items")), QStringList{"cached"});
        QCOMPARE(home.value("sponsored_items").toArray(), QJsonArray{}); // not wanted
        // No cache_matches_request key appears in the served result.
        QVERIFY(!home.contains("cache_matches_request"));
        QCOMPARE(home.value("stale_fallback").toBool(true), false);
    } else {
        QCOMPARE(ids(home.value("helpful_items")), QStringList{"h1"});
    }
}

void TestOstrelApiDiscover::concurrentCallsShareOneRequest()
{
    ApiTestEnv env;
    // Held replies wait until release, so the first call stays in flight while the others start.
    env.backend().on("GET", "/discover/home", LoopbackBackend::Reply::held(200, kHomeReply));
    const OstrelApiInternal api = env.api();

    auto first = api.discoverHome(QStringLiteral("US"), false, true, QStringLiteral("en"));
    QTRY_COMPARE(env.backend().heldCount(), 1);
    // After trimming and case-folding, " US " and " EN" give the same key as the first call, so
    // this call waits on the same request.
    auto second = api.discoverHome(QStringLiteral(" US "), false, true, QStringLiteral(" EN"));
    auto other = api.discoverHome(QStringLiteral("US"), false, false, QStringLiteral("en"));
    QTRY_COMPARE(env.backend().heldCount(), 2); // a different key asks on its own
    env.backend().release();
    const QJsonObject a = TestAsync::run(std::move(first));
    const QJsonObject b = TestAsync::run(std::move(second));
    TestAsync::run(std::move(other));
    QCOMPARE(a, b);
    // Two GETs are made: one for the shared key, one for the call without sponsored items.
    QCOMPARE(env.backend().count("GET", "/discover/home"), 2);

    // Once it is over, the next call is served from the cache.
    env.backend().on("GET", "/discover/home", LoopbackBackend::Reply::json(200, kHomeReply));
    TestAsync::run(api.discoverHome(QStringLiteral("US"), false, true, QStringLiteral("en")));
    QCOMPARE(env.backend().count("GET", "/discover/home"), 2);
}

void TestOstrelApiDiscover::unreachableBackendFallsBack_data()
{
    QTest::addColumn<bool>("cached");
    QTest::addColumn<bool>("sponsored");
    QTest::newRow("no cache") << false << false;
    QTest::newRow("cache of another language, no sponsored") << true << false;
    QTest::newRow("cache of another language, sponsored") << true << true;
}

void TestOstrelApiDiscover::unreachableBackendFallsBack()
{
    QFETCH(bool, cached);
    QFETCH(bool, sponsored);
    ApiTestEnv env(0);
    // The only base URL refuses connections, so every request fails to connect.
    env.setBaseUrls({LoopbackBackend::refusedBaseUrl()});
    // The cache is 30 h old and for another language and country, yet it is still used as the
    // fallback.
    if (cached) storeCache(env.store(), QStringLiteral("fr"), QStringLiteral("FR"), env.clock.nowMs() - 30 * kHourMs);

    const QJsonObject home
        = TestAsync::run(env.api().discoverHome(QStringLiteral("US"), false, sponsored, QStringLiteral("en")));
    QCOMPARE(home.value("backend_unavailable").toBool(), true);
    // stale_fallback tells whether a cached payload stood in for the reply.
    QCOMPARE(home.value("stale_fallback").toBool(), cached);
    QVERIFY(!home.contains("cache_matches_request"));
    if (cached) {
        QCOMPARE(ids(home.value("helpful_items")), QStringList{"cached"});
        // Sponsored items from the stale cache are returned only when the call asked for them.
        QCOMPARE(ids(home.value("sponsored_items")), sponsored ? QStringList{"ad"} : QStringList{});
    } else {
        QCOMPARE(home.value("helpful_items").toArray(), QJsonArray{});
        QCOMPARE(home.value("news_brief").toArray(), QJsonArray{});
        QCOMPARE(home.value("sponsored_items").toArray(), QJsonArray{});
        // With nothing cached, the fallback is empty lists stamped with the current time.
        QCOMPARE(home.value("updated_at_ms").toInteger(), env.clock.nowMs());
    }
}

void TestOstrelApiDiscover::reactionDeliveredOrQueued()
{
    ApiTestEnv env;
    // The first reply accepts with 201, and the second fails with 503.
    env.backend().enqueue("POST", "/discover/feedback", LoopbackBackend::Reply::json(201, "{}"));
    env.backend().enqueue("POST", "/discover/feedback", LoopbackBackend::Reply::json(503, "{}"));

    // True means the reaction was delivered.
    QVERIFY(TestAsync::run(env.api().submitDiscoverFeedback(reaction(QStringLiteral("i1")))));
    const QJsonObject sent = ApiTestEnv::bodyOf(env.backend().requests("POST", "/discover/feedback").first());
    // Unset fields go as JSON nulls, so the body always has these eight keys, and the section is
    // sent untrimmed.
    QCOMPARE(sent,
        (QJsonObject{{"section", " helpful "}, {"item_id", "i1"}, {"reaction", "like"}, {"title", "Title"},
            {"category", QJsonValue::Null}, {"language", "en"}, {"country_code", QJsonValue::Null},
            {"url", QJsonValue::Null}}));

    // A failed delivery returns false and queues the reaction with its creation time. url stays
    // null in the queue.
    QVERIFY(!TestAsync::run(env.api().submitDiscoverFeedback(reaction(QStringLiteral("i2")))));
    const QList<QJsonObject> queued = queuedReactions(env.store());
    QCOMPARE(queued.size(), 1);
    QCOMPARE(queued.first().value("item_id").toString(), QStringLiteral("i2"));
    QCOMPARE(queued.first().value("created_at_ms").toInteger(), env.clock.nowMs());
    QVERIFY(queued.first().value("url").isNull());
}

void TestOstrelApiDiscover::reactionQueueKeepsTheNewest40()
{
    ApiTestEnv env;
    // 41 reactions are queued. The oldest ("1") is dropped to keep 40, so the queue runs from "2"
    // to "41".
    for (int i = 1; i <= 41; ++i)
        TestAsync::run(OstrelApiInternal::queuePendingDiscoverFeedback(reaction(QString::number(i))));
    const QList<QJsonObject> queued = queuedReactions(env.store());
    QCOMPARE(queued.size(), 40);
    QCOMPARE(queued.first().value("item_id").toString(), QStringLiteral("2"));
    QCOMPARE(queued.last().value("item_id").toString(), QStringLiteral("41"));
}

void TestOstrelApiDiscover::reactionReplayTrimsDropsBlanksAndKeepsFailures()
{
    ApiTestEnv env;
    TestAsync::run(OstrelApiInternal::queuePendingDiscoverFeedback(reaction(QStringLiteral(" a "))));
    // A reaction whose kind is only spaces.
    TestAsync::run(
        OstrelApiInternal::queuePendingDiscoverFeedback(reaction(QStringLiteral("b"), QStringLiteral("  "))));
    TestAsync::run(OstrelApiInternal::queuePendingDiscoverFeedback(reaction(QStringLiteral("c"))));
    // Two replies serve three entries: "a" is accepted, "c" gets 500, and the blank one uses no
    // request.
    env.backend().enqueue("POST", "/discover/feedback", LoopbackBackend::Reply::json(200, "{}"));
    env.backend().enqueue("POST", "/discover/feedback", LoopbackBackend::Reply::json(500, "{}"));

    // Inside a cycle, as it runs in the program (a success outside one would start a cycle of its own).
    TestAsync::run(env.api().syncPendingOfflineWork(false));
    const auto posts = env.backend().requests("POST", "/discover/feedback");
    QCOMPARE(posts.size(), 2); // the blank reaction went without a request
    const QJsonObject first = ApiTestEnv::bodyOf(posts.first());
    QCOMPARE(first.value("item_id").toString(), QStringLiteral("a"));
    QCOMPARE(first.value("section").toString(), QStringLiteral("helpful"));
    // The replayed body drops the queue's created_at_ms and keeps the same eight fields as a
    // direct send, with the section trimmed.
    QVERIFY(!first.contains("created_at_ms"));
    QCOMPARE(first.size(), 8);
    const QList<QJsonObject> left = queuedReactions(env.store());
    // Only the failed entry stays queued. The blank one is discarded even though it was never
    // sent.
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().value("item_id").toString(), QStringLiteral("c"));
}

void TestOstrelApiDiscover::onboardingClampsAndClearsFavourites_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("sentStart");
    QTest::addColumn<int>("sentEnd");
    QTest::addColumn<int>("sentOffset");

    // Hours are clamped to 0..23 and the offset to -1440..1440 minutes: 25 and 24 both become 23,
    // and 2000 becomes 1440.
    QTest::newRow("too high") << 25 << 24 << 2000 << 23 << 23 << 1440;
    // -1 and -30 become 0, and -2000 becomes -1440.
    QTest::newRow("too low") << -1 << -30 << -2000 << 0 << 0 << -1440;
    QTest::newRow("in range") << 9 << 17 << 330 << 9 << 17 << 330;
}

void TestOstrelApiDiscover::onboardingClampsAndClearsFavourites()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(int, offset);
    QFETCH(int, sentStart);
    QFETCH(int, sentEnd);
    QFETCH(int, sentOffset);
    ApiTestEnv env;
    // Local favourites and stale pending answers are set first so the test can see them cleared.
    env.store()->set(Prefs::localFavouriteIds, QStringList{"win.a", "win.b"});
    env.store()->set(Prefs::pendingOnboardingJson, QStringLiteral(R"({"language":"old"})"));
    env.backend().on("POST", "/onboarding", LoopbackBackend::Reply::json(200, "{}"));

    // Arguments are age band, language, profession, shift, offset, end hour and start hour.
    TestAsync::run(env.api().saveOnboarding(QStringLiteral("25_34"), QStringLiteral("de"), QStringLiteral("dev"),
        QStringLiteral("day"), offset, end, start));
    const auto posts = env.backend().requests("POST", "/onboarding");
    QCOMPARE(posts.size(), 1);
    // daily_goal_minutes 180 and an empty favourites list are sent even though neither is passed
    // in.
    QCOMPARE(ApiTestEnv::bodyOf(posts.first()),
        (QJsonObject{{"language", "de"}, {"daily_goal_minutes", 180}, {"favourites", QJsonArray{}},
            {"age_band", "25_34"}, {"profession", "dev"}, {"shift_type", "day"}, {"work_start_hour", sentStart},
            {"work_end_hour", sentEnd}, {"timezone_offset_minutes", sentOffset}}));
    // Success removes the pending answers, empties favourites in memory and in the store, and
    // marks the app state dirty.
    QVERIFY(!env.store()->contains(Prefs::pendingOnboardingJson.key()));
    QVERIFY(OstrelApi::favouriteIds().isEmpty());
    QCOMPARE(env.store()->value(Prefs::localFavouriteIds), QStringList{});
    QVERIFY(env.store()->value(Prefs::appStateDirty));
}

void TestOstrelApiDiscover::onboardingFailureReplacesTheStoredAnswers()
{
    ApiTestEnv env;
    env.store()->set(Prefs::pendingOnboardingJson, QStringLiteral(R"({"language":"old"})"));
    env.backend().on("POST", "/onboarding", LoopbackBackend::Reply::json(500, "{}"));

    // Start hour 8, end hour 18, offset 60.
    TestAsync::run(env.api().saveOnboarding(
        QStringLiteral("a"), QStringLiteral("fr"), QStringLiteral("p"), QStringLiteral("s"), 60, 18, 8));
    // The failed save overwrites the old pending entry with the new answers.
    const QJsonObject stored = *JsonRead::parseObject(env.store()->value(Prefs::pendingOnboardingJson));
    QCOMPARE(stored.value("language").toString(), QStringLiteral("fr"));
    QCOMPARE(stored.value("work_start_hour").toInt(), 8);
}

void TestOstrelApiDiscover::singleEntryReplays_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("posted");
    QTest::addColumn<bool>("kept");

    // For both single-entry queues: an accepted entry is posted and removed, and a refused one is
    // posted and kept. Unreadable JSON or a non-object is not posted but is still kept.
    for (const QString& path : {QStringLiteral("/onboarding"), QStringLiteral("/leaderboard/settings")}) {
        const QByteArray p = path.toUtf8();
        QTest::newRow(p + " accepted") << path << R"({"a":1})" << 200 << true << false;
        QTest::newRow(p + " refused") << path << R"({"a":1})" << 500 << true << true;
        QTest::newRow(p + " unreadable") << path << "{oops" << 200 << false << true;
        QTest::newRow(p + " a list") << path << "[1]" << 200 << false << true;
    }
}

void TestOstrelApiDiscover::singleEntryReplays()
{
    QFETCH(QString, path);
    QFETCH(QString, stored);
    QFETCH(int, status);
    QFETCH(bool, posted);
    QFETCH(bool, kept);
    ApiTestEnv env;
    const bool onboarding = path == QLatin1String("/onboarding");
    const PrefKey<QString>& key = onboarding ? Prefs::pendingOnboardingJson : Prefs::pendingLeaderboardSettingsJson;
    env.store()->set(key, stored);
    env.backend().on("POST", path, LoopbackBackend::Reply::json(status, "{}"));

    const OstrelApiInternal api = env.api();
    if (onboarding)
        TestAsync::run(api.flushPendingOnboarding({}));
    else
        TestAsync::run(api.flushPendingLeaderboardSettings({}));
    QCOMPARE(env.backend().count("POST", path), posted ? 1 : 0);
    // The stored text is posted as the body byte for byte.
    if (posted) QCOMPARE(env.backend().requests("POST", path).first().body, stored.toUtf8());
    QCOMPARE(env.store()->contains(key.key()), kept);
}

void TestOstrelApiDiscover::gameProgressAndBaselineFailureTexts()
{
    ApiTestEnv env;
    env.backend().on("GET", "/games/progress", LoopbackBackend::Reply::json(200, R"({"updated_at_ms":5,"x":[1]})"));
    env.backend().on("POST", "/games/progress", LoopbackBackend::Reply::json(500, "{}"));
    env.backend().on("POST", "/usage/baseline", LoopbackBackend::Reply::json(409, R"({"detail":"dup"})"));
    const OstrelApiInternal api = env.api();

    // Fetched progress is returned exactly as the backend sent it.
    QCOMPARE(TestAsync::run(api.fetchGameProgress()), (QJsonObject{{"updated_at_ms", 5}, {"x", QJsonArray{1}}}));
    // A 500 on the progress upload fails with its text, and the body is the object passed in.
    const std::exception_ptr sync = TestAsync::failureOf(api.syncGameProgress(QJsonObject{{"updated_at_ms", 9}}));
    QVERIFY(ApiErrors::textForm(sync).contains(QStringLiteral("Failed to sync game progress")));
    QCOMPARE(ApiTestEnv::bodyOf(env.backend().requests("POST", "/games/progress").first()),
        (QJsonObject{{"updated_at_ms", 9}}));

    // Arguments are capture time 7, 30 days, device id, top apps and a total of 900 minutes.
    const std::exception_ptr upload = TestAsync::failureOf(api.uploadUsageBaseline(7, 30, QStringLiteral("dev"),
        {QJsonObject{{"id", "a"}, {"name", "A"}, {"minutes", 12.9}}, QJsonObject{{"minutes", "x"}}}, 900));
    // This failure text ends at the status, with no ": dup" detail after it.
    QCOMPARE(ApiErrors::textForm(upload), QStringLiteral("Exception: Failed to upload usage baseline (409)"));
    // Minutes are truncated to whole numbers (12.9 becomes 12). An entry with missing or
    // non-numeric fields is sent with empty strings and 0.
    QCOMPARE(ApiTestEnv::bodyOf(env.backend().requests("POST", "/usage/baseline").first()),
        (QJsonObject{{"device_id", "dev"}, {"days", 30}, {"total_minutes", 900}, {"captured_at_ms", 7},
            {"top_apps",
                QJsonArray{QJsonObject{{"id", "a"}, {"name", "A"}, {"minutes", 12}},
                    QJsonObject{{"id", ""}, {"name", ""}, {"minutes", 0}}}}}));
}

void TestOstrelApiDiscover::cycleSendsTheQueuesInOrder()
{
    ApiTestEnv env;
    PreferenceStore* store = env.store();
    // Each of the five queues gets one entry. The ad metrics route answers 201 and the rest 200.
    store->set(Prefs::pendingOnboardingJson, QStringLiteral(R"({"language":"en"})"));
    store->set(Prefs::pendingLeaderboardSettingsJson, QStringLiteral(R"({"visible":true})"));
    store->set(Prefs::pendingFeedbackJson, QStringLiteral(R"([{"message":"m","device_id":"d"}])"));
    TestAsync::run(OstrelApiInternal::queuePendingDiscoverFeedback(reaction(QStringLiteral("i"))));
    store->set(Prefs::pendingAdMetricsJson,
        QStringLiteral(R"([{"idempotency_key":"k","metric":"tools_x","context":"mobile","retry_count":0}])"));
    for (const char* path : {"/onboarding", "/leaderboard/settings", "/feedback", "/discover/feedback"})
        env.backend().on("POST", QString::fromLatin1(path), LoopbackBackend::Reply::json(200, "{}"));
    env.backend().on("POST", "/metrics/ad_events", LoopbackBackend::Reply::json(201, "{}"));

    TestAsync::run(env.api().syncPendingOfflineWork(false));

    QStringList order;
    for (const auto& request : env.backend().requests()) {
        // Bootstrap posts are skipped, so only the queue deliveries are left to order.
        if (request.method == "POST" && request.path != QLatin1String("/auth/device/bootstrap")) order << request.path;
    }
    QCOMPARE(order,
        (QStringList{"/onboarding", "/leaderboard/settings", "/feedback", "/discover/feedback", "/metrics/ad_events"}));
    // Each queue key is removed once its delivery succeeds.
    for (const auto& key : {Prefs::pendingOnboardingJson, Prefs::pendingLeaderboardSettingsJson,
             Prefs::pendingFeedbackJson, Prefs::pendingDiscoverFeedbackJson, Prefs::pendingAdMetricsJson})
        QVERIFY2(!store->contains(key.key()), qPrintable(key.key()));
}

QTEST_GUILESS_MAIN(TestOstrelApiDiscover)
#include "tst_ostrel_api_discover.moc"
