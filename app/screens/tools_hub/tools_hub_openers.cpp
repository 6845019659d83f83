// What a tap or a long press on a tool does: one opener per tool, each through the platform facade, with
// its message when the platform could not open it, and the record of every open the ranking learns from.

#include "core/app_preferences.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "screens/planner/day_planner_screen.h"
#include "screens/planner/planner_quick_card.h"
#include "screens/tools_hub/tools_hub_notes_sheet.h"
#include "screens/tools_hub/tools_hub_screen.h"
#include "services/stores/day_planner_store.h"
#include "services/system_controller.h"
#include "widgets/navigator.h"

namespace ostrel {

using namespace ToolsHub;

namespace {

// A successful open: the hub event and the tool's place in the recent opens (neither awaited).
void recordOpen(const QString& event, const QString& toolId)
{
    ToolsHubWarm::recordHubEvent(event);
    Async::runDetached(ToolsHubScreen::recordFocusToolOpen(toolId));
}

} // namespace

// Sends the tap to the opener for the tool's id. A custom tool is matched by package name against
// the current custom tools. A custom tool that is no longer in that list, or an id not listed
// here, does nothing.
QCoro::Task<> ToolsHubScreen::handleFocusToolTap(FocusToolItem item)
{
    const QString& id = item.toolId;
    if (id == ToolId::ostrelTimer)
        co_await openOstrelTimerPlanner();
    else if (id == ToolId::calendar)
        co_await openCalendar();
    else if (id == ToolId::notes)
        co_await openNotes();
    else if (id == ToolId::music)
        co_await openMusic();
    else if (id == ToolId::pay)
        co_await openPay();
    else if (id == ToolId::calculator)
        co_await openCalculator();
    else if (id == ToolId::clock)
        co_await openClock();
    else if (id == ToolId::maps)
        co_await openMapsTool();
    else if (id == ToolId::camera)
        co_await openCameraTool();
    else if (item.toolKind == ToolKind::custom && item.packageName) {
        std::optional<CustomTool> match;
        for (const CustomTool& tool : m_state.customTools)
            if (tool.packageName == *item.packageName) {
                match = tool;
                break;
            }
        if (match) co_await openCustomTool(*match);
    }
}

// Only calendar, music and pay have an app chooser on long press, and custom tools have their
// actions sheet. Every other tool treats a long press the same as a tap.
QCoro::Task<> ToolsHubScreen::handleFocusToolLongPress(FocusToolItem item)
{
    const QString& id = item.toolId;
    if (id == ToolId::calendar) {
        co_await chooseCalendarApp();
    } else if (id == ToolId::music) {
        co_await chooseMusicApp();
    } else if (id == ToolId::pay) {
        co_await choosePayApp();
    } else if (item.toolKind == ToolKind::custom && item.packageName) {
        std::optional<CustomTool> match;
        for (const CustomTool& tool : m_state.customTools)
            if (tool.packageName == *item.packageName) {
                match = tool;
                break;
            }
        if (match) co_await showCustomToolActions(*match);
    } else {
        co_await handleFocusToolTap(item);
    }
}

// Any id other than camera, maps or clock opens the calculator. The calculator's label comes
// straight from the translations rather than from toolLabelOrFallback.
QCoro::Task<> ToolsHubScreen::openSystemTool(QString toolId)
{
    // Watches the page across the await. shown(self) is false once the page is destroyed or
    // disposed.
    QPointer<ToolsHubScreen> self(this);
    bool opened = false;
    QString label;
    if (toolId == ToolId::camera) {
        opened = co_await SystemController::openCamera();
        label = toolLabelOrFallback(QStringLiteral("tool_camera"), QStringLiteral("Camera"));
    } else if (toolId == ToolId::maps) {
        opened = co_await SystemController::openMapsApp();
        label = toolLabelOrFallback(QStringLiteral("tool_maps"), QStringLiteral("Maps"));
    } else if (toolId == ToolId::clock) {
        opened = co_await SystemController::openClockApp();
        label = toolLabelOrFallback(QStringLiteral("tool_clock"), QStringLiteral("Clock"));
    } else {
        opened = co_await SystemController::openCalculatorApp();
        label = AppI18n::t(QStringLiteral("tool_calculator"));
    }
    // Only an open that happened is learned from, whether or not the page is still there.
    if (!opened) {
        if (shown(self))
            showSnack(AppI18n::tf(QStringLiteral("could_not_open_app_on_device"), {{QStringLiteral("label"), label}}));
        co_return;
    }
    // The event name is the tool id plus "_open", for example "maps_open".
    recordOpen(toolId + QStringLiteral("_open"), toolId);
}

QCoro::Task<> ToolsHubScreen::openCameraTool()
{
    co_await openSystemTool(ToolId::camera);
}

QCoro::Task<> ToolsHubScreen::openMapsTool()
{
    co_await openSystemTool(ToolId::maps);
}

QCoro::Task<> ToolsHubScreen::openClock()
{
    co_await openSystemTool(ToolId::clock);
}

QCoro::Task<> ToolsHubScreen::openCalculator()
{
    co_await openSystemTool(ToolId::calculator);
}

QCoro::Task<> ToolsHubScreen::openCalendar()
{
    co_await openChosenApp(ToolId::calendar);
}

QCoro::Task<> ToolsHubScreen::openMusic()
{
    co_await openChosenApp(ToolId::music);
}

QCoro::Task<> ToolsHubScreen::openPay()
{
    co_await openChosenApp(ToolId::pay);
}

// Picks the right pair of state fields for the tool through pointers to members, starting from the
// calendar fields. This lets one body serve calendar, music and pay. If no package is stored yet,
// the matching chooser runs first and the state is then read again. If nothing was chosen, the
// open is dropped without a message.
QCoro::Task<> ToolsHubScreen::openChosenApp(QString toolId)
{
    QPointer<ToolsHubScreen> self(this);
    std::optional<QString> ToolsHubState::*package = &ToolsHubState::calendarAppPackage;
    std::optional<QString> ToolsHubState::*name = &ToolsHubState::calendarAppName;
    if (toolId == ToolId::music) {
        package = &ToolsHubState::musicAppPackage;
        name = &ToolsHubState::musicAppName;
    } else if (toolId == ToolId::pay) {
        package = &ToolsHubState::paymentAppPackage;
        name = &ToolsHubState::paymentAppName;
    }
    if ((m_state.*package).value_or(QString()).isEmpty()) {
        if (toolId == ToolId::music)
            co_await chooseMusicApp();
        else if (toolId == ToolId::pay)
            co_await choosePayApp();
        else
            co_await chooseCalendarApp();
        // The chooser may finish after the page is gone, and m_state must not be read after that.
        if (!shown(self)) co_return;
    }
    const QString chosen = (m_state.*package).value_or(QString());
    if (chosen.isEmpty()) co_return;
    // With no stored name, the label falls back to the translation of "tool_" plus the id, for
    // example "tool_music".
    const QString appName = (m_state.*name).value_or(AppI18n::t(QStringLiteral("tool_") + toolId));
    bool opened = false;
    if (toolId == ToolId::pay) {
        // The phone platform's payment launcher; it never opens anything here, so the application opens.
        opened = co_await AndroidSystemController::openPaymentQr(chosen, appName);
        if (!opened) opened = co_await SystemController::openApp(chosen, appName);
    } else {
        opened = co_await SystemController::openApp(chosen, appName);
    }
    if (!opened) {
        if (shown(self)) showSnack(AppI18n::t(QStringLiteral("could_not_open_app_no_launch_activity")));
        co_return;
    }
    recordOpen(toolId + QStringLiteral("_open"), toolId);
}

QCoro::Task<> ToolsHubScreen::openCustomTool(CustomTool tool)
{
    QPointer<ToolsHubScreen> self(this);
    const bool opened = co_await SystemController::openApp(tool.packageName, tool.appName);
    if (!opened) {
        if (shown(self)) showSnack(AppI18n::t(QStringLiteral("could_not_open_app_no_launch_activity")));
        co_return;
    }
    // Every custom tool records the same event name. Each is ranked under the item id from
    // customToolItemId rather than its bare package name.
    recordOpen(QStringLiteral("custom_tool_open"), customToolItemId(tool.packageName));
}

// Hands the sheet a copy of the current notes. The open is recorded once the sheet closes, whether
// or not anything was saved. If the page is gone by the time a saved list comes back, the notes
// are still written to the preference store; only m_state is left alone.
QCoro::Task<> ToolsHubScreen::openNotes()
{
    QPointer<ToolsHubScreen> self(this);
    if (!shown(self)) co_return;
    const std::optional<QList<HubNote>> saved = co_await ToolsNotesSheet::show(this, m_state.notes);
    recordOpen(QStringLiteral("notes_open"), ToolId::notes);
    if (!saved) co_return;
    if (shown(self)) {
        co_await saveNotes(*saved);
    } else {
        PreferenceStore* store = co_await AppPreferences::instance();
        persistNotes(*store, *saved);
    }
}

// Writes the notes to the store before checking the page. The notes are stored even if the page
// closes during the await, and m_state is updated only while the page is shown.
QCoro::Task<> ToolsHubScreen::saveNotes(QList<HubNote> notes)
{
    QPointer<ToolsHubScreen> self(this);
    PreferenceStore* store = co_await AppPreferences::instance();
    persistNotes(*store, notes);
    if (!shown(self)) co_return;
    m_state.notes = notes;
    ToolsHubWarm::recordHubEvent(QStringLiteral("notes_saved"));
}

// Stops if the page has no navigator. After the awaited push it reloads the draft and active run,
// then records the open, which happens even if the hub page is gone by then.
QCoro::Task<> ToolsHubScreen::openOstrelTimerPlanner()
{
    QPointer<ToolsHubScreen> self(this);
    Navigator* navigator = Navigator::of(this);
    if (!navigator) co_return;
    co_await navigator->push(new DayPlannerScreen());
    if (shown(self)) co_await loadDayPlannerSnapshot();
    recordOpen(QStringLiteral("ostrel_timer_open"), ToolId::ostrelTimer);
}

QCoro::Task<> ToolsHubScreen::loadDayPlannerSnapshot()
{
    QPointer<ToolsHubScreen> self(this);
    // Both loads finish before any state changes, so the draft and the run are always applied
    // together.
    const DayPlanDraft draft = co_await DayPlannerStore::loadDraft();
    const std::optional<ActiveDayPlan> run = co_await DayPlannerStore::loadActiveRun();
    if (!shown(self)) co_return;
    m_state.plannerDraft = draft;
    m_state.activePlan = run;
    // The planner card may not exist yet. When renderSections creates it, it gives the card the
    // snapshot stored in m_state.
    if (m_plannerCard) m_plannerCard->setSnapshot(draft, run);
}

// Static and touches no member of the page, so it can run detached after the page has closed. The
// open is stamped with the clock's current time.
QCoro::Task<> ToolsHubScreen::recordFocusToolOpen(QString toolId)
{
    PreferenceStore* store = co_await AppPreferences::instance();
    ToolsHub::recordFocusToolOpen(*store, toolId, Clock::instance().nowMs());
}

} // namespace ostrel
