// One failure, one spelling: the line the screens leave on standard error
// once they end and the line a plain-text mode writes for the same list
// are the same bytes, whatever the folder's name holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/band_lines.hpp"
#include "data/beacon_file_places.hpp"
#include "list_tools/list_check.hpp"
#include "platform/services.hpp"
#include "program/program.hpp"
#include "support/simulated_machine.hpp"
#include "temporary_directory.hpp"

namespace velmaris {
namespace {

namespace fs = std::filesystem;

void WriteShortList(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary);
  for (int line = 1; line <= 18; ++line) {
    std::string text = "yyyyy Beacon " + std::to_string(line);
    text.resize(40, ' ');
    file << '"' << text << "\"\r\n";
  }
}

std::string ScreensLine(const BeaconFilePlaces& places) {
  SimulatedMachine sim;
  sim.PressAt(7, "x").PressAt(8, "x");  // past the instruction pages, when there is no list
  Services io(sim);
  const ScenarioResult result = RunScenario(sim, [&] { RunProgram(io, places); });
  EXPECT_EQ(result.ending, ScenarioResult::Ending::kExited);
  return StandardErrorLine(result.end);
}

CommandLine NowOptions() {
  CommandLine options;
  options.mode = Mode::kNow;
  return options;
}

TEST(FailureWording, TheScreensAndThePlainTextModesSpellAFailureAlike) {
  const struct {
    const char* name;
    const char* folder;
    bool listThere;     // a list of 18 lines, or none anywhere
    const char* shown;  // how the folder's name appears in the line
  } cases[] = {
      {"a short list under a UTF-8 name",
       "Qu\xc3\xa9"
       "bec",
       true,
       "Qu\xc3\xa9"
       "bec"},
      {"no list under a UTF-8 name",
       "Qu\xc3\xa9"
       "bec",
       false,
       "Qu\xc3\xa9"
       "bec"},
      {"a short list under a name with an escape", "a\x1b[2Jb", true, "a\\x1b[2Jb"},
      {"a short list under a Latin-1 name",
       "Qu\xe9"
       "bec",
       true, "Qu\\xe9bec"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::TemporaryDirectory root;
    const fs::path current = root.path() / c.folder;
    fs::create_directory(current);
    if (c.listThere) WriteShortList(current / "velmaris.cfg");
    const BeaconFilePlaces places{current, {}};

    const std::string screens = ScreensLine(places);
    EXPECT_NE(screens.find(root.path().string() + "/" + c.shown + "/velmaris.cfg"), std::string::npos) << screens;
    std::ostringstream out, check;
    EXPECT_EQ(RunListCheck(places, out, check), c.listThere ? 65 : 66);
    EXPECT_EQ(check.str(), screens) << "--check";
    std::ostringstream now;
    EXPECT_EQ(RunNow(NowOptions(), places, now), c.listThere ? 65 : 66);
    EXPECT_EQ(now.str(), screens) << "--now";
  }
}

}  // namespace
}  // namespace velmaris
