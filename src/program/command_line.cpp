#include "program/command_line.hpp"

#include <string>

#include "version.hpp"

namespace velmaris {
namespace {

constexpr std::string_view kHelpText =
    "Usage: velmaris [--help | --version]\n"
    "\n"
    "VELMARIS tells from the computer's clock which of the 18 NCDXF/IARU\n"
    "short-wave beacons transmits now on a chosen band, shows the beacon list\n"
    "with its slot timetable, and lets you move the clock into step with the\n"
    "beacons heard on the air.\n"
    "\n"
    "Start it without arguments in a terminal of at least 80x25 characters.\n"
    "\n"
    "The beacon list (the data file) is read from the first of these that exists:\n"
    "  1. velmaris.cfg in the current directory (exact name, then any letter case)\n"
    "  2. $XDG_CONFIG_HOME/velmaris/velmaris.cfg\n"
    "     (default ~/.config/velmaris/velmaris.cfg)\n"
    "  3. velmaris/velmaris.cfg under each folder of $XDG_DATA_DIRS\n"
    "     (default /usr/local/share:/usr/share)\n"
    "\n"
    "Keys: B beacon monitor, V view data base, I instructions, A adjust time, E end\n"
    "\n"
    "  --help     print this text and end\n"
    "  --version  print the version and end\n"
    "\n"
    "The manual page velmaris(1) tells the rest.\n";

// An argument as the error line shows it: a typed control byte must not
// reach the terminal, and a line feed would break the one line, so every
// byte outside printable ASCII is written as \xNN.
std::string Printable(std::string_view argument) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  for (const char c : argument) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      shown += c;
    } else {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xf];
    }
  }
  return shown;
}

}  // namespace

std::optional<int> AnswerCommandLine(std::span<const std::string_view> arguments, std::ostream& out,
                                     std::ostream& err) {
  if (arguments.empty()) return std::nullopt;
  if (arguments.size() == 1 && arguments[0] == "--help") {
    out << kHelpText << std::flush;
    return kExitNormal;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    out << "velmaris " << kVersion << '\n' << std::flush;
    return kExitNormal;
  }
  if (arguments.size() == 1) {
    err << "velmaris: unknown argument \"" << Printable(arguments[0]) << "\"; try velmaris --help\n";
  } else {
    err << "velmaris: takes one argument at most; try velmaris --help\n";
  }
  err << std::flush;
  return kExitUsage;
}

}  // namespace velmaris
