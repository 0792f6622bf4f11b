#include "listen/dash_measure.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "listen/complex_product.hpp"
#include "listen/order_statistics.hpp"

namespace velmaris {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kWindowS = 0.1;  // the noise and the dashes' SNR: Hann windows this long
constexpr double kWindowStrideS = 0.004;
constexpr std::array<double, 4> kNoiseOffsetsHz = {-40, -25, 25, 40};
constexpr double kEdgeS = 0.004;  // windows are kept this far inside a stretch
constexpr double kTailReachS = 9.9;
constexpr double kSnrBandwidthHz = 2500;
// A dash is heard when its whole second, summed coherently, stands this
// many times over the noise's (one in 8000 by chance), or its windows on
// average stand kWindowsSigma deviations over it.
constexpr double kWholeDashLeast = 9.0;
constexpr double kWindowsSigma = 3.5;
// A tone that comes by paths of several Doppler shifts is spread over
// tens of hertz, and its highest line is anywhere in the spread: its pitch
// is the spread's centre of power. A steady tone keeps nearly all its
// power within a hertz or two of its line, and is left at the line. The
// centre is looked for within kSpreadReachHz (inside the envelope's flat
// band), where the tone stands far enough over the noise for its centre to
// be sure.
constexpr double kSpreadReachHz = 50;
constexpr double kSpreadStepHz = 1;
constexpr double kLineReachHz = 1.5;
constexpr double kSpreadConcentrationMost = 0.5;
constexpr double kSpreadLeastOverNoise = 150;
// The search reaches only so far from where it stands, which pulls the
// centre back toward its start: it is taken again from the new centre
// until it moves less than half a step.
constexpr int kSpreadRecentrings = 5;
// The noise's power a step is the same mean over any length of key-up, so
// a long call sign, which leaves less than a second after the last dash,
// still gives it; this much at least, for a steady figure over the steps.
constexpr double kSpreadNoiseLeastS = 0.25;
// A steady tone's dash summed whole gathers as much as its eighths
// summed apart, times eight; a spread one barely more than they do (and
// so noise). Other signals beside the pitch, which would pull a centre
// of power, barely enter either sum.
constexpr double kSteadyPieceS = 0.125;
constexpr double kSteadyGainLeast = 7;

using Complex = std::complex<double>;

std::vector<Complex> Shifted(const ToneEnvelope& e, double hz) {
  std::vector<Complex> out(e.z.size());
  const Complex step = std::polar(1.0, -kTwoPi * hz / e.rateHz);
  Complex rotation = 1;
  for (std::size_t n = 0; n < e.z.size(); ++n) {
    out[n] = Times(Complex(e.z[n]), rotation);
    rotation = Times(rotation, step);
    if (n % 256 == 255) rotation /= std::abs(rotation);
  }
  return out;
}

// The powers of the windows whose whole span lies in [from, to).
void AddWindows(const std::vector<Complex>& z, const std::vector<double>& window, long from, long to, long stride,
                std::vector<double>& into) {
  const auto length = static_cast<long>(window.size());
  from = std::max(from, 0L);
  to = std::min(to, static_cast<long>(z.size()));
  for (long s = from; s + length <= to; s += stride) {
    Complex acc = 0;
    for (long j = 0; j < length; ++j) acc += window[static_cast<std::size_t>(j)] * z[static_cast<std::size_t>(s + j)];
    into.push_back(std::norm(acc));
  }
}

// The power at each step from `centreHz - kSpreadReachHz` to
// `centreHz + kSpreadReachHz`, of the stretch [from, to) of `z`.
std::vector<double> PowerAround(const std::vector<Complex>& z, double rateHz, long from, long to, double centreHz) {
  const auto steps = std::lround(kSpreadReachHz / kSpreadStepHz);
  std::vector<double> power;
  from = std::max(from, 0L);
  to = std::min(to, static_cast<long>(z.size()));
  for (long k = -steps; k <= steps; ++k) {
    const double hz = centreHz + static_cast<double>(k) * kSpreadStepHz;
    const Complex step = std::polar(1.0, -kTwoPi * hz / rateHz);
    Complex rotation = 1, sum = 0;
    for (long n = from; n < to; ++n) {
      sum += Times(z[static_cast<std::size_t>(n)], rotation);
      rotation = Times(rotation, step);
    }
    power.push_back(std::norm(sum) / static_cast<double>(std::max(1L, to - from)));
  }
  return power;
}

// Whether the dash [from, to) of `z` holds one steady tone: see
// kSteadyGainLeast. Pieces a crash hit are left out of both sums.
bool IsSteadyDash(const EnvelopeSums& sums, const std::vector<Complex>& z, Stretch dash) {
  const long piece = std::max(1L, std::lround(kSteadyPieceS * sums.Envelope().rateHz));
  Complex whole = 0;
  double pieces = 0;
  long count = 0;
  for (long a = std::max(0L, dash.from); a + piece <= std::min(dash.to, static_cast<long>(z.size())); a += piece) {
    if (sums.CrashWithin(a, a + piece)) continue;
    Complex sum = 0;
    for (long n = a; n < a + piece; ++n) sum += z[static_cast<std::size_t>(n)];
    whole += sum;
    pieces += std::norm(sum);
    ++count;
  }
  return count < 2 || std::norm(whole) >= kSteadyGainLeast * pieces;
}

// `z` with the samples static crashes hit set to nothing: a crash is
// broadband, and would pull a centre of power wherever it hit.
std::vector<Complex> WithoutCrashes(const EnvelopeSums& sums, std::vector<Complex> z) {
  if (!sums.CrashWithin(0, static_cast<long>(z.size()))) return z;
  for (std::size_t n = 0; n < z.size(); ++n) {
    const auto at = static_cast<long>(n);
    if (sums.CrashWithin(at, at + 1)) z[n] = 0;
  }
  return z;
}

// The first dash's pitch off its line in `z` (at 0 Hz): 0, or, for a
// tone spread over many hertz, the centre of its power. `noise`: key-up
// whose power a step stands for the noise's (up to the dash's length of it).
double DashPitchShift(const std::vector<Complex>& z, double rateHz, Stretch dash, Stretch noise) {
  if (static_cast<double>(noise.Length()) < kSpreadNoiseLeastS * rateHz) return 0;
  noise.to = std::min(noise.to, noise.from + dash.Length());
  double centre = 0;
  for (int pass = 0; pass < kSpreadRecentrings; ++pass) {
    const std::vector<double> power = PowerAround(z, rateHz, dash.from, dash.to, centre);
    const std::vector<double> floor = PowerAround(z, rateHz, noise.from, noise.to, centre);
    double noisePower = 0;
    for (const double v : floor) noisePower += v;
    noisePower /= static_cast<double>(floor.size());
    const auto middle = static_cast<long>(power.size() / 2);
    const auto line = std::lround(kLineReachHz / kSpreadStepHz);
    double total = 0, atLine = 0, moment = 0;
    for (long k = 0; k < static_cast<long>(power.size()); ++k) {
      const double excess = std::max(0.0, power[static_cast<std::size_t>(k)] - noisePower);
      total += excess;
      moment += excess * static_cast<double>(k - middle) * kSpreadStepHz;
      if (std::abs(k - middle) <= line) atLine += excess;
    }
    if (total < kSpreadLeastOverNoise * noisePower || atLine > kSpreadConcentrationMost * total) {
      return centre;
    }
    centre += moment / total;
    if (std::abs(moment / total) < kSpreadStepHz / 2) break;
  }
  return centre;
}

}  // namespace

SlotHearing MeasureDashes(const EnvelopeSums& sums, const PatternFit& fit, std::string_view callSign) {
  const ToneEnvelope& e = sums.Envelope();
  const KeyingPattern p = MakeKeyingPattern(callSign, fit.controller, fit.elementMs, e.rateHz);
  const auto length = static_cast<std::size_t>(std::lround(kWindowS * e.rateHz));
  std::vector<double> window(length);
  double sum = 0, sumSquares = 0;
  for (std::size_t j = 0; j < length; ++j) {
    window[j] = 0.5 - 0.5 * std::cos(kTwoPi * (static_cast<double>(j) + 0.5) / static_cast<double>(length));
    sum += window[j];
  }
  for (double& w : window) {
    w /= sum;
    sumSquares += w * w;
  }
  // The window's noise bandwidth, both sides: the SNR's noise is scaled from it to 2500 Hz.
  const double bandwidthHz = e.rateHz * sumSquares;
  const long stride = std::max(1L, std::lround(kWindowStrideS * e.rateHz));
  const long edge = std::lround(kEdgeS * e.rateHz);
  const long start = fit.start;
  const long last = std::min(sums.Last(), start + std::lround(kTailReachS * e.rateHz));

  std::vector<double> noise;
  for (const double offset : kNoiseOffsetsHz) {
    const std::vector<Complex> z = Shifted(e, fit.evidence.dashShiftHz + offset);
    for (const Stretch& gap : p.keyUp)
      AddWindows(z, window, start + gap.from + edge, start + gap.to - edge, stride, noise);
    AddWindows(z, window, start + p.End() + edge, last, stride, noise);
  }
  SlotHearing hearing;
  if (noise.empty()) return hearing;
  // Windows of noise alone have exponential powers: the mean from the median.
  const double noisePower = std::max(MedianOf(noise) / std::numbers::ln2, 1e-30);
  const std::vector<Complex> atPitch = Shifted(e, fit.evidence.dashShiftHz);
  for (int d = 0; d < kDashCount; ++d) {
    const Stretch dash = p.dashes[static_cast<std::size_t>(d)];
    std::vector<double> powers;
    AddWindows(atPitch, window, start + dash.from + edge, start + dash.to - edge, stride, powers);
    if (powers.empty() || start + dash.to > sums.Last()) break;
    double mean = 0;
    for (const double v : powers) mean += v;
    mean /= static_cast<double>(powers.size());
    const double excess = mean / noisePower - 1;
    Complex whole = 0;
    for (long n = start + dash.from; n < start + dash.to; ++n) whole += atPitch[static_cast<std::size_t>(n)];
    const double wholeRatio = std::norm(whole) / static_cast<double>(dash.Length()) / (noisePower / sumSquares);
    const double independent = static_cast<double>(dash.Length()) / (static_cast<double>(length) / 2);
    if (wholeRatio < kWholeDashLeast && excess < kWindowsSigma / std::sqrt(independent)) break;
    hearing.dashes = d + 1;
    hearing.dashSnrDb[static_cast<std::size_t>(d)] =
        10 * std::log10(std::max(excess, 1e-3) * bandwidthHz / kSnrBandwidthHz);
  }
  hearing.heard = hearing.dashes > 0;
  if (!hearing.heard) return {};
  // The noise: the key-up after the last dash, where the slot holds a second of it.
  const Stretch first{start + p.dashes[0].from, start + p.dashes[0].to};
  const Stretch tail{start + p.End() + edge, last};
  const double spreadShift =
      IsSteadyDash(sums, atPitch, first) ? 0 : DashPitchShift(WithoutCrashes(sums, atPitch), e.rateHz, first, tail);
  hearing.pitchHz = e.pitchHz + fit.evidence.dashShiftHz + spreadShift;
  // A stretch from sample k starts half a sample before k's centre.
  hearing.delayMs = e.TimeOf(static_cast<double>(fit.start) + fit.startFraction - 0.5) * 1000;
  return hearing;
}

}  // namespace velmaris
