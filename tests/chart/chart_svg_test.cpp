#include "chart/chart_svg.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace velmaris {
namespace {

constexpr std::int64_t kCycle = 180;
constexpr std::int64_t kFirstCycle = 1'798'207'380;  // 2026-12-25T14:03:00Z

// `cycles` cycles in a row, each with `perCycle` slots (18 a band, up to
// five bands).
ListenLog LogOf(std::int64_t cycles, int perCycle) {
  ListenLog log;
  log.slots.reserve(static_cast<std::size_t>(cycles * perCycle));
  for (std::int64_t cycle = 0; cycle < cycles; ++cycle) {
    for (int i = 0; i < perCycle; ++i) {
      log.slots.push_back(
          {kFirstCycle + cycle * kCycle + std::int64_t{i % 18} * 10, i / 18 + 1, i % 18 + 1, SlotState::kNotHeard});
    }
  }
  log.windowStart = kFirstCycle;
  log.windowEnd = kFirstCycle + cycles * kCycle;
  return log;
}

// A window that a renderer would refuse (too many elements, too wide a
// picture) loses its earliest cycles, whole, until it fits; one that fits
// is drawn whole.
TEST(ChartSvg, AWindowTooLargeForARendererKeepsItsLatestCyclesThatFit) {
  const struct {
    const char* name;
    std::int64_t cycles;
    int perCycle;
    std::optional<std::int64_t> cyclesDropped;  // none: all of it fits
  } kCases[] = {
      {"a day on five bands", 480, 90, std::nullopt},
      {"just the most slots", 5000, 90, std::nullopt},
      {"a cycle's slots too many", 5001, 90, 1},
      {"far too many slots", 9000, 90, 4000},
      {"just the most cycles", kMostChartedCycles, 1, std::nullopt},
      {"a cycle too many", kMostChartedCycles + 1, 1, 1},
      {"a year of one slot a cycle", 175'200, 1, 175'200 - kMostChartedCycles},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ListenLog log = LogOf(c.cycles, c.perCycle);
    const std::size_t before = log.slots.size();
    const std::optional<ThinnedWindow> thinned = KeepWhatAChartCanHold(log);
    ASSERT_EQ(thinned.has_value(), c.cyclesDropped.has_value());
    EXPECT_LE(log.slots.size(), kMostChartedSlots);
    if (!thinned) {
      EXPECT_EQ(log.slots.size(), before);
      continue;
    }
    EXPECT_EQ(thinned->slotsBefore, before);
    EXPECT_EQ(thinned->cyclesBefore, c.cycles);
    const std::int64_t start = kFirstCycle + *c.cyclesDropped * kCycle;
    EXPECT_EQ(thinned->start, start);
    EXPECT_EQ(log.windowStart, start);
    EXPECT_EQ(log.slots.size(), before - static_cast<std::size_t>(*c.cyclesDropped * c.perCycle));
    EXPECT_EQ(log.slots.front().utc, start);
  }
}

}  // namespace
}  // namespace velmaris
