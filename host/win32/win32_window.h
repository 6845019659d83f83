#pragma once

#include <windows.h>

#include <string>

// Logical pixels (96 DPI) to device pixels at `dpi`, truncated toward zero.
int scaleForDpi(int logical, UINT dpi);

// The top-level window: DPI-aware creation, closing to a notification-area icon, dark title bar.
class Win32Window {
public:
    struct Point {
        int x = 0;
        int y = 0;
    };
    struct Size {
        int width = 0;
        int height = 0;
    };

    static constexpr UINT kTrayCallbackMessage = WM_APP + 1;
    static constexpr UINT kTrayIconId = 1001;
    static constexpr UINT kOpenCommand = 40001;
    static constexpr UINT kExitCommand = 40002;
    static constexpr int kIconResource = 101;
    static constexpr wchar_t kWindowClassName[] = L"ENGINE_RUNNER_WIN32_WINDOW";

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the window hidden; `origin` and `size` are logical pixels, scaled to the monitor's DPI.
    bool createHostWindow(const std::wstring& title, Point origin, Size size);
    void destroyHostWindow();

    HWND windowHandle() const { return m_window; }
    RECT clientRect() const;
    void embedChildWindow(HWND child);
    void setEndLoopOnDestroy(bool flag) { m_endLoopOnDestroy = flag; }
    void setCloseToTray(bool flag) { m_closeToTray = flag; }
    // Shows the window normally, with what its children paint when asked to; true when it was visible
    // before.
    bool revealWindow();
    void removeTrayIcon();
    bool trayIconShown() const { return m_trayIconShown; }

    static void applyTitleBarTheme(HWND window);
    static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

protected:
    virtual LRESULT onWindowMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool afterCreate() { return true; }
    virtual void beforeDestroy() {}

    void addTrayIcon();
    void restoreFromTray();
    // Sets the timer that puts the shown window on the screen once the thread is idle; false when the
    // system refused it.
    virtual bool armPresentTimer();

private:
    void showTrayMenu();
    void hideToTray();
    void presentWindow();

    bool m_endLoopOnDestroy = false;
    bool m_closeToTray = false;
    bool m_exiting = false;
    bool m_trayIconShown = false;
    // Hidden by a close (not merely not yet shown): the icon is then the only way back.
    bool m_hiddenToTray = false;
    UINT m_trayCallbackMessage = kTrayCallbackMessage;
    UINT m_trayIconId = kTrayIconId;
    HWND m_window = nullptr;
    HWND m_childContent = nullptr;
    // On the screen: created layered, the window shows nothing before its attributes are set; once there
    // it is an ordinary window.
    bool m_presented = false;
};
