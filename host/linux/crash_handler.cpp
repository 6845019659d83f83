#include "crash_handler.h"

#include "arguments.h"
#include "crash_relaunch.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <climits>
#include <cstdint>
#include <ctime>
#include <linux/close_range.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

host::CrashRelaunchGuard* crashGuard = nullptr;
char programPath[4096];
char restartArgument[32];
char* relaunchArgv[3];
alignas(16) char alternateStack[64 * 1024];

// Reads /proc/self/status with raw calls only (async-signal-safe) and looks at TracerPid.
bool debuggerPresent()
{
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[4096];
    ssize_t total = 0;
    while (total < static_cast<ssize_t>(sizeof buffer) - 1) {
        const ssize_t n = read(fd, buffer + total, sizeof buffer - 1 - total);
        if (n <= 0) break;
        total += n;
    }
    close(fd);
    buffer[total] = '\0';
    const char key[] = "TracerPid:";
    for (ssize_t i = 0; i + static_cast<ssize_t>(sizeof key) - 1 <= total; ++i) {
        if (memcmp(buffer + i, key, sizeof key - 1) != 0) continue;
        const char* p = buffer + i + sizeof key - 1;
        while (*p == ' ' || *p == '\t') ++p;
        return *p >= '1' && *p <= '9';
    }
    return false;
}

// Which thread handles the crash. Several threads can die at once; the first one in decides on the
// relaunch and forks, the others hold until that fork has happened, since any of them ending the
// process earlier would kill the winner before it started anything.
enum HandlerState : int { kIdle = 0, kHandling = 1, kHandled = 2 };
int handlerState = kIdle;
// How long a losing thread waits for the winner; a winner that hangs must not keep the process alive.
constexpr long kLoserWaitNs = 3'000'000'000L;

long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000L + now.tv_nsec;
}

// futex(2) is a plain system call: safe in a signal handler.
void waitUntilHandled()
{
    const long deadline = monotonicNs() + kLoserWaitNs;
    while (__atomic_load_n(&handlerState, __ATOMIC_ACQUIRE) != kHandled) {
        const long left = deadline - monotonicNs();
        if (left <= 0) return;
        timespec timeout{left / 1'000'000'000L, left % 1'000'000'000L};
        syscall(SYS_futex, &handlerState, FUTEX_WAIT_PRIVATE, kHandling, &timeout, nullptr, 0);
    }
}

void relaunchOnce()
{
    if (crashGuard && crashGuard->claimRelaunch(&debuggerPresent)) {
        const pid_t child = _Fork();
        if (child == 0) {
            // Its own process group, like a detached start; the handler's blocked signals must not
            // carry over into the new program, nor our descriptors.
            setpgid(0, 0);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            syscall(SYS_close_range, 3U, ~0U, 0U);
            execv(programPath, relaunchArgv);
            _exit(127);
        }
    }
}

void onFatalSignal(int signal)
{
    const int savedErrno = errno;
    int expected = kIdle;
    if (__atomic_compare_exchange_n(&handlerState, &expected, kHandling, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        relaunchOnce();
        __atomic_store_n(&handlerState, kHandled, __ATOMIC_RELEASE);
        syscall(SYS_futex, &handlerState, FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
    } else {
        waitUntilHandled();
    }
    errno = savedErrno;
    // End the process as the signal would have: back to the default action, and the signal again once
    // this handler returns (it is blocked until then). A fault simply recurs on return.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

} // namespace

bool installCrashRelaunch(host::CrashRelaunchGuard* guard)
{
    crashGuard = guard;
    const ssize_t length = readlink("/proc/self/exe", programPath, sizeof programPath - 1);
    if (length <= 0) return false;
    programPath[length] = '\0';
    static_assert(host::kCrashRestartedArgument.size() < sizeof restartArgument);
    memcpy(restartArgument, host::kCrashRestartedArgument.data(), host::kCrashRestartedArgument.size());
    restartArgument[host::kCrashRestartedArgument.size()] = '\0';
    relaunchArgv[0] = programPath;
    relaunchArgv[1] = restartArgument;
    relaunchArgv[2] = nullptr;

    // A stack overflow must still reach the handler.
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);

    // The handler stays installed, so a second crashing thread also reaches it and waits for the first
    // (with SA_RESETHAND it would end the process before the first had forked). Every fatal signal is
    // blocked while it runs: a fault inside the handler ends the process instead of nesting.
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_ONSTACK;
    for (int signal : kFatalSignals) sigaction(signal, &action, nullptr);
    return true;
}

bool waitForCrashedParent(int timeoutMs)
{
    const pid_t parent = getppid();
    const QString parentExe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(parent));
    const QString ownExe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (parent <= 1 || parentExe.isEmpty() || parentExe != ownExe) return false;
    // The crashed instance still holds its socket until it is gone; it is gone when we are re-parented.
    QDeadlineTimer deadline(timeoutMs);
    while (getppid() == parent && !deadline.hasExpired()) QThread::msleep(10);
    return true;
}
