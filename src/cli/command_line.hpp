#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/exit_status.hpp"
#include "base/printable.hpp"  // Printable, by which every line of the plain-text modes shows text
#include "data/locator.hpp"
#include "listener/listen_options.hpp"
#include "rig/rig_address.hpp"

namespace velmaris {

// What the arguments ask the program to do. Every mode but kScreens
// answers in plain text and needs no terminal.
enum class Mode {
  kScreens,       // no mode option: the full-screen program
  kHelp,          // --help
  kVersion,       // --version
  kClock,         // --clock: is the clock good enough for beacon timing?
  kCheck,         // --check: what the screens will make of the beacon list
  kImportStatus,  // --import-status FILE: the list with NCDXF's status applied
  kNow,           // --now: every band's beacon at this moment
  kFollow,        // --follow: the same at the start of every slot
  kListen,        // --listen FILE: which beacon was heard, slot by slot
  kChart,         // --chart LOG: an SVG chart of a --listen log
  kGather,        // --gather URL: every listener's slots from a broker, into one log
  kMap,           // --map LOG --locator LOC: an SVG map of the paths a --listen log heard
};

// The hours --chart keeps when --hours does not say, and the most it may.
inline constexpr int kDefaultChartHours = 24;
inline constexpr int kLongestChartHours = 8760;

// The bounds of --latency-ms: a receiver's audio is never ahead by much,
// and no chain of sound gear holds it back for a second.
inline constexpr double kLeastLatencyMs = -500;
inline constexpr double kMostLatencyMs = 1000;

struct CommandLine {
  Mode mode = Mode::kScreens;
  std::string statusFile;                 // --import-status: a path, or "-" for standard input
  bool inPlace = false;                   // --in-place, with --import-status
  std::optional<int> band;                // --band N (1 to 5), with --now, --follow and --listen
  std::optional<std::string> beacon;      // --beacon CALL, with --follow, as typed
  std::optional<RigAddress> rig;          // --rig [ADDRESS], with the screens, --follow and --listen
  std::string listenInput;                // --listen: a path, "-" for standard input, or alsa:DEVICE
  bool cycle = false;                     // --cycle, with --listen --rig: one band a cycle
  std::optional<std::int64_t> start;      // --start TIME: the first sample's UTC instant (ns since the epoch)
  std::optional<int> rateHz;              // --rate HZ: the rate of raw audio
  std::optional<int> channel;             // --channel N (from 1), with --listen: the channel heard
  std::optional<std::string> logFile;     // --log FILE: where each slot's row is appended
  std::vector<std::string> chartLogs;     // --chart or --map LOG...: paths, or "-" for standard input
  std::optional<int> hours;               // --hours N (1 to kLongestChartHours), with --chart or --map
  std::optional<GeoPoint> locator;        // --locator LOC, with --listen or --map: the listener's place
  std::string locatorText;                // and as it was given
  std::optional<std::string> pageFolder;  // --page DIR, with --listen --locator
  std::optional<double> latencyMs;        // --latency-ms MS, with --locator
  std::optional<std::string> clockLog;    // --clock-log FILE, with --locator
  std::optional<std::string> mqtt;        // --mqtt URL, with --listen: the broker the slots go to
  std::string gather;                     // --gather URL: the broker the slots come from
  std::optional<std::string> callSign;    // --callsign CALL, with --mqtt: the listener's
  std::optional<std::string> mqttAuth;    // --mqtt-auth FILE: the broker's user:password
  std::optional<std::string> mqttCa;      // --mqtt-ca FILE: the CA of the broker's certificate
};

// A command line that asks for nothing the program does: the one line
// for standard error, without its "velmaris: " and its line end.
struct UsageError {
  std::string message;
};

// Reads the arguments (argv without the program's name). Needs no
// terminal, reads nothing and writes nothing.
std::variant<CommandLine, UsageError> ParseCommandLine(std::span<const std::string_view> arguments);

// Answers what ParseCommandLine made of the arguments before anything
// else runs: --help and --version print to `out` and give status 0, a
// usage error gets one line on `err` and status 64. For every other mode
// there is nothing to answer here: no status then. `out` is left to the
// end of the run to flush, which then still knows why a write failed.
std::optional<int> AnswerCommandLine(const std::variant<CommandLine, UsageError>& parsed, std::ostream& out,
                                     std::ostream& err);

// An argument as an error line shows it: Printable, and cut after
// kLongestShown characters so shown, with "..." after them, so that a long
// one does not bury the line's point.
inline constexpr std::size_t kLongestShown = 60;
std::string PrintableArgument(std::string_view argument);

}  // namespace velmaris
