#pragma once

#include "services/platform/system_records.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace ostrel {

// The Windows side of listing and opening things outside the program: the Start-menu scan behind
// WindowsSystemController's installed-application operations, shortcut targets and icons (through
// PowerShell), and the checked ways of starting Explorer, url.dll and the calculator. Paths are the
// platform's native paths; on Linux the Windows programs are absent and every start reports false.
namespace WindowsApps {

inline constexpr qint64 kScanCacheMaxAgeMs = 600'000;
inline constexpr int kIconTimeoutMs = 4'000;
inline constexpr int kMaxIconProcesses = 3;

// The user's and then all users' "Microsoft\Windows\Start Menu\Programs"; a blank variable gives none.
QStringList startMenuRoots();
// "Paint - Shortcut.lnk" → "Paint", "Tool (x64).url" → "Tool".
QString displayNameForShortcut(const QString& path);
bool shouldIncludeShortcut(const QString& path, const QString& displayName);
// "win.startmenu." and the short hash of the lower-cased path.
QString startMenuIdForPath(const QString& path);

// The shortcut (or file) an id stands for; scans when the id is not known yet. A scan failure propagates.
// A caller that resolves many ids at once passes `scanned`: the Start menu is then scanned at most once
// for all of them (the flag is set once a scan is made), as the ids come from outside and each scan walks
// the disk.
QCoro::Task<std::optional<QString>> shortcutPathForId(QString id, bool* scanned = nullptr);
// The existing program or file a path stands for: a ".lnk" is resolved through PowerShell.
QCoro::Task<std::optional<QString>> resolveShortcutTargetPath(QString path);
// The lower-cased, trimmed program path a blocked id stands for, for the blocked guard's path map: a
// Start-menu id through its shortcut's target, any other id as an existing file path. Never fails.
// `scanned` as for shortcutPathForId.
QCoro::Task<std::optional<QString>> blockedTargetPathForId(QString id, bool* scanned = nullptr);

// Trimmed, non-empty, each once, in the given order.
QStringList sanitizeIdList(const QStringList& ids);

bool startDetached(const QString& program, const QStringList& arguments);
// url.dll's protocol handler for a target this program chose itself.
bool openProtocol(const QString& target);
// Explorer on an existing file or folder (a shortcut opens what it points to).
bool openShellTarget(const QString& path);
// Whether opening an application may start `path`: a shortcut this device's own Start-menu scan listed,
// or an existing ".lnk" / ".url" file inside one of the Start-menu roots. Rows reach the opener from the
// backend's listing and the disk cache too, so their "launch_activity" alone is no reason to start it.
bool isOwnStartMenuShortcut(const QString& path);
// Addresses openUrl hands on: http(s) web addresses, the protocol targets the program uses, the store
// listing. url.dll would also start local files, shares and programs, and outside data reaches openUrl.
bool isOpenableAddress(const QString& address);

// The fixed PowerShell scripts with the path carried as Base64 (visible for tests).
QString shortcutTargetScript(const QString& path);
QString shortcutIconScript(const QString& path);
QStringList powerShellCommandArguments(const QString& script);

// Tests: forget the scan cache, the id-to-path map and the icon cache.
void resetForTests();

} // namespace WindowsApps

} // namespace ostrel
