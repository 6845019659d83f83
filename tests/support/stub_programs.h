#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace ostrel {

// Stand-ins for the Windows programs the facade starts (reg.exe, taskkill.exe, powershell.exe, …):
// real executables in a temporary folder put first on PATH while this object lives. Each run records
// its arguments and answers with the output and exit code the test chose.
class StubPrograms {
public:
    StubPrograms();
    ~StubPrograms();
    StubPrograms(const StubPrograms&) = delete;
    StubPrograms& operator=(const StubPrograms&) = delete;

    // Installs (or replaces) `name`: prints `standardOutput` and `standardError`, sleeps `sleepMs`
    // (for time limits), exits with `exitCode`.
    void install(const QString& name, int exitCode = 0, const QByteArray& standardOutput = {},
        const QByteArray& standardError = {}, int sleepMs = 0);
    // The arguments of each run of `name`, in the order they ran.
    QList<QStringList> calls(const QString& name) const;
    // Waits (pumping events, up to `timeoutMs`) until `name` ran `count` times; for detached starts.
    bool waitForCalls(const QString& name, int count, int timeoutMs = 5000) const;
    QString dir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previousPath;
};

} // namespace ostrel
