#include "crash_relaunch.h"

#include "arguments.h"

namespace host {

void CrashRelaunchGuard::armFromArguments(const std::vector<std::string>& arguments)
{
    setArmed(!hasCrashRestartedArgument(arguments));
}

bool CrashRelaunchGuard::claimRelaunch(bool (*debuggerPresent)())
{
    if (!isArmed()) return false;
    if (debuggerPresent != nullptr && debuggerPresent()) return false;
    bool expected = false;
    return m_relaunched.compare_exchange_strong(expected, true);
}

} // namespace host
