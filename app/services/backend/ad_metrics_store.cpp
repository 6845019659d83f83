/*
 * Counts ad metrics per day in the preference store and reports each one as a queued event to the
 * backend's metrics endpoint. record raises the local counter, appends an event with a fresh
 * idempotency key to a capped persistent queue, then runs a replay. A replay goes through the
 * queue in order and posts each event to the candidate base URLs in order until one accepts it. It
 * then settles the queue, dropping sent events and rewriting the rest with a raised retry count.
 * One replay runs at a time through a single-flight guard, and failures are logged instead of
 * thrown.
 */
#include "services/backend/ad_metrics_store.h"

#include "config/app_config.h"
#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "core/saturating.h"
#include "services/backend/api_transfer.h"
#include "services/backend/device_auth.h"
#include "services/backend/ostrel_api_internal.h"
#include "services/stores/offline_queue.h"

#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QSet>

namespace ostrel {

namespace {

const OfflineQueue& queue()
{
    // One queue object per process over the pending-events preference, capped at queueCap entries.
    static const OfflineQueue q(Prefs::pendingAdMetricsJson, AdMetricsStore::queueCap);
    return q;
}

Async::SingleFlight<void>& replay()
{
    // Concurrent flushPending calls share this one flight, so two replays never post the same
    // queued events at once.
    static Async::SingleFlight<void> flight;
    return flight;
}

// The store's own client, apart from the one every backend request shares.
QNetworkAccessManager& client()
{
    // Made once by ApiHttp::newClient, so it follows no redirect and the tests' reply observer
    // sees its requests.
    static QNetworkAccessManager* manager = ApiHttp::newClient();
    return *manager;
}

} // namespace

QString AdMetricsStore::today()
{
    // The day key from the app clock's current time; both the counter key and each event's
    // event_date use it.
    return CalendarTime::dateKey(Clock::instance().nowMs());
}

QString AdMetricsStore::generateUuidV4()
{
    // A plain generator made once per process; the key only has to be unique, not secret.
    static QRandomGenerator generator(QRandomGenerator::global()->generate());
    QByteArray bytes(16, Qt::Uninitialized);
    for (char& b : bytes) b = static_cast<char>(generator.bounded(256));
    // Sets the high nibble of byte 6 to 4 and the top two bits of byte 8 to binary 10, the version
    // and variant fields of a version-4 UUID.
    bytes[6] = static_cast<char>((static_cast<quint8>(bytes[6]) & 0x0F) | 0x40);
    bytes[8] = static_cast<char>((static_cast<quint8>(bytes[8]) & 0x3F) | 0x80);
    const QString hex = QString::fromLatin1(bytes.toHex());
    // The 32 hex digits are grouped 8-4-4-4-12, giving 36 characters with the dashes.
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-')
        + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

QCoro::Task<> AdMetricsStore::incrementLocal(QString metric)
{
    PreferenceStore* store = co_await AppPreferences::instance();
    const QString key = Prefs::adMetricCounterKey(today(), metric);
    // A missing counter starts at 0, so the first record of a day stores 1. No await falls between
    // the read and the write, so two records on the event loop cannot lose a count.
    store->setInt(key, store->getInt(key).value_or(0) + 1);
}

QCoro::Task<> AdMetricsStore::enqueueEvent(QString metric)
{
    PreferenceStore* store = co_await AppPreferences::instance();
    const std::optional<QString> variant = store->get(Prefs::adExperimentVariant);
    // variant is null when no experiment variant is stored; retry_count starts at 0 and only
    // replays raise it.
    const QJsonObject event{
        {QStringLiteral("idempotency_key"), generateUuidV4()},
        {QStringLiteral("metric"), metric},
        {QStringLiteral("variant"), variant ? QJsonValue(*variant) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("context"), QStringLiteral("mobile")},
        {QStringLiteral("event_date"), today()},
        {QStringLiteral("created_at_ms"), Clock::instance().nowMs()},
        {QStringLiteral("retry_count"), 0},
    };
    co_await queue().append(event);
}

QCoro::Task<> AdMetricsStore::record(QString metric)
{
    // Counting and queueing failures are only logged. The replay still runs, so earlier queued
    // events are not held up.
    try {
        co_await incrementLocal(metric);
        co_await enqueueEvent(metric);
    } catch (...) {
        AppLog::debug(QStringLiteral("Ad metric not recorded: ") + AppLog::errorText(std::current_exception()));
    }
    co_await flushPending();
}

QCoro::Task<QList<QJsonObject>> AdMetricsStore::loadPendingQueue()
{
    co_return co_await queue().items();
}

QCoro::Task<> AdMetricsStore::savePendingQueue(QList<QJsonObject> events)
{
    co_await queue().replace(std::move(events));
}

QStringList AdMetricsStore::candidateBaseUrls(const QString& preferredBaseUrl)
{
    // The build's base URLs, put in order by the resolver with the preferred one taken into
    // account.
    return ApiBaseUrlResolver::orderedBaseUrls(AppConfig::buildApiBaseUrls(), preferredBaseUrl);
}

namespace {

enum class PostOutcome { Accepted, Refused, Unreachable };

// Posts one event to one base URL and classifies the result. A 2xx reply is Accepted and any other
// status is Refused. An exception counts as Unreachable when OstrelApiInternal treats it as a
// retryable base-URL error, otherwise as Refused.
QCoro::Task<PostOutcome> postQueuedEventOnce(QJsonObject event, QString baseUrl)
{
    try {
        const QString token = co_await DeviceAuthStore::tokenForBaseUrl(baseUrl);
        const QString idempotencyKey = JsonRead::textForm(event.value(QStringLiteral("idempotency_key")));
        // No platform header: these events are counted per experiment, not per platform.
        const ApiHeaderList headers = ApiHeaders::device(token, idempotencyKey, true, QString());
        const QString context = event.value(QStringLiteral("context")).toString();
        const QString eventDate = event.value(QStringLiteral("event_date")).toString();
        // Only metric, variant, context and event_date go into the body; the key travels in the
        // header, and created_at_ms and retry_count stay local. An empty context falls back to
        // "mobile" and an empty date to today.
        const QJsonObject body{
            {QStringLiteral("metric"), event.value(QStringLiteral("metric"))},
            {QStringLiteral("variant"), event.value(QStringLiteral("variant"))},
            {QStringLiteral("context"), context.isEmpty() ? QStringLiteral("mobile") : context},
            {QStringLiteral("event_date"), eventDate.isEmpty() ? AdMetricsStore::today() : eventDate},
        };
        ApiRequest request;
        request.method = "POST";
        request.url = baseUrl + QStringLiteral("/metrics/ad_events");
        request.headers = headers;
        request.body = JsonRead::compact(body).toUtf8();
        const ApiResponse response = co_await ApiTransfer::send(client(), std::move(request));
        co_return response.isSuccess() ? PostOutcome::Accepted : PostOutcome::Refused;
    } catch (...) {
        // The event stays queued for the next backend or the next replay.
        co_return OstrelApiInternal::isRetryableBaseUrlError(std::current_exception()) ? PostOutcome::Unreachable
                                                                                       : PostOutcome::Refused;
    }
}

// The key goes into the "X-Idempotency-Key" header; a stored one that could not stand there as it is
// (edited store, old build) is replaced, and the event keeps the new one for its later retries.
QJsonObject withUsableIdempotencyKey(const QJsonObject& event)
{
    if (isVisibleAsciiHeaderValue(JsonRead::textForm(event.value(QStringLiteral("idempotency_key"))))) return event;
    QJsonObject fixed = event;
    fixed.insert(QStringLiteral("idempotency_key"), AdMetricsStore::generateUuidV4());
    return fixed;
}

} // namespace

QCoro::Task<bool> AdMetricsStore::postQueuedEvent(QJsonObject event, QString baseUrl)
{
    // A replaced key is used for this post only; nothing is written back to the queue here.
    const PostOutcome outcome = co_await postQueuedEventOnce(withUsableIdempotencyKey(event), baseUrl);
    co_return outcome == PostOutcome::Accepted;
}

QCoro::Task<> AdMetricsStore::flushPending(QString preferredBaseUrl)
{
    try {
        // The replay runs with this caller's preferred URL. A caller that arrives while a replay
        // is running awaits that replay, so its own URL is not used.
        const auto replayOnce = Async::bind(flushPendingInternal, preferredBaseUrl);
        co_await replay().run(replayOnce);
    } catch (...) {
        AppLog::debug(QStringLiteral("Ad metrics replay failed: ") + AppLog::errorText(std::current_exception()));
    }
}

bool AdMetricsStore::isReplayRunning()
{
    return replay().inFlight();
}

QCoro::Task<> AdMetricsStore::flushPendingInternal(QString preferredBaseUrl)
{
    // Works on a snapshot of the queue taken when the replay starts.
    const QList<QJsonObject> events = co_await queue().items();
    if (events.isEmpty()) co_return;
    const QStringList candidates = candidateBaseUrls(preferredBaseUrl);
    QList<QJsonObject> sent;
    QList<QPair<QJsonObject, QJsonObject>> retried;
    // A backend that cannot be reached (refused, reset, no answer in time) is not tried again in this
    // replay: against a silent server every event would wait out its own time-out.
    QSet<QString> unreachable;
    for (const QJsonObject& event : events) {
        // The rest waits, untouched, for the next replay.
        if (!candidates.isEmpty() && unreachable.size() >= candidates.size()) break;
        // The key is fixed before the first attempt, so every backend tried for this event sees
        // the same key.
        const QJsonObject outgoing = withUsableIdempotencyKey(event);
        bool accepted = false;
        for (const QString& baseUrl : candidates) {
            if (unreachable.contains(baseUrl)) continue;
            const PostOutcome outcome = co_await postQueuedEventOnce(outgoing, baseUrl);
            if (outcome == PostOutcome::Accepted) {
                ApiBaseUrlResolver::recordSuccess(baseUrl);
                accepted = true;
                break;
            }
            // A Refused outcome leaves the URL in play for later events; only Unreachable excludes
            // it.
            if (outcome == PostOutcome::Unreachable) unreachable.insert(baseUrl);
        }
        if (accepted) {
            // The stored object, not outgoing, identifies the event to settle, since its key may
            // have been replaced.
            sent.append(event);
        } else {
            QJsonObject kept = outgoing;
            kept.insert(QStringLiteral("retry_count"),
                Saturating::add(JsonRead::statsInt(event.value(QStringLiteral("retry_count"))), 1));
            retried.append({event, kept});
        }
    }
    // Events recorded while this replay ran stay queued for the next one.
    co_await queue().settle(sent, retried);
}

} // namespace ostrel
