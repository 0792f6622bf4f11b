#include "program/program.hpp"

#include "base/failure.hpp"
#include "data/beacon_file.hpp"
#include "program/fatal_handler.hpp"
#include "program/main_menu.hpp"

namespace velmaris {

void RunProgram(Services& io, const BeaconFilePlaces& places) {
  ProgramContext program(io);
  FatalHandler fatalHandler(program);
  // The one place where failures are caught: everything that runs below
  // is abandoned when a service raises one.
  try {
    const BeaconTable table = LoadBeaconTable(places);
    RunMainMenu(program, table);
  } catch (const FatalFailure& failure) {
    fatalHandler.Handle(failure.code);
  }
}

void EndProgram(ProgramContext& program, int status) { program.io.EndProgram(status); }

}  // namespace velmaris
