#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/beacon_table.hpp"
#include "listen/beacon_keying.hpp"
#include "listen/slot_hearing.hpp"

namespace velmaris::test {

// Synthetic receiver audio of the beacon network, for the tests and the
// benchmarks: every slot sounds the beacon the timetable puts on the band,
// in white noise, with a fixed seed. An SNR is the tone's power against
// the noise in 2500 Hz.

// One beacon as the receiver hears it.
struct BeaconVoice {
  bool present = true;
  double snrDb = 0;  // of the 100-W dash; each later dash is 10 dB down
  double pitchHz = 700;
  Controller controller = Controller::kOriginal;
  double elementMs = 0;  // 0: the controller's own
  double delayMs = 0;    // slot start to the call sign's first element (path, clock)
  bool fading = false;   // Rayleigh fading, about 0.2 Hz
};

// Signals in the passband that are not beacons; each sounds over the whole
// audio when given.
struct Interferers {
  std::optional<double> carrierSnrDb;  // a steady carrier
  double carrierPitchHz = 850;
  std::optional<double> keyedSnrDb;  // random Morse text at about 22 words per minute
  double keyedPitchHz = 850;
  std::optional<double> clipLevel;  // samples are clipped at +/- this level
};

struct AudioPlan {
  std::uint64_t seed = 1;
  int rateHz = 8000;
  std::int64_t startSecond = 0;  // UTC of the first sample, in seconds of the epoch
  double startFraction = 0;      // ... and the fraction of a second after it, 0 to < 1
  double seconds = 10;
  int band = 1;             // 1-5: the band, or the first band when cycling
  bool cycleBands = false;  // one band per three-minute cycle, upwards, then 14.100 again
  double noiseRms = 0.02;
  std::array<BeaconVoice, kBeaconCount> voices{};  // beacon n of the timetable is voices[n-1]
  Interferers interferers;
};

// The plan's audio, mono, from -1 to 1.
std::vector<float> GenerateBeaconAudio(const AudioPlan& plan);

// The band a plan sounds at a UTC second.
int BandAt(const AudioPlan& plan, std::int64_t utcSecond);

// The tone amplitude that a power SNR in 2500 Hz gives against white noise
// of `noiseRms` at `rateHz`.
double ToneAmplitude(double snrDb, double noiseRms, int rateHz);

enum class SampleFormat { kWavPcm16, kWavFloat32, kRawS16 };

// The audio as the bytes of a file in that format.
std::string EncodeAudio(const std::vector<float>& samples, int rateHz, SampleFormat format);

}  // namespace velmaris::test
