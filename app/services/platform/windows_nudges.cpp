/*
 * Keeps the program's scheduled notifications as a trigger-sorted JSON list in one preference, and
 * backs each one with either a Windows scheduled task or an in-process one-shot timer. An entry
 * far enough ahead gets its own task, which runs a generated PowerShell script that shows a
 * balloon and appends the entry's id to a delivered log. Entries without a task are shown in-app
 * when the shared timer fires. scheduleOstrelNotifications replaces the whole list: it cancels the
 * old tasks, normalizes and stores the new entries, delivers those already due, registers tasks,
 * stores again and arms the timer. deliverDueScheduledNotifications reads the delivered log, drops
 * entries a task already showed, shows the due ones and keeps the rest.
 */
#include "services/platform/windows_nudges.h"

#include "core/app_preferences.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "services/platform/windows_shell_text.h"
#include "services/platform/windows_system_controller.h"
#include "services/windows_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>

namespace ostrel {

namespace {

// Task names are always this prefix plus the normalized id, both when registering and when
// cancelling, so cancelling finds exactly the tasks this code made.
const QString kTaskPrefix = QStringLiteral("OstrelNotification_");

// One function-local timer shared by arming, delivery and cancellation; every arm cancels it
// first, so at most one wake-up is ever pending.
OneShotTimer& nudgeTimer()
{
    static OneShotTimer timer;
    return timer;
}

qint64 triggerOf(const QJsonObject& entry)
{
    return JsonRead::statsInt(entry.value(QStringLiteral("triggerAtMs")));
}

QString entryText(const QJsonObject& entry, const QString& key)
{
    return JsonRead::textForm(entry.value(key));
}

// The stable sort puts the earliest trigger first and keeps the stored order among entries with
// equal triggers.
void sortByTrigger(QList<ScheduledNotificationEntry>& entries)
{
    std::stable_sort(entries.begin(), entries.end(),
        [](const QJsonObject& a, const QJsonObject& b) { return triggerOf(a) < triggerOf(b); });
}

// A missing preference, text that does not parse as an array, and non-object elements all yield
// nothing, so a damaged store reads as an empty schedule.
QCoro::Task<QList<ScheduledNotificationEntry>> loadStored()
{
    const auto text = co_await AppPreferences::get(Prefs::notificationsScheduledJson);
    QList<ScheduledNotificationEntry> out;
    if (!text) co_return out;
    const QJsonArray stored = JsonRead::parseArray(*text).value_or(QJsonArray());
    for (const QJsonValue& v : stored)
        if (v.isObject()) out << v.toObject();
    co_return out;
}

QCoro::Task<> storeList(const QList<ScheduledNotificationEntry>& entries)
{
    // An empty list removes the preference instead of storing "[]", and loadStored reads the
    // missing key back as empty.
    if (entries.isEmpty()) {
        co_await AppPreferences::remove(Prefs::notificationsScheduledJson);
        co_return;
    }
    QJsonArray array;
    for (const QJsonObject& e : entries) array.append(e);
    co_await AppPreferences::set(Prefs::notificationsScheduledJson, JsonRead::compact(array));
}

void removeFileQuietly(const QString& path)
{
    if (QFileInfo::exists(path)) QFile::remove(path);
}

// Deletes each entry's task with schtasks and removes its script file; names are rebuilt from the
// ids rather than read from the entries.
QCoro::Task<> cancelOsScheduledNotifications(const QList<ScheduledNotificationEntry>& entries)
{
    QStringList names;
    for (const QJsonObject& e : entries) {
        QString name = WindowsNudges::notificationTaskName(e);
        if (!name.isEmpty()) names << std::move(name);
    }
    // The stored schedule sets how many entries there are: duplicates go in one pass, not a scan per name.
    names.removeDuplicates();
    for (const QString& name : names) {
        try {
            const QStringList arguments{QStringLiteral("/Delete"), QStringLiteral("/TN"), name, QStringLiteral("/F")};
            co_await WindowsIo::instance().run(
                QStringLiteral("schtasks.exe"), arguments, WindowsNudges::kDeleteTimeoutMs);
        } catch (...) {
            // A task that is gone already is what we wanted.
        }
        // The script goes even when the delete failed, so no orphaned script outlives its entry
        // here.
        removeFileQuietly(WindowsNudges::taskScriptPath(name));
    }
}

// QSaveFile writes to a temporary file and commit() replaces the target, so a half-written script
// never sits at the path the task would run. Returns false if the folder cannot be made or the
// write fails.
bool writeNotificationTaskScript(const QString& path, const QString& script)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(script.toUtf8());
    return file.commit();
}

// The registration script travels as -EncodedCommand, so its quoting never passes through the
// command line. It exits 2 if the script file is missing, 3 if the trigger is under 15 seconds
// away, and 1 on any error; each of these makes this return false. Thrown errors are logged and
// also give false.
QCoro::Task<bool> registerNotificationTask(QString taskName, QString scriptPath, qint64 triggerAtMs)
{
    const QString encoded = WindowsShellText::encodePowerShellCommand(
        WindowsNudges::registrationScript(taskName, scriptPath, triggerAtMs));
    try {
        const QStringList arguments{QStringLiteral("-NoLogo"), QStringLiteral("-NoProfile"),
            QStringLiteral("-NonInteractive"), QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),
            QStringLiteral("-EncodedCommand"), encoded};
        const ProcessResult result = co_await WindowsIo::instance().run(
            QStringLiteral("powershell.exe"), arguments, WindowsNudges::kRegisterTimeoutMs);
        co_return result.succeeded();
    } catch (...) {
        AppLog::debug(
            QStringLiteral("Scheduled notification not registered: ") + AppLog::errorText(std::current_exception()));
    }
    co_return false;
}

// Old task markers are stripped first, so only tasks registered in this pass are marked. An entry
// whose trigger is exactly kOsTaskLeadMs away fails the strict comparison and gets no task.
// Entries left unmarked stay in the list for the in-process timer.
QCoro::Task<QList<ScheduledNotificationEntry>> scheduleOsNotifications(QList<ScheduledNotificationEntry> entries)
{
    QList<ScheduledNotificationEntry> out;
    for (QJsonObject entry : entries) {
        entry.remove(QStringLiteral("osTaskName"));
        entry.remove(QStringLiteral("osTaskScheduled"));
        const qint64 trigger = triggerOf(entry);
        if (trigger - Clock::instance().nowMs() > WindowsNudges::kOsTaskLeadMs) {
            const QString taskName = kTaskPrefix + WindowsNudges::notificationIdFor(entry);
            const QString scriptPath = WindowsNudges::taskScriptPath(taskName);
            if (!writeNotificationTaskScript(scriptPath, WindowsNudges::windowsNotificationScript(entry, taskName))) {
                // Any script that failed to write or register is removed, so no task-less entry
                // leaves a file in the notifications folder.
                removeFileQuietly(scriptPath);
            } else {
                const bool registered = co_await registerNotificationTask(taskName, scriptPath, trigger);
                if (registered) {
                    entry.insert(QStringLiteral("osTaskName"), taskName);
                    entry.insert(QStringLiteral("osTaskScheduled"), true);
                } else {
                    removeFileQuietly(scriptPath);
                }
            }
        }
        out << entry;
    }
    co_return out;
}

// Timer callback: delivery re-arms the timer for whatever is still in the future.
QCoro::Task<> deliverDueNotifications()
{
    co_await WindowsNudges::deliverDueScheduledNotifications(true);
}

// Only entries without a task count, because Windows shows the others. The delay is clamped
// between kMinTimerMs and kMaxTimerMs. An entry due 5000 ms ago gives a negative delay that is
// raised to kMinTimerMs, so it fires soon. A far-off entry wakes at kMaxTimerMs, delivers nothing,
// and re-arms.
void armScheduledNotificationTimer(const QList<ScheduledNotificationEntry>& entries)
{
    nudgeTimer().cancel();
    std::optional<qint64> earliest;
    for (const QJsonObject& e : entries) {
        if (WindowsNudges::hasOsScheduledNotificationTask(e)) continue;
        const qint64 trigger = triggerOf(e);
        if (!earliest || trigger < *earliest) earliest = trigger;
    }
    // No eligible entry, or an earliest trigger that is not positive, leaves no timer running.
    if (!earliest || *earliest <= 0) return;
    const qint64 delay
        = std::clamp(*earliest - Clock::instance().nowMs(), WindowsNudges::kMinTimerMs, WindowsNudges::kMaxTimerMs);
    // The timer callback is synchronous, so the delivery coroutine is started detached.
    nudgeTimer().start(delay, []() { Async::runDetached(deliverDueNotifications()); });
}

// Every value placed into the generated PowerShell scripts goes through this one helper.
QString decodeExpression(const QString& text)
{
    return WindowsShellText::powerShellTextArgument(text);
}

} // namespace

namespace WindowsNudges {

// Trims the id and turns each character outside [A-Za-z0-9_-] into '_', so "a b/c" becomes
// "a_b_c". An id longer than kMaxIdLength is replaced by its short hash. An empty result hashes
// the current time, so it differs from call to call.
QString normalizeNotificationTaskId(const QString& id)
{
    static const QRegularExpression disallowed(QStringLiteral("[^A-Za-z0-9_-]"));
    QString out = id.trimmed();
    out.replace(disallowed, QStringLiteral("_"));
    if (out.size() > kMaxIdLength) out = WindowsShellText::shortHash(out);
    if (out.isEmpty()) out = WindowsShellText::shortHash(QString::number(Clock::instance().nowMs()));
    return out;
}

// Rejects an entry with a trigger below 1 or a blank title or body. A missing id becomes a hash of
// signature|trigger|title|body, so identical content always gets the same id. Only known keys are
// copied, and a payload that is not an object becomes an empty object.
std::optional<ScheduledNotificationEntry> normalizeScheduledNotification(const QJsonObject& entry)
{
    const qint64 trigger = triggerOf(entry);
    const QString title = entryText(entry, QStringLiteral("title")).trimmed();
    const QString body = entryText(entry, QStringLiteral("body")).trimmed();
    if (trigger < 1 || title.isEmpty() || body.isEmpty()) return std::nullopt;
    const QString signature = entryText(entry, QStringLiteral("signature")).trimmed();
    QString id = entryText(entry, QStringLiteral("id")).trimmed();
    if (id.isEmpty())
        id = WindowsShellText::shortHash(signature + QLatin1Char('|') + QString::number(trigger) + QLatin1Char('|')
            + title + QLatin1Char('|') + body);

    ScheduledNotificationEntry out;
    out.insert(QStringLiteral("id"), normalizeNotificationTaskId(id));
    out.insert(QStringLiteral("title"), title);
    out.insert(QStringLiteral("body"), body);
    out.insert(QStringLiteral("triggerAtMs"), trigger);
    if (!signature.isEmpty()) out.insert(QStringLiteral("signature"), signature);
    const QString taskName = entryText(entry, QStringLiteral("osTaskName")).trimmed();
    if (!taskName.isEmpty()) out.insert(QStringLiteral("osTaskName"), taskName);
    if (entry.value(QStringLiteral("osTaskScheduled")).toBool(false))
        out.insert(QStringLiteral("osTaskScheduled"), true);
    out.insert(QStringLiteral("payload"), entry.value(QStringLiteral("payload")).toObject());
    return out;
}

// The same fallback hash as normalization, for stored entries without an id; the result always
// goes through normalizeNotificationTaskId.
QString notificationIdFor(const ScheduledNotificationEntry& entry)
{
    QString id = entryText(entry, QStringLiteral("id")).trimmed();
    if (id.isEmpty())
        id = WindowsShellText::shortHash(entryText(entry, QStringLiteral("signature")) + QLatin1Char('|')
            + entryText(entry, QStringLiteral("triggerAtMs")) + QLatin1Char('|')
            + entryText(entry, QStringLiteral("title")) + QLatin1Char('|') + entryText(entry, QStringLiteral("body")));
    return normalizeNotificationTaskId(id);
}

QString notificationTaskName(const ScheduledNotificationEntry& entry)
{
    // Always rebuilt from the id by our own rule, never taken from the stored "osTaskName": cancelling
    // deletes the task and "<notifications folder>/<name>.ps1", so a stored name such as "..\x" or
    // another program's task would reach outside what this program made.
    return kTaskPrefix + notificationIdFor(entry);
}

// Needs both the flag and a non-blank name; only such entries are skipped by the in-process timer.
bool hasOsScheduledNotificationTask(const ScheduledNotificationEntry& entry)
{
    return entry.value(QStringLiteral("osTaskScheduled")).toBool(false)
        && !entryText(entry, QStringLiteral("osTaskName")).trimmed().isEmpty();
}

QString notificationsFolder()
{
    return WindowsShellText::joinPath(WindowsShellText::ostrelLocalFolder(), QStringLiteral("notifications"));
}

QString deliveredIdsLogPath()
{
    return WindowsShellText::joinPath(notificationsFolder(), QStringLiteral("delivered_notification_ids.log"));
}

QString taskScriptPath(const QString& taskName)
{
    return WindowsShellText::joinPath(notificationsFolder(), taskName + QStringLiteral(".ps1"));
}

// Returns the ids that task scripts reported as shown, with CRLF or LF lines, BOM characters
// removed, each id normalized. If the rename fails, nothing is returned and the log stays for the
// next call. The renamed copy is removed even when it cannot be opened.
QSet<QString> consumeOsDeliveredNotificationIds()
{
    const QString logPath = deliveredIdsLogPath();
    if (!QFileInfo::exists(logPath)) return {};
    // Taken away first: a task that appends meanwhile starts a new log, read next time, so no id is
    // lost and no nudge shown twice.
    const QString taken = logPath + QStringLiteral(".%1.reading").arg(Clock::instance().nowMs());
    if (!QFile::rename(logPath, taken)) return {};
    QFile file(taken);
    QSet<QString> ids;
    if (file.open(QIODevice::ReadOnly)) {
        const QString text = QString::fromUtf8(file.readAll());
        file.close();
        static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
        for (QString line : text.split(lineBreak)) {
            line.remove(QChar(0xFEFF));
            line = line.trimmed();
            if (!line.isEmpty()) ids.insert(normalizeNotificationTaskId(line));
        }
    }
    QFile::remove(taken);
    return ids;
}

// The timer is cancelled first; when armFutureTimer is true it is re-armed at the end from what is
// kept. An empty store returns before the delivered log is read, so that log waits for a later
// call.
QCoro::Task<QList<ScheduledNotificationEntry>> deliverDueScheduledNotifications(bool armFutureTimer)
{
    nudgeTimer().cancel();
    const QList<ScheduledNotificationEntry> stored = co_await loadStored();
    if (stored.isEmpty()) co_return {};
    const QSet<QString> delivered = consumeOsDeliveredNotificationIds();

    QList<ScheduledNotificationEntry> kept;
    const qint64 now = Clock::instance().nowMs();
    for (const QJsonObject& entry : stored) {
        const QList<ScheduledNotificationEntry> single{entry};
        // The delivered check comes before the due check: an entry a task already showed is only
        // cleaned up, never shown again, even when it is due.
        if (delivered.contains(notificationIdFor(entry))) {
            co_await cancelOsScheduledNotifications(single);
            continue;
        }
        if (now < triggerOf(entry)) {
            kept << entry;
            continue;
        }
        // A due entry loses its task before it is shown in-app, so the balloon and the in-app
        // notification do not both appear.
        co_await cancelOsScheduledNotifications(single);
        const QJsonValue titleValue = entry.value(QStringLiteral("title"));
        // Only a missing or null title falls back to "Ostrel"; an empty string is shown as it is.
        const QString title = titleValue.isUndefined() || titleValue.isNull() ? QStringLiteral("Ostrel")
                                                                              : JsonRead::textForm(titleValue);
        const QString body = entryText(entry, QStringLiteral("body"));
        const QJsonObject payload = entry.value(QStringLiteral("payload")).toObject();
        co_await WindowsSystemController::showOstrelNotification(title, body, payload);
    }
    // Kept entries are re-sorted and stored; an empty result removes the preference.
    sortByTrigger(kept);
    co_await storeList(kept);
    if (armFutureTimer) armScheduledNotificationTimer(kept);
    co_return kept;
}

// %1 and %2 are the task name and script path as PowerShell expressions, and %3 is the trigger as
// an integer. The task runs once at the trigger's local time, starts late if the machine missed
// it, and is limited to two minutes.
QString registrationScript(const QString& taskName, const QString& scriptPath, qint64 triggerAtMs)
{
    return QStringLiteral(R"PS($ErrorActionPreference = 'Stop'
try {
  $taskName = %1
  $scriptPath = %2
  if (-not (Test-Path -LiteralPath $scriptPath)) { exit 2 }
  $at = [DateTimeOffset]::FromUnixTimeMilliseconds([int64]%3).LocalDateTime
  if ($at -lt (Get-Date).AddSeconds(15)) { exit 3 }
  $action = New-ScheduledTaskAction -Execute 'powershell.exe' -Argument ('-NoLogo -NoProfile -ExecutionPolicy Bypass -File "' + $scriptPath + '"')
  $trigger = New-ScheduledTaskTrigger -Once -At $at
  $settings = New-ScheduledTaskSettingsSet -AllowStartIfOnBatteries -DontStopIfGoingOnBatteries -StartWhenAvailable -ExecutionTimeLimit (New-TimeSpan -Minutes 2)
  Register-ScheduledTask -TaskName $taskName -Action $action -Trigger $trigger -Settings $settings -Force | Out-Null
  exit 0
} catch {
  exit 1
}
)PS")
        .arg(decodeExpression(taskName), decodeExpression(scriptPath), QString::number(triggerAtMs));
}

// Blank titles and bodies fall back to fixed texts. A click writes the payload to the
// pending-payload file and starts this program's executable if it exists. After showing the
// balloon, the script appends the id to the delivered log that consumeOsDeliveredNotificationIds
// reads, pumps events for about nine seconds (90 × 100 ms), then unregisters its own task.
QString windowsNotificationScript(const ScheduledNotificationEntry& entry, const QString& taskName)
{
    QString title = entryText(entry, QStringLiteral("title")).trimmed();
    if (title.isEmpty()) title = QStringLiteral("Ostrel");
    QString body = entryText(entry, QStringLiteral("body")).trimmed();
    if (body.isEmpty()) body = QStringLiteral("Open Ostrel.");
    const QString payload = JsonRead::compact(entry.value(QStringLiteral("payload")).toObject());

    return QStringLiteral(R"PS(Add-Type -AssemblyName System.Windows.Forms
Add-Type -AssemblyName System.Drawing
$title = %1
$body = %2
$payload = %3
$payloadPath = %4
$logPath = %5
$notificationId = %6
$taskName = %7
$appPath = %8
$utf8 = New-Object System.Text.UTF8Encoding($false)
foreach ($file in @($payloadPath, $logPath)) {
  try {
    $folder = [System.IO.Path]::GetDirectoryName($file)
    if (-not [string]::IsNullOrWhiteSpace($folder) -and -not (Test-Path -LiteralPath $folder)) {
      New-Item -ItemType Directory -Path $folder -Force | Out-Null
    }
  } catch {}
}
$icon = New-Object System.Windows.Forms.NotifyIcon
$icon.Icon = [System.Drawing.SystemIcons]::Information
$icon.BalloonTipTitle = $title
$icon.BalloonTipText = $body
$icon.Visible = $true
$sourceId = 'ostrel_notification_click_' + [guid]::NewGuid().ToString('N')
$data = @{ Path = $payloadPath; Payload = $payload; App = $appPath }
Register-ObjectEvent -InputObject $icon -EventName BalloonTipClicked -SourceIdentifier $sourceId -MessageData $data -Action {
  try {
    [System.IO.File]::WriteAllText($Event.MessageData.Path, $Event.MessageData.Payload, (New-Object System.Text.UTF8Encoding($false)))
  } catch {}
  try {
    $app = $Event.MessageData.App
    if (-not [string]::IsNullOrWhiteSpace($app) -and (Test-Path -LiteralPath $app)) { Start-Process -FilePath $app }
  } catch {}
} | Out-Null
$icon.ShowBalloonTip(8000)
try { [System.IO.File]::AppendAllText($logPath, $notificationId + "`r`n", $utf8) } catch {}
for ($i = 0; $i -lt 90; $i++) {
  [System.Windows.Forms.Application]::DoEvents()
  Start-Sleep -Milliseconds 100
}
try { Unregister-Event -SourceIdentifier $sourceId -ErrorAction SilentlyContinue } catch {}
try { Remove-Job -Name $sourceId -Force -ErrorAction SilentlyContinue } catch {}
$icon.Dispose()
try { Unregister-ScheduledTask -TaskName $taskName -Confirm:$false -ErrorAction SilentlyContinue } catch {}
)PS")
        .arg(decodeExpression(title), decodeExpression(body), decodeExpression(payload),
            decodeExpression(WindowsShellText::notificationPendingPayloadFilePath()),
            decodeExpression(deliveredIdsLogPath()), decodeExpression(notificationIdFor(entry)),
            decodeExpression(taskName), decodeExpression(WindowsIo::instance().executablePath()));
}

bool timerArmedForTests()
{
    return nudgeTimer().isActive();
}

} // namespace WindowsNudges

// Order matters. Old tasks are cancelled first so that replaced entries leave none behind.
// Delivery runs with armFutureTimer false because the timer is armed once at the end, after task
// markers exist. The list is stored twice: once so delivery sees the new entries, then again with
// the task markers. Any exception is logged and returns false.
QCoro::Task<bool> WindowsSystemController::scheduleOstrelNotifications(QList<ScheduledNotificationEntry> entries)
{
    try {
        const QList<ScheduledNotificationEntry> stored = co_await loadStored();
        co_await cancelOsScheduledNotifications(stored);
        QList<ScheduledNotificationEntry> normalized;
        for (const QJsonObject& e : entries)
            if (auto n = WindowsNudges::normalizeScheduledNotification(e)) normalized << *n;
        sortByTrigger(normalized);
        co_await storeList(normalized);

        const QList<ScheduledNotificationEntry> future
            = co_await WindowsNudges::deliverDueScheduledNotifications(false);
        const QList<ScheduledNotificationEntry> withTasks = co_await scheduleOsNotifications(future);
        co_await storeList(withTasks);
        armScheduledNotificationTimer(withTasks);
        co_return true;
    } catch (...) {
        AppLog::debug(QStringLiteral("Nudges not scheduled: ") + AppLog::errorText(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<> WindowsSystemController::cancelScheduledOstrelNotifications()
{
    // The timer is stopped outside the try, so it stays stopped even if loading or deleting tasks
    // fails.
    nudgeTimer().cancel();
    try {
        const QList<ScheduledNotificationEntry> stored = co_await loadStored();
        co_await cancelOsScheduledNotifications(stored);
        co_await AppPreferences::remove(Prefs::notificationsScheduledJson);
    } catch (...) {
        AppLog::debug(QStringLiteral("Nudges not cancelled: ") + AppLog::errorText(std::current_exception()));
    }
}

} // namespace ostrel
