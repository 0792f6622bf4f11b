#include "cli/command_line.hpp"

#include <gtest/gtest.h>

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
  CommandLine parsed;
  const std::optional<int> status = AnswerCommandLine(arguments, out, err, parsed);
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
  EXPECT_EQ(help.rfind("Usage: velmaris [--rig [HOST[:PORT]]]\n", 0), 0u) << help;
  for (const char* option : {"--rig", "--clock", "--check", "--import-status", "--now", "--follow", "--band",
                             "--beacon", "--help", "--version"}) {
    EXPECT_NE(help.find(std::string("\n  ") + option + " "), std::string::npos) << option;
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
      {"a short option", {"-h"}, "\"-h\""},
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
      {"rig with an empty host", {"--rig", ":4532"}, "\":4532\""},
      {"rig with an empty address after =", {"--rig="}, "--rig="},
      {"rig with IPv6 unbracketed", {"--rig", "::1:4532"}, "::1:4532"},
      {"rig with an unclosed bracket", {"--rig", "[::1:4532"}, "[::1:4532"},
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
      {"the clock", {"--clock"}, Mode::kClock, {}, {}, {}, ""},
      {"the check", {"--check"}, Mode::kCheck, {}, {}, {}, ""},
      {"a status file", {"--import-status", "IBPStatus.csv"}, Mode::kImportStatus, {}, {}, {}, "IBPStatus.csv"},
      {"a status on standard input", {"--import-status", "-"}, Mode::kImportStatus, {}, {}, {}, "-"},
      {"now", {"--now"}, Mode::kNow, {}, {}, {}, ""},
      {"now on one band", {"--now", "--band", "5"}, Mode::kNow, 5, {}, {}, ""},
      {"the band first", {"--band", "1", "--now"}, Mode::kNow, 1, {}, {}, ""},
      {"follow", {"--follow"}, Mode::kFollow, {}, {}, {}, ""},
      {"follow a beacon with the rig",
       {"--follow", "--beacon", "vr2b", "--rig"},
       Mode::kFollow,
       {},
       "vr2b",
       "localhost:4532",
       ""},
      {"the rig before a mode", {"--rig", "--follow"}, Mode::kFollow, {}, {}, "localhost:4532", ""},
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

// A standard output as the system's fails: it keeps what it is given
// until a flush, or until `room` bytes are kept, and then the write fails
// with `error` (0: it never fails).
class FailingOutput : public std::streambuf {
 public:
  FailingOutput(int error, std::size_t room) : error_(error), room_(room) {}

 protected:
  int_type overflow(int_type c) override {
    if (error_ != 0 && kept_ >= room_) return Fail();
    ++kept_;
    return c;
  }
  int sync() override { return error_ != 0 && kept_ > 0 ? Fail() : 0; }

 private:
  int Fail() const {
    errno = error_;
    return -1;
  }
  int error_;
  std::size_t room_;
  std::size_t kept_ = 0;
};

// What the help or the version did not get onto the standard output turns
// status 0 into 1, with one line that says so and why, when the failed
// write is the flush at the end. A write that failed earlier is told
// without a reason, not with whatever errno holds by the end. A reader
// that stopped reading is no failure.
TEST(CommandLine, OutputThatCannotBeWrittenEndsWithStatus1AndALine) {
  const std::string generic = "velmaris: standard output: not all of the text could be written\n";
  const struct {
    const char* name;
    std::vector<std::string_view> arguments;
    int error;
    std::size_t room;
    int status;
    std::string err;  // after the usage error's line, if any
  } cases[] = {
      {"help onto an output that takes it", {"--help"}, 0, 0, 0, ""},
      {"help onto a full disk",
       {"--help"},
       ENOSPC,
       100'000,
       1,
       std::string("velmaris: standard output: ") + std::strerror(ENOSPC) + "\n"},
      {"the version onto a closed output",
       {"--version"},
       EBADF,
       100'000,
       1,
       std::string("velmaris: standard output: ") + std::strerror(EBADF) + "\n"},
      {"help that fills the output before its end", {"--help"}, ENOSPC, 100, 1, generic},
      {"a usage error, nothing for the output", {"--frobnicate"}, ENOSPC, 0, 64, ""},
      {"help to a reader that has gone", {"--help"}, EPIPE, 100'000, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FailingOutput output(c.error, c.room);
    std::ostream out(&output);
    std::ostringstream err;
    CommandLine parsed;
    const std::optional<int> status = AnswerCommandLine(c.arguments, out, err, parsed);
    ASSERT_TRUE(status.has_value());
    const std::string usageLine = err.str();
    errno = ENOENT;  // what a later call may leave behind
    EXPECT_EQ(FinishOutput(out, err, *status), c.status);
    EXPECT_EQ(err.str().substr(usageLine.size()), c.err);
  }
}

// A mode that failed has told why already; losing its output as well
// adds the line but keeps its status.
TEST(CommandLine, AFailingStatusStaysWhenTheOutputIsLostToo) {
  FailingOutput output(ENOSPC, 100'000);
  std::ostream out(&output);
  std::ostringstream err;
  out << "a line of a mode\n";
  EXPECT_EQ(FinishOutput(out, err, kExitDataError), kExitDataError);
  EXPECT_EQ(err.str(), std::string("velmaris: standard output: ") + std::strerror(ENOSPC) + "\n");
}

}  // namespace
}  // namespace velmaris
