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
constexpr double kCandidateSpacingHz = 25;
constexpr double kMatchWindowS = 0.03;
constexpr double kDashChunkS = 0.125;  // a long dash is summed coherently in chunks this long
constexpr double kNoiseWindowS = 0.1;  // the noise and the dashes' SNR: Hann windows this long
constexpr std::array<double, 5> kNoiseOffsetsHz = {-30, -15, 0, 15, 30};
constexpr double kBandwidthHz = 2500;  // the SNR's noise bandwidth

// What it takes to count a beacon as heard: the whole pattern's strength in
// standard deviations of noise, and each part's on its own.
constexpr double kPatternThreshold = 7.0;
constexpr double kPartThreshold = 3.0;
// The share of the key-down level allowed in the call sign's gaps: a
// carrier or other keying fills them, a beacon leaves them empty.
constexpr double kGapShare = 0.3;

// ---- The audio brought down to the working rate -------------------------------------

struct Working {
  std::vector<float> x;
  double rateHz = 0;
  double firstS = 0;  // x[0]'s time from the slot's start
};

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
  for (int k = -half; k <= half; ++k) {
    const double x = kTwoPi * cutoff * k;
    const double sinc = k == 0 ? 1 : std::sin(x) / x;
    const double phase = kTwoPi * (k + half) / (2.0 * half);
    const double blackman = 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2 * phase);
    taps[static_cast<std::size_t>(k + half)] = static_cast<float>(sinc * blackman);
    sum += sinc * blackman;
  }
  for (float& tap : taps) tap = static_cast<float>(tap / sum);
  const auto size = static_cast<std::ptrdiff_t>(audio.samples.size());
  for (std::size_t i = from; i < end; i += static_cast<std::size_t>(factor)) {
    const auto centre = static_cast<std::ptrdiff_t>(i);
    float acc = 0;
    if (centre - half >= 0 && centre + half < size) {
      const float* s = audio.samples.data() + centre - half;
      for (std::size_t k = 0; k < taps.size(); ++k) acc += taps[k] * s[k];
    } else {
      for (int k = -half; k <= half; ++k) {
        const std::ptrdiff_t j = centre + k;
        if (j >= 0 && j < size)
          acc += taps[static_cast<std::size_t>(k + half)] * audio.samples[static_cast<std::size_t>(j)];
      }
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
  const Complex step = std::polar(1.0, -kTwoPi * pitchHz / w.rateHz);
  Complex phasor = 1;
  e.z.reserve(w.x.size() / block);
  for (std::size_t start = 0; start + block <= w.x.size(); start += block) {
    Complex sum = 0;
    for (std::size_t i = start; i < start + block; ++i) {
      sum += static_cast<double>(w.x[i]) * phasor;
      phasor *= step;
    }
    phasor /= std::abs(phasor);
    e.z.push_back(sum / static_cast<double>(block));
  }
  const auto taps = static_cast<std::size_t>(std::lround(kMatchWindowS * e.rateHz)) | 1U;
  std::vector<double> hann(taps);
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
  std::vector<Complex> out(z.size());
  const Complex step = std::polar(1.0, -kTwoPi * hz / rateHz);
  Complex phasor = 1;
  for (std::size_t k = 0; k < z.size(); ++k) {
    out[k] = z[k] * phasor;
    phasor *= step;
    if ((k & 255U) == 255U) phasor /= std::abs(phasor);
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
};

// One controller's pattern for one call sign at one element length.
struct Pattern {
  Controller controller;
  double elementMs;
  std::vector<Piece> callOn, callOff, dashChunks, gaps;
  std::array<Piece, kDashCount> dashes;
};

Pattern MakePattern(std::string_view callSign, Controller controller, double elementMs, double rateHz) {
  const ControllerTiming timing = NominalTiming(controller);
  auto at = [&](double ms) { return std::lround(ms * rateHz / 1000); };
  Pattern p{controller, elementMs, {}, {}, {}, {}, {}};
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
  return p;
}

struct Score {
  double pattern = -1e9;  // the whole pattern, in standard deviations of noise
  double call = 0;        // the call sign's key-down against its gaps
  double dash = 0;        // the first dash against the noise
  double gapShare = 1;    // the call sign's gaps' level as a share of its key-down's
  double noise = 0;       // per envelope sample
};

// Scores the pattern with the call sign starting at envelope sample `start`.
// The noise is the pattern's own: the call sign's gaps, the pauses after
// it and between the dashes, and the slot's end after the last dash.
Score ScorePattern(const std::vector<Complex>& sums, const Pattern& p, long start, long slotEnd) {
  const long size = static_cast<long>(sums.size()) - 1;
  auto energy = [&](const Piece& piece) {
    const long a = std::clamp(start + piece.from, 0L, size), b = std::clamp(start + piece.to, 0L, size);
    return b > a ? std::norm(sums[static_cast<std::size_t>(b)] - sums[static_cast<std::size_t>(a)]) /
                       static_cast<double>(b - a)
                 : 0.0;
  };
  double offSum = 0;
  int offCount = 0;
  for (const Piece& piece : p.callOff) offSum += energy(piece);
  const double callOff = offSum / static_cast<double>(std::max<std::size_t>(p.callOff.size(), 1));
  offCount = static_cast<int>(p.callOff.size());
  for (const Piece& piece : p.gaps) {
    offSum += energy(piece);
    ++offCount;
  }
  const long chunk = p.dashChunks.empty() ? 1 : p.dashChunks.front().to - p.dashChunks.front().from;
  for (long from = start + p.dashes.back().to + 2; from + chunk <= std::min(slotEnd, size); from += chunk) {
    offSum += energy({from - start, from - start + chunk});
    ++offCount;
  }
  Score s;
  s.noise = std::max(offSum / std::max(offCount, 1), 1e-30);
  double onSum = 0, callSum = 0, dashSum = 0;
  for (const Piece& piece : p.callOn) callSum += energy(piece);
  for (const Piece& piece : p.dashChunks) dashSum += energy(piece);
  onSum = callSum + dashSum;
  const auto nCall = static_cast<double>(p.callOn.size());
  const auto nOff = static_cast<double>(std::max<std::size_t>(p.callOff.size(), 1));
  const auto nDash = static_cast<double>(p.dashChunks.size());
  s.pattern = (onSum / s.noise - nCall - nDash) / std::sqrt(nCall + nDash);
  const double callOn = callSum / nCall;
  s.call = (callOn - callOff) / s.noise / std::sqrt(1 / nCall + 1 / nOff);
  s.dash = (dashSum / nDash / s.noise - 1) * std::sqrt(nDash);
  s.gapShare = callOn > s.noise
                   ? (callOff - s.noise) / (callOn - s.noise) - 2.5 / std::sqrt(nOff) * s.noise / (callOn - s.noise)
                   : 1;
  return s;
}

bool Passes(const Score& s) {
  return s.pattern >= kPatternThreshold && s.call >= kPartThreshold && s.dash >= kPartThreshold &&
         s.gapShare <= kGapShare;
}

struct Hypothesis {
  double pitchHz = 0;  // the candidate's pitch
  double shiftHz = 0;  // and a fine shift from it
  Controller controller = Controller::kOriginal;
  double elementMs = 54;
  long start = 0;  // envelope sample of the call sign's first element
  Score score;
};

struct Candidate {
  double pitchHz;
  Envelope envelope;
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
    AddWindows(z, window, h.start + p.dashes.back().to + margin, slotEnd, noise);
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
  hearing.delayMs = (e.firstS + static_cast<double>(h.start) / e.rateHz) * 1000;
  return hearing;
}

// ---- The search ------------------------------------------------------------------------

constexpr std::array<double, 3> kCoarseElementsMs = {53.0, 54.25, 55.5};
constexpr std::array<Controller, 2> kControllers = {Controller::kOriginal, Controller::kGps};

Hypothesis Refine(const Candidate& c, Hypothesis h, std::string_view callSign, long slotEnd) {
  auto scoreAt = [&](double elementMs, long start, const std::vector<Complex>& sums) {
    return ScorePattern(sums, MakePattern(callSign, h.controller, elementMs, c.envelope.rateHz), start, slotEnd);
  };
  // The pitch first, then the element and the start, then the pitch again.
  for (int round = 0; round < 2; ++round) {
    const double step = round == 0 ? 0.5 : 0.2;
    Hypothesis best = h;
    for (int i = -4; i <= 4; ++i) {
      const double shift = h.shiftHz + i * step;
      const Score s = scoreAt(h.elementMs, h.start, RunningSums(Shifted(c.envelope.narrow, c.envelope.rateHz, shift)));
      if (s.pattern > best.score.pattern) {
        best.score = s;
        best.shiftHz = shift;
      }
    }
    h = best;
    if (round == 1) break;
    const std::vector<Complex> sums = RunningSums(Shifted(c.envelope.narrow, c.envelope.rateHz, h.shiftHz));
    for (double element = h.elementMs - 0.75; element <= h.elementMs + 0.76; element += 0.25) {
      const Pattern p = MakePattern(callSign, h.controller, element, c.envelope.rateHz);
      for (long start = h.start - 4; start <= h.start + 4; ++start) {
        const Score s = ScorePattern(sums, p, start, slotEnd);
        if (s.pattern > best.score.pattern) {
          best.score = s;
          best.elementMs = element;
          best.start = start;
        }
      }
    }
    h = best;
  }
  return h;
}

}  // namespace

SlotHearing HearSlot(const SlotAudio& audio, std::string_view callSign) {
  if (audio.rateHz <= 0 || audio.slotStart >= audio.samples.size() || CallSignElements(callSign) == 0) return {};
  const Working w = BringDown(audio);
  if (w.x.size() < static_cast<std::size_t>(w.rateHz * (kSlotSeconds - 1))) return {};

  std::vector<Candidate> candidates;
  for (const double pitch : CandidatePitches(w)) candidates.push_back({pitch, MixDown(w, pitch)});
  if (candidates.empty()) return {};
  const Envelope& first = candidates.front().envelope;
  const long slotEnd = first.IndexAt(kSlotSeconds) - 2;
  const long earliest = std::max(first.IndexAt(kEarliestCallS), first.IndexAt(first.firstS + 0.02));
  const long latest = first.IndexAt(kLatestCallS);

  // Coarse: every candidate, controller and element length, the start each
  // 4 ms; the best of each candidate and controller is refined.
  std::vector<std::pair<std::size_t, Hypothesis>> bests;
  for (std::size_t ci = 0; ci < candidates.size(); ++ci) {
    const Candidate& c = candidates[ci];
    const std::vector<Complex> sums = RunningSums(c.envelope.narrow);
    for (const Controller controller : kControllers) {
      Hypothesis best;
      best.pitchHz = c.pitchHz;
      best.controller = controller;
      for (const double element : kCoarseElementsMs) {
        const Pattern p = MakePattern(callSign, controller, element, c.envelope.rateHz);
        for (long start = earliest; start <= latest; start += 2) {
          const Score s = ScorePattern(sums, p, start, slotEnd);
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
    if (h.score.pattern < kPatternThreshold * 0.6) break;
    refined.push_back(Refine(candidates[ci], h, callSign, slotEnd));
    const Hypothesis& r = refined.back();
    if (Passes(r.score) && (chosen == nullptr || r.score.pattern > chosen->score.pattern)) {
      chosen = &r;
      chosenCandidate = ci;
    }
  }
  if (chosen == nullptr) return {};
  const Candidate& c = candidates[chosenCandidate];
  return Measure(c, *chosen, MakePattern(callSign, chosen->controller, chosen->elementMs, c.envelope.rateHz), slotEnd);
}

}  // namespace velmaris
