#include "program/fatal_handler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/exit_status.hpp"
#include "base/failure.hpp"
#include "platform/services.hpp"
#include "program/program.hpp"
#include "screens/instruction_pages.hpp"
#include "screens/screen_check.hpp"
#include "support/simulated_machine.hpp"
#include "temporary_directory.hpp"

namespace velmaris {
namespace {

using testing::ExpectedPageOne;
using testing::ExpectedPageTwo;
using testing::ScreenShows;
using testing::TextAt;

const std::string kMissingMessage = "Datei VELMARIS.CFG missing! Take a look at instruction.";

// Every distinct picture the machine showed, in order, with the timer
// tick at which it was first shown.
struct Shown {
  ScreenBuffer screen;
  std::uint64_t tick;
};

class PictureLog {
 public:
  explicit PictureLog(SimulatedMachine& sim) {
    sim.OnPresent([this, &sim](const ScreenBuffer& screen) {
      if (pictures.empty() || !(pictures.back().screen == screen)) pictures.push_back({screen, sim.Ticks()});
    });
  }
  std::vector<Shown> pictures;
};

bool IsClearedTo(const ScreenBuffer& screen, int background) { return ScreenShows(screen, {}, background); }

bool ShowsTheMenu(const ScreenBuffer& screen) {
  return screen.RowText(2).find("Time slot monitor") != std::string::npos ||
         screen.RowText(24).find("(E)nd ?") != std::string::npos;
}

// Without a data file: the beep (8 ticks), the message for 91 ticks, the
// two instruction pages, each ended by a key, then the screen cleared to
// light grey on black and status 1. The menu is never drawn: nothing is
// shown before the beep. A key typed before or during the message ends
// page 1 as soon as it is drawn; keys typed after the second page are
// left unread.
TEST(FatalHandler, MissingDataFileShowsItsMessageAndTheInstructions) {
  const struct {
    const char* name;
    std::vector<double> keys;  // seconds
    double pageTwoAt;          // seconds, when page 2 is first shown
    double endsAt;             // seconds
    std::size_t keysLeft;
  } cases[] = {
      {"a key typed during the message", {2.0, 8.0}, 99 / kTicksPerSecond, 8.0, 0},
      {"keys typed after", {7.0, 9.0}, 7.0, 9.0, 0},
      {"keys typed before, during and after", {0.0, 6.0, 7.0, 8.0, 9.0}, 99 / kTicksPerSecond, 6.0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TemporaryDirectory directory;  // without a data file
    SimulatedMachine sim;
    sim.StartAt("12:00:00");
    for (double at : c.keys) sim.PressAt(at, at == c.keys.back() ? std::string(keys::kEnter) : "x");
    PictureLog log(sim);
    Services io(sim);
    const ScenarioResult result = RunScenario(sim, [&] { RunProgram(io, {directory.path()}); });

    EXPECT_EQ(result.ending, ScenarioResult::Ending::kExited);
    EXPECT_EQ(result.exitStatus, kExitFailure);
    EXPECT_EQ(sim.Beeps(), std::vector<double>{0.0});
    EXPECT_EQ(sim.NowSeconds(), c.endsAt);
    EXPECT_EQ(sim.KeysLeft(), c.keysLeft);
    EXPECT_TRUE(std::none_of(log.pictures.begin(), log.pictures.end(),
                             [](const Shown& shown) { return ShowsTheMenu(shown.screen); }));
    ASSERT_EQ(log.pictures.size(), 5u) << testing::PrintableRows(sim.Screen());
    EXPECT_TRUE(IsClearedTo(log.pictures[0].screen, 0));
    EXPECT_EQ(log.pictures[0].tick, 0u);
    EXPECT_TRUE(ScreenShows(log.pictures[1].screen, {{1, 1, kMissingMessage, 7, 0}}, 0));
    EXPECT_EQ(log.pictures[1].tick, 8u);
    EXPECT_TRUE(ScreenShows(log.pictures[2].screen, ExpectedPageOne(), 1));
    EXPECT_EQ(log.pictures[2].tick, 8u + 91u);
    EXPECT_TRUE(ScreenShows(log.pictures[3].screen, ExpectedPageTwo(), 1));
    EXPECT_EQ(log.pictures[3].tick, static_cast<std::uint64_t>(c.pageTwoAt * kTicksPerSecond));
    const ScreenBuffer& last = log.pictures[4].screen;
    EXPECT_TRUE(ScreenShows(last, {}, 0));
    EXPECT_EQ(last.At(1, 1), (Cell{' ', 7, 0}));
    EXPECT_EQ(last.cursorRow, 1);
    EXPECT_EQ(last.cursorColumn, 1);
  }
}

// Every other code looks the same: the beep, "Program abort" for 55
// ticks on a screen cleared in the colours in force, cleared again in
// them, status 1. The code itself never shows.
TEST(FatalHandler, AnyOtherCodeAbortsInTheColoursInForce) {
  const FailureCode codes[] = {
      kFileEndsEarly, kBadTimeText, kFieldTooLong, kDeviceFailure, kAccessRefused, kClockRightRefused, 0, -1, 32767};
  const struct { int foreground, background; } colours[] = {{7, 0}, {7, 1}, {0, 4}};
  for (const auto& colour : colours) {
    std::vector<ScreenBuffer> abortPictures;
    for (FailureCode code : codes) {
      SCOPED_TRACE("code " + std::to_string(code) + ", colours " + std::to_string(colour.foreground) + " on " +
                   std::to_string(colour.background));
      SimulatedMachine sim;
      PictureLog log(sim);
      Services io(sim);
      ProgramContext program(io);
      const ScenarioResult result = RunScenario(sim, [&] {
        io.SetColour(colour.foreground, colour.background);
        HandleFatalFailure(program, FatalFailure{code});
      });
      EXPECT_EQ(result.ending, ScenarioResult::Ending::kExited);
      EXPECT_EQ(result.exitStatus, kExitFailure);
      EXPECT_EQ(sim.Beeps(), std::vector<double>{0.0});
      ASSERT_EQ(log.pictures.size(), 3u);
      EXPECT_TRUE(ScreenShows(log.pictures[1].screen, {{1, 1, "Program abort", colour.foreground, colour.background}},
                              colour.background));
      EXPECT_EQ(log.pictures[1].tick, 8u);
      EXPECT_TRUE(IsClearedTo(log.pictures[2].screen, colour.background));
      EXPECT_EQ(log.pictures[2].screen.At(1, 1).foreground, colour.foreground);
      EXPECT_EQ(log.pictures[2].tick, 8u + 55u);
      abortPictures.push_back(log.pictures[1].screen);
    }
    for (const ScreenBuffer& picture : abortPictures) EXPECT_EQ(picture, abortPictures.front());
  }
}

bool Shows(const ScreenBuffer& screen, std::string_view text) {
  for (int row = 1; row <= kScreenRows; ++row) {
    if (screen.RowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

// The handler only draws, beeps and waits, and none of that raises a
// FatalFailure (see Machine): what may end it early is a signal, in a
// wait or a key poll. That ends the run there, as anywhere else: no
// second beep, nothing more drawn, the signal's status, no report.
TEST(FatalHandler, ASignalWhileHandlingEndsTheRunAtOnce) {
  const struct {
    const char* name;
    FailureCode code;
    bool wholeProgram;  // the program without its data file, else the handler alone
    double signalAt;    // seconds
    std::string_view shownLast;
  } cases[] = {
      {"in the beep's wait", kFileEndsEarly, false, 0.2, "before"},
      {"in the beep's wait, the file missing", kFileMissing, false, 0.2, "before"},
      {"in the abort message's wait", kFileEndsEarly, false, 1.0, "Program abort"},
      {"in the missing-file message's wait", kFileMissing, false, 2.0, kMissingMessage},
      {"while page 1 waits for its key", kFileMissing, false, 6.0, "Page 1 of 2"},
      {"while page 2 waits for its key", kFileMissing, false, 6.5, "Page 2 of 2"},
      {"in a whole run, while page 1 waits for its key", kFileMissing, true, 6.0, "Page 1 of 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TemporaryDirectory directory;  // without a data file
    SimulatedMachine sim;
    sim.PressAt(6.2, "k").EndBySignalAt(c.signalAt, SIGTERM);
    PictureLog log(sim);
    Services io(sim);
    ProgramContext program(io);
    const ScenarioResult result = RunScenario(sim, [&] {
      if (c.wholeProgram) RunProgram(io, {directory.path()});
      io.WriteText("before");
      HandleFatalFailure(program, FatalFailure{c.code, "subject", "reason"});
    });
    EXPECT_EQ(result.ending, ScenarioResult::Ending::kExited);
    EXPECT_EQ(result.exitStatus, 128 + SIGTERM);
    EXPECT_EQ(result.end.signal, SIGTERM);
    EXPECT_EQ(result.end.report, "");
    EXPECT_EQ(sim.NowSeconds(), c.signalAt);
    EXPECT_EQ(sim.Beeps(), std::vector<double>{0.0});
    ASSERT_FALSE(log.pictures.empty());
    EXPECT_TRUE(Shows(log.pictures.back().screen, c.shownLast)) << testing::PrintableRows(log.pictures.back().screen);
  }
}

}  // namespace
}  // namespace velmaris
