#pragma once

namespace host {
class CrashRelaunchGuard;
}

// Installs handlers for the fatal signals (an unhandled exception ends in SIGABRT). When `guard` allows,
// the handler starts one new instance of this program with the single argument "--crash-restarted",
// then lets the signal end the process as it would have. Everything the handler needs is prepared here,
// so the handler itself only forks and executes. False when the program's own path cannot be read.
bool installCrashRelaunch(host::CrashRelaunchGuard* guard);

// True when this process was started by a crashing instance of the same program (its parent);
// then waits up to `timeoutMs` for that instance to be gone. False at once otherwise.
bool waitForCrashedParent(int timeoutMs);
