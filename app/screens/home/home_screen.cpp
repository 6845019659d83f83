/*
 * Draws the home dashboard from HomeScreenState and carries out the view requests that the state
 * makes through HomeView. The constructor builds the top bar, with the status badge and the menu
 * button, and a scrolling dashboard holding a header, a focus card, four mini cards and a
 * top-applications card. Only then does it create the state and render. Every render reads the
 * state's figures and turns them into texts through HomeLogic. A theme change or a language change
 * redraws everything. Menus, pull-to-refresh and navigation run as detached coroutines, and each
 * one that awaits keeps a QPointer so it stops if the screen is deleted meanwhile.
 */
#include "screens/home/home_screen.h"

#include "theme/theme_application.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/haptics.h"
#include "l10n/app_i18n.h"
#include "l10n/duration_format.h"
#include "screens/home/home_logic.h"
#include "screens/home/home_widgets.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/kit_blocks.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"
#include "widgets/popup_menu.h"
#include "widgets/snack_host.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

namespace ostrel {

namespace {

constexpr int kTopBarHeight = 56;
constexpr int kMenuButton = 48;
// The badge accent while usage is on track. Otherwise the accent is the theme's error colour.
const QColor kOnTrackColor = QColor::fromRgba(0xFF16A34A);

// Every duration on the dashboard goes through this, so all of them share one format.
QString minutes(qint64 value)
{
    return DurationFormat::formatMinutes(value);
}

// A badge text, or its English form when the tables have none.
QString statusLabel(bool onTrack)
{
    const QString text = onTrack ? t("home_status_focused") : t("home_status_distracted");
    // A missing entry is recognised by its text still starting with the key prefix.
    if (text.startsWith(QLatin1String("home_status_")))
        return onTrack ? QStringLiteral("Focused") : QStringLiteral("Distracted");
    return text;
}

} // namespace

HomeScreen::HomeScreen(QWidget* parent) : QWidget(parent)
{
    // The callback is registered before m_state exists, and recolor dereferences it, so theme
    // changes do nothing until the state is made.
    ThemeApplication::onThemeChanged(this, [this]() {
        if (m_state) recolor();
    });
    setObjectName(QStringLiteral("homeScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildTopBar();
    column->addWidget(m_topBar);
    buildDashboard();
    // Stretch 1 gives the scroll area all the height below the fixed-height bar.
    column->addWidget(m_scroll, 1);

    // Created only after every widget exists, because renderDashboard reads the state and writes
    // to all the widgets.
    m_state = std::make_unique<HomeScreenState>(this);
    renderDashboard();
    AppI18n::languageCode().listen(this, [this]() { renderDashboard(); });
    // Runs last, once the view has been drawn with the state's starting values.
    m_state->initState();
}

HomeScreen::~HomeScreen()
{
    // The state goes first: whatever of it resumes later finds the screen gone.
    m_state.reset();
}

void HomeScreen::buildTopBar()
{
    m_topBar = new QWidget(this);
    m_topBar->setObjectName(QStringLiteral("homeTopBar"));
    m_topBar->setFixedHeight(kTopBarHeight);
    auto* bar = new QHBoxLayout(m_topBar);
    bar->setContentsMargins(0, 0, Space::sm, 0);
    bar->setSpacing(0);
    auto* leading = new QWidget(m_topBar);
    leading->setObjectName(QStringLiteral("homeLeading"));
    leading->setFixedWidth(kLeadingWidth);
    auto* leadingRow = new QHBoxLayout(leading);
    // The leading padding equals the dashboard's side padding, so the badge lines up with the
    // cards below it.
    leadingRow->setContentsMargins(kSidePadding, 0, 0, 0);
    m_badge = new Pill(QString(), {}, leading);
    m_badge->setObjectName(QStringLiteral("homeStatusBadge"));
    m_badge->setTextAccented(true);
    // This lets eventFilter see taps on the badge.
    m_badge->installEventFilter(this);
    leadingRow->addWidget(m_badge);
    leadingRow->addStretch(1);
    bar->addWidget(leading);
    // This stretch pushes the menu button to the trailing end.
    bar->addStretch(1);
    m_menuButton = new QToolButton(m_topBar);
    m_menuButton->setObjectName(QStringLiteral("homeMenuButton"));
    m_menuButton->setAutoRaise(true);
    m_menuButton->setFixedSize(kMenuButton, kMenuButton);
    m_menuButton->setIconSize({Space::xl, Space::xl});
    m_menuButton->setCursor(Qt::PointingHandCursor);
    connect(m_menuButton, &QToolButton::clicked, this, [this]() {
        Haptics::emitTapHaptic();
        // The click handler returns at once, and the menu coroutine carries on by itself.
        Async::runDetached(openMenu());
    });
    bar->addWidget(m_menuButton);
}

void HomeScreen::buildDashboard()
{
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("homeDashboard"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Space::md);

    auto* header = new QHBoxLayout();
    header->setSpacing(Space::md);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(Space::xs);
    m_title = AppText::label(QString(), TextStyle::HeadlineMedium, content, 1.0, QFont::Black);
    m_title->setObjectName(QStringLiteral("homeTitle"));
    titles->addWidget(m_title);
    m_date = AppText::label(QString(), TextStyle::BodySmall, content, 0.68);
    m_date->setObjectName(QStringLiteral("homeDateTime"));
    titles->addWidget(m_date);
    header->addLayout(titles, 1);
    m_loading = new HomeLoadingSlot(content);
    header->addWidget(m_loading, 0, Qt::AlignTop);
    column->addLayout(header);

    m_focus = new HomeFocusCard(content);
    column->addWidget(m_focus);

    m_grid = new HomeCardGrid(content);
    m_grid->setObjectName(QStringLiteral("homeCardGrid"));
    // The order here fixes the indexes used by renderDashboard: 0 is idle time, 1 is this week, 2
    // is app switches and 3 is the streak.
    for (const char* icon : {"desktop_windows", "timeline", "touch_app", "local_fire_department"}) {
        auto* card = new HomeMiniCard(QString::fromLatin1(icon));
        card->setObjectName(QStringLiteral("homeMiniCard_") + QString::fromLatin1(icon));
        m_grid->addCard(card);
        m_miniCards << card;
    }
    column->addWidget(m_grid);

    m_topApps = new HomeTopAppsCard(content);
    connect(m_topApps, &HomeTopAppsCard::excludedAppsRequested, this, [this]() {
        Haptics::emitTapHaptic();
        Async::runDetached(m_state->openExcludedTrackingAppsScreen());
    });
    connect(m_topApps, &HomeTopAppsCard::statsRequested, this, [this]() {
        Haptics::emitTapHaptic();
        Async::runDetached(m_state->pushStatsScreen());
    });
    // The index counts rows within the first three apps. openAppMenu checks it again against the
    // list as it stands when the menu opens.
    connect(m_topApps, &HomeTopAppsCard::appMenuRequested, this,
        [this](int index, QWidget* anchor) { Async::runDetached(openAppMenu(index, anchor)); });
    column->addWidget(m_topApps);
    column->addStretch(1);

    // The content gets kSidePadding on both sides, sm at the top and xl at the bottom.
    m_scroll = PageScaffold::scrollBody(content, QMargins(kSidePadding, Space::sm, kSidePadding, Space::xl));
    // Parenting the scroll area to the screen ties its lifetime to the screen.
    m_scroll->setParent(this);
    m_scroll->setObjectName(QStringLiteral("homeDashboardScroll"));
    m_pull = new HomePullToRefresh(m_scroll, m_scroll);
    // The pull widget passes in a done callback, and pullRefresh calls it when the refresh ends.
    m_pull->setRefresh([this](std::function<void()> done) { Async::runDetached(pullRefresh(std::move(done))); });
}

QCoro::Task<> HomeScreen::pullRefresh(std::function<void()> done)
{
    QPointer<HomeScreen> self(this);
    try {
        // A forced refresh, as opposed to a throttled one.
        co_await m_state->refreshHomeProgressBadgeWithForce(true);
    } catch (...) {
        // The indicator goes away; the dashboard keeps its figures.
    }
    // If the screen was deleted during the await, done is never called.
    if (self) done();
}

// ---- Drawing the state

void HomeScreen::rebuild()
{
    // There is no partial update: every state change redraws the whole dashboard.
    renderDashboard();
}

void HomeScreen::rebuildClock()
{
    // Updates only the date label, from the app clock's current time shown in local time and
    // formatted for the current language.
    m_date->setText(HomeLogic::formatDashboardDateTimeLabel(
        CalendarTime::localDateTime(Clock::instance().nowMs()), AppI18n::languageCode().value()));
}

void HomeScreen::renderBadge()
{
    const HomeScreenState& s = *m_state;
    // The on-track decision uses the unclamped used minutes. The tooltip below uses the clamped
    // value.
    const bool onTrack = HomeLogic::isOnTrack(s.todayUsedMinutes(), s.goalMinutes());
    m_badge->setAccent(onTrack ? kOnTrackColor : AppTheme::current().colorScheme.error);
    m_badge->setText(statusLabel(onTrack));
    // Clamped to 0..1440, so -5 shows as 0 and 2000 as 1440.
    const QString used = minutes(std::clamp(s.todayUsedMinutes(), 0, HomeLogic::kMaxDayMinutes));
    const QString goal = minutes(s.goalMinutes());
    const QString key = QStringLiteral("home_status_tooltip_today");
    QString tip = AppI18n::tf(key, {{QStringLiteral("used"), used}, {QStringLiteral("goal"), goal}});
    // A tooltip text equal to the key means there is no translation. The fallback then reads as
    // the "stats_today" text, then used, then " / ", then goal.
    if (tip == key) tip = t("stats_today") + QStringLiteral(": ") + used + QStringLiteral(" / ") + goal;
    m_badge->setToolTip(tip);
}

void HomeScreen::renderDashboard()
{
    const HomeScreenState& s = *m_state;
    renderBadge();
    m_menuButton->setToolTip(t("feature_tour_settings_title"));
    m_menuButton->setIcon(AppIcons::icon(QStringLiteral("more_vert"), ThemeInks::text()));

    m_title->setText(t("home_dashboard_title"));
    rebuildClock();
    m_loading->setLoading(s.progressLoading());

    // The focus card clamps used minutes the same way the tooltip does. idleMinutes gets the raw
    // value and does its own clamping.
    const int used = std::clamp(s.todayUsedMinutes(), 0, HomeLogic::kMaxDayMinutes);
    const int idle = HomeLogic::idleMinutes(s.todayUsedMinutes(), s.screenOnMinutes());
    // This is a strict comparison on the clamped value. With used 180 and goal 180 the focus card
    // reads Focused.
    const QString status = used > s.goalMinutes() ? statusLabel(false) : statusLabel(true);
    m_focus->setTexts(status, t("home_dashboard_focus_time"), minutes(used));

    m_miniCards[0]->setTexts(t("home_dashboard_idle_screen_time"), minutes(idle), t("stats_today"));
    m_miniCards[1]->setTexts(t("home_dashboard_this_week"), minutes(s.weekMinutes()),
        AppI18n::tf(QStringLiteral("home_dashboard_active_days"),
            {{QStringLiteral("days"), QString::number(std::clamp(s.weekActiveDays(), 0, 7))}}));
    // This card shows the session count as its value and the weekly average in minutes as its
    // caption.
    m_miniCards[2]->setTexts(t("home_dashboard_app_switches"), QString::number(s.sessionsToday()),
        AppI18n::tf(QStringLiteral("home_dashboard_avg_per_day"),
            {{QStringLiteral("value"), minutes(s.weekAverageMinutes())}}));
    m_miniCards[3]->setTexts(
        t("streak_label"), QString::number(s.streakDays()), HomeLogic::streakProgressHint(s.streakDays()));

    m_topApps->retranslate();
    // The set is copied into the predicate, so the predicate does not depend on the state staying
    // unchanged.
    const QSet<QString> excluded = s.excludedUsageAppIds();
    // mid(0, 3) on a shorter list returns the whole list, so there may be fewer than three rows.
    m_topApps->setApps(s.topAppsToday().mid(0, 3),
        [excluded](const QJsonObject& app) { return HomeLogic::isUsageExcluded(app, excluded); });
}

void HomeScreen::recolor()
{
    renderDashboard();
    // The render picks up new colours for the badge and icons. update repaints the background in
    // paintEvent.
    update();
}

void HomeScreen::paintEvent(QPaintEvent*)
{
    // The bar and the page behind the dashboard share one colour.
    const AppTheme& theme = AppTheme::current();
    QPainter p(this);
    // A light theme paints the surface colour. Any other brightness paints the page background.
    p.fillRect(rect(), theme.brightness == ThemeBrightness::Light ? theme.colorScheme.surface : theme.pageBackground);
}

bool HomeScreen::eventFilter(QObject* watched, QEvent* event)
{
    // The badge's tooltip also shows on a tap.
    if (watched == m_badge && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        QToolTip::showText(mouse->globalPosition().toPoint(), m_badge->toolTip(), m_badge);
        // Returning true consumes the release, so the badge does no further handling of it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Menus

QCoro::Task<> HomeScreen::openMenu()
{
    QPointer<HomeScreen> self(this);
    QList<PopupMenu::Entry> entries;
    entries.append({t("settings"), QStringLiteral("settings")});
    entries.append({t("why_ostrel"), QStringLiteral("story")});
    entries.append({t("rate_ostrel"), QStringLiteral("rate_ostrel")});
    const QVariant choice = co_await PopupMenu::show(m_menuButton, entries);
    // An invalid choice means the menu was dismissed. The self check covers a screen deleted while
    // the menu was open.
    if (!self || !choice.isValid()) co_return;
    Haptics::emitTapHaptic();
    const QString value = choice.toString();
    // Anything other than settings or story, which here can only be rate_ostrel, opens the store
    // rating.
    if (value == QLatin1String("settings"))
        co_await m_state->openSettings();
    else if (value == QLatin1String("story"))
        co_await m_state->openFounderStory();
    else
        co_await m_state->openPlayStoreRating();
}

QCoro::Task<> HomeScreen::openAppMenu(int index, QPointer<QWidget> anchor)
{
    QPointer<HomeScreen> self(this);
    const QList<QJsonObject> apps = m_state->topAppsToday().mid(0, 3);
    // Returns when the list has shrunk since the row was drawn, or when the row's anchor widget is
    // gone.
    if (index < 0 || index >= apps.size() || !anchor) co_return;
    // A copy, so the later call still has the app even if the state's list changes.
    const QJsonObject app = apps[index];
    const bool excluded = HomeLogic::isUsageExcluded(app, m_state->excludedUsageAppIds());
    QList<PopupMenu::Entry> entries;
    // Fixed English, as the rest of the exclusion texts.
    if (excluded)
        entries.append({QStringLiteral("Enable in totals"), QStringLiteral("include")});
    else
        entries.append({QStringLiteral("Exclude from totals"), QStringLiteral("exclude")});
    const QVariant choice = co_await PopupMenu::show(anchor, entries);
    if (!self || !choice.isValid()) co_return;
    Haptics::emitTapHaptic();
    // The exclude choice passes true and include passes false. It runs detached, so this coroutine
    // ends right away.
    Async::runDetached(m_state->setUsageExcludedForApp(app, choice.toString() == QLatin1String("exclude")));
}

// ---- Small services of the view

void HomeScreen::showSnack(const QString& message)
{
    showAppSnack(this, message);
}

void HomeScreen::dismissKeyboard()
{
    QWidget* focused = QApplication::focusWidget();
    // Acts only when some widget actually holds keyboard focus.
    if (!focused || !focused->hasFocus()) return;
    focused->clearFocus();
    QGuiApplication::inputMethod()->hide();
}

void HomeScreen::scheduleFrame()
{
    // Asks the top-level window to repaint, not just this screen.
    if (QWidget* top = window()) top->update();
}

QCoro::Task<> HomeScreen::openPage(HomeDestination destination)
{
    Navigator* navigator = Navigator::of(this);
    // Outside a navigator, nothing opens.
    if (!navigator) co_return;
    QWidget* page = HomeRoutes::buildPage(destination);
    // A null page, from an unknown destination or a test builder, opens nothing.
    if (!page) co_return;
    co_await navigator->push(page, HomeRoutes::transitionFor(destination));
}

void HomeScreen::popToHome()
{
    // Pops only when there is a page above the first one. Otherwise it does nothing.
    if (Navigator* navigator = Navigator::of(this); navigator && navigator->canPop()) navigator->popUntilFirst();
}

} // namespace ostrel
