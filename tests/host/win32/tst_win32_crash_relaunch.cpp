// The crash relaunch, with real processes: this program starts itself as a crashing child, whose
// unhandled-exception filter starts one replacement marked "--crash-restarted". Every process of the
// run is kept in a job object, so the test can count them and wait until all have ended.

#include "wine_test.h"

#include "host_entry.h"

#include <cstdlib>

namespace {

constexpr wchar_t kLogVariable[] = L"OSTREL_TEST_RELAUNCH_LOG";
constexpr DWORD kCrashCode = 0xE0570001;

[[noreturn]] void crash()
{
    RaiseException(kCrashCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    ExitProcess(3); // not reached
}

// Child modes. Each arms the relaunch from its own arguments as the host's entry does.
[[noreturn]] void runChild(const std::vector<std::string>& arguments)
{
    crashRelaunchGuard().armFromArguments(arguments);
    SetUnhandledExceptionFilter(&crashExceptionFilter);
    const std::string mode = arguments.empty() ? std::string() : arguments.front();

    if (mode == "--crash-restarted") {
        // The replacement: note how it was started, then crash as well.
        wchar_t logPath[MAX_PATH] = {};
        GetEnvironmentVariableW(kLogVariable, logPath, MAX_PATH);
        HANDLE log = CreateFileW(logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
            FILE_ATTRIBUTE_NORMAL, nullptr);
        const std::wstring line = std::wstring(GetCommandLineW()) + L"\n";
        DWORD written = 0;
        WriteFile(log, line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)), &written, nullptr);
        CloseHandle(log);
        crash();
    }
    if (mode == "--two-threads") {
        // Two threads die at the same moment; only one replacement may start.
        static HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        auto body = [](void*) -> DWORD {
            WaitForSingleObject(go, INFINITE);
            crash();
        };
        HANDLE threads[] = {
            CreateThread(nullptr, 0, body, nullptr, 0, nullptr), CreateThread(nullptr, 0, body, nullptr, 0, nullptr)};
        SetEvent(go);
        WaitForMultipleObjects(2, threads, TRUE, INFINITE);
    }
    if (mode == "--after-loop")
        crashRelaunchGuard().disarm(); // the message loop has ended: tear-down crashes start nothing
    crash();
}

struct RunResult {
    DWORD childExitCode = 0;
    DWORD processCount = 0;
    std::vector<std::wstring> relaunchCommandLines;
};

RunResult runCrashingChild(const std::wstring& mode)
{
    RunResult result;
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring logPath = std::wstring(temp) + L"ostrel-relaunch-" + std::to_wstring(GetCurrentProcessId())
        + L"-" + std::to_wstring(GetTickCount64()) + L".log";
    SetEnvironmentVariableW(kLogVariable, logPath.c_str());

    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{};
    association.CompletionKey = job;
    association.CompletionPort = port;
    SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &association, sizeof(association));

    std::wstring commandLine = L"\"" + executablePath() + L"\" " + mode;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
            &startup, &child)) {
        winetest::fail(__FILE__, __LINE__, "the child could not be started");
        return result;
    }
    AssignProcessToJobObject(job, child.hProcess);
    ResumeThread(child.hThread);

    // Every process of the job has ended (the replacement included) when the job reports zero active.
    const ULONGLONG deadline = GetTickCount64() + 20000;
    bool allEnded = false;
    while (!allEnded && GetTickCount64() < deadline) {
        DWORD event = 0;
        ULONG_PTR key = 0;
        LPOVERLAPPED detail = nullptr;
        if (GetQueuedCompletionStatus(port, &event, &key, &detail, 500) && event == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO)
            allEnded = true;
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
        if (!allEnded
            && QueryInformationJobObject(
                job, JobObjectBasicAccountingInformation, &accounting, sizeof(accounting), nullptr)
            && accounting.ActiveProcesses == 0)
            allEnded = true;
    }
    CHECK(allEnded);
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof(accounting), nullptr);
    result.processCount = accounting.TotalProcesses;

    WaitForSingleObject(child.hProcess, 5000);
    GetExitCodeProcess(child.hProcess, &result.childExitCode);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    if (!allEnded) TerminateJobObject(job, 99);
    CloseHandle(port);
    CloseHandle(job);

    HANDLE log = CreateFileW(logPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log != INVALID_HANDLE_VALUE) {
        std::wstring text(GetFileSize(log, nullptr) / sizeof(wchar_t), L'\0');
        DWORD read = 0;
        ReadFile(log, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &read, nullptr);
        CloseHandle(log);
        size_t start = 0;
        for (size_t end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1)
            result.relaunchCommandLines.push_back(text.substr(start, end - start));
        DeleteFileW(logPath.c_str());
    }
    return result;
}

void crashStartsExactlyOneReplacement()
{
    struct Row {
        const wchar_t* mode;
        DWORD processes; // the crashing child, plus its replacement when one is started
        size_t relaunches;
    };
    const Row rows[] = {
        {L"--crash", 2, 1},
        {L"--two-threads", 2, 1},
        {L"--after-loop", 1, 0},
        // Started as a replacement already: its own crash starts nothing.
        {L"--crash-restarted", 1, 1},
    };
    for (const Row& row : rows) {
        winetest::CaseLabel label(winetest::show(std::wstring(row.mode)));
        const RunResult result = runCrashingChild(row.mode);
        // The filter ends the process quietly with the exception's code.
        CHECK_EQ(result.childExitCode, kCrashCode);
        CHECK_EQ(result.processCount, row.processes);
        REQUIRE(result.relaunchCommandLines.size() == row.relaunches);
        for (const std::wstring& line : result.relaunchCommandLines) {
            // Only the marker is passed on, never the crashed instance's own arguments.
            CHECK(commandLineArgumentsUtf8(line.c_str()) == std::vector<std::string>{"--crash-restarted"});
            CHECK_EQ(line, relaunchCommandLine(executablePath()));
        }
    }
}

} // namespace

int wmain()
{
    const auto arguments = commandLineArgumentsUtf8();
    if (!arguments.empty()) runChild(arguments);
    return winetest::run({{"crashStartsExactlyOneReplacement", crashStartsExactlyOneReplacement}});
}
