#include "services/backend/managed_device_sync.h"

#include "config/app_config.h"
#include "core/app_log.h"
#include "core/async.h"
#include "core/clock.h"
#include "services/launcher/connected_access_store.h"
#include "services/ostrel_api.h"

namespace ostrel {

namespace {

OneShotTimer& turnTimer()
{
    static OneShotTimer timer;
    return timer;
}

void armNextTurn();

QCoro::Task<> runTurn()
{
    try {
        const bool managed = co_await ConnectedAccessStore::isManagedChild();
        if (!managed) co_return;
        const OstrelApi api(AppConfig::buildApiBaseUrls());
        // Joins a cycle that is already running instead of starting a second one.
        co_await api.syncPendingOfflineWork(false);
    } catch (...) {
        // The next turn tries again; every step keeps what it could not send.
        AppLog::debug(QStringLiteral("Managed device sync failed: ") + AppLog::errorText(std::current_exception()));
    }
}

void armNextTurn()
{
    // Armed before the turn runs, so a slow cycle does not stretch the period.
    turnTimer().start(ManagedDeviceSync::kPeriodMs, []() {
        armNextTurn();
        Async::runDetached(runTurn());
    });
}

} // namespace

void ManagedDeviceSync::start()
{
    if (turnTimer().isActive()) return;
    armNextTurn();
}

void ManagedDeviceSync::stop()
{
    turnTimer().cancel();
}

bool ManagedDeviceSync::isRunning()
{
    return turnTimer().isActive();
}

} // namespace ostrel
