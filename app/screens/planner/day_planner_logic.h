#pragma once

#include "services/stores/day_planner_models.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTime>
#include <functional>
#include <optional>
#include <utility>

namespace ostrel {

// What the planner asks of the device-side timer; the defaults go through the facade, tests script
// instead.
struct PlannerPlatform {
    std::function<QCoro::Task<bool>(QJsonObject plan)> startPlannedDayTimer;
    std::function<QCoro::Task<>()> stopPlannedDayTimer;
    std::function<QCoro::Task<>()> consumePendingPlannerStop;

    static PlannerPlatform& current();
    static PlannerPlatform defaults();
};

// The day planner's view data and edits as plain functions: the screen, its sheets and the tools hub's
// planner card draw what these compute.
namespace DayPlanner {

inline const QList<int> kStudyChoices{25, 45, 60, 90, 120, 180};
inline const QList<int> kBreakChoices{5, 10, 15, 20, 30, 45};
inline const QList<int> kWarningChoices{1, 5, 10, 15};
inline constexpr int kPreviewRows = 3;
inline constexpr int kCardStudyRows = 3;

// ---- Texts

// The key's translation, or `fallback` when no table has the key.
QString plannerText(const QString& key, const QString& fallback);
// plannerText with the screen's own English fallback for the key.
QString text(const QString& key);
// plannerText with each "{name}" replaced by its value.
QString plannerTextFormat(const QString& key, const QString& fallback, const QList<QPair<QString, QString>>& values);
// "45m", "2h", "1h 30m".
QString formatDurationShort(qint64 minutes);
// "7:00 AM - 9:00 AM", with " (+1 day)" when the end falls on another calendar day than the start.
QString formatBlockWindow(const DayPlanBlock& block);
// The trimmed label, or "Study"/"Break" and the block's position plus 1.
QString displayBlockLabel(const DayPlanBlock& block);
// Whole minutes from start to end, within 0..1440.
int blockDurationMinutes(const DayPlanBlock& block);
QString plannerStateLabel(ActivePlanState state);
QString windowText(int startMinutes, int endMinutes);

// ---- Header and sections

bool sameBlockSequence(const QList<DayPlanBlock>& a, const QList<DayPlanBlock>& b);
bool draftMatchesActiveRun(
    const DayPlanDraft& draft, const QList<DayPlanBlock>& previewBlocks, const std::optional<ActiveDayPlan>& run);
QString headerSubtitle(const DayPlanDraft& draft, const std::optional<ActiveDayPlan>& run);
QString headerSupportingLine(bool customEdit, const DayPlanDraft& draft, const std::optional<ActiveDayPlan>& run);
QString startButtonLabel(
    const DayPlanDraft& draft, const QList<DayPlanBlock>& previewBlocks, const std::optional<ActiveDayPlan>& run);
// Empty without templates.
QString templateCountText(int count);
// The break chips offered next to a study length: those not longer than it.
QList<int> breakChoicesFor(int studyMinutes);
// The blocks a preview lists: all with `showAll` or when there are at most three, else the first three.
QList<DayPlanBlock> visibleBlocks(const QList<DayPlanBlock>& blocks, bool showAll);
int countOfKind(const QList<DayPlanBlock>& blocks, PlanBlockType kind);
// The current block of a run: its block at the current index, clamped to the list.
std::optional<DayPlanBlock> currentBlock(const ActiveDayPlan& run);

// ---- Draft update and block edits

// The draft with its break capped at its study length, and whether that changed it.
std::pair<DayPlanDraft, bool> cappedDraft(const DayPlanDraft& draft);
// A study chip: study n and break the smaller of n and the current break.
DayPlanDraft withStudy(const DayPlanDraft& draft, int minutes);

struct CustomPreview {
    DayPlanDraft draft;
    QList<DayPlanBlock> blocks;
};
// Re-indexes the blocks, gives each the draft's warning lead and its trimmed label (none when empty), and
// moves the draft's window to the first block's start and the last block's end.
CustomPreview applyCustomPreview(const DayPlanDraft& draft, const QList<DayPlanBlock>& blocks);
// The block of that index renamed (no label for an empty text); nothing when no block has the index.
std::optional<QList<DayPlanBlock>> renamedBlocks(
    const QList<DayPlanBlock>& blocks, int blockIndex, const QString& label);
// The block of that index `minutes` long, every later block moved by the change of its end.
std::optional<QList<DayPlanBlock>> resizedBlocks(const QList<DayPlanBlock>& blocks, int blockIndex, int minutes);
// Every block moved so that the first starts at `time` on its own start date.
QList<DayPlanBlock> shiftedToStart(const QList<DayPlanBlock>& blocks, QTime time);
// The last block ending at `time` on its end date, a day later as long as that is not after its start.
QList<DayPlanBlock> withPlanEnd(const QList<DayPlanBlock>& blocks, QTime time);
// The length picker's custom field: a whole number of at least 1, clamped to 720; nothing otherwise.
std::optional<int> customMinutes(const QString& text);
// "7:00 AM - 8:00 PM | 120m / 30m".
QString templateSubtitle(const DayPlanTemplate& templ);
QString templateTitle(const DayPlanTemplate& templ);
QTime localTimeOf(qint64 epochMs);

// ---- Starting a plan

// The four ways the hub card's start differs from the planner screen's.
struct PlanStartVariant {
    bool resumeHeldRunOfToday = false;
    bool dndFromDraft = false;
    bool sendToBackend = true;
    bool announceScheduledWhenWaiting = true;

    static PlanStartVariant screen() { return {false, false, true, true}; }
    static PlanStartVariant hub() { return {true, true, false, false}; }
};

struct PlanStartDecision {
    enum class Outcome { InvalidSchedule, AlreadyOver, Start };
    Outcome outcome = Outcome::InvalidSchedule;
    ActiveDayPlan run; // set for Start
    bool resumed = false;
};

// Whether a held run is resumed rather than replaced: it is of today, has blocks and is neither
// completed nor stopped.
bool isResumable(const ActiveDayPlan& run, const QString& todayKey);
// The run a start makes (or resumes) from the draft and its blocks at `nowMs`, or why none can start.
PlanStartDecision decidePlanStart(const DayPlanDraft& draft, const QList<DayPlanBlock>& blocks,
    const std::optional<ActiveDayPlan>& held, qint64 nowMs, const PlanStartVariant& variant);
// The end of today's window of the draft, as block generation works it out.
qint64 todayWindowEndMs(const DayPlanDraft& draft, qint64 nowMs);

struct PlanStartResult {
    ActiveDayPlan run; // as stored at the end (the backend's copy when it answered one)
    bool timerArmed = false;
};
// Stores the draft and the run, sends the run to the backend when the variant does (its reply, when it
// reads as a run, replaces the local one) and asks the device timer to start.
QCoro::Task<PlanStartResult> carryOutPlanStart(DayPlanDraft draft, ActiveDayPlan run, PlanStartVariant variant);
// The message after a start: a failed device timer says only that.
QString planStartMessage(
    const PlanStartDecision& decision, bool timerArmed, const DayPlanDraft& draft, const PlanStartVariant& variant);
QString refusedStartMessage(PlanStartDecision::Outcome outcome);

// ---- Refreshing from the backend

// Run ids named by the pending planner operations.
QStringList queuedRunIds(const QList<QJsonObject>& queuedOperations);
// Whether the backend's run may replace the local one: not while operations of either run wait to be
// sent (a stop made offline would come back), and not when it is older than the local run (a start
// the backend never saw would be undone).
bool remoteRunMayReplace(
    const ActiveDayPlan& remote, const std::optional<ActiveDayPlan>& local, const QStringList& queuedRunIds);

// ---- The tools hub's planner card

struct QuickCardRow {
    QString window;
    QString length;
};

struct QuickCardView {
    QString stateLabel;
    QString summary;
    QString range;
    QString split;
    QString warningLine;
    QString blocksLine;
    QList<QuickCardRow> rows; // the first three study blocks
    QString moreBlocks; // empty with three or fewer study blocks
    bool heldRun = false;
    QString startLabel;
    QString startIcon;
};
QuickCardView quickCardView(const DayPlanDraft& draft, const std::optional<ActiveDayPlan>& activePlan);

} // namespace DayPlanner

} // namespace ostrel
