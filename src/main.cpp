#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

#include "base/exit_status.hpp"
#include "data/beacon_file_places.hpp"
#include "platform/services.hpp"
#include "platform/terminal_machine.hpp"
#include "program/command_line.hpp"
#include "program/program.hpp"

namespace {

using velmaris::kExitNoTerminal;
using velmaris::kExitTerminalBroken;

// A terminal that cannot move its cursor or show colours would print the
// screen's escape sequences as text.
bool TerminalCanDrawScreens() {
  const char* type = std::getenv("TERM");
  return type != nullptr && *type != '\0' && std::strcmp(type, "dumb") != 0;
}

}  // namespace

int main(int argc, char** argv) {
  // --help and --version are answered without a terminal.
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  if (const auto status = velmaris::AnswerCommandLine(arguments, std::cout, std::cerr)) return *status;
  // Where the standard error cannot take a message there is nowhere left
  // to report that, so the results of these writes are not checked.
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    (void)std::fputs("velmaris: needs a terminal (standard input and output must be a terminal)\n", stderr);
    return kExitNoTerminal;
  }
  if (!TerminalCanDrawScreens()) {
    (void)std::fputs("velmaris: needs a terminal that can draw a screen (TERM is unset, empty or \"dumb\")\n", stderr);
    return kExitNoTerminal;
  }
  try {
    velmaris::TerminalMachine machine;
    velmaris::Services io(machine);
    velmaris::RunProgram(io, velmaris::BeaconFilePlacesFor(".", velmaris::ReadSearchEnvironment()));
  } catch (const std::exception& error) {
    // The machine has given the terminal back by now.
    (void)std::fprintf(stderr, "velmaris: %s\n", error.what());
  }
  return kExitTerminalBroken;
}
