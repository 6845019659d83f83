/*
 * Provides text helpers for building PowerShell commands and Ostrel's local file paths. It gives
 * short hashes for names and Base64 encodings that carry scripts and string arguments past
 * command-line quoting. It also joins paths and locates the notification payload file under the
 * local app-data folder.
 */
#include "services/windows_shell_text.h"

#include "services/system_controller_windows_io.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>

namespace ostrel::WindowsShellText {

QString shortHash(const QString& text)
{
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex();
    // Keeps 16 of the 40 hex digits of the SHA-1, so the same text always gives the same
    // 16-character value.
    return QString::fromLatin1(digest.left(16));
}

QString encodePowerShellCommand(const QString& script)
{
    QByteArray bytes;
    bytes.reserve(script.size() * 2);
    // Each UTF-16 code unit is written low byte first, e.g. 'A' (0x0041) becomes bytes 41 00,
    // which is the UTF-16LE form PowerShell's -EncodedCommand takes; characters outside the BMP
    // are already two surrogate units.
    for (const QChar c : script) {
        const char16_t unit = c.unicode();
        bytes.append(char(unit & 0xff));
        bytes.append(char((unit >> 8) & 0xff));
    }
    return QString::fromLatin1(bytes.toBase64());
}

QString base64Text(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString powerShellTextArgument(const QString& text)
{
    // Base64 has no single quote, so the embedded text cannot end the '...' literal early;
    // PowerShell decodes it back from UTF-8 when the script runs.
    return QStringLiteral("([System.Text.Encoding]::UTF8.GetString([System.Convert]::FromBase64String('%1')))")
        .arg(base64Text(text));
}

QString joinPath(const QString& folder, const QString& name)
{
    if (folder.isEmpty()) return name;
    const QChar sep = QDir::separator();
    // A trailing native or forward slash is not doubled, so "C:\x\" joined with "a" gives
    // "C:\x\a"; an empty folder yields just the name.
    if (folder.endsWith(sep) || folder.endsWith(QLatin1Char('/'))) return folder + name;
    return folder + sep + name;
}

QString localAppDataFolder()
{
    // LOCALAPPDATA wins when it is set and not blank; otherwise Qt's user data location is used,
    // so the Ostrel folder still has a place without the variable.
    const QString fromEnvironment = WindowsIo::instance().environment(QStringLiteral("LOCALAPPDATA")).trimmed();
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    return WindowsIo::instance().userDataFolder();
}

QString ostrelLocalFolder()
{
    return joinPath(localAppDataFolder(), QStringLiteral("Ostrel"));
}

QString notificationPendingPayloadFilePath()
{
    return joinPath(ostrelLocalFolder(), QStringLiteral("notification_pending_payload.json"));
}

} // namespace ostrel::WindowsShellText
