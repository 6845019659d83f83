#pragma once

#include "display_state.h"
#include "input_counters.h"

#include "encodable_value.h"
#include "method_channel.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace host {

inline constexpr const char* kUsageChannelName = "ostrel/windows_usage";

// What the platform knows about the foreground window. Texts are UTF-16 as the platform gives them.
struct ForegroundWindowInfo {
    uint32_t processId = 0; // never 0 for a real record
    std::u16string executablePath; // empty when the process cannot be queried
    std::u16string windowTitle; // empty when it has none
};

// Platform facts the usage channel reads; each platform implements them.
class UsageProbes {
public:
    virtual ~UsageProbes() = default;
    // The foreground window and its process; nullopt when there is none or its process id is 0.
    virtual std::optional<ForegroundWindowInfo> foregroundWindow() = 0;
    // Milliseconds since the last user input; 0 when it cannot be read.
    virtual int64_t idleMs() = 0;
    virtual DisplayStateInfo displayState() = 0;
};

// The records, as string-keyed maps of the standard codec.
// Null when there is no window or its process id is 0.
engine::EncodableValue foregroundAppRecord(const std::optional<ForegroundWindowInfo>& window);
// The input-activity record, written straight into a reply (it can be large: no value tree).
void writeInputActivityRecord(engine::StandardWriter& writer, int64_t idleMs, const InputCounterStore& input);
engine::EncodableValue displayStateRecord(const DisplayStateInfo& state);

// Answers one call on the usage channel at once: "getForegroundApp", "getInputActivity" and
// "getDisplayState" (exact, case-sensitive; arguments ignored); anything else gets not-implemented.
void handleUsageCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result, UsageProbes& probes,
    const InputCounterStore& input);

// Opens the usage channel on `messenger` with handleUsageCall as its handler. The probes and the
// store must outlive the channel's handler (clear it with setMethodCallHandler(nullptr)).
std::unique_ptr<engine::MethodChannel> openUsageChannel(
    engine::BinaryMessenger* messenger, UsageProbes& probes, const InputCounterStore& input);

} // namespace host
