/*
 * Reads today's and this week's Windows notification counts by running a bundled PowerShell
 * script, then stores them in preferences together with per-application breakdowns.
 * syncNotificationStats throttles the query and awaits readNotificationStatsFromWindowsLog for a
 * validated reply. It then clamps the counts, normalises both application maps through
 * normalizeBreakdownMap and writes six preference keys. script() loads the resource once, and
 * arguments() passes it to PowerShell encoded.
 */
#include "services/platform/notification_counts.h"

#include "core/app_preferences.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "services/platform/usage_tracker.h"
#include "services/platform/windows_shell_text.h"
#include "services/windows_io.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>

// The script lives in a static library, whose resource registration a linker may drop.
static void initUsageScriptResources()
{
    Q_INIT_RESOURCE(usage_scripts);
}

namespace ostrel {

namespace NotificationCounts {

QString script()
{
    // Loaded once per process; a missing resource gives an empty text that is cached and never
    // retried.
    static const QString text = [] {
        initUsageScriptResources();
        QFile file(QStringLiteral(":/ostrel/scripts/notification_counts.ps1"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }();
    return text;
}

QStringList arguments()
{
    return {QStringLiteral("-NoLogo"), QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
        QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"), QStringLiteral("-EncodedCommand"),
        WindowsShellText::encodePowerShellCommand(script())};
}

QJsonObject normalizeBreakdownMap(const QJsonValue& value)
{
    QJsonObject normalised;
    if (!value.isObject()) return normalised;
    // Catches labels that are only a braced run of hex digits, dashes and spaces, which tell a
    // user nothing.
    static const QRegularExpression guid(QStringLiteral("^\\{[0-9A-Fa-f\\-\\s]+\\}$"));
    const QJsonObject map = value.toObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QString key = it.key().trimmed();
        if (key.isEmpty() || !it.value().isObject()) continue;
        const QJsonObject entry = it.value().toObject();
        const qint64 count = JsonRead::statsInt(entry.value(QStringLiteral("count")));
        // A zero or negative count drops the entry instead of storing a zero.
        if (count < 1) continue;
        QString label = entry.value(QStringLiteral("label")).isString()
            ? entry.value(QStringLiteral("label")).toString().trimmed()
            : QString();
        // A blank label falls back to the key, which is already trimmed and non-empty.
        if (label.isEmpty()) label = key;
        if (guid.match(label).hasMatch()) label = QStringLiteral("Windows app");
        normalised.insert(key, QJsonObject{{QStringLiteral("label"), label}, {QStringLiteral("count"), count}});
    }
    return normalised;
}

} // namespace NotificationCounts

namespace {

QCoro::Task<std::optional<QJsonObject>> readNotificationStatsFromWindowsLog()
{
    const ProcessResult result = co_await WindowsIo::instance().run(
        QStringLiteral("powershell.exe"), NotificationCounts::arguments(), NotificationCounts::kQueryTimeoutMs);
    // A failed run, empty output, non-object JSON and a success flag other than boolean true all
    // give nothing, so the caller sees one failure shape.
    if (!result.succeeded()) co_return std::nullopt;
    const QString output = QString::fromUtf8(result.standardOutput).trimmed();
    if (output.isEmpty()) co_return std::nullopt;
    const auto reply = JsonRead::parseObject(output);
    if (!reply) co_return std::nullopt;
    const QJsonValue success = reply->value(QStringLiteral("success"));
    if (!success.isBool() || !success.toBool()) co_return std::nullopt;
    co_return reply;
}

} // namespace

QCoro::Task<> UsageTracker::syncNotificationStats(bool force)
{
    const qint64 now = Clock::instance().nowMs();
    // Example: a call 70,000 ms after the last query returns early under the 120,000 ms throttle;
    // force skips the check, and a stamp below 1 means no query has run yet.
    if (!force && m_lastNotificationQueryMs >= 1 && now - m_lastNotificationQueryMs < NotificationCounts::kThrottleMs)
        co_return;
    // Before the query, so that a failed query also waits its turn.
    m_lastNotificationQueryMs = now;
    try {
        const auto reply = co_await readNotificationStatsFromWindowsLog();
        if (!reply || reply->isEmpty()) co_return;
        const QString dayKey = JsonRead::textForm(reply->value(QStringLiteral("dayKey"))).trimmed();
        const QString weekKey = JsonRead::textForm(reply->value(QStringLiteral("weekKey"))).trimmed();
        if (dayKey.isEmpty() || weekKey.isEmpty()) co_return;
        // Clamped to 0..1,000,000 so a malformed reply cannot store a negative or huge count.
        const qint64 daily
            = std::clamp<qint64>(JsonRead::statsInt(reply->value(QStringLiteral("dailyCount"))), 0, 1'000'000);
        const qint64 weekly
            = std::clamp<qint64>(JsonRead::statsInt(reply->value(QStringLiteral("weeklyCount"))), 0, 1'000'000);
        const QJsonObject dailyApps
            = NotificationCounts::normalizeBreakdownMap(reply->value(QStringLiteral("dailyApps")));
        const QJsonObject weeklyApps
            = NotificationCounts::normalizeBreakdownMap(reply->value(QStringLiteral("weeklyApps")));

        // Nothing is written until the whole reply checks out, and each count is stored beside its
        // day or week key, which ties it to the period it was read for.
        PreferenceStore* store = co_await AppPreferences::instance();
        store->set(Prefs::notificationsDailyDate, dayKey);
        store->set(Prefs::notificationsDailyCount, daily);
        store->set(Prefs::notificationsDailyAppsJson, JsonRead::compact(dailyApps));
        store->set(Prefs::notificationsWeeklyStart, weekKey);
        store->set(Prefs::notificationsWeeklyCount, weekly);
        store->set(Prefs::notificationsWeeklyAppsJson, JsonRead::compact(weeklyApps));
    } catch (...) {
        // Ends silently; what was written stays written.
    }
}

} // namespace ostrel
