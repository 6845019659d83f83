#include "arguments.h"

#include "utf8.h"

#include <algorithm>

namespace host {

std::vector<std::string> argumentsWithoutProgram(const std::vector<std::u16string>& argv)
{
    std::vector<std::string> out;
    for (std::size_t i = 1; i < argv.size(); ++i) out.push_back(toUtf8Strict(argv[i]));
    return out;
}

std::vector<std::string> argumentsWithoutProgram(int argc, const char* const* argv)
{
    std::vector<std::string> out;
    for (int i = 1; i < argc && argv != nullptr; ++i) out.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return out;
}

bool hasCrashRestartedArgument(const std::vector<std::string>& arguments)
{
    return std::find(arguments.begin(), arguments.end(), kCrashRestartedArgument) != arguments.end();
}

} // namespace host
