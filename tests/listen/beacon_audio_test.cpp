#include "listen/beacon_audio.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <numbers>
#include <optional>

namespace velmaris::test {
namespace {

constexpr std::int64_t kSlot = 1798207200;  // 2026-12-25T14:00:00Z: 4U1UN on 14.100

AudioPlan OneSlot(double snrDb) {
  AudioPlan plan;
  plan.startSecond = kSlot;
  plan.seconds = 10;
  plan.voices.fill(BeaconVoice{.snrDb = snrDb, .pitchHz = 600});
  return plan;
}

// The tone's power at `hz` over [fromS, toS) of 8-kHz audio.
double PowerAt(const std::vector<float>& audio, double hz, double fromS, double toS, double rate = 8000) {
  std::complex<double> sum;
  const auto from = static_cast<std::size_t>(fromS * rate), to = static_cast<std::size_t>(toS * rate);
  const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi * hz / rate);
  std::complex<double> turn = std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(from) / rate);
  for (std::size_t i = from; i < to; ++i, turn *= step) sum += static_cast<double>(audio[i]) * turn;
  return 2 * std::norm(sum / static_cast<double>(to - from));  // a tone's power: half its amplitude squared
}

TEST(BeaconAudio, TheSameSeedGivesTheSameAudioAndAnotherSeedOther) {
  AudioPlan plan = OneSlot(0);
  const auto a = GenerateBeaconAudio(plan);
  EXPECT_EQ(a, GenerateBeaconAudio(plan));
  plan.seed = 2;
  EXPECT_NE(a, GenerateBeaconAudio(plan));
  EXPECT_EQ(a.size(), 80000U);
}

// The first dash of 4U1UN (59 elements of 54 ms, then 7) stands at 3.664 s;
// its power is the SNR's against the noise in 2500 Hz, and the next dash
// is 10 dB down. The call sign's first element begins at the delay.
TEST(BeaconAudio, TheDashesStandWhereTheControllerKeysThemAtTheirSnr) {
  AudioPlan plan = OneSlot(10);
  plan.noiseRms = 1e-4;
  plan.voices[0].delayMs = 100;
  const auto audio = GenerateBeaconAudio(plan);
  const double noiseIn2500 = 1e-8 * 2500 / 4000;
  const double dash1 = 0.1 + 59 * 0.054 + 7 * 0.054;
  const double dashPower = PowerAt(audio, 600, dash1 + 0.01, dash1 + 0.99);
  EXPECT_NEAR(10 * std::log10(dashPower / noiseIn2500), 10, 0.2);
  EXPECT_NEAR(10 * std::log10(PowerAt(audio, 600, dash1 + 1.172, dash1 + 2.152) / noiseIn2500), 0, 0.2);
  EXPECT_LT(PowerAt(audio, 600, dash1 + 1.01, dash1 + 1.15), 1e-3 * dashPower);
  EXPECT_LT(PowerAt(audio, 600, 0.0, 0.095), 1e-3 * dashPower);
  EXPECT_GT(PowerAt(audio, 600, 0.105, 0.15), 0.8 * dashPower);  // the first dot of "4"
  EXPECT_LT(PowerAt(audio, 600, 0.16, 0.2), 1e-2 * dashPower);

  // The GPS controller: 0.409 s after the call sign's last element, dashes every 1.321 s.
  plan.voices[0].controller = Controller::kGps;
  const auto gps = GenerateBeaconAudio(plan);
  const double gpsDash1 = 0.1 + 59 * 0.054 + 0.409;
  EXPECT_LT(PowerAt(gps, 600, gpsDash1 - 0.4, gpsDash1 - 0.01), 1e-3 * dashPower);
  EXPECT_GT(PowerAt(gps, 600, gpsDash1 + 0.01, gpsDash1 + 0.99), 0.8 * dashPower);
  const double gpsDash2 = gpsDash1 + 1.321;
  EXPECT_NEAR(10 * std::log10(PowerAt(gps, 600, gpsDash2 + 0.01, gpsDash2 + 0.99) / noiseIn2500), 0, 0.2);
  EXPECT_LT(PowerAt(gps, 600, gpsDash2 - 0.31, gpsDash2 - 0.01), 1e-3 * dashPower);
}

double Db(double ratio) { return 10 * std::log10(ratio); }

// The power of a tone of `snrDb` against `noiseRms` at 8 kHz.
double TonePower(double snrDb, double noiseRms) {
  const double amplitude = ToneAmplitude(snrDb, noiseRms, 8000);
  return amplitude * amplitude / 2;
}

// 4U1UN (59 elements) keyed at 100 ms: where its parts sound, in seconds
// after the slot's start.
constexpr double kCallS = 0.1;
constexpr double kDash1S = kCallS + (59 + 7) * 0.054;
constexpr double kLetterGapS = kCallS + 11 * 0.054;  // between "4" and "U", three elements

// Each impairment puts the beacon's power where a band would: measured
// in a window against the 100-W dash's power, at or below a level.
TEST(BeaconAudio, EachImpairmentPutsThePowerWhereItSays) {
  struct Case {
    const char* name;
    std::function<void(AudioPlan&)> change;
    double fromS, toS, hz;
    double db;            // the power there, against the 100-W dash's
    bool atMost = false;  // ... or no more than that
    double toleranceDb = 1;
  };
  auto voice = [](auto change) { return [change](AudioPlan& p) { change(p.voices[0]); }; };
  const Case cases[] = {
      {"leakage fills a letter gap", voice([](BeaconVoice& v) { v.leakageDb = -30; }), kLetterGapS + 0.01,
       kLetterGapS + 0.152, 600, -30},
      {"leakage falls with the power, set for the 1-W dash once the 10-W one ends",
       voice([](BeaconVoice& v) { v.leakageDb = -25; }), kDash1S + 2.172, kDash1S + 2.314, 600, -45},
      {"no leakage before the call sign", voice([](BeaconVoice& v) { v.leakageDb = -25; }), 0, kCallS - 0.01, 600, -60,
       true},
      {"a letter gap without leakage is silent", [](AudioPlan&) {}, kLetterGapS + 0.01, kLetterGapS + 0.152, 600, -60,
       true},
      {"an echo 120 ms later at -10 dB goes on after the dash", voice([](BeaconVoice& v) {
         v.echoMs = 120;
         v.echoDb = -10;
       }),
       kDash1S + 1.01, kDash1S + 1.11, 600, -10 - Db(1.1), false, 0.3},
      {"a clock 1.5 s ahead keys the dash 1.5 s later", [](AudioPlan& p) { p.clockAheadS = 1.5; }, kDash1S + 1.51,
       kDash1S + 2.49, 600, 0, false, 0.3},
      {"a pitch drifting 20 Hz a slot is 8.3 Hz up at the dash's middle", voice([](BeaconVoice& v) { v.driftHz = 20; }),
       kDash1S + 0.3, kDash1S + 0.7, 600 + 20 * (kDash1S + 0.5) / 10, 0, false, 0.3},
      {"... and gone from the pitch it started at", voice([](BeaconVoice& v) { v.driftHz = 20; }), kDash1S + 0.3,
       kDash1S + 0.7, 600, -15, true},
      // VK6RBP: 71 elements, then 7.
      {"another call sign's dashes follow its own call", voice([](BeaconVoice& v) { v.callSign = "VK6RBP"; }),
       kCallS + 78 * 0.054 + 0.01, kCallS + 78 * 0.054 + 0.99, 600, 0, false, 0.3},
      {"a call sign alone has no dashes", voice([](BeaconVoice& v) { v.callOnly = true; }), kDash1S + 0.01,
       kDash1S + 0.99, 600, -60, true},
      // The GPS controller's pause is fixed: 3 elements of 54.5 ms and then 247 ms.
      {"GPS of 54.5-ms elements: silent after the call", voice([](BeaconVoice& v) {
         v.controller = Controller::kGps;
         v.elementMs = 54.5;
       }),
       kCallS + 59 * 0.0545 + 0.01, kCallS + 59 * 0.0545 + 0.40, 600, -60, true},
      {"GPS of 54.5-ms elements: the dash 0.4105 s after the call", voice([](BeaconVoice& v) {
         v.controller = Controller::kGps;
         v.elementMs = 54.5;
       }),
       kCallS + 59 * 0.0545 + 0.4205, kCallS + 59 * 0.0545 + 1.40, 600, 0, false, 0.3},
  };
  for (const Case& c : cases) {
    AudioPlan plan = OneSlot(40);
    plan.noiseRms = 1e-4;
    plan.voices.fill(BeaconVoice{.snrDb = 40, .pitchHz = 600, .delayMs = 100});
    c.change(plan);
    plan.voices.fill(plan.voices[0]);
    const double db = Db(PowerAt(GenerateBeaconAudio(plan), c.hz, c.fromS, c.toS) / TonePower(40, 1e-4));
    if (c.atMost) {
      EXPECT_LT(db, c.db) << c.name;
    } else {
      EXPECT_NEAR(db, c.db, c.toleranceDb) << c.name;
    }
  }
}

// At every rate a dash stands at its SNR against the noise in 2500 Hz,
// where the controller keys it, and so does its leakage; and the AGC
// squeezes the steps as at 8 kHz.
TEST(BeaconAudio, EveryRateSoundsTheSameSlot) {
  std::optional<double> stepAt8000;
  for (const int rate : {8000, 11025, 22050, 44100, 48000}) {
    AudioPlan plan = OneSlot(40);
    plan.rateHz = rate;
    plan.noiseRms = 1e-4;
    plan.voices.fill(BeaconVoice{.snrDb = 40, .pitchHz = 600, .delayMs = 100, .leakageDb = -30});
    const double noiseIn2500 = 1e-8 * 2500 / (rate / 2.0);
    const auto audio = GenerateBeaconAudio(plan);
    EXPECT_NEAR(Db(PowerAt(audio, 600, kDash1S + 0.01, kDash1S + 0.99, rate) / noiseIn2500), 40, 0.2) << rate;
    EXPECT_NEAR(Db(PowerAt(audio, 600, kLetterGapS + 0.01, kLetterGapS + 0.152, rate) / noiseIn2500), 10, 0.5) << rate;

    plan.noiseRms = 0.02;
    plan.voices.fill(BeaconVoice{.snrDb = 20, .pitchHz = 600, .delayMs = 100});
    plan.agc = ReceiverAgc{.stepDb = 2};
    const auto squeezed = GenerateBeaconAudio(plan);
    const double first = Db(PowerAt(squeezed, 600, kDash1S + 0.6, kDash1S + 0.95, rate));
    const double second = Db(PowerAt(squeezed, 600, kDash1S + 1.162 + 0.6, kDash1S + 1.162 + 0.95, rate));
    if (!stepAt8000) stepAt8000 = first - second;
    EXPECT_NEAR(first - second, *stepAt8000, 0.3) << rate;
    EXPECT_LT(first - second, 4) << rate;
  }
}

// A receiver's AGC squeezes a strong beacon's 10-dB steps to about the
// step it is given, once its gain has settled in each dash.
TEST(BeaconAudio, AgcSqueezesTheDashSteps) {
  for (const double step : {1.3, 2.0, 3.0}) {
    AudioPlan plan = OneSlot(30);
    plan.voices.fill(BeaconVoice{.snrDb = 30, .pitchHz = 600, .delayMs = 100});
    plan.agc = ReceiverAgc{.stepDb = step};
    const auto audio = GenerateBeaconAudio(plan);
    auto dashDb = [&](int d) {
      const double from = kDash1S + 1.162 * d;
      return Db(PowerAt(audio, 600, from + 0.6, from + 0.95));
    };
    EXPECT_NEAR(dashDb(0) - dashDb(1), step, 0.5) << step;
    EXPECT_NEAR(dashDb(1) - dashDb(2), step, 1.0) << step;
  }
}

// The tone's amplitude in 20-ms blocks over [fromS, toS).
std::vector<double> Envelope(const std::vector<float>& audio, double hz, double fromS, double toS) {
  std::vector<double> blocks;
  for (int n = 0; fromS + 0.02 * (n + 1) <= toS; ++n) {
    const double s = fromS + 0.02 * n;
    blocks.push_back(std::sqrt(PowerAt(audio, hz, s, s + 0.02)));
  }
  return blocks;
}

// Rayleigh fading of f Hz crosses its RMS level upwards about 0.92 f
// times a second (Clarke's model); measured over the 4.5 s from the call's
// start to the first dash's end, held at one level by 0 dB of leakage.
TEST(BeaconAudio, FadingCrossesItsMeanLevelAsOftenAsItsRateSays) {
  for (const double hz : {0.2, 2.0}) {
    double crossings = 0;
    const int seeds = 8;
    for (int seed = 1; seed <= seeds; ++seed) {
      AudioPlan plan = OneSlot(30);
      plan.seed = static_cast<std::uint64_t>(seed);
      plan.noiseRms = 1e-4;
      plan.voices.fill(BeaconVoice{.snrDb = 30, .pitchHz = 600, .delayMs = 100, .fadingHz = hz, .leakageDb = 0});
      const auto envelope = Envelope(GenerateBeaconAudio(plan), 600, kCallS + 0.01, kDash1S + 0.99);
      const double rms = std::sqrt(TonePower(30, 1e-4));
      for (std::size_t i = 1; i < envelope.size(); ++i) crossings += envelope[i - 1] < rms && envelope[i] >= rms;
    }
    const double expected = 0.92 * hz * (kDash1S + 0.99 - kCallS - 0.01);
    EXPECT_NEAR(crossings / seeds, expected, std::max(0.7, 0.35 * expected)) << hz;
  }
}

// Two paths spread by Doppler spread a dash over about the asked width:
// the share of its power within 3 Hz of the pitch, and within 100 Hz.
TEST(BeaconAudio, ASpreadPathSpreadsTheDashOverItsWidth) {
  const struct {
    double spreadHz;
    double nearShareAtMost, nearShareAtLeast;
  } cases[] = {{0, 1.01, 0.9}, {10, 0.7, 0.1}, {25, 0.35, 0.0}, {50, 0.2, 0.0}};
  for (const auto& c : cases) {
    double near = 0, all = 0;
    for (const std::uint64_t seed : {1U, 2U, 3U, 4U}) {
      AudioPlan plan = OneSlot(30);
      plan.seed = seed;
      plan.noiseRms = 1e-4;
      plan.voices.fill(BeaconVoice{.snrDb = 30, .pitchHz = 600, .delayMs = 100, .spreadHz = c.spreadHz, .echoMs = 1});
      const auto audio = GenerateBeaconAudio(plan);
      for (int offset = -100; offset <= 100; ++offset) {
        const double power = PowerAt(audio, 600 + offset, kDash1S + 0.01, kDash1S + 0.99);
        all += power;
        if (std::abs(offset) <= 3) near += power;
      }
    }
    EXPECT_LE(near / all, c.nearShareAtMost) << c.spreadHz;
    EXPECT_GE(near / all, c.nearShareAtLeast) << c.spreadHz;
  }
}

// Speech is voice, not noise: its mean power is what was asked, nearly
// all of it in an SSB passband, and it pauses between syllables and
// phrases.
TEST(BeaconAudio, SpeechHasItsLevelItsBandAndItsPauses) {
  AudioPlan plan = OneSlot(0);
  plan.voices.fill(BeaconVoice{.present = false});
  plan.noiseRms = 1e-5;
  plan.interferers.speechSnrDb = 50;
  const auto audio = GenerateBeaconAudio(plan);
  double total = 0;
  for (const float s : audio) total += static_cast<double>(s) * s;
  const double power = total / static_cast<double>(audio.size());
  EXPECT_NEAR(Db(power / TonePower(50, 1e-5)), 0, 0.2);

  // Each 20-ms block's spectrum through a Hann window, 25 Hz apart.
  std::array<double, 160> hann{};
  for (std::size_t n = 0; n < hann.size(); ++n)
    hann[n] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(n) / 160);
  auto hannPowerAt = [&](double hz, std::size_t from) {
    std::complex<double> sum;
    const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi * hz / 8000);
    std::complex<double> turn = 1;
    for (std::size_t n = 0; n < 160; ++n, turn *= step) sum += hann[n] * audio[from + n] * turn;
    return std::norm(sum);
  };
  double inBand = 0, outOfBand = 0, all = 0;
  std::vector<double> blockPowers;
  for (std::size_t from = 0; from + 160 <= audio.size(); from += 160) {
    double block = 0;
    for (int k = 1; k < 160; ++k) {
      const double hz = 25.0 * k;
      const double p = hannPowerAt(hz, from);
      (hz >= 250 && hz <= 3000 ? inBand : outOfBand) += p;
      block += p;
    }
    blockPowers.push_back(block);
    all += block;
  }
  EXPECT_GT(inBand / (inBand + outOfBand), 0.95);
  const double mean = all / static_cast<double>(blockPowers.size());
  const auto quiet = std::count_if(blockPowers.begin(), blockPowers.end(), [&](double p) { return p < 0.01 * mean; });
  const auto blocks = static_cast<std::ptrdiff_t>(blockPowers.size());
  EXPECT_GT(quiet, blocks / 10);
  EXPECT_LT(quiet, blocks * 6 / 10);
}

// Static crashes come about as often as asked: bursts in 5-ms blocks
// that stand 6 dB over the noise, counted once a crash (its pulses within
// 50 ms), so that crashes that close count once.
TEST(BeaconAudio, CrashesComeAsOftenAsAsked) {
  auto bursts = [](double perSecond) {
    AudioPlan plan = OneSlot(0);
    plan.voices.fill(BeaconVoice{.present = false});
    plan.seconds = 30;
    plan.interferers.crashesPerSecond = perSecond;
    const auto audio = GenerateBeaconAudio(plan);
    int count = 0, quietBlocks = 10;
    for (std::size_t from = 0; from + 40 <= audio.size(); from += 40) {
      double power = 0;
      for (std::size_t i = from; i < from + 40; ++i) power += static_cast<double>(audio[i]) * audio[i];
      const bool loud = power / 40 > 4 * plan.noiseRms * plan.noiseRms;
      count += loud && quietBlocks >= 10;
      quietBlocks = loud ? 0 : quietBlocks + 1;
    }
    return count / plan.seconds;
  };
  const double one = bursts(1), five = bursts(5);
  EXPECT_NEAR(one, 1, 0.3);
  EXPECT_GT(five, 3);
  EXPECT_LT(five, 5.5);
  EXPECT_LT(bursts(0), 0.1);
}

// RTTY keys two tones 170 Hz apart, not one between them: the share of
// its power within 20 Hz of each, and near the middle.
TEST(BeaconAudio, RttyKeysItsTwoTones) {
  AudioPlan plan = OneSlot(0);
  plan.voices.fill(BeaconVoice{.present = false});
  plan.noiseRms = 1e-5;
  plan.interferers.rttySnrDb = 50;
  plan.interferers.rttyPitchHz = 1000;
  const auto audio = GenerateBeaconAudio(plan);
  double mark = 0, space = 0, middle = 0, all = 0;
  for (int offset = -200; offset <= 200; ++offset) {
    const double power = PowerAt(audio, 1000 + offset, 1, 3);
    all += power;
    if (std::abs(offset - 85) <= 20) mark += power;
    if (std::abs(offset + 85) <= 20) space += power;
    if (std::abs(offset) <= 30) middle += power;
  }
  EXPECT_GT(mark / all, 0.25);
  EXPECT_GT(space / all, 0.25);
  EXPECT_LT(middle / all, 0.1);
}

// A receiver's passband shapes the noise too: little is left below and
// above it, all within it.
TEST(BeaconAudio, APassbandShapesTheNoise) {
  AudioPlan plan = OneSlot(0);
  plan.voices.fill(BeaconVoice{.present = false});
  plan.passband = Passband{300, 2700};
  const auto audio = GenerateBeaconAudio(plan);
  auto noiseAt = [&](double hz) {
    double sum = 0;
    for (int n = 0; n < 50; ++n) sum += PowerAt(audio, hz + n, 0.2 * n, 0.2 * n + 0.2);
    return sum;
  };
  const double inside = noiseAt(1000);
  EXPECT_LT(Db(noiseAt(60) / inside), -20);
  EXPECT_LT(Db(noiseAt(3700) / inside), -15);
  EXPECT_NEAR(Db(noiseAt(2000) / inside), 0, 1.5);
}

TEST(BeaconAudio, NoiseHasTheAskedLevelAndClippingHoldsTheSamples) {
  AudioPlan plan = OneSlot(0);
  plan.voices.fill(BeaconVoice{.present = false});
  plan.noiseRms = 0.1;
  plan.interferers.clipLevel = 0.15;
  const auto audio = GenerateBeaconAudio(plan);
  double sumSquares = 0;
  for (const float s : audio) {
    EXPECT_LE(std::abs(s), 0.15f);
    sumSquares += s * s;
  }
  const double rms = std::sqrt(sumSquares / static_cast<double>(audio.size()));
  EXPECT_GT(rms, 0.08);
  EXPECT_LT(rms, 0.1);
}

TEST(BeaconAudio, CyclingStepsOneBandEachThreeMinutesThenWrapsAround) {
  AudioPlan plan;
  plan.startSecond = kSlot + 170;
  plan.band = 4;
  plan.cycleBands = true;
  const struct {
    std::int64_t second;
    int band;
  } cases[] = {{kSlot + 170, 4}, {kSlot + 179, 4}, {kSlot + 180, 5}, {kSlot + 360, 1}, {kSlot + 900, 4}};
  for (const auto& c : cases) EXPECT_EQ(BandAt(plan, c.second), c.band) << c.second - kSlot;
  plan.cycleBands = false;
  EXPECT_EQ(BandAt(plan, kSlot + 900), 4);
}

TEST(BeaconAudio, EncodesWavHeadersAndRawSamples) {
  const std::vector<float> samples = {0.0f, 0.5f, -1.0f};
  const std::string pcm = EncodeAudio(samples, 8000, SampleFormat::kWavPcm16);
  ASSERT_EQ(pcm.size(), 44U + 6);
  EXPECT_EQ(pcm.substr(0, 4), "RIFF");
  EXPECT_EQ(pcm.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(pcm.substr(36, 4), "data");
  EXPECT_EQ(static_cast<unsigned char>(pcm[20]), 1);  // PCM
  EXPECT_EQ(static_cast<unsigned char>(pcm[34]), 16);
  EXPECT_EQ(pcm.substr(44), std::string("\x00\x00\x00\x40\x01\x80", 6));
  EXPECT_EQ(EncodeAudio(samples, 8000, SampleFormat::kRawS16), pcm.substr(44));

  const std::string floats = EncodeAudio(samples, 48000, SampleFormat::kWavFloat32);
  EXPECT_EQ(static_cast<unsigned char>(floats[20]), 3);  // IEEE float
  const std::size_t data = floats.find("data");
  ASSERT_NE(data, std::string::npos);
  float second = 0;
  std::memcpy(&second, floats.data() + data + 8 + 4, 4);
  EXPECT_EQ(second, 0.5f);
  EXPECT_EQ(floats.size(), data + 8 + 12);
}

}  // namespace
}  // namespace velmaris::test
