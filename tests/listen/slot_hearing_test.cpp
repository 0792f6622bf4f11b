#include "listen/slot_hearing.hpp"

#include <gtest/gtest.h>

#include <array>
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
  std::optional<double> leakageDb{};  // key-up a carrier this far below key-down
  const char* keys = "";              // the call sign the beacon keys, when not its own
  bool callOnly = false;              // and only that call sign, without dashes
  double leadInS = kLeadInS;
  std::optional<CallWindow> window{};  // none: the usual one
  std::optional<double> speechDb{};    // a talker in the passband
  std::optional<double> rttyDb{};      // RTTY with its tones 85 Hz either side of `otherOffsetHz`
  double spreadHz = 0;                 // two paths 1 ms apart, their Doppler spread this wide
  double fadingHz = 0;                 // Rayleigh fading of this rate (0: as `fading` says)
};

SlotHearing HearCase(const Case& c, std::uint64_t seed) {
  AudioPlan plan;
  plan.seed = seed;
  plan.startSecond = kSlot - static_cast<std::int64_t>(std::ceil(c.leadInS));
  plan.startFraction = std::ceil(c.leadInS) - c.leadInS;
  plan.rateHz = c.rateHz;
  plan.seconds = c.leadInS + kSlotSeconds;
  plan.voices.fill(BeaconVoice{.present = c.snrDb.has_value(),
                               .snrDb = c.snrDb.value_or(0),
                               .pitchHz = 640,
                               .controller = c.controller,
                               .elementMs = c.elementMs,
                               .delayMs = c.delayMs,
                               .fading = c.fading,
                               .fadingHz = c.fadingHz,
                               .spreadHz = c.spreadHz,
                               .echoMs = c.spreadHz > 0 ? 1.0 : 0.0,
                               .leakageDb = c.leakageDb,
                               .callSign = c.keys,
                               .callOnly = c.callOnly});
  plan.interferers.carrierSnrDb = c.carrierDb;
  plan.interferers.keyedSnrDb = c.keyedDb;
  plan.interferers.speechSnrDb = c.speechDb;
  plan.interferers.clipLevel = c.clipLevel;
  plan.interferers.rttySnrDb = c.rttyDb;
  plan.interferers.rttyPitchHz = 640 + c.otherOffsetHz;
  plan.interferers.carrierPitchHz = plan.interferers.keyedPitchHz = 640 + c.otherOffsetHz;
  const std::vector<float> audio = test::GenerateBeaconAudio(plan);
  SlotAudio slot{audio, c.rateHz, static_cast<std::size_t>(std::lround(c.leadInS * c.rateHz))};
  if (c.window) slot.window = *c.window;
  return HearSlot(slot, "ZL6B");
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
      // The envelope's rate is not 500 Hz at 22050 Hz: the noise must not
      // reach into the next slot's call sign with the clock 0.4 s off.
      {"+20 dB at 22050 Hz, 0.4 s late", 20.0, Controller::kGps, false, 400, {}, {}, 150, 4, 22050},
      // Folded down by a box average, a carrier 470 Hz away lands on the beacon.
      {"0 dB beside a +30 dB carrier 470 Hz away", 0.0, Controller::kOriginal, false, 40, 30.0, {}, 470, 2},
      // Key-up is not silence: a strong beacon wins more clearly, not less.
      {"+30 dB with key-up leakage at -25 dB",
       30.0,
       Controller::kOriginal,
       false,
       40,
       {},
       {},
       150,
       3,
       8000,
       0,
       {},
       -25.0},
      {"+20 dB, GPS as measured", 20.0, Controller::kGps, false, 134, {}, {}, 150, 4},
      // A clock being checked, 2.2 s ahead or behind: the wide window finds it.
      {"+10 dB, 2.2 s early, the wide window",
       10.0,
       Controller::kOriginal,
       false,
       -2160,
       {},
       {},
       150,
       4,
       8000,
       0,
       {},
       {},
       "",
       false,
       4.0,
       CallWindow{-2.95, 3.5}},
      {"+10 dB, 2.2 s late, the wide window",
       10.0,
       Controller::kGps,
       false,
       2340,
       {},
       {},
       150,
       2,
       8000,
       0,
       {},
       {},
       "",
       false,
       4.0,
       CallWindow{-2.95, 3.5}},
  };
  for (const Case& c : cases) {
    for (const std::uint64_t seed : {1U, 2U}) {
      const SlotHearing h = HearCase(c, seed);
      SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
      ASSERT_TRUE(h.heard);
      EXPECT_GE(h.dashes, c.dashes);
      ASSERT_TRUE(h.pitchHz && h.delayMs);
      EXPECT_NEAR(*h.pitchHz, 640, 2.5);
      // At -10 dB the later dashes hardly tell the controllers apart, and
      // their gaps after the call sign differ by 31 ms.
      EXPECT_NEAR(*h.delayMs, c.delayMs, c.snrDb >= 0.0 ? 2 : 10);
      for (int d = 0; d < h.dashes; ++d) {
        const double truth = *c.snrDb - 10 * d;
        if (c.fading || c.clipLevel || truth < -15) continue;               // clipping squeezes the SNR itself
        if (c.leakageDb && truth < *c.snrDb + *c.leakageDb + 10) continue;  // a dash no stronger than the leak
        EXPECT_NEAR(*h.dashSnrDb[static_cast<std::size_t>(d)], truth, 2) << "dash " << d;
      }
      for (int d = h.dashes; d < kDashCount; ++d) EXPECT_FALSE(h.dashSnrDb[static_cast<std::size_t>(d)]);
    }
  }
}

// At -20 dB each of the call sign's elements barely stands over the noise,
// and summed apart they let the call sign slide by whole elements; summed
// as one steady tone, only the true placement gathers them all.
TEST(SlotHearing, AWeakBeaconsCallSignIsNotPlacedElementsOff) {
  struct Weak {
    Controller controller;
    double delayMs;
    std::uint64_t seed;
  };
  const Weak cases[] = {{Controller::kOriginal, 40, 6},
                        {Controller::kOriginal, 40, 28},
                        {Controller::kOriginal, 40, 30},
                        {Controller::kGps, 134, 18},
                        {Controller::kGps, 134, 28}};
  for (const Weak& w : cases) {
    Case weak;
    weak.snrDb = -20.0;
    weak.controller = w.controller;
    weak.delayMs = w.delayMs;
    SCOPED_TRACE((w.controller == Controller::kGps ? "GPS, seed " : "original, seed ") + std::to_string(w.seed));
    const SlotHearing h = HearCase(weak, w.seed);
    ASSERT_TRUE(h.heard && h.delayMs);
    EXPECT_NEAR(*h.delayMs, w.delayMs, 15);
  }
}

// A tone that comes by two paths of several Doppler shifts is spread over
// tens of hertz, its highest line anywhere in the spread: its pitch is the
// spread's centre.
TEST(SlotHearing, ASpreadBeaconsPitchIsItsSpreadsCentre) {
  for (const double spreadHz : {25.0, 50.0}) {
    Case spread;
    spread.snrDb = 20.0;
    spread.spreadHz = spreadHz;
    for (const std::uint64_t seed : {1U, 2U, 3U}) {
      SCOPED_TRACE(std::to_string(spreadHz) + " Hz, seed " + std::to_string(seed));
      const SlotHearing h = HearCase(spread, seed);
      ASSERT_TRUE(h.heard && h.pitchHz);
      EXPECT_NEAR(*h.pitchHz, 640, 0.25 * spreadHz);
    }
  }
}

// Another call sign, searched over its starts, may gather more of a beacon
// whose key-up holds a strong leak, or whose tone comes spread and loses
// evidence here and there, than the beacon's own call does: yet only its
// own finds the tone where the two patterns part.
TEST(SlotHearing, KeepsABeaconThatAnotherCallOutscoresWhereTheyAgree) {
  struct Kept {
    const char* name;
    Case beacon;
    std::array<std::uint64_t, 3> seeds;
  };
  Case leak;
  leak.snrDb = 30.0;
  leak.controller = Controller::kGps;
  leak.delayMs = 134;
  leak.leakageDb = -20.0;
  Case spread;
  spread.snrDb = -15.0;
  spread.spreadHz = 10;
  const Kept cases[] = {
      {"+30 dB, GPS, key-up leakage at -20 dB", leak, {1, 17, 19}},
      {"-15 dB, two paths spread 10 Hz", spread, {47, 86, 102}},
  };
  for (const Kept& k : cases) {
    for (const std::uint64_t seed : k.seeds) {
      SCOPED_TRACE(std::string(k.name) + ", seed " + std::to_string(seed));
      Case c = k.beacon;
      if (seed % 2 == 1 && !c.leakageDb) {
        c.controller = Controller::kGps;
        c.delayMs = 134;
      }
      const SlotHearing h = HearCase(c, seed);
      ASSERT_TRUE(h.heard && h.pitchHz && h.delayMs);
      EXPECT_NEAR(*h.pitchHz, 640, 10 + c.spreadHz / 2);
      EXPECT_NEAR(*h.delayMs, c.delayMs, 30);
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
  // Another beacon's call sign in the slot, alone, as a clock off by a
  // slot or a beacon keyed out of turn puts it there: its dashes are the
  // same as every beacon's, its call sign is not this one's.
  Case otherCall = noise;
  otherCall.name = "another beacon's call sign";
  otherCall.snrDb = 10.0;
  otherCall.keys = "JA2IGY";
  Case otherCallOnly = otherCall;
  otherCallOnly.name = "another beacon's call sign without dashes";
  otherCallOnly.callOnly = true;
  // A talker's harmonics key and glide together: one of them can fit the
  // pattern, the ones beside it follow the same keying.
  Case speech = noise;
  speech.name = "speech";
  speech.speechDb = 2.5;
  // RTTY's tones run on through the pattern's gaps; another beacon's
  // strong call sign keys where this one's gaps are.
  Case rtty = noise;
  rtty.name = "RTTY on the pitch";
  rtty.rttyDb = 0.0;
  rtty.otherOffsetHz = 0;
  Case strongOtherCall = otherCall;
  strongOtherCall.name = "another beacon's call sign at +20 dB";
  strongOtherCall.snrDb = 20.0;
  strongOtherCall.keys = "VK6RBP";
  Case wideNoise = noise;
  wideNoise.name = "noise, the wide window";
  wideNoise.leadInS = 4.0;
  wideNoise.window = CallWindow{-2.95, 3.5};
  for (const Case& c : {noise, carrier, keyed, strongKeyed, carrierAt48k, otherCall, otherCallOnly, speech, rtty,
                        strongOtherCall, wideNoise}) {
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

// Seeds where keyed text once fitted the call sign and the first dash:
// its gaps fall in the pattern's key-up and in the dash.
TEST(SlotHearing, KeyedTextThatOnceFittedIsNoBeacon) {
  for (const double offsetHz : {5.0, 15.0, 40.0}) {
    Case keyed;
    keyed.keyedDb = 0.0;
    keyed.otherOffsetHz = offsetHz;
    SCOPED_TRACE(offsetHz);
    EXPECT_FALSE(HearCase(keyed, 10).heard);
  }
}

// Seeds where a talker's harmonic once fitted the pattern by chance: its
// first dash glides, and the power at its pitch rises and falls with the
// harmonics beside it.
TEST(SlotHearing, AVoicedHarmonicIsNoBeacon) {
  const struct {
    double speechDb;
    std::uint64_t seed;
  } cases[] = {{-5.0, 65}, {-5.0, 137}, {0.0, 1}, {0.0, 65}, {2.5, 123}};
  for (const auto& c : cases) {
    Case speech;
    speech.speechDb = c.speechDb;
    SCOPED_TRACE(std::to_string(c.speechDb) + " dB, seed " + std::to_string(c.seed));
    EXPECT_FALSE(HearCase(speech, c.seed).heard);
  }
}

// A talker louder than the beacon fills its call sign's gaps with his
// voice; its first dash stays one steady tone, and the beacon is heard.
TEST(SlotHearing, ABeaconUnderLouderSpeechIsHeard) {
  const struct {
    double speechDb;
    std::uint64_t seed;
    Controller controller;
    double delayMs;
  } cases[] = {{2.5, 9, Controller::kGps, 134},
               {2.5, 18, Controller::kOriginal, 40},
               {5.0, 11, Controller::kGps, 134},
               {5.0, 18, Controller::kOriginal, 40}};
  for (const auto& c : cases) {
    Case beacon;
    beacon.snrDb = -10.0;
    beacon.speechDb = c.speechDb;
    beacon.controller = c.controller;
    beacon.delayMs = c.delayMs;
    SCOPED_TRACE(std::to_string(c.speechDb) + " dB, seed " + std::to_string(c.seed));
    const SlotHearing h = HearCase(beacon, c.seed);
    ASSERT_TRUE(h.heard && h.pitchHz && h.delayMs);
    EXPECT_NEAR(*h.pitchHz, 640, 10);
    EXPECT_NEAR(*h.delayMs, c.delayMs, 10);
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
