#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace host {

inline constexpr std::string_view kCrashRestartedArgument = "--crash-restarted";

// The arguments after the program path (the first element), each converted by toUtf8Strict, in order.
std::vector<std::string> argumentsWithoutProgram(const std::vector<std::u16string>& argv);
std::vector<std::string> argumentsWithoutProgram(int argc, const char* const* argv);

// True when one argument is exactly "--crash-restarted" (case-sensitive, whole argument).
bool hasCrashRestartedArgument(const std::vector<std::string>& arguments);

} // namespace host
