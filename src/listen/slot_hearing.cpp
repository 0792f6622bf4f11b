#include "listen/slot_hearing.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "listen/beacon_keying.hpp"
#include "listen/fft.hpp"

namespace velmaris {

namespace {

using Complex = std::complex<double>;
constexpr double kTwoPi = 2 * std::numbers::pi;

// The search. The call sign may start from a little before the slot (a
// clock ahead, or a lead-in) to a second after it; the pitch is looked for
// around the receiver's usual 300 to 1200 Hz.
constexpr double kEarliestCallS = -0.45;
constexpr double kLatestCallS = 1.0;
constexpr double kLowestPitchHz = 250;
constexpr double kHighestPitchHz = 1350;
constexpr double kLeadInS = 0.55;          // of the audio before the slot, the most looked at
constexpr double kWorkRateFloorHz = 4000;  // the audio is brought down to at least this rate
constexpr double kEnvelopeRateHz = 500;    // the tone's complex envelope: one value each 2 ms
constexpr std::size_t kCandidates = 5;     // pitches tried, the strongest of the spectrum
constexpr std::size_t kRefined = 3;        // coarse matches looked at closely
constexpr double kCandidateSpacingHz = 25;
constexpr double kMatchWindowS = 0.03;
constexpr double kDashChunkS = 0.125;  // a long dash is summed coherently in chunks this long
constexpr double kNoiseWindowS = 0.1;  // the noise and the dashes' SNR: Hann windows this long
constexpr std::array<double, 5> kNoiseOffsetsHz = {-30, -15, 0, 15, 30};
constexpr double kBandwidthHz = 2500;  // the SNR's noise bandwidth

// What it takes to count a beacon as heard: the whole pattern's strength in
// standard deviations of noise, and each part's on its own. The search
// tries thousands of pitches, starts and element lengths, so noise alone
// often reaches 7; it reaches 9.2 in about one slot of a thousand.
constexpr double kPatternThreshold = 9.2;
constexpr double kPartThreshold = 3.0;
// The share of the key-down level allowed in the call sign's gaps: a
// carrier or other keying fills them, a beacon leaves them empty.
constexpr double kGapShare = 0.3;
// The pauses' noise may read this much above the slot's quietest, and a
// first dash's weakest stretch must keep this share of its mean level.
constexpr double kQuietPauses = 1.6;
constexpr double kSteadyShare = 0.12;
constexpr long kFloorSegment = 27;  // envelope samples: 54 ms, an element
// The next slot's beacon keys about ten seconds after this one, whatever
// the clock's offset: the noise is taken no later than this after the call
// sign's start.
constexpr double kNoiseReachS = 9.9;
constexpr long kEdgeMargin = 8;  // envelope samples kept clear of each key-down for the noise

// ---- The audio brought down to the working rate -------------------------------------

struct Working {
  std::vector<float> x;
  double rateHz = 0;
  double firstS = 0;  // x[0]'s time from the slot's start
};

// The filter's sum over the samples, in independent partial sums that the
// processor can overlap. Halving the rate, every other tap but the middle
// one is zero (`halfBand`) and is skipped.
float InnerProduct(const float* taps, const float* samples, std::ptrdiff_t length, bool halfBand) {
  std::array<float, 8> partial{};
  const std::ptrdiff_t middle = length / 2;
  if (halfBand) {
    // The taps at an odd distance from the middle, their samples paired.
    std::ptrdiff_t k = middle % 2 == 0 ? 1 : 0;
    int lane = 0;
    for (; k < middle; k += 2) {
      partial[static_cast<std::size_t>(lane)] += taps[k] * (samples[k] + samples[length - 1 - k]);
      lane = (lane + 1) & 7;
    }
    partial[0] += taps[middle] * samples[middle];
  } else {
    std::ptrdiff_t k = 0;
    for (; k + 8 <= length; k += 8) {
      for (std::size_t j = 0; j < 8; ++j)
        partial[j] += taps[k + static_cast<std::ptrdiff_t>(j)] * samples[k + static_cast<std::ptrdiff_t>(j)];
    }
    for (; k < length; ++k) partial[0] += taps[k] * samples[k];
  }
  float total = 0;
  for (const float p : partial) total += p;
  return total;
}

// A windowed-sinc low-pass keeps the pitch range and drops what would fold
// into it; the slot's lead-in comes along.
Working BringDown(const SlotAudio& audio) {
  const double rate = audio.rateHz;
  const int factor = std::max(1, static_cast<int>(rate / kWorkRateFloorHz));
  const auto lead = std::min(audio.slotStart, static_cast<std::size_t>(kLeadInS * rate));
  const std::size_t from = audio.slotStart - lead;
  const std::size_t end =
      std::min(audio.samples.size(), audio.slotStart + static_cast<std::size_t>(kSlotSeconds * rate));
  Working out;
  out.rateHz = rate / factor;
  out.firstS = -static_cast<double>(lead) / rate;
  if (factor == 1) {
    out.x.assign(audio.samples.begin() + static_cast<std::ptrdiff_t>(from),
                 audio.samples.begin() + static_cast<std::ptrdiff_t>(end));
    return out;
  }
  const double cutoff = 0.5 / factor;  // of the input rate
  const int half = static_cast<int>(std::ceil(2.8 * rate / 1200.0));
  std::vector<float> taps(static_cast<std::size_t>(2 * half + 1));
  double sum = 0;
  for (std::size_t i = 0; i < taps.size(); ++i) {
    const double k = static_cast<double>(i) - half;
    const double x = kTwoPi * cutoff * k;
    const double sinc = k == 0 ? 1 : std::sin(x) / x;
    const double phase = kTwoPi * static_cast<double>(i) / (2.0 * half);
    const double blackman = 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2 * phase);
    taps[i] = static_cast<float>(sinc * blackman);
    sum += sinc * blackman;
  }
  for (float& tap : taps) tap = static_cast<float>(tap / sum);
  const auto size = static_cast<std::ptrdiff_t>(audio.samples.size());
  const std::ptrdiff_t length = static_cast<std::ptrdiff_t>(taps.size());
  out.x.reserve((end - from) / static_cast<std::size_t>(factor) + 1);
  for (std::size_t i = from; i < end; i += static_cast<std::size_t>(factor)) {
    const auto centre = static_cast<std::ptrdiff_t>(i);
    if (centre - half >= 0 && centre + half < size) {
      out.x.push_back(InnerProduct(taps.data(), audio.samples.data() + centre - half, length, factor == 2));
      continue;
    }
    float acc = 0;
    for (std::size_t t = 0; t < taps.size(); ++t) {
      const std::ptrdiff_t j = centre - half + static_cast<std::ptrdiff_t>(t);
      if (j >= 0 && j < size) acc += taps[t] * audio.samples[static_cast<std::size_t>(j)];
    }
    out.x.push_back(acc);
  }
  return out;
}

// ---- Candidate pitches ---------------------------------------------------------------

// The slot's power spectrum, averaged over half-overlapping Hann frames,
// two real frames to one complex transform.
std::vector<double> AverageSpectrum(const Working& w, std::size_t size) {
  std::vector<double> power(size / 2 + 1, 0.0);
  if (w.x.size() < size) return power;
  const Fft fft(size);
  std::vector<float> hann(size);
  for (std::size_t n = 0; n < size; ++n) {
    hann[n] = static_cast<float>(0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(n) / static_cast<double>(size)));
  }
  std::vector<std::size_t> starts;
  for (std::size_t s = 0; s + size <= w.x.size(); s += size / 2) starts.push_back(s);
  std::vector<std::complex<float>> buffer(size);
  for (std::size_t f = 0; f < starts.size(); f += 2) {
    const bool pair = f + 1 < starts.size();
    for (std::size_t n = 0; n < size; ++n) {
      buffer[n] = {hann[n] * w.x[starts[f] + n], pair ? hann[n] * w.x[starts[f + 1] + n] : 0.0f};
    }
    fft.Transform(buffer);
    for (std::size_t k = 0; k <= size / 2; ++k) {
      const std::complex<float> a = buffer[k];
      const std::complex<float> b = std::conj(buffer[(size - k) % size]);
      power[k] += std::norm(a + b) / 4 + std::norm(a - b) / 4;
    }
  }
  return power;
}

// The strongest peaks of the spectrum in the pitch range, each a little
// apart from the stronger ones, at their interpolated frequency.
std::vector<double> CandidatePitches(const Working& w) {
  std::size_t size = 256;
  while (static_cast<double>(size) < w.rateHz / 4) size *= 2;
  const std::vector<double> power = AverageSpectrum(w, size);
  const double binHz = w.rateHz / static_cast<double>(size);
  const auto low = static_cast<std::size_t>(kLowestPitchHz / binHz);
  const auto high = std::min(power.size() - 2, static_cast<std::size_t>(kHighestPitchHz / binHz));
  std::vector<std::size_t> peaks;
  for (std::size_t k = std::max<std::size_t>(low, 1); k <= high; ++k) {
    if (power[k] > power[k - 1] && power[k] >= power[k + 1]) peaks.push_back(k);
  }
  std::sort(peaks.begin(), peaks.end(), [&](std::size_t a, std::size_t b) { return power[a] > power[b]; });
  std::vector<double> pitches;
  for (const std::size_t k : peaks) {
    const double a = std::log(power[k - 1] + 1e-30), b = std::log(power[k] + 1e-30), c = std::log(power[k + 1] + 1e-30);
    const double denominator = a - 2 * b + c;
    const double shift = denominator < 0 ? std::clamp(0.5 * (a - c) / denominator, -0.5, 0.5) : 0.0;
    const double hz = (static_cast<double>(k) + shift) * binHz;
    if (std::none_of(pitches.begin(), pitches.end(),
                     [&](double p) { return std::abs(p - hz) < kCandidateSpacingHz; })) {
      pitches.push_back(hz);
    }
    if (pitches.size() == kCandidates) break;
  }
  return pitches;
}

// ---- The tone's complex envelope at one pitch ----------------------------------------

struct Envelope {
  std::vector<Complex> z;
  // The same through a 30-ms Hann window: what the keying is matched on,
  // narrow enough that a signal 100 Hz away does not leak in.
  std::vector<Complex> narrow;
  std::vector<double> hann;  // the narrow envelope's window
  double rateHz = 0;
  double firstS = 0;  // z[0]'s time from the slot's start
  // The index nearest a time.
  long IndexAt(double seconds) const { return std::lround((seconds - firstS) * rateHz); }
};

// Mixes the pitch down to 0 Hz and averages blocks of 2 ms.
Envelope MixDown(const Working& w, double pitchHz) {
  Envelope e;
  const auto block = static_cast<std::size_t>(std::max(1L, std::lround(w.rateHz / kEnvelopeRateHz)));
  e.rateHz = w.rateHz / static_cast<double>(block);
  e.firstS = w.firstS + (static_cast<double>(block) - 1) / 2 / w.rateHz;
  // The oscillator within a block from a table, and from block to block by
  // one rotation, kept on the unit circle.
  const double radians = -kTwoPi * pitchHz / w.rateHz;
  std::vector<std::complex<float>> within(block);
  for (std::size_t j = 0; j < block; ++j) {
    within[j] = std::polar(1.0f, static_cast<float>(radians * static_cast<double>(j)));
  }
  const Complex advance = std::polar(1.0, radians * static_cast<double>(block));
  Complex phasor = 1;
  e.z.reserve(w.x.size() / block);
  for (std::size_t start = 0; start + block <= w.x.size(); start += block) {
    float re = 0, im = 0;
    for (std::size_t j = 0; j < block; ++j) {
      re += w.x[start + j] * within[j].real();
      im += w.x[start + j] * within[j].imag();
    }
    e.z.push_back(phasor * Complex(re, im) / static_cast<double>(block));
    phasor *= advance;
    phasor *= 1.5 - 0.5 * std::norm(phasor);
  }
  const auto taps = static_cast<std::size_t>(std::lround(kMatchWindowS * e.rateHz)) | 1U;
  std::vector<double>& hann = e.hann;
  hann.resize(taps);
  double total = 0;
  for (std::size_t j = 0; j < taps; ++j) {
    hann[j] = 0.5 - 0.5 * std::cos(kTwoPi * (static_cast<double>(j) + 1) / (static_cast<double>(taps) + 1));
    total += hann[j];
  }
  const std::size_t half = taps / 2;
  e.narrow.assign(e.z.size(), 0.0);
  for (std::size_t k = 0; k < e.z.size(); ++k) {
    Complex acc = 0;
    const std::size_t from = k >= half ? 0 : half - k;
    const std::size_t to = std::min(taps, e.z.size() + half - k);
    for (std::size_t j = from; j < to; ++j) acc += hann[j] * e.z[k + j - half];
    e.narrow[k] = acc / total;
  }
  return e;
}

// An envelope moved by a further `hz`.
std::vector<Complex> Shifted(const std::vector<Complex>& z, double rateHz, double hz) {
  constexpr std::size_t kBlock = 64;
  const double radians = -kTwoPi * hz / rateHz;
  std::array<Complex, kBlock> within;
  for (std::size_t j = 0; j < kBlock; ++j) within[j] = std::polar(1.0, radians * static_cast<double>(j));
  const Complex advance = std::polar(1.0, radians * static_cast<double>(kBlock));
  std::vector<Complex> out(z.size());
  Complex base = 1;
  for (std::size_t start = 0; start < z.size(); start += kBlock) {
    const std::size_t end = std::min(z.size(), start + kBlock);
    for (std::size_t k = start; k < end; ++k) out[k] = z[k] * (base * within[k - start]);
    base *= advance;
    base *= 1.5 - 0.5 * std::norm(base);
  }
  return out;
}

std::vector<Complex> RunningSums(const std::vector<Complex>& z) {
  std::vector<Complex> sums(z.size() + 1);
  for (std::size_t k = 0; k < z.size(); ++k) sums[k + 1] = sums[k] + z[k];
  return sums;
}

// ---- The keying pattern --------------------------------------------------------------

// A stretch of the pattern in envelope samples from the call sign's start.
struct Piece {
  long from;
  long to;
  double weight = 1;  // 1 over the noise energy the piece holds, in units of the noise a sample
};

// One controller's pattern for one call sign at one element length.
struct Pattern {
  Controller controller;
  double elementMs;
  std::vector<Piece> callOn, callOff, dashChunks, gaps;
  std::array<Piece, kDashCount> dashes;
  std::vector<Piece> keyDown;  // every key-down with a margin each side, none before the call sign
};

Pattern MakeBarePattern(std::string_view callSign, Controller controller, double elementMs, double rateHz) {
  const ControllerTiming timing = NominalTiming(controller);
  auto at = [&](double ms) { return std::lround(ms * rateHz / 1000); };
  Pattern p{controller, elementMs, {}, {}, {}, {}, {}, {}};
  const std::vector<KeyDown> runs = CallSignKeying(callSign, elementMs);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const long on = at(runs[i].startMs), off = at(runs[i].startMs + runs[i].lengthMs);
    p.callOn.push_back({on, off});
    if (i + 1 < runs.size()) p.callOff.push_back({off, at(runs[i + 1].startMs)});
  }
  const double callEndMs = CallSignElements(callSign) * elementMs;
  const double firstDashMs = callEndMs + timing.gapAfterCallMs;
  p.gaps.push_back({at(callEndMs), at(firstDashMs)});
  for (int d = 0; d < kDashCount; ++d) {
    const double startMs = firstDashMs + d * timing.dashPeriodMs;
    p.dashes[static_cast<std::size_t>(d)] = {at(startMs), at(startMs + timing.dashMs)};
    if (d + 1 < kDashCount) p.gaps.push_back({at(startMs + timing.dashMs), at(startMs + timing.dashPeriodMs)});
  }
  const Piece first = p.dashes[0];
  const long chunk = at(kDashChunkS * 1000);
  for (long from = first.from; from < first.to; from += chunk)
    p.dashChunks.push_back({from, std::min(from + chunk, first.to)});
  for (const Piece& piece : p.callOn)
    p.keyDown.push_back({std::max(piece.from - kEdgeMargin, 0L), piece.to + kEdgeMargin});
  for (const Piece& piece : p.dashes) p.keyDown.push_back({piece.from - kEdgeMargin, piece.to + kEdgeMargin});
  return p;
}

// The narrow envelope's noise as a piece of it sums it: the filter makes
// neighbouring samples alike, so a piece of L samples holds kappa(L) times
// the noise it would hold if they were not, and one sample's power is r0
// times the unfiltered noise.
struct NoiseShape {
  double r0 = 1;
  std::vector<double> kappa;  // by piece length
  double segmentFreedom = 1;  // a segment's mean power: as many independent samples' as this
  double floorShare = 1;      // and the share of noise's mean that its lowest tenth stay under
};

NoiseShape ShapeOf(const std::vector<double>& taps, std::size_t longest) {
  double total = 0;
  for (const double t : taps) total += t;
  const std::size_t n = taps.size();
  std::vector<double> r(n, 0.0);  // r[m]: the filter's autocorrelation at lag m, summing to 1 over all lags
  for (std::size_t m = 0; m < n; ++m) {
    for (std::size_t j = 0; j + m < n; ++j) r[m] += taps[j] * taps[j + m] / (total * total);
  }
  NoiseShape shape;
  shape.r0 = r[0];
  shape.kappa.assign(longest + 1, 1.0);
  for (std::size_t length = 1; length <= longest; ++length) {
    double sum = r[0] * static_cast<double>(length);
    for (std::size_t m = 1; m < std::min(length, n); ++m) sum += 2 * static_cast<double>(length - m) * r[m];
    shape.kappa[length] = sum / static_cast<double>(length);
  }
  // The power of neighbouring samples is alike by the square of their
  // correlation; a segment's mean is about a gamma variate of that many
  // degrees, whose tenth quantile is Wilson and Hilferty's.
  const auto length = static_cast<std::size_t>(kFloorSegment);
  double alike = 1;
  for (std::size_t m = 1; m < std::min(length, n); ++m) {
    alike += 2 * (1 - static_cast<double>(m) / static_cast<double>(length)) * (r[m] / r[0]) * (r[m] / r[0]);
  }
  const double k = static_cast<double>(length) / alike;
  shape.segmentFreedom = k;
  shape.floorShare = std::pow(1 - 1 / (9 * k) - 1.2816 * std::sqrt(1 / (9 * k)), 3);
  return shape;
}

// The pattern with each piece weighed by the noise it holds.
Pattern MakePattern(std::string_view callSign, Controller controller, double elementMs, double rateHz,
                    const NoiseShape& shape) {
  Pattern p = MakeBarePattern(callSign, controller, elementMs, rateHz);
  for (auto* pieces : {&p.callOn, &p.callOff, &p.dashChunks, &p.gaps}) {
    for (Piece& piece : *pieces) {
      const auto length = static_cast<std::size_t>(std::max(piece.to - piece.from, 1L));
      piece.weight = shape.r0 / (static_cast<double>(length) * shape.kappa[std::min(length, shape.kappa.size() - 1)]);
    }
  }
  return p;
}

struct Score {
  double pattern = -1e9;  // the whole pattern, in standard deviations of noise
  double call = 0;        // the call sign's key-down against its gaps
  double dash = 0;        // the first dash against the noise
  double gapShare = 1;    // the call sign's gaps' level as a share of its key-down's
  double pauseShare = 1;  // the pauses' beside the dashes as a share of the first dash's
};

// What a pattern is matched against: one candidate's narrow envelope at a
// fine shift, its running sums and the running sums of its power.
// The power of one candidate's narrow envelope, which no fine shift of
// its pitch changes: its running sums, and its noise floor.
struct PowerProfile {
  std::vector<double> powers;
  // The noise's power a sample at this pitch, from the quietest tenth of the
  // slot: where another signal fills the pauses, the pattern's own noise
  // reads above it.
  double floor = 0;
  long reach = 0;
};

PowerProfile ProfileOf(const std::vector<Complex>& narrow, const NoiseShape& shape, long slotEnd) {
  PowerProfile profile;
  profile.reach = std::lround(kNoiseReachS * kEnvelopeRateHz);
  std::vector<double>& powers = profile.powers;
  powers.assign(narrow.size() + 1, 0.0);
  for (std::size_t k = 0; k < narrow.size(); ++k) powers[k + 1] = powers[k] + std::norm(narrow[k]);
  const long end = std::min(slotEnd, static_cast<long>(narrow.size()));
  std::vector<double> segments;
  for (long from = 0; from + kFloorSegment <= end; from += kFloorSegment) {
    segments.push_back(powers[static_cast<std::size_t>(from + kFloorSegment)] - powers[static_cast<std::size_t>(from)]);
  }
  if (!segments.empty()) {
    auto tenth = segments.begin() + static_cast<std::ptrdiff_t>(segments.size() / 10);
    std::nth_element(segments.begin(), tenth, segments.end());
    profile.floor = *tenth / kFloorSegment / shape.floorShare;
  }
  return profile;
}

// What a pattern is matched against: one candidate's narrow envelope at a
// fine shift, its running sums and the running sums of its power.
struct Matcher {
  std::vector<Complex> sums;
  const std::vector<double>& powers;
  const NoiseShape& shape;
  long end;  // the slot's end, in envelope samples
  double floor;
  long reach;  // from the call sign's start, how far the slot's own noise is taken
};

Matcher MakeMatcher(const std::vector<Complex>& narrow, const PowerProfile& profile, const NoiseShape& shape,
                    long slotEnd) {
  return {RunningSums(narrow), profile.powers, shape, std::min(slotEnd, static_cast<long>(narrow.size())),
          profile.floor,       profile.reach};
}

// The pattern's noise per sample, from wherever it keeps the key up after
// the call sign's start, a little away from each key-down: the narrow
// window spreads a strong tone's edges.
double PatternNoise(const Matcher& m, const Pattern& p, long start) {
  const long end = std::min(m.end, start + m.reach);
  double onPower = 0;
  long onSamples = 0;
  for (const Piece& piece : p.keyDown) {
    const long from = std::min(start + piece.from, end), to = std::min(start + piece.to, end);
    onPower += m.powers[static_cast<std::size_t>(to)] - m.powers[static_cast<std::size_t>(from)];
    onSamples += to - from;
  }
  const double offPower = m.powers[static_cast<std::size_t>(end)] - m.powers[static_cast<std::size_t>(start)] - onPower;
  return offPower / static_cast<double>(std::max(end - start - onSamples, 1L));
}

// Scores the pattern with the call sign starting at envelope sample `start`.
// The noise is the slot's own at this pitch, wherever the pattern keeps
// the key up: before the call sign, in its gaps, in the pauses and after
// the last dash. Each piece's energy is then in units of the noise it would
// hold alone, so that noise gives 1 on average whatever the piece's length.
Score ScorePattern(const Matcher& m, const Pattern& p, long start, bool whole = true) {
  Score s;
  if (start < 0 || start + p.dashes.back().to > m.end) return s;
  const double perSample = std::max(PatternNoise(m, p, start), 1e-30);
  const Complex* sums = m.sums.data() + start;
  auto total = [&](const std::vector<Piece>& pieces) {
    double sum = 0;
    for (const Piece& piece : pieces) sum += std::norm(sums[piece.to] - sums[piece.from]) * piece.weight;
    return sum / perSample;
  };
  double callOn = total(p.callOn), dash = total(p.dashChunks);
  const auto nOn = static_cast<double>(p.callOn.size());
  const auto nDash = static_cast<double>(p.dashChunks.size());
  s.pattern = (callOn + dash - nOn - nDash) / std::sqrt(nOn + nDash);
  if (!whole) return s;
  double callOff = total(p.callOff), pauses = total(p.gaps);
  const auto nOff = static_cast<double>(std::max<std::size_t>(p.callOff.size(), 1));
  const auto nPauses = static_cast<double>(p.gaps.size());
  callOn /= nOn;
  callOff /= nOff;
  dash /= nDash;
  pauses /= nPauses;
  s.call = (callOn - callOff) / std::sqrt(1 / nOn + 1 / nOff);
  s.dash = (dash - 1) * std::sqrt(nDash);
  // A share beyond what noise would leave there by chance.
  s.gapShare = callOn > 1 ? (callOff - 1 - 2.5 / std::sqrt(nOff)) / (callOn - 1) : 1;
  s.pauseShare = dash > 1 ? (pauses - 1 - 2.5 / std::sqrt(nPauses)) / (dash - 1) : 1;
  return s;
}

// What noise alone or a beacon leaves, and other signals do not: pauses as
// quiet as the quietest of the slot, and a first dash that holds steady for
// its whole second, rather than breaking as text does.
bool StandsAsBeacon(const Matcher& m, const Pattern& p, long start) {
  if (m.floor <= 0 || start < 0 || start + p.dashes.back().to > m.end) return false;
  if (PatternNoise(m, p, start) > kQuietPauses * m.floor) return false;
  const Piece dash = p.dashes[0];
  std::vector<double> levels;
  for (long from = start + dash.from + kFloorSegment / 2; from + kFloorSegment <= start + dash.to - kFloorSegment / 2;
       from += kFloorSegment / 2) {
    levels.push_back(
        (m.powers[static_cast<std::size_t>(from + kFloorSegment)] - m.powers[static_cast<std::size_t>(from)]) /
        kFloorSegment / m.floor);
  }
  if (levels.empty()) return false;
  double mean = 0;
  for (const double v : levels) mean += v;
  mean /= static_cast<double>(levels.size());
  const double lowest = *std::min_element(levels.begin(), levels.end());
  const double held = 1 + kSteadyShare * (mean - 1);
  return lowest >= held - 3 * std::sqrt((2 * held - 1) / m.shape.segmentFreedom);
}

bool Passes(const Score& s) {
  return s.pattern >= kPatternThreshold && s.call >= kPartThreshold && s.dash >= kPartThreshold &&
         s.gapShare <= kGapShare && s.pauseShare <= kGapShare;
}

struct Hypothesis {
  double pitchHz = 0;  // the candidate's pitch
  double shiftHz = 0;  // and a fine shift from it
  Controller controller = Controller::kOriginal;
  double elementMs = 54;
  long start = 0;            // envelope sample of the call sign's first element
  double startFraction = 0;  // and the fraction of a sample from it, -0.5 to 0.5
  Score score;
};

struct Candidate {
  double pitchHz;
  Envelope envelope;
  PowerProfile profile;
};

// ---- Measuring the dashes where they are --------------------------------------------

// The mean power of Hann windows of kNoiseWindowS whose whole span lies in
// [from, to) of the envelope `z`, one each `stride` samples.
struct PowerSum {
  double sum = 0;
  int count = 0;
};

void AddWindows(const std::vector<Complex>& z, const std::vector<double>& window, long from, long to, PowerSum& into) {
  const long length = static_cast<long>(window.size());
  from = std::max(from, 0L);
  to = std::min(to, static_cast<long>(z.size()));
  for (long s = from; s + length <= to; s += 2) {
    Complex acc = 0;
    for (long j = 0; j < length; ++j) acc += window[static_cast<std::size_t>(j)] * z[static_cast<std::size_t>(s + j)];
    into.sum += std::norm(acc);
    ++into.count;
  }
}

SlotHearing Measure(const Candidate& candidate, const Hypothesis& h, const Pattern& p, long slotEnd) {
  const Envelope& e = candidate.envelope;
  const auto length = static_cast<std::size_t>(std::lround(kNoiseWindowS * e.rateHz));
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
  // Two-sided noise bandwidth of the window, to scale the noise to 2500 Hz.
  const double bandwidthHz = e.rateHz * sumSquares;
  const long margin = 2;

  PowerSum noise;
  std::vector<std::vector<Complex>> shifted;
  for (const double offset : kNoiseOffsetsHz) {
    shifted.push_back(Shifted(e.z, e.rateHz, h.shiftHz + offset));
    const auto& z = shifted.back();
    for (const Piece& gap : p.gaps)
      AddWindows(z, window, h.start + gap.from + margin, h.start + gap.to - margin, noise);
    AddWindows(z, window, h.start + p.dashes.back().to + margin, std::min(slotEnd, h.start + candidate.profile.reach),
               noise);
  }
  const std::vector<Complex>& atPitch = shifted[2];
  const double noisePower = std::max(noise.sum / std::max(noise.count, 1), 1e-30);

  const std::vector<Complex> sums = RunningSums(atPitch);
  SlotHearing hearing;
  for (int d = 0; d < kDashCount; ++d) {
    const Piece dash = p.dashes[static_cast<std::size_t>(d)];
    PowerSum power;
    AddWindows(atPitch, window, h.start + dash.from + margin, h.start + dash.to - margin, power);
    if (power.count == 0) break;
    const double excess = power.sum / power.count / noisePower - 1;
    // Heard: the whole dash summed coherently stands clear of the noise, or
    // its windows do on average.
    const long a = std::clamp(h.start + dash.from, 0L, static_cast<long>(atPitch.size()));
    const long b = std::clamp(h.start + dash.to, 0L, static_cast<long>(atPitch.size()));
    const double whole = b > a ? std::norm(sums[static_cast<std::size_t>(b)] - sums[static_cast<std::size_t>(a)]) /
                                     static_cast<double>(b - a) / (noisePower / sumSquares)
                               : 0.0;
    const double independent = power.count * 2.0 / (static_cast<double>(length) / 2);
    const bool heard = whole >= 9.0 || excess >= 3.5 / std::sqrt(independent);
    if (!heard) break;
    hearing.dashes = d + 1;
    hearing.dashSnrDb[static_cast<std::size_t>(d)] =
        10 * std::log10(std::max(excess, 1e-3) * bandwidthHz / kBandwidthHz);
  }
  hearing.heard = hearing.dashes > 0;
  if (!hearing.heard) {
    hearing.dashes = 0;
    hearing.dashSnrDb = {};
    return hearing;
  }
  hearing.pitchHz = candidate.pitchHz + h.shiftHz;
  // A piece from sample k starts half a sample before k's centre.
  hearing.delayMs = (e.firstS + (static_cast<double>(h.start) + h.startFraction - 0.5) / e.rateHz) * 1000;
  return hearing;
}

// ---- The search ------------------------------------------------------------------------

constexpr std::array<double, 3> kCoarseElementsMs = {53.0, 54.25, 55.5};
constexpr std::array<Controller, 2> kControllers = {Controller::kOriginal, Controller::kGps};

Hypothesis Refine(const Candidate& c, const NoiseShape& shape, Hypothesis h, std::string_view callSign, long slotEnd) {
  const double rate = c.envelope.rateHz;
  // The pitch first, then the element and the start, then the pitch again,
  // each time at the top of a parabola through three shifts.
  const auto tunePitch = [&](double step) {
    const Pattern p = MakePattern(callSign, h.controller, h.elementMs, rate, shape);
    auto scoreAt = [&](double shift) {
      return ScorePattern(MakeMatcher(Shifted(c.envelope.narrow, rate, shift), c.profile, shape, slotEnd), p, h.start);
    };
    const Score below = scoreAt(h.shiftHz - step), above = scoreAt(h.shiftHz + step);
    const double a = below.pattern, b = h.score.pattern, d = above.pattern;
    const double curve = a - 2 * b + d;
    const double top = curve < 0 ? std::clamp(0.5 * (a - d) / curve, -1.5, 1.5) : (a > d ? -1.0 : 1.0);
    const double shift = h.shiftHz + top * step;
    const Score s = scoreAt(shift);
    if (s.pattern >= b) {
      h.score = s;
      h.shiftHz = shift;
    }
  };
  h.score = ScorePattern(MakeMatcher(Shifted(c.envelope.narrow, rate, h.shiftHz), c.profile, shape, slotEnd),
                         MakePattern(callSign, h.controller, h.elementMs, rate, shape), h.start);
  tunePitch(1.0);
  Hypothesis best = h;
  const Matcher m = MakeMatcher(Shifted(c.envelope.narrow, rate, h.shiftHz), c.profile, shape, slotEnd);
  for (int step = -3; step <= 3; ++step) {
    const double element = h.elementMs + 0.25 * step;
    const Pattern pattern = MakePattern(callSign, h.controller, element, rate, shape);
    for (long start = h.start - 4; start <= h.start + 4; ++start) {
      const Score s = ScorePattern(m, pattern, start);
      if (s.pattern > best.score.pattern) {
        best.score = s;
        best.elementMs = element;
        best.start = start;
      }
    }
  }
  h = best;
  tunePitch(0.3);
  // The start once more on the unfiltered envelope, whose key-down edges
  // the narrow window has not spread, but near the narrow one's (another
  // signal 100 Hz away comes through unfiltered), and between samples at
  // the top of a parabola through the scores on either side.
  static const NoiseShape white = ShapeOf({1.0}, 1024);
  const PowerProfile rawProfile = ProfileOf(c.envelope.z, white, slotEnd);
  const Matcher raw = MakeMatcher(Shifted(c.envelope.z, rate, h.shiftHz), rawProfile, white, slotEnd);
  const Pattern rawPattern = MakePattern(callSign, h.controller, h.elementMs, rate, white);
  std::array<double, 5> scores{};
  for (long i = 0; i < 5; ++i)
    scores[static_cast<std::size_t>(i)] = ScorePattern(raw, rawPattern, h.start + i - 2, false).pattern;
  const auto top = static_cast<long>(std::max_element(scores.begin() + 1, scores.end() - 1) - scores.begin());
  const double before = scores[static_cast<std::size_t>(top - 1)], at = scores[static_cast<std::size_t>(top)],
               after = scores[static_cast<std::size_t>(top + 1)];
  h.start += top - 2;
  const double curve = before - 2 * at + after;
  if (curve < 0) h.startFraction = std::clamp(0.5 * (before - after) / curve, -0.5, 0.5);
  return h;
}

}  // namespace

SlotHearing HearSlot(const SlotAudio& audio, std::string_view callSign) {
  if (audio.rateHz <= 0 || audio.slotStart >= audio.samples.size() || CallSignElements(callSign) == 0) return {};
  const Working w = BringDown(audio);
  if (w.x.size() < static_cast<std::size_t>(w.rateHz * (kSlotSeconds - 1))) return {};

  std::vector<Candidate> candidates;
  for (const double pitch : CandidatePitches(w)) candidates.push_back({pitch, MixDown(w, pitch), {}});
  if (candidates.empty()) return {};
  const Envelope& first = candidates.front().envelope;
  const long slotEnd = first.IndexAt(kSlotSeconds) - 2;
  const long earliest = std::max(first.IndexAt(kEarliestCallS), 8L);
  const long latest = first.IndexAt(kLatestCallS);
  const NoiseShape shape = ShapeOf(first.hann, 1024);
  for (Candidate& c : candidates) c.profile = ProfileOf(c.envelope.narrow, shape, slotEnd);

  // Coarse: every candidate, controller and element length, the start each
  // 6 ms; the best few of each candidate and controller are refined.
  std::vector<std::pair<std::size_t, Hypothesis>> bests;
  for (std::size_t ci = 0; ci < candidates.size(); ++ci) {
    const Candidate& c = candidates[ci];
    const Matcher m = MakeMatcher(c.envelope.narrow, c.profile, shape, slotEnd);
    for (const Controller controller : kControllers) {
      Hypothesis best;
      best.pitchHz = c.pitchHz;
      best.controller = controller;
      for (const double element : kCoarseElementsMs) {
        const Pattern p = MakePattern(callSign, controller, element, c.envelope.rateHz, shape);
        for (long start = earliest; start <= latest; start += 3) {
          const Score s = ScorePattern(m, p, start, false);
          if (s.pattern > best.score.pattern) {
            best.score = s;
            best.elementMs = element;
            best.start = start;
          }
        }
      }
      bests.emplace_back(ci, best);
    }
  }
  std::sort(bests.begin(), bests.end(),
            [](const auto& a, const auto& b) { return a.second.score.pattern > b.second.score.pattern; });

  // The strongest refined pattern that stands as a beacon's.
  const Hypothesis* chosen = nullptr;
  std::size_t chosenCandidate = 0;
  std::vector<Hypothesis> refined;
  refined.reserve(bests.size());
  for (const auto& [ci, h] : bests) {
    if (h.score.pattern < kPatternThreshold * 0.6 || refined.size() == kRefined) break;
    refined.push_back(Refine(candidates[ci], shape, h, callSign, slotEnd));
    const Hypothesis& r = refined.back();
    const Candidate& c = candidates[ci];
    const auto stands = [&] {
      const Matcher m =
          MakeMatcher(Shifted(c.envelope.narrow, c.envelope.rateHz, r.shiftHz), c.profile, shape, slotEnd);
      return StandsAsBeacon(m, MakePattern(callSign, r.controller, r.elementMs, c.envelope.rateHz, shape), r.start);
    };
    if (Passes(r.score) && stands() && (chosen == nullptr || r.score.pattern > chosen->score.pattern)) {
      chosen = &r;
      chosenCandidate = ci;
    }
  }
  if (chosen == nullptr) return {};
  const Candidate& c = candidates[chosenCandidate];
  return Measure(c, *chosen, MakePattern(callSign, chosen->controller, chosen->elementMs, c.envelope.rateHz, shape),
                 slotEnd);
}

}  // namespace velmaris
