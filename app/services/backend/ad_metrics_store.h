#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace ostrel {

// Small usage metrics counted locally by day and reported one event at a time through their own queue
// ("pending_ad_metrics_json", newest 200) and their own HTTP client. Nothing here fails towards callers.
class AdMetricsStore {
public:
    AdMetricsStore() = delete;

    static constexpr int queueCap = 200;

    // Raises today's counter, queues the event, then awaits a replay.
    static QCoro::Task<> record(QString metric);
    // One replay at a time: a caller during a running replay awaits that one.
    static QCoro::Task<> flushPending(QString preferredBaseUrl = QString());
    // Whether a replay is running: it outlives the caller that started it.
    static bool isReplayRunning();

    static QCoro::Task<> incrementLocal(QString metric);
    static QCoro::Task<> enqueueEvent(QString metric);
    static QCoro::Task<bool> postQueuedEvent(QJsonObject event, QString baseUrl);
    static QStringList candidateBaseUrls(const QString& preferredBaseUrl);
    static QCoro::Task<QList<QJsonObject>> loadPendingQueue();
    static QCoro::Task<> savePendingQueue(QList<QJsonObject> events);
    static QString today();
    static QString generateUuidV4();

private:
    static QCoro::Task<> flushPendingInternal(QString preferredBaseUrl);
};

} // namespace ostrel
