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
  int rateHz = 8000;
  double elementMs = 0;  // 0: the controller's own
  std::optional<double> clipLevel{};
};

SlotHearing HearCase(const Case& c, std::uint64_t seed) {
  AudioPlan plan;
  plan.seed = seed;
  plan.startSecond = kSlot - 1;
  plan.startFraction = 1 - kLeadInS;
  plan.rateHz = c.rateHz;
  plan.seconds = kLeadInS + kSlotSeconds;
  plan.voices.fill(BeaconVoice{.present = c.snrDb.has_value(),
                               .snrDb = c.snrDb.value_or(0),
                               .pitchHz = 640,
                               .controller = c.controller,
                               .elementMs = c.elementMs,
                               .delayMs = c.delayMs,
                               .fading = c.fading,
                               // The gap the detector searches today; the measured GPS gap is longer.
                               .gapAfterCallMs = NominalTiming(c.controller).gapAfterCallMs});
  plan.interferers.carrierSnrDb = c.carrierDb;
  plan.interferers.keyedSnrDb = c.keyedDb;
  plan.interferers.clipLevel = c.clipLevel;
  plan.interferers.carrierPitchHz = plan.interferers.keyedPitchHz = 640 + c.otherOffsetHz;
  const std::vector<float> audio = test::GenerateBeaconAudio(plan);
  return HearSlot({audio, c.rateHz, static_cast<std::size_t>(kLeadInS * c.rateHz)}, "ZL6B");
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
      {"0 dB, GPS of 54.5-ms elements", 0.0, Controller::kGps, false, 134, {}, {}, 150, 3, 8000, 54.5},
      // The clock behind: the next slot's beacon keys before this one's ends.
      {"+20 dB, GPS, 120 ms early", 20.0, Controller::kGps, false, -120, {}, {}, 150, 4},
      // A receiver's audio driven into the converter's limits.
      {"+10 dB, clipped hard", 10.0, Controller::kOriginal, false, 40, {}, {}, 150, 1, 8000, 0, 0.03},
      {"0 dB at 48 kHz", 0.0, Controller::kOriginal, false, 25, {}, {}, 150, 3, 48000},
      {"-10 dB at 11025 Hz", -10.0, Controller::kGps, false, 25, {}, {}, 150, 1, 11025},
  };
  for (const Case& c : cases) {
    for (const std::uint64_t seed : {1U, 2U}) {
      const SlotHearing h = HearCase(c, seed);
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      ASSERT_TRUE(h.heard);
      EXPECT_GE(h.dashes, c.dashes);
      ASSERT_TRUE(h.pitchHz && h.delayMs);
      EXPECT_NEAR(*h.pitchHz, 640, 2.5);
      EXPECT_NEAR(*h.delayMs, c.delayMs, c.snrDb >= 0.0 ? 2 : c.snrDb >= -10.0 ? 8 : 10);
      for (int d = 0; d < h.dashes; ++d) {
        const double truth = *c.snrDb - 10 * d;
        if (c.fading || c.clipLevel || truth < -15) continue;  // clipping squeezes the SNR itself
        EXPECT_NEAR(*h.dashSnrDb[static_cast<std::size_t>(d)], truth, 2) << "dash " << d;
      }
      for (int d = h.dashes; d < kDashCount; ++d) EXPECT_FALSE(h.dashSnrDb[static_cast<std::size_t>(d)]);
    }
  }
}

// Noise, a carrier or another station's keying fill the passband, but no
// beacon's pattern stands there.
TEST(SlotHearing, NoiseACarrierOrOtherKeyingAloneIsNoBeacon) {
  Case noise;
  noise.name = "noise";
  Case carrier = noise, keyed = noise, strongKeyed = noise, carrierAt48k = noise;
  carrier.name = "a carrier";
  carrier.carrierDb = 10.0;
  keyed.name = "keyed CW";
  keyed.keyedDb = 0.0;
  strongKeyed.name = "strong keyed CW";
  strongKeyed.keyedDb = 15.0;
  carrierAt48k.name = "a carrier at 48 kHz";
  carrierAt48k.carrierDb = 20.0;
  carrierAt48k.rateHz = 48000;
  for (const Case& c : {noise, carrier, keyed, strongKeyed, carrierAt48k}) {
    for (const std::uint64_t seed : {1U, 2U, 3U}) {
      const SlotHearing h = HearCase(c, seed);
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      EXPECT_FALSE(h.heard);
      EXPECT_EQ(h.dashes, 0);
      EXPECT_FALSE(h.pitchHz);
      EXPECT_FALSE(h.delayMs);
      EXPECT_FALSE(h.dashSnrDb[0]);
    }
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
