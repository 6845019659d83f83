/*
 * Reads the platform's usage summary for the baseline window and reshapes it into a fixed set of
 * JSON keys. It stores the first summary it gets in the preference store, together with an
 * uploaded flag. Reads go through readUsageSummary, which uses a test-installed reader when one is
 * set and the system controller otherwise; readSummaryIfPermitted adds the usage-access permission
 * check. captureImpl writes the summary and resets the flag to false.
 * captureAndSyncBaselineIfNeeded runs it, reads the stored baseline back, uploads it and sets the
 * flag to true only after the upload returns. Both public capture entry points catch and log every
 * exception.
 */
#include "services/features/usage_baseline_store.h"

#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "services/backend/device_auth.h"
#include "services/ostrel_api.h"
#include "services/system_controller.h"

#include <QJsonArray>

namespace ostrel {

namespace {

// The reader is a function-local static, so it exists on first use whatever the
// static-initialisation order; an empty function means no override is installed.
std::function<QCoro::Task<UsageSummary>(int)>& usageSummaryReader()
{
    static std::function<QCoro::Task<UsageSummary>(int)> reader;
    return reader;
}

QCoro::Task<std::optional<QJsonObject>> readSummaryIfPermitted()
{
    // Without permission the summary is not read at all, so callers get nullopt rather than an
    // empty object.
    const bool permitted = co_await SystemController::hasUsageAccessPermission();
    if (!permitted) co_return std::nullopt;
    const UsageSummary summary = co_await UsageBaselineStore::readUsageSummary(UsageBaselineStore::baselineDays);
    // An empty read is treated as absent, so a baseline is never stored from an empty summary.
    if (summary.isEmpty()) co_return std::nullopt;
    co_return UsageBaselineStore::normalizeSummary(summary);
}

} // namespace

QCoro::Task<UsageSummary> UsageBaselineStore::readUsageSummary(int days)
{
    // The test reader is checked on each call, so installing an empty function switches back to
    // the platform path.
    if (usageSummaryReader()) co_return co_await usageSummaryReader()(days);
    co_return co_await SystemController::getUsageSummary(days);
}

void UsageBaselineStore::setUsageSummaryReaderForTests(std::function<QCoro::Task<UsageSummary>(int)> reader)
{
    usageSummaryReader() = std::move(reader);
}

// Each field is taken from the input only when it is a JSON number; otherwise days falls back to
// 30, total_minutes to 0 and captured_at_ms to the current clock time. For example {"days":"7"}
// gives days 30, because the string is not a double. Keys other than the four are dropped.
QJsonObject UsageBaselineStore::normalizeSummary(const QJsonObject& summary)
{
    auto intOr = [&summary](const char* key, qint64 fallback) {
        const QJsonValue v = summary.value(QLatin1String(key));
        return v.isDouble() ? JsonRead::statsInt(v) : fallback;
    };
    QJsonArray topApps;
    const QJsonValue rows = summary.value(QStringLiteral("top_apps"));
    if (rows.isArray()) {
        for (const QJsonValue& row : rows.toArray()) {
            // Non-object rows are skipped rather than failing the whole summary; each kept row is
            // rebuilt with exactly id, name and minutes, and minutes falls back to 0 when it is
            // not a number.
            if (!row.isObject()) continue;
            const QJsonObject app = row.toObject();
            const QJsonValue minutes = app.value(QStringLiteral("minutes"));
            topApps.append(QJsonObject{
                {QStringLiteral("id"), JsonRead::textForm(app.value(QStringLiteral("id")))},
                {QStringLiteral("name"), JsonRead::textForm(app.value(QStringLiteral("name")))},
                {QStringLiteral("minutes"), minutes.isDouble() ? JsonRead::statsInt(minutes) : 0},
            });
        }
    }
    return QJsonObject{
        {QStringLiteral("days"), intOr("days", baselineDays)},
        {QStringLiteral("total_minutes"), intOr("total_minutes", 0)},
        {QStringLiteral("captured_at_ms"), intOr("captured_at_ms", Clock::instance().nowMs())},
        {QStringLiteral("top_apps"), topApps},
    };
}

QCoro::Task<std::optional<QJsonObject>> UsageBaselineStore::currentSummary()
{
    co_return co_await readSummaryIfPermitted();
}

QCoro::Task<std::optional<QJsonObject>> UsageBaselineStore::baselineSummary()
{
    const std::optional<QString> text = co_await AppPreferences::get(Prefs::usageBaselineSummaryJson);
    // Here an absent and an empty stored text both mean no baseline, while captureImpl treats an
    // empty text as present.
    if (!text || text->isEmpty()) co_return std::nullopt;
    const std::optional<QJsonObject> stored = JsonRead::parseObject(*text);
    if (!stored) co_return std::nullopt;
    // Normalising again means a stored object with missing or non-numeric fields still yields all
    // four keys.
    co_return normalizeSummary(*stored);
}

QCoro::Task<> UsageBaselineStore::captureBaselineIfMissing()
{
    try {
        co_await captureImpl();
    } catch (...) {
        AppLog::debug(QStringLiteral("Usage baseline capture failed: ") + AppLog::errorText(std::current_exception()));
    }
}

QCoro::Task<> UsageBaselineStore::captureImpl()
{
    PreferenceStore* store = co_await AppPreferences::instance();
    // An empty text counts as present: the baseline is taken once and never replaced.
    if (store->get(Prefs::usageBaselineSummaryJson).has_value()) co_return;
    const std::optional<QJsonObject> summary = co_await readSummaryIfPermitted();
    if (!summary) co_return;
    // Checked again after the awaits, because another capture may have stored a baseline while
    // this one waited on permission or the summary, and the first stored one must win.
    if (store->get(Prefs::usageBaselineSummaryJson).has_value()) co_return;
    store->set(Prefs::usageBaselineSummaryJson, JsonRead::compact(*summary));
    // Written right after the summary, so a newly stored baseline is always marked as not yet
    // uploaded.
    store->set(Prefs::usageBaselineUploaded, false);
}

QCoro::Task<> UsageBaselineStore::captureAndSyncBaselineIfNeeded()
{
    try {
        co_await captureImpl();
        const bool uploaded = co_await AppPreferences::value(Prefs::usageBaselineUploaded);
        if (uploaded) co_return;
        const std::optional<QJsonObject> baseline = co_await baselineSummary();
        if (!baseline) co_return;
        try {
            const QString deviceId = co_await DeviceIdentity::deviceId();
            QList<QJsonObject> topApps;
            const QJsonArray rows = baseline->value(QStringLiteral("top_apps")).toArray();
            for (const QJsonValue& row : rows) {
                topApps.append(row.toObject());
            }
            const OstrelApi api;
            // baselineSummary has already normalised the object, so all four keys are present
            // here.
            const qint64 capturedAt = baseline->value(QStringLiteral("captured_at_ms")).toInteger();
            const int days = static_cast<int>(baseline->value(QStringLiteral("days")).toInteger());
            const qint64 totalMinutes = baseline->value(QStringLiteral("total_minutes")).toInteger();
            co_await api.uploadUsageBaseline(capturedAt, days, deviceId, topApps, totalMinutes);
            // Reached only when the upload call returns without throwing; an exception skips this
            // line and goes to the inner handler.
            co_await AppPreferences::set(Prefs::usageBaselineUploaded, true);
        } catch (...) {
            // The flag stays false: the next call sends the same baseline again.
            AppLog::debug(
                QStringLiteral("Usage baseline upload failed: ") + AppLog::errorText(std::current_exception()));
        }
    } catch (...) {
        // Covers failures in the capture and in the preference reads; upload failures never get
        // here because the inner catch handles them.
        AppLog::debug(QStringLiteral("Usage baseline capture failed: ") + AppLog::errorText(std::current_exception()));
    }
}

} // namespace ostrel
