#include "listen/beacon_audio.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>

#include "data/ncdxf_beacons.hpp"
#include "data/schedule.hpp"

namespace velmaris::test {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kEdgeMs = 4;          // a keyed tone's rise and fall, centred on the run's edges
constexpr double kFadingHz = 0.2;      // the Doppler spread of the fading
constexpr double kFadingStepS = 0.01;  // the fading's gain is interpolated between these steps
constexpr int kFadingPaths = 12;

// A seed of its own for each slot and purpose, so that a slot sounds the
// same whatever the audio around it.
std::uint64_t SeedOf(std::uint64_t seed, std::int64_t slotSecond, std::uint64_t purpose) {
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(slotSecond) * 0xBF58476D1CE4E5B9ULL ^
                    purpose * 0x94D049BB133111EBULL;
  x ^= x >> 31;
  x *= 0xD6E8FEB86659FD93ULL;
  return x ^ (x >> 32);
}

// The key's level at `ms` for one run: 0 to 1, with raised-cosine edges.
double RunLevel(const KeyDown& run, double ms) {
  const double half = kEdgeMs / 2;
  if (ms <= run.startMs - half || ms >= run.startMs + run.lengthMs + half) return 0;
  auto edge = [&](double from) { return 0.5 - 0.5 * std::cos(std::numbers::pi * (ms - from) / kEdgeMs); };
  if (ms < run.startMs + half) return edge(run.startMs - half);
  if (ms > run.startMs + run.lengthMs - half) return 1 - edge(run.startMs + run.lengthMs - half);
  return 1;
}

// Rayleigh fading as a sum of paths of random Doppler shift: a complex
// gain of mean power 1, sampled every kFadingStepS.
class Fading {
 public:
  Fading(std::uint64_t seed, double seconds) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> angle(0, kTwoPi);
    std::array<double, kFadingPaths> shift{}, phase{};
    for (int p = 0; p < kFadingPaths; ++p) {
      shift[static_cast<std::size_t>(p)] = kFadingHz * std::cos(angle(random));
      phase[static_cast<std::size_t>(p)] = angle(random);
    }
    const auto steps = static_cast<std::size_t>(seconds / kFadingStepS) + 2;
    gains_.resize(steps);
    for (std::size_t i = 0; i < steps; ++i) {
      std::complex<double> sum;
      const double t = static_cast<double>(i) * kFadingStepS;
      for (std::size_t p = 0; p < kFadingPaths; ++p) sum += std::polar(1.0, kTwoPi * shift[p] * t + phase[p]);
      gains_[i] = sum / std::sqrt(static_cast<double>(kFadingPaths));
    }
  }
  std::complex<double> At(double seconds) const {
    const double position = std::clamp(seconds / kFadingStepS, 0.0, static_cast<double>(gains_.size() - 2));
    const auto i = static_cast<std::size_t>(position);
    const double f = position - static_cast<double>(i);
    return gains_[i] * (1 - f) + gains_[i + 1] * f;
  }

 private:
  std::vector<std::complex<double>> gains_;
};

struct Timeline {
  std::int64_t startSecond;
  double startFraction;
  int rateHz;
  // Seconds from `utcSecond` to sample n.
  double SecondsAfter(std::int64_t utcSecond, std::size_t n) const {
    return static_cast<double>(startSecond - utcSecond) + startFraction +
           static_cast<double>(n) / static_cast<double>(rateHz);
  }
};

// Adds one slot's beacon: its call sign and four dashes.
void AddBeacon(std::vector<float>& out, const Timeline& time, std::int64_t slotSecond, const BeaconVoice& voice,
               std::string_view callSign, double amplitude, std::uint64_t seed) {
  const ControllerTiming timing = NominalTiming(voice.controller);
  const double element = voice.elementMs > 0 ? voice.elementMs : timing.elementMs;
  std::vector<KeyDown> runs = CallSignKeying(callSign, element);
  std::vector<double> levels(runs.size(), 1.0);
  const double firstDash = CallSignElements(callSign) * element + timing.gapAfterCallMs;
  for (int d = 0; d < kDashCount; ++d) {
    runs.push_back({firstDash + d * timing.dashPeriodMs, timing.dashMs});
    levels.push_back(std::pow(10.0, -d / 2.0));
  }
  for (auto& run : runs) run.startMs += voice.delayMs;
  const double firstMs = runs.front().startMs - kEdgeMs;
  const double lastMs = runs.back().startMs + runs.back().lengthMs + kEdgeMs;

  std::mt19937_64 random(seed);
  const double phase = std::uniform_real_distribution<double>(0, kTwoPi)(random);
  const Fading fading(seed ^ 0x5bd1e995ULL, (lastMs - firstMs) / 1000 + 1);

  // The samples the transmission covers.
  const double rate = time.rateHz;
  const double fromS = -time.SecondsAfter(slotSecond, 0);
  const auto first = static_cast<std::int64_t>(std::ceil((firstMs / 1000 + fromS) * rate));
  const auto last = static_cast<std::int64_t>(std::floor((lastMs / 1000 + fromS) * rate));
  std::size_t run = 0;
  for (std::int64_t i = std::max<std::int64_t>(first, 0); i <= last && i < static_cast<std::int64_t>(out.size()); ++i) {
    const double t = time.SecondsAfter(slotSecond, static_cast<std::size_t>(i));
    const double ms = t * 1000;
    while (run + 1 < runs.size() && ms > runs[run].startMs + runs[run].lengthMs + kEdgeMs) ++run;
    double key = RunLevel(runs[run], ms) * levels[run];
    if (run + 1 < runs.size()) key += RunLevel(runs[run + 1], ms) * levels[run + 1];
    if (key == 0) continue;
    std::complex<double> tone = std::polar(amplitude * key, kTwoPi * voice.pitchHz * t + phase);
    if (voice.fading) tone *= fading.At(t - firstMs / 1000);
    out[static_cast<std::size_t>(i)] += static_cast<float>(tone.real());
  }
}

// Random Morse text over the whole audio, as another station sends it.
void AddKeyedText(std::vector<float>& out, int rateHz, double pitchHz, double amplitude, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  const double element = std::uniform_real_distribution<double>(50, 60)(random);
  const double phase = std::uniform_real_distribution<double>(0, kTwoPi)(random);
  std::uniform_int_distribution<int> letter(0, 35);
  std::uniform_int_distribution<int> wordLength(2, 6);
  const double totalMs = static_cast<double>(out.size()) * 1000 / rateHz;
  std::vector<KeyDown> runs;
  double at = std::uniform_real_distribution<double>(0, 500)(random);
  while (at < totalMs) {
    std::string word;
    for (int n = wordLength(random); n > 0; --n) {
      const int pick = letter(random);
      word += static_cast<char>(pick < 26 ? 'A' + pick : '0' + pick - 26);
    }
    for (const KeyDown& run : CallSignKeying(word, element)) runs.push_back({run.startMs + at, run.lengthMs});
    at += (CallSignElements(word) + 7) * element;
  }
  std::size_t run = 0;
  for (std::size_t i = 0; i < out.size() && run < runs.size(); ++i) {
    const double ms = static_cast<double>(i) * 1000 / rateHz;
    while (run < runs.size() && ms > runs[run].startMs + runs[run].lengthMs + kEdgeMs) ++run;
    if (run == runs.size()) break;
    const double key = RunLevel(runs[run], ms);
    if (key == 0) continue;
    out[i] += static_cast<float>(amplitude * key * std::cos(kTwoPi * pitchHz * ms / 1000 + phase));
  }
}

}  // namespace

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
  // before the first sample to the one after the last.
  const std::int64_t firstSlot = (plan.startSecond / 10 - 1) * 10;
  const auto lastSecond = plan.startSecond + static_cast<std::int64_t>(std::ceil(plan.startFraction + plan.seconds));
  for (std::int64_t slot = firstSlot; slot <= lastSecond + 10; slot += 10) {
    const int minute = static_cast<int>((slot / 60) % 60);
    const int second = static_cast<int>(slot % 60);
    const int band = BandAt(plan, slot);
    const int beacon = BeaconOnAir(SlotIndexOf(minute, second), band);
    const BeaconVoice& voice = plan.voices[static_cast<std::size_t>(beacon - 1)];
    if (!voice.present) continue;
    AddBeacon(out, time, slot, voice, kNcdxfCallSigns[static_cast<std::size_t>(beacon - 1)],
              ToneAmplitude(voice.snrDb, plan.noiseRms, plan.rateHz),
              SeedOf(plan.seed, slot, static_cast<std::uint64_t>(band)));
  }

  const Interferers& other = plan.interferers;
  if (other.carrierSnrDb) {
    const double amplitude = ToneAmplitude(*other.carrierSnrDb, plan.noiseRms, plan.rateHz);
    std::mt19937_64 random(SeedOf(plan.seed, plan.startSecond, 101));
    const double phase = std::uniform_real_distribution<double>(0, kTwoPi)(random);
    for (std::size_t i = 0; i < count; ++i) {
      out[i] += static_cast<float>(
          amplitude * std::cos(kTwoPi * other.carrierPitchHz * static_cast<double>(i) / plan.rateHz + phase));
    }
  }
  if (other.keyedSnrDb) {
    AddKeyedText(out, plan.rateHz, other.keyedPitchHz, ToneAmplitude(*other.keyedSnrDb, plan.noiseRms, plan.rateHz),
                 SeedOf(plan.seed, plan.startSecond, 102));
  }

  std::mt19937_64 random(SeedOf(plan.seed, plan.startSecond, 103));
  std::normal_distribution<double> noise(0, plan.noiseRms);
  const double clip = std::min(1.0, other.clipLevel.value_or(1.0));
  for (float& sample : out) {
    sample = static_cast<float>(std::clamp(sample + noise(random), -clip, clip));
  }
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
