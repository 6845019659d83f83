#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ostrel {

// Text helpers shared by everything that hands work to PowerShell or names files the Windows
// implementation of the facade reads back. Scripts built with these stay ASCII: every variable text is
// carried as Base64 and decoded inside the script, so input text is never parsed as script.
namespace WindowsShellText {

// First 16 lower-case hex digits of the SHA-1 of the UTF-8 bytes of `text` (callers lower-case first).
QString shortHash(const QString& text);

// The script as Base64 of its UTF-16LE bytes: the form "-EncodedCommand" takes.
QString encodePowerShellCommand(const QString& script);

// Base64 of the UTF-8 bytes of `text`.
QString base64Text(const QString& text);

// A PowerShell expression that yields `text` again: the Base64 of its UTF-8 bytes between single
// quotes, decoded with UTF-8. Safe to splice into a script whatever `text` holds.
QString powerShellTextArgument(const QString& text);

// Joins path parts with the platform's separator ("\" on Windows).
QString joinPath(const QString& folder, const QString& name);

// The per-user local application-data folder: LOCALAPPDATA when set, else the user's own data folder
// (never the shared temporary folder, which every user of the machine can write).
QString localAppDataFolder();

// "<local app data>\Ostrel": where clicked-notification payloads and nudge scripts live.
QString ostrelLocalFolder();

// "<local app data>\Ostrel\notification_pending_payload.json".
QString notificationPendingPayloadFilePath();

// The hidden PowerShell script that shows one notification-area balloon (title, body) for about nine
// seconds and, when it is clicked, writes `payloadText` (UTF-8) to `payloadPath`. `extraOnClick` is
// ASCII script run inside the click handler after the write (may be empty).
QString balloonScript(const QString& title, const QString& body, const QString& payloadText, const QString& payloadPath,
    const QString& extraOnClick = {});

// Arguments that run an encoded script in a hidden PowerShell window.
QStringList hiddenPowerShellArguments(const QString& encodedScript);

} // namespace WindowsShellText

} // namespace ostrel
