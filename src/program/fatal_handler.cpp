#include "program/fatal_handler.hpp"

#include "screens/instructions.hpp"
#include "program/program.hpp"
#include "screen_base/wait_for_key.hpp"

namespace velmaris {

namespace {

const char* const kFileMissingMessage = "Datei VELMARIS.CFG missing! Take a look at instruction.";
const char* const kAbortMessage = "Program abort";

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
  io.SetColour(7, 0);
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

void HandleFatalFailure(ProgramContext& program, FailureCode code) {
  // The handler runs once; a failure while it runs ends the program at
  // once, with nothing more shown.
  if (program.handlingFailure) program.io.EndProgramAtOnce(kExitFailure);
  program.handlingFailure = true;
  try {
    program.io.Beep();
    if (code == kFileMissing) ExplainMissingFileAndEnd(program);
    ShowAbortAndEnd(program);
  } catch (const FatalFailure&) {
    program.io.EndProgramAtOnce(kExitFailure);
  }
}

}  // namespace velmaris
