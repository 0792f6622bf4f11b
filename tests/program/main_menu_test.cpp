#include "program/main_menu.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/exit_status.hpp"
#include "platform/screen_compare.hpp"
#include "platform/services.hpp"
#include "program/program.hpp"
#include "screen_base/wait_for_key.hpp"
#include "support/simulated_machine.hpp"

namespace velmaris {
namespace {

namespace fs = std::filesystem;
using testing::SameCells;

const std::string kTitle = "        VELMARIS V 1.11      Time slot monitor for NCDXF/IARU sw beacons        ";
const std::string kCredit = " VELMARIS tells from the computer's clock which NCDXF/IARU beacon is on the air";
const std::string kMenu = "   (I)nstruction, (B)eacon monitor, (V)iew data base, (A)djust time, (E)nd ?    ";
const std::string kSampleVersion = "NCDXF beacon status 11.2026             ";

void Put(ScreenBuffer& screen, int row, int column, std::string_view text, int foreground, int background) {
  for (char c : text) {
    screen.At(row, column++) = Cell{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(foreground),
                                    static_cast<std::uint8_t>(background)};
  }
}

// The menu as it must look: blue, a bright white on red title bar on rows
// 1-3, the credit line in yellow from row 5 column 1, the data version in
// light grey from row 7 column 23, a black on red menu bar on rows 23-25.
ScreenBuffer ExpectedMenu(std::string_view dataVersion) {
  ScreenBuffer screen;
  screen.Fill(Cell{' ', 15, 1});
  const std::string bar(80, ' ');
  Put(screen, 1, 1, bar, 15, 4);
  Put(screen, 2, 1, kTitle, 15, 4);
  Put(screen, 3, 1, bar, 15, 4);
  Put(screen, 5, 1, kCredit, 14, 1);
  Put(screen, 7, 23, dataVersion, 7, 1);
  Put(screen, 23, 1, bar, 0, 4);
  Put(screen, 24, 1, kMenu, 0, 4);
  Put(screen, 25, 1, bar, 0, 4);
  return screen;
}

ScreenBuffer Filled(Cell cell) {
  ScreenBuffer screen;
  screen.Fill(cell);
  return screen;
}

BeaconTable TableWithVersion(std::string dataVersion) {
  BeaconTable table;
  for (BeaconRecord& record : table.records) record.text = "yyyyy Somewhere X1XX";
  table.dataVersion = std::move(dataVersion);
  return table;
}

// The menu with screens that only note that they were opened, leave a
// picture of their own behind, and read no keys unless told to.
struct MenuFixture {
  struct Opening {
    std::string screen;
    double atSeconds;
    ScreenBuffer pictureOnEntry;  // what the screen found drawn when it began
  };

  explicit MenuFixture(std::string dataVersion = kSampleVersion) : table(TableWithVersion(std::move(dataVersion))) {}

  void Opened(const std::string& screen) {
    openings.push_back(Opening{screen, sim.NowSeconds(), ShowDrawn(sim, io)});
    io.SetColour(2, 0);
    io.ClearScreen();
    io.WriteText(screen);
    for (int key = 0; key < keysEachScreenReads; ++key) WaitForKey(program);
    io.WaitSeconds(secondsEachScreenTakes);
  }

  MenuScreens Screens() {
    return MenuScreens{[this](ProgramContext&, const BeaconTable&) { Opened("monitor"); },
                       [this](ProgramContext&) { Opened("instructions"); },
                       [this](ProgramContext&, const BeaconTable&) { Opened("data base"); },
                       [this](ProgramContext&) { Opened("set clock"); }};
  }

  ScenarioResult Run() {
    return RunScenario(sim, [&] { RunMainMenu(program, table, Screens()); });
  }

  std::vector<std::string> OpenedScreens() const {
    std::vector<std::string> names;
    for (const Opening& opening : openings) names.push_back(opening.screen);
    return names;
  }

  SimulatedMachine sim;
  Services io{sim};
  ProgramContext program{io};
  BeaconTable table;
  int keysEachScreenReads = 0;
  double secondsEachScreenTakes = 0;
  std::vector<Opening> openings;
};

TEST(MainMenu, DrawsEveryCellInItsColours) {
  const struct {
    const char* name;
    std::string dataVersion;
  } cases[] = {
      {"the sample's version", kSampleVersion},
      {"40 characters, ending in column 62", "1234567890123456789012345678901234567890"},
      {"an empty version, row 7 blank", ""},
      {"a short version", "v 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MenuFixture menu(c.dataVersion);
    EXPECT_EQ(menu.Run().ending, ScenarioResult::Ending::kNoMoreKeys);
    EXPECT_TRUE(SameCells(menu.sim.Screen(), ExpectedMenu(c.dataVersion)));
    EXPECT_FALSE(menu.sim.Screen().cursorVisible);
  }
}

TEST(MainMenu, EachLetterOpensItsScreenInEitherCase) {
  const struct {
    std::string key;
    const char* screen;
  } cases[] = {
      {"b", "monitor"},   {"B", "monitor"},   {"i", "instructions"}, {"I", "instructions"},
      {"v", "data base"}, {"V", "data base"}, {"a", "set clock"},    {"A", "set clock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("key " + c.key);
    MenuFixture menu;
    menu.sim.Press(c.key);
    EXPECT_EQ(menu.Run().ending, ScenarioResult::Ending::kNoMoreKeys);
    EXPECT_EQ(menu.OpenedScreens(), std::vector<std::string>{c.screen});
    // The screen left its own picture; the menu stands again, drawn from scratch.
    EXPECT_TRUE(SameCells(menu.sim.Screen(), ExpectedMenu(kSampleVersion)));
  }
}

TEST(MainMenu, MonitorStartsOnAScreenClearedBlackOnRed) {
  MenuFixture menu;
  menu.sim.Press("b");
  menu.Run();
  ASSERT_EQ(menu.openings.size(), 1u);
  const ScreenBuffer& found = menu.openings[0].pictureOnEntry;
  EXPECT_TRUE(SameCells(found, Filled(Cell{' ', 0, 4})));
  EXPECT_EQ(found.cursorRow, 1);
  EXPECT_EQ(found.cursorColumn, 1);
}

TEST(MainMenu, EveryOtherKeyOnlyRedraws) {
  const std::string others[] = {"x",
                                "0",
                                "o",
                                std::string(keys::kEnter),
                                std::string(keys::kEscape),
                                " ",
                                std::string(keys::kF1),
                                std::string(keys::kUp),
                                keys::Extended('e'),
                                keys::Extended('E'),
                                std::string(1, '\0'),
                                keys::Extended('b'),
                                "\x05",
                                "\xc2"};
  for (const std::string& key : others) {
    SCOPED_TRACE("key text of " + std::to_string(key.size()) + " bytes, first " + std::to_string(key[0] & 0xff));
    MenuFixture menu;
    menu.sim.Press(key).Press("x", 1);
    EXPECT_EQ(menu.Run().ending, ScenarioResult::Ending::kNoMoreKeys);  // still in the menu
    EXPECT_TRUE(menu.openings.empty());
    EXPECT_EQ(menu.sim.KeysLeft(), 0u);
    EXPECT_TRUE(SameCells(menu.sim.Screen(), ExpectedMenu(kSampleVersion)));
  }
}

TEST(MainMenu, EndKeyClearsToLightGreyOnBlackAndEndsWithStatus0) {
  for (const std::string key : {"e", "E"}) {
    SCOPED_TRACE("key " + key);
    MenuFixture menu;
    menu.sim.Press(key).Press("b", 1);
    const ScenarioResult result = menu.Run();
    EXPECT_EQ(result.ending, ScenarioResult::Ending::kExited);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(menu.openings.empty());
    EXPECT_TRUE(SameCells(menu.sim.Screen(), Filled(Cell{' ', 7, 0})));
    EXPECT_EQ(menu.sim.Screen().cursorRow, 1);
    EXPECT_EQ(menu.sim.Screen().cursorColumn, 1);
  }
}

TEST(MainMenu, KeyTypedWhileAScreenDrewIsTakenAtOnce) {
  MenuFixture menu;
  menu.secondsEachScreenTakes = 3;
  menu.sim.Press("i").Press("v", 1).Press("e", 10);
  menu.Run();
  ASSERT_EQ(menu.OpenedScreens(), (std::vector<std::string>{"instructions", "data base"}));
  // "v" came at second 1 while the first screen ran until second 3; the
  // menu, drawn again, took it without waiting.
  EXPECT_NEAR(menu.openings[1].atSeconds, 3.0, 0.06);
  EXPECT_TRUE(SameCells(menu.openings[1].pictureOnEntry, ExpectedMenu(kSampleVersion)));
}

TEST(MainMenu, KeysAScreenReadsChooseNothingInTheMenu) {
  MenuFixture menu;
  menu.keysEachScreenReads = 2;
  menu.sim.Press("i").Press("v", 1).Press("e", 1).Press("a", 1);
  const ScenarioResult result = menu.Run();
  EXPECT_EQ(menu.OpenedScreens(), (std::vector<std::string>{"instructions", "set clock"}));
  EXPECT_EQ(result.ending, ScenarioResult::Ending::kNoMoreKeys);
}

fs::path SourceDirectory() {
  if (const char* dir = std::getenv("VELMARIS_SOURCE_DIR")) return dir;
  return fs::path(__FILE__).parent_path().parent_path().parent_path();
}

TEST(Program, LoadsTheSampleFileThenShowsTheMenuFirst) {
  SimulatedMachine sim;
  std::vector<ScreenBuffer> pictures;
  sim.OnPresent([&](const ScreenBuffer& shown) { pictures.push_back(shown); });
  sim.Press("x").Press("E", 1);
  Services io(sim);
  const ScenarioResult result = RunScenario(sim, [&] { RunProgram(io, {SourceDirectory() / "data"}); });
  EXPECT_EQ(result.ending, ScenarioResult::Ending::kExited);
  EXPECT_EQ(result.exitStatus, 0);
  ASSERT_FALSE(pictures.empty());
  EXPECT_TRUE(SameCells(pictures.front(), ExpectedMenu(kSampleVersion)));
  EXPECT_TRUE(SameCells(pictures.back(), Filled(Cell{' ', 7, 0})));
}

}  // namespace
}  // namespace velmaris
