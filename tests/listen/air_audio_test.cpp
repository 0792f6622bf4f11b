/*
 * Renders slots with MakeAirSlot and measures the audio back with estimators of its own, to show
 * that levels, key timing and AGC behaviour match what the settings asked for. The measurements
 * first divide out each slot's outputGain, so that powers from separately rendered slots can be
 * compared. Tone power and noise density are taken from two renders of the same settings; key
 * edges are found in noise-free audio and compared with the nominal controller timing. Times count
 * from slotStart, so the lead-in is negative.
 */
#include "listen/air_audio.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace velmaris::test {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// The audio back in noise units (the noise in 2500 Hz has unit power).
std::vector<double> InNoiseUnits(const AirSlot& slot) {
  std::vector<double> out;
  out.reserve(slot.samples.size());
  for (float v : slot.samples) out.push_back(v / slot.outputGain);
  return out;
}

double TimeOf(const AirSlot& slot, std::size_t n) {
  // Both indices become double before the subtraction, since an unsigned difference would wrap for
  // samples in the lead-in.
  return (static_cast<double>(n) - static_cast<double>(slot.slotStart)) / slot.rateHz;
}

// The one-sided noise density at `hz`, times 2500 Hz: the audio mixed
// down to 0 Hz and summed over Hann blocks, half overlapping.
double NoiseIn2500HzAt(const AirSlot& slot, double hz) {
  const std::vector<double> x = InNoiseUnits(slot);
  const auto block = static_cast<std::size_t>(0.006 * slot.rateHz);
  std::vector<double> window(block);
  double sum = 0, squares = 0;
  for (std::size_t i = 0; i < block; ++i) {
    window[i] = 0.5 - 0.5 * std::cos(kTwoPi * (static_cast<double>(i) + 0.5) / static_cast<double>(block));
    sum += window[i];
    squares += window[i] * window[i];
  }
  // The Hann window's equivalent noise bandwidth. A 6 ms block at 8000 Hz has 48 samples, and 8000
  // * 1.5 / 48 gives 250 Hz, narrow enough to follow a sloping spectrum about the pitch.
  const double noiseBandwidth = slot.rateHz * squares / (sum * sum);
  std::vector<std::complex<double>> mixed(x.size());
  const std::complex<double> step = std::polar(1.0, -kTwoPi * hz / slot.rateHz);
  std::complex<double> turn = 1;
  for (std::size_t n = 0; n < x.size(); ++n, turn *= step) mixed[n] = x[n] * turn;
  double power = 0;
  int blocks = 0;
  for (std::size_t start = 0; start + block <= x.size(); start += block / 2, ++blocks) {
    std::complex<double> y = 0;
    for (std::size_t i = 0; i < block; ++i) y += window[i] * mixed[start + i];
    power += std::norm(y / sum);
  }
  // Mixing real audio down keeps only the half of its power that lies at positive frequencies; the
  // 2 makes the density one-sided.
  const double density = 2 * (power / blocks) / noiseBandwidth;
  return density * 2500;
}

// Covers fromS up to but not including toS. The stretch must hold at least one sample, or the
// result is 0/0.
double MeanPower(const AirSlot& slot, double fromS, double toS) {
  const std::vector<double> x = InNoiseUnits(slot);
  double power = 0;
  int count = 0;
  for (std::size_t n = 0; n < x.size(); ++n) {
    const double t = TimeOf(slot, n);
    if (t < fromS || t >= toS) continue;
    power += x[n] * x[n];
    ++count;
  }
  return power / count;
}

// KeyEdges' callers rely on this call sign's 16 elements: the dashes are at indices 16 to 19.
AirBeacon PlainBeacon(Controller controller, double snrDb, double pitchHz) {
  AirBeacon b;
  b.callSign = "VR2B";
  b.controller = controller;
  b.snrDb = snrDb;
  b.pitchHz = pitchHz;
  b.pathDelayMs = 12;
  return b;
}

TEST(AirAudio, TheDashAndTheNoiseIn2500HzComeOutAsAsked) {
  const struct {
    int rateHz;
    double snrDb;
    double pitchHz;
    double pinkSlope;
    bool passband;
  } cases[] = {
      {8000, -20, 700, 0, false}, {8000, 10, 450, 1, false},  {8000, 0, 930, 0, true},
      {11025, -10, 610, 1, true}, {48000, 20, 820, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rateHz << " Hz, " << c.snrDb << " dB at " << c.pitchHz << " Hz");
    AirSettings settings;
    settings.rateHz = c.rateHz;
    settings.seed = 7;
    settings.quantise16 = false;
    settings.pinkSlope = c.pinkSlope;
    settings.passband = c.passband;
    settings.rippleDb = 0;  // a ripple would tilt the noise measured about the pitch
    AirBeacon beacon = PlainBeacon(Controller::kOriginal, c.snrDb, c.pitchHz);
    const std::vector<KeyRun> runs = BeaconKeyRuns(beacon);
    // The four dashes close the list, so the fourth from the end is the full-power one.
    const KeyRun firstDash = runs[runs.size() - 4];

    AirSettings toneOnly = settings;
    toneOnly.noise = false;
    toneOnly.beacons = {beacon};
    const AirSlot tone = MakeAirSlot(toneOnly);
    const double path = beacon.pathDelayMs / 1000;
    // BeaconKeyRuns gives times before the path, so the path is added here. Leaving out 0.2 s at
    // either end keeps the key's rise and fall out of the mean; 0.6 s of a one-second dash
    // remains.
    const double tonePower = MeanPower(tone, firstDash.startS + path + 0.2, firstDash.endS + path - 0.2);

    beacon.snrDb = -300;  // the noise alone, bent about the same pitch
    AirSettings noiseOnly = settings;
    noiseOnly.beacons = {beacon};
    const double noise = NoiseIn2500HzAt(MakeAirSlot(noiseOnly), c.pitchHz);

    EXPECT_NEAR(10 * std::log10(tonePower / noise), c.snrDb, 0.3);
    // A passband acts on tone and noise alike at the pitch, so their ratio still holds, but the
    // noise's own level is pinned to 0 dB only without one.
    if (!c.passband) {
      EXPECT_NEAR(10 * std::log10(noise), 0, 0.3);
    }
  }
}

// The key's half-amplitude edges in noise-free audio: each stretch's own
// plateau sets its half, so that the weaker dashes are timed alike.
std::vector<KeyRun> KeyEdges(const AirSlot& slot, double pitchHz) {
  const std::vector<double> x = InNoiseUnits(slot);
  // Whole cycles of twice the pitch, so that the mixing's image cancels.
  const auto smooth =
      static_cast<std::size_t>(std::lround(std::ceil(0.004 * 2 * pitchHz) / (2 * pitchHz) * slot.rateHz));
  std::vector<double> amplitude(x.size(), 0.0);
  std::complex<double> running = 0;
  std::vector<std::complex<double>> mixed(x.size());
  for (std::size_t n = 0; n < x.size(); ++n) {
    // A real tone of amplitude A mixes down to A/2 at 0 Hz plus an image at twice the pitch; the
    // factor 2 restores A.
    mixed[n] = x[n] * std::polar(2.0, -kTwoPi * pitchHz * static_cast<double>(n) / slot.rateHz);
    running += mixed[n];
    if (n >= smooth) running -= mixed[n - smooth];
    // The mean is stored at the middle of its window. At 700 Hz and 8000 samples/s the window is
    // 34 samples, so storing it at the end would date every edge some 2 ms late, beyond the tests'
    // 1 ms tolerance.
    if (n >= smooth) amplitude[n - smooth / 2] = std::abs(running) / static_cast<double>(smooth);
  }
  double top = 0;
  for (double a : amplitude) top = std::max(top, a);
  std::vector<KeyRun> runs;
  for (std::size_t n = 0; n < amplitude.size();) {
    // This floor, 46 dB under the strongest plateau, only separates the stretches. The fourth
    // dash, 30 dB down, has an amplitude of 0.032 of the top and clears it.
    if (amplitude[n] < 0.005 * top) {
      ++n;
      continue;
    }
    std::size_t end = n;
    double plateau = 0;
    while (end < amplitude.size() && amplitude[end] >= 0.005 * top) plateau = std::max(plateau, amplitude[end++]);
    // Both ends move inwards to half the plateau. fall is exclusive, hence the look at fall - 1;
    // the plateau's own sample stops both loops.
    std::size_t rise = n, fall = end;
    while (amplitude[rise] < plateau / 2) ++rise;
    while (amplitude[fall - 1] < plateau / 2) --fall;
    runs.push_back({TimeOf(slot, rise), TimeOf(slot, fall), 20 * std::log10(plateau / top)});
    n = end;
  }
  return runs;
}

TEST(AirAudio, BothControllersKeyAsRecordedOnTheAir) {
  const struct {
    Controller controller;
    double gapAfterCallS;
    double periodS;
  } cases[] = {{Controller::kOriginal, 7 * 0.054, 1.164}, {Controller::kGps, 0.409, 1.321}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.controller == Controller::kOriginal ? "original" : "GPS");
    AirSettings settings;
    settings.noise = false;
    settings.quantise16 = false;
    settings.beacons = {PlainBeacon(c.controller, 20, 700)};
    const AirSlot slot = MakeAirSlot(settings);
    const std::vector<KeyRun> edges = KeyEdges(slot, 700);
    // VR2B: ...- .-. ..--- -... is 4 + 3 + 5 + 4 elements, then four dashes.
    ASSERT_EQ(edges.size(), 16U + 4U);
    const double tolerance = 0.001;
    // The measured edge includes the path delay, as does TruthOf's callStartS.
    EXPECT_NEAR(edges.front().startS, TruthOf(settings.beacons.front()).callStartS, tolerance);
    // V starts with a dot, a single 54 ms element.
    EXPECT_NEAR(edges.front().endS - edges.front().startS, 0.054, tolerance);
    const KeyRun& lastOfCall = edges[15];
    EXPECT_NEAR(edges[16].startS - lastOfCall.endS, c.gapAfterCallS, tolerance);
    for (std::size_t i = 16; i < edges.size(); ++i) {
      EXPECT_NEAR(edges[i].endS - edges[i].startS, 1.000, tolerance) << "dash " << i - 15;
      // Steps of 10 dB: 0, -10, -20 and -30 against the strongest stretch.
      EXPECT_NEAR(edges[i].powerDb, -10.0 * static_cast<double>(i - 16), 0.2) << "dash " << i - 15;
      if (i > 16) {
        EXPECT_NEAR(edges[i].startS - edges[i - 1].startS, c.periodS, tolerance) << "dash " << i - 15;
      }
    }
  }
}

TEST(AirAudio, TheReceiversTrimAndTheSameSeedGiveTheSameShapedAudio) {
  AirSettings settings;
  settings.noise = false;
  settings.quantise16 = false;
  AirBeacon beacon = PlainBeacon(Controller::kGps, 10, 640);
  beacon.keyDownTrimMs = -3;
  settings.beacons = {beacon};
  const AirSlot slot = MakeAirSlot(settings);
  const std::vector<KeyRun> edges = KeyEdges(slot, 640);
  ASSERT_FALSE(edges.empty());
  // The 54 ms element less the 3 ms trim.
  EXPECT_NEAR(edges.front().endS - edges.front().startS, 0.051, 0.001);
  EXPECT_EQ(MakeAirSlot(settings).samples, slot.samples);
}

// With a fast AGC the four dashes come out far closer than 10 dB apart,
// as real recordings show them; without it they keep their steps.
TEST(AirAudio, TheReceiversAgcSqueezesTheDashesSteps) {
  AirSettings settings;
  settings.noise = false;
  settings.quantise16 = false;
  // At 30 dB the dashes go in at 30, 20, 10 and 0 dB. The first three exceed the AGC's default 6
  // dB threshold and the last does not, so only the first two steps are checked.
  settings.beacons = {PlainBeacon(Controller::kOriginal, 30, 700)};
  settings.agc.on = true;
  const std::vector<KeyRun> edges = KeyEdges(MakeAirSlot(settings), 700);
  ASSERT_EQ(edges.size(), 20U);
  // Differences from the first dash, because powerDb is relative to the loudest stretch, which
  // under AGC need not be that dash. Without AGC these would be -10 and -20.
  EXPECT_GT(edges[17].powerDb - edges[16].powerDb, -4.0);
  EXPECT_GT(edges[18].powerDb - edges[16].powerDb, -8.0);
}

}  // namespace
}  // namespace velmaris::test
