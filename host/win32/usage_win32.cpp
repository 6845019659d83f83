#include "usage_win32.h"

#include "host/core/idle_time.h"
#include "host/core/utf8.h"

#include <cstring>
#include <vector>

namespace usage {

namespace {

HHOOK g_keyboardHook = nullptr;
HHOOK g_mouseHook = nullptr;

uint32_t foregroundProcessId(HWND window)
{
    DWORD processId = 0;
    if (window) GetWindowThreadProcessId(window, &processId);
    return processId;
}

std::wstring imagePathOf(uint32_t processId)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process) return {};
    std::wstring path(32768, L'\0');
    DWORD length = static_cast<DWORD>(path.size());
    if (QueryFullProcessImageNameW(process, 0, path.data(), &length) && length > 0)
        path.resize(length);
    else
        path.clear();
    CloseHandle(process);
    return path;
}

} // namespace

host::InputCounterStore& inputCounters()
{
    static host::InputCounterStore store;
    return store;
}

host::DisplayStateTracker& displayState()
{
    static host::DisplayStateTracker tracker;
    return tracker;
}

void recordInput(const host::InputCounters& delta)
{
    inputCounters().recordInput(delta, foregroundProcessId(GetForegroundWindow()));
}

LRESULT CALLBACK keyboardHook(int code, WPARAM wparam, LPARAM lparam)
{
    // Auto-repeated key-downs count; releases do not. Injected input counts like any other.
    if (code == HC_ACTION && (wparam == WM_KEYDOWN || wparam == WM_SYSKEYDOWN))
        recordInput(host::InputCounters::keyPress());
    return CallNextHookEx(g_keyboardHook, code, wparam, lparam);
}

LRESULT CALLBACK mouseHook(int code, WPARAM wparam, LPARAM lparam)
{
    const auto* event = reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam);
    if (code == HC_ACTION && event) {
        switch (wparam) {
        case WM_MOUSEMOVE:
            recordInput(inputCounters().moveDelta({event->pt.x, event->pt.y}));
            break;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_XBUTTONDOWN:
            recordInput(host::InputCounters::click());
            break;
        default:
            break;
        }
    }
    return CallNextHookEx(g_mouseHook, code, wparam, lparam);
}

void installInputHooks()
{
    HINSTANCE module = GetModuleHandleW(nullptr);
    if (!g_keyboardHook) g_keyboardHook = SetWindowsHookExW(WH_KEYBOARD_LL, &keyboardHook, module, 0);
    if (!g_mouseHook) g_mouseHook = SetWindowsHookExW(WH_MOUSE_LL, &mouseHook, module, 0);
}

void removeInputHooks()
{
    if (g_keyboardHook) {
        UnhookWindowsHookEx(g_keyboardHook);
        g_keyboardHook = nullptr;
    }
    if (g_mouseHook) {
        UnhookWindowsHookEx(g_mouseHook);
        g_mouseHook = nullptr;
    }
}

bool keyboardHookInstalled()
{
    return g_keyboardHook != nullptr;
}

bool mouseHookInstalled()
{
    return g_mouseHook != nullptr;
}

int64_t wallClockMs()
{
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks{};
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    constexpr int64_t kUnixEpochIn100Ns = 116444736000000000LL;
    return (static_cast<int64_t>(ticks.QuadPart) - kUnixEpochIn100Ns) / 10000;
}

void beginDisplayState()
{
    displayState().begin(wallClockMs());
}

void onPowerBroadcast(WPARAM wparam, LPARAM lparam)
{
    if (wparam != PBT_POWERSETTINGCHANGE) return;
    const auto* setting = reinterpret_cast<const POWERBROADCAST_SETTING*>(lparam);
    if (!setting || setting->PowerSetting != kConsoleDisplayState || setting->DataLength < sizeof(DWORD)) return;
    DWORD value = 0;
    memcpy(&value, setting->Data, sizeof(value));
    displayState().applyPowerValue(value, wallClockMs());
}

std::wstring windowTitleOf(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return {};
    std::wstring title(static_cast<size_t>(length) + 1, L'\0');
    const int read = GetWindowTextW(window, title.data(), length + 1);
    if (read <= 0) return {};
    title.resize(static_cast<size_t>(read));
    return title;
}

std::optional<host::ForegroundWindowInfo> Win32UsageProbes::foregroundWindow()
{
    HWND window = GetForegroundWindow();
    if (!window) return std::nullopt;
    const uint32_t processId = foregroundProcessId(window);
    if (processId == 0) return std::nullopt;
    host::ForegroundWindowInfo info;
    info.processId = processId;
    info.executablePath = std::u16string(host::asUtf16(imagePathOf(processId)));
    info.windowTitle = std::u16string(host::asUtf16(windowTitleOf(window)));
    return info;
}

int64_t Win32UsageProbes::idleMs()
{
    LASTINPUTINFO lastInput{};
    lastInput.cbSize = sizeof(lastInput);
    if (!GetLastInputInfo(&lastInput)) return 0;
    return host::idleMsFromTicks(GetTickCount(), lastInput.dwTime);
}

host::DisplayStateInfo Win32UsageProbes::displayState()
{
    return usage::displayState().info();
}

} // namespace usage
