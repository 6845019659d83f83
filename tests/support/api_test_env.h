#pragma once

// Shared set-up of the backend client tests: a fresh preference store, a pinned clock, loopback
// backends as the configured base URLs and a client whose process-wide state starts empty.

#include "support/async_test.h"
#include "support/loopback_backend.h"
#include "support/temp_preferences.h"
#include "support/test_clock.h"

#include "config/app_config.h"
#include "core/preference_store.h"
#include "services/backend/ad_metrics_store.h"
#include "services/backend/device_auth.h"
#include "services/features/all_apps_warmup.h"
#include "services/launcher/launcher_runtime_bridge.h"
#include "services/backend/ostrel_api_internal.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QtTest>
#include <memory>

namespace ostrel {

class ApiTestEnv {
public:
    explicit ApiTestEnv(int backends = 1)
    {
        OstrelApi::resetForTests();
        AllAppsWarmup::resetForTests();
        LauncherRuntimeBridge::instance() = LauncherRuntimeBridge::toRuntimeStore();
        QStringList urls;
        for (int i = 0; i < backends; ++i) {
            servers.push_back(std::make_unique<LoopbackBackend>());
            urls << servers.back()->baseUrl();
        }
        setBaseUrls(urls);
        OstrelApiInternal::setSystemLocaleNameForTests(QStringLiteral("en_US"));
    }

    ~ApiTestEnv()
    {
        for (auto& s : servers) s->release();
        // Let background work finish against the live servers and this test's clock before they go away: a
        // request left behind would wait on a clock that no longer ticks, and the next test would join it
        // and wait for ever. Work still running then fails the test; the rest of the clean-up runs all the same.
        const auto settled
            = []() { return !OstrelApiInternal::isSyncCycleRunning() && !AdMetricsStore::isReplayRunning(); };
        if (!QTest::qWaitFor(settled, 10'000))
            QTest::qFail("ApiTestEnv: a background sync cycle or ad-metrics replay still runs 10 s after the test",
                __FILE__, __LINE__);
        AppConfig::setApiBaseUrlsForTests(std::nullopt);
        // Close idle connections so the servers stop at once.
        ApiHttp::manager().clearConnectionCache();
        OstrelApi::resetForTests();
        LauncherRuntimeBridge::instance() = LauncherRuntimeBridge::toRuntimeStore();
    }

    void setBaseUrls(const QStringList& urls) { AppConfig::setApiBaseUrlsForTests(urls); }
    LoopbackBackend& backend(int i = 0) { return *servers[i]; }
    OstrelApiInternal api() const { return OstrelApiInternal(); }
    PreferenceStore* store() { return prefs.store(); }

    // Runs background work that is due now (detached tasks, queued events).
    static void settle() { QTest::qWait(0); }

    static QJsonObject bodyOf(const LoopbackBackend::Request& request)
    {
        return QJsonDocument::fromJson(request.body).object();
    }

    TempPreferences prefs;
    TestClock clock;
    std::vector<std::unique_ptr<LoopbackBackend>> servers;
};

} // namespace ostrel
