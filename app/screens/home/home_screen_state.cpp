/*
 * Keeps the home screen's state and drives its start-up, resume and pause work, its refreshes and
 * its prompts. initState arms the clock ticker and several deferred timers, and the lifecycle
 * listener reschedules that work on resume and pauses it when the app is hidden. Refresh requests
 * set queued flags that a single flush loop drains, and progress refreshes share one in-flight run
 * that later callers join. The prompts are gated by preference keys and by
 * m_earlyRewardSheetShowing and m_celebratingStreak, which keep them from stacking. dispose
 * cancels every timer, but a coroutine that is already running keeps going, so each one rechecks
 * shown() after every await.
 */
#include "screens/home/home_screen_state.h"

#include "config/app_config.h"
#include "config/store_addresses.h"
#include "core/app_lifecycle.h"
#include "core/app_preferences.h"
#include "core/engine_binding.h"
#include "core/haptics.h"
#include "core/json_read.h"
#include "core/launcher_job_scheduler.h"
#include "core/perf_trace.h"
#include "core/preference_keys.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "l10n/duration_format.h"
#include "screens/home/home_logic.h"
#include "screens/nudges/nudge_labels.h"
#include "services/launcher/excluded_apps.h"
#include "services/launcher/open_first_available.h"

#include <QStringList>
#include <algorithm>

namespace ostrel {

namespace {

const QString kStatsRoundTrip = QStringLiteral("nav.life_vs_device.round_trip");
const QString kFlushTrace = QStringLiteral("home.refresh.flush");

// A pause on the application clock.
QCoro::Task<> delay(qint64 ms)
{
    // The timer and the completer live in the coroutine frame, which stays alive across the await
    // until the timer fires.
    Async::Completer<bool> done;
    OneShotTimer timer;
    timer.start(ms, [done]() mutable { done.complete(true); });
    co_await done.future();
}

// An already finished task, returned by the debounced resume job when the state object no longer
// exists.
QCoro::Task<> nothing()
{
    co_return;
}

// Takes a QPointer, so a timer that fires after the state is destroyed does nothing.
QCoro::Task<> showEarlyRewardIfDue(QPointer<HomeScreenState> state)
{
    if (!state) co_return;
    co_await state->maybeShowEarlyReward();
}

// This helper and those below read HomeActions::current() when they run, not when they are
// scheduled.
QCoro::Task<> refreshNudges(QString reason)
{
    const HomeActions actions = HomeActions::current();
    co_await actions.refreshScheduledNotifications(reason);
}

QCoro::Task<> recordSettingsOpened()
{
    const HomeActions actions = HomeActions::current();
    co_await actions.recordImportantStep(QStringLiteral("open_settings"), QStringLiteral("home"));
}

QCoro::Task<> syncInBackground(OstrelApi api)
{
    const HomeActions actions = HomeActions::current();
    co_await actions.backgroundSync(api);
}

QCoro::Task<> refreshInstalledApps()
{
    const HomeActions actions = HomeActions::current();
    co_await actions.refreshInstalledAppsIfDirty();
}

QString minuteText(qint64 minutes)
{
    return DurationFormat::formatMinutes(minutes);
}

} // namespace

// m_clockShownAt starts at the current local time, so the first tick rebuilds the clock only once
// the minute has changed.
HomeScreenState::HomeScreenState(HomeView* view, QObject* parent)
    : QObject(parent),
      m_view(view),
      m_api(AppConfig::buildApiBaseUrls()),
      m_clockShownAt(CalendarTime::localDateTime(Clock::instance().nowMs()))
{}

// The guard in dispose makes an earlier explicit dispose harmless here.
HomeScreenState::~HomeScreenState()
{
    dispose();
}

// False both when the object has been destroyed and when it is disposed but still alive.
bool HomeScreenState::shown(const QPointer<HomeScreenState>& state)
{
    return state && !state->m_disposed;
}

// The callback is dropped if the screen is gone by then. scheduleFrame asks for a frame, so the
// callback does not wait for some unrelated repaint.
void HomeScreenState::afterNextFrame(std::function<void()> callback)
{
    QPointer<HomeScreenState> self(this);
    EngineBinding::addPostFrameCallback([self, callback = std::move(callback)]() {
        if (shown(self)) callback();
    });
    m_view->scheduleFrame();
}

// ---- Start-up, resume and deferred work

void HomeScreenState::initState()
{
    // Runs only once, and never after dispose.
    if (m_initialized || m_disposed) return;
    m_initialized = true;
    AppLifecycle::state().listen(this, [this]() { didChangeAppLifecycleState(); });
    afterNextFrame([this]() {
        m_view->dismissKeyboard();
        Async::runDetached(refreshNudges(QStringLiteral("home_open")));
    });
    refreshFavourites();
    Async::runDetached(loadSponsoredState());
    startHomeClockTicker();
    afterNextFrame([this]() {
        // The initial checks start one frame later plus kInitialChecksDelayMs. They signal
        // initialChecksFinished even if they throw.
        m_initialChecksTimer.start(kInitialChecksDelayMs, [this]() {
            if (!m_disposed) Async::runDetached(runChecksAndSignal(true));
        });
        scheduleDeferredAdjacentPreload();
        scheduleDeferredHomeWork(false);
    });
}

// Cancels timers and the lifecycle listener only; coroutines that are already awaiting carry on
// and must check shown().
void HomeScreenState::dispose()
{
    if (m_disposed) return;
    m_disposed = true;
    m_clockTicker.cancel();
    m_initialChecksTimer.cancel();
    m_deferredHomeWorkTimer.cancel();
    m_queuedRefreshTimer.cancel();
    m_adjacentPreloadTimer.cancel();
    m_earlyRewardTimer.cancel();
    m_backgroundSyncTimer.cancel();
    m_notificationRefreshTimer.cancel();
    QObject::disconnect(&AppLifecycle::state(), nullptr, this, nullptr);
}

void HomeScreenState::startHomeClockTicker()
{
    // Arms a single 1000 ms run; onClockTick re-arms it on each tick, and that is what makes the
    // clock tick repeatedly.
    m_clockTicker.start(1000, [this]() { onClockTick(); });
}

void HomeScreenState::onClockTick()
{
    if (m_disposed) return;
    // Re-arms before the early return below, so an unchanged minute still keeps the clock ticking.
    startHomeClockTicker();
    const QDateTime now = CalendarTime::localDateTime(Clock::instance().nowMs());
    // Compares hour and minute only. From 10:41:59 to 10:42:00 the clock rebuilds; within one
    // minute nothing happens.
    if (now.time().hour() == m_clockShownAt.time().hour() && now.time().minute() == m_clockShownAt.time().minute())
        return;
    m_clockShownAt = now;
    m_view->rebuildClock();
}

void HomeScreenState::scheduleDeferredHomeWork(bool onResume)
{
    // Drops a deferred run that is already armed, so a run that has not fired yet is replaced by
    // the new schedule.
    m_deferredHomeWorkTimer.cancel();
    afterNextFrame([this, onResume]() {
        m_deferredHomeWorkTimer.start(onResume ? kDeferredResumeWorkDelayMs : kDeferredWorkDelayMs, [this, onResume]() {
            if (m_disposed) return;
            // At start-up this refreshes favourites, progress and UI prefs. On resume it refreshes
            // only UI prefs, because handleHomeResumeLifecycle forces the progress refresh itself.
            queueHomeRefresh(0, !onResume, !onResume, true);
            scheduleBackgroundSync();
            if (!onResume) return;
            handleHomeResumeLifecycle();
            QPointer<HomeScreenState> self(this);
            LauncherJobScheduler::instance().scheduleDebounced(QStringLiteral("home.resume.heavy_checks"),
                kResumeChecksDebounceMs, [self]() { return self ? self->runChecksAndSignal(false) : nothing(); });
            scheduleDeferredNotificationRefresh(kResumeNudgeDelayMs, QStringLiteral("resume"));
        });
    });
}

void HomeScreenState::handleHomeResumeLifecycle()
{
    Async::runDetached(refreshHomeProgressBadgeWithForce(true));
}

void HomeScreenState::didChangeAppLifecycleState()
{
    if (m_disposed) return;
    const AppLifecycleState state = AppLifecycle::state().value();
    if (state == AppLifecycleState::Resumed) {
        // A monotonic timestamp, so the post-frame trace measures elapsed time even if the wall
        // clock changes.
        const qint64 resumedAt = Clock::instance().monotonicMs();
        afterNextFrame([resumedAt]() {
            PerfTrace::event(QStringLiteral("launcher.home.resume.post_frame"),
                {{QStringLiteral("elapsedMs"), Clock::instance().monotonicMs() - resumedAt}});
        });
        LauncherJobScheduler::instance().scheduleAfterFirstPaint(
            QStringLiteral("runtime.refresh_apps.home_resume"), refreshInstalledApps, kInstalledAppsRescanDelayMs);
        m_view->dismissKeyboard();
        scheduleDeferredHomeWork(true);
        // The clock stood still while hidden: the header catches up at once and the ticker runs again.
        onClockTick();
    } else if (state == AppLifecycleState::Paused) {
        // Hidden in the tray nobody reads the clock: no wake-up every second for it.
        m_clockTicker.cancel();
        m_earlyRewardTimer.cancel();
        // On pause the notification evaluation runs first, then the nudge refresh.
        scheduleDeferredNotificationRefresh(kPauseNudgeDelayMs, QStringLiteral("pause"), true);
    }
}

// Emits the finished signal whether the checks succeed or throw, then rethrows, so anyone waiting
// on the signal is always released.
QCoro::Task<> HomeScreenState::runChecksAndSignal(bool initial)
{
    QPointer<HomeScreenState> self(this);
    std::exception_ptr error;
    try {
        if (initial)
            co_await runInitialHomeChecks();
        else
            co_await runDeferredHomeResumeChecks();
    } catch (...) {
        error = std::current_exception();
    }
    if (self) {
        if (initial)
            emit self->initialChecksFinished();
        else
            emit self->resumeChecksFinished();
    }
    if (error) std::rethrow_exception(error);
}

QCoro::Task<> HomeScreenState::runInitialHomeChecks()
{
    QPointer<HomeScreenState> self(this);
    // A true result means an opened notification already sent the person elsewhere, so the
    // remaining prompts are skipped.
    const bool handled = co_await consumePendingAssistiveActions();
    if (handled || !shown(self)) co_return;
    co_await maybeShowWindowsTrackingSetupPrompt();
    if (!shown(self)) co_return;
    co_await refreshHomeProgressBadgeWithForce(true);
    if (!shown(self)) co_return;
    co_await runRewardAndFeedbackChecks();
}

QCoro::Task<> HomeScreenState::runDeferredHomeResumeChecks()
{
    QPointer<HomeScreenState> self(this);
    if (!shown(self)) co_return;
    const bool handled = co_await consumePendingAssistiveActions();
    if (handled || !shown(self)) co_return;
    // Unlike the initial run, this calls refreshHomeProgressBadge rather than the forced refresh.
    co_await refreshHomeProgressBadge();
    if (!shown(self)) co_return;
    co_await runRewardAndFeedbackChecks();
}

// The end of both check runs: the early reward, its timer, then the feedback milestone; each step only
// while the screen is still shown.
QCoro::Task<> HomeScreenState::runRewardAndFeedbackChecks()
{
    QPointer<HomeScreenState> self(this);
    co_await maybeShowEarlyReward();
    if (!shown(self)) co_return;
    co_await scheduleEarlyRewardCheck();
    if (!shown(self)) co_return;
    co_await maybeShowFeedbackMilestonePrompt();
}

void HomeScreenState::scheduleDeferredNotificationRefresh(qint64 delayMs, QString reason, bool evaluateNotifications)
{
    // The reason passes through to refreshNudges; only the pause path sets evaluateNotifications.
    m_notificationRefreshTimer.start(delayMs, [this, reason, evaluateNotifications]() {
        if (m_disposed) return;
        if (evaluateNotifications) Async::runDetached(maybeEvaluateOstrelNotifications());
        Async::runDetached(refreshNudges(reason));
    });
}

QCoro::Task<> HomeScreenState::maybeEvaluateOstrelNotifications()
{
    // Skipped while the early reward sheet is open, so no notification competes with it.
    if (m_earlyRewardSheetShowing) co_return;
    const HomeActions actions = HomeActions::current();
    co_await actions.evaluateAndMaybeNotify();
    co_await actions.refreshScheduledNotifications(QStringLiteral("pause"));
}

void HomeScreenState::scheduleDeferredAdjacentPreload()
{
    m_adjacentPreloadTimer.start(kAdjacentPreloadDelayMs, [this]() {
        if (!m_disposed) preloadAdjacentScreens();
    });
}

void HomeScreenState::preloadAdjacentScreens()
{
    preloadStatsMenu();
    const HomeActions& actions = HomeActions::current();
    actions.preloadAllApps();
    actions.preloadToolsHub();
}

void HomeScreenState::preloadStatsMenu()
{
    const HomeActions& actions = HomeActions::current();
    actions.preloadStatsScreen();
    // The stats screen is preloaded on every call, but the bundle is loaded only once for each
    // state object.
    if (m_statsPreloadStarted) return;
    m_statsPreloadStarted = true;
    actions.loadStatsBundle();
}

// ---- Frame, menu and dashboard actions

QCoro::Task<> HomeScreenState::openSettings()
{
    QPointer<HomeScreenState> self(this);
    // The analytics step is handed to the scheduler rather than awaited, so opening Settings is
    // not delayed by it.
    LauncherJobScheduler::instance().scheduleSoon(
        QStringLiteral("analytics.home.open_settings"), recordSettingsOpened, kSettingsJobDelayMs);
    co_await m_view->openPage(HomeDestination::Settings);
    if (shown(self)) Async::runDetached(self->loadSponsoredState());
}

QCoro::Task<> HomeScreenState::openFounderStory()
{
    co_await m_view->openPage(HomeDestination::FounderStory);
}

QCoro::Task<> HomeScreenState::openPlayStoreRating()
{
    QPointer<HomeScreenState> self(this);
    const QString play = StoreAddresses::playStoreListing();
    const QString windows = StoreAddresses::windowsStoreListing();
    const QString search = StoreAddresses::microsoftStoreSearch();
    const QString site = StoreAddresses::website();
    const bool playAvailable = !play.isEmpty();
    const bool microsoftAvailable = !windows.isEmpty() || !search.isEmpty();
    // Defaults to Microsoft when any Microsoft address exists or Play has none, and to Play only
    // when Play alone is configured. The chooser appears only when both are configured.
    StoreChoice store = microsoftAvailable || !playAvailable ? StoreChoice::Microsoft : StoreChoice::Play;
    if (playAvailable && microsoftAvailable) {
        const std::optional<StoreChoice> chosen = co_await m_view->showStoreChooser();
        if (!chosen || !shown(self)) co_return;
        store = *chosen;
    }
    const QStringList addresses = StoreAddresses::rateCandidates(
        store == StoreChoice::Microsoft ? StoreAddresses::StoreChoice::Microsoft : StoreAddresses::StoreChoice::Play,
        windows, search, play, site);
    const UrlOpener opener = HomeActions::current().openUrl;
    // Tries each candidate address in turn; a nullopt result means none of them opened.
    const std::optional<QString> opened = co_await openFirstAvailable(addresses, opener);
    if (!shown(self) || opened) co_return;
    m_view->showSnack(store == StoreChoice::Microsoft ? t("microsoft_store_listing_not_configured")
                                                      : t("play_store_listing_not_configured"));
}

QCoro::Task<> HomeScreenState::setUsageExcludedForApp(QJsonObject app, bool excluded)
{
    QPointer<HomeScreenState> self(this);
    // An app that yields no exclusion ids changes nothing and shows no snack.
    const QStringList ids = HomeLogic::usageExclusionIds(app);
    if (ids.isEmpty()) co_return;
    // The store names a blank one "App"; the snack says the name as it is.
    const QString name = HomeLogic::exclusionName(app);
    // One writer reads and writes both keys without yielding, so quick changes in a row all stay.
    co_await ExcludedApps::setExcluded(ids, name, excluded);
    PreferenceStore* store = co_await AppPreferences::instance();
    if (!shown(self)) co_return;
    // Both sets are re-read from the store after the write rather than patched in memory, so they
    // match what was persisted.
    m_excludedUsageAppIds = HomeLogic::readExcludedIds(store->value(Prefs::windowsUsageExcludedAppIds));
    m_excludedUsageAppNames = HomeLogic::readExcludedNames(store->value(Prefs::windowsUsageExcludedAppNamesJson));
    m_view->rebuild();
    m_view->showSnack(excluded ? name + QStringLiteral(" removed from Windows totals.")
                               : name + QStringLiteral(" will count again in Windows totals."));
    try {
        co_await refreshHomeProgressBadgeWithForce(true);
    } catch (...) {
        // The dashboard keeps its previous figures.
    }
}

QCoro::Task<> HomeScreenState::openExcludedTrackingAppsScreen()
{
    QPointer<HomeScreenState> self(this);
    co_await m_view->openPage(HomeDestination::ExcludedApps);
    if (!shown(self)) co_return;
    co_await refreshHomeUiPrefs();
    if (!shown(self)) co_return;
    co_await refreshHomeProgressBadgeWithForce(true);
}

QCoro::Task<> HomeScreenState::pushStatsScreen()
{
    co_await m_view->openPage(HomeDestination::Stats);
}

QCoro::Task<> HomeScreenState::openLifeVsDevice()
{
    // The trace ends on success and on failure alike; the failure is still propagated.
    PerfTrace::start(kStatsRoundTrip);
    try {
        co_await pushStatsScreen();
    } catch (...) {
        PerfTrace::end(kStatsRoundTrip);
        throw;
    }
    PerfTrace::end(kStatsRoundTrip);
}

QCoro::Task<> HomeScreenState::loadSponsoredState()
{
    PreferenceStore* store = co_await AppPreferences::instance();
    const std::optional<QString> variant
        = HomeLogic::adVariantToStore(store->get(Prefs::adExperimentVariant), Clock::instance().nowMs());
    if (variant) store->set(Prefs::adExperimentVariant, *variant);
}

// ---- Progress refresh

QCoro::Task<> HomeScreenState::joinProgressRefresh()
{
    co_await m_progressRefresh.run(nullptr);
}

QCoro::Task<> HomeScreenState::refreshHomeProgressBadgeWithForce(bool force)
{
    // A caller that arrives during a refresh waits for that run instead of starting another, and
    // its force flag is ignored.
    if (m_progressRefresh.inFlight()) {
        co_await joinProgressRefresh();
        co_return;
    }
    QPointer<HomeScreenState> self(this);
    const qint64 now = Clock::instance().nowMs();
    // Skips the refresh when the last completed one started less than kProgressThrottleMs ago,
    // unless forced. A stamp of zero means no refresh has completed yet.
    if (!force && m_lastProgressRefreshAtMs > 0 && now - m_lastProgressRefreshAtMs < kProgressThrottleMs) co_return;
    if (!m_disposed && !m_progressLoading) {
        m_progressLoading = true;
        m_view->rebuild();
    }
    std::exception_ptr error;
    try {
        co_await m_progressRefresh.run(Async::bind(&HomeScreenState::refreshBody, this, now));
    } catch (...) {
        error = std::current_exception();
    }
    // While a flush is running, the flush owns the loading flag and clears it itself; this path
    // clears it only outside a flush or after dispose.
    if (self && (!m_refreshFlushing || m_disposed)) {
        m_progressLoading = false;
        if (!m_disposed) {
            m_view->rebuild();
            traceDashboardShown();
        }
    }
    if (error) std::rethrow_exception(error);
}

// Written every time the loading indicator goes off over figures a refresh has read, however fast that
// was: a throttled refresh is over in no time and leaves no "Trace" line, yet the dashboard is showing
// its data. Whoever waits for the dashboard reads this line.
void HomeScreenState::traceDashboardShown()
{
    if (m_lastProgressRefreshAtMs > 0) PerfTrace::event(QStringLiteral("home.dashboard.shown"));
}

QCoro::Task<> HomeScreenState::refreshBody(qint64 nowMs)
{
    QPointer<HomeScreenState> self(this);
    const HomeActions actions = HomeActions::current();
    const ControlStreakSummary summary = co_await actions.loadControlStreakSummary();
    // Seven daily rows feed the week totals, the average and the count of active days.
    const QList<UsageDayRow> dayRows = co_await actions.getUsageDailyBreakdown(7);
    const HomeLogic::WeekFigures week = HomeLogic::weekFigures(dayRows);
    const UsageSummary usage = co_await actions.getUsageSummary(1);
    const HomeLogic::TodayFigures today = HomeLogic::todayFigures(usage, summary.todayDeviceMinutes);
    const int reportedScreenOn = co_await actions.getScreenOnTodayMinutes();
    try {
        co_await actions.refreshStatsBundle();
    } catch (...) {
        // The statistics bundle is a side job of the refresh; the figures above stand without it.
    }
    const int screenOn = HomeLogic::screenOnMinutes(reportedScreenOn, today.usedMinutes);
    if (!self) co_return;
    // The timestamp is stored even after dispose, as long as the object still exists; the figures
    // are not.
    m_lastProgressRefreshAtMs = nowMs;
    if (m_disposed) co_return;
    m_streakDays = summary.streakDays;
    m_goalMinutes = summary.goalMinutes;
    m_todayUsedMinutes = today.usedMinutes;
    m_screenOnMinutes = screenOn;
    m_sessionsToday = summary.sessionsToday;
    m_weekMinutes = week.weekMinutes;
    m_weekAverageMinutes = week.averageMinutes;
    m_weekActiveDays = week.activeDays;
    m_topAppsToday = today.topApps;
    m_view->rebuild();
    // Runs detached, so the refresh completes without waiting for a milestone dialog.
    Async::runDetached(maybeCelebrateStreakMilestone(summary));
}

void HomeScreenState::queueHomeRefresh(
    qint64 delayMs, bool refreshFavourites, bool refreshProgress, bool refreshUiPrefs)
{
    if (m_disposed) return;
    // The flags are OR-ed, so a request never clears one that an earlier call left pending.
    m_queuedRefreshFavourites = m_queuedRefreshFavourites || refreshFavourites;
    m_queuedRefreshProgress = m_queuedRefreshProgress || refreshProgress;
    m_queuedRefreshUiPrefs = m_queuedRefreshUiPrefs || refreshUiPrefs;
    // During a flush, setting the flags is enough: the flush loop picks them up on its next pass.
    if (m_refreshFlushing) return;
    if (delayMs == 0) {
        Async::runDetached(flushQueuedHomeRefresh());
        return;
    }
    m_queuedRefreshTimer.start(delayMs, [this]() {
        if (!m_disposed) Async::runDetached(flushQueuedHomeRefresh());
    });
}

QCoro::Task<> HomeScreenState::flushQueuedHomeRefresh()
{
    if (m_refreshFlushing || m_disposed) co_return;
    QPointer<HomeScreenState> self(this);
    m_refreshFlushing = true;
    m_progressLoading = true;
    m_view->rebuild();
    PerfTrace::start(kFlushTrace);
    std::exception_ptr error;
    try {
        // Loops until no flag is set, so requests made during the awaits below are handled in a
        // later pass.
        while (shown(self) && (m_queuedRefreshFavourites || m_queuedRefreshUiPrefs || m_queuedRefreshProgress)) {
            const bool favourites = m_queuedRefreshFavourites;
            const bool uiPrefs = m_queuedRefreshUiPrefs;
            const bool progress = m_queuedRefreshProgress;
            // Clears the flags before doing the work, so a request made mid-pass sets them again
            // and is not lost.
            m_queuedRefreshFavourites = m_queuedRefreshUiPrefs = m_queuedRefreshProgress = false;
            if (favourites) this->refreshFavourites();
            if (uiPrefs) co_await refreshHomeUiPrefs();
            if (progress && shown(self)) co_await refreshHomeProgressBadge();
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (self) {
        m_refreshFlushing = false;
        if (m_disposed) {
            m_progressLoading = false;
        } else {
            // If a progress run started elsewhere is still going, the indicator stays on; that run
            // clears it when it ends, since no flush is running by then.
            if (!m_progressRefresh.inFlight()) m_progressLoading = false;
            m_view->rebuild();
            if (!m_progressLoading) traceDashboardShown();
        }
    }
    PerfTrace::end(kFlushTrace);
    if (error) std::rethrow_exception(error);
}

void HomeScreenState::refreshFavourites()
{
    HomeActions::current().refreshFavourites();
}

QCoro::Task<> HomeScreenState::refreshHomeUiPrefs()
{
    co_await m_uiPrefsRefresh.run(Async::bind(&HomeScreenState::uiPrefsBody, this));
}

QCoro::Task<> HomeScreenState::uiPrefsBody()
{
    QPointer<HomeScreenState> self(this);
    PreferenceStore* store = co_await AppPreferences::instance();
    const QSet<QString> ids = HomeLogic::readExcludedIds(store->value(Prefs::windowsUsageExcludedAppIds));
    const QHash<QString, QString> names
        = HomeLogic::readExcludedNames(store->value(Prefs::windowsUsageExcludedAppNamesJson));
    const QStringList bypass = store->value(Prefs::timerBypassAppIds);
    if (!self) co_return;
    co_await syncTimerBypassAppIdsIfNeeded(QSet<QString>(bypass.begin(), bypass.end()));
    if (!shown(self)) co_return;
    // Rebuilds only when the exclusion ids or names actually changed.
    if (ids == m_excludedUsageAppIds && names == m_excludedUsageAppNames) co_return;
    m_excludedUsageAppIds = ids;
    m_excludedUsageAppNames = names;
    m_view->rebuild();
}

QCoro::Task<> HomeScreenState::syncTimerBypassAppIdsIfNeeded(QSet<QString> ids)
{
    // Skips identical sets. The list is sorted for a stable order, and the synced set is recorded
    // only after setTimerBypassAppIds returns without throwing.
    if (ids == m_syncedTimerBypassAppIds) co_return;
    QPointer<HomeScreenState> self(this);
    QStringList list(ids.begin(), ids.end());
    std::sort(list.begin(), list.end());
    const HomeActions actions = HomeActions::current();
    co_await actions.setTimerBypassAppIds(list);
    if (self) m_syncedTimerBypassAppIds = ids;
}

void HomeScreenState::scheduleBackgroundSync()
{
    m_backgroundSyncTimer.start(kBackgroundSyncDelayMs, [this]() {
        if (m_disposed) return;
        // The API is copied when the timer fires and bound into the debounced job.
        const OstrelApi api = m_api;
        LauncherJobScheduler::instance().scheduleDebounced(
            QStringLiteral("home.background_sync"), kBackgroundSyncDebounceMs, Async::bind(syncInBackground, api));
    });
}

QCoro::Task<> HomeScreenState::maybeCelebrateStreakMilestone(ControlStreakSummary summary)
{
    QPointer<HomeScreenState> self(this);
    const int streak = summary.streakDays;
    // Stops on a day that is not a milestone, while the reward sheet is open, or while another
    // celebration is showing.
    if (m_disposed || !HomeLogic::isStreakMilestone(streak) || m_earlyRewardSheetShowing || m_celebratingStreak)
        co_return;
    PreferenceStore* store = co_await AppPreferences::instance();
    if (!store->value(Prefs::onboardingCompleted)) co_return;
    const QString today = CalendarTime::dateKey(Clock::instance().nowMs());
    // The same streak already celebrated today is not celebrated again.
    if (store->value(Prefs::streakMilestoneLastCelebratedDays) == streak
        && store->value(Prefs::streakMilestoneLastCelebratedDate) == today)
        co_return;
    const QString profession
        = store->get(Prefs::onboardingProfession).value_or(QStringLiteral("other")).trimmed().toLower();
    const QString profile = NudgeLabels::notificationProfileProfessionLabel(profession);
    const QString tag = AppI18n::t(HomeLogic::streakMilestoneTagKey(profession));
    const QString goal = minuteText(summary.goalMinutes);
    // The celebration is recorded before the dialog opens, so a dialog that closes early or throws
    // is not repeated the same day.
    store->set(Prefs::streakMilestoneLastCelebratedDays, qint64(streak));
    store->set(Prefs::streakMilestoneLastCelebratedDate, today);
    store->set(Prefs::streakMilestoneLatestTag, tag);
    if (!shown(self)) co_return;

    const QString days = QString::number(streak);
    StreakMilestoneDialog dialog;
    // A 7-day streak gets the challenge-complete title; other milestones name their day count.
    dialog.title = streak == 7 ? t("streak_milestone_challenge_complete")
                               : AppI18n::tf(QStringLiteral("streak_milestone_streak_complete"), {{"days", days}});
    dialog.goalLine = AppI18n::tf(QStringLiteral("streak_milestone_goal_body"), {{"days", days}, {"goal", goal}});
    dialog.tagLine = AppI18n::tf(QStringLiteral("streak_milestone_unlocked_tag"), {{"tag", tag}});
    dialog.profileLine = AppI18n::tf(QStringLiteral("streak_milestone_profile"), {{"profile", profile}});
    dialog.actionLabel = t("awesome");
    // Stops a second celebration while this one is open; the flag is reset even when the dialog
    // throws.
    m_celebratingStreak = true;
    std::exception_ptr error;
    try {
        co_await m_view->showStreakMilestoneDialog(dialog);
    } catch (...) {
        error = std::current_exception();
    }
    if (self) m_celebratingStreak = false;
    if (error) std::rethrow_exception(error);
}

// ---- Prompts

QCoro::Task<bool> HomeScreenState::consumePendingAssistiveActions()
{
    co_return co_await consumePendingOstrelNotification();
}

QCoro::Task<> HomeScreenState::maybeShowWindowsTrackingSetupPrompt()
{
    QPointer<HomeScreenState> self(this);
    if (m_disposed) co_return;
    const HomeActions actions = HomeActions::current();
    PreferenceStore* store = co_await AppPreferences::instance();
    if (store->value(Prefs::windowsTrackingSetupCompleted)) co_return;
    const qint64 now = Clock::instance().nowMs();
    // The prompt waits until the snooze time has passed; a missing key reads as a time that has
    // already passed only if the store returns zero or less.
    if (now < store->value(Prefs::dailyGoalPromptNextAtMs)) co_return;
    TrackingSetupChoice initial;
    initial.hours = HomeLogic::goalHoursFromMinutes(store->value(Prefs::dailyGoalMinutes));
    initial.mode = co_await actions.getUsageTrackingMode();
    if (!shown(self)) co_return;
    const std::optional<TrackingSetupChoice> choice = co_await m_view->showTrackingSetupSheet(initial);
    if (!choice) {
        // Closing without saving snoozes the prompt for kTrackingSnoozeMs from now.
        store->set(Prefs::dailyGoalPromptNextAtMs, now + kTrackingSnoozeMs);
        co_return;
    }
    co_await actions.setUsageTrackingMode(choice->mode);
    // Stored in whole hours as minutes; for example, 3 hours becomes 180.
    store->set(Prefs::dailyGoalMinutes, qint64(HomeLogic::roundedGoalHours(choice->hours)) * 60);
    store->set(Prefs::windowsTrackingSetupCompleted, true);
    store->set(Prefs::dailyGoalPromptShown, true);
    store->remove(Prefs::dailyGoalPromptNextAtMs);
    if (shown(self)) m_view->showSnack(t("windows_tracking_setup_saved"));
}

QCoro::Task<> HomeScreenState::scheduleEarlyRewardCheck()
{
    QPointer<HomeScreenState> self(this);
    // Cancels first, so only one pending early reward check exists at a time.
    m_earlyRewardTimer.cancel();
    PreferenceStore* store = co_await AppPreferences::instance();
    if (!shown(self)) co_return;
    if (!store->value(Prefs::onboardingCompleted)) co_return;
    const qint64 firstLaunch = store->value(Prefs::firstAppLaunchAtMs);
    if (firstLaunch <= 0) co_return;
    const qint64 now = Clock::instance().nowMs();
    const std::optional<qint64> next = HomeLogic::nextEarlyRewardCheckAt(firstLaunch,
        store->value(Prefs::earlyRewardHour3ShownAtMs), store->value(Prefs::earlyRewardDay1ShownAtMs), now);
    // A time in the future arms the timer. A time that has passed, or no time at all, checks now.
    if (next && *next > now) {
        m_earlyRewardTimer.start(*next - now, [self]() { Async::runDetached(showEarlyRewardIfDue(self)); });
        co_return;
    }
    Async::runDetached(showEarlyRewardIfDue(self));
}

QCoro::Task<bool> HomeScreenState::maybeShowEarlyReward()
{
    QPointer<HomeScreenState> self(this);
    if (m_disposed || m_earlyRewardSheetShowing) co_return false;
    const HomeActions actions = HomeActions::current();
    const std::optional<EarlyRewardSnapshot> reward = co_await actions.getEligibleReward();
    if (!reward) co_return false;
    // The wait may have let another request open the sheet.
    if (!shown(self) || m_earlyRewardSheetShowing) co_return false;
    co_await presentEarlyRewardSheet(*reward);
    co_return true;
}

QCoro::Task<> HomeScreenState::presentEarlyRewardSheet(EarlyRewardSnapshot reward)
{
    QPointer<HomeScreenState> self(this);
    if (m_earlyRewardSheetShowing || m_disposed) co_return;
    // Set before any await, so any concurrent request sees the sheet as open.
    m_earlyRewardSheetShowing = true;
    const HomeActions actions = HomeActions::current();
    QString result;
    std::exception_ptr error;
    try {
        co_await actions.markRewardShown(reward);
        Haptics::emitMediumHaptic();
        if (shown(self)) result = co_await m_view->showEarlyRewardSheet(reward);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) co_return;
    // Cleared before a rethrow, so a failure does not block later sheets.
    m_earlyRewardSheetShowing = false;
    if (error) std::rethrow_exception(error);
    // Only the "proof" action opens the stats screen.
    if (m_disposed || result != QLatin1String("proof")) co_return;
    co_await openLifeVsDevice();
}

QCoro::Task<> HomeScreenState::maybeShowFeedbackMilestonePrompt()
{
    QPointer<HomeScreenState> self(this);
    if (m_disposed || m_earlyRewardSheetShowing) co_return;
    PreferenceStore* store = co_await AppPreferences::instance();
    if (!store->value(Prefs::onboardingCompleted)) co_return;
    const qint64 firstLaunch = store->value(Prefs::firstAppLaunchAtMs);
    if (firstLaunch <= 0) co_return;
    const qint64 now = Clock::instance().nowMs();
    const std::optional<HomeLogic::FeedbackMilestone> milestone = HomeLogic::dueFeedbackMilestone(
        firstLaunch, now, HomeLogic::readPromptedMilestones(store->value(Prefs::feedbackMilestonePromptedJson)));
    if (!milestone) co_return;
    const auto record = [store, id = milestone->id]() {
        // Read afresh: another check may have recorded a milestone while this one waited.
        QSet<QString> prompted = HomeLogic::readPromptedMilestones(store->value(Prefs::feedbackMilestonePromptedJson));
        prompted.insert(id);
        store->set(Prefs::feedbackMilestonePromptedJson, HomeLogic::writePromptedMilestones(prompted));
    };
    // Milestone days are converted to milliseconds; for example, a 14-day milestone lands
    // 1,209,600,000 ms after the first launch.
    const qint64 milestoneAt = firstLaunch + qint64(milestone->days) * 86'400'000;
    // Feedback already sent at or after the milestone marks it as prompted without showing the
    // dialog.
    if (store->value(Prefs::feedbackLastSubmittedAtMs) >= milestoneAt) {
        record();
        co_return;
    }
    co_await delay(kFeedbackPromptDelayMs);
    if (!shown(self)) co_return;
    const std::optional<bool> open = co_await m_view->showFeedbackMilestoneDialog(
        AppI18n::t(milestone->titleKey), AppI18n::t(milestone->bodyKey), t("feedback_prompt_open"), t("not_now"));
    // Recorded whatever the answer, including a dialog closed some other way, so each milestone is
    // asked at most once.
    record();
    if (open.value_or(false) && shown(self)) co_await m_view->openPage(HomeDestination::Feedback);
}

// ---- Opened notifications

QCoro::Task<bool> HomeScreenState::consumePendingOstrelNotification()
{
    QPointer<HomeScreenState> self(this);
    const HomeActions actions = HomeActions::current();
    const std::optional<NotificationPayload> payload = co_await actions.consumePendingNotification();
    // A false result lets the remaining start-up checks run.
    if (!shown(self) || !payload || payload->isEmpty()) co_return false;
    const QString kind = JsonRead::textForm(payload->value(QStringLiteral("kind"))).trimmed();
    const QJsonValue targetValue = payload->value(QStringLiteral("target"));
    // A missing or null target is treated as "home".
    const QString target = targetValue.isUndefined() || targetValue.isNull()
        ? QStringLiteral("home")
        : JsonRead::textForm(targetValue).trimmed();
    const QString resolved = HomeLogic::resolveNotificationTarget(kind, *payload, target);
    try {
        // A failure to record the opened notification is swallowed, so routing continues.
        co_await actions.recordOpenedNotification(*payload);
    } catch (...) {
        // The report never holds up where the person wanted to go.
    }
    if (!shown(self)) co_return false;
    if (resolved == QLatin1String("reward")) {
        const QJsonValue rewardValue = payload->value(QStringLiteral("reward"));
        if (!rewardValue.isObject()) co_return false;
        const EarlyRewardSnapshot reward = EarlyRewardSnapshot::fromJson(rewardValue.toObject());
        // A card of no known stage would be stamped as the wrong one and show nothing worth reading.
        if (reward.stage != QLatin1String("hour3") && reward.stage != QLatin1String("day1")) co_return false;
        bool presented = true;
        try {
            co_await presentEarlyRewardSheet(reward);
        } catch (...) {
            presented = false;
        }
        // True unless showing the sheet threw, even when another sheet was already open and
        // nothing new appeared.
        co_return presented;
    }
    // Returns to the home page before routing, so the destination opens from there.
    m_view->popToHome();
    co_await routeNotification(resolved);
    co_return true;
}

QCoro::Task<> HomeScreenState::routeNotification(QString resolved)
{
    if (resolved == QLatin1String("timer")) {
        co_await m_view->openPage(HomeDestination::DayPlanner);
    } else if (resolved == QLatin1String("discover")) {
        co_await m_view->openPage(HomeDestination::Discover);
    } else if (resolved == QLatin1String("stats")) {
        co_await pushStatsScreen();
    } else if (resolved == QLatin1String("connected_access")) {
        co_await m_view->openPage(HomeDestination::ConnectedAccess);
    } else {
        co_await openOstrelNotificationFollowUp();
    }
}

QCoro::Task<> HomeScreenState::openOstrelNotificationFollowUp()
{
    if (m_disposed) co_return;
    co_await m_view->openPage(HomeDestination::ToolsHub);
}

} // namespace ostrel
