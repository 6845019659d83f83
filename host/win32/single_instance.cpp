#include "single_instance.h"

#include "win32_window.h"

#include <sddl.h>

#include <vector>

namespace {

// Other programs built on the same engine share the window class; this mark tells ours apart.
constexpr wchar_t kWindowMark[] = L"Ostrel.HostInstance";

std::wstring currentUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    std::wstring result;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        wchar_t* text = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
            result = text;
            LocalFree(text);
        }
    }
    CloseHandle(token);
    return result;
}

} // namespace

std::wstring SingleInstance::defaultName()
{
    const std::wstring sid = currentUserSid();
    return L"Local\\Ostrel.Host." + (sid.empty() ? std::wstring(L"user") : sid);
}

SingleInstance::SingleInstance(std::wstring name) : m_name(std::move(name))
{
    m_mutex = CreateMutexW(nullptr, FALSE, m_name.c_str());
    m_ready = CreateEventW(nullptr, TRUE, FALSE, (m_name + L".Ready").c_str());
}

SingleInstance::~SingleInstance()
{
    if (m_owner && m_mutex) ReleaseMutex(m_mutex);
    if (m_ready) CloseHandle(m_ready);
    if (m_mutex) CloseHandle(m_mutex);
}

bool SingleInstance::acquire(DWORD waitMs)
{
    // Without the mutex nothing can be decided: run rather than refuse to start.
    if (!m_mutex) return true;
    const DWORD result = WaitForSingleObject(m_mutex, waitMs);
    // Abandoned: the previous owner died without releasing it (a crash); the mutex is ours now.
    m_owner = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    return m_owner;
}

void SingleInstance::announceWindow(HWND window)
{
    if (!window) return;
    SetPropW(window, kWindowMark, reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(1)));
    if (m_ready) SetEvent(m_ready);
}

HWND SingleInstance::findInstanceWindow()
{
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, Win32Window::kWindowClassName, nullptr)) != nullptr) {
        if (GetPropW(window, kWindowMark)) return window;
    }
    return nullptr;
}

bool SingleInstance::activateRunningInstance(DWORD waitMs)
{
    if (m_ready) WaitForSingleObject(m_ready, waitMs);
    HWND window = findInstanceWindow();
    if (!window) return false;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    // This start came from the user, so it may hand the foreground on to the running instance.
    AllowSetForegroundWindow(processId);
    return PostMessageW(window, WM_COMMAND, MAKEWPARAM(Win32Window::kOpenCommand, 0), 0) != FALSE;
}
