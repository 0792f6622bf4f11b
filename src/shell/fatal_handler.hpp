#pragma once

#include "platform/failure.hpp"
#include "shell/program_context.hpp"

namespace velmaris {

// Tells the user that the program cannot go on, and ends it (status 1).
[[noreturn]] void HandleFatalFailure(ProgramContext& program, FailureCode code);

}  // namespace velmaris
