#include "listen/tone_drift.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "listen/complex_product.hpp"

namespace velmaris {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// The pitch is read in blocks a quarter second long (a dash holds four,
// a call sign's letters fill them), within kReachHz of the envelope's
// pitch, in steps of kStepHz, between them by a parabola.
constexpr double kBlockS = 0.25;
constexpr double kReachHz = 20;
constexpr double kStepHz = 2;
// A block holds the tone when its peak stands this many times over the
// blocks' median peak (noise, or the key up).
constexpr double kToneOverTypical = 6;
constexpr int kLeastToneBlocks = 6;
// Before the blocks' spectra: where too few blocks hold this much more
// power than the typical block, no tone stands there to drift (a block of
// noise alone varies by an eighth).
constexpr double kLoudBlockOverTypical = 1.5;
constexpr double kLeastSpanS = 2.5;
// Less than this is a steady tone (the rest is fading's wander), and a
// fit scattered more than this is no one drift.
constexpr double kLeastRateHzPerS = 0.4;
constexpr double kMostRateHzPerS = 3;  // 30 Hz a slot: beyond any receiver's or beacon's
constexpr double kMostScatterHz = 1.5;
// The line must explain most of how the blocks' pitches differ: a tone
// that jumps (a carrier beside a keyed one, each stronger in turn) does not
// drift.
constexpr double kLeastExplained = 0.8;

struct Block {
  double timeS = 0;
  double hz = 0;
  double power = 0;
};

// The block's strongest pitch near the envelope's, and its power there.
Block PeakOf(const ToneEnvelope& envelope, std::size_t from, std::size_t length) {
  const auto steps = std::lround(kReachHz / kStepHz);
  std::vector<double> power;
  for (long k = -steps; k <= steps; ++k) {
    const double hz = static_cast<double>(k) * kStepHz;
    const std::complex<double> step = std::polar(1.0, -kTwoPi * hz / envelope.rateHz);
    std::complex<double> rotation = 1, sum = 0;
    for (std::size_t n = from; n < from + length; ++n) {
      sum += Times(std::complex<double>(envelope.z[n]), rotation);
      rotation = Times(rotation, step);
    }
    power.push_back(std::norm(sum));
  }
  const auto best = static_cast<std::size_t>(std::max_element(power.begin(), power.end()) - power.begin());
  double fraction = 0;
  if (best > 0 && best + 1 < power.size()) {
    const double a = power[best - 1], b = power[best], c = power[best + 1];
    if (const double curve = a - 2 * b + c; curve < 0) fraction = std::clamp((a - c) / (2 * curve), -0.5, 0.5);
  }
  Block block;
  block.timeS = envelope.TimeOf(static_cast<double>(from) + static_cast<double>(length) / 2);
  block.hz = (static_cast<double>(best) - static_cast<double>(steps) + fraction) * kStepHz;
  block.power = power[best];
  return block;
}

// Whether enough blocks from `first` to `last` stand loud over the typical one.
bool HasLoudBlocks(const ToneEnvelope& envelope, std::size_t first, std::size_t last, std::size_t length) {
  std::vector<double> powers;
  for (std::size_t n = first; n + length <= last; n += length) {
    double power = 0;
    for (std::size_t i = n; i < n + length; ++i) power += std::norm(envelope.z[i]);
    powers.push_back(power);
  }
  if (powers.empty()) return false;
  std::vector<double> sorted = powers;
  const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
  std::nth_element(sorted.begin(), middle, sorted.end());
  const double least = kLoudBlockOverTypical * *middle;
  return std::count_if(powers.begin(), powers.end(), [&](double p) { return p >= least; }) >= kLeastToneBlocks;
}

}  // namespace

ToneDrift FindDrift(const ToneEnvelope& envelope, double fromS, double toS, double originS) {
  ToneDrift none;
  none.originS = originS;
  const auto length = static_cast<std::size_t>(std::lround(kBlockS * envelope.rateHz));
  const double first = std::max(0.0, std::ceil(envelope.IndexOf(fromS)));
  const double last = std::min(static_cast<double>(envelope.z.size()), std::floor(envelope.IndexOf(toS)));
  if (length < 4 || last - first < static_cast<double>(length)) return none;
  if (!HasLoudBlocks(envelope, static_cast<std::size_t>(first), static_cast<std::size_t>(last), length)) return none;
  std::vector<Block> blocks;
  for (auto n = static_cast<std::size_t>(first); n + length <= static_cast<std::size_t>(last); n += length)
    blocks.push_back(PeakOf(envelope, n, length));
  std::vector<double> powers(blocks.size());
  std::transform(blocks.begin(), blocks.end(), powers.begin(), [](const Block& b) { return b.power; });
  const auto middle = powers.begin() + static_cast<std::ptrdiff_t>(powers.size() / 2);
  std::nth_element(powers.begin(), middle, powers.end());
  const double least = kToneOverTypical * *middle;
  // A straight line through the blocks that hold the tone, each weighed by its power.
  double w = 0, wt = 0, wf = 0, wtt = 0, wtf = 0, earliest = 1e9, latest = -1e9;
  int count = 0;
  for (const Block& b : blocks) {
    if (b.power < least) continue;
    w += b.power;
    wt += b.power * b.timeS;
    wf += b.power * b.hz;
    wtt += b.power * b.timeS * b.timeS;
    wtf += b.power * b.timeS * b.hz;
    earliest = std::min(earliest, b.timeS);
    latest = std::max(latest, b.timeS);
    ++count;
  }
  if (count < kLeastToneBlocks || latest - earliest < kLeastSpanS) return none;
  const double spread = wtt / w - (wt / w) * (wt / w);
  if (spread <= 0) return none;
  const double rate = (wtf / w - (wt / w) * (wf / w)) / spread;
  const double meanTime = wt / w, meanHz = wf / w;
  double scatter = 0, variance = 0;
  for (const Block& b : blocks) {
    if (b.power < least) continue;
    const double off = b.hz - (meanHz + rate * (b.timeS - meanTime));
    scatter += b.power * off * off;
    variance += b.power * (b.hz - meanHz) * (b.hz - meanHz);
  }
  if (std::abs(rate) < kLeastRateHzPerS || std::abs(rate) > kMostRateHzPerS ||
      std::sqrt(scatter / w) > kMostScatterHz || scatter > (1 - kLeastExplained) * variance)
    return none;
  return {rate, meanHz + rate * (originS - meanTime), originS};
}

ToneEnvelope WithoutDrift(const ToneEnvelope& envelope, const ToneDrift& drift) {
  ToneEnvelope out = envelope;
  if (drift.rateHzPerS == 0) return out;
  for (std::size_t n = 0; n < out.z.size(); ++n) {
    const double t = envelope.TimeOf(static_cast<double>(n)) - drift.originS;
    const double cycles = drift.offsetHz * t + drift.rateHzPerS * t * t / 2;
    out.z[n] *= std::polar(1.0f, static_cast<float>(-kTwoPi * (cycles - std::floor(cycles))));
  }
  out.pitchHz = envelope.pitchHz + drift.offsetHz;
  return out;
}

}  // namespace velmaris
