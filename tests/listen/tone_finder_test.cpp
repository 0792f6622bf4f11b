#include "listen/tone_finder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace velmaris {
namespace {

constexpr double kRate = 4000;
constexpr double kTwoPi = 2 * std::numbers::pi;

// Ten seconds: a keyed tone at 660 Hz (a one-second dash from 2 s, then
// three more every 1.162 s, each 10 dB down), a carrier at 700 Hz for the
// whole time or from 4 s on, and a little noise.
DecimatedAudio Slot(double carrierAmplitude, double carrierFromS) {
  DecimatedAudio audio;
  audio.rateHz = kRate;
  audio.samples.resize(static_cast<std::size_t>(10 * kRate));
  std::mt19937_64 random(5);
  std::normal_distribution<double> noise(0, 0.01);
  for (std::size_t i = 0; i < audio.samples.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    double x = noise(random);
    for (int d = 0; d < 4; ++d) {
      const double from = 2 + 1.162 * d;
      if (t >= from && t < from + 1) x += 0.1 * std::pow(10.0, -d / 2.0) * std::cos(kTwoPi * 660 * t);
    }
    if (t >= carrierFromS) x += carrierAmplitude * std::cos(kTwoPi * 700 * t + 1);
    audio.samples[i] = static_cast<float>(x);
  }
  return audio;
}

double MeanMagnitude(const ToneEnvelope& e, double fromS, double toS) {
  double sum = 0;
  int count = 0;
  for (auto i = static_cast<std::size_t>(e.IndexOf(fromS)); i < static_cast<std::size_t>(e.IndexOf(toS)); ++i) {
    sum += std::abs(e.z[i]);
    ++count;
  }
  return sum / count;
}

TEST(ToneSpectrum, ACarrierIsTakenOutAndTheKeyedToneBesideItKept) {
  for (const double carrierFromS : {0.0}) {
    SCOPED_TRACE("the carrier from " + std::to_string(carrierFromS) + " s");
    SlotSpectrum spectrum(Slot(1.0, carrierFromS), kSpectrumTaperS);
    const std::vector<double> carriers = spectrum.RemoveCarriers(250, 1450);
    ASSERT_EQ(carriers.size(), 1U);
    EXPECT_NEAR(carriers[0], 700, 0.3);
    // What is left of a carrier 20 times the dash is under a fifth of the dash.
    EXPECT_LT(MeanMagnitude(spectrum.EnvelopeAt(700), 5, 9), 0.01);
    const ToneEnvelope beacon = spectrum.EnvelopeAt(660);
    EXPECT_NEAR(MeanMagnitude(beacon, 2.1, 2.9), 0.05, 0.003);  // a tone of amplitude A reads A/2
    EXPECT_NEAR(MeanMagnitude(beacon, 3.262, 4.062), 0.05 / std::sqrt(10.0), 0.003);
    const std::vector<double> pitches = spectrum.CandidatePitches(250, 1350, 3, 15);
    ASSERT_FALSE(pitches.empty());
    EXPECT_NEAR(pitches[0], 660, 0.5);
  }
}

TEST(ToneSpectrum, AKeyedToneAloneIsNoCarrier) {
  SlotSpectrum spectrum(Slot(0, 0), kSpectrumTaperS);
  EXPECT_TRUE(spectrum.RemoveCarriers(250, 1450).empty());
  EXPECT_NEAR(MeanMagnitude(spectrum.EnvelopeAt(660), 2.1, 2.9), 0.05, 0.003);
}

// Carriers side by side, each its own line: the spectrum is searched on
// after each notch, right from the bin that follows it.
TEST(ToneSpectrum, CarriersCloseTogetherAreEachTakenOut) {
  const std::vector<std::vector<double>> cases = {
      {500, 505},
      {500, 504.6, 509.2, 513.8},
      {300, 306, 1200},
      {640, 655, 1100, 1104.5},
  };
  for (const std::vector<double>& pitches : cases) {
    DecimatedAudio audio;
    audio.rateHz = kRate;
    audio.samples.resize(static_cast<std::size_t>(10 * kRate));
    std::mt19937_64 random(9);
    std::normal_distribution<double> noise(0, 0.01);
    for (std::size_t i = 0; i < audio.samples.size(); ++i) {
      const double t = static_cast<double>(i) / kRate;
      double x = noise(random);
      for (const double hz : pitches) x += 0.2 * std::cos(kTwoPi * hz * t + hz);
      audio.samples[i] = static_cast<float>(x);
    }
    SlotSpectrum spectrum(audio, kSpectrumTaperS);
    const std::vector<double> carriers = spectrum.RemoveCarriers(250, 1450);
    ASSERT_EQ(carriers.size(), pitches.size()) << pitches[0];
    for (std::size_t i = 0; i < pitches.size(); ++i) EXPECT_NEAR(carriers[i], pitches[i], 0.3) << pitches[0];
  }
}

}  // namespace
}  // namespace velmaris
