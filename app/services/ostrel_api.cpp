#include "services/ostrel_api.h"

namespace ostrel {

OstrelApi::OstrelApi(QStringList baseUrls) : m_baseUrls(std::move(baseUrls))
{}

QCoro::Task<> OstrelApi::syncPendingOfflineWork(bool hydrateRemoteState)
{
    Q_UNUSED(hydrateRemoteState);
    co_return;
}

QCoro::Task<> OstrelApi::trackProductEvent(QString name, QString surface, QVariantMap properties)
{
    Q_UNUSED(name);
    Q_UNUSED(surface);
    Q_UNUSED(properties);
    co_return;
}

void OstrelApi::queueUiPreferencesSyncFromLocal()
{}

} // namespace ostrel
