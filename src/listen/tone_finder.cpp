#include "listen/tone_finder.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "listen/complex_product.hpp"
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
Fft& FftOfSize(std::size_t size) {
  thread_local std::map<std::size_t, Fft> transforms;
  auto it = transforms.find(size);
  if (it == transforms.end()) it = transforms.emplace(size, Fft(size)).first;
  return it->second;
}

// The twiddles that take a real transform of `size` apart from the
// complex one of half the size it was packed into: e^(-2 pi i k / size)
// for k from 0 to size/2, by rotation (put right every 1024 steps),
// worked out once a thread.
const std::vector<std::complex<float>>& UnpackTwiddles(std::size_t size) {
  thread_local std::map<std::size_t, std::vector<std::complex<float>>> tables;
  auto it = tables.find(size);
  if (it != tables.end()) return it->second;
  std::vector<std::complex<float>> table(size / 2 + 1);
  const std::complex<double> step = std::polar(1.0, -2 * kPi / static_cast<double>(size));
  std::complex<double> twiddle = 1;
  for (std::size_t k = 0; k < table.size(); ++k) {
    table[k] = std::complex<float>(twiddle);
    twiddle *= step;
    if (k % 1024 == 1023) twiddle = std::polar(1.0, -2 * kPi * static_cast<double>(k + 1) / static_cast<double>(size));
  }
  return tables.emplace(size, std::move(table)).first->second;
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
  // Zeros after the audio; the start's fade over the end's where they meet.
  std::vector<float> faded(size_, 0.0f);
  std::copy(audio.samples.begin(), audio.samples.end(), faded.begin());
  for (std::size_t i = std::max(startTaper, n - endTaper); i < n; ++i)
    faded[i] = static_cast<float>(fade(n - 1 - i, endTaper) * audio.samples[i]);
  for (std::size_t i = 0; i < startTaper; ++i) faded[i] = static_cast<float>(fade(i, startTaper) * audio.samples[i]);
  std::vector<std::complex<float>> packed(half);
  for (std::size_t i = 0; i < half; ++i) packed[i] = {faded[2 * i], faded[2 * i + 1]};
  FftOfSize(half).Transform(packed);
  bins_.resize(half + 1);
  power_.resize(half + 1);
  const std::vector<std::complex<float>>& twiddles = UnpackTwiddles(size_);
  for (std::size_t k = 0; k <= half; ++k) {
    const std::complex<float> a = packed[k == half ? 0 : k];
    const std::complex<float> b = std::conj(packed[k == 0 ? 0 : half - k]);
    const std::complex<float> even = (a + b) * 0.5f;
    const std::complex<float> odd = Times(a - b, std::complex<float>(0, -0.5f));
    bins_[k] = even + Times(twiddles[k], odd);
    power_[k] = std::norm(bins_[k]);
  }
  PrepareEnvelopeFilter();
}

void SlotSpectrum::PrepareEnvelopeFilter() {
  const auto reach = static_cast<std::size_t>(std::ceil(kEnvelopeStopHz / binHz_));
  const float scale = 1.0f / static_cast<float>(size_);
  // The low-pass is even: each gain is worked out once, for both sides.
  std::vector<double> gains(reach + 1);
  for (std::size_t j = 0; j <= reach; ++j) gains[j] = EnvelopeGain(static_cast<double>(j) * binHz_);
  envelopeGains_.resize(reach + 1);
  for (std::size_t j = 0; j <= reach; ++j) envelopeGains_[j] = static_cast<float>(gains[j]) * scale;
  double gainSquares = 0;
  for (std::size_t j = reach; j > 0; --j) gainSquares += gains[j] * gains[j];
  for (std::size_t j = 0; j <= reach; ++j) gainSquares += gains[j] * gains[j];
  envelopeNoiseBandwidthHz_ = gainSquares * binHz_;
}

std::size_t SlotSpectrum::BinOf(double hz) const {
  return static_cast<std::size_t>(std::clamp(std::lround(hz / binHz_), 0L, static_cast<long>(bins_.size()) - 1));
}

bool SlotSpectrum::StandsAsLine(std::size_t k, std::size_t core, std::size_t ringFrom, std::size_t ringTo) const {
  double corePower = 0, ringPower = 0;
  for (std::size_t j = k - core; j <= k + core; ++j) corePower += power_[j];
  const double coreDensity = corePower / static_cast<double>(2 * core + 1);
  const auto ringBins = static_cast<double>(2 * (ringTo - ringFrom + 1));
  // The ring's sum only grows: once what it holds so far outdoes the
  // core, the whole of it would too (most peaks, in noise, after a bin).
  for (std::size_t j = ringFrom; j <= ringTo; ++j) {
    ringPower += power_[k - j] + power_[k + j];
    if (coreDensity < kLineContrast * (ringPower / ringBins)) return false;
  }
  return true;
}

bool SlotSpectrum::IsPeak(std::size_t k) const { return power_[k] > power_[k - 1] && power_[k] >= power_[k + 1]; }

std::vector<std::size_t> SlotSpectrum::PeakBins(std::size_t first, std::size_t last) const {
  // Every bin is written, the count moved on only at a peak: in noise,
  // whether a bin is one is a coin's toss, too dear as a branch.
  std::vector<std::size_t> peaks(last >= first ? last - first + 1 : 0);
  std::size_t found = 0;
  for (std::size_t k = first; k <= last; ++k) {
    peaks[found] = k;
    found += static_cast<std::size_t>(power_[k] > power_[k - 1]) & static_cast<std::size_t>(power_[k] >= power_[k + 1]);
  }
  peaks.resize(found);
  return peaks;
}

std::size_t SlotSpectrum::NotchLine(std::size_t k, std::size_t core, std::size_t widest, std::size_t around) {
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
  return to;
}

std::vector<double> SlotSpectrum::RemoveCarriers(double lowHz, double highHz) {
  std::vector<double> carriers;
  const auto core = std::max<std::size_t>(1, BinOf(kLineCoreHz));
  const std::size_t ringFrom = BinOf(kLineRingFromHz), ringTo = BinOf(kLineRingToHz);
  const std::size_t around = BinOf(kNoiseAroundHz), widest = BinOf(kWidestNotchHz);
  const std::size_t first = std::max(BinOf(lowHz), ringTo + 1),
                    last = std::min(BinOf(highHz), power_.size() - ringTo - 2);
  // The peaks, found before any is notched: a notch changes only the
  // bins it covers and the one after it, which is looked at afresh.
  const std::vector<std::size_t> peaks = PeakBins(first, last);
  auto next = peaks.begin();
  std::size_t from = first;  // bins below this are done
  bool afterNotch = false;
  while (true) {
    std::size_t k = from;
    if (afterNotch) {
      afterNotch = false;
      if (k > last) break;
      if (!IsPeak(k)) {
        ++from;
        continue;
      }
    } else {
      while (next != peaks.end() && *next < from) ++next;
      if (next == peaks.end()) break;
      k = *next;
    }
    from = k + 1;
    if (!StandsAsLine(k, core, ringFrom, ringTo)) continue;
    from = NotchLine(k, core, widest, around) + 1;
    afterNotch = true;
    carriers.push_back(static_cast<double>(k) * binHz_);
  }
  return carriers;
}

std::vector<double> SlotSpectrum::CandidatePitches(double lowHz, double highHz, std::size_t count,
                                                   double spacingHz) const {
  const auto width = std::max<std::size_t>(1, BinOf(kCandidateSmoothingHz));
  const std::size_t first = BinOf(lowHz), last = std::min(BinOf(highHz), power_.size() - width - 1);
  if (first <= width || last <= first) return {};
  // A running sum of `width` bins, centred: smooth[k - first] for bin k.
  std::vector<double> smooth(last - first + 1);
  double sum = 0;
  for (std::size_t j = first - width / 2; j < first - width / 2 + width; ++j) sum += power_[j];
  for (std::size_t k = first; k <= last; ++k) {
    smooth[k - first] = sum;
    sum += power_[k - width / 2 + width] - power_[k - width / 2];
  }
  struct Peak {
    double smooth;
    std::size_t bin;
  };
  // Every bin is written, the count moved on only at a peak: in noise,
  // whether a bin is one is a coin's toss, too dear as a branch.
  std::vector<Peak> peaks(smooth.size());
  std::size_t found = 0;
  for (std::size_t i = 1; i + 1 < smooth.size(); ++i) {
    peaks[found] = {smooth[i], first + i};
    found += static_cast<std::size_t>(smooth[i] > smooth[i - 1]) & static_cast<std::size_t>(smooth[i] >= smooth[i + 1]);
  }
  peaks.resize(found);
  // The strongest first, taken off a heap: only a few are ever looked at.
  auto weaker = [](const Peak& a, const Peak& b) { return a.smooth < b.smooth; };
  std::make_heap(peaks.begin(), peaks.end(), weaker);
  std::vector<double> pitches;
  for (auto end = peaks.end(); end != peaks.begin() && pitches.size() < count; --end) {
    std::pop_heap(peaks.begin(), end, weaker);
    const double hz = static_cast<double>((end - 1)->bin) * binHz_;
    if (std::none_of(pitches.begin(), pitches.end(), [&](double p) { return std::abs(p - hz) < spacingHz; }))
      pitches.push_back(hz);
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
  const auto reach = static_cast<long>(envelopeGains_.size()) - 1;
  std::vector<std::complex<float>> spectrum(length);
  for (long j = -reach; j <= reach; ++j) {
    const long k = static_cast<long>(centre) + j;
    const float gain = envelopeGains_[static_cast<std::size_t>(std::abs(j))];
    if (k < 0 || k >= static_cast<long>(bins_.size()) || gain == 0) continue;
    // Bin j of the envelope's spectrum, counted round from 0 (the length
    // is a power of two).
    const std::size_t slot = static_cast<std::size_t>(j) & (length - 1);
    // Conjugated: the inverse transform as a forward one.
    spectrum[slot] = std::conj(bins_[static_cast<std::size_t>(k)]) * gain;
  }
  e.noiseBandwidthHz = envelopeNoiseBandwidthHz_;
  FftOfSize(length).Transform(spectrum);
  e.z.resize(length);
  for (std::size_t n = 0; n < length; ++n) e.z[n] = std::conj(spectrum[n]);
  return e;
}

}  // namespace velmaris
