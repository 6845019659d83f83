/*
 * Pure helpers behind the day planner screen and the tools hub's planner card. They turn drafts,
 * blocks and active runs into display texts, apply block edits by returning new lists, and decide
 * and carry out a plan start. Starting takes a fixed order: decidePlanStart builds or resumes a
 * run without side effects, carryOutPlanStart stores the draft and run, may send the run to the
 * backend and arms the device timer, and planStartMessage turns the decision and the timer result
 * into a message. PlannerPlatform holds the device-timer calls as replaceable function hooks, and
 * every timer call made here goes through its shared instance.
 */
#include "screens/planner/day_planner_logic.h"

#include "l10n/bidi_text.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "l10n/app_i18n.h"
#include "l10n/duration_format.h"
#include "services/ostrel_api.h"
#include "services/stores/day_planner_store.h"
#include "services/system_controller.h"

#include <QDateTime>
#include <QHash>
#include <algorithm>

namespace ostrel {

// The shared instance is a function-local static built from defaults() on the first call.
// Returning a reference lets a caller replace a hook in place, and every later call sees that
// change.
PlannerPlatform& PlannerPlatform::current()
{
    static PlannerPlatform platform = defaults();
    return platform;
}

PlannerPlatform PlannerPlatform::defaults()
{
    PlannerPlatform p;
    // Each hook wraps one SystemController call in a lambda, so a replacement only has to match
    // the signature.
    p.startPlannedDayTimer = [](QJsonObject plan) { return SystemController::startPlannedDayTimer(std::move(plan)); };
    p.stopPlannedDayTimer = []() { return SystemController::stopPlannedDayTimer(); };
    // The lambda is itself a coroutine so that the stop call is awaited inside it and the hook
    // yields a plain QCoro::Task<>.
    p.consumePendingPlannerStop = []() -> QCoro::Task<> { co_await SystemController::consumePendingPlannerStop(); };
    return p;
}

namespace DayPlanner {

namespace {

constexpr qint64 kMinuteMs = 60'000;

// Seconds are dropped. For example, 13:45:30 gives 13 * 60 + 45 = 825.
int minutesOfDay(const QDateTime& at)
{
    return at.time().hour() * 60 + at.time().minute();
}

// The instant of a wall time on a local date; a time skipped by a daylight-saving change counts from
// midnight instead.
qint64 localWallTimeMs(const QDate& date, QTime time)
{
    const QDateTime at(date, time, Qt::LocalTime);
    // QDateTime is invalid for a wall time inside a spring-forward gap. For example, 02:30 on such
    // a day becomes startOfDay + 150 * 60 000 ms.
    if (!at.isValid()) return CalendarTime::startOfDayMs(date) + (time.hour() * 60 + time.minute()) * kMinuteMs;
    return at.toMSecsSinceEpoch();
}

QTime timeOfMinutes(int minutesOfDay)
{
    // The clamp keeps QTime valid for out-of-range input: -5 gives 00:00, and 1500 gives 1439,
    // which is 23:59.
    const int m = std::clamp(minutesOfDay, 0, 1439);
    return QTime(m / 60, m % 60);
}

QString trimmedOrEmpty(const std::optional<QString>& text)
{
    // Both a missing label and a blank one become an empty string, so every comparison below
    // treats them alike.
    return text ? text->trimmed() : QString();
}

} // namespace

// ---- Texts

QString plannerText(const QString& key, const QString& fallback)
{
    // A lookup that echoes the key back counts as missing, and the caller's fallback is used
    // instead.
    const QString text = AppI18n::t(key);
    return text == key ? fallback : text;
}

QString plannerTextFormat(const QString& key, const QString& fallback, const QList<QPair<QString, QString>>& values)
{
    QString text = plannerText(key, fallback);
    // Every `{name}` is replaced and unknown placeholders stay as written. For example, "{count}
    // templates" with count=3 gives "3 templates".
    for (const auto& [name, value] : values) text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
    return text;
}

QString formatDurationShort(qint64 minutes)
{
    return DurationFormat::formatDurationShort(minutes);
}

QString formatBlockWindow(const DayPlanBlock& block)
{
    const QDateTime start = CalendarTime::localDateTime(block.startsAtMs);
    const QDateTime end = CalendarTime::localDateTime(block.endsAtMs);
    QString text = BidiText::join({DayPlannerStore::formatMinutesOfDay(minutesOfDay(start)),
                                      DayPlannerStore::formatMinutesOfDay(minutesOfDay(end))},
        QStringLiteral(" - "));
    // Only the calendar dates are compared, so a block from 23:30 to 00:15 shows "(+1 day)". The
    // isolate keeps that suffix in order inside right-to-left text.
    if (end.date() != start.date()) text += BidiText::isolate(QStringLiteral("(+1 day)")).prepend(QLatin1Char(' '));
    return text;
}

QString displayBlockLabel(const DayPlanBlock& block)
{
    const QString label = trimmedOrEmpty(block.label);
    if (!label.isEmpty()) return label;
    const QString kind = block.blockType == PlanBlockType::breakTime
        ? plannerText(QStringLiteral("planner_break_label"), QStringLiteral("Break"))
        : plannerText(QStringLiteral("planner_study_label"), QStringLiteral("Study"));
    // The fallback number is one-based. For example, an unlabelled break with blockIndex 2 shows
    // "Break 3".
    return kind + QLatin1Char(' ') + QString::number(block.blockIndex + 1);
}

int blockDurationMinutes(const DayPlanBlock& block)
{
    // The length is floored to whole minutes and clamped to 0..1440. A reversed block gives 0, and
    // 90.5 minutes gives 90.
    return static_cast<int>(std::clamp<qint64>((block.endsAtMs - block.startsAtMs) / kMinuteMs, 0, 1440));
}

QString plannerStateLabel(ActivePlanState state)
{
    switch (state) {
    case ActivePlanState::idle:
        return plannerText(QStringLiteral("planner_state_idle"), QStringLiteral("Idle"));
    case ActivePlanState::waiting:
        return plannerText(QStringLiteral("planner_state_waiting"), QStringLiteral("Waiting"));
    case ActivePlanState::study:
        return plannerText(QStringLiteral("planner_state_study"), QStringLiteral("Study"));
    case ActivePlanState::breakTime:
        return plannerText(QStringLiteral("planner_state_break"), QStringLiteral("Break"));
    case ActivePlanState::completed:
        return plannerText(QStringLiteral("planner_state_completed"), QStringLiteral("Completed"));
    case ActivePlanState::stopped:
        return plannerText(QStringLiteral("planner_state_stopped"), QStringLiteral("Stopped"));
    }
    // This is reached only for a value outside the listed enumerators.
    return {};
}

QString windowText(int startMinutes, int endMinutes)
{
    return BidiText::join(
        {DayPlannerStore::formatMinutesOfDay(startMinutes), DayPlannerStore::formatMinutesOfDay(endMinutes)},
        QStringLiteral(" - "));
}

// ---- Header and sections

bool sameBlockSequence(const QList<DayPlanBlock>& a, const QList<DayPlanBlock>& b)
{
    // Blocks are compared pairwise in order by type, start, end and trimmed label. blockIndex and
    // warningLeadMinutes are not compared.
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const DayPlanBlock& x = a.at(i);
        const DayPlanBlock& y = b.at(i);
        if (x.blockType != y.blockType || x.startsAtMs != y.startsAtMs || x.endsAtMs != y.endsAtMs
            || trimmedOrEmpty(x.label) != trimmedOrEmpty(y.label))
            return false;
    }
    return true;
}

bool draftMatchesActiveRun(
    const DayPlanDraft& draft, const QList<DayPlanBlock>& previewBlocks, const std::optional<ActiveDayPlan>& run)
{
    if (!run) return false;
    // Every run setting and the whole block sequence must match. Any difference makes
    // startButtonLabel offer a restart instead of a resume.
    return trimmedOrEmpty(draft.name) == trimmedOrEmpty(run->name) && draft.startMinutes == run->startMinutes
        && draft.endMinutes == run->endMinutes && draft.studyMinutes == run->studyMinutes
        && draft.breakMinutes == run->breakMinutes && draft.warningLeadMinutes == run->warningLeadMinutes
        && draft.displayFormat == run->displayFormat && draft.dndEnabled == run->dndEnabled
        && sameBlockSequence(run->blocks, previewBlocks);
}

QString headerSubtitle(const DayPlanDraft& draft, const std::optional<ActiveDayPlan>& run)
{
    // The title is picked in order: the draft name, then the held run's name, then the generic
    // subtitle.
    if (const QString name = trimmedOrEmpty(draft.name); !name.isEmpty()) return name;
    if (run) {
        if (const QString name = trimmedOrEmpty(run->name); !name.isEmpty()) return name;
    }
    return text(QStringLiteral("planner_subtitle"));
}

QString headerSupportingLine(bool customEdit, const DayPlanDraft& draft, const std::optional<ActiveDayPlan>& run)
{
    // A custom block edit takes precedence over the loaded-template line, even when a name is
    // present.
    if (customEdit) return text(QStringLiteral("planner_custom_preview_subtitle"));
    if (!trimmedOrEmpty(draft.name).isEmpty() || (run && !trimmedOrEmpty(run->name).isEmpty()))
        return text(QStringLiteral("planner_loaded_template_subtitle"));
    return text(QStringLiteral("planner_subtitle"));
}

QString startButtonLabel(
    const DayPlanDraft& draft, const QList<DayPlanBlock>& previewBlocks, const std::optional<ActiveDayPlan>& run)
{
    // With no run the label is "Start". A run matching the draft and preview gives "Resume", and
    // any other run gives "Restart".
    if (!run) return text(QStringLiteral("planner_start"));
    return draftMatchesActiveRun(draft, previewBlocks, run) ? text(QStringLiteral("planner_card_resume_cta"))
                                                            : text(QStringLiteral("planner_card_restart_cta"));
}

QString templateCountText(int count)
{
    // Zero or a negative count gives an empty string. Exactly one uses the singular key.
    if (count <= 0) return {};
    if (count == 1)
        return plannerTextFormat(QStringLiteral("planner_templates_count_one"), QStringLiteral("{count} template"),
            {{QStringLiteral("count"), QStringLiteral("1")}});
    return plannerTextFormat(QStringLiteral("planner_templates_count"), QStringLiteral("{count} templates"),
        {{QStringLiteral("count"), QString::number(count)}});
}

QList<int> breakChoicesFor(int studyMinutes)
{
    QList<int> out;
    // The choices keep the order of kBreakChoices and drop any longer than the study length. A
    // study length shorter than every choice gives an empty list.
    for (int minutes : kBreakChoices)
        if (minutes <= studyMinutes) out.append(minutes);
    return out;
}

QList<DayPlanBlock> visibleBlocks(const QList<DayPlanBlock>& blocks, bool showAll)
{
    // The collapsed view shows only the first kPreviewRows blocks.
    if (showAll || blocks.size() <= kPreviewRows) return blocks;
    return blocks.mid(0, kPreviewRows);
}

int countOfKind(const QList<DayPlanBlock>& blocks, PlanBlockType kind)
{
    return static_cast<int>(
        std::count_if(blocks.begin(), blocks.end(), [kind](const DayPlanBlock& b) { return b.blockType == kind; }));
}

std::optional<DayPlanBlock> currentBlock(const ActiveDayPlan& run)
{
    if (run.blocks.isEmpty()) return std::nullopt;
    // A stale index is clamped into range: past the end it picks the last block, and below zero
    // the first.
    return run.blocks.at(std::clamp(run.currentBlockIndex, 0, static_cast<int>(run.blocks.size()) - 1));
}

// ---- Draft update and block edits

std::pair<DayPlanDraft, bool> cappedDraft(const DayPlanDraft& draft)
{
    // The flag reports whether the break was cut down. For example, study 25 with break 30 becomes
    // break 25 and true.
    if (draft.breakMinutes <= draft.studyMinutes) return {draft, false};
    return {draft.copyWith({.breakMinutes = draft.studyMinutes}), true};
}

DayPlanDraft withStudy(const DayPlanDraft& draft, int minutes)
{
    // Lowering study also lowers break, so study 20 with break 30 gives break 20. Raising study
    // leaves break as it is.
    return draft.copyWith({.studyMinutes = minutes, .breakMinutes = std::min(minutes, draft.breakMinutes)});
}

CustomPreview applyCustomPreview(const DayPlanDraft& draft, const QList<DayPlanBlock>& blocks)
{
    // Blocks are renumbered by their list position and take the draft's warning lead. Their labels
    // are trimmed, and blank labels are cleared.
    CustomPreview out{draft, {}};
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        DayPlanBlock b = blocks.at(i);
        b.blockIndex = static_cast<int>(i);
        b.warningLeadMinutes = draft.warningLeadMinutes;
        const QString label = trimmedOrEmpty(b.label);
        b.label = label.isEmpty() ? std::nullopt : std::optional<QString>(label);
        out.blocks.append(b);
    }
    // The draft window follows the edited blocks: the first start and the last end, in local
    // minutes. An empty list leaves the draft's window unchanged.
    if (!out.blocks.isEmpty()) {
        out.draft.startMinutes = minutesOfDay(CalendarTime::localDateTime(out.blocks.first().startsAtMs));
        out.draft.endMinutes = minutesOfDay(CalendarTime::localDateTime(out.blocks.last().endsAtMs));
    }
    return out;
}

namespace {
// The search matches blockIndex, not list position, and returns -1 when no block has it. The edit
// helpers then return nullopt.
qsizetype positionOf(const QList<DayPlanBlock>& blocks, int blockIndex)
{
    for (qsizetype i = 0; i < blocks.size(); ++i)
        if (blocks.at(i).blockIndex == blockIndex) return i;
    return -1;
}
} // namespace

std::optional<QList<DayPlanBlock>> renamedBlocks(
    const QList<DayPlanBlock>& blocks, int blockIndex, const QString& label)
{
    const qsizetype at = positionOf(blocks, blockIndex);
    if (at < 0) return std::nullopt;
    QList<DayPlanBlock> out = blocks;
    const QString trimmed = label.trimmed();
    // A blank name clears the label, so displayBlockLabel falls back to the default name.
    out[at].label = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    return out;
}

std::optional<QList<DayPlanBlock>> resizedBlocks(const QList<DayPlanBlock>& blocks, int blockIndex, int minutes)
{
    const qsizetype at = positionOf(blocks, blockIndex);
    if (at < 0) return std::nullopt;
    QList<DayPlanBlock> out = blocks;
    // The new end is the block's start plus the given minutes, and delta is how far the end moved.
    const qint64 newEnd = out[at].startsAtMs + qint64(minutes) * kMinuteMs;
    const qint64 delta = newEnd - out[at].endsAtMs;
    out[at].endsAtMs = newEnd;
    // Only later blocks are moved, each by delta, so their lengths and gaps stay the same. For
    // example, resizing 10:00–10:25 to 40 minutes gives a delta of +15, and a next block at
    // 10:30–10:35 becomes 10:45–10:50.
    for (qsizetype i = at + 1; i < out.size(); ++i) {
        out[i].startsAtMs += delta;
        out[i].endsAtMs += delta;
    }
    return out;
}

QList<DayPlanBlock> shiftedToStart(const QList<DayPlanBlock>& blocks, QTime time)
{
    if (blocks.isEmpty()) return blocks;
    const qint64 first = blocks.first().startsAtMs;
    // The target is the given wall time on the local date of the first block. The whole list moves
    // by one offset, so for example a 09:00 start moved to 08:30 shifts every block by -30
    // minutes.
    const qint64 target = localWallTimeMs(CalendarTime::localDateTime(first).date(), time);
    const qint64 shift = target - first;
    QList<DayPlanBlock> out = blocks;
    for (DayPlanBlock& b : out) {
        b.startsAtMs += shift;
        b.endsAtMs += shift;
    }
    return out;
}

QList<DayPlanBlock> withPlanEnd(const QList<DayPlanBlock>& blocks, QTime time)
{
    if (blocks.isEmpty()) return blocks;
    QList<DayPlanBlock> out = blocks;
    DayPlanBlock& last = out.last();
    QDate date = CalendarTime::localDateTime(last.endsAtMs).date();
    qint64 target = localWallTimeMs(date, time);
    // Only the last block's end changes. Days are added until the end lies after that block's
    // start, so a block starting at 23:00 with an end of 00:30 ends on the next day.
    while (target <= last.startsAtMs) {
        date = date.addDays(1);
        target = localWallTimeMs(date, time);
    }
    last.endsAtMs = target;
    return out;
}

std::optional<int> customMinutes(const QString& text)
{
    // Input that is not a whole number, such as "12.5", and any value below 1 give nullopt. Larger
    // values are capped at 720.
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok || value < 1) return std::nullopt;
    return static_cast<int>(std::min<qint64>(value, 720));
}

QString templateSubtitle(const DayPlanTemplate& templ)
{
    const DayPlanDraft& d = templ.draft;
    // The subtitle is the time window, then the study and break lengths in minutes with an "m"
    // suffix, joined by " | " and " / ".
    return windowText(d.startMinutes, d.endMinutes) + QStringLiteral(" | ") + QString::number(d.studyMinutes)
        + QStringLiteral("m / ") + QString::number(d.breakMinutes) + QStringLiteral("m");
}

QString templateTitle(const DayPlanTemplate& templ)
{
    const QString name = trimmedOrEmpty(templ.draft.name);
    return name.isEmpty() ? plannerText(QStringLiteral("planner_template"), QStringLiteral("Template")) : name;
}

QTime localTimeOf(qint64 epochMs)
{
    return CalendarTime::localDateTime(epochMs).time();
}

// ---- Starting a plan

bool isResumable(const ActiveDayPlan& run, const QString& todayKey)
{
    // A run is resumable only when it has blocks, is dated today by its date key, and is neither
    // completed nor stopped.
    return !run.blocks.isEmpty() && run.scheduledDate == todayKey && run.currentState != ActivePlanState::completed
        && run.currentState != ActivePlanState::stopped;
}

qint64 todayWindowEndMs(const DayPlanDraft& draft, qint64 nowMs)
{
    const QDate today = CalendarTime::localDateTime(nowMs).date();
    const qint64 start = localWallTimeMs(today, timeOfMinutes(draft.startMinutes));
    const qint64 end = localWallTimeMs(today, timeOfMinutes(draft.endMinutes));
    // An end not after the start means the window runs past midnight, so the end is taken on the
    // next day. For example, 22:00–02:00 ends at 02:00 tomorrow, and equal times also move the end
    // to the next day.
    return end > start ? end : localWallTimeMs(today.addDays(1), timeOfMinutes(draft.endMinutes));
}

PlanStartDecision decidePlanStart(const DayPlanDraft& draft, const QList<DayPlanBlock>& blocks,
    const std::optional<ActiveDayPlan>& held, qint64 nowMs, const PlanStartVariant& variant)
{
    // When there are no blocks, this default-built decision is returned as it stands.
    PlanStartDecision decision;
    const QString today = CalendarTime::dateKey(nowMs);
    // Resuming recomputes the block index and state at nowMs for the held run. The original start
    // time is kept, or set to now once the run is past waiting.
    if (variant.resumeHeldRunOfToday && held && isResumable(*held, today)) {
        const auto [index, state] = DayPlannerStore::deriveState(held->blocks, nowMs);
        std::optional<qint64> startedAt = held->startedAtMs;
        if (!startedAt && state != ActivePlanState::waiting) startedAt = nowMs;
        decision.outcome = PlanStartDecision::Outcome::Start;
        decision.resumed = true;
        decision.run = held->copyWith(index, state, startedAt, nowMs);
        return decision;
    }
    if (blocks.isEmpty()) return decision;
    const auto [index, state] = DayPlannerStore::deriveState(blocks, nowMs);
    // A completed state at nowMs means every block has already ended. Past the window end the
    // outcome is AlreadyOver; otherwise the blocks ended inside the window and the schedule counts
    // as invalid.
    if (state == ActivePlanState::completed) {
        decision.outcome = nowMs >= todayWindowEndMs(draft, nowMs) ? PlanStartDecision::Outcome::AlreadyOver
                                                                   : PlanStartDecision::Outcome::InvalidSchedule;
        return decision;
    }
    ActiveDayPlan run;
    run.runId = DayPlannerStore::newId();
    run.scheduledDate = today;
    run.timezoneOffsetMinutes = CalendarTime::utcOffsetMinutes(nowMs);
    run.name = draft.name;
    run.startMinutes = draft.startMinutes;
    run.endMinutes = draft.endMinutes;
    run.studyMinutes = draft.studyMinutes;
    run.breakMinutes = draft.breakMinutes;
    run.warningLeadMinutes = draft.warningLeadMinutes;
    run.displayFormat = draft.displayFormat;
    // Do not disturb is enabled only when the variant takes it from the draft and the draft has it
    // on.
    run.dndEnabled = variant.dndFromDraft && draft.dndEnabled;
    run.unlockWindowSeconds = 300;
    run.currentBlockIndex = index;
    run.currentState = state;
    run.breakDismissed = false;
    run.blocks = blocks;
    run.createdAtMs = nowMs;
    run.updatedAtMs = nowMs;
    // A run still waiting for its first block gets no start time yet.
    if (state != ActivePlanState::waiting) run.startedAtMs = nowMs;
    decision.outcome = PlanStartDecision::Outcome::Start;
    decision.run = run;
    return decision;
}

namespace {
// Any failure returns nullopt, which tells the caller to keep its local run as it is.
QCoro::Task<std::optional<ActiveDayPlan>> sendRun(ActiveDayPlan run)
{
    const OstrelApi api;
    QJsonObject reply;
    try {
        reply = co_await api.upsertActivePlannerRun(run.toJson());
    } catch (...) {
        // The client keeps the run in its queue of pending planner operations.
        co_return std::nullopt;
    }
    try {
        ActiveDayPlan fromBackend = ActiveDayPlan::fromJson(reply);
        // An acknowledgement without the run (an empty object) must not replace the run just started.
        if (fromBackend.runId.trimmed().isEmpty() || fromBackend.blocks.isEmpty()) co_return std::nullopt;
        co_return fromBackend;
    } catch (...) {}
    co_return std::nullopt;
}
} // namespace

QCoro::Task<PlanStartResult> carryOutPlanStart(DayPlanDraft draft, ActiveDayPlan run, PlanStartVariant variant)
{
    // The draft and the run are stored locally before any network call, so they remain even if
    // sending fails.
    co_await DayPlannerStore::saveDraft(draft);
    co_await DayPlannerStore::saveActiveRun(run);
    if (variant.sendToBackend) {
        const std::optional<ActiveDayPlan> fromBackend = co_await sendRun(run);
        if (fromBackend) {
            // The backend's copy replaces the local run and is stored again. The timer is then
            // armed with that copy.
            run = *fromBackend;
            co_await DayPlannerStore::saveActiveRun(run);
        }
    }
    bool armed = false;
    // A false result and a thrown error both report the timer as not armed. The run is still
    // returned either way.
    try {
        armed = co_await PlannerPlatform::current().startPlannedDayTimer(run.toJson());
    } catch (...) {
        armed = false;
    }
    co_return PlanStartResult{run, armed};
}

QString refusedStartMessage(PlanStartDecision::Outcome outcome)
{
    // Every outcome other than AlreadyOver maps to the invalid-schedule text.
    return outcome == PlanStartDecision::Outcome::AlreadyOver ? text(QStringLiteral("planner_schedule_already_over"))
                                                              : text(QStringLiteral("planner_invalid_schedule"));
}

QString planStartMessage(
    const PlanStartDecision& decision, bool timerArmed, const DayPlanDraft& draft, const PlanStartVariant& variant)
{
    // A refused start is reported first, then a timer that failed to arm. Only after both does the
    // waiting or started message apply.
    if (decision.outcome != PlanStartDecision::Outcome::Start) return refusedStartMessage(decision.outcome);
    if (!timerArmed) return text(QStringLiteral("planner_native_start_failed"));
    if (variant.announceScheduledWhenWaiting && decision.run.currentState == ActivePlanState::waiting)
        return plannerTextFormat(QStringLiteral("planner_scheduled"), QStringLiteral("Plan scheduled for {time}."),
            {{QStringLiteral("time"), DayPlannerStore::formatMinutesOfDay(draft.startMinutes)}});
    return text(QStringLiteral("planner_started"));
}

// ---- Refreshing from the backend

QStringList queuedRunIds(const QList<QJsonObject>& queuedOperations)
{
    QStringList ids;
    for (const QJsonObject& operation : queuedOperations) {
        // Each operation's payload.run_id is read as text, and operations without one are skipped.
        QString id
            = JsonRead::textForm(operation.value(QStringLiteral("payload")).toObject().value(QStringLiteral("run_id")));
        if (!id.isEmpty()) ids.append(std::move(id));
    }
    // The stored queue sets how many operations there are: duplicates go in one pass, not a scan per id.
    ids.removeDuplicates();
    return ids;
}

bool remoteRunMayReplace(
    const ActiveDayPlan& remote, const std::optional<ActiveDayPlan>& local, const QStringList& queuedRunIds)
{
    // A pending local operation for either run id blocks the remote copy. An older remote copy is
    // also refused, and equal timestamps let it replace.
    if (queuedRunIds.contains(remote.runId)) return false;
    if (local && queuedRunIds.contains(local->runId)) return false;
    if (local && remote.updatedAtMs < local->updatedAtMs) return false;
    return true;
}

// ---- The tools hub's planner card

QuickCardView quickCardView(const DayPlanDraft& draft, const std::optional<ActiveDayPlan>& activePlan)
{
    QuickCardView view;
    // The card is built from the draft's generated blocks, not from the held run, and only study
    // blocks are listed.
    const QList<DayPlanBlock> blocks = DayPlannerStore::generateBlocks(draft);
    QList<DayPlanBlock> study;
    for (const DayPlanBlock& b : blocks)
        if (b.blockType == PlanBlockType::study) study.append(b);
    view.range = windowText(draft.startMinutes, draft.endMinutes);
    view.split = BidiText::join({DurationFormat::formatMinutes(draft.studyMinutes) + QStringLiteral(" focus"),
                                    DurationFormat::formatMinutes(draft.breakMinutes) + QStringLiteral(" break")},
        QStringLiteral(" / "));
    // Any held run counts here, whatever its date or state.
    view.heldRun = activePlan.has_value();
    view.stateLabel = AppI18n::t(
        view.heldRun ? QStringLiteral("planner_card_active_state") : QStringLiteral("planner_card_idle_state"));
    view.summary = blocks.isEmpty() ? AppI18n::t(QStringLiteral("planner_card_no_saved_plan"))
                                    : BidiText::join({view.range, view.split}, QStringLiteral("  |  "));
    view.warningLine = AppI18n::tf(QStringLiteral("planner_card_warning_line"),
        {{QStringLiteral("minutes"), QString::number(draft.warningLeadMinutes)}});
    view.blocksLine = AppI18n::tf(
        QStringLiteral("planner_card_blocks_line"), {{QStringLiteral("count"), QString::number(study.size())}});
    for (const DayPlanBlock& b : study.mid(0, kCardStudyRows)) {
        const QString window = BidiText::join(
            {DayPlannerStore::formatMinutesOfDay(minutesOfDay(CalendarTime::localDateTime(b.startsAtMs))),
                DayPlannerStore::formatMinutesOfDay(minutesOfDay(CalendarTime::localDateTime(b.endsAtMs)))},
            QStringLiteral(" - "));
        view.rows.append({window, DurationFormat::formatMinutes(blockDurationMinutes(b))});
    }
    // Study blocks past kCardStudyRows are only counted. For example, 5 study blocks with a limit
    // of 3 report 2 more.
    if (study.size() > kCardStudyRows)
        view.moreBlocks = AppI18n::tf(QStringLiteral("planner_card_more_blocks"),
            {{QStringLiteral("count"), QString::number(study.size() - kCardStudyRows)}});
    view.startLabel = AppI18n::t(
        view.heldRun ? QStringLiteral("planner_card_resume_cta") : QStringLiteral("planner_card_start_cta"));
    view.startIcon = view.heldRun ? QStringLiteral("timer") : QStringLiteral("play_arrow");
    return view;
}

// ---- Fallback texts

QString text(const QString& key)
{
    // The English shown where no table has the key.
    static const QHash<QString, QString> fallbacks{
        {"tool_ostrel_timer", "Ostrel Timer"},
        {"planner_today_plan", "Today's plan"},
        {"planner_subtitle", "Build a protected study day with repeating focus and break blocks."},
        {"planner_custom_preview_subtitle", "Custom block edits are active for this plan."},
        {"planner_loaded_template_subtitle", "Saved plan loaded. You can tweak it or start it right away."},
        {"planner_start", "Start plan"},
        {"planner_card_resume_cta", "Resume plan"},
        {"planner_card_restart_cta", "Restart plan"},
        {"planner_load_template", "Load template"},
        {"planner_save_template", "Save template"},
        {"planner_expand_sections", "Plan details"},
        {"planner_setup_title", "1. Set your day"},
        {"planner_setup_subtitle", "Pick the time window, then choose one focus cycle Ostrel should repeat."},
        {"planner_start_time", "Start time"},
        {"planner_end_time", "End time"},
        {"planner_study_duration", "Study duration"},
        {"planner_break_duration", "Break duration"},
        {"planner_advanced_title", "2. Advanced options"},
        {"planner_advanced_subtitle", "Optional: warning vibration and timer style."},
        {"planner_warning_lead", "Warning vibration"},
        {"planner_display_format", "Timer format"},
        {"planner_display_hhmmss", "HH:MM:SS"},
        {"planner_display_adaptive", "Adaptive"},
        {"planner_display_stacked", "Stacked"},
        {"planner_preview_title", "3. Preview today"},
        {"planner_preview_subtitle", "Check the actual day layout before you start."},
        {"planner_preview_edit_hint", "Tap a block to adjust that part of the plan."},
        {"planner_total_focus", "Focus"},
        {"planner_total_break", "Break"},
        {"planner_edit_inline", "Edit"},
        {"planner_see_less", "See less"},
        {"planner_see_more_blocks", "See all {count} blocks"},
        {"planner_study_label", "Study"},
        {"planner_break_label", "Break"},
        {"planner_active_run", "Active plan"},
        {"planner_active_run_subtitle", "The device-side timer is currently using this plan state."},
        {"planner_active_run_line", "Current block: {window} | {duration}"},
        {"planner_stop", "Stop plan"},
        {"planner_invalid_schedule", "No full study cycle fits in this time range."},
        {"planner_schedule_already_over", "That schedule has already ended for today."},
        {"planner_native_start_failed", "The planner was saved, but the on-device timer could not start yet."},
        {"planner_scheduled", "Plan scheduled for {time}."},
        {"planner_started", "Plan started."},
        {"planner_stopped", "Planned timer stopped."},
        {"planner_edit_block", "Edit block"},
        {"planner_rename_block", "Rename block"},
        {"planner_default_block_name", "Use the default block name"},
        {"planner_edit_start_time", "Edit plan start time"},
        {"planner_edit_block_duration", "Edit block duration"},
        {"planner_edit_end_time", "Edit plan end time"},
        {"planner_block_name_hint", "Enter a block name"},
        {"planner_custom_minutes", "Custom minutes"},
        {"planner_custom_minutes_hint", "Enter minutes"},
        {"planner_apply", "Apply"},
        {"planner_no_templates", "No templates saved yet."},
        {"planner_load_template_subtitle", "Reuse a saved plan instead of setting up today from scratch."},
        {"planner_template", "Template"},
        {"planner_template_name_hint", "Template name"},
        {"planner_template_default_name", "Study day"},
        {"planner_template_saved", "Template saved."},
    };
    // A key is looked up in the translations first, then in the English table, and finally the key
    // itself is shown.
    return plannerText(key, fallbacks.value(key, key));
}

} // namespace DayPlanner

} // namespace ostrel
