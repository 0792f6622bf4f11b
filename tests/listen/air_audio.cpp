/*
 * Builds the audio a receiver would deliver for one beacon slot, from settings and a seed.
 * MakeAirSlot lays out a Timeline, lets each Add function sum its signal into one shared buffer of
 * doubles, then applies the receiver's passband and AGC to that sum and scales it to float
 * samples. Levels are in dB against noise of unit power in 2500 Hz, so a sinusoid at 0 dB has an
 * amplitude of 1.414. Times count in seconds from the slot's start, so the lead-in is negative.
 * The parts draw from generators seeded by stream number, and within one stream an extra draw
 * changes what follows it.
 */
#include "listen/air_audio.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string_view>

namespace velmaris::test {
namespace {

using Complex = std::complex<double>;
using Rng = std::mt19937_64;

constexpr double kTwoPi = 2 * std::numbers::pi;
// The reference: noise of unit power in this bandwidth at the pitch.
constexpr double kNoiseBandwidthHz = 2500;
constexpr double kSlotS = 10;

// The original controller's dashes repeat every 1.162 s nominally and
// 1.166 s as recorded: the middle is the default.
constexpr double kOriginalDashPeriodS = 1.164;
// Counted in elements, so the gap follows the speed of the call; the GPS controller's gap below is
// a fixed time.
constexpr int kOriginalGapAfterCallElements = 7;
constexpr double kOriginalDashS = 1.000;
constexpr double kGpsGapAfterCallS = 0.409;
constexpr double kGpsDashPeriodS = 1.321;
constexpr double kGpsDashS = 1.000;
// Added once more for each dash: the four go out at 0, -10, -20 and -30 dB.
constexpr double kDashStepDb = -10;
constexpr int kDashCount = 4;
// A leaking transmitter's floor starts a little before the call and stops
// a little after the last dash.
constexpr double kLeakMarginS = 0.05;
// A raised-cosine edge rises from 10 to 90 % in this fraction of its length.
constexpr double kRaisedCosine10To90 = 0.59;

// The channel's gains change slowly: they are worked out at this rate and
// joined by straight lines between.
constexpr double kChannelRateHz = 1000;
// Enough sinusoids for their sum to come close to a complex Gaussian; each one costs a complex
// product per channel step and tap.
constexpr int kDopplerComponents = 32;
constexpr int kQsbComponents = 16;
// These four rates together repeat only after 1000 s, so the slow fade does not repeat within a 10
// s slot.
constexpr std::array<double, 4> kLogNormalRatesHz = {0.021, 0.047, 0.083, 0.13};
constexpr double kWobbleRateHz = 0.2;
constexpr double kEchoDopplerHz = 0.3;

// The SSB receiver's passband.
constexpr double kPassLowStartHz = 200, kPassLowEndHz = 350;
constexpr double kPassHighStartHz = 2600, kPassHighEndHz = 2800;
constexpr double kRipplePeriodHz = 410;
// Frequencies below this count as this one in the pink slope, whose power law would otherwise grow
// without bound towards 0 Hz.
constexpr double kPinkFloorHz = 50;
// Filtering in the frequency domain wraps around: this much silence after
// the audio keeps the wrapped part out of it.
constexpr double kWrapGuardS = 0.2;

constexpr double kOutputNoiseRms = 0.03;  // noise in 2500 Hz, of full scale
constexpr double kOutputPeak = 0.9;
constexpr double kFullScale16 = 32767;

// The same seed and stream give the same generator. The arithmetic relies on unsigned overflow
// wrapping modulo 2^64. The distributions of the standard library differ between implementations,
// so equal audio is to be expected only with the same library.
Rng StreamOf(std::uint64_t seed, std::uint64_t stream) {
  // splitmix64 of the pair, so that each part of the audio draws its own
  // numbers whatever the other parts draw.
  std::uint64_t z = seed + 0x9E3779B97F4A7C15ULL * (stream + 1);
  z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
  return Rng{z ^ (z >> 31U)};
}

double Uniform(Rng& rng, double low, double high) { return std::uniform_real_distribution<double>(low, high)(rng); }
// A fresh distribution for each draw keeps no spare value between calls, so the result depends on
// the generator's state alone.
double Gauss(Rng& rng) { return std::normal_distribution<double>(0, 1)(rng); }
double DbToPower(double db) { return std::pow(10.0, db / 10); }
double DbToAmplitude(double db) { return std::pow(10.0, db / 20); }

// Iterative radix-2 FFT, in place; `inverse` without the 1/N. The complex
// products are written out: std::complex's own guard against infinities
// costs a call each.
void Fft(std::vector<Complex>& data, bool inverse) {
  // The length must be a power of two, which the callers get from PowerOfTwoAtLeast.
  const std::size_t n = data.size();
  // Puts the data in bit-reversed order: j counts up with its bits mirrored, and i < j swaps each
  // pair once. With n = 8, i = 1 gives j = 4 and swaps, i = 2 gives j = 2 and stays, i = 3 gives j
  // = 6 and swaps.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1U;
    for (; (j & bit) != 0; bit >>= 1U) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(data[i], data[j]);
  }
  // Each factor comes from its own angle, not from repeated multiplication, so rounding errors do
  // not build up over a long transform.
  std::vector<double> cosines(n / 2), sines(n / 2);
  for (std::size_t k = 0; k < n / 2; ++k) {
    const double angle = (inverse ? kTwoPi : -kTwoPi) * static_cast<double>(k) / static_cast<double>(n);
    cosines[k] = std::cos(angle);
    sines[k] = std::sin(angle);
  }
  std::vector<Complex> stage(n / 2);
  for (std::size_t length = 2; length <= n; length <<= 1U) {
    const std::size_t half = length / 2;
    // A stage of this length needs every stride-th factor of the table. With n = 8 and length 4,
    // the stride is 2 and entries 0 and 2 are used, the angles 0 and 90 degrees. Copying them to
    // `stage` lets the inner loop read them in sequence.
    const std::size_t stride = n / length;
    for (std::size_t k = 0; k < half; ++k) stage[k] = {cosines[k * stride], sines[k * stride]};
    for (std::size_t start = 0; start < n; start += length) {
      for (std::size_t k = 0; k < half; ++k) {
        const double wr = stage[k].real(), wi = stage[k].imag();
        // Both inputs are copied first, because the two results overwrite their places.
        const Complex a = data[start + k];
        const Complex b = data[start + k + half];
        const Complex product(b.real() * wr - b.imag() * wi, b.real() * wi + b.imag() * wr);
        data[start + k] = a + product;
        data[start + k + half] = a - product;
      }
    }
  }
}

std::size_t PowerOfTwoAtLeast(std::size_t n) {
  std::size_t size = 1;
  while (size < n) size <<= 1U;
  return size;
}

// Multiplies the real signal's spectrum by gain(hz), a real (zero-phase) response.
template <typename Gain>
void ShapeSpectrum(std::vector<double>& signal, int rateHz, Gain gain) {
  // The zeros after the signal take up the filter's spill. At 8000 Hz the guard is 1600 samples,
  // so 100000 samples become 101600 and the transform has 131072.
  const std::size_t size = PowerOfTwoAtLeast(signal.size() + static_cast<std::size_t>(kWrapGuardS * rateHz));
  std::vector<Complex> bins(size);
  std::copy(signal.begin(), signal.end(), bins.begin());
  Fft(bins, false);
  const double binHz = static_cast<double>(rateHz) / static_cast<double>(size);
  for (std::size_t k = 0; k <= size / 2; ++k) {
    const double g = gain(static_cast<double>(k) * binHz);
    bins[k] *= g;
    // The upper half mirrors the lower one, and the same gain on both keeps the result real. Bin 0
    // and the middle bin have no mirror partner and are scaled only once.
    if (k != 0 && k != size / 2) bins[size - k] *= g;
  }
  Fft(bins, true);
  // The division supplies the 1/N that the inverse Fft leaves out; the guard after the signal is
  // dropped.
  for (std::size_t i = 0; i < signal.size(); ++i) signal[i] = bins[i].real() / static_cast<double>(size);
}

// Shifts every component of a real signal up by `hz` (an SSB signal tuned off).
void ShiftFrequency(std::vector<double>& signal, int rateHz, double hz) {
  const std::size_t size = PowerOfTwoAtLeast(signal.size() + static_cast<std::size_t>(kWrapGuardS * rateHz));
  std::vector<Complex> bins(size);
  std::copy(signal.begin(), signal.end(), bins.begin());
  Fft(bins, false);
  // The shift is rounded to whole bins, so it is off by at most half a bin. At 8000 Hz and 131072
  // points, 50 Hz becomes 819 bins, or 49.99 Hz.
  const auto shift = static_cast<long>(std::lround(hz * static_cast<double>(size) / rateHz));
  std::vector<Complex> shifted(size);
  const auto half = static_cast<long>(size / 2);
  // Only the positive frequencies are moved, at double weight; the real part of the inverse then
  // holds the shifted signal without a mirror image. A negative shift moves them down. Components
  // pushed past 0 Hz or half the rate are dropped, since wrapping would bring them back at wrong
  // frequencies.
  for (long k = 1; k < half; ++k) {
    const long to = k + shift;
    if (to > 0 && to < half) shifted[static_cast<std::size_t>(to)] = 2.0 * bins[static_cast<std::size_t>(k)];
  }
  Fft(shifted, true);
  for (std::size_t i = 0; i < signal.size(); ++i) signal[i] = shifted[i].real() / static_cast<double>(size);
}

// The audio's clock: sample n is at TimeOf(n) seconds from the slot's start.
struct Timeline {
  int rateHz;
  std::size_t slotStart;
  std::size_t count;
  // Both indices become doubles before the subtraction: as unsigned integers, a sample of the
  // lead-in would wrap to a huge value.
  double TimeOf(std::size_t n) const {
    return (static_cast<double>(n) - static_cast<double>(slotStart)) / static_cast<double>(rateHz);
  }
  double FirstS() const { return TimeOf(0); }
  double EndS() const { return TimeOf(count); }
  // The first sample at or after `seconds`, within the audio.
  std::size_t IndexAt(double seconds) const {
    // Times outside the audio land on 0 or `count`, so a loop between two of these indices stays
    // within the buffer and is empty for a run wholly outside. With 8000 Hz and a slotStart of
    // 4000, -0.25 s gives 2000 and -1 s gives 0.
    const double index = std::ceil(seconds * rateHz + static_cast<double>(slotStart));
    return static_cast<std::size_t>(std::clamp(index, 0.0, static_cast<double>(count)));
  }
};

// The clamp makes this 0 before the edge and 1 after it, so callers may pass any position.
double RaisedCosine(double x) { return 0.5 - 0.5 * std::cos(std::numbers::pi * std::clamp(x, 0.0, 1.0)); }

// The envelope of key-down runs with raised-cosine edges centred on each
// run's start and end, added into `envelope`.
void AddKeyedEnvelope(std::vector<double>& envelope, const Timeline& time, const std::vector<KeyRun>& runs,
                      double riseS, double fallS, double shiftS) {
  // Turns a 10 to 90 % time into the full length of the edge: 5 ms becomes 8.5 ms. The floor of
  // 0.1 ms keeps the divisions below defined when the rise or fall is zero.
  const double riseLength = std::max(riseS / kRaisedCosine10To90, 1e-4);
  const double fallLength = std::max(fallS / kRaisedCosine10To90, 1e-4);
  for (const KeyRun& run : runs) {
    const double start = run.startS + shiftS;
    const double end = run.endS + shiftS;
    const double amplitude = DbToAmplitude(run.powerDb);
    // The edge is centred on the start, so the envelope is at half its amplitude there, and the
    // samples reach half an edge beyond the run at both ends.
    const std::size_t first = time.IndexAt(start - riseLength / 2);
    const std::size_t last = time.IndexAt(end + fallLength / 2);
    for (std::size_t n = first; n < last; ++n) {
      const double t = time.TimeOf(n);
      const double up = RaisedCosine((t - (start - riseLength / 2)) / riseLength);
      const double down = 1 - RaisedCosine((t - (end - fallLength / 2)) / fallLength);
      // The smaller of the two edges wins, so a run shorter than its edges peaks below its full
      // amplitude. Adding lets overlapping runs sum, which puts the leak's floor under the keying
      // as well as between the elements.
      envelope[n] += amplitude * std::min(up, down);
    }
  }
}

// A complex gain of unit mean power made of sinusoids: with Gaussian
// frequencies its Doppler spectrum is Gaussian, with cosines of uniform
// angles it is the classic U of a flat Rayleigh fade.
class SinusoidSum {
 public:
  SinusoidSum(const std::vector<double>& frequenciesHz, Rng& rng) {
    // Each of N sinusoids carries a power of 1/N, so with random phases the sum has unit power on
    // average; a short stretch of it may lie well above or below.
    const double scale = 1 / std::sqrt(static_cast<double>(frequenciesHz.size()));
    for (double hz : frequenciesHz) {
      phasors_.push_back(std::polar(scale, Uniform(rng, 0, kTwoPi)));
      steps_.push_back(std::polar(1.0, kTwoPi * hz / kChannelRateHz));
    }
  }
  // Every call moves on by one step of the channel's rate, 1 ms, so it must be called once per
  // step and in order. Turning the phasors by a fixed product avoids a sine and cosine for each.
  Complex Next() {
    Complex sum = 0;
    for (std::size_t i = 0; i < phasors_.size(); ++i) {
      sum += phasors_[i];
      phasors_[i] *= steps_[i];
    }
    return sum;
  }

 private:
  std::vector<Complex> phasors_;
  std::vector<Complex> steps_;
};

SinusoidSum GaussianDoppler(double spreadHz, Rng& rng) {
  std::vector<double> hz;
  hz.reserve(kDopplerComponents);
  // Half the spread is the standard deviation, so spreadHz is the full width between the points
  // one deviation either side of the centre.
  for (int i = 0; i < kDopplerComponents; ++i) hz.push_back(Gauss(rng) * spreadHz / 2);
  return SinusoidSum(hz, rng);
}

SinusoidSum RayleighFade(double rateHz, Rng& rng) {
  std::vector<double> hz;
  hz.reserve(kQsbComponents);
  for (int i = 0; i < kQsbComponents; ++i) {
    // One random angle from each of 16 equal sectors spreads the frequencies evenly over the
    // circle; they stay within rateHz either side of zero.
    hz.push_back(rateHz * std::cos(kTwoPi * (i + Uniform(rng, 0, 1)) / kQsbComponents));
  }
  return SinusoidSum(hz, rng);
}

// One path of the channel: its delay and its gain at the channel's rate.
struct Tap {
  double delayS = 0;
  std::vector<Complex> gain;
};

// `keyingFromS` and `keyingToS`: the beacon's keying, in seconds from the
// audio's first sample.
std::vector<Tap> ChannelTaps(const AirBeacon& beacon, std::size_t steps, double keyingFromS, double keyingToS,
                             Rng& rng) {
  std::vector<Tap> taps;
  // Calls gainAt exactly once per step in rising time, which the SinusoidSum captured by the
  // lambdas below depends on.
  const auto fill = [&](double delayS, auto&& gainAt) {
    Tap tap{delayS, {}};
    tap.gain.reserve(steps);
    for (std::size_t i = 0; i < steps; ++i) tap.gain.push_back(gainAt(static_cast<double>(i) / kChannelRateHz));
    taps.push_back(std::move(tap));
  };
  if (beacon.spread.spreadHz > 0) {
    const double second = DbToPower(beacon.spread.secondTapDb);
    SinusoidSum first = GaussianDoppler(beacon.spread.spreadHz, rng);
    SinusoidSum later = GaussianDoppler(beacon.spread.spreadHz, rng);
    // The two weights split unit power by the ratio of the taps, so spreading leaves the mean
    // power unchanged. A second tap at 0 dB gives 0.707 to each.
    const double a1 = std::sqrt(1 / (1 + second));
    const double a2 = std::sqrt(second / (1 + second));
    fill(0.0, [&](double) { return a1 * first.Next(); });
    fill(beacon.spread.tapDelayMs / 1000, [&](double) { return a2 * later.Next(); });
  } else {
    fill(0.0, [](double) { return Complex(1, 0); });
  }
  // A level of -150 dB or less means no echo. The echo comes on top of the direct power, and its
  // phase turns once in 3.3 s, so it strengthens and weakens the direct path in turn.
  if (beacon.echoDb > -150) {
    const double amplitude = DbToAmplitude(beacon.echoDb);
    const double phase = Uniform(rng, 0, kTwoPi);
    fill(beacon.echoDelayMs / 1000,
         [&](double t) { return std::polar(amplitude, phase + kTwoPi * kEchoDopplerHz * t); });
  }
  // QSB and the slow log-normal fade act on every path alike.
  if (beacon.qsbHz > 0) {
    SinusoidSum fade = RayleighFade(beacon.qsbHz, rng);
    std::vector<Complex> gain;
    gain.reserve(steps);
    for (std::size_t i = 0; i < steps; ++i) gain.push_back(fade.Next());
    // Scales this fade to a mean power of 1 over the beacon's own keying, so the asked
    // signal-to-noise ratio is not shifted by a fade that happens to be deep or shallow. The
    // clamps keep at least one step in the mean, so its divisor is not zero.
    if (beacon.qsbSlotMean) {
      const auto first = std::min(static_cast<std::size_t>(keyingFromS * kChannelRateHz), steps - 1);
      const auto last = std::clamp(static_cast<std::size_t>(keyingToS * kChannelRateHz), first + 1, steps);
      double power = 0;
      for (std::size_t i = first; i < last; ++i) power += std::norm(gain[i]);
      const double scale = 1 / std::sqrt(power / static_cast<double>(last - first));
      for (Complex& g : gain) g *= scale;
    }
    for (Tap& tap : taps)
      for (std::size_t i = 0; i < steps; ++i) tap.gain[i] *= gain[i];
  }
  if (beacon.logNormalDb > 0) {
    std::array<double, kLogNormalRatesHz.size()> phases{};
    for (double& phase : phases) phase = Uniform(rng, 0, kTwoPi);
    // Each sine has a mean square of one half, so four sum to 2, and the factor of 0.707 brings
    // that to 1. logNormalDb is thus the standard deviation of the fade in dB, and its extremes
    // are 2.83 times that.
    const double scale = std::sqrt(2.0 / static_cast<double>(phases.size()));
    for (std::size_t i = 0; i < steps; ++i) {
      const double t = static_cast<double>(i) / kChannelRateHz;
      double unit = 0;
      for (std::size_t k = 0; k < phases.size(); ++k) unit += std::sin(kTwoPi * kLogNormalRatesHz[k] * t + phases[k]);
      const double gain = DbToAmplitude(beacon.logNormalDb * scale * unit);
      for (Tap& tap : taps) tap.gain[i] *= gain;
    }
  }
  return taps;
}

Complex GainAt(const Tap& tap, double secondsFromStart) {
  // Joins the two nearest steps by a straight line: 0.0123 s is position 12.3, so index 12 and
  // fraction 0.3. The tap must hold at least two gains; past its end the last one is held.
  const double position = std::max(0.0, secondsFromStart * kChannelRateHz);
  const auto index = std::min(static_cast<std::size_t>(position), tap.gain.size() - 2);
  const double fraction = std::min(position - static_cast<double>(index), 1.0);
  return tap.gain[index] + (tap.gain[index + 1] - tap.gain[index]) * fraction;
}

void AddBeacon(std::vector<double>& audio, const Timeline& time, const AirBeacon& beacon, Rng rng) {
  const std::vector<KeyRun> runs = BeaconKeyRuns(beacon);
  const double pathS = beacon.pathDelayMs / 1000;
  std::vector<double> envelope(time.count, 0.0);
  AddKeyedEnvelope(envelope, time, runs, beacon.riseMs / 1000, beacon.fallMs / 1000, pathS);
  if (beacon.leakageDb > -150 && !runs.empty()) {
    // One run spans the whole transmission, from before the first element to after the last dash,
    // so the floor fills the gaps between elements too.
    const KeyRun span{runs.front().startS - kLeakMarginS, runs.back().endS + kLeakMarginS, beacon.leakageDb};
    AddKeyedEnvelope(envelope, time, {span}, 0.01, 0.01, pathS);
  }
  // The spare steps make up for the truncation and give GainAt a following gain to read at the
  // last sample.
  const std::size_t steps = static_cast<std::size_t>((time.EndS() - time.FirstS()) * kChannelRateHz) + 3;
  // Run times count from the slot's start, while ChannelTaps counts from the first sample, so the
  // lead-in is added by subtracting the negative FirstS.
  const double keyingFromS = runs.empty() ? 0 : runs.front().startS + pathS - time.FirstS();
  const double keyingToS = runs.empty() ? 0 : runs.back().endS + pathS - time.FirstS();
  const std::vector<Tap> taps = ChannelTaps(beacon, steps, keyingFromS, keyingToS, rng);
  // A sinusoid of amplitude A has a power of A squared over 2: 0 dB gives 1.414 and -10 dB gives
  // 0.447.
  const double amplitude = std::sqrt(2 * DbToPower(beacon.snrDb));
  // The pitch is the asked one at the middle of the first dash.
  const auto firstDash =
      std::find_if(runs.begin(), runs.end(), [](const KeyRun& r) { return r.endS - r.startS > 0.5; });
  // Runs over 0.5 s tell the long dashes from Morse dashes, which stay shorter while an element is
  // below about 167 ms. With no long dash, 2 s after the slot's start stands in as the reference
  // for drift and wobble.
  const double dashMiddleS = (firstDash != runs.end() ? (firstDash->startS + firstDash->endS) / 2 : 2.0) + pathS;
  std::vector<std::size_t> lags;
  lags.reserve(taps.size());
  // The delay is rounded to whole samples and moves only the envelope. The carrier's phase is
  // common to the taps; their phase differences come from the complex gains.
  for (const Tap& tap : taps) lags.push_back(static_cast<std::size_t>(std::lround(tap.delayS * time.rateHz)));
  double phase = Uniform(rng, 0, kTwoPi);
  for (std::size_t n = 0; n < time.count; ++n) {
    const double t = time.TimeOf(n);
    const double sinceMiddle = t - dashMiddleS;
    const double hz = beacon.pitchHz + beacon.driftHzPerS * sinceMiddle +
                      beacon.wobbleHz * std::sin(kTwoPi * kWobbleRateHz * sinceMiddle);
    // The phase is summed from the momentary frequency, so drift and wobble bend the pitch without
    // jumps. Wrapping it keeps the number small and therefore precise.
    phase += kTwoPi * hz / time.rateHz;
    if (phase > kTwoPi) phase -= kTwoPi;
    Complex sum = 0;
    for (std::size_t k = 0; k < taps.size(); ++k) {
      // Before the delay has passed nothing has arrived on this path, and the unsigned difference
      // below would wrap.
      if (n < lags[k]) continue;
      const double e = envelope[n - lags[k]];
      if (e != 0) sum += e * GainAt(taps[k], t - time.FirstS());
    }
    // The real part of the complex gain times the rotating carrier; the gain thus sets both
    // strength and phase.
    if (sum != Complex(0, 0)) audio[n] += amplitude * (sum.real() * std::cos(phase) - sum.imag() * std::sin(phase));
  }
}

// --- Interference --------------------------------------------------------------

void AddCarrier(std::vector<double>& audio, const Timeline& time, const Carrier& carrier, Rng rng) {
  constexpr double kEdgeS = 0.005;
  std::vector<double> envelope(time.count, 0.0);
  AddKeyedEnvelope(envelope, time, {{carrier.onS, carrier.offS, 0}}, kEdgeS, kEdgeS, 0);
  const double amplitude = std::sqrt(2 * DbToPower(carrier.levelDb));
  const double phase = Uniform(rng, 0, kTwoPi);
  for (std::size_t n = 0; n < time.count; ++n) {
    if (envelope[n] == 0) continue;
    // The frequency is constant, so the phase can be worked out from the time directly, with no
    // running sum.
    audio[n] += amplitude * envelope[n] * std::cos(kTwoPi * carrier.hz * time.TimeOf(n) + phase);
  }
}

constexpr std::array<std::string_view, 16> kOperatorWords = {"CQ", "DE",  "TEST", "UR", "RST", "599", "5NN", "TU",
                                                             "73", "QRZ", "NAME", "OP", "HR",  "WX",  "ES",  "FB"};

std::string RandomCallSign(Rng& rng) {
  constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  constexpr std::string_view kDigits = "0123456789";
  const auto pick = [&](std::string_view from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
  };
  std::string call;
  call += pick(kLetters);
  if (Uniform(rng, 0, 1) < 0.5) call += pick(kLetters);
  call += pick(kDigits);
  const int suffix = std::uniform_int_distribution<int>(1, 3)(rng);
  for (int i = 0; i < suffix; ++i) call += pick(kLetters);
  return call;
}

// A human's fist: the dot from the speed, a dash and the spaces of the
// operator's own proportions, every element a little off.
std::vector<KeyRun> HandSentRuns(const HandCw& cw, const Timeline& time, Rng& rng) {
  // The usual PARIS count of 50 dots a word: 20 words a minute make a dot of 60 ms.
  const double dot = 1.2 / cw.wpm;
  const double dashRatio = Uniform(rng, 2.6, 3.4);
  const double letterSpace = Uniform(rng, 2.6, 3.8);
  const double wordSpace = Uniform(rng, 5.5, 9.0);
  const double jitter = Uniform(rng, 0.05, 0.12);
  // The floor of 0.3 dots keeps every length positive whatever the Gaussian draws, so time moves
  // on and the loop below ends.
  const auto jittered = [&](double length) { return std::max(0.3 * dot, length * (1 + jitter * Gauss(rng))); };
  std::vector<KeyRun> runs;
  double t = cw.startS;
  while (t < time.EndS()) {
    const std::string word =
        Uniform(rng, 0, 1) < 0.4
            ? RandomCallSign(rng)
            : std::string(
                  kOperatorWords[std::uniform_int_distribution<std::size_t>(0, kOperatorWords.size() - 1)(rng)]);
    for (const char c : word) {
      const std::optional<std::string_view> code = MorseOf(c);
      if (!code) continue;
      for (const char symbol : *code) {
        const double length = jittered(symbol == '-' ? dashRatio * dot : dot);
        runs.push_back({t, t + length, 0});
        t += length + jittered(dot);
      }
      // The spaces build on each other: one dot already follows each element, this completes the
      // letter space, and the step after the word completes the word space. With a letter space of
      // 3 and a word space of 7 that is 1 + 2 + 4 dots, or 420 ms at a 60 ms dot.
      t += jittered((letterSpace - 1) * dot);
    }
    t += jittered((wordSpace - letterSpace) * dot);
    if (Uniform(rng, 0, 1) < 0.1) t += Uniform(rng, 0.5, 2.0);  // a pause to think
  }
  return runs;
}

void AddHandCw(std::vector<double>& audio, const Timeline& time, const HandCw& cw, Rng rng) {
  const std::vector<KeyRun> runs = HandSentRuns(cw, time, rng);
  std::vector<double> envelope(time.count, 0.0);
  const double edge = Uniform(rng, 0.003, 0.008);
  AddKeyedEnvelope(envelope, time, runs, edge, edge, 0);
  const double amplitude = std::sqrt(2 * DbToPower(cw.levelDb));
  const double phase = Uniform(rng, 0, kTwoPi);
  for (std::size_t n = 0; n < time.count; ++n) {
    if (envelope[n] == 0) continue;
    audio[n] += amplitude * envelope[n] * std::cos(kTwoPi * cw.hz * time.TimeOf(n) + phase);
  }
}

// Scales `part` to a mean power of `levelDb` over the samples `counted`
// picks (all when empty) and adds it.
void AddAtLevel(std::vector<double>& audio, const std::vector<double>& part, double levelDb,
                const std::vector<bool>& counted = {}) {
  double power = 0;
  std::size_t samples = 0;
  for (std::size_t n = 0; n < part.size(); ++n) {
    if (!counted.empty() && !counted[n]) continue;
    power += part[n] * part[n];
    ++samples;
  }
  // A part that is silent where counted has no level to scale from; returning here also avoids a
  // division by zero.
  if (samples == 0 || power == 0) return;
  const double gain = std::sqrt(DbToPower(levelDb) / (power / static_cast<double>(samples)));
  // The gain applies to the whole part, including samples left out of the measurement.
  for (std::size_t n = 0; n < part.size(); ++n) audio[n] += gain * part[n];
}

// Symbols of a data signal: the frequency (or phase) of each at its baud.
void AddData(std::vector<double>& audio, const Timeline& time, const DataSignal& data, Rng rng) {
  // The modes fill this buffer at whatever scale suits them, as AddAtLevel sets the power at the
  // end.
  std::vector<double> part(time.count, 0.0);
  const double dt = 1.0 / time.rateHz;
  double phase = Uniform(rng, 0, kTwoPi);
  switch (data.mode) {
    case DataMode::kRtty: {
      // 45.45 baud, 170-Hz shift: a start bit, five data bits and 1.5 stop
      // bits a character, some idle mark between characters; continuous phase.
      constexpr double kBaud = 45.45, kShiftHz = 170;
      constexpr double kSmoothS = 0.002;
      std::vector<double> bits;  // +1 mark, -1 space, one per half bit
      // Working in half bits makes the 1.5 stop bits a whole number. A character is 2 + 10 + 3 =
      // 15 halves, or 165 ms. The extra second of bits covers the random offset.
      while (static_cast<double>(bits.size()) / (2 * kBaud) < time.EndS() - time.FirstS() + 1) {
        bits.insert(bits.end(), 2, -1.0);
        for (int i = 0; i < 5; ++i) bits.insert(bits.end(), 2, Uniform(rng, 0, 1) < 0.5 ? 1.0 : -1.0);
        bits.insert(bits.end(), 3, 1.0);
        if (Uniform(rng, 0, 1) < 0.2)
          bits.insert(bits.end(), 2 * std::uniform_int_distribution<std::size_t>(1, 6)(rng), 1.0);
      }
      const double offset = Uniform(rng, 0, 1 / kBaud);
      double shift = 1;
      // A one-pole filter with a time constant of 2 ms rounds the change between mark and space,
      // which narrows the signal; its output glides between +1 and -1, that is 85 Hz either side
      // of the centre.
      const double smooth = 1 - std::exp(-dt / kSmoothS);
      for (std::size_t n = 0; n < time.count; ++n) {
        const auto index = static_cast<std::size_t>((static_cast<double>(n) * dt + offset) * 2 * kBaud);
        shift += (bits[std::min(index, bits.size() - 1)] - shift) * smooth;
        phase += kTwoPi * (data.centreHz + shift * kShiftHz / 2) * dt;
        part[n] = std::cos(phase);
      }
      break;
    }
    case DataMode::kPsk: {
      // 31.25 baud BPSK: a zero bit turns the phase over, the amplitude
      // going through zero along a cosine; characters parted by two zeros.
      constexpr double kBaud = 31.25;
      std::vector<double> signs{1.0};
      while (static_cast<double>(signs.size()) / kBaud < time.EndS() - time.FirstS() + 1) {
        const int ones = std::uniform_int_distribution<int>(1, 8)(rng);
        // The loop draws the bits of a character, not just ones: each keeps the sign with a chance
        // of 0.6 and turns it over otherwise.
        for (int i = 0; i < ones; ++i) signs.push_back(Uniform(rng, 0, 1) < 0.6 ? signs.back() : -signs.back());
        signs.push_back(-signs.back());
        signs.push_back(-signs.back());
      }
      for (std::size_t n = 0; n < time.count; ++n) {
        const double symbols = static_cast<double>(n) * dt * kBaud;
        // Stops at the last symbol but one, because the line below also reads the symbol after k.
        const auto k = std::min(static_cast<std::size_t>(symbols), signs.size() - 2);
        const double x = symbols - static_cast<double>(k);
        // Between equal signs the value stays at full amplitude; between opposite ones it passes
        // through zero halfway through the symbol.
        const double value = signs[k] + (signs[k + 1] - signs[k]) * RaisedCosine(x);
        part[n] = value * std::cos(kTwoPi * data.centreHz * static_cast<double>(n) * dt + phase);
      }
      break;
    }
    case DataMode::kMfsk: {
      // Sixteen tones 15.625 Hz apart at 15.625 baud, continuous phase.
      constexpr double kBaud = 15.625, kSpacingHz = 15.625;
      constexpr int kTones = 16;
      std::vector<int> tones;
      while (static_cast<double>(tones.size()) / kBaud < time.EndS() - time.FirstS() + 1) {
        tones.push_back(std::uniform_int_distribution<int>(0, kTones - 1)(rng));
      }
      for (std::size_t n = 0; n < time.count; ++n) {
        const auto k = std::min(static_cast<std::size_t>(static_cast<double>(n) * dt * kBaud), tones.size() - 1);
        // Centres the sixteen tones on centreHz: tone 0 lies 117.19 Hz below it and tone 15 as far
        // above.
        phase += kTwoPi * (data.centreHz + (tones[k] - (kTones - 1) / 2.0) * kSpacingHz) * dt;
        part[n] = std::cos(phase);
      }
      break;
    }
  }
  AddAtLevel(audio, part, data.levelDb);
}

// A formant synthesiser: a glottal pulse train whose pitch glides, through
// three resonators that move from vowel to vowel, syllable by syllable,
// words and phrases parted by pauses; now and then a hiss for a consonant.
struct Vowel {
  double f1, f2, f3;
};
constexpr std::array<Vowel, 7> kVowels = {{{730, 1090, 2440},
                                           {530, 1840, 2480},
                                           {270, 2290, 3010},
                                           {570, 840, 2410},
                                           {300, 870, 2240},
                                           {660, 1720, 2410},
                                           {490, 1350, 1690}}};
constexpr std::array<double, 3> kFormantBandwidthsHz = {80, 110, 160};

// A two-pole resonance for one formant. Tune replaces the coefficients but keeps the last two
// outputs, so the sound runs on while the vowel changes. A positive bandwidth puts the poles
// inside the unit circle, so the ringing dies away.
class Resonator {
 public:
  void Tune(double hz, double bandwidthHz, int rateHz) {
    c_ = -std::exp(-kTwoPi * bandwidthHz / rateHz);
    b_ = 2 * std::exp(-std::numbers::pi * bandwidthHz / rateHz) * std::cos(kTwoPi * hz / rateHz);
    // Makes the gain exactly 1 at 0 Hz, so resonators in series do not change the overall level
    // there.
    a_ = 1 - b_ - c_;
  }
  double Next(double x) {
    const double y = a_ * x + b_ * y1_ + c_ * y2_;
    y2_ = y1_;
    y1_ = y;
    return y;
  }

 private:
  double a_ = 1, b_ = 0, c_ = 0, y1_ = 0, y2_ = 0;
};

// The flow through one glottal period, x from 0 to 1: it rises over the first 40 %, falls over the
// next 16 % and is zero for the rest. Both branches give 1 at 0.4, so the curve has no step there.
double GlottalPulse(double x) {
  constexpr double kOpen = 0.4, kClosing = 0.16;
  if (x < kOpen) return 0.5 - 0.5 * std::cos(std::numbers::pi * x / kOpen);
  if (x < kOpen + kClosing) return std::cos(std::numbers::pi / 2 * (x - kOpen) / kClosing);
  return 0;
}

struct Syllable {
  double startS, lengthS;
  Vowel vowel;
  double f0StartHz, f0EndHz;
  bool hiss;
  double loudness;
};

std::vector<Syllable> SpeechSyllables(const Timeline& time, Rng& rng) {
  std::vector<Syllable> syllables;
  // Speech begins up to a second before the audio, so the recording may open in the middle of a
  // word.
  double t = time.FirstS() - Uniform(rng, 0, 1.0);
  const double voice = Uniform(rng, 90, 250);
  while (t < time.EndS()) {
    const int words = std::uniform_int_distribution<int>(2, 7)(rng);
    double f0 = voice * Uniform(rng, 1.0, 1.25);
    for (int w = 0; w < words; ++w) {
      const int count = std::uniform_int_distribution<int>(1, 4)(rng);
      for (int s = 0; s < count; ++s) {
        const double length = Uniform(rng, 0.15, 0.30);
        // Pitch wanders by a random factor from syllable to syllable; the limits keep it between
        // 0.8 and 1.4 times the speaker's own, however long the phrase.
        const double next = std::clamp(f0 * Uniform(rng, 0.85, 1.12), 0.8 * voice, 1.4 * voice);
        // The members of a braced list are evaluated from left to right, which fixes the order of
        // the draws; reordering the fields of Syllable would change the speech for a given seed.
        syllables.push_back({t, length, kVowels[std::uniform_int_distribution<std::size_t>(0, kVowels.size() - 1)(rng)],
                             f0, next, Uniform(rng, 0, 1) < 0.3, Uniform(rng, 0.5, 1.0)});
        f0 = next * 0.98;  // the phrase's pitch falls
        t += length;
      }
      t += Uniform(rng, 0.03, 0.15);
    }
    t += Uniform(rng, 0.3, 0.9);
  }
  return syllables;
}

void AddSpeech(std::vector<double>& audio, const Timeline& time, const Speech& speech, Rng rng) {
  const std::vector<Syllable> syllables = SpeechSyllables(time, rng);
  std::vector<double> part(time.count, 0.0);
  // Marks the samples that define the speech level, so pauses and weak edges do not dilute the
  // measurement.
  std::vector<bool> voiced(time.count, false);
  std::vector<double> hiss(time.count, 0.0);  // the consonants, apart: they are set against the vowels
  std::vector<bool> hissy(time.count, false);
  std::array<Resonator, 3> tract;
  Resonator hissFilter;
  hissFilter.Tune(Uniform(rng, 2200, 3200), 600, time.rateHz);
  Vowel previous = kVowels[0];
  double pulsePhase = 0, lastPulse = 0, periodJitter = 1;
  constexpr double kJitter = 0.01;
  constexpr double kGlideShare = 0.4, kAttackS = 0.03, kReleaseS = 0.05, kHissS = 0.06;
  constexpr std::size_t kRetuneSamples = 16;
  std::size_t index = 0;
  for (const Syllable& syllable : syllables) {
    const std::size_t first = time.IndexAt(syllable.startS);
    const std::size_t last = time.IndexAt(syllable.startS + syllable.lengthS);
    // Starts no earlier than the first sample not yet written, so syllables cannot overwrite each
    // other.
    for (std::size_t n = std::max(first, index); n < last; ++n) {
      const double x = (time.TimeOf(n) - syllable.startS) / syllable.lengthS;
      // The coefficients need exponentials and a cosine each, so they are renewed every 16 samples
      // only, 2 ms at 8000 Hz, which is short beside the glide.
      if ((n - first) % kRetuneSamples == 0) {
        const double glide = RaisedCosine(x / kGlideShare);
        const std::array<double, 3> formants = {previous.f1 + (syllable.vowel.f1 - previous.f1) * glide,
                                                previous.f2 + (syllable.vowel.f2 - previous.f2) * glide,
                                                previous.f3 + (syllable.vowel.f3 - previous.f3) * glide};
        for (std::size_t k = 0; k < tract.size(); ++k) {
          // Holds the resonance below half the sample rate: at 6000 Hz a formant of 3010 Hz is
          // tuned to 2700 Hz.
          tract[k].Tune(std::min(formants[k], 0.45 * time.rateHz), kFormantBandwidthsHz[k], time.rateHz);
        }
      }
      const double sinceStart = x * syllable.lengthS;
      const double untilEnd = (1 - x) * syllable.lengthS;
      double sample = 0;
      // The hiss takes the place of the vowel for the first 60 ms. The attack of 30 ms is over by
      // then, so a vowel after a hiss enters at full loudness.
      if (syllable.hiss && sinceStart < kHissS) {
        hiss[n] = hissFilter.Next(Gauss(rng));
        hissy[n] = true;
      } else {
        const double f0 = syllable.f0StartHz + (syllable.f0EndHz - syllable.f0StartHz) * x;
        pulsePhase += f0 * periodJitter / time.rateHz;
        if (pulsePhase >= 1) {
          // No two glottal periods are quite the same length.
          pulsePhase -= 1;
          periodJitter = 1 + kJitter * Gauss(rng);
        }
        const double pulse = GlottalPulse(pulsePhase);
        double source = pulse - lastPulse + 0.01 * Gauss(rng);  // the lips radiate the flow's change
        lastPulse = pulse;
        const double envelope = syllable.loudness * std::min({1.0, sinceStart / kAttackS, untilEnd / kReleaseS});
        // The resonators work in series, each filtering the output of the one before.
        for (Resonator& r : tract) source = r.Next(source);
        sample = envelope * source;
        voiced[n] = envelope > 0.2;
      }
      part[n] = sample;
    }
    index = std::max(index, last);
    // Kept for syllables outside the audio too, so the first audible one glides from the vowel
    // spoken before it.
    previous = syllable.vowel;
  }
  constexpr double kHissUnderVowelsDb = -12;
  const auto meanPower = [](const std::vector<double>& x, const std::vector<bool>& where) {
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t n = 0; n < x.size(); ++n) {
      if (!where[n]) continue;
      sum += x[n] * x[n];
      ++count;
    }
    return count == 0 ? 0.0 : sum / static_cast<double>(count);
  };
  const double vowels = meanPower(part, voiced), consonants = meanPower(hiss, hissy);
  if (consonants > 0 && vowels > 0) {
    // Sets the hisses 12 dB below the vowels in mean power, each measured over its own samples.
    // Without any vowel there is no reference, and the hiss is left out.
    const double gain = std::sqrt(vowels / consonants * DbToPower(kHissUnderVowelsDb));
    for (std::size_t n = 0; n < part.size(); ++n) part[n] += gain * hiss[n];
  }
  // Comes before the levelling because the shift can drop components and so change the power. It
  // does not move the sound in time, so `voiced` still fits.
  if (speech.mistuneHz != 0) ShiftFrequency(part, time.rateHz, speech.mistuneHz);
  AddAtLevel(audio, part, speech.levelDb, voiced);
}

// Static crashes: Poisson arrivals, each a cluster of a few noise bursts
// with exponential tails, their peaks spread log-normally around the level.
void AddCrashes(std::vector<double>& audio, const Timeline& time, const Crashes& crashes, Rng rng) {
  constexpr double kSpreadDb = 6, kLaterBurstStepDb = 6;
  // Exponential gaps with a mean of 1/perSecond make the arrivals Poisson. The rate must be
  // positive, which MakeAirSlot checks before calling.
  std::exponential_distribution<double> gap(crashes.perSecond);
  for (double t = time.FirstS() + gap(rng); t < time.EndS();) {
    const int bursts = std::uniform_int_distribution<int>(1, 4)(rng);
    const double peakDb = crashes.levelDb + kSpreadDb * Gauss(rng);
    for (int b = 0; b < bursts; ++b) {
      const double start = t + Uniform(rng, 0, 0.02);
      const double tail = Uniform(rng, 0.003, 0.03);
      // White over the whole band: this much power in 2500 Hz at its peak.
      const double amplitude =
          std::sqrt(DbToPower(peakDb - kLaterBurstStepDb * b) * time.rateHz / (2 * kNoiseBandwidthHz));
      const std::size_t first = time.IndexAt(start);
      // After six time constants the amplitude is down to 0.25 %, about 52 dB below the peak, and
      // the rest is cut.
      const std::size_t last = time.IndexAt(start + 6 * tail);
      for (std::size_t n = first; n < last; ++n) {
        audio[n] += amplitude * std::exp(-(time.TimeOf(n) - start) / tail) * Gauss(rng);
      }
    }
    t += gap(rng);
  }
}

void AddHum(std::vector<double>& audio, const Timeline& time, double levelDb, Rng rng) {
  constexpr std::array<double, 3> kHarmonicsHz = {50, 100, 150};
  constexpr std::array<double, 3> kShares = {1.0, 0.5, 0.3};
  double total = 0;
  // Sums the powers of the three harmonics, (1 + 0.25 + 0.09) / 2 = 0.67, so that levelDb applies
  // to the hum as a whole and not to the 50 Hz part alone.
  for (double share : kShares) total += share * share / 2;
  const double scale = std::sqrt(DbToPower(levelDb) / total);
  std::array<double, 3> phases{};
  for (double& p : phases) p = Uniform(rng, 0, kTwoPi);
  for (std::size_t n = 0; n < time.count; ++n) {
    const double t = time.TimeOf(n);
    for (std::size_t k = 0; k < kHarmonicsHz.size(); ++k) {
      audio[n] += scale * kShares[k] * std::cos(kTwoPi * kHarmonicsHz[k] * t + phases[k]);
    }
  }
}

// White noise of unit power in 2500 Hz; pink-ish bends it around `pivotHz`
// so that the density there stays the same.
void AddNoise(std::vector<double>& audio, const Timeline& time, double pinkSlope, double pivotHz, Rng rng) {
  // White noise spreads its power evenly up to half the sample rate, so its total must exceed 1
  // for 2500 Hz of it to hold 1. At 8000 Hz the variance is 1.6 and sigma 1.265.
  const double sigma = std::sqrt(time.rateHz / (2 * kNoiseBandwidthHz));
  std::vector<double> noise(time.count);
  for (double& v : noise) v = sigma * Gauss(rng);
  if (pinkSlope != 0) {
    ShapeSpectrum(noise, time.rateHz,
                  [&](double hz) { return std::pow(std::max(hz, kPinkFloorHz) / pivotHz, -pinkSlope / 2); });
  }
  for (std::size_t n = 0; n < time.count; ++n) audio[n] += noise[n];
}

// Zero up to 200 Hz, a half at 275 Hz, full from 350 to 2600 Hz and zero again from 2800 Hz,
// before the ripple. The ripple swings by half of rippleDb either way, so rippleDb is its range
// from peak to trough.
double PassbandGain(double hz, double rippleDb, double ripplePhase) {
  double edge = 0;
  if (hz <= kPassLowStartHz || hz >= kPassHighEndHz) return 0;
  if (hz < kPassLowEndHz) {
    edge = RaisedCosine((hz - kPassLowStartHz) / (kPassLowEndHz - kPassLowStartHz));
  } else if (hz > kPassHighStartHz) {
    edge = 1 - RaisedCosine((hz - kPassHighStartHz) / (kPassHighEndHz - kPassHighStartHz));
  } else {
    edge = 1;
  }
  return edge * DbToAmplitude(rippleDb / 2 * std::sin(kTwoPi * hz / kRipplePeriodHz + ripplePhase));
}

// A peak detector in the receiver: a fast attack, a hang, then a decay in
// dB per second; the gain holds the peak to the threshold, never above 1.
void ApplyAgc(std::vector<double>& audio, const Timeline& time, const ReceiverAgc& agc, bool passband) {
  const double bandwidth = passband ? kNoiseBandwidthHz : time.rateHz / 2.0;
  // The threshold is relative to the peak of a sinusoid as strong as the noise in the audio's
  // bandwidth: about 2500 Hz behind the passband, half the sample rate without it. With the
  // passband, 0 dB gives 1.414.
  const double target = DbToAmplitude(agc.thresholdDb) * std::sqrt(2 * bandwidth / kNoiseBandwidthHz);
  const double attack = 1 - std::exp(-1 / (agc.attackMs / 1000 * time.rateHz));
  const auto hangSamples = static_cast<std::size_t>(agc.hangMs / 1000 * time.rateHz);
  // The decay as a factor per sample: 20 dB per second at 8000 Hz is 0.0025 dB a sample, or
  // 0.99971.
  const double decay = DbToAmplitude(-agc.decayDbPerS / time.rateHz);
  // Starting at the target means a gain of 1 at the first sample, and the decay does not take the
  // level below it.
  double level = target;
  std::size_t hang = 0;
  for (double& sample : audio) {
    const double magnitude = std::abs(sample);
    // Each sample above the level restarts the hang. The level closes only part of the gap per
    // sample, so the start of a sudden strong signal still comes through above the target.
    if (magnitude > level) {
      level += (magnitude - level) * attack;
      hang = hangSamples;
    } else if (hang > 0) {
      --hang;
    } else {
      level = std::max(target, level * decay);
    }
    sample *= std::min(1.0, target / level);
  }
}

}  // namespace

// Key-down times in seconds from the slot's start, in rising order and without the path delay,
// which AddBeacon adds. Characters with no Morse code are skipped and leave no gap.
std::vector<KeyRun> BeaconKeyRuns(const AirBeacon& beacon) {
  std::vector<KeyRun> runs;
  const double element = beacon.elementMs / 1000;
  const double trim = beacon.keyDownTrimMs / 1000;
  const double start = beacon.slotOffsetS + beacon.callStartS;
  double t = start;
  bool firstLetter = true;
  for (const char c : beacon.callSign) {
    const std::optional<std::string_view> code = MorseOf(c);
    if (!code) continue;
    if (!firstLetter) t += 2 * element;  // a letter space is three elements, one already passed
    firstLetter = false;
    for (const char symbol : *code) {
      const double length = (symbol == '-' ? 3 : 1) * element;
      // The trim moves only the end of the key-down; the next element still starts on the nominal
      // grid, so a positive trim shortens the space after it.
      runs.push_back({t, t + length + trim, 0});
      t += length + element;
    }
  }
  if (runs.empty() || !beacon.dashes) return runs;
  // Takes the trim off again, so that the gap before the first dash counts from the nominal end of
  // the call.
  const double callEnd = runs.back().endS - trim;
  const bool original = beacon.controller == Controller::kOriginal;
  const double firstDash = callEnd + (original ? kOriginalGapAfterCallElements * element : kGpsGapAfterCallS);
  // A positive dashPeriodS overrides the default of either controller.
  const double period = beacon.dashPeriodS > 0 ? beacon.dashPeriodS : original ? kOriginalDashPeriodS : kGpsDashPeriodS;
  const double dash = original ? kOriginalDashS : kGpsDashS;
  for (int i = 0; i < kDashCount; ++i) {
    const double dashStart = firstDash + i * period;
    runs.push_back({dashStart, dashStart + dash + trim, kDashStepDb * i});
  }
  return runs;
}

// The expected answer for a detector: when the call's first element arrives, path delay included,
// and the pitch, which with drift or wobble holds only at the middle of the first dash.
AirTruth TruthOf(const AirBeacon& beacon) {
  return {beacon.slotOffsetS + beacon.callStartS + beacon.pathDelayMs / 1000, beacon.pitchHz};
}

AirSlot MakeAirSlot(const AirSettings& settings) {
  const int rate = settings.rateHz;
  const auto slotStart = static_cast<std::size_t>(std::lround(settings.leadInS * rate));
  // Lead-in and remainder are rounded separately, so the slot starts exactly on a sample.
  const auto count = slotStart + static_cast<std::size_t>(std::lround((kSlotS + settings.tailS) * rate));
  const Timeline time{rate, slotStart, count};
  std::vector<double> audio(count, 0.0);
  // Each kind of signal has its own block of stream numbers: beacons from 1, carriers from 101 and
  // so on. Adding a carrier thus leaves the other signals as they were. The blocks stay apart for
  // up to 99 signals of a kind.
  std::uint64_t stream = 0;
  for (const AirBeacon& beacon : settings.beacons) AddBeacon(audio, time, beacon, StreamOf(settings.seed, ++stream));
  stream = 100;
  for (const Carrier& carrier : settings.carriers) AddCarrier(audio, time, carrier, StreamOf(settings.seed, ++stream));
  stream = 200;
  for (const HandCw& cw : settings.handCw) AddHandCw(audio, time, cw, StreamOf(settings.seed, ++stream));
  stream = 300;
  for (const DataSignal& data : settings.data) AddData(audio, time, data, StreamOf(settings.seed, ++stream));
  stream = 400;
  for (const Speech& speech : settings.speech) AddSpeech(audio, time, speech, StreamOf(settings.seed, ++stream));
  if (settings.crashes.perSecond > 0) AddCrashes(audio, time, settings.crashes, StreamOf(settings.seed, 500));
  if (settings.humDb > -150) AddHum(audio, time, settings.humDb, StreamOf(settings.seed, 501));
  if (settings.noise) {
    // Pink noise keeps its density at the first beacon's pitch, so that beacon's signal-to-noise
    // ratio holds whatever the slope.
    const double pivot = settings.beacons.empty() ? 700.0 : settings.beacons.front().pitchHz;
    AddNoise(audio, time, settings.pinkSlope, pivot, StreamOf(settings.seed, 502));
  }
  // The filter and then the AGC act on the finished sum, as in a receiver: signals outside the
  // passband are gone before the gain control can react to them.
  if (settings.passband) {
    Rng rng = StreamOf(settings.seed, 503);
    const double ripplePhase = Uniform(rng, 0, kTwoPi);
    ShapeSpectrum(audio, rate, [&](double hz) { return PassbandGain(hz, settings.rippleDb, ripplePhase); });
  }
  if (settings.agc.on) ApplyAgc(audio, time, settings.agc, settings.passband);

  double peak = 0;
  for (double v : audio) peak = std::max(peak, std::abs(v));
  AirSlot slot;
  slot.slotStart = slotStart;
  slot.rateHz = rate;
  // The usual gain puts the noise at 0.03 of full scale. Only a peak above 30 would then pass 0.9,
  // and the gain is lowered to fit: a peak of 60 gives 0.015. Silence has a peak of 0 and takes
  // the fixed gain, so nothing is divided by zero.
  slot.outputGain = peak * kOutputNoiseRms > kOutputPeak ? kOutputPeak / peak : kOutputNoiseRms;
  slot.samples.reserve(count);
  for (double v : audio) {
    double out = v * slot.outputGain;
    // Rounds to the steps of 16-bit audio but keeps the value as a fraction of full scale; the
    // gain above has already kept it within 0.9, so no clipping is needed.
    if (settings.quantise16) out = std::round(out * kFullScale16) / kFullScale16;
    slot.samples.push_back(static_cast<float>(out));
  }
  return slot;
}

}  // namespace velmaris::test
