#pragma once

// The hub page on a test window: a loopback backend, a fresh preference store, a pinned clock, the
// process-wide caches emptied, installed applications as the backend client would hand them over, and a
// way to open the page and let it load.

#include "core/async.h"
#include "core/haptics.h"
#include "core/preference_keys.h"
#include "core/preference_store.h"
#include "screens/tools_hub/tools_hub_screen.h"
#include "screens/tools_hub/tools_hub_tile.h"
#include "screens/tools_hub/tools_hub_warm_state.h"
#include "services/backend/ostrel_api_internal.h"
#include "services/launcher/launcher_runtime_store.h"
#include "services/platform/planner_timer.h"
#include "support/api_test_env.h"
#include "support/ui_harness.h"
#include "widgets/list_row.h"
#include "widgets/modal_sheet.h"
#include "widgets/navigator.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <memory>

namespace ostrel {

// 2026-03-03 is a Tuesday.
inline qint64 hubTime(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), Qt::LocalTime).toMSecsSinceEpoch();
}

// A small coloured square, as an application's icon would arrive (Base64 of a PNG).
inline QString iconBase64(QColor color)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(2, 2, 28, 28), 7, 7);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(10, 10, 12, 12));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

inline InstalledAppRow hubApp(const QString& package, const QString& name, const QString& icon = {})
{
    InstalledAppRow row{{QStringLiteral("id"), package}, {QStringLiteral("package_name"), package},
        {QStringLiteral("display_name"), name}, {QStringLiteral("platform_subtitle"), QStringLiteral("Start menu")}};
    if (!icon.isEmpty()) row.insert(QStringLiteral("icon_base64"), icon);
    return row;
}

inline QList<InstalledAppRow> hubApps()
{
    return {hubApp("win.startmenu.camera", "Camera", iconBase64(QColor(0x2e, 0x7d, 0xd2))),
        hubApp("win.startmenu.notepad", "Notepad", iconBase64(QColor(0x43, 0xa0, 0x47))),
        hubApp("win.startmenu.paint", "Paint", iconBase64(QColor(0xe5, 0x39, 0x35))),
        hubApp("win.startmenu.zen", "Zen Writer"), hubApp("win.startmenu.wallet", "City Wallet"),
        hubApp("win.startmenu.tunes", "Tunes Music"), hubApp("win.startmenu.clock", "Alarms & Clock"),
        hubApp("win.startmenu.terminal", "Terminal"), hubApp("win.startmenu.browser", "Browser")};
}

inline ModalOverlay* hubTopOverlay(QWidget* window)
{
    const auto open = ModalOverlay::openIn(window);
    return open.isEmpty() ? nullptr : open.last();
}

class HubFixture {
public:
    explicit HubFixture(QSize window = {720, 900})
    {
        env = std::make_unique<ApiTestEnv>();
        // Each test's clock starts at the same monotonic time; snacks are told apart by that time across
        // the process, so every fixture starts an hour after the last one.
        static int fixtures = 0;
        env->clock.advance(++fixtures * 3'600'000LL);
        env->clock.setNow(hubTime(3, 9));
        env->backend().on("POST", QStringLiteral("/metrics/product_events"), LoopbackBackend::Reply::json(200, "{}"));
        env->backend().on("POST", QStringLiteral("/metrics/ad_events"), LoopbackBackend::Reply::json(200, "{}"));
        LauncherRuntimeStore::resetForTests();
        ToolsHubWarm::resetForTests();
        ui = std::make_unique<UiHarness>(window);
        ui->applyTheme(QStringLiteral("space_trial"), true);
        // The page the hub is opened from.
        ui->push(new QWidget());
        Haptics::setPulseSink([this](Haptics::Impact) { ++pulses; });
    }

    ~HubFixture()
    {
        Haptics::setPulseSink({});
        ui.reset();
        UiHarness::settle();
        PlannerTimer::cancel();
        ToolsHubWarm::resetForTests();
        LauncherRuntimeStore::resetForTests();
        env.reset();
    }

    PreferenceStore& store() { return *env->store(); }
    LoopbackBackend& backend() { return env->backend(); }

    void installApps(const QList<InstalledAppRow>& rows = hubApps()) { OstrelApiInternal::cacheApps(rows); }

    // Opens the page as the home screen does and lets it take the full state. Fails the test and returns
    // null when the page does not load.
    ToolsHubScreen* open()
    {
        auto* screen = ui->push(new ToolsHubScreen(true));
        ui->frame();
        env->clock.advance(ToolsHubScreen::kQuickRefreshDelayMs);
        const bool done
            = UiHarness::settle([screen]() { return ToolsHubWarm::cached().has_value() && !screen->state().loading; });
        if (!QTest::qVerify(done, "open()", "the hub loaded", __FILE__, __LINE__)) return nullptr;
        UiHarness::settle();
        ui->frame();
        return screen;
    }

    ModalOverlay* overlay() const { return hubTopOverlay(ui->window()); }

    // Waits for a sheet to open; fails the test and returns null when none does.
    ModalOverlay* waitForSheet()
    {
        const bool opened = UiHarness::settle([this]() { return overlay() != nullptr; });
        if (!QTest::qVerify(opened, "waitForSheet()", "a sheet open", __FILE__, __LINE__)) return nullptr;
        ui->frame();
        return overlay();
    }

    // Pictures of a sheet in the dark and the light theme, opened anew in each; the dark theme after.
    void shootSheet(const QString& name, const std::function<void()>& open)
    {
        for (bool dark : {true, false}) {
            closeSheets();
            ui->applyTheme(dark ? QStringLiteral("space_trial") : QStringLiteral("mono"), dark);
            open();
            if (!waitForSheet()) return;
            ui->frame();
            ui->shot(UiHarness::shotName(name, dark, {720, 900}));
        }
        closeSheets();
        ui->applyTheme(QStringLiteral("space_trial"), true);
    }

    void closeSheets()
    {
        while (ModalOverlay* open = overlay()) {
            QTest::keyClick(open, Qt::Key_Escape);
            UiHarness::settle();
        }
    }

    // Product events the backend received, by name.
    QList<QJsonObject> productEvents(const QString& name)
    {
        QList<QJsonObject> out;
        for (const auto& request : backend().requests("POST", QStringLiteral("/metrics/product_events"))) {
            const QJsonObject body = ApiTestEnv::bodyOf(request);
            if (body.value("event_name").toString() == name) out << body;
        }
        return out;
    }

    qint64 adMetricCount(const QString& metric)
    {
        return store().getInt(Prefs::adMetricCounterKey(CalendarTime::dateKey(env->clock.nowMs()), metric)).value_or(0);
    }

    std::unique_ptr<ApiTestEnv> env;
    std::unique_ptr<UiHarness> ui;
    int pulses = 0;
};

inline QStringList tileIds(QWidget* grid)
{
    QList<ToolTile*> tiles;
    for (ToolTile* tile : grid->findChildren<ToolTile*>())
        if (!tile->isHidden()) tiles << tile;
    std::sort(tiles.begin(), tiles.end(),
        [](ToolTile* a, ToolTile* b) { return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x(); });
    QStringList ids;
    for (ToolTile* tile : tiles) ids << tile->spec().toolId;
    return ids;
}

inline QStringList featuredIds(ToolsHubScreen* screen)
{
    QList<FeaturedToolCard*> cards;
    for (FeaturedToolCard* card : screen->findChildren<FeaturedToolCard*>())
        if (!card->isHidden()) cards << card;
    std::sort(cards.begin(), cards.end(), [](FeaturedToolCard* a, FeaturedToolCard* b) { return a->y() < b->y(); });
    QStringList ids;
    for (FeaturedToolCard* card : cards) ids << card->spec().toolId;
    return ids;
}

} // namespace ostrel
