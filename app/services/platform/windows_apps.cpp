/*
 * Lists Start Menu shortcuts as installed-application rows, resolves shortcut targets and icons
 * through PowerShell scripts, and opens applications, protocol addresses and web addresses for
 * WindowsSystemController. A scan walks the per-user and all-users Start Menu roots and builds
 * rows plus an id-to-shortcut map in one process-wide AppsState. getInstalledAppsSnapshot reuses
 * those rows until they are older than kScanCacheMaxAgeMs. Ids are a prefix plus a short hash of
 * the lower-cased path, and shortcutPathForId scans again when an id is unknown, unless the
 * caller's flag says a scan was already made. Icon scripts share a limited pool of slots with a
 * first-come queue, and each id's icon result, failure included, is cached for the process.
 * openApp asks UsageTracker first: a blocked id records a pending attempt and nothing is started.
 */
#include "services/platform/windows_apps.h"

#include "config/app_config.h"
#include "core/async.h"
#include "core/clock.h"
#include "services/platform/usage_tracker.h"
#include "services/platform/windows_shell_text.h"
#include "services/platform/windows_system_controller.h"
#include "services/windows_io.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <algorithm>

namespace ostrel {

namespace {

// Every scanned id starts with this prefix; blockedTargetPathForId uses it to tell hashed ids from
// plain file paths.
const QString kStartMenuPrefix = QStringLiteral("win.startmenu.");
// withPath replaces this token with the Base64 text of a path; both script templates contain it
// through decodePathExpression.
const QString kShortcutPathPlaceholder = QStringLiteral("__SHORTCUT_PATH__");
// Used by openMapsApp when the bingmaps: protocol cannot be started; it passes isOpenableAddress
// as an https address with a host.
const QString kWebMapsAddress = QStringLiteral("https://www.bing.com/maps");
// Resolving a shortcut has no limit of its own; this only keeps a hung PowerShell from holding a caller.
constexpr int kTargetTimeoutMs = 30'000;

// resetForTests clears the map, rows, scan time and icon cache, but not the icon slot count or its
// waiters.
struct AppsState {
    // Maps each id to the native shortcut path found by the last scan; each scan replaces the
    // whole map.
    QHash<QString, QString> shortcutById;
    QList<InstalledAppRow> scanRows;
    // Has no value until the first scan; getInstalledAppsSnapshot then sees an age of -1 and
    // scans.
    std::optional<qint64> scannedAtMs;
    // No value: the icon could not be had; it is not asked for again in this process.
    QHash<QString, std::optional<QString>> iconById;
    // Never above kMaxIconProcesses; a slot handed directly to a waiter is not counted down and up
    // again.
    int runningIconProcesses = 0;
    // Kept in arrival order; releaseIconSlot completes each waiter exactly once.
    QList<Async::Completer<bool>> iconWaiters;
};

AppsState& state()
{
    static AppsState s;
    return s;
}

// At most kMaxIconProcesses icon scripts run at once; the others wait their turn.
QCoro::Task<> acquireIconSlot()
{
    AppsState& s = state();
    if (s.runningIconProcesses < WindowsApps::kMaxIconProcesses) {
        ++s.runningIconProcesses;
        co_return;
    }
    // No slot is free, so the caller queues and the count stays as it is. For example, with a
    // limit of 2 and two scripts running, a third caller waits; when one script finishes, the
    // count stays at 2 and the third caller runs in the freed slot.
    Async::Completer<bool> turn;
    s.iconWaiters << turn;
    co_await turn.future();
}

void releaseIconSlot()
{
    AppsState& s = state();
    if (!s.iconWaiters.isEmpty()) {
        // The slot passes straight to the next waiter.
        s.iconWaiters.takeFirst().complete(true);
        return;
    }
    // Only reached when no one is waiting, so the next caller takes the slot through the fast
    // path.
    --s.runningIconProcesses;
}

QString decodePathExpression()
{
    // Builds a PowerShell expression that decodes the Base64 back to the UTF-8 path, so the
    // characters of the path never appear literally in the script text.
    return QStringLiteral("[System.Text.Encoding]::UTF8.GetString([System.Convert]::FromBase64String('%1'))")
        .arg(kShortcutPathPlaceholder);
}

// The scripts are fixed texts; the path goes in only as Base64 in place of the placeholder.
QString targetScriptTemplate()
{
    // Exits with 0 and writes the expanded target when it exists, 4 when the target is empty or
    // missing, and 3 on any error. The output is UTF-8, and resolveShortcutTargetPath decodes it
    // that way.
    return QStringLiteral(R"PS($ErrorActionPreference = 'Stop'
[Console]::OutputEncoding = [System.Text.Encoding]::UTF8
try {
  $path = %1
  $shell = New-Object -ComObject WScript.Shell
  $link = $shell.CreateShortcut($path)
  $target = [string]$link.TargetPath
  if ($null -eq $target) { $target = '' }
  $target = [System.Environment]::ExpandEnvironmentVariables($target.Trim([char[]]@(' ', '"')))
  if (-not [string]::IsNullOrWhiteSpace($target) -and (Test-Path -LiteralPath $target)) {
    [Console]::Out.Write($target)
    exit 0
  }
  exit 4
} catch {
  exit 3
}
)PS")
        .arg(decodePathExpression());
}

QString iconScriptTemplate()
{
    // For .lnk files it tries IconLocation, with any trailing ",index" dropped, and then
    // TargetPath. For .url files it uses the first IconFile= line, and other extensions give no
    // candidate. Exit 0 writes a PNG as Base64, which is ASCII, so extractShortcutIconBase64 reads
    // it as Latin-1. Exit 4 means no candidate; 3, 5 and 6 are read or extraction failures.
    return QStringLiteral(R"PS($ErrorActionPreference = 'Stop'
function Resolve-IconCandidate([string]$value) {
  if ([string]::IsNullOrWhiteSpace($value)) { return $null }
  $candidate = $value.Trim([char[]]@(' ', '"'))
  if ($candidate -match '^(.*),\s*-?\d+$') { $candidate = $Matches[1].Trim([char[]]@(' ', '"')) }
  $candidate = [System.Environment]::ExpandEnvironmentVariables($candidate)
  if ([string]::IsNullOrWhiteSpace($candidate)) { return $null }
  if (Test-Path -LiteralPath $candidate) { return $candidate }
  return $null
}
$candidate = $null
try {
  $path = %1
  $lower = $path.ToLowerInvariant()
  if ($lower.EndsWith('.lnk')) {
    $shell = New-Object -ComObject WScript.Shell
    $link = $shell.CreateShortcut($path)
    $candidate = Resolve-IconCandidate ([string]$link.IconLocation)
    if ($null -eq $candidate) { $candidate = Resolve-IconCandidate ([string]$link.TargetPath) }
  } elseif ($lower.EndsWith('.url')) {
    foreach ($line in [System.IO.File]::ReadAllLines($path)) {
      if ($line.StartsWith('IconFile=')) {
        $candidate = Resolve-IconCandidate ($line.Substring(9))
        break
      }
    }
  }
} catch {
  exit 3
}
if ($null -eq $candidate) { exit 4 }
try {
  Add-Type -AssemblyName System.Drawing
  $icon = [System.Drawing.Icon]::ExtractAssociatedIcon($candidate)
  if ($null -eq $icon) { exit 5 }
  $bitmap = $icon.ToBitmap()
  $stream = New-Object System.IO.MemoryStream
  $bitmap.Save($stream, [System.Drawing.Imaging.ImageFormat]::Png)
  [Console]::Out.Write([System.Convert]::ToBase64String($stream.ToArray()))
  $stream.Dispose()
  $bitmap.Dispose()
  $icon.Dispose()
  exit 0
} catch {
  exit 6
}
)PS")
        .arg(decodePathExpression());
}

// Works on a copy, so the shared template text is left unchanged; every occurrence of the
// placeholder is replaced.
QString withPath(const QString& scriptTemplate, const QString& path)
{
    QString script = scriptTemplate;
    return script.replace(kShortcutPathPlaceholder, WindowsShellText::base64Text(path));
}

QString nativeSeparator()
{
    // Gives a backslash on Windows, matching the native paths that shouldIncludeShortcut checks.
    return QString(QDir::separator());
}

// A root that cannot be checked or listed ends the scan with that error, before anything is replaced:
// a partial list would be cached and uploaded as if the missing applications had been uninstalled.
QList<InstalledAppRow> scanStartMenu()
{
    AppsState& s = state();
    QList<InstalledAppRow> rows;
    QSet<QString> seen;
    QHash<QString, QString> shortcutById;
    const WindowsIo& io = WindowsIo::instance();

    for (const QString& root : WindowsApps::startMenuRoots()) {
        // A root that does not exist adds no rows; only an error raised by the check or the
        // listing leaves the function.
        if (!io.folderExists(root)) continue;
        const QStringList files = io.listFilesRecursively(root);
        for (const QString& file : files) {
            const QString path = QDir::toNativeSeparators(file);
            const QString lower = path.toLower();
            if (!lower.endsWith(QLatin1String(".lnk")) && !lower.endsWith(QLatin1String(".url"))) continue;
            // Duplicates are compared after lower-casing, so the same file listed twice in
            // different letter case gives one row, and the first one wins.
            if (seen.contains(lower)) continue;
            seen.insert(lower);

            const QString name = WindowsApps::displayNameForShortcut(path);
            if (!WindowsApps::shouldIncludeShortcut(path, name)) continue;

            const QString id = WindowsApps::startMenuIdForPath(path);
            shortcutById.insert(id, path);
            InstalledAppRow row;
            row.insert(QStringLiteral("id"), id);
            // package_name repeats the id; shortcutPathForId reads package_name before id, and
            // launch_activity holds the path that openApp checks and opens.
            row.insert(QStringLiteral("package_name"), id);
            row.insert(QStringLiteral("display_name"), name);
            row.insert(QStringLiteral("alias"), name);
            row.insert(QStringLiteral("launch_activity"), path);
            row.insert(QStringLiteral("platform"), QStringLiteral("windows"));
            row.insert(QStringLiteral("platform_subtitle"), QStringLiteral("Windows app"));
            row.insert(QStringLiteral("source_label"), QStringLiteral("Start Menu"));
            row.insert(QStringLiteral("category"), QStringLiteral("other"));
            rows << row;
        }
    }

    // QString's ordering compares UTF-16 code units.
    std::stable_sort(rows.begin(), rows.end(), [](const InstalledAppRow& a, const InstalledAppRow& b) {
        // Names are compared lower-cased; the stable sort keeps scan order for equal names, such
        // as two rows both named Notes.
        return a.value(QStringLiteral("display_name")).toString().toLower()
            < b.value(QStringLiteral("display_name")).toString().toLower();
    });
    // All three are assigned together after the loop, so the map, the rows and the scan time
    // always describe the same scan.
    s.shortcutById = shortcutById;
    s.scanRows = rows;
    s.scannedAtMs = Clock::instance().nowMs();
    return rows;
}

QCoro::Task<std::optional<QString>> extractShortcutIconBase64(QString path)
{
    // Exceptions from run are caught below, so releaseIconSlot is reached after a failed run as
    // well.
    co_await acquireIconSlot();
    ProcessResult result;
    try {
        result = co_await WindowsIo::instance().run(QStringLiteral("powershell.exe"),
            WindowsApps::powerShellCommandArguments(WindowsApps::shortcutIconScript(path)),
            WindowsApps::kIconTimeoutMs);
    } catch (...) {
        AppLog::debug(QStringLiteral("Shortcut icon not read: ") + AppLog::errorText(std::current_exception()));
        // An empty result counts as failure below, and getInstalledAppIcon caches it as "no icon".
        result = {};
    }
    releaseIconSlot();
    const QString output = QString::fromLatin1(result.standardOutput).trimmed();
    if (!result.succeeded() || output.isEmpty()) co_return std::nullopt;
    co_return output;
}

} // namespace

namespace WindowsApps {

QStringList startMenuRoots()
{
    // This path is appended to %APPDATA% (the per-user Start Menu) and %ProgramData% (the
    // all-users Start Menu).
    static const QString programs = QStringLiteral("Microsoft/Windows/Start Menu/Programs");
    QStringList roots;
    for (const char* variable : {"APPDATA", "ProgramData"}) {
        const QString base = WindowsIo::instance().environment(QString::fromLatin1(variable));
        // An unset or blank variable gives no root, so the list can be empty and a scan then
        // returns no rows.
        if (base.trimmed().isEmpty()) continue;
        roots << QDir::toNativeSeparators(WindowsShellText::joinPath(base, programs));
    }
    return roots;
}

QString displayNameForShortcut(const QString& path)
{
    static const QRegularExpression extension(
        QStringLiteral("\\.(lnk|url)$"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression shortcutSuffix(
        QStringLiteral("\\s+-\\s+shortcut$"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    static const QRegularExpression parenthesised(QStringLiteral("\\s*\\([^)]+\\)$"));

    // The steps run in order. "Editor  (64-bit).lnk" becomes "Editor  (64-bit)", then "Editor
    // (64-bit)", then "Editor". "Notes - Shortcut.url" becomes "Notes". The " - Shortcut" suffix
    // is only removed when it is last, before the parentheses are stripped.
    QString name = QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
    name = name.mid(name.lastIndexOf(QLatin1Char('\\')) + 1);
    name.remove(extension);
    name.remove(shortcutSuffix);
    name.replace(whitespace, QStringLiteral(" "));
    name.remove(parenthesised);
    return name.trimmed();
}

bool shouldIncludeShortcut(const QString& path, const QString& displayName)
{
    static const QStringList excludedWords = {
        QStringLiteral("uninstall"),
        QStringLiteral("readme"),
        QStringLiteral("help"),
        QStringLiteral("documentation"),
        QStringLiteral("release notes"),
        QStringLiteral("license"),
        QStringLiteral("website"),
    };
    const QString name = displayName.trimmed().toLower();
    // The words are matched as substrings, so "Helper Tool" is excluded because it contains
    // "help".
    if (name.isEmpty()) return false;
    for (const QString& word : excludedWords)
        if (name.contains(word)) return false;
    // On Windows this is "\startup\"; the path is lower-cased first, so shortcuts in a Startup
    // folder of any letter case are left out.
    const QString startupFolder = nativeSeparator() + QStringLiteral("startup") + nativeSeparator();
    return !path.toLower().contains(startupFolder);
}

QString startMenuIdForPath(const QString& path)
{
    // Only letter case is normalised, so two spellings of one path that differ only in case give
    // the same id.
    return kStartMenuPrefix + WindowsShellText::shortHash(path.toLower());
}

QCoro::Task<std::optional<QString>> shortcutPathForId(QString id, bool* scanned)
{
    const QString key = id.trimmed();
    // The map is filled only by a scan in this process.
    const QString known = state().shortcutById.value(key);
    if (!known.isEmpty()) co_return known;

    // Without a flag, every unknown id causes a scan. With a flag, several lookups share at most
    // one scan, because the flag is set before scanning.
    if (!scanned || !*scanned) {
        if (scanned) *scanned = true;
        const QList<InstalledAppRow> rows = co_await WindowsSystemController::refreshInstalledAppsCache();
        for (const InstalledAppRow& row : rows) {
            QString rowId = row.value(QStringLiteral("package_name")).toString();
            if (rowId.isEmpty()) rowId = row.value(QStringLiteral("id")).toString();
            if (rowId == key) co_return row.value(QStringLiteral("launch_activity")).toString();
        }
    }
    // An id that is itself the path of an existing file serves as its own shortcut path.
    if (!key.isEmpty() && QFileInfo(key).isFile()) co_return key;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> resolveShortcutTargetPath(QString path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty()) co_return std::nullopt;
    // A non-.lnk path, such as a .url or an .exe, is returned as it is when it names a file; no
    // script runs for it.
    if (!trimmed.toLower().endsWith(QLatin1String(".lnk"))) {
        if (QFileInfo(trimmed).isFile()) co_return trimmed;
        co_return std::nullopt;
    }
    ProcessResult result;
    try {
        result = co_await WindowsIo::instance().run(QStringLiteral("powershell.exe"),
            powerShellCommandArguments(shortcutTargetScript(trimmed)), kTargetTimeoutMs);
    } catch (...) {
        AppLog::debug(QStringLiteral("Shortcut target not read: ") + AppLog::errorText(std::current_exception()));
        co_return std::nullopt;
    }
    // Empty output counts as failure, and that includes exit 4, a missing target.
    const QString output = QString::fromUtf8(result.standardOutput).trimmed();
    if (!result.succeeded() || output.isEmpty()) co_return std::nullopt;
    co_return output;
}

QCoro::Task<std::optional<QString>> blockedTargetPathForId(QString id, bool* scanned)
{
    const QString key = id.trimmed();
    if (key.isEmpty()) co_return std::nullopt;
    try {
        std::optional<QString> shortcut;
        // Only prefixed ids are looked up in the scan map; any other id counts only if it names an
        // existing file.
        if (key.startsWith(kStartMenuPrefix)) {
            shortcut = co_await shortcutPathForId(key, scanned);
        } else if (QFileInfo(key).isFile()) {
            shortcut = key;
        }
        if (!shortcut || shortcut->trimmed().isEmpty()) co_return std::nullopt;
        const std::optional<QString> target = co_await resolveShortcutTargetPath(*shortcut);
        if (!target || target->trimmed().isEmpty()) co_return std::nullopt;
        co_return target->trimmed().toLower();
    } catch (...) {
        // The id still blocks by itself; only its path entry is missing.
        co_return std::nullopt;
    }
}

// Keeps the first occurrence and the input order: ["a", " a ", "", "b"] gives ["a", "b"].
QStringList sanitizeIdList(const QStringList& ids)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString& id : ids) {
        const QString t = id.trimmed();
        if (t.isEmpty() || seen.contains(t)) continue;
        seen.insert(t);
        out << t;
    }
    return out;
}

bool startDetached(const QString& program, const QStringList& arguments)
{
    // Any exception from the launch becomes false, so the open functions below report every
    // failure as a plain false.
    try {
        return WindowsIo::instance().startDetached(program, arguments);
    } catch (...) {
        AppLog::debug(QStringLiteral("Program not started: ") + AppLog::errorText(std::current_exception()));
        return false;
    }
}

bool openProtocol(const QString& target)
{
    // url.dll's FileProtocolHandler passes the target to the handler registered for its scheme.
    return startDetached(QStringLiteral("rundll32.exe"), {QStringLiteral("url.dll,FileProtocolHandler"), target});
}

bool openShellTarget(const QString& path)
{
    const QString trimmed = path.trimmed();
    // The path must exist; explorer.exe then opens it with its default action.
    if (trimmed.isEmpty() || !QFileInfo::exists(trimmed)) return false;
    return startDetached(QStringLiteral("explorer.exe"), {trimmed});
}

bool isOwnStartMenuShortcut(const QString& path)
{
#ifdef Q_OS_WIN
    constexpr Qt::CaseSensitivity kPathCase = Qt::CaseInsensitive;
#else
    constexpr Qt::CaseSensitivity kPathCase = Qt::CaseSensitive;
#endif
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty()) return false;
    const QString native = QDir::toNativeSeparators(trimmed);
    // First checks the paths from the last scan; std::as_const avoids a detaching copy of the
    // shared hash.
    for (const QString& listed : std::as_const(state().shortcutById))
        if (listed.compare(native, kPathCase) == 0) return true;

    const QString lower = native.toLower();
    // Otherwise only an existing .lnk or .url file inside a Start Menu root qualifies.
    if (!lower.endsWith(QLatin1String(".lnk")) && !lower.endsWith(QLatin1String(".url"))) return false;
    const QFileInfo info(trimmed);
    if (!info.isFile()) return false;
    // Compared as canonical paths, so neither ".." nor a link leads out of a root.
    const QString canonical = info.canonicalFilePath();
    for (const QString& root : startMenuRoots()) {
        const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
        // A root that does not exist has an empty canonical path and is skipped.
        if (canonicalRoot.isEmpty()) continue;
        // Canonical paths use forward slashes; the added "/" stops a sibling folder such as
        // "Programs2" from matching "Programs".
        if (canonical.startsWith(canonicalRoot + QLatin1Char('/'), kPathCase)) return true;
    }
    return false;
}

bool isOpenableAddress(const QString& address)
{
    static const QStringList protocolTargets = {
        QStringLiteral("ms-settings:notifications"),
        QStringLiteral("microsoft.windows.camera:"),
        QStringLiteral("ms-clock:"),
        QStringLiteral("bingmaps:"),
    };
    const QString text = address.trimmed();
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control || c.isSpace()) return false;
    if (protocolTargets.contains(text.toLower())) return true;
    if (text == AppConfig::windowsStoreListingUrl().trimmed()) return true;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

QString shortcutTargetScript(const QString& path)
{
    return withPath(targetScriptTemplate(), path);
}

QString shortcutIconScript(const QString& path)
{
    return withPath(iconScriptTemplate(), path);
}

QStringList powerShellCommandArguments(const QString& script)
{
    // -NoProfile keeps profile scripts out, Bypass applies only to this process, and the whole
    // script is a single argument to -Command.
    return {QStringLiteral("-NoLogo"), QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
        QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"), QStringLiteral("-Command"), script};
}

void resetForTests()
{
    AppsState& s = state();
    s.shortcutById.clear();
    s.scanRows.clear();
    s.scannedAtMs.reset();
    s.iconById.clear();
}

} // namespace WindowsApps

QCoro::Task<QList<InstalledAppRow>> WindowsSystemController::refreshInstalledAppsCache()
{
    // The scan runs inside the coroutine, and an error it raises reaches the caller that awaits
    // this task.
    co_return scanStartMenu();
}

QCoro::Task<QList<InstalledAppRow>> WindowsSystemController::getInstalledAppsSnapshot()
{
    const AppsState& s = state();
    // A wall clock set back makes the age negative: scan again rather than trust the cache for that long.
    const qint64 ageMs = s.scannedAtMs ? Clock::instance().nowMs() - *s.scannedAtMs : -1;
    if (ageMs >= 0 && ageMs < WindowsApps::kScanCacheMaxAgeMs) co_return s.scanRows;
    co_return co_await refreshInstalledAppsCache();
}

QCoro::Task<std::optional<QString>> WindowsSystemController::getInstalledAppIcon(QString appId)
{
    const QString id = appId.trimmed();
    if (id.isEmpty()) co_return std::nullopt;
    // A cached failure, stored as a key with no value, is returned as it is without running a new
    // lookup.
    if (auto it = state().iconById.constFind(id); it != state().iconById.constEnd()) co_return *it;

    const std::optional<QString> path = co_await WindowsApps::shortcutPathForId(id);
    if (!path || path->isEmpty()) {
        // The failure is cached, so later calls for this id return nothing without scanning again.
        state().iconById.insert(id, std::nullopt);
        co_return std::nullopt;
    }
    const std::optional<QString> icon = co_await extractShortcutIconBase64(*path);
    state().iconById.insert(id, icon);
    co_return icon;
}

QCoro::Task<bool> WindowsSystemController::openApp(QString appId, QString appLabel, QString launchActivity)
{
    const QString id = appId.trimmed();
    UsageTracker& usage = UsageTracker::instance();
    // The trimmed id is checked before any path lookup; the attempt replaces an earlier pending
    // one and nothing starts.
    if (usage.isBlocked(id)) {
        const QString label = appLabel.trimmed();
        usage.setPendingBlockedAttempt(BlockedLaunchAttempt{
            {QStringLiteral("package_name"), id},
            {QStringLiteral("app_name"), label.isEmpty() ? id : label},
            {QStringLiteral("blocked_at_ms"), Clock::instance().nowMs()},
            {QStringLiteral("source"), QStringLiteral("windows_policy_guard")},
        });
        co_return false;
    }
    QString target = launchActivity.trimmed();
    // With no launch activity, the id is resolved through the scan map, and an unknown id causes a
    // scan.
    if (target.isEmpty()) target = (co_await WindowsApps::shortcutPathForId(id)).value_or(QString());
    // Only a scanned shortcut, or a .lnk or .url file inside a Start Menu root, is opened,
    // whatever launchActivity the caller passed.
    if (target.isEmpty() || !WindowsApps::isOwnStartMenuShortcut(target)) co_return false;
    co_return WindowsApps::openShellTarget(target);
}

QCoro::Task<bool> WindowsSystemController::openUrl(QString url)
{
    const QString address = url.trimmed();
    if (!WindowsApps::isOpenableAddress(address)) co_return false;
    co_return WindowsApps::openProtocol(address);
}

QCoro::Task<bool> WindowsSystemController::openCamera()
{
    co_return WindowsApps::openProtocol(QStringLiteral("microsoft.windows.camera:"));
}

QCoro::Task<bool> WindowsSystemController::openMapsApp()
{
    if (WindowsApps::openProtocol(QStringLiteral("bingmaps:"))) co_return true;
    // The web fallback goes through the same address checks as any other openUrl call.
    co_return co_await openUrl(kWebMapsAddress);
}

QCoro::Task<bool> WindowsSystemController::openClockApp()
{
    co_return WindowsApps::openProtocol(QStringLiteral("ms-clock:"));
}

QCoro::Task<bool> WindowsSystemController::openCalculatorApp()
{
    co_return WindowsApps::startDetached(QStringLiteral("calc.exe"), {});
}

} // namespace ostrel
