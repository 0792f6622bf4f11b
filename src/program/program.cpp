#include "program/program.hpp"

#include <system_error>
#include <utility>

#include "base/exit_status.hpp"
#include "base/failure.hpp"
#include "base/printable.hpp"
#include "data/beacon_file.hpp"
#include "program/fatal_handler.hpp"
#include "program/main_menu.hpp"

namespace velmaris {

void RunProgram(Services& io, const BeaconFilePlaces& places) {
  ProgramContext program(io);
  // The one place where failures are caught: everything that runs below
  // is abandoned when a service raises one. The handler runs in the
  // catch, outside the try, so it runs at most once; by the Machine's
  // contract nothing it calls raises a failure, and one raised against
  // that contract would end the process as a crash does.
  try {
    const BeaconTable table = LoadBeaconTable(places);
    RunMainMenu(program, table);
  } catch (const FatalFailure& failure) {
    HandleFatalFailure(program, failure);
  }
}

void EndProgram(ProgramContext& program, int status, std::string report) {
  program.io.EndProgram(ProgramEnd{status, std::move(report)});
}

std::string StandardErrorLine(const ProgramEnd& end) {
  if (end.report.empty()) return {};
  return "velmaris: " + Printable(end.report) + "\n";
}

ProgramEnd EndOfException(const std::exception& error) {
  if (dynamic_cast<const std::system_error*>(&error) != nullptr) return ProgramEnd{kExitTerminalBroken, error.what()};
  return ProgramEnd{kExitInternalError, std::string("internal error: ") + error.what()};
}

}  // namespace velmaris
