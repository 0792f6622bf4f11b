#include "cli/command_line.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "audio/wav_format.hpp"
#include "base/log_name.hpp"
#include "base/utc_text.hpp"
#include "share/broker_url.hpp"
#include "share/slot_message.hpp"
#include "version.hpp"

namespace velmaris {
namespace {

constexpr std::string_view kHelpText =
    "Usage: velmaris [--rig [ADDRESS]]\n"
    "       velmaris --clock | --check | --import-status FILE [--in-place]\n"
    "       velmaris --now [--band N]\n"
    "       velmaris --follow [--band N | --beacon CALL] [--rig [ADDRESS]]\n"
    "       velmaris --listen FILE|-|alsa:DEVICE --band N [--start TIME] [--rate HZ]\n"
    "                [--channel N] [--log FILE] [--rig [ADDRESS] [--cycle]]\n"
    "                [--locator LOC [--latency-ms MS] [--clock-log FILE]\n"
    "                 [--page DIR]]\n"
    "                [--mqtt URL --callsign CALL --locator LOC\n"
    "                 [--mqtt-auth FILE] [--mqtt-ca FILE]]\n"
    "       velmaris --gather URL --log FILE [--mqtt-auth FILE] [--mqtt-ca FILE]\n"
    "       velmaris --chart LOG... [--hours N]\n"
    "       velmaris --map LOG... --locator LOC [--band N] [--hours N]\n"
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
    "  --rig [ADDRESS]      the receiver follows the band through rigctld at\n"
    "                       HOST, HOST:PORT, [IPV6]:PORT, PORT or :PORT (on this\n"
    "                       machine); default localhost:4532. It is never made\n"
    "                       to transmit. With --follow, needs --band or --beacon\n"
    "  --clock              say whether the clock is good enough for beacon timing:\n"
    "                       synchronised, at most 500 ms off (status 0; else 1);\n"
    "                       sets nothing. Run it before listening\n"
    "  --check              report what the screens make of the beacon list, and\n"
    "                       warn of what looks wrong (status 0, or 1 on a warning)\n"
    "  --import-status FILE print the list with NCDXF's status file FILE applied\n"
    "                       (- reads standard input); status 65 and nothing\n"
    "                       written if FILE is no status file, or the list has\n"
    "                       records out of place (see --check)\n"
    "  --in-place           with --import-status: write the list over itself,\n"
    "                       safely, keeping the old one as velmaris.cfg~\n"
    "  --now                every band's beacon now, one line a band, in UTC\n"
    "  --follow             the same lines at the start of every slot, until\n"
    "                       SIGINT or SIGTERM\n"
    "  --band N             only band N (1 14.100 ... 5 28.200 MHz); with --listen\n"
    "                       the band the receiver is on; with --map its map alone\n"
    "  --beacon CALL        with --follow: one beacon up the bands, a line at\n"
    "                       each of its slots, after one that says when it comes\n"
    "  --listen FILE|-      hear the beacons in the receiver's audio: a WAV file\n"
    "                       (16-, 24-, 32-bit or float; RF64 too), or raw 16-bit\n"
    "                       mono PCM; - reads standard input. One line a slot:\n"
    "                       heard or not, each dash's SNR, the pitch and the\n"
    "                       delay. alsa:DEVICE captures from a sound card\n"
    "                       through ALSA, timed by the card's own clock:\n"
    "                       alsa:default, alsa:plughw:1\n"
    "  --cycle              with --listen and --rig: one band for each 3-minute\n"
    "                       cycle, 14.100 up to 28.200 and round again, from\n"
    "                       --band (default 1); the lines name each slot's band\n"
    "  --start TIME         with --listen: the UTC time of the first sample, as\n"
    "                       2026-12-25T14:03:00Z or 2026-12-25T14:02:59.530Z;\n"
    "                       a file, or a recording piped in, needs it; live\n"
    "                       audio without it is timed as it comes\n"
    "  --rate HZ            with --listen: the rate of raw audio, or asked of the\n"
    "                       sound card, 8000 to 192000 (default 8000); a WAV\n"
    "                       file brings its own\n"
    "  --channel N          with --listen: hear channel N of a stereo or\n"
    "                       multichannel WAV file or sound card (default 1)\n"
    "  --log FILE           with --listen: append each slot to FILE as CSV; its\n"
    "                       last column, path, says short, long or undecided\n"
    "                       (with --locator), the way round the Earth heard; %Y,\n"
    "                       %m and %d in FILE are the slot's UTC date (a file a\n"
    "                       day), %% a %; SIGHUP opens FILE again (logrotate)\n"
    "  --locator LOC        with --listen: your Maidenhead locator (JO62 or\n"
    "                       JO62qm); after each cycle a line tells how far the\n"
    "                       computer's clock is off, read from the beacons heard,\n"
    "                       and each beacon's delay tells long path from short;\n"
    "                       with --map: the map's centre\n"
    "  --latency-ms MS      with --locator: the receiver's and sound card's delay\n"
    "                       of the audio, taken off each beacon's (default 0)\n"
    "  --clock-log FILE     with --locator: append each clock reading to FILE as CSV\n"
    "  --page DIR           with --locator: after each slot write DIR/index.html,\n"
    "                       map.svg and chart.svg, a page for a browser that\n"
    "                       reloads itself every 10 s; no server, no port\n"
    "  --mqtt URL           with --listen: share each slot through the MQTT broker\n"
    "                       at mqtt://HOST[:PORT][/PREFIX] (port 1883), or\n"
    "                       mqtts:// over TLS (port 8883); prefix velmaris. Needs\n"
    "                       --callsign and --locator; the listening never waits\n"
    "                       for the broker, and a day of slots waits for it\n"
    "  --callsign CALL      with --mqtt: the listener's call sign\n"
    "  --mqtt-auth FILE     the broker's login, one line user:password, in a file\n"
    "                       only its owner may read (chmod 600)\n"
    "  --mqtt-ca FILE       with mqtts://: the CA of the broker's certificate\n"
    "                       (default: the system's)\n"
    "  --gather URL         take every listener's slots from the broker and append\n"
    "                       each once to --log FILE, with the listener's call sign\n"
    "                       and locator after it, until SIGINT or SIGTERM\n"
    "  --chart LOG...       an SVG chart of the --listen logs (- reads standard\n"
    "                       input; a file a day charts as one) on standard output:\n"
    "                       a panel a band (of a --gather log, a panel for each\n"
    "                       listener's band), a row a beacon, a column a 3-minute\n"
    "                       cycle, coloured by the\n"
    "                       100-W dash's SNR; status 65 if LOG is no log\n"
    "  --map LOG...         an SVG map of the paths the --listen logs heard,\n"
    "                       centred on --locator: a line to each beacon heard in\n"
    "                       its best SNR's colour, dashed the long way round for\n"
    "                       the long path, dotted when undecided; grey if not heard\n"
    "  --hours N            with --chart or --map: the last N hours of the log\n"
    "                       (default 24)\n"
    "  -h, --help           print this text and end\n"
    "  -V, --version        print the version and end\n"
    "\n"
    "An option's value may also follow it after =, as in --band=2.\n"
    "Text that standard output cannot take ends with status 1 and the line\n"
    "\"velmaris: standard output: REASON\".\n"
    "\n"
    "The manual page velmaris(1) tells the rest.\n";

constexpr std::string_view kHint = "; try velmaris --help";

UsageError Unknown(std::string_view argument) {
  return {"unknown argument \"" + PrintableArgument(argument) + "\"" + std::string(kHint)};
}

UsageError Refused(std::string_view why) { return {std::string(why) + std::string(kHint)}; }

using Taken = std::optional<UsageError>;

// What an option does with its value: nullopt when none was given, which
// an option that needs one refuses in its own words.
using TakeValue = Taken (*)(CommandLine& parsed, std::optional<std::string_view> value);

enum class Value {
  kNone,      // --now
  kRequired,  // --band N or --band=N
  kOptional,  // --rig, --rig ADDRESS (not one starting with -) or --rig=ADDRESS
};

Taken TakeStatusFile(CommandLine& parsed, std::optional<std::string_view> file) {
  if (!file || file->empty()) return Refused("--import-status needs a file (or - for standard input)");
  parsed.statusFile = std::string(*file);
  return std::nullopt;
}

Taken TakeMapLog(CommandLine& parsed, std::optional<std::string_view> file) {
  if (!file || file->empty()) return Refused("--map needs a --listen log (or - for standard input)");
  parsed.chartLogs.assign(1, std::string(*file));
  return std::nullopt;
}

Taken TakePage(CommandLine& parsed, std::optional<std::string_view> folder) {
  if (!folder || folder->empty()) return Refused("--page needs a folder to write the page into");
  parsed.pageFolder = std::string(*folder);
  return std::nullopt;
}

Taken TakeChartLog(CommandLine& parsed, std::optional<std::string_view> file) {
  if (!file || file->empty()) return Refused("--chart needs a --listen log (or - for standard input)");
  parsed.chartLogs.assign(1, std::string(*file));
  return std::nullopt;
}

// A year of hours at most: far more than any log is kept for.
Taken TakeHours(CommandLine& parsed, std::optional<std::string_view> value) {
  int hours = 0;
  const bool whole = value && !value->empty() && value->size() <= 4 &&
                     std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; });
  if (whole) {
    for (const char c : *value) hours = hours * 10 + (c - '0');
  }
  if (!whole || hours < 1 || hours > kLongestChartHours)
    return Refused("--hours needs a whole number of hours from 1 to 8760");
  parsed.hours = hours;
  return std::nullopt;
}

Taken TakeChannel(CommandLine& parsed, std::optional<std::string_view> value) {
  int channel = 0;
  const bool whole = value && !value->empty() && value->size() <= 2 &&
                     std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; });
  if (whole) {
    for (const char c : *value) channel = channel * 10 + (c - '0');
  }
  if (!whole || channel < 1 || channel > kMostChannels)
    return Refused("--channel needs the number of a channel from 1 to " + std::to_string(kMostChannels));
  parsed.channel = channel;
  return std::nullopt;
}

Taken TakeLocator(CommandLine& parsed, std::optional<std::string_view> value) {
  const auto place = value ? LocatorCentre(*value) : std::nullopt;
  if (!place) {
    return Refused("--locator needs a Maidenhead locator of 4 or 6 characters, such as JO62 or JO62qm" +
                   (value ? ", not \"" + PrintableArgument(*value) + "\"" : std::string()));
  }
  parsed.locator = *place;
  parsed.locatorText = std::string(*value);
  return std::nullopt;
}

// Milliseconds, a fraction allowed: "18", "-3.5".
Taken TakeLatency(CommandLine& parsed, std::optional<std::string_view> value) {
  double latency = 0;
  bool number = value && !value->empty() && value->size() <= 12;
  if (number) {
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), latency);
    number = error == std::errc{} && end == value->data() + value->size() && std::isfinite(latency);
  }
  if (!number || latency < kLeastLatencyMs || latency > kMostLatencyMs) {
    return Refused("--latency-ms needs milliseconds from -500 to 1000, such as 18 or 18.5");
  }
  parsed.latencyMs = latency;
  return std::nullopt;
}

Taken TakeClockLog(CommandLine& parsed, std::optional<std::string_view> value) {
  if (!value || value->empty()) return Refused("--clock-log needs a file");
  parsed.clockLog = std::string(*value);
  return std::nullopt;
}

Taken TakeMqtt(CommandLine& parsed, std::optional<std::string_view> value) {
  const auto url = ParseBrokerUrl(value.value_or(""));
  if (const auto* refused = std::get_if<BrokerUrlError>(&url)) return Refused(refused->message);
  parsed.mqtt = std::string(*value);
  return std::nullopt;
}

Taken TakeGather(CommandLine& parsed, std::optional<std::string_view> value) {
  const auto url = ParseBrokerUrl(value.value_or(""));
  if (const auto* refused = std::get_if<BrokerUrlError>(&url)) {
    std::string message = refused->message;
    message.replace(0, std::string_view("--mqtt").size(), "--gather");
    return Refused(message);
  }
  parsed.gather = std::string(*value);
  return std::nullopt;
}

Taken TakeCallSign(CommandLine& parsed, std::optional<std::string_view> value) {
  if (!value || !IsShareableCallSign(*value)) {
    return Refused(
        "--callsign needs a call sign of letters, digits, / and - (at most 20), such as N0CALL or VE3/N0CALL" +
        (value ? ", not \"" + PrintableArgument(*value) + "\"" : std::string()));
  }
  parsed.callSign = std::string(*value);
  return std::nullopt;
}

Taken TakeMqttAuth(CommandLine& parsed, std::optional<std::string_view> value) {
  if (!value || value->empty()) return Refused("--mqtt-auth needs a file of one line user:password");
  parsed.mqttAuth = std::string(*value);
  return std::nullopt;
}

Taken TakeMqttCa(CommandLine& parsed, std::optional<std::string_view> value) {
  if (!value || value->empty()) return Refused("--mqtt-ca needs a file of the CA's certificate (PEM)");
  parsed.mqttCa = std::string(*value);
  return std::nullopt;
}

Taken TakeBand(CommandLine& parsed, std::optional<std::string_view> value) {
  if (!value || value->size() != 1 || (*value)[0] < '1' || (*value)[0] > '5') {
    return Refused("--band needs a band number from 1 to 5");
  }
  parsed.band = (*value)[0] - '0';
  return std::nullopt;
}

Taken TakeBeacon(CommandLine& parsed, std::optional<std::string_view> value) {
  if (!value || value->empty()) return Refused("--beacon needs a call sign");
  parsed.beacon = std::string(*value);
  return std::nullopt;
}

Taken TakeListenInput(CommandLine& parsed, std::optional<std::string_view> input) {
  if (!input || input->empty()) return Refused("--listen needs a file (or - for standard input)");
  if (*input == kAlsaInputPrefix) return Refused("--listen alsa: needs a device, as in alsa:default or alsa:plughw:1");
  parsed.listenInput = std::string(*input);
  return std::nullopt;
}

Taken TakeStart(CommandLine& parsed, std::optional<std::string_view> value) {
  const auto instant = value ? ParseUtcInstant(*value) : std::nullopt;
  if (!instant) {
    return Refused("--start needs a UTC time such as 2026-12-25T14:03:00Z or 2026-12-25T14:02:59.530Z" +
                   (value ? ", not \"" + PrintableArgument(*value) + "\"" : std::string()));
  }
  parsed.start = *instant;
  return std::nullopt;
}

Taken TakeRate(CommandLine& parsed, std::optional<std::string_view> value) {
  int rate = 0;
  bool digits = value && !value->empty() && value->size() <= 6;
  for (const char c : digits ? *value : std::string_view{}) {
    if (c < '0' || c > '9') digits = false;
    rate = rate * 10 + (c - '0');
  }
  if (!digits || rate < kLowestRateHz || rate > kHighestRateHz) {
    return Refused("--rate needs a sample rate from 8000 to 192000 Hz");
  }
  parsed.rateHz = rate;
  return std::nullopt;
}

Taken TakeLog(CommandLine& parsed, std::optional<std::string_view> value) {
  if (!value || value->empty()) return Refused("--log needs a file");
  if (const auto fault = LogNameFault(*value)) return Refused("--log " + PrintableArgument(*value) + ": " + *fault);
  parsed.logFile = std::string(*value);
  return std::nullopt;
}

Taken TakeCycle(CommandLine& parsed, std::optional<std::string_view> /*value*/) {
  parsed.cycle = true;
  return std::nullopt;
}

Taken TakeInPlace(CommandLine& parsed, std::optional<std::string_view> /*value*/) {
  parsed.inPlace = true;
  return std::nullopt;
}

// No value is the default address; an empty one names none.
Taken TakeRig(CommandLine& parsed, std::optional<std::string_view> value) {
  if (value && value->empty()) return Refused("--rig: an empty address names no rig control daemon");
  const auto address = ParseRigAddress(value.value_or(std::string_view()));
  if (!address)
    return Refused("--rig: \"" + PrintableArgument(*value) +
                   "\" is no PORT, HOST, HOST:PORT, :PORT or [IPV6]:PORT (port 1 to 65535)");
  parsed.rig = *address;
  return std::nullopt;
}

// Every option. A new one is a line here (and, if it goes with some modes
// only, a rule in Parser::Check): the parser gives each option with a
// value both forms, --option VALUE and --option=VALUE, refuses one given
// twice, and refuses a value after = for an option that takes none.
struct Option {
  std::string_view name;
  std::string_view shortName;  // "-h", or empty
  Value value;
  std::optional<Mode> mode;  // the mode it chooses, if it chooses one
  TakeValue take;            // what it sets, if anything but the mode
};

constexpr Option kOptions[] = {
    {"--help", "-h", Value::kNone, Mode::kHelp, nullptr},
    {"--version", "-V", Value::kNone, Mode::kVersion, nullptr},
    {"--clock", "", Value::kNone, Mode::kClock, nullptr},
    {"--check", "", Value::kNone, Mode::kCheck, nullptr},
    {"--import-status", "", Value::kRequired, Mode::kImportStatus, TakeStatusFile},
    {"--in-place", "", Value::kNone, std::nullopt, TakeInPlace},
    {"--now", "", Value::kNone, Mode::kNow, nullptr},
    {"--follow", "", Value::kNone, Mode::kFollow, nullptr},
    {"--listen", "", Value::kRequired, Mode::kListen, TakeListenInput},
    {"--start", "", Value::kRequired, std::nullopt, TakeStart},
    {"--rate", "", Value::kRequired, std::nullopt, TakeRate},
    {"--channel", "", Value::kRequired, std::nullopt, TakeChannel},
    {"--log", "", Value::kRequired, std::nullopt, TakeLog},
    {"--cycle", "", Value::kNone, std::nullopt, TakeCycle},
    {"--chart", "", Value::kRequired, Mode::kChart, TakeChartLog},
    {"--map", "", Value::kRequired, Mode::kMap, TakeMapLog},
    {"--page", "", Value::kRequired, std::nullopt, TakePage},
    {"--band", "", Value::kRequired, std::nullopt, TakeBand},
    {"--beacon", "", Value::kRequired, std::nullopt, TakeBeacon},
    {"--rig", "", Value::kOptional, std::nullopt, TakeRig},
    {"--hours", "", Value::kRequired, std::nullopt, TakeHours},
    {"--locator", "", Value::kRequired, std::nullopt, TakeLocator},
    {"--latency-ms", "", Value::kRequired, std::nullopt, TakeLatency},
    {"--clock-log", "", Value::kRequired, std::nullopt, TakeClockLog},
    {"--mqtt", "", Value::kRequired, std::nullopt, TakeMqtt},
    {"--callsign", "", Value::kRequired, std::nullopt, TakeCallSign},
    {"--mqtt-auth", "", Value::kRequired, std::nullopt, TakeMqttAuth},
    {"--mqtt-ca", "", Value::kRequired, std::nullopt, TakeMqttCa},
    {"--gather", "", Value::kRequired, Mode::kGather, TakeGather},
};

std::string ModeNames() {
  std::string names;
  for (const Option& option : kOptions) {
    if (!option.mode) continue;
    names += names.empty() ? "" : ", ";
    names += option.name;
  }
  return names;
}

// The option an argument names, and its value after "=" if it has one.
struct Named {
  const Option* option = nullptr;
  std::optional<std::string_view> value;
};

Named NameOf(std::string_view argument) {
  std::string_view name = argument;
  std::optional<std::string_view> value;
  if (const std::size_t equals = argument.find('='); argument.starts_with("--") && equals != std::string_view::npos) {
    name = argument.substr(0, equals);
    value = argument.substr(equals + 1);
  }
  for (const Option& option : kOptions) {
    if (name == option.name || (!value && !option.shortName.empty() && name == option.shortName)) {
      if (value && option.value == Value::kNone) return {};
      return {&option, value};
    }
  }
  return {};
}

// The options beside the mode that each mode takes.
bool ModeTakesBand(Mode mode) {
  return mode == Mode::kNow || mode == Mode::kFollow || mode == Mode::kListen || mode == Mode::kMap;
}
bool ModeTakesRig(Mode mode) { return mode == Mode::kScreens || mode == Mode::kFollow || mode == Mode::kListen; }

// Reads the arguments one by one; `next_` is the index of the one to read.
class Parser {
 public:
  explicit Parser(std::span<const std::string_view> arguments) : arguments_(arguments) {}

  std::variant<CommandLine, UsageError> Parse() {
    std::vector<const Option*> given;
    while (next_ < arguments_.size()) {
      const std::string_view argument = arguments_[next_++];
      const Named named = NameOf(argument);
      // The logs after the first of --chart's or --map's: a week of daily
      // files.
      if (named.option == nullptr && takesLogs_ && !argument.starts_with("-") && !argument.empty()) {
        parsed_.chartLogs.emplace_back(argument);
        continue;
      }
      takesLogs_ = false;
      if (named.option == nullptr) return Unknown(argument);
      const Option& option = *named.option;
      if (option.mode && modeGiven_) return Refused("takes one of " + ModeNames());
      if (std::find(given.begin(), given.end(), &option) != given.end())
        return Refused(std::string(option.name) + " is given twice");
      given.push_back(&option);
      if (option.mode) {
        modeGiven_ = true;
        parsed_.mode = *option.mode;
      }
      if (option.take == nullptr) continue;
      const std::optional<std::string_view> value =
          option.value == Value::kNone ? std::nullopt : ValueFor(option, named.value);
      if (const Taken error = option.take(parsed_, value)) return *error;
      takesLogs_ = option.take == TakeChartLog || option.take == TakeMapLog;
    }
    return Check();
  }

 private:
  // The value written after "=", or else the next argument: always for
  // an option that needs one, and for one that may have one unless it is
  // the next option.
  std::optional<std::string_view> ValueFor(const Option& option, std::optional<std::string_view> written) {
    if (written) return written;
    if (next_ >= arguments_.size()) return std::nullopt;
    if (option.value == Value::kOptional && arguments_[next_].starts_with("-")) return std::nullopt;
    return arguments_[next_++];
  }

  std::variant<CommandLine, UsageError> Check() const {
    const Mode mode = parsed_.mode;
    if ((mode == Mode::kHelp || mode == Mode::kVersion) && arguments_.size() > 1) {
      return Refused(mode == Mode::kHelp ? "--help takes no other argument" : "--version takes no other argument");
    }
    if (parsed_.band && !ModeTakesBand(mode)) return Refused("--band goes with --now, --follow, --listen or --map");
    if (mode != Mode::kListen && (parsed_.start || parsed_.rateHz || (parsed_.logFile && mode != Mode::kGather))) {
      return Refused(parsed_.start
                         ? "--start goes with --listen"
                         : (parsed_.rateHz ? "--rate goes with --listen" : "--log goes with --listen or --gather"));
    }
    if (const auto refused = CheckSharing()) return *refused;
    if (parsed_.cycle && mode != Mode::kListen) return Refused("--cycle goes with --listen");
    if (parsed_.channel && mode != Mode::kListen) return Refused("--channel goes with --listen");
    if (parsed_.cycle && !parsed_.rig)
      return Refused("--listen --cycle needs --rig: the rig is what steps the receiver through the bands");
    if (mode == Mode::kListen && !parsed_.band && !parsed_.cycle)
      return Refused("--listen needs --band N, the band the receiver is on");
    if (parsed_.beacon && mode != Mode::kFollow) return Refused("--beacon goes with --follow");
    if (parsed_.inPlace && mode != Mode::kImportStatus) return Refused("--in-place goes with --import-status");
    if (parsed_.beacon && parsed_.band) return Refused("--follow takes --band or --beacon, not both");
    if (parsed_.hours && mode != Mode::kChart && mode != Mode::kMap)
      return Refused("--hours goes with --chart or --map");
    if (parsed_.locator && mode != Mode::kListen && mode != Mode::kMap)
      return Refused("--locator goes with --listen or --map");
    if (mode == Mode::kMap && !parsed_.locator)
      return Refused("--map needs --locator LOC, the listener's place, which the map is centred on");
    if (mode == Mode::kMap && (parsed_.latencyMs || parsed_.clockLog))
      return Refused(std::string(parsed_.latencyMs ? "--latency-ms" : "--clock-log") + " goes with --listen");
    if (parsed_.pageFolder && (mode != Mode::kListen || !parsed_.locator))
      return Refused("--page goes with --listen --locator: the page's map is centred on the listener");
    if ((parsed_.latencyMs || parsed_.clockLog) && !parsed_.locator)
      return Refused(std::string(parsed_.latencyMs ? "--latency-ms" : "--clock-log") +
                     " goes with --locator, the listener's place, which the clock is read for");
    if (parsed_.rig && !ModeTakesRig(mode)) return Refused("--rig goes with the screens, --follow or --listen");
    if (parsed_.rig && mode == Mode::kFollow && !parsed_.band && !parsed_.beacon)
      return Refused("--follow --rig needs --band or --beacon: all five bands at once name no band to tune to");
    return parsed_;
  }

  // The options of the broker: --mqtt with --listen, the listener named,
  // --gather with its log, the login and the CA with either.
  std::optional<UsageError> CheckSharing() const {
    const Mode mode = parsed_.mode;
    if (parsed_.mqtt && mode != Mode::kListen) return Refused("--mqtt goes with --listen");
    if (parsed_.mqtt && (!parsed_.callSign || !parsed_.locator))
      return Refused("--listen --mqtt needs --callsign CALL and --locator LOC, which every slot it shares names");
    if (parsed_.callSign && !parsed_.mqtt) return Refused("--callsign goes with --mqtt");
    if ((parsed_.mqttAuth || parsed_.mqttCa) && !parsed_.mqtt && mode != Mode::kGather)
      return Refused(std::string(parsed_.mqttAuth ? "--mqtt-auth" : "--mqtt-ca") + " goes with --mqtt or --gather");
    if (mode == Mode::kGather && !parsed_.logFile) return Refused("--gather needs --log FILE, where the slots go");
    const std::string& url = mode == Mode::kGather ? parsed_.gather : parsed_.mqtt.value_or("");
    if (parsed_.mqttCa && !url.starts_with("mqtts://"))
      return Refused("--mqtt-ca goes with a broker reached over TLS, an mqtts:// URL");
    return std::nullopt;
  }

  std::span<const std::string_view> arguments_;
  std::size_t next_ = 0;
  bool modeGiven_ = false;
  bool takesLogs_ = false;  // right after --chart's log and the logs after it
  CommandLine parsed_;
};

}  // namespace

std::string PrintableArgument(std::string_view argument) { return PrintableCut(argument, kLongestShown); }

std::variant<CommandLine, UsageError> ParseCommandLine(std::span<const std::string_view> arguments) {
  return Parser(arguments).Parse();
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
