#pragma once

#include <cstdint>

#include "base/nanoseconds.hpp"
#include "data/schedule.hpp"

namespace velmaris {

// The timetable on the UTC clock the beacons keep: a slot is ten seconds
// from a whole ten seconds of UTC, a cycle the three minutes from a whole
// three minutes. POSIX time counts every day as 86400 seconds, so both
// line up with the time since 1970 itself. Instants in whole seconds or in
// nanoseconds since 1970; all pure.

inline constexpr int kSlotSeconds = 10;
inline constexpr std::int64_t kCycleSeconds = 180;
inline constexpr std::int64_t kSlotNanos = kSlotSeconds * kNanosPerSecond;
inline constexpr std::int64_t kCycleNanos = kCycleSeconds * kNanosPerSecond;

// The slot of the cycle (0 to 17) that holds the instant.
SlotIndex SlotOfSecond(std::int64_t utcSeconds);
SlotIndex SlotOfInstant(std::int64_t nanos);

// The start of the slot, and of the cycle, that hold the instant.
constexpr std::int64_t SlotStartOf(std::int64_t nanos) { return FloorDiv(nanos, kSlotNanos) * kSlotNanos; }
constexpr std::int64_t CycleStartOfSecond(std::int64_t utcSeconds) {
  return FloorDiv(utcSeconds, kCycleSeconds) * kCycleSeconds;
}
constexpr std::int64_t CycleStartOf(std::int64_t nanos) { return FloorDiv(nanos, kCycleNanos) * kCycleNanos; }

// The first slot start at or after the instant.
constexpr std::int64_t SlotStartAtOrAfter(std::int64_t nanos) { return -SlotStartOf(-nanos); }

}  // namespace velmaris
