#pragma once

#include "host/core/display_state.h"
#include "host/core/input_counters.h"
#include "host/core/usage_channel.h"

#include <windows.h>

#include <optional>
#include <string>

// The Windows side of the usage channel: low-level input hooks, the foreground window, idle time and
// the display state, all feeding the platform-neutral records of the core.
namespace usage {

// GUID_CONSOLE_DISPLAY_STATE: the display is off (0), on (1) or dimmed (2).
inline constexpr GUID kConsoleDisplayState
    = {0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};

// Process-wide state: lives until the process exits.
host::InputCounterStore& inputCounters();
host::DisplayStateTracker& displayState();

// Adds `delta` to the totals and to the counters of the process owning the foreground window.
void recordInput(const host::InputCounters& delta);

LRESULT CALLBACK keyboardHook(int code, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK mouseHook(int code, WPARAM wparam, LPARAM lparam);

// Installs whichever hook is not installed yet; a failed installation leaves that device uncounted.
void installInputHooks();
void removeInputHooks();
bool keyboardHookInstalled();
bool mouseHookInstalled();

// Display on, changed now.
void beginDisplayState();
// A WM_POWERBROADCAST: follows console display-state changes, ignores everything else.
void onPowerBroadcast(WPARAM wparam, LPARAM lparam);

std::wstring windowTitleOf(HWND window);
// The system clock in milliseconds since the Unix epoch.
int64_t wallClockMs();

// The probes the channel handler reads on Windows.
class Win32UsageProbes final : public host::UsageProbes {
public:
    std::optional<host::ForegroundWindowInfo> foregroundWindow() override;
    int64_t idleMs() override;
    host::DisplayStateInfo displayState() override;
};

} // namespace usage
