#include "cli/command_line.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/exit_status.hpp"
#include "cli/standard_output.hpp"

namespace velmaris {
namespace {

struct Answer {
  std::optional<int> status;
  std::string out, err;
};

Answer Ask(const std::vector<std::string_view>& arguments) {
  std::ostringstream out, err;
  const std::optional<int> status = AnswerCommandLine(ParseCommandLine(arguments), out, err);
  return {status, out.str(), err.str()};
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

TEST(CommandLine, WithoutArgumentsTheProgramRunsAndNothingIsPrinted) {
  const Answer answer = Ask({});
  EXPECT_FALSE(answer.status.has_value());
  EXPECT_EQ(answer.out, "");
  EXPECT_EQ(answer.err, "");
}

TEST(CommandLine, VersionIsOneLineOnStandardOutput) {
  const Answer answer = Ask({"--version"});
  EXPECT_EQ(answer.status, 0);
  EXPECT_TRUE(std::regex_match(answer.out, std::regex("velmaris [0-9]+(\\.[0-9]+)+\n"))) << answer.out;
  EXPECT_EQ(answer.err, "");
}

// The help names the three places of the data file in the order they are
// tried, and the main menu's keys on one line; it fits an 80-column
// terminal.
TEST(CommandLine, HelpTellsHowToStartWhereTheDataFileIsAndTheKeys) {
  const Answer answer = Ask({"--help"});
  EXPECT_EQ(answer.status, 0);
  EXPECT_EQ(answer.err, "");
  const std::string& help = answer.out;
  EXPECT_EQ(help.rfind("Usage: velmaris [--rig [ADDRESS]]\n", 0), 0u) << help;
  for (const char* option :
       {"\n  --rig ", "\n  --clock ", "\n  --check ", "\n  --import-status ", "\n  --now ", "\n  --follow ",
        "\n  --band ", "\n  --beacon ", "\n  --chart ", "\n  --hours ", "\n  --locator ", "\n  --latency-ms ",
        "\n  --clock-log ", "\n  --page ", "\n  --map ", "\n  -h, --help ", "\n  -V, --version "}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  const std::size_t here = help.find("velmaris.cfg in the current directory");
  const std::size_t config = help.find("$XDG_CONFIG_HOME/velmaris/velmaris.cfg");
  const std::size_t data = help.find("velmaris/velmaris.cfg under each folder of $XDG_DATA_DIRS");
  ASSERT_NE(here, std::string::npos) << help;
  ASSERT_NE(config, std::string::npos) << help;
  ASSERT_NE(data, std::string::npos) << help;
  EXPECT_LT(here, config);
  EXPECT_LT(config, data);
  EXPECT_NE(help.find("~/.config/velmaris/velmaris.cfg"), std::string::npos);
  EXPECT_NE(help.find("/usr/local/share:/usr/share"), std::string::npos);
  EXPECT_NE(help.find("\nKeys: B beacon monitor, V view data base, I instructions, A adjust time, E end\n"),
            std::string::npos)
      << help;
  for (const std::string& line : LinesOf(help)) EXPECT_LE(line.size(), 80u) << line;
}

const std::string kHugeArgument(100'000, 'x');
const std::string kHugeRigAddress = kHugeArgument + ":";  // no port after the colon
const std::string kHugeArgumentShown = "\"" + std::string(kLongestShown, 'x') + "...\"";

// Anything but one of the two options, alone, is a usage error: status 64,
// nothing on standard output and one line on standard error that points
// to --help and shows the argument without a raw control byte.
TEST(CommandLine, AnyOtherArgumentIsOneLineNamingHelpAndStatus64) {
  const struct {
    const char* name;
    std::vector<std::string_view> arguments;
    const char* shown;  // how the error line shows the argument, if it does
  } cases[] = {
      {"a short option it has not", {"-v"}, "\"-v\""},
      {"a short option with =", {"-h=1"}, "\"-h=1\""},
      {"an option without a value, given one", {"--now=1"}, "\"--now=1\""},
      {"the option in capitals", {"--HELP"}, "\"--HELP\""},
      {"the option with a value", {"--help=all"}, "\"--help=all\""},
      {"a word", {"help"}, "\"help\""},
      {"an empty argument", {""}, "\"\""},
      {"the end-of-options mark", {"--"}, "\"--\""},
      {"an escape sequence", {"\x1b[2J"}, "\"\\x1b[2J\""},
      {"a line feed", {"a\nb"}, "\"a\\x0ab\""},
      {"a C1 control and UTF-8",
       {"\xc2\x9b"
        "31m\xc3\xa9"},
       "\"\\xc2\\x9b31m\xc3\xa9\""},
      {"help and a second argument", {"--help", "x"}, nullptr},
      {"both options", {"--version", "--help"}, nullptr},
      {"help with a mode's option", {"--help", "--band", "1"}, nullptr},
      {"two modes", {"--now", "--follow"}, nullptr},
      {"a file missing", {"--import-status"}, "--import-status"},
      {"an empty file name", {"--import-status", ""}, "--import-status"},
      {"an empty file name after =", {"--import-status="}, "--import-status"},
      {"a file after = and a second file", {"--import-status=a", "b"}, "\"b\""},
      {"band 0 after =", {"--now", "--band=0"}, "1 to 5"},
      {"band empty after =", {"--now", "--band="}, "1 to 5"},
      {"band twice, once with =", {"--now", "--band=1", "--band", "2"}, "twice"},
      {"beacon empty after =", {"--follow", "--beacon="}, "--beacon"},
      {"in place without the import", {"--check", "--in-place"}, "--in-place goes with --import-status"},
      {"in place alone", {"--in-place"}, "--in-place goes with --import-status"},
      {"in place with a value", {"--import-status", "f", "--in-place=yes"}, "\"--in-place=yes\""},
      {"in place twice", {"--import-status", "f", "--in-place", "--in-place"}, "twice"},
      {"the version twice", {"-V", "--version"}, nullptr},
      {"band 0", {"--now", "--band", "0"}, "1 to 5"},
      {"band 6", {"--now", "--band", "6"}, "1 to 5"},
      {"band as a frequency", {"--now", "--band", "14.100"}, "1 to 5"},
      {"band without a number", {"--now", "--band"}, "1 to 5"},
      {"band twice", {"--now", "--band", "1", "--band", "2"}, "twice"},
      {"band without --now or --follow", {"--band", "1"}, "--band"},
      {"band with --check", {"--check", "--band", "1"}, "--band"},
      {"beacon without --follow", {"--now", "--beacon", "4U1UN"}, "--beacon"},
      {"beacon without a call", {"--follow", "--beacon"}, "--beacon"},
      {"beacon and band", {"--follow", "--beacon", "4U1UN", "--band", "1"}, "not both"},
      {"rig with --now", {"--now", "--rig"}, "--rig"},
      {"rig with --clock", {"--rig", "--clock"}, "--rig"},
      {"rig twice", {"--rig", "--rig"}, "twice"},
      {"rig with no port after the colon", {"--rig", "localhost:"}, "\"localhost:\""},
      {"rig with a port above 65535", {"--rig", "localhost:65536"}, "65536"},
      {"rig with port 0", {"--rig=localhost:0"}, "localhost:0"},
      {"rig with a word for a port", {"--rig", "localhost:rig"}, "localhost:rig"},
      {"rig with a colon alone", {"--rig", ":"}, "\":\""},
      {"rig with empty brackets", {"--rig", "[]:4532"}, "\"[]:4532\""},
      {"rig with port 0 alone", {"--rig", "0"}, "\"0\""},
      {"rig with a port alone above 65535", {"--rig", "65536"}, "\"65536\""},
      {"rig with an empty address", {"--rig", ""}, "empty address"},
      {"rig with an empty address after =", {"--rig="}, "empty address"},
      {"follow and the rig, all five bands", {"--follow", "--rig"}, "--band or --beacon"},
      {"follow and the rig at an address, all five bands", {"--rig=shack", "--follow"}, "--band or --beacon"},
      {"rig with IPv6 unbracketed", {"--rig", "::1:4532"}, "::1:4532"},
      {"rig with an unclosed bracket", {"--rig", "[::1:4532"}, "[::1:4532"},
      {"chart without a log", {"--chart"}, "--chart needs"},
      {"a log after another option", {"--chart", "a.csv", "--hours", "3", "b.csv"}, "b.csv"},
      {"chart with an empty log", {"--chart="}, "--chart needs"},
      {"hours without chart", {"--now", "--hours", "3"}, "--hours goes with --chart or --map"},
      {"map without a log", {"--map"}, "--map needs a --listen log"},
      {"map without a locator", {"--map", "log.csv"}, "--map needs --locator"},
      {"map with a latency", {"--map", "log.csv", "--locator", "JO62", "--latency-ms", "5"}, "--latency-ms goes"},
      {"map with a clock log", {"--map", "log.csv", "--locator", "JO62", "--clock-log", "c"}, "--clock-log goes"},
      {"map with a bad band", {"--map", "log.csv", "--locator", "JO62", "--band", "0"}, "1 to 5"},
      {"a page without a locator", {"--listen", "-", "--band", "1", "--page", "www"}, "--page goes with"},
      {"a page without listening", {"--map", "log.csv", "--locator", "JO62", "--page", "www"}, "--page goes with"},
      {"a page without a folder", {"--listen", "-", "--band", "1", "--locator", "JO62", "--page="}, "--page needs"},
      {"hours 0", {"--chart", "log.csv", "--hours", "0"}, "1 to 8760"},
      {"hours past a year", {"--chart", "log.csv", "--hours=8761"}, "1 to 8760"},
      {"hours in a fraction", {"--chart", "log.csv", "--hours", "1.5"}, "1 to 8760"},
      {"hours negative", {"--chart", "log.csv", "--hours", "-3"}, "1 to 8760"},
      {"hours of many digits", {"--chart", "log.csv", "--hours", "00000000024"}, "1 to 8760"},
      {"a locator of 5 characters", {"--listen", "-", "--band", "1", "--locator", "JO62q"}, "\"JO62q\""},
      {"a locator past R", {"--listen", "-", "--band", "1", "--locator", "SS00"}, "Maidenhead"},
      {"a locator with control bytes", {"--listen", "-", "--band", "1", "--locator", "JO\x1b[62"}, "\\x1b"},
      {"a locator without --listen", {"--now", "--locator", "JO62"}, "--locator goes with --listen or --map"},
      {"a latency without a locator", {"--listen", "-", "--band", "1", "--latency-ms", "10"}, "--locator"},
      {"a clock log without a locator", {"--listen", "-", "--band", "1", "--clock-log", "c.csv"}, "--locator"},
      {"a latency too long",
       {"--listen", "-", "--band", "1", "--locator", "JO62", "--latency-ms", "1000.5"},
       "-500 to 1000"},
      {"a latency that is no number",
       {"--listen", "-", "--band", "1", "--locator", "JO62", "--latency-ms", "nan"},
       "-500 to 1000"},
      {"an argument of 100,000 characters", {kHugeArgument}, kHugeArgumentShown.c_str()},
      {"a rig address of 100,000 characters", {"--rig", kHugeRigAddress}, kHugeArgumentShown.c_str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer answer = Ask(c.arguments);
    EXPECT_EQ(answer.status, 64);
    EXPECT_EQ(answer.out, "");
    ASSERT_FALSE(answer.err.empty());
    EXPECT_EQ(answer.err.find('\n'), answer.err.size() - 1) << answer.err;
    EXPECT_LT(answer.err.size(), 200u) << answer.err;
    EXPECT_EQ(answer.err.rfind("velmaris: ", 0), 0u) << answer.err;
    EXPECT_NE(answer.err.find("--help"), std::string::npos) << answer.err;
    // No control byte and nothing but whole UTF-8 characters: the line
    // is what Printable leaves as it is.
    const std::string line = answer.err.substr(0, answer.err.size() - 1);
    EXPECT_EQ(Printable(line), line);
    if (c.shown != nullptr) {
      EXPECT_NE(answer.err.find(c.shown), std::string::npos) << answer.err;
    }
  }
}

// What each accepted command line asks for.
TEST(CommandLine, ModesAndTheirOptionsAreParsed) {
  const struct {
    const char* name;
    std::vector<std::string_view> arguments;
    Mode mode;
    std::optional<int> band;
    std::optional<std::string> beacon;
    std::optional<std::string> rig;  // as ToText shows it
    std::string statusFile;
  } cases[] = {
      {"nothing", {}, Mode::kScreens, {}, {}, {}, ""},
      {"the rig at its default address", {"--rig"}, Mode::kScreens, {}, {}, "localhost:4532", ""},
      {"the rig on a host", {"--rig", "shack"}, Mode::kScreens, {}, {}, "shack:4532", ""},
      {"the rig on a host and port", {"--rig", "127.0.0.1:4533"}, Mode::kScreens, {}, {}, "127.0.0.1:4533", ""},
      {"the rig with =", {"--rig=shack:1"}, Mode::kScreens, {}, {}, "shack:1", ""},
      {"the rig on IPv6", {"--rig", "[::1]:65535"}, Mode::kScreens, {}, {}, "[::1]:65535", ""},
      {"the rig by its port alone", {"--rig", "4600"}, Mode::kScreens, {}, {}, "localhost:4600", ""},
      {"the rig by its port alone after =", {"--rig=4600"}, Mode::kScreens, {}, {}, "localhost:4600", ""},
      {"the rig by a colon and its port", {"--rig", ":4600"}, Mode::kScreens, {}, {}, "localhost:4600", ""},
      {"the rig on a host of digits and letters", {"--rig", "4600a"}, Mode::kScreens, {}, {}, "4600a:4532", ""},
      {"help, short", {"-h"}, Mode::kHelp, {}, {}, {}, ""},
      {"the version, short", {"-V"}, Mode::kVersion, {}, {}, {}, ""},
      {"a status file after =", {"--import-status=IBPStatus.csv"}, Mode::kImportStatus, {}, {}, {}, "IBPStatus.csv"},
      {"a status file after = holding =", {"--import-status=a=b"}, Mode::kImportStatus, {}, {}, {}, "a=b"},
      {"a status file named like an option", {"--import-status", "--now"}, Mode::kImportStatus, {}, {}, {}, "--now"},
      {"now on one band after =", {"--now", "--band=3"}, Mode::kNow, 3, {}, {}, ""},
      {"follow a beacon after =", {"--beacon=4X6TU", "--follow"}, Mode::kFollow, {}, "4X6TU", {}, ""},
      {"the clock", {"--clock"}, Mode::kClock, {}, {}, {}, ""},
      {"the check", {"--check"}, Mode::kCheck, {}, {}, {}, ""},
      {"a status file", {"--import-status", "IBPStatus.csv"}, Mode::kImportStatus, {}, {}, {}, "IBPStatus.csv"},
      {"a status on standard input", {"--import-status", "-"}, Mode::kImportStatus, {}, {}, {}, "-"},
      {"now", {"--now"}, Mode::kNow, {}, {}, {}, ""},
      {"now on one band", {"--now", "--band", "5"}, Mode::kNow, 5, {}, {}, ""},
      {"the band first", {"--band", "1", "--now"}, Mode::kNow, 1, {}, {}, ""},
      {"follow", {"--follow"}, Mode::kFollow, {}, {}, {}, ""},
      {"follow a band with the rig at a port",
       {"--follow", "--band", "2", "--rig", "4533"},
       Mode::kFollow,
       2,
       {},
       "localhost:4533",
       ""},
      {"follow a beacon with the rig",
       {"--follow", "--beacon", "vr2b", "--rig"},
       Mode::kFollow,
       {},
       "vr2b",
       "localhost:4532",
       ""},
      {"the rig before a mode", {"--rig", "--follow", "--band", "1"}, Mode::kFollow, 1, {}, "localhost:4532", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = ParseCommandLine(c.arguments);
    ASSERT_TRUE(std::holds_alternative<CommandLine>(result)) << std::get<UsageError>(result).message;
    const CommandLine& parsed = std::get<CommandLine>(result);
    EXPECT_EQ(parsed.mode, c.mode);
    EXPECT_EQ(parsed.band, c.band);
    EXPECT_EQ(parsed.beacon, c.beacon);
    EXPECT_EQ(parsed.rig ? std::optional<std::string>(ToText(*parsed.rig)) : std::nullopt, c.rig);
    EXPECT_EQ(parsed.statusFile, c.statusFile);
  }
}

TEST(CommandLine, InPlaceGoesWithTheImportInEitherOrder) {
  for (const std::vector<std::string_view>& arguments :
       {std::vector<std::string_view>{"--import-status", "IBPStatus.csv", "--in-place"},
        std::vector<std::string_view>{"--in-place", "--import-status=IBPStatus.csv"}}) {
    const auto result = ParseCommandLine(arguments);
    ASSERT_TRUE(std::holds_alternative<CommandLine>(result)) << std::get<UsageError>(result).message;
    EXPECT_TRUE(std::get<CommandLine>(result).inPlace);
    EXPECT_EQ(std::get<CommandLine>(result).statusFile, "IBPStatus.csv");
  }
  const auto plain = ParseCommandLine(std::vector<std::string_view>{"--import-status", "-"});
  ASSERT_TRUE(std::holds_alternative<CommandLine>(plain));
  EXPECT_FALSE(std::get<CommandLine>(plain).inPlace);
}

TEST(CommandLine, AChartOfALogOverTheHoursAsked) {
  const struct {
    std::vector<std::string_view> arguments;
    std::vector<std::string> logs;
    std::optional<int> hours;
  } cases[] = {
      {{"--chart", "listen.csv"}, {"listen.csv"}, {}},
      {{"--chart=listen.csv", "--hours=3"}, {"listen.csv"}, 3},
      {{"--hours", "8760", "--chart", "-"}, {"-"}, 8760},
      {{"--chart", "--hours"}, {"--hours"}, {}},  // a log may be named so
      // A week of daily files, before or after --hours.
      {{"--chart", "2026-12-20.csv", "2026-12-21.csv", "2026-12-22.csv"},
       {"2026-12-20.csv", "2026-12-21.csv", "2026-12-22.csv"},
       {}},
      {{"--chart=a.csv", "b.csv", "--hours", "48"}, {"a.csv", "b.csv"}, 48},
      {{"--hours", "48", "--chart", "a.csv", "b.csv"}, {"a.csv", "b.csv"}, 48},
  };
  for (const auto& c : cases) {
    auto result = ParseCommandLine(c.arguments);
    ASSERT_TRUE(std::holds_alternative<CommandLine>(result)) << std::get<UsageError>(result).message;
    const CommandLine& parsed = std::get<CommandLine>(result);
    EXPECT_EQ(parsed.mode, Mode::kChart);
    EXPECT_EQ(parsed.chartLogs, c.logs);
    EXPECT_EQ(parsed.hours, c.hours);
  }
}

TEST(CommandLine, AMapOfALogAroundTheListener) {
  const struct {
    std::vector<std::string_view> arguments;
    std::vector<std::string> logs;
    std::string locator;
    std::optional<int> band, hours;
  } cases[] = {
      {{"--map", "listen.csv", "--locator", "JO62qm"}, {"listen.csv"}, "JO62qm", {}, {}},
      {{"--locator=fn30", "--band=3", "--map=-", "--hours", "48"}, {"-"}, "fn30", 3, 48},
      // A week of daily files, as --chart takes them.
      {{"--map", "a.csv", "b.csv", "--locator", "JO62qm"}, {"a.csv", "b.csv"}, "JO62qm", {}, {}},
  };
  for (const auto& c : cases) {
    auto result = ParseCommandLine(c.arguments);
    ASSERT_TRUE(std::holds_alternative<CommandLine>(result)) << std::get<UsageError>(result).message;
    const CommandLine& parsed = std::get<CommandLine>(result);
    EXPECT_EQ(parsed.mode, Mode::kMap);
    EXPECT_EQ(parsed.chartLogs, c.logs);
    EXPECT_EQ(parsed.locatorText, c.locator);
    EXPECT_TRUE(parsed.locator);
    EXPECT_EQ(parsed.band, c.band);
    EXPECT_EQ(parsed.hours, c.hours);
  }
  auto page = ParseCommandLine(
      std::vector<std::string_view>{"--listen", "-", "--band", "1", "--locator", "JO62", "--page", "/var/www/b"});
  ASSERT_TRUE(std::holds_alternative<CommandLine>(page));
  EXPECT_EQ(std::get<CommandLine>(page).pageFolder, "/var/www/b");
}

TEST(CommandLine, TheListenersPlaceAndLatencyForTheClock) {
  const struct {
    std::vector<std::string_view> arguments;
    double latitude, longitude;
    std::optional<double> latencyMs;
    std::optional<std::string> clockLog;
  } cases[] = {
      {{"--listen", "-", "--band", "1", "--locator", "JO62"}, 52.5, 13.0, {}, {}},
      {{"--listen=-", "--band=1", "--locator=jo62QM", "--latency-ms=18.5"},
       52.0 + 12.5 / 24,
       12.0 + 16.5 / 12,
       18.5,
       {}},
      {{"--locator", "FN30as", "--latency-ms", "-3", "--clock-log", "c.csv", "--listen", "-", "--band", "2"},
       40.0 + 18.5 / 24,
       -74.0 + 0.5 / 12,
       -3.0,
       "c.csv"},
  };
  for (const auto& c : cases) {
    auto result = ParseCommandLine(c.arguments);
    ASSERT_TRUE(std::holds_alternative<CommandLine>(result)) << std::get<UsageError>(result).message;
    const CommandLine& parsed = std::get<CommandLine>(result);
    ASSERT_TRUE(parsed.locator);
    EXPECT_NEAR(parsed.locator->latitudeDeg, c.latitude, 1e-9);
    EXPECT_NEAR(parsed.locator->longitudeDeg, c.longitude, 1e-9);
    EXPECT_EQ(parsed.latencyMs, c.latencyMs);
    EXPECT_EQ(parsed.clockLog, c.clockLog);
  }
}

// An argument is shown whole up to kLongestShown characters as shown,
// escapes counted at their shown width, and cut before the character that
// would go past them, never inside an escape.
TEST(CommandLine, ALongArgumentIsCutWithDotsAfterItsFirstCharacters) {
  const std::string a(kLongestShown - 4, 'a');
  const struct {
    const char* name;
    std::string argument;
    std::string shown;
  } cases[] = {
      {"as long as may be shown", std::string(kLongestShown, 'b'), std::string(kLongestShown, 'b')},
      {"one character longer", std::string(kLongestShown + 1, 'b'), std::string(kLongestShown, 'b') + "..."},
      {"100,000 characters", kHugeArgument, std::string(kLongestShown, 'x') + "..."},
      {"an escape that ends on the last place", a + "\x1b", a + "\\x1b"},
      {"an escape on the last place, more after it", a + "\x1b" + "z", a + "\\x1b..."},
      {"an escape that would go past the last place", a + "zz\x1b", a + "zz..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PrintableArgument(c.argument), c.shown);
  }
}

// Where a test's output goes: a real descriptor of the kind a shell may
// hand the program as its standard output.
class OutputDescriptor {
 public:
  enum class Kind { kFile, kFullDisk, kClosed, kReaderGone };

  explicit OutputDescriptor(Kind kind) {
    switch (kind) {
      case Kind::kFile: descriptor_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC); break;
      case Kind::kFullDisk: descriptor_ = ::open("/dev/full", O_WRONLY | O_CLOEXEC); break;
      case Kind::kClosed:
        descriptor_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::close(descriptor_);  // the number stays, the descriptor is gone
        closed_ = true;
        break;
      case Kind::kReaderGone: {
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) == 0) {
          ::close(ends[0]);
          descriptor_ = ends[1];
        }
        break;
      }
    }
  }
  ~OutputDescriptor() {
    if (!closed_ && descriptor_ >= 0) ::close(descriptor_);
  }
  OutputDescriptor(const OutputDescriptor&) = delete;
  OutputDescriptor& operator=(const OutputDescriptor&) = delete;
  int Get() const { return descriptor_; }

 private:
  int descriptor_ = -1;
  bool closed_ = false;
};

// What did not reach the standard output turns status 0 into 1, with the
// one line every mode ends with for it: the system's reason, whether the
// write failed at the end or long before it, when errno has moved on. A
// reader that stopped reading is no failure. A usage error writes nothing
// there, so nothing is lost.
TEST(CommandLine, OutputThatCannotBeWrittenEndsWithStatus1AndTheSystemsReason) {
  using Kind = OutputDescriptor::Kind;
  const std::string bigger(20'000, 'x');  // past the buffer: written before the end
  const auto reason = [](int error) {
    return std::string("velmaris: standard output: ") + std::strerror(error) + "\n";
  };
  const struct {
    const char* name;
    std::vector<std::string_view> arguments;
    std::string_view more;  // written after the answer, as a mode would
    Kind kind;
    int status;
    std::string err;  // after the usage error's line, if any
  } cases[] = {
      {"help onto an output that takes it", {"--help"}, "", Kind::kFile, 0, ""},
      {"much text onto an output that takes it", {"--help"}, bigger, Kind::kFile, 0, ""},
      {"help onto a full disk", {"--help"}, "", Kind::kFullDisk, 1, reason(ENOSPC)},
      {"much text onto a full disk", {"--help"}, bigger, Kind::kFullDisk, 1, reason(ENOSPC)},
      {"the version onto a closed output", {"--version"}, "", Kind::kClosed, 1, reason(EBADF)},
      {"much text onto a closed output", {"--version"}, bigger, Kind::kClosed, 1, reason(EBADF)},
      {"a usage error, nothing for the output", {"--frobnicate"}, "", Kind::kFullDisk, 64, ""},
      {"help to a reader that has gone", {"--help"}, "", Kind::kReaderGone, 0, ""},
      {"much text to a reader that has gone", {"--help"}, bigger, Kind::kReaderGone, 0, ""},
  };
  // The program ignores SIGPIPE where a reader may go; so does this test.
  const auto oldPipeAction = ::signal(SIGPIPE, SIG_IGN);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OutputDescriptor descriptor(c.kind);
    ASSERT_GE(descriptor.Get(), 0);
    DescriptorOutput output(descriptor.Get());
    std::ostream out(&output);
    std::ostringstream err;
    const std::optional<int> status = AnswerCommandLine(ParseCommandLine(c.arguments), out, err);
    ASSERT_TRUE(status.has_value());
    out << c.more;
    const std::string usageLine = err.str();
    errno = ENOENT;  // what a later call may leave behind
    EXPECT_EQ(FinishOutput(out, output, err, *status), c.status);
    EXPECT_EQ(err.str().substr(usageLine.size()), c.err);
  }
  (void)::signal(SIGPIPE, oldPipeAction);
}

// A mode that failed has told why already; losing its output as well
// adds the line but keeps its status.
TEST(CommandLine, AFailingStatusStaysWhenTheOutputIsLostToo) {
  const OutputDescriptor descriptor(OutputDescriptor::Kind::kFullDisk);
  DescriptorOutput output(descriptor.Get());
  std::ostream out(&output);
  std::ostringstream err;
  out << "a line of a mode\n";
  EXPECT_EQ(FinishOutput(out, output, err, kExitDataError), kExitDataError);
  EXPECT_EQ(err.str(), std::string("velmaris: standard output: ") + std::strerror(ENOSPC) + "\n");
}

}  // namespace
}  // namespace velmaris
