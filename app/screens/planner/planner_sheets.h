#pragma once

#include "services/stores/day_planner_models.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QTime>
#include <optional>

class QWidget;

namespace ostrel {

// The day planner's sheets and dialogs. Each completes with the person's answer, or with nothing when
// the sheet or dialog was dismissed.
namespace PlannerSheets {

// The block editor: "rename", "edit_start", "edit_duration" or "edit_end"; empty when closed without a
// choice. `firstBlock` offers the plan start, `lastBlock` the plan end.
QCoro::Task<QString> editBlock(
    QWidget* context, DayPlanBlock block, bool firstBlock, bool lastBlock, DayPlanDraft draft);
// The rename dialog: the field's trimmed text when saved.
QCoro::Task<std::optional<QString>> renameBlock(QWidget* context, QString initial);
// The length picker: a preset's number, or the custom field's whole number clamped to 1..720.
QCoro::Task<std::optional<int>> pickDuration(QWidget* context, int current, QList<int> presets, QString title);

struct TemplatePick {
    std::optional<DayPlanTemplate> chosen;
    std::optional<QString> deleteId; // the delete button of that template was pressed
};
QCoro::Task<TemplatePick> pickTemplate(QWidget* context, QList<DayPlanTemplate> templates);
// The save-template dialog: the field's trimmed text when saved.
QCoro::Task<std::optional<QString>> templateName(QWidget* context, QString initial);
// The planner's time picker, at `initial`.
QCoro::Task<std::optional<QTime>> pickTime(QWidget* context, QTime initial, QString title);

} // namespace PlannerSheets

} // namespace ostrel
