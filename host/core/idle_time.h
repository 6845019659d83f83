#pragma once

#include <cstdint>

namespace host {

// Milliseconds between two readings of the 32-bit millisecond tick count. Modular subtraction, so the
// answer stays right when the tick count wrapped (about every 49.7 days) between the two readings.
constexpr int64_t idleMsFromTicks(uint32_t nowTick, uint32_t lastInputTick)
{
    return static_cast<int64_t>(static_cast<uint32_t>(nowTick - lastInputTick));
}

// Wall-clock milliseconds since the Unix epoch (UTC), truncated toward zero.
int64_t wallClockMs();

} // namespace host
