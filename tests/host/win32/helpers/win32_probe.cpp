// A small Windows tool for tests and measurements that drive the program under wine from outside.
//   win32_probe client-rect           "<visible 0|1> <x> <y> <width> <height> <layered 0|1>": the program
//                                     window's client area in screen pixels and whether the window is
//                                     layered; exit code 2 when there is no such window
//   win32_probe close | exit          closes the program window (to the tray) / chooses "Exit Ostrel"
//   win32_probe open                  chooses "Open Ostrel" in the tray menu
//   win32_probe minimize | restore    the title bar's minimise button / restoring from the taskbar
//   win32_probe resize <w> <h>        gives the program window that outer size, as a user dragging its frame
//   win32_probe click <x> <y>         a left click at that point of the screen, as a person's mouse gives it
//   win32_probe notification-payload <json>
//                                     leaves <json> where a clicked notification leaves its payload for the
//                                     program to pick up
//   win32_probe startup <program> <window class> <idle seconds>
//                                     starts <program>, prints "first_frame_ms=<n>" once a visible window
//                                     of that class belongs to it, "working_set_kb=<n>" after the idle
//                                     time, and ends it

#include "single_instance.h"
#include "win32_window.h"

#include <psapi.h>

#include <cstdio>
#include <string>

namespace {

int clientRect()
{
    HWND window = SingleInstance::findInstanceWindow();
    if (!window) return 2;
    RECT client{};
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    const bool layered = (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYERED) != 0;
    std::printf("%d %ld %ld %ld %ld %d\n", IsWindowVisible(window) ? 1 : 0, origin.x, origin.y,
        client.right - client.left, client.bottom - client.top, layered ? 1 : 0);
    return 0;
}

int command(UINT message, WPARAM wparam)
{
    HWND window = SingleInstance::findInstanceWindow();
    if (!window) return 2;
    return PostMessageW(window, message, wparam, 0) ? 0 : 1;
}

int resize(int width, int height)
{
    HWND window = SingleInstance::findInstanceWindow();
    if (!window) return 2;
    return SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) ? 0 : 1;
}

int click(int x, int y)
{
    if (!SetCursorPos(x, y)) return 1;
    INPUT press{};
    press.type = INPUT_MOUSE;
    press.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    INPUT release = press;
    release.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    if (SendInput(1, &press, sizeof(INPUT)) != 1) return 1;
    Sleep(60);
    return SendInput(1, &release, sizeof(INPUT)) == 1 ? 0 : 1;
}

int notificationPayload(const wchar_t* json)
{
    wchar_t local[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH)) return 1;
    const std::wstring folder = std::wstring(local) + L"\\Ostrel";
    CreateDirectoryW(folder.c_str(), nullptr);
    FILE* file = _wfopen((folder + L"\\notification_pending_payload.json").c_str(), L"wb");
    if (!file) return 1;
    const int size = WideCharToMultiByte(CP_UTF8, 0, json, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, json, -1, utf8.data(), size, nullptr, nullptr);
    const bool written = std::fwrite(utf8.data(), 1, utf8.size(), file) == utf8.size();
    return std::fclose(file) == 0 && written ? 0 : 1;
}

struct WindowSearch {
    DWORD processId;
    const wchar_t* className;
    bool found = false;
};

BOOL CALLBACK findVisibleWindow(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t name[128] = {};
    GetClassNameW(window, name, 128);
    if (owner == search->processId && IsWindowVisible(window) && std::wstring(name) == search->className) {
        search->found = true;
        return FALSE;
    }
    return TRUE;
}

int startup(const wchar_t* program, const wchar_t* className, int idleSeconds)
{
    std::wstring commandLine = L"\"" + std::wstring(program) + L"\"";
    STARTUPINFOW startupInfo{};
    startupInfo.cb = sizeof(startupInfo);
    PROCESS_INFORMATION process{};
    LARGE_INTEGER frequency;
    LARGE_INTEGER started;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&started);
    if (!CreateProcessW(
            nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startupInfo, &process))
        return 1;
    WindowSearch search{process.dwProcessId, className};
    for (int i = 0; i < 60000 && !search.found; ++i) {
        EnumWindows(&findVisibleWindow, reinterpret_cast<LPARAM>(&search));
        if (!search.found) Sleep(2);
    }
    LARGE_INTEGER shown;
    QueryPerformanceCounter(&shown);
    std::printf("first_frame_ms=%lld\n", (shown.QuadPart - started.QuadPart) * 1000 / frequency.QuadPart);
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(idleSeconds) * 1000);
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof(memory);
    if (GetProcessMemoryInfo(process.hProcess, &memory, sizeof(memory)))
        std::printf("working_set_kb=%llu\n", static_cast<unsigned long long>(memory.WorkingSetSize / 1024));
    std::fflush(stdout);
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 5000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return search.found ? 0 : 3;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"client-rect") return clientRect();
    if (mode == L"close") return command(WM_CLOSE, 0);
    if (mode == L"exit") return command(WM_COMMAND, MAKEWPARAM(Win32Window::kExitCommand, 0));
    if (mode == L"open") return command(WM_COMMAND, MAKEWPARAM(Win32Window::kOpenCommand, 0));
    if (mode == L"minimize") return command(WM_SYSCOMMAND, SC_MINIMIZE);
    if (mode == L"restore") return command(WM_SYSCOMMAND, SC_RESTORE);
    if (mode == L"resize" && argc == 4) return resize(_wtoi(argv[2]), _wtoi(argv[3]));
    if (mode == L"click" && argc == 4) return click(_wtoi(argv[2]), _wtoi(argv[3]));
    if (mode == L"notification-payload" && argc == 3) return notificationPayload(argv[2]);
    if (mode == L"startup" && argc == 5) return startup(argv[2], argv[3], _wtoi(argv[4]));
    std::fprintf(stderr,
        "usage: win32_probe client-rect | close | exit | open | minimize | restore | resize <w> <h> | click <x> <y> |"
        " notification-payload <json> |"
        " startup <program> <class> <seconds>\n");
    return 64;
}
