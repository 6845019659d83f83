#include "win32_window.h"

#include "shell_calls.h"
#include "engine_embedding.h"

#include <cwchar>

namespace {

constexpr wchar_t kTrayTip[] = L"Ostrel is running in background";
constexpr wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
// Immersive dark mode; builds of Windows 10 before 20H1 know it under the older id.
constexpr DWORD kDarkModeAttribute = 20;
constexpr DWORD kDarkModeAttributeBefore20H1 = 19;
constexpr UINT_PTR kPresentTimer = 1;

static_assert(sizeof(NOTIFYICONDATAW) == 976, "the full notification record of the current shell");

int g_liveWindowCount = 0;

struct WindowClassRegistration {
    bool registered = false;
};

WindowClassRegistration& windowClassRegistration()
{
    static WindowClassRegistration registration;
    return registration;
}

// The shell announces a restart (after Explorer crashed) with this message; its icons are gone then.
UINT taskbarCreatedMessage()
{
    static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

void enableNonClientDpiScaling(HWND window)
{
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32) return;
    using EnableFunction = BOOL(WINAPI*)(HWND);
    if (auto enable = reinterpret_cast<EnableFunction>(
            reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling"))))
        enable(window);
    FreeLibrary(user32);
}

} // namespace

int scaleForDpi(int logical, UINT dpi)
{
    const double scale = dpi / 96.0;
    return static_cast<int>(logical * scale);
}

Win32Window::Win32Window()
{
    ++g_liveWindowCount;
}

Win32Window::~Win32Window()
{
    --g_liveWindowCount;
    destroyHostWindow();
}

bool Win32Window::createHostWindow(const std::wstring& title, Point origin, Size size)
{
    destroyHostWindow();

    HINSTANCE instance = GetModuleHandleW(nullptr);
    auto& registration = windowClassRegistration();
    if (!registration.registered) {
        WNDCLASSW windowClass{};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = &Win32Window::windowProcedure;
        windowClass.hInstance = instance;
        windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconResource));
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kWindowClassName;
        RegisterClassW(&windowClass);
        registration.registered = true;
    }

    const POINT originPoint{origin.x, origin.y};
    HMONITOR monitor = MonitorFromPoint(originPoint, MONITOR_DEFAULTTONEAREST);
    const UINT dpi = engine::monitorDpi(monitor);

    // Layered, so that showing the window does not yet put it on the screen: it gets there in
    // presentWindow() once its children have painted, instead of as a blank area they paint later, and
    // is an ordinary window from then on.
    HWND window = CreateWindowExW(WS_EX_LAYERED, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW,
        scaleForDpi(origin.x, dpi), scaleForDpi(origin.y, dpi), scaleForDpi(size.width, dpi),
        scaleForDpi(size.height, dpi), nullptr, nullptr, instance, this);
    if (!window) return false;

    m_trayCallbackMessage = kTrayCallbackMessage;
    m_trayIconId = kTrayIconId;
    m_exiting = false;
    m_trayIconShown = false;
    m_hiddenToTray = false;
    m_presented = false;
    taskbarCreatedMessage();

    applyTitleBarTheme(window);
    return afterCreate();
}

void Win32Window::destroyHostWindow()
{
    beforeDestroy();
    if (m_window) {
        // WM_DESTROY still sees the handle (to take the tray icon away) and then forgets it.
        DestroyWindow(m_window);
        m_window = nullptr;
    }
    if (g_liveWindowCount == 0) {
        auto& registration = windowClassRegistration();
        if (registration.registered) {
            UnregisterClassW(kWindowClassName, GetModuleHandleW(nullptr));
            // A later window registers the class again.
            registration.registered = false;
        }
    }
}

RECT Win32Window::clientRect() const
{
    RECT rect{};
    if (m_window) GetClientRect(m_window, &rect);
    return rect;
}

void Win32Window::embedChildWindow(HWND child)
{
    SetParent(child, m_window);
    const RECT rect = clientRect();
    MoveWindow(child, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
    SetFocus(child);
    m_childContent = child;
}

bool Win32Window::revealWindow()
{
    const bool wasVisible = ShowWindow(m_window, SW_SHOWNORMAL) != 0;
    if (!m_presented) {
        // A paint message would wait behind everything the program still has to do at its start; the
        // children paint now, into the window that is shown but not yet on the screen.
        RedrawWindow(m_window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        // It goes on the screen once the thread is idle (a timer's message comes only then), so that the
        // window system's news of its mapping is read at once: under a window manager wine draws the
        // window only then, which at the start can otherwise be seconds away. Without the timer it
        // would never get there: then at once.
        if (!armPresentTimer()) presentWindow();
    }
    return wasVisible;
}

bool Win32Window::armPresentTimer()
{
    return SetTimer(m_window, kPresentTimer, USER_TIMER_MINIMUM, nullptr) != 0;
}

void Win32Window::presentWindow()
{
    KillTimer(m_window, kPresentTimer);
    if (m_presented) return;
    m_presented = true;
    SetLayeredWindowAttributes(m_window, 0, 255, LWA_ALPHA);
    // A window system may have let go of what was drawn while the window was off the screen, and hand
    // over only what is drawn from now on (wine passes pixels to X only for a mapped window, and only
    // those that changed): the window's own pixels drawn again go to the screen with it, ahead of the
    // repaint below. Measured one by one under wine, from the window's mapping to its first frame:
    // without this copy it took longer (a median of 85 against 52 ms over six starts); a look for a
    // message that never comes, tried after it as well, brought it no sooner (76 ms) and is not made.
    RECT frame{};
    GetWindowRect(m_window, &frame);
    if (HDC dc = GetDCEx(m_window, nullptr, DCX_WINDOW | DCX_CACHE)) {
        BitBlt(dc, 0, 0, frame.right - frame.left, frame.bottom - frame.top, dc, 0, 0, SRCCOPY);
        ReleaseDC(m_window, dc);
    }
    GdiFlush();
    // Opaque for good: an ordinary window again, which lets the system free what layering holds (a
    // copy of the window's pixels) and keeps screen capture, remote sessions and child surfaces on the
    // ordinary path; then the whole window is painted anew, as for any layered window made opaque. The
    // paint happens here and now: when the window is presented at once (no present timer, or "Open
    // Ostrel" before its first frame) a paint message would wait behind the start-up work.
    SetWindowLongPtrW(m_window, GWL_EXSTYLE, GetWindowLongPtrW(m_window, GWL_EXSTYLE) & ~WS_EX_LAYERED);
    RedrawWindow(m_window, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void Win32Window::addTrayIcon()
{
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = m_window;
    data.uID = m_trayIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = m_trayCallbackMessage;
    data.hIcon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, 16, 16, 0));
    wcsncpy(data.szTip, kTrayTip, sizeof(data.szTip) / sizeof(data.szTip[0]) - 1);
    if (shellCalls().notifyIcon(NIM_ADD, &data)) m_trayIconShown = true;
    // The shell keeps its own copy of the image.
    if (data.hIcon) DestroyIcon(data.hIcon);
}

void Win32Window::removeTrayIcon()
{
    if (!m_window || !m_trayIconShown) return;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = m_window;
    data.uID = m_trayIconId;
    shellCalls().notifyIcon(NIM_DELETE, &data);
    m_trayIconShown = false;
}

void Win32Window::hideToTray()
{
    if (m_window && !m_trayIconShown) addTrayIcon();
    if (m_trayIconShown) {
        ShowWindow(m_window, SW_HIDE);
        m_hiddenToTray = true;
    } else {
        // Without an icon a hidden window could never be brought back.
        ShowWindow(m_window, SW_MINIMIZE);
    }
}

void Win32Window::restoreFromTray()
{
    if (!m_window) return;
    ShowWindow(m_window, SW_RESTORE);
    ShowWindow(m_window, SW_SHOW);
    // Asked for before its first frame (a second start while the first is still starting): a window
    // brought to the front with the focus goes on the screen now, with what its children paint.
    if (!m_presented) {
        RedrawWindow(m_window, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        presentWindow();
    }
    SetForegroundWindow(m_window);
    m_hiddenToTray = false;
}

void Win32Window::showTrayMenu()
{
    if (!m_window) return;
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    AppendMenuW(menu, MF_STRING, kOpenCommand, L"Open Ostrel");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kExitCommand, L"Exit Ostrel");
    POINT cursor{};
    GetCursorPos(&cursor);
    // Without this the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(m_window);
    TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, cursor.x, cursor.y, 0, m_window, nullptr);
    DestroyMenu(menu);
}

void Win32Window::applyTitleBarTheme(HWND window)
{
    DWORD lightTheme = 0;
    DWORD size = sizeof(lightTheme);
    if (RegGetValueW(
            HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &lightTheme, &size)
        != ERROR_SUCCESS)
        return;
    const BOOL dark = lightTheme == 0 ? TRUE : FALSE;
    if (FAILED(shellCalls().setWindowAttribute(window, kDarkModeAttribute, &dark, sizeof(dark))))
        shellCalls().setWindowAttribute(window, kDarkModeAttributeBefore20H1, &dark, sizeof(dark));
}

LRESULT CALLBACK Win32Window::windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* self = static_cast<Win32Window*>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        enableNonClientDpiScaling(window);
        self->m_window = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCDESTROY) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (self) return self->onWindowMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::onWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_DESTROY:
        removeTrayIcon();
        m_window = nullptr;
        destroyHostWindow();
        if (m_endLoopOnDestroy) PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        if (m_childContent) {
            const RECT rect = clientRect();
            MoveWindow(m_childContent, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (m_childContent) SetFocus(m_childContent);
        return 0;
    case WM_TIMER:
        if (wparam == kPresentTimer) {
            presentWindow();
            return 0;
        }
        break;
    case WM_CLOSE:
        if (m_closeToTray && !m_exiting) {
            hideToTray();
            return 0;
        }
        break;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case kOpenCommand:
            restoreFromTray();
            return 0;
        case kExitCommand:
            if (m_window) {
                m_exiting = true;
                removeTrayIcon();
                DestroyWindow(m_window);
            }
            return 0;
        default:
            break;
        }
        break;
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
            suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        applyTitleBarTheme(window);
        return 0;
    default:
        if (message == m_trayCallbackMessage) {
            const UINT event = LOWORD(lparam);
            if (event == WM_LBUTTONUP || event == WM_LBUTTONDBLCLK) {
                restoreFromTray();
                return 0;
            }
            if (event == WM_RBUTTONUP || event == WM_CONTEXTMENU) {
                showTrayMenu();
                return 0;
            }
        } else if (message == taskbarCreatedMessage() && message != 0) {
            // The restarted shell knows none of our icons: bring ours back if it was there or is needed.
            if (m_trayIconShown || m_hiddenToTray) {
                m_trayIconShown = false;
                addTrayIcon();
            }
            return 0;
        }
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}
