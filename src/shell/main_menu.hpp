#pragma once

#include "data/beacon_table.hpp"
#include "shell/program_context.hpp"

namespace velmaris {

// Draws the whole main menu screen.
void DrawMainMenu(ProgramContext& program, const BeaconTable& table);

// The menu loop: draw, wait for a key, open the chosen screen; "e" or "E"
// ends the program. Never returns.
[[noreturn]] void RunMainMenu(ProgramContext& program, const BeaconTable& table);

}  // namespace velmaris
