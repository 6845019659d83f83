/*
 * Sends user feedback as a multipart POST and falls back to an offline queue when that fails, then
 * replays the queue during the sync cycle and reads and resolves feedback tickets. Each request is
 * a free function bound with Async::bind to everything but the base URL, so
 * requestWithReachableBaseUrl can run it against each candidate backend in turn. Queued entries
 * keep screenshots as base64 inside JSON, and replay decodes them back into a fresh form. Entries
 * that are delivered, or that lack a message or device id, are collected and passed to the queue's
 * settle once the loop ends.
 */
#include "services/backend/ostrel_api_internal.h"

#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "services/backend/api_transfer.h"
#include "services/stores/offline_queue.h"

#include <QJsonArray>
#include <limits>

// Feedback submissions with screenshots, their offline queue, and the ticket list.

namespace ostrel {

namespace {

// Capacity given to the feedback queue when it is first built.
constexpr int kFeedbackQueueCap = 3;
// Only the first five screenshots are considered for queuing; with seven attached, indices 5 and 6
// are never stored, and an oversized one among the first five is not replaced by a later one.
constexpr int kQueuedScreenshotsLooked = 5;
// Raw byte limit per queued screenshot; base64 grows it by 4/3, so one kept screenshot adds at
// most 204,800 characters to the stored JSON.
constexpr qsizetype kQueuedScreenshotMaxBytes = 153'600;
// Beside the limit without progress: a server that sends a byte now and then must not hold an upload
// (and the sync cycle replaying it) forever.
constexpr qint64 kFeedbackUploadOverallMs = 120'000;

// Built once on first use and shared by queuing and replay, so both read and write the same stored
// list.
const OfflineQueue& feedbackQueue()
{
    static const OfflineQueue q(Prefs::pendingFeedbackJson, kFeedbackQueueCap);
    return q;
}

// Names follow the screenshot's original index: with no names given, index 0 becomes
// "feedback_1.jpg", and a blank name is replaced the same way. A non-blank name is returned
// untrimmed.
QString screenshotName(const QStringList& names, qsizetype index)
{
    const QString name = index < names.size() ? names.at(index) : QString();
    if (!name.trimmed().isEmpty()) return name;
    return QStringLiteral("feedback_%1.jpg").arg(index + 1);
}

// Bounded by time without progress: a few screenshots on a slow link take longer than the limit as a
// whole while still moving. Two minutes in all is the most any upload may take.
QCoro::Task<ApiResponse> postForm(OstrelApiInternal api, QString baseUrl, ApiTransfer::MultipartForm form)
{
    ApiRequest request;
    request.method = "POST";
    request.url = baseUrl + QStringLiteral("/feedback");
    request.headers = co_await api.deviceHeaders(baseUrl, false);
    // The multipart content type comes from the form, which is why device headers are asked for
    // without JSON.
    request.headers.append({QByteArrayLiteral("Content-Type"), form.contentType()});
    request.body = form.body();
    request.overallTimeoutMs = kFeedbackUploadOverallMs;
    co_return co_await ApiTransfer::send(ApiHttp::manager(), std::move(request), ApiTransfer::Limit::Inactivity);
}

// A non-success status is raised as BackendRequestError with the status and an excerpt of the
// body. submitFeedback catches it and queues the feedback.
QCoro::Task<QJsonObject> submitForm(OstrelApiInternal api, ApiTransfer::MultipartForm form, QString baseUrl)
{
    const ApiResponse response = co_await postForm(api, baseUrl, form);
    if (!response.isSuccess()) {
        throw BackendRequestError(QStringLiteral("Failed to submit feedback (%1): %2")
                                      .arg(response.status)
                                      .arg(AppLog::excerpt(response.bodyText())));
    }
    // A reply that decodes to no map becomes an empty object, so every optional field of the
    // result is left empty.
    co_return OstrelApiInternal::decodedMap(response.bodyText()).value_or(QJsonObject{});
}

// Unlike submitForm, a non-success status returns false rather than raising, so the failover loop
// sees an answer and tries no other base URL.
QCoro::Task<bool> replayForm(OstrelApiInternal api, ApiTransfer::MultipartForm form, QString baseUrl)
{
    const ApiResponse response = co_await postForm(api, baseUrl, form);
    co_return response.isSuccess();
}

QCoro::Task<QJsonObject> getTickets(OstrelApiInternal api, QString baseUrl)
{
    // The ticket list is asked for as JSON although the request has no body.
    ApiRequest request;
    request.method = "GET";
    // Asks for at most 200 tickets; no further pages are requested.
    request.url = baseUrl + QStringLiteral("/feedback/tickets?limit=200");
    request.headers = co_await api.deviceHeaders(baseUrl, true);
    const ApiResponse response = co_await ApiHttp::send(std::move(request));
    co_return OstrelApiInternal::decodedMapResponse(response, QStringLiteral("Failed to fetch feedback tickets"));
}

QCoro::Task<QJsonObject> patchResolution(OstrelApiInternal api, QString path, QJsonObject body, QString baseUrl)
{
    const ApiResponse response = co_await api.sendWithDeviceHeaders(baseUrl, "PATCH", path, body);
    co_return OstrelApiInternal::decodedMapResponse(response, QStringLiteral("Failed to save ticket resolution"));
}

std::optional<QString> trimmedText(const QJsonObject& reply, const char* key)
{
    const QString text = JsonRead::textForm(reply.value(QLatin1String(key))).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// Accepts a whole-number double or an integer string. For example, 7.0 gives 7, 7.5 and "14d" give
// none, and " 14 " gives 14.
std::optional<int> slaDays(const QJsonValue& value)
{
    if (value.isDouble()) {
        // Only a whole number inside int's range: casting any other double to int is undefined.
        const double d = value.toDouble();
        // Written as a negated range test so that NaN, which fails every comparison, is also
        // rejected.
        if (!(d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max())) return std::nullopt;
        if (d == static_cast<double>(static_cast<int>(d))) return static_cast<int>(d);
        return std::nullopt;
    }
    if (value.isString()) {
        bool ok = false;
        const int parsed = value.toString().trimmed().toInt(&ok);
        if (ok) return parsed;
    }
    return std::nullopt;
}

} // namespace

QCoro::Task<FeedbackSubmitResult> OstrelApi::submitFeedback(QString category, QString deviceId, QString message,
    QList<QByteArray> screenshots, QStringList screenshotNames) const
{
    const OstrelApiInternal api(baseUrls());
    try {
        ApiTransfer::MultipartForm form;
        form.addField(QStringLiteral("message"), message);
        form.addField(QStringLiteral("device_id"), deviceId);
        if (!category.trimmed().isEmpty()) form.addField(QStringLiteral("category"), category.trimmed());
        for (qsizetype i = 0; i < screenshots.size(); ++i) {
            // Empty screenshots are skipped, but naming still uses index i, so names stay aligned
            // with the caller's list.
            if (screenshots.at(i).isEmpty()) continue;
            form.addFile(QStringLiteral("screenshots"), screenshotName(screenshotNames, i), screenshots.at(i));
        }
        // Binding the form by value lets each base URL attempt build its own request from the same
        // form.
        const auto request = Async::bind(submitForm, api, form);
        const QJsonObject reply = co_await api.requestWithReachableBaseUrl<QJsonObject>(request);
        co_return FeedbackSubmitResult{true, trimmedText(reply, "ticket_id"), trimmedText(reply, "ticket_status"),
            slaDays(reply.value(QStringLiteral("target_sla_days")))};
    } catch (...) {
        // Any failure lands here, whether an HTTP error status, a bad reply or no backend
        // reachable, and each of these leads to queuing.
        AppLog::debug(QStringLiteral("Feedback queued: ") + AppLog::errorText(std::current_exception()));
    }
    // A queue that cannot be written raises: answering "queued" would tell the person their words were
    // kept when they were lost.
    co_await OstrelApiInternal::queuePendingFeedback(category, deviceId, message, screenshots, screenshotNames);
    // This default result is the queued answer, as opposed to the success result built above.
    co_return FeedbackSubmitResult{};
}

QCoro::Task<bool> OstrelApiInternal::queuePendingFeedback(
    QString category, QString deviceId, QString message, QList<QByteArray> screenshots, QStringList screenshotNames)
{
    // The creation time is stamped now, not when the entry is later replayed.
    QJsonObject entry{{QStringLiteral("message"), message}, {QStringLiteral("device_id"), deviceId},
        {QStringLiteral("created_at_ms"), Clock::instance().nowMs()}};
    if (!category.trimmed().isEmpty()) entry.insert(QStringLiteral("category"), category.trimmed());
    QJsonArray kept;
    for (qsizetype i = 0; i < std::min<qsizetype>(screenshots.size(), kQueuedScreenshotsLooked); ++i) {
        const QByteArray& bytes = screenshots.at(i);
        // A skipped screenshot leaves a gap rather than shifting later names, because the name is
        // taken from index i.
        if (bytes.isEmpty() || bytes.size() > kQueuedScreenshotMaxBytes) continue;
        kept.append(QJsonObject{{QStringLiteral("base64"), QString::fromLatin1(bytes.toBase64())},
            {QStringLiteral("filename"), screenshotName(screenshotNames, i)}});
    }
    // The screenshots key is omitted entirely when none were kept.
    if (!kept.isEmpty()) entry.insert(QStringLiteral("screenshots"), kept);
    co_await feedbackQueue().append(entry);
    co_return true;
}

QCoro::Task<> OstrelApiInternal::flushPendingFeedback(QString preferredBaseUrl) const
{
    const OstrelApiInternal api(baseUrls());
    try {
        const QList<QJsonObject> entries = co_await feedbackQueue().items();
        if (entries.isEmpty()) co_return;
        QList<QJsonObject> finished;
        for (const QJsonObject& entry : entries) {
            const QString message = JsonRead::textForm(entry.value(QStringLiteral("message")));
            const QString deviceId = JsonRead::textForm(entry.value(QStringLiteral("device_id")));
            // Such an entry could never form a valid request, so it is listed with the finished
            // entries and never sent.
            if (message.isEmpty() || deviceId.isEmpty()) {
                finished.append(entry);
                continue;
            }
            try {
                ApiTransfer::MultipartForm form;
                form.addField(QStringLiteral("message"), message);
                form.addField(QStringLiteral("device_id"), deviceId);
                const QString category = JsonRead::textForm(entry.value(QStringLiteral("category"))).trimmed();
                if (!category.isEmpty()) form.addField(QStringLiteral("category"), category);
                // Invalid base64 raises AppError, which the per-entry catch below handles, so one
                // corrupt screenshot holds back only its own entry unless that error counts as
                // unreachable.
                auto decode = [](const QString& base64) {
                    auto result
                        = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                    if (!result) throw AppError(QStringLiteral("FormatException: Invalid base64 screenshot"));
                    return *result;
                };
                // Entries written in the older single-screenshot shape are still replayed, under
                // the singular "screenshot" field.
                const QString legacy = JsonRead::textForm(entry.value(QStringLiteral("screenshot_base64")));
                if (!legacy.isEmpty()) {
                    const QString name = JsonRead::textForm(entry.value(QStringLiteral("screenshot_filename")));
                    form.addFile(QStringLiteral("screenshot"), name.isEmpty() ? QStringLiteral("feedback.jpg") : name,
                        decode(legacy));
                }
                const QJsonArray shots = entry.value(QStringLiteral("screenshots")).toArray();
                for (const QJsonValue& shot : shots) {
                    if (!shot.isObject()) continue;
                    const QString base64 = JsonRead::textForm(shot.toObject().value(QStringLiteral("base64")));
                    if (base64.isEmpty()) continue;
                    const QString name = JsonRead::textForm(shot.toObject().value(QStringLiteral("filename")));
                    form.addFile(QStringLiteral("screenshots"),
                        name.isEmpty() ? QStringLiteral("feedback_extra.jpg") : name, decode(base64));
                }
                const auto request = Async::bind(replayForm, api, form);
                const bool delivered = co_await api.requestWithReachableBaseUrl<bool>(request, preferredBaseUrl);
                // A false result means the server answered with an error status, so the entry
                // stays queued for the next cycle.
                if (delivered) finished.append(entry);
            } catch (...) {
                // Stays queued for the next cycle; with no backend reachable, so does the rest.
                if (isUnreachableError(std::current_exception())) break;
            }
        }
        // This runs after a break too, so entries delivered before the backend dropped away are
        // still settled.
        co_await feedbackQueue().settle(finished);
    } catch (...) {
        // Failures in reading or settling the queue are only logged, so this step never stops the
        // rest of the sync cycle.
        AppLog::debug(QStringLiteral("Feedback replay failed: ") + AppLog::errorText(std::current_exception()));
    }
}

QCoro::Task<QList<QJsonObject>> OstrelApi::fetchFeedbackTickets() const
{
    const OstrelApiInternal api(baseUrls());
    const auto request = Async::bind(getTickets, api);
    const QJsonObject reply = co_await api.requestWithReachableBaseUrl<QJsonObject>(request);
    QList<QJsonObject> tickets;
    const QJsonValue items = reply.value(QStringLiteral("items"));
    // A reply with no "items" array yields an empty list, and elements that are not objects are
    // dropped.
    if (!items.isArray()) co_return tickets;
    const QJsonArray itemList = items.toArray();
    for (const QJsonValue& item : itemList) {
        if (item.isObject()) tickets.append(item.toObject());
    }
    co_return tickets;
}

QCoro::Task<QJsonObject> OstrelApi::resolveFeedbackTicket(
    std::optional<QString> feedback, std::optional<int> rating, QString ticketId) const
{
    // Both keys are always sent, with JSON null standing in for an absent rating or feedback.
    const QJsonObject body{{QStringLiteral("rating"), rating ? QJsonValue(*rating) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("feedback"), feedback ? QJsonValue(*feedback) : QJsonValue(QJsonValue::Null)}};
    // The id is checked and encoded before any request is built, so a bad id fails without
    // touching the network.
    const QString path = QStringLiteral("/feedback/tickets/")
        + OstrelApiInternal::idPathSegment(ticketId, QStringLiteral("ticketId")) + QStringLiteral("/resolution");
    const OstrelApiInternal api(baseUrls());
    const auto request = Async::bind(patchResolution, api, path, body);
    co_return co_await api.requestWithReachableBaseUrl<QJsonObject>(request);
}

} // namespace ostrel
