#pragma once

#include "host/core/crash_relaunch.h"

#include <windows.h>

#include <string>
#include <vector>

// The program's entry: console, COM, engine project, arguments, crash relaunch, window, message loop.
int hostEntry(HINSTANCE instance, HINSTANCE previousInstance, wchar_t* commandLine, int showCommand);

// The full path of the running program; empty when it cannot be read.
std::wstring executablePath();
// The process arguments without the program path, each converted strictly to UTF-8.
std::vector<std::string> commandLineArgumentsUtf8();
std::vector<std::string> commandLineArgumentsUtf8(const wchar_t* commandLine);

void openDebugConsole();

// Whether this process may start its one replacement after a crash.
host::CrashRelaunchGuard& crashRelaunchGuard();
// The command line of the replacement: the quoted program path and "--crash-restarted", nothing else.
std::wstring relaunchCommandLine(const std::wstring& program);
// Starts one new instance marked "--crash-restarted"; at most once per process. True when started.
bool relaunchAfterCrash();
LONG WINAPI crashExceptionFilter(EXCEPTION_POINTERS* exception);
