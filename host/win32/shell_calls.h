#pragma once

#include <windows.h>
#include <shellapi.h>

// The two shell calls whose effect a program cannot read back (the notification-area icon and the
// title-bar attribute). Everything goes through this table so tests can watch the calls.
struct ShellCalls {
    BOOL(WINAPI* notifyIcon)(DWORD message, NOTIFYICONDATAW* data);
    HRESULT(WINAPI* setWindowAttribute)(HWND window, DWORD attribute, LPCVOID value, DWORD size);
};

ShellCalls& shellCalls();
