#pragma once

#include "core/async.h"
#include "core/clock.h"
#include "screens/home/home_actions.h"
#include "screens/home/home_routes.h"
#include "services/features/early_reward_service.h"
#include "services/ostrel_api.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <optional>

namespace ostrel {

// The choice the tracking set-up sheet closes with when saved.
struct TrackingSetupChoice {
    QString mode; // "active_input" or "foreground_only"
    double hours = 3;
};

// The texts of the streak-milestone dialog.
struct StreakMilestoneDialog {
    QString title;
    QString goalLine;
    QString tagLine;
    QString profileLine;
    QString actionLabel;
};

enum class StoreChoice { Microsoft, Play };

// What the state asks of the screen that shows it: redraws, snacks, sheets, dialogs and pages. Each
// sheet, dialog and page completes when it has closed.
class HomeView {
public:
    virtual ~HomeView() = default;
    // The dashboard's values changed.
    virtual void rebuild() = 0;
    // Only the clock moved on: the header's date and time.
    virtual void rebuildClock() = 0;
    virtual void showSnack(const QString& message) = 0;
    virtual void dismissKeyboard() = 0;
    // Asks for a frame to be drawn, so that work waiting for the next frame runs.
    virtual void scheduleFrame() = 0;
    // nothing when closed without a choice
    virtual QCoro::Task<std::optional<StoreChoice>> showStoreChooser() = 0;
    // nothing for "Later" or any other way of closing
    virtual QCoro::Task<std::optional<TrackingSetupChoice>> showTrackingSetupSheet(TrackingSetupChoice initial) = 0;
    // "later", "proof", or empty when dismissed
    virtual QCoro::Task<QString> showEarlyRewardSheet(EarlyRewardSnapshot reward) = 0;
    // true: open, false: dismiss, nothing: a tap outside
    virtual QCoro::Task<std::optional<bool>> showFeedbackMilestoneDialog(
        QString title, QString body, QString openLabel, QString dismissLabel)
        = 0;
    virtual QCoro::Task<> showStreakMilestoneDialog(StreakMilestoneDialog dialog) = 0;
    virtual QCoro::Task<> openPage(HomeDestination destination) = 0;
    // Pops every page above home.
    virtual void popToHome() = 0;
};

// Everything the home screen knows and does, without painting: the dashboard's figures and their
// refresh, the start-up and resume timeline, the prompts and the routing of opened notifications.
// The screen that shows it is its HomeView; the state never outlives it.
class HomeScreenState : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kProgressThrottleMs = 45'000;
    static constexpr qint64 kInitialChecksDelayMs = 700;
    static constexpr qint64 kDeferredWorkDelayMs = 1'200;
    static constexpr qint64 kDeferredResumeWorkDelayMs = 1'600;
    static constexpr qint64 kAdjacentPreloadDelayMs = 4'500;
    static constexpr qint64 kBackgroundSyncDelayMs = 10'000;
    static constexpr qint64 kBackgroundSyncDebounceMs = 800;
    static constexpr qint64 kResumeChecksDebounceMs = 8'000;
    static constexpr qint64 kResumeNudgeDelayMs = 2'200;
    static constexpr qint64 kPauseNudgeDelayMs = 1'600;
    static constexpr qint64 kInstalledAppsRescanDelayMs = 4'000;
    static constexpr qint64 kSettingsJobDelayMs = 900;
    static constexpr qint64 kFeedbackPromptDelayMs = 260;
    static constexpr qint64 kTrackingSnoozeMs = 43'200'000;

    explicit HomeScreenState(HomeView* view, QObject* parent = nullptr);
    ~HomeScreenState() override;

    // The start: lifecycle observer, launcher re-read, ad variant, clock, then the first-frame work.
    void initState();
    // Stops every timer and the lifecycle observer; later callbacks find the screen gone.
    void dispose();
    bool isShown() const { return !m_disposed; }

    // ---- Dashboard (read by the view)
    int todayUsedMinutes() const { return m_todayUsedMinutes; }
    int screenOnMinutes() const { return m_screenOnMinutes; }
    int goalMinutes() const { return m_goalMinutes; }
    int weekMinutes() const { return m_weekMinutes; }
    int weekAverageMinutes() const { return m_weekAverageMinutes; }
    int weekActiveDays() const { return m_weekActiveDays; }
    int sessionsToday() const { return m_sessionsToday; }
    int streakDays() const { return m_streakDays; }
    const QList<QJsonObject>& topAppsToday() const { return m_topAppsToday; }
    bool progressLoading() const { return m_progressLoading; }
    const QSet<QString>& excludedUsageAppIds() const { return m_excludedUsageAppIds; }
    const QHash<QString, QString>& excludedUsageAppNames() const { return m_excludedUsageAppNames; }
    QDateTime clockShownAt() const { return m_clockShownAt; }
    qint64 lastProgressRefreshAtMs() const { return m_lastProgressRefreshAtMs; }
    bool refreshFlushing() const { return m_refreshFlushing; }
    bool earlyRewardSheetShowing() const { return m_earlyRewardSheetShowing; }
    bool celebratingStreak() const { return m_celebratingStreak; }

    // ---- Frame, menu and dashboard actions
    QCoro::Task<> openSettings();
    QCoro::Task<> openFounderStory();
    QCoro::Task<> openPlayStoreRating();
    QCoro::Task<> setUsageExcludedForApp(QJsonObject app, bool excluded);
    QCoro::Task<> openExcludedTrackingAppsScreen();
    QCoro::Task<> pushStatsScreen();
    QCoro::Task<> openLifeVsDevice();
    QCoro::Task<> loadSponsoredState();

    // ---- Progress refresh
    QCoro::Task<> refreshHomeProgressBadgeWithForce(bool force);
    QCoro::Task<> refreshHomeProgressBadge() { return refreshHomeProgressBadgeWithForce(false); }
    void queueHomeRefresh(qint64 delayMs, bool refreshFavourites, bool refreshProgress, bool refreshUiPrefs);
    QCoro::Task<> flushQueuedHomeRefresh();
    void refreshFavourites();
    QCoro::Task<> refreshHomeUiPrefs();
    void scheduleBackgroundSync();
    QCoro::Task<> maybeCelebrateStreakMilestone(ControlStreakSummary summary);

    // ---- Start-up, resume and deferred work
    void didChangeAppLifecycleState();
    void scheduleDeferredHomeWork(bool onResume);
    QCoro::Task<> runInitialHomeChecks();
    QCoro::Task<> runDeferredHomeResumeChecks();
    QCoro::Task<> runRewardAndFeedbackChecks();
    void scheduleDeferredNotificationRefresh(qint64 delayMs, QString reason, bool evaluateNotifications = false);

    // ---- Prompts
    QCoro::Task<bool> consumePendingAssistiveActions();
    QCoro::Task<> maybeShowWindowsTrackingSetupPrompt();
    QCoro::Task<> scheduleEarlyRewardCheck();
    QCoro::Task<bool> maybeShowEarlyReward();
    QCoro::Task<> presentEarlyRewardSheet(EarlyRewardSnapshot reward);
    QCoro::Task<> maybeShowFeedbackMilestonePrompt();

    // ---- Opened notifications
    QCoro::Task<bool> consumePendingOstrelNotification();

signals:
    // A sequence of checks has finished (tests wait for it).
    void initialChecksFinished();
    void resumeChecksFinished();

private:
    QCoro::Task<> refreshBody(qint64 nowMs);
    QCoro::Task<> joinProgressRefresh();
    void traceDashboardShown();
    QCoro::Task<> uiPrefsBody();
    QCoro::Task<> syncTimerBypassAppIdsIfNeeded(QSet<QString> ids);
    QCoro::Task<> maybeEvaluateOstrelNotifications();
    QCoro::Task<> openOstrelNotificationFollowUp();
    QCoro::Task<> routeNotification(QString resolved);
    QCoro::Task<> runChecksAndSignal(bool initial);
    void startHomeClockTicker();
    void onClockTick();
    void handleHomeResumeLifecycle();
    void scheduleDeferredAdjacentPreload();
    void preloadAdjacentScreens();
    void preloadStatsMenu();
    void afterNextFrame(std::function<void()> callback);
    static bool shown(const QPointer<HomeScreenState>& state);

    HomeView* m_view;
    OstrelApi m_api;
    bool m_disposed = false;
    bool m_initialized = false;

    // Dashboard figures (filled together by the progress refresh)
    int m_todayUsedMinutes = 0;
    int m_screenOnMinutes = 0;
    int m_goalMinutes = 180;
    int m_weekMinutes = 0;
    int m_weekAverageMinutes = 0;
    int m_weekActiveDays = 0;
    int m_sessionsToday = 0;
    int m_streakDays = 0;
    QList<QJsonObject> m_topAppsToday;
    bool m_progressLoading = false;
    QSet<QString> m_excludedUsageAppIds;
    QHash<QString, QString> m_excludedUsageAppNames;

    // Progress refresh and its queue
    Async::SingleFlight<void> m_progressRefresh;
    qint64 m_lastProgressRefreshAtMs = 0;
    bool m_refreshFlushing = false;
    bool m_queuedRefreshFavourites = false;
    bool m_queuedRefreshUiPrefs = false;
    bool m_queuedRefreshProgress = false;
    OneShotTimer m_queuedRefreshTimer;
    Async::SingleFlight<void> m_uiPrefsRefresh;
    QSet<QString> m_syncedTimerBypassAppIds;
    OneShotTimer m_backgroundSyncTimer;
    bool m_celebratingStreak = false;

    // Timeline
    OneShotTimer m_clockTicker;
    QDateTime m_clockShownAt;
    OneShotTimer m_initialChecksTimer;
    OneShotTimer m_deferredHomeWorkTimer;
    OneShotTimer m_adjacentPreloadTimer;
    OneShotTimer m_notificationRefreshTimer;
    OneShotTimer m_earlyRewardTimer;
    bool m_statsPreloadStarted = false;

    // Prompts
    bool m_earlyRewardSheetShowing = false;
};

} // namespace ostrel
