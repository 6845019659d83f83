#pragma once

#include "services/platform/system_records.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <functional>
#include <optional>

namespace ostrel {

// The usage summary of the 30 days before onboarding finished: captured once in the life of the
// installation, never replaced, and sent to the backend until it is accepted.
// Summary keys: "days", "total_minutes", "captured_at_ms", "top_apps" ({"id", "name", "minutes"}).
class UsageBaselineStore {
public:
    UsageBaselineStore() = delete;

    static constexpr int baselineDays = 30;

    // The last 30 days as of now (not stored); absent without usage access or data.
    static QCoro::Task<std::optional<QJsonObject>> currentSummary();
    // The stored baseline; absent when missing or unreadable.
    static QCoro::Task<std::optional<QJsonObject>> baselineSummary();
    // Neither operation fails: unreadable or unwritable state leaves things as they were.
    static QCoro::Task<> captureBaselineIfMissing();
    // Never fails: a failed upload leaves the baseline to be sent again at the next call.
    static QCoro::Task<> captureAndSyncBaselineIfNeeded();

    static QJsonObject normalizeSummary(const QJsonObject& summary);

    // The platform's usage summary over `days` days (empty when there is none). Tests put their own
    // figures in place of the platform's.
    static QCoro::Task<UsageSummary> readUsageSummary(int days);
    static void setUsageSummaryReaderForTests(std::function<QCoro::Task<UsageSummary>(int days)> reader);

private:
    static QCoro::Task<> captureImpl();
};

} // namespace ostrel
