#pragma once

#include <chrono>
#include <cstdint>

namespace velmaris {

// The PC's timer on a clock that counts nanoseconds: 1,193,180 Hz counted
// down from 65,536, so a tick is 65,536 / 1,193,180 s. The arithmetic is
// split so that no product overflows 64 bits anywhere in the clock's range.

// The ticks whole by `elapsed` (not negative) since the clock's origin.
std::uint64_t TicksAt(std::chrono::nanoseconds elapsed);

// The first nanosecond at which TicksAt reaches `tick`; the largest
// nanosecond count for a tick beyond the clock's range.
std::chrono::nanoseconds StartOfTick(std::uint64_t tick);

}  // namespace velmaris
