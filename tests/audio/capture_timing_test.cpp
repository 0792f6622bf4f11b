#include "audio/capture_timing.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "base/nanoseconds.hpp"

namespace velmaris {
namespace {

constexpr std::int64_t kSecond = kNanosPerSecond;

// One read: what the device said before it, whether an overrun came first,
// and what the block must show.
struct Step {
  bool overrunBefore;
  std::size_t frames;
  std::uint64_t waiting;
  std::optional<std::int64_t> stampNanos;
  std::optional<std::int64_t> firstSampleNanos;
  bool lost;
  std::optional<std::uint64_t> framesLost;
};

struct Case {
  const char* name;
  int rateHz;
  std::vector<Step> steps;
  std::uint64_t bufferFrames = 0;
};

constexpr std::int64_t kT = 1'798'236'000 * kSecond;  // any instant of the real-time clock

class CaptureTimingTest : public ::testing::TestWithParam<Case> {};

TEST_P(CaptureTimingTest, TimesBlocksAndReckonsLosses) {
  const Case& c = GetParam();
  CaptureTiming timing(c.rateHz, c.bufferFrames);
  int index = 0;
  for (const Step& step : c.steps) {
    SCOPED_TRACE(index++);
    if (step.overrunBefore) timing.Overrun();
    const std::optional<timespec> stamp = step.stampNanos ? std::optional(TimespecOf(*step.stampNanos)) : std::nullopt;
    const CapturedBlock block = timing.Read(step.frames, step.waiting, stamp);
    EXPECT_EQ(block.frames, step.frames);
    ASSERT_EQ(block.firstSampleTime.has_value(), step.firstSampleNanos.has_value());
    if (step.firstSampleNanos) {
      EXPECT_EQ(NanosOf(*block.firstSampleTime), *step.firstSampleNanos);
    }
    EXPECT_EQ(block.samplesLostBefore, step.lost);
    EXPECT_EQ(block.framesLost, step.framesLost);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureTimingTest,
    ::testing::Values(
        // 800 frames waiting at T: the first of them was taken 100 ms before.
        Case{"steady",
             8000,
             {{false, 800, 800, kT, kT - 100'000'000, false, std::nullopt},
              {false, 800, 1600, kT + 200'000'000, kT, false, std::nullopt}}},
        // A read that takes fewer frames than were waiting still starts at
        // the oldest of them.
        Case{"partial_read", 48000, {{false, 480, 4800, kT, kT - 100'000'000, false, std::nullopt}}},
        // The block after an overrun starts a second after where it was
        // due: 8000 samples at 8 kHz are gone; the block after that is whole.
        Case{"overrun_with_stamps",
             8000,
             {{false, 800, 800, kT, kT - 100'000'000, false, std::nullopt},
              {true, 800, 800, kT + 1'100'000'000, kT + 1'000'000'000, true, 8000},
              {false, 800, 800, kT + 1'200'000'000, kT + 1'100'000'000, false, std::nullopt}}},
        // A timestamp's jitter cannot make an overrun lose nothing.
        Case{"overrun_without_a_gap",
             8000,
             {{false, 800, 800, kT, kT - 100'000'000, false, std::nullopt},
              {true, 800, 800, kT + 99'000'000, kT - 1'000'000, true, 1}}},
        // A stamp that finds the whole buffer waiting and no overrun is no
        // sound card's: the block gets no time (ALSA's file plugin over the
        // null device, reading a pipe). One waiting frame fewer is a card's.
        Case{"whole_buffer_waiting",
             8000,
             {{false, 800, 16000, kT, std::nullopt, false, std::nullopt},
              {false, 800, 15999, kT, kT - 1'999'875'000, false, std::nullopt}},
             16000},
        // Without timestamps an overrun is still marked, its size unknown.
        Case{"overrun_without_stamps",
             8000,
             {{false, 800, 800, std::nullopt, std::nullopt, false, std::nullopt},
              {true, 800, 800, kT, kT - 100'000'000, true, std::nullopt}}}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace velmaris
