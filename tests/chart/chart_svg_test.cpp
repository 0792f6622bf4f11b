#include "chart/chart_svg.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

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

// A gathered log: a panel for each listener's band, named by the listener,
// and each slot in its own listener's panel only.
TEST(ChartSvg, APanelForEachListenersBand) {
  ListenLog log = LogOf(2, 36);  // 14.100 and 18.110
  log.listeners = {"", "N0CALL", "VE3/N0CALL"};
  for (std::size_t i = 0; i < log.slots.size(); ++i) log.slots[i].listener = static_cast<std::uint16_t>(i % 2 + 1);
  log.slots.push_back(log.slots.front());
  log.slots.back().listener = 2;
  log.slots.back().band = 3;
  std::ostringstream out;
  WriteChartSvg(log, out);
  const std::string svg = out.str();
  std::vector<std::string> titles;
  for (std::size_t at = svg.find(" MHz"); at != std::string::npos; at = svg.find(" MHz", at + 1)) {
    const std::size_t start = svg.rfind('>', at) + 1;
    titles.push_back(svg.substr(start, svg.find('<', at) - start));
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"14.100 MHz, heard by N0CALL", "18.110 MHz, heard by N0CALL",
                                              "14.100 MHz, heard by VE3/N0CALL", "18.110 MHz, heard by VE3/N0CALL",
                                              "21.150 MHz, heard by VE3/N0CALL"}));
  // 4 cycles' cells, two slots a band each, and one on 21.150: every slot once.
  std::size_t cells = 0;
  for (std::size_t at = svg.find("<rect x=\"", 0); at != std::string::npos; at = svg.find("<rect x=\"", at + 1)) {
    if (svg.compare(svg.find('>', at) + 1, 7, "<title>") == 0) ++cells;
  }
  EXPECT_EQ(cells, log.slots.size());
}

}  // namespace
}  // namespace velmaris
