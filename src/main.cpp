#include <unistd.h>

#include <cstdio>
#include <exception>

#include "data/beacon_file_places.hpp"
#include "platform/services.hpp"
#include "platform/terminal_machine.hpp"
#include "shell/program.hpp"

namespace {

constexpr int kExitNoTerminal = 2;
constexpr int kExitBroken = 3;

}  // namespace

int main() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("velmaris: needs a terminal (standard input and output must be a terminal)\n", stderr);
    return kExitNoTerminal;
  }
  try {
    velmaris::TerminalMachine machine;
    velmaris::Services io(machine);
    velmaris::RunProgram(io, velmaris::BeaconFilePlacesFor(".", velmaris::ReadSearchEnvironment()));
  } catch (const std::exception& error) {
    // The machine has given the terminal back by now.
    std::fprintf(stderr, "velmaris: %s\n", error.what());
  }
  return kExitBroken;
}
