#pragma once

#include "listen/tone_finder.hpp"

namespace velmaris {

// A tone whose pitch moves over the slot (a receiver warming up, a
// beacon's oscillator drifting): summed at one pitch, its call sign and
// its first dash fall apart. Its drift is read from the envelope itself,
// and the envelope turned so that the tone stands still.

// How a tone's pitch moves: `offsetHz` off the envelope's pitch at
// `originS`, moving `rateHzPerS`.
struct ToneDrift {
  double rateHzPerS = 0;
  double offsetHz = 0;
  double originS = 0;
};

// The drift of the strongest tone near the envelope's pitch, from `fromS`
// to `toS`, where it clearly drifts; none (a rate of 0) where it holds its
// pitch, or is too weak to tell.
ToneDrift FindDrift(const ToneEnvelope& envelope, double fromS, double toS, double originS);

// The envelope turned by the drift: the tone stands at the pitch it had
// at the drift's origin, which becomes the envelope's pitch.
ToneEnvelope WithoutDrift(const ToneEnvelope& envelope, const ToneDrift& drift);

}  // namespace velmaris
