/*
 * Measures moving an input-activity reply through the standard codec in four ways: encode then
 * decode into a value tree, encode alone, decode alone, and a streaming round trip. In the
 * streaming case a StandardWriter emits the reply field by field and a StandardReader reads the
 * counters straight into plain structs. Every benchmark builds the same 100-process reply once,
 * outside the timed loop. The round trips also report the encoded size as the "bytes" counter.
 */
#include "standard_codec.h"

#include <benchmark/benchmark.h>

using namespace engine;

namespace {
// An input-activity reply with 100 processes, as the usage channel sends it.
EncodableValue inputActivity(int processes)
{
    // Derives four counters from one base, e.g. base 34 gives 34 presses, 17 clicks, 102 moves and
    // 1360 pixels.
    auto counters = [](int64_t base) {
        return EncodableMap{{"keyboard_press_count", base}, {"mouse_click_count", base / 2},
            {"mouse_move_count", base * 3}, {"mouse_distance_px", base * 40}};
    };
    EncodableMap perProcess;
    // Process keys run "1000" to "1099" for 100 processes, and process i gets counters(i * 17), so
    // process 2 reports 34 presses.
    for (int i = 0; i < processes; ++i) perProcess.emplace_back(std::to_string(1000 + i), counters(i * 17));
    EncodableMap reply{{"idle_ms", int64_t(1200)}, {"microphone_active", false}, {"camera_active", false}};
    // The top level ends up with 3 + 4 + 1 = 8 entries, with input_by_process appended last.
    for (auto& entry : counters(123456)) reply.push_back(entry);
    reply.emplace_back("input_by_process", std::move(perProcess));
    return reply;
}
} // namespace

static void BM_CodecRoundTripInputActivity(benchmark::State& state)
{
    // Built before the loop so only codec work is timed.
    const EncodableValue value = inputActivity(100);
    ByteList buffer;
    for (auto _ : state) {
        // Cleared each iteration so the reused buffer holds exactly one encoded reply.
        buffer.clear();
        StandardCodec::encodeInto(value, buffer);
        auto decoded = StandardCodec::decode(buffer);
        benchmark::DoNotOptimize(decoded);
    }
    // After the loop the buffer holds the last encoding, so this is one reply's encoded length.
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
    // Encoded once up front, so the loop times decoding only.
    const ByteList buffer = StandardCodec::encode(inputActivity(100));
    for (auto _ : state) {
        auto decoded = StandardCodec::decode(buffer);
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(BM_CodecDecodeInputActivity)->Unit(benchmark::kMicrosecond);

namespace {
// Fields start at zero, so a counter absent from the input stays 0.
struct Counters {
    int64_t keys = 0, clicks = 0, moves = 0, distance = 0;
};

// Reads counter entries the way a consumer does: straight into its own fields, no value tree.
bool readCounterValue(StandardReader& r, std::string_view key, Counters& c)
{
    // Maps a known key to the field it fills; any other key yields nullptr.
    int64_t* field = key == "keyboard_press_count" ? &c.keys
        : key == "mouse_click_count"               ? &c.clicks
        : key == "mouse_move_count"                ? &c.moves
        : key == "mouse_distance_px"               ? &c.distance
                                                   : nullptr;
    // Unknown values are skipped rather than left unread, so the reader stays aligned on the next
    // key; at top level idle_ms and the two booleans take this path.
    return field ? r.readInt(*field) : r.skipValue();
}

// Reads `entries` key/value pairs and stops at the first failed read, returning false.
bool readCounters(StandardReader& r, size_t entries, Counters& c)
{
    for (size_t i = 0; i < entries; ++i) {
        std::string_view key;
        if (!r.readString(key) || !readCounterValue(r, key, c)) return false;
    }
    return true;
}
} // namespace

// The channel's path: the host writes the reply without a value tree, the reader takes what it needs.
static void BM_CodecStreamRoundTripInputActivity(benchmark::State& state)
{
    const EncodableValue value = inputActivity(100);
    const EncodableMap& top = value.as<EncodableMap>();
    const EncodableMap& perProcess = value.find("input_by_process")->as<EncodableMap>();
    ByteList buffer;
    // Reserving 16 KiB and 128 slots (at least 100) keeps buffer growth out of the timed loop.
    buffer.reserve(16 * 1024);
    std::vector<std::pair<std::string_view, Counters>> processes;
    processes.reserve(128);
    for (auto _ : state) {
        buffer.clear();
        StandardWriter w(buffer);
        // The header count is the 8 top-level entries built by inputActivity.
        w.beginMap(top.size());
        for (const auto& [k, v] : top) {
            w.writeString(k.as<std::string>());
            // Compares addresses, so only the entry that find returns is written by hand; every
            // other value goes through the generic writer.
            if (&v != value.find("input_by_process")) {
                w.writeValue(v);
                continue;
            }
            w.beginMap(perProcess.size());
            for (const auto& [pid, counters] : perProcess) {
                w.writeString(pid.as<std::string>());
                // Four matches the entries counters() produces for each process, so the header
                // agrees with what follows.
                w.beginMap(4);
                for (const auto& [ck, cv] : counters.as<EncodableMap>()) {
                    w.writeString(ck.as<std::string>());
                    w.writeInt64(cv.asInt64());
                }
            }
        }

        StandardReader r(buffer);
        Counters totals;
        // Cleared each iteration so the size check below counts only this iteration's reads.
        processes.clear();
        size_t n = 0;
        // Each read feeds `ok`, and both loops stop at the first failure.
        bool ok = r.readMapHeader(n);
        for (size_t i = 0; ok && i < n; ++i) {
            std::string_view key;
            ok = r.readString(key);
            if (!ok) break;
            if (key == "input_by_process") {
                size_t count = 0;
                ok = r.readMapHeader(count);
                for (size_t p = 0; ok && p < count; ++p) {
                    std::string_view pid;
                    size_t entries = 0;
                    Counters c;
                    // Short-circuits in order: the pid, then the inner header, then its counters.
                    ok = r.readString(pid) && r.readMapHeader(entries) && readCounters(r, entries, c);
                    processes.emplace_back(pid, c);
                }
            } else {
                ok = readCounterValue(r, key, totals);
            }
        }
        // All 100 processes must come back; anything else marks the run as failed.
        if (!ok || processes.size() != 100) state.SkipWithError("reply not read back");
        benchmark::DoNotOptimize(processes.data());
        benchmark::DoNotOptimize(totals);
    }
    state.counters["bytes"] = static_cast<double>(buffer.size());
}
BENCHMARK(BM_CodecStreamRoundTripInputActivity)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
