#include "usage_channel.h"

#include "process_name.h"
#include "utf8.h"

#include <charconv>
#include <string_view>
#include <tuple>
#include <vector>

namespace host {

namespace {

using engine::EncodableMap;
using engine::EncodableValue;

// Entries are built in place: a reply with hundreds of processes is mostly allocation, so no
// temporary values are made and moved.
void put(EncodableMap& map, std::string_view key, auto&& value)
{
    map.emplace_back(std::piecewise_construct,
                     std::forward_as_tuple(std::in_place_type<std::string>, key.data(), key.size()),
                     std::forward_as_tuple(std::forward<decltype(value)>(value)));
}

void putCounters(EncodableMap& map, const InputCounters& counters)
{
    map.reserve(4);
    put(map, "keyboard_press_count", counters.keyPresses);
    put(map, "mouse_click_count", counters.mouseClicks);
    put(map, "mouse_move_count", counters.mouseMoves);
    put(map, "mouse_distance_px", counters.mouseDistancePx);
}

} // namespace

EncodableMap inputCountersToMap(const InputCounters& counters)
{
    EncodableMap map;
    putCounters(map, counters);
    return map;
}

EncodableValue foregroundAppRecord(const std::optional<ForegroundWindowInfo>& window)
{
    if (!window || window->processId == 0) return {};
    EncodableMap map;
    map.reserve(4);
    put(map, "process_id", static_cast<int32_t>(window->processId));
    put(map, "process_name", toUtf8Lenient(processNameFromPath(window->executablePath)));
    put(map, "executable_path", toUtf8Lenient(window->executablePath));
    put(map, "window_title", toUtf8Lenient(window->windowTitle));
    return EncodableValue(std::move(map));
}

EncodableValue inputActivityRecord(int64_t idleMs, const InputCounterStore& input)
{
    // Copy under the lock, build outside it: the hooks never wait on map building.
    std::vector<std::pair<uint32_t, InputCounters>> byProcess;
    InputCounters totals;
    input.snapshot(totals, byProcess);

    EncodableMap perProcess;
    perProcess.reserve(byProcess.size());
    for (const auto& [pid, counters] : byProcess) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, pid).ptr;
        auto& entry = perProcess.emplace_back(std::piecewise_construct,
                                              std::forward_as_tuple(std::in_place_type<std::string>, digits, end),
                                              std::forward_as_tuple(std::in_place_type<EncodableMap>));
        putCounters(std::get<EncodableMap>(entry.second), counters);
    }

    EncodableMap map;
    map.reserve(8);
    put(map, "idle_ms", idleMs);
    put(map, "microphone_active", false);
    put(map, "camera_active", false);
    put(map, "keyboard_press_count", totals.keyPresses);
    put(map, "mouse_click_count", totals.mouseClicks);
    put(map, "mouse_move_count", totals.mouseMoves);
    put(map, "mouse_distance_px", totals.mouseDistancePx);
    put(map, "input_by_process", std::move(perProcess));
    return EncodableValue(std::move(map));
}

EncodableValue displayStateRecord(const DisplayStateInfo& state)
{
    EncodableMap map;
    map.reserve(2);
    put(map, "display_on", state.displayOn);
    put(map, "changed_at_ms", state.changedAtMs);
    return EncodableValue(std::move(map));
}

void handleUsageCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result,
                     UsageProbes& probes, const InputCounterStore& input)
{
    if (call.method == "getForegroundApp") {
        result->success(foregroundAppRecord(probes.foregroundWindow()));
    } else if (call.method == "getInputActivity") {
        result->success(inputActivityRecord(probes.idleMs(), input));
    } else if (call.method == "getDisplayState") {
        result->success(displayStateRecord(probes.displayState()));
    } else {
        result->notImplemented();
    }
}

std::unique_ptr<engine::MethodChannel> openUsageChannel(engine::BinaryMessenger* messenger, UsageProbes& probes,
                                                        const InputCounterStore& input)
{
    auto channel = std::make_unique<engine::MethodChannel>(messenger, kUsageChannelName);
    channel->setMethodCallHandler([&probes, &input](const engine::MethodCall& call,
                                                    std::unique_ptr<engine::MethodResult> result) {
        handleUsageCall(call, std::move(result), probes, input);
    });
    return channel;
}

} // namespace host
