#pragma once

#include "base/failure.hpp"
#include "screen_base/program_context.hpp"

namespace velmaris {

// Tells the user that the program cannot go on, and ends it (status 1):
// a missing data file gets its message and the instruction pages, every
// other failure a short abort message. A failure raised while the handler
// runs ends the program at once.
[[noreturn]] void HandleFatalFailure(ProgramContext& program, FailureCode code);

}  // namespace velmaris
