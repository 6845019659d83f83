/*
 * Handles the parts of notifications that come back to the program. It hands over the payload that
 * a clicked balloon wrote, reads the per-user toast setting through reg.exe, and opens the
 * notification settings page. consumePendingOstrelNotificationOpen first lets due scheduled nudges
 * be delivered, then takes the payload file that balloonScript's click handler writes.
 * requestNotificationPermission checks the setting, opens settings only when it is off, and checks
 * once more.
 */
#include "core/app_log.h"
#include "services/platform/windows_apps.h"
#include "services/platform/windows_nudges.h"
#include "services/platform/windows_shell_text.h"
#include "services/platform/windows_system_controller.h"
#include "services/windows_io.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

namespace ostrel {

namespace {

// reg.exe answers at once; the limit only keeps a stuck query from holding the caller.
constexpr int kRegistryQueryTimeoutMs = 10'000;

std::optional<NotificationPayload> consumePendingNotificationPayloadFile(const QString& path)
{
    // No file means no balloon was clicked since the last call.
    if (!QFileInfo::exists(path)) return std::nullopt;
    QFile file(path);
    bool readOk = false;
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly)) {
        bytes = file.readAll();
        readOk = file.error() == QFileDevice::NoError;
        file.close();
    }
    // Read once: the file goes whatever it held.
    QFile::remove(path);
    if (!readOk) return std::nullopt;
    // Drops a UTF-8 byte order mark if present. The click handler writes without one, but the
    // parser must not see it in a file that has one.
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    // A file holding only whitespace gives nothing rather than a parse error.
    if (QString::fromUtf8(bytes).trimmed().isEmpty()) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    // Arrays and scalars are rejected; only a JSON object is a payload.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

} // namespace

QCoro::Task<std::optional<NotificationPayload>> WindowsSystemController::consumePendingOstrelNotificationOpen()
{
    try {
        co_await WindowsNudges::deliverDueScheduledNotifications(true);
    } catch (...) {
        // Due nudges wait for the next chance; a clicked one is still handed over.
        AppLog::debug(QStringLiteral("Due nudges not delivered: ") + AppLog::errorText(std::current_exception()));
    }
    const auto payload = consumePendingNotificationPayloadFile(WindowsShellText::notificationPendingPayloadFilePath());
    // An empty object is treated as no click at all.
    if (!payload || payload->isEmpty()) co_return std::nullopt;
    co_return payload;
}

QCoro::Task<bool> WindowsSystemController::isNotificationPermissionGranted()
{
    // Only a stored 0 counts as refused; every failure to find out counts as allowed.
    const QStringList arguments{QStringLiteral("QUERY"),
        QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\PushNotifications"), QStringLiteral("/v"),
        QStringLiteral("ToastEnabled")};
    ProcessResult result;
    try {
        result = co_await WindowsIo::instance().run(QStringLiteral("reg.exe"), arguments, kRegistryQueryTimeoutMs);
    } catch (...) {
        AppLog::debug(QStringLiteral("Notification setting not read: ") + AppLog::errorText(std::current_exception()));
        co_return true;
    }
    // A start failure, a timeout or a non-zero exit all return true, in line with the rule above.
    if (!result.started || result.timedOut || result.exitCode != 0) co_return true;
    // The output is lower-cased first, so one lower-case pattern matches a line like "ToastEnabled
    // REG_DWORD 0x0".
    static const QRegularExpression pattern(QStringLiteral("toastenabled\\s+reg_dword\\s+0x([0-9a-f]+)"));
    const QString output = (QString::fromLocal8Bit(result.standardOutput) + QLatin1Char('\n')
        + QString::fromLocal8Bit(result.standardError))
                               .toLower();
    const QRegularExpressionMatch match = pattern.match(output);
    if (!match.hasMatch()) co_return true;
    bool ok = false;
    // Parsed as hex: "0x1" gives 1 and so true, "0x0" gives false. A number too large for 64 bits
    // sets ok to false, so the result is true.
    const qulonglong value = match.captured(1).toULongLong(&ok, 16);
    if (!ok) co_return true;
    co_return value != 0;
}

QCoro::Task<bool> WindowsSystemController::requestNotificationPermission()
{
    const bool granted = co_await isNotificationPermissionGranted();
    if (granted) co_return true;
    co_await openAppNotificationSettings();
    // The second reading is the answer, so a setting still off gives false.
    co_return co_await isNotificationPermissionGranted();
}

QCoro::Task<> WindowsSystemController::openAppNotificationSettings()
{
    // Any result from openProtocol is ignored, and the task finishes at once.
    WindowsApps::openProtocol(QStringLiteral("ms-settings:notifications"));
    co_return;
}

} // namespace ostrel
