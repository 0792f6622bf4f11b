#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "base/exit_status.hpp"
#include "base/program_end.hpp"
#include "chart/chart.hpp"
#include "cli/band_lines.hpp"
#include "cli/clock_report.hpp"
#include "cli/command_line.hpp"
#include "cli/fault_guard.hpp"
#include "cli/gather_mode.hpp"
#include "cli/listen_command.hpp"
#include "cli/standard_output.hpp"
#include "data/beacon_file_places.hpp"
#include "list_tools/list_check.hpp"
#include "list_tools/status_import.hpp"
#include "map/map_mode.hpp"
#include "platform/clock_right.hpp"
#include "platform/services.hpp"
#include "platform/signal_ending.hpp"
#include "platform/watched_source.hpp"
#include "program/program.hpp"
#include "rig/band_tuner.hpp"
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

// Every mode but the screens gives the right to set the clock up for
// good before it reads anything: no file, network reply or typed line is
// read while it is held. False, after a line on standard error, when the
// system refuses.
bool ClockRightGivenUp() {
  const auto refusal = velmaris::GiveUpClockRight();
  if (!refusal) return true;
  (void)std::fprintf(stderr, "velmaris: cannot give up the right to set the clock (CAP_SYS_TIME): %s\n",
                     refusal->c_str());
  return false;
}

// The screens keep it only permitted, raised just to set the clock.
bool ClockRightOnlyPermitted(velmaris::ProcessClockRight& clockRight) {
  const auto refusal = clockRight.KeepOnlyPermitted();
  if (!refusal) return true;
  (void)std::fprintf(stderr, "velmaris: cannot lower the right to set the clock (CAP_SYS_TIME): %s\n",
                     refusal->c_str());
  return false;
}

// The modes that answer in plain text, without a terminal.
int RunPlainTextMode(const velmaris::CommandLine& options, bool clockRightWasHeld) {
  using velmaris::Mode;
  const auto places = [] { return velmaris::BeaconFilePlacesFor(".", velmaris::ReadSearchEnvironment()); };
  switch (options.mode) {
    case Mode::kClock:
      velmaris::LetReaderStopEarly();
      return velmaris::RunClockReport(velmaris::ReadKernelClock(), clockRightWasHeld, std::cout, std::cerr);
    case Mode::kCheck: velmaris::LetReaderStopEarly(); return velmaris::RunListCheck(places(), std::cout, std::cerr);
    case Mode::kImportStatus:
      return velmaris::RunStatusImport(options.statusFile, options.inPlace, places(), std::cin, std::cout, std::cerr);
    case Mode::kNow: return velmaris::RunNow(options, places(), std::cerr);
    case Mode::kFollow: return velmaris::RunFollow(options, places(), std::cerr);
    case Mode::kListen: return velmaris::RunListenCommand(options, places(), std::cerr);
    case Mode::kChart:
      velmaris::LetReaderStopEarly();
      return velmaris::RunChart(options.chartLogs, options.hours.value_or(velmaris::kDefaultChartHours), std::cin,
                                std::cout, std::cerr);
    case Mode::kMap:
      velmaris::LetReaderStopEarly();
      return velmaris::RunMap(options.chartLogs, options.hours.value_or(velmaris::kDefaultChartHours), *options.locator,
                              options.locatorText, options.band, std::cin, std::cout, std::cerr);
    case Mode::kGather:
      return velmaris::RunGather({options.gather, options.mqttAuth, options.mqttCa}, *options.logFile, std::cerr);
    case Mode::kScreens:
    case Mode::kHelp:
    case Mode::kVersion: break;
  }
  return velmaris::kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  // The arguments alone say which mode runs, and so where the right to
  // set the clock is held; then the command line is answered without a
  // terminal.
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const auto parsed = velmaris::ParseCommandLine(arguments);
  const auto* chosen = std::get_if<velmaris::CommandLine>(&parsed);
  if (chosen == nullptr || chosen->mode != velmaris::Mode::kScreens) {
    const bool clockRightWasHeld = velmaris::HoldsClockRight();  // --clock reports it
    if (!ClockRightGivenUp()) return velmaris::kExitFailure;
    velmaris::KeepReasonOfStandardOutputFailure();
    const int status = velmaris::RunCatchingFaults(
        [&] {
          if (const auto answered = velmaris::AnswerCommandLine(parsed, std::cout, std::cerr)) return *answered;
          return RunPlainTextMode(*chosen, clockRightWasHeld);
        },
        std::cerr);
    return velmaris::CloseStandardOutput(status);
  }
  velmaris::ProcessClockRight clockRight;
  if (!ClockRightOnlyPermitted(clockRight)) return velmaris::kExitFailure;
  const velmaris::CommandLine& options = *chosen;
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
  if (options.rig && !velmaris::ConnectRig(rig, *options.rig, std::cerr)) return velmaris::kExitUnavailable;
  std::optional<velmaris::BandTuner> tuner;
  velmaris::WatchedSources sources;
  if (rig) sources.Add(tuner.emplace(*rig));
  // However the run ends, it comes back here, and the machine has given
  // the terminal back on the way: whatever follows goes below the picture,
  // and the rig is given back once, after the run.
  velmaris::ProgramEnd end{kExitTerminalBroken};
  try {
    velmaris::TerminalMachine machine(clockRight, tuner ? &*tuner : nullptr, &sources);
    velmaris::Services io(machine);
    velmaris::RunProgram(io, velmaris::BeaconFilePlacesFor(".", velmaris::ReadSearchEnvironment()));
  } catch (const velmaris::ProgramEnd& ended) {
    end = ended;
  } catch (const std::exception& error) {
    end = velmaris::EndOfException(error);
  }
  if (rig) velmaris::GiveBackRig(*rig, *tuner, std::cerr);
  (void)std::fputs(velmaris::StandardErrorLine(end).c_str(), stderr);
  if (end.signal != 0) velmaris::EndProcessBySignal(end.signal);
  return end.status;
}
