/*
 * Tests the feedback screen in two parts: the static ticket rules through data-driven rows, and
 * the screen itself over ScreenTestCase's loopback backend, clock, store and UI harness. The rules
 * covered are normalizeTicket, wordCount, fileNameOfPath, ticketCardTexts and mergeTickets.
 * initTestCase replaces the image picker with a coroutine that returns m_picked and counts its
 * calls, and cleanupTestCase restores the default actions. Screen tests follow a submit, offline
 * queueing, screenshot limits, rating through the sheet, retries of ratings the backend did not
 * take, refresh failures, the 200-ticket cap and themed shots. Ticket lists are compared through
 * ids(), which reduces each ticket to "id:status:rating".
 */
#include "core/app_preferences.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "screens/feedback/feedback_screen.h"
#include "support/ui_screen_test.h"
#include "widgets/kit_blocks.h"
#include "widgets/kit_controls.h"
#include "widgets/modal_sheet.h"
#include "widgets/page_scaffold.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

using namespace ostrel;

namespace {

// Ten words across runs of spaces and a line break, as typed.
const QString kTen = QStringLiteral("the  app\nfreezes when I open the planner on  Monday mornings");

// The message defaults to "Message of <id>". Keys in extra overwrite the defaults before the
// ticket is normalized, so rows compare like with what the screen holds.
QJsonObject ticket(const QString& id, const QString& status, qint64 createdMs, const QJsonObject& extra = {})
{
    QJsonObject t{{"ticket_id", id}, {"message", "Message of " + id}, {"category", "app_issue"}, {"status", status},
        {"created_at_ms", createdMs}};
    for (auto it = extra.begin(); it != extra.end(); ++it) t.insert(it.key(), it.value());
    return FeedbackScreen::normalizeTicket(t);
}

// Body of the tickets list reply: the tickets under "items", as compact JSON.
QByteArray itemsReply(const QList<QJsonObject>& tickets)
{
    QJsonArray items;
    for (const auto& t : tickets) items.append(t);
    return QJsonDocument(QJsonObject{{"items", items}}).toJson(QJsonDocument::Compact);
}

// One "id:status:rating" per ticket, joined by spaces; for example, ticket 42 resolved and rated 4
// gives "42:resolved:4". A missing rating reads as 0.
QString ids(const QList<QJsonObject>& tickets)
{
    QStringList out;
    for (const auto& t : tickets)
        out << QStringLiteral("%1:%2:%3")
                   .arg(t.value("ticket_id").toString(), t.value("status").toString())
                   .arg(t.value("resolution_rating").toInteger());
    return out.join(QLatin1Char(' '));
}

} // namespace

class TestFeedbackScreen : public ScreenTestCase {
    Q_OBJECT

    QTemporaryDir m_files;
    // Paths the next pick returns. m_picks counts the picker's calls, so a test can wait for a
    // pick that adds nothing.
    QStringList m_picked;
    int m_picks = 0;

    // A file of `size` bytes in the test's folder.
    QString file(const QString& name, qsizetype size)
    {
        const QString path = m_files.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(size, 'x'));
        return path;
    }

    FeedbackScreen* open(bool waitBootstrap = true)
    {
        auto* screen = new FeedbackScreen();
        // The spy is connected before the push, so a bootstrapped signal sent while the screen is
        // shown is not missed.
        QSignalSpy booted(screen, &FeedbackScreen::bootstrapped);
        m_ui->push(screen);
        if (waitBootstrap) waitFor([&booted]() { return booted.count() > 0; });
        return screen;
    }

    void typeMessage(FeedbackScreen* screen, const QString& text)
    {
        QPlainTextEdit* editor = screen->messageEditor();
        editor->setFocus();
        // Return is pressed between lines, so each break reaches the editor as a key press, just
        // as kTen's line break would be typed.
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) QTest::keyClick(editor, Qt::Key_Return);
            QTest::keyClicks(editor, lines.at(i));
        }
    }

    QPushButton* button(QWidget* root, const char* name) { return root->findChild<QPushButton*>(name); }

    // An unreadable or missing stored list gives an empty result.
    QList<QJsonObject> storedTickets()
    {
        QList<QJsonObject> out;
        const auto list = JsonRead::parseArray(store()->value(Prefs::feedbackTicketsJson));
        if (list)
            for (const auto& v : *list) out << v.toObject();
        return out;
    }

private slots:
    void initTestCase()
    {
        // The picker ignores its parent widget and returns a copy of m_picked at call time, so
        // later changes to m_picked do not affect a pick already made.
        FeedbackActions::current().pickImages = [this](QWidget*) -> QCoro::Task<QStringList> {
            ++m_picks;
            co_return QStringList(m_picked);
        };
    }

    void cleanupTestCase() { FeedbackActions::current() = FeedbackActions::defaults(); }

    void init()
    {
        m_picked.clear();
        startScreenTest();
    }

    void cleanup() { endScreenTest(); }

    // ---- ticket rules

    // A stored or received ticket → the fields the screen relies on.
    void normalizeTicket_data()
    {
        QTest::addColumn<QByteArray>("ticket");
        QTest::addColumn<QByteArray>("expected");
        // A numeric id becomes text, and the category is trimmed, lowered and joined with an
        // underscore. A missing status and severity become open and normal.
        QTest::newRow("category spelled with spaces and capitals")
            << QByteArray(R"({"ticket_id": 5, "category": " App Issue "})")
            << QByteArray(R"({"ticket_id": "5", "category": "app_issue", "status": "open", "severity": "normal"})");
        QTest::newRow("category with a hyphen") << QByteArray(R"({"ticket_id": "6", "category": "app-improvement"})")
                                                << QByteArray(R"({"category": "app_improvement"})");
        // A category with no separator is still matched to a known one, and an unknown category
        // becomes other_issue.
        QTest::newRow("category run together") << QByteArray(R"({"ticket_id": "7", "category": "ADSISSUE"})")
                                               << QByteArray(R"({"category": "ads_issue"})");
        QTest::newRow("unknown category")
            << QByteArray(R"({"ticket_id": "8", "category": "bug"})") << QByteArray(R"({"category": "other_issue"})");
        // Without any target, the target is 7 working days. Without a creation time, the creation
        // time is 0.
        QTest::newRow("sla fallback 7") << QByteArray(R"({"ticket_id": "9"})")
                                        << QByteArray(R"({"target_sla_days": 7, "created_at_ms": 0})");
        // sla_working_days given as text "5" wins over a target that does not parse as a number.
        QTest::newRow("sla from working days text")
            << QByteArray(R"({"ticket_id": "9", "sla_working_days": "5", "target_sla_days": "soon"})")
            << QByteArray(R"({"target_sla_days": 5})");
        // A fractional target is cut to 2, and a creation time given as text is parsed. The update
        // time falls back to the creation time; the resolution time and rating default to 0.
        QTest::newRow("numbers truncated, times fall back")
            << QByteArray(R"({"ticket_id": "9", "target_sla_days": 2.9, "created_at_ms": "1700000000000"})")
            << QByteArray(
                   R"({"target_sla_days": 2, "created_at_ms": 1700000000000, "updated_at_ms": 1700000000000,
                       "resolved_at_ms": 0, "resolution_rating": 0})");
        QTest::newRow("creation time as ISO text")
            << QByteArray(R"({"ticket_id": "10", "created_at": "2026-03-04T09:30:00Z"})")
            << QByteArray(R"({"created_at_ms": 1772616600000})");
        // The message is trimmed. Messages that are blank or not objects are dropped, and the list
        // is rebuilt as one user entry holding the ticket's message at its creation time.
        QTest::newRow("conversation fallback")
            << QByteArray(R"({"ticket_id": "11", "message": "  It crashes  ", "created_at_ms": 100,
                              "messages": [{"message": "   "}, 3]})")
            << QByteArray(R"({"message": "It crashes",
                              "messages": [{"sender_type": "user", "message": "It crashes", "created_at_ms": 100}]})");
        // Entry texts and senders are trimmed. A missing sender is user, a missing time is the
        // ticket's creation time, and a time given as text is parsed.
        QTest::newRow("conversation entries")
            << QByteArray(R"({"ticket_id": "12", "message": "m", "created_at_ms": 100,
                              "messages": [{"message": " hi "}, {"sender_type": " team ", "message": "ok",
                                            "created_at_ms": "250"}]})")
            << QByteArray(R"({"messages": [{"sender_type": "user", "message": "hi", "created_at_ms": 100},
                                           {"sender_type": "team", "message": "ok", "created_at_ms": 250}]})");
        // local_only holds only for a JSON true, not the string "true"; attachments that are not
        // an array become empty.
        QTest::newRow("local flag exactly true")
            << QByteArray(R"({"ticket_id": "13", "local_only": "true", "attachments": {"a": 1}})")
            << QByteArray(R"({"local_only": false, "attachments": [], "delivery_mode": ""})");
    }

    void normalizeTicket()
    {
        QFETCH(QByteArray, ticket);
        QFETCH(QByteArray, expected);
        // Only the keys listed in the expected object are compared, so each row pins just the
        // fields it is about.
        const QJsonObject normalized = FeedbackScreen::normalizeTicket(jsonObject(ticket));
        const QJsonObject wanted = jsonObject(expected);
        for (auto it = wanted.begin(); it != wanted.end(); ++it)
            QVERIFY2(normalized.value(it.key()) == it.value(),
                qPrintable(it.key() + QStringLiteral(": ") + JsonRead::compact(normalized)));
    }

    void emptyIdBecomesLocal()
    {
        // A blank id is replaced by LOCAL-, digits, a dash and four digits. Such an id is not a
        // server id, while a padded number is.
        const QString id
            = FeedbackScreen::normalizeTicket(jsonObject(R"({"ticket_id": "  "})")).value("ticket_id").toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^LOCAL-\\d+-\\d{4}$")).match(id).hasMatch(), qPrintable(id));
        QVERIFY(!FeedbackScreen::isServerTicketId(id));
        QVERIFY(FeedbackScreen::isServerTicketId(QStringLiteral(" 42 ")));
    }

    void words_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("words");
        QTest::newRow("ten with runs of white space")
            << QStringLiteral(" one  two\tthree\n\nfour five six seven eight nine ten ") << 10;
        QTest::newRow("nine") << QStringLiteral("one two three four five six seven eight nine") << 9;
        QTest::newRow("empty") << QString() << 1;
        QTest::newRow("padded") << QStringLiteral("  a  ") << 1;
    }

    void words()
    {
        QFETCH(QString, text);
        QFETCH(int, words);
        QCOMPARE(FeedbackScreen::wordCount(text), words);
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        // The file name is whatever follows the last slash or backslash, even in mixed paths.
        QTest::newRow("slashes") << "/home/mia/Pictures/shot 1.png"
                                 << "shot 1.png";
        QTest::newRow("backslashes") << "C:\\Users\\mia\\shot.jpg"
                                     << "shot.jpg";
        QTest::newRow("mixed") << "C:/Users\\mia/x\\y.png"
                               << "y.png";
        QTest::newRow("bare") << "plain.png"
                              << "plain.png";
    }

    void fileNames()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(FeedbackScreen::fileNameOfPath(path), name);
    }

    // One ticket → what its card says.
    void cardTexts_data()
    {
        QTest::addColumn<QByteArray>("ticket");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("rating");
        QTest::addColumn<QString>("button");
        // Columns: the ticket, its status line, its rating line, and the rate button label; an
        // empty string means that text is empty.
        QTest::newRow("open without target") << QByteArray(R"({"ticket_id": "1", "status": "in_progress"})")
                                             << "Status: In progress (target 7 working days)"
                                             << ""
                                             << "";
        QTest::newRow("closed and rated 4")
            << QByteArray(R"({"ticket_id": "2", "status": "closed", "resolution_rating": 4})") << "Status: Closed"
            << "Resolution rating: 4/5"
            << "Update rating/feedback";
        QTest::newRow("resolved, not rated")
            << QByteArray(R"({"ticket_id": "3", "status": "resolved"})") << "Status: Resolved"
            << "Resolution rating: Not rated"
            << "Rate & add feedback";
        // A stored rating of 9 is shown as 5/5.
        QTest::newRow("rating beyond 5 shown as 5")
            << QByteArray(R"({"ticket_id": "4", "status": "closed", "resolution_rating": 9})") << "Status: Closed"
            << "Resolution rating: 5/5"
            << "Update rating/feedback";
        QTest::newRow("unknown status as it is")
            << QByteArray(R"({"ticket_id": "5", "status": "waiting", "target_sla_days": 2})")
            << "Status: waiting (target 2 working days)"
            << ""
            << "";
    }

    void cardTexts()
    {
        QFETCH(QByteArray, ticket);
        QFETCH(QString, status);
        QFETCH(QString, rating);
        QFETCH(QString, button);
        const auto texts = FeedbackScreen::ticketCardTexts(FeedbackScreen::normalizeTicket(jsonObject(ticket)));
        QCOMPARE(texts.status, status);
        QCOMPARE(texts.rating, rating);
        QCOMPARE(texts.rateButton, button);
    }

    void cardConversationAndCreated()
    {
        // A local time, so the texts below read back the same hour and minute.
        const QDateTime at(QDate(2026, 3, 5), QTime(7, 4));
        const auto texts
            = FeedbackScreen::ticketCardTexts(FeedbackScreen::normalizeTicket({{"ticket_id", "LOCAL-1-1000"},
                {"category", "ads_issue"}, {"message", "Ads too loud"}, {"created_at_ms", at.toMSecsSinceEpoch()},
                {"messages",
                    QJsonArray{QJsonObject{{"sender_type", "team"}, {"message", "Fixed"}},
                        QJsonObject{{"sender_type", "system"}, {"message", "Closed"}},
                        QJsonObject{{"sender_type", "bot"}, {"message", "?"}}}}}));
        // The heading joins the id and the category's display name.
        QCOMPARE(texts.heading, QStringLiteral("LOCAL-1-1000 - Ads issue"));
        QCOMPARE(texts.created, QStringLiteral("Created: 2026-03-05 07:04"));
        // Messages without their own time show the ticket's creation time. Team and system keep
        // their labels; any other sender is shown as You.
        QCOMPARE(texts.conversation,
            QStringList(
                {"Team (2026-03-05 07:04): Fixed", "System (2026-03-05 07:04): Closed", "You (2026-03-05 07:04): ?"}));
        QCOMPARE(FeedbackScreen::ticketCardTexts(FeedbackScreen::normalizeTicket({{"ticket_id", "9"}})).created,
            QStringLiteral("Created: Unknown"));
    }

    // Local and backend tickets (and ratings not yet taken) → the merged list.
    void merge_data()
    {
        // Columns: the local list, the backend list, the pending ratings object keyed by id, and
        // the merged result as ids() text. Results are listed newest first by creation time.
        QTest::addColumn<QList<QJsonObject>>("local");
        QTest::addColumn<QList<QJsonObject>>("server");
        QTest::addColumn<QByteArray>("pending");
        QTest::addColumn<QString>("merged");
        const QJsonObject offline{{"local_only", true}, {"delivery_mode", "offline_saved"}};
        // Ticket 7 is neither local-only nor listed by the backend, so it is dropped. LOCAL-5 is
        // local-only and kept, ahead of 8 because 300 is later than 200.
        QTest::newRow("a delivered local ticket is replaced by the backend's")
            << QList<QJsonObject>{ticket("7", "new", 100), ticket("LOCAL-5-1000", "open", 300, {{"local_only", true}})}
            << QList<QJsonObject>{ticket("8", "triaged", 200)} << QByteArray("{}") << "LOCAL-5-1000:open:0 8:triaged:0";
        // When the backend lists the same id, its copy wins over the local-only one.
        QTest::newRow("a local-only ticket whose id the backend lists")
            << QList<QJsonObject>{ticket("9", "open", 100, {{"local_only", true}})}
            << QList<QJsonObject>{ticket("9", "closed", 100)} << QByteArray("{}") << "9:closed:0";
        // An offline ticket is matched to a backend ticket with the same message created later,
        // 560 after 500, and is replaced by it.
        QTest::newRow("an offline ticket the backend now lists")
            << QList<QJsonObject>{ticket("LOCAL-1-1111", "open", 500, offline)}
            << QList<QJsonObject>{ticket("31", "new", 560, {{"message", "Message of LOCAL-1-1111"}})}
            << QByteArray("{}") << "31:new:0";
        // The backend ticket was created at 400, before the local one at 500, so it is not its
        // delivered copy and both stay.
        QTest::newRow("a backend ticket created earlier is another one")
            << QList<QJsonObject>{ticket("LOCAL-1-1111", "open", 500, offline)}
            << QList<QJsonObject>{ticket("31", "new", 400, {{"message", "Message of LOCAL-1-1111"}})}
            << QByteArray("{}") << "LOCAL-1-1111:open:0 31:new:0";
        // Both local tickets share the message, but the one backend ticket replaces only LOCAL-1;
        // LOCAL-2 stays.
        QTest::newRow("two offline twins, one delivered")
            << QList<QJsonObject>{ticket("LOCAL-1-1111", "open", 500, offline),
                   ticket("LOCAL-2-2222", "open", 510,
                       {{"local_only", true}, {"delivery_mode", "offline_saved"},
                           {"message", "Message of LOCAL-1-1111"}})}
            << QList<QJsonObject>{ticket("31", "new", 600, {{"message", "Message of LOCAL-1-1111"}})}
            << QByteArray("{}") << "31:new:0 LOCAL-2-2222:open:0";
        // The pending rating for 42 keeps the ticket resolved and rated 4 over the backend's
        // closed copy.
        QTest::newRow("a rating the backend has not taken stays")
            << QList<QJsonObject>{ticket("42", "resolved", 100, {{"resolution_rating", 4}})}
            << QList<QJsonObject>{ticket("42", "closed", 100)}
            << QByteArray(R"({"42": {"rating": 4, "feedback": "thanks", "resolved_at_ms": 900}})") << "42:resolved:4";
    }

    void merge()
    {
        QFETCH(QList<QJsonObject>, local);
        QFETCH(QList<QJsonObject>, server);
        QFETCH(QByteArray, pending);
        QFETCH(QString, merged);
        QCOMPARE(ids(FeedbackScreen::mergeTickets(local, server, jsonObject(pending))), merged);
    }

    // ---- the screen

    void submitDeliveredPostsMultipart()
    {
        // The answer gives the id as a number and the target as text "4", and both reach the
        // snack.
        backend().on("POST", "/feedback",
            LoopbackBackend::Reply::json(
                201, R"({"ticket_id": 77, "ticket_status": "triaged", "target_sla_days": "4"})"));
        backend().on(
            "GET", "/feedback/tickets", LoopbackBackend::Reply::json(200, itemsReply({ticket("77", "triaged", 1)})));
        m_picked = {file("shot.png", 2048), file("second.jpg", 10)};
        auto* screen = open();
        screen->setCategory(QStringLiteral("app_improvement"));
        uiClick(button(screen, "addScreenshots"));
        QVERIFY(waitFor([screen]() { return screen->attachmentNames().size() == 2; }));
        typeMessage(screen, kTen);
        // Clears the request log so only requests made by the submit are counted.
        backend().clearLog();
        uiClick(button(screen, "submit"));
        // A tickets refresh follows the post, and the checks wait for it to end so the list shows
        // the backend's copy.
        QVERIFY(waitFor([this]() { return backend().count("GET", "/feedback/tickets") > 0; }));
        QVERIFY(waitFor([screen]() { return !screen->isSyncing(); }));

        const auto posts = backend().requests("POST", "/feedback");
        QCOMPARE(posts.size(), 1);
        QStringList parts;
        // File parts are recorded by their file name and other parts by their content, e.g.
        // "screenshots=shot.png" or "category=app_improvement".
        for (const auto& part : posts.first().formParts)
            parts << QString::fromUtf8(part.name + "=" + (part.fileName.isEmpty() ? part.content : part.fileName));
        QVERIFY2(parts.contains("category=app_improvement"), qPrintable(parts.join(", ")));
        // The message is sent trimmed.
        QVERIFY(parts.contains("message=" + kTen.trimmed()));
        QVERIFY(parts.contains("screenshots=shot.png"));
        QVERIFY(parts.contains("screenshots=second.jpg"));
        QVERIFY(posts.first().header("Authorization").startsWith("Bearer "));

        QCOMPARE(m_ui->snackTexts().first(),
            QStringLiteral("Ticket 77 created. Our team will try to fix this within 4 working days."));
        QVERIFY(screen->messageEditor()->toPlainText().isEmpty());
        QVERIFY(screen->attachmentNames().isEmpty());
        // The submit time is stored as the test clock's current time.
        QCOMPARE(store()->value(Prefs::feedbackLastSubmittedAtMs), m_env->clock.nowMs());
        // The backend's copy replaced the local one, and the store has it.
        QCOMPARE(ids(screen->tickets()), QStringLiteral("77:triaged:0"));
        QCOMPARE(ids(storedTickets()), QStringLiteral("77:triaged:0"));
        QVERIFY(screen->ticketCard("77"));
    }

    void tooFewWordsSendsNothing()
    {
        auto* screen = open();
        typeMessage(screen, QStringLiteral("one two three four five six seven eight nine"));
        backend().clearLog();
        uiClick(button(screen, "submit"));
        UiHarness::settle();
        // Nine words fall short of ten, so a snack is shown and no post is made.
        QCOMPARE(m_ui->snackTexts(), QStringList{"Please write at least 10 words."});
        QCOMPARE(backend().count("POST", "/feedback"), 0);
        QVERIFY(!screen->isSubmitting());
    }

    // Offline: kept here and told so, big screenshots named as left out; once the backend lists the
    // delivered copy, the local one goes.
    void offlineSubmissionUntilDelivered()
    {
        // Every request is refused, so the submit goes to the offline queue.
        m_env->setBaseUrls({LoopbackBackend::refusedBaseUrl()});
        // One byte over the size limit for queued screenshots, so huge.png is left out of the
        // queue.
        m_picked = {file("small.png", 1000), file("huge.png", FeedbackScreen::kQueuedScreenshotMaxBytes + 1)};
        auto* screen = open();
        uiClick(button(screen, "addScreenshots"));
        QVERIFY(waitFor([screen]() { return screen->attachmentNames().size() == 2; }));
        typeMessage(screen, kTen);
        uiClick(button(screen, "submit"));
        QVERIFY(waitFor([screen]() { return !screen->isSubmitting() && !screen->tickets().isEmpty(); }));

        const QJsonObject local = screen->tickets().first();
        const QString id = local.value("ticket_id").toString();
        QVERIFY(id.startsWith("LOCAL-"));
        QCOMPARE(local.value("delivery_mode").toString(), QStringLiteral("offline_saved"));
        QVERIFY(local.value("local_only").toBool());
        QCOMPARE(m_ui->snackTexts(),
            QStringList(
                {QStringLiteral("Ticket %1 is saved on this device. It will be sent when you are back online.").arg(id),
                    "Over 150 KB, not kept for sending later: huge.png"}));
        const auto queued = JsonRead::parseArray(store()->value(Prefs::pendingFeedbackJson));
        QVERIFY(queued);
        // Only small.png is kept in the queued copy.
        QCOMPARE(queued->first().toObject().value("screenshots").toArray().size(), 1);

        // Back online, the backend lists the queued copy under its own id.
        m_env->setBaseUrls({backend().baseUrl()});
        // Created 5 s after the local ticket, with the same trimmed message, so the merge takes it
        // for the local ticket's delivered copy.
        QJsonObject delivered{{"ticket_id", 90}, {"message", kTen.trimmed()}, {"category", "app_issue"},
            {"status", "new"}, {"created_at_ms", m_env->clock.nowMs() + 5000}};
        backend().on("GET", "/feedback/tickets", LoopbackBackend::Reply::json(200, itemsReply({delivered})));
        // Runs the sync without awaiting it; the wait below watches the syncing flag instead.
        Async::runDetached(screen->syncTicketsFromServer(true));
        QVERIFY(waitFor([screen]() { return !screen->isSyncing(); }));
        QCOMPARE(ids(screen->tickets()), QStringLiteral("90:new:0"));
        QCOMPARE(ids(storedTickets()), QStringLiteral("90:new:0"));
    }

    // Screenshots already attached, files chosen (their sizes) → attached afterwards and the snack.
    void screenshots_data()
    {
        QTest::addColumn<int>("attached");
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<QString>("last");
        // 3 attached plus 7 chosen stops at 5, so pick0 and pick1 are added and the snack names 2.
        QTest::newRow("seven chosen with three attached")
            << 3 << QList<int>{10, 10, 10, 10, 10, 10, 10} << 5 << "Only the first 2 screenshot(s) were added."
            << "pick1.png";
        // At 5 nothing more is added, and the last name is still the fifth file attached before.
        QTest::newRow("five attached") << 5 << QList<int>{10} << 5 << "You can attach up to 5 screenshots."
                                       << "before4.png";
        // The empty pick0 is skipped without a snack, and only pick1 is added.
        QTest::newRow("an empty file is skipped") << 0 << QList<int>{0, 10} << 1 << ""
                                                  << "pick1.png";
    }

    void screenshots()
    {
        QFETCH(int, attached);
        QFETCH(QList<int>, sizes);
        QFETCH(int, after);
        QFETCH(QString, snack);
        QFETCH(QString, last);
        auto* screen = open();
        // Earlier files are created only when some must be attached first; the first pick returns
        // them.
        for (int i = 0; i < attached; ++i) m_picked << file(QStringLiteral("before%1.png").arg(i), 5);
        if (attached > 0) {
            uiClick(button(screen, "addScreenshots"));
            QVERIFY(waitFor([screen, attached]() { return screen->attachmentNames().size() == attached; }));
        }
        m_ui->settle(200);
        m_env->clock.advance(10'000);
        // The second pick returns only the new files.
        m_picked.clear();
        for (int i = 0; i < sizes.size(); ++i) m_picked << file(QStringLiteral("pick%1.png").arg(i), sizes[i]);
        // The call count is recorded, so the wait ends even when the pick attaches nothing.
        const int picks = m_picks;
        uiClick(button(screen, "addScreenshots"));
        QVERIFY(waitFor([this, picks]() { return m_picks > picks; }));
        UiHarness::settle();
        QCOMPARE(screen->attachmentNames().size(), after);
        QCOMPARE(m_ui->snackTexts().join(QLatin1Char('|')), snack);
        QCOMPARE(screen->attachmentNames().last(), last);
    }

    void removingAScreenshot()
    {
        m_picked = {file("a.png", 3), file("b.png", 3), file("c.png", 3)};
        auto* screen = open();
        uiClick(button(screen, "addScreenshots"));
        QVERIFY(waitFor([screen]() { return screen->attachmentNames().size() == 3; }));
        // Removes the second screenshot; the index in the button name counts from 0.
        uiClick(screen->findChild<QToolButton*>("removeScreenshot_1"));
        UiHarness::settle();
        QCOMPARE(screen->attachmentNames(), QStringList({"a.png", "c.png"}));
        // Indices past either end leave the list unchanged.
        screen->removeScreenshotAt(7);
        screen->removeScreenshotAt(-1);
        QCOMPARE(screen->attachmentNames().size(), 2);
    }

    // Rating through the sheet: a backend ticket is sent, a local one only stored.
    void rating_data()
    {
        // Columns: the ticket id, the number of PATCH requests expected, and the backend's answer
        // to the rating.
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("patches");
        QTest::addColumn<QByteArray>("answer"); // the backend's answer to the rating
        const QByteArray resolved = JsonRead::compact(
            ticket("42", "resolved", 1000, {{"resolution_rating", 4}, {"resolution_feedback", "Quick"}}))
                                        .toUtf8();
        QTest::newRow("backend ticket") << "42" << 1 << resolved;
        QTest::newRow("local ticket") << "LOCAL-5-1234" << 0 << resolved;
        // Not the ticket: the rated copy stays in the list.
        QTest::newRow("backend answers with no ticket") << "42" << 1 << QByteArray(R"({"ok":true})");
        QTest::newRow("backend answers with another ticket")
            << "42" << 1 << JsonRead::compact(ticket("43", "open", 1000)).toUtf8();
    }

    void rating()
    {
        QFETCH(QString, id);
        QFETCH(int, patches);
        QFETCH(QByteArray, answer);
        const bool local = id.startsWith(QLatin1String("LOCAL"));
        // The stored ticket is local-only exactly when its id starts with LOCAL.
        const QJsonObject closed = ticket(id, "closed", 1000, {{"local_only", local}});
        store()->set(Prefs::feedbackTicketsJson, JsonRead::compact(QJsonArray{closed}));
        backend().on("GET", "/feedback/tickets",
            LoopbackBackend::Reply::json(200, itemsReply(local ? QList<QJsonObject>{} : QList<QJsonObject>{closed})));
        backend().on("PATCH", "/feedback/tickets/42/resolution", LoopbackBackend::Reply::json(200, answer));
        auto* screen = open();
        QCOMPARE(screen->tickets().size(), 1);
        AppCard* card = screen->ticketCard(id);
        QVERIFY(card);
        uiClick(button(card, "rateTicket"));
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        ModalOverlay* sheet = topOverlay(m_ui->window());
        uiClick(sheet->findChild<ChoiceChip*>("rating_4"));
        auto* note = sheet->findChild<QPlainTextEdit*>("resolutionNote");
        note->setFocus();
        // The padded note is sent and stored trimmed.
        QTest::keyClicks(note, QStringLiteral("  Quick  "));
        uiClick(button(sheet, "saveResolution"));
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) == nullptr; }));
        UiHarness::settle();

        QCOMPARE(backend().count("PATCH", "/feedback/tickets/42/resolution"), patches);
        if (patches) {
            QCOMPARE(ApiTestEnv::bodyOf(backend().requests("PATCH", "/feedback/tickets/42/resolution").first()),
                jsonObject(R"({"rating": 4, "feedback": "Quick"})"));
        }
        // Whatever the answer, the listed and stored ticket is resolved and rated 4.
        QCOMPARE(ids(screen->tickets()), id + QStringLiteral(":resolved:4"));
        QCOMPARE(screen->tickets().first().value("resolution_feedback").toString(), QStringLiteral("Quick"));
        QCOMPARE(ids(storedTickets()), id + QStringLiteral(":resolved:4"));
        QCOMPARE(m_ui->snackTexts(), QStringList{"Thanks for your resolution feedback."});
        // Nothing is left pending once the rating is sent or only stored.
        QVERIFY(!store()->contains(Prefs::feedbackPendingResolutionsJson.key()));
    }

    void ratingNeedsSomething()
    {
        QJsonArray stored{ticket("42", "resolved", 1000)};
        store()->set(Prefs::feedbackTicketsJson, JsonRead::compact(stored));
        auto* screen = open();
        uiClick(button(screen->ticketCard("42"), "rateTicket"));
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        // Saving with neither a rating nor a note closes the sheet, shows a snack, and sends
        // nothing.
        uiClick(button(topOverlay(m_ui->window()), "saveResolution"));
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) == nullptr; }));
        QCOMPARE(m_ui->snackTexts(), QStringList{"Please add rating or feedback."});
        QCOMPARE(backend().count("PATCH", "/feedback/tickets/42/resolution"), 0);
    }

    // A rating the backend did not take is kept, shown over the backend's copy and sent at the next merge.
    void untakenRatingIsSentLater()
    {
        QJsonArray stored{ticket("42", "closed", 1000)};
        store()->set(Prefs::feedbackTicketsJson, JsonRead::compact(stored));
        backend().on(
            "GET", "/feedback/tickets", LoopbackBackend::Reply::json(200, itemsReply({ticket("42", "closed", 1000)})));
        // The backend fails every rating with 503, so the rating is kept pending.
        backend().on("PATCH", "/feedback/tickets/42/resolution", LoopbackBackend::Reply::json(503, "{}"));
        auto* screen = open();
        // Rates ticket 42 with 2 and the note "slow". The failed send gives the saved-locally
        // snack before the thanks.
        TestAsync::run(screen->saveResolutionFeedback(screen->tickets().first(), QStringLiteral("slow"), 2));
        QCOMPARE(m_ui->snackTexts(),
            QStringList({"Saved locally. We will sync your resolution feedback soon.",
                "Thanks for your resolution feedback."}));
        QVERIFY(store()->contains(Prefs::feedbackPendingResolutionsJson.key()));

        // The backend is still down: its copy does not undo the rating.
        TestAsync::run(screen->syncTicketsFromServer(false));
        QCOMPARE(ids(screen->tickets()), QStringLiteral("42:resolved:2"));
        QCOMPARE(backend().count("PATCH", "/feedback/tickets/42/resolution"), 2);

        // Up again: sent once more, its answer replaces the copy and nothing is pending.
        backend().on("PATCH", "/feedback/tickets/42/resolution",
            LoopbackBackend::Reply::json(200,
                JsonRead::compact(
                    ticket("42", "resolved", 1000, {{"resolution_rating", 2}, {"resolution_feedback", "slow"}}))
                    .toUtf8()));
        // The third send succeeds, its answer becomes the listed ticket, and the pending entry is
        // removed.
        TestAsync::run(screen->syncTicketsFromServer(false));
        QCOMPARE(backend().count("PATCH", "/feedback/tickets/42/resolution"), 3);
        QCOMPARE(ApiTestEnv::bodyOf(backend().requests("PATCH", "/feedback/tickets/42/resolution").last()),
            jsonObject(R"({"rating": 2, "feedback": "slow"})"));
        QCOMPARE(ids(screen->tickets()), QStringLiteral("42:resolved:2"));
        QVERIFY(!store()->contains(Prefs::feedbackPendingResolutionsJson.key()));
    }

    // A stored pending rating goes out as 1 to 5 or none (with nothing left to send it is dropped), and an
    // answer that is not the ticket leaves the ticket listed with its rating.
    void pendingRatingIsSentSound_data()
    {
        // Columns: the stored pending ratings, the backend's answer, the body expected to be sent,
        // and the resulting listed ticket.
        QTest::addColumn<QByteArray>("pending");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("sent"); // empty: nothing sent
        QTest::addColumn<QString>("listed");
        const QByteArray resolved
            = JsonRead::compact(ticket("42", "resolved", 1000, {{"resolution_feedback", "slow"}})).toUtf8();
        // A rating below 1 is sent as null, together with the note.
        QTest::newRow("rating below the range, with a note")
            << QByteArray(R"({"42":{"rating":-7,"feedback":"slow","resolved_at_ms":5}})") << resolved
            << QByteArray(R"({"rating":null,"feedback":"slow"})") << "42:resolved:0";
        // A rating above 5 is dropped too, and with no note nothing is sent; the backend's closed
        // copy stays.
        QTest::newRow("rating above the range, no note")
            << QByteArray(R"({"42":{"rating":9,"resolved_at_ms":5}})") << resolved << QByteArray() << "42:closed:0";
        // An answer that is not a ticket leaves the rated copy listed, resolved with rating 3.
        QTest::newRow("answer that is not the ticket")
            << QByteArray(R"({"42":{"rating":3,"feedback":"ok","resolved_at_ms":5}})") << QByteArray(R"({"ok":true})")
            << QByteArray(R"({"rating":3,"feedback":"ok"})") << "42:resolved:3";
    }

    void pendingRatingIsSentSound()
    {
        QFETCH(QByteArray, pending);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, sent);
        QFETCH(QString, listed);
        store()->set(Prefs::feedbackTicketsJson, JsonRead::compact(QJsonArray{ticket("42", "closed", 1000)}));
        store()->set(Prefs::feedbackPendingResolutionsJson, QString::fromUtf8(pending));
        backend().on(
            "GET", "/feedback/tickets", LoopbackBackend::Reply::json(200, itemsReply({ticket("42", "closed", 1000)})));
        backend().on("PATCH", "/feedback/tickets/42/resolution", LoopbackBackend::Reply::json(200, answer));
        auto* screen = open();
        // The pending rating is handled while the screen boots, so the requests are counted right
        // after open.
        const auto patches = backend().requests("PATCH", "/feedback/tickets/42/resolution");
        QCOMPARE(patches.size(), sent.isEmpty() ? 0 : 1);
        if (!sent.isEmpty()) QCOMPARE(ApiTestEnv::bodyOf(patches.first()), jsonObject(sent));
        QCOMPARE(ids(screen->tickets()), listed);
        QCOMPARE(ids(storedTickets()), listed);
        QVERIFY(!store()->contains(Prefs::feedbackPendingResolutionsJson.key()));
    }

    void unreadableStoreAndRefreshFailure()
    {
        // The stored list does not parse, and the backend fails the tickets refresh.
        store()->set(Prefs::feedbackTicketsJson, QStringLiteral("{not json"));
        backend().on("GET", "/feedback/tickets", LoopbackBackend::Reply::json(500, R"({"detail": "down"})"));
        auto* screen = open();
        QVERIFY(screen->tickets().isEmpty());
        // Opening shows no snack for the failed refresh; only the refresh button's failure is
        // reported.
        QVERIFY(m_ui->snackTexts().isEmpty());
        uiClick(screen->findChild<AppBarIconAction*>("refreshTickets")->button());
        QVERIFY(waitFor([this]() { return !m_ui->snackTexts().isEmpty(); }));
        QCOMPARE(m_ui->snackTexts(), QStringList{"Could not refresh ticket updates right now."});
    }

    // 201 tickets from the backend: the oldest is dropped from the list and the store; a merge of 200
    // unchanged tickets rebuilds no card; the settled screen paints nothing.
    void twoHundredTickets()
    {
        QList<QJsonObject> server;
        // Ids 1000 to 1200, each created 1000 ms after the one before, so 1000 is the oldest.
        // Statuses and ratings cycle by index.
        for (int i = 0; i < 201; ++i)
            server << ticket(QString::number(1000 + i), i % 3 ? "closed" : "new", 1'000'000 + i * 1000,
                {{"resolution_rating", i % 6}});
        backend().on("GET", "/feedback/tickets", LoopbackBackend::Reply::json(200, itemsReply(server)));
        auto* screen = open();
        QCOMPARE(screen->tickets().size(), 200);
        QVERIFY(!screen->ticketCard("1000"));
        QVERIFY(screen->ticketCard("1200"));
        QCOMPARE(storedTickets().size(), 200);
        // The store keeps the newest first, so after 1000 is dropped the last stored ticket is
        // 1001.
        QCOMPARE(storedTickets().last().value("ticket_id").toString(), QStringLiteral("1001"));
        const int built = screen->cardsBuilt();
        // One card is built per listed ticket.
        QCOMPARE(built, 200);

        QList<QJsonObject> normalized;
        for (const auto& t : server) normalized << FeedbackScreen::normalizeTicket(t);
        // The merge keeps the 200 newest (its cost is measured in bench/).
        const QList<QJsonObject> merged = FeedbackScreen::mergeTickets(screen->tickets(), normalized);
        QCOMPARE(merged.size(), 200);
        QJsonArray list;
        for (const auto& t : merged) list.append(t);
        store()->set(Prefs::feedbackTicketsJson, JsonRead::compact(list));

        // Syncing the same 200 tickets builds no new card.
        TestAsync::run(screen->syncTicketsFromServer(false));
        QCOMPARE(screen->cardsBuilt(), built);
        auto* area = screen->findChild<QScrollArea*>();
        // Scrolling to the middle builds no card either, so all 200 cards exist up front.
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() / 2);
        UiHarness::settle();
        QCOMPARE(screen->cardsBuilt(), built);

        shot(QStringLiteral("feedback_many_tickets"), true);
        UiHarness::settle();
        // Any widget painted while the settled screen sits untouched is named here.
        const QStringList painted = paintedWhileStill(screen);
        QVERIFY2(painted.isEmpty(), qPrintable(painted.join(", ")));
    }

    // The states in light and dark: empty, open and rated tickets, submitting.
    void shots_data() { addThemeRows(); }

    void shots()
    {
        QFETCH(bool, dark);
        useTheme(dark);
        auto* screen = open();
        shot(QStringLiteral("feedback_empty"), dark);

        const qint64 now = m_env->clock.nowMs();
        // Three tickets one hour, one day and two days old: in progress with a conversation,
        // closed and rated, and resolved without a rating.
        QList<QJsonObject> server{
            ticket("51", "in_progress", now - 3'600'000,
                {{"messages",
                    QJsonArray{QJsonObject{{"sender_type", "user"}, {"message", "The timer stops early."}},
                        QJsonObject{{"sender_type", "team"}, {"message", "We are looking into it."}}}}}),
            ticket(
                "50", "closed", now - 86'400'000, {{"resolution_rating", 4}, {"resolution_feedback", "Fixed fast."}}),
            ticket("49", "resolved", now - 2 * 86'400'000)};
        backend().on("GET", "/feedback/tickets", LoopbackBackend::Reply::json(200, itemsReply(server)));
        TestAsync::run(screen->syncTicketsFromServer(false));
        m_picked = {file("planner.png", 20), file("home screen.png", 20)};
        uiClick(button(screen, "addScreenshots"));
        QVERIFY(waitFor([screen]() { return screen->attachmentNames().size() == 2; }));
        typeMessage(screen, kTen);
        shot(QStringLiteral("feedback_tickets"), dark);

        // The held POST keeps the screen submitting, so the disabled button and its text can be
        // checked and pictured.
        backend().on("POST", "/feedback", LoopbackBackend::Reply::held(201, R"({"ticket_id": 52})"));
        uiClick(button(screen, "submit"));
        QVERIFY(waitFor([this]() { return backend().heldCount() > 0; }));
        QVERIFY(screen->isSubmitting());
        QCOMPARE(button(screen, "submit")->text(), QStringLiteral("Submitting..."));
        QVERIFY(!button(screen, "submit")->isEnabled());
        shot(QStringLiteral("feedback_submitting"), dark);
        // Releasing the post lets the submit and its following sync finish before the rating sheet
        // is opened.
        backend().release();
        QVERIFY(waitFor([screen]() { return !screen->isSubmitting() && !screen->isSyncing(); }));

        uiClick(button(screen->ticketCard("50"), "rateTicket"));
        QVERIFY(waitFor([this]() { return topOverlay(m_ui->window()) != nullptr; }));
        // The sheet opens with the ticket's existing rating of 4 already selected.
        QVERIFY(topOverlay(m_ui->window())->findChild<ChoiceChip*>("rating_4")->isSelected());
        shot(QStringLiteral("feedback_rating_sheet"), dark);
        // Escape closes the sheet, so no overlay is left for cleanup.
        QTest::keyClick(topOverlay(m_ui->window()), Qt::Key_Escape);
        UiHarness::settle();
    }
};

QTEST_MAIN(TestFeedbackScreen)
#include "tst_feedback_screen.moc"
