/*
 * Shows one child device's connected-access details: a status card and a searchable list of
 * per-app rule cards, with refresh, save and rename actions. The screen fetches the detail
 * asynchronously into m_state, and render() uses the loading, detail and error fields to choose
 * between the skeleton, failure and content pages. Each card edit becomes a Change, which
 * changeRules applies to a new rule list. updateDetail then redraws only the changed cards, or
 * rebuilds every card when the package list differs. ConnectedAccessRuleList lays the cards out by
 * hand and shows only those near the scroll viewport. save() sends the whole edited detail and
 * replaces it with the server's reply.
 */
#include "screens/connected_access/connected_access_child_detail_screen.h"

#include "core/async.h"
#include "core/haptics.h"
#include "l10n/app_i18n.h"
#include "screens/connected_access/backend_error_text.h"
#include "screens/connected_access/connected_access_screen.h"
#include "screens/connected_access/connected_access_sections.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/flow_layout.h"
#include "widgets/kit_controls.h"
#include "widgets/list_row.h"
#include "widgets/modal_sheet.h"
#include "widgets/page_scaffold.h"
#include "widgets/snack_host.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace ostrel {

namespace {

// Mode strings compared against rule.timerMode and rule.extensionMode, and emitted by the mode
// chips.
const QString kBypass = QStringLiteral("bypass");
const QString kRequired = QStringLiteral("required");
const QString kNone = QStringLiteral("none");
const QString kLimited = QStringLiteral("limited");
const QString kUnlimited = QStringLiteral("unlimited");
// Per-day extension count that is displayed, and used as the starting value, when a rule has no
// maxExtensionsPerDay.
constexpr qint64 kShownExtensionsWhenNone = 3;
const QMargins kPagePadding{Space::lg, Space::lg, Space::lg, Space::xl};

// Returns a bare container whose FlowLayout is handed back through the out-parameter, so the
// caller can add children to it. The caller still has to add the returned row to its own layout.
QWidget* flowRow(QWidget* parent, FlowLayout** layout)
{
    auto* row = new QWidget(parent);
    *layout = new FlowLayout(row, Space::sm, Space::sm);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    return row;
}

// Flat, icon-only button used for the minus and plus steps of the extension stepper.
QToolButton* stepButton(const QString& icon, const QString& name, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setIcon(AppIcons::icon(icon, ThemeInks::text()));
    return b;
}

} // namespace

// --- compact switch

ConnectedAccessCompactSwitch::ConnectedAccessCompactSwitch(const QString& label, bool value, QWidget* parent)
    : AppCard(parent, Space::sm, 12)
{
    useSubtleSurface();
    column()->setContentsMargins(Space::md, Space::xs, Space::sm, Space::xs);
    auto* row = new QHBoxLayout();
    row->setSpacing(Space::sm);
    row->addWidget(AppText::label(label, TextStyle::LabelLarge, this, 1.0, QFont::Bold));
    m_switch = new AppSwitch(this);
    m_switch->setCheckable(true);
    m_switch->setChecked(value);
    // The switch's toggled signal is forwarded unchanged as changed, which is the only signal the
    // rule card listens to.
    connect(m_switch, &AppSwitch::toggled, this, &ConnectedAccessCompactSwitch::changed);
    row->addWidget(m_switch);
    column()->addLayout(row);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

// The blocker keeps programmatic updates from setRule from emitting changed. Otherwise they would
// loop back into updateRule as if the user had toggled the switch.
void ConnectedAccessCompactSwitch::setValue(bool value)
{
    const QSignalBlocker block(m_switch);
    m_switch->setChecked(value);
}

bool ConnectedAccessCompactSwitch::value() const
{
    return m_switch->isChecked();
}

// --- rule card

QString ConnectedAccessAppRuleCard::defaultTimerLabel(const ConnectedAccessAppRule& rule)
{
    // With no default timer, a fixed text is shown. Otherwise the minutes fill the template, e.g.
    // 15 gives the minutes text with "15" substituted.
    if (!rule.defaultTimerMinutes) return t("connected_access_no_default");
    return tf("connected_access_default_timer_minutes",
        {{QStringLiteral("minutes"), QString::number(*rule.defaultTimerMinutes)}});
}

// For example, a rule with no limit shows 3, and a rule with a limit of 7 shows 7.
qint64 ConnectedAccessAppRuleCard::shownExtensionsPerDay(const ConnectedAccessAppRule& rule)
{
    return rule.maxExtensionsPerDay.value_or(kShownExtensionsWhenNone);
}

// The card never edits its own rule. Chips, switches and stepper buttons only emit signals, the
// screen computes the new rule, and it pushes that rule back through setRule. The constructor ends
// with setRule so the initial selection states come from the same code path as later updates.
ConnectedAccessAppRuleCard::ConnectedAccessAppRuleCard(const ConnectedAccessAppRule& rule, QWidget* parent)
    : AppCard(parent, Space::md, 14),
      m_rule(rule)
{
    useSubtleSurface();
    QVBoxLayout* column = this->column();
    column->setSpacing(Space::sm);
    m_name = AppText::wrapped(rule.displayName, TextStyle::TitleSmall, this, 1.0, QFont::Bold);
    column->addWidget(m_name);
    m_package = AppText::wrapped(rule.packageName, TextStyle::BodySmall, this, 0.65);
    column->addWidget(m_package);

    FlowLayout* switches = nullptr;
    column->addWidget(flowRow(this, &switches));
    m_visible
        = new ConnectedAccessCompactSwitch(t("connected_access_visible_in_all_apps"), rule.visibleInAllApps, this);
    m_visible->setObjectName(QStringLiteral("visible"));
    connect(m_visible, &ConnectedAccessCompactSwitch::changed, this, &ConnectedAccessAppRuleCard::visibleChanged);
    switches->addWidget(m_visible);
    m_blocked = new ConnectedAccessCompactSwitch(t("connected_access_blocked"), rule.blocked, this);
    m_blocked->setObjectName(QStringLiteral("blocked"));
    connect(m_blocked, &ConnectedAccessCompactSwitch::changed, this, &ConnectedAccessAppRuleCard::blockedChanged);
    switches->addWidget(m_blocked);

    column->addWidget(AppText::wrapped(t("connected_access_timer_mode"), TextStyle::LabelLarge, this, 0.8));
    FlowLayout* timer = nullptr;
    column->addWidget(flowRow(this, &timer));
    // Creates a named choice chip parented to the card; selection state is set only in setRule.
    const auto chip = [this](const QString& label, const QString& name) {
        auto* c = new ChoiceChip(label, ChoiceChip::Kind::Choice, this);
        c->setObjectName(name);
        return c;
    };
    m_required = chip(t("required"), QStringLiteral("timerRequired"));
    m_bypass = chip(t("bypass"), QStringLiteral("timerBypass"));
    connect(m_required, &ChoiceChip::clicked, this, [this]() { emit timerModeChosen(kRequired); });
    connect(m_bypass, &ChoiceChip::clicked, this, [this]() { emit timerModeChosen(kBypass); });
    timer->addWidget(m_required);
    timer->addWidget(m_bypass);
    m_timer = new QPushButton(this);
    m_timer->setObjectName(QStringLiteral("defaultTimer"));
    m_timer->setProperty("outlined", true);
    m_timer->setCursor(Qt::PointingHandCursor);
    AppText::apply(m_timer, TextStyle::LabelLarge);
    m_timer->setIcon(AppIcons::icon(QStringLiteral("timer"), ThemeInks::primary()));
    connect(m_timer, &QPushButton::clicked, this, &ConnectedAccessAppRuleCard::pickDefaultTimer);
    timer->addWidget(m_timer);

    column->addWidget(AppText::wrapped(t("connected_access_extensions"), TextStyle::LabelLarge, this, 0.8));
    FlowLayout* extensions = nullptr;
    column->addWidget(flowRow(this, &extensions));
    m_none = chip(t("none"), QStringLiteral("extensionsNone"));
    m_limited = chip(t("limited"), QStringLiteral("extensionsLimited"));
    m_unlimited = chip(t("unlimited"), QStringLiteral("extensionsUnlimited"));
    connect(m_none, &ChoiceChip::clicked, this, [this]() { emit extensionModeChosen(kNone); });
    connect(m_limited, &ChoiceChip::clicked, this, [this]() { emit extensionModeChosen(kLimited); });
    connect(m_unlimited, &ChoiceChip::clicked, this, [this]() { emit extensionModeChosen(kUnlimited); });
    extensions->addWidget(m_none);
    extensions->addWidget(m_limited);
    extensions->addWidget(m_unlimited);
    // Stepper card holding the minus and plus buttons and the per-day label. setRule shows it only
    // in limited mode.
    auto* stepper = new AppCard(this, 0, 16);
    stepper->useSubtleSurface();
    stepper->column()->setContentsMargins(Space::xs, 0, Space::xs, 0);
    auto* stepRow = new QHBoxLayout();
    stepRow->setSpacing(Space::xs);
    auto* minus = stepButton(QStringLiteral("remove"), QStringLiteral("minus"), stepper);
    auto* plus = stepButton(QStringLiteral("add"), QStringLiteral("plus"), stepper);
    m_perDay = AppText::label(QString(), TextStyle::LabelLarge, stepper, 1.0, QFont::Bold);
    m_perDay->setObjectName(QStringLiteral("perDay"));
    // Steps are emitted as -1 or +1. The screen clamps the result through extensionStepChange.
    connect(minus, &QToolButton::clicked, this, [this]() { emit extensionStep(-1); });
    connect(plus, &QToolButton::clicked, this, [this]() { emit extensionStep(1); });
    stepRow->addWidget(minus);
    stepRow->addWidget(m_perDay);
    stepRow->addWidget(plus);
    stepper->column()->addLayout(stepRow);
    stepper->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_stepper = stepper;
    extensions->addWidget(stepper);
    setRule(rule);
}

// Refreshes every widget from the rule. It is called on construction and again whenever the screen
// finds this card's rule changed.
void ConnectedAccessAppRuleCard::setRule(const ConnectedAccessAppRule& rule)
{
    m_rule = rule;
    m_name->setText(rule.displayName);
    m_package->setText(rule.packageName);
    m_visible->setValue(rule.visibleInAllApps);
    m_blocked->setValue(rule.blocked);
    // Any mode but "bypass" is treated as required.
    m_required->setSelected(rule.timerMode != kBypass);
    m_bypass->setSelected(rule.timerMode == kBypass);
    m_timer->setText(defaultTimerLabel(rule));
    // An extension mode other than the three known strings leaves all three chips unselected.
    m_none->setSelected(rule.extensionMode == kNone);
    m_limited->setSelected(rule.extensionMode == kLimited);
    m_unlimited->setSelected(rule.extensionMode == kUnlimited);
    // The count label is set even while hidden, so it is already correct when the mode switches to
    // limited.
    m_stepper->setVisible(rule.extensionMode == kLimited);
    m_perDay->setText(tf(
        "connected_access_limit_per_day", {{QStringLiteral("count"), QString::number(shownExtensionsPerDay(rule))}}));
}

// --- rule list

ConnectedAccessRuleList::ConnectedAccessRuleList(QWidget* parent) : QWidget(parent)
{
    // Fixed vertical policy: the list's height comes from heightForWidth over the matching cards,
    // not from a layout.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Takes ownership of the cards and deletes the previous ones. All filter matches reset to true,
// and each height cache entry resets to width -1, which means not yet measured. Cards start
// hidden, and place() shows only those within reach of the viewport.
void ConnectedAccessRuleList::setCards(const QList<ConnectedAccessAppRuleCard*>& cards)
{
    qDeleteAll(m_cards);
    m_cards = cards;
    m_matches = QList<bool>(cards.size(), true);
    m_heights = QList<QPair<int, int>>(cards.size(), {-1, 0});
    for (ConnectedAccessAppRuleCard* card : cards) {
        card->setParent(this);
        // Polished now, so that it is measured with the fonts it will be drawn in.
        card->ensurePolished();
        card->hide();
    }
    updateGeometry();
    place();
}

void ConnectedAccessRuleList::setMatches(const QList<bool>& matches)
{
    // Skipping an unchanged filter avoids a relayout on every keystroke that does not change the
    // result.
    if (matches == m_matches) return;
    m_matches = matches;
    updateGeometry();
    place();
}

// Called after a card's rule changed. The cached height is invalidated and remeasured, and the
// parent layout is asked to recompute only when the height differs, e.g. a card growing from 120
// to 140 pixels.
void ConnectedAccessRuleList::cardChanged(ConnectedAccessAppRuleCard* card)
{
    const qsizetype index = m_cards.indexOf(card);
    if (index < 0) return;
    const int before = m_heights[index].second;
    m_heights[index].first = -1;
    if (cardHeight(index, width()) != before) updateGeometry();
    place();
}

// The cache holds a pair (width measured at, height). The height is recomputed only when the
// requested width differs from the stored one, so repeated layout passes at one width measure each
// card once.
int ConnectedAccessRuleList::cardHeight(qsizetype index, int width) const
{
    QPair<int, int>& cached = m_heights[index];
    if (cached.first != width) {
        ConnectedAccessAppRuleCard* card = m_cards[index];
        cached = {width, card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height()};
    }
    return cached.second;
}

// Sums the heights of matching cards plus one Space::sm gap between each pair. For example, three
// matching cards of 100 give 300 + 2 * Space::sm. With no matches the result is 0.
int ConnectedAccessRuleList::heightForWidth(int width) const
{
    int height = 0;
    int count = 0;
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        if (!m_matches[i]) continue;
        height += cardHeight(i, width);
        ++count;
    }
    return count ? height + (count - 1) * Space::sm : 0;
}

QSize ConnectedAccessRuleList::sizeHint() const
{
    // Before the list has a width, a fallback width of Space::steps(100) is used to estimate the
    // height.
    const int w = width() > 0 ? width() : Space::steps(100);
    return {w, heightForWidth(w)};
}

QSize ConnectedAccessRuleList::minimumSizeHint() const
{
    // A zero minimum lets the enclosing layout shrink the list freely; its real height comes from
    // heightForWidth.
    return {0, 0};
}

void ConnectedAccessRuleList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

// On first show, the nearest enclosing scroll area is found and its vertical scrollbar is
// connected to place(), so scrolling re-decides which cards are shown. The m_scrollBar check makes
// that connection only once.
void ConnectedAccessRuleList::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_scrollBar) {
        for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
            if (auto* area = qobject_cast<QScrollArea*>(w)) {
                m_scrollBar = area->verticalScrollBar();
                connect(m_scrollBar, &QScrollBar::valueChanged, this, [this]() { place(); });
                break;
            }
        }
    }
    place();
}

bool ConnectedAccessRuleList::event(QEvent* event)
{
    // Moving inside the page (the cards above it grew) changes what part of it can be seen.
    if (event->type() == QEvent::Move) place();
    return QWidget::event(event);
}

// Returns the scroll viewport in this list's own coordinates. For example, when the list starts
// 300 pixels below the viewport's top, the rectangle's top is -300. Without a scroll area, the
// whole list counts as visible.
QRect ConnectedAccessRuleList::visibleArea() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(w)) {
            QWidget* viewport = area->viewport();
            return QRect(mapFrom(viewport, QPoint(0, 0)), viewport->size());
        }
    }
    return rect();
}

// Places only the cards that are near the viewport and hides the rest. For example, with a
// viewport from y 400 to 1199 (height 800), the margin is 200, so cards overlapping 200 to 1399
// are shown. Every matching card still advances y, so positions agree with heightForWidth whether
// or not the card is shown.
void ConnectedAccessRuleList::place()
{
    if (m_cards.isEmpty()) return;
    // A little beyond the visible part is laid out ahead, so a scroll step shows no gap.
    const QRect area = visibleArea();
    const int margin = area.height() / 4;
    const int top = area.top() - margin;
    const int bottom = area.bottom() + margin;
    const int w = width();
    int y = 0;
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        ConnectedAccessAppRuleCard* card = m_cards[i];
        // Cards filtered out take no space at all: y is not advanced for them.
        if (!m_matches[i]) {
            if (!card->isHidden()) card->hide();
            continue;
        }
        const int h = cardHeight(i, w);
        // While the list itself is hidden, no card counts as in reach, so every card is hidden.
        const bool inReach = isVisible() && y + h >= top && y <= bottom;
        if (inReach) {
            card->setGeometry(0, y, w, h);
            if (card->isHidden()) card->show();
        } else if (!card->isHidden()) {
            card->hide();
        }
        y += h + Space::sm;
    }
}

// --- rules

QList<ConnectedAccessAppRule> ConnectedAccessChildDetailScreen::filterRules(
    const QList<ConnectedAccessAppRule>& rules, const QString& query)
{
    // The query is trimmed and lower-cased once. An empty query returns the input list unchanged.
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return rules;
    QList<ConnectedAccessAppRule> out;
    for (const ConnectedAccessAppRule& rule : rules)
        if (ruleMatches(rule, q)) out.append(rule);
    return out;
}

// Expects an already trimmed, lower-cased query. It matches by case-insensitive substring on
// either the display name or the package name, and an empty query matches every rule.
bool ConnectedAccessChildDetailScreen::ruleMatches(const ConnectedAccessAppRule& rule, const QString& normalizedQuery)
{
    return normalizedQuery.isEmpty() || rule.displayName.toLower().contains(normalizedQuery)
        || rule.packageName.toLower().contains(normalizedQuery);
}

// Builds a new list in the same order, applying the change to every rule whose package name
// matches. Duplicated package names would all receive the change, and an unknown one changes
// nothing.
QList<ConnectedAccessAppRule> ConnectedAccessChildDetailScreen::changeRules(const QList<ConnectedAccessAppRule>& rules,
    const QString& packageName, const ConnectedAccessAppRule::Change& change)
{
    QList<ConnectedAccessAppRule> out;
    out.reserve(rules.size());
    for (const ConnectedAccessAppRule& rule : rules)
        out.append(rule.packageName == packageName ? rule.copyWith(change) : rule);
    return out;
}

ConnectedAccessAppRule::Change ConnectedAccessChildDetailScreen::extensionModeChange(
    const ConnectedAccessAppRule& rule, const QString& mode)
{
    // Limited keeps the existing count, or 3 if none is set. Every other mode stores 0.
    const qint64 count = mode == kLimited ? rule.maxExtensionsPerDay.value_or(kShownExtensionsWhenNone) : 0;
    return ConnectedAccessAppRule::Change().extensions(mode).extensionsPerDay(count);
}

ConnectedAccessAppRule::Change ConnectedAccessChildDetailScreen::extensionStepChange(
    const ConnectedAccessAppRule& rule, int step)
{
    // Steps from the shown count and never goes below 1. For example, no limit with -1 gives 3 - 1
    // = 2, and a limit of 1 with -1 gives 0, clamped to 1. There is no upper bound.
    const qint64 count = rule.maxExtensionsPerDay.value_or(kShownExtensionsWhenNone) + step;
    return ConnectedAccessAppRule::Change().extensionsPerDay(std::max<qint64>(1, count));
}

std::optional<ConnectedAccessAppRule::Change> ConnectedAccessChildDetailScreen::defaultTimerChange(
    std::optional<int> picked)
{
    // No pick means the sheet was dismissed and nothing changes. A negative pick is the remove
    // row's -1 and clears the timer.
    if (!picked) return std::nullopt;
    if (*picked < 0) return ConnectedAccessAppRule::Change().clearDefaultTimer();
    return ConnectedAccessAppRule::Change().defaultTimer(*picked);
}

const QList<int>& ConnectedAccessChildDetailScreen::defaultTimerChoices()
{
    // Minutes offered in the default-timer sheet, in display order.
    static const QList<int> choices{5, 10, 15, 20, 30, 45, 60};
    return choices;
}

// --- screen

ConnectedAccessChildDetailScreen::ConnectedAccessChildDetailScreen(
    OstrelApi api, ConnectedAccessChildSummary summary, QWidget* parent)
    : QWidget(parent),
      m_api(std::move(api)),
      m_summary(std::move(summary))
{
    setObjectName(QStringLiteral("connectedAccessChildDetail"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new PageScaffold(m_summary.childName, this);
    outer->addWidget(m_scaffold);
    m_refresh = new AppBarIconAction(QStringLiteral("refresh"), QString());
    m_refresh->setObjectName(QStringLiteral("refresh"));
    m_scaffold->addAction(m_refresh);
    // A press while a refresh is already running is ignored. Setting refreshing before render()
    // puts the busy state on the action.
    connect(m_refresh, &AppBarIconAction::clicked, this, [this]() {
        if (m_state.refreshing) return;
        m_state.refreshing = true;
        render();
        Async::runDetached(load());
    });
    m_save = new TextButton(t("save"));
    m_save->setObjectName(QStringLiteral("save"));
    m_scaffold->addAction(m_save);
    connect(m_save, &TextButton::clicked, this, [this]() { Async::runDetached(save()); });

    m_stack = new QStackedWidget();
    // Stack page order matters to render(): index 0 is this skeleton, 1 is the failure box, and 2
    // is the content page added by buildContent().
    m_stack->addWidget(PageScaffold::scrollBody(new ConnectedAccessChildDetailSkeleton(), kPagePadding, 760));
    auto* failureBox = new QWidget();
    auto* failureColumn = new QVBoxLayout(failureBox);
    failureColumn->setContentsMargins(kPagePadding);
    m_failure = AppText::wrapped(QString(), TextStyle::BodyLarge, failureBox);
    m_failure->setObjectName(QStringLiteral("loadError"));
    m_failure->setAlignment(Qt::AlignCenter);
    failureColumn->addWidget(m_failure, 0, Qt::AlignCenter);
    m_stack->addWidget(failureBox);
    buildContent();
    m_scaffold->setBody(m_stack);
    // An application-wide filter is used so presses on any widget inside the content can be seen.
    // The destructor removes it.
    qApp->installEventFilter(this);
    AppI18n::languageCode().listen(this, [this]() {
        // The cards carry translated texts.
        buildRuleCards();
        render();
    });

    render();
    // The coroutine receives a QPointer and checks it before entering load().
    QPointer<ConnectedAccessChildDetailScreen> self(this);
    const auto start = [](QPointer<ConnectedAccessChildDetailScreen> screen) -> QCoro::Task<> {
        if (screen) co_await screen->load();
    };
    Async::runDetached(start(self));
}

ConnectedAccessChildDetailScreen::~ConnectedAccessChildDetailScreen()
{
    qApp->removeEventFilter(this);
}

// Any mouse press landing inside the content suppresses tap haptics for kTapSilenceMs. The event
// is never consumed and continues to its target.
bool ConnectedAccessChildDetailScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && m_content
        && m_content->isAncestorOf(static_cast<QWidget*>(watched)))
        Haptics::suppressTapHapticsFor(kTapSilenceMs);
    return QWidget::eventFilter(watched, event);
}

// Must run after m_stack has its first two pages, because it appends the content as page index 2.
void ConnectedAccessChildDetailScreen::buildContent()
{
    m_content = new QWidget();
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Space::md);

    auto* status = new ConnectedAccessShellCard(m_content);
    status->setObjectName(QStringLiteral("statusCard"));
    auto* top = new QHBoxLayout();
    top->setSpacing(Space::md);
    m_name = AppText::wrapped(QString(), TextStyle::HeadlineSmall, status, 1.0, QFont::Bold);
    m_name->setObjectName(QStringLiteral("childName"));
    top->addWidget(m_name, 1);
    m_rename = new QPushButton(status);
    m_rename->setObjectName(QStringLiteral("rename"));
    m_rename->setProperty("outlined", true);
    m_rename->setCursor(Qt::PointingHandCursor);
    AppText::apply(m_rename, TextStyle::LabelLarge);
    connect(m_rename, &QPushButton::clicked, this, [this]() {
        Haptics::emitTapHaptic(true);
        Async::runDetached(renameChild());
    });
    top->addWidget(m_rename, 0, Qt::AlignVCenter);
    status->column()->addLayout(top);
    m_deviceId = AppText::wrapped(QString(), TextStyle::BodySmall, status, 0.65);
    status->column()->addWidget(m_deviceId);
    FlowLayout* chips = nullptr;
    status->column()->addWidget(flowRow(status, &chips));
    m_online = new ConnectedAccessReadinessChip(QString(), false, status);
    m_online->setObjectName(QStringLiteral("online"));
    chips->addWidget(m_online);
    m_ready = new ConnectedAccessReadinessChip(QString(), false, status);
    m_ready->setObjectName(QStringLiteral("ready"));
    chips->addWidget(m_ready);
    m_lastSeen = new ConnectedAccessMetricPill(QString(), QString(), status);
    m_lastSeen->setObjectName(QStringLiteral("lastSeen"));
    chips->addWidget(m_lastSeen);
    m_topHeading = AppText::wrapped(QString(), TextStyle::TitleSmall, status, 1.0, QFont::Bold);
    m_topHeading->setObjectName(QStringLiteral("topAppsHeading"));
    status->column()->addSpacing(Space::xs);
    status->column()->addWidget(m_topHeading);
    m_topApps = new QVBoxLayout();
    m_topApps->setSpacing(Space::xs);
    status->column()->addLayout(m_topApps);
    column->addWidget(status);

    auto* apps = new ConnectedAccessShellCard(m_content);
    apps->setObjectName(QStringLiteral("appsCard"));
    auto* heading = new QHBoxLayout();
    m_appsHeading = AppText::label(QString(), TextStyle::TitleMedium, apps, 1.0, QFont::Bold);
    heading->addWidget(m_appsHeading, 1);
    m_count = AppText::label(QString(), TextStyle::LabelLarge, apps, 0.72);
    m_count->setObjectName(QStringLiteral("ruleCount"));
    heading->addWidget(m_count);
    apps->column()->addLayout(heading);
    m_search = new TextField(apps);
    m_search->setObjectName(QStringLiteral("search"));
    AppText::apply(m_search, TextStyle::BodyLarge);
    m_search->addAction(AppIcons::icon(QStringLiteral("search"), ThemeInks::text()), QLineEdit::LeadingPosition);
    // Every text change in the search field goes through setQuery, which stores the query and
    // refilters.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) { setQuery(text); });
    apps->column()->addWidget(m_search);
    m_rules = new ConnectedAccessRuleList(apps);
    apps->column()->addWidget(m_rules);
    column->addWidget(apps);
    column->addStretch(1);
    m_stack->addWidget(PageScaffold::scrollBody(m_content, kPagePadding, 760));
}

QList<ConnectedAccessAppRuleCard*> ConnectedAccessChildDetailScreen::ruleCards() const
{
    return m_rules->cards();
}

// Creates one card per rule of the current detail, or clears the list when there is no detail.
// Each handler reads card->rule() when the signal fires, so it uses the rule most recently passed
// to setRule, not the one the card was built with.
void ConnectedAccessChildDetailScreen::buildRuleCards()
{
    QList<ConnectedAccessAppRuleCard*> cards;
    if (m_state.detail) {
        for (const ConnectedAccessAppRule& rule : std::as_const(m_state.detail->appRules)) {
            auto* card = new ConnectedAccessAppRuleCard(rule, m_rules);
            connect(card, &ConnectedAccessAppRuleCard::visibleChanged, this, [this, card](bool on) {
                updateRule(card->rule().packageName, ConnectedAccessAppRule::Change().visible(on));
            });
            connect(card, &ConnectedAccessAppRuleCard::blockedChanged, this, [this, card](bool on) {
                updateRule(card->rule().packageName, ConnectedAccessAppRule::Change().block(on));
            });
            connect(card, &ConnectedAccessAppRuleCard::timerModeChosen, this, [this, card](const QString& mode) {
                updateRule(card->rule().packageName, ConnectedAccessAppRule::Change().timer(mode));
            });
            connect(card, &ConnectedAccessAppRuleCard::extensionModeChosen, this, [this, card](const QString& mode) {
                updateRule(card->rule().packageName, extensionModeChange(card->rule(), mode));
            });
            connect(card, &ConnectedAccessAppRuleCard::extensionStep, this, [this, card](int step) {
                updateRule(card->rule().packageName, extensionStepChange(card->rule(), step));
            });
            // The default-timer sheet is opened with the card's current minutes so that choice
            // appears checked.
            connect(card, &ConnectedAccessAppRuleCard::pickDefaultTimer, this, [this, card]() {
                Haptics::emitTapHaptic(true);
                Async::runDetached(pickDefaultTimer(card->rule().packageName, card->rule().defaultTimerMinutes));
            });
            cards.append(card);
        }
    }
    m_rules->setCards(cards);
}

// Compares the new rule list against the cards by package name and position. The comparison must
// finish before m_state.detail is overwritten, because before points into the old detail.
void ConnectedAccessChildDetailScreen::updateDetail(const ConnectedAccessChildDetail& detail)
{
    const QList<ConnectedAccessAppRule>* before = m_state.detail ? &m_state.detail->appRules : nullptr;
    const QList<ConnectedAccessAppRuleCard*> cards = m_rules->cards();
    bool samePackages = before && before->size() == detail.appRules.size() && cards.size() == detail.appRules.size();
    for (qsizetype i = 0; samePackages && i < detail.appRules.size(); ++i)
        samePackages = before->at(i).packageName == detail.appRules.at(i).packageName;
    m_state.detail = detail;
    if (samePackages) {
        // An edit or a reload of the same rules: only the cards whose rule changed are redrawn.
        for (qsizetype i = 0; i < detail.appRules.size(); ++i) {
            // Cards whose rule is equal to the new one are left untouched, so an edit redraws only
            // one card.
            if (cards[i]->rule() == detail.appRules.at(i)) continue;
            cards[i]->setRule(detail.appRules.at(i));
            m_rules->cardChanged(cards[i]);
        }
    } else {
        // A different set or order of packages means card positions no longer line up, so every
        // card is rebuilt.
        buildRuleCards();
    }
    render();
}

void ConnectedAccessChildDetailScreen::updateRule(
    const QString& packageName, const ConnectedAccessAppRule::Change& change)
{
    // Edits arriving before any detail has loaded are dropped.
    if (!m_state.detail) return;
    updateDetail(m_state.detail->copyWith(changeRules(m_state.detail->appRules, packageName, change)));
}

QList<ConnectedAccessAppRule> ConnectedAccessChildDetailScreen::filteredRules() const
{
    if (!m_state.detail) return {};
    return filterRules(m_state.detail->appRules, m_state.query);
}

// The field is updated with signals blocked only when its text differs. This keeps setText from
// re-entering setQuery through textChanged.
void ConnectedAccessChildDetailScreen::setQuery(const QString& query)
{
    m_state.query = query;
    if (m_search->text() != query) {
        const QSignalBlocker block(m_search);
        m_search->setText(query);
    }
    applyFilter();
}

// Matching is done on the cards' own rules in card order, so the flags line up with the list's
// cards. The counter shows matches over total, e.g. "2/5".
void ConnectedAccessChildDetailScreen::applyFilter()
{
    if (!m_state.detail) return;
    const QString q = m_state.query.trimmed().toLower();
    const QList<ConnectedAccessAppRuleCard*> cards = m_rules->cards();
    QList<bool> matches;
    matches.reserve(cards.size());
    int shown = 0;
    for (ConnectedAccessAppRuleCard* card : cards) {
        const bool match = ruleMatches(card->rule(), q);
        matches.append(match);
        shown += match;
    }
    m_rules->setMatches(matches);
    m_count->setText(QStringLiteral("%1/%2").arg(shown).arg(cards.size()));
}

// Header actions are refreshed on every call. After that, loading takes precedence and shows the
// skeleton, no detail shows the failure page, and otherwise the content page is shown.
void ConnectedAccessChildDetailScreen::render()
{
    const ConnectedAccessChildDetailState& s = m_state;
    m_scaffold->setTitle(s.detail ? s.detail->childName : m_summary.childName);
    m_refresh->setBusy(s.refreshing);
    m_save->setText(s.saving ? t("saving") : t("save"));
    m_save->setEnabled(!s.saving);
    if (s.loading) {
        m_stack->setCurrentIndex(0);
        return;
    }
    if (!s.detail) {
        // Without a stored error message, a generic load-failure text is shown.
        m_failure->setText(s.error.value_or(t("connected_access_child_details_load_failed")));
        useErrorColor(m_failure);
        m_stack->setCurrentIndex(1);
        return;
    }
    m_stack->setCurrentIndex(2);
    renderStatus();
    m_appsHeading->setText(t("apps"));
    m_search->setPlaceholderText(t("connected_access_search_apps"));
    applyFilter();
}

// Requires m_state.detail to be set; render() calls it only after checking that.
void ConnectedAccessChildDetailScreen::renderStatus()
{
    const ConnectedAccessChildDetail& d = *m_state.detail;
    m_name->setText(d.childName);
    m_rename->setText(t("connected_access_rename"));
    m_rename->setIcon(AppIcons::icon(QStringLiteral("edit"), ThemeInks::primary()));
    m_deviceId->setText(d.childDeviceId);
    m_online->setState(d.online ? t("online") : t("offline"), d.online);
    const bool ready = d.readiness.fullyEnforceable;
    m_ready->setState(ready ? t("connected_access_fully_enforceable") : t("connected_access_needs_setup"), ready);
    m_lastSeen->setText(t("connected_access_last_seen"));
    m_lastSeen->setValue(formatConnectedAccessDate(d.lastSeenAtMs));

    // Clears the previous top-app rows. Each row is a nested layout, so its label widgets are
    // deleted before the row item itself.
    while (QLayoutItem* item = m_topApps->takeAt(0)) {
        if (QLayout* row = item->layout()) {
            while (QLayoutItem* inner = row->takeAt(0)) {
                delete inner->widget();
                delete inner;
            }
        }
        delete item->widget();
        delete item;
    }
    const bool hasTop = !d.stats.topApps.isEmpty();
    m_topHeading->setVisible(hasTop);
    m_topHeading->setText(t("connected_access_top_apps_week"));
    for (const ConnectedAccessTopApp& app : d.stats.topApps) {
        auto* row = new QHBoxLayout();
        auto* name = AppText::label(app.name, TextStyle::BodyMedium, m_content, 1.0, QFont::Bold);
        name->setObjectName(QStringLiteral("topAppName"));
        row->addWidget(name, 1);
        auto* minutes = AppText::label(
            QString::number(app.minutes) + t("duration_min_short"), TextStyle::BodyMedium, m_content, 0.8);
        minutes->setObjectName(QStringLiteral("topAppMinutes"));
        row->addWidget(minutes);
        m_topApps->addLayout(row);
    }
}

// Copies the api handle and child id before the await, because the screen may be destroyed while
// waiting. The QPointer is checked before any member is touched afterwards.
QCoro::Task<> ConnectedAccessChildDetailScreen::load()
{
    QPointer<ConnectedAccessChildDetailScreen> self(this);
    const ConnectedAccessActions actions = ConnectedAccessActions::current();
    const OstrelApi api = m_api;
    const QString childId = m_summary.childId;
    std::optional<ConnectedAccessChildDetail> detail;
    std::optional<QString> error;
    try {
        const QJsonObject reply = co_await actions.childDetail(api, childId);
        detail = ConnectedAccessChildDetail::fromMap(reply);
    } catch (...) {
        // Any failure, of any exception type, is turned into a user-facing message.
        error = friendlyConnectedAccessError(std::current_exception());
    }
    if (!self) co_return;
    // Both flags clear on success and on failure, so the skeleton and the busy refresh icon always
    // end.
    m_state.loading = false;
    m_state.refreshing = false;
    if (detail) {
        m_state.error.reset();
        updateDetail(*detail);
    } else {
        // A detail loaded earlier stays, with its edits.
        m_state.error = error;
        render();
    }
    // Emitted after every completed load, successful or not, as long as the screen still exists.
    emit loaded();
}

// Returns at once when there is nothing to save or a save is running. The payload is taken from
// the detail as it stands when the save starts.
QCoro::Task<> ConnectedAccessChildDetailScreen::save()
{
    if (!m_state.detail || m_state.saving) co_return;
    QPointer<ConnectedAccessChildDetailScreen> self(this);
    m_state.saving = true;
    render();
    const ConnectedAccessActions actions = ConnectedAccessActions::current();
    const OstrelApi api = m_api;
    const QString childId = m_state.detail->childId;
    const QJsonObject payload = m_state.detail->toPolicyPayload();
    std::optional<ConnectedAccessChildDetail> saved;
    try {
        const QJsonObject reply = co_await actions.updateChildPolicy(api, childId, payload);
        saved = ConnectedAccessChildDetail::fromMap(reply);
    } catch (...) {
        // A failed save is only logged. m_state.error is left as it was, and the user sees a snack
        // message instead.
        AppLog::debug(QStringLiteral("Child policy not saved: ") + BackendErrorText::of(std::current_exception()));
    }
    if (!self) co_return;
    m_state.saving = false;
    if (saved) {
        m_state.error.reset();
        // The server's reply replaces the whole detail, so the cards show what was actually
        // stored.
        updateDetail(*saved);
        showAppSnack(this, t("connected_access_child_policy_saved"));
    } else {
        render();
        showAppSnack(this, t("connected_access_child_policy_save_failed"));
    }
}

// Builds a bottom sheet with a name field. Both the use button and Return close it with the
// trimmed text, while cancel closes it without a value.
QCoro::Task<> ConnectedAccessChildDetailScreen::renameChild()
{
    if (!m_state.detail) co_return;
    QPointer<ConnectedAccessChildDetailScreen> self(this);
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("renameSheet"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(Space::xl, Space::xs, Space::xl, Space::xl);
    column->setSpacing(Space::md);
    column->addWidget(AppText::wrapped(t("connected_access_rename_child_device"), TextStyle::SheetHeading, body));
    auto* label = AppText::wrapped(t("connected_access_child_name"), TextStyle::LabelLarge, body, 0.8);
    auto* field = new TextField(m_state.detail->childName, body);
    field->setObjectName(QStringLiteral("nameField"));
    AppText::apply(field, TextStyle::BodyLarge);
    label->setBuddy(field);
    column->addWidget(label);
    column->addWidget(field);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(Space::sm);
    auto* use = new FilledButton(t("connected_access_use_name"), QString(), body);
    use->setObjectName(QStringLiteral("useName"));
    auto* cancel = new QPushButton(t("cancel"), body);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setProperty("outlined", true);
    cancel->setMinimumHeight(Space::steps(12));
    cancel->setCursor(Qt::PointingHandCursor);
    AppText::apply(cancel, TextStyle::LabelLarge);
    connect(
        use, &QPushButton::clicked, body, [body, field]() { ModalOverlay::closeFrom(body, field->text().trimmed()); });
    connect(field, &QLineEdit::returnPressed, body,
        [body, field]() { ModalOverlay::closeFrom(body, field->text().trimmed()); });
    connect(cancel, &QPushButton::clicked, body, [body]() { ModalOverlay::closeFrom(body); });
    buttons->addWidget(use, 1);
    buttons->addWidget(cancel, 1);
    column->addLayout(buttons);

    BottomSheet::Options options;
    options.scrollControlled = true;
    BottomSheet* sheet = BottomSheet::open(this, body, options);
    // Focus and select-all let the user type a new name straight away.
    field->setFocus();
    field->selectAll();
    const QVariant result = co_await sheet->result();
    // The code treats an invalid result as a cancel. The detail is checked again because it may
    // have changed while the sheet was open.
    if (!self || !m_state.detail || !result.isValid()) co_return;
    const QString name = result.toString().trimmed();
    // Blank names are ignored. The rename stays local until the policy is saved.
    if (name.isEmpty()) co_return;
    updateDetail(m_state.detail->copyWith(std::nullopt, name));
}

// Each row closes the sheet with its minutes, or -1 for the remove row. The row whose minutes
// equal the current default gets a check mark.
QCoro::Task<> ConnectedAccessChildDetailScreen::pickDefaultTimer(QString packageName, std::optional<qint64> current)
{
    QPointer<ConnectedAccessChildDetailScreen> self(this);
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("defaultTimerSheet"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(Space::xl, Space::xs, Space::xl, Space::xl);
    column->setSpacing(Space::xs);
    column->addWidget(
        AppText::wrapped(t("connected_access_default_timer"), TextStyle::SheetHeading, body, 1.0, QFont::Bold));
    const auto row = [body, column](const QString& title, bool checked, int value, const QString& name) {
        auto* entry = new ListRow(title, QString(), checked ? ListRow::Trailing::Check : ListRow::Trailing::None, body);
        entry->setObjectName(name);
        connect(entry, &ListRow::clicked, entry, [entry, value]() { ModalOverlay::closeFrom(entry, value); });
        column->addWidget(entry);
    };
    for (int minutes : defaultTimerChoices())
        row(tf("connected_access_default_timer_minutes", {{QStringLiteral("minutes"), QString::number(minutes)}}),
            current == minutes, minutes, QStringLiteral("minutes_%1").arg(minutes));
    row(t("connected_access_remove_default_timer"), false, -1, QStringLiteral("removeDefault"));
    const QVariant result = co_await BottomSheet::show(this, body);
    if (!self) co_return;
    // A dismissed sheet yields no pick, which defaultTimerChange turns into no change.
    const std::optional<int> picked = result.isValid() ? std::optional<int>(result.toInt()) : std::nullopt;
    const std::optional<ConnectedAccessAppRule::Change> change = defaultTimerChange(picked);
    if (change) updateRule(packageName, *change);
}

} // namespace ostrel
