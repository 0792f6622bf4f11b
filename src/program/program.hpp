#pragma once

#include <exception>
#include <string>

#include "base/program_end.hpp"
#include "data/beacon_file_places.hpp"
#include "platform/services.hpp"
#include "screen_base/program_context.hpp"

namespace velmaris {

// The program: start-up under the fatal-error handler, the beacon table
// loaded from the first of `places` that holds a file, then the main
// menu. Never returns: the run ends by raising ProgramEnd (EndProgram,
// or a signal the machine answers), which only its caller catches.
[[noreturn]] void RunProgram(Services& io, const BeaconFilePlaces& places);

// Ends the program at once with `status`: the screen is shown as it
// stands, and nothing of the caller runs on. `report`, when given, says
// what failed and why, for standard error. The menu's exit key and the
// fatal-error handler end the program this way.
[[noreturn]] void EndProgram(ProgramContext& program, int status, std::string report = {});

// The line for standard error once the terminal is given back,
// "velmaris: REPORT" and a line end, or "" when `end` reports nothing.
// Bytes other than printable text are written as \xNN, so that nothing
// the report quotes can drive the terminal.
std::string StandardErrorLine(const ProgramEnd& end);

// How a full-screen run ends that an exception ended, once the terminal
// is given back: a system error is the terminal's (it is the one part that
// raises them: it could not be set up or taken back), status 3; anything
// else is an internal error, status 70, its what() on standard error.
ProgramEnd EndOfException(const std::exception& error);

}  // namespace velmaris
