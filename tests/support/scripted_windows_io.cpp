/*
 * Stands in for WindowsIo in tests. The constructor installs it as the instance and the destructor
 * removes it. Runs and detached starts are logged, then answered from tables keyed by the
 * lower-cased program name, and environment lookups read only this object's table. Folder checks
 * and listings throw AppError for registered paths and otherwise fall through to the base class on
 * disk. While held, each run waits on a completer gate until release() completes them all.
 */
#include "support/scripted_windows_io.h"

#include "core/app_log.h"

namespace ostrel {

ScriptedWindowsIo::ScriptedWindowsIo()
{
    WindowsIo::setInstanceForTests(this);
}

ScriptedWindowsIo::~ScriptedWindowsIo()
{
    WindowsIo::setInstanceForTests(nullptr);
}

void ScriptedWindowsIo::setResult(const QString& program, ProcessResult result)
{
    // Lower-cased, so "REG.EXE" and "reg.exe" share one answer, matching the case-insensitive
    // filters in runs() and detachedStarts().
    m_results.insert(program.toLower(), std::move(result));
}

ProcessResult ScriptedWindowsIo::exited(int code, const QByteArray& out, const QByteArray& err)
{
    ProcessResult r;
    r.started = true;
    r.exitCode = code;
    r.standardOutput = out;
    r.standardError = err;
    return r;
}

ProcessResult ScriptedWindowsIo::timedOut()
{
    ProcessResult r;
    r.started = true;
    r.timedOut = true;
    return r;
}

void ScriptedWindowsIo::setStartDetachedResult(const QString& program, bool started)
{
    m_detachedResults.insert(program.toLower(), started);
}

void ScriptedWindowsIo::setEnvironment(const QString& name, const QString& value)
{
    m_environment.insert(name, value);
}

void ScriptedWindowsIo::release()
{
    m_held = false;
    // The gates are taken out and the list emptied before any gate completes. If a completed gate
    // resumes a run that calls hold() and run() again, the new gate goes into a fresh list instead
    // of the one being iterated.
    const auto gates = std::move(m_gates);
    m_gates.clear();
    for (auto gate : gates) gate.complete(true);
}

QList<ScriptedWindowsIo::Call> ScriptedWindowsIo::runs(const QString& program) const
{
    QList<Call> out;
    // An empty program name returns every logged call.
    for (const Call& c : m_runs)
        if (program.isEmpty() || c.program.compare(program, Qt::CaseInsensitive) == 0) out << c;
    return out;
}

QList<ScriptedWindowsIo::Call> ScriptedWindowsIo::detachedStarts(const QString& program) const
{
    QList<Call> out;
    for (const Call& c : m_detached)
        if (program.isEmpty() || c.program.compare(program, Qt::CaseInsensitive) == 0) out << c;
    return out;
}

void ScriptedWindowsIo::clearCalls()
{
    m_runs.clear();
    m_detached.clear();
}

QCoro::Task<ProcessResult> ScriptedWindowsIo::run(QString program, QStringList arguments, int timeoutMs)
{
    // The call is logged before waiting, so runs() already shows a held run.
    m_runs << Call{program, arguments, timeoutMs};
    if (m_held) {
        Async::Completer<bool> gate;
        m_gates << gate;
        co_await gate.future();
    }
    // The result is looked up after the gate, so a setResult made while held still applies.
    // Unscripted programs get a default-constructed ProcessResult.
    co_return m_results.value(program.toLower(), ProcessResult{});
}

bool ScriptedWindowsIo::startDetached(QString program, QStringList arguments)
{
    m_detached << Call{program, arguments, 0};
    // Detached starts succeed unless scripted otherwise.
    return m_detachedResults.value(program.toLower(), true);
}

QString ScriptedWindowsIo::environment(const QString& name) const
{
    return m_environment.value(name);
}

bool ScriptedWindowsIo::folderExists(const QString& path) const
{
    // Paths are compared after QDir::cleanPath, so "C:/a/" and "C:/a" match the same registration.
    if (m_failedChecks.contains(QDir::cleanPath(path)))
        throw AppError(QStringLiteral("Exists failed, path = '%1' (Permission denied)").arg(path));
    return WindowsIo::folderExists(path);
}

QStringList ScriptedWindowsIo::listFilesRecursively(const QString& folder) const
{
    // Counted before the failure check, so failed listings are included. The member is mutable
    // because this method is const.
    ++m_listings;
    if (m_failedListings.contains(QDir::cleanPath(folder)))
        throw AppError(QStringLiteral("Directory listing failed, path = '%1' (Permission denied)").arg(folder));
    return WindowsIo::listFilesRecursively(folder);
}

} // namespace ostrel
