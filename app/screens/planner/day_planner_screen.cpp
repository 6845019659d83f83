/*
 * Shows a skeleton page until the stored draft, custom blocks, templates and active run are
 * loaded, then builds the content page once and repaints it from m_state whenever state changes.
 * Draft edits go through updateDraft, which regenerates the preview blocks and drops any custom
 * edit. Block edits go through applyCustomPreview, which keeps the edited blocks as a custom
 * preview. After the first render the backend's templates and run are fetched, and a self-rearming
 * timer plus app resume keep re-reading the stored run. Every coroutine holds a QPointer and calls
 * shown() after its awaits before touching m_state, because the screen can be destroyed while a
 * sheet, store call or network call is pending.
 */
#include "screens/planner/day_planner_screen.h"

#include "theme/theme_application.h"
#include "core/app_lifecycle.h"
#include "core/app_log.h"
#include "core/haptics.h"
#include "core/preference_keys.h"
#include "l10n/app_i18n.h"
#include "l10n/bidi_text.h"
#include "screens/planner/day_planner_logic.h"
#include "screens/planner/planner_sheets.h"
#include "screens/planner/planner_widgets.h"
#include "services/stores/day_planner_store.h"
#include "services/stores/offline_queue.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/flow_layout.h"
#include "widgets/kit_blocks.h"
#include "widgets/kit_controls.h"
#include "widgets/page_scaffold.h"
#include "widgets/snack_host.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostrel {

using DayPlanner::text;

namespace {

// Widest the scrolled content column may grow, passed to PageScaffold::scrollBody in buildContent.
constexpr int kMaxContentWidth = 760;
// Padding around the scrolled list, with a larger bottom edge than the other three.
const QMargins kListPadding{Space::lg, Space::lg, Space::lg, Space::xl};

// The break colour: the themes set no tertiary role, and an unset tertiary reads as the secondary.
QColor tertiaryOf(const AppColorScheme& scheme)
{
    return scheme.secondary;
}

// Study and break states get their own icons and any other state falls back to the play icon;
// renderActiveRun compares this name to decide whether the state pill must be rebuilt.
QString stateIconName(ActivePlanState state)
{
    if (state == ActivePlanState::study) return QStringLiteral("school");
    if (state == ActivePlanState::breakTime) return QStringLiteral("free_breakfast");
    return QStringLiteral("play_arrow");
}

// Reads the current theme on every call, so a repaint after a theme change picks up the new
// colours; break resolves through tertiaryOf, so it shares the secondary colour with the remaining
// states.
QColor stateColor(ActivePlanState state)
{
    const AppColorScheme& scheme = AppTheme::current().colorScheme;
    if (state == ActivePlanState::study) return scheme.primary;
    if (state == ActivePlanState::breakTime) return tertiaryOf(scheme);
    return scheme.secondary;
}

// An empty, word-wrapped label; its text is filled in later by the render functions.
AppLabel* wrapped(TextStyle style, QWidget* parent, qreal opacity = 1.0, std::optional<int> weight = std::nullopt)
{
    auto* label = AppText::label(QString(), style, parent, opacity, weight);
    label->setWordWrap(true);
    return label;
}

// Shown by updateDraft when cappedDraft lowered the break; the string is used as is, not looked up
// through text().
const QString kBreakCapped = QStringLiteral("Break duration cannot be greater than study duration.");

} // namespace

// False once the pointer is null or the destructor has started, so a coroutine resuming after an
// await can tell it must not touch the screen.
bool DayPlannerScreen::shown(const QPointer<DayPlannerScreen>& screen)
{
    return screen && !screen->m_disposed;
}

// The stack starts with only the skeleton at index 0; buildContent adds the content page at index
// 1 on the first render after loading.
DayPlannerScreen::DayPlannerScreen(QWidget* parent) : QWidget(parent)
{
    // Colours taken from the theme (pills, the stop button) follow a theme change.
    ThemeApplication::onThemeChanged(this, [this]() {
        // Before the first build there are no content widgets to recolour, so a theme change then
        // does nothing.
        if (m_content) render();
    });
    setObjectName(QStringLiteral("dayPlannerScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new PageScaffold(text(QStringLiteral("tool_ostrel_timer")), this);
    column->addWidget(m_scaffold);
    m_stack = new QStackedWidget();
    m_skeleton = new DayPlannerSkeleton();
    m_stack->addWidget(m_skeleton);
    m_scaffold->setBody(m_stack);

    // Only a move to Resumed acts; see onLifecycleChanged.
    AppLifecycle::state().listen(this, [this]() { onLifecycleChanged(); });
    // Every visible string comes from text(), so a language change re-sets the title and repaints
    // the whole screen.
    AppI18n::languageCode().listen(this, [this]() {
        m_scaffold->setTitle(text(QStringLiteral("tool_ostrel_timer")));
        render();
    });
    // The periodic run refresh starts at once, alongside the load, rather than after it.
    scheduleLocalRefresh();
    Async::runDetached(load());
}

DayPlannerScreen::~DayPlannerScreen()
{
    // Set first so that any coroutine resuming from here on sees shown() as false.
    m_disposed = true;
    // Both timers are cancelled so neither callback runs against a destroyed screen.
    m_refreshTimer.cancel();
    m_skeletonTimer.cancel();
    // A load still waiting for the skeleton's minimum finishes now, seeing the screen gone.
    m_skeletonShown.complete(false);
}

// The timer is re-armed inside its own callback before the refresh is started, so ticks keep
// coming every kLocalRefreshMs until the destructor cancels the timer.
void DayPlannerScreen::scheduleLocalRefresh()
{
    m_refreshTimer.start(kLocalRefreshMs, [this]() {
        scheduleLocalRefresh();
        Async::runDetached(refreshLocalActiveRunState());
    });
}

void DayPlannerScreen::onLifecycleChanged()
{
    // Other lifecycle changes such as pausing need no refresh.
    if (AppLifecycle::state().value() != AppLifecycleState::Resumed) return;
    Async::runDetached(refreshLocalActiveRunState());
}

// ---- Loading and refreshing

QCoro::Task<> DayPlannerScreen::load()
{
    // Taken before the first await so later checks can tell whether the screen still exists.
    QPointer<DayPlannerScreen> self(this);
    // A copy of the completer, shared with the timer callback, so the wait below still has
    // something to await if the destructor completes it.
    Async::Completer<bool> skeletonShown = m_skeletonShown;
    // The skeleton stays up for at least kMinimumSkeletonMs even when the store answers faster;
    // the destructor completing the same completer ends the wait early.
    m_skeletonTimer.start(kMinimumSkeletonMs, [skeletonShown]() mutable { skeletonShown.complete(true); });
    // The four store reads run one after another, each awaited before the next.
    const DayPlanDraft draft = co_await DayPlannerStore::loadDraft();
    const QList<DayPlanBlock> custom = co_await DayPlannerStore::loadCustomBlocks();
    const QList<DayPlanTemplate> templates = co_await DayPlannerStore::loadLocalTemplates();
    const std::optional<ActiveDayPlan> run = co_await DayPlannerStore::loadActiveRun();
    // The awaited value is not read; the shown() check right after decides whether to go on.
    co_await skeletonShown.future();
    if (!shown(self)) co_return;
    m_state.draft = draft;
    m_state.templates = templates;
    m_state.activeRun = run;
    // Stored custom blocks mean the last session edited blocks by hand, so those are shown instead
    // of blocks generated from the draft.
    m_state.customEdit = !custom.isEmpty();
    m_state.previewBlocks = custom.isEmpty() ? DayPlannerStore::generateBlocks(draft) : custom;
    m_state.loading = false;
    render();
    emit loaded();
    // Started only after local data is on screen, so the first paint never waits on the network.
    Async::runDetached(refreshRemotePlannerState());
}

QCoro::Task<> DayPlannerScreen::refreshRemotePlannerState()
{
    QPointer<DayPlannerScreen> self(this);
    // A copy of the client, so the coroutine never reads the member after the screen may be gone.
    const OstrelApi api = m_api;
    std::optional<QList<DayPlanTemplate>> templates;
    try {
        const QList<QJsonObject> maps = co_await api.listPlannerTemplates();
        // An empty list from the backend saves nothing and leaves the local templates as they are.
        if (!maps.isEmpty()) {
            QList<DayPlanTemplate> read;
            for (const QJsonObject& map : maps) {
                // A map that fails to parse is skipped and the rest are still read.
                try {
                    read.append(DayPlanTemplate::fromJson(map));
                } catch (...) {}
            }
            co_await DayPlannerStore::saveLocalTemplates(read);
            templates = read;
        }
    } catch (...) {
        AppLog::debug(
            QStringLiteral("Planner templates refresh failed: ") + AppLog::errorText(std::current_exception()));
    }
    std::optional<ActiveDayPlan> replacement;
    try {
        const std::optional<QJsonObject> remote = co_await api.fetchActivePlannerRun();
        // A missing or empty remote run never clears the local run here.
        if (remote && !remote->isEmpty()) {
            const ActiveDayPlan run = ActiveDayPlan::fromJson(*remote);
            // The stored run and the pending queue are read now rather than taken from m_state, so
            // the check uses what the store holds at this moment.
            const std::optional<ActiveDayPlan> local = co_await DayPlannerStore::loadActiveRun();
            const QList<QJsonObject> queued = co_await OfflineQueue(Prefs::dayPlannerPendingOpsJson).items();
            if (DayPlanner::remoteRunMayReplace(run, local, DayPlanner::queuedRunIds(queued))) {
                // Saved before the shown() check, so the store is updated even if the screen has
                // gone.
                co_await DayPlannerStore::saveActiveRun(run);
                replacement = run;
            }
        }
    } catch (...) {
        AppLog::debug(QStringLiteral("Planner run refresh failed: ") + AppLog::errorText(std::current_exception()));
    }
    if (!shown(self)) co_return;
    // Repaints only when templates or the run actually came back.
    if (templates || replacement) {
        if (templates) m_state.templates = *templates;
        if (replacement) m_state.activeRun = replacement;
        render();
    }
    // Emitted even when both parts failed, so a listener can tell the refresh attempt has ended.
    emit remoteRefreshed();
}

QCoro::Task<> DayPlannerScreen::refreshLocalActiveRunState()
{
    QPointer<DayPlannerScreen> self(this);
    try {
        // A stop the device side left pending is consumed first, so the run loaded next already
        // reflects it; any failure there is ignored.
        co_await PlannerPlatform::current().consumePendingPlannerStop();
    } catch (...) {}
    const std::optional<ActiveDayPlan> run = co_await DayPlannerStore::loadActiveRun();
    // An unchanged run changes nothing on screen: an idle planner repaints nothing.
    if (!shown(self) || run == m_state.activeRun) co_return;
    m_state.activeRun = run;
    render();
}

// ---- Draft updates

QCoro::Task<> DayPlannerScreen::updateDraft(DayPlanDraft draft)
{
    QPointer<DayPlannerScreen> self(this);
    // Capping runs before anything is stored, e.g. study 25 with break 30 becomes break 25 and
    // sets capped.
    const auto [corrected, capped] = DayPlanner::cappedDraft(draft);
    m_state.draft = corrected;
    m_state.previewBlocks = DayPlannerStore::generateBlocks(corrected);
    // Any change to the draft discards hand edits, both here and in the store below, because the
    // preview is regenerated from the draft.
    m_state.customEdit = false;
    // Rendered before the saves, so the screen updates without waiting on the store.
    render();
    co_await DayPlannerStore::saveDraft(corrected);
    co_await DayPlannerStore::clearCustomBlocks();
    // The capped notice comes only after both saves and only if the screen still exists.
    if (capped && shown(self)) showAppSnack(this, kBreakCapped);
}

QCoro::Task<> DayPlannerScreen::pickTime(bool windowStart)
{
    QPointer<DayPlannerScreen> self(this);
    // Draft times are minutes of the day; e.g. 450 becomes QTime(7, 30) for the picker.
    const int current = windowStart ? m_state.draft.startMinutes : m_state.draft.endMinutes;
    const QString title = text(windowStart ? QStringLiteral("planner_start_time") : QStringLiteral("planner_end_time"));
    const std::optional<QTime> picked
        = co_await PlannerSheets::pickTime(this, QTime(current / 60, current % 60), title);
    if (!picked || !shown(self)) co_return;
    // Back to minutes of the day, e.g. 19:15 gives 19 * 60 + 15 = 1155.
    const int minutes = picked->hour() * 60 + picked->minute();
    DayPlanDraft next = m_state.draft;
    if (windowStart)
        next.startMinutes = minutes;
    else
        next.endMinutes = minutes;
    // Goes through updateDraft, so a new window time also regenerates the blocks and drops custom
    // edits.
    co_await updateDraft(next);
}

// ---- Start and stop

QCoro::Task<> DayPlannerScreen::startPlan()
{
    // While a start or stop is in flight a second tap does nothing.
    if (m_state.busy) co_return;
    QPointer<DayPlannerScreen> self(this);
    const QList<DayPlanBlock> blocks = m_state.previewBlocks;
    // An empty preview is refused here without consulting decidePlanStart.
    if (blocks.isEmpty()) {
        showAppSnack(this, text(QStringLiteral("planner_invalid_schedule")));
        co_return;
    }
    const DayPlanDraft draft = m_state.draft;
    const DayPlanner::PlanStartVariant variant = DayPlanner::PlanStartVariant::screen();
    const DayPlanner::PlanStartDecision decision
        = DayPlanner::decidePlanStart(draft, blocks, std::nullopt, Clock::instance().nowMs(), variant);
    if (decision.outcome != DayPlanner::PlanStartDecision::Outcome::Start) {
        showAppSnack(this, DayPlanner::refusedStartMessage(decision.outcome));
        co_return;
    }
    // The busy flag puts the start button in its busy state and disables the stop button during
    // the start.
    m_state.busy = true;
    render();
    std::optional<DayPlanner::PlanStartResult> result;
    // If the start throws, it is only logged: busy is cleared, the shown run stays as it was and
    // no message is shown.
    try {
        result = co_await DayPlanner::carryOutPlanStart(draft, decision.run, variant);
    } catch (...) {
        AppLog::debug(QStringLiteral("Planner start failed: ") + AppLog::errorText(std::current_exception()));
    }
    if (!shown(self)) co_return;
    m_state.busy = false;
    if (result) m_state.activeRun = result->run;
    render();
    if (result) showAppSnack(this, DayPlanner::planStartMessage(decision, result->timerArmed, draft, variant));
}

QCoro::Task<> DayPlannerScreen::stopPlan()
{
    // Without a run there is nothing to stop, and a start or stop already in flight blocks this
    // one.
    if (!m_state.activeRun || m_state.busy) co_return;
    QPointer<DayPlannerScreen> self(this);
    // A copy taken before any await, so the stop payload names the run as it was when the stop
    // began.
    const ActiveDayPlan run = *m_state.activeRun;
    m_state.busy = true;
    render();
    try {
        // The device stop and the pending-stop consumption are each wrapped on their own, so a
        // failure in either still lets the backend stop and the store clear run.
        co_await PlannerPlatform::current().stopPlannedDayTimer();
    } catch (...) {}
    try {
        co_await PlannerPlatform::current().consumePendingPlannerStop();
    } catch (...) {}
    const OstrelApi api = m_api;
    QJsonObject stop;
    stop.insert(QStringLiteral("run_id"), run.runId);
    stop.insert(QStringLiteral("current_block_index"), run.currentBlockIndex);
    try {
        co_await api.stopPlannerRun(stop);
    } catch (...) {
        // The client has queued the stop for the next sync cycle.
    }
    // Only a cleared store removes the run from the screen and shows the stopped message;
    // otherwise the run stays visible once busy is cleared.
    bool cleared = true;
    try {
        co_await DayPlannerStore::clearActiveRun();
    } catch (...) {
        cleared = false;
        AppLog::debug(QStringLiteral("Planner stop failed: ") + AppLog::errorText(std::current_exception()));
    }
    if (!shown(self)) co_return;
    m_state.busy = false;
    if (cleared) m_state.activeRun.reset();
    render();
    if (cleared) showAppSnack(this, text(QStringLiteral("planner_stopped")));
}

// ---- Block edits

QCoro::Task<> DayPlannerScreen::editPreviewBlock(int blockIndex)
{
    QPointer<DayPlannerScreen> self(this);
    const QList<DayPlanBlock> blocks = m_state.previewBlocks;
    std::optional<DayPlanBlock> block;
    // Blocks are looked up by blockIndex, not by list position; with duplicate indexes the last
    // match wins.
    for (const DayPlanBlock& b : blocks)
        if (b.blockIndex == blockIndex) block = b;
    if (!block) co_return;
    const bool first = block->blockIndex == 0;
    // Last means the index plus one equals the list size, e.g. index 4 of five blocks; this holds
    // only when indexes run from 0 in order.
    const bool last = !blocks.isEmpty() && blocks.size() == block->blockIndex + 1;
    // The sheet answers with an action name; an empty answer means it was dismissed.
    const QString action = co_await PlannerSheets::editBlock(this, *block, first, last, m_state.draft);
    if (action.isEmpty() || !shown(self)) co_return;
    if (action == QLatin1String("rename"))
        co_await renamePreviewBlock(blockIndex);
    else if (action == QLatin1String("edit_start"))
        co_await editFirstBlockStartTime();
    else if (action == QLatin1String("edit_duration"))
        co_await editCustomBlockDuration(blockIndex);
    else if (action == QLatin1String("edit_end"))
        co_await editLastBlockEndTime();
}

QCoro::Task<> DayPlannerScreen::renamePreviewBlock(int blockIndex)
{
    QPointer<DayPlannerScreen> self(this);
    std::optional<DayPlanBlock> block;
    for (const DayPlanBlock& b : m_state.previewBlocks)
        if (b.blockIndex == blockIndex) block = b;
    if (!block) co_return;
    QString initial;
    // A blank or missing label opens the rename sheet with the generic Study or Break text rather
    // than an empty field.
    if (block->label && !block->label->trimmed().isEmpty())
        initial = *block->label;
    else
        initial = text(block->blockType == PlanBlockType::breakTime ? QStringLiteral("planner_break_label")
                                                                    : QStringLiteral("planner_study_label"));
    const std::optional<QString> answer = co_await PlannerSheets::renameBlock(this, initial);
    if (!answer || !shown(self)) co_return;
    // Uses the preview as it is after the sheet closes, and stops when that index is no longer in
    // the list.
    const auto blocks = DayPlanner::renamedBlocks(m_state.previewBlocks, blockIndex, *answer);
    if (!blocks) co_return;
    co_await applyCustomPreview(*blocks);
}

QCoro::Task<> DayPlannerScreen::editCustomBlockDuration(int blockIndex)
{
    QPointer<DayPlannerScreen> self(this);
    std::optional<DayPlanBlock> block;
    for (const DayPlanBlock& b : m_state.previewBlocks)
        if (b.blockIndex == blockIndex) block = b;
    if (!block) co_return;
    // Break blocks are offered the break lengths and every other block the study lengths.
    const QList<int> presets
        = block->blockType == PlanBlockType::breakTime ? DayPlanner::kBreakChoices : DayPlanner::kStudyChoices;
    // The picker opens on the block's current whole-minute length.
    const std::optional<int> minutes = co_await PlannerSheets::pickDuration(
        this, DayPlanner::blockDurationMinutes(*block), presets, text(QStringLiteral("planner_edit_block_duration")));
    if (!minutes || !shown(self)) co_return;
    const auto blocks = DayPlanner::resizedBlocks(m_state.previewBlocks, blockIndex, *minutes);
    if (!blocks) co_return;
    co_await applyCustomPreview(*blocks);
}

QCoro::Task<> DayPlannerScreen::editFirstBlockStartTime()
{
    QPointer<DayPlannerScreen> self(this);
    // The empty check is repeated after the sheet, because the preview may have been emptied while
    // it was open.
    if (m_state.previewBlocks.isEmpty()) co_return;
    const QTime initial = DayPlanner::localTimeOf(m_state.previewBlocks.first().startsAtMs);
    const std::optional<QTime> picked
        = co_await PlannerSheets::pickTime(this, initial, text(QStringLiteral("planner_edit_start_time")));
    if (!picked || !shown(self) || m_state.previewBlocks.isEmpty()) co_return;
    // The whole list moves so that the first block starts at the picked time.
    co_await applyCustomPreview(DayPlanner::shiftedToStart(m_state.previewBlocks, *picked));
}

QCoro::Task<> DayPlannerScreen::editLastBlockEndTime()
{
    QPointer<DayPlannerScreen> self(this);
    if (m_state.previewBlocks.isEmpty()) co_return;
    const QTime initial = DayPlanner::localTimeOf(m_state.previewBlocks.last().endsAtMs);
    const std::optional<QTime> picked
        = co_await PlannerSheets::pickTime(this, initial, text(QStringLiteral("planner_edit_end_time")));
    if (!picked || !shown(self) || m_state.previewBlocks.isEmpty()) co_return;
    // Only the last block's end moves, to the picked time on its end date or the day after.
    co_await applyCustomPreview(DayPlanner::withPlanEnd(m_state.previewBlocks, *picked));
}

QCoro::Task<> DayPlannerScreen::applyCustomPreview(QList<DayPlanBlock> blocks)
{
    // An empty list is ignored, so a custom preview is never stored empty.
    if (blocks.isEmpty()) co_return;
    const DayPlanner::CustomPreview preview = DayPlanner::applyCustomPreview(m_state.draft, blocks);
    m_state.draft = preview.draft;
    m_state.previewBlocks = preview.blocks;
    // Marks the preview as hand-edited, so the next load restores these blocks instead of
    // generating new ones.
    m_state.customEdit = true;
    render();
    // Both the adjusted draft and the blocks are saved, since applyCustomPreview may have moved
    // the draft's window.
    co_await DayPlannerStore::saveDraft(preview.draft);
    co_await DayPlannerStore::saveCustomBlocks(preview.blocks);
}

// ---- Templates

QCoro::Task<> DayPlannerScreen::pickTemplate()
{
    QPointer<DayPlannerScreen> self(this);
    // Without templates the picker is not opened at all.
    if (m_state.templates.isEmpty()) {
        showAppSnack(this, text(QStringLiteral("planner_no_templates")));
        co_return;
    }
    const PlannerSheets::TemplatePick pick = co_await PlannerSheets::pickTemplate(this, m_state.templates);
    // A delete chosen in the sheet is applied first, then the list is re-read from the store, so
    // the screen shows what remains after it.
    if (pick.deleteId) co_await DayPlannerStore::removeLocalTemplate(*pick.deleteId);
    const QList<DayPlanTemplate> templates = co_await DayPlannerStore::loadLocalTemplates();
    if (!shown(self)) co_return;
    m_state.templates = templates;
    render();
    // A sheet closed without a choice still refreshes the list above, in case a template was
    // deleted.
    if (!pick.chosen) co_return;
    co_await DayPlannerStore::clearCustomBlocks();
    if (!shown(self)) co_return;
    // The chosen template's draft goes through updateDraft, so its break is capped and its blocks
    // regenerated.
    co_await updateDraft(pick.chosen->draft);
}

QCoro::Task<> DayPlannerScreen::saveTemplate()
{
    QPointer<DayPlannerScreen> self(this);
    // A snapshot of the draft when the sheet opens; edits made while it is open are not saved into
    // the template.
    const DayPlanDraft draft = m_state.draft;
    const QString initial = draft.name && !draft.name->trimmed().isEmpty()
        ? *draft.name
        : text(QStringLiteral("planner_template_default_name"));
    const std::optional<QString> answer = co_await PlannerSheets::templateName(this, initial);
    // A blank name cancels the save.
    if (!answer || answer->trimmed().isEmpty()) co_return;
    DayPlanTemplate templ;
    // Every save gets a new id, so saving the same plan twice stores two templates.
    templ.templateId = DayPlannerStore::newId();
    templ.createdAtMs = Clock::instance().nowMs();
    templ.updatedAtMs = templ.createdAtMs;
    templ.draft = draft;
    // The trimmed name goes into the template's copy only; the screen's draft keeps its own name.
    templ.draft.name = answer->trimmed();
    co_await DayPlannerStore::upsertLocalTemplate(templ);
    if (!shown(self)) co_return;
    // The new template is listed first, followed by the others without it.
    QList<DayPlanTemplate> templates{templ};
    for (const DayPlanTemplate& t : m_state.templates)
        if (t.templateId != templ.templateId) templates.append(t);
    m_state.templates = templates;
    render();
    showAppSnack(this, text(QStringLiteral("planner_template_saved")));
}

void DayPlannerScreen::setPlanDetailsOpen(bool open)
{
    // Opening or closing the details needs a full render, since the sections are filled only while
    // open.
    m_state.planDetailsOpen = open;
    render();
}

// ---- View

void DayPlannerScreen::buildContent()
{
    // Called once, from the first render after loading; every widget is made here with empty texts
    // that the render functions fill in.
    auto* list = new QWidget();
    list->setObjectName(QStringLiteral("plannerContent"));
    m_content = list;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Space::lg);
    // Connects a signal to a tap haptic and a detached coroutine; the action takes the screen and
    // returns the coroutine to run.
    const auto tap = [this](auto* sender, auto signal, auto action) {
        connect(sender, signal, this, [this, action]() {
            Haptics::emitTapHaptic();
            Async::runDetached(action(this));
        });
    };

    // Header card
    auto* header = new AppCard(list, Space::lg, Space::lg);
    header->setObjectName(QStringLiteral("plannerHeader"));
    QVBoxLayout* h = header->column();
    h->setSpacing(Space::md);
    auto* top = new QHBoxLayout();
    top->setSpacing(Space::md);
    auto* timer = new IconView(QStringLiteral("timer"), 28, header);
    timer->setObjectName(QStringLiteral("plannerTimerIcon"));
    top->addWidget(timer, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(Space::xs);
    m_heading = wrapped(TextStyle::TitleMedium, header, 1.0, QFont::Bold);
    m_subtitle = wrapped(TextStyle::BodyMedium, header);
    m_subtitle->setObjectName(QStringLiteral("plannerSubtitle"));
    m_supporting = wrapped(TextStyle::BodySmall, header, 0.72);
    m_supporting->setObjectName(QStringLiteral("plannerSupporting"));
    texts->addWidget(m_heading);
    texts->addWidget(m_subtitle);
    texts->addWidget(m_supporting);
    top->addLayout(texts, 1);
    h->addLayout(top);

    // Pills in a flow layout wrap onto further lines on a narrow screen instead of overflowing.
    auto* pills = new QWidget(header);
    auto* pillFlow = new FlowLayout(pills, Space::sm, Space::sm);
    m_windowPill = new Pill(QString(), QStringLiteral("schedule"), pills);
    m_windowPill->setObjectName(QStringLiteral("windowPill"));
    m_studyPill = new Pill(QString(), QStringLiteral("school"), pills);
    m_studyPill->setObjectName(QStringLiteral("studyPill"));
    m_breakPill = new Pill(QString(), QStringLiteral("free_breakfast"), pills);
    m_breakPill->setObjectName(QStringLiteral("breakPill"));
    pillFlow->addWidget(m_windowPill);
    pillFlow->addWidget(m_studyPill);
    pillFlow->addWidget(m_breakPill);
    h->addWidget(pills);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(Space::sm);
    m_loadTemplate = new BusyButton(QString(), QStringLiteral("bookmark"), header);
    m_loadTemplate->setObjectName(QStringLiteral("loadTemplate"));
    m_start = new BusyButton(QString(), QStringLiteral("play_arrow"), header);
    m_start->setObjectName(QStringLiteral("startPlan"));
    buttons->addWidget(m_loadTemplate, 1);
    buttons->addWidget(m_start, 1);
    h->addLayout(buttons);
    tap(m_loadTemplate, &QPushButton::clicked, [](DayPlannerScreen* s) { return s->pickTemplate(); });
    tap(m_start, &QPushButton::clicked, [](DayPlannerScreen* s) { return s->startPlan(); });

    auto* saveRow = new QHBoxLayout();
    saveRow->setSpacing(Space::sm);
    m_saveTemplate = new QToolButton(header);
    m_saveTemplate->setObjectName(QStringLiteral("saveTemplate"));
    m_saveTemplate->setAutoRaise(true);
    m_saveTemplate->setCursor(Qt::PointingHandCursor);
    m_saveTemplate->setIconSize({20, 20});
    saveRow->addWidget(m_saveTemplate);
    m_templateCount = AppText::label(QString(), TextStyle::LabelMedium, header, 0.72);
    m_templateCount->setObjectName(QStringLiteral("templateCount"));
    saveRow->addWidget(m_templateCount);
    saveRow->addStretch(1);
    h->addLayout(saveRow);
    tap(m_saveTemplate, &QToolButton::clicked, [](DayPlannerScreen* s) { return s->saveTemplate(); });

    m_details = new PlannerDisclosure(header);
    m_details->setObjectName(QStringLiteral("planDetails"));
    h->addWidget(m_details);
    connect(m_details, &PlannerDisclosure::clicked, this, [this]() {
        Haptics::emitTapHaptic();
        setPlanDetailsOpen(!m_state.planDetailsOpen);
    });

    m_sections = new QWidget(header);
    auto* sectionColumn = new QVBoxLayout(m_sections);
    sectionColumn->setContentsMargins(0, 0, 0, 0);
    sectionColumn->setSpacing(Space::md);
    h->addWidget(m_sections);

    // Section 1: set-up
    m_setup = new PlannerSection(m_sections);
    m_setup->setObjectName(QStringLiteral("setupSection"));
    // A section header toggles only its own expanded flag and repaints only the sections, not the
    // header or run card.
    connect(m_setup->header(), &PlannerDisclosure::clicked, this, [this]() {
        m_state.setupExpanded = !m_state.setupExpanded;
        renderSections();
    });
    auto* choices = new QHBoxLayout();
    choices->setSpacing(Space::sm);
    m_startTime = new PlannerChoiceCard(QStringLiteral("schedule"), m_setup);
    m_startTime->setObjectName(QStringLiteral("startTime"));
    m_endTime = new PlannerChoiceCard(QStringLiteral("flag"), m_setup);
    m_endTime->setObjectName(QStringLiteral("endTime"));
    choices->addWidget(m_startTime, 1);
    choices->addWidget(m_endTime, 1);
    m_setup->body()->addLayout(choices);
    tap(m_startTime, &QAbstractButton::clicked, [](DayPlannerScreen* s) { return s->pickTime(true); });
    tap(m_endTime, &QAbstractButton::clicked, [](DayPlannerScreen* s) { return s->pickTime(false); });
    m_study = new DurationChooser(QStringLiteral("school"), m_setup);
    m_study->setObjectName(QStringLiteral("studyChooser"));
    m_break = new DurationChooser(QStringLiteral("free_breakfast"), m_setup);
    m_break->setObjectName(QStringLiteral("breakChooser"));
    m_setup->body()->addWidget(m_study);
    m_setup->body()->addWidget(m_break);
    // A study pick goes through withStudy, so a break longer than the new study length shrinks to
    // it.
    connect(m_study, &DurationChooser::picked, this, [this](int minutes) {
        Haptics::emitTapHaptic();
        Async::runDetached(updateDraft(DayPlanner::withStudy(m_state.draft, minutes)));
    });
    connect(m_break, &DurationChooser::picked, this, [this](int minutes) {
        Haptics::emitTapHaptic();
        // A break pick changes only the break; updateDraft still caps it at the study length.
        Async::runDetached(updateDraft(m_state.draft.copyWith({.breakMinutes = minutes})));
    });
    sectionColumn->addWidget(m_setup);

    // Section 2: advanced
    m_advanced = new PlannerSection(m_sections);
    m_advanced->setObjectName(QStringLiteral("advancedSection"));
    connect(m_advanced->header(), &PlannerDisclosure::clicked, this, [this]() {
        m_state.advancedExpanded = !m_state.advancedExpanded;
        renderSections();
    });
    m_warning = new DurationChooser(QStringLiteral("vibration"), m_advanced);
    m_warning->setObjectName(QStringLiteral("warningChooser"));
    m_advanced->body()->addWidget(m_warning);
    connect(m_warning, &DurationChooser::picked, this, [this](int minutes) {
        Haptics::emitTapHaptic();
        Async::runDetached(updateDraft(m_state.draft.copyWith({.warningLeadMinutes = minutes})));
    });
    m_formatLabel = AppText::label(QString(), TextStyle::LabelLarge, m_advanced);
    m_advanced->body()->addWidget(m_formatLabel);
    auto* formats = new QWidget(m_advanced);
    auto* formatFlow = new FlowLayout(formats, Space::sm, Space::sm);
    // The chips are made in this order, and renderSections relies on it matching formatKeys and
    // displayFormat.index().
    for (PlanDisplayFormat format :
        {PlanDisplayFormat::hhmmss, PlanDisplayFormat::adaptive, PlanDisplayFormat::stacked}) {
        auto* chip = new ChoiceChip(QString(), ChoiceChip::Kind::Choice, formats);
        chip->setObjectName(QStringLiteral("format_") + format.wire());
        formatFlow->addWidget(chip);
        m_formatChips.append(chip);
        connect(chip, &ChoiceChip::clicked, this, [this, format]() {
            Haptics::emitTapHaptic();
            Async::runDetached(updateDraft(m_state.draft.copyWith({.displayFormat = format})));
        });
    }
    m_advanced->body()->addWidget(formats);
    sectionColumn->addWidget(m_advanced);

    // Section 3: preview
    m_preview = new PlannerSection(m_sections);
    m_preview->setObjectName(QStringLiteral("previewSection"));
    connect(m_preview->header(), &PlannerDisclosure::clicked, this, [this]() {
        m_state.previewExpanded = !m_state.previewExpanded;
        renderSections();
    });
    m_previewHint = wrapped(TextStyle::BodySmall, m_preview, 0.72);
    m_preview->body()->addWidget(m_previewHint);
    auto* stats = new QHBoxLayout();
    stats->setSpacing(Space::sm);
    m_focusStat = new PlannerStatChip(QStringLiteral("school"), m_preview);
    m_focusStat->setObjectName(QStringLiteral("focusStat"));
    m_breakStat = new PlannerStatChip(QStringLiteral("free_breakfast"), m_preview);
    m_breakStat->setObjectName(QStringLiteral("breakStat"));
    stats->addWidget(m_focusStat, 1);
    stats->addWidget(m_breakStat, 1);
    m_preview->body()->addLayout(stats);
    m_invalidPanel = new AppCard(m_preview, Space::md, Space::md);
    m_invalidPanel->setObjectName(QStringLiteral("invalidSchedule"));
    m_invalidText = wrapped(TextStyle::BodyMedium, m_invalidPanel);
    m_invalidPanel->column()->addWidget(m_invalidText);
    m_preview->body()->addWidget(m_invalidPanel);
    m_blockList = new PlannerBlockList(m_preview);
    m_blockList->setObjectName(QStringLiteral("previewBlocks"));
    m_preview->body()->addWidget(m_blockList);
    connect(m_blockList, &PlannerBlockList::blockClicked, this, [this](int blockIndex) {
        Haptics::emitTapHaptic();
        Async::runDetached(editPreviewBlock(blockIndex));
    });
    m_seeMore = new TextButton(QString(), m_preview);
    m_seeMore->setObjectName(QStringLiteral("seeMore"));
    m_preview->body()->addWidget(m_seeMore, 0, Qt::AlignLeading);
    // Toggling the full list repaints only the preview section.
    connect(m_seeMore, &TextButton::clicked, this, [this]() {
        Haptics::emitTapHaptic();
        m_state.showAllBlocks = !m_state.showAllBlocks;
        renderPreview();
    });
    sectionColumn->addWidget(m_preview);
    column->addWidget(header);

    // Active run
    m_runCard = new AppCard(list, Space::lg, Space::lg);
    m_runCard->setObjectName(QStringLiteral("activeRunCard"));
    QVBoxLayout* r = m_runCard->column();
    r->setSpacing(Space::sm);
    m_runTitle = wrapped(TextStyle::TitleMedium, m_runCard, 1.0, QFont::Bold);
    m_runSubtitle = wrapped(TextStyle::BodySmall, m_runCard, 0.72);
    r->addWidget(m_runTitle);
    r->addWidget(m_runSubtitle);
    m_runPills = new QWidget(m_runCard);
    auto* runPillFlow = new FlowLayout(m_runPills, Space::sm, Space::sm);
    m_blockPill = new Pill(QString(), QStringLiteral("schedule"), m_runPills);
    m_blockPill->setObjectName(QStringLiteral("blockPill"));
    runPillFlow->addWidget(m_blockPill);
    r->addWidget(m_runPills);
    m_blockLabel = wrapped(TextStyle::TitleSmall, m_runCard, 1.0, QFont::Bold);
    m_blockLabel->setObjectName(QStringLiteral("currentBlockLabel"));
    m_blockLine = wrapped(TextStyle::BodySmall, m_runCard, 0.8);
    m_blockLine->setObjectName(QStringLiteral("currentBlockLine"));
    r->addWidget(m_blockLabel);
    r->addWidget(m_blockLine);
    column->addWidget(m_runCard);

    // The stop button sits below the run card, outside it, and is shown only with a run.
    m_stop = new FilledButton(QString(), QStringLiteral("stop"), list);
    m_stop->setObjectName(QStringLiteral("stopPlan"));
    m_stop->setDestructive(true);
    column->addWidget(m_stop);
    tap(m_stop, &QPushButton::clicked, [](DayPlannerScreen* s) { return s->stopPlan(); });
    column->addStretch(1);

    // The scrolled content becomes stack page 1; render switches to it once the content exists.
    m_stack->addWidget(PageScaffold::scrollBody(list, kListPadding, kMaxContentWidth));
}

void DayPlannerScreen::render()
{
    // While loading only the skeleton shows, and no content is built yet.
    if (m_state.loading) {
        m_stack->setCurrentIndex(0);
        return;
    }
    // The content is built lazily on the first render after loading.
    if (!m_content) buildContent();
    renderHeader();
    renderSections();
    renderActiveRun();
    m_stack->setCurrentIndex(1);
}

void DayPlannerScreen::renderHeader()
{
    const DayPlannerState& s = m_state;
    const AppColorScheme& scheme = AppTheme::current().colorScheme;
    m_heading->setText(text(QStringLiteral("planner_today_plan")));
    const QString subtitle = DayPlanner::headerSubtitle(s.draft, s.activeRun);
    const QString supporting = DayPlanner::headerSupportingLine(s.customEdit, s.draft, s.activeRun);
    m_subtitle->setText(subtitle);
    m_supporting->setText(supporting);
    // The same sentence twice would only repeat itself.
    m_supporting->setVisible(supporting != subtitle);
    m_windowPill->setText(DayPlanner::windowText(s.draft.startMinutes, s.draft.endMinutes));
    m_studyPill->setText(DayPlanner::formatDurationShort(s.draft.studyMinutes));
    m_breakPill->setText(DayPlanner::formatDurationShort(s.draft.breakMinutes));
    m_loadTemplate->setText(text(QStringLiteral("planner_load_template")));
    m_start->setText(DayPlanner::startButtonLabel(s.draft, s.previewBlocks, s.activeRun));
    // With a run present the start button shows a replay icon rather than play.
    const QString startIcon = s.activeRun ? QStringLiteral("replay") : QStringLiteral("play_arrow");
    m_start->setIconName(startIcon);
    // The busy state is set only when it differs from the button's current state.
    if (m_start->isBusy() != s.busy) m_start->setBusy(s.busy);
    m_saveTemplate->setToolTip(text(QStringLiteral("planner_save_template")));
    m_saveTemplate->setIcon(AppIcons::icon(QStringLiteral("save"), scheme.onSurface));
    const QString count = DayPlanner::templateCountText(static_cast<int>(s.templates.size()));
    m_templateCount->setText(count);
    // templateCountText is empty without templates, and then the count label is hidden.
    m_templateCount->setVisible(!count.isEmpty());
    m_details->setTexts(text(QStringLiteral("planner_expand_sections")));
    m_details->setOpen(s.planDetailsOpen);
}

void DayPlannerScreen::renderSections()
{
    const DayPlannerState& s = m_state;
    // With the details closed nothing inside is refreshed; opening them goes through
    // setPlanDetailsOpen, which renders everything.
    m_sections->setVisible(s.planDetailsOpen);
    if (!s.planDetailsOpen) return;

    m_setup->header()->setTexts(
        text(QStringLiteral("planner_setup_title")), text(QStringLiteral("planner_setup_subtitle")));
    m_setup->setExpanded(s.setupExpanded);
    // A lone time keeps its AM/PM after the figures in a right-to-left language.
    m_startTime->setTexts(text(QStringLiteral("planner_start_time")),
        BidiText::isolate(DayPlannerStore::formatMinutesOfDay(s.draft.startMinutes)));
    m_endTime->setTexts(text(QStringLiteral("planner_end_time")),
        BidiText::isolate(DayPlannerStore::formatMinutesOfDay(s.draft.endMinutes)));
    m_study->setTitle(text(QStringLiteral("planner_study_duration")));
    m_study->setChoices(DayPlanner::kStudyChoices, s.draft.studyMinutes);
    m_break->setTitle(text(QStringLiteral("planner_break_duration")));
    // The break choices depend on the current study length, so they are recomputed on every
    // repaint.
    m_break->setChoices(DayPlanner::breakChoicesFor(s.draft.studyMinutes), s.draft.breakMinutes);

    m_advanced->header()->setTexts(
        text(QStringLiteral("planner_advanced_title")), text(QStringLiteral("planner_advanced_subtitle")));
    m_advanced->setExpanded(s.advancedExpanded);
    m_warning->setTitle(text(QStringLiteral("planner_warning_lead")));
    m_warning->setChoices(DayPlanner::kWarningChoices, s.draft.warningLeadMinutes);
    m_formatLabel->setText(text(QStringLiteral("planner_display_format")));
    const QStringList formatKeys{QStringLiteral("planner_display_hhmmss"), QStringLiteral("planner_display_adaptive"),
        QStringLiteral("planner_display_stacked")};
    // Each chip's text and selection come from its position: chip i takes formatKeys[i] and is
    // selected when the draft's format index is i.
    for (qsizetype i = 0; i < m_formatChips.size(); ++i) {
        m_formatChips.at(i)->setText(text(formatKeys.at(i)));
        m_formatChips.at(i)->setSelected(s.draft.displayFormat.index() == i);
    }

    m_preview->header()->setTexts(
        text(QStringLiteral("planner_preview_title")), text(QStringLiteral("planner_preview_subtitle")));
    m_preview->setExpanded(s.previewExpanded);
    renderPreview();
}

void DayPlannerScreen::renderPreview()
{
    const DayPlannerState& s = m_state;
    // Repeats the closed-details check, because the see-more button calls this directly.
    if (!s.planDetailsOpen) return;
    const AppColorScheme& scheme = AppTheme::current().colorScheme;
    m_previewHint->setText(text(QStringLiteral("planner_preview_edit_hint")));
    m_focusStat->setTexts(text(QStringLiteral("planner_total_focus")),
        QStringLiteral("x") + QString::number(DayPlanner::countOfKind(s.previewBlocks, PlanBlockType::study)));
    m_breakStat->setTexts(text(QStringLiteral("planner_total_break")),
        QStringLiteral("x") + QString::number(DayPlanner::countOfKind(s.previewBlocks, PlanBlockType::breakTime)));
    const bool empty = s.previewBlocks.isEmpty();
    m_invalidPanel->setVisible(empty);
    // A light error fill with a stronger error border, drawn only when the panel is shown.
    m_invalidPanel->setColors(AppTheme::withAlpha(scheme.error, 0.10), AppTheme::withAlpha(scheme.error, 0.35));
    m_invalidText->setText(text(QStringLiteral("planner_invalid_schedule")));

    // E.g. eight blocks without showAll list the first three, and the button reads "See all 8
    // blocks".
    const QList<DayPlanBlock> visible = DayPlanner::visibleBlocks(s.previewBlocks, s.showAllBlocks);
    m_blockList->setBlocks(visible);
    m_blockList->setVisible(!empty);
    // The button appears only when there are more blocks than kPreviewRows.
    const bool more = s.previewBlocks.size() > DayPlanner::kPreviewRows;
    m_seeMore->setVisible(more);
    if (more)
        m_seeMore->setText(s.showAllBlocks ? text(QStringLiteral("planner_see_less"))
                                           : DayPlanner::plannerTextFormat(QStringLiteral("planner_see_more_blocks"),
                                               QStringLiteral("See all {count} blocks"),
                                               {{QStringLiteral("count"), QString::number(s.previewBlocks.size())}}));
}

void DayPlannerScreen::renderActiveRun()
{
    const DayPlannerState& s = m_state;
    // The run card and stop button show only with a run; stop stays disabled while busy.
    m_runCard->setVisible(s.activeRun.has_value());
    m_stop->setVisible(s.activeRun.has_value());
    m_stop->setEnabled(!s.busy);
    if (!s.activeRun) return;
    const ActiveDayPlan& run = *s.activeRun;
    // A blank or missing run name falls back to the generic active-run title.
    const QString name = run.name ? run.name->trimmed() : QString();
    m_runTitle->setText(name.isEmpty() ? text(QStringLiteral("planner_active_run")) : name);
    m_runSubtitle->setText(text(QStringLiteral("planner_active_run_subtitle")));

    const QString icon = stateIconName(run.currentState);
    // A Pill's icon is set only when it is made, so a change of icon replaces the pill; with the
    // same icon only its text and colour change below.
    if (!m_statePill || icon != m_stateIcon) {
        delete m_statePill;
        m_statePill = new Pill(QString(), icon, m_runPills);
        m_statePill->setObjectName(QStringLiteral("statePill"));
        auto* flow = static_cast<FlowLayout*>(m_runPills->layout());
        // The state comes first: take the block pill out and put it back after.
        flow->removeWidget(m_blockPill);
        flow->addWidget(m_statePill);
        flow->addWidget(m_blockPill);
        // Shown at once: the flow leaves out widgets that are hidden in a shown box.
        m_statePill->show();
        m_stateIcon = icon;
    }
    m_statePill->setText(DayPlanner::plannerStateLabel(run.currentState));
    setPillColor(m_statePill, stateColor(run.currentState));

    // When currentBlock yields no block, the block pill and both block lines are hidden.
    const std::optional<DayPlanBlock> block = DayPlanner::currentBlock(run);
    m_blockPill->setVisible(block.has_value());
    m_blockLabel->setVisible(block.has_value());
    m_blockLine->setVisible(block.has_value());
    if (block) {
        // One formatted window feeds both the pill and the line below.
        const QString window = DayPlanner::formatBlockWindow(*block);
        m_blockPill->setText(window);
        m_blockLabel->setText(DayPlanner::displayBlockLabel(*block));
        m_blockLine->setText(DayPlanner::plannerTextFormat(QStringLiteral("planner_active_run_line"),
            QStringLiteral("Current block: {window} | {duration}"),
            {{QStringLiteral("window"), window},
                {QStringLiteral("duration"),
                    DayPlanner::formatDurationShort(DayPlanner::blockDurationMinutes(*block))}}));
    }

    m_stop->setText(text(QStringLiteral("planner_stop")));
}

} // namespace ostrel
