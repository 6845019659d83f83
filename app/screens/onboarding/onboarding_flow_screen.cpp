/*
 * A five-page first-run flow: intro, style and theme, nudge profile, desktop checklist, and a
 * final page. All answers live in m_state. User actions change m_state and then call the render
 * functions, which push it into the widgets. The page index is saved on every move and restored
 * from preferences after construction. When the final page becomes current, one background
 * preparation is started and a timer is armed. When the timer fires, completeOnboarding waits for
 * the preparation, writes the completion preferences and replaces the route with the home screen;
 * if that fails, the error is shown and the timer is armed again. Async work checks shown() after
 * each await, because the flow may be gone.
 */
#include "screens/onboarding/onboarding_flow_screen.h"

#include "l10n/bidi_text.h"
#include "core/app_lifecycle.h"
#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/haptics.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "l10n/duration_format.h"
#include "screens/home/home_screen.h"
#include "screens/nudges/nudge_labels.h"
#include "services/features/ostrel_notification_personalization_profile.h"
#include "services/features/usage_baseline_store.h"
#include "services/launcher/launcher_runtime_store.h"
#include "services/system_controller.h"
#include "theme/app_theme.h"
#include "theme/app_theme_controller.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/circular_progress.h"
#include "widgets/flow_layout.h"
#include "widgets/kit_blocks.h"
#include "widgets/kit_controls.h"
#include "widgets/list_row.h"
#include "widgets/modal_sheet.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostrel {

namespace {

// Used by pageColumn: below this width the content fills the page, and above it the content stays
// centred.
constexpr int kMaxPageWidth = 640;
// Sets both the back button's size and the minimum width of the step row's third column. With the
// same 48 px blank on each side, the step label in the stretched middle column stays centred on
// the window.
constexpr int kStepBlank = 48;
// resizeEvent caps each pill at max(Space::steps(20), width - 64); for example, a 400 px wide flow
// gives pills of at most 336 px, unless steps(20) is larger.
constexpr int kPillMargin = 64;
// These group keys are used as the prefix of each pill's object name and to route clicks and
// selection; pill clicks and renderNudgeProfile treat any group other than age band or profession
// as the shift group.
const QString kAgeBandGroup = QStringLiteral("age_band");
const QString kProfessionGroup = QStringLiteral("profession");
const QString kShiftGroup = QStringLiteral("shift");

// The column of a page: centred, at most kMaxPageWidth wide.
QVBoxLayout* pageColumn(QWidget* page)
{
    // The two stretches have weight 1 and the content has weight 100, so the content takes nearly
    // all the width until it reaches kMaxPageWidth; after that the stretches share the rest
    // equally and the content is centred.
    auto* outer = new QHBoxLayout(page);
    outer->setContentsMargins(Space::xl, Space::xl, Space::xl, Space::md);
    auto* content = new QWidget(page);
    content->setMaximumWidth(kMaxPageWidth);
    outer->addStretch(1);
    outer->addWidget(content, 100);
    outer->addStretch(1);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Space::md);
    return column;
}

// A page named `name`, and its column.
QVBoxLayout* startPage(QWidget* page, const char* name)
{
    // The object name lets tests or styles find the page with findChild or selectors.
    page->setObjectName(QString::fromLatin1(name));
    return pageColumn(page);
}

// The column of a page's scrolling part, flush with the page's edges (a negative spacing: the style's).
QVBoxLayout* listColumn(QWidget* list, int spacing, int top = 0)
{
    // The layout is installed on `list`. finishPage later casts list->layout() to QVBoxLayout, so
    // a list passed there must have been given its column this way.
    auto* items = new QVBoxLayout(list);
    items->setContentsMargins(0, top, 0, 0);
    items->setSpacing(spacing);
    return items;
}

// A transparent vertical scroll area around `content`.
QScrollArea* scrolling(QWidget* content)
{
    // The small bottom margin keeps the last item clear of the continue button below the scroll
    // area.
    return PageScaffold::scrollBody(content, QMargins(0, 0, 0, Space::sm));
}

// The nudge page's ground: a faint diagonal tint of the primary colour.
class TintedPage : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QColor primary = palette().color(QPalette::Highlight);
        // The gradient runs from the top-left corner to the bottom-right corner: 10% of the
        // highlight colour fades to 3% at 55% of the way, and is fully transparent at the end.
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, AppTheme::withAlpha(primary, 0.10));
        gradient.setColorAt(0.55, AppTheme::withAlpha(primary, 0.03));
        gradient.setColorAt(1, AppTheme::withAlpha(primary, 0));
        p.fillRect(rect(), gradient);
    }
};

// One row of the desktop checklist: an icon, a bold title and its body.
QWidget* checklistRow(const QString& icon, const QString& title, const QString& body, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(Space::md);
    // AlignTop keeps the icon level with the title when the body wraps onto several lines.
    line->addWidget(new IconView(icon, 22, row), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(Space::xs);
    texts->addWidget(AppText::wrapped(title, TextStyle::TitleSmall, row, 1.0, QFont::Bold));
    texts->addWidget(AppText::wrapped(body, TextStyle::BodyMedium, row, 0.78));
    line->addLayout(texts, 1);
    return row;
}

// A plain copy of the answers, so that the preparation task reads none of the flow's members. The
// hour defaults match the fallbacks used when progress is restored.
struct PreparationInput {
    QString ageBand;
    QString language;
    QString profession;
    QString shiftType;
    int timezoneOffsetMinutes = 0;
    int workEndHour = 18;
    int workStartHour = 9;
};

// Sends the answers, then captures the usage baseline; never fails. Runs on copies, so it may outlive
// the flow.
QCoro::Task<> runFinalPreparation(OstrelApi api, PreparationInput in, Async::Completer<bool> done)
{
    // Each step has its own try, so a failed save still lets the baseline be captured.
    try {
        co_await api.saveOnboarding(in.ageBand, in.language, in.profession, in.shiftType, in.timezoneOffsetMinutes,
            in.workEndHour, in.workStartHour);
    } catch (...) {
        AppLog::debug(QStringLiteral("Onboarding save failed: ") + AppLog::errorText(std::current_exception()));
    }
    try {
        co_await UsageBaselineStore::captureAndSyncBaselineIfNeeded();
    } catch (...) {
        AppLog::debug(QStringLiteral("Usage baseline not captured: ") + AppLog::errorText(std::current_exception()));
    }
    // The completer receives true whether or not either step succeeded; failures appear only in
    // the debug log.
    done.complete(true);
}

// Adapts the route task from pushReplacement to a Task<> that runDetached can take, discarding the
// route's result.
QCoro::Task<> awaitRoute(QCoro::Task<QVariant> route)
{
    co_await std::move(route);
}

} // namespace

// m_disposed is set at the start of the destructor, before QObject's own destructor clears the
// QPointer. Callbacks that run while the children are torn down therefore also see the flow as
// gone.
bool OnboardingFlow::shown(const QPointer<OnboardingFlow>& flow)
{
    return flow && !flow->m_disposed;
}

OnboardingFlow::OnboardingFlow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("onboardingFlow"));
    // State is seeded from the live controllers so that the first render is right before
    // restoreOnboardingProgress has read the stored answers.
    m_state.languageCode = AppI18n::languageCode().value();
    m_state.timezoneOffsetMinutes = Onboarding::deviceTimezoneOffsetMinutes();
    m_state.isDarkMode = AppThemeController::themeMode().value() != ThemeMode::Light;
    m_state.themePreset = AppThemeController::themePreset().value();
    m_state.spaceNebulaEnabled = AppThemeController::spaceNebulaEnabled().value();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Pages are added in index order. m_state.pageIndex, continueButton and Onboarding::kFinalPage
    // all count in this order. Building the pages also creates every widget that render() uses.
    m_pages = new OnboardingPageView(this);
    column->addWidget(m_pages, 1);
    m_pages->addPage(buildIntroPage());
    m_pages->addPage(buildStylePage());
    m_pages->addPage(buildNudgeProfilePage());
    m_pages->addPage(buildPermissionsPage());
    m_pages->addPage(buildFinalPage());

    m_stepRow = new QWidget(this);
    m_stepRow->setObjectName(QStringLiteral("onboardingStepRow"));
    auto* steps = new QGridLayout(m_stepRow);
    steps->setContentsMargins(Space::lg, 0, Space::lg, Space::md);
    m_back = new QToolButton(m_stepRow);
    m_back->setObjectName(QStringLiteral("onboardingBack"));
    m_back->setAutoRaise(true);
    m_back->setFixedSize(kStepBlank, kStepBlank);
    m_back->setIconSize({24, 24});
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setToolTip(t("onboarding_prev_step_tooltip"));
    m_step = AppText::label(QString(), TextStyle::LabelLarge, m_stepRow);
    m_step->setAlignment(Qt::AlignCenter);
    steps->addWidget(m_back, 0, 0);
    steps->addWidget(m_step, 0, 1);
    steps->setColumnStretch(1, 1);
    // Together with the back button in column 0, this matches the blank on the right (see
    // kStepBlank).
    steps->setColumnMinimumWidth(2, kStepBlank);
    column->addWidget(m_stepRow);
    connect(m_back, &QToolButton::clicked, this, [this]() {
        Haptics::emitTapHaptic();
        prev();
    });

    // On resume, onLifecycleChanged picks up a timezone change that happened while the app was in
    // the background.
    AppLifecycle::state().listen(this, [this]() { onLifecycleChanged(); });
    Async::runDetached(m_api.trackProductEvent(QStringLiteral("onboarding_started"), QStringLiteral("onboarding")));
    // Both tasks finish later. Until they do, render() below shows the seeded state, and
    // restoreOnboardingProgress may then jump to a stored page.
    Async::runDetached(loadAppStylePreviewApps());
    Async::runDetached(restoreOnboardingProgress());
    render();
}

OnboardingFlow::~OnboardingFlow()
{
    // Set first so that shown() and the timer callback see the flow as gone for the rest of
    // destruction.
    m_disposed = true;
    // The timer's callback captures `this`, so it must not fire after this point.
    m_finalRedirectTimer.cancel();
}

// ---- Pages

QWidget* OnboardingFlow::buildIntroPage()
{
    auto* page = new QWidget();
    QVBoxLayout* column = startPage(page, "introPage");
    m_logo = new OnboardingLogo(page);
    column->addWidget(m_logo, 0, Qt::AlignHCenter);
    auto* title = AppText::wrapped(t("onboarding_intro_title"), TextStyle::HeadlineMedium, page, 1.0, QFont::Bold);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto* subtitle = AppText::wrapped(t("onboarding_intro_subtitle"), TextStyle::BodyMedium, page, 0.75);
    subtitle->setAlignment(Qt::AlignCenter);
    column->addWidget(subtitle);

    auto* list = new QWidget();
    // The intro list uses a wider spacing of Space::steps(3.5) and starts Space::sm below the
    // subtitle.
    QVBoxLayout* items = listColumn(list, Space::steps(3.5), Space::sm);
    items->addWidget(new OnboardingFocusSetupCard(list));
    const QList<std::array<const char*, 3>> steps{
        {"apps", "desktop_setup_apps_title", "desktop_setup_apps_body"},
        {"timer", "desktop_setup_timers_title", "desktop_setup_timers_body"},
        {"insights", "intro_step_stats_title", "intro_step_stats_desc"},
        {"settings", "feature_tour_settings_title", "feature_tour_settings_desc"},
    };
    // Tiles are numbered from 1 in the order of `steps`.
    for (qsizetype i = 0; i < steps.size(); ++i) {
        auto* tile = new OnboardingUsageTile(
            int(i) + 1, QString::fromLatin1(steps[i][0]), t(steps[i][1]), t(steps[i][2]), list);
        m_tiles << tile;
        items->addWidget(tile);
    }
    // finishPage must come after the list is filled, because it appends the closing stretch.
    finishPage(column, list, t("lets_go"), QString(), "introContinue", [this]() { next(); });
    return page;
}

QWidget* OnboardingFlow::buildStylePage()
{
    auto* page = new QWidget();
    QVBoxLayout* column = startPage(page, "stylePage");
    auto* content = new QWidget();
    QVBoxLayout* items = listColumn(content, Space::lg);
    items->addWidget(
        AppText::wrapped(t("onboarding_style_theme_title"), TextStyle::HeadlineMedium, content, 1.0, QFont::Bold));
    // The text starts empty; renderStyle fills it from m_state.languageCode.
    m_languageNote = AppText::wrapped(QString(), TextStyle::BodyMedium, content, 0.75);
    m_languageNote->setObjectName(QStringLiteral("languageNote"));
    items->addWidget(m_languageNote);
    m_modeSelector = new AppDisplayModeSelector(content);
    connect(m_modeSelector, &AppDisplayModeSelector::changed, this, [this](const QString& mode) {
        Haptics::emitTapHaptic();
        // setAppDisplayMode normalises the mode, so any string from the selector is accepted here.
        Async::runDetached(setAppDisplayMode(mode));
    });
    items->addWidget(m_modeSelector);
    items->addWidget(buildThemeCard(content));
    finishPage(column, content, t("continue"), QString(), "styleContinue", [this]() { next(); });
    return page;
}

QWidget* OnboardingFlow::buildThemeCard(QWidget* parent)
{
    auto* card = new AppCard(parent, Space::lg, 16);
    card->setObjectName(QStringLiteral("themeCard"));
    card->useSubtleSurface();
    card->column()->setSpacing(Space::sm);
    auto* head = new QHBoxLayout();
    head->setSpacing(Space::md);
    head->addWidget(new IconView(QStringLiteral("palette"), 24, card), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(Space::xs / 2);
    texts->addWidget(AppText::wrapped(t("theme"), TextStyle::TitleMedium, card, 1.0, QFont::Bold));
    m_themeLine = AppText::wrapped(QString(), TextStyle::BodySmall, card, 0.72);
    m_themeLine->setObjectName(QStringLiteral("themeLine"));
    texts->addWidget(m_themeLine);
    head->addLayout(texts, 1);
    card->column()->addLayout(head);

    m_themeModeRow = new ListRow(t("theme_mode"), QString(), ListRow::Trailing::Switch, card);
    m_themeModeRow->setObjectName(QStringLiteral("themeModeRow"));
    card->column()->addWidget(m_themeModeRow);
    connect(m_themeModeRow, &ListRow::toggled, this, [this](bool dark) {
        Haptics::emitTapHaptic();
        Async::runDetached(setDarkMode(dark));
    });

    card->column()->addWidget(AppText::label(t("theme_style"), TextStyle::LabelLarge, card, 0.8));
    // renderThemeChips adds chips through m_chipBox->layout(), so this FlowLayout must remain the
    // box's layout.
    m_chipBox = new QWidget(card);
    auto* chips = new FlowLayout(m_chipBox, Space::sm, Space::sm);
    chips->setContentsMargins(0, 0, 0, 0);
    card->column()->addWidget(m_chipBox);

    m_nebulaRow = new ListRow(t("nebula_layer"), QString(), ListRow::Trailing::Switch, card);
    m_nebulaRow->setObjectName(QStringLiteral("nebulaRow"));
    card->column()->addWidget(m_nebulaRow);
    connect(m_nebulaRow, &ListRow::toggled, this, [this](bool on) {
        Haptics::emitTapHaptic();
        Async::runDetached(setSpaceNebulaEnabled(on));
    });
    // The preset chip list is still empty here, so this builds the chips for the mode seeded in
    // the constructor.
    renderThemeChips();
    return card;
}

// Builds one pill per option, named group_id (for example "age_band_" followed by the option id).
// Each click captures the group and id by value and routes to the matching pick method. The pills
// are recorded in m_pillGroups for rendering, resizing and lookup by pill().
QWidget* OnboardingFlow::pillGroup(const QString& group, const QList<Onboarding::Option>& options, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* flow = new FlowLayout(box, Space::sm, Space::sm);
    flow->setContentsMargins(0, 0, 0, 0);
    QList<NudgeChoicePill*> pills;
    for (const Onboarding::Option& option : options) {
        auto* pill = new NudgeChoicePill(option.id, option.label, box);
        pill->setObjectName(group + QLatin1Char('_') + option.id);
        const QString id = option.id;
        connect(pill, &NudgeChoicePill::clicked, this, [this, group, id]() {
            Haptics::emitTapHaptic();
            if (group == kAgeBandGroup)
                pickAgeBand(id);
            else if (group == kProfessionGroup)
                pickProfession(id);
            else
                pickShift(id);
        });
        flow->addWidget(pill);
        pills << pill;
    }
    // Registration order follows the calls: age band, profession, then shift.
    m_pillGroups.append({group, pills});
    return box;
}

QWidget* OnboardingFlow::buildNudgeProfilePage()
{
    auto* page = new TintedPage();
    QVBoxLayout* column = startPage(page, "nudgeProfilePage");
    column->addWidget(AppText::wrapped(t("tune_nudges_title"), TextStyle::HeadlineMedium, page, 1.0, QFont::ExtraBold));
    column->addWidget(AppText::wrapped(t("nudge_personalization_subtitle"), TextStyle::BodyMedium, page, 0.75));
    m_hero = new NudgeHeroCard(page);
    column->addWidget(m_hero);

    auto* list = new QWidget();
    QVBoxLayout* items = listColumn(list, Space::md);
    items->addWidget(new NudgeSectionCard(QStringLiteral("person_search"), t("nudge_age_band"),
        pillGroup(kAgeBandGroup, Onboarding::ageBandOptions(), list), list));
    items->addWidget(new NudgeSectionCard(QStringLiteral("badge"), t("nudge_profession"),
        pillGroup(kProfessionGroup, Onboarding::professionOptions(), list), list));

    auto* shift = new QWidget(list);
    auto* shiftColumn = new QVBoxLayout(shift);
    shiftColumn->setContentsMargins(0, 0, 0, 0);
    shiftColumn->setSpacing(Space::md);
    shiftColumn->addWidget(pillGroup(kShiftGroup, Onboarding::shiftOptions(), shift));
    auto* hours = new QHBoxLayout();
    hours->setSpacing(Space::md);
    // The pickers start from the hours in m_state; renderNudgeProfile later sets them again, with
    // signals blocked.
    m_startPicker = new NotificationHourPicker(t("nudge_shift_starts"), m_state.workStartHour, shift);
    m_startPicker->setObjectName(QStringLiteral("workStart"));
    m_endPicker = new NotificationHourPicker(t("nudge_shift_ends"), m_state.workEndHour, shift);
    m_endPicker->setObjectName(QStringLiteral("workEnd"));
    hours->addWidget(m_startPicker, 1);
    hours->addWidget(m_endPicker, 1);
    shiftColumn->addLayout(hours);
    connect(m_startPicker, &NotificationHourPicker::changed, this, [this](int hour) { pickWorkStart(hour); });
    connect(m_endPicker, &NotificationHourPicker::changed, this, [this](int hour) { pickWorkEnd(hour); });
    auto* zone = new QHBoxLayout();
    zone->setSpacing(Space::sm);
    zone->addWidget(new IconView(QStringLiteral("public"), 18, shift));
    m_timezone = AppText::wrapped(QString(), TextStyle::BodyMedium, shift, 0.8);
    m_timezone->setObjectName(QStringLiteral("timezoneLine"));
    zone->addWidget(m_timezone, 1);
    shiftColumn->addLayout(zone);
    items->addWidget(new NudgeSectionCard(QStringLiteral("schedule"), t("nudge_shift_type"), shift, list));
    // saveNudgeProfileAndNext moves to the next page at once and saves afterwards, so the button
    // does not wait for the network.
    finishPage(column, list, t("continue"), QStringLiteral("arrow_forward"), "nudgeContinue",
        [this]() { Async::runDetached(saveNudgeProfileAndNext()); });
    return page;
}

QWidget* OnboardingFlow::buildPermissionsPage()
{
    auto* page = new QWidget();
    QVBoxLayout* column = startPage(page, "permissionsPage");
    auto* head = new QHBoxLayout();
    head->setSpacing(Space::sm);
    head->addWidget(
        AppText::wrapped(t("desktop_setup_ready_title"), TextStyle::HeadlineMedium, page, 1.0, QFont::Bold), 1);
    // The icon is set in renderIcons, so it follows palette and direction changes.
    m_info = new QToolButton(page);
    m_info->setObjectName(QStringLiteral("permissionsInfo"));
    m_info->setAutoRaise(true);
    m_info->setIconSize({24, 24});
    m_info->setCursor(Qt::PointingHandCursor);
    m_info->setToolTip(t("why_this_permission"));
    head->addWidget(m_info, 0, Qt::AlignTop);
    column->addLayout(head);
    connect(m_info, &QToolButton::clicked, this, [this]() { Async::runDetached(showPermissionsInfo()); });
    column->addWidget(AppText::wrapped(t("desktop_setup_ready_subtitle"), TextStyle::BodyMedium, page, 0.75));

    auto* list = new QWidget();
    // A spacing of -1 tells the layout to use the style's default spacing.
    QVBoxLayout* items = listColumn(list, -1);
    auto* card = new AppCard(list, Space::lg, 16);
    card->setObjectName(QStringLiteral("desktopChecklist"));
    card->useSubtleSurface();
    card->column()->setSpacing(Space::steps(3.5));
    card->column()->addWidget(checklistRow(
        QStringLiteral("desktop_windows"), t("desktop_setup_apps_title"), t("desktop_setup_apps_body"), card));
    card->column()->addWidget(
        checklistRow(QStringLiteral("timer"), t("desktop_setup_timers_title"), t("desktop_setup_timers_body"), card));
    card->column()->addWidget(
        checklistRow(QStringLiteral("insights"), t("intro_step_stats_title"), t("intro_step_stats_desc"), card));
    card->column()->addWidget(checklistRow(
        QStringLiteral("settings"), t("feature_tour_settings_title"), t("feature_tour_settings_desc"), card));
    items->addWidget(card);
    // Nothing needs granting on Windows: the button is always enabled.
    finishPage(column, list, t("continue"), QString(), "permissionsContinue", [this]() { next(); });
    return page;
}

QWidget* OnboardingFlow::buildFinalPage()
{
    auto* page = new QWidget();
    QVBoxLayout* column = startPage(page, "finalPage");
    // Stretches of 2 above and 3 below place the badge and title slightly above the centre.
    column->addStretch(2);
    auto* badge = new IconView(QStringLiteral("verified"), 64, page);
    badge->setObjectName(QStringLiteral("finalBadge"));
    column->addWidget(badge, 0, Qt::AlignHCenter);
    auto* title = AppText::wrapped(t("onboarding_ready_title"), TextStyle::HeadlineMedium, page, 1.0, QFont::Bold);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    // Kept so that renderFinal can hide them while a failure is shown.
    m_finalBadge = badge;
    m_finalTitle = title;
    column->addStretch(3);
    m_finalStatus = AppText::wrapped(QString(), TextStyle::BodyMedium, page, 0.8);
    m_finalStatus->setObjectName(QStringLiteral("finalStatus"));
    m_finalStatus->setAlignment(Qt::AlignCenter);
    // The status line uses the system fixed-width font at BodyMedium's pixel size.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(AppText::spec(TextStyle::BodyMedium).pixelSize);
    m_finalStatus->setFont(mono);
    column->addWidget(m_finalStatus);
    auto* ring = new CircularProgress(20, 2, page);
    column->addWidget(ring, 0, Qt::AlignHCenter);
    column->addSpacing(Space::xl);
    return page;
}

// The page's list scrolls above its continue button, which stays in view.
void OnboardingFlow::finishPage(QVBoxLayout* column, QWidget* list, const QString& label, const QString& icon,
    const char* name, const std::function<void()>& onTap)
{
    // The trailing stretch packs the items to the top of the scroll area when they are shorter
    // than it.
    static_cast<QVBoxLayout*>(list->layout())->addStretch(1);
    column->addWidget(scrolling(list), 1);
    // column's parent widget is the centred content widget from pageColumn, so the button lines up
    // with the page column.
    auto* go = new FilledButton(label, icon, column->parentWidget());
    go->setObjectName(QString::fromLatin1(name));
    connect(go, &FilledButton::clicked, this, [onTap]() {
        Haptics::emitTapHaptic();
        onTap();
    });
    // Pages are built in order, and each calls this once except the final page. So the index into
    // m_continue equals the page index, which continueButton relies on.
    m_continue << go;
    column->addWidget(go);
}

// ---- Rendering

void OnboardingFlow::render()
{
    // >= also hides the step row if the index is past the final page.
    const bool final = m_state.pageIndex >= Onboarding::kFinalPage;
    m_stepRow->setVisible(!final);
    // Disabled on page 0; the disabled icon from renderIcons then shows the button as unavailable.
    m_back->setEnabled(m_state.pageIndex >= 1);
    m_step->setText(Onboarding::stepLabel(m_state.pageIndex));
    renderIcons();
    renderStyle();
    renderNudgeProfile();
    renderFinal();
    // The checks inside make this do nothing except on the final page, at most once per arrival
    // there.
    scheduleFinalAutoRedirectIfNeeded();
}

void OnboardingFlow::renderIcons()
{
    const QColor ink = palette().color(QPalette::WindowText);
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // The back button on the first page reads as unavailable.
    QIcon back = AppIcons::icon(QStringLiteral("arrow_back"), ink, rtl);
    back.addPixmap(
        AppIcons::pixmap(QStringLiteral("arrow_back"), 24, AppTheme::withAlpha(ink, 0.3), rtl, devicePixelRatioF()),
        QIcon::Disabled);
    m_back->setIcon(back);
    m_info->setIcon(AppIcons::icon(QStringLiteral("info"), ink));
}

void OnboardingFlow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    const QEvent::Type type = event->type();
    // Icons are drawn with the palette's colour and the layout direction, so they must be rebuilt
    // when either changes.
    if (type == QEvent::PaletteChange || type == QEvent::LayoutDirectionChange) renderIcons();
}

void OnboardingFlow::renderStyle()
{
    m_languageNote->setText(Onboarding::languageNote(m_state.languageCode));
    m_modeSelector->setContent(m_state.appDisplayMode, m_state.previewApps, t("app_style"), t("apps_look_title"));
    const Onboarding::ThemeCardModel card = Onboarding::themeCard(m_state.isDarkMode, m_state.themePreset);
    m_themeLine->setText(card.modeText + QStringLiteral(" - ") + AppI18n::themePresetLabel(card.shownPreset));
    m_themeModeRow->setSubtitle(card.modeText);
    {
        // Without the blocker, setChecked would emit toggled and start setDarkMode again from a
        // render.
        const QSignalBlocker quiet(m_themeModeRow);
        m_themeModeRow->setChecked(m_state.isDarkMode);
    }
    renderThemeChips();
    m_nebulaRow->setVisible(card.nebulaVisible);
    m_nebulaRow->setEnabled(card.nebulaEnabled);
    m_nebulaRow->setSubtitle(card.nebulaSubtitle);
    // The blocker lasts to the end of the function and covers only the setChecked below.
    const QSignalBlocker quiet(m_nebulaRow);
    m_nebulaRow->setChecked(m_state.spaceNebulaEnabled);
}

void OnboardingFlow::renderThemeChips()
{
    const Onboarding::ThemeCardModel card = Onboarding::themeCard(m_state.isDarkMode, m_state.themePreset);
    // The chip set changes with the mode; within a mode only the selection moves.
    if (m_presetChips.isEmpty() || m_chipsDark != m_state.isDarkMode) {
        // deleteLater defers each deletion to the event loop instead of deleting inside this call.
        for (ChoiceChip* chip : m_presetChips) chip->deleteLater();
        m_presetChips.clear();
        m_chipsDark = m_state.isDarkMode;
        for (const QString& id : card.presets) {
            auto* chip = new ChoiceChip(AppI18n::themePresetLabel(id), ChoiceChip::Kind::Choice, m_chipBox);
            chip->setObjectName(QStringLiteral("preset_") + id);
            connect(chip, &ChoiceChip::clicked, this, [this, id]() {
                Haptics::emitTapHaptic();
                Async::runDetached(setThemePreset(id));
            });
            m_chipBox->layout()->addWidget(chip);
            m_presetChips << chip;
        }
    }
    // Selection matches on object name, so the chip named "preset_" plus card.shownPreset is
    // marked selected.
    for (ChoiceChip* chip : m_presetChips)
        chip->setSelected(chip->objectName() == QStringLiteral("preset_") + card.shownPreset);
}

void OnboardingFlow::renderNudgeProfile()
{
    const auto ages = Onboarding::ageBandOptions();
    const auto professions = Onboarding::professionOptions();
    const auto shifts = Onboarding::shiftOptions();
    for (const auto& [group, pills] : m_pillGroups) {
        // A reference into m_state, chosen by the group key; any group other than age band or
        // profession reads shiftType.
        const QString& current = group == kAgeBandGroup ? m_state.ageBand
            : group == kProfessionGroup                 ? m_state.profession
                                                        : m_state.shiftType;
        for (NudgeChoicePill* pill : pills) pill->setSelected(pill->id() == current);
    }
    // Without the blockers, setValue would emit changed and call pickWorkStart or pickWorkEnd,
    // which would render again.
    const QSignalBlocker quietStart(m_startPicker);
    const QSignalBlocker quietEnd(m_endPicker);
    m_startPicker->setValue(m_state.workStartHour);
    m_endPicker->setValue(m_state.workEndHour);
    // The offset shown is the device's at this moment, whatever was stored earlier.
    const QString zone = AppI18n::tf(QStringLiteral("nudge_timezone_label"),
        {{QStringLiteral("offset"), NudgeLabels::formatTimezoneOffset(Onboarding::deviceTimezoneOffsetMinutes())}});
    m_timezone->setText(zone);
    // The hero card repeats the chosen labels, the hour window and the same timezone text as the
    // line above.
    m_hero->setLabels(Onboarding::selectedOptionLabel(ages, m_state.ageBand),
        Onboarding::selectedOptionLabel(professions, m_state.profession),
        Onboarding::selectedOptionLabel(shifts, m_state.shiftType),
        BidiText::join(
            {DurationFormat::hourLabel(m_state.workStartHour), DurationFormat::hourLabel(m_state.workEndHour)},
            QStringLiteral(" - ")),
        zone);
}

void OnboardingFlow::renderFinal()
{
    // A failure is any non-empty completionFailure; the full error text goes into the tooltip.
    const bool failed = !m_state.completionFailure.isEmpty();
    m_finalStatus->setText(failed ? t("onboarding_complete_failed") : t("onboarding_preparing"));
    m_finalStatus->setToolTip(m_state.completionFailure);
    // A failed set-up is not "ready": the tick and the title wait for the retry to succeed.
    m_finalBadge->setVisible(!failed);
    m_finalTitle->setVisible(!failed);
}

void OnboardingFlow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Applies the kPillMargin rule to every registered pill whenever the flow is resized.
    for (const auto& [group, pills] : m_pillGroups)
        for (NudgeChoicePill* pill : pills) pill->setMaximumWidth(std::max(Space::steps(20), width() - kPillMargin));
}

QString OnboardingFlow::stepText() const
{
    return m_step->text();
}

FilledButton* OnboardingFlow::continueButton(int page) const
{
    // Pages 0 to 3 have one each, in page order; the final page has none.
    return page >= 0 && page < m_continue.size() ? m_continue[page] : nullptr;
}

// Returns nullptr when either the group or the id does not match.
NudgeChoicePill* OnboardingFlow::pill(const QString& group, const QString& id) const
{
    for (const auto& [name, pills] : m_pillGroups)
        if (name == group)
            for (NudgeChoicePill* pill : pills)
                if (pill->id() == id) return pill;
    return nullptr;
}

QString OnboardingFlow::timezoneLine() const
{
    return m_timezone->text();
}

// ---- Navigation and progress

void OnboardingFlow::next()
{
    // The final page has nothing after it, so next() stops there.
    if (m_state.pageIndex >= Onboarding::kFinalPage) return;
    ++m_state.pageIndex;
    render();
    scheduleFinalAutoRedirectIfNeeded();
    // The index is saved before the animation, so a restart reopens this page even if the
    // animation is cut short.
    persistOnboardingProgress();
    m_pages->animateTo(m_state.pageIndex);
}

void OnboardingFlow::prev()
{
    if (m_state.pageIndex <= 0) return;
    // Leaving the final page stops the pending redirect and clears the flag, so coming back arms
    // it again. m_finalPreparation is kept, so that return reuses the first preparation instead of
    // starting another.
    m_finalRedirectTimer.cancel();
    m_state.finalRedirectScheduled = false;
    --m_state.pageIndex;
    render();
    persistOnboardingProgress();
    m_pages->animateTo(m_state.pageIndex);
}

void OnboardingFlow::persistOnboardingProgress()
{
    // Written detached as qint64; restoreOnboardingProgress reads it back through clampPage.
    Async::runDetached(AppPreferences::set(Prefs::onboardingCurrentPage, qint64(m_state.pageIndex)));
}

QCoro::Task<> OnboardingFlow::restoreOnboardingProgress()
{
    QPointer<OnboardingFlow> self(this);
    PreferenceStore* store = co_await AppPreferences::instance();
    // The flow may have been destroyed while the store was loading.
    if (!shown(self)) co_return;
    // Stored choices are trimmed and lowercased, and a missing key gives the fallback; for
    // example, a stored " Adult " becomes "adult".
    const auto choice = [store](const PrefKey<QString>& key, const QString& fallback) {
        return store->get(key).value_or(fallback).trimmed().toLower();
    };
    m_state.ageBand = choice(Prefs::onboardingAgeBand, QStringLiteral("adult"));
    m_state.profession = choice(Prefs::onboardingProfession, QStringLiteral("other"));
    m_state.shiftType = choice(Prefs::onboardingShiftType, QStringLiteral("day"));
    // A missing stored hour falls back to 9 or 18 before clampHour is applied.
    m_state.workStartHour = Onboarding::clampHour(store->get(Prefs::onboardingWorkStartHour).value_or(9));
    m_state.workEndHour = Onboarding::clampHour(store->get(Prefs::onboardingWorkEndHour).value_or(18));
    m_state.timezoneOffsetMinutes = Onboarding::deviceTimezoneOffsetMinutes();
    // A stored display mode goes through safeAppDisplayMode; the current mode is the fallback.
    m_state.appDisplayMode
        = Onboarding::safeAppDisplayMode(store->get(Prefs::appDisplayMode).value_or(m_state.appDisplayMode));
    m_state.isDarkMode = AppThemeController::themeMode().value() != ThemeMode::Light;
    m_state.themePreset
        = Onboarding::safeThemePresetForMode(AppThemeController::themePreset().value(), m_state.isDarkMode);
    m_state.spaceNebulaEnabled = AppThemeController::spaceNebulaEnabled().value();
    m_state.pageIndex = Onboarding::clampPage(store->value(Prefs::onboardingCurrentPage));
    render();
    scheduleFinalAutoRedirectIfNeeded();
    // jumpTo, unlike animateTo in next and prev, shows the restored page without animating.
    m_pages->jumpTo(m_state.pageIndex);
    emit restored();
}

QCoro::Task<> OnboardingFlow::loadAppStylePreviewApps()
{
    QPointer<OnboardingFlow> self(this);
    QList<InstalledAppRow> rows;
    try {
        // If the snapshot fails, the preview stays as it is and no signal is sent.
        rows = co_await SystemController::getInstalledAppsSnapshot();
    } catch (...) {
        co_return;
    }
    // The preview is computed before the liveness check, but m_state is only touched once the flow
    // is known to be shown.
    const QList<InstalledAppRow> preview = Onboarding::previewAppsFrom(rows);
    if (!shown(self)) co_return;
    m_state.previewApps = preview;
    renderStyle();
    emit previewAppsLoaded();
}

void OnboardingFlow::onLifecycleChanged()
{
    if (AppLifecycle::state().value() != AppLifecycleState::Resumed || m_disposed) return;
    const int offset = Onboarding::deviceTimezoneOffsetMinutes();
    // If the offset has not changed, nothing is redrawn.
    if (offset == m_state.timezoneOffsetMinutes) return;
    m_state.timezoneOffsetMinutes = offset;
    renderNudgeProfile();
}

// ---- Final page and completion

void OnboardingFlow::scheduleFinalAutoRedirectIfNeeded()
{
    // This requires the final page, no completion in progress, and no redirect already scheduled.
    // Together these make repeated calls from render(), next() and restore do nothing.
    if (m_state.pageIndex != Onboarding::kFinalPage || m_state.completing || m_state.finalRedirectScheduled) return;
    m_state.finalRedirectScheduled = true;
    // The save begins the moment the final page becomes current.
    finalPreparation();
    armFinalRedirect();
}

void OnboardingFlow::armFinalRedirect()
{
    // The callback checks m_disposed and the page again, because prev() or destruction may have
    // come first.
    m_finalRedirectTimer.start(Onboarding::kFinalRedirectMs, [this]() {
        if (m_disposed || m_state.pageIndex != Onboarding::kFinalPage) return;
        Async::runDetached(completeFromTimer());
    });
}

Async::Completer<bool> OnboardingFlow::finalPreparation()
{
    // The completer is created once per flow. Later calls, such as from completeOnboarding, return
    // the same one, so prepareFinalExperience runs at most once.
    if (!m_finalPreparation) {
        m_finalPreparation = Async::Completer<bool>();
        // prepareFinalExperience dereferences m_finalPreparation, so it must be assigned before
        // this call.
        Async::runDetached(prepareFinalExperience());
    }
    return *m_finalPreparation;
}

QCoro::Task<> OnboardingFlow::prepareFinalExperience()
{
    // The current device offset is taken at send time rather than the offset recorded when the
    // answers were given.
    m_state.timezoneOffsetMinutes = Onboarding::deviceTimezoneOffsetMinutes();
    PreparationInput input;
    input.ageBand = m_state.ageBand;
    // The app's language code is converted by backendLanguageValue before it is sent.
    input.language = AppI18n::backendLanguageValue(m_state.languageCode);
    input.profession = m_state.profession;
    input.shiftType = m_state.shiftType;
    input.timezoneOffsetMinutes = m_state.timezoneOffsetMinutes;
    input.workEndHour = m_state.workEndHour;
    input.workStartHour = m_state.workStartHour;
    // This is not a coroutine: it snapshots the state now and returns runFinalPreparation's task,
    // which holds copies of the API, the input and the completer.
    return runFinalPreparation(m_api, input, *m_finalPreparation);
}

QCoro::Task<> OnboardingFlow::completeOnboarding()
{
    // The completing flag blocks re-entry. The render() that follows also leaves scheduling alone,
    // because completing is checked there.
    if (m_state.completing) co_return;
    m_state.completing = true;
    render();
    QPointer<OnboardingFlow> self(this);
    // Copies are taken before the first await, so later code does not read members of a flow that
    // may be gone.
    const QString language = m_state.languageCode;
    const OstrelApi api = m_api;
    const Async::Completer<bool> preparation = finalPreparation();
    std::exception_ptr failure;
    try {
        // Completion waits for the final preparation, then stores the language and the completed
        // flag.
        co_await preparation.future();
        co_await AppPreferences::set(Prefs::languageCode, language);
        co_await AppPreferences::set(Prefs::onboardingCompleted, true);
        // The saved page is removed so that the next launch does not restore onboarding progress.
        co_await AppPreferences::remove(Prefs::onboardingCurrentPage);
        Async::runDetached(api.trackProductEvent(QStringLiteral("onboarding_completed"), QStringLiteral("onboarding"),
            QVariantMap{{QStringLiteral("language"), language}}));
        // If the flow is gone after the writes, the stored completion stands, but the language and
        // navigation are left untouched.
        if (!shown(self)) co_return;
        AppI18n::languageCode().setValue(language);
        Navigator* navigator = shown(self) ? Navigator::of(this) : nullptr;
        // The missing navigator becomes an exception, so it follows the same failure path as a
        // failed write.
        if (!navigator) throw AppError(QStringLiteral("The home screen cannot be opened: no navigator"));
        Async::runDetached(awaitRoute(navigator->pushReplacement(new HomeScreen())));
    } catch (...) {
        failure = std::current_exception();
    }
    // The flag is reset and the page re-rendered first; only then is the error rethrown, so the
    // caller still sees it.
    if (shown(self)) {
        m_state.completing = false;
        render();
    }
    if (failure) std::rethrow_exception(failure);
}

// On failure, logs the error, shows it on the final page, emits completionFailed and re-arms the
// same timer if still on the final page. finalRedirectScheduled stays true, so armFinalRedirect is
// called directly.
QCoro::Task<> OnboardingFlow::completeFromTimer()
{
    QPointer<OnboardingFlow> self(this);
    std::exception_ptr failure;
    try {
        co_await completeOnboarding();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    const QString text = AppLog::errorText(failure);
    AppLog::debug(QStringLiteral("Onboarding completion failed: ") + text);
    if (!shown(self)) co_return;
    // The page has no controls: say so and try again after the same wait.
    m_state.completionFailure = text;
    renderFinal();
    emit completionFailed(text);
    if (m_state.pageIndex == Onboarding::kFinalPage) armFinalRedirect();
}

// ---- Style and theme

QCoro::Task<> OnboardingFlow::setAppDisplayMode(QString mode)
{
    QPointer<OnboardingFlow> self(this);
    // The normalised mode is applied to the runtime store and the preferences even if the flow has
    // been destroyed meanwhile.
    const QString safe = Onboarding::safeAppDisplayMode(mode);
    // The page re-renders only when the normalised mode actually changed.
    if (shown(self) && safe != m_state.appDisplayMode) {
        m_state.appDisplayMode = safe;
        renderStyle();
    }
    LauncherRuntimeStore::instance().updateAppDisplayMode(safe);
    co_await AppPreferences::set(Prefs::appDisplayMode, safe);
    OstrelApi().queueUiPreferencesSyncFromLocal();
}

QCoro::Task<> OnboardingFlow::setDarkMode(bool dark)
{
    QPointer<OnboardingFlow> self(this);
    // The preset is read before any await, so the check below compares against the preset at the
    // time of the tap.
    const QString preset = m_state.themePreset;
    try {
        co_await AppThemeController::setDarkMode(dark);
        // If the new mode does not allow the current preset, the safe replacement is stored as
        // well.
        const QString safe = Onboarding::safeThemePresetForMode(preset, dark);
        if (safe != preset) co_await AppThemeController::setThemePreset(safe);
        if (!shown(self)) co_return;
        // m_state changes only after both stores succeeded; after a failure the render below
        // restores the switch to the old value.
        m_state.isDarkMode = dark;
        m_state.themePreset = safe;
    } catch (...) {
        AppLog::debug(QStringLiteral("Theme mode not stored: ") + AppLog::errorText(std::current_exception()));
    }
    // Also after a failure: the switch shows the page's values again.
    if (shown(self)) renderStyle();
}

QCoro::Task<> OnboardingFlow::setThemePreset(QString id)
{
    QPointer<OnboardingFlow> self(this);
    // The preset is normalised for the current mode, so a chip id not allowed in this mode is
    // replaced before it is stored.
    const QString safe = Onboarding::safeThemePresetForMode(id, m_state.isDarkMode);
    try {
        co_await AppThemeController::setThemePreset(safe);
        if (!shown(self)) co_return;
        m_state.themePreset = safe;
    } catch (...) {
        AppLog::debug(QStringLiteral("Theme preset not stored: ") + AppLog::errorText(std::current_exception()));
    }
    if (shown(self)) renderStyle();
}

QCoro::Task<> OnboardingFlow::setSpaceNebulaEnabled(bool enabled)
{
    QPointer<OnboardingFlow> self(this);
    try {
        co_await AppThemeController::setSpaceNebulaEnabled(enabled);
        if (!shown(self)) co_return;
        m_state.spaceNebulaEnabled = enabled;
    } catch (...) {
        AppLog::debug(QStringLiteral("Nebula layer not stored: ") + AppLog::errorText(std::current_exception()));
    }
    if (shown(self)) renderStyle();
}

// ---- Nudge profile

void OnboardingFlow::pickAgeBand(const QString& id)
{
    m_state.ageBand = id;
    renderNudgeProfile();
}

void OnboardingFlow::pickProfession(const QString& id)
{
    m_state.profession = id;
    renderNudgeProfile();
}

void OnboardingFlow::pickShift(const QString& id)
{
    m_state.shiftType = id;
    // Choosing a shift resets both hours to that shift's default window, overwriting any hours
    // picked before.
    const auto [start, end] = OstrelNotificationPersonalizationProfile::shiftDefaultWindow(id);
    m_state.workStartHour = start;
    m_state.workEndHour = end;
    renderNudgeProfile();
}

void OnboardingFlow::pickWorkStart(int hour)
{
    m_state.workStartHour = hour;
    renderNudgeProfile();
}

void OnboardingFlow::pickWorkEnd(int hour)
{
    m_state.workEndHour = hour;
    renderNudgeProfile();
}

// timezoneOffsetMinutes is not set here; saveNudgeProfileAndNext takes it from the result of
// Onboarding::normalizedNudgeProfile.
Onboarding::NudgeProfileAnswers OnboardingFlow::normalizedNudgeProfile() const
{
    Onboarding::NudgeProfileAnswers answers;
    answers.ageBand = m_state.ageBand;
    answers.profession = m_state.profession;
    answers.shiftType = m_state.shiftType;
    answers.workStartHour = m_state.workStartHour;
    answers.workEndHour = m_state.workEndHour;
    return Onboarding::normalizedNudgeProfile(answers);
}

QCoro::Task<> OnboardingFlow::saveNudgeProfileAndNext()
{
    const Onboarding::NudgeProfileAnswers answers = normalizedNudgeProfile();
    // The normalised answers are written back into m_state before next(), so the final page's
    // preparation sends these values.
    m_state.ageBand = answers.ageBand;
    m_state.profession = answers.profession;
    m_state.shiftType = answers.shiftType;
    m_state.workStartHour = answers.workStartHour;
    m_state.workEndHour = answers.workEndHour;
    m_state.timezoneOffsetMinutes = answers.timezoneOffsetMinutes;
    // The page advances before saving starts, so a slow or failing save never holds the user on
    // this page.
    next();
    try {
        co_await persistNudgeProfile(answers);
    } catch (...) {
        AppLog::debug(QStringLiteral("Nudge profile not sent: ") + AppLog::errorText(std::current_exception()));
    }
}

QCoro::Task<> OnboardingFlow::persistNudgeProfile(Onboarding::NudgeProfileAnswers answers)
{
    QPointer<OnboardingFlow> self(this);
    const OstrelApi api = m_api;
    // The onboarding keys are the ones restoreOnboardingProgress reads back; the
    // notificationProfile keys receive the same answers.
    co_await AppPreferences::set(Prefs::onboardingAgeBand, answers.ageBand);
    co_await AppPreferences::set(Prefs::onboardingProfession, answers.profession);
    co_await AppPreferences::set(Prefs::onboardingShiftType, answers.shiftType);
    co_await AppPreferences::set(Prefs::onboardingWorkStartHour, qint64(answers.workStartHour));
    co_await AppPreferences::set(Prefs::onboardingWorkEndHour, qint64(answers.workEndHour));
    co_await AppPreferences::set(Prefs::onboardingTimezoneOffsetMinutes, qint64(answers.timezoneOffsetMinutes));
    co_await AppPreferences::set(Prefs::notificationProfileAgeBand, answers.ageBand);
    co_await AppPreferences::set(Prefs::notificationProfileProfession, answers.profession);
    co_await AppPreferences::set(Prefs::notificationProfileShiftType, answers.shiftType);
    co_await AppPreferences::set(Prefs::notificationProfileWorkStartHour, qint64(answers.workStartHour));
    co_await AppPreferences::set(Prefs::notificationProfileWorkEndHour, qint64(answers.workEndHour));
    co_await AppPreferences::set(
        Prefs::notificationProfileTimezoneOffsetMinutes, qint64(answers.timezoneOffsetMinutes));
    // Emitted once the local writes are done, before the backend is contacted.
    if (shown(self)) emit nudgeProfileStored();
    // Marked before sending, as the profile's own save does: until the backend has taken these answers the
    // local copy is the newer one, and the next load sends it again instead of taking the backend's.
    co_await AppPreferences::set(Prefs::notificationProfileSyncPending, true);
    co_await api.updateNotificationPersonalizationProfile(Onboarding::profileBody(answers));
    // This is reached only if the update succeeded. If it throws, the pending flag stays true and
    // the exception goes to saveNudgeProfileAndNext, which logs it.
    co_await AppPreferences::set(Prefs::notificationProfileSyncPending, false);
}

// ---- Desktop set-up

QCoro::Task<> OnboardingFlow::showPermissionsInfo()
{
    // The body has no parent of its own; BottomSheet::show takes it as the sheet's content.
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("permissionsSheet"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(Space::xl, Space::xs, Space::xl, Space::xl);
    column->setSpacing(Space::md);
    column->addWidget(AppText::wrapped(t("permissions_needed_reason"), TextStyle::SheetHeading, body));
    column->addWidget(AppText::wrapped(t("permissions_data_note"), TextStyle::BodyMedium, body, 0.8));
    BottomSheetOptions options;
    options.topRadius = 16;
    co_await BottomSheet::show(this, body, options);
}

} // namespace ostrel
