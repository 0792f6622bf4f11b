#include "platform/timer_ticks.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

namespace velmaris {
namespace {

using std::chrono::nanoseconds;

constexpr std::int64_t kLatestNanos = std::numeric_limits<std::int64_t>::max();
// The ticks that the clock's last nanosecond holds, worked out by hand:
// floor((2^63 - 1) x 1,193,180 / (65,536 x 10^9)).
constexpr std::uint64_t kLatestTick = 167'925'156'355;

// Exact values, from the origin to the far end of the clock's range,
// where a plain 64-bit product of nanoseconds and timer hertz overflows.
TEST(TimerTicks, CountsWholeTicksExactly) {
  const struct {
    std::int64_t nanos;
    std::uint64_t ticks;
  } cases[] = {
      {0, 0},
      {54'925'493, 0},  // a nanosecond before the first tick ends
      {54'925'494, 1},
      {1'000'000'000, 18},              // 18.2065 a second
      {65'536'000'000'000, 1'193'180},  // exactly a whole number of ticks
      {86'400'000'000'000, 1'573'040},  // a day
      {kLatestNanos, kLatestTick},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TicksAt(nanoseconds(c.nanos)), c.ticks) << c.nanos << " ns";
  }
}

// The wait for a tick ends on the first nanosecond that holds it, never
// one early and never one late, however large the tick.
TEST(TimerTicks, EachTickStartsOnTheFirstNanosecondThatHoldsIt) {
  const std::uint64_t ticks[] = {1,
                                 2,
                                 18,
                                 59'658,
                                 59'659,
                                 59'660,
                                 1'193'180,
                                 1'573'040,
                                 4'000'000'000,
                                 kLatestTick - 59'659,
                                 kLatestTick - 1,
                                 kLatestTick};
  for (const std::uint64_t tick : ticks) {
    const nanoseconds start = StartOfTick(tick);
    EXPECT_EQ(TicksAt(start), tick) << "tick " << tick;
    EXPECT_EQ(TicksAt(start - nanoseconds(1)), tick - 1) << "tick " << tick;
  }
  EXPECT_EQ(StartOfTick(0), nanoseconds(0));
}

// A tick the clock never reaches is waited for until the end of its range.
TEST(TimerTicks, TicksBeyondTheClocksRangeStartAtItsEnd) {
  for (const std::uint64_t tick :
       {kLatestTick + 1, kLatestTick + 59'659, std::uint64_t{1} << 40, std::numeric_limits<std::uint64_t>::max()}) {
    EXPECT_EQ(StartOfTick(tick), nanoseconds::max()) << "tick " << tick;
  }
}

}  // namespace
}  // namespace velmaris
