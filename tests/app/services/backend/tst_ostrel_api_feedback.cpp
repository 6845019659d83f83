/*
 * Drives the backend client's feedback and ticket calls against a loopback server and a test
 * clock. Each test builds an ApiTestEnv, scripts replies with on or enqueue, and runs the
 * coroutine to the end with TestAsync::run or failureOf. It then inspects the requests the server
 * recorded, the offline queue in the preference store, or the log sink. Timing tests use paced or
 * held replies: they advance env.clock, release the server one step at a time, and read
 * msUntilLatestTimer to see when the 4 s inactivity limit is re-armed.
 */
#include "support/api_test_env.h"

#include "core/app_log.h"
#include "core/json_read.h"
#include "services/backend/api_errors.h"
#include "services/backend/api_transfer.h"
#include "services/stores/offline_queue.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>
#include <memory>

using namespace ostrel;

namespace {

using FormPart = LoopbackBackend::Request::FormPart;

// The value of the one part named `name`.
QByteArray field(const LoopbackBackend::Request& request, const QByteArray& name)
{
    // Every match is gathered so that a missing or repeated part is visible. With zero or several
    // matches the result is a text such as "<0 parts>" instead of content, so the QCOMPARE fails
    // with a readable count.
    QByteArrayList values;
    for (const FormPart& part : request.formParts)
        if (part.name == name) values << part.content;
    return values.size() == 1 ? values.first()
                              : QByteArray("<%1 parts>").replace("%1", QByteArray::number(values.size()));
}

// The file parts named `name`, in the order sent.
QList<FormPart> files(const LoopbackBackend::Request& request, const QByteArray& name)
{
    QList<FormPart> out;
    for (const FormPart& part : request.formParts)
        if (part.name == name) out << part;
    return out;
}

QByteArrayList fileNames(const QList<FormPart>& parts)
{
    QByteArrayList names;
    for (const FormPart& part : parts) names << part.fileName;
    return names;
}

// Reads queued submissions back through OfflineQueue::parse of the stored text, so tests see the
// queue only as a list of objects.
QList<QJsonObject> queuedFeedback(PreferenceStore* store)
{
    return OfflineQueue::parse(store->value(Prefs::pendingFeedbackJson));
}

QByteArray bytesOf(int size, char fill)
{
    return QByteArray(size, fill);
}

// Submits with an empty category, device "d", message "m" and no screenshots, then stores the
// result and a done flag. A test can start it, drive the clock and server, and poll the flag while
// the coroutine is suspended. The shared pointers keep both values alive whichever side finishes
// last.
QCoro::Task<> submitAndKeep(
    OstrelApiInternal api, std::shared_ptr<bool> finished, std::shared_ptr<FeedbackSubmitResult> out)
{
    *out = co_await api.submitFeedback(
        QString(), QStringLiteral("d"), QStringLiteral("m"), QList<QByteArray>(), QStringList());
    *finished = true;
}

// Same pattern for replaying the feedback queue; only completion is recorded, because the outcome
// is read from the store.
QCoro::Task<> flushAndMark(OstrelApiInternal api, std::shared_ptr<bool> finished)
{
    co_await api.flushPendingFeedback(QString());
    *finished = true;
}

// Advances the app clock in steps of `stepMs`, letting the network run between steps, until `done`.
// Returns the total advanced.
template <typename Done>
qint64 advanceUntil(TestClock& clock, qint64 stepMs, qint64 limitMs, Done done)
{
    qint64 total = 0;
    while (!done() && total < limitMs) {
        // The 5 ms real wait lets socket and timer events run before the clock moves, and done is
        // checked again so no step is taken once the work is over. With stepMs 1000 and limitMs
        // 10000 the loop takes at most ten steps and returns 10000.
        QTest::qWait(5);
        if (done()) break;
        clock.advance(stepMs);
        total += stepMs;
    }
    return total;
}

} // namespace

class TestOstrelApiFeedback : public QObject {
    Q_OBJECT

private slots:
    void deliveredSubmissionReadsTheReply_data();
    void deliveredSubmissionReadsTheReply();
    void submissionSendsEveryScreenshotAsAFilePart();
    void fileNamesCannotBreakThePartHeaders_data();
    void fileNamesCannotBreakThePartHeaders();
    void failedSubmissionIsQueued_data();
    void failedSubmissionIsQueued();
    void submissionThatCannotBeQueuedRaises();
    void offlineQueueKeepsSmallScreenshotsOfTheFirstFive();
    void fourthQueuedSubmissionDropsTheOldest();
    void replaySendsBothFormsAndKeepsWhatFailed();
    void slowButSteadyUploadIsNotCutOff();
    void stalledUploadTimesOutAndIsQueued();
    void stalledReplayKeepsTheEntry();
    void ticketList_data();
    void ticketList();
    void ticketListFailureText();
    void resolutionPutsTheTicketIdInOneSegment_data();
    void resolutionPutsTheTicketIdInOneSegment();
    void resolutionRefusesIdsThatAreNoSegment_data();
    void resolutionRefusesIdsThatAreNoSegment();
    void tricklingServerHitsTheOverallLimit();
    void replyTextsAreLoggedCutOnOneLine_data();
    void replyTextsAreLoggedCutOnOneLine();
};

// An empty ticketId or status in a row means the field must be absent, and sla -1 means no day
// count. " T-1 " is trimmed to "T-1" and the text " 3 " reads as 3. A blank status or the word
// "three" reads as absent, and a body that is no object, or is empty, yields no fields.
void TestOstrelApiFeedback::deliveredSubmissionReadsTheReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("ticketId");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("sla"); // -1: none

    QTest::newRow("integer") << QByteArray(R"({"ticket_id":" T-1 ","ticket_status":"open","target_sla_days":5})")
                             << "T-1"
                             << "open" << 5;
    QTest::newRow("padded text") << QByteArray(R"({"ticket_id":"T-2","target_sla_days":" 3 "})") << "T-2"
                                 << "" << 3;
    QTest::newRow("words") << QByteArray(R"({"ticket_id":"T-3","ticket_status":"  ","target_sla_days":"three"})")
                           << "T-3"
                           << "" << -1;
    // Numbers outside int's range are no day count (casting them would be undefined behaviour).
    QTest::newRow("ten billion days") << QByteArray(R"({"ticket_id":"T-4","target_sla_days":1e10})") << "T-4"
                                      << "" << -1;
    QTest::newRow("huge negative") << QByteArray(R"({"ticket_id":"T-5","target_sla_days":-1e300})") << "T-5"
                                   << "" << -1;
    QTest::newRow("not an object") << QByteArray("[1,2]") << ""
                                   << "" << -1;
    QTest::newRow("empty body") << QByteArray() << ""
                                << "" << -1;
}

void TestOstrelApiFeedback::deliveredSubmissionReadsTheReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, ticketId);
    QFETCH(QString, status);
    QFETCH(int, sla);
    ApiTestEnv env;
    env.backend().on("POST", "/feedback", LoopbackBackend::Reply::json(201, reply));

    const FeedbackSubmitResult result = TestAsync::run(
        env.api().submitFeedback(QStringLiteral("bug"), QStringLiteral("dev-1"), QStringLiteral("Hi"), {}, {}));
    // The 2xx status alone makes it delivered, even in rows whose body gives nothing.
    QVERIFY(result.delivered);
    QCOMPARE(result.ticketId.value_or(QString()), ticketId);
    QCOMPARE(result.ticketId.has_value(), !ticketId.isEmpty());
    QCOMPARE(result.status.value_or(QString()), status);
    QCOMPARE(result.status.has_value(), !status.isEmpty());
    QCOMPARE(result.targetSlaDays.value_or(-1), sla);
    // A delivered submission leaves no queue key behind.
    QVERIFY(!env.store()->contains(Prefs::pendingFeedbackJson.key()));
}

void TestOstrelApiFeedback::submissionSendsEveryScreenshotAsAFilePart()
{
    ApiTestEnv env;
    env.backend().on("POST", "/feedback", LoopbackBackend::Reply::json(200, "{}"));
    // Seven screenshots, one empty and one large: online, only the empty one is left out.
    QList<QByteArray> shots{bytesOf(10, 'a'), bytesOf(20, 'b'), QByteArray(), bytesOf(200'000, 'c'), bytesOf(5, 'd'),
        bytesOf(6, 'e'), bytesOf(7, 'f')};
    // Only three names for seven screenshots. A blank name falls back to feedback_N.jpg, with N
    // the 1-based position among all screenshots, so the gap left by the empty third one shows in
    // the numbers 2, 4, 5, 6, 7. "three.png" is never used because its screenshot is the empty
    // one.
    const QStringList names{QStringLiteral("one.png"), QStringLiteral("  "), QStringLiteral("three.png")};

    TestAsync::run(env.api().submitFeedback(
        QStringLiteral("  ui  "), QStringLiteral("dev-1"), QStringLiteral("Line 1\nLine 2"), shots, names));

    const auto posts = env.backend().requests("POST", "/feedback");
    QCOMPARE(posts.size(), 1);
    const auto& post = posts.first();
    QVERIFY(post.header("Authorization").startsWith("Bearer "));
    QCOMPARE(post.header("X-Device-Platform"), QByteArray("windows"));
    QCOMPARE(post.header("Content-Type").left(30), QByteArray("multipart/form-data; boundary="));
    // Nine parts: message, device_id, category and the six non-empty screenshots. The category "
    // ui  " goes out trimmed.
    QCOMPARE(post.formParts.size(), 9);
    QCOMPARE(field(post, "message"), QByteArray("Line 1\nLine 2"));
    QCOMPARE(field(post, "device_id"), QByteArray("dev-1"));
    QCOMPARE(field(post, "category"), QByteArray("ui"));
    const QList<FormPart> sent = files(post, "screenshots");
    QCOMPARE(fileNames(sent),
        (QByteArrayList{
            "one.png", "feedback_2.jpg", "feedback_4.jpg", "feedback_5.jpg", "feedback_6.jpg", "feedback_7.jpg"}));
    QCOMPARE(sent.at(0).content, bytesOf(10, 'a'));
    // Index 2 of the sent files is the 200 000-byte screenshot, sent whole online although the
    // offline queue drops anything that large.
    QCOMPARE(sent.at(2).content, bytesOf(200'000, 'c'));
    // File parts carry no Content-Type of their own.
    for (const FormPart& part : sent) QVERIFY(part.contentType.isEmpty());
}

void TestOstrelApiFeedback::fileNamesCannotBreakThePartHeaders_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("quoted");

    // Quotes and backslashes get a backslash in front, CR and LF are percent-encoded so no line
    // break reaches the header, and non-ASCII text passes as its UTF-8 bytes.
    QTest::newRow("plain") << "shot.png" << QByteArray(R"("shot.png")");
    QTest::newRow("quote") << R"(my "best".png)" << QByteArray(R"("my \"best\".png")");
    QTest::newRow("backslash") << R"(C:\shots\a.png)" << QByteArray(R"("C:\\shots\\a.png")");
    QTest::newRow("line breaks") << "a\r\nContent-Type: text/html\n.png"
                                 << QByteArray(R"("a%0D%0AContent-Type: text/html%0A.png")");
    QTest::newRow("unicode") << QStringLiteral("caf\u00e9.png") << QByteArray("\"caf\xc3\xa9.png\"");
}

void TestOstrelApiFeedback::fileNamesCannotBreakThePartHeaders()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, quoted);
    QCOMPARE(ApiTransfer::MultipartForm::quotedHeaderValue(fileName), quoted);

    // And on the wire: the part keeps exactly its own header lines.
    ApiTestEnv env;
    env.backend().on("POST", "/feedback", LoopbackBackend::Reply::json(200, "{}"));
    // An empty category adds no part, so message, device_id and the one screenshot make the three
    // parts checked below.
    TestAsync::run(
        env.api().submitFeedback({}, QStringLiteral("dev-1"), QStringLiteral("m"), {bytesOf(3, 'x')}, {fileName}));
    const auto posts = env.backend().requests("POST", "/feedback");
    QCOMPARE(posts.size(), 1);
    const auto& post = posts.first();
    // The server still finds exactly the three parts, the file name whole and no header smuggled in.
    QCOMPARE(post.formParts.size(), 3);
    const QList<FormPart> sent = files(post, "screenshots");
    QCOMPARE(sent.size(), 1);
    // The server side reports the name as it stood between the quotes, escapes included, so it
    // must equal the quoted value without its first and last byte.
    QCOMPARE(sent.first().fileName, quoted.mid(1, quoted.size() - 2));
    QVERIFY(sent.first().contentType.isEmpty());
    QCOMPARE(sent.first().content, bytesOf(3, 'x'));
}

void TestOstrelApiFeedback::failedSubmissionIsQueued_data()
{
    // A reply with an error status and a refused connection must both end in the queue.
    QTest::addColumn<bool>("refused");
    QTest::newRow("answered 500") << false;
    QTest::newRow("unreachable") << true;
}

void TestOstrelApiFeedback::failedSubmissionIsQueued()
{
    QFETCH(bool, refused);
    ApiTestEnv env;
    // In the refused row the client never reaches the loopback server, so the scripted 500 reply
    // goes unused.
    if (refused) env.setBaseUrls({LoopbackBackend::refusedBaseUrl()});
    env.backend().on("POST", "/feedback", LoopbackBackend::Reply::json(500, R"({"detail":"down"})"));

    const FeedbackSubmitResult result = TestAsync::run(env.api().submitFeedback(
        QStringLiteral(" bug "), QStringLiteral("dev-1"), QStringLiteral("Broken"), {bytesOf(4, 'a')}, {}));
    QVERIFY(!result.delivered);
    // A failed submission reports none of the ticket fields.
    QVERIFY(!result.ticketId && !result.status && !result.targetSlaDays);

    const QList<QJsonObject> queued = queuedFeedback(env.store());
    QCOMPARE(queued.size(), 1);
    const QJsonObject entry = queued.first();
    QCOMPARE(entry.value("message").toString(), QStringLiteral("Broken"));
    QCOMPARE(entry.value("device_id").toString(), QStringLiteral("dev-1"));
    QCOMPARE(entry.value("category").toString(), QStringLiteral("bug"));
    // created_at_ms comes from the app clock at queuing time, which here is the test clock.
    QCOMPARE(entry.value("created_at_ms").toInteger(), env.clock.nowMs());
    // Queued screenshots are stored as base64 with a generated name, in the list form only; the
    // single-screenshot key is not written.
    QCOMPARE(entry.value("screenshots").toArray(),
        (QJsonArray{QJsonObject{{"base64", "YWFhYQ=="}, {"filename", "feedback_1.jpg"}}}));
    QVERIFY(!entry.contains("screenshot_base64"));
}

// Neither sent nor kept: the caller must hear it, or the screen would say the feedback was saved.
void TestOstrelApiFeedback::submissionThatCannotBeQueuedRaises()
{
    ApiTestEnv env;
    env.setBaseUrls({LoopbackBackend::refusedBaseUrl()});
    // With the backend unreachable the submission falls back to the queue. A store that fails to
    // write leaves nowhere to keep it, so the store's own error text must come out in the
    // exception.
    TempPreferences::makeStoreFail(QStringLiteral("disk full"));
    const std::exception_ptr failure
        = TestAsync::failureOf(env.api().submitFeedback({}, QStringLiteral("dev-1"), QStringLiteral("Broken"), {}, {}));
    QVERIFY(failure);
    QVERIFY(AppLog::errorText(failure).contains(QStringLiteral("disk full")));
}

void TestOstrelApiFeedback::offlineQueueKeepsSmallScreenshotsOfTheFirstFive()
{
    ApiTestEnv env;
    // Only the first five screenshots are considered, so the 6-byte sixth is dropped although it
    // is small. Among those five, 153 600 bytes is kept while 153 601 and 200 000 bytes are
    // dropped. Names follow the online rule: a blank name becomes feedback_N.jpg by 1-based
    // position.
    QList<QByteArray> shots{bytesOf(1, 'a'), bytesOf(2, 'b'), bytesOf(200'000, 'c'), bytesOf(153'600, 'd'),
        bytesOf(153'601, 'e'), bytesOf(6, 'f')};
    const QStringList names{QStringLiteral("first.png"), QStringLiteral("  ")};
    QVERIFY(TestAsync::run(OstrelApiInternal::queuePendingFeedback(
        QStringLiteral("  "), QStringLiteral("d"), QStringLiteral("m"), shots, names)));

    const QJsonObject entry = queuedFeedback(env.store()).first();
    // A blank category leaves the key out instead of storing an empty string.
    QVERIFY(!entry.contains("category"));
    QStringList kept;
    for (const QJsonValue& shot : entry.value("screenshots").toArray())
        kept << shot.toObject().value("filename").toString();
    QCOMPARE(kept, (QStringList{"first.png", "feedback_2.jpg", "feedback_4.jpg"}));
    QCOMPARE(QByteArray::fromBase64(
                 entry.value("screenshots").toArray().at(2).toObject().value("base64").toString().toLatin1())
                 .size(),
        153'600);

    // No screenshot qualifies: no "screenshots" key at all.
    TestAsync::run(OstrelApiInternal::queuePendingFeedback(
        {}, QStringLiteral("d"), QStringLiteral("m2"), {bytesOf(200'000, 'x'), QByteArray()}, {}));
    // The second entry is appended at the end, hence last().
    QVERIFY(!queuedFeedback(env.store()).last().contains("screenshots"));
}

void TestOstrelApiFeedback::fourthQueuedSubmissionDropsTheOldest()
{
    ApiTestEnv env;
    // The seed holds two non-objects and one object; parsing keeps only "old" as an entry.
    env.store()->set(Prefs::pendingFeedbackJson, QStringLiteral(R"([1,"junk",{"message":"old"}])"));
    for (int i = 1; i <= 4; ++i) {
        TestAsync::run(
            OstrelApiInternal::queuePendingFeedback({}, QStringLiteral("d"), QStringLiteral("m%1").arg(i), {}, {}));
    }
    QStringList messages;
    for (const QJsonObject& entry : queuedFeedback(env.store())) messages << entry.value("message").toString();
    // After four more entries only three remain: "old" and then "m1" were dropped oldest first,
    // leaving the three newest.
    QCOMPARE(messages, (QStringList{"m2", "m3", "m4"}));
}

void TestOstrelApiFeedback::replaySendsBothFormsAndKeepsWhatFailed()
{
    ApiTestEnv env;
    const QJsonArray seeded{
        // The older one-screenshot form, plus a list entry without a name.
        QJsonObject{{"message", "legacy"}, {"device_id", "d"}, {"category", " ui "},
            {"screenshot_base64", QString::fromLatin1(QByteArray("old").toBase64())},
            {"screenshots",
                QJsonArray{QJsonObject{{"base64", QString::fromLatin1(QByteArray("new").toBase64())}},
                    QJsonObject{{"base64", ""}, {"filename", "skipped.png"}}, "junk"}}},
        // No device id: dropped without a request.
        QJsonObject{{"message", "orphan"}, {"device_id", ""}},
        // Undecodable screenshot: kept, nothing sent.
        QJsonObject{{"message", "broken"}, {"device_id", "d"}, {"screenshot_base64", "!!!"}},
        // Answered 500: kept.
        QJsonObject{{"message", "refused"}, {"device_id", "d"}},
        QJsonObject{{"message", "fine"}, {"device_id", "d"},
            {"screenshots",
                QJsonArray{QJsonObject{
                    {"base64", QString::fromLatin1(QByteArray("pic").toBase64())}, {"filename", "pic.png"}}}}},
    };
    env.store()->set(Prefs::pendingFeedbackJson, JsonRead::compact(seeded));
    // Replies are taken in request order: 201 for "legacy", 500 for "refused", 200 for "fine".
    // "orphan" and "broken" send nothing, so they take no reply.
    env.backend().enqueue("POST", "/feedback", LoopbackBackend::Reply::json(201, "{}"));
    env.backend().enqueue("POST", "/feedback", LoopbackBackend::Reply::json(500, "{}"));
    env.backend().enqueue("POST", "/feedback", LoopbackBackend::Reply::json(200, "{}"));

    // Inside a cycle, as it runs in the program (a success outside one would start a cycle of its own).
    TestAsync::run(env.api().syncPendingOfflineWork(false));

    const auto posts = env.backend().requests("POST", "/feedback");
    QCOMPARE(posts.size(), 3);
    const auto& legacy = posts.at(0);
    // Five parts: message, device_id, the trimmed category, the old single screenshot under
    // "screenshot" named feedback.jpg, and the unnamed list entry under "screenshots" named
    // feedback_extra.jpg. The empty-base64 entry and the non-object "junk" are skipped.
    QCOMPARE(legacy.formParts.size(), 5);
    QCOMPARE(field(legacy, "category"), QByteArray("ui"));
    QCOMPARE(fileNames(files(legacy, "screenshot")), QByteArrayList{"feedback.jpg"});
    QCOMPARE(files(legacy, "screenshot").first().content, QByteArray("old"));
    QCOMPARE(fileNames(files(legacy, "screenshots")), QByteArrayList{"feedback_extra.jpg"});
    QCOMPARE(files(legacy, "screenshots").first().content, QByteArray("new"));
    QCOMPARE(fileNames(files(posts.at(2), "screenshots")), QByteArrayList{"pic.png"});
    QCOMPARE(field(posts.at(1), "message"), QByteArray("refused"));

    QStringList left;
    for (const QJsonObject& entry : queuedFeedback(env.store())) left << entry.value("message").toString();
    // The failed entries keep their original order; the delivered entries and the one without a
    // device id are gone.
    QCOMPARE(left, (QStringList{"broken", "refused"}));
}

void TestOstrelApiFeedback::slowButSteadyUploadIsNotCutOff()
{
    ApiTestEnv env;
    // The reply trickles in over 12 s of app time, a step every 2 s: never 4 s without progress.
    QList<QByteArray> steps{"{\"ticket_id\":\"T-9\""};
    for (int i = 0; i < 6; ++i) steps << QByteArray(",\"x\":1");
    steps << "}";
    env.backend().on("POST", "/feedback", LoopbackBackend::Reply::pacedBody(201, steps));
    auto submit = env.api().submitFeedback({}, QStringLiteral("d"), QStringLiteral("m"), {bytesOf(100'000, 's')}, {});
    // The server holding with the first step sent shows the request, with its 100 000-byte
    // screenshot, has gone out.
    QTRY_COMPARE(env.backend().heldCount(), 1);
    for (qsizetype step = 1; step < steps.size(); ++step) {
        env.clock.advance(2'000);
        env.backend().release();
        // The server has sent the next step (and waits again, except after the last one)...
        QTRY_COMPARE(env.backend().heldCount(), step + 1 < steps.size() ? 1 : 0);
        // ...and the client, taking it in, has its 4 s again.
        if (step + 1 < steps.size()) QTRY_COMPARE(env.clock.msUntilLatestTimer(), qint64(4'000));
    }
    // Once the last step is taken in, the task completes, and the ticket id is read from the
    // assembled reply.
    const FeedbackSubmitResult result = TestAsync::run(std::move(submit));
    QVERIFY(result.delivered);
    QCOMPARE(result.ticketId.value_or(QString()), QStringLiteral("T-9"));
    QVERIFY(!env.store()->contains(Prefs::pendingFeedbackJson.key()));
}

void TestOstrelApiFeedback::stalledUploadTimesOutAndIsQueued()
{
    ApiTestEnv env;
    // Three steps: a space, then "{", then "}". Only the first two ever go out.
    env.backend().on("POST", "/feedback", LoopbackBackend::Reply::pacedBody(201, {" ", "{", "}"}));
    auto done = std::make_shared<bool>(false);
    auto result = std::make_shared<FeedbackSubmitResult>();
    auto task = submitAndKeep(env.api(), done, result);
    QTRY_COMPARE(env.backend().heldCount(), 1);
    // 3 s without progress stays under the 4 s limit.
    env.clock.advance(3'000);
    // A byte of the reply is progress: the client has its 4 s again...
    env.backend().release();
    QTRY_COMPARE(env.clock.msUntilLatestTimer(), qint64(4'000));
    // ...but nothing moves after it, and the limit runs out 4 s after that last progress.
    QTRY_COMPARE(env.backend().heldCount(), 1);
    // With no further progress the timer has 1 ms left and the submission is still waiting. One
    // more millisecond ends it, 7 s after the request began and 4 s after the last byte.
    env.clock.advance(3'999);
    QCOMPARE(env.clock.msUntilLatestTimer(), qint64(1));
    QVERIFY(!*done);
    env.clock.advance(1);
    QTRY_VERIFY(*done);
    TestAsync::run(std::move(task));
    // The timed-out submission falls back to the queue as one entry.
    QVERIFY(!result->delivered);
    QCOMPARE(queuedFeedback(env.store()).size(), 1);
}

void TestOstrelApiFeedback::stalledReplayKeepsTheEntry()
{
    ApiTestEnv env;
    env.store()->set(Prefs::pendingFeedbackJson, QStringLiteral(R"([{"message":"m","device_id":"d"}])"));
    // A held reply sends nothing, so only the inactivity limit can end this replay.
    env.backend().enqueue("POST", "/feedback", LoopbackBackend::Reply::held());
    auto done = std::make_shared<bool>(false);
    auto task = flushAndMark(env.api(), done);
    QTRY_COMPARE(env.backend().heldCount(), 1);
    // Steps of 1 s up to a 10 s ceiling; the replay must not end before the 4 s limit has passed.
    const qint64 waited = advanceUntil(env.clock, 1'000, 10'000, [&]() { return *done; });
    QVERIFY(*done);
    QVERIFY(waited >= 4'000);
    TestAsync::run(std::move(task));
    // A replay that times out keeps its entry instead of dropping it.
    QCOMPARE(queuedFeedback(env.store()).size(), 1);

    // The same entry goes out on a steady link at the next cycle, though it takes longer than 4 s.
    env.backend().release(); // the server forgets the abandoned request
    env.backend().enqueue("POST", "/feedback",
        LoopbackBackend::Reply::pacedBody(200, {QByteArray(10, ' '), QByteArray(10, ' '), QByteArray(10, ' ')}));
    auto cycle = env.api().syncPendingOfflineWork(false);
    for (int step = 0; step < 2; ++step) {
        QTRY_COMPARE(env.backend().heldCount(), 1);
        // From the second step on, the chunk just taken in has re-armed the limit to a full 4 s.
        if (step > 0) QTRY_COMPARE(env.clock.msUntilLatestTimer(), qint64(4'000));
        env.clock.advance(2'500);
        env.backend().release();
    }
    TestAsync::run(std::move(cycle));
    // The delivered replay removes the queue key.
    QVERIFY(!env.store()->contains(Prefs::pendingFeedbackJson.key()));
}

void TestOstrelApiFeedback::ticketList_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("ids");

    // Only object items become tickets: 3 and "x" are skipped. An items value that is an object,
    // or no items at all, gives an empty list instead of an error.
    QTest::newRow("items") << QByteArray(R"({"items":[{"ticket_id":"A"},3,"x",{"ticket_id":"B"}]})")
                           << QStringList{"A", "B"};
    QTest::newRow("items is an object") << QByteArray(R"({"items":{}})") << QStringList{};
    QTest::newRow("no items") << QByteArray(R"({})") << QStringList{};
}

void TestOstrelApiFeedback::ticketList()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, ids);
    ApiTestEnv env;
    env.backend().on("GET", "/feedback/tickets", LoopbackBackend::Reply::json(200, reply));

    const QList<QJsonObject> tickets = TestAsync::run(env.api().fetchFeedbackTickets());
    QStringList got;
    for (const QJsonObject& ticket : tickets) got << ticket.value("ticket_id").toString();
    QCOMPARE(got, ids);
    const auto gets = env.backend().requests("GET", "/feedback/tickets");
    QCOMPARE(gets.size(), 1);
    // The client asks for at most 200 tickets in the query and sends a JSON Content-Type on the
    // GET.
    QCOMPARE(gets.first().target, QStringLiteral("/feedback/tickets?limit=200"));
    QVERIFY(gets.first().header("Content-Type").startsWith("application/json"));
}

void TestOstrelApiFeedback::ticketListFailureText()
{
    ApiTestEnv env;
    env.backend().on("GET", "/feedback/tickets", LoopbackBackend::Reply::json(500, R"({"detail":"down"})"));
    const std::exception_ptr error = TestAsync::failureOf(env.api().fetchFeedbackTickets());
    QVERIFY(error);
    // The error's text form names the call that failed.
    QVERIFY(ApiErrors::textForm(error).contains(QStringLiteral("Failed to fetch feedback tickets")));
}

void TestOstrelApiFeedback::resolutionPutsTheTicketIdInOneSegment_data()
{
    QTest::addColumn<QString>("ticketId");
    QTest::addColumn<QByteArray>("segment");

    // Percent-encoding keeps the id inside one path segment: "/" becomes %2F, space %20, "?" %3F
    // and "#" %23. The id therefore cannot add a segment, a query or a fragment.
    QTest::newRow("plain") << "T-100" << QByteArray("T-100");
    QTest::newRow("slash and space") << "a/b c" << QByteArray("a%2Fb%20c");
    QTest::newRow("query and fragment") << "x?y#z" << QByteArray("x%3Fy%23z");
}

void TestOstrelApiFeedback::resolutionPutsTheTicketIdInOneSegment()
{
    QFETCH(QString, ticketId);
    QFETCH(QByteArray, segment);
    ApiTestEnv env;
    const QString decodedPath = QStringLiteral("/feedback/tickets/") + ticketId + QStringLiteral("/resolution");
    // The route is registered under the decoded path so it matches however the id is encoded; the
    // raw target is compared separately.
    env.backend().on("PATCH", decodedPath, LoopbackBackend::Reply::json(200, R"({"ok":true})"));

    const QJsonObject reply = TestAsync::run(env.api().resolveFeedbackTicket(std::nullopt, 4, ticketId));
    QCOMPARE(reply.value("ok").toBool(), true);
    const auto patches = env.backend().requests("PATCH", decodedPath);
    QCOMPARE(patches.size(), 1);
    QCOMPARE(patches.first().target, QString::fromLatin1("/feedback/tickets/" + segment + "/resolution"));
    // The body holds the rating 4 and a JSON null "feedback" for the std::nullopt argument.
    QCOMPARE(ApiTestEnv::bodyOf(patches.first()), (QJsonObject{{"rating", 4}, {"feedback", QJsonValue::Null}}));
    QVERIFY(patches.first().header("Content-Type").startsWith("application/json"));
}

void TestOstrelApiFeedback::resolutionRefusesIdsThatAreNoSegment_data()
{
    QTest::addColumn<QString>("ticketId");
    // Percent-encoding leaves dots alone: ".." would turn the path into "/feedback/resolution".
    QTest::newRow("two dots") << "..";
    QTest::newRow("one dot") << ".";
    QTest::newRow("empty") << "";
}

void TestOstrelApiFeedback::resolutionRefusesIdsThatAreNoSegment()
{
    QFETCH(QString, ticketId);
    ApiTestEnv env;
    // A route answers at the path ".." would reach, so a request that got through would succeed.
    // The test rests on the thrown error and the empty request log instead.
    env.backend().on("PATCH", "/feedback/resolution", LoopbackBackend::Reply::json(200, R"({"ok":true})"));
    const std::exception_ptr error = TestAsync::failureOf(env.api().resolveFeedbackTicket(std::nullopt, 4, ticketId));
    QVERIFY(error);
    QVERIFY2(AppLog::errorText(error).startsWith(QStringLiteral("Invalid argument(s): ticketId")),
        qPrintable(AppLog::errorText(error)));
    // No request of any kind is made, because the id is refused before sending.
    QVERIFY(env.backend().requests().isEmpty());
}

void TestOstrelApiFeedback::tricklingServerHitsTheOverallLimit()
{
    // A byte every 3 s keeps the 4 s inactivity limit from ever running out; the two minutes in all do.
    ApiTestEnv env;
    // Sixty one-byte steps at 3 s each are more than 120 s can take, so the overall limit ends the
    // download first.
    QList<QByteArray> steps;
    for (int i = 0; i < 60; ++i) steps << QByteArray(" ");
    env.backend().on("POST", "/feedback", LoopbackBackend::Reply::pacedBody(201, steps));
    auto done = std::make_shared<bool>(false);
    auto result = std::make_shared<FeedbackSubmitResult>();
    auto task = submitAndKeep(env.api(), done, result);
    QTRY_COMPARE(env.backend().heldCount(), 1);
    qint64 elapsed = 0;
    while (!*done && elapsed < 150'000) {
        env.clock.advance(3'000);
        elapsed += 3'000;
        env.backend().release();
        // The next byte arrives and re-arms the limit (never past the overall deadline), or the limit ran out.
        const qint64 left = std::min<qint64>(4'000, 120'000 - elapsed);
        QTRY_VERIFY(*done || (env.backend().heldCount() == 1 && env.clock.msUntilLatestTimer() == left));
    }
    QVERIFY(*done);
    // 40 steps of 3 s. At 117 s the timer shows 3 s left instead of 4 s, capped by the overall
    // deadline, and the next step lands exactly on 120 s.
    QCOMPARE(elapsed, qint64(120'000));
    TestAsync::run(std::move(task));
    // Hitting the overall limit also falls back to the queue.
    QVERIFY(!result->delivered);
    QCOMPARE(queuedFeedback(env.store()).size(), 1);
}

void TestOstrelApiFeedback::replyTextsAreLoggedCutOnOneLine_data()
{
    QTest::addColumn<bool>("asDetail");
    QTest::newRow("submission reply body") << false;
    QTest::newRow("detail of a failed ticket list") << true;
}

void TestOstrelApiFeedback::replyTextsAreLoggedCutOnOneLine()
{
    QFETCH(bool, asDetail);
    ApiTestEnv env;
    // A CRLF and an LF, each able to start a second log line, followed by 5 000 bytes of padding.
    const QByteArray text = "first line\r\nForged: log line\n" + QByteArray(5'000, 'x');
    QStringList lines;
    // The sink collects every log line; the scope guard resets it even when a failed check returns
    // early.
    AppLog::setSink([&lines](AppLog::Channel, const QString& line) { lines << line; });
    const auto restore = qScopeGuard([]() { AppLog::setSink({}); });
    QString logged;
    if (asDetail) {
        const QJsonObject body{{"detail", QString::fromUtf8(text)}};
        env.backend().on("GET", "/feedback/tickets",
            LoopbackBackend::Reply::json(500, QJsonDocument(body).toJson(QJsonDocument::Compact)));
        logged = ApiErrors::textForm(TestAsync::failureOf(env.api().fetchFeedbackTickets()));
    } else {
        env.backend().on("POST", "/feedback", LoopbackBackend::Reply::json(500, text));
        TestAsync::run(env.api().submitFeedback({}, QStringLiteral("d"), QStringLiteral("m"), {}, {}));
        // The 500 reply body shows up in exactly one "Feedback queued" line.
        QCOMPARE(lines.filter(QStringLiteral("Feedback queued")).size(), 1);
        logged = lines.filter(QStringLiteral("Feedback queued")).first();
    }
    // CR and LF each became a space, hence the two spaces. The size check below shows the long
    // tail was cut.
    QVERIFY2(logged.contains(QStringLiteral("first line  Forged: log line")), qPrintable(logged.left(200)));
    QVERIFY(!logged.contains(QLatin1Char('\n')) && !logged.contains(QLatin1Char('\r')));
    QVERIFY2(logged.size() < 400, qPrintable(QString::number(logged.size())));
}

QTEST_GUILESS_MAIN(TestOstrelApiFeedback)
#include "tst_ostrel_api_feedback.moc"
