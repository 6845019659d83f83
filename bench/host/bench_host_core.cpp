/*
 * Times the host's input counter store and the encoding of an input-activity reply. It covers
 * recording key presses across 200 processes, recording mouse moves, and writing the record into a
 * success envelope. IdleProbes returns fixed values, so no system query is timed.
 */
#include "input_counters.h"
#include "usage_channel.h"

#include "standard_codec.h"

#include <benchmark/benchmark.h>

namespace {

class IdleProbes final : public host::UsageProbes {
public:
    std::optional<host::ForegroundWindowInfo> foregroundWindow() override { return std::nullopt; }
    int64_t idleMs() override { return 1234; }
    host::DisplayStateInfo displayState() override { return {}; }
};

void fill(host::InputCounterStore& store, uint32_t processes)
{
    // Pids are multiples of 37, from 37 up to 37 * processes, and each gets one key press and one
    // move.
    for (uint32_t pid = 1; pid <= processes; ++pid) {
        store.recordInput(host::InputCounters::keyPress(), pid * 37);
        store.recordInput(host::InputCounters::move(12), pid * 37);
    }
}

void BM_RecordInput(benchmark::State& state)
{
    host::InputCounterStore store;
    fill(store, 200);
    uint32_t i = 0;
    for (auto _ : state) {
        // Cycles through exactly the pids fill used, e.g. i = 1 gives 74, i = 199 gives 7400 and i
        // = 200 gives 37.
        store.recordInput(host::InputCounters::keyPress(), (++i % 200 + 1) * 37);
    }
}
BENCHMARK(BM_RecordInput);

void BM_RecordMouseMove(benchmark::State& state)
{
    host::InputCounterStore store;
    fill(store, 200);
    int32_t x = 0;
    // The mask keeps x within 0 to 1023.
    for (auto _ : state) store.recordMouseMove({++x & 1023, 300}, 37);
}
BENCHMARK(BM_RecordMouseMove);

// A full reply as the channel sends it: the record built from 200 processes and encoded.
void BM_InputActivityEncode(benchmark::State& state)
{
    host::InputCounterStore store;
    fill(store, static_cast<uint32_t>(state.range(0)));
    IdleProbes probes;
    for (auto _ : state) {
        const int64_t idleMs = probes.idleMs();
        engine::ByteList bytes = engine::StandardMethodCodec::encodeSuccessEnvelopeWith(
            [&](engine::StandardWriter& writer) { host::writeInputActivityRecord(writer, idleMs, store); });
        benchmark::DoNotOptimize(bytes.data());
    }
}
// The argument is the process count passed to fill.
BENCHMARK(BM_InputActivityEncode)->Arg(200);

} // namespace

BENCHMARK_MAIN();
