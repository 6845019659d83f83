/*
 * Statistics screen: an app bar with share, a sync indicator and refresh, over a body that
 * switches between a message page (skeleton, load error or no stats) and a scrolling content page
 * built from a stats bundle. All view state lives in m_state. Each change goes through setState,
 * which applies a lambda and re-renders the named part, and renderBody rebuilds the content widget
 * from scratch every time. The constructor, scope changes, manual refresh and the midnight timer
 * replace m_state.statsFuture and call followStatsFuture, which re-renders once that same future
 * settles. Live and silent refreshes discard bundles whose scope key no longer matches the screen.
 * Deferred jobs hold a QPointer and do nothing once the screen is gone.
 */
#include "screens/stats/stats_screen.h"

#include "core/app_lifecycle.h"
#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/async.h"
#include "core/engine_binding.h"
#include "core/haptics.h"
#include "core/json_read.h"
#include "core/launcher_job_scheduler.h"
#include "core/perf_trace.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "screens/stats/stats_widgets.h"
#include "services/ostrel_api.h"
#include "services/system_controller.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/circular_progress.h"
#include "widgets/kit_blocks.h"
#include "widgets/kit_controls.h"
#include "widgets/page_scaffold.h"
#include "widgets/snack_host.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace ostrel {

namespace {

// Width cap for both the content and the skeleton scroll bodies.
constexpr int kContentMaxWidth = 980;
// Period between live refresh ticks: 20 seconds.
constexpr qint64 kLiveRefreshMs = 20'000;

// A 48-px auto-raised tool button. The iconName property records its icon, and the coloured icon
// itself is set in renderAppBar from the current theme.
QToolButton* appBarButton(const QString& name, const QString& icon, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setFixedSize(48, 48);
    button->setIconSize({24, 24});
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(tip);
    button->setFocusPolicy(Qt::TabFocus);
    button->setProperty("iconName", icon);
    return button;
}

} // namespace

// ---- Shared linked-devices reply --------------------------------------------------------------------------

struct LinkedDevicesSnapshot::State {
    // `done` turns true on success and on failure alike, so isPending is false after a failed
    // request. `reply` is filled only on success.
    bool done = false;
    std::optional<QJsonObject> reply;
    Async::Completer<QJsonObject> completer;
};

namespace {
// Awaits the request and records its outcome in the shared state. Both branches set `done` before
// completing the completer, so anyone resumed by it already sees the request as finished. The
// shared_ptr keeps the state alive even if every snapshot copy is dropped first.
QCoro::Task<> settleSnapshot(std::shared_ptr<LinkedDevicesSnapshot::State> state, QCoro::Task<QJsonObject> request)
{
    try {
        const QJsonObject reply = co_await std::move(request);
        state->done = true;
        state->reply = reply;
        state->completer.complete(reply);
    } catch (...) {
        state->done = true;
        state->completer.fail(std::current_exception());
    }
}
} // namespace

// The request starts immediately and runs detached. Copies of the returned snapshot share one
// State, so they all see the same reply.
LinkedDevicesSnapshot LinkedDevicesSnapshot::start(QCoro::Task<QJsonObject> request)
{
    LinkedDevicesSnapshot snapshot;
    snapshot.m_state = std::make_shared<State>();
    Async::runDetached(settleSnapshot(snapshot.m_state, std::move(request)));
    return snapshot;
}

// A default-constructed snapshot has no state and counts as not pending.
bool LinkedDevicesSnapshot::isPending() const
{
    return m_state && !m_state->done;
}

std::optional<QJsonObject> LinkedDevicesSnapshot::reply() const
{
    // Empty before a request, while pending, and after a failure.
    return m_state ? m_state->reply : std::nullopt;
}

// The shared pointer is copied first so the state outlives this snapshot across the suspension.
// Without a request, it raises AppError.
QCoro::Task<QJsonObject> LinkedDevicesSnapshot::result() const
{
    const std::shared_ptr<State> state = m_state;
    if (!state) throw AppError(QStringLiteral("No linked devices request"));
    co_return co_await state->completer.future();
}

// ---- Actions --------------------------------------------------------------------------------------------

StatsScreenActions& StatsScreenActions::current()
{
    // Built from defaults() once per process. Callers can replace individual actions through the
    // returned reference.
    static StatsScreenActions actions = defaults();
    return actions;
}

StatsScreenActions StatsScreenActions::defaults()
{
    StatsScreenActions a;
    a.saveImageToGallery = [](QString fileName, QByteArray png) {
        return SystemController::saveImageToGallery(std::move(fileName), std::move(png), false);
    };
    a.renderStatsCard = [](StatsBundle bundle, ShareCardFormat format) {
        return ShareCardService::renderStatsCard(std::move(bundle), format);
    };
    a.copyToClipboard = [](QString text) {
        // When there is no clipboard, the text is dropped.
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
    };
    return a;
}

// ---- Construction ---------------------------------------------------------------------------------------

StatsScreen::StatsScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("statsScreen"));
    // Monotonic time, so the first-frame trace measures elapsed time regardless of wall-clock
    // changes.
    m_openedAtMs = Clock::instance().monotonicMs();
    const qint64 now = Clock::instance().nowMs();
    // dayOfWeek runs 1 (Monday) to 7 (Sunday), so the index is 0 for Monday through 6 for Sunday.
    m_state.selectedDayIndex = CalendarTime::localDateTime(now).date().dayOfWeek() - 1;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new PageScaffold(t("ostrel_stats"), this);
    column->addWidget(m_scaffold);

    m_share = appBarButton(QStringLiteral("statsShare"), QStringLiteral("share"), t("share_stats"), this);
    connect(m_share, &QToolButton::clicked, this, [this]() { Async::runDetached(openShareActions()); });
    m_scaffold->addAction(m_share);
    m_syncIndicator = new CircularProgress(18, 2, this);
    m_syncIndicator->setObjectName(QStringLiteral("statsSyncing"));
    // Starts fully transparent, so the first fade-in runs up from invisible.
    auto* syncEffect = new QGraphicsOpacityEffect(m_syncIndicator);
    syncEffect->setOpacity(0);
    m_syncIndicator->setGraphicsEffect(syncEffect);
    // Its place stays when it hides: the actions beside it do not move with every live tick.
    QSizePolicy keepPlace = m_syncIndicator->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_syncIndicator->setSizePolicy(keepPlace);
    m_syncIndicator->hide();
    m_scaffold->addAction(m_syncIndicator);
    m_refresh = appBarButton(QStringLiteral("statsRefresh"), QStringLiteral("refresh"), t("refresh_sync"), this);
    connect(m_refresh, &QToolButton::clicked, this, [this]() { Async::runDetached(refreshNow()); });
    m_scaffold->addAction(m_refresh);

    // The body watches its own resizes through eventFilter, which keeps the overlays covering it.
    m_body = new QWidget();
    m_body->setObjectName(QStringLiteral("statsBody"));
    m_body->installEventFilter(this);
    auto* bodyColumn = new QVBoxLayout(m_body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);
    // Two pages: the message holder and the content scroll. renderBody chooses between them.
    m_views = new QStackedWidget(m_body);
    bodyColumn->addWidget(m_views);
    m_messageHolder = new QWidget();
    auto* holderColumn = new QVBoxLayout(m_messageHolder);
    holderColumn->setContentsMargins(0, 0, 0, 0);
    m_views->addWidget(m_messageHolder);
    auto* contentHost = new QWidget();
    m_contentColumn = new QVBoxLayout(contentHost);
    m_contentColumn->setContentsMargins(0, 0, 0, 0);
    m_contentScroll
        = PageScaffold::scrollBody(contentHost, QMargins(Space::lg, Space::md, Space::lg, Space::xl), kContentMaxWidth);
    m_contentScroll->setObjectName(QStringLiteral("statsContentScroll"));
    m_views->addWidget(m_contentScroll);
    m_scaffold->setBody(m_body);

    AppLifecycle::state().listen(this, [this]() { onLifecycleChanged(); });
    // A language change reapplies every translated string and rebuilds the whole view.
    AppI18n::languageCode().listen(this, [this]() {
        m_scaffold->setTitle(t("ostrel_stats"));
        m_share->setToolTip(t("share_stats"));
        m_refresh->setToolTip(t("refresh_sync"));
        render(Part::All);
    });

    // Opening always starts a fresh build for this device; the cached bundle shows while it runs.
    m_state.statsFuture = StatsBundleService::refreshStatsBundleShared(OstrelApi(), StatsDeviceScope::ThisDevice);
    // Only a pending future is awaited. A future that has already settled is picked up by the
    // render(Part::All) at the end of the constructor.
    followStatsFuture();
    scheduleMidnightRefresh();

    QPointer<StatsScreen> self(this);
    const qint64 openedAt = m_openedAtMs;
    EngineBinding::addPostFrameCallback([openedAt]() {
        PerfTrace::event(QStringLiteral("launcher.stats.first_frame"),
            {{QStringLiteral("elapsedMs"), Clock::instance().monotonicMs() - openedAt}});
    });
    // Deferred work is staggered after first paint: usage access at 900 ms, the life tutorial at
    // 1000, linked devices at 1100, the connect tutorial at 1700, and the live timer at 4000. Each
    // job captures `self` and checks it before touching the screen.
    auto& scheduler = LauncherJobScheduler::instance();
    scheduler.scheduleAfterFirstPaint(
        QStringLiteral("stats.usage_access_permission.initial"), [self]() { return checkUsageAccess(self); }, 900);
    scheduler.scheduleAfterFirstPaint(
        QStringLiteral("stats.tutorial.initial"), [self]() { return lifeTutorialJob(self); }, 1000);
    scheduler.scheduleAfterFirstPaint(
        QStringLiteral("stats.linked_devices.initial"),
        [self]() {
            // Refreshed through setState, so the scope button is rebuilt with the new linked
            // items.
            if (self) self->setState([&]() { self->refreshLinkedDevicesSnapshot(); });
        },
        1100);
    scheduler.scheduleAfterFirstPaint(
        QStringLiteral("stats.device_connect_tutorial.initial"), [self]() { return connectTutorialJob(self); }, 1700);
    scheduler.scheduleAfterFirstPaint(
        QStringLiteral("stats.start_live_refresh_timer"),
        [self]() {
            if (self) self->startLiveRefreshTimer();
        },
        4000);

    render(Part::All);
}

StatsScreen::~StatsScreen() = default;

QWidget* StatsScreen::scopeButton() const
{
    return m_scopeButton;
}

// Only the SelectedDevice scope carries a device id; the other scopes give none even if
// selectedDeviceId still holds a value.
std::optional<QString> StatsScreen::deviceIdForScope() const
{
    if (m_state.deviceScope != StatsDeviceScope::SelectedDevice) return std::nullopt;
    return m_state.selectedDeviceId;
}

QList<QJsonObject> StatsScreen::linkedItems() const
{
    // Read from the snapshot's reply, which is empty while the request is pending or after it
    // fails.
    return StatsViewData::linkedDeviceItems(m_state.linkedDevicesFuture.reply());
}

void StatsScreen::dropSharedBundleCache()
{
    StatsBundleService::dropCache();
}

// ---- State updates --------------------------------------------------------------------------------------

void StatsScreen::setState(const std::function<void()>& change, Part part)
{
    // The change is applied first, then the view renders synchronously, so the screen reflects the
    // new state before setState returns.
    change();
    render(part);
}

// Part values are tested as bit flags. Part::None paints nothing but still emits rendered().
void StatsScreen::render(Part part)
{
    // While set, changeEvent ignores palette changes, so building widgets cannot trigger a nested
    // full render.
    m_rendering = true;
    if (int(part) & int(Part::AppBar)) renderAppBar();
    if (int(part) & int(Part::Body)) renderBody();
    m_rendering = false;
    emit rendered();
}

void StatsScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Icons and the coach marks' cards take their colours from the theme when they are built.
    if (event->type() == QEvent::PaletteChange && !m_rendering) render(Part::All);
}

void StatsScreen::renderAppBar()
{
    const AppTheme& theme = AppTheme::current();
    const QColor ink = theme.appBar.foreground;
    // The share and refresh buttons are disabled, with their icons dimmed to 38% of the bar's ink,
    // while their work runs.
    m_share->setEnabled(!m_state.sharing);
    m_share->setIcon(AppIcons::icon(QStringLiteral("share"), AppTheme::withAlpha(ink, m_state.sharing ? 0.38 : 1.0)));
    m_refresh->setEnabled(!m_state.refreshing);
    m_refresh->setIcon(
        AppIcons::icon(QStringLiteral("refresh"), AppTheme::withAlpha(ink, m_state.refreshing ? 0.38 : 1.0)));

    // The indicator fades in and out over 160 ms; hidden, it runs no timer.
    auto* effect = static_cast<QGraphicsOpacityEffect*>(m_syncIndicator->graphicsEffect());
    const qreal target = m_state.syncing ? 1.0 : 0.0;
    // Returns when the target is unchanged and the visibility already matches. Repeated renders
    // during a tick therefore start no overlapping fades.
    if (m_syncIndicator->property("fadeTarget").toReal() == target && (m_syncIndicator->isVisible() == m_state.syncing))
        return;
    // The stored target lets a finishing fade-out tell whether a later fade-in has superseded it.
    m_syncIndicator->setProperty("fadeTarget", target);
    if (m_state.syncing) m_syncIndicator->show();
    auto* fade = new QVariantAnimation(m_syncIndicator);
    fade->setDuration(160);
    fade->setStartValue(effect->opacity());
    fade->setEndValue(target);
    connect(fade, &QVariantAnimation::valueChanged, effect,
        [effect](const QVariant& v) { effect->setOpacity(v.toReal()); });
    QPointer<CircularProgress> indicator(m_syncIndicator);
    connect(fade, &QVariantAnimation::finished, m_syncIndicator, [indicator, target]() {
        // Hides only if the latest target is still 0, so a fade-in started mid fade-out keeps the
        // indicator shown.
        if (indicator && target == 0.0 && indicator->property("fadeTarget").toReal() == 0.0) indicator->hide();
    });
    // The animation deletes itself when stopped, and it is also parented to the indicator.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void StatsScreen::renderBody()
{
    // A settled future shows its bundle as content, or "empty" when the bundle is empty. A pending
    // or failed future falls back to the cache; without a matching cache it shows the skeleton
    // while building and the error after failure.
    const StatsBundleFuture& future = m_state.statsFuture;
    const QString scopeKey = StatsBundleService::statsDeviceScopeCacheKey(m_state.deviceScope, deviceIdForScope());
    std::optional<StatsBundle> shown;
    QString kind;
    if (future.hasValue()) {
        if (!future.value().isEmpty()) shown = future.value();
        kind = shown ? QStringLiteral("content") : QStringLiteral("empty");
    } else {
        // While building, or after a failed build: the cached bundle, but only one of the scope on screen.
        const std::optional<StatsBundle> cached = StatsBundleService::cachedBundle();
        // The scope key check keeps a cached bundle of another scope, such as this device's after
        // switching to all devices, off screen.
        if (cached && JsonRead::textForm(cached->value(QStringLiteral("_cache_scope_key"))) == scopeKey) shown = cached;
        kind = shown ? QStringLiteral("content")
                     : (future.isFailed() ? QStringLiteral("error") : QStringLiteral("skeleton"));
    }
    // latestBundle is what selectWeeklyRange checks for weekly data.
    m_state.latestBundle = shown;
    m_viewKind = kind;

    if (shown) {
        // The scroll position is saved so a rebuild, such as a live tick, leaves the reader where
        // they were.
        const int scroll = m_contentScroll->verticalScrollBar()->value();
        QWidget* fresh = buildContent(*shown);
        if (m_content) {
            m_content->hide();
            m_content->deleteLater();
        }
        m_content = fresh;
        m_contentColumn->addWidget(fresh);
        fresh->show();
        m_views->setCurrentWidget(m_contentScroll);
        // Sizing the host before restoring the scroll lets the range cover the new content;
        // otherwise the value would be clamped to the old range.
        m_contentScroll->widget()->adjustSize();
        m_contentScroll->verticalScrollBar()->setValue(scroll);
    } else {
        QLayout* holder = m_messageHolder->layout();
        // Empties the message holder before adding the new view, so only one message is ever
        // shown.
        while (QLayoutItem* item = holder->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        QWidget* view = kind == QLatin1String("skeleton") ? buildSkeleton()
            : kind == QLatin1String("error") ? buildMessage(t("stats_load_error"), QStringLiteral("statsLoadError"))
                                             : buildMessage(t("stats_no_stats"), QStringLiteral("statsNoStats"));
        holder->addWidget(view);
        view->show();
        if (m_content) {
            m_content->hide();
            m_content->deleteLater();
            m_content = nullptr;
        }
        // The scope button exists only inside content, so the pointer is cleared with it.
        m_scopeButton.clear();
        m_views->setCurrentWidget(m_messageHolder);
    }

    // The overlays may be what was just tapped: they go on the next turn of the loop.
    for (QWidget* old : {m_lifeOverlay, m_connectOverlay}) {
        if (!old) continue;
        old->hide();
        old->deleteLater();
    }
    // The life tutorial overlay is rebuilt on every body render while its flag is set.
    m_lifeOverlay = m_state.showLifeVsDeviceTutorial ? buildLifeVsDeviceOverlay() : nullptr;
    m_connectOverlay = nullptr;
    if (m_state.showDeviceConnectTutorial) {
        // The target is measured once the new content has its geometry.
        m_body->layout()->activate();
        m_connectOverlay = buildDeviceConnectOverlay();
    }
    placeOverlays();
}

void StatsScreen::placeOverlays()
{
    for (QWidget* overlay : {m_lifeOverlay, m_connectOverlay}) {
        if (!overlay) continue;
        // Each overlay covers the whole body and is raised above it.
        overlay->setGeometry(m_body->rect());
        overlay->show();
        overlay->raise();
    }
}

bool StatsScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_body && event->type() == QEvent::Resize) {
        // Only the connect overlay is rebuilt on resize; the life overlay is just re-placed.
        if (m_connectOverlay) {
            // The frame follows the button: rebuilt at the new size.
            m_connectOverlay->hide();
            m_connectOverlay->deleteLater();
            m_connectOverlay = buildDeviceConnectOverlay();
        }
        placeOverlays();
    }
    // The event still reaches the watched widget.
    return QWidget::eventFilter(watched, event);
}

// ---- Following the bundle -------------------------------------------------------------------------------

void StatsScreen::followStatsFuture()
{
    // A settled future needs no waiting; renderBody reads it directly.
    if (m_state.statsFuture.isPending()) Async::runDetached(awaitStatsFuture(m_state.statsFuture));
}

QCoro::Task<> StatsScreen::awaitStatsFuture(StatsBundleFuture future)
{
    QPointer<StatsScreen> self(this);
    try {
        co_await future.result();
    } catch (...) {
        // The view shows the cached bundle or the load error.
    }
    // Renders only if this future is still the current one. A future replaced by a scope change or
    // refresh is ignored, as is a screen already gone.
    if (self && self->m_state.statsFuture == future) self->render(Part::Body);
}

// ---- Lifecycle ------------------------------------------------------------------------------------------

void StatsScreen::onLifecycleChanged()
{
    // Leaving the resumed state stops the live timer; the midnight timer keeps running.
    if (AppLifecycle::state().value() != AppLifecycleState::Resumed) {
        m_liveTimer.cancel();
        return;
    }
    QPointer<StatsScreen> self(this);
    auto& scheduler = LauncherJobScheduler::instance();
    // On resume, three jobs are staggered: usage access at 900 ms, the live timer at 2 s, and a
    // silent refresh at 3 s.
    scheduler.scheduleAfterFirstPaint(
        QStringLiteral("stats.resume.usage_access"), [self]() { return checkUsageAccess(self); }, 900);
    scheduler.scheduleAfterFirstPaint(
        QStringLiteral("stats.resume.live_timer"),
        [self]() {
            if (self) self->startLiveRefreshTimer();
        },
        2000);
    scheduler.scheduleAfterFirstPaint(
        QStringLiteral("stats.resume.silent_refresh"), [self]() { return silentRefreshJob(self); }, 3000);
}

// Jobs scheduled for later: each does its work only while the screen is still shown.
QCoro::Task<> StatsScreen::checkUsageAccess(QPointer<StatsScreen> screen)
{
    if (!screen) co_return;
    const bool granted = co_await SystemController::hasUsageAccessPermission();
    // The screen is touched only when the answer changed. Part::None because nothing drawn depends
    // on it directly.
    if (screen && screen->m_state.hasUsageAccess != granted)
        screen->setState([&]() { screen->m_state.hasUsageAccess = granted; }, Part::None);
}

QCoro::Task<> StatsScreen::lifeTutorialJob(QPointer<StatsScreen> screen)
{
    if (screen) co_await screen->maybeShowLifeVsDeviceTutorial();
}

QCoro::Task<> StatsScreen::connectTutorialJob(QPointer<StatsScreen> screen)
{
    if (screen) co_await screen->maybeShowDeviceConnectTutorial();
}

QCoro::Task<> StatsScreen::silentRefreshJob(QPointer<StatsScreen> screen)
{
    if (screen) co_await screen->refreshStatsSilently();
}

// ---- Range, palette, scope ------------------------------------------------------------------------------

void StatsScreen::selectDailyRange()
{
    setState([this]() { m_state.range = StatsRange::Daily; });
}

void StatsScreen::selectWeeklyRange()
{
    // Weekly is allowed only when the bundle last shown has weekly data. Without a shown bundle,
    // it is refused.
    const bool hasWeekly = m_state.latestBundle
        && StatsViewData::buildContent(
            *m_state.latestBundle, m_state.range, m_state.deviceScope, Clock::instance().nowMs())
               .hasWeeklyData;
    if (hasWeekly) {
        setState([this]() { m_state.range = StatsRange::Weekly; });
        return;
    }
    // A refusal falls back to Daily if needed, and a snack explains why.
    if (m_state.range != StatsRange::Daily) setState([this]() { m_state.range = StatsRange::Daily; });
    showAppSnack(this, t("stats_start_first_session"));
}

void StatsScreen::togglePalette()
{
    setState([this]() { m_state.monochromePie = !m_state.monochromePie; });
}

void StatsScreen::cycleStatsDeviceScope()
{
    // Without any other linked device, tapping opens the link sheet instead. Otherwise it cycles
    // this device → first other device → all devices → this device.
    const QList<QJsonObject> items = linkedItems();
    const std::optional<QJsonObject> other = StatsViewData::firstOtherLinkedDevice(items);
    if (!other) {
        Async::runDetached(openDeviceLinkSheet());
        return;
    }
    switch (m_state.deviceScope) {
    case StatsDeviceScope::ThisDevice:
        loadStatsForLinkedDevice(StatsViewData::linkedDeviceId(*other));
        break;
    case StatsDeviceScope::SelectedDevice:
        setDeviceScope(StatsDeviceScope::AllDevices);
        break;
    case StatsDeviceScope::AllDevices:
        setDeviceScope(StatsDeviceScope::ThisDevice);
        break;
    }
}

void StatsScreen::setDeviceScope(StatsDeviceScope scope)
{
    // Choosing the current scope is a no-op: no haptic and no reload.
    if (scope == m_state.deviceScope) return;
    Haptics::emitTapHaptic();
    dropSharedBundleCache();
    setState([this, scope]() {
        m_state.deviceScope = scope;
        // Leaving SelectedDevice forgets the chosen device.
        if (scope != StatsDeviceScope::SelectedDevice) m_state.selectedDeviceId.reset();
        // deviceIdForScope runs after deviceScope is set, so it reflects the new scope.
        m_state.statsFuture = StatsBundleService::loadStatsBundleShared(OstrelApi(), deviceIdForScope(), scope);
    });
    followStatsFuture();
}

void StatsScreen::loadStatsForLinkedDevice(const QString& deviceId)
{
    // Surrounding whitespace is trimmed, and an empty or whitespace-only id does nothing.
    const QString id = deviceId.trimmed();
    if (id.isEmpty()) return;
    Haptics::emitTapHaptic();
    dropSharedBundleCache();
    setState([this, id]() {
        m_state.deviceScope = StatsDeviceScope::SelectedDevice;
        m_state.selectedDeviceId = id;
        m_state.statsFuture
            = StatsBundleService::loadStatsBundleShared(OstrelApi(), id, StatsDeviceScope::SelectedDevice);
    });
    followStatsFuture();
}

// ---- Refresh paths --------------------------------------------------------------------------------------

void StatsScreen::startLiveRefreshTimer()
{
    QPointer<StatsScreen> self(this);
    // Each tick re-arms the timer before starting its refresh, so ticks keep coming every 20 s
    // even while a slow refresh runs. refreshLiveStats skips the overlap.
    m_liveTimer.start(kLiveRefreshMs, [self]() {
        if (!self) return;
        self->startLiveRefreshTimer();
        Async::runDetached(self->refreshLiveStats());
    });
}

QCoro::Task<> StatsScreen::refreshLiveStats()
{
    // Skips while another live tick or a manual refresh is running.
    if (m_state.liveRefreshInFlight || m_state.refreshing) co_return;
    QPointer<StatsScreen> self(this);
    setState(
        [this]() {
            m_state.liveRefreshInFlight = true;
            m_state.syncing = true;
        },
        Part::AppBar);
    PerfTrace::start(QStringLiteral("stats.live_refresh"));
    // Scope and device are captured before the await, so the result can be compared with wherever
    // the screen is by then.
    const std::optional<QString> deviceId = deviceIdForScope();
    const StatsDeviceScope scope = m_state.deviceScope;
    try {
        const StatsBundle bundle = co_await StatsBundleService::refreshRealtimeStatsBundleShared(
            StatsBundleService::cachedBundle(), deviceId, scope);
        // A bundle of the scope the rebuild started in; the screen may have moved on since.
        const bool sameScope = self
            && JsonRead::textForm(bundle.value(QStringLiteral("_cache_scope_key")))
                == StatsBundleService::statsDeviceScopeCacheKey(self->m_state.deviceScope, self->deviceIdForScope());
        if (sameScope && self->m_state.statsFuture.isPending()) {
            // A full build on its way keeps its place: it brings the backend's newer figures with these live
            // ones, and meanwhile the body shows the live figures, which are the cache now.
            self->render(Part::Body);
        } else if (sameScope) {
            // With no full build pending, the live bundle becomes the settled future the body
            // shows.
            self->setState([&]() { self->m_state.statsFuture = StatsBundleFuture::completed(bundle); }, Part::Body);
        }
    } catch (...) {
        // A failed tick leaves the content as it is.
    }
    PerfTrace::end(QStringLiteral("stats.live_refresh"));
    // After the await the screen may be gone, so members are touched only through a live `self`.
    if (!self) co_return;
    setState(
        [this]() {
            m_state.liveRefreshInFlight = false;
            // A running manual refresh keeps the indicator on.
            if (!m_state.refreshing) m_state.syncing = false;
        },
        Part::AppBar);
}

QCoro::Task<> StatsScreen::refreshStatsSilently()
{
    // A manual refresh already brings new figures, so the silent one stands aside.
    if (m_state.refreshing) co_return;
    QPointer<StatsScreen> self(this);
    setState([this]() { m_state.syncing = true; }, Part::AppBar);
    const std::optional<QString> deviceId = deviceIdForScope();
    const StatsDeviceScope scope = m_state.deviceScope;
    try {
        // This build is kept local and is not stored as statsFuture until it succeeds, so the body
        // keeps its current content meanwhile.
        const StatsBundleFuture build = StatsBundleService::refreshStatsBundleShared(OstrelApi(), scope, deviceId);
        const StatsBundle bundle = co_await build.result();
        const bool sameScope = self
            && JsonRead::textForm(bundle.value(QStringLiteral("_cache_scope_key")))
                == StatsBundleService::statsDeviceScopeCacheKey(self->m_state.deviceScope, self->deviceIdForScope());
        if (sameScope)
            self->setState([&]() { self->m_state.statsFuture = StatsBundleFuture::completed(bundle); }, Part::Body);
    } catch (...) {
        // The content shown stays.
    }
    // The indicator goes off only when no live tick or manual refresh still needs it.
    if (self && !self->m_state.liveRefreshInFlight && !self->m_state.refreshing)
        self->setState([&]() { self->m_state.syncing = false; }, Part::AppBar);
}

QCoro::Task<> StatsScreen::refreshNow()
{
    if (m_state.refreshing) co_return;
    QPointer<StatsScreen> self(this);
    // Also disables the refresh button, so taps during the request start nothing.
    setState([this]() { m_state.refreshing = true; }, Part::AppBar);
    const OstrelApi api;
    bool ok = false;
    try {
        co_await api.forceRefreshNow();
        ok = true;
    } catch (...) {
        ok = false;
    }
    if (ok) {
        // On success the cache is dropped, and a fresh build for the current scope replaces the
        // future.
        StatsBundleService::dropCache();
        if (self) {
            self->setState([&]() {
                self->m_state.statsFuture = StatsBundleService::refreshStatsBundleShared(
                    api, self->m_state.deviceScope, self->deviceIdForScope());
            });
            self->followStatsFuture();
        }
    } else if (self) {
        // A failed request changes nothing on screen except a snack.
        showAppSnack(self, t("could_not_load_stats"));
    }
    if (!self) co_return;
    setState(
        [this]() {
            m_state.refreshing = false;
            if (!m_state.liveRefreshInFlight) m_state.syncing = false;
        },
        Part::AppBar);
}

void StatsScreen::scheduleMidnightRefresh()
{
    const qint64 now = Clock::instance().nowMs();
    const QDate today = CalendarTime::localDateTime(now).date();
    // Aims one second past the next local midnight. At 23:59:30 the delay is about 31 s, and a
    // negative delay fires at once.
    const qint64 delay = CalendarTime::startOfDayMs(today.addDays(1)) + 1000 - now;
    QPointer<StatsScreen> self(this);
    m_midnightTimer.start(std::max<qint64>(delay, 0), [self]() {
        if (!self) return;
        // At the new day, the cache is dropped, the selected weekday moves to today, the bundle
        // reloads, and the next midnight is scheduled.
        StatsBundleService::dropCache();
        const QDate day = CalendarTime::localDateTime(Clock::instance().nowMs()).date();
        self->setState([&]() {
            self->m_state.selectedDayIndex = day.dayOfWeek() - 1;
            self->m_state.statsFuture = StatsBundleService::loadStatsBundleShared(
                OstrelApi(), self->deviceIdForScope(), self->m_state.deviceScope);
        });
        self->followStatsFuture();
        self->scheduleMidnightRefresh();
    });
}

// ---- Views ----------------------------------------------------------------------------------------------

QWidget* StatsScreen::buildMessage(const QString& text, const QString& name)
{
    // Centred vertically between two equal stretches, with the label wrapping.
    auto* holder = new QWidget();
    holder->setObjectName(name);
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(Space::xl, Space::xl, Space::xl, Space::xl);
    auto* label = AppText::label(text, TextStyle::BodyLarge, holder, 0.8);
    label->setObjectName(QStringLiteral("statsMessage"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    column->addStretch(1);
    column->addWidget(label);
    column->addStretch(1);
    return holder;
}

// Mirrors the content's shape: the toggle row, a life card with a pie, a bar and three figures,
// then two cards and a loading line. Blocks with no width stretch to fill their row.
QWidget* StatsScreen::buildSkeleton()
{
    auto* list = new QWidget();
    list->setObjectName(QStringLiteral("statsSkeleton"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Space::lg);
    auto* toggles = new QHBoxLayout();
    toggles->setSpacing(Space::sm);
    toggles->addWidget(new SkeletonPulseBlock(84, 36, 8));
    toggles->addWidget(new SkeletonPulseBlock(84, 36, 8));
    toggles->addStretch(1);
    toggles->addWidget(new SkeletonPulseBlock(40, 40, 20));
    toggles->addWidget(new SkeletonPulseBlock(40, 40, 20));
    column->addLayout(toggles);
    auto* life = new AppCard(list, Space::lg, 16);
    life->column()->setSpacing(Space::md);
    life->column()->addWidget(new SkeletonPulseBlock(160, 18, 8));
    auto* pieRow = new QHBoxLayout();
    pieRow->addStretch(1);
    pieRow->addWidget(new SkeletonPulseBlock(200, 200, 100));
    pieRow->addStretch(1);
    life->column()->addLayout(pieRow);
    life->column()->addWidget(new SkeletonPulseBlock(std::nullopt, 10, 5));
    auto* figures = new QHBoxLayout();
    figures->setSpacing(Space::md);
    for (int i = 0; i < 3; ++i) figures->addWidget(new SkeletonPulseBlock(std::nullopt, 40, 8));
    life->column()->addLayout(figures);
    column->addWidget(life);
    column->addWidget(new SkeletonPulseBlock(std::nullopt, 96, 14));
    column->addWidget(new SkeletonPulseBlock(std::nullopt, 72, 14));
    auto* loading = AppText::label(t("stats_loading"), TextStyle::BodyMedium, list, 0.72);
    loading->setObjectName(QStringLiteral("statsLoading"));
    loading->setAlignment(Qt::AlignCenter);
    column->addWidget(loading);
    column->addStretch(1);
    // Wrapped in its own scroll body with the content's margins and width cap.
    return PageScaffold::scrollBody(list, QMargins(Space::lg, Space::md, Space::lg, Space::xl), kContentMaxWidth);
}

QWidget* StatsScreen::buildContent(const StatsBundle& bundle)
{
    // Everything shown comes from one StatsViewData::buildContent call. The input card appears
    // only with input activity, and the week card appears only in the weekly range when
    // buildWeekCard returns a widget.
    const StatsViewData::Content c
        = StatsViewData::buildContent(bundle, m_state.range, m_state.deviceScope, Clock::instance().nowMs());
    auto* list = new QWidget();
    list->setObjectName(QStringLiteral("statsContent"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Space::lg);
    column->addWidget(buildRangeToggle(c.hasWeeklyData, c.rangeInEffect));
    column->addWidget(buildLifeCard(c));
    if (StatsViewData::hasStatsInputActivity(c.inputSummary)) column->addWidget(buildInputCard(c));
    if (c.rangeInEffect == StatsRange::Weekly) {
        if (QWidget* week = buildWeekCard(c)) column->addWidget(week);
    }
    column->addWidget(buildNotificationsCard(c));
    // Adds a wrapped label, or nothing when the text is empty. Bold lines use the title style at
    // full opacity.
    const auto line = [list, column](const QString& text, const QString& name, bool bold) {
        if (text.isEmpty()) return;
        auto* label = AppText::label(text, bold ? TextStyle::TitleSmall : TextStyle::BodyMedium, list, bold ? 1.0 : 0.8,
            bold ? std::optional<int>(QFont::Bold) : std::nullopt);
        label->setObjectName(name);
        label->setWordWrap(true);
        column->addWidget(label);
    };
    line(c.reflectionTitle, QStringLiteral("reflectionTitle"), true);
    line(c.reflectionLine, QStringLiteral("reflectionLine"), false);
    line(c.motivationLine, QStringLiteral("motivationLine"), false);
    // The last-synced line is always added, even when its text is empty.
    auto* synced = AppText::label(c.lastSyncedLine, TextStyle::Caption, list, 0.6);
    synced->setObjectName(QStringLiteral("lastSynced"));
    synced->setAlignment(Qt::AlignCenter);
    synced->setWordWrap(true);
    column->addWidget(synced);
    column->addStretch(1);
    return list;
}

QWidget* StatsScreen::buildRangeToggle(bool hasWeeklyData, StatsRange inEffect)
{
    auto* row = new QWidget();
    row->setObjectName(QStringLiteral("rangeToggle"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Space::sm);
    auto* daily = new ChoiceChip(t("stats_range_daily"), ChoiceChip::Kind::Choice, row);
    daily->setObjectName(QStringLiteral("rangeDaily"));
    daily->setSelected(inEffect == StatsRange::Daily);
    auto* weekly = new ChoiceChip(t("stats_range_weekly"), ChoiceChip::Kind::Choice, row);
    weekly->setObjectName(QStringLiteral("rangeWeekly"));
    weekly->setSelected(inEffect == StatsRange::Weekly);
    // The weekly chip stays clickable, so selectWeeklyRange can tell the user why weekly is
    // unavailable.
    if (!hasWeeklyData) {
        // Looks disabled, still answers a tap (with the reason).
        auto* dim = new QGraphicsOpacityEffect(weekly);
        dim->setOpacity(0.45);
        weekly->setGraphicsEffect(dim);
        weekly->setProperty("looksDisabled", true);
    }
    connect(daily, &ChoiceChip::clicked, this, [this]() { selectDailyRange(); });
    connect(weekly, &ChoiceChip::clicked, this, [this]() { selectWeeklyRange(); });
    layout->addWidget(daily);
    layout->addWidget(weekly);
    layout->addStretch(1);

    const AppColorScheme& scheme = AppTheme::current().colorScheme;
    const QList<QJsonObject> items = linkedItems();
    const bool noOther = !StatsViewData::firstOtherLinkedDevice(items);
    auto* scope = new QToolButton(row);
    scope->setObjectName(QStringLiteral("scopeCycle"));
    scope->setAutoRaise(true);
    scope->setFixedSize(40, 40);
    scope->setIconSize({22, 22});
    scope->setCursor(Qt::PointingHandCursor);
    // The accent colour marks a scope other than this device, or no other linked device (the tap
    // then opens linking).
    const bool accent = m_state.deviceScope != StatsDeviceScope::ThisDevice || noOther;
    const QString iconName = StatsViewData::deviceScopeCycleIcon(m_state.deviceScope, m_state.selectedDeviceId, items);
    scope->setProperty("iconName", iconName);
    scope->setIcon(AppIcons::icon(iconName, accent ? scheme.primary : AppTheme::withAlpha(scheme.onSurface, 0.6)));
    scope->setToolTip(StatsViewData::deviceScopeCycleTooltip(m_state.deviceScope, items));
    // Disabled while the device sheet is open.
    scope->setEnabled(!m_state.deviceSheetOpen);
    connect(scope, &QToolButton::clicked, this, [this]() { cycleStatsDeviceScope(); });
    m_scopeButton = scope;
    layout->addWidget(scope);

    auto* palette = new QToolButton(row);
    palette->setObjectName(QStringLiteral("paletteToggle"));
    palette->setAutoRaise(true);
    palette->setFixedSize(40, 40);
    palette->setIconSize({22, 22});
    palette->setCursor(Qt::PointingHandCursor);
    // The icon shows the pie's current mode: "blur" when monochrome, "palette" when coloured.
    const QString paletteIcon = m_state.monochromePie ? QStringLiteral("blur") : QStringLiteral("palette");
    palette->setProperty("iconName", paletteIcon);
    palette->setIcon(AppIcons::icon(
        paletteIcon, m_state.monochromePie ? AppTheme::withAlpha(scheme.onSurface, 0.7) : scheme.primary));
    connect(palette, &QToolButton::clicked, this, [this]() { togglePalette(); });
    layout->addWidget(palette);
    return row;
}

} // namespace ostrel
