#include "screens/instructions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/services.hpp"
#include "screens/instruction_pages.hpp"
#include "screens/screen_check.hpp"
#include "support/simulated_machine.hpp"

namespace velmaris {
namespace {

using testing::ExpectedPageOne;
using testing::ExpectedPageTwo;
using testing::ScreenShows;

struct Shown {
  ScenarioResult result;
  ScreenBuffer screen;              // as last shown
  std::vector<ScreenBuffer> pages;  // each page the moment it waited for its key
  std::vector<double> pageTimes;
  std::string lastKey;
};

bool IsPage(const ScreenBuffer& screen, char number) {
  return screen.RowText(2).substr(68, 11) == std::string("Page ") + number + " of 2";
}

Shown Show(SimulatedMachine& sim) {
  Services io(sim);
  ProgramContext program(io);
  Shown shown;
  sim.OnPresent([&](const ScreenBuffer& screen) {
    const char page = shown.pages.empty() ? '1' : '2';
    if (shown.pages.size() < 2 && IsPage(screen, page)) {
      shown.pages.push_back(screen);
      shown.pageTimes.push_back(sim.NowSeconds());
    }
  });
  shown.result = RunScenario(sim, [&] { ShowInstructions(program); });
  shown.screen = sim.Screen();
  shown.lastKey = program.lastKey;
  return shown;
}

TEST(InstructionPages, PageOneWaitsForAKey) {
  SimulatedMachine sim;
  const Shown shown = Show(sim);
  EXPECT_EQ(shown.result.ending, ScenarioResult::Ending::kNoMoreKeys);
  EXPECT_TRUE(ScreenShows(shown.screen, ExpectedPageOne(), 1));
  EXPECT_FALSE(shown.screen.cursorVisible);
}

// Row 6 holds the byte 0xEF itself (the acute accent of the screen's
// character set); row 18 and row 25 stay blank.
TEST(InstructionPages, PageTwoFollowsTheFirstKey) {
  SimulatedMachine sim;
  sim.Press("x", 1);
  const Shown shown = Show(sim);
  EXPECT_EQ(shown.result.ending, ScenarioResult::Ending::kNoMoreKeys);
  EXPECT_TRUE(ScreenShows(shown.screen, ExpectedPageTwo(), 1));
  EXPECT_EQ(shown.screen.At(6, 6).character, 0xEF);
  EXPECT_FALSE(shown.screen.cursorVisible);
}

// The prompts end without a line end: row 25 stays empty, nothing scrolls.
TEST(InstructionPages, PromptsLeaveRowTwentyFiveEmpty) {
  SimulatedMachine sim;
  sim.Press("a", 1).Press("b", 1);
  const Shown shown = Show(sim);
  ASSERT_EQ(shown.pages.size(), 2u);
  for (const ScreenBuffer& page : shown.pages) EXPECT_EQ(page.RowText(25), std::string(80, ' '));
  EXPECT_EQ(shown.pages[0].cursorRow, 24);
  EXPECT_EQ(shown.pages[0].cursorColumn, 38);
  EXPECT_EQ(shown.pages[1].cursorColumn, 43);
}

TEST(InstructionPages, AnyKeyEndsAPage) {
  const std::string_view anyKeys[] = {"x", "7", keys::kEnter, keys::kEscape, keys::kF1, keys::kDown, " "};
  for (const std::string_view key : anyKeys) {
    SimulatedMachine sim;
    sim.Press(key, 1).Press(key, 1);
    const Shown shown = Show(sim);
    EXPECT_EQ(shown.result.ending, ScenarioResult::Ending::kReturned);
    EXPECT_EQ(shown.lastKey, key);
    ASSERT_EQ(shown.pages.size(), 2u);
    EXPECT_DOUBLE_EQ(shown.pageTimes[1], 1.0);
    EXPECT_DOUBLE_EQ(sim.NowSeconds(), 2.0);
    // The screen is not cleared on return: page 2 stands.
    EXPECT_TRUE(ScreenShows(shown.screen, ExpectedPageTwo(), 1));
  }
}

// Keys typed before a page is drawn end it as soon as it is: two quick
// keys show page 2 and leave it at once.
TEST(InstructionPages, TwoQueuedKeysPassBothPagesAtOnce) {
  SimulatedMachine sim;
  sim.Press("1").Press("2");
  const Shown shown = Show(sim);
  EXPECT_EQ(shown.result.ending, ScenarioResult::Ending::kReturned);
  EXPECT_EQ(shown.lastKey, "2");
  ASSERT_EQ(shown.pages.size(), 2u);
  EXPECT_TRUE(ScreenShows(shown.pages[0], ExpectedPageOne(), 1));
  EXPECT_TRUE(ScreenShows(shown.pages[1], ExpectedPageTwo(), 1));
  EXPECT_EQ(sim.NowSeconds(), 0.0);
}

}  // namespace
}  // namespace velmaris
