#include "standard_codec.h"

#include <benchmark/benchmark.h>

using namespace engine;

namespace {
// An input-activity reply with 100 processes, as the usage channel sends it.
EncodableValue inputActivity(int processes)
{
    auto counters = [](int64_t base) {
        return EncodableMap{{"keyboard_press_count", base}, {"mouse_click_count", base / 2},
                            {"mouse_move_count", base * 3}, {"mouse_distance_px", base * 40}};
    };
    EncodableMap perProcess;
    for (int i = 0; i < processes; ++i) perProcess.emplace_back(std::to_string(1000 + i), counters(i * 17));
    EncodableMap reply{{"idle_ms", int64_t(1200)}, {"microphone_active", false}, {"camera_active", false}};
    for (auto& entry : counters(123456)) reply.push_back(entry);
    reply.emplace_back("input_by_process", std::move(perProcess));
    return reply;
}
} // namespace

static void BM_CodecRoundTripInputActivity(benchmark::State& state)
{
    const EncodableValue value = inputActivity(100);
    ByteList buffer;
    for (auto _ : state) {
        buffer.clear();
        StandardCodec::encodeInto(value, buffer);
        auto decoded = StandardCodec::decode(buffer);
        benchmark::DoNotOptimize(decoded);
    }
    state.counters["bytes"] = static_cast<double>(buffer.size());
}
BENCHMARK(BM_CodecRoundTripInputActivity)->Unit(benchmark::kMicrosecond);

static void BM_CodecEncodeInputActivity(benchmark::State& state)
{
    const EncodableValue value = inputActivity(100);
    ByteList buffer;
    for (auto _ : state) {
        buffer.clear();
        StandardCodec::encodeInto(value, buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_CodecEncodeInputActivity)->Unit(benchmark::kMicrosecond);

static void BM_CodecDecodeInputActivity(benchmark::State& state)
{
    const ByteList buffer = StandardCodec::encode(inputActivity(100));
    for (auto _ : state) {
        auto decoded = StandardCodec::decode(buffer);
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(BM_CodecDecodeInputActivity)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
