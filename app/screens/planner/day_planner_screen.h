#pragma once

#include "core/async.h"
#include "core/clock.h"
#include "services/ostrel_api.h"
#include "services/stores/day_planner_models.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace ostrel {
class AppCard;
class AppLabel;
class BusyButton;
class ChoiceChip;
class DurationChooser;
class FilledButton;
class IconView;
class PageScaffold;
class Pill;
class PlannerBlockList;
class PlannerChoiceCard;
class PlannerDisclosure;
class PlannerSection;
class PlannerStatChip;
class TextButton;

// What the planner screen shows; the widgets only mirror it.
struct DayPlannerState {
    DayPlanDraft draft;
    QList<DayPlanBlock> previewBlocks;
    bool customEdit = false; // the preview holds hand-edited (stored custom) blocks
    QList<DayPlanTemplate> templates;
    std::optional<ActiveDayPlan> activeRun;
    bool loading = true;
    bool busy = false; // a start or stop is in progress
    bool setupExpanded = true;
    bool advancedExpanded = false;
    bool previewExpanded = true;
    bool showAllBlocks = false;
    bool planDetailsOpen = false;
};

// The day planner: sets up a day of study and break blocks, previews and edits them, keeps templates,
// and starts and stops the plan on the device timer and the backend.
class DayPlannerScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kMinimumSkeletonMs = 450;
    static constexpr qint64 kLocalRefreshMs = 2000;

    explicit DayPlannerScreen(QWidget* parent = nullptr);
    ~DayPlannerScreen() override;

    const DayPlannerState& state() const { return m_state; }

    QCoro::Task<> load();
    QCoro::Task<> refreshRemotePlannerState();
    QCoro::Task<> refreshLocalActiveRunState();

    // Set-up and advanced choices, and a template's draft: the break capped at the study length,
    // the blocks generated anew and the hand-edited blocks dropped.
    QCoro::Task<> updateDraft(DayPlanDraft draft);
    QCoro::Task<> pickTime(bool windowStart);
    QCoro::Task<> startPlan();
    QCoro::Task<> stopPlan();

    // Block edits and templates.
    QCoro::Task<> editPreviewBlock(int blockIndex);
    QCoro::Task<> renamePreviewBlock(int blockIndex);
    QCoro::Task<> editCustomBlockDuration(int blockIndex);
    QCoro::Task<> editFirstBlockStartTime();
    QCoro::Task<> editLastBlockEndTime();
    QCoro::Task<> applyCustomPreview(QList<DayPlanBlock> blocks);
    QCoro::Task<> pickTemplate();
    QCoro::Task<> saveTemplate();

    void setPlanDetailsOpen(bool open);

    // Parts of the view, for tests and screenshots.
    QWidget* skeleton() const { return m_skeleton; }
    QWidget* content() const { return m_content; }
    PlannerBlockList* blockList() const { return m_blockList; }

signals:
    void loaded();
    // The remote refresh after the load has finished (whether or not it changed anything).
    void remoteRefreshed();

protected:
private:
    void buildContent();
    void render();
    void renderHeader();
    void renderActiveRun();
    void renderSections();
    void renderPreview();
    void scheduleLocalRefresh();
    void onLifecycleChanged();
    // Whether the screen is still there and not being torn down.
    static bool shown(const QPointer<DayPlannerScreen>& screen);

    OstrelApi m_api;
    DayPlannerState m_state;
    bool m_disposed = false;
    OneShotTimer m_refreshTimer;
    OneShotTimer m_skeletonTimer;
    Async::Completer<bool> m_skeletonShown;

    PageScaffold* m_scaffold;
    QStackedWidget* m_stack;
    QWidget* m_skeleton;
    QWidget* m_content = nullptr;

    // Header card
    AppLabel* m_heading = nullptr;
    AppLabel* m_subtitle = nullptr;
    AppLabel* m_supporting = nullptr;
    Pill* m_windowPill = nullptr;
    Pill* m_studyPill = nullptr;
    Pill* m_breakPill = nullptr;
    BusyButton* m_loadTemplate = nullptr;
    BusyButton* m_start = nullptr;
    QToolButton* m_saveTemplate = nullptr;
    AppLabel* m_templateCount = nullptr;
    PlannerDisclosure* m_details = nullptr;
    QWidget* m_sections = nullptr;

    // Sections
    PlannerSection* m_setup = nullptr;
    PlannerChoiceCard* m_startTime = nullptr;
    PlannerChoiceCard* m_endTime = nullptr;
    DurationChooser* m_study = nullptr;
    DurationChooser* m_break = nullptr;
    PlannerSection* m_advanced = nullptr;
    DurationChooser* m_warning = nullptr;
    AppLabel* m_formatLabel = nullptr;
    QList<ChoiceChip*> m_formatChips;
    PlannerSection* m_preview = nullptr;
    AppLabel* m_previewHint = nullptr;
    PlannerStatChip* m_focusStat = nullptr;
    PlannerStatChip* m_breakStat = nullptr;
    AppCard* m_invalidPanel = nullptr;
    AppLabel* m_invalidText = nullptr;
    PlannerBlockList* m_blockList = nullptr;
    TextButton* m_seeMore = nullptr;

    // Active run
    AppCard* m_runCard = nullptr;
    AppLabel* m_runTitle = nullptr;
    AppLabel* m_runSubtitle = nullptr;
    QWidget* m_runPills = nullptr;
    Pill* m_statePill = nullptr;
    QString m_stateIcon;
    Pill* m_blockPill = nullptr;
    AppLabel* m_blockLabel = nullptr;
    AppLabel* m_blockLine = nullptr;
    FilledButton* m_stop = nullptr;
};

} // namespace ostrel
