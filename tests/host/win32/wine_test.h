#pragma once

// A very small test harness for the Windows host's tests, which run under wine without Qt.
// Each test is a function; CHECK records a failure and goes on, REQUIRE ends the test.

#include <windows.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace winetest {

struct Failure {};

inline int& failures()
{
    static int count = 0;
    return count;
}

inline std::string& currentCase()
{
    static std::string label;
    return label;
}

inline void fail(const char* file, int line, const std::string& what)
{
    ++failures();
    std::printf("FAIL %s:%d %s%s%s\n", file, line, currentCase().empty() ? "" : "[", currentCase().c_str(),
        currentCase().empty() ? "" : "] ");
    std::printf("     %s\n", what.c_str());
    std::fflush(stdout);
}

template <typename T>
std::string show(const T& value)
{
    std::ostringstream out;
    if constexpr (requires { out << value; })
        out << value;
    else
        out << "<value>";
    return out.str();
}

inline std::string show(const std::wstring& value)
{
    std::string out;
    for (wchar_t c : value) out += c < 128 ? static_cast<char>(c) : '?';
    return "L\"" + out + "\"";
}

// Labels the rows of a table-driven test in failure messages.
struct CaseLabel {
    explicit CaseLabel(std::string label) { currentCase() = std::move(label); }
    ~CaseLabel() { currentCase().clear(); }
};

// Runs the message loop of this thread until `done` holds or `timeoutMs` passed; true when it holds.
inline bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 5000)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done()) return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return false;
        MsgWaitForMultipleObjects(
            0, nullptr, FALSE, static_cast<DWORD>(deadline - now < 50 ? deadline - now : 50), QS_ALLINPUT);
    }
}

// Handles every message already queued (sent and posted) for this thread.
inline void pumpPending()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

using TestList = std::vector<std::pair<const char*, void (*)()>>;

inline int run(const TestList& tests)
{
    int passed = 0;
    int failed = 0;
    for (const auto& [name, test] : tests) {
        const int before = failures();
        const ULONGLONG started = GetTickCount64();
        std::printf("RUN  %s\n", name);
        std::fflush(stdout);
        try {
            test();
        } catch (const Failure&) {
        } catch (const std::exception& error) {
            fail(__FILE__, __LINE__, std::string("exception: ") + error.what());
        }
        currentCase().clear();
        if (failures() == before) {
            ++passed;
            std::printf("PASS %s (%llu ms)\n", name, GetTickCount64() - started);
        } else {
            ++failed;
            std::printf("FAIL %s (%llu ms)\n", name, GetTickCount64() - started);
        }
        std::fflush(stdout);
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    std::fflush(stdout);
    return failed == 0 ? 0 : 1;
}

} // namespace winetest

#define CHECK(condition)                                                                                               \
    do {                                                                                                               \
        if (!(condition)) winetest::fail(__FILE__, __LINE__, "CHECK(" #condition ")");                                 \
    } while (false)

#define CHECK_EQ(actual, expected)                                                                                     \
    do {                                                                                                               \
        const auto& actualValue = (actual);                                                                            \
        const auto& expectedValue = (expected);                                                                        \
        if (!(actualValue == expectedValue))                                                                           \
            winetest::fail(__FILE__, __LINE__,                                                                         \
                #actual " == " #expected ": got " + winetest::show(actualValue) + ", expected "                        \
                    + winetest::show(expectedValue));                                                                  \
    } while (false)

#define REQUIRE(condition)                                                                                             \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            winetest::fail(__FILE__, __LINE__, "REQUIRE(" #condition ")");                                             \
            throw winetest::Failure{};                                                                                 \
        }                                                                                                              \
    } while (false)
