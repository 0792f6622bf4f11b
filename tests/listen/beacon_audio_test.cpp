#include "listen/beacon_audio.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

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
double PowerAt(const std::vector<float>& audio, double hz, double fromS, double toS) {
  std::complex<double> sum;
  const auto from = static_cast<std::size_t>(fromS * 8000), to = static_cast<std::size_t>(toS * 8000);
  for (std::size_t i = from; i < to; ++i) {
    sum += static_cast<double>(audio[i]) * std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(i) / 8000);
  }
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
