#pragma once

#include "base/failure.hpp"
#include "screen_base/program_context.hpp"

namespace velmaris {

// Tells the user that the program cannot go on, and ends it (status 1):
// a missing data file gets its message and the instruction pages, every
// other failure a short abort message. RunProgram keeps the one handler
// of a run; no screen sees it.
class FatalHandler {
 public:
  explicit FatalHandler(ProgramContext& program) : program_(program) {}
  FatalHandler(const FatalHandler&) = delete;
  FatalHandler& operator=(const FatalHandler&) = delete;

  // The handler runs once: a failure raised while it runs comes back to
  // it, and then it ends the program at once, with nothing more shown.
  [[noreturn]] void Handle(FailureCode code);

 private:
  ProgramContext& program_;
  bool running_ = false;
};

}  // namespace velmaris
