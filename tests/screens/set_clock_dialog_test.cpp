#include "screens/set_clock_dialog.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/services.hpp"
#include "screen_base/wait_for_key.hpp"
#include "screens/screen_check.hpp"
#include "support/simulated_machine.hpp"

namespace velmaris {
namespace {

using testing::ScreenShows;
using testing::TextAt;

const char* const kPrompt = "New time (hh:mm:ss) ";
const char* const kMessage = "Time format wrong. Abort!";
constexpr double kEnterAt = 2.0;  // seconds, when the entry's Enter is pressed

// Answers "y" after a second, types `entry` and presses Enter at kEnterAt.
void AnswerAndType(SimulatedMachine& sim, const std::string& entry) {
  sim.PressAt(1.0, "y");
  for (char c : entry) sim.PressAt(1.5, std::string(1, c));
  sim.PressAt(kEnterAt, keys::kEnter);
}

// The timer tick running at virtual second `seconds`.
std::uint64_t TickAt(double seconds) { return static_cast<std::uint64_t>(seconds * kTicksPerSecond); }

struct Dialog {
  ScenarioResult result;
  ScreenBuffer screen;
  std::string lastKey;
  std::optional<std::uint64_t> messageTick;  // when the message was first shown
};

Dialog OpenDialog(SimulatedMachine& sim) {
  Services io(sim);
  ProgramContext program(io);
  Dialog dialog;
  sim.OnPresent([&](const ScreenBuffer& screen) {
    if (!dialog.messageTick && screen.RowText(7).starts_with(kMessage)) dialog.messageTick = sim.Ticks();
  });
  dialog.result = RunScenario(sim, [&] { RunSetClockDialog(program); });
  dialog.screen = sim.Screen();
  dialog.lastKey = program.lastKey;
  return dialog;
}

std::vector<TextAt> Frame(const std::string& time, const std::string& row5) {
  return {{1, 1, "Set system-clock", 15, 1}, {3, 1, "current time was: " + time, 7, 1}, {5, 1, row5, 7, 1}};
}

TEST(SetClockDialog, NoLeavesTheClockAsItWas) {
  for (const std::string answer : {"n", "N"}) {
    SimulatedMachine sim;
    sim.StartAt("12:04:27.50").PressAt(1.0, answer);
    const Dialog dialog = OpenDialog(sim);
    EXPECT_EQ(dialog.result.ending, ScenarioResult::Ending::kReturned);
    EXPECT_EQ(dialog.lastKey, answer);
    EXPECT_EQ(sim.NowSeconds(), 1.0);
    EXPECT_TRUE(sim.ClockSettings().empty());
    // The time read on opening, to the nearest second.
    EXPECT_TRUE(ScreenShows(dialog.screen, Frame("12:04:28", "Change time (y)es or (n)o ?"), 1));
  }
}

// Every key but n and N goes on: the question is erased and the prompt
// waits for the entry with the cursor shown behind it.
TEST(SetClockDialog, AnyOtherAnswerAsksForTheTime) {
  for (const std::string& answer :
       {std::string("y"), std::string("Y"), std::string(keys::kEnter), std::string(keys::kF1),
        std::string(keys::kEscape), std::string("q"), std::string("1")}) {
    SimulatedMachine sim;
    sim.StartAt("08:00:00").PressAt(1.0, answer);
    const Dialog dialog = OpenDialog(sim);
    EXPECT_EQ(dialog.result.ending, ScenarioResult::Ending::kNoMoreKeys);
    EXPECT_TRUE(ScreenShows(dialog.screen, Frame("08:00:00", kPrompt), 1));
    EXPECT_TRUE(dialog.screen.cursorVisible);
    EXPECT_EQ(dialog.screen.cursorRow, 5);
    EXPECT_EQ(dialog.screen.cursorColumn, 21);
  }
}

TEST(SetClockDialog, AWellFormedEntrySetsTheClockAndReturnsAtOnce) {
  const struct {
    std::string entry;
    std::int32_t secondOfDay;
  } cases[] = {
      {"12:30:00", 12 * 3600 + 30 * 60},
      {"23:59:59", 86399},
      {"00:00:00", 0},
      {"12:30:5", 12 * 3600 + 30 * 60 + 5},   // a one-digit second
      {"12:30:5x", 12 * 3600 + 30 * 60 + 5},  // what follows the second's digits is ignored
      {"12:30:5.", 12 * 3600 + 30 * 60 + 5},
      {"07:05:09", 7 * 3600 + 5 * 60 + 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    SimulatedMachine sim;
    sim.StartAt("10:00:00");
    AnswerAndType(sim, c.entry);
    const Dialog dialog = OpenDialog(sim);
    EXPECT_EQ(dialog.result.ending, ScenarioResult::Ending::kReturned);
    EXPECT_EQ(dialog.lastKey, "y");  // the answer, not a key of the entry
    ASSERT_EQ(sim.ClockSettings().size(), 1u);
    EXPECT_EQ(sim.ClockSettings()[0].secondOfDay, c.secondOfDay);
    EXPECT_EQ(sim.ClockSettings()[0].atSeconds, kEnterAt);
    EXPECT_EQ(sim.NowSeconds(), kEnterAt);
    EXPECT_TRUE(sim.Beeps().empty());
    EXPECT_FALSE(dialog.messageTick);
    EXPECT_TRUE(ScreenShows(dialog.screen, Frame("10:00:00", kPrompt + c.entry), 1));
  }
  SimulatedMachine sim;
  sim.StartAt("10:00:00");
  AnswerAndType(sim, "12:30:00");
  OpenDialog(sim);
  EXPECT_EQ(sim.TimeOfDay(), "12:30:00.00");
}

// A wrong form: the beep, then the message once the beep's call has ended
// (8 ticks), shown for 91 ticks; the clock is untouched and the dialog
// returns. The last four entries look right at first sight but hold a
// blank, a sign or letters where the clock wants digits, or no second.
TEST(SetClockDialog, AWrongFormGetsTheMessageAndLeavesTheClock) {
  const std::string entries[] = {
      "24:00:00", "12:60:00", "12:30:60", "",         "12:30:000", "1:30:00",  "-1:30:00", "12:3:00",
      "12-30-00", " 9:30:00", "12:30:",   "+9:30:00", "ab:cd:ef",  "1a:30:00", "12: 5:00", "12:30: 5",
  };
  const std::uint64_t enterTick = TickAt(kEnterAt);
  for (const std::string& entry : entries) {
    SCOPED_TRACE('"' + entry + '"');
    SimulatedMachine sim;
    sim.StartAt("10:00:00");
    AnswerAndType(sim, entry);
    const Dialog dialog = OpenDialog(sim);
    EXPECT_EQ(dialog.result.ending, ScenarioResult::Ending::kReturned);
    EXPECT_TRUE(sim.ClockSettings().empty());
    ASSERT_EQ(sim.Beeps().size(), 1u);
    EXPECT_EQ(sim.Beeps()[0], kEnterAt);
    EXPECT_EQ(dialog.messageTick, enterTick + 8);
    EXPECT_EQ(sim.Ticks(), enterTick + 8 + 91);
    std::vector<TextAt> texts = Frame("10:00:00", kPrompt + entry);
    texts.push_back({7, 1, kMessage, 7, 1});
    EXPECT_TRUE(ScreenShows(dialog.screen, texts, 1));
    EXPECT_FALSE(dialog.screen.cursorVisible);
  }
}

// Keys typed while the message stands are not lost: the next key wait
// (the menu's) takes the first of them at once.
TEST(SetClockDialog, AKeyTypedDuringTheMessageStaysQueued) {
  SimulatedMachine sim;
  sim.StartAt("10:00:00");
  AnswerAndType(sim, "99:99:99");
  sim.PressAt(kEnterAt + 2, "b").PressAt(kEnterAt + 3, "v");
  Services io(sim);
  ProgramContext program(io);
  double returnedAt = -1;
  const ScenarioResult result = RunScenario(sim, [&] {
    RunSetClockDialog(program);
    returnedAt = sim.NowSeconds();
    WaitForKey(program);
  });
  EXPECT_EQ(result.ending, ScenarioResult::Ending::kReturned);
  EXPECT_EQ(program.lastKey, "b");
  EXPECT_EQ(sim.NowSeconds(), returnedAt);
  EXPECT_EQ(sim.KeysLeft(), 1u);
}

TEST(SetClockDialog, EachOpeningJudgesItsOwnEntry) {
  SimulatedMachine sim;
  sim.StartAt("10:00:00");
  AnswerAndType(sim, "12:30:");
  sim.PressAt(10, "y");
  for (char c : std::string("12:30:00")) sim.PressAt(10.5, std::string(1, c));
  sim.PressAt(11, keys::kEnter);
  Services io(sim);
  ProgramContext program(io);
  const ScenarioResult result = RunScenario(sim, [&] {
    RunSetClockDialog(program);
    EXPECT_TRUE(sim.ClockSettings().empty());
    RunSetClockDialog(program);
  });
  EXPECT_EQ(result.ending, ScenarioResult::Ending::kReturned);
  ASSERT_EQ(sim.ClockSettings().size(), 1u);
  EXPECT_EQ(sim.ClockSettings()[0].secondOfDay, 12 * 3600 + 30 * 60);
  EXPECT_EQ(sim.Beeps().size(), 1u);
}

TEST(SetClockDialog, FieldValueReadsTheNumberAFieldBeginsWith) {
  const struct {
    const char* field;
    double value;
  } cases[] = {
      {"12", 12}, {"07", 7},   {"5", 5},  {"5x", 5}, {" 9", 9}, {"\t9", 9}, {"\n9", 9},   {"+9", 9}, {"-1", -1},
      {"1.", 1},  {".5", 0.5}, {"-.", 0}, {"ab", 0}, {"", 0},   {"  ", 0},  {"2.5", 2.5}, {"1:", 1}, {"\r9", 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(FieldValue(c.field), c.value) << '"' << c.field << '"';
}

// The bounds compare values as numbers, a fraction included; the digit
// test comes on top of them.
TEST(SetClockDialog, WellFormedEntries) {
  const struct {
    const char* entry;
    bool wellFormed;
  } cases[] = {
      {"12:30:00", true},  {"23:59:59", true},  {"00:00:00", true},  {"12:30:5", true}, {"12:30:5x", true},
      {"24:00:00", false}, {"12:60:00", false}, {"12:30:60", false}, {"", false},       {"12:30:000", false},
      {"1:30:00", false},  {"-1:30:00", false}, {" 9:30:00", false}, {"12:30:", false}, {"+9:30:00", false},
      {"ab:cd:ef", false}, {"12:30:0", true},   {"12", false},       {"12:30", false},  {"12;30;00", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWellFormedTimeEntry(c.entry), c.wellFormed) << '"' << c.entry << '"';
}

}  // namespace
}  // namespace velmaris
