#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace host {

// Decides whether a dying process may start its one replacement. Every member is lock-free and
// async-signal-safe, so a crash handler on any thread may call claimRelaunch.
class CrashRelaunchGuard {
public:
    // Armed unless the arguments carry "--crash-restarted", so a crash loop relaunches at most once.
    void armFromArguments(const std::vector<std::string>& arguments);
    void setArmed(bool armed) { m_armed.store(armed, std::memory_order_relaxed); }
    // After the message loop has ended: a crash during tear-down starts nothing.
    void disarm() { setArmed(false); }
    bool isArmed() const { return m_armed.load(std::memory_order_relaxed); }
    bool hasRelaunched() const { return m_relaunched.load(); }

    // The checks before a relaunch, in order: armed; no debugger (asked only when armed); then an atomic
    // false→true swap so exactly one caller per process wins. True: the caller starts the new process.
    bool claimRelaunch(bool (*debuggerPresent)());

private:
    std::atomic<bool> m_armed{false};
    std::atomic<bool> m_relaunched{false};
};

} // namespace host
