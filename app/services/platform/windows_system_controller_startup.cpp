#include "services/platform/windows_system_controller.h"

#include "core/app_preferences.h"
#include "core/preference_store.h"
#include "services/platform/windows_shell_text.h"
#include "services/platform/windows_startup_export.h"
#include "services/windows_io.h"

#include <QDir>
#include <QSaveFile>

namespace ostrel {

using namespace WindowsStartupExport;

namespace {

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
        const QString path = QDir::toNativeSeparators(io.executablePath().trimmed());
        if (path.isEmpty()) co_return false;
        const ProcessResult result = co_await io.run(
            QStringLiteral("reg.exe"), addRunValueArguments(quotedExecutablePath(path)), kRegTimeoutMs);
        if (!result.succeeded()) co_return false;
        co_await storeLaunchOnStartup(true);
        co_return true;
    }
    const ProcessResult result = co_await io.run(QStringLiteral("reg.exe"), deleteRunValueArguments(), kRegTimeoutMs);
    const bool removed = result.succeeded()
        || (result.started && !result.timedOut && isAlreadyAbsentReply(result.standardOutput, result.standardError));
    if (!removed) co_return false;
    co_await storeLaunchOnStartup(false);
    co_return true;
}

QCoro::Task<bool> WindowsSystemController::saveImageToGallery(QString fileName, QByteArray bytes)
{
    if (bytes.isEmpty()) co_return false;
    const QString folder = defaultPicturesDirectory();
    if (!QDir().mkpath(folder)) co_return false;
    QSaveFile file(WindowsShellText::joinPath(folder, safeExportFileName(fileName)));
    if (!file.open(QIODevice::WriteOnly)) co_return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        co_return false;
    }
    co_return file.commit();
}

} // namespace ostrel
