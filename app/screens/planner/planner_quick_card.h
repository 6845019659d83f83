#pragma once

#include "screens/planner/day_planner_logic.h"
#include "services/stores/day_planner_models.h"
#include "widgets/press_gesture.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace ostrel {
class AppCard;
class AppLabel;
class FilledButton;
class IconView;
class Pill;

// The day planner's card for the tools hub: the saved plan's summary, a start (or resume) of today's
// plan with one press, an Edit button, and the plan's pills and first study blocks when unfolded.
//
// The hub makes it from its "ostrel_timer" tool item (label and icon) and puts it in its essentials
// section. The card reads the planner store itself (reload()); a hub that already holds the draft and
// run may hand them over with setSnapshot() instead. It opens nothing: Edit and a long press emit
// editRequested(), and the hub opens the planner.
class PlannerQuickCard : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kLongPressMs = PressGesture::kLongPressMs;

    PlannerQuickCard(const QString& toolLabel, const QString& toolIcon, QWidget* parent = nullptr);

    // The saved draft and the run the planner store holds (of any day and state).
    void setSnapshot(const DayPlanDraft& draft, const std::optional<ActiveDayPlan>& activePlan);
    QCoro::Task<> reload();
    const DayPlanDraft& draft() const { return m_draft; }
    const std::optional<ActiveDayPlan>& activePlan() const { return m_activePlan; }
    const DayPlanner::QuickCardView& view() const { return m_view; }

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);

    // Starts today's plan, or resumes the run held for today: stores the draft and the run, asks the
    // device timer to start, reloads and tells the outcome. Nothing is sent to the backend.
    QCoro::Task<> startFromHub();

    QPushButton* startButton() const;
    QPushButton* editButton() const { return m_edit; }
    QWidget* details() const { return m_details; }

signals:
    // Edit, or a long press: the hub opens the planner.
    void editRequested();
    // A start stored its run; `timerArmed` says whether the device timer took it.
    void started(bool timerArmed);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void render();

    DayPlanDraft m_draft;
    std::optional<ActiveDayPlan> m_activePlan;
    DayPlanner::QuickCardView m_view;
    bool m_expanded = false;
    PressGesture m_gesture;

    AppCard* m_card;
    IconView* m_chevron;
    AppLabel* m_state;
    AppLabel* m_summary;
    FilledButton* m_start;
    QPushButton* m_edit;
    QWidget* m_details;
    Pill* m_rangePill;
    Pill* m_splitPill;
    Pill* m_warningPill;
    AppLabel* m_blocksLine;
    QVBoxLayout* m_rowColumn;
    QList<QWidget*> m_rows;
    AppLabel* m_more;
};

} // namespace ostrel
