#include "usage_channel.h"

#include "process_name.h"
#include "utf8.h"

#include <vector>

namespace host {

namespace {

using engine::EncodableMap;
using engine::EncodableValue;

EncodableValue key(const char* text) { return EncodableValue(std::string(text)); }

} // namespace

EncodableMap inputCountersToMap(const InputCounters& counters)
{
    EncodableMap map;
    map.reserve(4);
    map.emplace_back(key("keyboard_press_count"), EncodableValue(counters.keyPresses));
    map.emplace_back(key("mouse_click_count"), EncodableValue(counters.mouseClicks));
    map.emplace_back(key("mouse_move_count"), EncodableValue(counters.mouseMoves));
    map.emplace_back(key("mouse_distance_px"), EncodableValue(counters.mouseDistancePx));
    return map;
}

EncodableValue foregroundAppRecord(const std::optional<ForegroundWindowInfo>& window)
{
    if (!window || window->processId == 0) return {};
    EncodableMap map;
    map.reserve(4);
    map.emplace_back(key("process_id"), EncodableValue(static_cast<int32_t>(window->processId)));
    map.emplace_back(key("process_name"), EncodableValue(toUtf8Lenient(processNameFromPath(window->executablePath))));
    map.emplace_back(key("executable_path"), EncodableValue(toUtf8Lenient(window->executablePath)));
    map.emplace_back(key("window_title"), EncodableValue(toUtf8Lenient(window->windowTitle)));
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
    for (const auto& [pid, counters] : byProcess)
        perProcess.emplace_back(EncodableValue(std::to_string(pid)), EncodableValue(inputCountersToMap(counters)));

    EncodableMap map;
    map.reserve(8);
    map.emplace_back(key("idle_ms"), EncodableValue(idleMs));
    map.emplace_back(key("microphone_active"), EncodableValue(false));
    map.emplace_back(key("camera_active"), EncodableValue(false));
    map.emplace_back(key("keyboard_press_count"), EncodableValue(totals.keyPresses));
    map.emplace_back(key("mouse_click_count"), EncodableValue(totals.mouseClicks));
    map.emplace_back(key("mouse_move_count"), EncodableValue(totals.mouseMoves));
    map.emplace_back(key("mouse_distance_px"), EncodableValue(totals.mouseDistancePx));
    map.emplace_back(key("input_by_process"), EncodableValue(std::move(perProcess)));
    return EncodableValue(std::move(map));
}

EncodableValue displayStateRecord(const DisplayStateInfo& state)
{
    EncodableMap map;
    map.reserve(2);
    map.emplace_back(key("display_on"), EncodableValue(state.displayOn));
    map.emplace_back(key("changed_at_ms"), EncodableValue(state.changedAtMs));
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
