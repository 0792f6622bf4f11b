// The fatal-error handler in whole runs of the program: the data file
// read from a directory, the menu, the screens and the one catch.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/exit_status.hpp"
#include "data/beacon_file_places.hpp"
#include "platform/services.hpp"
#include "program/program.hpp"
#include "screens/screen_check.hpp"
#include "support/simulated_machine.hpp"
#include "temporary_directory.hpp"

namespace velmaris {
namespace {

using testing::ScreenShows;

namespace fs = std::filesystem;

// A data file of `lines` well-formed lines at `path`; line 19, the data
// version, is `version`.
void WriteDataFile(const fs::path& path, int lines, const std::string& version = "Test data") {
  fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary);
  for (int line = 1; line <= lines; ++line) {
    std::string text = line < 19 ? "yyyyy Beacon " + std::to_string(line) : version;
    text.resize(40, ' ');
    file << '"' << text << "\"\r\n";
  }
}

// A directory holding a data file of `lines` well-formed lines.
class DataDirectory {
 public:
  explicit DataDirectory(int lines) { WriteDataFile(path() / "velmaris.cfg", lines); }
  const fs::path& path() const { return directory_.path(); }

 private:
  testing::TemporaryDirectory directory_;
};

// Scratch folders for all the places the program looks: an empty current
// folder, XDG_CONFIG_HOME, one folder in XDG_DATA_DIRS, and HOME.
class SearchFolders {
 public:
  SearchFolders() { fs::create_directory(current()); }
  fs::path current() const { return root_.path() / "current"; }
  fs::path configFile() const { return root_.path() / "config/velmaris/velmaris.cfg"; }
  fs::path dataFile() const { return root_.path() / "data/velmaris/velmaris.cfg"; }
  BeaconFilePlaces Places() const {
    return BeaconFilePlacesFor(current(), {(root_.path() / "config").string(), (root_.path() / "data").string(),
                                           (root_.path() / "home").string()});
  }

 private:
  testing::TemporaryDirectory root_;
};

struct ProgramRun {
  ScenarioResult result;
  std::vector<ScreenBuffer> pictures;  // distinct, in order
};

ProgramRun RunWith(SimulatedMachine& sim, const BeaconFilePlaces& places) {
  ProgramRun run;
  sim.OnPresent([&](const ScreenBuffer& screen) {
    if (run.pictures.empty() || !(run.pictures.back() == screen)) run.pictures.push_back(screen);
  });
  Services io(sim);
  run.result = RunScenario(sim, [&] { RunProgram(io, places); });
  return run;
}

ProgramRun RunIn(SimulatedMachine& sim, const DataDirectory& directory) { return RunWith(sim, {directory.path()}); }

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

// Started from an empty folder, the program reads the user's own list,
// and the installed one when there is none.
TEST(FatalHandlerInARun, WithoutAFileInTheCurrentFolderTheFileFoundFurtherOnIsShown) {
  const SearchFolders folders;
  WriteDataFile(folders.dataFile(), 19, "Installed data");
  for (const bool usersOwn : {true, false}) {
    SCOPED_TRACE(usersOwn ? "the user's own list" : "the installed list");
    if (usersOwn) {
      WriteDataFile(folders.configFile(), 19, "User's own data");
    } else {
      fs::remove(folders.configFile());
    }
    SimulatedMachine sim;
    sim.Press("e", 1);
    const ProgramRun run = RunWith(sim, folders.Places());
    EXPECT_EQ(run.result.ending, ScenarioResult::Ending::kExited);
    EXPECT_EQ(run.result.exitStatus, kExitNormal);
    std::string version = usersOwn ? "User's own data" : "Installed data";
    version.resize(40, ' ');
    EXPECT_TRUE(std::any_of(run.pictures.begin(), run.pictures.end(), [&](const ScreenBuffer& picture) {
      return picture.RowText(7).substr(22, 40) == version;  // the menu's data-version line
    }));
  }
}

// With a file nowhere, the missing-file message; with a directory under
// the name in the current folder, that directory's failure, although the
// user's list is there behind it.
TEST(FatalHandlerInARun, TheFirstPlaceDecidesAFailure) {
  const SearchFolders folders;
  SimulatedMachine sim;
  sim.Press("x", 7).Press("x", 1);  // the two instruction pages
  ProgramRun run = RunWith(sim, folders.Places());
  EXPECT_EQ(run.result.exitStatus, kExitFailure);
  ASSERT_GE(run.pictures.size(), 2u);
  EXPECT_TRUE(
      ScreenShows(run.pictures[1], {{1, 1, "Datei VELMARIS.CFG missing! Take a look at instruction.", 7, 0}}, 0));

  fs::create_directory(folders.current() / "velmaris.cfg");
  WriteDataFile(folders.configFile(), 19);
  SimulatedMachine again;
  run = RunWith(again, folders.Places());
  EXPECT_EQ(run.result.exitStatus, kExitFailure);
  ASSERT_EQ(run.pictures.size(), 3u);  // as started, the message, cleared
  EXPECT_TRUE(ScreenShows(run.pictures[1], {{1, 1, "Program abort", 7, 0}}, 0));
}

}  // namespace
}  // namespace velmaris
