#include "listen/tone_drift.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

namespace velmaris {
namespace {

constexpr double kRateHz = 250;
constexpr double kSeconds = 10;

// A tone on from 0.5 to 4.5 s, as a beacon's call sign and first dashes
// hold the slot's first half, `offsetHz` off the envelope's pitch at the
// slot's start and moving `driftHzPerS`, in noise a tenth of its power.
ToneEnvelope KeyedTone(double offsetHz, double driftHzPerS, std::uint64_t seed) {
  ToneEnvelope e;
  e.rateHz = kRateHz;
  e.pitchHz = 700;
  std::mt19937_64 random(seed);
  std::normal_distribution<float> noise(0, 0.22f);
  const auto n = static_cast<std::size_t>(kSeconds * kRateHz);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRateHz;
    const double on = t >= 0.5 && t < 4.5 ? 1 : 0;
    const double cycles = offsetHz * t + driftHzPerS * t * t / 2;
    e.z.push_back(static_cast<float>(on) * std::polar(1.0f, static_cast<float>(2 * std::numbers::pi * cycles)) +
                  std::complex<float>(noise(random), noise(random)));
  }
  return e;
}

TEST(ToneDrift, ReadsADriftAndTurnsTheToneStill) {
  struct Case {
    double offsetHz, driftHzPerS;
  };
  for (const Case c : {Case{-4, 2}, Case{3, -1.5}, Case{0, 1}}) {
    SCOPED_TRACE(c.driftHzPerS);
    const ToneEnvelope e = KeyedTone(c.offsetHz, c.driftHzPerS, 7);
    const ToneDrift drift = FindDrift(e, 0, kSeconds, 3.5);
    EXPECT_NEAR(drift.rateHzPerS, c.driftHzPerS, 0.1);
    EXPECT_NEAR(drift.offsetHz, c.offsetHz + c.driftHzPerS * 3.5, 0.5);
    // Still: a whole second of it sums coherently to nearly all its energy.
    const ToneEnvelope still = WithoutDrift(e, drift);
    EXPECT_NEAR(still.pitchHz, 700 + drift.offsetHz, 1e-9);
    std::complex<double> sum = 0;
    for (std::size_t i = 750; i < 950; ++i) sum += std::complex<double>(still.z[i]);
    EXPECT_GT(std::abs(sum) / 200, 0.9);
  }
}

TEST(ToneDrift, ASteadyToneOrNoiseHasNone) {
  const ToneEnvelope steady = KeyedTone(2, 0, 3);
  EXPECT_EQ(FindDrift(steady, 0, kSeconds, 3.5).rateHzPerS, 0);
  ToneEnvelope noise = KeyedTone(0, 0, 4);
  std::mt19937_64 random(5);
  std::normal_distribution<float> n(0, 1);
  for (auto& z : noise.z) z = {n(random), n(random)};
  EXPECT_EQ(FindDrift(noise, 0, kSeconds, 3.5).rateHzPerS, 0);
  // Without a drift the envelope is left as it is.
  EXPECT_EQ(WithoutDrift(steady, {}).z, steady.z);
}

}  // namespace
}  // namespace velmaris
