#include "crash_handler.h"
#include "crash_relaunch.h"

#include <QtTest>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// This test binary is its own child: run with kTwoThreadCrash it installs the real handler and lets two
// threads fault together; the handler then starts this binary again with "--crash-restarted", which
// only notes that it ran (one line in the file named by kLogVariable) and ends.
constexpr char kTwoThreadCrash[] = "--two-thread-crash";
constexpr char kLogVariable[] = "OSTREL_TEST_RESTART_LOG";

int noteRestart()
{
    const char* path = getenv(kLogVariable);
    if (!path) return 2;
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return 3;
    const bool written = write(fd, "restarted\n", 10) == 10;
    close(fd);
    return written ? 0 : 4;
}

std::atomic<int> arrived{0};
int* volatile nowhere = nullptr;

// The store through a null pointer is the point: the undefined-behaviour check must let it fault.
__attribute__((no_sanitize("undefined"))) void* faultWithTheOther(void*)
{
    arrived.fetch_add(1);
    while (arrived.load() < 2) {}
    *nowhere = 1;
    return nullptr;
}

int crashInTwoThreads()
{
    static host::CrashRelaunchGuard guard;
    guard.armFromArguments({kTwoThreadCrash});
    if (!installCrashRelaunch(&guard)) return 5;
    pthread_t threads[2];
    for (pthread_t& thread : threads) pthread_create(&thread, nullptr, &faultWithTheOther, nullptr);
    for (pthread_t thread : threads) pthread_join(thread, nullptr);
    return 6;
}

} // namespace

class TestCrashHandler : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Orphans of a crashed child become our children, so each relaunch is seen and reaped.
        QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
    }

    // Two threads dying at the same moment: whichever handles the crash, exactly one new instance starts,
    // every time (the other thread must not end the process before the fork).
    void twoThreadsCrashingStartOneInstance()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray log = dir.filePath(QStringLiteral("restarts")).toLocal8Bit();
        qputenv(kLogVariable, log);
        const QByteArray self = QCoreApplication::applicationFilePath().toLocal8Bit();

        constexpr int kRounds = 25;
        for (int round = 0; round < kRounds; ++round) {
            char* argv[] = {const_cast<char*>(self.constData()), const_cast<char*>(kTwoThreadCrash), nullptr};
            pid_t child = 0;
            QCOMPARE(posix_spawn(&child, self.constData(), nullptr, nullptr, argv, environ), 0);
            int status = 0;
            QCOMPARE(waitpid(child, &status, 0), child);
            QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV, qPrintable(QString::number(status)));

            // The relaunched instance (adopted by now) and nothing else.
            int started = 0;
            pid_t adopted = 0;
            while ((adopted = waitpid(-1, &status, 0)) > 0) {
                ++started;
                QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            }
            QCOMPARE(errno, ECHILD);
            QVERIFY2(started == 1, qPrintable(QStringLiteral("round %1 started %2").arg(round).arg(started)));
        }
        QFile restarts(QString::fromLocal8Bit(log));
        QVERIFY(restarts.open(QIODevice::ReadOnly));
        QCOMPARE(restarts.readAll().count('\n'), kRounds);
        qunsetenv(kLogVariable);
    }
};

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--crash-restarted") == 0) return noteRestart();
    if (argc == 2 && std::strcmp(argv[1], kTwoThreadCrash) == 0) return crashInTwoThreads();
    QCoreApplication app(argc, argv);
    TestCrashHandler test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crash_handler.moc"
