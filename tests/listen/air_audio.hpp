#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "listen/beacon_keying.hpp"

namespace velmaris::test {

// One slot of band audio as a receiver hands it over, written apart from
// the detector's own generator so that the detector can be measured on
// audio it was not tuned on. Levels are in dB against the noise in
// 2500 Hz at the beacon's pitch; times in seconds from the slot's start.

// Two taps, each a complex gain whose Doppler spectrum is Gaussian.
struct TwoPathSpread {
  double spreadHz = 0;       // the Doppler spectrum's width (two standard deviations); 0: off
  double tapDelayMs = 1.0;   // the second path after the first
  double secondTapDb = 0.0;  // the second path's mean power against the first's
};

// A receiver AGC working on the audio's envelope, in dB.
struct ReceiverAgc {
  bool on = false;
  double thresholdDb = 6;  // the level it holds the audio to, against the noise's RMS in 2500 Hz
  double attackMs = 2;
  double hangMs = 200;
  double decayDbPerS = 20;
};

// How a beacon's signal reaches the receiver, and how the receiver shapes it.
struct AirBeacon {
  std::string callSign;
  Controller controller = Controller::kOriginal;
  bool dashes = true;         // false: the call sign alone
  double snrDb = 0;           // the 100-W dash's mean power against the noise in 2500 Hz
  double pitchHz = 700;       // at the first dash, frequency error included
  double callStartS = 0.134;  // the controller's first element after the slot's start
  double pathDelayMs = 20;
  double elementMs = 54.0;
  double dashPeriodS = 0;    // 0: the controller's (1.164 s original, 1.321 s GPS)
  double keyDownTrimMs = 0;  // every key-down stretched by this (negative: shortened) as the receiver shapes it
  double riseMs = 4;         // the raised-cosine key edges (10-90 %)
  double fallMs = 4;
  double driftHzPerS = 0;  // a slow linear pitch drift
  double wobbleHz = 0;     // and a slow sinusoidal one of this depth (0.2 Hz)
  double slotOffsetS = 0;  // -10 or +10 for the slots before and after
  // Channel.
  double qsbHz = 0;          // flat Rayleigh fading at this rate; 0: off
  bool qsbSlotMean = false;  // the fade scaled to unit mean power over this slot's keying, not over all slots
  double logNormalDb = 0;    // a slow log-normal fade of this spread; 0: off
  TwoPathSpread spread{};
  double leakageDb = -200;  // a carrier at the pitch this far under key-down, key up too
  double echoDb = -200;     // a delayed copy of the keying this far under the direct one
  double echoDelayMs = 30;
};

enum class DataMode { kRtty, kPsk, kMfsk };

struct DataSignal {
  DataMode mode = DataMode::kRtty;
  double centreHz = 800;
  double levelDb = 0;  // mean power against the noise in 2500 Hz
};

struct Carrier {
  double hz = 800;
  double levelDb = 0;
  double onS = -1;  // may lie outside the audio
  double offS = 20;
};

struct HandCw {
  double hz = 700;
  double levelDb = 10;  // key-down power
  double wpm = 24;
  double startS = -2;  // when the operator started sending
};

struct Speech {
  double levelDb = 0;    // mean power of the voiced parts against the noise
  double mistuneHz = 0;  // an SSB signal tuned off by this much
};

struct Crashes {
  double perSecond = 0;  // Poisson rate; 0: none
  double levelDb = 20;   // the median crash's peak power against the noise
};

struct AirSettings {
  int rateHz = 8000;
  std::uint64_t seed = 1;
  double leadInS = 0.5;
  double tailS = 0.5;
  bool noise = true;
  double pinkSlope = 0;            // 0 white; 1 the noise power falls as 1/f
  std::vector<AirBeacon> beacons;  // the slot's own, another's call, the neighbours
  std::vector<Carrier> carriers;
  std::vector<HandCw> handCw;
  std::vector<DataSignal> data;
  std::vector<Speech> speech;
  Crashes crashes{};
  double humDb = -200;    // 50, 100 and 150 Hz together
  bool passband = false;  // an SSB receiver's 300-2700 Hz, with ripple
  double rippleDb = 1.0;
  ReceiverAgc agc{};
  bool quantise16 = true;
};

// What was sent, for scoring the detector.
struct AirTruth {
  double callStartS = 0;  // the call's first element at the receiver, path included
  double pitchHz = 0;     // at the first dash
};

struct AirSlot {
  std::vector<float> samples;
  std::size_t slotStart = 0;
  int rateHz = 8000;
  double outputGain = 1;  // samples / gain: the audio in noise units
};

// The audio of one slot: `leadInS` before the slot's start, ten seconds
// and `tailS` after it. The same settings give the same samples.
AirSlot MakeAirSlot(const AirSettings& settings);

// The key-down stretches of a beacon, in seconds from the slot's start,
// before the path: the nominal controller timing with the receiver's trim.
struct KeyRun {
  double startS = 0;
  double endS = 0;
  double powerDb = 0;  // 0 for the call and the first dash
};
std::vector<KeyRun> BeaconKeyRuns(const AirBeacon& beacon);

// When the first element reaches the receiver, and at which pitch.
AirTruth TruthOf(const AirBeacon& beacon);

}  // namespace velmaris::test
