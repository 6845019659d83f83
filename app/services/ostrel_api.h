#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace ostrel {

// The backend client. Each caller builds one for its call from the configured base URLs; caches,
// queues and the sync cycle are shared process-wide. Until the backend sync is in place these
// operations only record that they were asked for.
class OstrelApi {
public:
    explicit OstrelApi(QStringList baseUrls);

    const QStringList& baseUrls() const { return m_baseUrls; }

    QCoro::Task<> syncPendingOfflineWork(bool hydrateRemoteState);
    QCoro::Task<> trackProductEvent(QString name, QString surface, QVariantMap properties);
    void queueUiPreferencesSyncFromLocal();

private:
    QStringList m_baseUrls;
};

} // namespace ostrel
