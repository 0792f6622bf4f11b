/*
 * Tests Services on a SimulatedMachine, which supplies the keys, the clock and the timer and holds
 * the screen that results. Most tests queue keys or set the clock first, then call Services, then
 * read the screen through ShowDrawn or ask the machine what reached it. Calls that may run out of
 * keys or end the program go through RunScenario, which reports how they ended. Simulated time
 * moves on by waits and key delays, so exact times and tick counts can be expected.
 */
#include "platform/services.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/failure.hpp"
#include "support/simulated_machine.hpp"

namespace velmaris {
namespace {

class ServicesTest : public ::testing::Test {
 protected:
  // Must stay ahead of io, which is built from it: members are initialised in the order they are
  // declared.
  SimulatedMachine sim;
  Services io{sim};

  const ScreenBuffer& screen() { return ShowDrawn(sim, io); }
  std::string Row(int row) { return screen().RowText(row); }
  // The text may have at most kScreenColumns characters; the subtraction is unsigned, so a longer
  // one would ask for a huge padding.
  static std::string Padded(std::string text) { return text.append(kScreenColumns - text.size(), ' '); }
};

TEST_F(ServicesTest, StartsBlankInLightGreyOnBlackWithTheCursorHidden) {
  EXPECT_EQ(screen().At(13, 40), (Cell{' ', 7, 0}));
  EXPECT_FALSE(screen().cursorVisible);
  io.WriteText("x");  // in the colours in force
  EXPECT_EQ(screen().At(1, 1), (Cell{'x', 7, 0}));
}

TEST_F(ServicesTest, ClearScreenFillsWithTheCurrentColoursAndHomesTheCursor) {
  io.MoveCursor(9, 9);
  io.SetColour(15, 1);
  io.ClearScreen();
  for (int row = 1; row <= kScreenRows; ++row) {
    // ASSERT stops at the first wrong cell, where EXPECT could report all 2000.
    for (int column = 1; column <= kScreenColumns; ++column) ASSERT_EQ(screen().At(row, column), (Cell{' ', 15, 1}));
  }
  EXPECT_EQ(screen().cursorRow, 1);
  EXPECT_EQ(screen().cursorColumn, 1);
}

TEST_F(ServicesTest, WriteTextUsesTheCurrentColoursAndWrapsAfterColumn80) {
  io.SetColour(14, 4);
  // Columns 78 to 80 take "abc"; "d" and "e" go to row 4, which leaves the cursor in column 3.
  io.MoveCursor(3, 78);
  io.WriteText("abcde");
  EXPECT_EQ(screen().At(3, 78), (Cell{'a', 14, 4}));
  EXPECT_EQ(screen().At(3, 80), (Cell{'c', 14, 4}));
  EXPECT_EQ(screen().At(4, 1), (Cell{'d', 14, 4}));
  EXPECT_EQ(screen().cursorRow, 4);
  EXPECT_EQ(screen().cursorColumn, 3);
}

TEST_F(ServicesTest, ControlCodesAndHighBytesAreCellsLikeAnyOther) {
  // The length is given because the text holds a zero byte, where a plain C string would end. Nine
  // bytes fill nine cells, so the cursor ends in column 10 and neither "\r" nor "\n" moves it.
  io.WriteText(std::string("\x1b[2J\a\r\n\x00\xef", 9));
  const std::string expected("\x1b[2J\a\r\n\x00\xef", 9);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(screen().At(1, static_cast<int>(i) + 1).character, static_cast<std::uint8_t>(expected[i]));
  }
  EXPECT_EQ(screen().cursorColumn, 10);
}

// Filling the last row to its last cell must not scroll: the scroll waits
// for the next character or line end, and a cursor move or clear drops it.
TEST_F(ServicesTest, TheScrollAfterTheLastCellIsOnlyPending) {
  const std::string full(80, 'x');
  struct Case {
    const char* name;
    void (*after)(Services&);
    std::string row24;
    std::string row25;
  };
  const Case cases[] = {
      {"nothing more", [](Services&) {}, Padded("row 24"), full},
      {"one more character", [](Services& s) { s.WriteText("y"); }, full, Padded("y")},
      {"EndLine (the pending scroll, then its own)", [](Services& s) { s.EndLine(); }, Padded(""), Padded("")},
      {"MoveCursor, then text",
       [](Services& s) {
         s.MoveCursor(25, 1);
         s.WriteText("y");
       },
       Padded("row 24"), "y" + full.substr(1)},
      {"ClearScreen, then text",
       [](Services& s) {
         s.ClearScreen();
         s.WriteText("y");
       },
       Padded(""), Padded("")},
  };
  for (const Case& c : cases) {
    // A fresh machine for each case, so that no pending scroll or colour carries over from the one
    // before.
    SimulatedMachine machine;
    Services services(machine);
    services.MoveCursor(24, 1);
    services.WriteText("row 24");
    services.SetColour(0, 4);
    services.MoveCursor(25, 1);
    services.WriteText(full);
    c.after(services);
    const ScreenBuffer& s = ShowDrawn(machine, services);
    EXPECT_EQ(s.RowText(24), c.row24) << c.name;
    EXPECT_EQ(s.RowText(25), c.row25) << c.name;
    // Colours 0 on 4 hold in every case: the cell is either the "x" written in them or a blank
    // made by a scroll or a clear while they were in force.
    EXPECT_EQ(s.At(25, 80), (Cell{static_cast<std::uint8_t>(c.row25[79]), 0, 4}))
        << c.name << ": a new row takes the current colours";
  }
}

TEST_F(ServicesTest, EndLineMovesToTheNextRowAndScrollsOnRow25) {
  io.MoveCursor(5, 30);
  io.EndLine();
  EXPECT_EQ(screen().cursorRow, 6);
  EXPECT_EQ(screen().cursorColumn, 1);

  io.MoveCursor(25, 1);
  io.WriteText("bottom");
  // Changed after the text is written, to show that the row scrolled in takes the colours in force
  // at the scroll.
  io.SetColour(7, 1);
  io.EndLine();
  EXPECT_EQ(Row(24), Padded("bottom"));
  EXPECT_EQ(Row(25), Padded(""));
  EXPECT_EQ(screen().At(25, 1), (Cell{' ', 7, 1}));
  EXPECT_EQ(screen().cursorRow, 25);
  EXPECT_EQ(screen().cursorColumn, 1);
}

TEST_F(ServicesTest, EndLineAfterAPendingScrollScrollsTwice) {
  io.MoveCursor(25, 1);
  io.WriteText(std::string(80, 'x'));
  io.EndLine();
  // The first scroll lifts the full row from 25 to 24, the second from 24 to 23.
  EXPECT_EQ(Row(23), std::string(80, 'x'));
  EXPECT_EQ(Row(24), Padded(""));
  EXPECT_EQ(Row(25), Padded(""));
}

TEST_F(ServicesTest, PollKeyNeverWaitsAndDeliversKeysOneAtATimeInOrder) {
  // The second argument is a delay in seconds, so "b" arrives at 2.0, within the wait of 3 further
  // down.
  sim.Press("a").Press(keys::kF1).Press("b", 2.0);
  EXPECT_EQ(io.PollKey(), "a");
  EXPECT_EQ(io.PollKey(), keys::kF1);
  EXPECT_EQ(io.PollKey(), "");  // "b" is not typed yet, and polling does not wait for it
  EXPECT_EQ(sim.NowSeconds(), 0.0);
  io.WaitSeconds(3);
  EXPECT_EQ(io.PollKey(), "b");  // typed during the wait, kept
  EXPECT_EQ(io.PollKey(), "");
}

TEST_F(ServicesTest, PollKeyShowsWhatWasDrawnFirst) {
  io.WriteText("seen");
  io.PollKey();
  // Reads the machine's screen without ShowDrawn, so that only PollKey can have brought the text
  // there.
  EXPECT_EQ(sim.Screen().RowText(1), Padded("seen"));
}

// --- ReadLine ---------------------------------------------------------------

struct ReadLineCase {
  const char* name;
  std::vector<std::string_view> keys;
  std::string entry;
  std::string row;  // row 5 after the entry
};

TEST(ReadLine, EditsTheEntryByTheKeyTable) {
  // In the table below, "1\0" "2" is written as two literals because "\02" would be read as a
  // single octal escape.
  const std::string prompt = "New time (hh:mm:ss) ";
  // clang-format off
  const ReadLineCase cases[] = {
      {"plain", {"1", "2", ":", "3", keys::kEnter}, "12:3", prompt + "12:3"},
      {"Enter at once", {keys::kEnter}, "", prompt},
      {"Backspace removes the last", {"1", "2", keys::kBackspace, "3", keys::kEnter}, "13", prompt + "13"},
      {"Left arrow removes the last", {"1", "2", keys::kLeft, keys::kEnter}, "1", prompt + "1"},
      {"Backspace on an empty entry", {keys::kBackspace, "7", keys::kEnter}, "7", prompt + "7"},
      {"Esc removes all", {"1", "2", keys::kEscape, "9", keys::kEnter}, "9", prompt + "9"},
      {"an extended key enters code 0", {"1", keys::kF1, "2", keys::kEnter}, std::string("1\0" "2", 3),
       prompt + std::string("1\0" "2", 3)},
      {"control characters are kept", {"\t", keys::kEnter}, "\t", prompt + "\t"},
  };
  // clang-format on
  for (const ReadLineCase& c : cases) {
    SimulatedMachine sim;
    for (const std::string_view key : c.keys) sim.Press(key, 0.1);
    Services io(sim);
    io.SetColour(7, 1);
    io.ClearScreen();
    io.MoveCursor(5, 1);
    std::string entry;
    const ScenarioResult result = RunScenario(sim, [&] { entry = io.ReadLine(prompt); });
    // A case whose keys ran out before Enter was taken would end otherwise, and its entry would
    // mean nothing.
    ASSERT_EQ(result.ending, ScenarioResult::Ending::kReturned) << c.name;
    EXPECT_EQ(entry, c.entry) << c.name;
    std::string row = c.row;
    row.append(80 - row.size(), ' ');
    const ScreenBuffer& shown = ShowDrawn(sim, io);
    EXPECT_EQ(shown.RowText(5), row) << c.name;
    // The prompt has 20 characters, so the entry starts in column 21 and this is the cell just
    // after it. For "1", "2", Left it is column 22, where the "2" must have been blanked.
    EXPECT_EQ(shown.At(5, 21 + static_cast<int>(c.entry.size())), (Cell{' ', 7, 1})) << c.name;
    EXPECT_EQ(shown.cursorRow, 6) << c.name << ": ends with a line end";
    EXPECT_EQ(shown.cursorColumn, 1) << c.name;
    EXPECT_FALSE(shown.cursorVisible) << c.name;
  }
}

TEST(ReadLine, ShowsTheCursorWhileReading) {
  SimulatedMachine sim;
  Services io(sim);
  bool visibleWhileReading = false;
  int cursorColumn = 0;
  // Keeps the values of the latest picture shown, which remain when the reading is broken off. The
  // prompt fills columns 1 and 2 and the "4" column 3, so the cursor stands in 4.
  sim.OnPresent([&](const ScreenBuffer& s) {
    visibleWhileReading = s.cursorVisible;
    cursorColumn = s.cursorColumn;
  });
  sim.Press("4", 1.0);
  RunScenario(sim, [&] { io.ReadLine("> "); });  // runs out of keys while reading
  EXPECT_TRUE(visibleWhileReading);
  EXPECT_EQ(cursorColumn, 4);
}

TEST(ReadLine, IgnoresKeysBeyond255Characters) {
  SimulatedMachine sim;
  // Typed as fast as a key repeats, so that the keyboard queue never fills.
  for (int i = 0; i < 300; ++i) sim.Press(std::string(1, static_cast<char>('a' + i % 26)), 0.03);
  // The 45 keys past the limit leave no trace, so this Backspace removes the 255th character and
  // 254 remain.
  sim.Press(keys::kBackspace, 0.03).Press(keys::kEnter, 0.03);
  Services io(sim);
  std::string entry;
  RunScenario(sim, [&] { entry = io.ReadLine(""); });
  EXPECT_EQ(entry.size(), 254u);
  const ScreenBuffer& shown = ShowDrawn(sim, io);
  // With no prompt the entry starts at row 1, column 1. The 255th character has offset 254 = 3 *
  // 80 + 14, hence row 4, column 15.
  EXPECT_EQ(shown.At(4, 15).character, ' ') << "the 255th cell was blanked by the backspace";
  EXPECT_EQ(shown.At(4, 14).character, 'a' + 253 % 26);
}

// --- Clock -------------------------------------------------------------------

TEST(ReadTimeOfDay, RoundsToTheNearestSecond) {
  // Half a second rounds up, and the carry runs through minutes and hours: 23:59:59.50 becomes
  // 00:00:00, not 24:00:00.
  const struct {
    const char* clock;
    const char* reading;
  } cases[] = {{"12:04:27.00", "12:04:27"}, {"12:04:27.49", "12:04:27"}, {"12:04:27.50", "12:04:28"},
               {"12:04:59.99", "12:05:00"}, {"12:59:59.50", "13:00:00"}, {"23:59:59.49", "23:59:59"},
               {"23:59:59.50", "00:00:00"}, {"23:59:59.99", "00:00:00"}, {"00:00:00.00", "00:00:00"}};
  for (const auto& c : cases) {
    SimulatedMachine sim;
    sim.StartAt(c.clock);
    Services io(sim);
    EXPECT_EQ(io.ReadTimeOfDay(), c.reading) << c.clock;
  }
}

TEST(SetTimeOfDay, TakesHoursMinutesAndSecondsAndRestartsAtTheStartOfThatSecond) {
  // The second of the day is h * 3600 + m * 60 + s, so "1:2:3" gives 3600 + 120 + 3 = 3723.
  // Leading zeros are accepted, and whatever follows the digits of the seconds is ignored.
  const struct {
    const char* text;
    std::int32_t second;
  } cases[] = {{"12:30:00", 45000}, {"00:00:00", 0},     {"23:59:59", 86399},          {"1:2:3", 3723},
               {"12:30:5", 45005},  {"12:30:5x", 45005}, {"12:30:05 and more", 45005}, {"0012:030:0005", 45005}};
  for (const auto& c : cases) {
    SimulatedMachine sim;
    // Starts at .73 so that hundredths left over from the old time would show in the check below.
    sim.StartAt("08:00:00.73");
    Services io(sim);
    io.SetTimeOfDay(c.text);
    ASSERT_EQ(sim.ClockSettings().size(), 1u) << c.text;
    EXPECT_EQ(sim.ClockSettings()[0].secondOfDay, c.second) << c.text;
    EXPECT_EQ(sim.TimeOfDayHundredths(), c.second * 100) << c.text << ": hundredths start at 0";
  }
}

TEST(SetTimeOfDay, RaisesCode5ForEveryTextItCannotTake) {
  // The texts have a missing part, a wrong separator, a blank or sign before a number, no digits,
  // a value out of range, or a number too large for 32 bits.
  const char* cases[] = {"",         "12",       "12:30",           "12:30:",  "12-30-00", "12:30-00",
                         " 9:30:00", "+9:30:00", "ab:cd:ef",        "12::00",  ":30:00",   "24:00:00",
                         "12:60:00", "12:30:60", "99999999999:0:0", "12:30:+5"};
  for (const char* text : cases) {
    SimulatedMachine sim;
    Services io(sim);
    try {
      io.SetTimeOfDay(text);
      ADD_FAILURE() << '"' << text << "\" was taken";
    } catch (const FatalFailure& failure) {
      EXPECT_EQ(failure.code, 5) << text;
      EXPECT_EQ(failure.subject, "the time \"" + std::string(text) + "\"");
      EXPECT_EQ(failure.reason, "is not a time of day h:m:s with hours 0-23, minutes and seconds 0-59") << text;
    }
    // A refused text must leave the clock alone, so the check comes before any setting.
    EXPECT_TRUE(sim.ClockSettings().empty()) << text;
  }
}

// --- Timer ---------------------------------------------------------------------

TEST(WaitSeconds, WaitsTheRoundedNumberOfTimerTicks) {
  // The timer runs at about 18.2 ticks a second: 0.3 s is 5.46 ticks and rounds down to 5, while 3
  // s is 54.6 and rounds up to 55.
  const struct {
    double seconds;
    std::int64_t ticks;
  } cases[] = {{0.3, 5}, {3, 55}, {5, 91}, {0, 0}, {1, 18}};
  for (const auto& c : cases) {
    SimulatedMachine sim;
    Services io(sim);
    const std::uint64_t before = sim.Ticks();
    io.WaitSeconds(c.seconds);
    EXPECT_EQ(sim.Ticks() - before, static_cast<std::uint64_t>(c.ticks)) << c.seconds;
  }
}

TEST(WaitSeconds, TheFirstTickMayBePartlyGone) {
  SimulatedMachine sim;
  // With 0.9 of the current tick gone, the five ticks of a 0.3 s wait last only 0.1 + 4 = 4.1 tick
  // lengths.
  sim.StartWithinTick(0.9);
  Services io(sim);
  io.WaitSeconds(0.3);
  const double tick = 1.0 / kTicksPerSecond;
  EXPECT_NEAR(sim.NowSeconds(), 4.1 * tick, 1e-5);
}

TEST(Beep, SoundsAndReturnsAfterEightTicks) {
  SimulatedMachine sim;
  sim.StartAt("10:00:00");
  Services io(sim);
  io.Beep();
  ASSERT_EQ(sim.Beeps().size(), 1u);
  // The sound starts at once, at time 0, and the eight ticks pass after it, before Beep returns.
  EXPECT_EQ(sim.Beeps()[0], 0.0);
  EXPECT_EQ(sim.Ticks(), 8u);
}

// The end travels up to the caller as it was given, after the screen is
// shown.
TEST(EndProgram, ShowsTheScreenAsItStandsAndEnds) {
  SimulatedMachine sim;
  Services io(sim);
  io.WriteText("last words");
  const ScenarioResult result = RunScenario(sim, [&] { io.EndProgram(ProgramEnd{3, "what: why"}); });
  EXPECT_EQ(result.ending, ScenarioResult::Ending::kExited);
  EXPECT_EQ(result.exitStatus, 3);
  EXPECT_EQ(result.end.report, "what: why");
  EXPECT_EQ(result.end.signal, 0);
  // Read directly from the machine, so that EndProgram itself must have shown the text.
  EXPECT_TRUE(sim.Screen().RowText(1).starts_with("last words"));
}

}  // namespace
}  // namespace velmaris
