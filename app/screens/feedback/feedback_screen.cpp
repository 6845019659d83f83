/*
 * Runs the feedback screen: a form that sends a message with a category and screenshots, and the
 * list of the user's tickets with their conversations and resolution ratings. Tickets live in
 * m_tickets and are kept as JSON in preferences. They are refreshed from the backend, whose list
 * is merged with tickets only this device holds. Construction builds the widgets, retranslate()
 * fills every text, and bootstrap() shows the stored list before the first sync. Ratings of server
 * tickets are stored locally and in a pending map before they are sent, so a failed send is
 * retried at the next sync and the backend's older copy cannot undo it.
 */
#include "screens/feedback/feedback_screen.h"

#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "l10n/app_i18n.h"
#include "screens/connected_access/backend_error_text.h"
#include "services/backend/device_auth.h"
#include "services/ostrel_api.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/flow_layout.h"
#include "widgets/kit_blocks.h"
#include "widgets/kit_controls.h"
#include "widgets/list_row.h"
#include "widgets/modal_sheet.h"
#include "widgets/page_scaffold.h"
#include "widgets/snack_host.h"

#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel {

namespace {

const QMargins kPagePadding{Space::lg, Space::lg, Space::lg, Space::xl};

// Absent means missing or JSON null, so textOf() gives an empty string for a null rather than a
// text form of it.
bool present(const QJsonValue& value)
{
    return !value.isUndefined() && !value.isNull();
}

QString textOf(const QJsonObject& map, const char* key)
{
    const QJsonValue value = map.value(QLatin1String(key));
    return present(value) ? JsonRead::textForm(value) : QString();
}

QString ticketIdOf(const QJsonObject& ticket)
{
    // Ids may arrive as numbers or as text; textForm turns either into text, and the trim lets "
    // 12" match "12" in merges and card keys.
    return JsonRead::textForm(ticket.value(QStringLiteral("ticket_id"))).trimmed();
}

bool isFinished(const QJsonObject& ticket)
{
    // A missing status counts as open. Only resolved and closed make a ticket finished, and only
    // finished tickets show the rating controls on their cards.
    const QString status = ticket.value(QStringLiteral("status")).toString(QStringLiteral("open"));
    return status == QLatin1String("resolved") || status == QLatin1String("closed");
}

// Creation times arrive as epoch milliseconds, or as ISO-8601 text under "created_at".
qint64 creationTimeOf(const QJsonObject& ticket)
{
    // Tried in order: whole milliseconds under created_at_ms, then created_at as a number or digit
    // string, then created_at as ISO-8601 text with optional milliseconds. A negative number falls
    // through to the next form, and nothing usable gives 0, which createdLabel shows as unknown.
    const qint64 ms = FeedbackScreen::asInt(ticket.value(QStringLiteral("created_at_ms")), -1);
    if (ms >= 0) return ms;
    const QJsonValue at = ticket.value(QStringLiteral("created_at"));
    const qint64 fromText = FeedbackScreen::asInt(at, -1);
    if (fromText >= 0) return fromText;
    if (at.isString()) {
        const QDateTime parsed = QDateTime::fromString(at.toString().trimmed(), Qt::ISODateWithMs);
        if (parsed.isValid()) return parsed.toMSecsSinceEpoch();
    }
    return 0;
}

int plainLinesHeight(const QPlainTextEdit* editor, int lines)
{
    // The style sheet pads text fields by 6 pixels above and below.
    return editor->fontMetrics().lineSpacing() * lines + 2 * Space::steps(1.5) + 2 * Space::sm;
}

QCoro::Task<QStringList> pickImagesWithDialog(QWidget* screen)
{
    auto* dialog = new QFileDialog(screen->window(), t("feedback_add_screenshots"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(t("feedback_add_screenshots") + QStringLiteral(" (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"));
    // open() shows the dialog window-modal without blocking; WA_DeleteOnClose frees it on close,
    // and the connections go with it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    Async::Completer<QStringList> chosen;
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog,
        [chosen](const QStringList& files) mutable { chosen.complete(files); });
    // Chosen files arrive through filesSelected; a cancel emits only finished, which completes the
    // list as empty.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [chosen](int) mutable { chosen.complete({}); });
    dialog->open();
    co_return co_await chosen.future();
}

QCoro::Task<QJsonObject> readPendingResolutions()
{
    const std::optional<QString> text = co_await AppPreferences::get(Prefs::feedbackPendingResolutionsJson);
    // A missing or unparsable value reads as an empty map. Keys are ticket ids, and values hold
    // rating, feedback and resolved_at_ms as saveResolutionFeedback writes them.
    co_return JsonRead::parseObject(text.value_or(QString())).value_or(QJsonObject{});
}

QCoro::Task<> storePendingResolutions(QJsonObject pending)
{
    // An empty map removes the preference instead of storing an empty object.
    if (pending.isEmpty())
        co_await AppPreferences::remove(Prefs::feedbackPendingResolutionsJson);
    else
        co_await AppPreferences::set(Prefs::feedbackPendingResolutionsJson, JsonRead::compact(pending));
}

std::optional<QString> noteOrNone(const QString& note)
{
    // An empty note is not sent at all.
    return note.isEmpty() ? std::nullopt : std::optional<QString>(note);
}

// A rating goes out as 1 to 5 or not at all: one outside that range (a damaged store) reads as none.
std::optional<int> ratingOrNone(qint64 rating)
{
    return rating >= 1 && rating <= 5 ? std::optional<int>(static_cast<int>(rating)) : std::nullopt;
}

// The rating of a stored pending resolution, 0 when it has none that could be sent.
qint64 pendingRating(const QJsonObject& pending)
{
    // Example: a stored rating of 4 gives 4, and a rating of 9 or a missing one gives 0.
    return ratingOrNone(FeedbackScreen::asInt(pending.value(QStringLiteral("rating")))).value_or(0);
}

// The backend's answer to a resolution takes the ticket's place only when it is that ticket: anything else
// (an acknowledgement, another ticket) would drop the rated ticket from the list.
std::optional<QJsonObject> resolvedTicketFromReply(const QJsonObject& reply, const QString& id)
{
    if (ticketIdOf(reply) != id) return std::nullopt;
    // The reply is normalized like any fetched ticket before it replaces the list's copy.
    return FeedbackScreen::normalizeTicket(reply);
}

void applyPendingResolution(QJsonObject& ticket, const QJsonObject& pending)
{
    // Lays a rating that is still waiting for the backend over a ticket. The ticket becomes
    // resolved with that rating (0 when out of range), the note and the local resolution time.
    ticket.insert(QStringLiteral("resolution_rating"), pendingRating(pending));
    ticket.insert(QStringLiteral("resolution_feedback"), textOf(pending, "feedback"));
    ticket.insert(QStringLiteral("status"), QStringLiteral("resolved"));
    ticket.insert(
        QStringLiteral("resolved_at_ms"), FeedbackScreen::asInt(pending.value(QStringLiteral("resolved_at_ms"))));
}

// Sends the ratings the backend has not taken yet, oldest first, and puts its answers in place of its
// copies in `server`. Stops at the first failure: the rest wait for the next merge. A ticket the
// backend no longer has is dropped from the pending ones.
QCoro::Task<QList<QJsonObject>> resendPendingResolutions(QList<QJsonObject> server)
{
    QJsonObject pending = co_await readPendingResolutions();
    if (pending.isEmpty()) co_return server;
    const OstrelApi api;
    // The keys are taken once, because entries are removed from pending inside the loop.
    const QStringList ids = pending.keys();
    bool changed = false;
    for (const QString& id : ids) {
        const QJsonObject entry = pending.value(id).toObject();
        const std::optional<QString> note = noteOrNone(textOf(entry, "feedback"));
        const std::optional<int> rating = ratingOrNone(FeedbackScreen::asInt(entry.value(QStringLiteral("rating"))));
        if (!note && !rating) {
            // Nothing that could be sent is left of it (a rating out of range, no note): dropped, as the
            // sheet refuses such a resolution in the first place.
            pending.remove(id);
            changed = true;
            continue;
        }
        // The error is held outside the handler, so the 404 test and the loop's continue or break
        // follow the try.
        std::exception_ptr failure;
        try {
            const QJsonObject reply = co_await api.resolveFeedbackTicket(note, rating, id);
            const std::optional<QJsonObject> resolved = resolvedTicketFromReply(reply, id);
            // Only the first server copy with this id changes. When the backend accepts a rating
            // for a ticket missing from `server`, the pending entry is still removed.
            for (QJsonObject& ticket : server) {
                if (ticketIdOf(ticket) != id) continue;
                if (resolved)
                    ticket = *resolved;
                else
                    applyPendingResolution(ticket, entry);
                break;
            }
            pending.remove(id);
            changed = true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) continue;
        // A 404 in the error text means the backend no longer has the ticket, so its rating is
        // dropped rather than retried; any other failure ends the loop.
        if (BackendErrorText::of(failure).contains(QLatin1String("(404)"))) {
            pending.remove(id);
            changed = true;
            continue;
        }
        break;
    }
    // The store is written only when an entry was removed.
    if (changed) co_await storePendingResolutions(pending);
    co_return server;
}

} // namespace

FeedbackActions& FeedbackActions::current()
{
    // One instance is filled from defaults() on first use. The returned reference lets the image
    // picker be replaced, and pickScreenshots() always reaches it through current().
    static FeedbackActions actions = defaults();
    return actions;
}

FeedbackActions FeedbackActions::defaults()
{
    FeedbackActions a;
    // By default, screenshots are picked in a file dialog.
    a.pickImages = pickImagesWithDialog;
    return a;
}

// --- ticket rules

const QStringList& FeedbackScreen::categoryKeys()
{
    // This order is also the order of the category drop-down.
    static const QStringList keys{QStringLiteral("app_issue"), QStringLiteral("app_improvement"),
        QStringLiteral("ads_issue"), QStringLiteral("other_issue")};
    return keys;
}

QString FeedbackScreen::categoryLabel(const QString& category)
{
    // An unknown category shows the label of other_issue.
    const QString key = categoryKeys().contains(category) ? category : QStringLiteral("other_issue");
    return AppI18n::t(QStringLiteral("feedback_category_") + key);
}

QString FeedbackScreen::statusLabel(const QString& status)
{
    // These labels are fixed English text; a status not in the table shows as its raw value.
    static const QHash<QString, QString> labels{{"new", "New"}, {"triaged", "Triaged"}, {"in_progress", "In progress"},
        {"resolved", "Resolved"}, {"closed", "Closed"}, {"spam", "Spam"}, {"open", "Open"}};
    return labels.value(status, status);
}

QString FeedbackScreen::createdLabel(qint64 epochMs)
{
    // Zero or negative times show as Unknown. Other times print as year-month-day hour:minute in
    // local time, with month, day, hour and minute padded to two digits, so month 3 prints as 03.
    if (epochMs < 1) return QStringLiteral("Unknown");
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(epochMs, Qt::LocalTime);
    const QDate d = local.date();
    const QTime time = local.time();
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(d.year())
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

QString FeedbackScreen::senderLabel(const QString& senderType)
{
    // Any sender other than team or system, including a missing one, reads as the user.
    if (senderType == QLatin1String("team")) return t("feedback_sender_team");
    if (senderType == QLatin1String("system")) return t("feedback_sender_system");
    return t("feedback_sender_you");
}

qint64 FeedbackScreen::asInt(const QJsonValue& value, qint64 fallback)
{
    // JSON numbers are doubles and truncate toward zero, so 2.9 gives 2 and -2.9 gives -2. Values
    // at or beyond ±9.2e18 clamp to the qint64 limits, which keeps the cast in range.
    if (value.isDouble()) {
        const double d = value.toDouble();
        constexpr double kLimit = 9.2e18;
        if (d >= kLimit) return std::numeric_limits<qint64>::max();
        if (d <= -kLimit) return std::numeric_limits<qint64>::min();
        return static_cast<qint64>(std::trunc(d));
    }
    // Text must be a whole base-10 number after trimming: " 42 " gives 42 and "4.5" gives the
    // fallback. Booleans, arrays, objects and null also give the fallback.
    if (!value.isString()) return fallback;
    bool ok = false;
    const qint64 parsed = value.toString().trimmed().toLongLong(&ok, 10);
    return ok ? parsed : fallback;
}

QString FeedbackScreen::normalizeCategoryKey(const QString& category)
{
    // Case, hyphens and spaces are evened out first, so "App-Issue" and "app issue" both become
    // app_issue. Joined forms such as "AppIssue" are matched below, and anything else becomes
    // other_issue.
    QString key = category.trimmed().toLower();
    key.replace(QLatin1Char('-'), QLatin1Char('_')).replace(QLatin1Char(' '), QLatin1Char('_'));
    if (categoryKeys().contains(key)) return key;
    if (key == QLatin1String("appissue")) return QStringLiteral("app_issue");
    if (key == QLatin1String("appimprovement")) return QStringLiteral("app_improvement");
    if (key == QLatin1String("adsissue")) return QStringLiteral("ads_issue");
    return QStringLiteral("other_issue");
}

QJsonArray FeedbackScreen::normalizeMessages(const QJsonValue& list, qint64 createdAtMs, const QString& message)
{
    QJsonArray out;
    const QJsonArray entries = list.toArray();
    // Non-object entries and blank messages are dropped. A missing sender reads as user, and a
    // missing or unreadable time takes the ticket's creation time.
    for (const QJsonValue& value : entries) {
        if (!value.isObject()) continue;
        const QJsonObject entry = value.toObject();
        const QString text = textOf(entry, "message").trimmed();
        if (text.isEmpty()) continue;
        const QJsonValue sender = entry.value(QStringLiteral("sender_type"));
        out.append(QJsonObject{{QStringLiteral("sender_type"),
                                   present(sender) ? JsonRead::textForm(sender).trimmed() : QStringLiteral("user")},
            {QStringLiteral("message"), text},
            {QStringLiteral("created_at_ms"), asInt(entry.value(QStringLiteral("created_at_ms")), createdAtMs)}});
    }
    // When no entry survives, the ticket's own message becomes the single user entry, so a ticket
    // with a message never shows an empty conversation.
    if (out.isEmpty() && !message.isEmpty()) {
        out.append(QJsonObject{{QStringLiteral("sender_type"), QStringLiteral("user")},
            {QStringLiteral("message"), message}, {QStringLiteral("created_at_ms"), createdAtMs}});
    }
    return out;
}

QJsonObject FeedbackScreen::normalizeTicket(const QJsonObject& ticket)
{
    QString id = ticketIdOf(ticket);
    // A ticket without an id gets a fresh local id on each call, so the same id-less input
    // normalized twice gets two different ids.
    if (id.isEmpty()) id = newLocalTicketId();
    const QString message = textOf(ticket, "message").trimmed();
    QString status = textOf(ticket, "status").trimmed();
    if (status.isEmpty()) status = QStringLiteral("open");
    const QJsonValue severity = ticket.value(QStringLiteral("severity"));
    const qint64 created = creationTimeOf(ticket);
    const QJsonValue attachments = ticket.value(QStringLiteral("attachments"));
    const QJsonValue localOnly = ticket.value(QStringLiteral("local_only"));
    // Every field is always written, so later code can read any of them unchecked. SLA days come
    // from target_sla_days, then sla_working_days, then 7. The update time defaults to the
    // creation time, and the resolution time and rating default to 0. local_only is true only for
    // a JSON true.
    return {{QStringLiteral("ticket_id"), id}, {QStringLiteral("message"), message},
        {QStringLiteral("category"), normalizeCategoryKey(textOf(ticket, "category"))},
        {QStringLiteral("status"), status},
        {QStringLiteral("severity"), present(severity) ? JsonRead::textForm(severity) : QStringLiteral("normal")},
        {QStringLiteral("target_sla_days"),
            asInt(ticket.value(QStringLiteral("target_sla_days")),
                asInt(ticket.value(QStringLiteral("sla_working_days")), 7))},
        {QStringLiteral("created_at_ms"), created},
        {QStringLiteral("updated_at_ms"), asInt(ticket.value(QStringLiteral("updated_at_ms")), created)},
        {QStringLiteral("resolved_at_ms"), asInt(ticket.value(QStringLiteral("resolved_at_ms")), 0)},
        {QStringLiteral("resolution_rating"), asInt(ticket.value(QStringLiteral("resolution_rating")), 0)},
        {QStringLiteral("resolution_feedback"), textOf(ticket, "resolution_feedback")},
        {QStringLiteral("messages"), normalizeMessages(ticket.value(QStringLiteral("messages")), created, message)},
        {QStringLiteral("attachments"), attachments.isArray() ? attachments.toArray() : QJsonArray()},
        {QStringLiteral("local_only"), localOnly.isBool() && localOnly.toBool()},
        {QStringLiteral("delivery_mode"), textOf(ticket, "delivery_mode")}};
}

QString FeedbackScreen::newLocalTicketId()
{
    // Gives LOCAL- followed by the current milliseconds and a suffix; bounded(9000) yields 0 to
    // 8999, so the suffix runs from 1000 to 9999. The prefix keeps such ids from ever parsing as
    // server ids.
    return QStringLiteral("LOCAL-%1-%2")
        .arg(Clock::instance().nowMs())
        .arg(1000 + QRandomGenerator::global()->bounded(9000));
}

bool FeedbackScreen::isServerTicketId(const QString& id)
{
    bool ok = false;
    // Example: "123" and " 123 " are server ids, while a LOCAL- id and the empty string are not.
    id.trimmed().toLongLong(&ok, 10);
    return ok;
}

void FeedbackScreen::sortTickets(QList<QJsonObject>& tickets)
{
    // Newest first by created_at_ms. The sort is stable, so tickets with the same time keep their
    // order.
    std::stable_sort(tickets.begin(), tickets.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return asInt(a.value(QStringLiteral("created_at_ms"))) > asInt(b.value(QStringLiteral("created_at_ms")));
    });
    // Beyond kMaxTickets, the oldest tickets are cut off.
    if (tickets.size() > kMaxTickets) tickets.resize(kMaxTickets);
}

QList<QJsonObject> FeedbackScreen::mergeTickets(
    const QList<QJsonObject>& local, const QList<QJsonObject>& server, const QJsonObject& pendingResolutions)
{
    // Every server ticket is kept, with any pending rating laid over it. A local ticket is kept
    // only when it is marked local_only and the backend has neither its id nor a matching
    // delivered copy, so a ticket delivered online lives on only through the server's list.
    QSet<QString> serverIds;
    for (const QJsonObject& ticket : server) serverIds.insert(ticketIdOf(ticket));
    QList<QJsonObject> out;
    out.reserve(server.size() + local.size());
    for (QJsonObject ticket : server) {
        const QJsonObject pending = pendingResolutions.value(ticketIdOf(ticket)).toObject();
        // The backend has not taken this rating yet: its copy would undo it.
        if (!pending.isEmpty()) applyPendingResolution(ticket, pending);
        out.append(ticket);
    }
    // A submission made offline reaches the backend later under an id of its own; once the backend
    // lists it (same message and category, created no earlier), the local stand-in goes.
    QList<bool> claimed(server.size(), false);
    const auto deliveredCopy = [&](const QJsonObject& ticket) {
        if (ticket.value(QStringLiteral("delivery_mode")).toString() != QLatin1String("offline_saved")) return false;
        const QString message = ticket.value(QStringLiteral("message")).toString();
        const QString category = ticket.value(QStringLiteral("category")).toString();
        // A server copy matches only when it was created at or after the local ticket's creation
        // time.
        const qint64 created = asInt(ticket.value(QStringLiteral("created_at_ms")));
        for (qsizetype i = 0; i < server.size(); ++i) {
            const QJsonObject& copy = server.at(i);
            if (claimed[i] || copy.value(QStringLiteral("message")).toString() != message
                || copy.value(QStringLiteral("category")).toString() != category
                || asInt(copy.value(QStringLiteral("created_at_ms"))) < created)
                continue;
            claimed[i] = true;
            return true;
        }
        return false;
    };
    for (const QJsonObject& ticket : local) {
        if (!ticket.value(QStringLiteral("local_only")).toBool()) continue;
        if (serverIds.contains(ticketIdOf(ticket))) continue;
        if (deliveredCopy(ticket)) continue;
        out.append(ticket);
    }
    sortTickets(out);
    return out;
}

FeedbackTicketCardTexts FeedbackScreen::ticketCardTexts(const QJsonObject& ticket)
{
    FeedbackTicketCardTexts texts;
    // A missing status counts as open here too.
    const QString status = ticket.value(QStringLiteral("status")).toString(QStringLiteral("open"));
    texts.finished = isFinished(ticket);
    texts.heading = ticketIdOf(ticket) + QStringLiteral(" - ")
        + categoryLabel(ticket.value(QStringLiteral("category")).toString());
    texts.message = ticket.value(QStringLiteral("message")).toString();
    texts.created = tf("feedback_created_at",
        {{QStringLiteral("value"), createdLabel(asInt(ticket.value(QStringLiteral("created_at_ms"))))}});
    // Finished tickets show only their status; open ones also show the target days, 7 when
    // missing.
    texts.status = texts.finished
        ? tf("feedback_status_only", {{QStringLiteral("status"), statusLabel(status)}})
        : tf("feedback_status_with_target",
            {{QStringLiteral("status"), statusLabel(status)},
                {QStringLiteral("days"), QString::number(asInt(ticket.value(QStringLiteral("target_sla_days")), 7))}});
    const QJsonArray messages = ticket.value(QStringLiteral("messages")).toArray();
    // One line per message: the sender label, the time in brackets, then the text.
    for (const QJsonValue& value : messages) {
        const QJsonObject entry = value.toObject();
        texts.conversation << senderLabel(entry.value(QStringLiteral("sender_type")).toString()) + QStringLiteral(" (")
                + createdLabel(asInt(entry.value(QStringLiteral("created_at_ms")))) + QStringLiteral("): ")
                + entry.value(QStringLiteral("message")).toString();
    }
    if (texts.finished) {
        // Stored ratings are clamped to 0–5. A 0 shows as not rated, and the button then offers to
        // add a rating instead of updating one.
        const qint64 rating = std::clamp<qint64>(asInt(ticket.value(QStringLiteral("resolution_rating"))), 0, 5);
        texts.rating = tf("feedback_resolution_rating",
            {{QStringLiteral("value"),
                rating > 0 ? QString::number(rating) + QStringLiteral("/5") : t("feedback_not_rated")}});
        const QString note = ticket.value(QStringLiteral("resolution_feedback")).toString();
        if (!note.isEmpty()) texts.note = tf("feedback_your_note", {{QStringLiteral("value"), note}});
        texts.rateButton = rating > 0 ? t("feedback_update_rating") : t("feedback_rate_add");
    }
    return texts;
}

int FeedbackScreen::wordCount(const QString& text)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    // Words are the runs between whitespace after trimming; a blank text splits into one empty
    // part and counts as one word.
    return static_cast<int>(text.trimmed().split(whiteSpace).size());
}

QString FeedbackScreen::fileNameOfPath(const QString& path)
{
    // The later of the last slash and the last backslash ends the folder part. With neither,
    // lastIndexOf gives -1 and the whole path is kept. Example: "shots\\a/b.png" gives "b.png".
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

// --- screen

FeedbackScreen::FeedbackScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("feedbackScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new PageScaffold(t("feedback_title"), this);
    outer->addWidget(m_scaffold);
    m_refresh = new AppBarIconAction(QStringLiteral("refresh"), t("feedback_refresh_tickets"));
    m_refresh->setObjectName(QStringLiteral("refreshTickets"));
    m_scaffold->addAction(m_refresh);
    // The refresh button syncs with errors shown; the start-up sync below keeps them silent.
    connect(m_refresh, &AppBarIconAction::clicked, this, [this]() { Async::runDetached(syncTicketsFromServer(true)); });

    m_content = new QWidget();
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Space::md);
    // buildForm() creates the widgets with empty texts, and retranslate() fills them, so it must
    // run after this.
    buildForm(column);
    m_scaffold->setBody(PageScaffold::scrollBody(m_content, kPagePadding, 760));

    retranslate();
    // Every later language change repeats the whole translation pass.
    AppI18n::languageCode().listen(this, [this]() { retranslate(); });

    QPointer<FeedbackScreen> self(this);
    // The task gets a QPointer, so a screen destroyed before the task runs is never touched.
    const auto start = [](QPointer<FeedbackScreen> screen) -> QCoro::Task<> {
        if (screen) co_await screen->bootstrap();
    };
    Async::runDetached(start(self));
}

FeedbackScreen::~FeedbackScreen() = default;

void FeedbackScreen::buildForm(QVBoxLayout* column)
{
    m_prompt = AppText::label(QString(), TextStyle::BodyMedium, m_content, 0.8);
    m_prompt->setWordWrap(true);
    column->addWidget(m_prompt);

    auto* box = new AppCard(m_content, Space::md, 12);
    box->useSubtleSurface();
    m_promptBox = AppText::label(QString(), TextStyle::BodyMedium, box, 1.0, QFont::DemiBold);
    m_promptBox->setWordWrap(true);
    box->column()->addWidget(m_promptBox);
    column->addWidget(box);

    m_categoryRow = new ListRow(QString(), QString(), ListRow::Trailing::DropDown, m_content);
    m_categoryRow->setObjectName(QStringLiteral("category"));
    // activated fires only for the user's choice, and the item data holds the category key.
    connect(m_categoryRow->dropDown(), &QComboBox::activated, this,
        [this](int index) { setCategory(m_categoryRow->dropDown()->itemData(index).toString()); });
    column->addWidget(m_categoryRow);

    m_editor = new TextArea(m_content);
    m_editor->setObjectName(QStringLiteral("message"));
    AppText::apply(m_editor, TextStyle::BodyLarge);
    m_editor->setTabChangesFocus(true);
    // The message box is fixed at six text rows.
    m_editor->setFixedHeight(plainLinesHeight(m_editor, 6));
    column->addWidget(m_editor);

    auto* shots = new QHBoxLayout();
    shots->setSpacing(Space::md);
    m_addScreenshots = new QPushButton(m_content);
    m_addScreenshots->setObjectName(QStringLiteral("addScreenshots"));
    m_addScreenshots->setProperty("outlined", true);
    m_addScreenshots->setCursor(Qt::PointingHandCursor);
    AppText::apply(m_addScreenshots, TextStyle::LabelLarge);
    connect(m_addScreenshots, &QPushButton::clicked, this, [this]() { Async::runDetached(pickScreenshots()); });
    shots->addWidget(m_addScreenshots, 0, Qt::AlignVCenter);
    m_screenshotsText = AppText::label(QString(), TextStyle::BodySmall, m_content, 0.72);
    m_screenshotsText->setWordWrap(true);
    shots->addWidget(m_screenshotsText, 1, Qt::AlignVCenter);
    column->addLayout(shots);

    m_chips = new QWidget(m_content);
    // The chips for attached screenshots, filled by renderForm().
    m_chipFlow = new FlowLayout(m_chips, Space::sm, Space::sm);
    m_chipFlow->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_chips);

    m_submit = new FilledButton(QString(), QString(), m_content);
    m_submit->setObjectName(QStringLiteral("submit"));
    connect(m_submit, &QPushButton::clicked, this, [this]() { Async::runDetached(submit()); });
    column->addWidget(m_submit);

    column->addSpacing(Space::sm);
    m_pastHeading = AppText::label(QString(), TextStyle::TitleMedium, m_content, 1.0, QFont::Bold);
    column->addWidget(m_pastHeading);
    m_noTickets = AppText::label(QString(), TextStyle::BodyMedium, m_content, 0.72);
    m_noTickets->setWordWrap(true);
    column->addWidget(m_noTickets);
    // Ticket cards sit here in list order; renderTickets() places them.
    m_ticketColumn = new QVBoxLayout();
    m_ticketColumn->setSpacing(Space::sm);
    column->addLayout(m_ticketColumn);
    column->addStretch(1);
}

void FeedbackScreen::retranslate()
{
    m_scaffold->setTitle(t("feedback_title"));
    m_refresh->setToolTipText(t("feedback_refresh_tickets"));
    m_prompt->setText(t("feedback_prompt"));
    m_promptBox->setText(t("feedback_prompt"));
    m_categoryRow->setTitle(t("feedback_category"));
    QComboBox* combo = m_categoryRow->dropDown();
    {
        // Signals stay blocked while the items are rebuilt in the new language, and the current
        // category is then selected again by its key.
        const QSignalBlocker block(combo);
        combo->clear();
        for (const QString& key : categoryKeys()) combo->addItem(categoryLabel(key), key);
        combo->setCurrentIndex(combo->findData(m_category));
    }
    m_editor->setPlaceholderText(t("feedback_hint"));
    m_addScreenshots->setText(t("feedback_add_screenshots"));
    m_pastHeading->setText(t("feedback_past_tickets"));
    m_noTickets->setText(t("feedback_no_tickets"));
    // Cards carry translated texts: they are made again in the new language.
    for (const CardEntry& entry : std::as_const(m_cards)) delete entry.card.data();
    // With the map empty, renderTickets() builds every card again.
    m_cards.clear();
    renderForm();
    renderTickets();
}

void FeedbackScreen::setCategory(const QString& category)
{
    // A key outside categoryKeys() falls back to app_issue. The combo updates with signals
    // blocked, so the change does not come back through activated.
    m_category = categoryKeys().contains(category) ? category : QStringLiteral("app_issue");
    QComboBox* combo = m_categoryRow->dropDown();
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(combo->findData(m_category));
}

void FeedbackScreen::renderForm()
{
    // Runs after every change to the sync, submit or screenshot state.
    m_refresh->setBusy(m_syncing);
    m_submit->setText(m_submitting ? t("feedback_submitting") : t("feedback_submit"));
    m_submit->setEnabled(!m_submitting);
    m_screenshotsText->setText(m_attachmentNames.isEmpty()
            ? t("feedback_no_screenshots")
            : tf("feedback_screenshots_attached",
                {{QStringLiteral("count"), QString::number(m_attachmentNames.size())}}));

    // Every chip is removed and built again, so each remove button's captured index always matches
    // its position in m_attachments.
    while (QLayoutItem* item = m_chipFlow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < m_attachmentNames.size(); ++i) {
        auto* chip = new QWidget(m_chips);
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(Space::xs);
        auto* name = new Pill(m_attachmentNames.at(i), QStringLiteral("image"), chip);
        name->setObjectName(QStringLiteral("screenshot_%1").arg(i));
        row->addWidget(name);
        auto* remove = new QToolButton(chip);
        remove->setObjectName(QStringLiteral("removeScreenshot_%1").arg(i));
        remove->setAutoRaise(true);
        remove->setCursor(Qt::PointingHandCursor);
        remove->setIcon(AppIcons::icon(QStringLiteral("close"), ThemeInks::text()));
        connect(remove, &QToolButton::clicked, this, [this, i]() { removeScreenshotAt(i); });
        row->addWidget(remove);
        m_chipFlow->addWidget(chip);
    }
    // The chip area hides when nothing is attached.
    m_chips->setVisible(!m_attachmentNames.isEmpty());
    emit rendered();
}

AppCard* FeedbackScreen::ticketCard(const QString& ticketId) const
{
    // Only the first card of an id is found here, under the #0 suffix that renderTickets() gives
    // it.
    const auto it = m_cards.constFind(ticketId + QStringLiteral("#0"));
    return it == m_cards.constEnd() ? nullptr : qobject_cast<AppCard*>(it->card.data());
}

QWidget* FeedbackScreen::buildTicketCard(const QJsonObject& ticket)
{
    // Counts every card build; renderTickets() builds only new or changed cards.
    ++m_cardsBuilt;
    const FeedbackTicketCardTexts texts = ticketCardTexts(ticket);
    auto* card = new AppCard(m_content, Space::md, 12);
    card->useSubtleSurface();
    card->setObjectName(QStringLiteral("ticket_") + ticketIdOf(ticket));
    QVBoxLayout* column = card->column();
    column->setSpacing(Space::xs);
    const auto line = [card, column](const QString& text, TextStyle style, qreal opacity = 1.0,
                          std::optional<int> weight = std::nullopt) {
        auto* label = AppText::label(text, style, card, opacity, weight);
        label->setWordWrap(true);
        column->addWidget(label);
        return label;
    };
    line(texts.heading, TextStyle::TitleSmall, 1.0, QFont::Bold);
    line(texts.message, TextStyle::BodyMedium);
    line(texts.created, TextStyle::BodySmall, 0.72);
    line(texts.status, TextStyle::BodySmall, 0.72);
    if (!texts.conversation.isEmpty()) {
        column->addSpacing(Space::xs);
        line(t("feedback_conversation"), TextStyle::LabelLarge, 1.0, QFont::DemiBold);
        for (const QString& entry : texts.conversation) line(entry, TextStyle::BodySmall, 0.85);
    }
    if (texts.finished) {
        column->addSpacing(Space::xs);
        line(texts.rating, TextStyle::BodySmall);
        if (!texts.note.isEmpty()) line(texts.note, TextStyle::BodySmall, 0.85);
        auto* rate = new QPushButton(texts.rateButton, card);
        rate->setObjectName(QStringLiteral("rateTicket"));
        rate->setProperty("outlined", true);
        rate->setCursor(Qt::PointingHandCursor);
        AppText::apply(rate, TextStyle::LabelLarge);
        // The button holds the ticket as it was when built. A change to the ticket alters its
        // JSON, and renderTickets() then builds a new card, so the copy stays current.
        connect(rate, &QPushButton::clicked, this,
            [this, ticket]() { Async::runDetached(openResolutionFeedbackSheet(ticket)); });
        column->addWidget(rate, 0, Qt::AlignLeading);
    }
    return card;
}

void FeedbackScreen::renderTickets()
{
    m_noTickets->setVisible(m_tickets.isEmpty());
    // Cards are keyed by id plus the count of earlier tickets with that id, so duplicate ids get
    // their own cards: two tickets with id 7 use 7#0 and 7#1.
    QHash<QString, int> seen;
    QSet<QString> live;
    int index = 0;
    for (const QJsonObject& ticket : std::as_const(m_tickets)) {
        const QString id = ticketIdOf(ticket);
        const QString key = id + QLatin1Char('#') + QString::number(seen[id]++);
        const QString json = JsonRead::compact(ticket);
        CardEntry& entry = m_cards[key];
        // A card is built again only when the ticket's compact JSON differs from the JSON it was
        // built from.
        if (!entry.card || entry.json != json) {
            delete entry.card.data();
            entry.card = buildTicketCard(ticket);
            entry.json = json;
        }
        // A card is moved only when it is not already at its place, which keeps untouched cards
        // where they are.
        if (m_ticketColumn->indexOf(entry.card) != index) {
            m_ticketColumn->removeWidget(entry.card);
            m_ticketColumn->insertWidget(index, entry.card);
        }
        live.insert(key);
        ++index;
    }
    // Cards whose key no longer appears are deleted.
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (live.contains(it.key())) {
            ++it;
            continue;
        }
        delete it->card.data();
        it = m_cards.erase(it);
    }
    emit rendered();
}

// --- operations

QCoro::Task<> FeedbackScreen::bootstrap()
{
    QPointer<FeedbackScreen> self(this);
    // The stored list shows first, so the screen has tickets before the network answers.
    co_await loadTicketsFromPrefs();
    if (!self) co_return;
    co_await syncTicketsFromServer(false);
    // The signal follows the first sync whether that sync succeeded or not, since the sync catches
    // its own failures.
    if (self) emit bootstrapped();
}

QCoro::Task<> FeedbackScreen::loadTicketsFromPrefs()
{
    QPointer<FeedbackScreen> self(this);
    const std::optional<QString> stored = co_await AppPreferences::get(Prefs::feedbackTicketsJson);
    // With nothing stored, or with text that is not a JSON array, the list stays as it is.
    // Non-object entries are skipped, and the rest are normalized and sorted like server tickets.
    if (!self || !stored) co_return;
    const std::optional<QJsonArray> list = JsonRead::parseArray(*stored);
    if (!list) co_return;
    QList<QJsonObject> tickets;
    for (const QJsonValue& value : *list)
        if (value.isObject()) tickets.append(normalizeTicket(value.toObject()));
    sortTickets(tickets);
    m_tickets = tickets;
    renderTickets();
}

QCoro::Task<> FeedbackScreen::persistTickets()
{
    QJsonArray list;
    for (const QJsonObject& ticket : std::as_const(m_tickets)) list.append(ticket);
    // The whole list is written each time, in its current order.
    co_await AppPreferences::set(Prefs::feedbackTicketsJson, JsonRead::compact(list));
}

QCoro::Task<> FeedbackScreen::syncTicketsFromServer(bool showErrors)
{
    // A call made while a sync runs returns at once, so refresh taps during a sync do nothing.
    if (m_syncing) co_return;
    QPointer<FeedbackScreen> self(this);
    m_syncing = true;
    // The refresh button shows as busy until the sync ends.
    renderForm();
    bool failed = false;
    try {
        const OstrelApi api;
        const QList<QJsonObject> fetched = co_await api.fetchFeedbackTickets();
        QList<QJsonObject> server;
        server.reserve(fetched.size());
        for (const QJsonObject& ticket : fetched) server.append(normalizeTicket(ticket));
        // Pending ratings go out before the merge, so the ones the backend accepts come back as
        // its own copies.
        const QList<QJsonObject> answered = co_await resendPendingResolutions(server);
        // The map is read again after the resend, so only ratings still waiting are laid over the
        // server copies.
        const QJsonObject pending = co_await readPendingResolutions();
        if (!self) co_return;
        // The merge uses m_tickets as they stand once every await above has finished.
        m_tickets = mergeTickets(m_tickets, answered, pending);
        co_await persistTickets();
        if (!self) co_return;
        renderTickets();
    } catch (...) {
        // A failed sync is logged; its snack shows only when showErrors is set, as it is for the
        // refresh button.
        AppLog::debug(
            QStringLiteral("Feedback tickets not refreshed: ") + BackendErrorText::of(std::current_exception()));
        failed = true;
    }
    if (!self) co_return;
    if (failed && showErrors) showAppSnack(this, t("feedback_refresh_failed"));
    m_syncing = false;
    renderForm();
}

QCoro::Task<> FeedbackScreen::submit()
{
    // Ignored while a submission runs.
    if (m_submitting) co_return;
    const QString message = m_editor->toPlainText().trimmed();
    // Fewer than kMinWords words stop here with a hint, before anything is sent.
    if (wordCount(message) < kMinWords) {
        showAppSnack(this, t("feedback_min_words"));
        co_return;
    }
    QPointer<FeedbackScreen> self(this);
    m_submitting = true;
    renderForm();
    // The category and screenshots are copied before the first await, so edits made while sending
    // do not alter this submission.
    const QString category = m_category;
    const QList<QByteArray> attachments = m_attachments;
    const QStringList names = m_attachmentNames;
    bool failed = false;
    bool delivered = false;
    try {
        const QString deviceId = co_await DeviceIdentity::deviceId();
        const OstrelApi api;
        const FeedbackSubmitResult result
            = co_await api.submitFeedback(category, deviceId, message, attachments, names);
        if (!self) co_return;
        delivered = result.delivered;
        const qint64 now = Clock::instance().nowMs();
        // The backend's id when it gave one, otherwise a new local id.
        const QString ticketId = (result.ticketId ? *result.ticketId : newLocalTicketId()).trimmed();
        // Without values from the backend, the target is 3 days and the status is new when
        // delivered or open when not.
        const qint64 slaDays = result.targetSlaDays.value_or(3);
        const QString status = result.status.value_or(delivered ? QStringLiteral("new") : QStringLiteral("open"));
        // An undelivered ticket is marked offline_saved and local_only, which lets mergeTickets
        // keep it until the backend lists a matching copy.
        const QJsonObject ticket = normalizeTicket({{QStringLiteral("ticket_id"), ticketId},
            {QStringLiteral("message"), message}, {QStringLiteral("category"), category},
            {QStringLiteral("created_at_ms"), now}, {QStringLiteral("updated_at_ms"), now},
            {QStringLiteral("status"), status}, {QStringLiteral("target_sla_days"), slaDays},
            {QStringLiteral("delivery_mode"), delivered ? QStringLiteral("online") : QStringLiteral("offline_saved")},
            {QStringLiteral("local_only"), !delivered}});
        m_tickets.prepend(ticket);
        // The new ticket is sorted into place, which also applies the ticket cap.
        sortTickets(m_tickets);
        co_await persistTickets();
        if (!self) co_return;
        // The form is cleared only after the ticket has been stored.
        m_editor->clear();
        m_attachments.clear();
        m_attachmentNames.clear();
        co_await AppPreferences::set(Prefs::feedbackLastSubmittedAtMs, now);
        if (!self) co_return;
        if (delivered) {
            showAppSnack(this,
                tf("feedback_ticket_created",
                    {{QStringLiteral("ticket_id"), ticketId}, {QStringLiteral("sla_days"), QString::number(slaDays)}}));
        } else {
            // Told as it is: kept here and sent later, and without the screenshots the queue cannot hold.
            showAppSnack(this, tf("feedback_ticket_saved_offline", {{QStringLiteral("ticket_id"), ticketId}}));
            QStringList leftOut;
            // Screenshots larger than kQueuedScreenshotMaxBytes are named in a second snack.
            for (qsizetype i = 0; i < attachments.size(); ++i)
                if (attachments.at(i).size() > kQueuedScreenshotMaxBytes) leftOut << names.value(i);
            if (!leftOut.isEmpty())
                showAppSnack(this,
                    tf("feedback_screenshots_left_out",
                        {{QStringLiteral("names"), leftOut.join(QStringLiteral(", "))}}));
        }
        // Reset before the sync below, so the form is usable while that sync runs.
        m_submitting = false;
        renderForm();
        renderTickets();
        // A delivered ticket is followed by a silent sync, so the list takes the backend's copy.
        if (delivered) co_await syncTicketsFromServer(false);
    } catch (...) {
        // A failed submission is logged here, and the user gets a snack below.
        AppLog::debug(QStringLiteral("Feedback not submitted: ") + BackendErrorText::of(std::current_exception()));
        failed = true;
    }
    if (!self) co_return;
    if (failed) showAppSnack(this, t("feedback_submit_failed"));
    // Still true only when the try ended early through an exception; the normal path has already
    // reset it.
    if (m_submitting) {
        m_submitting = false;
        renderForm();
    }
}

QCoro::Task<> FeedbackScreen::pickScreenshots()
{
    QPointer<FeedbackScreen> self(this);
    const QStringList paths = co_await FeedbackActions::current().pickImages(this);
    if (!self || paths.isEmpty()) co_return;
    // When no slot is free, nothing is read and a snack names the limit.
    if (m_attachments.size() >= kMaxScreenshots) {
        showAppSnack(
            this, tf("feedback_max_screenshots", {{QStringLiteral("count"), QString::number(kMaxScreenshots)}}));
        co_return;
    }
    // Only the first `free` paths are tried. An unreadable or empty file is skipped, and its slot
    // does not pass to a later path.
    const int free = kMaxScreenshots - static_cast<int>(m_attachments.size());
    for (int i = 0; i < std::min<int>(free, static_cast<int>(paths.size())); ++i) {
        QFile file(paths.at(i));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = file.readAll();
        if (bytes.isEmpty()) continue;
        m_attachments.append(bytes);
        m_attachmentNames.append(fileNameOfPath(paths.at(i)));
    }
    // Example: with 2 free slots and 3 files picked, the first 2 are tried and the snack says 2.
    if (paths.size() > free)
        showAppSnack(
            this, tf("feedback_screenshots_added_limited", {{QStringLiteral("count"), QString::number(free)}}));
    renderForm();
}

void FeedbackScreen::removeScreenshotAt(int index)
{
    // Out-of-range indexes are ignored. Both lists lose the same index, so names stay paired with
    // their bytes.
    if (index < 0 || index >= m_attachments.size()) return;
    m_attachments.removeAt(index);
    m_attachmentNames.removeAt(index);
    renderForm();
}

QCoro::Task<> FeedbackScreen::openResolutionFeedbackSheet(QJsonObject ticket)
{
    QPointer<FeedbackScreen> self(this);
    // The rating is shared by the chip handlers and the save handler and lives as long as they do.
    // It starts from the ticket's stored rating, clamped to 0–5.
    auto rating = std::make_shared<int>(
        static_cast<int>(std::clamp<qint64>(asInt(ticket.value(QStringLiteral("resolution_rating"))), 0, 5)));
    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(Space::xl, Space::xs, Space::xl, Space::xl);
    column->setSpacing(Space::md);
    auto* title = AppText::label(t("feedback_rate_resolution"), TextStyle::SheetHeading, body);
    title->setWordWrap(true);
    column->addWidget(title);
    auto* chipRow = new QHBoxLayout();
    chipRow->setSpacing(Space::sm);
    QList<ChoiceChip*> chips;
    for (int n = 1; n <= 5; ++n) {
        auto* chip = new ChoiceChip(QString::number(n), ChoiceChip::Kind::Choice, body);
        chip->setObjectName(QStringLiteral("rating_%1").arg(n));
        chips << chip;
        chipRow->addWidget(chip);
    }
    chipRow->addStretch(1);
    column->addLayout(chipRow);
    // Marks only the chip equal to the rating, so a rating of 0 marks none.
    const auto mark = [chips, rating]() {
        for (int n = 1; n <= chips.size(); ++n) chips[n - 1]->setSelected(n == *rating);
    };
    mark();
    for (int n = 1; n <= 5; ++n)
        connect(chips[n - 1], &ChoiceChip::clicked, body, [n, rating, mark]() {
            *rating = n;
            mark();
        });
    auto* note = new TextArea(body);
    note->setObjectName(QStringLiteral("resolutionNote"));
    AppText::apply(note, TextStyle::BodyLarge);
    note->setTabChangesFocus(true);
    note->setPlaceholderText(t("feedback_resolution_hint"));
    // Prefilled with any earlier note.
    note->setPlainText(ticket.value(QStringLiteral("resolution_feedback")).toString());
    note->setFixedHeight(plainLinesHeight(note, 3));
    column->addWidget(note);
    auto* save = new FilledButton(t("feedback_save_feedback"), QString(), body);
    save->setObjectName(QStringLiteral("saveResolution"));
    column->addWidget(save);

    BottomSheet::Options options;
    options.scrollControlled = true;
    BottomSheet* sheet = BottomSheet::open(this, body, options);
    QPointer<BottomSheet> guard(sheet);
    // The handler disables save, so a second tap cannot start another save; the guarded sheet
    // pointer lets the save close the sheet only while it is still open.
    connect(save, &QPushButton::clicked, body, [self, guard, ticket, note, save, rating]() {
        if (!self) return;
        save->setEnabled(false);
        Async::runDetached(self->saveFromSheet(guard, ticket, note->toPlainText(), *rating));
    });
    // Waiting for the sheet's result keeps this coroutine alive until the sheet closes.
    co_await sheet->result();
}

QCoro::Task<> FeedbackScreen::saveFromSheet(QPointer<BottomSheet> sheet, QJsonObject ticket, QString note, int rating)
{
    QPointer<FeedbackScreen> self(this);
    co_await saveResolutionFeedback(ticket, note, rating);
    // The sheet closes once the save returns, also when the save was refused for having neither a
    // rating nor a note.
    if (self && sheet && !sheet->isClosed()) sheet->close();
}

QCoro::Task<> FeedbackScreen::saveResolutionFeedback(QJsonObject ticket, QString note, int rating)
{
    QPointer<FeedbackScreen> self(this);
    const QString id = ticketIdOf(ticket);
    const QString trimmedNote = note.trimmed();
    // Out-of-range ratings are clamped, and a 0 with a blank note is refused with a hint.
    const int clamped = std::clamp(rating, 0, 5);
    if (clamped == 0 && trimmedNote.isEmpty()) {
        showAppSnack(this, t("feedback_add_rating_or_feedback"));
        co_return;
    }
    const qint64 now = Clock::instance().nowMs();
    // The list copy is updated and stored first, so the rating shows and is kept even when sending
    // fails.
    for (QJsonObject& stored : m_tickets) {
        if (ticketIdOf(stored) != id) continue;
        stored.insert(QStringLiteral("resolution_rating"), clamped);
        stored.insert(QStringLiteral("resolution_feedback"), trimmedNote);
        stored.insert(QStringLiteral("status"), QStringLiteral("resolved"));
        stored.insert(QStringLiteral("resolved_at_ms"), now);
        break;
    }
    co_await persistTickets();
    if (!self) co_return;
    // Local ids are never sent; such tickets keep their rating only on this device.
    if (isServerTicketId(id)) {
        // Kept as pending until the backend takes it: the next merge sends it again and does not let
        // the backend's older copy undo it.
        QJsonObject pending = co_await readPendingResolutions();
        // Any earlier pending entry for this ticket is replaced by this one.
        pending.insert(id,
            QJsonObject{{QStringLiteral("rating"), clamped}, {QStringLiteral("feedback"), trimmedNote},
                {QStringLiteral("resolved_at_ms"), now}});
        co_await storePendingResolutions(pending);
        bool failed = false;
        try {
            const OstrelApi api;
            // The same sending rules as the resend apply: a 0 rating or an empty note goes out as
            // none.
            const std::optional<QString> sentNote = noteOrNone(trimmedNote);
            const std::optional<int> sentRating = ratingOrNone(clamped);
            const QJsonObject reply = co_await api.resolveFeedbackTicket(sentNote, sentRating, id);
            // The pending map is read again after the send, so entries written in the meantime are
            // kept and only this ticket's entry is removed.
            QJsonObject left = co_await readPendingResolutions();
            left.remove(id);
            co_await storePendingResolutions(left);
            if (!self) co_return;
            // An answer that is not the ticket leaves the rated copy in place.
            const std::optional<QJsonObject> resolved = resolvedTicketFromReply(reply, id);
            if (resolved) {
                for (QJsonObject& stored : m_tickets) {
                    if (ticketIdOf(stored) != id) continue;
                    stored = *resolved;
                    break;
                }
                co_await persistTickets();
            }
        } catch (...) {
            AppLog::debug(
                QStringLiteral("Resolution kept for later: ") + BackendErrorText::of(std::current_exception()));
            failed = true;
        }
        if (!self) co_return;
        // A failed send is reported as kept for later, and the thanks snack follows on every path
        // that reaches this point.
        if (failed) showAppSnack(this, t("feedback_resolution_saved_locally"));
    }
    // The cards are redrawn from the updated list.
    renderTickets();
    showAppSnack(this, t("feedback_resolution_thanks"));
}

} // namespace ostrel
