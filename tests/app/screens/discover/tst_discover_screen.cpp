/*
 * Tests the Discover screen against a loopback backend, a scripted Windows process layer, a test
 * clock and a preference store, all owned by ApiTestEnv and reset for each test. A typical test
 * registers a reply for the home path, then opens the screen through open(), which puts a blank
 * page underneath and waits until the first load has been saved and the games' levels refresh has
 * ended. It then drives the screen through clicks, drags, clock steps and lifecycle changes.
 * Checks read visible label texts, pick titles, product events (queued in the store or already
 * posted), snacks, detached process starts and screenshots. cleanup tears down the UI first, waits
 * for any levels refresh, and drops the IO and environment last.
 */
#include "support/api_test_env.h"
#include "support/scripted_windows_io.h"
#include "support/ui_harness.h"
#include "support/ui_paint_counter.h"

#include "config/app_config.h"
#include "core/app_lifecycle.h"
#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/async.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "screens/discover/discover_content.h"
#include "screens/discover/discover_image_loader.h"
#include "screens/discover/discover_screen.h"
#include "screens/games/game_frame.h"
#include "screens/games/game_levels.h"
#include "screens/games/game_progress_card.h"
#include "widgets/ambient_motion.h"
#include "widgets/app_style.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <ctime>
#include <numeric>

using namespace ostrel;

namespace {

// Path of the home request; every test that opens the screen registers a reply for it first.
const QString kHome = QStringLiteral("/discover/home");
const QSize kWindow(1280, 720);

// Wraps picks and news in the two top-level keys of the home payload and returns it as compact
// UTF-8 JSON, ready to be a reply body.
QByteArray home(const QJsonArray& picks, const QJsonArray& news = {})
{
    return JsonRead::compact(QJsonObject{{"helpful_items", picks}, {"news_brief", news}}).toUtf8();
}

// Four picks, each in a different category, in an order that differs from the need order the
// screen shows. Only the first has a reason, a call-to-action, a store address and an optional
// icon address. The second has only a deep link, and the last two carry just a title and a
// category.
QJsonArray somePicks(const QString& pictureAddress = {})
{
    return QJsonArray{
        QJsonObject{{"id", "p1"}, {"title", "Forest"}, {"subtitle", "Grow a tree while you focus."},
            {"reason", "Good for long study blocks."}, {"category", "focus"},
            {"store_url", "https://store.example/forest"}, {"cta_label", "Get it"}, {"icon_url", pictureAddress}},
        QJsonObject{{"id", "p2"}, {"title", "Headspace"}, {"subtitle", "Short guided pauses."}, {"category", "mind"},
            {"deep_link", "https://app.example/headspace"}},
        QJsonObject{{"id", "p3"}, {"title", "Calm"}, {"category", "sleep"}},
        QJsonObject{{"id", "p4"}, {"title", "Duolingo"}, {"category", "learn"}}};
}

QJsonArray someNews()
{
    // Built in local time, so the day and month the cards show depend on the zone fixed in
    // initTestCase rather than on the machine running the test.
    const qint64 march7 = QDateTime(QDate(2026, 3, 7), QTime(7, 30), Qt::LocalTime).toMSecsSinceEpoch();
    return QJsonArray{
        QJsonObject{{"id", "n1"}, {"headline", "Screens after nine"}, {"source", "Wire"},
            {"published_at_ms", double(march7)}, {"url", "https://news.example/1"}, {"country_code", "IN"}},
        QJsonObject{{"id", "n2"}, {"headline", "Walks help"}, {"published_at_ms", double(march7)}}};
}

// A real 16×16 PNG, so the image loader has something it can decode and can mark a pick's picture
// as present.
QByteArray png()
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Only labels visible within root count, so texts of hidden state cards or collapsed parts do not
// leak into the checks.
QStringList labelTexts(QWidget* root)
{
    QStringList out;
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root)) out << label->text();
    return out;
}

// A coroutine that ends only when the completer is completed; loadingState uses it as the store
// opener to hold the screen in its loading state.
QCoro::Task<> awaitGate(Async::Completer<bool> gate)
{
    co_await gate.future();
}

} // namespace

// Each private slot is one Qt test; init and cleanup run around each of them and build a fresh
// environment, IO script and 1280×720 UI harness.
class TestDiscoverScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<ApiTestEnv> m_env;
    std::unique_ptr<ScriptedWindowsIo> m_io;
    std::unique_ptr<UiHarness> m_ui;

    PreferenceStore* store() { return m_env->store(); }
    LoopbackBackend& backend() { return m_env->backend(); }
    TestClock& clock() { return m_env->clock; }
    // Polls the condition while the event loop runs and gives up after 10 s, returning whether it
    // became true.
    static bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10'000); }

    // Discover over a page to go back to, its first load from the backend shown. Fails the test and
    // returns null when the load never shows.
    DiscoverScreen* open(bool waitLoaded = true)
    {
        // The blank page is what the navigator returns to when Discover is popped, which swipeBack
        // and openGameAndReturn rely on.
        m_ui->push(new QWidget());
        auto* screen = m_ui->push(new DiscoverScreen());
        m_ui->frame();
        if (waitLoaded) {
            // The screen's own copy is written by each load just before the load is shown.
            if (!QTest::qVerify(waitFor([this]() { return store()->value(Prefs::discoverScreenContentAtMs) > 0; }),
                    "open()", "discover's first load shown", __FILE__, __LINE__))
                return nullptr;
            // A levels refresh still running would finish in the middle of a test's later steps
            // and change the games section under it.
            if (!QTest::qVerify(waitFor([]() { return !GameLevels::refreshInFlight(); }), "open()",
                    "the games' levels refreshed", __FILE__, __LINE__))
                return nullptr;
            UiHarness::settle();
        }
        return screen;
    }

    QString shot(const QString& base) { return m_ui->shot(UiHarness::shotName(base, true, kWindow)); }

    // Scrolls the picks area to the top of the view.
    void showPicks(DiscoverScreen* screen)
    {
        // The chip with an empty need is the "All" chip; its position within the scroll content is
        // the top of the picks area.
        QWidget* chips = screen->needChip("");
        QWidget* content = screen->scrollArea()->widget();
        const int y = chips->mapTo(content, QPoint(0, 0)).y();
        // Leaves 120 px above the chips, so shots show the chips together with the cards below
        // them.
        screen->scrollArea()->verticalScrollBar()->setValue(y - 120);
        m_ui->frame();
    }

    // Reads the "pickTitle" label of each pick card in display order. Cards without such a label
    // are skipped.
    QStringList pickTitles(DiscoverScreen* screen)
    {
        QStringList out;
        for (QWidget* card : screen->pickCards())
            if (auto* title = card->findChild<QLabel*>(QStringLiteral("pickTitle"))) out << title->text();
        return out;
    }

    // The properties of each product event of a name, queued or sent (each once).
    QStringList events(const QString& name)
    {
        // Keyed by event_id, so an event that is both still queued in the store and already posted
        // is counted once.
        QMap<QString, QString> byId;
        QList<QJsonObject> all;
        if (const auto queued = JsonRead::parseArray(store()->value(Prefs::pendingProductEventsJson)))
            for (const QJsonValue& e : *queued) all << e.toObject();
        for (const auto& r : backend().requests("POST", "/metrics/product_events")) all << ApiTestEnv::bodyOf(r);
        for (const QJsonObject& e : all)
            if (e.value("event_name").toString() == name)
                byId.insert(e.value("event_id").toString(), JsonRead::compact(e.value("properties").toObject()));
        return byId.values();
    }

    // Presses at the widget's centre and moves horizontally by each step's offset, advancing the
    // test clock by the step's time before each move. The screen therefore measures distance and
    // speed against scripted times. The button is left pressed; the caller releases it.
    void drag(QWidget* on, const QList<QPair<int, qint64>>& steps)
    {
        const QPoint start = on->rect().center();
        QTest::mousePress(on, Qt::LeftButton, {}, start);
        int x = 0;
        for (const auto& [dx, afterMs] : steps) {
            clock().advance(afterMs);
            x += dx;
            QTest::mouseMove(on, start + QPoint(x, 0));
        }
    }

private slots:
    void initTestCase()
    {
        // A fixed zone makes local times render the same on every machine; tzset makes the C
        // library pick up the changed TZ.
        qputenv("TZ", "Asia/Kolkata");
        tzset();
        // With ambient motion off, frames stay still, so shots are stable and
        // settledPageStaysStill sees no animation paints.
        AmbientMotionState::setAllowed(false);
    }

    void init()
    {
        m_env = std::make_unique<ApiTestEnv>();
        m_io = std::make_unique<ScriptedWindowsIo>();
        // The warm slot, image cache and game levels are process-wide, so they are reset here to
        // keep one test's data from showing in the next.
        Discover::warmSlot().reset();
        DiscoverImages::clearCacheForTests();
        GameLevels::resetForTests();
        AppI18n::languageCode().setValue(QStringLiteral("en"));
        m_ui = std::make_unique<UiHarness>(kWindow);
        m_ui->applyTheme(QStringLiteral("space_trial"), true);
    }

    void cleanup()
    {
        // The UI goes first so no screen starts new work. The IO and environment are dropped only
        // after any levels refresh has ended.
        m_ui.reset();
        QVERIFY2(waitFor([]() { return !GameLevels::refreshInFlight(); }), "the games' levels refreshed");
        m_io.reset();
        m_env.reset();
    }

    // The loaded page: picks in need order with their images, initials and badges; news with dates.
    void loadedPage()
    {
        // The picture is served from the same loopback backend, with its address put into the
        // first pick's icon_url below.
        backend().on("GET", "/pic.png", LoopbackBackend::Reply::json(200, png()));
        backend().on("GET", kHome,
            LoopbackBackend::Reply::json(200, home(somePicks(backend().baseUrl() + "/pic.png"), someNews())));
        auto* screen = open();
        QVERIFY(screen);
        QCOMPARE(events("discover_opened").size(), 1);
        // Default needs: mind, sleep, learn, focus...
        QCOMPARE(pickTitles(screen), (QStringList{"Headspace", "Calm", "Duolingo"}));
        QVERIFY(!screen->picksStateCard());
        QCOMPARE(screen->newsCards().size(), 2);
        // The first news card joins its source and date with a bullet; the second has no source,
        // so only the date is checked.
        QVERIFY(labelTexts(screen->newsCards()[0]).contains(QString::fromUtf8("Wire \u2022 07/03")));
        QVERIFY(labelTexts(screen->newsCards()[1]).contains(QStringLiteral("07/03")));
        uiClick(screen->needChip("focus"));
        // Choosing the focus chip leaves only the pick whose category is focus, which is the one
        // carrying a picture.
        QCOMPARE(pickTitles(screen), QStringList{"Forest"});
        auto* picture = screen->pickCards()[0]->findChild<QWidget*>(QStringLiteral("pickImage"));
        QVERIFY(waitFor([picture]() { return picture->property("hasPicture").toBool(); }));
        // The card shows a line derived from its category, alongside the pick's own reason text.
        QVERIFY(labelTexts(screen->pickCards()[0]).contains(QStringLiteral("Focus better")));
        QVERIFY(labelTexts(screen->pickCards()[0]).contains(QStringLiteral("Good for long study blocks.")));
        showPicks(screen);
        shot(QStringLiteral("discover_need_selected"));
        screen->scrollArea()->verticalScrollBar()->setValue(0);
        // An empty need clears the filter, bringing back the default three picks for the next
        // shot.
        screen->state()->selectNeed(QString());
        m_ui->frame();
        shot(QStringLiteral("discover_loaded"));
        screen->scrollArea()->verticalScrollBar()->setValue(screen->scrollArea()->verticalScrollBar()->maximum());
        m_ui->frame();
        shot(QStringLiteral("discover_loaded_bottom"));
        // The same bottom view is shot again in a second theme, with the shot name built for the
        // other variant.
        m_ui->applyTheme(QStringLiteral("mono"), false);
        m_ui->frame();
        m_ui->shot(UiHarness::shotName(QStringLiteral("discover_loaded_bottom"), false, kWindow));
    }

    // Collapsed: the first three games and "See all games"; expanded: all of them in catalog order.
    void gameCatalog()
    {
        backend().on("GET", kHome, LoopbackBackend::Reply::json(200, home({})));
        auto* screen = open();
        QVERIFY(screen);
        const auto ids = [screen]() {
            QStringList out;
            for (const auto& [id, card] : screen->gameCards()) out << id;
            return out;
        };
        // Collapsed, only the first three entries of the catalog are built as cards.
        QCOMPARE(ids(), (QStringList{"pattern_memory", "focus_tap", "quick_math"}));
        QCOMPARE(screen->gamesToggle()->text(), QStringLiteral("See all games"));
        QList<DiscoverGameCatalogEntry> catalog = DiscoverGames::activeGameCatalog();
        // The expanded check below lists all eight ids, so the catalog size is pinned here first.
        QCOMPARE(catalog.size(), 8);
        uiClick(screen->gamesToggle());
        QVERIFY(screen->gamesExpanded());
        QCOMPARE(ids(),
            (QStringList{"pattern_memory", "focus_tap", "quick_math", "ping_pong", "reaction_tap", "odd_one_out",
                "color_match", "target_tap"}));
        QCOMPARE(screen->gamesToggle()->text(), QStringLiteral("See less"));
        // Every card must be visible once expanded, not merely built.
        for (const auto& [id, card] : screen->gameCards()) QVERIFY2(card->isVisible(), qPrintable(id));
        shot(QStringLiteral("discover_games_expanded"));
        uiClick(screen->gamesToggle());
        QCOMPARE(ids().size(), 3);
    }

    // A game card records one event and opens the game; coming back, the need and the expanded list are
    // as they were.
    void openGameAndReturn()
    {
        // Points API calls at the loopback backend so requests made by the game screen get
        // answers.
        AppConfig::setApiBaseUrlsForTests(QStringList{backend().baseUrl()});
        backend().on("GET", kHome, LoopbackBackend::Reply::json(200, home(somePicks())));
        auto* screen = open();
        QVERIFY(screen);
        screen->state()->selectNeed("mind");
        screen->setGamesExpanded(true);
        QWidget* card = nullptr;
        for (const auto& [id, c] : screen->gameCards())
            if (id == QLatin1String("focus_tap")) card = c;
        QVERIFY(card);
        uiClick(card);
        QVERIFY(waitFor([this]() { return qobject_cast<GameScreen*>(m_ui->navigator()->currentPage()); }));
        QCOMPARE(events("game_tile_open"),
            QStringList{R"({"entry_surface":"discover_tile","game_id":"focus_tap","source":"discover_games"})"});
        QVERIFY2(waitFor([]() { return !GameLevels::refreshInFlight(); }), "the games' levels refreshed");
        // Raises the stored star total while the game page is on top, to check that the totals
        // card picks up the change on return.
        store()->set(Prefs::gameTotalStars, qint64(5)); // won meanwhile
        m_ui->navigator()->pop();
        UiHarness::settle();
        QCOMPARE(m_ui->navigator()->currentPage(), screen);
        // The totals card may update after the pop, so the test waits for its summary text to
        // change rather than reading it once.
        QVERIFY(
            waitFor([screen]() { return screen->totalsCard()->summaryText().startsWith(QStringLiteral("5 stars")); }));
        QCOMPARE(screen->state()->needFilter(), QStringLiteral("mind"));
        QVERIFY(screen->gamesExpanded());
        // The mind filter survived the round trip, so only the mind pick is listed.
        QCOMPARE(pickTitles(screen), QStringList{"Headspace"});
    }

    // "All" and the selected need again both show every pick; the chips keep their fixed order.
    void needChips()
    {
        backend().on("GET", kHome, LoopbackBackend::Reply::json(200, home(somePicks())));
        auto* screen = open();
        QVERIFY(screen);
        uiClick(screen->needChip("mind"));
        QCOMPARE(pickTitles(screen), QStringList{"Headspace"});
        // Chips are checkable buttons; the selected need is checked and "All" is not.
        QVERIFY(static_cast<QAbstractButton*>(screen->needChip("mind"))->isChecked());
        QVERIFY(!static_cast<QAbstractButton*>(screen->needChip(""))->isChecked());
        // Clicking the selected chip again clears the filter, bringing back the three default
        // picks.
        uiClick(screen->needChip("mind"));
        QCOMPARE(pickTitles(screen).size(), 3);
        uiClick(screen->needChip("mind"));
        uiClick(screen->needChip(""));
        QCOMPARE(pickTitles(screen).size(), 3);
        QVERIFY(static_cast<QAbstractButton*>(screen->needChip(""))->isChecked());
        // No pick has the move category, so the picks area shows its empty-state card.
        uiClick(screen->needChip("move"));
        QCOMPARE(screen->state()->picksState(), DiscoverPicksState::Empty);
        QVERIFY(labelTexts(screen->picksStateCard()).contains(AppI18n::t("discover_curated_empty")));
        showPicks(screen);
        shot(QStringLiteral("discover_empty"));
    }

    // Picks without a title or a picture show "Tool" or nothing, and the initial T.
    void pickFallbacks()
    {
        // Pick a has no title, b has an empty title and a local file address as its icon, and c
        // has a lowercase title.
        const QJsonArray picks{QJsonObject{{"id", "a"}, {"category", "mind"}},
            QJsonObject{{"id", "b"}, {"title", ""}, {"category", "mind"}, {"icon_url", "file:///etc/hosts"}},
            QJsonObject{{"id", "c"}, {"title", "zen"}, {"category", "mind"}}};
        backend().on("GET", kHome, LoopbackBackend::Reply::json(200, home(picks)));
        auto* screen = open();
        QVERIFY(screen);
        // A missing title becomes "Tool", while an empty title stays empty.
        QCOMPARE(pickTitles(screen), (QStringList{"Tool", "", "zen"}));
        UiHarness::settle();
        QStringList initials;
        for (QWidget* card : screen->pickCards()) {
            auto* picture = card->findChild<QWidget*>(QStringLiteral("pickImage"));
            initials << picture->property("initial").toString();
            QVERIFY(!picture->property("hasPicture").toBool());
        }
        // Initials are upper case. The titleless picks both show T, and neither the missing nor
        // the file address yields a picture.
        QCOMPARE(initials, (QStringList{"T", "T", "Z"}));
    }

    // Picks area states, each pictured: unavailable without saved content, the saved picks without a
    // message, the older saved result, and the loading state while the store is read.
    void picksArea_data()
    {
        QTest::addColumn<QString>("cache");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("picks");
        QTest::addColumn<QString>("picture");
        // Columns: the saved copy (none, with picks, or news only), the state card text (empty
        // means no card), the number of pick cards, and the shot name.
        QTest::newRow("unreachable, nothing saved")
            << ""
            << "We could not load suggestions right now. Please try again in a moment." << 0 << "discover_unavailable";
        QTest::newRow("unreachable, saved picks") << "picks"
                                                  << "" << 3 << "discover_saved_picks";
        QTest::newRow("unreachable, saved without picks")
            << "news"
            << "Showing your last saved Discover results for now." << 0 << "discover_stale";
    }

    void picksArea()
    {
        QFETCH(QString, cache);
        QFETCH(QString, text);
        QFETCH(int, picks);
        QFETCH(QString, picture);
        if (!cache.isEmpty()) {
            const QJsonObject payload = QJsonDocument::fromJson(
                home(cache == QLatin1String("picks") ? somePicks() : QJsonArray{}, someNews()))
                                            .object();
            // The saved copy carries the language and country it was fetched for. The language
            // matches the "en" set in init, so it can be used.
            store()->set(Prefs::discoverHomeCacheJson,
                JsonRead::compact(QJsonObject{{"language_code", "en"}, {"country_code", ""}, {"payload", payload}}));
            // About 5.6 hours old, so the saved copy is not fresh.
            store()->set(Prefs::discoverHomeCacheAtMs, clock().nowMs() - 20'000'000);
        }
        // Every request is refused, so the screen has only the saved copy, if any.
        m_env->setBaseUrls({LoopbackBackend::refusedBaseUrl()});
        m_ui->push(new QWidget());
        auto* screen = m_ui->push(new DiscoverScreen());
        // The test waits until loading has ended and the content reports the backend as
        // unavailable, which covers both the saved and the unsaved cases.
        QVERIFY(waitFor(
            [screen]() { return !screen->state()->loading() && screen->state()->content().backendUnavailable; }));
        UiHarness::settle();
        QCOMPARE(screen->pickCards().size(), picks);
        if (text.isEmpty())
            QVERIFY(!screen->picksStateCard());
        else
            QVERIFY(labelTexts(screen->picksStateCard()).contains(text));
        showPicks(screen);
        shot(picture);
    }

    void loadingState()
    {
        // The store opens only when the test says so: the screen waits for its saved copy meanwhile.
        Async::Completer<bool> gate;
        // The store only opens when the gate completes, which keeps the screen waiting for its
        // saved copy meanwhile.
        AppPreferences::resetForTests({}, [gate]() { return awaitGate(gate); });
        backend().on("GET", kHome, LoopbackBackend::Reply::json(200, home(somePicks())));
        auto* screen = open(false);
        // Opened without waiting, the screen is in its loading state right away and shows the
        // loading text in the picks area.
        QVERIFY(screen->state()->loading());
        QVERIFY(labelTexts(screen->picksStateCard()).contains(AppI18n::t("discover_loading_curated")));
        showPicks(screen);
        shot(QStringLiteral("discover_loading"));
        gate.complete(true);
        // Once the store opens, the backend reply is shown with its three default picks.
        QVERIFY(waitFor([screen]() { return screen->pickCards().size() == 3; }));
    }

    // With a fresh warm copy the content is there in the first frame.
    void warmCopyInTheFirstFrame()
    {
        DiscoverHomeData warm;
        warm.helpfulItems = Discover::normalizeMapList(somePicks());
        // A warm copy stamped with the current clock time counts as fresh.
        Discover::warmSlot() = DiscoverWarmCache{warm, clock().nowMs()};
        // The held reply keeps the refresh request open, so the screen can be deleted before the
        // backend answers.
        backend().on("GET", kHome, LoopbackBackend::Reply::held(200, home({})));
        auto* screen = new DiscoverScreen();
        // The warm copy is shown straight from the constructor, before any frame or event loop
        // turn.
        QCOMPARE(screen->pickCards().size(), 3);
        QVERIFY(!screen->state()->loading());
        delete screen;
        // The refresh request was still sent, even though the screen was deleted first.
        QVERIFY(waitFor([this]() { return backend().heldCount() == 1; }));
        backend().release();
        // The refresh still finishes (and saves) without the screen.
        QVERIFY(waitFor([this]() { return store()->value(Prefs::discoverScreenContentAtMs) > 0; }));
    }

    // A pick opens its deep link, else its store address; without one it says so; a refused address says so.
    void openingPicks()
    {
        // Pick 1 has a padded deep link and a store address; pick 2 has a blank deep link and a
        // store address; pick 3 has neither.
        const QJsonArray picks{
            QJsonObject{{"id", "1"}, {"title", "A"}, {"category", "mind"}, {"deep_link", " https://a.example/x "},
                {"store_url", "https://store.example/a"}},
            QJsonObject{{"id", "2"}, {"title", "B"}, {"category", "mind"}, {"deep_link", " "},
                {"store_url", "https://store.example/b"}},
            QJsonObject{{"id", "3"}, {"title", "C"}, {"category", "mind"}},
        };
        backend().on("GET", kHome, LoopbackBackend::Reply::json(200, home(picks)));
        auto* screen = open();
        QVERIFY(screen);
        uiClick(screen->pickCards()[0]->findChild<QWidget*>(QStringLiteral("pickAction")));
        // Links are opened by a detached rundll32.exe process, whose last argument is the address.
        // The deep link arrives trimmed.
        QVERIFY(waitFor([this]() { return m_io->detachedStarts(QStringLiteral("rundll32.exe")).size() == 1; }));
        QCOMPARE(m_io->detachedStarts(QStringLiteral("rundll32.exe"))[0].arguments.last(),
            QStringLiteral("https://a.example/x"));
        // A tap on the card itself opens it too.
        QTest::mouseClick(screen->pickCards()[1], Qt::LeftButton, {}, QPoint(Space::sm, Space::sm));
        QVERIFY(waitFor([this]() { return m_io->detachedStarts(QStringLiteral("rundll32.exe")).size() == 2; }));
        // The blank deep link is passed over for the store address.
        QCOMPARE(m_io->detachedStarts(QStringLiteral("rundll32.exe"))[1].arguments.last(),
            QStringLiteral("https://store.example/b"));
        uiClick(screen->pickCards()[2]->findChild<QWidget*>(QStringLiteral("pickAction")));
        QVERIFY(waitFor([this]() { return m_ui->snackTexts().contains(QStringLiteral("Coming soon.")); }));
        // From here on, starting the process reports failure, which the screen turns into a snack.
        m_io->setStartDetachedResult(QStringLiteral("rundll32.exe"), false);
        uiClick(screen->pickCards()[0]->findChild<QWidget*>(QStringLiteral("pickAction")));
        QVERIFY(waitFor([this]() { return m_ui->snackTexts().contains(QStringLiteral("Could not open link.")); }));
    }

    // Like and dislike from the cards: the order follows, the marks show, clearing shows no snack.
    void reactingFromCards()
    {
        backend().on("POST", "/discover/feedback", LoopbackBackend::Reply::json(200, "{}"));
        backend().on("GET", kHome, LoopbackBackend::Reply::json(200, home(somePicks(), someNews())));
        auto* screen = open();
        QVERIFY(screen);
        QCOMPARE(pickTitles(screen).first(), QStringLiteral("Headspace"));
        // Dislike the first pick: it goes last.
        uiClick(screen->pickCards()[0]->findChild<QToolButton*>(QStringLiteral("dislike")));
        UiHarness::settle();
        QCOMPARE(pickTitles(screen), (QStringList{"Calm", "Duolingo", "Forest"}));
        // Like the second news item: it comes first, its mark filled.
        uiClick(screen->newsCards()[1]->findChild<QToolButton*>(QStringLiteral("like")));
        UiHarness::settle();
        QVERIFY(labelTexts(screen->newsCards()[0]).contains(QStringLiteral("Walks help")));
        // The liked item is now first, and its like button carries the active property that fills
        // its mark.
        QVERIFY(screen->newsCards()[0]->findChild<QToolButton*>(QStringLiteral("like"))->property("active").toBool());
        QVERIFY(waitFor([this]() { return m_ui->snackTexts().contains(AppI18n::t("discover_feedback_noted")); }));
        showPicks(screen);
        shot(QStringLiteral("discover_reacted"));
    }

    // The swipe-back rule: distance during the drag, speed at the release, either direction.
    void swipeBack_data()
    {
        // Columns: the widget dragged on, the per-step offsets, the time per step, the pause
        // before release, whether the page pops during the drag, and whether it is gone after
        // release.
        QTest::addColumn<QString>("on");
        QTest::addColumn<QList<int>>("steps");
        QTest::addColumn<qint64>("stepMs");
        QTest::addColumn<qint64>("releaseAfterMs");
        QTest::addColumn<bool>("duringDrag");
        QTest::addColumn<bool>("popped");
        const QString hero = QStringLiteral("discoverHero");
        const QString chipBar = QStringLiteral("the need chips' scroll bar");
        // Four 10 px steps of 250 ms each: 40 px over one second, too short and too slow.
        QTest::newRow("40 px, let go slowly")
            << hero << QList<int>{10, 10, 10, 10} << qint64(250) << qint64(0) << false << false;
        // Three 20 px steps reach 60 px, which pops before the button is released.
        QTest::newRow("60 px pops during the drag")
            << hero << QList<int>{20, 20, 20} << qint64(200) << qint64(0) << true << true;
        QTest::newRow("60 px the other way")
            << hero << QList<int>{-20, -20, -20} << qint64(200) << qint64(0) << true << true;
        // Two 10 px steps of 20 ms each: 20 px in 40 ms, a flick that pops only at release.
        QTest::newRow("20 px quick flick") << hero << QList<int>{10, 10} << qint64(20) << qint64(0) << false << true;
        // 56 px does not pop, while 60 px does, so the distance rule lies between them.
        QTest::newRow("56 px exactly stays")
            << hero << QList<int>{28, 28} << qint64(400) << qint64(0) << false << false;
        // 5 px in 10 ms is quick, but after a 2 s pause the speed measured at release is low, so
        // nothing pops.
        QTest::newRow("a quick 5 px, a pause, then the release")
            << hero << QList<int>{5} << qint64(10) << qint64(2'000) << false << false;
        // Drags that start on the chip row's scroll bar never pop, by distance or by flick.
        QTest::newRow("60 px along the chip row's scroll bar")
            << chipBar << QList<int>{20, 20, 20} << qint64(200) << qint64(0) << false << false;
        QTest::newRow("a flick along the chip row's scroll bar")
            << chipBar << QList<int>{10, 10} << qint64(20) << qint64(0) << false << false;
    }

    void swipeBack()
    {
        QFETCH(QString, on);
        QFETCH(QList<int>, steps);
        QFETCH(qint64, stepMs);
        QFETCH(qint64, releaseAfterMs);
        QFETCH(bool, duringDrag);
        QFETCH(bool, popped);
        backend().on("GET", kHome, LoopbackBackend::Reply::json(200, home(somePicks())));
        auto* screen = open();
        QVERIFY(screen);
        // A popped screen may be deleted. The guard then turns null, so the final check does not
        // compare with a freed pointer.
        QPointer<DiscoverScreen> guard(screen);
        // The hero is found by object name. The other rows use the horizontal scroll bar of the
        // "needChips" scroll area.
        QWidget* target = on == QLatin1String("discoverHero")
            ? screen->findChild<QWidget*>(on)
            : screen->findChild<QScrollArea*>(QStringLiteral("needChips"))->horizontalScrollBar();
        QVERIFY(target && target->isVisible());
        QList<QPair<int, qint64>> moves;
        for (int dx : steps) moves.append({dx, stepMs});
        drag(target, moves);
        // Checked before release, to tell a pop during the drag from one at release.
        QCOMPARE(m_ui->navigator()->currentPage() != screen, duringDrag);
        clock().advance(releaseAfterMs);
        QTest::mouseRelease(target, Qt::LeftButton, {},
            target->rect().center() + QPoint(std::accumulate(steps.begin(), steps.end(), 0), 0));
        UiHarness::settle();
        // Popped means the screen is gone or no longer the current page.
        QCOMPARE(!guard || m_ui->navigator()->currentPage() != guard, popped);
    }

    // Resumed: the post-frame event, then the refresh 900 ms after the next frame.
    void resumeRefreshes()
    {
        backend().on("GET", kHome, LoopbackBackend::Reply::json(200, home(somePicks())));
        auto* screen = open();
        QVERIFY(screen);
        Q_UNUSED(screen);
        QStringList log;
        // Collects log lines so the test can look for the post-frame event line.
        AppLog::setSink([&log](AppLog::Channel, const QString& line) { log << line; });
        // With no saved copy, the refresh after resuming has to ask the backend, which makes it
        // countable.
        store()->remove(Prefs::discoverHomeCacheJson); // so the refresh asks the backend
        const int before = backend().count("GET", kHome);
        // A pause followed by a resume is the transition the screen reacts to; the frame after it
        // emits the post-frame event.
        AppLifecycle::state().setValue(AppLifecycleState::Paused);
        AppLifecycle::state().setValue(AppLifecycleState::Resumed);
        m_ui->frame();
        QVERIFY(log.filter(QStringLiteral("Event label=launcher.discover.resume.post_frame elapsedMs=")).size() == 1);
        // One millisecond short of the delay, no request has been sent; the next millisecond
        // triggers exactly one.
        clock().advance(DiscoverScreen::kResumeRefreshDelayMs - 1);
        UiHarness::settle();
        QCOMPARE(backend().count("GET", kHome), before);
        clock().advance(1);
        QVERIFY(waitFor([&]() { return backend().count("GET", kHome) == before + 1; }));
        // The sink captures a local list by reference, so it is removed before that list goes out
        // of scope.
        AppLog::setSink({});
    }

    // Shown and untouched, the loaded page repaints nothing and runs no timer of its own.
    void settledPageStaysStill()
    {
        backend().on("GET", kHome, LoopbackBackend::Reply::json(200, home(somePicks(), someNews())));
        auto* screen = open();
        QVERIFY(screen);
        // A second of clock time and a settle let the first load's one-off work finish before
        // paints are counted.
        clock().advance(1'000);
        UiHarness::settle();
        PaintCounter counter(screen);
        // Two seconds of clock and event loop in 100 ms steps, so any timer of the screen's would
        // have had time to fire and paint.
        for (int i = 0; i < 20; ++i) {
            clock().advance(100);
            QTest::qWait(100);
        }
        QVERIFY2(counter.painted.isEmpty(), qPrintable(counter.painted.join(QLatin1Char('\n'))));
        QVERIFY(counter.seesRepaintOf(screen));
    }
};

QTEST_MAIN(TestDiscoverScreen)
#include "tst_discover_screen.moc"
