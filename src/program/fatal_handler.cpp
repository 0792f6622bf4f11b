#include "program/fatal_handler.hpp"

#include <string_view>

#include "base/exit_status.hpp"
#include "program/program.hpp"
#include "screen_base/colour_pairs.hpp"
#include "screens/instructions.hpp"

namespace velmaris {

namespace {

constexpr std::string_view kFileMissingMessage = "Datei VELMARIS.CFG missing! Take a look at instruction.";
constexpr std::string_view kAbortMessage = "Program abort";

constexpr double kFileMissingSeconds = 5;
constexpr double kAbortSeconds = 3;

// Without its data file the program cannot run, so the user is shown how
// to write one before it ends.
[[noreturn]] void ExplainMissingFileAndEnd(ProgramContext& program) {
  Services& io = program.io;
  io.ClearScreen();  // in the colours in force
  io.WriteText(kFileMissingMessage);
  io.WaitSeconds(kFileMissingSeconds);
  ShowInstructions(program);
  UseColours(io, kLightGreyOnBlack);
  io.ClearScreen();
  EndProgram(program, kExitFailure);
}

// The code is never shown: every other failure looks the same.
[[noreturn]] void ShowAbortAndEnd(ProgramContext& program) {
  Services& io = program.io;
  io.ClearScreen();  // in the colours in force
  io.MoveCursor(1, 1);
  io.WriteText(kAbortMessage);
  io.WaitSeconds(kAbortSeconds);
  io.ClearScreen();
  EndProgram(program, kExitFailure);
}

}  // namespace

void FatalHandler::Handle(FailureCode code) {
  // Showing anything more may be what fails again.
  if (running_) program_.io.EndProgramAtOnce(kExitFailure);
  running_ = true;
  try {
    program_.io.Beep();
    if (code == kFileMissing) ExplainMissingFileAndEnd(program_);
    ShowAbortAndEnd(program_);
  } catch (const FatalFailure& failure) {
    Handle(failure.code);
  }
}

}  // namespace velmaris
