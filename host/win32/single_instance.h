#pragma once

#include <windows.h>

#include <string>

// One running host per user. The first instance owns a named mutex and marks its window; a later start
// asks that window to come back and ends. A crash-restarted instance first waits for its crashed
// predecessor to be gone (the mutex is abandoned when that process ends).
class SingleInstance {
public:
    static constexpr DWORD kCrashedPredecessorWaitMs = 30000;
    static constexpr DWORD kRunningInstanceWaitMs = 10000;

    // Names local to the session, unique per user (the user's security id).
    static std::wstring defaultName();

    explicit SingleInstance(std::wstring name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process is now the one instance; waits up to `waitMs` for the current owner to end.
    bool acquire(DWORD waitMs);
    // Marks the window as the running instance's and tells waiting starts that it exists.
    void announceWindow(HWND window);
    // Waits up to `waitMs` for the running instance's window and asks it to restore itself.
    // True when a window was asked.
    bool activateRunningInstance(DWORD waitMs);

    // The marked window of the running instance, or null.
    static HWND findInstanceWindow();

private:
    std::wstring m_name;
    HANDLE m_mutex = nullptr;
    HANDLE m_ready = nullptr;
    bool m_owner = false;
};
