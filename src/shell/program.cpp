#include "shell/program.hpp"

#include "data/beacon_file.hpp"
#include "platform/failure.hpp"
#include "shell/fatal_handler.hpp"
#include "shell/main_menu.hpp"
#include "shell/program_context.hpp"

namespace velmaris {

void RunProgram(Services& io, const BeaconFilePlaces& places) {
  ProgramContext program(io);
  // The one place where failures are caught: everything that runs below
  // is abandoned when a service raises one.
  try {
    const BeaconTable table = LoadBeaconTable(places);
    RunMainMenu(program, table);
  } catch (const FatalFailure& failure) {
    HandleFatalFailure(program, failure.code);
  }
}

}  // namespace velmaris
