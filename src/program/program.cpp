#include "program/program.hpp"

#include "data/beacon_file.hpp"
#include "base/failure.hpp"
#include "program/fatal_handler.hpp"
#include "program/main_menu.hpp"
#include "screen_base/program_context.hpp"

namespace velmaris {

void RunProgram(Services& io, const std::filesystem::path& directory) {
  ProgramContext program(io);
  // The one place where failures are caught: everything that runs below
  // is abandoned when a service raises one.
  try {
    const BeaconTable table = LoadBeaconTable(directory);
    RunMainMenu(program, table);
  } catch (const FatalFailure& failure) {
    HandleFatalFailure(program, failure.code);
  }
}

}  // namespace velmaris
