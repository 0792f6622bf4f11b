#include "shell/fatal_handler.hpp"

#include "shell/program.hpp"
#include "shell/wait_for_key.hpp"

namespace velmaris {

// Stand-in until the handler is built: ends the program, status 1.
void HandleFatalFailure(ProgramContext& program, FailureCode) { EndProgram(program, kExitFailure); }

}  // namespace velmaris
