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
//
// The beacons key as the controllers were measured on the air, with this
// generator's own figures (not the detector's), and the impairments are
// those of a real band and receiver: fading, spread paths, leakage, AGC,
// crashes, speech, RTTY, other CW and carriers. Every random choice comes
// from the plan's seed.

// The timing this generator keys a controller with, in milliseconds.
struct KeyingTiming {
  double elementMs;       // the call sign's dot
  double gapAfterCallMs;  // end of the call sign's last element to the first dash's start
  double dashMs;          // each long dash's key-down
  double dashPeriodMs;    // one long dash's start to the next one's
};

// The original controller: 54-ms elements, seven after the call sign,
// dashes of 1.000 s every 1.162 s (1.166 s on a real recording). The GPS
// one: 54.0-ms elements (its code says 54.5), the first dash 0.409 s after
// the call sign's last element, dashes of 1.0 s every 1.321 s (1.320 to
// 1.322 measured).
KeyingTiming MeasuredTiming(Controller controller);

// One beacon as the receiver hears it.
struct BeaconVoice {
  bool present = true;
  double snrDb = 0;  // of the 100-W dash; each later dash is 10 dB down
  double pitchHz = 700;
  Controller controller = Controller::kOriginal;
  double elementMs = 0;  // 0: the controller's own
  double delayMs = 0;    // slot start to the call sign's first element (path, clock)
  bool fading = false;   // Rayleigh fading, about 0.2 Hz (fadingHz when given)
  double fadingHz = 0;   // Rayleigh fading (QSB) of this Doppler rate; 0: as `fading` says
  // Two paths of equal mean power, each spread by Doppler over this many
  // Hz, the second echoMs later; 0: one steady path (and echoMs, if given,
  // a steady echo).
  double spreadHz = 0;
  double echoMs = 0;                  // a second path this much later
  double echoDb = 0;                  // its power against the first path's
  std::optional<double> leakageDb{};  // key-up is a carrier this many dB below key-down (negative)
  double driftHz = 0;                 // the pitch moves this much over the ten seconds
  double dashPeriodMs = 0;            // 0: the controller's own
  double gapAfterCallMs = 0;          // end of the call sign to the first dash; 0: the controller's own
  double weightMs = 0;                // each key-down run this much longer, its spaces shorter
  double filterHz = 2400;             // the receiver's filter, which softens the key's edges
  std::string callSign{};             // keys this call sign instead of its own (empty: its own)
  bool callOnly = false;              // the call sign without the dashes
};

// A carrier that is on from `fromS` to `untilS`, seconds after the audio's
// first sample.
struct Carrier {
  double snrDb = 0;
  double pitchHz = 850;
  double fromS = 0;
  double untilS = 1e12;
};

// Signals in the passband that are not beacons; each sounds over the whole
// audio when given.
struct Interferers {
  std::optional<double> carrierSnrDb{};  // a steady carrier
  double carrierPitchHz = 850;
  std::vector<Carrier> carriers{};     // more, each with its own span
  std::optional<double> keyedSnrDb{};  // random Morse text at about 22 words per minute
  double keyedPitchHz = 850;
  std::optional<double> rttySnrDb{};    // 45.45-baud RTTY of 170-Hz shift, random characters
  double rttyPitchHz = 900;             // the middle of its two tones
  std::optional<double> speechSnrDb{};  // a talker, as SSB speech; its mean power
  double crashesPerSecond = 0;          // static crashes, at random (Poisson)
  double crashDb = 30;                  // a crash's peak, at most, over the noise's RMS
  std::optional<double> clipLevel{};    // samples are clipped at +/- this level
};

// A receiver's AGC: fast attack, slow release, squeezing a 10-dB step of
// a signal above its threshold to `stepDb`.
struct ReceiverAgc {
  double stepDb = 2;
  double attackMs = 2;
  double releaseMs = 150;
  double thresholdDb = 3;  // over the noise's power in the receiver's 2700 Hz
};

// The receiver's passband, which shapes the noise as well as the signals:
// an SSB filter's 300 to 2700 Hz, or a CW filter's few hundred hertz.
struct Passband {
  double lowHz = 300;
  double highHz = 2700;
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
  Interferers interferers{};
  std::optional<Passband> passband{};  // before the AGC, as a receiver's filter comes first
  std::optional<ReceiverAgc> agc{};
  double clockAheadS = 0;  // the computer's clock this far ahead: every beacon sounds that much later
};

// The plan's audio, mono, from -1 to 1.
std::vector<float> GenerateBeaconAudio(const AudioPlan& plan);

// The band a plan sounds at a UTC second.
int BandAt(const AudioPlan& plan, std::int64_t utcSecond);

// The tone amplitude that a power SNR in 2500 Hz gives against white noise
// of `noiseRms` at `rateHz`.
double ToneAmplitude(double snrDb, double noiseRms, int rateHz);

// Where a voice's first dash starts, in ms after the call sign's first
// element.
double FirstDashMs(const BeaconVoice& voice, std::string_view callSign);

enum class SampleFormat { kWavPcm16, kWavFloat32, kRawS16 };

// The audio as the bytes of a file in that format.
std::string EncodeAudio(const std::vector<float>& samples, int rateHz, SampleFormat format);

}  // namespace velmaris::test
