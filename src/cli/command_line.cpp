#include "cli/command_line.hpp"

#include <string>
#include <vector>

#include "audio/wav_format.hpp"
#include "cli/utc_text.hpp"
#include "version.hpp"

namespace velmaris {
namespace {

constexpr std::string_view kHelpText =
    "Usage: velmaris [--rig [HOST[:PORT]]]\n"
    "       velmaris --clock | --check | --import-status FILE\n"
    "       velmaris --now [--band N]\n"
    "       velmaris --follow [--band N | --beacon CALL] [--rig [HOST[:PORT]]]\n"
    "       velmaris --listen FILE|- --band N [--start TIME] [--rate HZ] [--log FILE]\n"
    "                [--rig [HOST[:PORT]]]\n"
    "       velmaris --help | --version\n"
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
    "It may be saved in UTF-8 (a byte-order mark is skipped) or in code page 850.\n"
    "\n"
    "Keys: B beacon monitor, V view data base, I instructions, A adjust time, E end\n"
    "\n"
    "  --rig [HOST[:PORT]]  the receiver follows the band through rigctld\n"
    "                       (default localhost:4532); it is never made to transmit\n"
    "  --clock              say whether the clock is good enough for beacon timing:\n"
    "                       synchronised, at most 500 ms off (status 0; else 1);\n"
    "                       sets nothing. Run it before listening\n"
    "  --check              report what the screens make of the beacon list, and\n"
    "                       warn of what looks wrong (status 0, or 1 on a warning)\n"
    "  --import-status FILE print the list with NCDXF's status file FILE applied\n"
    "                       (- reads standard input); writes no file itself;\n"
    "                       status 65 and nothing printed if FILE is no status file\n"
    "  --now                every band's beacon now, one line a band, in UTC\n"
    "  --follow             the same lines at the start of every slot, until\n"
    "                       SIGINT or SIGTERM\n"
    "  --band N             only band N (1 14.100 ... 5 28.200 MHz); with --listen\n"
    "                       the band the receiver is on\n"
    "  --beacon CALL        with --follow: one beacon up the bands, a line at\n"
    "                       each of its slots\n"
    "  --listen FILE|-      hear the beacons in the receiver's audio: a WAV file\n"
    "                       (16-bit or float), or raw 16-bit mono PCM; - reads\n"
    "                       standard input. One line a slot: heard or not, each\n"
    "                       dash's SNR, the pitch and the delay. From a sound card:\n"
    "                       arecord -D hw:1 -f S16_LE -r 8000 -c 1 -t raw |\n"
    "                         velmaris --listen - --band 1\n"
    "  --start TIME         with --listen: the UTC time of the first sample, as\n"
    "                       2026-12-25T14:03:00Z or 2026-12-25T14:02:59.530Z;\n"
    "                       a file needs it; a pipe without it is timed as it comes\n"
    "  --rate HZ            with --listen: the rate of raw audio, 8000 to 48000\n"
    "                       (default 8000); a WAV file brings its own\n"
    "  --log FILE           with --listen: append each slot to FILE as CSV\n"
    "  --help               print this text and end\n"
    "  --version            print the version and end\n"
    "\n"
    "The manual page velmaris(1) tells the rest.\n";

constexpr std::string_view kHint = "; try velmaris --help";

UsageError Unknown(std::string_view argument) {
  return {"unknown argument \"" + PrintableArgument(argument) + "\"" + std::string(kHint)};
}

UsageError Refused(std::string_view why) { return {std::string(why) + std::string(kHint)}; }

bool IsModeOption(std::string_view argument, Mode& mode) {
  static constexpr struct {
    std::string_view option;
    Mode mode;
  } kModes[] = {
      {"--help", Mode::kHelp},
      {"--version", Mode::kVersion},
      {"--clock", Mode::kClock},
      {"--check", Mode::kCheck},
      {"--import-status", Mode::kImportStatus},
      {"--now", Mode::kNow},
      {"--follow", Mode::kFollow},
      {"--listen", Mode::kListen},
  };
  for (const auto& entry : kModes) {
    if (argument == entry.option) {
      mode = entry.mode;
      return true;
    }
  }
  return false;
}

// The options beside the mode that each mode takes.
bool ModeTakesBand(Mode mode) { return mode == Mode::kNow || mode == Mode::kFollow || mode == Mode::kListen; }
bool ModeTakesRig(Mode mode) { return mode == Mode::kScreens || mode == Mode::kFollow || mode == Mode::kListen; }

// Reads the arguments one by one; `next` is the index of the one to read.
class Parser {
 public:
  explicit Parser(std::span<const std::string_view> arguments) : arguments_(arguments) {}

  std::variant<CommandLine, UsageError> Parse() {
    bool modeGiven = false;
    while (next_ < arguments_.size()) {
      const std::string_view argument = arguments_[next_++];
      Mode mode{};
      std::optional<UsageError> error;
      if (IsModeOption(argument, mode)) {
        if (modeGiven)
          return Refused(
              "takes one of --help, --version, --clock, --check, --import-status, --now, --follow, --listen");
        modeGiven = true;
        parsed_.mode = mode;
        if (mode == Mode::kImportStatus) error = TakeStatusFile();
        if (mode == Mode::kListen) error = TakeListenInput();
      } else if (argument == "--band") {
        error = TakeBand();
      } else if (argument == "--beacon") {
        error = TakeBeacon();
      } else if (argument == "--start") {
        error = TakeStart();
      } else if (argument == "--rate") {
        error = TakeRate();
      } else if (argument == "--log") {
        error = TakeLog();
      } else if (argument == "--rig" || argument.starts_with("--rig=")) {
        error = TakeRig(argument);
      } else {
        return Unknown(argument);
      }
      if (error) return *error;
    }
    return Check();
  }

 private:
  std::optional<std::string_view> TakeValue() {
    if (next_ >= arguments_.size()) return std::nullopt;
    return arguments_[next_++];
  }

  std::optional<UsageError> TakeStatusFile() {
    const auto file = TakeValue();
    if (!file || file->empty()) return Refused("--import-status needs a file (or - for standard input)");
    parsed_.statusFile = std::string(*file);
    return std::nullopt;
  }

  std::optional<UsageError> TakeListenInput() {
    const auto input = TakeValue();
    if (!input || input->empty()) return Refused("--listen needs a file (or - for standard input)");
    parsed_.listenInput = std::string(*input);
    return std::nullopt;
  }

  std::optional<UsageError> TakeStart() {
    const auto value = TakeValue();
    if (parsed_.start) return Refused("--start is given twice");
    const auto instant = value ? ParseUtcInstant(*value) : std::nullopt;
    if (!instant) {
      return Refused("--start needs a UTC time such as 2026-12-25T14:03:00Z or 2026-12-25T14:02:59.530Z" +
                     (value ? ", not \"" + PrintableArgument(*value) + "\"" : std::string()));
    }
    parsed_.start = *instant;
    return std::nullopt;
  }

  std::optional<UsageError> TakeRate() {
    const auto value = TakeValue();
    if (parsed_.rateHz) return Refused("--rate is given twice");
    int rate = 0;
    bool digits = value && !value->empty() && value->size() <= 5;
    for (const char c : digits ? *value : std::string_view{}) {
      if (c < '0' || c > '9') digits = false;
      rate = rate * 10 + (c - '0');
    }
    if (!digits || rate < kLowestRateHz || rate > kHighestRateHz) {
      return Refused("--rate needs a sample rate from 8000 to 48000 Hz");
    }
    parsed_.rateHz = rate;
    return std::nullopt;
  }

  std::optional<UsageError> TakeLog() {
    const auto value = TakeValue();
    if (parsed_.logFile) return Refused("--log is given twice");
    if (!value || value->empty()) return Refused("--log needs a file");
    parsed_.logFile = std::string(*value);
    return std::nullopt;
  }

  std::optional<UsageError> TakeBand() {
    const auto value = TakeValue();
    if (parsed_.band) return Refused("--band is given twice");
    if (!value || value->size() != 1 || (*value)[0] < '1' || (*value)[0] > '5') {
      return Refused("--band needs a band number from 1 to 5");
    }
    parsed_.band = (*value)[0] - '0';
    return std::nullopt;
  }

  std::optional<UsageError> TakeBeacon() {
    const auto value = TakeValue();
    if (parsed_.beacon) return Refused("--beacon is given twice");
    if (!value || value->empty()) return Refused("--beacon needs a call sign");
    parsed_.beacon = std::string(*value);
    return std::nullopt;
  }

  // --rig alone is the default address; --rig=ADDRESS, or an address as
  // the next argument, names another.
  std::optional<UsageError> TakeRig(std::string_view argument) {
    if (parsed_.rig) return Refused("--rig is given twice");
    std::string_view text;
    if (argument.starts_with("--rig=")) {
      text = argument.substr(6);
      if (text.empty()) return Refused("--rig= names no address");
    } else if (next_ < arguments_.size() && !arguments_[next_].starts_with("-")) {
      text = arguments_[next_++];
    }
    const auto address = ParseRigAddress(text);
    if (!address)
      return Refused("--rig: \"" + PrintableArgument(text) +
                     "\" is no HOST, HOST:PORT or [IPV6]:PORT (port 1 to 65535)");
    parsed_.rig = *address;
    return std::nullopt;
  }

  std::variant<CommandLine, UsageError> Check() const {
    const Mode mode = parsed_.mode;
    if ((mode == Mode::kHelp || mode == Mode::kVersion) && arguments_.size() > 1) {
      return Refused(mode == Mode::kHelp ? "--help takes no other argument" : "--version takes no other argument");
    }
    if (parsed_.band && !ModeTakesBand(mode)) return Refused("--band goes with --now, --follow or --listen");
    if (mode != Mode::kListen && (parsed_.start || parsed_.rateHz || parsed_.logFile)) {
      return Refused(parsed_.start ? "--start goes with --listen"
                                   : (parsed_.rateHz ? "--rate goes with --listen" : "--log goes with --listen"));
    }
    if (mode == Mode::kListen && !parsed_.band) return Refused("--listen needs --band N, the band the receiver is on");
    if (parsed_.beacon && mode != Mode::kFollow) return Refused("--beacon goes with --follow");
    if (parsed_.beacon && parsed_.band) return Refused("--follow takes --band or --beacon, not both");
    if (parsed_.rig && !ModeTakesRig(mode)) return Refused("--rig goes with the screens, --follow or --listen");
    return parsed_;
  }

  std::span<const std::string_view> arguments_;
  std::size_t next_ = 0;
  CommandLine parsed_;
};

}  // namespace

std::string PrintableArgument(std::string_view argument) { return PrintableCut(argument, kLongestShown); }

std::variant<CommandLine, UsageError> ParseCommandLine(std::span<const std::string_view> arguments) {
  return Parser(arguments).Parse();
}

std::optional<int> AnswerCommandLine(std::span<const std::string_view> arguments, std::ostream& out, std::ostream& err,
                                     CommandLine& parsed) {
  const auto result = ParseCommandLine(arguments);
  if (const auto* options = std::get_if<CommandLine>(&result)) parsed = *options;
  return AnswerCommandLine(result, out, err);
}

std::optional<int> AnswerCommandLine(const std::variant<CommandLine, UsageError>& result, std::ostream& out,
                                     std::ostream& err) {
  if (const auto* error = std::get_if<UsageError>(&result)) {
    err << "velmaris: " << error->message << '\n' << std::flush;
    return kExitUsage;
  }
  const CommandLine& parsed = std::get<CommandLine>(result);
  if (parsed.mode == Mode::kHelp) {
    out << kHelpText;
    return kExitNormal;
  }
  if (parsed.mode == Mode::kVersion) {
    out << "velmaris " << kVersion << '\n';
    return kExitNormal;
  }
  return std::nullopt;
}

}  // namespace velmaris
