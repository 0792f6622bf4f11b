#include "listen/band_cycle.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace velmaris {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
// 2026-12-25T14:00:00Z, the start of a cycle.
constexpr std::int64_t kCycleStart = 1'798'207'200 * kSecond;

struct Case {
  const char* name;
  Band firstBand;
  std::int64_t firstNanos;
  // An instant, the band wanted then, and the next change after it.
  struct Moment {
    std::int64_t nanos;
    Band band;
    std::int64_t nextChange;
  };
  std::vector<Moment> moments;
};

class BandCycleTest : public ::testing::TestWithParam<Case> {};

TEST_P(BandCycleTest, OneBandACycleMovedASecondEarly) {
  const Case& c = GetParam();
  const BandCycle cycle(c.firstBand, c.firstNanos);
  for (const auto& moment : c.moments) {
    SCOPED_TRACE((moment.nanos - kCycleStart) / kSecond);
    EXPECT_EQ(cycle.WantedAt(moment.nanos), moment.band);
    EXPECT_EQ(cycle.NextChangeAfter(moment.nanos), moment.nextChange);
  }
}

constexpr std::int64_t kMinute = 60 * kSecond;

INSTANTIATE_TEST_SUITE_P(Cases, BandCycleTest,
                         ::testing::Values(
                             // Started at 14:01:35: the rest of that cycle is 14.100's; 18.110
                             // from 14:02:59, the last slot's dashes long over; 14.100 again
                             // five cycles on.
                             Case{"mid_cycle",
                                  1,
                                  kCycleStart + 95 * kSecond,
                                  {{kCycleStart + 95 * kSecond, 1, kCycleStart + 179 * kSecond},
                                   {kCycleStart + 179 * kSecond - 1, 1, kCycleStart + 179 * kSecond},
                                   {kCycleStart + 179 * kSecond, 2, kCycleStart + 359 * kSecond},
                                   {kCycleStart + 3 * kMinute, 2, kCycleStart + 359 * kSecond},
                                   {kCycleStart + 12 * kMinute + 10 * kSecond, 5, kCycleStart + 899 * kSecond},
                                   {kCycleStart + 15 * kMinute, 1, kCycleStart + 1079 * kSecond}}},
                             // 28.200 is followed by 14.100.
                             Case{"wraps",
                                  5,
                                  kCycleStart,
                                  {{kCycleStart, 5, kCycleStart + 179 * kSecond},
                                   {kCycleStart + 3 * kMinute, 1, kCycleStart + 359 * kSecond}}},
                             // Started in a cycle's last second: the first band is the next cycle's.
                             Case{"last_second",
                                  3,
                                  kCycleStart - 500'000'000,
                                  {{kCycleStart - 500'000'000, 3, kCycleStart + 179 * kSecond},
                                   {kCycleStart + 179 * kSecond, 4, kCycleStart + 359 * kSecond}}}),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace velmaris
