#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

#include "base/exit_status.hpp"
#include "cli/band_lines.hpp"
#include "cli/clock_report.hpp"
#include "cli/command_line.hpp"
#include "cli/list_check.hpp"
#include "cli/status_import.hpp"
#include "data/beacon_file_places.hpp"
#include "platform/services.hpp"
#include "program/program.hpp"
#include "rig/rig_client.hpp"
#include "terminal/terminal_machine.hpp"

namespace {

using velmaris::kExitNoTerminal;
using velmaris::kExitTerminalBroken;

// A terminal that cannot move its cursor or show colours would print the
// screen's escape sequences as text.
bool TerminalCanDrawScreens() {
  const char* type = std::getenv("TERM");
  return type != nullptr && *type != '\0' && std::strcmp(type, "dumb") != 0;
}

// The modes that answer in plain text, without a terminal.
int RunPlainTextMode(const velmaris::CommandLine& options) {
  using velmaris::Mode;
  const auto places = [] { return velmaris::BeaconFilePlacesFor(".", velmaris::ReadSearchEnvironment()); };
  switch (options.mode) {
    case Mode::kClock: return velmaris::RunClockReport(std::cout, std::cerr);
    case Mode::kCheck: return velmaris::RunListCheck(places(), std::cout, std::cerr);
    case Mode::kImportStatus:
      return velmaris::RunStatusImport(options.statusFile, places(), std::cin, std::cout, std::cerr);
    case Mode::kNow: return velmaris::RunNow(options, places(), std::cout, std::cerr);
    case Mode::kFollow: return velmaris::RunFollow(options, places(), std::cout, std::cerr);
    case Mode::kScreens:
    case Mode::kHelp:
    case Mode::kVersion: break;
  }
  return velmaris::kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  // The command line is answered without a terminal.
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  velmaris::CommandLine options;
  if (const auto status = velmaris::AnswerCommandLine(arguments, std::cout, std::cerr, options)) return *status;
  if (options.mode != velmaris::Mode::kScreens) return RunPlainTextMode(options);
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
  // The rig is reached before the screen is taken, so that a rig that is
  // not there is told on a terminal left as it was.
  std::optional<velmaris::RigClient> rig;
  if (options.rig) {
    try {
      rig.emplace(*options.rig).Connect();
    } catch (const velmaris::RigUnavailable& error) {
      (void)std::fprintf(stderr, "velmaris: %s\n", error.what());
      return velmaris::kExitUnavailable;
    }
  }
  try {
    velmaris::TerminalMachine machine(rig ? &*rig : nullptr);
    velmaris::Services io(machine);
    velmaris::RunProgram(io, velmaris::BeaconFilePlacesFor(".", velmaris::ReadSearchEnvironment()));
  } catch (const std::exception& error) {
    // The machine has given the terminal back by now.
    (void)std::fprintf(stderr, "velmaris: %s\n", error.what());
  }
  return kExitTerminalBroken;
}
