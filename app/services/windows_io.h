#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

namespace engine {
class BinaryMessenger;
}

namespace ostrel {

// What one run of an external program gave.
struct ProcessResult {
    bool started = false; // false: the program does not exist here or could not be started
    bool timedOut = false; // killed at its time limit
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;

    bool succeeded() const { return started && !timedOut && exitCode == 0; }
};

// The one seam between the Windows implementation of the facade and the machine: external programs
// (always an argument list, never a shell string; every run has a time limit), detached starts and
// environment variables. Windows programs (powershell.exe, reg.exe, schtasks.exe, taskkill.exe, …) are
// looked up on PATH; on Linux they are absent, so operations that need them report failure. Tests put
// stub executables on a temporary PATH or install a recording implementation.
class WindowsIo {
public:
    virtual ~WindowsIo() = default;

    static WindowsIo& instance();
    // Tests: replaces the implementation (not owned); null restores the real one.
    static void setInstanceForTests(WindowsIo* io);

    virtual QCoro::Task<ProcessResult> run(QString program, QStringList arguments, int timeoutMs);
    // Starts a program that outlives the call (no output, no wait); false when it could not be started.
    virtual bool startDetached(QString program, QStringList arguments);
    // An environment variable, empty when unset.
    virtual QString environment(const QString& name) const;
    // The full path of `program`, empty when absent. A path stands as it is. On Windows a bare name is one of
    // the system's own programs and is taken from the system folders (systemProgramPath), never from the
    // search path, which there starts with the program's own folder and the current folder; elsewhere
    // (Linux, where the tests' stub programs live) it is looked up on PATH.
    virtual QString resolveProgram(const QString& program) const;
    // Where the Windows program `name` lives: PowerShell in its folder under the system folder, Explorer in
    // the Windows folder, schtasks, reg, taskkill, rundll32 and calc in the system folder; empty for any
    // other name or when the folder is unknown.
    static QString systemProgramPath(const QString& name, const QString& systemFolder, const QString& windowsFolder);
    // The user's own data folder, independent of the environment (Windows: the local application-data
    // known folder; Linux: $XDG_DATA_HOME or ~/.local/share). Never a folder other users can write.
    virtual QString userDataFolder() const;
    // The user's own Pictures folder from the system, empty when it has none.
    virtual QString picturesFolder() const;
    // The full path of the running program's executable.
    virtual QString executablePath() const;
    // Whether a folder exists at `path` (a file there is no folder); throws AppError when that cannot be
    // checked.
    virtual bool folderExists(const QString& path) const;
    // Every non-folder entry under `folder` and its subfolders, links listed but never followed into.
    // Throws AppError when the folder or any subfolder cannot be listed: callers that take the listing as
    // the whole truth must not act on part of it.
    virtual QStringList listFilesRecursively(const QString& folder) const;

    // One call without arguments on the host's usage channel. The reply when it is a non-empty map (keys
    // as text); no messenger, no handler, an error, an empty or unreadable reply all give nothing.
    virtual QCoro::Task<std::optional<QJsonObject>> callUsageChannel(QString method);
    // Tests: the messenger the usage channel is called on (null: the engine's).
    static void setMessengerForTests(engine::BinaryMessenger* messenger);
};

} // namespace ostrel
