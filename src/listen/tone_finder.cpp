#include "listen/tone_finder.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "listen/fft.hpp"

namespace velmaris {

namespace {

constexpr double kPi = std::numbers::pi;

// A carrier's line: its power within kLineCoreHz of its peak stands
// kLineContrast times above the power density kLineRingFromHz to
// kLineRingToHz away. A keyed tone's one-second dash spreads it over a
// hertz, its sidelobes beyond that standing only 15 to 20 dB down (the
// dashes' repeats sharpen the peak, but hardly); a carrier that stays on
// for seconds is far narrower.
constexpr double kLineCoreHz = 0.25;
constexpr double kLineRingFromHz = 1.0;
constexpr double kLineRingToHz = 2.5;
constexpr double kLineContrast = 200;
// The notch goes out from the line while the spectrum still stands this
// many times above the density around it, up to kWidestNotchHz.
constexpr double kNotchResidual = 3;
constexpr double kWidestNotchHz = 4;
constexpr double kNoiseAroundHz = 25;  // the density around a line: a median this far each side
// A keyed tone's power is spread over about a hertz: the candidates are
// the peaks of the spectrum smoothed over this much.
constexpr double kCandidateSmoothingHz = 1.0;

// The transforms of the few sizes a slot needs, their twiddles worked out
// once a thread.
const Fft& FftOfSize(std::size_t size) {
  thread_local std::map<std::size_t, Fft> transforms;
  auto it = transforms.find(size);
  if (it == transforms.end()) it = transforms.emplace(size, Fft(size)).first;
  return it->second;
}

std::size_t NextPowerOfTwo(std::size_t n) {
  std::size_t size = 2;
  while (size < n) size *= 2;
  return size;
}

// The envelope's low-pass: flat, then a raised-cosine fall.
double EnvelopeGain(double offsetHz) {
  const double f = std::abs(offsetHz);
  if (f <= kEnvelopePassHz) return 1;
  if (f >= kEnvelopeStopHz) return 0;
  return 0.5 + 0.5 * std::cos(kPi * (f - kEnvelopePassHz) / (kEnvelopeStopHz - kEnvelopePassHz));
}

float MedianOf(std::vector<float> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

}  // namespace

SlotSpectrum::SlotSpectrum(const DecimatedAudio& audio, double startTaperS)
    : rateHz_(audio.rateHz), firstS_(audio.firstS) {
  const std::size_t n = audio.samples.size();
  size_ = NextPowerOfTwo(std::max<std::size_t>(n, 4));
  binHz_ = rateHz_ / static_cast<double>(size_);
  // The real audio as one complex transform of half the size: even samples
  // real, odd ones imaginary, taken apart afterwards.
  const std::size_t half = size_ / 2;
  const auto most = static_cast<double>(n) / 2;
  const auto startTaper =
      static_cast<std::size_t>(std::min(std::clamp(startTaperS, 0.0, kSpectrumTaperS) * rateHz_, most));
  const auto endTaper = static_cast<std::size_t>(std::min(kSpectrumTaperS * rateHz_, most));
  auto fade = [](std::size_t edge, std::size_t taper) {
    return 0.5 - 0.5 * std::cos(kPi * (static_cast<double>(edge) + 0.5) / static_cast<double>(taper));
  };
  auto at = [&](std::size_t i) -> float {
    if (i >= n) return 0;
    if (i < startTaper) return static_cast<float>(fade(i, startTaper) * audio.samples[i]);
    if (n - 1 - i < endTaper) return static_cast<float>(fade(n - 1 - i, endTaper) * audio.samples[i]);
    return audio.samples[i];
  };
  std::vector<std::complex<float>> packed(half);
  for (std::size_t i = 0; i < half; ++i) packed[i] = {at(2 * i), at(2 * i + 1)};
  FftOfSize(half).Transform(packed);
  bins_.resize(half + 1);
  power_.resize(half + 1);
  const std::complex<double> step = std::polar(1.0, -2 * kPi / static_cast<double>(size_));
  std::complex<double> twiddle = 1;
  for (std::size_t k = 0; k <= half; ++k) {
    const std::complex<float> a = packed[k % half];
    const std::complex<float> b = std::conj(packed[(half - k) % half]);
    const std::complex<float> even = (a + b) * 0.5f;
    const std::complex<float> odd = (a - b) * std::complex<float>(0, -0.5f);
    bins_[k] = even + std::complex<float>(twiddle) * odd;
    power_[k] = std::norm(bins_[k]);
    twiddle *= step;
    if (k % 1024 == 1023) twiddle = std::polar(1.0, -2 * kPi * static_cast<double>(k + 1) / static_cast<double>(size_));
  }
}

std::size_t SlotSpectrum::BinOf(double hz) const {
  return static_cast<std::size_t>(std::clamp(std::lround(hz / binHz_), 0L, static_cast<long>(bins_.size()) - 1));
}

std::vector<double> SlotSpectrum::RemoveCarriers(double lowHz, double highHz) {
  std::vector<double> carriers;
  const auto core = std::max<std::size_t>(1, BinOf(kLineCoreHz));
  const std::size_t ringFrom = BinOf(kLineRingFromHz), ringTo = BinOf(kLineRingToHz);
  const std::size_t around = BinOf(kNoiseAroundHz), widest = BinOf(kWidestNotchHz);
  const std::size_t first = std::max(BinOf(lowHz), ringTo + 1),
                    last = std::min(BinOf(highHz), power_.size() - ringTo - 2);
  for (std::size_t k = first; k <= last; ++k) {
    if (power_[k] <= power_[k - 1] || power_[k] < power_[k + 1]) continue;
    double corePower = 0, ringPower = 0;
    for (std::size_t j = k - core; j <= k + core; ++j) corePower += power_[j];
    for (std::size_t j = ringFrom; j <= ringTo; ++j) ringPower += power_[k - j] + power_[k + j];
    const double coreDensity = corePower / static_cast<double>(2 * core + 1);
    const double ringDensity = ringPower / static_cast<double>(2 * (ringTo - ringFrom + 1));
    if (coreDensity < kLineContrast * ringDensity) continue;
    // The density around the line, to know where its notch may end.
    std::vector<float> nearby;
    for (std::size_t j = k > around ? k - around : 0; j <= std::min(power_.size() - 1, k + around); ++j)
      nearby.push_back(power_[j]);
    const double floor = kNotchResidual * MedianOf(nearby);
    // Out to the farthest bin still above the floor (the line's sidelobes
    // have nulls between them).
    std::size_t from = k - core, to = k + core;
    for (std::size_t j = core; j <= widest && j < k; ++j)
      if (power_[k - j] > floor) from = k - j;
    for (std::size_t j = core; j <= widest && k + j < power_.size(); ++j)
      if (power_[k + j] > floor) to = k + j;
    for (std::size_t j = from; j <= to; ++j) {
      bins_[j] = 0;
      power_[j] = 0;
    }
    carriers.push_back(static_cast<double>(k) * binHz_);
    k = to;
  }
  return carriers;
}

std::vector<double> SlotSpectrum::CandidatePitches(double lowHz, double highHz, std::size_t count,
                                                   double spacingHz) const {
  const auto width = std::max<std::size_t>(1, BinOf(kCandidateSmoothingHz));
  const std::size_t first = BinOf(lowHz), last = std::min(BinOf(highHz), power_.size() - width - 1);
  if (first <= width || last <= first) return {};
  // A running sum of `width` bins, centred.
  std::vector<double> smooth(power_.size(), 0.0);
  double sum = 0;
  for (std::size_t j = first - width / 2; j < first - width / 2 + width; ++j) sum += power_[j];
  for (std::size_t k = first; k <= last; ++k) {
    smooth[k] = sum;
    sum += power_[k - width / 2 + width] - power_[k - width / 2];
  }
  std::vector<std::size_t> peaks;
  for (std::size_t k = first + 1; k < last; ++k) {
    if (smooth[k] > smooth[k - 1] && smooth[k] >= smooth[k + 1]) peaks.push_back(k);
  }
  std::sort(peaks.begin(), peaks.end(), [&](std::size_t a, std::size_t b) { return smooth[a] > smooth[b]; });
  std::vector<double> pitches;
  for (const std::size_t k : peaks) {
    const double hz = static_cast<double>(k) * binHz_;
    if (std::none_of(pitches.begin(), pitches.end(), [&](double p) { return std::abs(p - hz) < spacingHz; }))
      pitches.push_back(hz);
    if (pitches.size() == count) break;
  }
  return pitches;
}

ToneEnvelope SlotSpectrum::EnvelopeAt(double pitchHz) const {
  ToneEnvelope e;
  std::size_t length = 2;
  while (static_cast<double>(length) * binHz_ < kEnvelopeRateFloorHz) length *= 2;
  length = std::min(length, size_);
  e.rateHz = static_cast<double>(length) * binHz_;
  e.firstS = firstS_;
  const std::size_t centre = BinOf(pitchHz);
  e.pitchHz = static_cast<double>(centre) * binHz_;
  const auto reach = static_cast<long>(std::ceil(kEnvelopeStopHz / binHz_));
  std::vector<std::complex<float>> spectrum(length);
  double gainSquares = 0;
  const float scale = 1.0f / static_cast<float>(size_);
  for (long j = -reach; j <= reach; ++j) {
    const long k = static_cast<long>(centre) + j;
    const double gain = EnvelopeGain(static_cast<double>(j) * binHz_);
    gainSquares += gain * gain;
    if (k < 0 || k >= static_cast<long>(bins_.size()) || gain == 0) continue;
    const auto slot = static_cast<std::size_t>((j % static_cast<long>(length) + static_cast<long>(length)) %
                                               static_cast<long>(length));
    // Conjugated: the inverse transform as a forward one.
    spectrum[slot] = std::conj(bins_[static_cast<std::size_t>(k)]) * (static_cast<float>(gain) * scale);
  }
  e.noiseBandwidthHz = gainSquares * binHz_;
  FftOfSize(length).Transform(spectrum);
  e.z.resize(length);
  for (std::size_t n = 0; n < length; ++n) e.z[n] = std::conj(spectrum[n]);
  return e;
}

}  // namespace velmaris
