/*
 * Builds and drives the Discover page: an introduction, a game-progress totals card, a collapsible
 * list of game tiles, need chips over the curated picks, and a news list, all in one scroll body.
 * The page holds widgets only; DiscoverScreenState owns the data, the need filter and the
 * reactions, and each of its changed signals runs render, which rebuilds the pick and news cards
 * from scratch. Clicks start detached coroutines that check the page with QPointer and shown
 * before touching it. An application-wide event filter watches left-button drags on this page to
 * pop it by a sideways swipe, and each resume of the app schedules a silent refresh after the
 * first paint.
 */
#include "screens/discover/discover_screen.h"

#include "core/app_lifecycle.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/engine_binding.h"
#include "core/launcher_job_scheduler.h"
#include "core/perf_trace.h"
#include "l10n/app_i18n.h"
#include "screens/discover/discover_image_loader.h"
#include "screens/games/game_progress_card.h"
#include "services/system_controller.h"
#include "theme/app_palettes.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/circular_progress.h"
#include "widgets/inner_drags.h"
#include "widgets/kit_blocks.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"
#include "widgets/snack_host.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostrel {

namespace {

constexpr int kMaxContentWidth = 760;
constexpr int kPickImage = 56;
constexpr int kGameIcon = 44;
// Sent both as the tracked event's entry surface and to the game's page builder, so the two record
// the same origin.
const QString kEntrySurface = QStringLiteral("discover_tile");

// A label that shows at most a number of lines of its text, the last one cut with an ellipsis.
class ClampedLabel : public AppLabel {
public:
    // The text is set only after the full copy is stored; the Ignored horizontal policy lets the
    // layout choose the width instead of the text's length, which the clamping depends on.
    ClampedLabel(const QString& text, int lines, QWidget* parent)
        : AppLabel(QString(), parent),
          m_full(text),
          m_lines(lines)
    {
        setWordWrap(lines > 1);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(text);
    }
    const QString& fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        AppLabel::resizeEvent(event);
        // Always clamps from the full text, so growing the label brings hidden words back; the
        // comparison keeps an unchanged result from being set again.
        const QString shown = clamped(contentsRect().width());
        if (shown != text()) setText(shown);
    }

private:
    QString clamped(int width) const
    {
        // Before the first layout the width can be zero or less; the full text is shown until a
        // real width arrives.
        if (width <= 0) return m_full;
        const QFontMetrics fm = fontMetrics();
        if (m_lines <= 1) return fm.elidedText(m_full, Qt::ElideRight, width);
        // The full text is wrapped into lines of the given width; every line before the last is
        // copied as laid out, and the last line, when text remains past it, is replaced by the
        // rest of the text folded onto one elided line. Example: two allowed lines and a text that
        // needs three keep the first line and elide from the second line's start onward.
        QTextLayout layout(m_full, font());
        layout.setTextOption(QTextOption(Qt::AlignLeading));
        layout.beginLayout();
        QString out;
        for (int line = 0; line < m_lines; ++line) {
            QTextLine textLine = layout.createLine();
            if (!textLine.isValid()) break;
            textLine.setLineWidth(width);
            const QString part = m_full.mid(textLine.textStart(), textLine.textLength());
            // Applies only when the last allowed line does not reach the end of the text; a text
            // that fits is returned with no ellipsis.
            if (line == m_lines - 1 && textLine.textStart() + textLine.textLength() < m_full.size()) {
                out += fm.elidedText(m_full.mid(textLine.textStart()).simplified(), Qt::ElideRight, width);
                break;
            }
            out += part;
        }
        layout.endLayout();
        return out;
    }

    QString m_full;
    int m_lines;
};

// A card that acts on a click anywhere that no button inside takes.
class TappableCard : public AppCard {
public:
    TappableCard(std::function<void()> onTap, QWidget* parent, int padding = Space::lg, qreal radius = 16)
        : AppCard(parent, padding, radius),
          m_onTap(std::move(onTap))
    {
        // Without a callback the card keeps the default cursor and a click does nothing.
        if (m_onTap) setCursor(Qt::PointingHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // Only a left press arms the tap; other buttons clear it.
        m_pressed = event->button() == Qt::LeftButton;
        AppCard::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A tap needs the press and the release both on the card; a release after dragging off it
        // does nothing.
        const bool tap = m_pressed && rect().contains(event->position().toPoint());
        m_pressed = false;
        AppCard::mouseReleaseEvent(event);
        if (tap && m_onTap) {
            // A copy is called so the callable stays alive for its whole run, even if the card is
            // torn down during it.
            const auto onTap = m_onTap;
            onTap();
        }
    }

private:
    std::function<void()> m_onTap;
    bool m_pressed = false;
};

// The square picture of a pick: the loaded picture, else the title's initial on a tint.
class PickImage : public QWidget {
public:
    PickImage(const QString& initial, const QString& address, QWidget* parent) : QWidget(parent), m_initial(initial)
    {
        setObjectName(QStringLiteral("pickImage"));
        setProperty("initial", initial);
        setFixedSize(kPickImage, kPickImage);
        // An address that cannot be loaded starts no fetch, and the initial stays.
        if (DiscoverImages::isLoadableAddress(address))
            Async::runDetached(load(QPointer<PickImage>(this), address.trimmed()));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), Space::md, Space::md);
        // The picture is stretched to the square under a rounded clip; its aspect ratio is not
        // kept.
        if (!m_image.isNull()) {
            p.setClipPath(path);
            p.drawImage(QRectF(rect()), m_image);
            return;
        }
        const QColor primary = palette().color(QPalette::Highlight);
        p.fillPath(path, AppTheme::withAlpha(primary, 0.16));
        p.setPen(primary);
        p.setFont(AppText::font(TextStyle::TitleLarge, QFont::Bold));
        p.drawText(rect(), Qt::AlignCenter, m_initial);
    }

private:
    static QCoro::Task<> load(QPointer<PickImage> self, QString address)
    {
        const std::optional<QImage> image = co_await DiscoverImages::load(address);
        // A failed fetch, or a widget deleted while it ran, leaves the initial in place.
        if (!self || !image) co_return;
        self->m_image = *image;
        self->setProperty("hasPicture", true);
        self->update();
    }

    QString m_initial;
    QImage m_image;
};

// A need chip: an icon and the need's title; the chosen one in the primary colour.
class NeedChip : public QAbstractButton {
public:
    NeedChip(const QString& icon, const QString& label, QWidget* parent) : QAbstractButton(parent), m_icon(icon)
    {
        setText(label);
        // Checkable only to carry the selected look; nextCheckState does nothing, so a click never
        // flips it, and renderNeeds alone sets the state.
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        AppText::apply(this, TextStyle::LabelLarge);
    }
    QSize sizeHint() const override
    {
        // Width is the text, a medium gap on each side, the 18-pixel icon and a small gap before
        // the text; the height is nine spacing steps.
        return {fontMetrics().horizontalAdvance(text()) + 2 * Space::md + 18 + Space::sm, Space::steps(9)};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void nextCheckState() override {}
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor primary = palette().color(QPalette::Highlight);
        const QColor ink
            = isChecked() ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::WindowText);
        // Inset by half a pixel so the one-pixel border falls on whole pixels.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(r, r.height() / 2, r.height() / 2);
        if (isChecked()) {
            p.fillPath(path, primary);
        } else {
            p.fillPath(path, AppSurfacePalette::subtleFill(AppTheme::current()));
            p.setPen(QPen(AppSurfacePalette::subtleBorder(AppTheme::current()), 1));
            p.drawPath(path);
        }
        if (focusVisible(this)) {
            p.setPen(QPen(AppTheme::withAlpha(isChecked() ? ink : primary, 0.8), 2));
            p.drawPath(path);
        }
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // In right-to-left layouts the icon moves to the right edge and the text rectangle starts
        // at the left.
        const int iconX = rtl ? width() - Space::md - 18 : Space::md;
        p.drawPixmap(iconX, (height() - 18) / 2, AppIcons::pixmap(m_icon, 18, ink, false, devicePixelRatioF()));
        const QRect label = rtl
            ? QRect(Space::md, 0, width() - 2 * Space::md - 18 - Space::sm, height())
            : QRect(Space::md + 18 + Space::sm, 0, width() - 2 * Space::md - 18 - Space::sm, height());
        p.setPen(ink);
        p.drawText(label, Qt::AlignVCenter | Qt::AlignLeading, text());
    }

private:
    QString m_icon;
};

// An icon on a tinted rounded square.
class TintedIcon : public QWidget {
public:
    TintedIcon(const QString& icon, int side, QWidget* parent) : QWidget(parent), m_icon(icon), m_side(side)
    {
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor primary = palette().color(QPalette::Highlight);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), Space::md, Space::md);
        p.fillPath(path, AppTheme::withAlpha(primary, 0.14));
        // The icon fills six elevenths of the side, centred. Example: a 44-pixel square gives a
        // 24-pixel icon at offset 10.
        const int icon = m_side * 6 / 11;
        p.drawPixmap((m_side - icon) / 2, (m_side - icon) / 2,
            AppIcons::pixmap(m_icon, icon, primary, false, devicePixelRatioF()));
    }

private:
    QString m_icon;
    int m_side;
};

QToolButton* reactionButton(const QString& objectName, const QString& tooltip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize({20, 20});
    button->setFixedSize(Space::steps(9), Space::steps(9));
    return button;
}

void clear(QVBoxLayout* layout, QList<QWidget*>& widgets)
{
    // Each widget leaves the layout at once, so new cards can be added straight away.
    for (QWidget* w : widgets) {
        layout->removeWidget(w);
        // Later: the click that led here may still be running inside one of them.
        w->hide();
        w->deleteLater();
    }
    widgets.clear();
}

QCoro::Task<> refreshFromJob(QPointer<DiscoverScreenState> state)
{
    // A job that fires after the state object has been deleted does nothing.
    if (state) co_await state->refreshDiscoverSilently();
}

} // namespace

// ---- Swipe back

void SwipeBackTracker::start()
{
    // Clears the travelled distance and re-arms the trigger for a new drag.
    m_distance = 0;
    m_triggered = false;
}

bool SwipeBackTracker::update(qreal dx)
{
    if (m_triggered) return false;
    m_distance += dx;
    // Distance is signed, so movement back and forth cancels out; either direction past the
    // threshold fires once per drag, and later calls return false until start is called again.
    if (std::abs(m_distance) <= kDistance) return false;
    m_triggered = true;
    return true;
}

bool SwipeBackTracker::end(qreal velocity)
{
    // A fling counts only when the drag has not already fired, so one gesture never pops twice;
    // the tracker is reset either way.
    const bool trigger = !m_triggered && std::abs(velocity) > kVelocity;
    start();
    return trigger;
}

// ---- Screen

bool DiscoverScreen::shown(const QPointer<DiscoverScreen>& screen)
{
    // False once the page has been destroyed or has started disposing, so a coroutine resuming
    // late leaves it alone.
    return screen && !screen->m_disposed;
}

DiscoverScreen::DiscoverScreen(QWidget* parent) : QWidget(parent), m_state(new DiscoverScreenState(this))
{
    setObjectName(QStringLiteral("discoverScreen"));
    // The catalog is read before build, which makes one card per entry.
    m_catalog = DiscoverGames::activeGameCatalog();
    build();
    // The connections are made before open, so any change it signals reaches render.
    connect(m_state, &DiscoverScreenState::changed, this, [this]() { render(); });
    connect(m_state, &DiscoverScreenState::snack, this,
        [this](const QString& message, const QString& key) { showAppSnack(this, message, key); });
    AppLifecycle::state().listen(this, [this]() { onLifecycleChanged(); });
    // Installed on the application so presses on child controls are seen too; the destructor
    // removes it.
    qApp->installEventFilter(this);
    Async::runDetached(m_state->api().trackProductEvent(QStringLiteral("discover_opened"), QStringLiteral("discover")));
    m_state->open();
    render();
}

DiscoverScreen::~DiscoverScreen()
{
    // Marked disposed first, so render and any coroutine checking shown stop before the state is
    // torn down.
    m_disposed = true;
    m_state->dispose();
    qApp->removeEventFilter(this);
}

void DiscoverScreen::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new PageScaffold(t("discover"), this);
    column->addWidget(m_scaffold);

    auto* content = new QWidget();
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(Space::lg);

    // Introduction.
    auto* hero = new AppCard(content, Space::lg, 18);
    hero->setObjectName(QStringLiteral("discoverHero"));
    hero->useSubtleSurface();
    hero->column()->setSpacing(Space::sm);
    auto* badge = new Pill(t("discover_help_badge"), QStringLiteral("auto_awesome"), hero);
    hero->column()->addWidget(badge, 0, Qt::AlignLeading);
    hero->column()->addWidget(
        AppText::wrapped(t("discover_help_title"), TextStyle::TitleLarge, hero, 1.0, QFont::Bold));
    hero->column()->addWidget(AppText::wrapped(t("discover_help_body"), TextStyle::BodyMedium, hero, 0.78));
    list->addWidget(hero);

    m_totals = new GlobalGameProgressCard(content);
    list->addWidget(m_totals);

    // Games.
    m_games = new QWidget(content);
    auto* games = new QVBoxLayout(m_games);
    games->setContentsMargins(0, 0, 0, 0);
    games->setSpacing(Space::sm);
    games->addWidget(sectionHeader(t("discover_section_games"), t("discover_section_games_body"), m_games));
    m_gameList = new QVBoxLayout();
    m_gameList->setSpacing(Space::sm);
    games->addLayout(m_gameList);
    // Cards stay in catalog order, which renderGames uses to hide every card past kCollapsedGames.
    for (const DiscoverGameCatalogEntry& entry : m_catalog) {
        QWidget* card = gameCard(entry, m_games);
        m_gameCards.append({entry.gameId, card});
        m_gameList->addWidget(card);
    }
    m_gamesToggle = new QToolButton(m_games);
    m_gamesToggle->setObjectName(QStringLiteral("gamesToggle"));
    m_gamesToggle->setAutoRaise(true);
    m_gamesToggle->setCursor(Qt::PointingHandCursor);
    m_gamesToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_gamesToggle->setIconSize({18, 18});
    AppText::apply(m_gamesToggle, TextStyle::LabelLarge);
    connect(m_gamesToggle, &QToolButton::clicked, this, [this]() { setGamesExpanded(!m_gamesExpanded); });
    games->addWidget(m_gamesToggle, 0, Qt::AlignTrailing);
    // With an empty catalog the whole games section is hidden.
    m_games->setVisible(!m_catalog.isEmpty());
    list->addWidget(m_games);

    // Curated picks.
    auto* curated = new QWidget(content);
    auto* picks = new QVBoxLayout(curated);
    picks->setContentsMargins(0, 0, 0, 0);
    picks->setSpacing(Space::sm);
    picks->addWidget(sectionHeader(t("discover_section_curated"), t("discover_section_curated_body"), curated));
    auto* chipRow = new QWidget();
    auto* chips = new QHBoxLayout(chipRow);
    chips->setContentsMargins(0, Space::xs, 0, Space::xs);
    chips->setSpacing(Space::sm);
    // The leading entry has an empty id, the same as a cleared need filter, so renderNeeds checks
    // "All" exactly when no need is chosen.
    QList<QPair<QString, QPair<QString, QString>>> needs{
        {QString(), {QStringLiteral("apps"), t("discover_filter_all")}}};
    for (const DiscoverNeed& need : Discover::needs()) needs.append({need.id, {need.icon, AppI18n::t(need.titleKey)}});
    for (const auto& [id, look] : needs) {
        auto* chip = new NeedChip(look.first, look.second, chipRow);
        chip->setObjectName(id.isEmpty() ? QStringLiteral("need_all") : QStringLiteral("need_") + id);
        const QString need = id;
        connect(chip, &NeedChip::clicked, this, [this, need]() {
            // "All" clears the choice; a need selects itself or, chosen again, clears it.
            if (need.isEmpty())
                m_state->selectNeed(m_state->needFilter());
            else
                m_state->selectNeed(need);
        });
        chips->addWidget(chip);
        m_needChips.append({id, chip});
    }
    chips->addStretch(1);
    auto* chipScroll = new QScrollArea(curated);
    chipScroll->setObjectName(QStringLiteral("needChips"));
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    chipScroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    chipScroll->setWidget(chipRow);
    // The height leaves room for the horizontal bar, so the bar appearing neither covers the chips
    // nor changes the row's height.
    chipScroll->setFixedHeight(chipRow->sizeHint().height() + chipScroll->horizontalScrollBar()->sizeHint().height());
    picks->addWidget(chipScroll);
    m_picks = new QVBoxLayout();
    m_picks->setSpacing(Space::md);
    picks->addLayout(m_picks);
    list->addWidget(curated);

    // News.
    m_newsSection = new QWidget(content);
    auto* news = new QVBoxLayout(m_newsSection);
    news->setContentsMargins(0, 0, 0, 0);
    news->setSpacing(Space::sm);
    news->addWidget(sectionHeader(t("discover_section_news"), t("discover_section_news_body_global"), m_newsSection));
    m_news = new QVBoxLayout();
    m_news->setSpacing(Space::md);
    news->addLayout(m_news);
    list->addWidget(m_newsSection);
    list->addStretch(1);

    m_scroll
        = PageScaffold::scrollBody(content, QMargins(Space::lg, Space::lg, Space::lg, Space::xl), kMaxContentWidth);
    m_scaffold->setBody(m_scroll);
}

QWidget* DiscoverScreen::sectionHeader(const QString& title, const QString& line, QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, Space::sm, 0, 0);
    column->setSpacing(Space::xs / 2);
    column->addWidget(AppText::wrapped(title, TextStyle::TitleMedium, header, 1.0, QFont::Bold));
    column->addWidget(AppText::wrapped(line, TextStyle::BodySmall, header, 0.68));
    return header;
}

QWidget* DiscoverScreen::gameCard(const DiscoverGameCatalogEntry& entry, QWidget* parent)
{
    // The entry is captured by value, so the tap does not depend on the catalog list afterwards.
    auto* card = new TappableCard([this, entry]() { Async::runDetached(openGameTile(entry)); }, parent, Space::md, 14);
    card->setObjectName(QStringLiteral("game_") + entry.gameId);
    card->useSubtleSurface();
    auto* row = new QHBoxLayout();
    row->setSpacing(Space::md);
    row->addWidget(new TintedIcon(entry.icon, kGameIcon, card), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(Space::xs / 2);
    texts->addWidget(AppText::wrapped(AppI18n::t(entry.titleKey), TextStyle::TitleSmall, card, 1.0, QFont::Bold));
    texts->addWidget(AppText::wrapped(AppI18n::t(entry.subtitleKey), TextStyle::BodySmall, card, 0.72));
    row->addLayout(texts, 1);
    row->addWidget(new IconView(QStringLiteral("chevron_right"), 22, card), 0, Qt::AlignVCenter);
    card->column()->addLayout(row);
    return card;
}

QWidget* DiscoverScreen::reactionRow(const QJsonObject& item, const QString& section, QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("reactionRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(Space::xs);
    line->addWidget(AppText::label(t("discover_feedback_prompt"), TextStyle::LabelMedium, row, 0.7));
    // The marks are read once, when the row is made; a change of reaction shows because render
    // rebuilds the whole card.
    const std::optional<QString> reaction = Discover::reactionForItem(m_state->reactions(), section, item);
    const AppColorScheme& scheme = AppTheme::current().colorScheme;
    const QColor dim = AppTheme::withAlpha(palette().color(QPalette::WindowText), 0.55);
    auto* like = reactionButton(QStringLiteral("like"), t("discover_reaction_like"), row);
    const bool liked = reaction == Discover::kLike;
    const bool disliked = reaction == Discover::kDislike;
    // A set reaction shows the filled icon, like in the highlight colour and dislike in the error
    // colour; otherwise both are outlines in the text colour at 55 percent opacity.
    like->setIcon(AppIcons::icon(liked ? QStringLiteral("thumb_up") : QStringLiteral("thumb_up_outline"),
        liked ? palette().color(QPalette::Highlight) : dim));
    like->setProperty("active", liked);
    auto* dislike = reactionButton(QStringLiteral("dislike"), t("discover_reaction_dislike"), row);
    dislike->setIcon(AppIcons::icon(
        disliked ? QStringLiteral("thumb_down") : QStringLiteral("thumb_down_outline"), disliked ? scheme.error : dim));
    dislike->setProperty("active", disliked);
    line->addWidget(like);
    line->addWidget(dislike);
    connect(like, &QToolButton::clicked, this,
        [this, item, section]() { Async::runDetached(m_state->setDiscoverReaction(item, Discover::kLike, section)); });
    connect(dislike, &QToolButton::clicked, this, [this, item, section]() {
        Async::runDetached(m_state->setDiscoverReaction(item, Discover::kDislike, section));
    });
    line->addStretch(1);
    return row;
}

QWidget* DiscoverScreen::pickCard(const QJsonObject& item, QWidget* parent)
{
    // A tap on the card and the action button both open the tool; the reaction buttons take their
    // own clicks.
    auto* card = new TappableCard([this, item]() { Async::runDetached(openTool(item)); }, parent);
    card->setObjectName(QStringLiteral("pickCard"));
    card->useSubtleSurface();
    card->column()->setSpacing(Space::sm);
    const QString title = Discover::pickTitle(item);
    auto* top = new QHBoxLayout();
    top->setSpacing(Space::md);
    top->addWidget(
        new PickImage(Discover::pickInitial(title), Discover::itemText(item, QStringLiteral("icon_url")), card), 0,
        Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(Space::xs);
    auto* heading = new QHBoxLayout();
    heading->setSpacing(Space::sm);
    auto* titleLabel = new ClampedLabel(title, 1, card);
    titleLabel->setObjectName(QStringLiteral("pickTitle"));
    AppText::apply(titleLabel, TextStyle::TitleSmall, QFont::Bold);
    heading->addWidget(titleLabel, 1);
    // The badge shows only when the trimmed category is one of the six needs; other categories get
    // none.
    const QString need = Discover::needTitle(Discover::itemText(item, QStringLiteral("category")).trimmed());
    if (!need.isEmpty()) {
        auto* badge = new Pill(need, QString(), card);
        badge->setObjectName(QStringLiteral("needBadge"));
        heading->addWidget(badge);
    }
    texts->addLayout(heading);
    // The subtitle, then the reason, each up to two lines; the first letter of the key tells them
    // apart in style and opacity.
    for (const char* key : {"subtitle", "reason"}) {
        const QString text = Discover::itemText(item, QLatin1String(key)).trimmed();
        if (text.isEmpty()) continue;
        auto* label = new ClampedLabel(text, 2, card);
        label->setObjectName(QStringLiteral("pick_") + QLatin1String(key));
        AppText::apply(label, key[0] == 's' ? TextStyle::BodyMedium : TextStyle::BodySmall);
        label->setOpacity(key[0] == 's' ? 0.85 : 0.68);
        texts->addWidget(label);
    }
    top->addLayout(texts, 1);
    card->column()->addLayout(top);

    auto* actions = new QHBoxLayout();
    actions->setSpacing(Space::sm);
    actions->addWidget(reactionRow(item, Discover::kHelpful, card), 1);
    const QString cta = Discover::itemText(item, QStringLiteral("cta_label")).trimmed();
    // A blank label from the backend falls back to the translated default.
    auto* open = new TextButton(cta.isEmpty() ? t("discover_cta_try") : cta, card);
    open->setObjectName(QStringLiteral("pickAction"));
    connect(open, &TextButton::clicked, this, [this, item]() { Async::runDetached(openTool(item)); });
    actions->addWidget(open);
    card->column()->addLayout(actions);
    return card;
}

QWidget* DiscoverScreen::newsCard(const QJsonObject& item, QWidget* parent)
{
    const QString url = Discover::itemText(item, QStringLiteral("url")).trimmed();
    std::function<void()> onTap;
    // A news item with no address gets an empty callback, so its card is neither clickable nor
    // shown with a hand cursor.
    if (!url.isEmpty()) onTap = [this, url]() { Async::runDetached(openExternalUrl(url)); };
    auto* card = new TappableCard(onTap, parent);
    card->setObjectName(QStringLiteral("newsCard"));
    card->useSubtleSurface();
    auto* row = new QHBoxLayout();
    row->setSpacing(Space::md);
    row->addWidget(new TintedIcon(QStringLiteral("newspaper"), Space::steps(10), card), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(Space::xs);
    auto* headline = new ClampedLabel(Discover::itemText(item, QStringLiteral("headline")).trimmed(), 2, card);
    headline->setObjectName(QStringLiteral("newsHeadline"));
    AppText::apply(headline, TextStyle::TitleSmall, QFont::Bold);
    texts->addWidget(headline);
    const QString meta = Discover::newsMeta(item);
    if (!meta.isEmpty()) {
        auto* metaLabel = new ClampedLabel(meta, 1, card);
        metaLabel->setObjectName(QStringLiteral("newsMeta"));
        AppText::apply(metaLabel, TextStyle::BodySmall);
        metaLabel->setOpacity(0.68);
        texts->addWidget(metaLabel);
    }
    texts->addWidget(reactionRow(item, Discover::kNews, card));
    row->addLayout(texts, 1);
    // The country badge shows only for an item that names one.
    const QString country = Discover::itemText(item, QStringLiteral("country_code")).trimmed();
    if (!country.isEmpty()) {
        auto* badge = new Pill(country, QString(), card);
        badge->setObjectName(QStringLiteral("countryBadge"));
        row->addWidget(badge, 0, Qt::AlignTop);
    }
    card->column()->addLayout(row);
    return card;
}

// ---- Rendering

void DiscoverScreen::render()
{
    // A change that arrives during disposal builds nothing.
    if (m_disposed) return;
    renderGames();
    renderNeeds();
    renderPicks();
    renderNews();
}

void DiscoverScreen::renderGames()
{
    // Cards past kCollapsedGames are hidden unless expanded; the toggle is shown only when the
    // catalog has more than that.
    for (qsizetype i = 0; i < m_gameCards.size(); ++i)
        m_gameCards[i].second->setVisible(m_gamesExpanded || i < kCollapsedGames);
    m_gamesToggle->setVisible(m_catalog.size() > kCollapsedGames);
    m_gamesToggle->setText(m_gamesExpanded ? t("discover_games_see_less") : t("discover_games_see_more"));
    // The toggle's colour and icon are set on each render, so a theme change, which renders again,
    // recolours them.
    const QColor primary = palette().color(QPalette::Highlight);
    QPalette look = m_gamesToggle->palette();
    look.setColor(QPalette::ButtonText, primary);
    m_gamesToggle->setPalette(look);
    m_gamesToggle->setIcon(
        AppIcons::icon(m_gamesExpanded ? QStringLiteral("expand_less") : QStringLiteral("arrow_forward"), primary,
            layoutDirection() == Qt::RightToLeft));
}

void DiscoverScreen::renderNeeds()
{
    // m_needChips holds only NeedChip widgets, made in build; ids are unique, so at most one chip
    // is checked.
    for (const auto& [id, chip] : m_needChips) static_cast<NeedChip*>(chip)->setChecked(id == m_state->needFilter());
}

void DiscoverScreen::renderPicks()
{
    // The single state card from the previous render goes the same way clear sends the pick cards.
    if (m_picksState) {
        m_picks->removeWidget(m_picksState);
        m_picksState->hide();
        m_picksState->deleteLater();
        m_picksState = nullptr;
    }
    clear(m_picks, m_pickCards);
    QWidget* parent = m_picks->parentWidget();
    // Picks become cards; every other state becomes one explanatory card.
    const DiscoverPicksState state = m_state->picksState();
    if (state == DiscoverPicksState::Picks) {
        for (const QJsonObject& item : m_state->visiblePicks()) {
            QWidget* card = pickCard(item, parent);
            m_picks->addWidget(card);
            m_pickCards << card;
        }
        return;
    }
    auto* card = new AppCard(parent, Space::lg, 16);
    card->setObjectName(QStringLiteral("picksState"));
    card->useSubtleSurface();
    auto* row = new QHBoxLayout();
    row->setSpacing(Space::md);
    QString text;
    if (state == DiscoverPicksState::Loading) {
        row->addWidget(new CircularProgress(20, 2, card), 0, Qt::AlignTop);
        text = t("discover_loading_curated");
    } else {
        // Both the cached fallback and the unavailable state show the offline icon; only an empty
        // result shows the explore icon.
        const bool offline = state != DiscoverPicksState::Empty;
        row->addWidget(
            new IconView(offline ? QStringLiteral("cloud_off") : QStringLiteral("explore"), 22, card), 0, Qt::AlignTop);
        text = state == DiscoverPicksState::CachedFallback ? t("discover_curated_cached_fallback")
            : state == DiscoverPicksState::Unavailable     ? t("discover_curated_unavailable")
                                                           : t("discover_curated_empty");
    }
    auto* label = AppText::wrapped(text, TextStyle::BodyMedium, card, 0.85);
    label->setObjectName(QStringLiteral("picksStateText"));
    row->addWidget(label, 1);
    card->column()->addLayout(row);
    m_picks->addWidget(card);
    m_picksState = card;
}

void DiscoverScreen::renderNews()
{
    clear(m_news, m_newsCards);
    const QList<QJsonObject> items = m_state->visibleNews();
    // The news section, header included, is hidden when there is nothing to show.
    m_newsSection->setVisible(!items.isEmpty());
    for (const QJsonObject& item : items) {
        QWidget* card = newsCard(item, m_newsSection);
        m_news->addWidget(card);
        m_newsCards << card;
    }
}

void DiscoverScreen::setGamesExpanded(bool expanded)
{
    m_gamesExpanded = expanded;
    render();
}

QList<QPair<QString, QWidget*>> DiscoverScreen::gameCards() const
{
    QList<QPair<QString, QWidget*>> out;
    // Only cards visible within the page are returned, so those collapsed away are left out.
    for (const auto& entry : m_gameCards)
        if (entry.second->isVisibleTo(const_cast<DiscoverScreen*>(this))) out << entry;
    return out;
}

QWidget* DiscoverScreen::needChip(const QString& need) const
{
    // Empty text finds the "All" chip; an unknown need gives null.
    for (const auto& [id, chip] : m_needChips)
        if (id == need) return chip;
    return nullptr;
}

void DiscoverScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The card loads when it is made; it loads afresh whenever the page shows again, as after a game.
    if (m_shownBefore && !event->spontaneous()) m_totals->reload();
    m_shownBefore = true;
}

void DiscoverScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The reaction marks take their colours from the theme.
    if (event->type() == QEvent::PaletteChange && m_state && !m_disposed) render();
}

// ---- Actions

QCoro::Task<> DiscoverScreen::openGameTile(DiscoverGameCatalogEntry entry)
{
    QPointer<DiscoverScreen> self(this);
    // The API handle is copied into the coroutine frame before the first suspension.
    const OstrelApi api = m_state->api();
    QVariantMap properties;
    properties.insert(QStringLiteral("game_id"), entry.gameId);
    properties.insert(QStringLiteral("entry_surface"), kEntrySurface);
    properties.insert(QStringLiteral("source"), QStringLiteral("discover_games"));
    QCoro::Task<> recorded
        = api.trackProductEvent(QStringLiteral("game_tile_open"), QStringLiteral("discover"), properties);
    // Navigation waits for the tracking call to finish, then checks that the page still stands
    // before using it.
    co_await std::move(recorded);
    if (!shown(self)) co_return;
    // A missing builder or one that returns no page both give the coming-soon message.
    QWidget* page = entry.builder ? entry.builder(kEntrySurface) : nullptr;
    if (!page) {
        // A game whose screen is not built in yet.
        showAppSnack(this, t("discover_coming_soon"));
        co_return;
    }
    Navigator::pushPage(this, page);
}

QCoro::Task<> DiscoverScreen::openTool(QJsonObject item)
{
    const QString address = Discover::pickAddress(item);
    if (address.isEmpty()) {
        showAppSnack(this, t("discover_coming_soon"));
        co_return;
    }
    co_await openExternalUrl(address);
}

QCoro::Task<> DiscoverScreen::openExternalUrl(QString address)
{
    QPointer<DiscoverScreen> self(this);
    // The message shows only when opening fails and the page still stands.
    const bool opened = co_await SystemController::openUrl(address);
    if (!opened && shown(self)) showAppSnack(this, t("discover_open_failed"));
}

// ---- Swipe back and lifecycle

void DiscoverScreen::trySwipeBack()
{
    if (m_disposed) return;
    Navigator* navigator = Navigator::of(this);
    // Pops only when this page is on top and the navigator can pop, so a swipe on a covered page
    // or on the first page does nothing.
    if (navigator && navigator->currentPage() == this && navigator->canPop()) navigator->pop();
}

void DiscoverScreen::resetSwipeBackState()
{
    m_swipe.start();
    m_samples.clear();
}

bool DiscoverScreen::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease)
        onPointer(watched, event);
    // The result of onPointer is ignored, so no mouse event is ever stopped here.
    return QWidget::eventFilter(watched, event);
}

bool DiscoverScreen::onPointer(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only what happens on this page counts; the events go on to the controls either way.
    if (!widget || m_disposed || (widget != this && !isAncestorOf(widget))) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Global coordinates, because the watched widget changes as the pointer crosses child
    // controls, and local ones would jump between them.
    const qreal x = mouse->globalPosition().x();
    const qint64 now = Clock::instance().monotonicMs();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() != Qt::LeftButton) return false;
        resetSwipeBackState();
        // A scroll bar, a slider or the sideways-scrolling chip row keeps its own drags.
        m_pressed = !ownsItsDrags(widget, this);
        // A press on a control that keeps its own drags leaves the gesture disarmed until the next
        // press.
        if (m_pressed) m_samples.append({now, x});
        return false;
    case QEvent::MouseMove: {
        if (!m_pressed || !(mouse->buttons() & Qt::LeftButton) || m_samples.isEmpty()) return false;
        // The step is measured from the last sample, so the tracker adds up the movement piece by
        // piece.
        const qreal dx = x - m_samples.last().second;
        m_samples.append({now, x});
        while (m_samples.size() > 2 && now - m_samples.first().first > kVelocityWindowMs) m_samples.removeFirst();
        // A long enough drag pops the page while the button is still held; the release then adds
        // nothing.
        if (m_swipe.update(dx)) trySwipeBack();
        return false;
    }
    case QEvent::MouseButtonRelease: {
        if (!m_pressed || mouse->button() != Qt::LeftButton) return false;
        m_pressed = false;
        // The speed at the release: over the last moments before it, the release itself included, so a
        // pointer that stood still before it was let go has none.
        m_samples.append({now, x});
        while (!m_samples.isEmpty() && now - m_samples.first().first > kVelocityWindowMs) m_samples.removeFirst();
        qreal velocity = 0;
        if (m_samples.size() >= 2) {
            const qint64 span = m_samples.last().first - m_samples.first().first;
            // Speed in pixels per second from the oldest to the newest kept sample. Example:
            // samples at 1,000 ms and x 100, then 1,050 ms and x 160, give 60 × 1000 / 50 = 1,200.
            if (span > 0) velocity = (m_samples.last().second - m_samples.first().second) * 1000.0 / qreal(span);
        }
        m_samples.clear();
        // A fast enough release pops the page even when the drag was short of the distance.
        if (m_swipe.end(velocity)) trySwipeBack();
        return false;
    }
    default:
        return false;
    }
}

void DiscoverScreen::onLifecycleChanged()
{
    // Only a return to the resumed state acts; other lifecycle changes and a disposed page are
    // ignored.
    if (AppLifecycle::state().value() != AppLifecycleState::Resumed || m_disposed) return;
    const qint64 resumedAt = Clock::instance().monotonicMs();
    // Records how long after the resume the next frame was drawn.
    EngineBinding::addPostFrameCallback([resumedAt]() {
        PerfTrace::event(QStringLiteral("launcher.discover.resume.post_frame"),
            {{QStringLiteral("elapsedMs"), Clock::instance().monotonicMs() - resumedAt}});
    });
    QPointer<DiscoverScreenState> state(m_state);
    // The refresh waits for the first paint and the delay; the job holds only a guarded pointer,
    // so a page closed in the meantime is not refreshed.
    LauncherJobScheduler::instance().scheduleAfterFirstPaint(
        QStringLiteral("discover.refresh.resume"), [state]() { return refreshFromJob(state); }, kResumeRefreshDelayMs);
}

} // namespace ostrel
