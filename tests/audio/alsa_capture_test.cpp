#include "audio/alsa_capture.hpp"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "audio/alsa_source.hpp"
#include "base/exit_status.hpp"
#include "temporary_directory.hpp"

namespace velmaris {
namespace {

// A PCM of ALSA's file plugin: it captures from `infile` instead of its
// slave, whose own samples it drops.
std::string FilePlugin(const std::string& name, const std::string& slave, const std::string& infile) {
  return "pcm." + name + " {\n  type file\n  slave.pcm \"" + slave + "\"\n  file \"/dev/null\"\n  infile \"" + infile +
         "\"\n  format \"raw\"\n}\n";
}

// Two channels and no fewer: mono needs the plug layer.
constexpr const char* kStereoOnly =
    "pcm.stereo_only {\n  type multi\n"
    "  slaves.a.pcm \"null\"\n  slaves.a.channels 1\n  slaves.b.pcm \"null\"\n  slaves.b.channels 1\n"
    "  bindings.0.slave a\n  bindings.0.channel 0\n  bindings.1.slave b\n  bindings.1.channel 0\n}\n";

// No sound card: ALSA's file plugin plays a generated file in as captured
// audio, over the null device, through an asoundrc in the test's own HOME.
// The null device keeps no time, so the capture runs as fast as it reads.
class AlsaCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 random(29);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    samples_.resize(std::size_t{3} * 48000);
    for (auto& s : samples_) s = static_cast<std::int16_t>(sample(random));
    const auto audio = home_.path() / "audio.raw";
    std::ofstream(audio, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples_.data()), static_cast<std::streamsize>(samples_.size() * 2));
    const std::string raw = audio.string();
    const std::string missing = (home_.path() / "none.raw").string();
    std::ofstream(home_.path() / ".asoundrc")
        << FilePlugin("beacons", "null", raw) << kStereoOnly << FilePlugin("beacons_stereo", "stereo_only", raw)
        << FilePlugin("missing_infile", "null", missing);
    const char* home = getenv("HOME");
    if (home) savedHome_ = home;
    setenv("HOME", home_.path().c_str(), 1);
    // ALSA reads the user's asoundrc once a process and keeps it.
    snd_config_update_free_global();
  }
  void TearDown() override {
    if (savedHome_) {
      setenv("HOME", savedHome_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
    snd_config_update_free_global();
  }

  testing::TemporaryDirectory home_;
  std::vector<std::int16_t> samples_;
  std::optional<std::string> savedHome_;
};

// Reads at least `wanted` samples, waiting between blocks as the
// listener does: one wait of the watched sources, then a read.
std::vector<float> Capture(AlsaCapture& card, std::size_t wanted, std::vector<CapturedBlock>& blocks) {
  std::vector<float> all;
  std::vector<float> buffer(card.PeriodFrames());
  WatchedSources sources;
  sources.Add(card);
  while (all.size() < wanted) {
    if (sources.Wait({}, std::nullopt) < 0) continue;
    const CapturedBlock block = card.Read(buffer);
    all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(block.frames));
    if (block.frames > 0) blocks.push_back(block);
  }
  return all;
}

class AlsaCaptureRateTest : public AlsaCaptureTest, public ::testing::WithParamInterface<int> {};

// The null device's buffer is always full, so its stamps tell of its own
// samples, not of the file's that the plugin hands over instead: the
// blocks carry no time, and the listener times them by their arrival.
TEST_P(AlsaCaptureRateTest, DeliversTheFileSampleForSampleWithoutTheNullDevicesTimes) {
  const int rate = GetParam();
  AlsaCapture card("beacons", rate);
  EXPECT_EQ(card.Label(), "alsa:beacons");
  EXPECT_EQ(card.RateHz(), rate);
  EXPECT_EQ(card.PeriodFrames(), static_cast<std::size_t>(rate / 10));
  EXPECT_FALSE(card.ConversionNotice());

  std::vector<CapturedBlock> blocks;
  const std::size_t wanted = static_cast<std::size_t>(rate) * 2;
  const std::vector<float> got = Capture(card, wanted, blocks);
  for (std::size_t i = 0; i < wanted; ++i) {
    ASSERT_EQ(got[i], static_cast<float>(samples_[i]) / 32768.0F) << "sample " << i;
  }
  for (const CapturedBlock& block : blocks) {
    EXPECT_FALSE(block.firstSampleTime);
    EXPECT_FALSE(block.samplesLostBefore);
  }
  EXPECT_EQ(card.Overruns(), 0);
  EXPECT_EQ(card.EndNotice(), "alsa:beacons: no overruns");
}

INSTANTIATE_TEST_SUITE_P(Rates, AlsaCaptureRateTest, ::testing::Values(8000, 11025, 48000));

// --channel 2: the file is read as interleaved stereo, and the second
// sample of each frame is the one delivered.
TEST_F(AlsaCaptureTest, TheChannelAskedForIsTakenFromEachFrame) {
  AlsaCapture card("beacons", 8000, 2);
  EXPECT_FALSE(card.ConversionNotice());
  std::vector<CapturedBlock> blocks;
  const std::vector<float> got = Capture(card, 8000, blocks);
  for (std::size_t i = 0; i < 8000; ++i) {
    ASSERT_EQ(got[i], static_cast<float>(samples_[2 * i + 1]) / 32768.0F) << "frame " << i;
  }
}

TEST_F(AlsaCaptureTest, ADeviceThatCannotGiveMonoIsConvertedByThePlugLayer) {
  AlsaCapture card("beacons_stereo", 8000);
  ASSERT_TRUE(card.ConversionNotice());
  EXPECT_EQ(*card.ConversionNotice(),
            "alsa:beacons_stereo cannot capture 16-bit mono at 8000 Hz itself: ALSA's plug layer converts");
  std::vector<CapturedBlock> blocks;
  EXPECT_GE(Capture(card, 8000, blocks).size(), 8000U);
}

// What a read that failed as `error` leaves: an overrun or a suspend is
// recovered, counted and marked on the next block, and capture goes on;
// any other error ends the capture with the device named.
struct ReadFailure {
  const char* name;
  int error;
  bool recovered;
  const char* said;  // the end notice, or a part of the error
};

class AlsaReadFailureTest : public AlsaCaptureTest, public ::testing::WithParamInterface<ReadFailure> {};

TEST_P(AlsaReadFailureTest, AnOverrunIsRecoveredCountedAndMarked) {
  const ReadFailure& failure = GetParam();
  AlsaCapture card("beacons", 8000);
  // The third and fifth reads fail.
  int reads = 0;
  card.SetReadFault([&reads, &failure] { return ++reads == 3 || reads == 5 ? failure.error : 0; });
  std::vector<float> buffer(card.PeriodFrames());
  std::vector<CapturedBlock> blocks;
  std::string message;
  try {
    WatchedSources sources;
    sources.Add(card);
    while (blocks.size() < 6) {
      if (sources.Wait({}, std::nullopt) < 0) continue;
      const CapturedBlock block = card.Read(buffer);
      if (block.frames > 0) blocks.push_back(block);
    }
  } catch (const AudioDeviceUnavailable& error) {
    message = error.what();
  }
  if (!failure.recovered) {
    EXPECT_EQ(message.rfind("alsa:beacons: capture failed: ", 0), 0U) << message;
    EXPECT_NE(message.find(failure.said), std::string::npos) << message;
    return;
  }
  ASSERT_EQ(message, "");
  EXPECT_EQ(card.Overruns(), 2);
  // Blocks 0 and 1 came whole; the one after each failed read is marked,
  // how much it lost unknown without the times of both sides.
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const bool afterFailure = i == 2 || i == 3;
    EXPECT_EQ(blocks[i].samplesLostBefore, afterFailure) << "block " << i;
    EXPECT_FALSE(blocks[i].framesLost) << "block " << i;
  }
  EXPECT_EQ(card.EndNotice(), failure.said);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, AlsaReadFailureTest,
    ::testing::Values(ReadFailure{"overrun", -EPIPE, true,
                                  "alsa:beacons: 2 overruns lost samples; the slots they fell in were not measured"},
                      ReadFailure{"suspended", -ESTRPIPE, true,
                                  "alsa:beacons: 2 overruns lost samples; the slots they fell in were not measured"},
                      ReadFailure{"device_gone", -ENODEV, false, "No such device"},
                      ReadFailure{"input_output_error", -EIO, false, "Input/output error"}),
    [](const ::testing::TestParamInfo<ReadFailure>& param) { return std::string(param.param.name); });

struct OpeningFailure {
  const char* name;
  const char* device;
  const char* start;   // how the line begins
  const char* reason;  // ALSA's words in it
};

class AlsaOpeningTest : public AlsaCaptureTest, public ::testing::WithParamInterface<OpeningFailure> {};

TEST_P(AlsaOpeningTest, SaysWhichDeviceAndAlsasReasonAndNothingElse) {
  const OpeningFailure& failure = GetParam();
  ::testing::internal::CaptureStderr();
  std::string message;
  try {
    AlsaCapture card(failure.device, 8000);
    ADD_FAILURE() << failure.device << " opened";
  } catch (const AudioDeviceUnavailable& error) {
    message = error.what();
  }
  // ALSA's own lines would reach the terminal raw: it is told to keep them.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(message.rfind(failure.start, 0), 0U) << message;
  EXPECT_NE(message.find(failure.reason), std::string::npos) << message;
  for (const char c : message) EXPECT_TRUE(c >= ' ' && c <= '~') << message;
}

INSTANTIATE_TEST_SUITE_P(
    Devices, AlsaOpeningTest,
    ::testing::Values(OpeningFailure{"unknown_name", "no_such_device",
                                     "alsa:no_such_device: cannot open it for capture: ", "No such file or directory"},
                      OpeningFailure{"no_such_card", "hw:7,0",
                                     "alsa:hw:7,0: cannot open it for capture: ", "No such file or directory"},
                      OpeningFailure{"no_such_card_through_plug", "plughw:7",
                                     "alsa:plughw:7: cannot open it for capture: ", "No such file or directory"},
                      OpeningFailure{"a_file_it_cannot_read", "missing_infile",
                                     "alsa:missing_infile: cannot open it for capture: ", "No such file or directory"},
                      OpeningFailure{"empty_name", "", "alsa:: cannot open it for capture: ", ""}),
    [](const ::testing::TestParamInfo<OpeningFailure>& param) { return std::string(param.param.name); });

// A card that goes away during the run, as ALSA says it: the read fails
// once with the error, the next three openings fail, the fourth opens it.
struct DeviceLoss {
  const char* name;
  int error;
  const char* reason;  // ALSA's words for it
};

class AlsaDeviceLossTest : public AlsaCaptureTest, public ::testing::WithParamInterface<DeviceLoss> {};

TEST_P(AlsaDeviceLossTest, SaysSoOnceTimesTheGapAndListensAgainWhenTheDeviceIsBack) {
  const DeviceLoss& loss = GetParam();
  constexpr std::int64_t kRetryNanos = 100'000'000;
  constexpr int kRate = 8000;
  AlsaAudioSource source("beacons", kRate, kRetryNanos);
  int reads = 0;
  source.SetReadFault([&reads, &loss] { return ++reads == 3 ? loss.error : 0; });
  int openings = 0;
  source.SetOpenFault([&openings] { return ++openings <= 3 ? -ENODEV : 0; });

  std::vector<std::string> notices;
  std::vector<AudioBlock> blocks;
  std::size_t blocksAfterBack = 0;
  AudioBlock block;
  WatchedSources sources;
  sources.Add(source);
  while (blocksAfterBack < 3) {
    ASSERT_GE(sources.Wait({}, std::chrono::seconds(5)), 1) << "the source never woke its reader";
    for (;;) {
      const AudioRead read = source.Read(block);
      while (auto notice = source.TakeNotice()) notices.push_back(*notice);
      ASSERT_NE(read, AudioRead::kEnd);
      if (read == AudioRead::kNothing) break;
      blocks.push_back(block);
      if (notices.size() == 2 && !block.samples.empty() && ++blocksAfterBack == 3) break;
    }
  }
  ASSERT_EQ(notices.size(), 2U);
  EXPECT_EQ(notices[0].rfind("alsa:beacons: capture failed: ", 0), 0U) << notices[0];
  EXPECT_NE(notices[0].find(loss.reason), std::string::npos) << notices[0];
  EXPECT_NE(notices[0].find("; the device is gone: its slots are not measured, and it is opened again every 0.1 s "
                            "until it is back"),
            std::string::npos)
      << notices[0];
  EXPECT_EQ(notices[1], "alsa:beacons: the device is back; listening goes on");
  EXPECT_EQ(openings, 4);

  // Meanwhile the time went on in blocks of lost samples alone, one a try:
  // at least the three tries that failed, a tenth of a second each.
  std::int64_t lost = 0;
  int lostOnly = 0;
  for (const AudioBlock& b : blocks) {
    lost += b.lostBefore;
    if (b.samples.empty()) {
      ++lostOnly;
      EXPECT_GT(b.lostBefore, 0);
      EXPECT_TRUE(b.firstSampleNanos);
    }
  }
  EXPECT_GE(lostOnly, 3);
  EXPECT_GE(lost, 3 * kRate / 10);
  EXPECT_EQ(*source.EndNotice(), "alsa:beacons: no overruns");
}

INSTANTIATE_TEST_SUITE_P(Errors, AlsaDeviceLossTest,
                         ::testing::Values(DeviceLoss{"unplugged", -ENODEV, "No such device"},
                                           DeviceLoss{"bad_state", -EBADFD, "File descriptor in bad state"},
                                           DeviceLoss{"input_output_error", -EIO, "Input/output error"}),
                         [](const ::testing::TestParamInfo<DeviceLoss>& param) {
                           return std::string(param.param.name);
                         });

TEST_F(AlsaCaptureTest, AFailureThatIsNotTheDeviceGoingAwayEndsTheRunAsAServiceUnavailable) {
  AlsaAudioSource source("beacons", 8000);
  source.SetReadFault([] { return -EINVAL; });
  AudioBlock block;
  try {
    WatchedSources sources;
    sources.Add(source);
    ASSERT_GE(sources.Wait({}, std::chrono::seconds(5)), 1);
    source.Read(block);
    ADD_FAILURE() << "the read went on";
  } catch (const AudioInputError& error) {
    EXPECT_EQ(error.Fault(), AudioFault::kNoDevice);
    EXPECT_EQ(std::string(error.what()).rfind("alsa:beacons: capture failed: Invalid argument", 0), 0U) << error.what();
  }
  EXPECT_EQ(source.TakeNotice(), std::nullopt);
}

}  // namespace
}  // namespace velmaris
