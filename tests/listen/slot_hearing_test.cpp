#include "listen/slot_hearing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "listen/beacon_audio.hpp"

namespace velmaris {
namespace {

using test::AudioPlan;
using test::BeaconVoice;

constexpr std::int64_t kSlot = 1798207200 + 40;  // 2026-12-25T14:00:40Z: ZL6B on 14.100
constexpr double kLeadInS = 0.5;

struct Case {
  const char* name = "";
  std::optional<double> snrDb;  // none: no beacon
  Controller controller = Controller::kOriginal;
  bool fading = false;
  double delayMs = 40;
  std::optional<double> carrierDb, keyedDb;
  double otherOffsetHz = 150;
  int dashes = 0;  // at least this many heard
};

SlotHearing HearCase(const Case& c, std::uint64_t seed) {
  AudioPlan plan;
  plan.seed = seed;
  plan.startSecond = kSlot - 1;
  plan.startFraction = 1 - kLeadInS;
  plan.seconds = kLeadInS + kSlotSeconds;
  plan.voices.fill(BeaconVoice{.present = c.snrDb.has_value(),
                               .snrDb = c.snrDb.value_or(0),
                               .pitchHz = 640,
                               .controller = c.controller,
                               .delayMs = c.delayMs,
                               .fading = c.fading});
  plan.interferers.carrierSnrDb = c.carrierDb;
  plan.interferers.keyedSnrDb = c.keyedDb;
  plan.interferers.carrierPitchHz = plan.interferers.keyedPitchHz = 640 + c.otherOffsetHz;
  const std::vector<float> audio = test::GenerateBeaconAudio(plan);
  return HearSlot({audio, 8000, static_cast<std::size_t>(kLeadInS * 8000)}, "ZL6B");
}

TEST(SlotHearing, HearsTheBeaconAndMeasuresItsDashesPitchAndDelay) {
  const Case cases[] = {
      {"+10 dB, original", 10.0, Controller::kOriginal, false, 40, {}, {}, 150, 4},
      {"+10 dB, GPS", 10.0, Controller::kGps, false, 134, {}, {}, 150, 4},
      {"0 dB, GPS, early", 0.0, Controller::kGps, false, -60, {}, {}, 150, 3},
      {"-10 dB, original", -10.0, Controller::kOriginal, false, 5, {}, {}, 150, 1},
      {"-15 dB, GPS", -15.0, Controller::kGps, false, 70, {}, {}, 150, 1},
      {"0 dB, fading", 0.0, Controller::kOriginal, true, 40, {}, {}, 150, 1},
      {"-10 dB beside a carrier", -10.0, Controller::kOriginal, false, 40, 10.0, {}, 120, 1},
      {"-10 dB beside keyed CW", -10.0, Controller::kGps, false, 40, {}, 0.0, -150, 1},
  };
  for (const Case& c : cases) {
    for (const std::uint64_t seed : {1U, 2U}) {
      const SlotHearing h = HearCase(c, seed);
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      ASSERT_TRUE(h.heard);
      EXPECT_GE(h.dashes, c.dashes);
      ASSERT_TRUE(h.pitchHz && h.delayMs);
      EXPECT_NEAR(*h.pitchHz, 640, 2.5);
      EXPECT_NEAR(*h.delayMs, c.delayMs, c.snrDb >= -10.0 ? 8 : 20);
      for (int d = 0; d < h.dashes; ++d) {
        const double truth = *c.snrDb - 10 * d;
        if (c.fading || truth < -15) continue;
        EXPECT_NEAR(*h.dashSnrDb[static_cast<std::size_t>(d)], truth, 2) << "dash " << d;
      }
      for (int d = h.dashes; d < kDashCount; ++d) EXPECT_FALSE(h.dashSnrDb[static_cast<std::size_t>(d)]);
    }
  }
}

TEST(SlotHearing, NoiseAloneIsNoBeacon) {
  Case c;
  c.name = "noise";
  for (const std::uint64_t seed : {1U, 2U, 3U}) {
    const SlotHearing h = HearCase(c, seed);
    EXPECT_FALSE(h.heard) << seed;
    EXPECT_EQ(h.dashes, 0);
    EXPECT_FALSE(h.pitchHz);
    EXPECT_FALSE(h.delayMs);
  }
}

TEST(SlotHearing, SilenceAndTooLittleAudioAreNoBeacon) {
  const std::vector<float> silence(90000, 0.0f);
  EXPECT_FALSE(HearSlot({silence, 8000, 4000}, "ZL6B").heard);
  EXPECT_FALSE(HearSlot({std::span<const float>(silence).first(8000), 8000, 0}, "ZL6B").heard);
  EXPECT_FALSE(HearSlot({silence, 8000, 0}, "").heard);
}

}  // namespace
}  // namespace velmaris
