#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/nanoseconds.hpp"
#include "data/ncdxf_beacons.hpp"
#include "listener/listener.hpp"

namespace velmaris {
namespace {

// 2026-12-25T14:03:00Z, a slot's start.
constexpr std::int64_t kSlotAt = 1'798'207'380 * kNanosPerSecond;
constexpr int kRate = 8000;
constexpr std::int64_t kBlockNanos = 100'000'000;  // a tenth of a second, as a live pipe brings it

BeaconTable Table() {
  BeaconTable table;
  for (int n = 1; n <= kBeaconCount; ++n) {
    table.records[static_cast<std::size_t>(n - 1)].text =
        "yyyyy " + std::string(kNcdxfCallSigns[static_cast<std::size_t>(n - 1)]);
  }
  return table;
}

class KeptOutput final : public ListenerOutput {
 public:
  int WriteLine(std::string_view line) override {
    lines.emplace_back(line);
    return 0;
  }
  std::optional<std::string> WriteLogRow(std::int64_t /*slotStartNanos*/, std::string_view row) override {
    rows.emplace_back(row);
    return std::nullopt;
  }
  std::vector<std::string> lines;
  std::vector<std::string> rows;
};

struct Heard {
  KeptOutput output;
  std::ostringstream err;
  Ending ending = Ending::kNone;
  int status = 0;
};

// Noise of a fixed seed, `seconds` of it from half a second before a
// slot, in blocks that arrive as their last sample is due, `pace` times
// as fast as real time, without those that start within [gapFrom, gapTo)
// seconds of the first sample (a pacer that dropped them).
void Listen(const std::string& input, double seconds, double pace, double gapFrom, double gapTo, Heard& run) {
  ListenOptions options;
  options.input = input;
  options.band = 1;
  options.logFile = "log.csv";
  const BeaconTable table = Table();
  Listener listener(options, table, input, run.output, nullptr, run.err);
  std::mt19937 random(41);
  std::normal_distribution<float> noise(0.0F, 0.02F);
  const std::int64_t first = kSlotAt - kNanosPerSecond / 2;
  const auto blocks = static_cast<std::int64_t>(seconds * kNanosPerSecond / kBlockNanos);
  AudioBlock block;
  block.rateHz = kRate;
  for (std::int64_t i = 0; i < blocks && listener.Ended() == Ending::kNone; ++i) {
    block.samples.resize(kRate / 10);
    for (float& sample : block.samples) sample = noise(random);
    const double at = static_cast<double>(i * kBlockNanos) / kNanosPerSecond;
    if (at >= gapFrom && at < gapTo) continue;
    listener.Take(block, first + static_cast<std::int64_t>(static_cast<double>((i + 1) * kBlockNanos) / pace));
  }
  if (listener.Ended() == Ending::kNone) listener.EndOfInput();
  run.ending = listener.Ended();
  run.status = listener.Status();
}

// A gap of lost audio anywhere in a live slot makes that slot not
// measured; every slot whose time passed still gets one line and one row.
TEST(ListenerPace, AudioLostInsideASlotLeavesItNotMeasuredNeverMissing) {
  const struct {
    const char* name;
    double gapFrom, gapTo;       // seconds from the first sample, half a second before the first slot
    std::vector<bool> measured;  // the slots of 14:03:00, :10, :20
  } kCases[] = {
      {"no gap", 0, 0, {true, true, true}},
      {"5 to 8 s into a slot", 15.5, 18.5, {true, false, true}},
      {"0.5 to 3.5 s into a slot", 11.0, 14.0, {true, false, true}},
      {"across two slots", 9.0, 12.0, {false, false, true}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Heard run;
    Listen("-", 31, 1, c.gapFrom, c.gapTo, run);
    EXPECT_EQ(run.ending, Ending::kNone) << run.err.str();
    ASSERT_EQ(run.output.lines.size(), c.measured.size()) << run.err.str();
    EXPECT_EQ(run.output.rows.size(), c.measured.size());
    for (std::size_t i = 0; i < c.measured.size(); ++i) {
      const bool notMeasured = run.output.lines[i].find("not measured") != std::string::npos;
      EXPECT_EQ(!notMeasured, c.measured[i]) << run.output.lines[i];
    }
    const bool gap = c.gapTo > c.gapFrom;
    EXPECT_EQ(run.err.str().find("3.0 s of audio did not come") != std::string::npos, gap) << run.err.str();
  }
}

// Audio that comes far faster than real time has no clock: a pipe's is a
// recording that needs --start, a sound card's cannot be heard. Either
// ends before a slot is told; audio a little fast is timed as it comes.
TEST(ListenerPace, AudioMuchFasterThanRealTimeEndsTheRun) {
  const struct {
    const char* name;
    std::string input;
    double pace;
    int status;
    const char* told;
  } kCases[] = {
      {"a file through a pipe", "-", 1000, kExitUsage, "--listen needs --start TIME"},
      {"twice real time", "-", 2, kExitUsage, "much faster than real time"},
      {"ALSA's null device", "alsa:null", 1000, kExitUnavailable, "as no sound card does"},
      {"a sound card a little fast", "alsa:card", 1.001, kExitNormal, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Heard run;
    Listen(c.input, 21, c.pace, 0, 0, run);
    EXPECT_EQ(run.status, c.status) << run.err.str();
    if (c.status == kExitNormal) {
      EXPECT_EQ(run.output.lines.size(), 2u);
      continue;
    }
    EXPECT_EQ(run.ending, Ending::kFailed);
    EXPECT_TRUE(run.output.lines.empty());
    EXPECT_TRUE(run.output.rows.empty());
    EXPECT_NE(run.err.str().find(c.told), std::string::npos) << run.err.str();
    const std::string err = run.err.str();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

// Input that ends before a whole slot says so; the status stays 0.
TEST(ListenerPace, InputWithoutAWholeSlotSaysSo) {
  for (const double seconds : {0.0, 9.0}) {
    SCOPED_TRACE(seconds);
    Heard run;
    Listen("-", seconds, 1, 0, 0, run);
    EXPECT_EQ(run.status, kExitNormal);
    EXPECT_TRUE(run.output.lines.empty());
    EXPECT_EQ(run.err.str(),
              "velmaris: -: the input held no whole slot (the 10 s from a whole ten seconds of UTC on), "
              "so nothing was heard\n");
  }
}

}  // namespace
}  // namespace velmaris
