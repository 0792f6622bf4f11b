#pragma once

#include <time.h>

#include <cstdint>

namespace velmaris {

// Instants as one count of nanoseconds since 1970, for arithmetic that a
// timespec's two fields make awkward.

inline constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// Division that rounds down, so that instants before 1970 split into
// seconds and parts of a second the same way as those after.
constexpr std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor) {
  return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
}

constexpr std::int64_t NanosOf(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * kNanosPerSecond + time.tv_nsec;
}

// The whole seconds rounded down, so that tv_nsec is always 0 to
// 999,999,999 as the system calls want it, before 1970 too.
constexpr timespec TimespecOf(std::int64_t nanos) {
  const std::int64_t seconds = FloorDiv(nanos, kNanosPerSecond);
  return timespec{static_cast<time_t>(seconds), static_cast<long>(nanos - seconds * kNanosPerSecond)};
}

}  // namespace velmaris
