// The hub page's edits: the essentials row, custom tools and the applications behind pay, music and
// calendar. Each edit stores its change, then recomputes the sections without a reload.

#include "core/app_preferences.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "screens/tools_hub/tools_hub_screen.h"
#include "screens/tools_hub/tools_hub_sheets.h"
#include "widgets/modal_sheet.h"
#include "widgets/snack_host.h"

#include <QJsonObject>
#include <QVariantMap>
#include <algorithm>

namespace ostrel {

using namespace ToolsHub;

namespace {

// A filter that passes every row, for picking the application behind a custom tool; reserved
// built-in kinds are still removed by the picker when its exclusion flag is set.
bool acceptsEveryRow(const InstalledAppRow&)
{
    return true;
}

// A picked row's package and name, or nothing when either is blank.
std::optional<std::pair<QString, QString>> packageAndName(const InstalledAppRow& row)
{
    // rowDisplayName already trims, so only the package needs trimming here; an entry with no
    // package or no label cannot become a tool and is dropped.
    const QString package = rowPackage(row).trimmed();
    const QString name = rowDisplayName(row);
    if (package.isEmpty() || name.isEmpty()) return std::nullopt;
    return std::make_pair(package, name);
}

// A blank or all-space name falls back to the translated generic tool label, so a stored custom
// tool never has an empty label.
QString nameOrGeneric(const QString& name)
{
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? AppI18n::t(QStringLiteral("tool_generic")) : trimmed;
}

} // namespace

// Shows the current essentials row, then sends the sheet's answer, a map with a "type" and an
// "id", to the replace, remove or add flow; any other type does nothing.
QCoro::Task<> ToolsHubScreen::openEssentialsManager()
{
    // The screen can be closed during any co_await, so each step after one checks shown(self)
    // before touching members.
    QPointer<ToolsHubScreen> self(this);
    const QList<FocusToolItem> items = availableItems();
    PreferenceStore* store = co_await AppPreferences::instance();
    const QStringList order = loadEssentialsOrder(*store, items);
    if (!shown(self)) co_return;
    QList<FocusToolItem> row;
    // Walking the stored order on the outside keeps the row in essentials order; an id with no
    // matching item is skipped.
    for (const QString& id : order)
        for (const FocusToolItem& item : items)
            if (item.toolId == id) {
                row.append(item);
                break;
            }
    BottomSheet* sheet = BottomSheet::open(
        this, ToolsHubSheets::essentialsManager(row, order.size() < kMaxEssentials), ToolsHubSheets::options());
    const QVariant result = co_await sheet->result();
    // An invalid result means the sheet was dismissed without a choice.
    if (!result.isValid() || !shown(self)) co_return;
    const QVariantMap choice = result.toMap();
    const QString type = choice.value(QStringLiteral("type")).toString();
    const QString id = choice.value(QStringLiteral("id")).toString();
    if (type == QLatin1String("replace"))
        co_await chooseEssentialTool(id);
    else if (type == QLatin1String("remove"))
        co_await removeEssential(id);
    else if (type == QLatin1String("add"))
        co_await chooseEssentialTool();
}

// Picks a tool for the essentials row: with replaceId it takes that id's slot, without one it is
// appended. Choosing the pick-any-app entry creates or reuses a custom tool first and uses its id.
QCoro::Task<> ToolsHubScreen::chooseEssentialTool(std::optional<QString> replaceId)
{
    QPointer<ToolsHubScreen> self(this);
    QList<FocusToolItem> items = availableItems();
    PreferenceStore* store = co_await AppPreferences::instance();
    QStringList order = loadEssentialsOrder(*store, items);
    if (!shown(self)) co_return;
    QList<FocusToolItem> candidates;
    for (const FocusToolItem& item : items)
        if (item.toolId != replaceId && !order.contains(item.toolId)) candidates.append(item);
    std::stable_sort(candidates.begin(), candidates.end(),
        [](const FocusToolItem& a, const FocusToolItem& b) { return a.order < b.order; });
    BottomSheet* sheet = BottomSheet::open(this,
        ToolsHubSheets::essentialsChooser(candidates, m_state.customTools.size() < kMaxCustomTools),
        ToolsHubSheets::options());
    const QVariant result = co_await sheet->result();
    if (!result.isValid() || !shown(self)) co_return;
    QString choice = result.toString();
    if (choice == ToolsHubSheets::pickAnyAppMarker()) {
        const std::optional<InstalledAppRow> picked
            = co_await pickApp(acceptsEveryRow, AppI18n::t(QStringLiteral("tools_hub_choose_custom_app")), true);
        if (!picked || !shown(self)) co_return;
        const auto app = packageAndName(*picked);
        if (!app) co_return;
        const std::optional<QString> id = co_await ensureCustomToolExists(app->second, app->first);
        if (!id || !shown(self)) co_return;
        choice = *id;
    }
    // Both lists are read again because ensureCustomToolExists may have added a tool, and
    // sanitizeEssentialsOrder drops every id that is not among the items, which would lose the new
    // choice.
    items = availableItems();
    order = loadEssentialsOrder(*store, items);
    if (!replaceId) {
        // A full row takes nothing more, without a word.
        if (order.size() < kMaxEssentials) order.append(choice);
    } else if (const qsizetype at = order.indexOf(*replaceId); at >= 0) {
        order[at] = choice;
    }
    // Sanitizing before saving removes duplicates, caps the row and moves pay to the front when it
    // is available.
    saveEssentialsOrder(*store, sanitizeEssentialsOrder(order, items));
    if (shown(self)) co_await refreshFocusSectionsOnly();
}

// Removing the last essential leaves an empty list, which sanitizeEssentialsOrder refills with the
// default tools.
QCoro::Task<> ToolsHubScreen::removeEssential(QString id)
{
    QPointer<ToolsHubScreen> self(this);
    const QList<FocusToolItem> items = availableItems();
    PreferenceStore* store = co_await AppPreferences::instance();
    QStringList order = loadEssentialsOrder(*store, items);
    order.removeAll(id);
    saveEssentialsOrder(*store, sanitizeEssentialsOrder(order, items));
    if (shown(self)) co_await refreshFocusSectionsOnly();
}

// Returns the item id of the custom tool for a package, creating it when needed. The new list is
// stored before the shown check, so the tool is kept even if the screen closes; state, render, the
// bypass list and the sections are updated only while it is shown.
QCoro::Task<std::optional<QString>> ToolsHubScreen::ensureCustomToolExists(QString appName, QString packageName)
{
    QPointer<ToolsHubScreen> self(this);
    // A package already pinned returns its id at once, keeping its existing name.
    for (const CustomTool& tool : m_state.customTools)
        if (tool.packageName == packageName) co_return customToolItemId(packageName);
    // At the limit a snack explains it and no id is returned, so the caller stops.
    if (m_state.customTools.size() >= kMaxCustomTools) {
        showSnack(AppI18n::tf(
            QStringLiteral("tools_hub_max_tools"), {{QStringLiteral("count"), QString::number(kMaxCustomTools)}}));
        co_return std::nullopt;
    }
    QList<CustomTool> tools = m_state.customTools;
    tools.append({packageName, nameOrGeneric(appName)});
    PreferenceStore* store = co_await AppPreferences::instance();
    persistCustomTools(*store, tools);
    if (!shown(self)) co_return std::nullopt;
    m_state.customTools = tools;
    render();
    // bypassPackages includes every custom package, so the sync runs after m_state changes.
    co_await syncTimerBypassPackages();
    if (!shown(self)) co_return std::nullopt;
    co_await refreshFocusSectionsOnly();
    if (!shown(self)) co_return std::nullopt;
    ToolsHubWarm::recordHubEvent(QStringLiteral("custom_tool_added"));
    co_return customToolItemId(packageName);
}

// Offers replace or remove for one custom tool; a dismissed sheet or any other answer does
// nothing.
QCoro::Task<> ToolsHubScreen::showCustomToolActions(CustomTool tool)
{
    QPointer<ToolsHubScreen> self(this);
    if (!shown(self)) co_return;
    BottomSheet* sheet = BottomSheet::open(this, ToolsHubSheets::customToolActions(), ToolsHubSheets::options());
    const QVariant result = co_await sheet->result();
    if (!result.isValid() || !shown(self)) co_return;
    if (result.toString() == QLatin1String("replace"))
        co_await chooseCustomToolApp(tool);
    else if (result.toString() == QLatin1String("remove"))
        co_await removeCustomTool(tool);
}

// Replace flow: the picker lists all applications except reserved built-in kinds.
QCoro::Task<> ToolsHubScreen::chooseCustomToolApp(CustomTool replaceTarget)
{
    QPointer<ToolsHubScreen> self(this);
    const std::optional<InstalledAppRow> picked
        = co_await pickApp(acceptsEveryRow, AppI18n::t(QStringLiteral("tools_hub_choose_custom_app")), true);
    if (!picked || !shown(self)) co_return;
    const auto app = packageAndName(*picked);
    if (!app) co_return;
    co_await replaceCustomTool(replaceTarget, app->second, app->first);
}

// Swaps one custom tool's application in place, keeping its list position and its essentials slot.
// The package being replaced is excluded from the pinned check, so picking the same application
// again is allowed.
QCoro::Task<> ToolsHubScreen::replaceCustomTool(CustomTool tool, QString appName, QString packageName)
{
    QPointer<ToolsHubScreen> self(this);
    if (isPackageAlreadyPinned(packageName, tool.packageName)) {
        showSnack(AppI18n::t(QStringLiteral("tools_hub_already_pinned")));
        co_return;
    }
    QList<CustomTool> tools = m_state.customTools;
    const auto it = std::find_if(
        tools.begin(), tools.end(), [&](const CustomTool& t) { return t.packageName == tool.packageName; });
    // If the old tool is gone from the list, nothing is stored.
    if (it == tools.end()) co_return;
    *it = CustomTool{packageName, nameOrGeneric(appName)};
    // Items are built from the new list so the new tool's id counts as known when the order is
    // sanitized.
    const QList<FocusToolItem> items = availableItems(tools);
    PreferenceStore* store = co_await AppPreferences::instance();
    persistCustomTools(*store, tools);
    // The new application takes the old one's place in the essentials.
    QStringList order = store->get(Prefs::toolsHubEssentialsOrder).value_or(QStringList());
    // The raw stored order is read instead of loadEssentialsOrder, which would sanitize against
    // items that no longer hold the old id and drop its slot before it could be swapped.
    const qsizetype at = order.indexOf(customToolItemId(tool.packageName));
    if (at >= 0) order[at] = customToolItemId(packageName);
    saveEssentialsOrder(*store, sanitizeEssentialsOrder(order, items));
    if (!shown(self)) co_return;
    m_state.customTools = tools;
    render();
    co_await syncTimerBypassPackages();
    if (!shown(self)) co_return;
    co_await refreshFocusSectionsOnly();
    if (!shown(self)) co_return;
    ToolsHubWarm::recordHubEvent(QStringLiteral("custom_tool_replaced"));
}

// Removes a custom tool by package and its id from the essentials row, then refreshes like the
// other edits.
QCoro::Task<> ToolsHubScreen::removeCustomTool(CustomTool tool)
{
    QPointer<ToolsHubScreen> self(this);
    QList<CustomTool> tools = m_state.customTools;
    tools.removeIf([&](const CustomTool& t) { return t.packageName == tool.packageName; });
    const QList<FocusToolItem> items = availableItems(tools);
    PreferenceStore* store = co_await AppPreferences::instance();
    persistCustomTools(*store, tools);
    // Items here already lack the removed tool, so sanitizing inside loadEssentialsOrder drops its
    // id as well.
    QStringList order = loadEssentialsOrder(*store, items);
    order.removeAll(customToolItemId(tool.packageName));
    saveEssentialsOrder(*store, sanitizeEssentialsOrder(order, items));
    if (!shown(self)) co_return;
    m_state.customTools = tools;
    render();
    co_await syncTimerBypassPackages();
    if (!shown(self)) co_return;
    co_await refreshFocusSectionsOnly();
    if (!shown(self)) co_return;
    ToolsHubWarm::recordHubEvent(QStringLiteral("custom_tool_removed"));
}

// Chosen pay, calendar and music packages that are not empty, then every custom tool's package;
// duplicates are kept.
QStringList ToolsHubScreen::bypassPackages() const
{
    QStringList packages;
    for (const auto& chosen : {m_state.paymentAppPackage, m_state.calendarAppPackage, m_state.musicAppPackage})
        if (chosen && !chosen->isEmpty()) packages << *chosen;
    for (const CustomTool& tool : m_state.customTools) packages << tool.packageName;
    return packages;
}

// True when the package is a chosen pay, calendar or music application, or a custom tool other
// than excludeCustomPackage; with no exclusion every custom tool counts.
bool ToolsHubScreen::isPackageAlreadyPinned(
    const QString& package, const std::optional<QString>& excludeCustomPackage) const
{
    for (const auto& chosen : {m_state.paymentAppPackage, m_state.calendarAppPackage, m_state.musicAppPackage})
        if (chosen && *chosen == package) return true;
    for (const CustomTool& tool : m_state.customTools)
        if (tool.packageName != excludeCustomPackage && tool.packageName == package) return true;
    return false;
}

// Opens the application picker over the cached installed rows; when no candidate is left a snack
// shows and nothing is returned. A dismissed sheet also returns nothing, and callers check
// shown(self) themselves.
QCoro::Task<std::optional<InstalledAppRow>> ToolsHubScreen::pickApp(
    RowFilter filter, QString title, bool excludeReservedBuiltIns)
{
    QPointer<ToolsHubScreen> self(this);
    if (!shown(self)) co_return std::nullopt;
    const QList<InstalledAppRow> candidates = appPickerCandidates(m_cache.rows(), filter, excludeReservedBuiltIns);
    if (candidates.isEmpty()) {
        showSnack(AppI18n::t(QStringLiteral("could_not_load_apps")));
        co_return std::nullopt;
    }
    BottomSheet* sheet = BottomSheet::open(
        this, new ToolsHubSheets::AppPicker(title, candidates), ToolsHubSheets::options(0.72, true));
    const QVariant result = co_await sheet->result();
    if (!result.isValid()) co_return std::nullopt;
    co_return result.value<QJsonObject>();
}

// ChosenApp bundles the state fields, through member pointers, the preference keys and the event
// name for one slot, so the pay, music and calendar flows share chooseApp and saveSelection.
QCoro::Task<> ToolsHubScreen::choosePayApp()
{
    const ChosenApp target{&ToolsHubState::paymentAppPackage, &ToolsHubState::paymentAppName,
        &Prefs::toolsHubPaymentAppPackage, &Prefs::toolsHubPaymentAppName, QStringLiteral("pay_app_selected")};
    co_await chooseApp(isPaymentApp, QStringLiteral("tools_hub_choose_payment_app"), target);
}

QCoro::Task<> ToolsHubScreen::chooseMusicApp()
{
    const ChosenApp target{&ToolsHubState::musicAppPackage, &ToolsHubState::musicAppName,
        &Prefs::toolsHubMusicAppPackage, &Prefs::toolsHubMusicAppName, QStringLiteral("music_app_selected")};
    co_await chooseApp(isMusicApp, QStringLiteral("tools_hub_choose_music_app"), target);
}

QCoro::Task<> ToolsHubScreen::chooseCalendarApp()
{
    const ChosenApp target{&ToolsHubState::calendarAppPackage, &ToolsHubState::calendarAppName,
        &Prefs::toolsHubCalendarAppPackage, &Prefs::toolsHubCalendarAppName, QStringLiteral("calendar_app_selected")};
    co_await chooseApp(isCalendarApp, QStringLiteral("tools_hub_choose_calendar_app"), target);
}

// Stores a selection made elsewhere without opening the picker.
QCoro::Task<> ToolsHubScreen::savePaySelection(QString appName, QString packageName)
{
    const ChosenApp target{&ToolsHubState::paymentAppPackage, &ToolsHubState::paymentAppName,
        &Prefs::toolsHubPaymentAppPackage, &Prefs::toolsHubPaymentAppName, QStringLiteral("pay_app_selected")};
    co_await saveSelection(target, appName, packageName);
}

QCoro::Task<> ToolsHubScreen::saveMusicSelection(QString appName, QString packageName)
{
    const ChosenApp target{&ToolsHubState::musicAppPackage, &ToolsHubState::musicAppName,
        &Prefs::toolsHubMusicAppPackage, &Prefs::toolsHubMusicAppName, QStringLiteral("music_app_selected")};
    co_await saveSelection(target, appName, packageName);
}

QCoro::Task<> ToolsHubScreen::saveCalendarSelection(QString appName, QString packageName)
{
    const ChosenApp target{&ToolsHubState::calendarAppPackage, &ToolsHubState::calendarAppName,
        &Prefs::toolsHubCalendarAppPackage, &Prefs::toolsHubCalendarAppName, QStringLiteral("calendar_app_selected")};
    co_await saveSelection(target, appName, packageName);
}

// Reserved built-in kinds stay in this picker, as excluding them would remove the very
// applications these slots ask for.
QCoro::Task<> ToolsHubScreen::chooseApp(RowFilter filter, QString titleKey, ChosenApp target)
{
    QPointer<ToolsHubScreen> self(this);
    const std::optional<InstalledAppRow> picked = co_await pickApp(filter, AppI18n::t(titleKey), false);
    if (!picked || !shown(self)) co_return;
    const auto app = packageAndName(*picked);
    if (!app) co_return;
    co_await saveSelection(target, app->second, app->first);
}

// Writes both preferences first, so the choice is stored even if the screen closes; then it
// updates m_state through the member pointers, renders, syncs the bypass list, refreshes the
// sections and records the event.
QCoro::Task<> ToolsHubScreen::saveSelection(ChosenApp target, QString appName, QString packageName)
{
    QPointer<ToolsHubScreen> self(this);
    PreferenceStore* store = co_await AppPreferences::instance();
    store->set(*target.packageKey, packageName);
    store->set(*target.nameKey, appName);
    if (!shown(self)) co_return;
    m_state.*target.package = packageName;
    m_state.*target.name = appName;
    render();
    co_await syncTimerBypassPackages();
    if (!shown(self)) co_return;
    co_await refreshFocusSectionsOnly();
    if (!shown(self)) co_return;
    ToolsHubWarm::recordHubEvent(target.event);
}

QCoro::Task<> ToolsHubScreen::syncTimerBypassPackages()
{
    co_await ToolsHubWarm::syncBypassPackagesIfNeeded(bypassPackages());
}

} // namespace ostrel
