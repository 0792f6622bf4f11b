/*
 * Checks how a simulated clock, keyboard and screen behave under scripted keys and times. Each
 * test sets its script first, then drives the machine directly or through Services, which works on
 * the same machine. WaitSeconds goes by whole ticks, so expected times differ slightly from the
 * seconds asked for. RunScenario ends loops that never return and reports why.
 */
#include "support/simulated_machine.hpp"

#include <gtest/gtest.h>

#include "base/failure.hpp"
#include "platform/services.hpp"

namespace velmaris {
namespace {

TEST(SimulatedMachine, KeysBecomeTypedAtTheirScriptedTimes) {
  SimulatedMachine sim;
  // Keys are taken by time, not by call order: c is scripted last but comes first. The 2.0 of b
  // counts from a, giving 3.0.
  sim.Press("a", 1.0).Press("b", 2.0).PressAt(0.5, "c");
  EXPECT_EQ(sim.TakeKey(), "");
  sim.SleepUntilKey();
  EXPECT_DOUBLE_EQ(sim.NowSeconds(), 0.5);
  EXPECT_EQ(sim.TakeKey(), "c");
  sim.SleepUntilKey();
  EXPECT_DOUBLE_EQ(sim.NowSeconds(), 1.0);
  EXPECT_EQ(sim.TakeKey(), "a");
  sim.SleepUntilKey();
  EXPECT_DOUBLE_EQ(sim.NowSeconds(), 3.0) << "relative to the previous scripted key";
  EXPECT_EQ(sim.TakeKey(), "b");
}

// The keyboard queue holds 15 keys, as the PC's did; a key typed into a
// full queue pushes the oldest out.
TEST(SimulatedMachine, AFullKeyQueueDropsItsOldestKeyForANewOne) {
  SimulatedMachine sim;
  // Twenty keys come due at the same moment, so a to e are pushed out and the fifteen from f
  // remain.
  for (char c = 'a'; c <= 't'; ++c) sim.PressAt(1.0, std::string(1, c));
  sim.SleepUntilKey();
  std::string taken;
  for (std::string key; !(key = sim.TakeKey()).empty();) taken += key;
  EXPECT_EQ(taken, "fghijklmnopqrst");
  EXPECT_EQ(sim.KeysLeft(), 0u);
}

TEST(SimulatedMachine, TheClockMovesOnlyWhileTheProgramWaits) {
  SimulatedMachine sim;
  sim.StartAt("12:04:27");
  Services io(sim);
  for (int i = 0; i < 1000; ++i) io.PollKey();
  EXPECT_EQ(io.ReadTimeOfDay(), "12:04:27");
  io.WaitSeconds(3);
  EXPECT_EQ(io.ReadTimeOfDay(), "12:04:30");  // 55 ticks, 3.02 s
  EXPECT_EQ(sim.TimeOfDay(), "12:04:30.02");
}

TEST(SimulatedMachine, TheClockWrapsAtMidnight) {
  SimulatedMachine sim;
  sim.StartAt("23:59:59");
  Services io(sim);
  io.WaitSeconds(3);
  EXPECT_EQ(io.ReadTimeOfDay(), "00:00:02");
}

TEST(SimulatedMachine, AScenarioEndsAtItsStopTimeWithTheScreenAsItStood) {
  SimulatedMachine sim;
  sim.StopAt(2.0);
  Services io(sim);
  int passes = 0;
  const ScenarioResult result = RunScenario(sim, [&] {
    for (;;) {
      io.MoveCursor(1, 1);
      io.WriteText(std::to_string(++passes));
      io.WaitSeconds(0.3);
    }
  });
  EXPECT_EQ(result.ending, ScenarioResult::Ending::kStopTime);
  EXPECT_DOUBLE_EQ(sim.NowSeconds(), 2.0);
  // 0.3 s is 5.46 ticks, rounded to 5. The eighth wait would end near 2.20 s, so the stop time
  // cuts it short.
  EXPECT_EQ(passes, 8);  // 0.27 s a pass; the eighth starts at 1.92 s
  EXPECT_EQ(sim.Screen().RowText(1).substr(0, 1), "8") << "drawn before its wait, so shown";
}

TEST(SimulatedMachine, AScenarioEndsWhenTheProgramWaitsForAKeyThatNeverComes) {
  SimulatedMachine sim;
  sim.Press("x");
  Services io(sim);
  const ScenarioResult result = RunScenario(sim, [&] {
    for (;;) {
      // The first sleep ends when x is typed. Once x is taken, the next sleep has no key left to
      // wait for, which ends the loop.
      if (io.PollKey().empty()) io.SleepUntilKey();
    }
  });
  EXPECT_EQ(result.ending, ScenarioResult::Ending::kNoMoreKeys);
}

TEST(SimulatedMachine, RecordsClockSettingsAndCanRefuseThem) {
  SimulatedMachine sim;
  sim.StartAt("10:00:00");
  Services io(sim);
  io.WaitSeconds(1);
  io.SetTimeOfDay("11:00:00");
  ASSERT_EQ(sim.ClockSettings().size(), 1u);
  EXPECT_EQ(sim.ClockSettings()[0].secondOfDay, 39600);
  EXPECT_NEAR(sim.ClockSettings()[0].atSeconds, 18 / kTicksPerSecond, 1e-5);
  io.WaitSeconds(1);
  EXPECT_EQ(io.ReadTimeOfDay(), "11:00:01");

  sim.RefuseClockSettings();
  EXPECT_THROW(io.SetTimeOfDay("11:00:00"), FatalFailure);
  // A refused setting leaves no record, so the count stays at one.
  EXPECT_EQ(sim.ClockSettings().size(), 1u);
}

}  // namespace
}  // namespace velmaris
