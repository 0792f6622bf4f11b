#include "listen/decimator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace velmaris {
namespace {

// The gain, in dB, of a tone through the decimator, from the RMS of the
// output's middle (away from the ends, where the filter sees zeros).
double GainDb(double rateHz, double toneHz) {
  const auto n = static_cast<std::size_t>(rateHz);  // a second
  std::vector<float> tone(n);
  for (std::size_t i = 0; i < n; ++i)
    tone[i] = static_cast<float>(std::sin(2 * std::numbers::pi * toneHz * static_cast<double>(i) / rateHz));
  const DecimatedAudio out = Decimate(tone, rateHz, 0, n, 0);
  double power = 0;
  const std::size_t from = out.samples.size() / 4, to = 3 * out.samples.size() / 4;
  for (std::size_t i = from; i < to; ++i) power += out.samples[i] * out.samples[i];
  return 10 * std::log10(power / static_cast<double>(to - from) / 0.5);
}

TEST(Decimator, KeepsThePitchesAndStopsWhatWouldFoldOntoThem) {
  const struct {
    double rateHz, toneHz;
    bool kept;
  } cases[] = {
      {8000, 300, true},    {8000, 1400, true},   {8000, 2700, false},  // 2700 would fold onto 1300
      {11025, 1300, true},  {11025, 4212, false}, {22050, 700, true},   {22050, 3710, false}, {44100, 1000, true},
      {44100, 3009, false}, {48000, 700, true},   {48000, 3300, false}, {48000, 7300, false},  // folds onto 700 from
                                                                                               // the second image
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rateHz) + " Hz, a tone at " + std::to_string(c.toneHz));
    const double gain = GainDb(c.rateHz, c.toneHz);
    if (c.kept) {
      EXPECT_NEAR(gain, 0, 0.1);
    } else {
      EXPECT_LT(gain, -kAntiAliasStopDb + 5);
    }
  }
}

TEST(Decimator, TheRateStaysAtLeastTheWorkingRateAndTheTimeIsKept) {
  for (const double rate : {4000.0, 8000.0, 11025.0, 22050.0, 44100.0, 48000.0}) {
    const int factor = DecimationFactor(rate);
    EXPECT_GE(rate / factor, kWorkRateFloorHz) << rate;
    EXPECT_LT(rate / (factor + 1), kWorkRateFloorHz) << rate;
  }
  // A click at sample 4000 of 48-kHz audio stays at its time.
  std::vector<float> click(48000, 0.0f);
  click[4000] = 1;
  const DecimatedAudio out = Decimate(click, 48000, 1200, 48000, 2400);
  EXPECT_DOUBLE_EQ(out.firstS, -0.025);
  std::size_t peak = 0;
  for (std::size_t i = 0; i < out.samples.size(); ++i)
    if (std::abs(out.samples[i]) > std::abs(out.samples[peak])) peak = i;
  EXPECT_NEAR(out.firstS + static_cast<double>(peak) / out.rateHz, (4000.0 - 2400) / 48000, 0.5 / out.rateHz);
}

// Every output against the filter's sum written out, on random audio:
// at each factor, from the very start of the input (where the filter sees
// zeros) and from inside it, with lengths that end inside and past a run
// of outputs worked out together.
TEST(Decimator, EachOutputIsTheFilterSumAtItsSample) {
  const struct {
    double rateHz;
    std::size_t from, end;
  } cases[] = {
      {8000, 0, 8000}, {8000, 37, 1301}, {8000, 500, 9000}, {11025, 3, 5000}, {22050, 0, 3333}, {48000, 101, 20000},
  };
  std::mt19937 random(11);
  std::normal_distribution<float> noise(0, 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rateHz) + " Hz from " + std::to_string(c.from) + " to " + std::to_string(c.end));
    std::vector<float> input(8500);
    for (float& x : input) x = noise(random);
    const int factor = DecimationFactor(c.rateHz);
    const std::vector<float> taps = AntiAliasTaps(c.rateHz, factor);
    const auto half = static_cast<long>(taps.size() / 2);
    const DecimatedAudio out = Decimate(input, c.rateHz, c.from, c.end, 0);
    const std::size_t last = std::min(c.end, input.size());
    ASSERT_EQ(out.samples.size(),
              (last - c.from + static_cast<std::size_t>(factor) - 1) / static_cast<std::size_t>(factor));
    for (std::size_t o = 0; o < out.samples.size(); ++o) {
      const auto centre = static_cast<long>(c.from + o * static_cast<std::size_t>(factor));
      double direct = 0;
      for (long t = -half; t <= half; ++t) {
        const long i = centre + t;
        if (i >= 0 && i < static_cast<long>(input.size()))
          direct += static_cast<double>(taps[static_cast<std::size_t>(t + half)]) * input[static_cast<std::size_t>(i)];
      }
      ASSERT_NEAR(out.samples[o], direct, 1e-5) << "output " << o;
    }
  }
}

}  // namespace
}  // namespace velmaris
