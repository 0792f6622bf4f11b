#include "program/main_menu.hpp"

#include <string_view>

#include "base/exit_status.hpp"
#include "monitor/beacon_monitor.hpp"
#include "program/program.hpp"
#include "screen_base/colour_pairs.hpp"
#include "screen_base/shared_texts.hpp"
#include "screen_base/wait_for_key.hpp"
#include "screens/data_base_view.hpp"
#include "screens/instructions.hpp"
#include "screens/set_clock_dialog.hpp"

namespace velmaris {

namespace {

constexpr std::string_view kTitleText =
    "        VELMARIS V 1.11      Time slot monitor for NCDXF/IARU sw beacons        ";
constexpr std::string_view kCreditText =
    " VELMARIS tells from the computer's clock which NCDXF/IARU beacon is on the air";
constexpr std::string_view kMenuText =
    "   (I)nstruction, (B)eacon monitor, (V)iew data base, (A)djust time, (E)nd ?    ";
static_assert(kTitleText.size() == 80 && kMenuText.size() == 80);
static_assert(kCreditText.size() <= 80);

constexpr int kDataVersionRow = 7;
constexpr int kDataVersionColumn = 23;

void WriteAt(Services& io, int row, int column, std::string_view text) {
  io.MoveCursor(row, column);
  io.WriteText(text);
}

bool KeyIs(const std::string& key, std::string_view lower, std::string_view upper) {
  return key == lower || key == upper;
}

}  // namespace

MenuScreens ProgramScreens() {
  return MenuScreens{RunBeaconMonitor, ShowInstructions, ShowDataBase, RunSetClockDialog};
}

void DrawMainMenu(ProgramContext& program, const BeaconTable& table) {
  Services& io = program.io;
  UseColours(io, kBrightWhiteOnBlue);
  io.ClearScreen();
  UseColours(io, kBrightWhiteOnRed);
  WriteAt(io, 1, 1, kBlankRow);
  WriteAt(io, 2, 1, kTitleText);
  WriteAt(io, 3, 1, kBlankRow);
  UseColours(io, kYellowOnBlue);
  WriteAt(io, 5, 1, kCreditText);
  UseColours(io, kLightGreyOnBlue);
  WriteAt(io, kDataVersionRow, kDataVersionColumn, table.dataVersion);
  UseColours(io, kBlackOnRed);
  WriteAt(io, 23, 1, kBlankRow);
  WriteAt(io, 24, 1, kMenuText);
  // Fills row 25 to its last cell; the services hold the scroll back
  // until more is written, and nothing is.
  WriteAt(io, 25, 1, kBlankRow);
}

void RunMainMenu(ProgramContext& program, const BeaconTable& table) { RunMainMenu(program, table, ProgramScreens()); }

void RunMainMenu(ProgramContext& program, const BeaconTable& table, const MenuScreens& screens) {
  for (;;) {
    DrawMainMenu(program, table);
    WaitForKey(program);
    const std::string& key = program.lastKey;
    if (KeyIs(key, "e", "E")) {
      UseColours(program.io, kLightGreyOnBlack);
      program.io.ClearScreen();
      EndProgram(program, kExitNormal);
    } else if (KeyIs(key, "b", "B")) {
      // The monitor starts on a screen cleared in the menu bar's colours.
      UseColours(program.io, kBlackOnRed);
      program.io.ClearScreen();
      screens.beaconMonitor(program, table);
    } else if (KeyIs(key, "i", "I")) {
      screens.instructions(program);
    } else if (KeyIs(key, "v", "V")) {
      screens.dataBase(program, table);
    } else if (KeyIs(key, "a", "A")) {
      screens.setClock(program);
    }
    // Every other key only brings the menu back.
  }
}

}  // namespace velmaris
