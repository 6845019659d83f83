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

// Entries are built in place, without temporaries to move.
void put(EncodableMap& map, std::string_view key, auto&& value)
{
    map.emplace_back(std::piecewise_construct,
        std::forward_as_tuple(std::in_place_type<std::string>, key.data(), key.size()),
        std::forward_as_tuple(std::forward<decltype(value)>(value)));
}

// The four counter entries; the record holds them at its top level and once per process in a map.
void writeCounterEntries(engine::StandardWriter& writer, const InputCounters& counters)
{
    writer.writeString("keyboard_press_count");
    writer.writeInt64(counters.keyPresses);
    writer.writeString("mouse_click_count");
    writer.writeInt64(counters.mouseClicks);
    writer.writeString("mouse_move_count");
    writer.writeInt64(counters.mouseMoves);
    writer.writeString("mouse_distance_px");
    writer.writeInt64(counters.mouseDistancePx);
}

} // namespace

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

void writeInputActivityRecord(engine::StandardWriter& writer, int64_t idleMs, const InputCounterStore& input)
{
    // Copy under the lock, write outside it: the hooks never wait on the reply.
    std::vector<std::pair<uint32_t, InputCounters>> byProcess;
    InputCounters totals;
    input.snapshot(totals, byProcess);

    writer.beginMap(8);
    writer.writeString("idle_ms");
    writer.writeInt64(idleMs);
    writer.writeString("microphone_active");
    writer.writeBool(false);
    writer.writeString("camera_active");
    writer.writeBool(false);
    writeCounterEntries(writer, totals);
    writer.writeString("input_by_process");
    writer.beginMap(byProcess.size());
    for (const auto& [pid, counters] : byProcess) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, pid).ptr;
        writer.writeString(std::string_view(digits, static_cast<size_t>(end - digits)));
        writer.beginMap(4);
        writeCounterEntries(writer, counters);
    }
}

EncodableValue displayStateRecord(const DisplayStateInfo& state)
{
    EncodableMap map;
    map.reserve(2);
    put(map, "display_on", state.displayOn);
    put(map, "changed_at_ms", state.changedAtMs);
    return EncodableValue(std::move(map));
}

void handleUsageCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result, UsageProbes& probes,
    const InputCounterStore& input)
{
    if (call.method == "getForegroundApp") {
        result->success(foregroundAppRecord(probes.foregroundWindow()));
    } else if (call.method == "getInputActivity") {
        const int64_t idleMs = probes.idleMs();
        result->successWith([&](engine::StandardWriter& writer) { writeInputActivityRecord(writer, idleMs, input); });
    } else if (call.method == "getDisplayState") {
        result->success(displayStateRecord(probes.displayState()));
    } else {
        result->notImplemented();
    }
}

std::unique_ptr<engine::MethodChannel> openUsageChannel(
    engine::BinaryMessenger* messenger, UsageProbes& probes, const InputCounterStore& input)
{
    auto channel = std::make_unique<engine::MethodChannel>(messenger, kUsageChannelName);
    channel->setMethodCallHandler(
        [&probes, &input](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
            handleUsageCall(call, std::move(result), probes, input);
        });
    return channel;
}

} // namespace host
