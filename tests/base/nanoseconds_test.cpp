#include "base/nanoseconds.hpp"

#include <gtest/gtest.h>

namespace velmaris {
namespace {

// Both ways, on either side of 1970 and of a whole second: the part of a
// second is never negative.
TEST(Nanoseconds, TimespecsRoundDownToTheWholeSecond) {
  const struct {
    std::int64_t nanos;
    time_t seconds;
    long part;
  } cases[] = {
      {0, 0, 0},
      {1, 0, 1},
      {kNanosPerSecond - 1, 0, 999'999'999},
      {kNanosPerSecond, 1, 0},
      {1'799'999'999'500'000'000, 1'799'999'999, 500'000'000},
      {-1, -1, 999'999'999},
      {-kNanosPerSecond, -1, 0},
      {-kNanosPerSecond - 1, -2, 999'999'999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nanos);
    const timespec time = TimespecOf(c.nanos);
    EXPECT_EQ(time.tv_sec, c.seconds);
    EXPECT_EQ(time.tv_nsec, c.part);
    EXPECT_EQ(NanosOf(time), c.nanos);
  }
}

}  // namespace
}  // namespace velmaris
