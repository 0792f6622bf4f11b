#include "shell/main_menu.hpp"

#include "shell/program.hpp"
#include "shell/wait_for_key.hpp"

namespace velmaris {

// Stand-in until the menu is built.
void DrawMainMenu(ProgramContext& program, const BeaconTable& table) {
  program.io.SetColour(15, 1);
  program.io.ClearScreen();
  program.io.MoveCursor(7, 23);
  program.io.WriteText(table.dataVersion);
}

void RunMainMenu(ProgramContext& program, const BeaconTable& table) {
  for (;;) {
    DrawMainMenu(program, table);
    WaitForKey(program);
    if (program.lastKey == "e" || program.lastKey == "E") {
      program.io.SetColour(7, 0);
      program.io.ClearScreen();
      EndProgram(program, kExitNormal);
    }
  }
}

}  // namespace velmaris
