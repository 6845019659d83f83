/*
 * Runs the tools hub page. It shows a skeleton until state arrives, then an intro hint, suggested
 * "right now" cards, the essentials with an optional planner card and an add tile, and a grid of
 * more tools. State reaches m_state through applyWarmState, from a cached warm state, a quick load
 * or a full shared load. Smaller loaders cover preferences, the planner snapshot and the
 * suggestion sections. Each path ends in render, which switches the stack and has renderSections
 * rebuild the cards and tiles from m_state. Coroutines check shown(self) after each await, since
 * the destructor sets m_disposed, and an application-wide event filter feeds the page's pointer
 * events to m_swipe for the back gesture.
 */
#include "screens/tools_hub/tools_hub_screen.h"

#include "theme/theme_application.h"
#include "core/app_lifecycle.h"
#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/async.h"
#include "core/engine_binding.h"
#include "core/haptics.h"
#include "core/launcher_job_scheduler.h"
#include "core/perf_trace.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "screens/planner/planner_quick_card.h"
#include "screens/tools_hub/tools_hub_sheets.h"
#include "screens/tools_hub/tools_hub_tile.h"
#include "services/launcher/launcher_runtime_store.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/flow_layout.h"
#include "widgets/inner_drags.h"
#include "widgets/kit_blocks.h"
#include "widgets/modal_sheet.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"
#include "widgets/snack_host.h"
#include "widgets/visual_effects.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostrel {

using namespace ToolsHub;

namespace {

// Padding around the scrolling list. The skeleton uses the same padding so the two line up.
const QMargins kListPadding{Space::lg, Space::md, Space::lg, Space::xl};
// The essentials row and the "More apps" grid: 4 columns from these widths on, their gaps, and the
// tiles' width to height.
constexpr qreal kEssentialsFourColumns = 360;
constexpr int kEssentialsSpacing = Space::steps(2.5);
constexpr qreal kEssentialsAspect = 0.9;
constexpr qreal kMoreFourColumns = 390;
constexpr int kMoreSpacing = Space::md;
constexpr qreal kMoreAspect = 0.9;

// The headers share one look: a small bold label in a muted text colour.
AppLabel* sectionLabel(const QString& name, QWidget* parent)
{
    auto* label = AppText::label(QString(), TextStyle::SectionHeading, parent, 0.68, QFont::Bold);
    label->setObjectName(name);
    return label;
}

// Stores the icon name as a property instead of setting the icon. applyTexts and followTheme find
// every button that has this property and tint it again from the name.
QToolButton* iconButton(const QString& name, const QString& icon, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize({Space::steps(5), Space::steps(5)});
    button->setProperty("iconName", icon);
    return button;
}

// Rebuilds the icon from the current theme's text ink at the given opacity, so it follows theme
// changes.
void refreshIcon(QToolButton* button, qreal opacity = 0.8)
{
    button->setIcon(AppIcons::icon(button->property("iconName").toString(), ThemeInks::text(opacity)));
}

QHBoxLayout* headerRow(AppLabel* label, QToolButton* button)
{
    auto* row = new QHBoxLayout();
    row->setContentsMargins(Space::xs, 0, 0, 0);
    row->setSpacing(Space::xs);
    row->addWidget(label, 1, Qt::AlignVCenter);
    if (button) row->addWidget(button, 0, Qt::AlignVCenter);
    return row;
}

// The placeholder in the shape of the loaded page.
QWidget* buildSkeleton()
{
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Space::md);
    const auto labelLine = [&]() { column->addWidget(new SkeletonPulseBlock(120, 14, 7, content)); };
    const auto tiles = [&](qreal height) {
        auto* wrap = new QWidget(content);
        auto* flow = new FlowLayout(wrap, Space::md, Space::md);
        for (int i = 0; i < 4; ++i) flow->addWidget(new SkeletonPulseBlock(92, height, Space::md, wrap));
        column->addWidget(wrap);
    };
    column->addWidget(new SkeletonPulseBlock(std::nullopt, 116, Space::lg, content));
    labelLine();
    column->addWidget(new SkeletonPulseBlock(std::nullopt, 142, Space::lg, content));
    column->addWidget(new SkeletonPulseBlock(std::nullopt, 142, Space::lg, content));
    labelLine();
    tiles(110);
    labelLine();
    tiles(118);
    column->addStretch(1);
    // The skeleton uses the same scroll body, padding and width cap as the loaded list, so
    // swapping between them does not shift the layout.
    auto* scroll = PageScaffold::scrollBody(content, kListPadding, ToolsHubScreen::kMaxContentWidth);
    scroll->setObjectName(QStringLiteral("toolsHubSkeleton"));
    return scroll;
}

// Wraps the store call in a free function with no arguments, the form that scheduleAfterFirstPaint
// is given on resume.
QCoro::Task<> refreshInstalledAppsIfDirty()
{
    co_await LauncherRuntimeStore::instance().refreshInstalledAppsIfDirty();
}

} // namespace

// True only while the page object exists and its destructor has not started. Coroutines call this
// after each await before they touch members.
bool ToolsHubScreen::shown(const QPointer<ToolsHubScreen>& screen)
{
    return screen && !screen->m_disposed;
}

// Builds both the skeleton and the loaded view up front and stacks them; render picks which one
// shows. A cached warm state is applied before any async work starts, so a revisit shows content
// at once. Whether a cache existed also decides the refresh path in startInitialRefresh.
// applyTexts and render run last because the labels start out empty.
ToolsHubScreen::ToolsHubScreen(bool openedFromHome, QWidget* parent) : QWidget(parent)
{
    ThemeApplication::onThemeChanged(this, [this]() { followTheme(); });
    Q_UNUSED(openedFromHome);
    setObjectName(QStringLiteral("toolsHubScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new PageScaffold(t("focus_tools_title"), this);
    column->addWidget(m_scaffold);
    m_stack = new QStackedWidget();
    m_skeleton = buildSkeleton();
    m_stack->addWidget(m_skeleton);
    buildView();
    m_stack->addWidget(m_loaded);
    m_scaffold->setBody(m_stack);
    // The swipe back and the page's tap pulse watch every pointer event of the page, beside its own
    // handling of them.
    qApp->installEventFilter(this);

    const std::optional<ToolsHubWarmState> cached = ToolsHubWarm::cached();
    if (cached) applyWarmState(*cached);
    Async::runDetached(m_api.trackProductEvent(QStringLiteral("tools_hub_opened"), QStringLiteral("tools_hub")));
    LauncherRuntimeStore::instance().listenable().listen(this, [this]() { handleLauncherRuntimeChanged(); });
    AppLifecycle::state().listen(this, [this]() { onLifecycleChanged(); });
    AppI18n::languageCode().listen(this, [this]() { retranslate(); });
    Async::runDetached(loadIntroHintState());
    Async::runDetached(loadDayPlannerSnapshot());
    Async::runDetached(loadAppDisplayModePref());
    startInitialRefresh(cached.has_value());
    // Records the theme in force so that followTheme can ignore a change to the same theme.
    m_renderedTheme = AppTheme::current();
    applyTexts();
    render();
}

// Sets m_disposed first so any coroutine that resumes later stops at shown(). It then cancels the
// pending refresh and removes the application-wide filter.
ToolsHubScreen::~ToolsHubScreen()
{
    m_disposed = true;
    m_refreshTimer.cancel();
    qApp->removeEventFilter(this);
}

// Without a cache, the quick state loads at once and an unforced full load starts after
// kQuickRefreshDelayMs. If the full state lands first, hydrateQuickState will not apply over it.
void ToolsHubScreen::startInitialRefresh(bool hadCache)
{
    if (!hadCache) {
        Async::runDetached(hydrateQuickState());
        m_refreshTimer.start(kQuickRefreshDelayMs, [this]() { Async::runDetached(refreshAccess(false)); });
        return;
    }
    // The cached state is on screen at once; a forced load (which rescans the applications) follows
    // shortly after the first frame.
    QPointer<ToolsHubScreen> self(this);
    // The post-frame lambda captures a QPointer and checks it again, because the frame may come
    // after the page is gone. The timer's lambda captures the raw pointer, and the destructor
    // cancels m_refreshTimer.
    EngineBinding::addPostFrameCallback([self]() {
        if (!shown(self)) return;
        ToolsHubScreen* screen = self.data();
        screen->m_refreshTimer.start(
            kCachedRefreshDelayMs, [screen]() { Async::runDetached(screen->refreshAccess(true)); });
    });
}

// The hint sits outside the scroll area so it stays in place while the list scrolls. The list
// holds, in order: the right-now header and column, the essentials header, the planner slot and
// the essentials grid, then the more-tools label and grid. renderSections fills m_rightNowColumn,
// m_plannerSlot and both grids.
void ToolsHubScreen::buildView()
{
    m_loaded = new QWidget();
    m_loaded->setObjectName(QStringLiteral("toolsHubContent"));
    auto* outer = new QVBoxLayout(m_loaded);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The intro hint stays in place above the list.
    auto* hintRow = new QHBoxLayout();
    hintRow->setContentsMargins(Space::lg, Space::md, Space::lg, 0);
    m_hint = new AppCard(m_loaded, Space::md, Space::md);
    m_hint->setObjectName(QStringLiteral("introHint"));
    m_hint->useSubtleSurface();
    // Width cap of the list minus its side padding on both sides, so the hint lines up with the
    // cards below it.
    m_hint->setMaximumWidth(kMaxContentWidth - 2 * Space::lg);
    auto* hint = new QHBoxLayout();
    hint->setSpacing(Space::md);
    hint->addWidget(new IconView(QStringLiteral("lightbulb"), Space::xl, m_hint), 0, Qt::AlignVCenter);
    m_hintText = AppText::label(QString(), TextStyle::BodySmall, m_hint, 0.85);
    m_hintText->setObjectName(QStringLiteral("introHintText"));
    m_hintText->setWordWrap(true);
    hint->addWidget(m_hintText, 1);
    auto* close = iconButton(QStringLiteral("introHintClose"), QStringLiteral("close"), m_hint);
    connect(close, &QToolButton::clicked, this, [this]() {
        Haptics::emitTapHaptic();
        Async::runDetached(dismissIntroHint());
    });
    hint->addWidget(close, 0, Qt::AlignVCenter);
    m_hint->column()->addLayout(hint);
    // Stays hidden until render finds introHintVisible set.
    m_hint->hide();
    hintRow->addWidget(m_hint, 1);
    outer->addLayout(hintRow);

    auto* list = new QWidget();
    list->setObjectName(QStringLiteral("toolsHubList"));
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Space::md);

    m_rightNowHeader = new QWidget(list);
    m_rightNowHeader->setObjectName(QStringLiteral("rightNowHeader"));
    m_rightNowLabel = sectionLabel(QStringLiteral("rightNowLabel"), m_rightNowHeader);
    m_infoButton = iconButton(QStringLiteral("rightNowInfo"), QStringLiteral("info"), m_rightNowHeader);
    connect(m_infoButton, &QToolButton::clicked, this, [this]() {
        Haptics::emitTapHaptic();
        Async::runDetached(showRightNowInfo());
    });
    auto* rightNowRow = headerRow(m_rightNowLabel, m_infoButton);
    rightNowRow->setContentsMargins(Space::xs, 0, 0, 0);
    m_rightNowHeader->setLayout(rightNowRow);
    column->addWidget(m_rightNowHeader);
    m_rightNowColumn = new QVBoxLayout();
    m_rightNowColumn->setSpacing(Space::sm);
    column->addLayout(m_rightNowColumn);

    m_essentialsLabel = sectionLabel(QStringLiteral("essentialsLabel"), list);
    m_tuneButton = iconButton(QStringLiteral("essentialsTune"), QStringLiteral("tune"), list);
    connect(m_tuneButton, &QToolButton::clicked, this, [this]() {
        Haptics::emitTapHaptic();
        Async::runDetached(openEssentialsManager());
    });
    column->addLayout(headerRow(m_essentialsLabel, m_tuneButton));
    m_plannerSlot = new QVBoxLayout();
    m_plannerSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_plannerSlot);
    m_essentialsGrid = new QWidget(list);
    m_essentialsGrid->setObjectName(QStringLiteral("essentialsGrid"));
    m_essentialsLayout
        = new ToolGridLayout(m_essentialsGrid, kEssentialsFourColumns, kEssentialsSpacing, kEssentialsAspect);
    column->addWidget(m_essentialsGrid);

    m_moreLabel = sectionLabel(QStringLiteral("moreToolsLabel"), list);
    m_moreLabel->setContentsMargins(Space::xs, Space::sm, 0, 0);
    column->addWidget(m_moreLabel);
    m_moreGrid = new QWidget(list);
    m_moreGrid->setObjectName(QStringLiteral("moreToolsGrid"));
    m_moreLayout = new ToolGridLayout(m_moreGrid, kMoreFourColumns, kMoreSpacing, kMoreAspect);
    column->addWidget(m_moreGrid);
    column->addStretch(1);

    auto* scroll = PageScaffold::scrollBody(list, kListPadding, kMaxContentWidth);
    scroll->setObjectName(QStringLiteral("toolsHubScroll"));
    outer->addWidget(scroll, 1);
}

void ToolsHubScreen::retranslate()
{
    applyTexts();
    // The tools' labels come from the catalogue, which is built in the language in force.
    if (!m_state.loading) Async::runDetached(refreshFocusSectionsOnly());
}

// Besides the texts, this tints every icon button that carries an iconName property again.
void ToolsHubScreen::applyTexts()
{
    m_scaffold->setTitle(t("focus_tools_title"));
    m_hintText->setText(t("tools_hub_intro_hint"));
    m_rightNowLabel->setText(t("tools_hub_auto_suggested"));
    m_infoButton->setToolTip(t("tools_hub_why_suggestions"));
    m_essentialsLabel->setText(t("tools_hub_section_essentials"));
    m_moreLabel->setText(t("tools_hub_section_more_tools"));
    for (QToolButton* b : findChildren<QToolButton*>())
        if (b->property("iconName").isValid()) refreshIcon(b);
}

// A null m_infoButton means the view is not built yet. A theme equal to the one already drawn is
// skipped.
void ToolsHubScreen::followTheme()
{
    if (!m_infoButton || m_renderedTheme == AppTheme::current()) return;
    m_renderedTheme = AppTheme::current();
    for (QToolButton* b : findChildren<QToolButton*>())
        if (b->property("iconName").isValid()) refreshIcon(b);
    // Colours taken when the tiles, cards and the planner card were made: make them anew.
    m_plannerCardLabel.clear();
    if (!m_state.loading) renderSections();
}

// A caller can pass a custom-tool list that is not yet in m_state. Otherwise the current custom
// tools are used.
QList<FocusToolItem> ToolsHubScreen::availableItems(std::optional<QList<CustomTool>> customTools) const
{
    return buildFocusToolItems(m_state.calendarAppPackage, customTools.value_or(m_state.customTools),
        m_state.musicAppPackage, m_state.paymentAppPackage);
}

// ---- Warm state

void ToolsHubScreen::applyWarmState(const ToolsHubWarmState& warm)
{
    m_cache.setRows(warm.appRows);
    m_cache.clearIcons();
    m_cache.clearPackages();
    m_images.clear();
    m_state.paymentAppPackage = warm.paymentAppPackage;
    m_state.paymentAppName = warm.paymentAppName;
    m_state.calendarAppPackage = warm.calendarAppPackage;
    m_state.calendarAppName = warm.calendarAppName;
    m_state.musicAppPackage = warm.musicAppPackage;
    m_state.musicAppName = warm.musicAppName;
    m_state.customTools = warm.customTools;
    m_state.notes = warm.notes;
    m_state.suggestionFeedback = warm.suggestionFeedback;
    m_state.sections = warm.sections;
    m_state.essentialsCount = warm.essentialsCount;
    const bool first = m_state.loading;
    m_state.loading = false;
    render();
    if (first) emit loaded();
}

// Loads the shared warm state, passing forceRefresh through. The display-mode preference is read
// again before the state is applied, so it renders in the current mode. A failed load is only
// logged.
QCoro::Task<> ToolsHubScreen::refreshAccess(bool forceRefresh)
{
    QPointer<ToolsHubScreen> self(this);
    std::optional<ToolsHubWarmState> warm;
    try {
        warm = co_await ToolsHubWarm::loadShared(forceRefresh);
    } catch (...) {
        // The page keeps what it shows: the quick state, an earlier warm state or the skeleton.
        AppLog::debug(QStringLiteral("Tools hub load failed: ") + AppLog::errorText(std::current_exception()));
    }
    if (!warm || !shown(self)) co_return;
    co_await loadAppDisplayModePref();
    if (!shown(self)) co_return;
    applyWarmState(*warm);
}

// Quick load for the path without a cache. An exception is logged, and whatever is on screen
// stays.
QCoro::Task<> ToolsHubScreen::hydrateQuickState()
{
    QPointer<ToolsHubScreen> self(this);
    std::optional<ToolsHubWarmState> quick;
    try {
        quick = co_await ToolsHubWarm::loadQuick();
    } catch (...) {
        AppLog::debug(QStringLiteral("Tools hub quick load failed: ") + AppLog::errorText(std::current_exception()));
    }
    // Never over a full state.
    if (!quick || !shown(self) || !m_state.loading) co_return;
    applyWarmState(*quick);
}

// Does nothing when the mode is unchanged, which avoids purging the images and redrawing. A real
// change clears m_images because grayscale conversion is baked into the stored images.
QCoro::Task<> ToolsHubScreen::loadAppDisplayModePref()
{
    QPointer<ToolsHubScreen> self(this);
    PreferenceStore* store = co_await AppPreferences::instance();
    const QString mode = displayModeFromPref(store->get(Prefs::appDisplayMode));
    if (!shown(self) || mode == m_state.displayMode) co_return;
    m_state.displayMode = mode;
    m_images.clear();
    render();
}

// A non-empty set of visible rows replaces the cache and brings the runtime's display mode with
// it. An empty snapshot is ignored while loading, so the skeleton waits for real state. After
// loading, an empty snapshot empties the rows, icons, packages and images.
void ToolsHubScreen::handleLauncherRuntimeChanged()
{
    LauncherRuntimeStore& runtime = LauncherRuntimeStore::instance();
    const QList<InstalledAppRow> rows = runtime.visibleAppsSnapshot();
    if (!rows.isEmpty()) {
        m_cache.setRows(rows);
        m_cache.clearIcons();
        m_images.clear();
        m_state.displayMode = displayModeFromPref(runtime.snapshot().appDisplayMode);
    } else if (m_state.loading) {
        return;
    } else {
        m_cache.setRows({});
        m_cache.clearIcons();
        m_cache.clearPackages();
        m_images.clear();
    }
    render();
}

// Recomputes only the sections, from the stored essentials order, the recent opens and today's
// feedback, and leaves the rest of m_state as it is.
QCoro::Task<> ToolsHubScreen::refreshFocusSectionsOnly()
{
    QPointer<ToolsHubScreen> self(this);
    const QList<FocusToolItem> items = availableItems();
    PreferenceStore* store = co_await AppPreferences::instance();
    const QStringList order = loadEssentialsOrder(*store, items);
    FocusToolSignals hubSignals;
    hubSignals.nowMs = Clock::instance().nowMs();
    hubSignals.recentOpens = loadRecentFocusToolEvents(*store, hubSignals.nowMs);
    hubSignals.feedback = loadSuggestionFeedback(*store, CalendarTime::dateKey(hubSignals.nowMs));
    const FocusToolSections sections = buildFocusToolSections(order, items, hubSignals);
    if (!shown(self)) co_return;
    m_state.suggestionFeedback = hubSignals.feedback;
    m_state.sections = sections;
    // essentialsCount is the length of the stored order. renderSections compares it with
    // kMaxEssentials to decide whether the add tile shows.
    m_state.essentialsCount = static_cast<int>(order.size());
    render();
}

// ---- Intro hint and suggestions

QCoro::Task<> ToolsHubScreen::loadIntroHintState()
{
    QPointer<ToolsHubScreen> self(this);
    PreferenceStore* store = co_await AppPreferences::instance();
    // A missing preference counts as not seen, so the hint shows.
    const bool seen = store->get(Prefs::toolsHubIntroSeen).value_or(false);
    if (seen || !shown(self)) co_return;
    m_state.introHintVisible = true;
    render();
}

QCoro::Task<> ToolsHubScreen::dismissIntroHint()
{
    QPointer<ToolsHubScreen> self(this);
    PreferenceStore* store = co_await AppPreferences::instance();
    // Marked as seen before the page check, so the hint stays dismissed even if the page closes
    // meanwhile.
    store->set(Prefs::toolsHubIntroSeen, true);
    if (!shown(self)) co_return;
    m_state.introHintVisible = false;
    render();
}

// Tapping the reaction that is already stored clears it; any other reaction replaces the earlier
// one. Example: "like" on a liked tool removes its entry and sends "clear". The new feedback is
// persisted under today's date key, and the sections are rebuilt with it.
QCoro::Task<> ToolsHubScreen::setSuggestionFeedback(FocusToolItem item, QString reaction)
{
    QPointer<ToolsHubScreen> self(this);
    const bool same = m_state.suggestionFeedback.value(item.toolId) == reaction;
    QMap<QString, QString> feedback = m_state.suggestionFeedback;
    if (same)
        feedback.remove(item.toolId);
    else
        feedback.insert(item.toolId, reaction);
    const QList<FocusToolItem> items = availableItems();
    const OstrelApi api = m_api;
    PreferenceStore* store = co_await AppPreferences::instance();
    FocusToolSignals hubSignals;
    hubSignals.nowMs = Clock::instance().nowMs();
    persistSuggestionFeedback(*store, feedback, CalendarTime::dateKey(hubSignals.nowMs));
    const QStringList order = loadEssentialsOrder(*store, items);
    hubSignals.recentOpens = loadRecentFocusToolEvents(*store, hubSignals.nowMs);
    hubSignals.feedback = feedback;
    const FocusToolSections sections = buildFocusToolSections(order, items, hubSignals);
    // Closed meanwhile: the reaction is kept, but nothing is redrawn or sent.
    if (!shown(self)) co_return;
    m_state.suggestionFeedback = feedback;
    m_state.sections = sections;
    m_state.essentialsCount = static_cast<int>(order.size());
    render();
    Async::runDetached(
        api.trackProductEvent(QStringLiteral("tools_hub_suggestion_feedback"), QStringLiteral("tools_hub"),
            QVariantMap{{QStringLiteral("tool_id"), item.toolId},
                {QStringLiteral("reaction"), same ? QStringLiteral("clear") : reaction},
                {QStringLiteral("tool_kind"), item.toolKind}}));
}

// Opens the info sheet and waits until it closes. The result is not used.
QCoro::Task<> ToolsHubScreen::showRightNowInfo()
{
    if (m_disposed) co_return;
    BottomSheet* sheet = BottomSheet::open(this, ToolsHubSheets::rightNowInfo(), ToolsHubSheets::options());
    co_await sheet->result();
}

// ---- Drawing

void ToolsHubScreen::render()
{
    m_stack->setCurrentWidget(m_state.loading ? m_skeleton : m_loaded);
    if (m_state.loading) return;
    m_hint->setVisible(m_state.introHintVisible);
    renderSections();
}

// Caches images in m_images by trimmed package name. An empty package gives a null image. Bytes
// that fail to decode are stored as a null image, so they are not decoded again.
QImage ToolsHubScreen::iconImage(const std::optional<QString>& package)
{
    const QString key = package.value_or(QString()).trimmed();
    if (key.isEmpty()) return {};
    if (const auto it = m_images.constFind(key); it != m_images.constEnd()) return *it;
    const std::optional<QByteArray> bytes = m_cache.iconBytes(key);
    QImage image;
    // Grayscale is applied once, when the image is loaded. That is why a change of display mode
    // clears m_images.
    if (bytes && image.loadFromData(*bytes) && m_state.displayMode == QLatin1String("grayscale"))
        image = toGrayscale(image);
    // An icon the launcher store is still loading is asked for again when it publishes it.
    if (bytes) m_images.insert(key, image);
    return image;
}

// A custom tool gets a badge background derived from its package name and a foreground chosen
// against that background. App icons are looked up only in the "tile" and "grayscale" modes; in
// other modes appIcon stays empty.
ToolTileSpec ToolsHubScreen::specFor(const FocusToolItem& item)
{
    ToolTileSpec spec;
    spec.toolId = item.toolId;
    spec.label = item.label;
    spec.icon = item.icon;
    spec.badgeText = item.badgeLetter;
    if (item.toolKind == ToolKind::custom && item.packageName) {
        const QColor background = customToolBadgeBackground(*item.packageName);
        spec.badgeBackground = background;
        spec.badgeForeground = customToolBadgeForeground(background);
    }
    if (m_state.displayMode == QLatin1String("tile") || m_state.displayMode == QLatin1String("grayscale"))
        spec.appIcon = iconImage(m_cache.resolvePackage(item));
    return spec;
}

// Rebuilds the page from m_state.sections on every call. Featured cards and grid tiles are always
// recreated, but the planner card only when its label changes. Ends by emitting sectionsRendered.
void ToolsHubScreen::renderSections()
{
    const FocusToolSections& sections = m_state.sections;

    for (QWidget* card : m_featuredCards) {
        // A card may be the sender of the signal that led here: it goes once that signal returns.
        card->hide();
        card->deleteLater();
    }
    m_featuredCards.clear();
    m_rightNowHeader->setVisible(!sections.rightNow.isEmpty());
    for (const FocusToolCard& c : sections.rightNow) {
        // Only a stored reaction is passed, so a card with no feedback gets std::nullopt.
        const std::optional<QString> reaction = m_state.suggestionFeedback.contains(c.item.toolId)
            ? std::optional<QString>(m_state.suggestionFeedback.value(c.item.toolId))
            : std::nullopt;
        auto* card = new FeaturedToolCard(specFor(c.item), AppI18n::t(c.reasonKey), AppI18n::t(c.matchKey), reaction,
            m_rightNowHeader->parentWidget());
        // Each lambda captures its own copy of the item, which stays valid after m_state.sections
        // is replaced.
        const FocusToolItem item = c.item;
        connect(
            card, &FeaturedToolCard::tapped, this, [this, item]() { Async::runDetached(handleFocusToolTap(item)); });
        connect(card, &FeaturedToolCard::longPressed, this,
            [this, item]() { Async::runDetached(handleFocusToolLongPress(item)); });
        connect(card, &FeaturedToolCard::liked, this,
            [this, item]() { Async::runDetached(setSuggestionFeedback(item, QStringLiteral("like"))); });
        connect(card, &FeaturedToolCard::disliked, this,
            [this, item]() { Async::runDetached(setSuggestionFeedback(item, QStringLiteral("dislike"))); });
        m_rightNowColumn->addWidget(card);
        card->show();
        m_featuredCards.append(card);
    }

    // The planner card stands for the first "ostrel_timer" of the essentials.
    std::optional<FocusToolItem> timer;
    QList<FocusToolItem> row;
    // Example: essentials [ostrel_timer, notes, ostrel_timer, maps] give the planner card for the
    // first timer and a row of notes and maps. Later timer entries are dropped.
    for (const FocusToolItem& item : sections.essentials) {
        if (item.toolId == ToolId::ostrelTimer) {
            if (!timer) timer = item;
            continue;
        }
        row.append(item);
    }
    // The card is kept across renders and replaced only when the label changes or followTheme has
    // cleared it. A replacement keeps whether the old card was expanded.
    if (timer && (!m_plannerCard || m_plannerCardLabel != timer->label)) {
        const bool expanded = m_plannerCard && m_plannerCard->isExpanded();
        if (m_plannerCard) {
            m_plannerCard->hide();
            m_plannerCard->deleteLater();
        }
        m_plannerCard = new PlannerQuickCard(timer->label, timer->icon, m_essentialsGrid->parentWidget());
        m_plannerCardLabel = timer->label;
        m_plannerCard->setSnapshot(m_state.plannerDraft, m_state.activePlan);
        m_plannerCard->setExpanded(expanded);
        connect(m_plannerCard, &PlannerQuickCard::editRequested, this,
            [this]() { Async::runDetached(openOstrelTimerPlanner()); });
        // Every start reloads the planner snapshot. Only an armed timer is recorded as an open for
        // the ranking.
        connect(m_plannerCard, &PlannerQuickCard::started, this, [this](bool timerArmed) {
            Async::runDetached(loadDayPlannerSnapshot());
            if (!timerArmed) return;
            ToolsHubWarm::recordHubEvent(QStringLiteral("ostrel_timer_started"));
            Async::runDetached(recordFocusToolOpen(ToolId::ostrelTimer));
        });
        m_plannerSlot->addWidget(m_plannerCard);
    }
    // With no timer among the essentials, an existing card is hidden rather than destroyed.
    if (m_plannerCard) m_plannerCard->setVisible(timer.has_value());

    m_essentialsLayout->clearTiles();
    for (const FocusToolItem& item : row) {
        auto* tile = new ToolTile(specFor(item), m_essentialsGrid);
        connect(tile, &ToolTile::tapped, this, [this, item]() { Async::runDetached(handleFocusToolTap(item)); });
        connect(
            tile, &ToolTile::longPressed, this, [this, item]() { Async::runDetached(handleFocusToolLongPress(item)); });
        m_essentialsLayout->addWidget(tile);
        tile->show();
    }
    // The add tile shows while fewer than kMaxEssentials tools are chosen. A tap picks a tool; a
    // long press opens the essentials manager.
    if (m_state.essentialsCount < kMaxEssentials) {
        ToolTileSpec add;
        add.toolId = QStringLiteral("add");
        add.label = t("tool_add_tool");
        add.icon = QStringLiteral("add_circle");
        add.isAddTile = true;
        auto* tile = new ToolTile(add, m_essentialsGrid);
        connect(tile, &ToolTile::tapped, this, [this]() { Async::runDetached(chooseEssentialTool()); });
        connect(tile, &ToolTile::longPressed, this, [this]() { Async::runDetached(openEssentialsManager()); });
        m_essentialsLayout->addWidget(tile);
        tile->show();
    }

    m_moreLabel->setVisible(!sections.moreTools.isEmpty());
    m_moreGrid->setVisible(!sections.moreTools.isEmpty());
    m_moreLayout->clearTiles();
    for (const FocusToolItem& item : sections.moreTools) {
        auto* tile = new ToolTile(specFor(item), m_moreGrid);
        connect(tile, &ToolTile::tapped, this, [this, item]() { Async::runDetached(handleFocusToolTap(item)); });
        connect(
            tile, &ToolTile::longPressed, this, [this, item]() { Async::runDetached(handleFocusToolLongPress(item)); });
        m_moreLayout->addWidget(tile);
        tile->show();
    }
    emit sectionsRendered();
}

// Looks tiles up by object name and skips hidden ones. Returns null when none is visible.
ToolTile* ToolsHubScreen::tile(const QString& toolId) const
{
    for (ToolTile* tile : findChildren<ToolTile*>(QStringLiteral("toolTile_") + toolId))
        if (!tile->isHidden()) return tile;
    return nullptr;
}

FeaturedToolCard* ToolsHubScreen::featuredCard(const QString& toolId) const
{
    for (FeaturedToolCard* card : findChildren<FeaturedToolCard*>(QStringLiteral("featuredCard_") + toolId))
        if (!card->isHidden()) return card;
    return nullptr;
}

void ToolsHubScreen::showSnack(const QString& message)
{
    showAppSnack(this, message);
}

// ---- Life cycle and the swipe back

void ToolsHubScreen::onLifecycleChanged()
{
    // Only a resume does anything. It traces the time from the resume to the next frame and
    // schedules an installed-apps refresh after first paint, delayed by kResumeRefreshDelayMs.
    if (AppLifecycle::state().value() != AppLifecycleState::Resumed) return;
    const qint64 resumedAt = Clock::instance().monotonicMs();
    QPointer<ToolsHubScreen> self(this);
    EngineBinding::addPostFrameCallback([self, resumedAt]() {
        if (!shown(self)) return;
        PerfTrace::event(QStringLiteral("launcher.tools_hub.resume.post_frame"),
            {{QStringLiteral("elapsedMs"), Clock::instance().monotonicMs() - resumedAt}});
    });
    LauncherJobScheduler::instance().scheduleAfterFirstPaint(
        QStringLiteral("runtime.refresh_apps.tools_hub_resume"), refreshInstalledAppsIfDirty, kResumeRefreshDelayMs);
}

// Watches presses, moves and releases on this page or any widget inside it. Every other event, and
// any event outside the page, passes straight through. It always returns false, so the receiver
// still gets each event.
bool ToolsHubScreen::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || (widget != this && !isAncestorOf(widget))) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    // An event its receiver ignores travels on to the parents: take each event once.
    if (event == m_lastPointerEvent && mouse->timestamp() == m_lastPointerTimestamp && type == m_lastPointerType)
        return false;
    m_lastPointerEvent = event;
    m_lastPointerTimestamp = mouse->timestamp();
    m_lastPointerType = type;
    // Uses the id of the first point, or 0 when the event carries no points.
    const int pointer = mouse->points().isEmpty() ? 0 : mouse->point(0).id();
    const QPointF at = mouse->globalPosition();
    if (type == QEvent::MouseButtonPress) {
        // A scroll bar, a slider or a sideways-scrolling row keeps its own drags.
        m_swipe.press(pointer, at, !ownsItsDrags(widget, this));
    } else if (type == QEvent::MouseMove) {
        // A move with no button down belongs to no gesture: a press whose release never came (a long press
        // that opened another program, say) ends here.
        if (!(mouse->buttons() & Qt::LeftButton)) {
            m_swipe.cancel();
            return false;
        }
        // A move that m_swipe accepts triggers the back navigation.
        if (m_swipe.move(pointer, at)) trySwipeBack();
    } else if (m_swipe.release(pointer)) {
        // A release that m_swipe accepts gives the tap haptic.
        Haptics::emitTapHaptic();
    }
    return false;
}

// Pops only when this page is the navigator's current page, so the gesture cannot pop a page that
// was pushed on top of it.
void ToolsHubScreen::trySwipeBack()
{
    if (m_disposed) return;
    Navigator* navigator = Navigator::of(this);
    if (navigator && navigator->canPop() && navigator->currentPage() == this) navigator->pop();
}

} // namespace ostrel
