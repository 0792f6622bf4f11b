#include "platform/timer_ticks.hpp"

#include <limits>

namespace velmaris {

namespace {

// 1,193,180 / (65,536 x 10^9) ticks a nanosecond, reduced by their common
// factor 20: one period of kNanosPerPeriod nanoseconds holds exactly
// kTicksPerPeriod ticks.
constexpr std::uint64_t kTicksPerPeriod = 59'659;
constexpr std::uint64_t kNanosPerPeriod = 3'276'800'000'000;
static_assert(kTicksPerPeriod * 20 == 1'193'180 && kNanosPerPeriod * 20 == 65'536 * 1'000'000'000ULL);
// What is left over within a period stays below 2^64 when multiplied.
static_assert(kNanosPerPeriod < std::numeric_limits<std::uint64_t>::max() / kTicksPerPeriod);

}  // namespace

std::uint64_t TicksAt(std::chrono::nanoseconds elapsed) {
  const auto nanos = static_cast<std::uint64_t>(elapsed.count());
  const std::uint64_t periods = nanos / kNanosPerPeriod;
  const std::uint64_t rest = nanos % kNanosPerPeriod;
  return periods * kTicksPerPeriod + rest * kTicksPerPeriod / kNanosPerPeriod;
}

std::chrono::nanoseconds StartOfTick(std::uint64_t tick) {
  using Count = std::chrono::nanoseconds::rep;
  constexpr auto kLatest = static_cast<std::uint64_t>(std::numeric_limits<Count>::max());
  const std::uint64_t periods = tick / kTicksPerPeriod;
  const std::uint64_t rest = tick % kTicksPerPeriod;
  if (periods > kLatest / kNanosPerPeriod) return std::chrono::nanoseconds::max();
  const std::uint64_t whole = periods * kNanosPerPeriod;
  // Rounded up: the first nanosecond that holds the whole tick.
  const std::uint64_t part = (rest * kNanosPerPeriod + kTicksPerPeriod - 1) / kTicksPerPeriod;
  if (part > kLatest - whole) return std::chrono::nanoseconds::max();
  return std::chrono::nanoseconds(static_cast<Count>(whole + part));
}

}  // namespace velmaris
