#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/utc_text.hpp"
#include "cli/command_line.hpp"

namespace velmaris {
namespace {

TEST(ListenOptions, WhatListeningTakesIsParsed) {
  const struct {
    const char* name;
    std::vector<std::string_view> arguments;
    std::string input;
    std::optional<int> band;
    std::optional<std::int64_t> start;
    std::optional<int> rate;
    std::optional<std::string> log;
    bool rig;
    bool cycle = false;
    std::optional<int> channel = {};
  } cases[] = {
      {"standard input", {"--listen", "-", "--band", "1"}, "-", 1, {}, {}, {}, false},
      {"a file with its start",
       {"--band", "3", "--listen", "rec.wav", "--start", "2026-12-25T14:02:59.530Z"},
       "rec.wav",
       3,
       ParseUtcInstant("2026-12-25T14:02:59.530Z"),
       {},
       {},
       false},
      {"raw at 48 kHz with a log and the rig",
       {"--listen", "-", "--band", "5", "--rate", "48000", "--log", "beacons.csv", "--rig", "127.0.0.1:4533"},
       "-",
       5,
       {},
       48000,
       "beacons.csv",
       true},
      {"the right channel of a sound card at 192 kHz",
       {"--listen", "alsa:hw:1", "--band", "2", "--rate", "192000", "--channel=2"},
       "alsa:hw:1",
       2,
       {},
       192000,
       {},
       false,
       false,
       2},
      // --cycle starts on 14.100 without --band.
      {"a sound card, every band in turn",
       {"--listen", "alsa:plughw:1,0", "--rig", "--cycle"},
       "alsa:plughw:1,0",
       {},
       {},
       {},
       {},
       true,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = ParseCommandLine(c.arguments);
    ASSERT_TRUE(std::holds_alternative<CommandLine>(result)) << std::get<UsageError>(result).message;
    const CommandLine& parsed = std::get<CommandLine>(result);
    EXPECT_EQ(parsed.mode, Mode::kListen);
    EXPECT_EQ(parsed.listenInput, c.input);
    EXPECT_EQ(parsed.band, c.band);
    EXPECT_EQ(parsed.start, c.start);
    EXPECT_EQ(parsed.rateHz, c.rate);
    EXPECT_EQ(parsed.logFile, c.log);
    EXPECT_EQ(parsed.rig.has_value(), c.rig);
    EXPECT_EQ(parsed.cycle, c.cycle);
    EXPECT_EQ(parsed.channel, c.channel);
  }
}

TEST(ListenOptions, AMissingOrMalformedOptionIsAUsageError) {
  const struct {
    const char* name;
    std::vector<std::string_view> arguments;
    const char* shown;  // a part of the error line
  } cases[] = {
      {"no input", {"--listen"}, "--listen needs a file"},
      {"no band", {"--listen", "-"}, "--band"},
      {"band 6", {"--listen", "-", "--band", "6"}, "1 to 5"},
      {"a start without its Z", {"--listen", "-", "--band", "1", "--start", "2026-12-25T14:03:00"}, "--start"},
      {"a start with no time", {"--listen", "-", "--band", "1", "--start"}, "--start"},
      {"a start that is no date", {"--listen", "-", "--band", "1", "--start", "2026-02-30T00:00:00Z"}, "2026-02-30"},
      {"a rate below 8000", {"--listen", "-", "--band", "1", "--rate", "7999"}, "--rate"},
      {"a rate above 192000", {"--listen", "-", "--band", "1", "--rate", "192001"}, "8000 to 192000 Hz"},
      {"channel 0", {"--listen", "-", "--band", "1", "--channel", "0"}, "--channel needs the number of a channel"},
      {"a channel that is no number", {"--listen", "-", "--band", "1", "--channel", "R"}, "1 to 64"},
      {"a channel past the most", {"--listen", "-", "--band", "1", "--channel", "65"}, "1 to 64"},
      {"a channel without --listen", {"--now", "--channel", "2"}, "--channel goes with --listen"},
      {"a rate that is no number", {"--listen", "-", "--band", "1", "--rate", "8k"}, "--rate"},
      {"a rate twice", {"--listen", "-", "--band", "1", "--rate", "8000", "--rate", "8000"}, "twice"},
      {"a log with no file", {"--listen", "-", "--band", "1", "--log"}, "--log"},
      {"a start without --listen", {"--now", "--start", "2026-12-25T14:03:00Z"}, "--start goes with --listen"},
      {"a log without --listen", {"--follow", "--log", "x.csv"}, "--log goes with --listen"},
      {"a beacon with --listen", {"--listen", "-", "--band", "1", "--beacon", "4U1UN"}, "--beacon"},
      {"a sound card with no name", {"--listen", "alsa:", "--band", "1"}, "alsa: needs a device"},
      {"--cycle without the rig", {"--listen", "-", "--band", "1", "--cycle"}, "--cycle needs --rig"},
      {"--cycle without --listen", {"--follow", "--band", "1", "--rig", "--cycle"}, "--cycle goes with --listen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = ParseCommandLine(c.arguments);
    ASSERT_TRUE(std::holds_alternative<UsageError>(result));
    const std::string& message = std::get<UsageError>(result).message;
    EXPECT_NE(message.find(c.shown), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace velmaris
