/*
 * Builds the discover screen's totals card: one summary line of stars, points and badge count
 * beside a round info button that opens the badge sheet. The constructor lays out the card, shows
 * zeros and starts a load. The load awaits GameLevels::loadGlobalGameProgress and, if the card
 * still exists and no newer load has begun, hands the totals to show, which stores them and
 * refreshes the text, icon and tooltip. The info button passes the stored badge labels to
 * showBadgeSheet, which builds a sheet of medal tiles in a sideways-scrolling strip, or a single
 * "none" line when there are no labels.
 */
#include "screens/games/game_progress_card.h"

#include "core/app_log.h"
#include "core/async.h"
#include "core/haptics.h"
#include "l10n/app_i18n.h"
#include "screens/games/game_levels.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/kit_blocks.h"
#include "widgets/modal_sheet.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostrel {

namespace {

constexpr int kBadgeTileWidth = Space::steps(24);
constexpr int kMedalSize = Space::steps(10);

// One tile of the sheet's strip: a fixed-width subtle card with the medal icon centred above the
// word-wrapped label. The trailing stretch keeps icon and text at the top when the tile is taller
// than its content.
QWidget* badgeTile(const QString& label, QWidget* parent)
{
    auto* tile = new AppCard(parent, Space::md, Space::md);
    tile->useSubtleSurface();
    tile->setFixedWidth(kBadgeTileWidth);
    tile->column()->setSpacing(Space::xs);
    auto* medal = new IconView(QStringLiteral("military_tech"), kMedalSize, tile);
    medal->setColor(ThemeInks::primary());
    tile->column()->addWidget(medal, 0, Qt::AlignHCenter);
    auto* text = AppText::label(label, TextStyle::LabelMedium, tile);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    tile->column()->addWidget(text);
    tile->column()->addStretch(1);
    return tile;
}

} // namespace

GlobalGameProgressCard::GlobalGameProgressCard(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("globalGameProgressCard"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new AppCard(this, Space::lg, Space::lg);
    card->useSubtleSurface();
    auto* row = new QHBoxLayout();
    row->setSpacing(Space::md);
    m_summary = AppText::label(QString(), TextStyle::TitleSmall, card);
    m_summary->setWordWrap(true);
    row->addWidget(m_summary, 1);
    m_info = new QToolButton(card);
    m_info->setObjectName(QStringLiteral("gameRewardsInfo"));
    m_info->setAutoRaise(true);
    m_info->setFixedSize(Space::steps(10), Space::steps(10));
    m_info->setIconSize({Space::xl, Space::xl});
    m_info->setCursor(Qt::PointingHandCursor);
    m_info->setStyleSheet(QStringLiteral("QToolButton { border-radius: %1px; }").arg(Space::steps(5)));
    row->addWidget(m_info);
    card->column()->addLayout(row);
    outer->addWidget(card);
    // The lambda passes the badge list as the last finished load stored it. The guarded pointer
    // lets the sheet task return at once if the card is already gone.
    connect(m_info, &QToolButton::clicked, this, [this]() {
        Haptics::emitTapHaptic();
        Async::runDetached(showBadgeSheet(QPointer<QWidget>(this), m_badges));
    });
    show(0, 0, {});
    reload();
}

// The icon is built in the primary ink's colour at the moment of the call, so a palette change
// must rebuild it.
void GlobalGameProgressCard::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        m_info->setIcon(AppIcons::icon(QStringLiteral("info"), ThemeInks::primary()));
    QWidget::changeEvent(event);
}

void GlobalGameProgressCard::reload()
{
    // Zeros and no badges until the totals are in.
    show(0, 0, {});
    // The guarded pointer lets the load end quietly if the card is deleted before the totals
    // arrive.
    Async::runDetached(load(QPointer<GlobalGameProgressCard>(this)));
}

QCoro::Task<> GlobalGameProgressCard::load(QPointer<GlobalGameProgressCard> card)
{
    if (!card) co_return;
    // Each load takes a new number. A load that finishes after a newer one began, for example when
    // reload runs twice, finds a different number below and drops its result, so an older answer
    // never overwrites a newer one.
    const quint64 load = ++card->m_load;
    QVariantMap totals;
    try {
        totals = co_await GameLevels::loadGlobalGameProgress();
    } catch (...) {
        AppLog::debug(QStringLiteral("Game totals not loaded: ") + AppLog::errorText(std::current_exception()));
        co_return;
    }
    if (!card || card->m_load != load) co_return;
    // A missing key converts to 0 or to an empty list.
    card->show(totals.value(QStringLiteral("total_stars")).toLongLong(),
        totals.value(QStringLiteral("total_points")).toLongLong(),
        totals.value(QStringLiteral("badges")).toStringList());
    emit card->loaded();
}

// Stores the values that the summary and the sheet use, then refreshes the text. The icon and
// tooltip are set here as well, so the constructor's first call already gives the button its icon.
void GlobalGameProgressCard::show(qint64 stars, qint64 points, const QStringList& badges)
{
    m_stars = stars;
    m_points = points;
    m_badges = badges;
    m_summary->setText(summaryText());
    m_info->setIcon(AppIcons::icon(QStringLiteral("info"), ThemeInks::primary()));
    m_info->setToolTip(AppI18n::t(QStringLiteral("game_badges")));
}

QString GlobalGameProgressCard::summaryText() const
{
    // With 12 stars, 340 points and 3 badge labels, the placeholders read "12", "340" and "3". The
    // badge count is the number of labels held.
    return AppI18n::tf(QStringLiteral("game_rewards_summary"),
        {{QStringLiteral("stars"), QString::number(m_stars)}, {QStringLiteral("points"), QString::number(m_points)},
            {QStringLiteral("badges"), QString::number(m_badges.size())}});
}

// The labels are taken by value so the list lives across the await. The body is created without a
// parent and handed to BottomSheet::show; nothing is built when the context widget is gone.
QCoro::Task<> GlobalGameProgressCard::showBadgeSheet(QPointer<QWidget> context, QStringList labels)
{
    if (!context) co_return;
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("gameBadgeSheet"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(Space::xl, Space::xs, Space::xl, Space::xl);
    column->setSpacing(Space::md);
    column->addWidget(AppText::label(AppI18n::t(QStringLiteral("game_badges")), TextStyle::SheetHeading, body));
    if (labels.isEmpty()) {
        auto* none = AppText::label(AppI18n::t(QStringLiteral("game_badges_none")), TextStyle::BodyMedium, body, 0.72);
        none->setWordWrap(true);
        column->addWidget(none);
    } else {
        // The tiles sit in one row that scrolls sideways when it is wider than the sheet; vertical
        // scrolling is off because the height is fixed to the strip.
        auto* scroll = new QScrollArea(body);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Not resizable, so the strip keeps its own size and the fixed-width tiles overflow into
        // scrolling rather than being squeezed.
        scroll->setWidgetResizable(false);
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setStyleSheet(
            QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        auto* strip = new QWidget();
        auto* row = new QHBoxLayout(strip);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(Space::sm);
        for (const QString& label : labels) row->addWidget(badgeTile(label, strip));
        // The strip is sized before it is placed, so its size hint is final when the scroll area's
        // height is set to that hint plus Space::md.
        strip->adjustSize();
        scroll->setWidget(strip);
        scroll->setFixedHeight(strip->sizeHint().height() + Space::md);
        column->addWidget(scroll);
    }
    BottomSheet::Options options;
    options.scrollControlled = true;
    // Polished first: the sheet sizes itself to the content's styled buttons.
    body->ensurePolished();
    co_await BottomSheet::show(context, body, options);
}

} // namespace ostrel
