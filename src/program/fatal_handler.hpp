#pragma once

#include "base/failure.hpp"
#include "screen_base/program_context.hpp"

namespace velmaris {

// Tells the user that the program cannot go on, and ends it with status
// 1: a missing data file gets its message and the instruction pages,
// every other failure a short abort message. What failed and why goes
// with the end, for standard error. RunProgram calls it for the one
// failure of a run; no screen sees it.
//
// It only draws, beeps and waits for time and keys, and by the Machine's
// contract none of that raises a FatalFailure: it cannot fail into
// itself. A signal that ends the program while it runs ends the run
// there, as anywhere else.
[[noreturn]] void HandleFatalFailure(ProgramContext& program, const FatalFailure& failure);

}  // namespace velmaris
