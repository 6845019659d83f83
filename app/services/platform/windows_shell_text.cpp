/*
 * Builds the text pieces that hand work to PowerShell and name per-user files: short hashes,
 * Base64 encodings, path joins, the folders that notification code reads back, and the balloon
 * script with its launch arguments. Variable text reaches a script only through
 * powerShellTextArgument, which wraps its Base64 in a decode expression. balloonScript fills its
 * placeholders that way, and encodePowerShellCommand plus hiddenPowerShellArguments turn the
 * finished script into a hidden process command line. The folder helpers chain: localAppDataFolder
 * feeds ostrelLocalFolder, which feeds notificationPendingPayloadFilePath.
 */
#include "services/platform/windows_shell_text.h"

#include "services/windows_io.h"

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>

namespace ostrel::WindowsShellText {

QString shortHash(const QString& text)
{
    // A SHA-1 digest is 20 bytes, so 40 lower-case hex characters; only the first 16 are kept,
    // which is 64 bits of the digest.
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QString::fromLatin1(digest.left(16));
}

QString encodePowerShellCommand(const QString& script)
{
    QByteArray bytes;
    // Each UTF-16 code unit becomes two bytes, low byte first (little-endian). For example, 'A'
    // (0x0041) gives 0x41 then 0x00, and a surrogate pair passes through as its two units.
    bytes.reserve(script.size() * 2);
    for (const QChar c : script) {
        const char16_t unit = c.unicode();
        bytes.append(char(unit & 0xff));
        bytes.append(char((unit >> 8) & 0xff));
    }
    // Base64 output is pure ASCII, so reading it as Latin-1 loses nothing.
    return QString::fromLatin1(bytes.toBase64());
}

QString base64Text(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString powerShellTextArgument(const QString& text)
{
    // The Base64 alphabet has no single quote, so the quoted literal cannot end early. At run time
    // the expression decodes back to the exact original text.
    return QStringLiteral("([System.Text.Encoding]::UTF8.GetString([System.Convert]::FromBase64String('%1')))")
        .arg(base64Text(text));
}

QString joinPath(const QString& folder, const QString& name)
{
    // An empty folder yields the bare name, a relative path. Otherwise joinPath("C:\x", "y") gives
    // "C:\x\y", and a folder that already ends in "\" or "/" gets no second separator.
    if (folder.isEmpty()) return name;
    const QChar sep = QDir::separator();
    if (folder.endsWith(sep) || folder.endsWith(QLatin1Char('/'))) return folder + name;
    return folder + sep + name;
}

QString localAppDataFolder()
{
    // Trimmed, so a variable holding only spaces counts as unset and the user data folder is used
    // instead.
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

QString balloonScript(const QString& title, const QString& body, const QString& payloadText, const QString& payloadPath,
    const QString& extraOnClick)
{
    // The click event needs a message pump, so the nine seconds are spent pumping rather than sleeping.
    QString script = QStringLiteral(
        "Add-Type -AssemblyName System.Windows.Forms\n"
        "Add-Type -AssemblyName System.Drawing\n"
        "$title = %1\n"
        "$body = %2\n"
        "$payload = %3\n"
        "$payloadPath = %4\n"
        "$folder = [System.IO.Path]::GetDirectoryName($payloadPath)\n"
        "if (-not [string]::IsNullOrWhiteSpace($folder)) { [System.IO.Directory]::CreateDirectory($folder) | Out-Null "
        "}\n"
        "$icon = New-Object System.Windows.Forms.NotifyIcon\n"
        "$icon.Icon = [System.Drawing.SystemIcons]::Information\n"
        "$icon.BalloonTipTitle = $title\n"
        "$icon.BalloonTipText = $body\n"
        "$icon.Visible = $true\n"
        "$sourceId = 'ostrel_notification_click_' + [guid]::NewGuid().ToString('N')\n"
        "Register-ObjectEvent -InputObject $icon -EventName BalloonTipClicked -SourceIdentifier $sourceId "
        "-MessageData @{ Path = $payloadPath; Payload = $payload } -Action {\n"
        "  try {\n"
        "    [System.IO.File]::WriteAllText($Event.MessageData.Path, $Event.MessageData.Payload, "
        "(New-Object System.Text.UTF8Encoding($false)))\n"
        "%5"
        "  } catch {}\n"
        "} | Out-Null\n"
        "$icon.ShowBalloonTip(8000)\n"
        "$deadline = (Get-Date).AddSeconds(9)\n"
        "while ((Get-Date) -lt $deadline) { [System.Windows.Forms.Application]::DoEvents(); Start-Sleep -Milliseconds "
        "100 }\n"
        "try { Unregister-Event -SourceIdentifier $sourceId -ErrorAction SilentlyContinue } catch {}\n"
        "try { Remove-Job -Name $sourceId -Force -ErrorAction SilentlyContinue } catch {}\n"
        "$icon.Dispose()\n");
    // The multi-argument arg fills %1 to %5 in a single pass, so a "%1" inside a substituted text
    // is not replaced again. The four texts go in as decode expressions, while extraOnClick goes
    // in raw, with a newline added so that the "} catch {}" line still starts on its own line.
    return script.arg(powerShellTextArgument(title), powerShellTextArgument(body), powerShellTextArgument(payloadText),
        powerShellTextArgument(payloadPath), extraOnClick.isEmpty() ? QString() : extraOnClick + QLatin1Char('\n'));
}

QStringList hiddenPowerShellArguments(const QString& encodedScript)
{
    // The encoded script is the value of -EncodedCommand, so it must come directly after it.
    // -NoProfile and -NonInteractive keep user profile scripts and prompts out of the hidden run.
    return {QStringLiteral("-NoLogo"), QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
        QStringLiteral("-WindowStyle"), QStringLiteral("Hidden"), QStringLiteral("-EncodedCommand"), encodedScript};
}

} // namespace ostrel::WindowsShellText
