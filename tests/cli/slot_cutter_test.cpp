#include "cli/slot_cutter.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "cli/utc_text.hpp"

namespace velmaris {
namespace {

constexpr int kRate = 8000;
// Samples in so many seconds at kRate.
constexpr std::size_t Seconds(int seconds) {
  return static_cast<std::size_t>(kRate) * static_cast<std::size_t>(seconds);
}

struct Seen {
  std::int64_t start;
  std::size_t size;
  std::size_t slotStart;
  float firstOfSlot;  // the sample at the slot's start: its index in the input
  float last;
  bool measured;
  bool silent;
};

// A ramp: each sample holds its own index, so that where a slot was cut
// shows in its values.
std::vector<float> Ramp(std::size_t count, std::size_t from = 0) {
  std::vector<float> samples(count);
  std::iota(samples.begin(), samples.end(), static_cast<float>(from));
  return samples;
}

std::vector<Seen> Cut(SlotCutter& cutter, std::span<const float> samples, std::size_t piece,
                      std::int64_t lostBefore = 0) {
  std::vector<Seen> seen;
  const auto sink = [&](const CutSlot& slot) {
    const auto& audio = slot.audio;
    seen.push_back({slot.startNanos, audio.samples.size(), audio.slotStart, audio.samples[audio.slotStart],
                    audio.samples.back(), slot.measured, slot.silent});
  };
  for (std::size_t at = 0; at < samples.size(); at += piece) {
    cutter.Append(samples.subspan(at, std::min(piece, samples.size() - at)), at == 0 ? lostBefore : 0, sink);
  }
  return seen;
}

std::int64_t At(const char* text) { return *ParseUtcInstant(text); }

// The first sample at 14:02:59.530: the first whole slot starts 0.47 s in,
// with that much lead-in; the next ones have a second of it. Blocks of any
// size cut the same slots, and only whole ones.
TEST(SlotCutter, WholeSlotsAreCutAtTheirStartWithTheirLeadInWhateverTheBlocks) {
  const std::vector<float> input = Ramp(Seconds(35));  // to 14:03:34.530
  for (const std::size_t piece : {std::size_t{1} << 16, std::size_t{160}, std::size_t{7777}}) {
    SCOPED_TRACE(piece);
    SlotCutter cutter(kRate, At("2026-12-25T14:02:59.530Z"));
    const std::vector<Seen> seen = Cut(cutter, input, piece);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].start, At("2026-12-25T14:03:00Z"));
    EXPECT_EQ(seen[0].slotStart, 3760u);
    EXPECT_EQ(seen[0].firstOfSlot, 3760.0F);
    EXPECT_EQ(seen[0].size, 3760u + Seconds(10));
    EXPECT_EQ(seen[1].start, At("2026-12-25T14:03:10Z"));
    EXPECT_EQ(seen[1].slotStart, std::size_t{kRate});
    EXPECT_EQ(seen[1].firstOfSlot, 3760.0F + static_cast<float>(Seconds(10)));
    EXPECT_EQ(seen[2].start, At("2026-12-25T14:03:20Z"));
    EXPECT_EQ(seen[2].last, 3760.0F + static_cast<float>(Seconds(30) - 1));
    for (const Seen& slot : seen) EXPECT_TRUE(slot.measured && !slot.silent);
  }
}

TEST(SlotCutter, ASlotWithLostSamplesIsNotMeasuredAndTimeGoesOnByThem) {
  SlotCutter cutter(kRate, At("2026-12-25T14:03:00Z"));
  std::vector<Seen> seen = Cut(cutter, Ramp(Seconds(15)), Seconds(1));
  // Two seconds lost at 14:03:15, in the second slot.
  const std::vector<Seen> after = Cut(cutter, Ramp(Seconds(13)), Seconds(1), static_cast<std::int64_t>(Seconds(2)));
  seen.insert(seen.end(), after.begin(), after.end());
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[0].measured);
  EXPECT_FALSE(seen[1].measured);
  EXPECT_TRUE(seen[2].measured);
  EXPECT_EQ(seen[2].start, At("2026-12-25T14:03:20Z"));
  EXPECT_EQ(cutter.SampleCount(), static_cast<std::int64_t>(Seconds(30)));
}

// Retimed back, a slot already handed over is not handed over again, and
// the next is cut where the new time puts its start.
TEST(SlotCutter, RetimingNeverHandsASlotOverTwice) {
  SlotCutter cutter(kRate, At("2026-12-25T14:03:00Z"));
  std::vector<Seen> seen = Cut(cutter, Ramp(Seconds(10)), Seconds(1));
  ASSERT_EQ(seen.size(), 1u);
  cutter.Retime(-200'000'000);
  const std::vector<Seen> more = Cut(cutter, Ramp(Seconds(11)), Seconds(1));
  ASSERT_EQ(more.size(), 1u);
  EXPECT_EQ(more[0].start, At("2026-12-25T14:03:10Z"));
  // 14:03:10 is now the sample at 10.2 s, 1600 into the second ramp.
  EXPECT_EQ(more[0].firstOfSlot, 1600.0F);
}

TEST(SlotCutter, AnAllZeroSlotIsSilent) {
  SlotCutter cutter(kRate, At("2026-12-25T14:03:00Z"));
  const std::vector<float> zeros(Seconds(10), 0.0F);
  const std::vector<Seen> seen = Cut(cutter, zeros, Seconds(1));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].silent);
}

}  // namespace
}  // namespace velmaris
