#include "listen/beacon_audio.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <optional>
#include <random>
#include <string_view>
#include <utility>

#include "data/ncdxf_beacons.hpp"
#include "data/schedule.hpp"

namespace velmaris::test {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kSlotS = 10;
constexpr int kDashes = 4;  // at 100, 10, 1 and 0.1 W
constexpr int kWordGapElements = 7;

// The beacon's own keying: the transmitter's raised-cosine rise and fall,
// centred on each edge, before the receiver's filter softens it further.
constexpr double kKeyEdgeMs = 5;
// Another station's CW: a harder key.
constexpr double kOtherKeyEdgeMs = 4;
// A carrier switched on or off.
constexpr double kCarrierEdgeMs = 2;

// The controllers as measured on the air.
constexpr double kElementMs = 54.0;
constexpr double kDashMs = 1000.0;
constexpr double kOriginalGapElements = 7;
constexpr double kOriginalDashPeriodMs = 1162.0;
constexpr double kGpsLetterGapElements = 3;
constexpr double kGpsPauseMs = 409.0 - 3 * kElementMs;  // after the letter gap, before the first dash
constexpr double kGpsDashPeriodMs = 1321.0;

// Fading: the gains are sums of this many paths of random Doppler shift,
// interpolated between steps short enough for the fastest shift.
constexpr double kQsbDefaultHz = 0.2;
constexpr int kFadingPaths = 12;
constexpr std::uint64_t kQsbSeedMix = 0x5bd1e995ULL;
constexpr double kFadingLeadMs = 4;  // the fading's time zero, before the first element
constexpr double kFadingLongestStepS = 0.01;
constexpr double kFadingStepsPerCycle = 16;

// Speech as a receiver's SSB passband lets it through.
constexpr double kSpeechLowHz = 300, kSpeechHighHz = 2800, kSpeechEdgeHz = 200;
constexpr double kSpeechLowestF0Hz = 100, kSpeechHighestF0Hz = 250;
constexpr double kSpeechBlockS = 0.004;  // harmonic levels are held this long
constexpr double kSpectralTiltHz = 500;  // the voice falls 6 dB an octave above this

// RTTY.
constexpr double kRttyBaud = 45.45;
constexpr double kRttyShiftHz = 170;
constexpr double kRttyStopBits = 1.5;
constexpr double kRttyFrequencyTauS = 0.002;  // the tone glides between mark and space

// Crashes.
constexpr double kCrashRangeDb = 15;  // a crash's peak, below crashDb, uniformly
constexpr double kCrashShortestTauS = 0.0005, kCrashLongestTauS = 0.008;
constexpr double kCrashBurstS = 0.04;  // the sub-pulses of one crash fall within this
constexpr double kCrashTailTaus = 6;

// The AGC's detector hears what a receiver's 2700-Hz passband holds.
constexpr double kAgcDetectorHz = 2700;
constexpr double kAgcPowerTauS = 0.001;

// A seed of its own for each slot and purpose, so that a slot sounds the
// same whatever the audio around it.
std::uint64_t SeedOf(std::uint64_t seed, std::int64_t slotSecond, std::uint64_t purpose) {
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(slotSecond) * 0xBF58476D1CE4E5B9ULL ^
                    purpose * 0x94D049BB133111EBULL;
  x ^= x >> 31;
  x *= 0xD6E8FEB86659FD93ULL;
  return x ^ (x >> 32);
}

double Uniform(std::mt19937_64& random, double from, double to) {
  return std::uniform_real_distribution<double>(from, to)(random);
}

// The generator's own Morse code, so that a mistake in the detector's
// table could not hide from the benchmark.
constexpr std::array<std::pair<char, std::string_view>, 37> kMorse = {{
    {'A', ".-"},    {'B', "-..."},  {'C', "-.-."},  {'D', "-.."},   {'E', "."},     {'F', "..-."},  {'G', "--."},
    {'H', "...."},  {'I', ".."},    {'J', ".---"},  {'K', "-.-"},   {'L', ".-.."},  {'M', "--"},    {'N', "-."},
    {'O', "---"},   {'P', ".--."},  {'Q', "--.-"},  {'R', ".-."},   {'S', "..."},   {'T', "-"},     {'U', "..-"},
    {'V', "...-"},  {'W', ".--"},   {'X', "-..-"},  {'Y', "-.--"},  {'Z', "--.."},  {'0', "-----"}, {'1', ".----"},
    {'2', "..---"}, {'3', "...--"}, {'4', "....-"}, {'5', "....."}, {'6', "-...."}, {'7', "--..."}, {'8', "---.."},
    {'9', "----."}, {'/', "-..-."},
}};
constexpr int kDashElements = 3, kLetterGapElements = 3;

// One stretch of key-down, in ms.
struct KeyRun {
  double startMs = 0;
  double lengthMs = 0;
};

// A text keyed with elements of `elementMs`: its key-down runs from its
// first element, and its length in elements to the end of its last.
struct MorseKeying {
  std::vector<KeyRun> runs;
  int elements = 0;
};

MorseKeying KeyMorse(std::string_view text, double elementMs) {
  MorseKeying keying;
  int at = 0;
  for (const char character : text) {
    const char upper = character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A') : character;
    const auto* code =
        std::find_if(kMorse.begin(), kMorse.end(), [&](const auto& entry) { return entry.first == upper; });
    if (code == kMorse.end()) continue;
    if (!keying.runs.empty()) at += kLetterGapElements - 1;  // the element gap is counted already
    for (const char symbol : code->second) {
      const int length = symbol == '-' ? kDashElements : 1;
      keying.runs.push_back({at * elementMs, length * elementMs});
      at += length + 1;
    }
  }
  keying.elements = keying.runs.empty() ? 0 : at - 1;
  return keying;
}

// The key's level at `ms` for one run: 0 to 1, with raised-cosine edges
// of `edgeMs` centred on the run's edges.
double RunLevel(const KeyRun& run, double ms, double edgeMs) {
  const double half = edgeMs / 2;
  if (ms <= run.startMs - half || ms >= run.startMs + run.lengthMs + half) return 0;
  auto edge = [&](double from) { return 0.5 - 0.5 * std::cos(std::numbers::pi * (ms - from) / edgeMs); };
  if (ms < run.startMs + half) return edge(run.startMs - half);
  if (ms > run.startMs + run.lengthMs - half) return 1 - edge(run.startMs + run.lengthMs - half);
  return 1;
}

// A complex gain of mean power `power` made of paths with the Doppler
// shifts `shift` draws, sampled in steps and interpolated.
class Fading {
 public:
  template <typename Shift>
  Fading(std::uint64_t seed, double seconds, double power, double fastestHz, Shift&& shift) {
    std::mt19937_64 random(seed);
    std::array<double, kFadingPaths> shifts{}, phases{};
    for (std::size_t p = 0; p < kFadingPaths; ++p) {
      shifts[p] = shift(random);
      phases[p] = Uniform(random, 0, kTwoPi);
    }
    step_ = std::min(kFadingLongestStepS, 1 / (kFadingStepsPerCycle * std::max(fastestHz, 1e-3)));
    const auto steps = static_cast<std::size_t>(seconds / step_) + 2;
    gains_.resize(steps);
    const double scale = std::sqrt(power / kFadingPaths);
    for (std::size_t i = 0; i < steps; ++i) {
      std::complex<double> sum;
      const double t = static_cast<double>(i) * step_;
      for (std::size_t p = 0; p < kFadingPaths; ++p) sum += std::polar(1.0, kTwoPi * shifts[p] * t + phases[p]);
      gains_[i] = sum * scale;
    }
  }
  std::complex<double> At(double seconds) const {
    const double position = std::clamp(seconds / step_, 0.0, static_cast<double>(gains_.size() - 2));
    const auto i = static_cast<std::size_t>(position);
    const double f = position - static_cast<double>(i);
    return gains_[i] * (1 - f) + gains_[i + 1] * f;
  }

 private:
  double step_ = kFadingLongestStepS;
  std::vector<std::complex<double>> gains_;
};

// QSB: Rayleigh fading whose paths arrive from all directions (Clarke's
// model), shifts up to `rateHz`.
Fading Qsb(std::uint64_t seed, double seconds, double power, double rateHz) {
  return Fading(seed, seconds, power, rateHz,
                [rateHz](std::mt19937_64& r) { return rateHz * std::cos(Uniform(r, 0, kTwoPi)); });
}

// One ionospheric path spread by Doppler: a Gaussian spectrum whose width
// (twice its standard deviation) is `spreadHz`.
Fading SpreadPath(std::uint64_t seed, double seconds, double power, double spreadHz) {
  return Fading(seed, seconds, power, 2 * spreadHz,
                [spreadHz](std::mt19937_64& r) { return std::normal_distribution<double>(0, spreadHz / 2)(r); });
}

struct Timeline {
  std::int64_t startSecond;
  double startFraction;
  int rateHz;
  // Seconds from `utcSecond` to sample n.
  double SecondsAfter(std::int64_t utcSecond, std::int64_t n) const {
    return static_cast<double>(startSecond - utcSecond) + startFraction +
           static_cast<double>(n) / static_cast<double>(rateHz);
  }
};

struct LevelledRun {
  KeyRun run;
  double level;  // amplitude, the 100-W dash's 1
};

// The voice's key-down runs in ms after the call sign's first element.
std::vector<LevelledRun> KeyRuns(const BeaconVoice& voice, std::string_view callSign) {
  const KeyingTiming timing = MeasuredTiming(voice.controller);
  const double element = voice.elementMs > 0 ? voice.elementMs : timing.elementMs;
  std::vector<LevelledRun> runs;
  for (const KeyRun& run : KeyMorse(callSign, element).runs) runs.push_back({run, 1.0});
  if (!voice.callOnly) {
    const double firstDash = FirstDashMs(voice, callSign);
    const double period = voice.dashPeriodMs > 0 ? voice.dashPeriodMs : timing.dashPeriodMs;
    for (int d = 0; d < kDashes; ++d)
      runs.push_back({{firstDash + d * period, timing.dashMs}, std::pow(10.0, -d / 2.0)});
  }
  // A keyer's weight moves the runs' ends, not their starts.
  for (auto& r : runs) r.run.lengthMs = std::max(1.0, r.run.lengthMs + voice.weightMs);
  return runs;
}

// The transmitted amplitude envelope on samples [0, size) where sample 0
// is at `firstMs` (ms after the call sign's start): key-down runs, the
// leakage floor between them, then the receiver's filter.
std::vector<double> KeyEnvelope(const std::vector<LevelledRun>& runs, const BeaconVoice& voice, double firstMs,
                                std::size_t size, double rate) {
  std::vector<double> envelope(size, 0.0);
  const double floor = voice.leakageDb ? std::pow(10.0, *voice.leakageDb / 20) : 0;
  const double keyFromMs = runs.front().run.startMs;
  const double keyToMs = runs.back().run.startMs + runs.back().run.lengthMs;
  std::size_t run = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const double ms = firstMs + static_cast<double>(i) * 1000 / rate;
    while (run + 1 < runs.size() && ms > runs[run].run.startMs + runs[run].run.lengthMs + kKeyEdgeMs) ++run;
    double key = RunLevel(runs[run].run, ms, kKeyEdgeMs) * runs[run].level;
    if (run + 1 < runs.size()) key += RunLevel(runs[run + 1].run, ms, kKeyEdgeMs) * runs[run + 1].level;
    // Leakage follows the transmitter's power, set for each run once the
    // one before has ended.
    if (ms >= keyFromMs && ms <= keyToMs) key = std::max(key, floor * runs[run].level);
    envelope[i] = key;
  }
  // The receiver's filter, as a smoothing of the envelope by half its
  // bandwidth, run both ways so that it moves no edge.
  if (voice.filterHz <= 0) return envelope;
  const double alpha = 1 - std::exp(-kTwoPi * voice.filterHz / 2 / rate);
  double state = 0;
  for (double& e : envelope) e = state += alpha * (e - state);
  state = 0;
  for (auto e = envelope.rbegin(); e != envelope.rend(); ++e) *e = state += alpha * (*e - state);
  return envelope;
}

// Adds one slot's beacon: its call sign and four dashes, over the voice's
// paths.
void AddBeacon(std::vector<float>& out, const Timeline& time, std::int64_t slotSecond, const BeaconVoice& voice,
               std::string_view callSign, double amplitude, double lateMs, std::uint64_t seed) {
  const std::vector<LevelledRun> runs = KeyRuns(voice, callSign);
  if (runs.empty()) return;
  const double rate = time.rateHz;
  const double startMs = voice.delayMs + lateMs;  // the call sign's first element, after the slot's start
  // The filter's tail: twenty of its time constants.
  const double tailMs = voice.filterHz > 0 ? 20000 / voice.filterHz : 0;
  const double firstMs = runs.front().run.startMs - 2 * kKeyEdgeMs - tailMs;
  const double lastMs = runs.back().run.startMs + runs.back().run.lengthMs + 2 * kKeyEdgeMs + tailMs;

  // Sample indices of the audio: the envelope's first sample, and where the transmission's echo ends.
  const double zeroS = time.SecondsAfter(slotSecond, 0);  // slot start to sample 0
  const auto first = static_cast<std::int64_t>(std::ceil(((startMs + firstMs) / 1000 - zeroS) * rate));
  const auto last = static_cast<std::int64_t>(std::floor(((startMs + lastMs) / 1000 - zeroS) * rate));
  if (last < 0 || first >= static_cast<std::int64_t>(out.size()) + 1) return;
  const double envelopeFromMs = (static_cast<double>(first) / rate + zeroS) * 1000 - startMs;
  const std::vector<double> envelope =
      KeyEnvelope(runs, voice, envelopeFromMs, static_cast<std::size_t>(last - first + 1), rate);
  const auto echo = static_cast<std::int64_t>(std::llround(voice.echoMs / 1000 * rate));
  const bool twoPaths = voice.spreadHz > 0 || voice.echoMs > 0;

  std::mt19937_64 random(seed);
  const double phase0 = Uniform(random, 0, kTwoPi);
  const double phase1 = Uniform(random, 0, kTwoPi);
  const double seconds = (lastMs - firstMs) / 1000 + voice.echoMs / 1000 + 1;
  const double echoShare = twoPaths ? std::pow(10.0, voice.echoDb / 10) : 0;
  const double power0 = 1 / (1 + echoShare), power1 = echoShare / (1 + echoShare);
  const double qsbHz = voice.fadingHz > 0 ? voice.fadingHz : voice.fading ? kQsbDefaultHz : 0;
  const std::optional<Fading> qsb =
      qsbHz > 0 ? std::optional(Qsb(seed ^ kQsbSeedMix, seconds, 1, qsbHz)) : std::nullopt;
  const std::uint64_t seed0 = random(), seed1 = random();
  const std::optional<Fading> spread0 =
      voice.spreadHz > 0 ? std::optional(SpreadPath(seed0, seconds, power0, voice.spreadHz)) : std::nullopt;
  const std::optional<Fading> spread1 =
      voice.spreadHz > 0 ? std::optional(SpreadPath(seed1, seconds, power1, voice.spreadHz)) : std::nullopt;

  // The phase of the tone, whose pitch drifts over the slot.
  auto phaseAt = [&](double t) { return kTwoPi * (voice.pitchHz * t + voice.driftHz * t * t / (2 * kSlotS)); };
  const double originS = (startMs + runs.front().run.startMs - kFadingLeadMs) / 1000;  // after the slot's start
  const auto end = std::min<std::int64_t>(last + (twoPaths ? echo : 0), static_cast<std::int64_t>(out.size()) - 1);
  const auto size = static_cast<std::int64_t>(envelope.size());
  for (std::int64_t i = std::max<std::int64_t>(first, 0); i <= end; ++i) {
    const double t = time.SecondsAfter(slotSecond, i);
    std::complex<double> sum;
    const std::int64_t at0 = i - first;
    if (at0 < size && envelope[static_cast<std::size_t>(at0)] > 0) {
      std::complex<double> path = std::polar(envelope[static_cast<std::size_t>(at0)], phaseAt(t) + phase0);
      path *= spread0 ? spread0->At(t - originS) : std::sqrt(power0);
      sum += path;
    }
    const std::int64_t at1 = at0 - echo;
    if (twoPaths && at1 >= 0 && at1 < size && envelope[static_cast<std::size_t>(at1)] > 0) {
      const double t1 = t - voice.echoMs / 1000;
      std::complex<double> path = std::polar(envelope[static_cast<std::size_t>(at1)], phaseAt(t1) + phase1);
      path *= spread1 ? spread1->At(t - originS) : std::sqrt(power1);
      sum += path;
    }
    if (qsb) sum *= qsb->At(t - originS);
    out[static_cast<std::size_t>(i)] += static_cast<float>(amplitude * sum.real());
  }
}

// Random Morse text over the whole audio, as another station sends it.
void AddKeyedText(std::vector<float>& out, int rateHz, double pitchHz, double amplitude, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  const double element = Uniform(random, 50, 60);
  const double phase = Uniform(random, 0, kTwoPi);
  std::uniform_int_distribution<int> letter(0, 35);
  std::uniform_int_distribution<int> wordLength(2, 6);
  const double totalMs = static_cast<double>(out.size()) * 1000 / rateHz;
  std::vector<KeyRun> runs;
  double at = Uniform(random, 0, 500);
  while (at < totalMs) {
    std::string word;
    for (int n = wordLength(random); n > 0; --n) {
      const int pick = letter(random);
      word += static_cast<char>(pick < 26 ? 'A' + pick : '0' + pick - 26);
    }
    const MorseKeying keying = KeyMorse(word, element);
    for (const KeyRun& run : keying.runs) runs.push_back({run.startMs + at, run.lengthMs});
    at += (keying.elements + kWordGapElements) * element;
  }
  std::size_t run = 0;
  for (std::size_t i = 0; i < out.size() && run < runs.size(); ++i) {
    const double ms = static_cast<double>(i) * 1000 / rateHz;
    while (run < runs.size() && ms > runs[run].startMs + runs[run].lengthMs + kOtherKeyEdgeMs) ++run;
    if (run == runs.size()) break;
    const double key = RunLevel(runs[run], ms, kOtherKeyEdgeMs);
    if (key == 0) continue;
    out[i] += static_cast<float>(amplitude * key * std::cos(kTwoPi * pitchHz * ms / 1000 + phase));
  }
}

// A carrier over its span, switched with short edges.
void AddCarrier(std::vector<float>& out, int rateHz, const Carrier& carrier, double amplitude, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  const double phase = Uniform(random, 0, kTwoPi);
  const KeyRun span{carrier.fromS * 1000, (carrier.untilS - carrier.fromS) * 1000};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double s = static_cast<double>(i) / rateHz;
    const double key = RunLevel(span, s * 1000, kCarrierEdgeMs);
    if (key > 0) out[i] += static_cast<float>(amplitude * key * std::cos(kTwoPi * carrier.pitchHz * s + phase));
  }
}

// RTTY: Baudot characters of random bits, one start bit (space), five
// data bits, 1.5 stop bits (mark), back to back; the tone glides between
// mark and space with continuous phase.
void AddRtty(std::vector<float>& out, int rateHz, double pitchHz, double amplitude, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::bernoulli_distribution bit(0.5);
  const double bitS = 1 / kRttyBaud;
  const double characterS = (1 + 5 + kRttyStopBits) * bitS;
  const double offsetS = Uniform(random, 0, characterS);
  double phase = Uniform(random, 0, kTwoPi);
  const double glide = 1 - std::exp(-1 / (kRttyFrequencyTauS * rateHz));
  std::array<bool, 5> data{};
  std::int64_t character = -1;
  double frequency = pitchHz + kRttyShiftHz / 2;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double s = static_cast<double>(i) / rateHz + offsetS;
    const auto now = static_cast<std::int64_t>(s / characterS);
    if (now != character) {
      character = now;
      for (bool& b : data) b = bit(random);
    }
    const double within = s - static_cast<double>(now) * characterS;
    const auto index = static_cast<int>(within / bitS);
    const bool mark = index == 0 ? false : index <= 5 ? data[static_cast<std::size_t>(index - 1)] : true;
    frequency += glide * ((mark ? pitchHz + kRttyShiftHz / 2 : pitchHz - kRttyShiftHz / 2) - frequency);
    phase += kTwoPi * frequency / rateHz;
    out[i] += static_cast<float>(amplitude * std::cos(phase));
  }
}

// A second-order Butterworth section (the cookbook's biquad).
class Biquad {
 public:
  enum Kind { kLowPass, kHighPass };
  Biquad(Kind kind, double cutoffHz, double rate) {
    const double w = kTwoPi * std::min(cutoffHz, 0.45 * rate) / rate;
    const double alpha = std::sin(w) / std::sqrt(2.0);
    const double a0 = 1 + alpha;
    const double c = std::cos(w);
    b0_ = (kind == kLowPass ? (1 - c) / 2 : (1 + c) / 2) / a0;
    b1_ = (kind == kLowPass ? 1 - c : -(1 + c)) / a0;
    b2_ = b0_;
    a1_ = -2 * c / a0;
    a2_ = (1 - alpha) / a0;
  }
  double operator()(double x) {
    const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return y;
  }

 private:
  double b0_, b1_, b2_, a1_, a2_;
  double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// A vowel's first three formants: frequency and bandwidth, Hz.
struct Vowel {
  std::array<double, 3> hz;
  std::array<double, 3> widthHz;
};
constexpr std::array<Vowel, 6> kVowels = {{
    {{730, 1090, 2440}, {90, 110, 170}},  // a
    {{270, 2290, 3010}, {60, 100, 170}},  // i
    {{300, 870, 2240}, {60, 90, 170}},    // u
    {{530, 1840, 2480}, {70, 100, 170}},  // e
    {{570, 840, 2410}, {80, 90, 170}},    // o
    {{660, 1720, 2410}, {80, 100, 170}},  // ae
}};
constexpr std::array<double, 3> kFormantLevels = {1.0, 0.5, 0.25};

// The voice's level at `hz` through the formants of the vowel between
// `from` and `to` (mix 0 to 1), its tilt and the SSB passband.
double VoiceLevelAt(double hz, const Vowel& from, const Vowel& to, double mix) {
  double level = 0.02;
  for (std::size_t k = 0; k < 3; ++k) {
    const double centre = from.hz[k] + (to.hz[k] - from.hz[k]) * mix;
    const double width = from.widthHz[k] + (to.widthHz[k] - from.widthHz[k]) * mix;
    const double x = (hz - centre) / (width / 2);
    level += kFormantLevels[k] / (1 + x * x);
  }
  level /= 1 + hz / kSpectralTiltHz;
  auto rise = [](double x) { return x <= 0 ? 0.0 : x >= 1 ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * x); };
  return level * rise((hz - kSpeechLowHz + kSpeechEdgeHz / 2) / kSpeechEdgeHz) *
         rise((kSpeechHighHz + kSpeechEdgeHz / 2 - hz) / kSpeechEdgeHz);
}

// One talker over the whole audio: phrases of syllables, each a vowel
// on voiced harmonics of a wandering pitch, some opened by a fricative;
// pauses between phrases. Scaled so that its mean power is `power`.
void AddSpeech(std::vector<float>& out, int rateHz, double power, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  const double rate = rateHz;
  const std::size_t size = out.size();
  std::vector<double> envelope(size, 0.0), f0(size, 0.0), mix(size, 0.0), hiss(size, 0.0);
  std::vector<std::uint8_t> vowelFrom(size, 0), vowelTo(size, 0);
  const double talkerHz = Uniform(random, 110, 200);
  std::uniform_int_distribution<std::size_t> vowel(0, kVowels.size() - 1);
  double s = Uniform(random, 0, 0.5);
  std::size_t lastVowel = vowel(random);
  auto index = [&](double at) {
    return static_cast<std::size_t>(std::clamp(at * rate, 0.0, static_cast<double>(size)));
  };
  while (index(s) < size) {
    const int syllables = std::uniform_int_distribution<int>(3, 12)(random);
    const double declination = Uniform(random, 0.1, 0.25);
    for (int n = 0; n < syllables && index(s) < size; ++n) {
      const double lengthS = Uniform(random, 0.12, 0.3);
      const double riseS = Uniform(random, 0.02, 0.04), fallS = Uniform(random, 0.04, 0.08);
      const double loud = Uniform(random, 0.5, 1);
      const double along = static_cast<double>(n) / syllables;
      const double startHz = talkerHz * (1 - declination * along) * Uniform(random, 0.85, 1.2);
      const double endHz = startHz * Uniform(random, 0.85, 1.15);
      const std::size_t next = vowel(random);
      const bool fricative = Uniform(random, 0, 1) < 0.4;
      const double fricativeS = fricative ? Uniform(random, 0.04, 0.09) : 0;
      for (std::size_t i = index(s); i < index(s + fricativeS); ++i) hiss[i] = 0.3 * loud;
      const double voicedS = s + fricativeS;
      for (std::size_t i = index(voicedS); i < index(voicedS + lengthS); ++i) {
        const double x = static_cast<double>(i) / rate - voicedS;
        const double up = std::min(1.0, x / riseS), down = std::min(1.0, (lengthS - x) / fallS);
        envelope[i] = loud * std::sin(std::numbers::pi / 2 * std::max(0.0, std::min(up, down)));
        f0[i] = std::clamp(startHz + (endHz - startHz) * x / lengthS, kSpeechLowestF0Hz, kSpeechHighestF0Hz);
        vowelFrom[i] = static_cast<std::uint8_t>(lastVowel);
        vowelTo[i] = static_cast<std::uint8_t>(next);
        mix[i] = std::min(1.0, x / (0.5 * lengthS));
      }
      lastVowel = next;
      s = voicedS + lengthS + Uniform(random, 0, 0.06);
    }
    s += Uniform(random, 0.2, 0.8);
  }

  std::vector<double> voice(size, 0.0);
  const auto block = std::max<std::size_t>(1, static_cast<std::size_t>(kSpeechBlockS * rate));
  std::vector<double> levels;
  double phase = 0;
  std::normal_distribution<double> gauss(0, 1);
  double previousNoise = 0;
  Biquad first(Biquad::kLowPass, kSpeechHighHz, rate), second(Biquad::kLowPass, kSpeechHighHz, rate);
  for (std::size_t i = 0; i < size; ++i) {
    // Fricatives: noise, differenced to lift its highs, and cut where the
    // receiver's passband ends.
    const double noise = gauss(random);
    const double fricative = second(first(hiss[i] * (noise - previousNoise)));
    previousNoise = noise;
    if (envelope[i] == 0) {
      voice[i] = fricative;
      continue;
    }
    if (i % block == 0 || levels.empty()) {
      levels.clear();
      const Vowel& from = kVowels[vowelFrom[i]];
      const Vowel& to = kVowels[vowelTo[i]];
      const double topHz = std::min(kSpeechHighHz + kSpeechEdgeHz, 0.45 * rate);
      for (int k = 1; k * f0[i] < topHz; ++k) levels.push_back(VoiceLevelAt(k * f0[i], from, to, mix[i]));
    }
    phase = std::fmod(phase + kTwoPi * f0[i] / rate, kTwoPi);
    const std::complex<double> step = std::polar(1.0, phase);
    std::complex<double> harmonic = step;
    double sum = 0;
    for (const double level : levels) {
      sum += level * harmonic.imag();
      harmonic *= step;
    }
    voice[i] = envelope[i] * sum + fricative;
  }
  double total = 0;
  for (const double v : voice) total += v * v;
  if (total == 0) return;
  const double scale = std::sqrt(power * static_cast<double>(size) / total);
  for (std::size_t i = 0; i < size; ++i) out[i] += static_cast<float>(scale * voice[i]);
}

// Static crashes: at random moments, a few broadband bursts, each
// starting sharply and dying away in a few milliseconds.
void AddCrashes(std::vector<float>& out, int rateHz, double perSecond, double peakDb, double noiseRms,
                std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::exponential_distribution<double> wait(perSecond);
  std::normal_distribution<double> gauss(0, 1);
  const double rate = rateHz;
  const double seconds = static_cast<double>(out.size()) / rate;
  for (double s = wait(random); s < seconds;) {
    const int pulses = std::uniform_int_distribution<int>(1, 4)(random);
    for (int p = 0; p < pulses; ++p) {
      const double at = s + (p == 0 ? 0 : Uniform(random, 0, kCrashBurstS));
      const double peak = noiseRms * std::pow(10.0, Uniform(random, peakDb - kCrashRangeDb, peakDb) / 20);
      const double tau = std::exp(Uniform(random, std::log(kCrashShortestTauS), std::log(kCrashLongestTauS)));
      const auto from = static_cast<std::size_t>(at * rate);
      const auto to = std::min(out.size(), from + static_cast<std::size_t>(kCrashTailTaus * tau * rate) + 1);
      for (std::size_t i = from; i < to; ++i) {
        const double x = static_cast<double>(i - from) / rate;
        out[i] += static_cast<float>(peak * std::exp(-x / tau) * gauss(random));
      }
    }
    s += wait(random);
  }
}

// The receiver's AGC over everything it hears: its detector follows the
// power in the passband, quickly up and slowly down; above the threshold
// the gain squeezes each 10 dB to stepDb. Below it the gain is 1.
void ApplyAgc(std::vector<float>& audio, int rateHz, const ReceiverAgc& agc, double noiseRms) {
  const double rate = rateHz;
  const double noiseInPassband = noiseRms * noiseRms * std::min(1.0, kAgcDetectorHz / (rate / 2));
  const double threshold = noiseInPassband * std::pow(10.0, agc.thresholdDb / 10);
  const double squeeze = 1 - agc.stepDb / 10;  // of the power's dB above the threshold
  const double smooth = 1 - std::exp(-1 / (kAgcPowerTauS * rate));
  const double attack = 1 - std::exp(-1 / (agc.attackMs / 1000 * rate));
  const double release = 1 - std::exp(-1 / (agc.releaseMs / 1000 * rate));
  Biquad first(Biquad::kLowPass, kAgcDetectorHz, rate), second(Biquad::kLowPass, kAgcDetectorHz, rate);
  double power = noiseInPassband, level = noiseInPassband;
  for (float& sample : audio) {
    const double heard = second(first(sample));
    power += smooth * (heard * heard - power);
    level += (power > level ? attack : release) * (power - level);
    if (level > threshold) sample = static_cast<float>(sample * std::pow(level / threshold, -squeeze / 2));
  }
}

// The receiver's passband over everything it hears, noise too: two
// sections each side.
void ApplyPassband(std::vector<float>& audio, int rateHz, const Passband& passband) {
  const double rate = rateHz;
  std::array<Biquad, 4> sections = {
      Biquad(Biquad::kHighPass, passband.lowHz, rate), Biquad(Biquad::kHighPass, passband.lowHz, rate),
      Biquad(Biquad::kLowPass, passband.highHz, rate), Biquad(Biquad::kLowPass, passband.highHz, rate)};
  for (float& sample : audio) {
    double x = sample;
    for (Biquad& section : sections) x = section(x);
    sample = static_cast<float>(x);
  }
}

}  // namespace

KeyingTiming MeasuredTiming(Controller controller) {
  switch (controller) {
    case Controller::kOriginal: return {kElementMs, kOriginalGapElements * kElementMs, kDashMs, kOriginalDashPeriodMs};
    case Controller::kGps:
      return {kElementMs, kGpsLetterGapElements * kElementMs + kGpsPauseMs, kDashMs, kGpsDashPeriodMs};
  }
  return {kElementMs, kOriginalGapElements * kElementMs, kDashMs, kOriginalDashPeriodMs};
}

double FirstDashMs(const BeaconVoice& voice, std::string_view callSign) {
  const KeyingTiming timing = MeasuredTiming(voice.controller);
  const double element = voice.elementMs > 0 ? voice.elementMs : timing.elementMs;
  const double callMs = KeyMorse(callSign, element).elements * element;
  if (voice.gapAfterCallMs > 0) return callMs + voice.gapAfterCallMs;
  // The gap is counted in elements of the controller's own length: the
  // original's seven, the GPS one's letter gap and then its fixed pause.
  if (voice.controller == Controller::kOriginal) return callMs + kOriginalGapElements * element;
  return callMs + kGpsLetterGapElements * element + kGpsPauseMs;
}

double ToneAmplitude(double snrDb, double noiseRms, int rateHz) {
  // The noise's power in 2500 Hz is its whole power times 2500 over the
  // band up to half the sample rate; a tone's power is half its peak squared.
  const double noiseIn2500 = noiseRms * noiseRms * 2500.0 / (rateHz / 2.0);
  return std::sqrt(2 * noiseIn2500 * std::pow(10.0, snrDb / 10));
}

int BandAt(const AudioPlan& plan, std::int64_t utcSecond) {
  if (!plan.cycleBands) return plan.band;
  auto cycleOf = [](std::int64_t second) { return second >= 0 ? second / 180 : (second - 179) / 180; };
  const std::int64_t steps = cycleOf(utcSecond) - cycleOf(plan.startSecond);
  return static_cast<int>(((plan.band - 1 + steps) % kBandCount + kBandCount) % kBandCount) + 1;
}

std::vector<float> GenerateBeaconAudio(const AudioPlan& plan) {
  const auto count = static_cast<std::size_t>(std::llround(plan.seconds * plan.rateHz));
  std::vector<float> out(count, 0.0f);
  const Timeline time{plan.startSecond, plan.startFraction, plan.rateHz};

  // Every slot whose transmission may reach into the audio, from the one
  // before the first sample (or further, for a clock far ahead) to the one
  // after the last.
  const auto reachSlots = static_cast<std::int64_t>(std::ceil(std::abs(plan.clockAheadS) / kSlotS)) + 1;
  const std::int64_t firstSlot = (plan.startSecond / 10 - reachSlots) * 10;
  const auto lastSecond = plan.startSecond + static_cast<std::int64_t>(std::ceil(plan.startFraction + plan.seconds));
  for (std::int64_t slot = firstSlot; slot <= lastSecond + 10 * reachSlots; slot += 10) {
    const int minute = static_cast<int>((slot / 60) % 60);
    const int second = static_cast<int>(slot % 60);
    const int band = BandAt(plan, slot);
    const int beacon = BeaconOnAir(SlotIndexOf(minute, second), band);
    const BeaconVoice& voice = plan.voices[static_cast<std::size_t>(beacon - 1)];
    if (!voice.present) continue;
    const std::string_view call = voice.callSign.empty() ? kNcdxfCallSigns[static_cast<std::size_t>(beacon - 1)]
                                                         : std::string_view(voice.callSign);
    AddBeacon(out, time, slot, voice, call, ToneAmplitude(voice.snrDb, plan.noiseRms, plan.rateHz),
              plan.clockAheadS * 1000, SeedOf(plan.seed, slot, static_cast<std::uint64_t>(band)));
  }

  const Interferers& other = plan.interferers;
  auto amplitudeOf = [&](double snrDb) { return ToneAmplitude(snrDb, plan.noiseRms, plan.rateHz); };
  if (other.carrierSnrDb) {
    AddCarrier(out, plan.rateHz, {*other.carrierSnrDb, other.carrierPitchHz}, amplitudeOf(*other.carrierSnrDb),
               SeedOf(plan.seed, plan.startSecond, 101));
  }
  for (std::size_t n = 0; n < other.carriers.size(); ++n) {
    AddCarrier(out, plan.rateHz, other.carriers[n], amplitudeOf(other.carriers[n].snrDb),
               SeedOf(plan.seed, plan.startSecond, 200 + n));
  }
  if (other.keyedSnrDb) {
    AddKeyedText(out, plan.rateHz, other.keyedPitchHz, amplitudeOf(*other.keyedSnrDb),
                 SeedOf(plan.seed, plan.startSecond, 102));
  }
  if (other.rttySnrDb) {
    AddRtty(out, plan.rateHz, other.rttyPitchHz, amplitudeOf(*other.rttySnrDb),
            SeedOf(plan.seed, plan.startSecond, 104));
  }
  if (other.speechSnrDb) {
    const double amplitude = amplitudeOf(*other.speechSnrDb);
    AddSpeech(out, plan.rateHz, amplitude * amplitude / 2, SeedOf(plan.seed, plan.startSecond, 105));
  }
  if (other.crashesPerSecond > 0) {
    AddCrashes(out, plan.rateHz, other.crashesPerSecond, other.crashDb, plan.noiseRms,
               SeedOf(plan.seed, plan.startSecond, 106));
  }

  std::mt19937_64 random(SeedOf(plan.seed, plan.startSecond, 103));
  std::normal_distribution<double> noise(0, plan.noiseRms);
  for (float& sample : out) sample = static_cast<float>(sample + noise(random));
  if (plan.passband) ApplyPassband(out, plan.rateHz, *plan.passband);
  if (plan.agc) ApplyAgc(out, plan.rateHz, *plan.agc, plan.noiseRms);
  const double clip = std::min(1.0, other.clipLevel.value_or(1.0));
  for (float& sample : out) sample = static_cast<float>(std::clamp(static_cast<double>(sample), -clip, clip));
  return out;
}

namespace {

void PutLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::string EncodeAudio(const std::vector<float>& samples, int rateHz, SampleFormat format) {
  std::string data;
  for (const float sample : samples) {
    if (format == SampleFormat::kWavFloat32) {
      std::uint32_t bits = 0;
      static_assert(sizeof bits == sizeof sample);
      std::memcpy(&bits, &sample, sizeof bits);
      PutLittleEndian(data, bits, 4);
    } else {
      const auto value = static_cast<std::int16_t>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
      PutLittleEndian(data, static_cast<std::uint16_t>(value), 2);
    }
  }
  if (format == SampleFormat::kRawS16) return data;

  const bool isFloat = format == SampleFormat::kWavFloat32;
  const std::uint32_t bytesPerSample = isFloat ? 4 : 2;
  std::string wav = "RIFF";
  const std::uint32_t fmtSize = isFloat ? 18 : 16;
  const std::uint32_t factSize = isFloat ? 12 : 0;
  PutLittleEndian(wav, static_cast<std::uint32_t>(4 + 8 + fmtSize + factSize + 8 + data.size()), 4);
  wav += "WAVEfmt ";
  PutLittleEndian(wav, fmtSize, 4);
  PutLittleEndian(wav, isFloat ? 3 : 1, 2);  // IEEE float or PCM
  PutLittleEndian(wav, 1, 2);                // mono
  PutLittleEndian(wav, static_cast<std::uint32_t>(rateHz), 4);
  PutLittleEndian(wav, static_cast<std::uint32_t>(rateHz) * bytesPerSample, 4);
  PutLittleEndian(wav, bytesPerSample, 2);
  PutLittleEndian(wav, bytesPerSample * 8, 2);
  if (isFloat) {
    PutLittleEndian(wav, 0, 2);
    wav += "fact";
    PutLittleEndian(wav, 4, 4);
    PutLittleEndian(wav, static_cast<std::uint32_t>(samples.size()), 4);
  }
  wav += "data";
  PutLittleEndian(wav, static_cast<std::uint32_t>(data.size()), 4);
  return wav + data;
}

}  // namespace velmaris::test
