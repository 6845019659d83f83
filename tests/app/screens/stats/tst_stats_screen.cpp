/*
 * Drives the statistics screen through its views, ranges, scopes, refresh timers, cards,
 * linked-device sheet, coach marks and sharing. `init` builds fresh preferences, a loopback
 * backend, a scripted usage channel and scripted Windows I/O, then a UI harness. `cleanup` closes
 * the UI first, then lets held replies and the sync cycle finish before the services go. Most
 * tests swap in `scriptedBuild`, which reads its bundle, gate and failure flag from the running
 * test through a static pointer; the gate holds a build so the skeleton can be observed. The test
 * clock (10:00 on the fixed Wednesday) drives the screen's timers, while `waitFor` spins the real
 * event loop for backend replies and worker threads.
 */
#include "config/app_config.h"
#include "core/app_lifecycle.h"
#include "core/app_preferences.h"
#include "core/async.h"
#include "core/haptics.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "screens/stats/share_card_service.h"
#include "screens/stats/stats_screen.h"
#include "screens/stats/stats_view_data.h"
#include "screens/stats/stats_widgets.h"
#include "services/backend/api_http.h"
#include "services/backend/ostrel_api_internal.h"
#include "services/features/stats_bundle.h"
#include "services/ostrel_api.h"
#include "services/platform/usage_tracker.h"
#include "services/stores/local_session_db.h"
#include "support/async_test.h"
#include "support/loopback_backend.h"
#include "support/scripted_usage_channel.h"
#include "support/scripted_windows_io.h"
#include "support/temp_preferences.h"
#include "support/test_clock.h"
#include "support/ui_harness.h"
#include "support/ui_paint_counter.h"
#include "theme/app_theme_controller.h"
#include "widgets/kit_blocks.h"
#include "widgets/kit_controls.h"
#include "widgets/list_row.h"
#include "widgets/modal_sheet.h"
#include "widgets/page_scaffold.h"
#include "widgets/visual_effects.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>
#include <ctime>
#include <memory>

using namespace ostrel;

namespace {

constexpr qint64 kMinute = 60'000;
const QDate kToday(2026, 3, 4); // a Wednesday
// Paths that backend handlers are registered for and that request counts are filtered by.
const QString kWeekly = QStringLiteral("/stats/weekly");
const QString kDaily = QStringLiteral("/stats/daily");
const QString kDevices = QStringLiteral("/auth/user/devices");
const QString kPairing = QStringLiteral("/auth/user/device-pairing-request");
const QString kPairingStatus = QStringLiteral("/auth/user/device-pairing-request/status");
const QString kRedeem = QStringLiteral("/auth/user/device-link/redeem");
const QString kEvents = QStringLiteral("/metrics/product_events");

// Turns a local wall-clock time into epoch milliseconds; it depends on the TZ pinned in
// initTestCase. For example, at(kToday, 10) is where every test's clock starts.
qint64 at(const QDate& day, int h, int mi = 0, int s = 0)
{
    return QDateTime(day, QTime(h, mi, s), Qt::LocalTime).toMSecsSinceEpoch();
}

// Every app gets a mouse_move_count of 5, but keys and clicks default to 0. That is why Mail,
// Music and Notes have movement only and no input row in keyboardAndNotificationCards.
QJsonObject app(
    const QString& id, const QString& name, qint64 minutes, qint64 keys = 0, qint64 clicks = 0, qint64 distance = 0)
{
    return {{"id", id}, {"name", name}, {"minutes", minutes}, {"keyboard_press_count", keys},
        {"mouse_click_count", clicks}, {"mouse_move_count", 5}, {"mouse_distance_px", distance}};
}

// A bundle for this device on Wednesday 4 March 2026 with a week of data, six applications (so "Other
// apps" holds two), input counters and notifications.
StatsBundle sampleBundle()
{
    // The six apps add up to 120 + 90 + 40 + 25 + 15 + 10 = 300 minutes, matching
    // device_daily_minutes and the pie centre's "5h" in lifeCard.
    QJsonArray dayApps{app("win.process.code", "Code", 120, 5400, 800, 3'000'000),
        app("win.process.web", "Browser", 90, 1200, 600, 900'000), app("win.process.chat", "Chat", 40, 800, 20, 0),
        app("win.process.mail", "Mail", 25), app("win.process.music", "Music", 15),
        app("win.process.notes", "Notes", 10)};
    QJsonArray days;
    // Monday to Sunday from the week start. The first three days (through kToday) carry 200, 240
    // and 280 minutes; the days still ahead carry 0.
    for (int i = 0; i < 7; ++i) {
        const QDate d = QDate(2026, 3, 2).addDays(i);
        days.append(QJsonObject{{"date", d.toString("yyyy-MM-dd")}, {"total_minutes", i <= 2 ? 200 + 40 * i : 0}});
    }
    // A non-zero actual_minutes gives the bundle weekly data, unlike the zeroed stats in
    // weeklyTapWithoutData.
    QJsonObject weekly{{"actual_minutes", 600}, {"previous_actual_minutes", 300}, {"daily_average_minutes", 200},
        {"goal_minutes", 180}, {"top_apps", QJsonArray{app("win.process.code", "Code", 300)}},
        {"days", QJsonArray{QJsonObject{{"date", "2026-03-02"}, {"actual_minutes", 150}}}},
        {"reflection_title", "Your week"}, {"reflection_line", "Steady progress."}, {"motivation_line", ""},
        {"motivation_line_key", "stats_insight_no_sessions"}};
    // Baseline 9000 and current 6000 over 30 days are 300 and 200 a day, which makes the share
    // card type "reclaimed" in saveOutcomes. The _cache_* keys tie the bundle to a day, a week and
    // the "device" scope.
    return StatsBundle{{"stats", weekly},
        {"daily_stats",
            QJsonObject{{"date", "2026-03-04"}, {"total_minutes", 45},
                {"top_apps", QJsonArray{app("win.process.code", "Code", 45)}}}},
        {"baseline", QJsonObject{{"days", 30}, {"total_minutes", 9000}}},
        {"current_usage", QJsonObject{{"days", 30}, {"total_minutes", 6000}}}, {"device_daily_minutes", 300},
        {"device_weekly_minutes", 780},
        {"device_daily_input",
            QJsonObject{{"keyboard_press_count", 7400}, {"mouse_click_count", 1420}, {"mouse_move_count", 23000},
                {"mouse_distance_px", 3'900'000}}},
        {"device_weekly_input",
            QJsonObject{{"keyboard_press_count", 31000}, {"mouse_click_count", 5100}, {"mouse_move_count", 90000},
                {"mouse_distance_px", 12'000'000}}},
        {"device_daily_top_apps", dayApps}, {"device_weekly_top_apps", dayApps}, {"device_weekly_days", days},
        {"sleep_daily_minutes", 480}, {"last_synced_ms", at(kToday, 9, 55)}, {"notifications_daily", 12},
        {"notifications_weekly", 40},
        {"notifications_daily_apps",
            QJsonArray{QJsonObject{{"package", "chat"}, {"name", "Chat"}, {"count", 9}},
                QJsonObject{{"package", "mail"}, {"name", "Mail"}, {"count", 3}}}},
        {"notifications_weekly_apps", QJsonArray()}, {"assistive_today_focus_minutes", 45}, {"daily_goal_minutes", 180},
        {"control_streak_days", 9}, {"first_launch_at_ms", at(QDate(2026, 2, 1), 9)}, {"_cache_day_key", "2026-03-04"},
        {"_cache_week_key", "2026-03-02"}, {"_cache_scope_key", "device"}};
}

// ModalOverlay::openIn lists the open overlays in order, so the last one is the topmost; the
// result is null when none is open.
ModalOverlay* topOverlay(QWidget* window)
{
    const auto open = ModalOverlay::openIn(window);
    return open.isEmpty() ? nullptr : open.last();
}

// The widget of that name on screen (a rebuilt view leaves its old widgets hidden until deleted).
template <typename T>
T* findVisible(QWidget* root, const QString& name)
{
    // Accepts a null root because callers pass the result of an earlier lookup straight in.
    if (!root) return nullptr;
    // findChildren searches the whole subtree, so a name only has to be unique among visible
    // widgets.
    for (T* w : root->findChildren<T*>(name))
        if (w->isVisibleTo(root)) return w;
    return nullptr;
}

// A body that is not a JSON object yields an empty object, and lookups on it return undefined.
QJsonObject bodyOf(const LoopbackBackend::Request& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// Collects the texts of visible labels only, so hidden leftovers of a rebuilt view do not satisfy
// a contains check.
QStringList texts(QWidget* root)
{
    QStringList out;
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root)) out << label->text();
    return out;
}

} // namespace

class TestStatsScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<TestClock> m_clock;
    // Each test gets its own preference folder, created in init and dropped at the end of cleanup.
    std::unique_ptr<TempPreferences> m_prefs;
    std::unique_ptr<LoopbackBackend> m_backend;
    std::unique_ptr<ScriptedUsageChannel> m_channel;
    std::unique_ptr<ScriptedWindowsIo> m_io;
    std::unique_ptr<UiHarness> m_ui;
    // One temporary folder for the whole test case, used as USERPROFILE, so saved cards land in
    // its Pictures/Ostrel folder.
    QTemporaryDir m_profile;
    // The bundle the scripted build hands out (none: the real build runs against the loopback backend).
    std::optional<StatsBundle> m_bundle;
    // While set, every scripted build waits on it until the test completes it; cleanup completes
    // it so no build stays suspended past the test.
    std::optional<Async::Completer<bool>> m_buildGate;
    bool m_buildFails = false;
    // Counts builds that have started, including ones still held at the gate.
    int m_builds = 0;
    // Counts haptic pulses through the sink installed in init.
    int m_haptics = 0;

    PreferenceStore* store() { return m_prefs->store(); }

    // The builder hook takes a plain function with no captures, so the running test is reached
    // through this static pointer, which scriptBuilds sets.
    static TestStatsScreen*& current()
    {
        static TestStatsScreen* test = nullptr;
        return test;
    }

    static QCoro::Task<StatsBundle> scriptedBuild(OstrelApi, std::optional<QString> deviceId, StatsDeviceScope scope)
    {
        TestStatsScreen* test = current();
        // Counted before the gate, so a test sees the build as started while it is still held.
        ++test->m_builds;
        if (test->m_buildGate) {
            // Awaits a copy of the gate taken when the build starts.
            const Async::Completer<bool> gate = *test->m_buildGate;
            co_await gate.future();
        }
        // A failing build throws, which the screen shows as its error view.
        if (test->m_buildFails) throw AppError(QStringLiteral("build failed"));
        // With no bundle scripted, the empty bundle stays unstamped, which gives the screen's
        // "empty" view.
        StatsBundle b = test->m_bundle.value_or(StatsBundle());
        // Stamps the scope key for the scope and device actually asked for, so the result reads as
        // belonging to that scope.
        if (!b.isEmpty()) b.insert("_cache_scope_key", StatsBundleService::statsDeviceScopeCacheKey(scope, deviceId));
        co_return b;
    }

    // Must run before the screen opens, since the builder is looked up when a build starts.
    void scriptBuilds()
    {
        current() = this;
        StatsBundleService::setBuilderForTests(&TestStatsScreen::scriptedBuild);
    }

    StatsScreen* open(bool waitForContent = true)
    {
        // Pushes the screen and draws one frame.
        auto* screen = m_ui->push(new StatsScreen());
        m_ui->frame();
        // Tests that want to see the skeleton, error or empty view pass false and wait for that
        // view themselves.
        if (waitForContent) waitFor([screen]() { return screen->viewKind() == QLatin1String("content"); });
        return screen;
    }

    // Moves the test clock, then settles the event loop so timers that came due run before the
    // next check.
    void advance(qint64 ms)
    {
        m_clock->advance(ms);
        UiHarness::settle();
    }

    template <typename T>
    T* find(QWidget* root, const QString& name)
    {
        return findVisible<T>(root, name);
    }

    // Waits for work that ends on the event loop (replies of the loopback backend, worker threads).
    static bool waitFor(const std::function<bool()>& done, int timeoutMs = 10'000)
    {
        return QTest::qWaitFor(done, timeoutMs);
    }

    // These handlers answer every later request to the two paths, unlike a one-off enqueued reply.
    void answerBackend(const QJsonObject& weekly, const QJsonObject& daily)
    {
        m_backend->on("GET", kWeekly, LoopbackBackend::Reply::json(200, QJsonDocument(weekly).toJson()));
        m_backend->on("GET", kDaily, LoopbackBackend::Reply::json(200, QJsonDocument(daily).toJson()));
    }

    // Wraps the list under "devices", the shape the screen reads.
    void devices(const QJsonArray& list)
    {
        m_backend->on(
            "GET", kDevices, LoopbackBackend::Reply::json(200, QJsonDocument(QJsonObject{{"devices", list}}).toJson()));
    }

    void shots(const QString& base) { m_ui->shot(UiHarness::shotName(base, true, m_ui->window()->size())); }

private slots:
    void initTestCase()
    {
        // Fixes local time for at() and for the day and week windows the screen computes.
        qputenv("TZ", "Europe/Berlin");
        tzset();
        // Created once for the test case; init moves it back to the start time before each test.
        m_clock = std::make_unique<TestClock>(at(kToday, 10));
    }
    void cleanupTestCase() { m_clock.reset(); }

    void init()
    {
        m_clock->setNow(at(kToday, 10));
        m_clock->advance(60'000); // past the snack de-duplication of the previous test
        // Returns to 10:00 so every test starts at the same wall time, after the clock has passed
        // the de-duplication window.
        m_clock->setNow(at(kToday, 10));
        m_prefs = std::make_unique<TempPreferences>();
        // Each of these singletons keeps state between tests, so all are reset before the new
        // backend exists.
        OstrelApi::resetForTests();
        StatsBundleService::resetForTests();
        UsageTracker::resetForTests();
        LocalSessionDb::resetForTests();
        ShareCardService::resetRotationForTests();
        m_backend = std::make_unique<LoopbackBackend>();
        // Points the API at this test's loopback backend.
        AppConfig::setApiBaseUrlsForTests(QStringList{m_backend->baseUrl()});
        m_channel = std::make_unique<ScriptedUsageChannel>();
        m_io = std::make_unique<ScriptedWindowsIo>();
        // Saved images are expected under this profile folder, as shareSheetAndPreview and
        // saveOutcomes check.
        m_io->setEnvironment("USERPROFILE", m_profile.path());
        m_bundle.reset();
        m_buildGate.reset();
        m_buildFails = false;
        m_builds = 0;
        m_haptics = 0;
        // Pulses are counted instead of played, so scope changes can be checked for exactly one
        // haptic.
        Haptics::setPulseSink([this](Haptics::Impact) { ++m_haptics; });
        AppLifecycle::state().setValue(AppLifecycleState::Resumed);
        AppI18n::languageCode().setValue("en");
        // Restores default actions; saveOutcomes replaces saveImageToGallery.
        StatsScreenActions::current() = StatsScreenActions::defaults();
        // A 1000 × 900 window, whose height sets the share preview size (0.92 × 900).
        m_ui = std::make_unique<UiHarness>(QSize(1000, 900));
        m_ui->applyTheme(QStringLiteral("space_trial"), true);
    }

    void cleanup()
    {
        // Closing the UI first keeps the screen from starting new work. The held build and held
        // replies are then released so nothing is left waiting on this test's objects.
        m_ui.reset();
        if (m_buildGate) m_buildGate->complete(true);
        UiHarness::settle();
        m_backend->release();
        const bool idle = QTest::qWaitFor([]() { return !OstrelApiInternal::isSyncCycleRunning(); });
        // The test fails if the background sync cycle is still running when time runs out.
        QVERIFY2(idle, "the sync cycle ended");
        // Drops pooled connections before this test's backend is destroyed.
        ApiHttp::manager().clearConnectionCache();
        StatsBundleService::resetForTests();
        StatsScreenActions::current() = StatsScreenActions::defaults();
        Haptics::setPulseSink({});
        // nullopt restores the configured base URLs.
        AppConfig::setApiBaseUrlsForTests(std::nullopt);
        m_io.reset();
        m_channel.reset();
        // The backend goes only after the services that call it have been stopped and reset.
        m_backend.reset();
        OstrelApi::resetForTests();
        UsageTracker::resetForTests();
        LocalSessionDb::resetForTests();
        m_prefs.reset();
    }

    // ---- Frame ----------------------------------------------------------------------------------------

    // The real build against the backend: the skeleton first, the daily and weekly requests with local
    // windows, then the content; light and dark renderings of both.
    void opensWithSkeletonThenContent()
    {
        // Marking both coach marks as seen keeps them out of the screenshots.
        store()->set(Prefs::lifeVsDeviceTutorialSeen, true);
        store()->set(Prefs::lifeVsDeviceConnectTutorialSeen, true);
        // One local foreground session from 8:00 to 9:30 (5400 s) is what the device figure later
        // shows as 1h 30m, even though the backend reports 0.
        QJsonArray usage{QJsonObject{{"package_name", "win.process.code"}, {"app_name", "Code"},
            {"started_at_ms", at(kToday, 8)}, {"ended_at_ms", at(kToday, 9, 30)}, {"duration_seconds", 5400},
            {"keyboard_press_count", 900}, {"mouse_click_count", 80}, {"mouse_move_count", 400},
            {"mouse_distance_px", 250000}, {"source", "windows_foreground_input"}}};
        store()->set(Prefs::windowsUsageSessionsJson, JsonRead::compact(usage));
        // The first weekly request is held until release, keeping the skeleton on screen; the
        // standing answers set next serve the rest.
        m_backend->enqueue("GET", kWeekly, LoopbackBackend::Reply::held(200, R"({"actual_minutes":0})"));
        answerBackend(QJsonObject{{"actual_minutes", 0}}, QJsonObject{{"total_minutes", 0}});
        devices({});
        auto* screen = open(false);
        QCOMPARE(screen->viewKind(), QStringLiteral("skeleton"));
        QVERIFY(texts(screen).contains(QStringLiteral("Loading...")));
        for (bool dark : {true, false}) {
            m_ui->applyTheme(dark ? QStringLiteral("space_trial") : QStringLiteral("sunny_day"), dark);
            m_ui->shot(UiHarness::shotName(QStringLiteral("stats_skeleton"), dark, m_ui->window()->size()));
        }
        m_backend->release();
        QVERIFY(waitFor([screen]() { return screen->viewKind() == QLatin1String("content"); }));
        // Exactly one request each shows the load did not repeat while the weekly reply was held.
        const auto weekly = m_backend->requests("GET", kWeekly);
        const auto daily = m_backend->requests("GET", kDaily);
        QCOMPARE(weekly.size(), 1);
        QCOMPARE(daily.size(), 1);
        // Takes the query part after '?' of the raw request target.
        const QUrlQuery week(weekly.first().target.section('?', 1));
        // kToday is a Wednesday, so the week window starts at local midnight on the Monday two
        // days earlier.
        QCOMPARE(week.queryItemValue("week_start_ms").toLongLong(), at(QDate(2026, 3, 2), 0));
        QCOMPARE(week.queryItemValue("scope"), QStringLiteral("device"));
        const QUrlQuery day(daily.first().target.section('?', 1));
        // The daily window runs from local midnight of kToday to local midnight of the next day.
        QCOMPARE(day.queryItemValue("day_start_ms").toLongLong(), at(kToday, 0));
        QCOMPARE(day.queryItemValue("day_end_ms").toLongLong(), at(kToday.addDays(1), 0));
        QCOMPARE(find<MetricTile>(screen, "figureDevice")->valueText(), QStringLiteral("1h 30m"));
        for (bool dark : {true, false}) {
            m_ui->applyTheme(dark ? QStringLiteral("space_trial") : QStringLiteral("sunny_day"), dark);
            m_ui->shot(UiHarness::shotName(QStringLiteral("stats_daily_device"), dark, m_ui->window()->size()));
        }
    }

    // A bundle cached before the screen opens is on screen at once; a cached bundle of another scope is not.
    void cachedBundleShowsAtOnce_data()
    {
        QTest::addColumn<QString>("cachedScope");
        QTest::addColumn<QString>("firstView");
        QTest::newRow("same scope") << "device"
                                    << "content";
        QTest::newRow("other scope") << "all_devices"
                                     << "skeleton";
    }
    void cachedBundleShowsAtOnce()
    {
        QFETCH(QString, cachedScope);
        QFETCH(QString, firstView);
        scriptBuilds();
        // Holding the build means the first view can only come from the cache.
        m_buildGate.emplace();
        StatsBundle cached = sampleBundle();
        // The cached bundle's scope key alone decides whether it matches the screen's default
        // "device" scope.
        cached.insert("_cache_scope_key", cachedScope);
        StatsBundleService::replaceCache(cached);
        m_bundle = sampleBundle();
        // Constructed but not yet pushed, so the view is checked before any event has run.
        auto* screen = new StatsScreen();
        // Before any event runs: the first frame needs no build work.
        QCOMPARE(screen->viewKind(), firstView);
        // latestBundle is filled from the cache only when the scopes match.
        QCOMPARE(screen->state().latestBundle.has_value(), firstView == QLatin1String("content"));
        m_ui->push(screen);
        m_buildGate->complete(true);
        QVERIFY(waitFor([screen]() { return screen->state().statsFuture.hasValue(); }));
        QCOMPARE(screen->viewKind(), QStringLiteral("content"));
        // After the build, the bundle on screen is the one scriptedBuild stamped with the "device"
        // scope.
        QCOMPARE(screen->state().latestBundle->value("_cache_scope_key").toString(), QStringLiteral("device"));
    }

    void failedOrEmptyBuilds_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("text");
        QTest::newRow("failed") << true << "error"
                                << "Could not load stats right now. Please try again.";
        QTest::newRow("nothing") << false << "empty"
                                 << "No stats available yet.";
    }
    void failedOrEmptyBuilds()
    {
        QFETCH(bool, fails);
        QFETCH(QString, view);
        QFETCH(QString, text);
        scriptBuilds();
        // A failing build throws and gives the error view. Otherwise m_bundle is unset, the build
        // returns an empty bundle, and the empty view follows.
        m_buildFails = fails;
        auto* screen = open(false);
        QVERIFY(waitFor([screen, view]() { return screen->viewKind() == view; }));
        // Both views show their message in the same label.
        QCOMPARE(find<QLabel>(screen, "statsMessage")->text(), text);
        for (bool dark : {true, false}) {
            m_ui->applyTheme(dark ? QStringLiteral("space_trial") : QStringLiteral("sunny_day"), dark);
            m_ui->shot(
                UiHarness::shotName(fails ? QStringLiteral("stats_load_error") : QStringLiteral("stats_no_stats"), dark,
                    m_ui->window()->size()));
        }
    }

    // Weekly without weekly data: the snack, and Daily stays (or becomes) the range.
    void weeklyTapWithoutData()
    {
        scriptBuilds();
        StatsBundle b = sampleBundle();
        // Zero actual and previous minutes with no top apps count as having no weekly data.
        b.insert(
            "stats", QJsonObject{{"actual_minutes", 0}, {"previous_actual_minutes", 0}, {"top_apps", QJsonArray()}});
        m_bundle = b;
        auto* screen = open();
        uiClick(find<QWidget>(screen, "rangeWeekly"));
        QCOMPARE(screen->state().range, StatsRange::Daily);
        QCOMPARE(m_ui->snackTexts().value(0),
            QStringLiteral("Start your first focus session to unlock week-over-week stats."));
        // The button only looks disabled; it still took the click that raised the snack.
        QVERIFY(find<QWidget>(screen, "rangeWeekly")->property("looksDisabled").toBool());
    }

    void weeklyRangeShowsTheWeek()
    {
        scriptBuilds();
        m_bundle = sampleBundle();
        auto* screen = open();
        uiClick(find<QWidget>(screen, "rangeWeekly"));
        QCOMPARE(screen->state().range, StatsRange::Weekly);
        QVERIFY(find<QWidget>(screen, "weekCard"));
        // Weekly life card: 7 nights of 8 hours and the week's 780 device minutes.
        QCOMPARE(find<MetricTile>(screen, "figureSleep")->valueText(), QStringLiteral("56h"));
        QCOMPARE(find<MetricTile>(screen, "figureDevice")->valueText(), QStringLiteral("5h"));
        QCOMPARE(
            find<StatsMetricCard>(screen, "notificationsCard")->label(), QStringLiteral("Notifications this week"));
        // Thursday to Sunday lie ahead: drawn faint and not tappable.
        QVERIFY(!find<DayChipButton>(screen, "dayChip3")->isEnabled());
        // Monday, index 0, is in the past and so accepts taps.
        uiClick(find<DayChipButton>(screen, "dayChip0"));
        QCOMPARE(screen->state().selectedDayIndex, 0);
        for (bool dark : {true, false}) {
            m_ui->applyTheme(dark ? QStringLiteral("space_trial") : QStringLiteral("sunny_day"), dark);
            m_ui->shot(UiHarness::shotName(QStringLiteral("stats_weekly"), dark, m_ui->window()->size()));
        }
    }

    // ---- Scope ----------------------------------------------------------------------------------------

    // devices: "" none, "phone" an Android phone, "pc" another Windows computer. From the scope given,
    // one tap on the scope button leads to the scope expected ("sheet": the linked-devices sheet).
    void scopeCycle_data()
    {
        QTest::addColumn<QString>("other");
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("after");
        QTest::newRow("no other device") << "" << int(StatsDeviceScope::ThisDevice) << "Link phone"
                                         << "desktop_windows"
                                         << "sheet";
        QTest::newRow("this device, phone") << "phone" << int(StatsDeviceScope::ThisDevice) << "Phone"
                                            << "desktop_windows"
                                            << "selected:dev-2";
        QTest::newRow("this device, laptop") << "pc" << int(StatsDeviceScope::ThisDevice) << "Laptop"
                                             << "desktop_windows"
                                             << "selected:dev-2";
        QTest::newRow("selected, phone") << "phone" << int(StatsDeviceScope::SelectedDevice) << "All devices"
                                         << "smartphone"
                                         << "all";
        QTest::newRow("all devices") << "phone" << int(StatsDeviceScope::AllDevices) << "This device"
                                     << "devices"
                                     << "this";
    }
    void scopeCycle()
    {
        QFETCH(QString, other);
        QFETCH(int, from);
        QFETCH(QString, tooltip);
        QFETCH(QString, icon);
        QFETCH(QString, after);
        scriptBuilds();
        m_bundle = sampleBundle();
        store()->set(Prefs::lifeVsDeviceTutorialSeen, true);
        store()->set(Prefs::lifeVsDeviceConnectTutorialSeen, true);
        // Only this device, marked current_device, is listed unless a row adds another.
        QJsonArray list{QJsonObject{{"device_id", "dev-1"}, {"platform", "windows"}, {"current_device", true}}};
        if (!other.isEmpty())
            list.append(QJsonObject{{"device_id", " dev-2 "}, {"platform", other == "pc" ? "windows" : "android"}});
        devices(list);
        auto* screen = open();
        advance(1100); // the linked-devices job
        QVERIFY(waitFor([screen]() { return !screen->state().linkedDevicesFuture.isPending(); }));
        UiHarness::settle();
        // Moves to the row's starting scope before the button is checked.
        if (StatsDeviceScope(from) == StatsDeviceScope::SelectedDevice) screen->loadStatsForLinkedDevice("dev-2");
        if (StatsDeviceScope(from) == StatsDeviceScope::AllDevices)
            screen->setDeviceScope(StatsDeviceScope::AllDevices);
        QVERIFY(waitFor([screen]() { return screen->viewKind() == QLatin1String("content"); }));
        advance(1000);
        const int buildsBefore = m_builds;
        const int hapticsBefore = m_haptics;
        QCOMPARE(screen->scopeButton()->toolTip(), tooltip);
        QCOMPARE(screen->scopeButton()->property("iconName").toString(), icon);
        // The next build is held, so the skeleton is on screen right after the tap.
        m_buildGate.emplace();
        uiClick(screen->scopeButton());
        UiHarness::settle();
        // With no other device, the tap opens the linking sheet instead of a build. The scope
        // button stays disabled while the sheet is open.
        if (after == QLatin1String("sheet")) {
            QVERIFY(topOverlay(m_ui->window()));
            QVERIFY(topOverlay(m_ui->window())->findChild<QWidget*>("deviceLinkSheet"));
            QCOMPARE(m_builds, buildsBefore);
            QVERIFY(screen->state().deviceSheetOpen);
            QVERIFY(!screen->scopeButton()->isEnabled());
            return;
        }
        // A real scope change gives exactly one haptic and one build.
        QCOMPARE(m_haptics, hapticsBefore + 1);
        QCOMPARE(m_builds, buildsBefore + 1);
        QCOMPARE(screen->viewKind(), QStringLiteral("skeleton"));
        m_buildGate->complete(true);
        QVERIFY(waitFor([screen]() { return screen->viewKind() == QLatin1String("content"); }));
        const QString key = StatsBundleService::statsDeviceScopeCacheKey(
            screen->state().deviceScope, screen->state().selectedDeviceId);
        // Maps the row's expected outcome onto the cache key of the scope now in force.
        QCOMPARE(after == QLatin1String("selected:dev-2") ? QStringLiteral("device:dev-2")
                : after == QLatin1String("all")           ? QStringLiteral("all_devices")
                                                          : QStringLiteral("device"),
            key);
        // Choosing the scope in force again does nothing: no haptic, no build.
        advance(1000);
        const int builds = m_builds;
        const int haptics = m_haptics;
        // Re-applying the current scope must be a no-op.
        screen->setDeviceScope(screen->state().deviceScope);
        QCOMPARE(m_builds, builds);
        QCOMPARE(m_haptics, haptics);
    }

    // ---- Refresh paths --------------------------------------------------------------------------------

    // Ticks every 20 s rebuild locally; skipped during a manual refresh; stopped while inactive;
    // restarted 2 s after resuming, with a silent full build 3 s after it.
    void liveRefresh()
    {
        scriptBuilds();
        m_bundle = sampleBundle();
        store()->set(Prefs::lifeVsDeviceTutorialSeen, true);
        auto* screen = open();
        // Live refresh is not armed at once; it is armed within the next 4 s.
        QVERIFY(!screen->liveRefreshArmed());
        advance(4000);
        QVERIFY(screen->liveRefreshArmed());
        const int builds = m_builds;
        const auto statsRequests = [this]() {
            int n = 0;
            // Counts only requests under /stats/, so a tick can be shown not to call the backend.
            for (const auto& r : m_backend->requests()) n += r.path.startsWith("/stats/") ? 1 : 0;
            return n;
        };
        const int requests = statsRequests();
        int syncingSeen = 0;
        // The indicator coming and going moves nothing beside it in the app bar.
        QWidget* share = screen->findChild<QWidget*>(QStringLiteral("statsShare"));
        const QPoint shareAt = share->mapTo(screen, QPoint(0, 0));
        QList<QPoint> shareSeen;
        // On every render, records whether the syncing indicator is up and where the share button
        // sits.
        connect(screen, &StatsScreen::rendered, screen, [&]() {
            syncingSeen += screen->state().syncing ? 1 : 0;
            UiHarness::settle();
            shareSeen << share->mapTo(screen, QPoint(0, 0));
        });
        // One 20 s tick, whose local rebuild shows the syncing indicator.
        advance(20'000);
        QVERIFY(waitFor([screen]() { return !screen->state().liveRefreshInFlight; }));
        advance(200);
        QVERIFY(syncingSeen > 0);
        for (const QPoint& at : shareSeen) QCOMPARE(at, shareAt);
        QCOMPARE(share->mapTo(screen, QPoint(0, 0)), shareAt);
        QVERIFY(!screen->state().syncing);
        QCOMPARE(m_builds, builds); // local rebuild only, no statistics request
        QCOMPARE(statsRequests(), requests);

        // During a manual refresh a tick does nothing (the refresh waits on the application state here).
        m_backend->on("GET", "/apps/state", LoopbackBackend::Reply::held(404, "{}"));
        Async::runDetached(screen->refreshNow());
        QVERIFY(screen->state().refreshing);
        // Waits until the held request has arrived, so the refresh is sure to be in progress.
        QVERIFY(waitFor([this]() { return m_backend->heldCount() > 0; }));
        syncingSeen = 0;
        // A tick that comes due during the refresh must start nothing.
        advance(20'000);
        QVERIFY(!screen->state().liveRefreshInFlight);
        QCOMPARE(syncingSeen, 0);
        m_backend->release();
        QVERIFY(waitFor([screen]() { return !screen->state().refreshing; }));

        // Leaving the resumed state disarms live refresh at once.
        AppLifecycle::state().setValue(AppLifecycleState::Inactive);
        QVERIFY(!screen->liveRefreshArmed());
        AppLifecycle::state().setValue(AppLifecycleState::Resumed);
        m_ui->frame();
        // Traced from resume: not armed at 1999 ms, armed at 2000 ms, no build by 2999 ms, and the
        // silent build at 3000 ms.
        advance(1999);
        QVERIFY(!screen->liveRefreshArmed());
        const int beforeSilent = m_builds;
        advance(1);
        QVERIFY(screen->liveRefreshArmed());
        advance(999);
        QCOMPARE(m_builds, beforeSilent);
        advance(1);
        QCOMPARE(m_builds, beforeSilent + 1);
    }

    // A manual refresh drops the cache: the skeleton shows until the fresh build is done.
    void manualRefreshRebuilds()
    {
        scriptBuilds();
        m_bundle = sampleBundle();
        auto* screen = open();
        const int builds = m_builds;
        // Holds the build so the refresh's effect on the view can be checked before it finishes.
        m_buildGate.emplace();
        Async::runDetached(screen->refreshNow());
        QVERIFY(screen->state().refreshing);
        QVERIFY(!find<QToolButton>(screen, "statsRefresh")->isEnabled());
        // The refresh itself ends while its build is still held, so the skeleton stays up.
        QVERIFY(waitFor([screen]() { return !screen->state().refreshing; }));
        QCOMPARE(m_builds, builds + 1);
        QCOMPARE(screen->viewKind(), QStringLiteral("skeleton"));
        // The manual refresh cleared the cached bundle.
        QVERIFY(!StatsBundleService::cachedBundle());
        m_buildGate->complete(true);
        QVERIFY(waitFor([screen]() { return screen->viewKind() == QLatin1String("content"); }));
    }

    // Opened at 23:59:30, the midnight timer fires at 00:00:01, selects Thursday's chip and reloads.
    void midnightRefresh()
    {
        // Monday is chip 0, so kToday (a Wednesday) is chip 2 at open.
        m_clock->setNow(at(kToday, 23, 59, 30));
        scriptBuilds();
        m_bundle = sampleBundle();
        auto* screen = open();
        QCOMPARE(screen->state().selectedDayIndex, 2);
        const int builds = m_builds;
        // 30 s reaches 00:00:00 exactly with no reload; one more second reaches 00:00:01, where
        // the timer fires.
        advance(30'000);
        QCOMPARE(m_builds, builds);
        advance(1000);
        QCOMPARE(m_builds, builds + 1);
        QCOMPARE(screen->state().selectedDayIndex, 3);
        // After firing, the timer is armed again for the next midnight.
        QVERIFY(screen->midnightRefreshArmed());
    }

    // ---- Cards ----------------------------------------------------------------------------------------

    void lifeCard()
    {
        scriptBuilds();
        m_bundle = sampleBundle();
        auto* screen = open();
        // Six applications: four slices and "Other apps" with the last two.
        QVERIFY(find<QWidget>(screen, "legend4"));
        QVERIFY(!find<QWidget>(screen, "legend5"));
        QCOMPARE(find<QWidget>(screen, "legend4")->property("sliceName").toString(), QStringLiteral("Other apps"));
        // The unhighlighted centre shows the 300-minute total as 5h.
        QCOMPARE(find<QLabel>(screen, "pieCentreTop")->text(), QStringLiteral("5h"));
        // legend1 is Browser, the second-largest app, so highlighting it puts its name in the
        // centre.
        uiClick(find<QWidget>(screen, "legend1"));
        QCOMPARE(screen->state().highlightedSlice, std::optional<int>(1));
        QCOMPARE(find<QLabel>(screen, "pieCentreTop")->text(), QStringLiteral("Browser"));
        // A tap on the pie clears the highlight.
        uiClick(find<QWidget>(screen, "pie"));
        QVERIFY(!screen->state().highlightedSlice);
        uiClick(find<QWidget>(screen, "paletteToggle"));
        QVERIFY(screen->state().monochromePie);
        QCOMPARE(find<QWidget>(screen, "paletteToggle")->property("iconName").toString(), QStringLiteral("blur"));

        // The "Other apps" slice opens a sheet listing only the grouped apps, not the ones with
        // their own slices.
        uiClick(find<QWidget>(screen, "legend4"));
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        QWidget* sheet = topOverlay(m_ui->window());
        QVERIFY(texts(sheet).contains("Music"));
        QVERIFY(texts(sheet).contains("Notes"));
        QVERIFY(!texts(sheet).contains("Code"));
        for (bool dark : {true, false}) {
            m_ui->applyTheme(dark ? QStringLiteral("space_trial") : QStringLiteral("sunny_day"), dark);
            m_ui->shot(UiHarness::shotName(QStringLiteral("stats_sheet_other_apps"), dark, m_ui->window()->size()));
        }
    }

    // 7 h 30 stores 450 with today's date and patches the cached bundle; the figure follows at once.
    void sleepEditor()
    {
        scriptBuilds();
        m_bundle = sampleBundle();
        auto* screen = open();
        uiClick(find<QWidget>(screen, "lifeFigures"));
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        auto* slider = topOverlay(m_ui->window())->findChild<QSlider*>("sliderSheetSlider");
        // Slider value 8 stands for 480 minutes and 7 for 450, so one step is 30 minutes here.
        QCOMPARE(slider->maximum(), 16);
        QCOMPARE(slider->value(), 8); // 480 minutes
        slider->setValue(7);
        QCOMPARE(topOverlay(m_ui->window())->findChild<QLabel*>("sliderValue")->text(), QStringLiteral("7h 30m"));
        for (bool dark : {true, false}) {
            m_ui->applyTheme(dark ? QStringLiteral("space_trial") : QStringLiteral("sunny_day"), dark);
            m_ui->shot(UiHarness::shotName(QStringLiteral("stats_sheet_sleep"), dark, m_ui->window()->size()));
        }
        uiClick(topOverlay(m_ui->window())->findChild<QWidget*>("sliderSheetConfirm"));
        // The save patches the cached bundle asynchronously, so the test waits for the value to
        // change.
        QVERIFY(
            waitFor([]() { return StatsBundleService::cachedBundle()->value("sleep_daily_minutes").toInt() == 450; }));
        QCOMPARE(store()->value(Prefs::sleepDailyMinutes), 450);
        // The sleep date is kept as today's day key next to the minutes.
        QCOMPARE(store()->value(Prefs::sleepDailyDate), QStringLiteral("2026-03-04"));
        QCOMPARE(find<MetricTile>(screen, "figureSleep")->valueText(), QStringLiteral("7h 30m"));
        // 1440 − 300 − 450
        QCOMPARE(find<MetricTile>(screen, "figureLife")->valueText(), QStringLiteral("11h 30m"));

        // In the weekly range the figures explain themselves instead.
        uiClick(find<QWidget>(screen, "rangeWeekly"));
        uiClick(find<QWidget>(screen, "lifeFigures"));
        QCOMPARE(m_ui->snackTexts().last(),
            QStringLiteral("Life = 7 days minus device time and an 8h/night sleep estimate."));
    }

    // The cache can hold another scope's bundle (home's refresh on resume builds this device's): a sleep
    // saved while all devices are on screen patches what is on screen, not the other scope's figures.
    void sleepSavedUnderAnotherScope()
    {
        scriptBuilds();
        m_bundle = sampleBundle();
        auto* screen = open();
        // The screen now shows the all-devices bundle stamped by scriptedBuild.
        screen->setDeviceScope(StatsDeviceScope::AllDevices);
        QVERIFY(waitFor([screen]() {
            return screen->state().latestBundle
                && screen->state().latestBundle->value("_cache_scope_key").toString() == QLatin1String("all_devices");
        }));
        StatsBundle thisDevice = sampleBundle();
        thisDevice.insert("_cache_scope_key", QStringLiteral("device"));
        // Puts a bundle of another scope into the cache behind the screen.
        StatsBundleService::replaceCache(thisDevice);

        TestAsync::run(screen->updateDailySleepMinutes(450));
        // The screen keeps its own scope's bundle and patches that one with the new sleep value.
        QCOMPARE(screen->state().latestBundle->value("_cache_scope_key").toString(), QStringLiteral("all_devices"));
        QCOMPARE(screen->state().latestBundle->value("sleep_daily_minutes").toInt(), 450);
        QCOMPARE(find<MetricTile>(screen, "figureSleep")->valueText(), QStringLiteral("7h 30m"));
        QCOMPARE(store()->value(Prefs::sleepDailyMinutes), 450);
    }

    void keyboardAndNotificationCards()
    {
        scriptBuilds();
        StatsBundle b = sampleBundle();
        // 1500 notifications are shown capped at "999" on the card, but uncapped in its sheet.
        b.insert("notifications_daily", 1500);
        m_bundle = b;
        auto* screen = open();
        QWidget* input = find<QWidget>(screen, "inputCard");
        QVERIFY(input);
        QCOMPARE(
            find<QWidget>(input, "tileKeyboard")->findChild<ElidedLabel*>("value")->fullText(), QStringLiteral("7.4k"));
        QCOMPARE(
            find<QWidget>(input, "tileTravel")->findChild<ElidedLabel*>("value")->fullText(), QStringLiteral("1.0 km"));
        // Code, Browser and Chat have taps or clicks; Mail and the rest only move the mouse.
        QVERIFY(find<QWidget>(input, "inputRow2"));
        QVERIFY(!find<QWidget>(input, "inputRow3"));
        auto* card = find<StatsMetricCard>(screen, "notificationsCard");
        QCOMPARE(card->value(), QStringLiteral("999"));
        uiClick(card);
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        QVERIFY(texts(topOverlay(m_ui->window())).contains(QStringLiteral("Distractions today: 1500")));
        for (bool dark : {true, false}) {
            m_ui->applyTheme(dark ? QStringLiteral("space_trial") : QStringLiteral("sunny_day"), dark);
            m_ui->shot(UiHarness::shotName(QStringLiteral("stats_sheet_distractions"), dark, m_ui->window()->size()));
        }
        // Escape closes the sheet before the second half.
        QTest::keyClick(topOverlay(m_ui->window()), Qt::Key_Escape);
        UiHarness::settle();

        // No applications behind the count: the explanation instead of a sheet.
        b.insert("notifications_daily_apps", QJsonArray());
        // Replaces the input summary with a number, which the card treats as no activity.
        b.insert("device_daily_input", QJsonValue(5));
        StatsBundleService::replaceCache(b);
        m_bundle = b;
        // A silent refresh picks up the new bundle without showing the skeleton.
        Async::runDetached(screen->refreshStatsSilently());
        QVERIFY(waitFor([screen]() { return !screen->state().syncing; }));
        QVERIFY(!find<QWidget>(screen, "inputCard")); // an input summary that is not a map: no activity
        uiClick(find<StatsMetricCard>(screen, "notificationsCard"));
        QCOMPARE(m_ui->snackTexts().last(), QStringLiteral("Distractions count notifications from other apps."));
    }

    // ---- Linked devices -------------------------------------------------------------------------------

    void devicesSheetRows()
    {
        scriptBuilds();
        m_bundle = sampleBundle();
        store()->set(Prefs::lifeVsDeviceTutorialSeen, true);
        store()->set(Prefs::lifeVsDeviceConnectTutorialSeen, true);
        // Six devices are listed, but the sheet shows rows 0 to 3 only, four rows.
        QJsonArray list{QJsonObject{{"device_id", "me"}, {"platform", "android"}, {"current_device", true}},
            QJsonObject{{"device_id", "mac"}, {"platform", "macos"}},
            QJsonObject{{"device_id", "p"}, {"platform", "ios"}}, QJsonObject{{"device_id", "x"}},
            QJsonObject{{"device_id", "y"}}, QJsonObject{{"device_id", "z"}}};
        devices(list);
        auto* screen = open();
        Async::runDetached(screen->openDeviceLinkSheet());
        QVERIFY(waitFor(
            [this]() {
                auto* o = topOverlay(m_ui->window());
                return o && findVisible<ListRow>(o, "deviceRow0");
            },
            5000));
        QWidget* sheet = topOverlay(m_ui->window());
        QVERIFY(findVisible<ListRow>(sheet, "deviceRow3"));
        QVERIFY(!findVisible<ListRow>(sheet, "deviceRow4"));
        // The current device reads as this Windows computer whatever its platform says.
        QCOMPARE(findVisible<ListRow>(sheet, "deviceRow0")->title(), QStringLiteral("This device"));
        QCOMPARE(findVisible<ListRow>(sheet, "deviceRow0")->subtitle(), QStringLiteral("Laptop"));
        QCOMPARE(findVisible<ListRow>(sheet, "deviceRow0")->property("iconName").toString(),
            QStringLiteral("desktop_windows"));
        QCOMPARE(findVisible<ListRow>(sheet, "deviceRow1")->subtitle(), QStringLiteral("Selected device"));
        QCOMPARE(findVisible<ListRow>(sheet, "deviceRow1")->property("iconName").toString(), QStringLiteral("laptop"));
        QCOMPARE(findVisible<ListRow>(sheet, "deviceRow2")->subtitle(), QStringLiteral("Phone"));
        // Choosing a row selects that device's scope and closes the sheet.
        uiClick(findVisible<ListRow>(sheet, "deviceRow1"));
        QVERIFY(waitFor([screen]() { return screen->state().deviceScope == StatsDeviceScope::SelectedDevice; }));
        QCOMPARE(screen->state().selectedDeviceId, std::optional<QString>("mac"));
        QVERIFY(!screen->state().deviceSheetOpen);
    }

    // The status table of the pairing poll, and a sheet closed while a status request is out.
    void pairingPoll_data()
    {
        QTest::addColumn<QString>("reply"); // "fail": the request fails
        QTest::addColumn<bool>("closeFirst");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("polling");
        QTest::addColumn<QString>("scope");
        QTest::newRow("approved") << R"({"status":"approved"})" << false << "Linked." << false << "all_devices";
        QTest::newRow("expired") << R"({"status":"expired"})" << false << "QR expired. Create a new one." << false
                                 << "device";
        QTest::newRow("revoked") << R"({"status":"revoked"})" << false << "QR expired. Create a new one." << false
                                 << "device";
        QTest::newRow("other") << R"({"status":"pending"})" << false << "Waiting for phone scan..." << true << "device";
        QTest::newRow("failure") << "fail" << false << "Waiting for phone scan..." << true << "device";
        QTest::newRow("closed mid-request") << R"({"status":"approved"})" << true << "" << false << "device";
    }
    void pairingPoll()
    {
        QFETCH(QString, reply);
        QFETCH(bool, closeFirst);
        QFETCH(QString, status);
        QFETCH(bool, polling);
        QFETCH(QString, scope);
        store()->set(Prefs::lifeVsDeviceTutorialSeen, true);
        store()->set(Prefs::lifeVsDeviceConnectTutorialSeen, true);
        scriptBuilds();
        m_bundle = sampleBundle();
        devices({});
        m_backend->on("POST", kPairing, LoopbackBackend::Reply::json(200, R"({"pairing_token":"tok-123"})"));
        // For the close-first row the status reply is held, so the sheet can be closed while the
        // request is out.
        if (closeFirst)
            m_backend->on("POST", kPairingStatus, LoopbackBackend::Reply::held(200, reply.toUtf8()));
        else if (reply == "fail")
            m_backend->on("POST", kPairingStatus, LoopbackBackend::Reply::json(500, "{}"));
        else
            m_backend->on("POST", kPairingStatus, LoopbackBackend::Reply::json(200, reply.toUtf8()));
        auto* screen = open();
        Async::runDetached(screen->openDeviceLinkSheet());
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        QWidget* sheet = topOverlay(m_ui->window());
        // With no linked devices, the sheet shows its empty label.
        QVERIFY(waitFor([sheet]() { return findVisible<QLabel>(sheet, "devicesNone") != nullptr; }));
        uiClick(findVisible<QPushButton>(sheet, "showQr"));
        QVERIFY(waitFor([sheet]() { return findVisible<QrCodeView>(sheet, "pairingQr") != nullptr; }));
        // The QR encodes the pairing token from the backend reply.
        QCOMPARE(findVisible<QrCodeView>(sheet, "pairingQr")->text(), QStringLiteral("tok-123"));
        QCOMPARE(findVisible<QLabel>(sheet, "pairingStatus")->text(), QStringLiteral("Waiting for phone scan..."));
        if (reply == R"({"status":"pending"})" && !closeFirst) {
            for (bool dark : {true, false}) {
                m_ui->applyTheme(dark ? QStringLiteral("space_trial") : QStringLiteral("sunny_day"), dark);
                m_ui->shot(
                    UiHarness::shotName(QStringLiteral("stats_sheet_devices_waiting"), dark, m_ui->window()->size()));
            }
        }
        // The first status poll is due 2 s after the QR appears.
        advance(2000);
        if (closeFirst) {
            QVERIFY(waitFor([this]() { return m_backend->heldCount() == 1; }));
            // Closes the sheet while the status request is held.
            QTest::keyClick(sheet, Qt::Key_Escape);
            UiHarness::settle();
            m_backend->release();
            // The late reply reaches the program (or was given up on with the sheet), and what it sets off
            // runs, before the screen is checked.
            QVERIFY(waitFor([this]() { return m_backend->answersOnTheirWay() == 0; }));
            UiHarness::settle();
            // A late "approved" after closing changes neither the scope nor the snacks.
            QCOMPARE(screen->state().deviceScope, StatsDeviceScope::ThisDevice);
            QVERIFY(m_ui->snackTexts().isEmpty());
            return;
        }
        // Exactly one status request so far, the one sent at 2 s.
        QVERIFY(waitFor([this]() { return m_backend->count("POST", kPairingStatus) == 1; }));
        QVERIFY(waitFor(
            [sheet]() {
                auto* body = findVisible<QWidget>(sheet, "deviceLinkSheet");
                return body && !body->property("polling").toBool();
            },
            5000));
        QVERIFY(waitFor(
            [sheet, status]() {
                auto* label = findVisible<QLabel>(sheet, "pairingStatus");
                return label && label->text() == status && label->isVisibleTo(sheet);
            },
            5000));
        // Only "approved" moves the screen to all devices; every other row stays on this device.
        QCOMPARE(
            StatsBundleService::statsDeviceScopeCacheKey(screen->state().deviceScope, screen->state().selectedDeviceId),
            scope);
        if (status.startsWith("QR expired")) {
            for (bool dark : {true, false}) {
                m_ui->applyTheme(dark ? QStringLiteral("space_trial") : QStringLiteral("sunny_day"), dark);
                m_ui->shot(
                    UiHarness::shotName(QStringLiteral("stats_sheet_devices_expired"), dark, m_ui->window()->size()));
            }
        }
        // Polling goes on every 2 seconds only while the answer leaves the request open.
        advance(2000);
        UiHarness::settle(100);
        // A pending or failed poll sends a second request after 2 s more; a final answer does not.
        QVERIFY(waitFor([this, polling]() { return m_backend->count("POST", kPairingStatus) == (polling ? 2 : 1); }));
        if (scope == "all_devices") QCOMPARE(m_ui->snackTexts().last(), QStringLiteral("Device linked."));
    }

    void linkKey()
    {
        store()->set(Prefs::lifeVsDeviceTutorialSeen, true);
        store()->set(Prefs::lifeVsDeviceConnectTutorialSeen, true);
        scriptBuilds();
        m_bundle = sampleBundle();
        devices({});
        m_backend->on("POST", kRedeem, LoopbackBackend::Reply::json(200, "{}"));
        auto* screen = open();
        Async::runDetached(screen->openDeviceLinkSheet());
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        QWidget* sheet = topOverlay(m_ui->window());
        uiClick(findVisible<QWidget>(sheet, "pasteKeyToggle"));
        QVERIFY(waitFor([sheet]() { return findVisible<QPushButton>(sheet, "linkThisDevice") != nullptr; }));
        auto* field = findVisible<QPlainTextEdit>(sheet, "linkKeyField");
        // A key of spaces only sends no request.
        field->setPlainText("   ");
        uiClick(findVisible<QPushButton>(sheet, "linkThisDevice"));
        UiHarness::settle(50);
        QCOMPARE(m_backend->count("POST", kRedeem), 0);
        // Surrounding spaces are trimmed before the key is sent. The field is cleared and the
        // scope becomes all devices once the link succeeds.
        field->setPlainText("  KEY-9  ");
        uiClick(findVisible<QPushButton>(sheet, "linkThisDevice"));
        QVERIFY(waitFor([screen]() { return screen->state().deviceScope == StatsDeviceScope::AllDevices; }));
        QCOMPARE(bodyOf(m_backend->requests("POST", kRedeem).first()).value("link_token").toString(),
            QStringLiteral("KEY-9"));
        QVERIFY(field->toPlainText().isEmpty());
    }

    // ---- Coach marks ----------------------------------------------------------------------------------

    // The life-vs-device coach mark after a second; dismissing it stores the flag and brings the connect
    // coach mark around the scope button.
    void coachMarks()
    {
        scriptBuilds();
        m_bundle = sampleBundle();
        devices({});
        auto* screen = open();
        // The life-vs-device coach mark appears one second after the content.
        advance(1000);
        QVERIFY(waitFor([screen]() { return screen->state().showLifeVsDeviceTutorial; }));
        QVERIFY(find<QWidget>(screen, "lifeVsDeviceCoachMark"));
        for (bool dark : {true, false}) {
            m_ui->applyTheme(dark ? QStringLiteral("space_trial") : QStringLiteral("sunny_day"), dark);
            m_ui->shot(UiHarness::shotName(QStringLiteral("stats_coach_life"), dark, m_ui->window()->size()));
        }
        // "Done" stores the life flag and brings up the connect coach mark.
        uiClick(find<QWidget>(screen, "coachMarkDone"));
        QVERIFY(waitFor([screen]() { return screen->state().showDeviceConnectTutorial; }));
        QVERIFY(store()->value(Prefs::lifeVsDeviceTutorialSeen));
        QWidget* connect = find<QWidget>(screen, "deviceConnectCoachMark");
        QVERIFY(connect);
        QCOMPARE(find<QLabel>(connect, "deviceConnectTitle")->text(), QStringLiteral("Connect your phone"));
        for (bool dark : {true, false}) {
            m_ui->applyTheme(dark ? QStringLiteral("space_trial") : QStringLiteral("sunny_day"), dark);
            m_ui->shot(UiHarness::shotName(QStringLiteral("stats_coach_connect"), dark, m_ui->window()->size()));
        }
        // "Not now" also stores the connect flag.
        uiClick(find<QWidget>(screen, "coachMarkNotNow"));
        QVERIFY(waitFor([screen]() { return !screen->state().showDeviceConnectTutorial; }));
        QVERIFY(store()->value(Prefs::lifeVsDeviceConnectTutorialSeen));
    }

    // While the scope button is not laid out (the skeleton is on screen), the connect coach mark is tried
    // four more times, 700 ms apart, then given up.
    void connectCoachMarkRetries()
    {
        // Only the life coach mark is marked seen, so the connect coach mark is due.
        store()->set(Prefs::lifeVsDeviceTutorialSeen, true);
        scriptBuilds();
        // The held build keeps the skeleton, so the scope button never gets laid out.
        m_buildGate.emplace();
        m_bundle = sampleBundle();
        devices({});
        auto* screen = open(false);
        // The attempt counter reads 1 by 1700 ms, then 2, 3 and 4 after each further 700 ms.
        advance(1700);
        QVERIFY(waitFor([screen]() { return screen->state().deviceConnectTutorialAttempts == 1; }));
        for (int i = 2; i <= 4; ++i) {
            advance(700);
            QVERIFY(waitFor([screen, i]() { return screen->state().deviceConnectTutorialAttempts == i; }));
        }
        // Another 700 ms brings no fifth attempt, and after 5 s more the mark is still not shown.
        advance(700);
        UiHarness::settle(50);
        QCOMPARE(screen->state().deviceConnectTutorialAttempts, 4);
        advance(5000);
        QVERIFY(!screen->state().showDeviceConnectTutorial);
    }

    // ---- Share ----------------------------------------------------------------------------------------

    void shareSheetAndPreview()
    {
        scriptBuilds();
        m_bundle = sampleBundle();
        store()->set(Prefs::lifeVsDeviceTutorialSeen, true);
        store()->set(Prefs::lifeVsDeviceConnectTutorialSeen, true);
        auto* screen = open();
        uiClick(find<QWidget>(screen, "statsShare"));
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        for (bool dark : {true, false}) {
            m_ui->applyTheme(dark ? QStringLiteral("space_trial") : QStringLiteral("sunny_day"), dark);
            m_ui->shot(UiHarness::shotName(QStringLiteral("stats_sheet_share"), dark, m_ui->window()->size()));
        }
        // The story row leads to the preview sheet.
        uiClick(topOverlay(m_ui->window())->findChild<ListRow*>("shareStory"));
        QVERIFY(waitFor(
            [this]() {
                auto* o = topOverlay(m_ui->window());
                return o && findVisible<QWidget>(o, "sharePreview");
            },
            5000));
        QWidget* preview = topOverlay(m_ui->window());
        // The preview takes 92% of the window height: 0.92 × 900 = 828.
        QCOMPARE(findVisible<QWidget>(preview, "sharePreview")->height(), int(m_ui->window()->height() * 0.92));
        for (bool dark : {true, false}) {
            m_ui->applyTheme(dark ? QStringLiteral("space_trial") : QStringLiteral("sunny_day"), dark);
            m_ui->shot(UiHarness::shotName(QStringLiteral("stats_share_preview"), dark, m_ui->window()->size()));
        }
        uiClick(findVisible<QPushButton>(preview, "previewSave"));
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) == nullptr; }));
        // The saved file goes to the profile's Pictures/Ostrel folder, named for the story format
        // and today's day.
        QVERIFY(QFile::exists(QDir(m_profile.path()).filePath("Pictures/Ostrel/ostrel-story-20260304.png")));
        QCOMPARE(m_ui->snackTexts().last(), QStringLiteral("Saved to gallery."));
    }

    // Saved, not saved and failed saves: their snacks and product events (with reasons) on the wire;
    // a second card of the day keeps the first file.
    void saveOutcomes_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("snack");
        QTest::newRow("saved") << "saved"
                               << "stats_share_saved"
                               << ""
                               << "Saved to gallery.";
        QTest::newRow("not saved") << "false"
                                   << "stats_share_save_failed"
                                   << "gallery_save_unavailable"
                                   << "Could not save the card to gallery.";
        QTest::newRow("error") << "error"
                               << "stats_share_save_failed"
                               << "export_or_save_exception"
                               << "Could not prepare the share card.";
    }
    void saveOutcomes()
    {
        QFETCH(QString, outcome);
        QFETCH(QString, event);
        QFETCH(QString, reason);
        QFETCH(QString, snack);
        scriptBuilds();
        m_bundle = sampleBundle();
        m_backend->on("POST", kEvents, LoopbackBackend::Reply::json(200, "{}"));
        // "false" makes the gallery save report failure; "error" makes it throw.
        if (outcome == "false")
            StatsScreenActions::current().saveImageToGallery
                = [](QString, QByteArray) -> QCoro::Task<bool> { co_return false; };
        if (outcome == "error")
            StatsScreenActions::current().saveImageToGallery = [](QString, QByteArray) -> QCoro::Task<bool> {
                throw AppError(QStringLiteral("disk gone"));
                // Never reached; the co_return makes the lambda a coroutine returning a Task.
                co_return false;
            };
        auto* screen = open();
        // Runs the save to completion, so its snack is already up.
        TestAsync::run(screen->saveStatsCard(ShareCardFormat::Post, std::nullopt));
        QCOMPARE(m_ui->snackTexts().last(), snack);
        QVERIFY(!screen->state().sharing);
        advance(1000); // the queue's background flush
        QVERIFY(waitFor([this]() { return m_backend->count("POST", kEvents) >= 1; }));
        const QJsonObject sent = QJsonDocument::fromJson(m_backend->requests("POST", kEvents).last().body).object();
        QCOMPARE(sent.value("event_name").toString(), event);
        QCOMPARE(sent.value("surface").toString(), QStringLiteral("stats"));
        const QJsonObject properties = sent.value("properties").toObject();
        QCOMPARE(properties.value("format").toString(), QStringLiteral("post"));
        QCOMPARE(properties.value("target").toString(), QStringLiteral("gallery"));
        QCOMPARE(properties.value("stats_range").toString(), QStringLiteral("daily"));
        QCOMPARE(properties.value("reason").toString(), reason);
        // Baseline 300 a day over current 200 a day makes the card type "reclaimed".
        QCOMPARE(properties.value("share_card_type").toString(), QStringLiteral("reclaimed"));
        QCOMPARE(properties.value("has_baseline").toBool(), true);
        if (outcome != "saved") return;
        // A second save on the same day adds "-2" to the name and keeps the first file.
        TestAsync::run(screen->saveStatsCard(ShareCardFormat::Post, std::nullopt));
        const QDir folder(QDir(m_profile.path()).filePath("Pictures/Ostrel"));
        QVERIFY(folder.exists("ostrel-post-20260304.png"));
        QVERIFY(folder.exists("ostrel-post-20260304-2.png"));
    }

    void shareAnalyticsContext_data()
    {
        QTest::addColumn<QByteArray>("bundle");
        QTest::addColumn<QString>("cardType");
        QTest::addColumn<bool>("hasBaseline");
        QTest::addColumn<bool>("hasFocusData");
        // An empty bundle gives the focus card type, with no baseline and no focus data.
        QTest::newRow("nothing") << QByteArray("{}") << "focus" << false << false;
        // Baseline 9000/30 = 300 a day against current 200/1 = 200 gives "reclaimed", and the
        // daily 45 minutes count as focus data.
        QTest::newRow("baseline above current")
            << QByteArray(R"({"baseline":{"total_minutes":9000,"days":30},"current_usage":{"total_minutes":200,)"
                          R"("days":1},"daily_stats":{"total_minutes":45}})")
            << "reclaimed" << true << true;
        // 0.6 minutes a day round to 1 (seven a week): cut to a whole minute first, they were nothing.
        QTest::newRow("a fraction of a minute counts before rounding")
            << QByteArray(R"({"baseline":{"total_minutes":0.6,"days":1}})") << "reclaimed" << true << false;
        // Baseline 600 over the default 30 days is 20 a day, equal to current 20/1, so nothing is
        // reclaimed and the type is focus.
        QTest::newRow("days default to thirty")
            << QByteArray(R"({"baseline":{"total_minutes":600},"current_usage":{"total_minutes":20,"days":1}})")
            << "focus" << true << false;
    }

    void shareAnalyticsContext()
    {
        QFETCH(QByteArray, bundle);
        // A static function that works on the raw JSON object; no screen is needed.
        const QVariantMap context = StatsScreen::shareAnalyticsContextFor(QJsonDocument::fromJson(bundle).object());
        QTEST(context.value("share_card_type").toString(), "cardType");
        QTEST(context.value("has_baseline").toBool(), "hasBaseline");
        QTEST(context.value("has_focus_data").toBool(), "hasFocusData");
    }

    void shareWithoutBundleOrWhileBusy()
    {
        scriptBuilds();
        // The held build leaves no bundle, so sharing is refused with a snack.
        m_buildGate.emplace();
        auto* screen = open(false);
        Async::runDetached(screen->openShareActions());
        QCOMPARE(m_ui->snackTexts().value(0), QStringLiteral("Share is not available right now."));
    }

    // ---- Painting -------------------------------------------------------------------------------------

    // Shown and untouched (the backdrops still), the screen paints nothing and runs no timer of its own.
    void untouchedScreenPaintsNothing()
    {
        scriptBuilds();
        m_bundle = sampleBundle();
        store()->set(Prefs::lifeVsDeviceTutorialSeen, true);
        store()->set(Prefs::lifeVsDeviceConnectTutorialSeen, true);
        auto* screen = open();
        m_ui->frame();
        // Records every paint of the screen and its children.
        PaintCounter counter(screen);
        // Settled: the first paints are done once a quiet spell passes (a busy machine may delay them).
        for (int spell = 0; spell < 20; ++spell) {
            counter.painted.clear();
            QTest::qWait(250);
            if (counter.painted.isEmpty()) break;
        }
        counter.painted.clear();
        // Two quiet seconds with no paint at all.
        QTest::qWait(2000);
        QVERIFY2(counter.painted.isEmpty(), qPrintable(counter.painted.join(", ")));
        // Shows the counter really sees repaints, so an empty list is not just a counter that sees
        // nothing.
        QVERIFY(counter.seesRepaintOf(screen));
    }
};

QTEST_MAIN(TestStatsScreen)
#include "tst_stats_screen.moc"
