#include "host_entry.h"

#include "engine_window.h"
#include "single_instance.h"

#include "host/core/arguments.h"
#include "host/core/utf8.h"

#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <io.h>
#include <iostream>
#include <memory>

namespace {

constexpr wchar_t kDataFolder[] = L"data";

engine::EngineProject projectFromDataFolder()
{
    engine::EngineProject project;
    const std::wstring data = std::wstring(kDataFolder) + L"\\";
    project.assetsPath = data + L"app_assets";
    project.unicodeDataPath = data + L"icudtl.dat";
    project.applicationLibraryPath = data + L"app.dll";
    return project;
}

void prepareConsole()
{
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) openDebugConsole();
}

bool debuggerPresent()
{
    return IsDebuggerPresent() != FALSE;
}

} // namespace

std::wstring executablePath()
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size() - 1) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::vector<std::string> commandLineArgumentsUtf8(const wchar_t* commandLine)
{
    int count = 0;
    wchar_t** split = CommandLineToArgvW(commandLine, &count);
    if (!split) return {};
    std::vector<std::u16string> argv;
    argv.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) argv.emplace_back(host::asUtf16(split[i]));
    LocalFree(split);
    return host::argumentsWithoutProgram(argv);
}

std::vector<std::string> commandLineArgumentsUtf8()
{
    return commandLineArgumentsUtf8(GetCommandLineW());
}

void openDebugConsole()
{
    if (!AllocConsole()) return;
    if (!freopen("CONOUT$", "w", stdout)) _dup2(_fileno(stdout), 1);
    if (!freopen("CONOUT$", "w", stderr)) _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    engine::resyncOutputStreams();
}

host::CrashRelaunchGuard& crashRelaunchGuard()
{
    static host::CrashRelaunchGuard guard;
    return guard;
}

std::wstring relaunchCommandLine(const std::wstring& program)
{
    return L"\"" + program + L"\" --crash-restarted";
}

namespace {

// Set once the winning thread's attempt is over, successful or not.
HANDLE relaunchFinishedEvent()
{
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

bool startReplacement()
{
    const std::wstring program = executablePath();
    if (program.empty()) return false;
    std::wstring commandLine = relaunchCommandLine(program);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP, nullptr,
            nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

} // namespace

bool relaunchAfterCrash()
{
    const HANDLE finished = relaunchFinishedEvent();
    if (!crashRelaunchGuard().claimRelaunch(&debuggerPresent)) {
        // Another thread of this dying process is starting the replacement. Returning now would end the
        // process (and that start with it) before the new process exists.
        if (crashRelaunchGuard().hasRelaunched() && finished) WaitForSingleObject(finished, 10000);
        return false;
    }
    const bool started = startReplacement();
    if (finished) SetEvent(finished);
    return started;
}

LONG WINAPI crashExceptionFilter(EXCEPTION_POINTERS*)
{
    relaunchAfterCrash();
    return EXCEPTION_EXECUTE_HANDLER;
}

int hostEntry(HINSTANCE, HINSTANCE, wchar_t*, int)
{
    prepareConsole();
    const bool comEntered = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));

    engine::EngineProject project = projectFromDataFolder();
    const std::vector<std::string> arguments = commandLineArgumentsUtf8();
    const bool crashRestarted = host::hasCrashRestartedArgument(arguments);
    crashRelaunchGuard().armFromArguments(arguments);
    SetUnhandledExceptionFilter(&crashExceptionFilter);
    project.entryArguments = arguments;

    // One instance per user: a later start brings the running one's window back instead.
    SingleInstance instance(SingleInstance::defaultName());
    if (!instance.acquire(crashRestarted ? SingleInstance::kCrashedPredecessorWaitMs : 0)) {
        instance.activateRunningInstance(SingleInstance::kRunningInstanceWaitMs);
        crashRelaunchGuard().disarm();
        if (comEntered) CoUninitialize();
        return 0;
    }

    // Before the first window: the engine's toolkit runs this thread's message loop.
    engine::EngineRuntime runtime;
    auto window = std::make_unique<EngineWindow>(project);
    if (!window->createHostWindow(L"Ostrel", {10, 10}, {1280, 720})) return 1;
    window->setEndLoopOnDestroy(true);
    window->setCloseToTray(true);
    instance.announceWindow(window->windowHandle());

    runtime.runMessageLoop();

    crashRelaunchGuard().disarm();
    if (comEntered) CoUninitialize();
    window.reset();
    return 0;
}
