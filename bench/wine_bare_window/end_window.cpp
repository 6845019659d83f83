// Ends a program under measurement as a person would:
//   end_window ostrel   chooses "Exit Ostrel" (closing the window would only hide it to the tray)
//   end_window bare     closes the bare window
//   end_window hide     closes Ostrel's window, which hides it to the tray
// Exit code 2 when there is no such window.

#include "win32_window.h"

#include <cstring>

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "ostrel") == 0) {
        HWND window = FindWindowW(Win32Window::kWindowClassName, L"Ostrel");
        if (!window) return 2;
        return PostMessageW(window, WM_COMMAND, MAKEWPARAM(Win32Window::kExitCommand, 0), 0) ? 0 : 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "hide") == 0) {
        HWND window = FindWindowW(Win32Window::kWindowClassName, L"Ostrel");
        if (!window) return 2;
        return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "bare") == 0) {
        HWND window = FindWindowW(nullptr, L"Bare");
        if (!window) return 2;
        return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
    }
    return 64;
}
