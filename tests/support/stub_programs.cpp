#include "support/stub_programs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace ostrel {

namespace {

// Wraps text in single quotes for /bin/sh; each embedded quote becomes '\'' (close, escaped quote,
// reopen), so it's turns into 'it'\''s'.
QString shellQuoted(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

StubPrograms::StubPrograms() : m_previousPath(qgetenv("PATH"))
{
    // The stub folder comes first, so a stub shadows any program of the same name; ':' is the
    // POSIX PATH separator.
    qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_previousPath);
}

StubPrograms::~StubPrograms()
{
    qputenv("PATH", m_previousPath);
}

void StubPrograms::install(
    const QString& name, int exitCode, const QByteArray& standardOutput, const QByteArray& standardError, int sleepMs)
{
    // Every piece of one stub shares this base path: the script itself, base.stdout, base.stderr
    // and the base.calls folder.
    const QString base = QDir(m_dir.path()).filePath(name);
    auto writeFile = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
    };
    writeFile(base + QStringLiteral(".stdout"), standardOutput);
    writeFile(base + QStringLiteral(".stderr"), standardError);
    // mkpath keeps an existing folder, so calling install() again for the same name keeps the runs
    // recorded so far.
    QDir().mkpath(base + QStringLiteral(".calls"));

    // Arguments are written NUL-separated to a numbered file, renamed into place once complete.
    // Built by concatenation: the shell's own %-formats must not meet QString::arg.
    QString script = QStringLiteral("#!/bin/sh\nd=") + shellQuoted(base + QStringLiteral(".calls"))
        + QStringLiteral("\n"
                         "n=$(ls \"$d\" | grep -cv '\\.tmp$')\n"
                         "f=\"$d/$(printf %06d \"$n\")\"\n"
                         "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$f.tmp\"\n"
                         "mv \"$f.tmp\" \"$f\"\n"
                         "cat ")
        + shellQuoted(base + QStringLiteral(".stdout")) + QStringLiteral(" 2>/dev/null\ncat ")
        + shellQuoted(base + QStringLiteral(".stderr")) + QStringLiteral(" >&2 2>/dev/null\n");
    // A positive sleepMs wins over exitCode: exec replaces the shell with sleep, so the status is
    // sleep's own; 1500 ms becomes "exec sleep 1.5".
    if (sleepMs > 0)
        script += QStringLiteral("exec sleep %1\n").arg(double(sleepMs) / 1000.0);
    else
        script += QStringLiteral("exit %1\n").arg(exitCode);
    writeFile(base, script.toUtf8());
    // Owner-only read, write and execute; without the execute bit the PATH lookup would not run
    // the script.
    QFile::setPermissions(base, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QList<QStringList> StubPrograms::calls(const QString& name) const
{
    QList<QStringList> result;
    const QDir callsDir(QDir(m_dir.path()).filePath(name + QStringLiteral(".calls")));
    // Name order is run order because the script zero-pads its counter to six digits.
    const QStringList files = callsDir.entryList({QStringLiteral("[0-9]*")}, QDir::Files, QDir::Name);
    for (const QString& fileName : files) {
        // A run still writing its arguments has only a .tmp file, which the digit wildcard also
        // matches; it is left out until mv renames it.
        if (fileName.endsWith(QStringLiteral(".tmp"))) continue;
        QFile file(callsDir.filePath(fileName));
        if (!file.open(QIODevice::ReadOnly)) continue;
        QStringList arguments;
        const QList<QByteArray> parts = file.readAll().split('\0');
        // Each argument ends in a NUL, so split leaves one empty trailing part, dropped by the i +
        // 1 bound; a run without arguments yields an empty list.
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) arguments.append(QString::fromUtf8(parts[i]));
        result.append(arguments);
    }
    return result;
}

bool StubPrograms::waitForCalls(const QString& name, int count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    // calls() rereads the whole folder each turn; reaching count or more runs returns true.
    while (calls(name).size() < count) {
        if (deadline.hasExpired()) return false;
        // Events let the code under test go on starting processes; the short sleep keeps the poll
        // from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

} // namespace ostrel
