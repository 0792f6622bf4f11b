#pragma once

#include "data/beacon_file_places.hpp"
#include "platform/services.hpp"
#include "screen_base/program_context.hpp"

namespace velmaris {

// The program: start-up under the fatal-error handler, the beacon table
// loaded from the first of `places` that holds a file, then the main
// menu. Never returns; the program ends through EndProgram.
[[noreturn]] void RunProgram(Services& io, const BeaconFilePlaces& places);

// Ends the program at once with `status`; writes nothing. The menu's exit
// key and the fatal-error handler end the program this way.
[[noreturn]] void EndProgram(ProgramContext& program, int status);

}  // namespace velmaris
