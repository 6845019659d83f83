/*
 * Turns starting with Windows on and off by adding or deleting the current user's Run value
 * through reg.exe, and saves exported images to the Pictures folder. The choice is written to
 * preferences only after the registry change succeeds. Registry failures are logged with reg.exe's
 * reason and reported as false, while a failed preference write is swallowed. Image saves either
 * replace a file atomically or claim the first free numbered name.
 */
#include "services/platform/windows_system_controller.h"

#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/preference_store.h"
#include "services/platform/windows_shell_text.h"
#include "services/platform/windows_startup_export.h"
#include "services/windows_io.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace ostrel {

using namespace WindowsStartupExport;

namespace {

// Names tried before a no-replace save gives up ("-2" … "-999").
constexpr int kMaxExportNameAttempts = 999;

// Why a registry write failed, in the debug log: the switch itself only says it did not take.
void logRegFailure(const QString& what, const ProcessResult& result)
{
    // The reason is picked in order: reg.exe did not start, it timed out, or else its exit code
    // with an excerpt of stderr followed by stdout.
    QString why;
    if (!result.started)
        why = QStringLiteral("reg.exe could not be started");
    else if (result.timedOut)
        why = QStringLiteral("reg.exe did not finish in time");
    else
        why = QStringLiteral("reg.exe exit code %1: ").arg(result.exitCode)
            + AppLog::excerpt(QString::fromLocal8Bit(result.standardError + result.standardOutput).trimmed());
    AppLog::debug(QStringLiteral("Start with Windows: ") + what + QStringLiteral(" failed, ") + why);
}

QCoro::Task<> storeLaunchOnStartup(bool enabled)
{
    try {
        (co_await AppPreferences::instance())->set(Prefs::windowsLaunchOnStartupEnabled, enabled);
    } catch (...) {
        // The registry already matches; the start-up sync will write the setting again next time.
    }
}

} // namespace

QCoro::Task<bool> WindowsSystemController::setLaunchOnStartupEnabled(bool enabled)
{
    WindowsIo& io = WindowsIo::instance();
    if (enabled) {
        // Native separators make the Run value hold backslashes. An empty path writes nothing and
        // returns false.
        const QString path = QDir::toNativeSeparators(io.executablePath().trimmed());
        if (path.isEmpty()) co_return false;
        const ProcessResult result = co_await io.run(
            QStringLiteral("reg.exe"), addRunValueArguments(quotedExecutablePath(path)), kRegTimeoutMs);
        if (!result.succeeded()) {
            logRegFailure(QStringLiteral("adding the Run value"), result);
            co_return false;
        }
        co_await storeLaunchOnStartup(true);
        co_return true;
    }
    const ProcessResult result = co_await io.run(QStringLiteral("reg.exe"), deleteRunValueArguments(), kRegTimeoutMs);
    // A delete also counts as done when reg.exe ran to completion and said the value was not
    // there. Turning off an already-off setting therefore still succeeds and is stored. A
    // timed-out run never counts.
    const bool removed = result.succeeded()
        || (result.started && !result.timedOut && isAlreadyAbsentReply(result.standardOutput, result.standardError));
    if (!removed) {
        logRegFailure(QStringLiteral("removing the Run value"), result);
        co_return false;
    }
    co_await storeLaunchOnStartup(false);
    co_return true;
}

QCoro::Task<bool> WindowsSystemController::saveImageToGallery(QString fileName, QByteArray bytes, bool replaceExisting)
{
    // Empty bytes are rejected before any folder is created.
    if (bytes.isEmpty()) co_return false;
    const QString folder = defaultPicturesDirectory();
    // mkpath also returns true when the folder already exists.
    if (!QDir().mkpath(folder)) co_return false;
    const QString name = safeExportFileName(fileName);
    if (replaceExisting) {
        // QSaveFile writes to a temporary file and renames it on commit, so an existing file is
        // either replaced whole or left as it was.
        QSaveFile file(WindowsShellText::joinPath(folder, name));
        if (!file.open(QIODevice::WriteOnly)) co_return false;
        if (file.write(bytes) != bytes.size()) {
            // On a short write, cancelling discards the temporary file so that the old one stays.
            file.cancelWriting();
            co_return false;
        }
        co_return file.commit();
    }
    // The first free name: creating the file exclusively leaves an existing one untouched even when
    // another save picks the same name at the same moment.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    // The split is at the last dot. "card.png" gives "card" and ".png", so the names tried are
    // "card.png", "card-2.png" and so on; "a.b.png" gives "a.b-2.png". A name with no dot gets
    // "-2" on its end.
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    for (int n = 1; n <= kMaxExportNameAttempts; ++n) {
        const QString candidate = n == 1 ? name : stem + QLatin1Char('-') + QString::number(n) + extension;
        QFile file(WindowsShellText::joinPath(folder, candidate));
        // NewOnly refuses a name that already exists, and that case moves on to the next number.
        // Any other failure to open ends the save with false.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (file.exists()) continue;
            co_return false;
        }
        const bool written = file.write(bytes) == bytes.size() && file.flush();
        file.close();
        // A partly written file is removed so it does not take the name.
        if (!written) file.remove();
        co_return written;
    }
    // Reached only when every name up to "-999" is taken.
    co_return false;
}

} // namespace ostrel
