#include "xvfb_server.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// True when the X server shows a mapped top-level window of process `pid` titled "Ostrel".
bool programWindowShown(const QByteArray& display, qint64 pid)
{
    Display* dpy = XOpenDisplay(display.constData());
    if (!dpy) return false;
    const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    bool found = false;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &rootReturn, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) {
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(
                    dpy, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data)
                    == Success
                && items == 1 && data && static_cast<qint64>(reinterpret_cast<unsigned long*>(data)[0]) == pid) {
                XWindowAttributes attributes;
                char* name = nullptr;
                found = XGetWindowAttributes(dpy, children[i], &attributes) && attributes.map_state == IsViewable
                    && XFetchName(dpy, children[i], &name) && name && QByteArray(name) == "Ostrel";
                if (name) XFree(name);
            }
            if (data) XFree(data);
        }
        if (children) XFree(children);
    }
    XCloseDisplay(dpy);
    return found;
}

// A mapped window of this process, named the EWMH active window: the foreground application the
// program's usage sampler sees while it runs (there is no window manager to say otherwise).
class ForegroundWindow {
public:
    explicit ForegroundWindow(const QByteArray& display) : m_dpy(XOpenDisplay(display.constData()))
    {
        if (!m_dpy) return;
        const Window root = DefaultRootWindow(m_dpy);
        m_window = XCreateSimpleWindow(m_dpy, root, 40, 40, 300, 200, 0, 0, 0);
        const long pid = getpid();
        XChangeProperty(m_dpy, m_window, XInternAtom(m_dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(&pid), 1);
        XStoreName(m_dpy, m_window, "Notes");
        XMapWindow(m_dpy, m_window);
        const long value = static_cast<long>(m_window);
        XChangeProperty(m_dpy, root, XInternAtom(m_dpy, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(&value), 1);
        XSync(m_dpy, False);
    }
    ~ForegroundWindow()
    {
        if (!m_dpy) return;
        XDeleteProperty(m_dpy, DefaultRootWindow(m_dpy), XInternAtom(m_dpy, "_NET_ACTIVE_WINDOW", False));
        XDestroyWindow(m_dpy, m_window);
        XCloseDisplay(m_dpy);
    }
    ForegroundWindow(const ForegroundWindow&) = delete;
    ForegroundWindow& operator=(const ForegroundWindow&) = delete;

    bool isValid() const { return m_dpy != nullptr; }

private:
    Display* m_dpy = nullptr;
    Window m_window = 0;
};

// One value of the program's preference store, read beside the running program (absent: null).
std::optional<QByteArray> storedText(const QString& file, const char* key)
{
    sqlite3* db = nullptr;
    std::optional<QByteArray> value;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT value FROM prefs WHERE key = ?1", -1, &stmt, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(stmt, 1, key, -1, SQLITE_STATIC);
            if (sqlite3_step(stmt) == SQLITE_ROW)
                value = QByteArray(
                    reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), sqlite3_column_bytes(stmt, 0));
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return value;
}

} // namespace

#undef Bool
#undef None
#undef Status
#undef True
#undef False
#undef Success

// The real program under a private X server: one instance per user, and one relaunch after a crash.
class TestLinuxOstrelProgram : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void secondStartAsksTheRunningInstance();
    void crashRelaunchesOnceWithMarker();
    void quitSignalSavesTheOpenSession_data();
    void quitSignalSavesTheOpenSession();

private:
    QProcessEnvironment environment(const QString& dataFolder = QStringLiteral("ostrel")) const;
    // Children of this process (orphans of a crashed instance land here) running the program.
    QList<pid_t> programChildren() const;
    QStringList commandLine(pid_t pid) const;
    int runSecondInstance();

    XvfbServer m_xvfb;
    QTemporaryDir m_home;
    QString m_program;
    QProcess m_first;
    QList<pid_t> m_adopted;
};

void TestLinuxOstrelProgram::initTestCase()
{
    m_program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin/ostrel"));
    if (!QFile::exists(m_program)) QSKIP("the ostrel program is not built");
    m_program = QFileInfo(m_program).canonicalFilePath();
    if (!XvfbServer::available()) QSKIP("Xvfb is not installed");
    QVERIFY(m_xvfb.start());
    QVERIFY(m_home.isValid());
    QDir(m_home.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(
        m_home.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Orphans of a crashed instance become our children, so the test sees and reaps them.
    QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
}

void TestLinuxOstrelProgram::cleanupTestCase()
{
    if (m_first.state() != QProcess::NotRunning) {
        m_first.kill();
        m_first.waitForFinished(5000);
    }
    for (pid_t pid : programChildren() + m_adopted) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    m_xvfb.stop();
}

QProcessEnvironment TestLinuxOstrelProgram::environment(const QString& dataFolder) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_xvfb.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("OSTREL_DATA_DIR"), m_home.filePath(dataFolder));
    return env;
}

QStringList TestLinuxOstrelProgram::commandLine(pid_t pid) const
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList parts = QString::fromLocal8Bit(file.readAll()).split(QChar(0));
    if (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
    return parts;
}

QList<pid_t> TestLinuxOstrelProgram::programChildren() const
{
    QList<pid_t> out;
    const QString self = QString::number(getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        // "pid (name) state ppid …"; the name may hold spaces, so read after the last ')'.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || fields[1] != self.toLatin1() || fields[0] == "Z") continue;
        if (QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == m_program) out << pid;
    }
    return out;
}

int TestLinuxOstrelProgram::runSecondInstance()
{
    QProcess second;
    second.setProcessEnvironment(environment());
    second.setStandardOutputFile(QProcess::nullDevice());
    second.setStandardErrorFile(QProcess::nullDevice());
    second.start(m_program, {});
    if (!second.waitForFinished(20000)) {
        second.kill();
        second.waitForFinished();
        return -1;
    }
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -2;
}

void TestLinuxOstrelProgram::secondStartAsksTheRunningInstance()
{
    m_first.setProcessEnvironment(environment());
    m_first.setStandardOutputFile(QProcess::nullDevice());
    m_first.setStandardErrorFile(QProcess::nullDevice());
    m_first.start(m_program, {});
    QVERIFY(m_first.waitForStarted());
    const QByteArray display = m_xvfb.display().toLatin1();
    QTRY_VERIFY_WITH_TIMEOUT(programWindowShown(display, m_first.processId()), 30000);

    QCOMPARE(runSecondInstance(), 0);
    QCOMPARE(m_first.state(), QProcess::Running);
}

void TestLinuxOstrelProgram::crashRelaunchesOnceWithMarker()
{
    if (m_first.state() != QProcess::Running) QSKIP("no first instance");
    const QByteArray display = m_xvfb.display().toLatin1();

    kill(static_cast<pid_t>(m_first.processId()), SIGSEGV);
    QVERIFY(m_first.waitForFinished(10000));
    QCOMPARE(m_first.exitStatus(), QProcess::CrashExit);

    // The replacement was started before the crashed instance ended; on a busy machine it can reach this
    // process's children (or leave the fork for its program) a moment after the crashed one is reaped.
    QList<pid_t> relaunched;
    QTRY_VERIFY_WITH_TIMEOUT(!(relaunched = programChildren()).isEmpty(), 10000);
    QCOMPARE(relaunched.size(), 1);
    const pid_t restarted = relaunched.first();
    m_adopted << restarted;
    QTRY_COMPARE(commandLine(restarted), QStringList({m_program, QStringLiteral("--crash-restarted")}));
    // It takes over once the crashed instance is gone, and is the one a later start talks to.
    QTRY_VERIFY_WITH_TIMEOUT(programWindowShown(display, restarted), 30000);
    QCOMPARE(runSecondInstance(), 0);

    // A crash of the replacement starts nothing more.
    kill(restarted, SIGSEGV);
    int status = 0;
    QCOMPARE(waitpid(restarted, &status, 0), restarted);
    m_adopted.clear();
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGSEGV);
    QVERIFY(programChildren().isEmpty());
}

void TestLinuxOstrelProgram::quitSignalSavesTheOpenSession_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// A terminating signal quits through the event loop: the application's quit handlers close the open
// usage session and drop its checkpoint, which a killed program would have left behind.
void TestLinuxOstrelProgram::quitSignalSavesTheOpenSession()
{
    QFETCH(int, signal);
    QVERIFY2(programChildren().isEmpty(), "an earlier instance still runs");
    const QByteArray display = m_xvfb.display().toLatin1();
    ForegroundWindow foreground(display);
    QVERIFY(foreground.isValid());

    const QString folder = QStringLiteral("quit-%1").arg(signal);
    const QString store = m_home.filePath(folder + QStringLiteral("/preferences.sqlite"));
    QProcess program;
    program.setProcessEnvironment(environment(folder));
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start(m_program, {});
    QVERIFY(program.waitForStarted());
    // The first sample opened a session for this test's window and keeps its checkpoint.
    QTRY_VERIFY_WITH_TIMEOUT(storedText(store, "windows_usage_open_session_json").has_value(), 30000);
    QVERIFY(storedText(store, "windows_usage_open_session_json")->contains("\"source\":\"windows_foreground_input\""));

    kill(static_cast<pid_t>(program.processId()), signal);
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(!storedText(store, "windows_usage_open_session_json").has_value());
}

QTEST_GUILESS_MAIN(TestLinuxOstrelProgram)
#include "tst_linux_ostrel_program.moc"
