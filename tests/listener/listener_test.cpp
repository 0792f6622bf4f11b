#include "listener/listener.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/nanoseconds.hpp"
#include "base/utc_text.hpp"
#include "data/ncdxf_beacons.hpp"
#include "data/utc_timetable.hpp"
#include "listen/beacon_audio.hpp"

namespace velmaris {
namespace {

constexpr int kRate = 8000;
constexpr std::size_t kBlock = kRate / 10;  // a sound card's tenth of a second
// 14:03:00, the start of a cycle.
const std::int64_t kCycleStart = *ParseUtcSecond("2026-12-25T14:03:00Z");

// Every beacon on every band, under its own call sign. The listener
// keeps the table it is given.
BeaconTable Table() {
  BeaconTable listed;
  for (int beacon = 1; beacon <= kBeaconCount; ++beacon) {
    listed.records[static_cast<std::size_t>(beacon - 1)].text =
        "yyyyy " + std::string(kNcdxfCallSigns[static_cast<std::size_t>(beacon - 1)]);
  }
  return listed;
}
const BeaconTable table = Table();

// Every beacon at +8 dB, from `startSecond` on for `seconds`, band 1 (or
// one band a cycle from there).
std::vector<float> Beacons(std::int64_t startSecond, double seconds, bool cycle = false) {
  test::AudioPlan plan;
  plan.seed = 32;
  plan.startSecond = startSecond;
  plan.seconds = seconds;
  plan.cycleBands = cycle;
  for (auto& voice : plan.voices) voice.snrDb = 8;
  return test::GenerateBeaconAudio(plan);
}

// What the listener said and did, in order: "line ...", "row ...", and
// the rig's "want N" and "await".
struct Recorder final : ListenerOutput, RigStepper {
  std::vector<std::string> events;
  int lineError = 0;  // what every line's write returns
  // What the first row's write says: a log begun to fail, say.
  std::optional<std::string> firstRowNotice;
  std::function<bool(Band band)> onBand = [](Band) { return true; };
  Band wanted = 1;

  int WriteLine(std::string_view line) override {
    events.push_back("line " + std::string(line));
    return lineError;
  }
  std::optional<std::string> WriteLogRow(std::int64_t /*slotStartNanos*/, std::string_view row) override {
    events.push_back("row " + std::string(row));
    return std::exchange(firstRowNotice, std::nullopt);
  }
  void Want(Band band) override {
    wanted = band;
    events.push_back("want " + std::to_string(band));
  }
  void AwaitAnswer() override { events.push_back("await"); }
  bool OnBandSince(Band band, std::int64_t /*slotStartNanos*/) const override { return onBand(band); }

  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const auto& event : events) {
      if (event.starts_with("line ")) lines.push_back(event.substr(5));
    }
    return lines;
  }
};

// A block of the input as a source hands it over, and when it arrived.
struct Fed {
  AudioBlock block;
  std::int64_t arrivalNanos = 0;
};

// The audio in blocks of kBlock, each arriving when its last sample was
// taken (first sample at `firstNanos`), stamped by the source's clock
// when `stamped`.
std::vector<Fed> Blocks(const std::vector<float>& audio, std::int64_t firstNanos, bool stamped) {
  std::vector<Fed> feeds;
  for (std::size_t at = 0; at < audio.size(); at += kBlock) {
    Fed feed;
    const std::size_t end = std::min(audio.size(), at + kBlock);
    feed.block.samples.assign(audio.begin() + static_cast<std::ptrdiff_t>(at),
                              audio.begin() + static_cast<std::ptrdiff_t>(end));
    feed.block.rateHz = kRate;
    // As a 16-bit source counts them.
    feed.block.clippedSamples = static_cast<std::size_t>(
        std::count_if(feed.block.samples.begin(), feed.block.samples.end(), [](float s) { return ClipsAtFloat(s); }));
    const std::int64_t first = firstNanos + static_cast<std::int64_t>(at) * kNanosPerSecond / kRate;
    if (stamped) feed.block.firstSampleNanos = first;
    feed.arrivalNanos = firstNanos + static_cast<std::int64_t>(end) * kNanosPerSecond / kRate;
    feeds.push_back(std::move(feed));
  }
  return feeds;
}

void Feed(Listener& listener, const std::vector<Fed>& feeds) {
  for (const Fed& feed : feeds) {
    listener.Take(feed.block, feed.arrivalNanos);
    if (listener.Ended() != Ending::kNone) return;
  }
  listener.EndOfInput();
}

std::int64_t Nanos(std::int64_t second) { return second * kNanosPerSecond; }

TEST(Listener, EachSlotsRowIsInTheLogBeforeItsLine) {
  ListenOptions options;
  options.band = 1;
  options.start = Nanos(kCycleStart - 2);
  options.logFile = "listen.csv";
  Recorder out;
  std::ostringstream err;
  Listener listener(options, table, "test.wav", out, nullptr, err);
  Feed(listener, Blocks(Beacons(kCycleStart - 2, 23), Nanos(kCycleStart - 2), false));
  ASSERT_EQ(out.events.size(), 4U);
  EXPECT_EQ(out.events[0].rfind("row 2026-12-25T14:03:00Z,14.100,4U1UN,on,yes,", 0), 0U) << out.events[0];
  EXPECT_EQ(out.events[1].rfind("line 14:03:00 14.100 4U1UN    heard ", 0), 0U) << out.events[1];
  EXPECT_EQ(out.events[2].rfind("row 2026-12-25T14:03:10Z,14.100,VE8AT,", 0), 0U) << out.events[2];
  EXPECT_EQ(out.events[3].rfind("line 14:03:10 14.100 VE8AT ", 0), 0U) << out.events[3];
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(listener.Ended(), Ending::kNone);
}

// A log that fails does not end the run: what it says goes to standard
// error, and the lines go on. A line no one reads ends it quietly;
// another failure of standard output is said and fails the run.
TEST(Listener, AFailedWriteEndsTheRunAsItsKindSays) {
  const struct {
    const char* name;
    std::optional<std::string> rowNotice;
    int lineError;
    Ending ending;
    int status;
    std::string said;
    std::size_t events;
  } cases[] = {
      {"the log is full", "listen.csv: the log cannot be written (No space left on device)", 0, Ending::kNone,
       kExitNormal, "velmaris: listen.csv: the log cannot be written (No space left on device)\n", 4},
      {"no one reads", {}, EPIPE, Ending::kOutputGone, kExitNormal, "", 2},
      {"an ending signal", {}, EINTR, Ending::kSignal, kExitNormal, "", 2},
      {"standard output fails",
       {},
       EIO,
       Ending::kFailed,
       kExitFailure,
       "velmaris: standard output: Input/output error\n",
       2},
  };
  const std::vector<float> audio = Beacons(kCycleStart - 2, 23);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListenOptions options;
    options.band = 1;
    options.start = Nanos(kCycleStart - 2);
    options.logFile = "listen.csv";
    Recorder out;
    out.firstRowNotice = c.rowNotice;
    out.lineError = c.lineError;
    std::ostringstream err;
    Listener listener(options, table, "test.wav", out, nullptr, err);
    Feed(listener, Blocks(audio, Nanos(kCycleStart - 2), false));
    EXPECT_EQ(listener.Ended(), c.ending);
    EXPECT_EQ(listener.Status(), c.status);
    EXPECT_EQ(err.str(), c.said);
    EXPECT_EQ(out.events.size(), c.events);
  }
}

// Samples lost within a slot (a sound card's overrun) leave it not
// measured, in the line and in the log alike; the slots around it are
// heard.
TEST(Listener, ASlotWithSamplesLostIsNotMeasured) {
  ListenOptions options;
  options.band = 1;
  options.logFile = "listen.csv";
  std::vector<Fed> feeds = Blocks(Beacons(kCycleStart - 2, 33), Nanos(kCycleStart - 2), true);
  // 0.2 s lost at 14:03:15: two blocks gone, the block after them marked.
  const auto gone = static_cast<std::ptrdiff_t>(17 * 10);
  feeds.erase(feeds.begin() + gone, feeds.begin() + gone + 2);
  feeds[static_cast<std::size_t>(gone)].block.lostBefore = 2 * static_cast<std::int64_t>(kBlock);
  Recorder out;
  std::ostringstream err;
  Listener listener(options, table, "alsa:test", out, nullptr, err);
  Feed(listener, feeds);
  const std::vector<std::string> lines = out.Lines();
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_NE(lines[0].find(" heard "), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "14:03:10 14.100 VE8AT    not measured\n");
  EXPECT_NE(lines[2].find(" heard "), std::string::npos) << lines[2];
  // Its row leaves `heard` and every measured field empty.
  EXPECT_NE(std::find_if(out.events.begin(), out.events.end(),
                         [](const std::string& event) {
                           return event.starts_with("row 2026-12-25T14:03:10Z,14.100,VE8AT,on,,,,,,,,");
                         }),
            out.events.end());
  EXPECT_EQ(err.str(), "");
}

// Live audio whose sample count leaves the computer's clock is timed
// again, at the sample where that was found: a slot that holds samples of
// both times is not measured, and none is ever not heard for it. A first
// read that came late (a pipe, ALSA's file plugin reading one) is put
// right before the first slot; samples a source lost without saying so
// leave the slot they fell in not measured, and the next one is heard.
TEST(Listener, AudioTimedAgainIsRetimedAtItsOwnSample) {
  const struct {
    const char* name;
    bool stamped;
    std::function<void(std::vector<Fed>&)> impair;
    std::string said;
    std::vector<bool> heard;  // each slot: heard, else not measured
  } cases[] = {
      {"a late first read",
       false,
       [](std::vector<Fed>& feeds) { feeds[0].arrivalNanos += 188'000'000; },
       "velmaris: alsa:fifo: the audio's sample count and the computer's clock differ by -188 ms; the time is "
       "taken from the computer's clock again (said once)\n",
       {true, true, true}},
      {"samples lost unsaid",
       true,
       [](std::vector<Fed>& feeds) {
         // The two blocks from 14:03:14.5 gone, the stamps right.
         feeds.erase(feeds.begin() + 165, feeds.begin() + 167);
       },
       "velmaris: alsa:fifo: the audio's sample count and the computer's clock differ by 200 ms; the time is "
       "taken from the computer's clock again (said once)\n",
       {true, false, true}},
  };
  const std::vector<float> audio = Beacons(kCycleStart - 2, 33);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListenOptions options;
    options.band = 1;
    std::vector<Fed> feeds = Blocks(audio, Nanos(kCycleStart - 2), c.stamped);
    c.impair(feeds);
    Recorder out;
    std::ostringstream err;
    Listener listener(options, table, "alsa:fifo", out, nullptr, err);
    Feed(listener, feeds);
    const std::vector<std::string> lines = out.Lines();
    ASSERT_EQ(lines.size(), c.heard.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_NE(lines[i].find(c.heard[i] ? " heard 4 dashes" : " not measured"), std::string::npos) << lines[i];
    }
    EXPECT_EQ(err.str(), c.said);
  }
}

// Clipping and silence are each said once, however often they come: a
// first slot that clips in every second, then two silent ones.
TEST(Listener, AWarningIsSaidOnce) {
  ListenOptions options;
  options.band = 1;
  options.start = Nanos(kCycleStart);
  std::vector<float> audio(static_cast<std::size_t>(kRate) * 31, 0.0F);
  for (std::size_t i = 0; i < static_cast<std::size_t>(kRate) * 10; i += kRate) audio[i + 1] = -1.0F;
  Recorder out;
  std::ostringstream err;
  Listener listener(options, table, "test.wav", out, nullptr, err);
  Feed(listener, Blocks(audio, Nanos(kCycleStart), false));
  EXPECT_EQ(err.str(),
            "velmaris: test.wav: the audio clips (samples at full scale); turn the receiver's audio down\n"
            "velmaris: test.wav: the audio is silent (every sample zero) in the slot at 14:03:10; is the receiver's "
            "audio connected?\n");
  EXPECT_EQ(out.Lines().size(), 3U);
}

// With --cycle the rig is asked for the next band a second before the
// cycle, at that very sample of the audio, and a slot counts only when
// the rig stood on its band; audio of a declared time waits for the rig's
// answer at each change.
TEST(Listener, TheRigStepsThroughTheBandsAtItsOwnSample) {
  const struct {
    const char* name;
    std::function<bool(Band)> onBand;
    std::string lastSlot;
  } cases[] = {
      {"the rig follows", [](Band) { return true; }, "14:03:00 18.110 YV5B     heard "},
      {"the rig stays behind", [](Band band) { return band == 1; }, "14:03:00 18.110 YV5B     not measured"},
  };
  // 14:02:48 to 14:03:10, one piece: the slot at 14:02:50 on 14.100, the
  // one at 14:03:00 on 18.110.
  const std::vector<float> audio = Beacons(kCycleStart - 12, 22, true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListenOptions options;
    options.cycle = true;
    options.start = Nanos(kCycleStart - 12);
    Recorder out;
    out.onBand = c.onBand;
    std::ostringstream err;
    Listener listener(options, table, "test.wav", out, &out, err);
    AudioBlock block;
    block.samples = audio;
    block.rateHz = kRate;
    listener.Take(block, 0);
    ASSERT_EQ(out.events.size(), 5U);
    EXPECT_EQ(out.events[0], "await");
    EXPECT_EQ(out.events[1], "want 2");
    EXPECT_EQ(out.events[2], "await");
    EXPECT_EQ(out.events[3].rfind("line 14:02:50 14.100 YV5B     heard 4 dashes", 0), 0U) << out.events[3];
    EXPECT_EQ(out.events[4].rfind("line " + c.lastSlot, 0), 0U) << out.events[4];
  }
}

}  // namespace
}  // namespace velmaris
