// The fatal-error handler in whole runs of the program: the data file
// read from a directory, the menu, the screens and the one catch.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/services.hpp"
#include "platform/simulated_machine.hpp"
#include "screens/screen_check.hpp"
#include "shell/program.hpp"
#include "temporary_directory.hpp"

namespace velmaris {
namespace {

using testing::ScreenShows;

// A directory holding a data file of `lines` well-formed lines.
class DataDirectory {
 public:
  explicit DataDirectory(int lines) {
    std::ofstream file(path() / "velmaris.cfg", std::ios::binary);
    for (int line = 1; line <= lines; ++line) {
      std::string text = line < 19 ? "yyyyy Beacon " + std::to_string(line) : "Test data";
      text.resize(40, ' ');
      file << '"' << text << "\"\r\n";
    }
  }
  const std::filesystem::path& path() const { return directory_.path(); }

 private:
  testing::TemporaryDirectory directory_;
};

struct ProgramRun {
  ScenarioResult result;
  std::vector<ScreenBuffer> pictures;  // distinct, in order
};

ProgramRun RunIn(SimulatedMachine& sim, const DataDirectory& directory) {
  ProgramRun run;
  sim.OnPresent([&](const ScreenBuffer& screen) {
    if (run.pictures.empty() || !(run.pictures.back() == screen)) run.pictures.push_back(screen);
  });
  Services io(sim);
  run.result = RunScenario(sim, [&] { RunProgram(io, {directory.path()}); });
  return run;
}

void TypeEntry(SimulatedMachine& sim, const std::string& entry) {
  sim.Press("a", 1).Press("y", 1);
  for (char c : entry) sim.Press(std::string(1, c), 0.2);
  sim.Press(keys::kEnter, 0.2);
}

// A file that ends before its 19th line: the abort on the screen as the
// program started, light grey on black; the menu never drawn.
TEST(FatalHandlerInARun, AShortDataFileAbortsBeforeTheMenu) {
  DataDirectory directory(18);
  SimulatedMachine sim;
  const ProgramRun run = RunIn(sim, directory);
  EXPECT_EQ(run.result.ending, ScenarioResult::Ending::kExited);
  EXPECT_EQ(run.result.exitStatus, kExitFailure);
  EXPECT_EQ(sim.Beeps(), std::vector<double>{0.0});
  ASSERT_EQ(run.pictures.size(), 3u);  // as started, the message, cleared
  EXPECT_TRUE(ScreenShows(run.pictures[1], {{1, 1, "Program abort", 7, 0}}, 0));
  EXPECT_TRUE(ScreenShows(run.pictures[2], {}, 0));
}

// The clock refusing a well-formed time typed in the dialog: the abort in
// light grey on blue, the screen left cleared to blue, status 1.
TEST(FatalHandlerInARun, AClockThatRefusesEndsTheProgramFromTheDialog) {
  DataDirectory directory(19);
  SimulatedMachine sim;
  sim.StartAt("10:00:00").RefuseClockSettings();
  TypeEntry(sim, "12:30:00");
  sim.Press("x", 1);
  const ProgramRun run = RunIn(sim, directory);
  EXPECT_EQ(run.result.ending, ScenarioResult::Ending::kExited);
  EXPECT_EQ(run.result.exitStatus, kExitFailure);
  ASSERT_GE(run.pictures.size(), 2u);
  EXPECT_TRUE(ScreenShows(run.pictures[run.pictures.size() - 2], {{1, 1, "Program abort", 7, 1}}, 1));
  EXPECT_TRUE(ScreenShows(run.pictures.back(), {}, 1));
  EXPECT_EQ(sim.KeysLeft(), 1u);
}

// A typing slip in the dialog does not end the program: the message, then
// the menu, which takes the key typed while the message stood ("e" here).
TEST(FatalHandlerInARun, ASlipInTheDialogGoesBackToTheMenu) {
  for (const std::string entry : {"12:30:", " 9:30:00", "+9:30:00", "ab:cd:ef", "24:00:00"}) {
    SCOPED_TRACE('"' + entry + '"');
    DataDirectory directory(19);
    SimulatedMachine sim;
    sim.StartAt("10:00:00");
    TypeEntry(sim, entry);
    sim.Press("e", 2);
    const ProgramRun run = RunIn(sim, directory);
    EXPECT_EQ(run.result.ending, ScenarioResult::Ending::kExited);
    EXPECT_EQ(run.result.exitStatus, kExitNormal);
    EXPECT_TRUE(sim.ClockSettings().empty());
    EXPECT_EQ(sim.Beeps().size(), 1u);
  }
}

}  // namespace
}  // namespace velmaris
