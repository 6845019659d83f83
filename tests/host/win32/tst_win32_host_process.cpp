// The packaged ostrel.exe with the real application, started as a separate process: first frame, exit
// code of "Exit Ostrel", one instance per user, and the exit code when the engine cannot start.

#include "wine_test.h"

#include "host_entry.h"
#include "single_instance.h"
#include "win32_window.h"

namespace {

std::wstring programFolder()
{
    const std::wstring self = executablePath();
    return self.substr(0, self.find_last_of(L'\\') + 1);
}

struct HostProcess {
    PROCESS_INFORMATION info{};
    bool started = false;

    explicit HostProcess(const std::wstring& program, const std::wstring& arguments = {})
    {
        std::wstring commandLine = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        started
            = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)
            != FALSE;
    }
    ~HostProcess()
    {
        if (!started) return;
        if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info.hProcess, 99);
        WaitForSingleObject(info.hProcess, 5000);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    // The exit code, or STILL_ACTIVE when it did not end within `timeoutMs`.
    DWORD waitForExit(DWORD timeoutMs)
    {
        if (WaitForSingleObject(info.hProcess, timeoutMs) != WAIT_OBJECT_0) return STILL_ACTIVE;
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(info.hProcess, &code);
        return code;
    }
};

// The package's folder ($OSTREL_PACKAGE_DIR, a Unix path, which wine reaches through its Z: drive).
std::wstring packageFolder()
{
    wchar_t unixPath[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"OSTREL_PACKAGE_DIR", unixPath, MAX_PATH)) return programFolder();
    std::wstring path = std::wstring(L"Z:") + unixPath;
    for (auto& c : path)
        if (c == L'/') c = L'\\';
    return path + L"\\";
}

std::wstring hostProgram()
{
    return packageFolder() + L"ostrel.exe";
}

HWND waitForHostWindow(bool visible, DWORD timeoutMs = 15000)
{
    HWND window = nullptr;
    winetest::pumpUntil(
        [&] {
            window = SingleInstance::findInstanceWindow();
            return window && (IsWindowVisible(window) != FALSE) == visible;
        },
        timeoutMs);
    return window && (IsWindowVisible(window) != FALSE) == visible ? window : nullptr;
}

void firstFrameShowsTheWindowAndExitEndsWithZero()
{
    REQUIRE(SingleInstance::findInstanceWindow() == nullptr);
    HostProcess host(hostProgram());
    REQUIRE(host.started);
    HWND window = waitForHostWindow(true);
    REQUIRE(window);

    wchar_t title[32] = {};
    GetWindowTextW(window, title, 32);
    CHECK_EQ(std::wstring(title), std::wstring(L"Ostrel"));
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    CHECK_EQ(std::wstring(className), std::wstring(L"ENGINE_RUNNER_WIN32_WINDOW"));
    // The engine view fills the client area as a child window.
    HWND child = GetWindow(window, GW_CHILD);
    CHECK(child != nullptr);

    // Closing hides it; the process keeps running in the tray.
    PostMessageW(window, WM_CLOSE, 0, 0);
    CHECK(waitForHostWindow(false) == window);
    CHECK_EQ(host.waitForExit(0), static_cast<DWORD>(STILL_ACTIVE));

    PostMessageW(window, WM_COMMAND, MAKEWPARAM(Win32Window::kExitCommand, 0), 0);
    CHECK_EQ(host.waitForExit(15000), static_cast<DWORD>(0));
    CHECK(!IsWindow(window));
}

void secondStartRestoresTheRunningInstance()
{
    HostProcess first(hostProgram());
    REQUIRE(first.started);
    HWND window = waitForHostWindow(true);
    REQUIRE(window);
    PostMessageW(window, WM_CLOSE, 0, 0);
    REQUIRE(waitForHostWindow(false) == window);

    HostProcess second(hostProgram(), L"--another-start");
    REQUIRE(second.started);
    CHECK_EQ(second.waitForExit(15000), static_cast<DWORD>(0));
    CHECK(waitForHostWindow(true) == window);
    CHECK_EQ(first.waitForExit(0), static_cast<DWORD>(STILL_ACTIVE));

    // A crash-restarted start while the other one still runs gives way to it as well.
    PostMessageW(window, WM_CLOSE, 0, 0);
    REQUIRE(waitForHostWindow(false) == window);
    HostProcess restarted(hostProgram(), L"--crash-restarted");
    REQUIRE(restarted.started);
    // It waits for its predecessor to end; ending the first lets it take over.
    CHECK_EQ(restarted.waitForExit(0), static_cast<DWORD>(STILL_ACTIVE));
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(Win32Window::kExitCommand, 0), 0);
    CHECK_EQ(first.waitForExit(15000), static_cast<DWORD>(0));
    HWND successor = waitForHostWindow(true);
    CHECK(successor != nullptr && successor != window);
    if (successor) PostMessageW(successor, WM_COMMAND, MAKEWPARAM(Win32Window::kExitCommand, 0), 0);
    CHECK_EQ(restarted.waitForExit(15000), static_cast<DWORD>(0));
}

void withoutTheApplicationLibraryTheHostEndsWithOne()
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"ostrel-no-data-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring program = folder + L"\\ostrel.exe";
    REQUIRE(CopyFileW(hostProgram().c_str(), program.c_str(), FALSE));
    // Only the application library is missing: the toolkit's libraries and plugins stay reachable.
    wchar_t path[32768] = {};
    GetEnvironmentVariableW(L"PATH", path, 32768);
    const std::wstring savedPath = path;
    SetEnvironmentVariableW(L"PATH", (packageFolder() + L";" + savedPath).c_str());
    SetEnvironmentVariableW(L"QT_PLUGIN_PATH", packageFolder().c_str());
    {
        HostProcess host(program);
        REQUIRE(host.started);
        CHECK_EQ(host.waitForExit(15000), static_cast<DWORD>(1));
    }
    SetEnvironmentVariableW(L"PATH", savedPath.c_str());
    SetEnvironmentVariableW(L"QT_PLUGIN_PATH", nullptr);
    DeleteFileW(program.c_str());
    RemoveDirectoryW(folder.c_str());
}

} // namespace

int wmain()
{
    return winetest::run({
        {"firstFrameShowsTheWindowAndExitEndsWithZero", firstFrameShowsTheWindowAndExitEndsWithZero},
        {"secondStartRestoresTheRunningInstance", secondStartRestoresTheRunningInstance},
        {"withoutTheApplicationLibraryTheHostEndsWithOne", withoutTheApplicationLibraryTheHostEndsWithOne},
    });
}
