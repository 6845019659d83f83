#include "quit_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kQuitSignals[] = {SIGTERM, SIGINT};

// The write end, read by the handler: a plain int is all an async-signal-safe handler may touch.
volatile sig_atomic_t pipeWriteFd = -1;

void onQuitSignal(int signal)
{
    const int savedErrno = errno;
    const int fd = pipeWriteFd;
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        // Non-blocking: a full pipe already holds a pending quit, so a lost byte loses nothing.
        [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent)
{
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    m_readFd = fds[0];
    pipeWriteFd = fds[1];

    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: the second signal meets the default action, so a quit that hangs can still be ended.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    bool ok = true;
    for (int signal : kQuitSignals) ok = sigaction(signal, &action, nullptr) == 0 && ok;
    m_installed = ok;

    auto* notifier = new QSocketNotifier(m_readFd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &QuitSignals::readPending);
}

QuitSignals::~QuitSignals()
{
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int signal : kQuitSignals) sigaction(signal, &fallback, nullptr);
    const int writeFd = pipeWriteFd;
    pipeWriteFd = -1;
    if (writeFd >= 0) close(writeFd);
    if (m_readFd >= 0) close(m_readFd);
}

void QuitSignals::readPending()
{
    unsigned char bytes[16];
    ssize_t count = 0;
    while ((count = read(m_readFd, bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < count; ++i) emit quitRequested(bytes[i]);
}
