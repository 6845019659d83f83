#pragma once

#include "core/clock.h"
#include "core/preference_keys.h"
#include "screens/tools_hub/tools_hub_models.h"
#include "screens/tools_hub/tools_hub_warm_state.h"
#include "services/ostrel_api.h"
#include "services/stores/day_planner_models.h"
#include "theme/app_theme.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace ostrel {
class AppCard;
class AppLabel;
class FeaturedToolCard;
class PageScaffold;
class PlannerQuickCard;
class ToolGridLayout;
class ToolTile;
struct ToolTileSpec;

// What the hub page shows; the widgets only mirror it.
struct ToolsHubState {
    bool loading = true;
    bool introHintVisible = false;
    std::optional<QString> paymentAppPackage;
    std::optional<QString> paymentAppName;
    std::optional<QString> calendarAppPackage;
    std::optional<QString> calendarAppName;
    std::optional<QString> musicAppPackage;
    std::optional<QString> musicAppName;
    QList<ToolsHub::CustomTool> customTools;
    DayPlanDraft plannerDraft;
    std::optional<ActiveDayPlan> activePlan;
    int essentialsCount = 5; // ids in the saved essentials row, "ostrel_timer" included
    QMap<QString, QString> suggestionFeedback;
    QList<ToolsHub::HubNote> notes;
    ToolsHub::FocusToolSections sections;
    QString displayMode = QStringLiteral("tile");
};

// The page of quick-access tools: "Right now" suggestions, the essentials with the day-planner card, and
// the remaining tools. It opens with the warm state the home screen prepared (or a skeleton), refreshes
// it in the background, and opens applications, Windows tools, the notes sheet and the day planner.
class ToolsHubScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kQuickRefreshDelayMs = 900;
    static constexpr qint64 kCachedRefreshDelayMs = 450;
    static constexpr qint64 kResumeRefreshDelayMs = 2000;
    static constexpr int kMaxContentWidth = 560;

    // The flag is the home screen's; the page does not depend on it.
    explicit ToolsHubScreen(bool openedFromHome = true, QWidget* parent = nullptr);
    ~ToolsHubScreen() override;

    const ToolsHubState& state() const { return m_state; }
    const QList<InstalledAppRow>& appRows() const { return m_cache.rows(); }
    // The catalogue built from the page's chosen applications and custom tools.
    QList<ToolsHub::FocusToolItem> availableItems(
        std::optional<QList<ToolsHub::CustomTool>> customTools = std::nullopt) const;

    // ---- Warm state and refreshes
    QCoro::Task<> refreshAccess(bool forceRefresh = false);
    void applyWarmState(const ToolsHubWarmState& state);
    QCoro::Task<> hydrateQuickState();
    QCoro::Task<> loadAppDisplayModePref();
    QCoro::Task<> refreshFocusSectionsOnly();

    // ---- Hint, suggestions
    QCoro::Task<> loadIntroHintState();
    QCoro::Task<> dismissIntroHint();
    QCoro::Task<> setSuggestionFeedback(ToolsHub::FocusToolItem item, QString reaction);
    QCoro::Task<> showRightNowInfo();

    // ---- Essentials and custom tools
    QCoro::Task<> openEssentialsManager();
    QCoro::Task<> chooseEssentialTool(std::optional<QString> replaceId = std::nullopt);
    QCoro::Task<> removeEssential(QString id);
    QCoro::Task<std::optional<QString>> ensureCustomToolExists(QString appName, QString packageName);
    QCoro::Task<> showCustomToolActions(ToolsHub::CustomTool tool);
    QCoro::Task<> chooseCustomToolApp(ToolsHub::CustomTool replaceTarget);
    QCoro::Task<> replaceCustomTool(ToolsHub::CustomTool tool, QString appName, QString packageName);
    QCoro::Task<> removeCustomTool(ToolsHub::CustomTool tool);
    bool isPackageAlreadyPinned(const QString& package, const std::optional<QString>& excludeCustomPackage) const;
    using RowFilter = std::function<bool(const InstalledAppRow&)>;
    QCoro::Task<std::optional<InstalledAppRow>> pickApp(RowFilter filter, QString title, bool excludeReservedBuiltIns);
    QCoro::Task<> choosePayApp();
    QCoro::Task<> chooseMusicApp();
    QCoro::Task<> chooseCalendarApp();
    QCoro::Task<> savePaySelection(QString appName, QString packageName);
    QCoro::Task<> saveMusicSelection(QString appName, QString packageName);
    QCoro::Task<> saveCalendarSelection(QString appName, QString packageName);
    QCoro::Task<> syncTimerBypassPackages();

    // ---- Taps, openers and records
    QCoro::Task<> handleFocusToolTap(ToolsHub::FocusToolItem item);
    QCoro::Task<> handleFocusToolLongPress(ToolsHub::FocusToolItem item);
    QCoro::Task<> openCustomTool(ToolsHub::CustomTool tool);
    QCoro::Task<> openCameraTool();
    QCoro::Task<> openMapsTool();
    QCoro::Task<> openClock();
    QCoro::Task<> openCalculator();
    QCoro::Task<> openCalendar();
    QCoro::Task<> openMusic();
    QCoro::Task<> openPay();
    QCoro::Task<> openNotes();
    QCoro::Task<> saveNotes(QList<ToolsHub::HubNote> notes);
    QCoro::Task<> openOstrelTimerPlanner();
    QCoro::Task<> loadDayPlannerSnapshot();
    // Written without being awaited by the openers; needs no page.
    static QCoro::Task<> recordFocusToolOpen(QString toolId);

    // ---- Parts of the view, for tests and screenshots
    QWidget* skeleton() const { return m_skeleton; }
    QWidget* content() const { return m_loaded; }
    AppCard* introHint() const { return m_hint; }
    PlannerQuickCard* plannerCard() const { return m_plannerCard; }
    ToolTile* tile(const QString& toolId) const;
    FeaturedToolCard* featuredCard(const QString& toolId) const;
    QWidget* essentialsGrid() const { return m_essentialsGrid; }
    QWidget* moreToolsGrid() const { return m_moreGrid; }

signals:
    // The first warm state is on screen.
    void loaded();
    void sectionsRendered();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Colours taken when the tiles, cards and icons were made: made anew from the theme now in force.
    void followTheme();
    struct ChosenApp {
        std::optional<QString> ToolsHubState::*package;
        std::optional<QString> ToolsHubState::*name;
        const PrefKey<QString>* packageKey;
        const PrefKey<QString>* nameKey;
        QString event;
    };
    static bool shown(const QPointer<ToolsHubScreen>& screen);

    void buildView();
    void render();
    void renderSections();
    void retranslate();
    void applyTexts();
    ToolTileSpec specFor(const ToolsHub::FocusToolItem& item);
    QImage iconImage(const std::optional<QString>& package);
    void onLifecycleChanged();
    void handleLauncherRuntimeChanged();
    void trySwipeBack();
    QCoro::Task<> chooseApp(RowFilter filter, QString titleKey, ChosenApp target);
    QCoro::Task<> saveSelection(ChosenApp target, QString appName, QString packageName);
    QCoro::Task<> openChosenApp(QString toolId);
    QCoro::Task<> openSystemTool(QString toolId);
    void showSnack(const QString& message);
    QStringList bypassPackages() const;
    void startInitialRefresh(bool hadCache);

    OstrelApi m_api;
    ToolsHubState m_state;
    ToolsHub::AppCache m_cache;
    QHash<QString, QImage> m_images; // decoded application icons by package, cleared with the icon cache
    ToolsHub::SwipeBackTracker m_swipe;
    const QEvent* m_lastPointerEvent = nullptr;
    quint64 m_lastPointerTimestamp = 0;
    int m_lastPointerType = 0;
    bool m_disposed = false;
    OneShotTimer m_refreshTimer;
    AppTheme m_renderedTheme;

    PageScaffold* m_scaffold;
    QStackedWidget* m_stack;
    QWidget* m_skeleton;
    QWidget* m_loaded;
    AppCard* m_hint = nullptr;
    AppLabel* m_hintText = nullptr;
    QWidget* m_rightNowHeader = nullptr;
    AppLabel* m_rightNowLabel = nullptr;
    QToolButton* m_infoButton = nullptr;
    QVBoxLayout* m_rightNowColumn = nullptr;
    QList<QWidget*> m_featuredCards;
    AppLabel* m_essentialsLabel = nullptr;
    QToolButton* m_tuneButton = nullptr;
    PlannerQuickCard* m_plannerCard = nullptr;
    QString m_plannerCardLabel;
    QVBoxLayout* m_plannerSlot = nullptr;
    QWidget* m_essentialsGrid = nullptr;
    ToolGridLayout* m_essentialsLayout = nullptr;
    AppLabel* m_moreLabel = nullptr;
    QWidget* m_moreGrid = nullptr;
    ToolGridLayout* m_moreLayout = nullptr;
};

} // namespace ostrel
