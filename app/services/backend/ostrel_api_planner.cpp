#include "services/backend/ostrel_api_internal.h"

#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "services/stores/day_planner_store.h"
#include "services/stores/offline_queue.h"

#include <QJsonArray>
#include <QSet>

// The running day plan mirrored to the backend, with a queue for changes made offline.

namespace ostrel {

namespace {

// Far more than a day's starts and stops; only a long offline spell reaches it, and then the oldest
// changes matter least.
constexpr int kPlannerQueueCap = 50;

const QString kUpsert = QStringLiteral("upsert_active");
const QString kStop = QStringLiteral("planner_stop");

const OfflineQueue& plannerQueue()
{
    static const OfflineQueue q(Prefs::dayPlannerPendingOpsJson, kPlannerQueueCap);
    return q;
}

QString runIdOf(const QJsonObject& operation)
{
    return JsonRead::textForm(operation.value(QStringLiteral("payload")).toObject().value(QStringLiteral("run_id")));
}

// After a change of a run went through directly, its queued older changes are outdated: replaying
// them would undo it.
QCoro::Task<> dropQueuedOpsOfRun(QString runId)
{
    if (runId.isEmpty()) co_return;
    try {
        const QList<QJsonObject> entries = co_await plannerQueue().items();
        QList<QJsonObject> outdated;
        for (const QJsonObject& entry : entries)
            if (runIdOf(entry) == runId) outdated.append(entry);
        co_await plannerQueue().settle(outdated);
    } catch (...) {
        AppLog::debug(QStringLiteral("Planner queue cleanup failed: ") + AppLog::errorText(std::current_exception()));
    }
}

QCoro::Task<std::optional<QJsonObject>> requestActiveRun(OstrelApiInternal api, QString baseUrl)
{
    const QString message = QStringLiteral("Failed to fetch active planner run");
    const ApiResponse response = co_await api.sendWithDeviceHeaders(baseUrl, "GET", QStringLiteral("/planner/active"));
    OstrelApiInternal::requireSuccessfulResponse(response, message);
    const std::optional<QJsonValue> json = OstrelApiInternal::decodedJson(response.bodyText());
    if (!json || json->isNull()) co_return std::nullopt;
    if (!json->isObject()) throw BackendRequestError(message + QStringLiteral(" (invalid response)"));
    co_return json->toObject();
}

QCoro::Task<QJsonObject> requestUpsert(OstrelApiInternal api, QJsonObject plan, bool queueOnFailure, QString baseUrl)
{
    const ApiResponse response
        = co_await api.sendWithDeviceHeaders(baseUrl, "PUT", QStringLiteral("/planner/active"), plan);
    const QJsonObject reply
        = OstrelApiInternal::decodedMapResponse(response, QStringLiteral("Failed to sync active planner run"));
    // Before the success starts a sync cycle, whose replay must not see the outdated entries.
    if (queueOnFailure) co_await dropQueuedOpsOfRun(JsonRead::textForm(plan.value(QStringLiteral("run_id"))));
    co_return reply;
}

QCoro::Task<> requestStop(OstrelApiInternal api, QJsonObject stop, bool queueOnFailure, QString baseUrl)
{
    const ApiResponse response
        = co_await api.sendWithDeviceHeaders(baseUrl, "POST", QStringLiteral("/planner/active/stop"), stop);
    OstrelApiInternal::requireSuccessfulResponse(response, QStringLiteral("Failed to stop planner run"));
    if (queueOnFailure) co_await dropQueuedOpsOfRun(JsonRead::textForm(stop.value(QStringLiteral("run_id"))));
}

} // namespace

QCoro::Task<std::optional<QJsonObject>> OstrelApi::fetchActivePlannerRun() const
{
    const OstrelApiInternal api(baseUrls());
    try {
        const auto request = Async::bind(requestActiveRun, api);
        co_return co_await api.requestWithReachableBaseUrl<std::optional<QJsonObject>>(request);
    } catch (...) {
        AppLog::debug(QStringLiteral("Active planner run not fetched: ") + AppLog::errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<QJsonObject> OstrelApi::upsertActivePlannerRun(
    QJsonObject plan, QString preferredBaseUrl, bool queueOnFailure) const
{
    const OstrelApiInternal api(baseUrls());
    std::exception_ptr failure;
    try {
        const auto request = Async::bind(requestUpsert, api, plan, queueOnFailure);
        co_return co_await api.requestWithReachableBaseUrl<QJsonObject>(request, preferredBaseUrl);
    } catch (...) {
        failure = std::current_exception();
    }
    if (queueOnFailure) {
        const QJsonObject operation{{QStringLiteral("type"), kUpsert}, {QStringLiteral("payload"), plan}};
        co_await OstrelApiInternal::queuePendingPlannerOp(operation);
    }
    std::rethrow_exception(failure);
}

QCoro::Task<> OstrelApi::stopPlannerRun(QJsonObject stop, QString preferredBaseUrl, bool queueOnFailure) const
{
    const OstrelApiInternal api(baseUrls());
    std::exception_ptr failure;
    try {
        const auto request = Async::bind(requestStop, api, stop, queueOnFailure);
        co_await api.requestWithReachableBaseUrl<void>(request, preferredBaseUrl);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (queueOnFailure) {
        const QJsonObject operation{{QStringLiteral("type"), kStop}, {QStringLiteral("payload"), stop}};
        co_await OstrelApiInternal::queuePendingPlannerOp(operation);
    }
    std::rethrow_exception(failure);
}

QCoro::Task<QList<QJsonObject>> OstrelApi::listPlannerTemplates() const
{
    // Templates live on the backend only for a signed-in user, which never happens here.
    QList<QJsonObject> maps;
    try {
        const QList<DayPlanTemplate> templates = co_await DayPlannerStore::loadLocalTemplates();
        for (const DayPlanTemplate& templ : templates) maps.append(templ.toJson());
    } catch (...) {
        AppLog::debug(
            QStringLiteral("Local planner templates unreadable: ") + AppLog::errorText(std::current_exception()));
    }
    co_return maps;
}

QCoro::Task<> OstrelApiInternal::queuePendingPlannerOp(QJsonObject operation)
{
    co_await plannerQueue().append(std::move(operation));
}

QCoro::Task<> OstrelApiInternal::flushPendingDayPlannerOps(QString preferredBaseUrl) const
{
    const OstrelApiInternal api(baseUrls());
    try {
        PreferenceStore* store = co_await AppPreferences::instance();
        const QString text = store->value(Prefs::dayPlannerPendingOpsJson);
        if (text.trimmed().isEmpty()) co_return;
        // Text that is no list is left for someone to look at, not replaced.
        if (!JsonRead::parseArray(text)) co_return;
        const QList<QJsonObject> entries = OfflineQueue::parse(text);
        if (entries.isEmpty()) {
            store->remove(Prefs::dayPlannerPendingOpsJson);
            co_return;
        }

        QList<bool> sent(entries.size(), false);
        QList<bool> drop(entries.size(), false);
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const QJsonObject entry = entries.at(i);
            const QString type = JsonRead::textForm(entry.value(QStringLiteral("type")));
            if (type != kUpsert && type != kStop) {
                drop[i] = true;
                continue;
            }
            const QJsonValue payloadValue = entry.value(QStringLiteral("payload"));
            // A payload of the wrong kind can never be sent; it waits for someone to look at it.
            if (!payloadValue.isUndefined() && !payloadValue.isObject()) continue;
            const QJsonObject payload = payloadValue.toObject();
            // A change that went through directly meanwhile has dropped its run's older entries.
            const QList<QJsonObject> current = co_await plannerQueue().items();
            if (!current.contains(entry)) continue;
            try {
                if (type == kUpsert)
                    co_await api.upsertActivePlannerRun(payload, preferredBaseUrl, false);
                else
                    co_await api.stopPlannerRun(payload, preferredBaseUrl, false);
                sent[i] = drop[i] = true;
            } catch (...) {
                // Stays queued for the next cycle, unless a later change of its run goes through (below).
                // No backend reachable: the rest waits for the next cycle too, instead of each entry
                // waiting out its own time-outs.
                if (isUnreachableError(std::current_exception())) break;
            }
        }
        // An entry that failed is outdated once a later entry of the same run went through: sending
        // it at the next cycle would undo that one (an old upsert would re-activate a stopped plan).
        QSet<QString> settledRuns;
        for (qsizetype i = entries.size() - 1; i >= 0; --i) {
            const QString runId = runIdOf(entries.at(i));
            if (runId.isEmpty()) continue;
            if (sent[i])
                settledRuns.insert(runId);
            else if (settledRuns.contains(runId))
                drop[i] = true;
        }
        QList<QJsonObject> finished;
        for (qsizetype i = 0; i < entries.size(); ++i)
            if (drop[i]) finished.append(entries.at(i));
        // Removes only what this replay handled: an entry queued meanwhile survives the write-back.
        co_await plannerQueue().settle(finished);
    } catch (...) {
        AppLog::debug(QStringLiteral("Planner replay failed: ") + AppLog::errorText(std::current_exception()));
    }
}

} // namespace ostrel
