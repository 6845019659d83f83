#pragma once

#include "services/stores/day_planner_models.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace ostrel {

// The planner's settings, hand-edited blocks, local templates and running plan in the preference
// store, plus the pure planning functions. Loads never throw: unreadable text gives the default draft,
// an empty list or no run. Saves and removals pass preference-store failures on.
class DayPlannerStore {
public:
    DayPlannerStore() = delete;

    static QCoro::Task<DayPlanDraft> loadDraft();
    static QCoro::Task<> saveDraft(DayPlanDraft draft);

    static QCoro::Task<QList<DayPlanBlock>> loadCustomBlocks();
    static QCoro::Task<> saveCustomBlocks(QList<DayPlanBlock> blocks);
    static QCoro::Task<> clearCustomBlocks();

    // One unreadable element is skipped alone. Writes never drop stored elements that could not be
    // read, and refuse (AppError) to replace a stored text that is not a readable list.
    static QCoro::Task<QList<DayPlanTemplate>> loadLocalTemplates();
    static QCoro::Task<> saveLocalTemplates(QList<DayPlanTemplate> templates);
    static QCoro::Task<> upsertLocalTemplate(DayPlanTemplate templ);
    static QCoro::Task<> removeLocalTemplate(QString templateId);

    static QCoro::Task<std::optional<ActiveDayPlan>> loadActiveRun();
    static QCoro::Task<> saveActiveRun(ActiveDayPlan run);
    static QCoro::Task<> clearActiveRun();

    // Alternating study and break blocks over today's window (an end at or before the start means
    // tomorrow); a block is kept only when it ends by the window end.
    static QList<DayPlanBlock> generateBlocks(const DayPlanDraft& draft);
    // (current block index, state) of time-ordered blocks at `now` (the clock's time when absent).
    static std::pair<int, ActivePlanState> deriveState(
        const QList<DayPlanBlock>& blocks, std::optional<qint64> now = std::nullopt);
    // A random version-4 UUID in lower-case hex.
    static QString newId();
    // "7:00 AM" style; the value is clamped to 0..1439.
    static QString formatMinutesOfDay(int minutesOfDay);
    // Today's local date, "yyyy-MM-dd".
    static QString todayDateKey();
};

} // namespace ostrel
