#pragma once

#include "core/clock.h"
#include "screens/stats/share_card_service.h"
#include "screens/stats/stats_view_data.h"
#include "services/features/stats_bundle.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace ostrel {

class BottomSheet;
class CircularProgress;
class PageScaffold;

// A reply that the scope button and the connect coach mark share: pending, answered or failed.
class LinkedDevicesSnapshot {
public:
    static LinkedDevicesSnapshot start(QCoro::Task<QJsonObject> request);
    bool isNull() const { return !m_state; }
    bool isPending() const;
    // The reply once answered; none while pending or after a failure.
    std::optional<QJsonObject> reply() const;
    // Completes with the reply, or fails as the request did.
    QCoro::Task<QJsonObject> result() const;
    bool operator==(const LinkedDevicesSnapshot& other) const { return m_state == other.m_state; }

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// What the statistics screen asks of the platform; tests replace them.
struct StatsScreenActions {
    std::function<QCoro::Task<bool>(QString fileName, QByteArray png)> saveImageToGallery;
    std::function<QCoro::Task<ShareCardExport>(StatsBundle bundle, ShareCardFormat format)> renderStatsCard;
    std::function<void(QString text)> copyToClipboard;

    static StatsScreenActions& current();
    static StatsScreenActions defaults();
};

// "Life vs Device": one statistics bundle for today or this week and for this device, one linked
// device or all of them, with the life, keyboard-and-mouse, notification and week cards, the linked
// devices sheet, two coach marks and share cards. The state lives in `State`; every change goes
// through one update that rebuilds the view from it.
class StatsScreen : public QWidget {
    Q_OBJECT
public:
    struct State {
        StatsRange range = StatsRange::Daily;
        StatsDeviceScope deviceScope = StatsDeviceScope::ThisDevice;
        std::optional<QString> selectedDeviceId;
        bool monochromePie = false;
        bool refreshing = false;
        bool sharing = false;
        bool deviceSheetOpen = false;
        bool syncing = false;
        std::optional<int> highlightedSlice;
        int selectedDayIndex = 0;
        StatsBundleFuture statsFuture;
        LinkedDevicesSnapshot linkedDevicesFuture;
        std::optional<StatsBundle> latestBundle;
        bool liveRefreshInFlight = false;
        std::optional<bool> hasUsageAccess;
        bool showLifeVsDeviceTutorial = false;
        bool showDeviceConnectTutorial = false;
        int deviceConnectTutorialAttempts = 0;
    };

    explicit StatsScreen(QWidget* parent = nullptr);
    ~StatsScreen() override;

    const State& state() const { return m_state; }
    // What the statistics view shows now: "skeleton", "content", "error" or "empty".
    QString viewKind() const { return m_viewKind; }
    QWidget* bodyStack() const { return m_body; }
    QWidget* scopeButton() const;
    bool liveRefreshArmed() const { return m_liveTimer.isActive(); }
    bool midnightRefreshArmed() const { return m_midnightTimer.isActive(); }

    // ---- Range, palette, scope
    void selectDailyRange();
    void selectWeeklyRange();
    void togglePalette();
    void cycleStatsDeviceScope();
    void setDeviceScope(StatsDeviceScope scope);
    void loadStatsForLinkedDevice(const QString& deviceId);
    // After a device was linked: all devices, a fresh device list and a fresh build.
    void switchToAllDevices();

    // ---- Refresh paths
    void startLiveRefreshTimer();
    QCoro::Task<> refreshLiveStats();
    QCoro::Task<> refreshStatsSilently();
    QCoro::Task<> refreshNow();
    void scheduleMidnightRefresh();

    // ---- Cards
    void tapPie();
    void tapLegend(int index);
    void tapLifeFigures();
    QCoro::Task<> showSleepEditor(qint64 currentMinutes);
    QCoro::Task<> updateDailySleepMinutes(qint64 minutes);
    QCoro::Task<> showOtherAppsBreakdown(QList<QJsonObject> rows);
    void selectDay(int dayIndex);
    QCoro::Task<> handleDistractionsTap(QJsonArray rows, QString title);

    // ---- Linked devices and coach marks
    LinkedDevicesSnapshot linkedDevicesSnapshot();
    void refreshLinkedDevicesSnapshot();
    QCoro::Task<> openDeviceLinkSheet();
    QCoro::Task<> maybeShowLifeVsDeviceTutorial();
    QCoro::Task<> dismissLifeVsDeviceTutorial();
    QCoro::Task<> maybeShowDeviceConnectTutorial();
    QCoro::Task<> dismissDeviceConnectTutorial();
    QCoro::Task<> openDeviceConnectFromTutorial();
    std::optional<QRectF> deviceConnectTutorialTargetRect() const;

    // ---- Share
    QCoro::Task<> openShareActions();
    QCoro::Task<> openSharePreview(ShareCardFormat format);
    QCoro::Task<> saveStatsCard(ShareCardFormat format, std::optional<ShareCardExport> exported);
    QVariantMap shareAnalyticsContext() const;
    static QVariantMap shareAnalyticsContextFor(const StatsBundle& bundle);

signals:
    // The view was rebuilt from the state.
    void rendered();

private:
    enum class Part { None = 0, AppBar = 1, Body = 2, All = 3 };
    // Runs `change` on the state, then rebuilds the parts it names.
    void setState(const std::function<void()>& change, Part part = Part::All);
    void render(Part part);
    void renderAppBar();
    void renderBody();
    void onLifecycleChanged();
    static QCoro::Task<> checkUsageAccess(QPointer<StatsScreen> screen);
    static QCoro::Task<> lifeTutorialJob(QPointer<StatsScreen> screen);
    static QCoro::Task<> connectTutorialJob(QPointer<StatsScreen> screen);
    static QCoro::Task<> silentRefreshJob(QPointer<StatsScreen> screen);
    void followStatsFuture();
    QCoro::Task<> awaitStatsFuture(StatsBundleFuture future);
    void dropSharedBundleCache();
    std::optional<QString> deviceIdForScope() const;
    QList<QJsonObject> linkedItems() const;

    // View builders.
    QWidget* buildSkeleton();
    QWidget* buildMessage(const QString& text, const QString& name);
    QWidget* buildContent(const StatsBundle& bundle);
    QWidget* buildRangeToggle(bool hasWeeklyData, StatsRange inEffect);
    QWidget* buildLifeCard(const StatsViewData::Content& content);
    QWidget* buildInputCard(const StatsViewData::Content& content);
    QWidget* buildNotificationsCard(const StatsViewData::Content& content);
    QWidget* buildWeekCard(const StatsViewData::Content& content);
    QWidget* buildLifeVsDeviceOverlay();
    QWidget* buildDeviceConnectOverlay();
    void placeOverlays();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

    QCoro::Task<> trackShareEvent(QString eventName, ShareCardFormat format, QString target, QString reason);

    State m_state;
    PageScaffold* m_scaffold = nullptr;
    QToolButton* m_share = nullptr;
    CircularProgress* m_syncIndicator = nullptr;
    QToolButton* m_refresh = nullptr;
    QWidget* m_body = nullptr;
    QStackedWidget* m_views = nullptr;
    QWidget* m_messageHolder = nullptr;
    QScrollArea* m_contentScroll = nullptr;
    QVBoxLayout* m_contentColumn = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_lifeOverlay = nullptr;
    QWidget* m_connectOverlay = nullptr;
    QPointer<QWidget> m_scopeButton;
    QString m_viewKind;
    OneShotTimer m_midnightTimer;
    OneShotTimer m_liveTimer;
    OneShotTimer m_connectRetryTimer;
    qint64 m_openedAtMs = 0;
    bool m_rendering = false;
};

} // namespace ostrel
