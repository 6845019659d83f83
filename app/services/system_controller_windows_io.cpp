/*
 * Implements WindowsIo's process and environment helpers on Qt alone. A program name is first
 * resolved to an executable path, then run under a time limit or started detached. Environment
 * values and standard folders come from Qt. instance() returns a test override when one is set and
 * otherwise a single lazily built real object, so tests install their stub through
 * setInstanceForTests before the code under test calls instance().
 */
#include "services/system_controller_windows_io.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QCoro/QCoroProcess>
#include <memory>

namespace ostrel {

namespace {
// A function-local static, so the override is initialised on first use, before anyone can read it.
WindowsIo*& override()
{
    static WindowsIo* io = nullptr;
    return io;
}
} // namespace

WindowsIo& WindowsIo::instance()
{
    static WindowsIo real;
    // Checked on every call, so setting or clearing the override takes effect at once; the real
    // object is still built on the first call.
    return override() ? *override() : real;
}

void WindowsIo::setInstanceForTests(WindowsIo* io)
{
    override() = io;
}

QString WindowsIo::resolveProgram(const QString& program) const
{
    if (program.isEmpty()) return {};
    // Any slash or backslash makes the text a path, which counts only if it names an existing
    // executable file and is then returned absolute. A bare name such as "reg.exe" is searched on
    // PATH, giving empty when it is not found.
    if (program.contains(QLatin1Char('/')) || program.contains(QLatin1Char('\\'))) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

QCoro::Task<ProcessResult> WindowsIo::run(QString program, QStringList arguments, int timeoutMs)
{
    ProcessResult result;
    const QString path = resolveProgram(program);
    // An unresolvable program yields started false, timedOut false and exitCode -1.
    if (path.isEmpty()) co_return result;

    auto process = std::make_unique<QProcess>();
    process->setProgram(path);
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    auto coro = qCoro(process.get());
    // The same timeoutMs bounds starting and then, separately, running, so the total wait can
    // reach twice it: 5000 gives up to 10 seconds.
    if (!co_await coro.start(QIODevice::ReadOnly, std::chrono::milliseconds(timeoutMs))) co_return result;
    result.started = true;
    if (!co_await coro.waitForFinished(std::chrono::milliseconds(timeoutMs))) {
        result.timedOut = true;
        process->kill();
        // After the kill, it waits up to one more second for the process to end before the
        // QProcess is destroyed. Output is not read, so a timed-out result has empty output.
        process->waitForFinished(1000);
        co_return result;
    }
    result.standardOutput = process->readAllStandardOutput();
    result.standardError = process->readAllStandardError();
    // A crash gives -1 instead of the process's own code, so succeeded() is false.
    result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    co_return result;
}

bool WindowsIo::startDetached(QString program, QStringList arguments)
{
    const QString path = resolveProgram(program);
    if (path.isEmpty()) return false;
    return QProcess::startDetached(path, arguments);
}

QString WindowsIo::environment(const QString& name) const
{
    // The name is converted with the local 8-bit encoding; an unset variable yields an empty
    // string.
    return qEnvironmentVariable(name.toLocal8Bit().constData());
}

QString WindowsIo::userDataFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString WindowsIo::picturesFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

QString WindowsIo::executablePath() const
{
    return QCoreApplication::applicationFilePath();
}

} // namespace ostrel
