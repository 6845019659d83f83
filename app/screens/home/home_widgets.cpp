/*
 * Builds the home dashboard's widgets: a grid that places its cards by hand, the small and focus
 * cards, the top-apps card with its reusable rows, a fading loading ring, and a pull-to-refresh
 * helper for the scroll area. Colours come from the current theme each time they are applied, so
 * the theme hooks and the setters recolor by re-reading it. The grid answers height-for-width
 * queries from the same measuring pass it uses to place cards, so the reported height and the
 * placement always agree. Pull-to-refresh watches the viewport's wheel and mouse events and hands
 * a done-callback to the caller's refresh; the indicator stays up until that callback runs.
 */
#include "screens/home/home_widgets.h"

#include "theme/theme_application.h"
#include "l10n/app_i18n.h"
#include "l10n/duration_format.h"
#include "screens/home/home_logic.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/circular_progress.h"
#include "widgets/elided_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <algorithm>

namespace ostrel {

namespace {

// The header buttons are square at this size; the menu button in each app row is the smaller one
// below.
constexpr int kIconButton = 40;
constexpr int kRowMenuButton = 32;
constexpr int kCardPadding = Space::lg;

// Read on every call rather than cached, so a recolor after a theme change picks up the new
// primary colour.
QColor primary()
{
    return AppTheme::current().colorScheme.primary;
}

// A flat, square tool button of the given side with a fixed icon size; callers set its icon
// separately so it can be redone on a direction change.
QToolButton* iconButton(const QString& objectName, int size, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setFixedSize(size, size);
    button->setIconSize({Space::steps(5), Space::steps(5)});
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// `rtl` comes from the widget that saw the direction change: its children may not have theirs yet.
void setIcon(QToolButton* button, const QString& name, bool rtl)
{
    button->setIcon(AppIcons::icon(name, ThemeInks::text(), rtl));
}

// Only the WindowText role of the label's own palette copy is replaced; its other roles stay as
// they were.
void paintText(QWidget* label, const QColor& color)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

// A one-line label in a style, cut with an ellipsis at its width.
ElidedLabel* lineLabel(TextStyle style, QWidget* parent, qreal opacity = 1.0, std::optional<int> weight = std::nullopt)
{
    auto* label = new ElidedLabel(QString(), parent);
    AppText::apply(label, style, weight);
    label->setOpacity(opacity);
    return label;
}

} // namespace

// ---- Card grid

HomeCardGrid::HomeCardGrid(QWidget* parent) : QWidget(parent)
{
    // Height-for-width makes the parent layout ask heightForWidth, whose answer depends on how
    // many cards fit on a row at that width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void HomeCardGrid::addCard(QWidget* card)
{
    // Cards are placed by arrange, not by a layout. A child added to a grid that is already shown
    // stays hidden unless shown, and updateGeometry makes the parent ask for the new height.
    card->setParent(this);
    m_cards << card;
    card->show();
    updateGeometry();
}

int HomeCardGrid::heightForWidth(int width) const
{
    // Measures only: with apply false, arrange moves no card.
    return arrange(width, false);
}

QSize HomeCardGrid::sizeHint() const
{
    // Uses the current width, raised to 1 so a grid that has not yet been sized still gets a
    // measured height.
    const int w = std::max(width(), 1);
    return {w, arrange(w, false)};
}

QSize HomeCardGrid::minimumSizeHint() const
{
    // Zero lets the grid be squeezed; its real height comes from heightForWidth.
    return {0, 0};
}

void HomeCardGrid::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    arrange(width(), true);
}

// The cards are placed by hand: a new direction (a language switch) mirrors their order, and a card whose
// texts changed (its height with them) moves the rows, though the grid's width stays.
bool HomeCardGrid::event(QEvent* event)
{
    // The base handler runs first. LayoutRequest arrives when a card's size hint changes, for
    // example when its texts change its height.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutDirectionChange) arrange(width(), true);
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        arrange(width(), true);
    }
    return handled;
}

// Returns the total height and, with apply set, places each card. Example with assumed numbers:
// width 700, card width 220 and gap 12 give perRow = 712 / 232 = 3. A row takes the tallest height
// and minimum height among its cards, and every card in it gets that height. The trailing gap is
// removed from the result, and an empty grid measures 0.
int HomeCardGrid::arrange(int width, bool apply) const
{
    if (m_cards.isEmpty()) return 0;
    const int cardWidth = std::max(1, HomeLogic::miniCardWidth(width));
    const int perRow = std::max(1, (width + kGap) / (cardWidth + kGap));
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    int y = 0;
    for (int first = 0; first < m_cards.size(); first += perRow) {
        const int last = std::min<int>(first + perRow, m_cards.size());
        int rowHeight = 0;
        for (int i = first; i < last; ++i) {
            QWidget* card = m_cards[i];
            const int h = card->hasHeightForWidth() ? card->heightForWidth(cardWidth) : card->sizeHint().height();
            rowHeight = std::max({rowHeight, h, card->minimumHeight()});
        }
        if (apply) {
            for (int i = first; i < last; ++i) {
                const int x = (i - first) * (cardWidth + kGap);
                // In right-to-left the offset is mirrored: with width 700 and card width 220, the
                // first card goes to x = 480 instead of 0, so a short last row starts from the
                // right.
                m_cards[i]->setGeometry(rtl ? width - x - cardWidth : x, y, cardWidth, rowHeight);
            }
        }
        y += rowHeight + kGap;
    }
    return y - kGap;
}

// ---- Small card

HomeMiniCard::HomeMiniCard(const QString& iconName, QWidget* parent) : AppCard(parent, kCardPadding, 16)
{
    // The stretch in the column pushes the value and caption to the bottom of a card that is
    // taller than its content.
    setMinimumHeight(kMinHeight);
    column()->setSpacing(Space::sm);
    auto* head = new QHBoxLayout();
    head->setSpacing(Space::sm);
    m_icon = new IconView(iconName, 20, this);
    m_icon->setColor(primary());
    head->addWidget(m_icon);
    m_title = lineLabel(TextStyle::TitleSmall, this);
    head->addWidget(m_title, 1);
    column()->addLayout(head);
    column()->addStretch(1);
    m_value = lineLabel(TextStyle::HeadlineSmall, this, 1.0, QFont::Bold);
    column()->addWidget(m_value);
    m_caption = lineLabel(TextStyle::BodySmall, this, 0.68);
    column()->addWidget(m_caption);
}

void HomeMiniCard::setTexts(const QString& title, const QString& value, const QString& caption)
{
    // This card has no theme hook; the icon takes the current primary colour whenever its texts
    // are set.
    m_icon->setColor(primary());
    m_title->setFullText(title);
    m_value->setFullText(value);
    m_caption->setFullText(caption);
}

// ---- Focus card

HomeFocusCard::HomeFocusCard(QWidget* parent) : AppCard(parent, Space::steps(5), 20)
{
    // The hook repaints the icon and status label on a theme change; the call to recolor at the
    // end of the constructor gives them their first colour.
    ThemeApplication::onThemeChanged(this, [this]() { recolor(); });
    setObjectName(QStringLiteral("homeFocusCard"));
    setMinimumHeight(kMinHeight);
    column()->setSpacing(Space::sm);
    auto* head = new QHBoxLayout();
    head->setSpacing(Space::sm);
    m_icon = new IconView(QStringLiteral("bolt"), 22, this);
    head->addWidget(m_icon);
    m_title = lineLabel(TextStyle::TitleMedium, this, 1.0, QFont::DemiBold);
    head->addWidget(m_title, 1);
    column()->addLayout(head);
    column()->addStretch(1);
    m_value = lineLabel(TextStyle::DisplayMedium, this, 1.0, QFont::Black);
    m_value->setObjectName(QStringLiteral("focusValue"));
    column()->addWidget(m_value);
    m_status = lineLabel(TextStyle::TitleSmall, this, 1.0, QFont::DemiBold);
    m_status->setObjectName(QStringLiteral("focusStatus"));
    column()->addWidget(m_status);
    recolor();
}

void HomeFocusCard::setTexts(const QString& status, const QString& title, const QString& value)
{
    m_status->setFullText(status);
    m_title->setFullText(title);
    m_value->setFullText(value);
}

void HomeFocusCard::recolor()
{
    m_icon->setColor(primary());
    // The status line is the only text drawn in the primary colour; the other labels keep their
    // styled palette.
    paintText(m_status, primary());
}

// ---- Top applications

HomeTopAppRow::HomeTopAppRow(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Space::steps(1.5));
    auto* line = new QHBoxLayout();
    line->setSpacing(Space::sm);
    m_name = lineLabel(TextStyle::BodyLarge, this, 1.0, QFont::Medium);
    m_name->setObjectName(QStringLiteral("topAppName"));
    line->addWidget(m_name, 1);
    m_minutes = AppText::label(QString(), TextStyle::LabelLarge, this, 0.8);
    m_minutes->setObjectName(QStringLiteral("topAppMinutes"));
    line->addWidget(m_minutes);
    m_menu = iconButton(QStringLiteral("topAppMenu"), kRowMenuButton, this);
    // The row's own direction is used here; setApp sets the icon again on each update, so a later
    // direction change shows up.
    setIcon(m_menu, QStringLiteral("more_horiz"), layoutDirection() == Qt::RightToLeft);
    connect(m_menu, &QToolButton::clicked, this, &HomeTopAppRow::menuRequested);
    line->addWidget(m_menu);
    column->addLayout(line);
    m_bar = new ThinProgressBar(this, 6);
    m_bar->setObjectName(QStringLiteral("topAppBar"));
    column->addWidget(m_bar);
}

void HomeTopAppRow::setApp(const QString& name, const QString& minutes, double fraction, bool excluded)
{
    m_name->setFullText(name);
    m_minutes->setText(minutes);
    m_bar->setValue(fraction);
    m_bar->setColor(primary());
    // Fixed English, as the rest of the exclusion texts.
    m_menu->setToolTip(excluded ? QStringLiteral("Enable app in totals") : QStringLiteral("Exclude app from totals"));
    setIcon(m_menu, QStringLiteral("more_horiz"), layoutDirection() == Qt::RightToLeft);
}

HomeTopAppsCard::HomeTopAppsCard(QWidget* parent) : AppCard(parent, kCardPadding, 16)
{
    ThemeApplication::onThemeChanged(this, [this]() { recolor(); });
    setObjectName(QStringLiteral("homeTopAppsCard"));
    setCursor(Qt::PointingHandCursor);
    column()->setSpacing(Space::md);
    auto* head = new QHBoxLayout();
    head->setSpacing(Space::sm);
    m_icon = new IconView(QStringLiteral("bar_chart"), 20, this);
    head->addWidget(m_icon);
    m_title = AppText::label(QString(), TextStyle::TitleMedium, this, 1.0, QFont::Bold);
    // An Ignored horizontal policy lets the title shrink below its text width, so the two buttons
    // beside it keep their room.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    head->addWidget(m_title, 1);
    m_excludedApps = iconButton(QStringLiteral("manageExcludedApps"), kIconButton, this);
    m_excludedApps->setToolTip(QStringLiteral("Manage excluded apps"));
    connect(m_excludedApps, &QToolButton::clicked, this, &HomeTopAppsCard::excludedAppsRequested);
    head->addWidget(m_excludedApps);
    m_stats = iconButton(QStringLiteral("openLifeVsDevice"), kIconButton, this);
    m_stats->setToolTip(QStringLiteral("Open Life vs Device"));
    connect(m_stats, &QToolButton::clicked, this, &HomeTopAppsCard::statsRequested);
    head->addWidget(m_stats);
    column()->addLayout(head);
    m_empty = AppText::label(QString(), TextStyle::BodyMedium, this, 0.72);
    m_empty->setObjectName(QStringLiteral("topAppsEmpty"));
    m_empty->setWordWrap(true);
    column()->addWidget(m_empty);
    m_rowsBox = new QWidget(this);
    auto* rows = new QVBoxLayout(m_rowsBox);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(Space::md);
    column()->addWidget(m_rowsBox);
    // Sets the texts and colours once at construction; later language or theme changes call these
    // two again.
    retranslate();
    recolor();
}

void HomeTopAppsCard::retranslate()
{
    m_title->setText(AppI18n::t(QStringLiteral("home_dashboard_top_apps_today")));
    m_empty->setText(AppI18n::t(QStringLiteral("stats_no_usage_yet")));
}

void HomeTopAppsCard::setApps(const QList<QJsonObject>& apps, const std::function<bool(const QJsonObject&)>& excluded)
{
    while (m_rows.size() > apps.size()) delete m_rows.takeLast();
    while (m_rows.size() < apps.size()) {
        auto* row = new HomeTopAppRow(m_rowsBox);
        const int index = static_cast<int>(m_rows.size());
        // The captured index stays correct because rows are only ever added or removed at the end
        // of the list.
        connect(row, &HomeTopAppRow::menuRequested, this,
            [this, index, row]() { emit appMenuRequested(index, row->menuButton()); });
        m_rowsBox->layout()->addWidget(row);
        m_rows << row;
    }
    // Each bar's fraction is taken against the largest minutes among the shown apps, through
    // HomeLogic::barFraction.
    const int largest = HomeLogic::largestMinutes(apps);
    for (int i = 0; i < apps.size(); ++i) {
        const int minutes = HomeLogic::appRowMinutes(apps[i]);
        m_rows[i]->setApp(HomeLogic::appRowName(apps[i]), DurationFormat::formatMinutes(minutes),
            HomeLogic::barFraction(minutes, largest), excluded(apps[i]));
    }
    // Exactly one of the empty text and the rows box is visible, depending on whether the list is
    // empty.
    m_empty->setVisible(apps.isEmpty());
    m_rowsBox->setVisible(!apps.isEmpty());
}

void HomeTopAppsCard::mouseReleaseEvent(QMouseEvent* event)
{
    AppCard::mouseReleaseEvent(event);
    // Only a left-button release inside the card opens the stats, so a press dragged off the card
    // does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit statsRequested();
}

void HomeTopAppsCard::changeEvent(QEvent* event)
{
    AppCard::changeEvent(event);
    // A direction change redraws the icons, which may be mirrored, for example the chevron.
    if (event->type() == QEvent::LayoutDirectionChange) recolor();
}

void HomeTopAppsCard::recolor()
{
    m_icon->setColor(primary());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    setIcon(m_excludedApps, QStringLiteral("visibility_off"), rtl);
    setIcon(m_stats, QStringLiteral("chevron_right"), rtl);
    // The existing rows' bars also take the new primary colour.
    for (HomeTopAppRow* row : m_rows) row->bar()->setColor(primary());
}

// ---- Loading slot

HomeLoadingSlot::HomeLoadingSlot(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("homeLoadingSlot"));
    // The fixed size keeps the slot's space in the layout whether the ring is shown or hidden.
    setFixedSize(kSize, kSize);
    m_ring = new CircularProgress(kSize, 2, this);
    m_ring->setGeometry(0, 0, kSize, kSize);
    m_ring->hide();
    m_fade = new QVariantAnimation(this);
    m_fade->setDuration(kFadeMs);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // Each animation step stores the opacity and applies it through the ring's colour alpha.
        m_opacity = value.toReal();
        applyOpacity();
    });
    connect(m_fade, &QVariantAnimation::finished, this, [this]() {
        // A hidden ring stops its own timer, so an idle dashboard paints nothing.
        if (!m_loading) m_ring->hide();
    });
}

void HomeLoadingSlot::setLoading(bool loading)
{
    // A repeated value is ignored, so calling again while loading does not restart the fade.
    if (loading == m_loading) return;
    m_loading = loading;
    // A new fade starts from the current m_opacity, so a reversal midway continues from where the
    // last fade stopped.
    m_fade->stop();
    // A ring that never became visible has nothing to fade: it goes at once, and an idle dashboard paints
    // nothing from the moment it reads as idle.
    if (!loading && m_opacity <= 0.0) {
        m_ring->hide();
        return;
    }
    m_fade->setStartValue(m_opacity);
    m_fade->setEndValue(loading ? 1.0 : 0.0);
    if (loading) {
        // The colour is applied before show, so the ring's first paint uses the current opacity
        // rather than full strength.
        applyOpacity();
        m_ring->show();
    }
    m_fade->start();
}

qreal HomeLoadingSlot::ringOpacity() const
{
    // A hidden ring reports 0 whatever opacity was last stored.
    return m_ring->isVisible() ? m_opacity : 0.0;
}

void HomeLoadingSlot::applyOpacity()
{
    // The ring fades through its colour's alpha.
    const QColor text = palette().color(QPalette::WindowText);
    // Example: fully opaque text at opacity 0.5 gives a ring colour with alpha 0.5.
    m_ring->setColor(AppTheme::withAlpha(text, text.alphaF() * m_opacity));
}

void HomeLoadingSlot::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new palette changes the text colour, so the ring's colour is derived again at the same
    // opacity.
    if (event->type() == QEvent::PaletteChange) applyOpacity();
}

// ---- Pull to refresh

HomePullToRefresh::HomePullToRefresh(QScrollArea* area, QWidget* indicatorHost)
    : QObject(area),
      m_viewport(area->viewport()),
      m_scrollBar(area->verticalScrollBar())
{
    // The indicator belongs to the host widget, not the viewport, so it does not scroll with the
    // content; it stays hidden until a trigger.
    m_indicator = new CircularProgress(28, 3, indicatorHost);
    m_indicator->setObjectName(QStringLiteral("pullRefreshIndicator"));
    m_indicator->hide();
    // Wheel and mouse gestures are read through this filter on the viewport.
    m_viewport->installEventFilter(this);
}

void HomePullToRefresh::setRefresh(std::function<void(std::function<void()> done)> start)
{
    m_start = std::move(start);
}

bool HomePullToRefresh::atTop() const
{
    // A missing scroll bar counts as being at the top.
    return !m_scrollBar || m_scrollBar->value() <= m_scrollBar->minimum();
}

void HomePullToRefresh::trigger()
{
    // A pull during a running refresh, or before setRefresh has provided a callback, does nothing.
    if (m_refreshing || !m_start) return;
    m_refreshing = true;
    QWidget* host = m_indicator->parentWidget();
    // Centred horizontally in the host, a small space below its top edge.
    m_indicator->move((host->width() - m_indicator->width()) / 2, Space::sm);
    m_indicator->show();
    m_indicator->raise();
    // Each start gets its own generation. A done-callback from an earlier start cannot end a later
    // refresh, and the QPointer makes a callback that arrives after this object is deleted do
    // nothing.
    const quint64 generation = ++m_generation;
    QPointer<HomePullToRefresh> self(this);
    m_start([self, generation]() {
        if (self && self->m_generation == generation) self->finish();
    });
}

void HomePullToRefresh::finish()
{
    m_refreshing = false;
    m_indicator->hide();
}

bool HomePullToRefresh::eventFilter(QObject* watched, QEvent* event)
{
    // Events of any other watched object go straight to the base filter.
    if (!m_viewport || watched != m_viewport.data()) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const int dy = wheel->angleDelta().y();
        // Upward wheel movement at the top accumulates and is consumed. At 120 units per notch,
        // two notches (240) trigger a refresh, and small touchpad deltas add up the same way.
        if (dy > 0 && atTop()) {
            m_wheelPull += dy;
            if (m_wheelPull >= 2 * QWheelEvent::DefaultDeltasPerStep) {
                m_wheelPull = 0;
                trigger();
            }
            return true;
        }
        // Any downward wheel movement, or a wheel event away from the top, starts the count again.
        m_wheelPull = 0;
        break;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A drag is tracked only if it starts at the top with the left button.
        if (mouse->button() == Qt::LeftButton && atTop()) m_pressY = mouse->position().toPoint().y();
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A downward drag of kTriggerDistance triggers once; clearing the press point stops the
        // same drag from triggering again.
        if (m_pressY && mouse->position().toPoint().y() - *m_pressY >= kTriggerDistance) {
            m_pressY.reset();
            trigger();
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        // Releasing the button ends the drag, even one that never reached the distance.
        m_pressY.reset();
        break;
    default:
        break;
    }
    // Mouse events are only observed, never consumed, so the viewport's content still receives
    // them.
    return QObject::eventFilter(watched, event);
}

} // namespace ostrel
