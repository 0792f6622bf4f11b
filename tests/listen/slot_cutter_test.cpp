#include "listen/slot_cutter.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <random>
#include <vector>

#include "base/nanoseconds.hpp"
#include "base/utc_text.hpp"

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

// A clock being checked may be seconds off: the slots come with as much
// lead-in as asked, the slot's own samples where they were.
TEST(SlotCutter, ALongerLeadInReachesFurtherBack) {
  const std::vector<float> input = Ramp(Seconds(35));  // to 14:03:34.530
  SlotCutter cutter(kRate, At("2026-12-25T14:02:59.530Z"), 4);
  const std::vector<Seen> seen = Cut(cutter, input, 7777);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].slotStart, 3760u);
  EXPECT_EQ(seen[1].slotStart, Seconds(4));
  EXPECT_EQ(seen[1].firstOfSlot, 3760.0F + static_cast<float>(Seconds(10)));
  EXPECT_EQ(seen[1].size, Seconds(14));
  EXPECT_EQ(seen[2].last, 3760.0F + static_cast<float>(Seconds(30) - 1));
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

// Retimed within a slot, from the next sample on: that slot holds
// samples of both times and is not measured, and the next one is cut
// where the new time puts its start, forward or back.
TEST(SlotCutter, ASlotRetimedWithinIsNotMeasuredAndTheNextIsCutByTheNewTime) {
  for (const std::int64_t drift : {std::int64_t{188'000'000}, std::int64_t{-188'000'000}}) {
    SCOPED_TRACE(drift);
    SlotCutter cutter(kRate, At("2026-12-25T14:03:00Z"));
    std::vector<Seen> seen = Cut(cutter, Ramp(Seconds(5)), Seconds(1));
    cutter.Retime(drift);
    const std::vector<Seen> more = Cut(cutter, Ramp(Seconds(20), Seconds(5)), Seconds(1));
    seen.insert(seen.end(), more.begin(), more.end());
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].start, At("2026-12-25T14:03:00Z"));
    EXPECT_FALSE(seen[0].measured);
    EXPECT_EQ(seen[1].start, At("2026-12-25T14:03:10Z"));
    EXPECT_TRUE(seen[1].measured);
    // 14:03:10 is the sample at 10 s less the drift.
    const std::int64_t driftSamples = drift * kRate / kNanosPerSecond;
    EXPECT_EQ(seen[1].firstOfSlot, static_cast<float>(static_cast<std::int64_t>(Seconds(10)) - driftSamples));
  }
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

namespace velmaris {
namespace {

// A sound card read through a pipe, as DriftWatch sees it: blocks of 0.1 s,
// each arriving when its last sample was taken by the card's own clock
// (`ppm` slower than the computer's), plus how late the read came. The
// count starts at the first block's arrival less its length, as the
// listener's does, and is retimed by whatever the watch asks for.
struct Simulated {
  std::vector<std::int64_t> retimes;
};

Simulated Listen(double ppm, int seconds, const std::function<std::int64_t(int block)>& readLate) {
  constexpr int kBlock = kRate / 10;
  DriftWatch watch;
  Simulated result;
  std::int64_t countStart = 0;  // the count's time of sample 0
  for (int block = 0; block < seconds * 10; ++block) {
    const std::int64_t end = static_cast<std::int64_t>(block + 1) * kBlock;
    const auto sampled = static_cast<std::int64_t>(static_cast<double>(end) * 1e9 / kRate * (1.0 + ppm * 1e-6));
    const std::int64_t arrival = sampled + readLate(block);
    if (block == 0) countStart = arrival - std::int64_t{kBlock} * 1'000'000'000 / kRate;
    const std::int64_t counted = countStart + end * 1'000'000'000 / kRate;
    if (const auto drift = watch.Observe(end, arrival - counted, kRate)) {
      result.retimes.push_back(*drift);
      countStart += *drift;
    }
  }
  return result;
}

TEST(DriftWatch, OnlyTheSoundCardsOwnDriftMovesTheTime) {
  std::mt19937 random(26);
  const auto jitter = [&random](int) {
    return std::int64_t{std::uniform_int_distribution<int>(0, 20)(random)} * 1'000'000;
  };
  const struct {
    const char* name;
    double ppm;
    int seconds;
    std::function<std::int64_t(int)> readLate;
    std::size_t retimes;
    std::int64_t least, most;  // each retime within these, in ms
  } cases[] = {
      {"on time, reads up to 20 ms late", 0, 120, jitter, 0, 0, 0},
      {"now and then a read 200 ms late", 0, 120, [](int block) { return block % 37 == 5 ? 200'000'000 : 0; }, 0, 0, 0},
      {"the reader stalls for 300 ms, then catches up", 0, 60,
       [](int block) { return block >= 100 && block < 103 ? (103 - block) * 100'000'000LL : 0; }, 0, 0, 0},
      {"a card 1000 ppm slow, jittery reads", 1000, 120, jitter, 2, 50, 53},
      {"a card 1000 ppm fast", -1000, 120, [](int) { return 0; }, 2, -52, -50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Simulated run = Listen(c.ppm, c.seconds, c.readLate);
    ASSERT_EQ(run.retimes.size(), c.retimes);
    for (const std::int64_t drift : run.retimes) {
      EXPECT_GE(drift, c.least * 1'000'000);
      EXPECT_LE(drift, c.most * 1'000'000);
    }
  }
}

}  // namespace
}  // namespace velmaris
