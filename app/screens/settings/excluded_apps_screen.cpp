/*
 * Shows the applications left out of the usage totals as a three-page stack: a pulsing
 * placeholder, a message page for a failed or empty load, and a scrolling column of cards, each
 * with an Enable button. The constructor queues the first load for the next event-loop turn.
 * reload(), which each Enable action calls once its store call finishes, bumps a generation
 * counter and starts a new load. load() drops any result whose generation is no longer current, so
 * only the newest load reaches the page. A kept result sets the phase and the rows, rebuilds the
 * cards through showRows(), switches the page and emits loadFinished().
 */
#include "screens/settings/excluded_apps_screen.h"

#include "core/async.h"
#include "core/haptics.h"
#include "widgets/app_style.h"
#include "widgets/kit_blocks.h"
#include "widgets/page_scaffold.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace ostrel {

namespace {
// Shared by the placeholder and the list so both pages sit at the same insets; the bottom uses the
// larger xl step.
const QMargins kExcludedListPadding{Space::lg, Space::lg, Space::lg, Space::xl};

// Indices into m_stack, valid only because the constructor adds the pages in exactly this order.
enum Page { LoadingPage = 0, MessagePage = 1, ListPage = 2 };

// One excluded application: its name, what exclusion means, and the button that ends it.
QWidget* makeEntry(const ExcludedAppRow& row, QWidget* parent, ExcludedTrackingAppsScreen* screen)
{
    // The entry is parented to the list widget passed in, so it lives until showRows() deletes it
    // on the next rebuild.
    auto* card = new AppCard(parent, Space::md, 12);
    card->useSubtleSurface();
    auto* line = new QHBoxLayout();
    line->setSpacing(Space::md);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* name = AppText::label(row.name, TextStyle::TitleSmall, card);
    name->setObjectName(QStringLiteral("excludedName"));
    name->setWordWrap(true);
    texts->addWidget(name);
    auto* subtitle = AppText::label(QStringLiteral("Hidden from dashboard and Life vs Device totals on Windows."),
        TextStyle::BodySmall, card, 0.62);
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    line->addLayout(texts, 1);
    auto* enable = new QPushButton(QStringLiteral("Enable"), card);
    enable->setObjectName(QStringLiteral("enableButton"));
    enable->setProperty("outlined", true);
    enable->setCursor(Qt::PointingHandCursor);
    AppText::apply(enable, TextStyle::LabelLarge);
    // The id is copied out of the row so the click handler does not depend on the row list, which
    // a later load replaces.
    const QString id = row.id;
    // The screen is the connection's context, so the handler is dropped if the screen is destroyed
    // before the card.
    QObject::connect(enable, &QPushButton::clicked, screen, [screen, id]() {
        Haptics::emitTapHaptic();
        Async::runDetached(screen->enableApp(id));
    });
    line->addWidget(enable, 0, Qt::AlignVCenter);
    card->column()->addLayout(line);
    return card;
}
} // namespace

UnhideAppsSkeleton::UnhideAppsSkeleton(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("unhideAppsSkeleton"));
    auto* list = new QWidget();
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Space::steps(2.5));
    // Seven fixed placeholder rows, whatever the real count turns out to be.
    for (int i = 0; i < 7; ++i) column->addLayout(skeletonListRow(160, 84, 36));
    column->addStretch(1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(PageScaffold::scrollBody(list, kExcludedListPadding));
}

ExcludedTrackingAppsScreen::ExcludedTrackingAppsScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("excludedAppsScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scaffold = new PageScaffold(QStringLiteral("Excluded from totals"), this);
    outer->addWidget(scaffold);
    m_enableAll = new TextButton(QStringLiteral("Enable all"));
    m_enableAll->setObjectName(QStringLiteral("enableAllButton"));
    connect(m_enableAll, &TextButton::clicked, this, [this]() {
        Haptics::emitTapHaptic();
        Async::runDetached(enableAll());
    });
    scaffold->addAction(m_enableAll);

    m_stack = new QStackedWidget();
    m_stack->addWidget(new UnhideAppsSkeleton());
    auto* messagePage = new QWidget();
    auto* messageColumn = new QVBoxLayout(messagePage);
    messageColumn->setContentsMargins(Space::xl, Space::xl, Space::xl, Space::xl);
    m_message = AppText::label(QString(), TextStyle::BodyLarge, messagePage, 0.8);
    m_message->setObjectName(QStringLiteral("excludedMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    messageColumn->addWidget(m_message);
    m_stack->addWidget(messagePage);
    m_list = new QWidget();
    m_listColumn = new QVBoxLayout(m_list);
    m_listColumn->setContentsMargins(0, 0, 0, 0);
    m_listColumn->setSpacing(Space::sm);
    m_listColumn->addStretch(1);
    m_stack->addWidget(PageScaffold::scrollBody(m_list, kExcludedListPadding));
    scaffold->setBody(m_stack);
    // The first load starts on the next turn of the loop, so the first frame shows the placeholder.
    m_generation = 1;
    QPointer<ExcludedTrackingAppsScreen> self(this);
    QMetaObject::invokeMethod(
        this,
        [self]() {
            // A reload() made before this queued call runs has already moved the generation past 1
            // and started its own load, so this first load is then skipped rather than run twice.
            if (self && self->m_generation == 1) Async::runDetached(self->load(1));
        },
        Qt::QueuedConnection);
}

QList<QWidget*> ExcludedTrackingAppsScreen::enableButtons() const
{
    QList<QWidget*> buttons;
    // Cards are matched by the object name makeEntry gives the button; a card without that child
    // adds nothing, so the result follows m_entries' order.
    for (QWidget* entry : m_entries)
        if (auto* b = entry->findChild<QPushButton*>(QStringLiteral("enableButton"))) buttons << b;
    return buttons;
}

void ExcludedTrackingAppsScreen::reload()
{
    // The placeholder shows at once; the previous rows stay in m_rows until the new load decides
    // the phase.
    m_phase = Phase::Loading;
    m_stack->setCurrentIndex(LoadingPage);
    // Pre-incrementing gives this load a number no earlier load holds, which is what load()
    // compares against after its await.
    Async::runDetached(load(++m_generation));
}

QCoro::Task<> ExcludedTrackingAppsScreen::load(quint64 generation)
{
    QPointer<ExcludedTrackingAppsScreen> self(this);
    std::optional<QList<ExcludedAppRow>> rows;
    try {
        rows = co_await ExcludedApps::loadRows();
    } catch (...) {
        AppLog::debug(
            QStringLiteral("Excluded applications not loaded: ") + AppLog::errorText(std::current_exception()));
        // Any exception from the store is logged and turned into the same empty optional as "no
        // result", which the code below reports as Failed.
        rows.reset();
    }
    // A newer load replaced this one: only the latest is shown.
    if (!self || generation != m_generation) co_return;
    // Failure and emptiness share the message page and differ only in the text and the phase.
    if (!rows) {
        m_phase = Phase::Failed;
        m_rows.clear();
        m_message->setText(QStringLiteral("Could not load excluded apps."));
        m_stack->setCurrentIndex(MessagePage);
    } else if (rows->isEmpty()) {
        m_phase = Phase::Empty;
        m_rows.clear();
        m_message->setText(QStringLiteral("No apps are excluded from Windows totals."));
        m_stack->setCurrentIndex(MessagePage);
    } else {
        m_phase = Phase::List;
        // The rows are copied before showRows(), which builds the cards from m_rows rather than
        // from the local result.
        m_rows = *rows;
        showRows();
        m_stack->setCurrentIndex(ListPage);
    }
    // Emitted for every load that is still current, whether it failed, found nothing or showed a
    // list; superseded loads emit nothing.
    emit loadFinished();
}

void ExcludedTrackingAppsScreen::showRows()
{
    // The list is built once per load and scrolls as it is; entries are never rebuilt while scrolling.
    for (QWidget* entry : std::as_const(m_entries)) entry->deleteLater();
    // deleteLater defers destruction to the event loop, so the old cards vanish on the next turn
    // while the new ones are inserted now.
    m_entries.clear();
    int index = 0;
    for (const ExcludedAppRow& row : std::as_const(m_rows)) {
        QWidget* entry = makeEntry(row, m_list, this);
        // Inserting at a running index keeps the cards in row order and ahead of the stretch added
        // in the constructor, which stays last.
        m_listColumn->insertWidget(index++, entry);
        m_entries << entry;
    }
}

QCoro::Task<> ExcludedTrackingAppsScreen::enableApp(QString id)
{
    QPointer<ExcludedTrackingAppsScreen> self(this);
    // The screen may be destroyed while the store call runs; the guarded pointer keeps reload()
    // from touching a dead widget.
    co_await ExcludedApps::enable(id);
    if (self) reload();
}

QCoro::Task<> ExcludedTrackingAppsScreen::enableAll()
{
    QPointer<ExcludedTrackingAppsScreen> self(this);
    co_await ExcludedApps::enableAll();
    if (self) reload();
}

} // namespace ostrel
