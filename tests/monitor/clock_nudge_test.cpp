#include "monitor/clock_nudge.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/failure.hpp"
#include "monitor/monitor_fixture.hpp"
#include "platform/services.hpp"
#include "support/simulated_machine.hpp"

namespace velmaris {
namespace {

using testing::MarkedBeacons;
using testing::MonitorRun;
using testing::OnAirRow;
using testing::SampleRecord;
using testing::TextAt;

// Only the seconds move, and they stop at 59 and 00; the reading is
// rounded to the nearest second before the step.
TEST(ClockNudge, SetsTheSecondsOfAFreshReadingOneStepAwayWithoutCarryOrBorrow) {
  const struct {
    const char* clock;
    int step;
    const char* set;
  } cases[] = {
      {"12:34:56", +1, "12:34:57"},    {"12:34:05", -1, "12:34:04"},    {"12:34:59", +1, "12:34:59"},
      {"12:35:00", -1, "12:35:00"},    {"23:59:59", +1, "23:59:59"},    {"12:34:09", +1, "12:34:10"},
      {"12:34:10", -1, "12:34:09"},    {"00:00:00", -1, "00:00:00"},    {"12:34:56.49", +1, "12:34:57"},
      {"12:34:56.50", +1, "12:34:58"}, {"12:34:58.70", +1, "12:34:59"}, {"12:34:59.60", -1, "12:35:00"},
      {"23:59:59.50", -1, "00:00:00"},
  };
  for (const auto& c : cases) {
    SimulatedMachine sim;
    sim.StartAt(c.clock);
    Services io(sim);
    NudgeClock(io, c.step);
    ASSERT_EQ(sim.ClockSettings().size(), 1u) << c.clock;
    EXPECT_EQ(FormatTimeOfDay(sim.ClockSettings()[0].secondOfDay), c.set) << c.clock << " " << c.step;
    EXPECT_EQ(sim.TimeOfDay(), std::string(c.set) + ".00") << "the clock restarts at the start of the second";
  }
}

TEST(ClockNudge, AClockThatRefusesTheTimeRaisesTheFailure) {
  SimulatedMachine sim;
  sim.StartAt("12:34:56").RefuseClockSettings();
  Services io(sim);
  try {
    NudgeClock(io, +1);
    FAIL() << "the refusal was swallowed";
  } catch (const FatalFailure& failure) {
    EXPECT_EQ(failure.code, kBadTimeText);
  }
}

// --- From the monitor ---------------------------------------------------------------

std::string Label(int beacon) { return SampleRecord(beacon).substr(6); }

// "+" at 12:34:09 lands in the next slot, and the very next pass shows it.
TEST(ClockNudge, PlusInTheMonitorShowsTheNextSlotOnTheNextPass) {
  MonitorRun run;
  run.sim.StartAt("12:34:09").Press("+").StopAt(0.8);
  run.Run();
  ASSERT_EQ(run.sim.ClockSettings().size(), 1u);
  EXPECT_EQ(FormatTimeOfDay(run.sim.ClockSettings()[0].secondOfDay), "12:34:10");

  const ScreenBuffer& shown = run.sim.Screen();  // the pass after the key: slot 7, beacon 8
  EXPECT_EQ(TextAt(shown, 2, 1, 9), " 12:34:10");
  EXPECT_EQ(shown.RowText(4), OnAirRow(Label(8)));
  EXPECT_EQ(MarkedBeacons(shown), std::set<int>{8});
}

// Moving back over a slot boundary moves the one marker back to the
// earlier beacon, and on again when its slot is over: the later beacon's
// marker does not stay beside it.
TEST(ClockNudge, MinusAcrossASlotBoundaryMovesTheOneMarkerBack) {
  MonitorRun run;
  run.KeepEveryPicture();
  run.sim.StartAt("12:34:10").Press("-").StopAt(1.5);
  run.Run();
  ASSERT_EQ(run.sim.ClockSettings().size(), 1u);
  EXPECT_EQ(FormatTimeOfDay(run.sim.ClockSettings()[0].secondOfDay), "12:34:09");
  EXPECT_EQ(run.MarkerHistory(), (std::vector<std::set<int>>{{8}, {7}, {8}}));
}

}  // namespace
}  // namespace velmaris
