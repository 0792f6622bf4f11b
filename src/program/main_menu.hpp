#pragma once

#include <functional>

#include "data/beacon_table.hpp"
#include "screen_base/program_context.hpp"

namespace velmaris {

// The screens the main menu opens. The program uses the real ones; a
// test may put its own in their place to see which one a key opens.
struct MenuScreens {
  std::function<void(ProgramContext&, const BeaconTable&)> beaconMonitor;
  std::function<void(ProgramContext&)> instructions;
  std::function<void(ProgramContext&, const BeaconTable&)> dataBase;
  std::function<void(ProgramContext&)> setClock;
};

// RunBeaconMonitor, ShowInstructions, ShowDataBase and RunSetClockDialog.
MenuScreens ProgramScreens();

// Draws the whole main menu screen: the red title bar, the credit line,
// the data version and the red menu bar.
void DrawMainMenu(ProgramContext& program, const BeaconTable& table);

// The menu loop: draw, wait for one key, open the screen it chooses; any
// key that chooses nothing only redraws. "e" or "E" clears the screen to
// light grey on black and ends the program with status 0. Never returns.
[[noreturn]] void RunMainMenu(ProgramContext& program, const BeaconTable& table);
[[noreturn]] void RunMainMenu(ProgramContext& program, const BeaconTable& table, const MenuScreens& screens);

}  // namespace velmaris
