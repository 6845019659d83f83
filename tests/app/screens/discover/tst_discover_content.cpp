/*
 * Tests the Discover screen's content layer in four areas. It checks how the home payload is read
 * and written back, and how picks are ordered and filtered by need and by reaction. It checks the
 * keys, reports and news lines built from single items, and the screen state's load, warm-copy and
 * persisted-copy rules, including reaction toggles that post feedback. It also checks the picture
 * loader's address, size, cache and time-limit rules. Each test gets a fresh ApiTestEnv (loopback
 * backend, preference store, clock) from init, with the warm slot and image cache cleared and the
 * language reset to English, so no test sees another's state. Data-driven tests pair a _data
 * method that fills rows with a body that fetches them.
 */
#include "support/api_test_env.h"

#include "core/async.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "screens/discover/discover_content.h"
#include "screens/discover/discover_image_loader.h"
#include "screens/discover/discover_state.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <ctime>

using namespace ostrel;

namespace {

// Backend paths the tests route replies to: the home content GET and the feedback POST.
const QString kHome = QStringLiteral("/discover/home");
const QString kFeedback = QStringLiteral("/discover/feedback");

// A null category (QString()) leaves the key out entirely, while a non-null string is inserted as
// given; the "No need" pick relies on the missing key.
QJsonObject pick(const QString& id, const QString& title, const QString& category)
{
    QJsonObject item{{"id", id}, {"title", title}};
    if (!category.isNull()) item.insert("category", category);
    return item;
}

// Titles in list order, so ordering checks compare plain strings; an item without a title
// contributes an empty string.
QStringList titles(const QList<QJsonObject>& items)
{
    QStringList out;
    for (const QJsonObject& item : items) out << item.value("title").toString();
    return out;
}

// Compact UTF-8 bytes used as reply bodies for the loopback backend.
QByteArray json(const QJsonObject& object)
{
    return JsonRead::compact(object).toUtf8();
}

// Encodes a real solid-blue PNG; the default side of 8 is what the pictures test expects back as
// QSize(8, 8).
QByteArray png(int side = 8)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Home reply with both item lists and an always-empty sponsored list.
QByteArray homeReply(const QList<QJsonObject>& picks, const QList<QJsonObject>& news = {})
{
    QJsonArray a;
    for (const QJsonObject& p : picks) a.append(p);
    QJsonArray n;
    for (const QJsonObject& p : news) n.append(p);
    return json(QJsonObject{{"helpful_items", a}, {"news_brief", n}, {"sponsored_items", QJsonArray{}}});
}

} // namespace

// Private slots are run by QTest in order, with init before and cleanup after each one; m_env owns
// the backend, store and clock for a single test.
class TestDiscoverContent : public QObject {
    Q_OBJECT

    std::unique_ptr<ApiTestEnv> m_env;

    PreferenceStore* store() { return m_env->store(); }
    LoopbackBackend& backend() { return m_env->backend(); }
    // Spins the event loop until done returns true or ten seconds pass; a timeout returns false,
    // so QVERIFY fails instead of the test hanging.
    static bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10'000); }

    // Opens the content side as the screen does and waits until its first load has been shown.
    std::unique_ptr<DiscoverScreenState> openState()
    {
        auto state = std::make_unique<DiscoverScreenState>();
        // open starts reading the persisted copy and loading; the state comes back at once and
        // callers wait on it with waitFor.
        state->open();
        return state;
    }

private slots:
    void initTestCase()
    {
        // Fixes the local zone so the date in newsMeta is stable on any machine; tzset makes the C
        // runtime reread TZ.
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    void init()
    {
        m_env = std::make_unique<ApiTestEnv>();
        // The warm slot outlives screen states, so without this reset a copy left by an earlier
        // test would show at once on the next open.
        Discover::warmSlot().reset();
        // Clears the image cache, which would otherwise answer a repeated address without a
        // request and break the backend counts.
        DiscoverImages::clearCacheForTests();
        // Language is reset because loadAsksAndPersists switches it to "pt".
        AppI18n::languageCode().setValue(QStringLiteral("en"));
    }

    void cleanup()
    {
        // Tears the environment down first, then resets the language again so nothing carries into
        // later test functions.
        m_env.reset();
        AppI18n::languageCode().setValue(QStringLiteral("en"));
    }

    // Only a JSON object yields data; blank, array and malformed text give none. Non-object list
    // elements are skipped (five elements, two objects, two picks), a list given as an object
    // yields no picks, and only the boolean true sets backend_unavailable.
    void readContent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("picks");
        QTest::addColumn<bool>("unavailable");
        QTest::newRow("blank") << "  " << false << 0 << false;
        QTest::newRow("not an object") << "[1,2]" << false << 0 << false;
        QTest::newRow("not json") << "{oops" << false << 0 << false;
        QTest::newRow("lists missing") << "{}" << true << 0 << false;
        QTest::newRow("elements that are not objects skipped")
            << R"({"helpful_items":[1,"x",{"title":"A"},null,{"title":"B"}],"backend_unavailable":true})" << true << 2
            << true;
        QTest::newRow("a flag must be the boolean true")
            << R"({"helpful_items":{"title":"A"},"backend_unavailable":"true"})" << true << 0 << false;
        QTest::newRow("a number is no flag") << R"({"backend_unavailable":1})" << true << 0 << false;
    }

    void readContent()
    {
        QFETCH(QString, text);
        QFETCH(bool, present);
        QFETCH(int, picks);
        QFETCH(bool, unavailable);
        // Parses the row's text; has_value must match the present column before any field is
        // looked at.
        const std::optional<DiscoverHomeData> data = Discover::discoverHomeDataFromJson(text);
        QCOMPARE(data.has_value(), present);
        if (!data) return;
        QCOMPARE(data->helpfulItems.size(), picks);
        QCOMPARE(data->backendUnavailable, unavailable);
        // Written and read again, the record is the same.
        QCOMPARE(Discover::discoverHomeDataFromJson(JsonRead::compact(Discover::discoverHomeDataToJson(*data))), data);
    }

    // interestCategories keeps known categories in canonical order without duplicates, and falls
    // back to the defaults when nothing is stored or nothing is known ("Mindset" is unknown, so
    // case matters); preferredNeedOrder then turns categories into an order of all six need ids.
    void needOrder_data()
    {
        QTest::addColumn<std::optional<QStringList>>("stored");
        QTest::addColumn<QStringList>("categories");
        QTest::addColumn<QStringList>("order");
        const QStringList defaults{"mindset", "did_you_know"};
        // With the default categories the need order starts mind, sleep, which the pick-ordering
        // test depends on.
        QTest::newRow("nothing stored") << std::optional<QStringList>() << defaults
                                        << QStringList{"mind", "sleep", "learn", "focus", "plan", "move"};
        // Worked: productivity, junk, discipline, discipline becomes discipline, productivity;
        // junk is dropped and the duplicate collapses.
        QTest::newRow("canonical order, unknown dropped")
            << std::optional<QStringList>(QStringList{"productivity", "junk", "discipline", "discipline"})
            << QStringList{"discipline", "productivity"}
            << QStringList{"focus", "plan", "learn", "mind", "move", "sleep"};
        QTest::newRow("nothing known") << std::optional<QStringList>(QStringList{"Mindset"}) << defaults
                                       << QStringList{"mind", "sleep", "learn", "focus", "plan", "move"};
        QTest::newRow("did you know alone")
            << std::optional<QStringList>(QStringList{"did_you_know"}) << QStringList{"did_you_know"}
            << QStringList{"learn", "mind", "focus", "plan", "move", "sleep"};
    }

    void needOrder()
    {
        QFETCH(std::optional<QStringList>, stored);
        QFETCH(QStringList, categories);
        QFETCH(QStringList, order);
        QCOMPARE(Discover::interestCategories(stored), categories);
        QCOMPARE(Discover::preferredNeedOrder(categories), order);
    }

    // Need rank first (unknown and miswritten categories last), then lower-case titles by code unit.
    void pickOrderAndFilter()
    {
        // Worked: default order ranks mind, sleep, then focus later; the mind picks compare as
        // "apple" < "banana", then Zen (sleep), then Timer (focus). "Focus" with a capital is no
        // known need, so it falls last beside the uncategorised pick, and "capital focus" < "no
        // need".
        const QList<QJsonObject> items{pick("1", "Zen", "sleep"), pick("2", "Banana", "mind"),
            pick("3", "Capital focus", "Focus"), pick("4", "apple", "mind"), pick("5", "Timer", "focus"),
            pick("6", "No need", QString())};
        const QList<QJsonObject> sorted = Discover::sortHelpfulItems(items, Discover::interestCategories(std::nullopt));
        QCOMPARE(titles(sorted), (QStringList{"apple", "Banana", "Zen", "Timer", "Capital focus", "No need"}));
        // Filtering keeps the sorted order and only exact category matches.
        QCOMPARE(titles(Discover::visibleHelpfulItems(sorted, "mind")), (QStringList{"apple", "Banana"}));
        // The miswritten category matches no need at all, so it is only visible under the empty
        // filter.
        for (const DiscoverNeed& need : Discover::needs())
            QVERIFY(!titles(Discover::visibleHelpfulItems(sorted, need.id)).contains("Capital focus"));
        // An empty need id shows every item.
        QCOMPARE(Discover::visibleHelpfulItems(sorted, QString()).size(), sorted.size());
    }

    void reactionKeys_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QJsonObject>("item");
        QTest::addColumn<QString>("key");
        // Keys are section::id when the id is non-blank (a number is rendered as digits);
        // otherwise the trimmed, lower-cased title, or the headline when the title is missing or
        // null. An empty title still counts, giving "news::".
        QTest::newRow("numeric id") << "helpful" << QJsonObject{{"id", 42}, {"title", "Forest"}} << "helpful::42";
        QTest::newRow("blank id, padded title")
            << "helpful" << QJsonObject{{"id", " "}, {"title", " Deep Work "}} << "helpful::deep work";
        QTest::newRow("headline when no title") << "news" << QJsonObject{{"headline", "Big News"}} << "news::big news";
        QTest::newRow("an empty title stays") << "news" << QJsonObject{{"title", ""}, {"headline", "H"}} << "news::";
        QTest::newRow("a null title counts as none")
            << "news" << QJsonObject{{"title", QJsonValue::Null}, {"headline", "Big News"}} << "news::big news";
        QTest::newRow("nothing at all") << "helpful" << QJsonObject{} << "helpful::";
    }

    void reactionKeys()
    {
        QFETCH(QString, section);
        QFETCH(QJsonObject, item);
        QFETCH(QString, key);
        QCOMPARE(Discover::reactionKey(section, item), key);
    }

    // A like in capitals, a dislike under a news key and a like under a blank key read as the dislike alone.
    void storedReactions()
    {
        const QString text
            = QStringLiteral(R"({"helpful::a":"LIKE","news::b":" dislike ","  ":"like","helpful::c":5})");
        const Discover::Reactions expected{{"news::b", "dislike"}};
        QCOMPARE(Discover::parseReactionsMap(text), expected);
        // The asynchronous parser must give the same map as the synchronous one.
        QCOMPARE(TestAsync::run(Discover::parseReactionsMapAsync(text)), expected);
        // A non-object or malformed text yields an empty map rather than failing.
        QVERIFY(Discover::parseReactionsMap("[]").isEmpty());
        QVERIFY(Discover::parseReactionsMap("{broken").isEmpty());
    }

    void reactionOrder()
    {
        const QList<QJsonObject> items{pick("1", "A", "mind"), pick("2", "B", "mind"), pick("3", "C", "mind"),
            pick("4", "D", "mind"), pick("5", "E", "mind")};
        // Keys are per section: news::1 has no effect on helpful ordering.
        const Discover::Reactions reactions{
            {"helpful::2", "dislike"}, {"helpful::4", "like"}, {"helpful::5", "like"}, {"news::1", "dislike"}};
        // Worked for helpful: likes D, E first, then the neutral A, C, then the disliked B, each
        // group keeping its input order.
        QCOMPARE(titles(Discover::sortItemsByReaction(items, reactions, Discover::kHelpful)),
            (QStringList{"D", "E", "A", "C", "B"}));
        // Worked for news: only A is disliked, so it moves last and B, C, D, E keep their order.
        QCOMPARE(titles(Discover::sortItemsByReaction(items, reactions, Discover::kNews)),
            (QStringList{"B", "C", "D", "E", "A"}));
    }

    // Precedence checked by the rows: loading, then any visible picks, then a stale fallback with
    // the backend unavailable, then unavailable alone, else empty; stale without unavailable is
    // empty.
    void picksStates_data()
    {
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("unavailable");
        QTest::addColumn<bool>("stale");
        QTest::addColumn<int>("visible");
        QTest::addColumn<int>("state");
        using S = DiscoverPicksState;
        QTest::newRow("loading beats everything") << true << true << true << 3 << int(S::Loading);
        QTest::newRow("picks, even from a fallback") << false << true << true << 2 << int(S::Picks);
        QTest::newRow("older saved result") << false << true << true << 0 << int(S::CachedFallback);
        QTest::newRow("backend unreachable") << false << true << false << 0 << int(S::Unavailable);
        QTest::newRow("stale alone means nothing") << false << false << true << 0 << int(S::Empty);
        QTest::newRow("nothing to show") << false << false << false << 0 << int(S::Empty);
    }

    void picksStates()
    {
        QFETCH(bool, loading);
        QFETCH(bool, unavailable);
        QFETCH(bool, stale);
        QFETCH(int, visible);
        DiscoverHomeData content;
        content.backendUnavailable = unavailable;
        content.staleFallback = stale;
        // QTEST compares against the "state" column of the current row directly.
        QTEST(int(Discover::picksState(loading, content, visible)), "state");
    }

    void newsMeta_data()
    {
        QTest::addColumn<QJsonObject>("item");
        QTest::addColumn<QString>("meta");
        // Built in local time, which is the zone set in initTestCase, so the expected text is the
        // day/month "07/03".
        const qint64 march7 = QDateTime(QDate(2026, 3, 7), QTime(7, 30), Qt::LocalTime).toMSecsSinceEpoch();
        // The source is trimmed and joined to the date with a bullet.
        QTest::newRow("source and date") << QJsonObject{{"source", " Wire "}, {"published_at_ms", double(march7)}}
                                         << QString::fromUtf8("Wire \u2022 07/03");
        QTest::newRow("no source: the date alone") << QJsonObject{{"published_at_ms", double(march7)}} << "07/03";
        // A time of zero, a time given as text and a negative time are all treated as no time.
        QTest::newRow("time zero") << QJsonObject{{"source", "Wire"}, {"published_at_ms", 0}} << "Wire";
        QTest::newRow("time as text") << QJsonObject{{"published_at_ms", QString::number(march7)}} << "";
        QTest::newRow("negative time") << QJsonObject{{"published_at_ms", -5}} << "";
        // Past any 64-bit time, or before any: no date, as for a time that is not there.
        QTest::newRow("time of 1e300") << QJsonObject{{"source", "Wire"}, {"published_at_ms", 1e300}} << "Wire";
        QTest::newRow("time of -1e300") << QJsonObject{{"source", "Wire"}, {"published_at_ms", -1e300}} << "Wire";
        // 9.3e18 lies just above the largest signed 64-bit value (about 9.22e18), so it must not
        // be converted into a date.
        QTest::newRow("time just past the 64-bit range")
            << QJsonObject{{"source", "Wire"}, {"published_at_ms", 9.3e18}} << "Wire";
    }

    void newsMeta()
    {
        QFETCH(QJsonObject, item);
        QFETCH(QString, meta);
        QCOMPARE(Discover::newsMeta(item), meta);
    }

    void pickTitles_data()
    {
        QTest::addColumn<QJsonObject>("item");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("initial");
        // The "Tool" fallback applies only when the title is missing; an empty title stays empty,
        // yet its initial is still "T".
        QTest::newRow("no title") << QJsonObject{} << "Tool"
                                  << "T";
        QTest::newRow("empty title") << QJsonObject{{"title", ""}} << ""
                                     << "T";
        // The initial is upper-cased.
        QTest::newRow("lower case") << QJsonObject{{"title", "deep work"}} << "deep work"
                                    << "D";
        // The initial is the whole first code point, a surrogate pair here, not a lone first code
        // unit.
        QTest::newRow("outside the basic plane")
            << QJsonObject{{"title", QString::fromUtf8("\U0001D400pp")}} << QString::fromUtf8("\U0001D400pp")
            << QString::fromUtf8("\U0001D400");
    }

    void pickTitles()
    {
        QFETCH(QJsonObject, item);
        QFETCH(QString, title);
        QFETCH(QString, initial);
        QCOMPARE(Discover::pickTitle(item), title);
        QCOMPARE(Discover::pickInitial(Discover::pickTitle(item)), initial);
    }

    // What a reaction reports: headline for a news item, url the first present field, blanks as null.
    void reactionReport()
    {
        // Id, headline and store_url are trimmed, a blank category becomes null, no country is
        // given, and the language "DE" is reported lower-cased.
        const DiscoverFeedback news = Discover::reactionReport(
            QJsonObject{{"id", " n1 "}, {"headline", " Big "}, {"store_url", " https://s "}, {"category", " "}}, "like",
            "news", "DE");
        QCOMPARE(news.title, std::optional<QString>("Big"));
        QCOMPARE(news.itemId, std::optional<QString>("n1"));
        QCOMPARE(news.url, std::optional<QString>("https://s"));
        QCOMPARE(news.category, std::nullopt);
        QCOMPARE(news.countryCode, std::nullopt);
        QCOMPARE(news.language, std::optional<QString>("de"));
        // A blank url beside a set deep_link still yields a null url in this report; the category
        // and the reaction pass through unchanged.
        const DiscoverFeedback pickReport = Discover::reactionReport(
            QJsonObject{{"title", "T"}, {"url", "  "}, {"deep_link", "app://x"}, {"category", "focus"}}, "clear",
            "helpful", "en");
        QCOMPARE(pickReport.url, std::nullopt);
        QCOMPARE(pickReport.category, std::optional<QString>("focus"));
        QCOMPARE(pickReport.reaction, std::optional<QString>("clear"));
        // A null title is no title, as on the item itself: the headline names it.
        const DiscoverFeedback nullTitle = Discover::reactionReport(
            QJsonObject{{"title", QJsonValue::Null}, {"headline", " Big "}}, "like", "news", "en");
        QCOMPARE(nullTitle.title, std::optional<QString>("Big"));
    }

    // Opening asks for the content in the current language, without sponsors or a country, and keeps a
    // copy of its own beside the client's cache.
    void loadAsksAndPersists()
    {
        // The language must be set before open, since the request is built from the current
        // language.
        AppI18n::languageCode().setValue(QStringLiteral("pt"));
        backend().on("GET", kHome,
            LoopbackBackend::Reply::json(200, homeReply({pick("1", "B", "mind"), pick("2", "a", "mind")})));
        auto state = std::make_unique<DiscoverScreenState>();
        QList<bool> loadingSeen;
        // Records loading on every change, so the order of states can be checked after the load.
        connect(state.get(), &DiscoverScreenState::changed, state.get(),
            [&loadingSeen, s = state.get()]() { loadingSeen << s->loading(); });
        state->open();
        QVERIFY(waitFor([&state]() { return state->content().helpfulItems.size() == 2; }));
        // Loading until the (missing) persisted copy was read, then the empty state until the load came.
        QCOMPARE(loadingSeen.value(0), true);
        QCOMPARE(loadingSeen.value(1), false);
        QVERIFY(!state->loading());
        // The first home request carries the query parameters the screen sends.
        const LoopbackBackend::Request request = backend().requests("GET", kHome).first();
        const QUrlQuery query(QUrl(request.target).query());
        QCOMPARE(query.queryItemValue("language"), QStringLiteral("pt"));
        QCOMPARE(query.queryItemValue("include_sponsored"), QStringLiteral("false"));
        QCOMPARE(query.queryItemValue("news_limit"), QStringLiteral("10"));
        QVERIFY(!query.hasQueryItem("country_code"));
        // Sorted case-insensitively, so "a" comes before "B".
        QCOMPARE(titles(state->content().helpfulItems), (QStringList{"a", "B"}));
        // The screen's own copy must read back equal to what is shown.
        const auto persisted = Discover::discoverHomeDataFromJson(store()->value(Prefs::discoverScreenContentJson));
        QVERIFY(persisted);
        QCOMPARE(*persisted, state->content());
        // The saved time is the test clock's now, which later opens compare against the ten-minute
        // window.
        QCOMPARE(store()->value(Prefs::discoverScreenContentAtMs), m_env->clock.nowMs());
        QVERIFY(store()->contains(Prefs::discoverHomeCacheJson.key()));
        // The load also fills the process-wide warm slot used by the next open.
        QVERIFY(Discover::warmSlot().has_value());
    }

    // Within ten minutes of a load the warm copy shows at once, without the loading state, and is still
    // refreshed; after that the persisted copy shows first.
    void warmCopy_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<bool>("warm");
        // The ten-minute window is inclusive: 600000 ms is still warm, one millisecond more is
        // not.
        QTest::newRow("ten minutes exactly") << qint64(600'000) << true;
        QTest::newRow("a moment later") << qint64(600'001) << false;
    }

    void warmCopy()
    {
        QFETCH(qint64, age);
        QFETCH(bool, warm);
        backend().on("GET", kHome, LoopbackBackend::Reply::json(200, homeReply({pick("1", "First", "mind")})));
        {
            auto first = openState();
            QVERIFY(waitFor([&first]() { return first->content().helpfulItems.size() == 1; }));
        }
        // Ages the saved copy on the test clock without real waiting.
        m_env->clock.advance(age);
        backend().on("GET", kHome,
            LoopbackBackend::Reply::json(200, homeReply({pick("1", "First", "mind"), pick("2", "Second", "mind")})));
        // The client's own cache would answer for three hours: force it to ask.
        store()->remove(Prefs::discoverHomeCacheJson);
        auto state = std::make_unique<DiscoverScreenState>();
        QList<bool> loadingSeen;
        QList<qsizetype> picksSeen;
        // Captures both values on each change to see what the very first change showed.
        connect(state.get(), &DiscoverScreenState::changed, state.get(), [&, s = state.get()]() {
            loadingSeen << s->loading();
            picksSeen << s->content().helpfulItems.size();
        });
        state->open();
        // The warm copy is there in the first change; otherwise the loading state comes first.
        QCOMPARE(loadingSeen.value(0), !warm);
        QCOMPARE(picksSeen.value(0), warm ? 1 : 0);
        // A warm open never enters the loading state at all.
        if (warm) QVERIFY(!loadingSeen.contains(true));
        QVERIFY(waitFor([&state]() { return state->content().helpfulItems.size() == 2; }));
        QVERIFY(!state->loading());
        // One GET per open: even a warm copy is refreshed.
        QCOMPARE(backend().count("GET", kHome), 2);
    }

    // A persisted copy whose time is 0 is ignored: the empty state shows while the refresh runs.
    void persistedCopyNeedsItsTime_data()
    {
        QTest::addColumn<qint64>("savedAt");
        QTest::addColumn<bool>("shown");
        QTest::newRow("time zero") << qint64(0) << false;
        QTest::newRow("time set") << qint64(1) << true;
    }

    void persistedCopyNeedsItsTime()
    {
        QFETCH(qint64, savedAt);
        QFETCH(bool, shown);
        DiscoverHomeData saved;
        saved.helpfulItems = {pick("1", "Saved", "mind")};
        // The saved copy is written straight into the preferences, as a previous run would have
        // left it.
        store()->set(Prefs::discoverScreenContentJson, JsonRead::compact(Discover::discoverHomeDataToJson(saved)));
        store()->set(Prefs::discoverScreenContentAtMs, savedAt);
        // The held reply keeps the refresh pending, so anything shown can only come from the
        // persisted copy.
        backend().on("GET", kHome, LoopbackBackend::Reply::held(200, homeReply({})));
        auto state = openState();
        // Loading ends once the persisted copy has been read, even though the network reply is
        // still held.
        QVERIFY(waitFor([&state]() { return !state->loading(); }));
        QCOMPARE(state->content().helpfulItems.size(), shown ? 1 : 0);
        QCOMPARE(state->picksState(), shown ? DiscoverPicksState::Picks : DiscoverPicksState::Empty);
        // The warm slot is filled from a persisted copy only when that copy is used.
        QCOMPARE(Discover::warmSlot().has_value(), shown);
        // Lets the held request finish before the environment is torn down.
        backend().release();
    }

    // Like, like again (cleared, reported as "clear" without a snack), then dislike over a like.
    void reactionToggles_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("snackKey");
        QTest::newRow("backend takes it") << 200 << "discover_feedback_noted";
        // A 503 means the report is kept locally instead of reaching the backend.
        QTest::newRow("saved for later") << 503 << "discover_feedback_saved_offline";
    }

    void reactionToggles()
    {
        QFETCH(int, status);
        QFETCH(QString, snackKey);
        backend().on("POST", kFeedback, LoopbackBackend::Reply::json(status, "{}"));
        DiscoverScreenState state;
        QSignalSpy snacks(&state, &DiscoverScreenState::snack);
        const QJsonObject item{{"id", "p1"}, {"title", "Forest"}, {"category", "focus"}, {"store_url", "https://f"}};
        // Collects the reaction field of each feedback POST in the order sent.
        const auto reported = [this]() {
            QStringList out;
            for (const auto& r : backend().requests("POST", kFeedback))
                out << ApiTestEnv::bodyOf(r).value("reaction").toString();
            return out;
        };

        TestAsync::run(state.setDiscoverReaction(item, "like", "helpful"));
        QCOMPARE(state.reactions(), (Discover::Reactions{{"helpful::p1", "like"}}));
        QCOMPARE(snacks.size(), 1);
        // The first snack argument is the translated text for the row's status.
        QCOMPARE(snacks.first().at(0).toString(), AppI18n::t(snackKey));
        QCOMPARE(snacks.first().at(1).toString(), QStringLiteral("discover_feedback_like"));

        // Repeating the current reaction clears it and is silent: the snack count stays at one.
        TestAsync::run(state.setDiscoverReaction(item, "like", "helpful"));
        QVERIFY(state.reactions().isEmpty());
        QCOMPARE(snacks.size(), 1);

        // Like again, then dislike replaces the like instead of clearing it.
        TestAsync::run(state.setDiscoverReaction(item, "like", "helpful"));
        TestAsync::run(state.setDiscoverReaction(item, "dislike", "helpful"));
        QCOMPARE(state.reactions(), (Discover::Reactions{{"helpful::p1", "dislike"}}));
        // The stored map is kept in step with the in-memory one.
        QCOMPARE(Discover::parseReactionsMap(store()->value(Prefs::discoverReactionsJson)), state.reactions());
        if (status == 200) {
            // Four posts in order, the toggle-off reported as "clear".
            QCOMPARE(reported(), (QStringList{"like", "clear", "like", "dislike"}));
            const QJsonObject body = ApiTestEnv::bodyOf(backend().requests("POST", kFeedback).last());
            // country_code is sent as an explicit null and language comes from the app setting.
            QCOMPARE(body,
                (QJsonObject{{"section", "helpful"}, {"item_id", "p1"}, {"reaction", "dislike"}, {"title", "Forest"},
                    {"category", "focus"}, {"language", "en"}, {"country_code", QJsonValue::Null},
                    {"url", "https://f"}}));
        } else {
            // With 503 all four reports wait in the pending list.
            QCOMPARE(JsonRead::parseArray(store()->value(Prefs::pendingDiscoverFeedbackJson))->size(), 4);
        }
    }

    // A reaction given before the stored map has been read joins it; it never replaces it.
    void earlyReactionMerges_data()
    {
        QTest::addColumn<bool>("beforeOpening");
        QTest::newRow("before the screen opened") << true;
        QTest::newRow("while the map is read") << false;
    }

    void earlyReactionMerges()
    {
        QFETCH(bool, beforeOpening);
        // Stored map with a like that the early dislike will override and a news entry that must
        // survive.
        store()->set(Prefs::discoverReactionsJson, QStringLiteral(R"({"helpful::old":"like","news::n":"dislike"})"));
        backend().on("POST", kFeedback, LoopbackBackend::Reply::json(200, "{}"));
        backend().on("GET", kHome, LoopbackBackend::Reply::json(200, homeReply({})));
        DiscoverScreenState state;
        const QJsonObject item{{"id", "new"}, {"title", "New"}};
        const QJsonObject old{{"id", "old"}, {"title", "Old"}};
        if (!beforeOpening) state.open();
        // The stored map has not been read yet, in both rows.
        QVERIFY(!state.reactionsLoaded());
        // Detached so the reactions start before the map has been read.
        Async::runDetached(state.setDiscoverReaction(item, "like", "helpful"));
        Async::runDetached(state.setDiscoverReaction(old, "dislike", "helpful")); // over the stored like
        if (beforeOpening) state.open();
        QVERIFY(waitFor([&state]() { return state.reactionsLoaded(); }));
        const Discover::Reactions expected{
            {"helpful::new", "like"}, {"helpful::old", "dislike"}, {"news::n", "dislike"}};
        // Both early reactions must still reach the backend once each.
        QVERIFY(waitFor([&]() { return backend().count("POST", kFeedback) == 2; }));
        // Merged: the new like added, the stored like on old replaced by the dislike, news::n
        // kept.
        QCOMPARE(state.reactions(), expected);
        QCOMPARE(Discover::parseReactionsMap(store()->value(Prefs::discoverReactionsJson)), expected);
    }

    void needSelection()
    {
        DiscoverScreenState state;
        // Selecting the current need again clears the filter; an empty id also means all.
        state.selectNeed("mind");
        QCOMPARE(state.needFilter(), QStringLiteral("mind"));
        state.selectNeed("mind");
        QVERIFY(state.needFilter().isEmpty());
        state.selectNeed("sleep");
        state.selectNeed(QString()); // "All"
        QVERIFY(state.needFilter().isEmpty());
    }

    // Pictures come only from web addresses, within a size and a time limit; anything else gives none.
    void pictures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("image");
        QTest::newRow("a picture") << "/icon.png" << png() << true;
        QTest::newRow("not a picture") << "/page.html" << QByteArray("<html></html>") << false;
        // Ten bytes past the size limit must give no image.
        QTest::newRow("too large") << "/huge.png" << QByteArray(DiscoverImages::kMaxBytes + 10, 'x') << false;
    }

    void pictures()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(bool, image);
        backend().on("GET", path, LoopbackBackend::Reply::json(200, body));
        const QString address = backend().baseUrl() + path;
        const std::optional<QImage> loaded = TestAsync::run(DiscoverImages::load(address));
        QCOMPARE(loaded.has_value(), image);
        if (image) QCOMPARE(loaded->size(), QSize(8, 8));
        // Failed loads are cached too, so the next ask for the same address sends nothing.
        QVERIFY(DiscoverImages::isCached(address));
        // Kept: a second ask sends nothing.
        TestAsync::run(DiscoverImages::load(address));
        // Exactly one request per address, whatever the outcome.
        QCOMPARE(backend().count("GET", path), 1);
    }

    void pictureAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("loadable");
        // Only http and https with a host are loadable; surrounding spaces are trimmed first.
        QTest::newRow("https") << "https://cdn.example/a.png" << true;
        QTest::newRow("http, padded") << "  http://cdn.example/a.png " << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("data") << "data:image/png;base64,AAAA" << false;
        QTest::newRow("no host") << "https:///a.png" << false;
        QTest::newRow("relative") << "/a.png" << false;
        QTest::newRow("ftp") << "ftp://cdn.example/a.png" << false;
    }

    void pictureAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, loadable);
        QCOMPARE(DiscoverImages::isLoadableAddress(address), loadable);
        // A non-loadable address gives no image, checked without any backend route.
        if (!loadable) QCOMPARE(TestAsync::run(DiscoverImages::load(address)), std::nullopt);
    }

    // A picture that does not arrive in time gives none, and may be asked for again later.
    void pictureTimeLimit()
    {
        // The held reply never arrives, so only the time limit can end the load.
        backend().on("GET", "/slow.png", LoopbackBackend::Reply::held(200, png()));
        // Outer empty means the load has not finished; inner nullopt means it finished without an
        // image.
        std::optional<std::optional<QImage>> result;
        // The address is taken by value so the coroutine frame owns its copy; result outlives the
        // task because the test waits for it.
        const auto run = [](QString address, std::optional<std::optional<QImage>>* out) -> QCoro::Task<> {
            *out = co_await DiscoverImages::load(address);
        };
        Async::runDetached(run(backend().baseUrl() + "/slow.png", &result));
        // Waits until the request has reached the backend, so the time limit starts from a pending
        // request.
        QVERIFY(waitFor([this]() { return backend().heldCount() == 1; }));
        // One millisecond short of the limit; qWait(0) runs pending events, and the load must
        // still be open.
        m_env->clock.advance(DiscoverImages::kTimeLimitMs - 1);
        QTest::qWait(0);
        QVERIFY(!result.has_value());
        // Reaching the limit exactly ends the load with no image.
        m_env->clock.advance(1);
        QVERIFY(waitFor([&result]() { return result.has_value(); }));
        QCOMPARE(*result, std::nullopt);
        // Unlike a failed load, a timed-out one is not cached, so a later ask tries again.
        QVERIFY(!DiscoverImages::isCached(backend().baseUrl() + "/slow.png"));
    }
};

// Creates the application object and runs every private slot; the moc include is needed because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestDiscoverContent)
#include "tst_discover_content.moc"
