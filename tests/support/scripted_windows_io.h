#pragma once

#include "core/async.h"
#include "services/windows_io.h"

#include <QDir>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace ostrel {

// A WindowsIo that starts nothing: it records every run and detached start and answers from a script,
// so tests see exactly which Windows programs would run with which arguments. Installs itself on
// construction and restores the real one when destroyed. Environment variables are only those set here.
class ScriptedWindowsIo final : public WindowsIo {
public:
    struct Call {
        QString program;
        QStringList arguments;
        int timeoutMs = 0; // 0 for detached starts
    };

    ScriptedWindowsIo();
    ~ScriptedWindowsIo() override;

    // The answer of every later run of `program` (by its name, e.g. "reg.exe"); unscripted programs
    // are absent (not started).
    void setResult(const QString& program, ProcessResult result);
    static ProcessResult exited(int code, const QByteArray& out = {}, const QByteArray& err = {});
    static ProcessResult timedOut();
    // Whether detached starts of `program` succeed (default: they do, as on Windows).
    void setStartDetachedResult(const QString& program, bool started);
    void setEnvironment(const QString& name, const QString& value);
    void setUserDataFolder(const QString& folder) { m_userData = folder; }
    // Later existence checks, or listings, of `folder` fail as a folder the user may not read does.
    // Folders not named here are checked and listed on disk.
    void failFolderCheck(const QString& folder) { m_failedChecks << QDir::cleanPath(folder); }
    void failFolderListing(const QString& folder) { m_failedListings << QDir::cleanPath(folder); }
    // How many folder listings were asked for, failed ones included.
    int listingCount() const { return m_listings; }

    // While held, runs wait until release() (so tests can see what overlaps).
    void hold() { m_held = true; }
    void release();
    int waitingRuns() const { return static_cast<int>(m_gates.size()); }

    QList<Call> runs(const QString& program = {}) const;
    QList<Call> detachedStarts(const QString& program = {}) const;
    void clearCalls();

    QCoro::Task<ProcessResult> run(QString program, QStringList arguments, int timeoutMs) override;
    bool startDetached(QString program, QStringList arguments) override;
    QString environment(const QString& name) const override;
    QString resolveProgram(const QString& program) const override { return program; }
    QString userDataFolder() const override { return m_userData; }
    QString executablePath() const override { return QStringLiteral("C:\\Program Files\\Ostrel\\ostrel.exe"); }
    bool folderExists(const QString& path) const override;
    QStringList listFilesRecursively(const QString& folder) const override;

private:
    QHash<QString, ProcessResult> m_results;
    QHash<QString, bool> m_detachedResults;
    QHash<QString, QString> m_environment;
    QString m_userData;
    QStringList m_failedChecks;
    QStringList m_failedListings;
    mutable int m_listings = 0;
    QList<Call> m_runs;
    QList<Call> m_detached;
    bool m_held = false;
    QList<Async::Completer<bool>> m_gates;
};

} // namespace ostrel
