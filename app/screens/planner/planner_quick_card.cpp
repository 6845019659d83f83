/*
 * The hub's compact card for the day planner. It shows the saved draft and any held run, expands
 * on a tap to show pills and block rows, and can start the plan itself. setSnapshot stores the
 * draft and run and derives a view through DayPlanner::quickCardView. render copies that view into
 * the widgets, so new data goes through setSnapshot and a new expansion state goes through
 * setExpanded. reload reads both values from DayPlannerStore, and startFromHub decides on a start,
 * carries it out, reloads, and reports the result through a snack and the started signal.
 */
#include "screens/planner/planner_quick_card.h"

#include "theme/theme_application.h"
#include "core/app_log.h"
#include "core/async.h"
#include "core/haptics.h"
#include "l10n/app_i18n.h"
#include "screens/planner/planner_widgets.h"
#include "services/stores/day_planner_store.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/flow_layout.h"
#include "widgets/kit_blocks.h"
#include "widgets/kit_controls.h"
#include "widgets/snack_host.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace ostrel {

namespace {

// The small dot before each block row.
class Dot : public QWidget {
public:
    // The dot is a square of Space::sm on each side, and the ellipse fills its rect, so it is
    // drawn as a circle.
    explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(Space::sm, Space::sm); }

protected:
    // The colour is read from the current theme at each paint, so a theme change shows on the next
    // repaint without any stored state.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::current().colorScheme.primary);
        p.drawEllipse(rect());
    }
};

} // namespace

// The gesture helper gets two callbacks. The first flips the expansion, and the second emits
// editRequested, the same signal the edit button sends.
PlannerQuickCard::PlannerQuickCard(const QString& toolLabel, const QString& toolIcon, QWidget* parent)
    : QWidget(parent),
      m_gesture(
          this, [this]() { setExpanded(!m_expanded); }, [this]() { emit editRequested(); })
{
    // A theme change re-renders from the stored view; the data is not reloaded.
    ThemeApplication::onThemeChanged(this, [this]() { render(); });
    setObjectName(QStringLiteral("plannerQuickCard"));
    setCursor(Qt::PointingHandCursor);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_card = new AppCard(this, Space::lg, Space::lg);
    m_card->useSubtleSurface();
    outer->addWidget(m_card);
    QVBoxLayout* column = m_card->column();
    column->setSpacing(Space::md);

    auto* header = new QHBoxLayout();
    header->setSpacing(Space::md);
    auto* badge = new AppCard(m_card, Space::sm, Space::md);
    badge->setObjectName(QStringLiteral("toolIconBadge"));
    badge->column()->addWidget(new IconView(toolIcon, 24, badge));
    header->addWidget(badge, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    auto* label = AppText::label(toolLabel, TextStyle::TitleSmall, m_card, 1.0, QFont::Bold);
    label->setWordWrap(true);
    m_state = AppText::label(QString(), TextStyle::LabelMedium, m_card, 0.72);
    m_state->setObjectName(QStringLiteral("plannerCardState"));
    titles->addWidget(label);
    titles->addWidget(m_state);
    header->addLayout(titles, 1);
    m_chevron = new IconView(QStringLiteral("expand_more"), 24, m_card);
    header->addWidget(m_chevron, 0, Qt::AlignVCenter);
    column->addLayout(header);

    m_summary = AppText::label(QString(), TextStyle::BodySmall, m_card, 0.8);
    m_summary->setObjectName(QStringLiteral("plannerCardSummary"));
    m_summary->setWordWrap(true);
    column->addWidget(m_summary);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(Space::sm);
    m_start = new FilledButton(QString(), QString(), m_card);
    m_start->setObjectName(QStringLiteral("plannerCardStart"));
    m_edit = new QPushButton(m_card);
    m_edit->setObjectName(QStringLiteral("plannerCardEdit"));
    m_edit->setProperty("outlined", true);
    m_edit->setCursor(Qt::PointingHandCursor);
    AppText::apply(m_edit, TextStyle::LabelLarge);
    // Side by side, the two actions stand equally tall.
    m_edit->setFixedHeight(m_start->sizeHint().height());
    buttons->addWidget(m_start, 1);
    buttons->addWidget(m_edit, 1);
    column->addLayout(buttons);
    // The start coroutine runs detached, so the card may be destroyed before it finishes;
    // startFromHub guards each resume with a QPointer.
    connect(m_start, &QPushButton::clicked, this, [this]() {
        Haptics::emitTapHaptic();
        Async::runDetached(startFromHub());
    });
    connect(m_edit, &QPushButton::clicked, this, [this]() {
        Haptics::emitTapHaptic();
        emit editRequested();
    });

    m_details = new QWidget(m_card);
    m_details->setObjectName(QStringLiteral("plannerCardDetails"));
    auto* details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(Space::sm);
    auto* pills = new QWidget(m_details);
    auto* flow = new FlowLayout(pills, Space::sm, Space::sm);
    m_rangePill = new Pill(QString(), QStringLiteral("schedule"), pills);
    m_splitPill = new Pill(QString(), QStringLiteral("school"), pills);
    m_warningPill = new Pill(QString(), QStringLiteral("vibration"), pills);
    flow->addWidget(m_rangePill);
    flow->addWidget(m_splitPill);
    flow->addWidget(m_warningPill);
    details->addWidget(pills);
    m_blocksLine = AppText::label(QString(), TextStyle::LabelLarge, m_details, 1.0, QFont::Bold);
    m_blocksLine->setObjectName(QStringLiteral("plannerCardBlocksLine"));
    m_blocksLine->setWordWrap(true);
    details->addWidget(m_blocksLine);
    // This layout holds only the per-block rows, which render deletes and rebuilds on each
    // expanded pass.
    m_rowColumn = new QVBoxLayout();
    m_rowColumn->setSpacing(Space::xs);
    details->addLayout(m_rowColumn);
    m_more = AppText::label(QString(), TextStyle::BodySmall, m_details, 0.72);
    m_more->setObjectName(QStringLiteral("plannerCardMore"));
    details->addWidget(m_more);
    column->addWidget(m_details);

    // Until the first load the card shows the default draft.
    setSnapshot(DayPlanDraft{}, std::nullopt);
}

// This is the one place the view is derived, so m_view always matches m_draft and m_activePlan.
void PlannerQuickCard::setSnapshot(const DayPlanDraft& draft, const std::optional<ActiveDayPlan>& activePlan)
{
    m_draft = draft;
    m_activePlan = activePlan;
    m_view = DayPlanner::quickCardView(draft, activePlan);
    render();
}

QCoro::Task<> PlannerQuickCard::reload()
{
    // The store reads are awaited, so the card may be gone by the time they return; the snapshot
    // is applied only while it still exists.
    QPointer<PlannerQuickCard> self(this);
    const DayPlanDraft draft = co_await DayPlannerStore::loadDraft();
    const std::optional<ActiveDayPlan> run = co_await DayPlannerStore::loadActiveRun();
    if (self) setSnapshot(draft, run);
}

void PlannerQuickCard::setExpanded(bool expanded)
{
    m_expanded = expanded;
    render();
}

QPushButton* PlannerQuickCard::startButton() const
{
    return m_start;
}

void PlannerQuickCard::render()
{
    const DayPlanner::QuickCardView& v = m_view;
    m_state->setText(v.stateLabel);
    m_summary->setText(v.summary);
    m_start->setText(v.startLabel);
    m_start->setTrailingIcon(v.startIcon);
    m_edit->setText(AppI18n::t(QStringLiteral("planner_card_edit_cta")));
    m_chevron->setName(m_expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
    m_details->setVisible(m_expanded);
    // While collapsed, the pills and rows keep their old contents but stay hidden. The next
    // setExpanded(true) calls render again and refreshes them before they show.
    if (!m_expanded) return;
    m_rangePill->setText(v.range);
    m_splitPill->setText(v.split);
    m_warningPill->setText(v.warningLine);
    m_blocksLine->setText(v.blocksLine);
    // Old rows are deleted and recreated from the view. Object names follow their position, so the
    // first row is plannerCardRow0 because m_rows is empty when it is named.
    qDeleteAll(m_rows);
    m_rows.clear();
    for (const DayPlanner::QuickCardRow& r : v.rows) {
        auto* row = new QWidget(m_details);
        row->setObjectName(QStringLiteral("plannerCardRow%1").arg(m_rows.size()));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(Space::sm);
        line->addWidget(new Dot(row), 0, Qt::AlignVCenter);
        line->addWidget(AppText::label(r.window, TextStyle::BodySmall, row), 1);
        line->addWidget(AppText::label(r.length, TextStyle::LabelMedium, row, 0.8));
        m_rowColumn->addWidget(row);
        row->show();
        m_rows.append(row);
    }
    m_more->setText(v.moreBlocks);
    // The "more" line shows only when the view reports blocks beyond the listed rows.
    m_more->setVisible(!v.moreBlocks.isEmpty());
}

QCoro::Task<> PlannerQuickCard::startFromHub()
{
    QPointer<PlannerQuickCard> self(this);
    // The time is taken once and used for both the resumable check and the start decision, so the
    // two agree on the day.
    const DayPlanDraft draft = co_await DayPlannerStore::loadDraft();
    const qint64 now = Clock::instance().nowMs();
    const std::optional<ActiveDayPlan> held = co_await DayPlannerStore::loadActiveRun();
    const DayPlanner::PlanStartVariant variant = DayPlanner::PlanStartVariant::hub();
    // A held run of today is resumed with its own blocks; the draft's are only needed for a new run.
    const bool resume = held && DayPlanner::isResumable(*held, CalendarTime::dateKey(now));
    // When resuming, an empty block list is passed because the held run brings its own blocks.
    const QList<DayPlanBlock> blocks = resume ? QList<DayPlanBlock>{} : DayPlannerStore::generateBlocks(draft);
    const DayPlanner::PlanStartDecision decision = DayPlanner::decidePlanStart(draft, blocks, held, now, variant);
    // Any outcome other than Start ends here with the refusal message, and nothing is written.
    if (decision.outcome != DayPlanner::PlanStartDecision::Outcome::Start) {
        if (self) showAppSnack(this, DayPlanner::refusedStartMessage(decision.outcome));
        co_return;
    }
    const DayPlanner::PlanStartResult result = co_await DayPlanner::carryOutPlanStart(draft, decision.run, variant);
    // The start was awaited and reload awaits again, so the card's existence is checked after each
    // await before it is used.
    if (!self) co_return;
    co_await reload();
    if (!self) co_return;
    showAppSnack(this, DayPlanner::planStartMessage(decision, result.timerArmed, draft, variant));
    // Listeners learn whether the device timer was armed, the same flag the snack message is built
    // from.
    emit started(result.timerArmed);
}

void PlannerQuickCard::mousePressEvent(QMouseEvent* event)
{
    // The gesture helper sees each press first; only presses it does not take reach the base
    // handler.
    if (!m_gesture.press(event)) QWidget::mousePressEvent(event);
}

void PlannerQuickCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_gesture.release(event)) QWidget::mouseReleaseEvent(event);
}

void PlannerQuickCard::changeEvent(QEvent* event)
{
    // The base handler runs first; a language change then re-renders so the edit label is
    // translated again.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) render();
}

} // namespace ostrel
