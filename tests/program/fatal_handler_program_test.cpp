// The fatal-error handler in whole runs of the program: the data file
// read from a directory, the menu, the screens and the one catch.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "base/exit_status.hpp"
#include "data/beacon_file_places.hpp"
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

const std::string kMissingMessage = "Datei VELMARIS.CFG missing! Take a look at instruction.";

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
  std::vector<std::uint64_t> ticks;    // when each was first shown
};

ProgramRun RunWith(SimulatedMachine& sim, const BeaconFilePlaces& places) {
  ProgramRun run;
  sim.OnPresent([&](const ScreenBuffer& screen) {
    if (!run.pictures.empty() && run.pictures.back() == screen) return;
    run.pictures.push_back(screen);
    run.ticks.push_back(sim.Ticks());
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

// Each way a run fails, as the user meets it: the screen path the
// handler takes, the status, and the one line on standard error once the
// terminal is given back, which names the file and says what is wrong.
// The menu is never drawn before a failure of the file; the clock's
// refusal ends the dialog with the abort in its blue.
TEST(FatalHandlerInARun, EachFailureTakesItsScreenPathAndSaysWhyOnStandardError) {
  enum class Path { kMenuAndEnd, kAbort, kMissingFile };
  const std::string kLongField(40'000, 'x');
  const struct {
    const char* name;
    std::function<void(const SearchFolders&)> make;
    std::function<void(SimulatedMachine&)> keys;
    Path path;
    int background;                                         // of the abort message, and of the screen it leaves
    double failedAt;                                        // seconds
    std::function<std::string(const SearchFolders&)> line;  // on standard error
  } cases[] = {
      {"a good file, ended by \"e\"", [](const SearchFolders& f) { WriteDataFile(f.current() / "velmaris.cfg", 19); },
       [](SimulatedMachine& sim) { sim.Press("e", 1); }, Path::kMenuAndEnd, 0, 0,
       [](const SearchFolders&) { return ""; }},
      {"a file of 18 lines", [](const SearchFolders& f) { WriteDataFile(f.current() / "velmaris.cfg", 18); },
       [](SimulatedMachine&) {}, Path::kAbort, 0, 0,
       [](const SearchFolders& f) {
         return "velmaris: " + (f.current() / "velmaris.cfg").string() + ": the file ends after 18 of its 19 lines\n";
       }},
      {"an empty file", [](const SearchFolders& f) { WriteDataFile(f.current() / "velmaris.cfg", 0); },
       [](SimulatedMachine&) {}, Path::kAbort, 0, 0,
       [](const SearchFolders& f) {
         return "velmaris: " + (f.current() / "velmaris.cfg").string() + ": the file ends after 0 of its 19 lines\n";
       }},
      {"a field of 40,000 characters on line 2",
       [&](const SearchFolders& f) {
         std::ofstream(f.current() / "velmaris.cfg", std::ios::binary) << "\"a\"\r\n\"" << kLongField << "\"\r\n";
       },
       [](SimulatedMachine&) {}, Path::kAbort, 0, 0,
       [](const SearchFolders& f) {
         return "velmaris: " + (f.current() / "velmaris.cfg").string() +
                ": line 2 holds a field longer than 32,750 characters\n";
       }},
      {"a directory by the name, the user's list behind it",
       [](const SearchFolders& f) {
         fs::create_directory(f.current() / "velmaris.cfg");
         WriteDataFile(f.configFile(), 19);
       },
       [](SimulatedMachine&) {}, Path::kAbort, 0, 0,
       [](const SearchFolders& f) {
         return "velmaris: " + (f.current() / "velmaris.cfg").string() + ": is a directory\n";
       }},
      {"a FIFO by the name",
       [](const SearchFolders& f) { ASSERT_EQ(::mkfifo((f.current() / "velmaris.cfg").c_str(), 0600), 0); },
       [](SimulatedMachine&) {}, Path::kAbort, 0, 0,
       [](const SearchFolders& f) {
         return "velmaris: " + (f.current() / "velmaris.cfg").string() + ": is a FIFO, not a regular file\n";
       }},
      {"a short file in the user's folder, none in the current one",
       [](const SearchFolders& f) { WriteDataFile(f.configFile(), 18); }, [](SimulatedMachine&) {}, Path::kAbort, 0, 0,
       [](const SearchFolders& f) {
         return "velmaris: " + f.configFile().string() + ": the file ends after 18 of its 19 lines\n";
       }},
      {"no file anywhere", [](const SearchFolders&) {},
       [](SimulatedMachine& sim) { sim.PressAt(7, "x").PressAt(8, "x"); }, Path::kMissingFile, 0, 0,
       [](const SearchFolders& f) {
         return "velmaris: velmaris.cfg: no such file; searched " + (f.current() / "velmaris.cfg").string() +
                " (the name in any letter case), " + f.configFile().string() + ", " + f.dataFile().string() + "\n";
       }},
      {"a clock that refuses the time typed in the dialog",
       [](const SearchFolders& f) { WriteDataFile(f.current() / "velmaris.cfg", 19); },
       [](SimulatedMachine& sim) {
         sim.StartAt("10:00:00").RefuseClockSettings().PressAt(0.5, "a").PressAt(1, "y");
         for (char c : std::string("12:30:00")) sim.PressAt(1.5, std::string(1, c));
         sim.PressAt(2, keys::kEnter).PressAt(3, "x");
       },
       Path::kAbort, 1, 2.0,
       [](const SearchFolders&) {
         return std::string(
             "velmaris: the system clock: refused to be set to 12:30:00: the test refuses every setting\n");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SearchFolders folders;
    c.make(folders);
    SimulatedMachine sim;
    c.keys(sim);
    const ProgramRun run = RunWith(sim, folders.Places());
    ASSERT_EQ(run.result.ending, ScenarioResult::Ending::kExited);
    EXPECT_EQ(StandardErrorLine(run.result.end), c.line(folders));
    EXPECT_EQ(run.result.end.signal, 0);
    const auto menuDrawn = std::any_of(run.pictures.begin(), run.pictures.end(), [](const ScreenBuffer& picture) {
      return picture.RowText(24).find("(E)nd ?") != std::string::npos;
    });
    if (c.path == Path::kMenuAndEnd) {
      EXPECT_EQ(run.result.exitStatus, kExitNormal);
      EXPECT_TRUE(menuDrawn);
      EXPECT_TRUE(sim.Beeps().empty());
      continue;
    }
    EXPECT_EQ(run.result.exitStatus, kExitFailure);
    EXPECT_EQ(sim.Beeps(), std::vector<double>{c.failedAt});
    const auto failedTick = static_cast<std::uint64_t>(c.failedAt * kTicksPerSecond);
    if (c.path == Path::kMissingFile) {
      // As started, the message, the two pages, cleared to light grey on black.
      EXPECT_FALSE(menuDrawn);
      ASSERT_EQ(run.pictures.size(), 5u);
      EXPECT_TRUE(ScreenShows(run.pictures[1], {{1, 1, kMissingMessage, 7, 0}}, 0));
      EXPECT_EQ(run.ticks[1], 8u);
      EXPECT_TRUE(ScreenShows(run.pictures[2], ExpectedPageOne(), 1));
      EXPECT_EQ(run.ticks[2], 8u + 91u);
      EXPECT_TRUE(ScreenShows(run.pictures[3], ExpectedPageTwo(), 1));
      EXPECT_TRUE(ScreenShows(run.pictures[4], {}, 0));
      continue;
    }
    if (c.failedAt == 0) {
      // As started, the message, cleared: light grey on black.
      EXPECT_FALSE(menuDrawn);
      EXPECT_EQ(run.pictures.size(), 3u);
    } else {
      EXPECT_TRUE(sim.ClockSettings().empty());
      EXPECT_EQ(sim.KeysLeft(), 1u);
      ASSERT_GE(run.pictures.size(), 3u);
      EXPECT_EQ(run.pictures[run.pictures.size() - 3].RowText(1).substr(0, 16), "Set system-clock");
    }
    ASSERT_GE(run.pictures.size(), 2u);
    const std::size_t message = run.pictures.size() - 2;
    EXPECT_TRUE(ScreenShows(run.pictures[message], {{1, 1, "Program abort", 7, c.background}}, c.background));
    EXPECT_EQ(run.ticks[message], failedTick + 8);
    EXPECT_TRUE(ScreenShows(run.pictures.back(), {}, c.background));
    EXPECT_EQ(run.pictures.back().At(1, 1).foreground, 7);
    EXPECT_EQ(run.ticks.back(), failedTick + 8 + 55);
  }
}

// What goes to standard error is text: every byte that is not a
// printable character is written as \xNN, in a path as anywhere.
TEST(StandardErrorLine, WritesOnlyPrintableText) {
  const struct {
    const char* name;
    std::string report;
    std::string line;
  } cases[] = {
      {"nothing to report", "", ""},
      {"plain text", "a/b.cfg: why", "velmaris: a/b.cfg: why\n"},
      {"an escape sequence", "x\x1b[2Jy", "velmaris: x\\x1b[2Jy\n"},
      {"a line end and DEL", "a\nb\x7f", "velmaris: a\\x0ab\\x7f\n"},
      {"a letter of UTF-8 stays", "/home/j\xc3\xbcrgen", "velmaris: /home/j\xc3\xbcrgen\n"},
      {"a C1 control in UTF-8",
       "a\xc2\x9b"
       "2J",
       "velmaris: a\\xc2\\x9b2J\n"},
      {"a stray byte",
       "a\xff"
       "b",
       "velmaris: a\\xffb\n"},
      {"a character cut short", "a\xe2\x82", "velmaris: a\\xe2\\x82\n"},
      {"an overlong form", "\xc0\xaf", "velmaris: \\xc0\\xaf\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(StandardErrorLine(ProgramEnd{1, c.report}), c.line) << c.name;
}

// Only the terminal raises system errors in a full-screen run; any other
// exception that gets out is the program's own fault, and says so.
TEST(EndOfException, ASystemErrorIsTheTerminalsAnythingElseAnInternalError) {
  const std::system_error terminalGone(EIO, std::generic_category(), "cannot take the terminal back into raw mode");
  const std::logic_error taken("the terminal is taken already");
  const std::bad_alloc noMemory;
  const std::out_of_range hostile("index \x1b]0;x\a");
  const struct {
    const char* name;
    const std::exception& error;
    int status;
    std::string line;
  } cases[] = {
      {"a system error", terminalGone, kExitTerminalBroken,
       "velmaris: cannot take the terminal back into raw mode: Input/output error\n"},
      {"a logic error", taken, kExitInternalError, "velmaris: internal error: the terminal is taken already\n"},
      {"no memory", noMemory, kExitInternalError, "velmaris: internal error: std::bad_alloc\n"},
      {"bytes that could drive the terminal", hostile, kExitInternalError,
       "velmaris: internal error: index \\x1b]0;x\\x07\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramEnd end = EndOfException(c.error);
    EXPECT_EQ(end.status, c.status);
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(StandardErrorLine(end), c.line);
  }
}

}  // namespace
}  // namespace velmaris
