#include "program/fatal_handler.hpp"

#include <string>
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

// What the failure says for standard error: "SUBJECT: REASON", or the
// one of them it has.
std::string ReportOf(const FatalFailure& failure) {
  if (failure.subject.empty()) return failure.reason;
  if (failure.reason.empty()) return failure.subject;
  return failure.subject + ": " + failure.reason;
}

// Without its data file the program cannot run, so the user is shown how
// to write one before it ends.
[[noreturn]] void ExplainMissingFileAndEnd(ProgramContext& program, const FatalFailure& failure) {
  Services& io = program.io;
  io.ClearScreen();  // in the colours in force
  io.WriteText(kFileMissingMessage);
  io.WaitSeconds(kFileMissingSeconds);
  ShowInstructions(program);
  UseColours(io, kLightGreyOnBlack);
  io.ClearScreen();
  EndProgram(program, kExitFailure, ReportOf(failure));
}

// The code is never shown: every other failure looks the same.
[[noreturn]] void ShowAbortAndEnd(ProgramContext& program, const FatalFailure& failure) {
  Services& io = program.io;
  io.ClearScreen();  // in the colours in force
  io.MoveCursor(1, 1);
  io.WriteText(kAbortMessage);
  io.WaitSeconds(kAbortSeconds);
  io.ClearScreen();
  EndProgram(program, kExitFailure, ReportOf(failure));
}

}  // namespace

void HandleFatalFailure(ProgramContext& program, const FatalFailure& failure) {
  program.io.Beep();
  if (failure.code == kFileMissing) ExplainMissingFileAndEnd(program, failure);
  ShowAbortAndEnd(program, failure);
}

}  // namespace velmaris
