#include "listen/decimator.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

namespace velmaris {

namespace {

constexpr double kPi = std::numbers::pi;

// The zeroth-order modified Bessel function, by its series.
double BesselI0(double x) {
  double term = 1, sum = 1;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
    if (term < 1e-12 * sum) break;
  }
  return sum;
}

// The filter's sum over the samples, in independent partial sums that the
// processor can overlap; the taps are symmetric, so samples pair up.
float SymmetricInnerProduct(const float* taps, const float* samples, std::ptrdiff_t length) {
  std::array<float, 8> partial{};
  const std::ptrdiff_t middle = length / 2;
  std::ptrdiff_t k = 0;
  for (; k + 8 <= middle; k += 8) {
    for (std::size_t j = 0; j < 8; ++j) {
      const std::ptrdiff_t at = k + static_cast<std::ptrdiff_t>(j);
      partial[j] += taps[at] * (samples[at] + samples[length - 1 - at]);
    }
  }
  for (; k < middle; ++k) partial[0] += taps[k] * (samples[k] + samples[length - 1 - k]);
  partial[1] += taps[middle] * samples[middle];
  float total = 0;
  for (const float p : partial) total += p;
  return total;
}

// Outputs filtered together: each one's sums run exactly as
// SymmetricInnerProduct's do, but side by side, so that the compiler can
// do several outputs at once.
constexpr std::size_t kOutputsAtOnce = 64;

// The input split by phase: row p holds samples p, p + factor, p + 2
// factor, ..., so that the samples a run of outputs needs at one tap
// stand side by side.
class Phases {
 public:
  Phases(std::span<const float> samples, std::size_t factor) : factor_(factor), rows_(factor) {
    for (std::size_t p = 0; p < factor && p < samples.size(); ++p) {
      std::vector<float>& row = rows_[p];
      row.resize((samples.size() - p + factor - 1) / factor);
      for (std::size_t j = 0; j < row.size(); ++j) row[j] = samples[j * factor + p];
    }
  }
  // Sample `i`, and those `factor` apart after it.
  const float* From(std::size_t i) const { return rows_[i % factor_].data() + i / factor_; }

 private:
  std::size_t factor_;
  std::vector<std::vector<float>> rows_;
};

// kOutputsAtOnce outputs, the first centred on input sample `centre`,
// the others each `factor` after it; their windows lie inside the input.
void FilterOutputs(const std::vector<float>& taps, const Phases& phases, std::size_t centre, float* out) {
  const std::size_t length = taps.size(), middle = length / 2;
  const std::size_t first = centre - middle;  // the first output's window starts here
  std::array<std::array<float, kOutputsAtOnce>, 8> partial{};
  auto add = [&](std::array<float, kOutputsAtOnce>& into, std::size_t at) {
    const float* a = phases.From(first + at);
    const float* b = phases.From(first + length - 1 - at);
    for (std::size_t o = 0; o < kOutputsAtOnce; ++o) into[o] += taps[at] * (a[o] + b[o]);
  };
  std::size_t k = 0;
  for (; k + 8 <= middle; k += 8) {
    for (std::size_t j = 0; j < 8; ++j) add(partial[j], k + j);
  }
  for (; k < middle; ++k) add(partial[0], k);
  const float* centred = phases.From(first + middle);
  for (std::size_t o = 0; o < kOutputsAtOnce; ++o) partial[1][o] += taps[middle] * centred[o];
  for (std::size_t o = 0; o < kOutputsAtOnce; ++o) {
    float total = 0;
    for (const auto& p : partial) total += p[o];
    out[o] = total;
  }
}

}  // namespace

int DecimationFactor(double rateHz) { return std::max(1, static_cast<int>(rateHz / kWorkRateFloorHz)); }

std::vector<float> AntiAliasTaps(double rateHz, int factor) {
  const double outRate = rateHz / factor;
  // Flat to the kept band; stopped from where the band's mirror begins.
  const double passHz = kKeptBandHz, stopHz = outRate - kKeptBandHz;
  const double transition = (stopHz - passHz) / rateHz;  // of the input rate
  const double cutoff = (passHz + stopHz) / 2 / rateHz;
  // Kaiser's design rules for the window's shape and length.
  const double beta = 0.1102 * (kAntiAliasStopDb - 8.7);
  const auto half = static_cast<int>(std::ceil((kAntiAliasStopDb - 8) / (2.285 * 2 * kPi * transition) / 2));
  std::vector<float> taps(static_cast<std::size_t>(2 * half + 1));
  double sum = 0;
  std::vector<double> exact(taps.size());
  for (int i = -half; i <= half; ++i) {
    const double x = 2 * kPi * cutoff * i;
    const double sinc = i == 0 ? 1 : std::sin(x) / x;
    const double r = static_cast<double>(i) / half;
    const double window = BesselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / BesselI0(beta);
    exact[static_cast<std::size_t>(i) + static_cast<std::size_t>(half)] = sinc * window;
    sum += sinc * window;
  }
  for (std::size_t i = 0; i < taps.size(); ++i) taps[i] = static_cast<float>(exact[i] / sum);
  return taps;
}

DecimatedAudio Decimate(std::span<const float> samples, double rateHz, std::size_t from, std::size_t end,
                        std::size_t zero) {
  const int factor = DecimationFactor(rateHz);
  DecimatedAudio out;
  out.rateHz = rateHz / factor;
  out.firstS = (static_cast<double>(from) - static_cast<double>(zero)) / rateHz;
  end = std::min(end, samples.size());
  if (from >= end) return out;
  if (factor == 1) {
    out.samples.assign(samples.begin() + static_cast<std::ptrdiff_t>(from),
                       samples.begin() + static_cast<std::ptrdiff_t>(end));
    return out;
  }
  const std::vector<float> taps = AntiAliasTaps(rateHz, factor);
  const auto length = static_cast<std::ptrdiff_t>(taps.size());
  const std::ptrdiff_t half = length / 2;
  const auto size = static_cast<std::ptrdiff_t>(samples.size());
  const auto step = static_cast<std::size_t>(factor);
  out.samples.reserve((end - from) / step + 1);
  const Phases phases(samples, step);
  for (std::size_t i = from; i < end; i += step) {
    const auto centre = static_cast<std::ptrdiff_t>(i);
    const std::size_t lastOfRun = i + (kOutputsAtOnce - 1) * step;
    if (centre - half >= 0 && static_cast<std::ptrdiff_t>(lastOfRun) + half < size && lastOfRun < end) {
      out.samples.resize(out.samples.size() + kOutputsAtOnce);
      FilterOutputs(taps, phases, i, out.samples.data() + out.samples.size() - kOutputsAtOnce);
      i = lastOfRun;
      continue;
    }
    if (centre - half >= 0 && centre + half < size) {
      out.samples.push_back(SymmetricInnerProduct(taps.data(), samples.data() + centre - half, length));
      continue;
    }
    float acc = 0;
    for (std::ptrdiff_t t = 0; t < length; ++t) {
      const std::ptrdiff_t j = centre - half + t;
      if (j >= 0 && j < size) acc += taps[static_cast<std::size_t>(t)] * samples[static_cast<std::size_t>(j)];
    }
    out.samples.push_back(acc);
  }
  return out;
}

}  // namespace velmaris
