#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace velmaris {

// Receiver audio brought down to a working rate that still holds every
// pitch a beacon may sound at, behind a real anti-alias filter: what lies
// above the new rate's half is gone before it could fold into the pitches.

inline constexpr double kWorkRateFloorHz = 4000;  // the working rate is at least this
inline constexpr double kKeptBandHz = 1500;       // the highest pitch, and its keying sidebands
inline constexpr double kAntiAliasStopDb = 70;    // what folds onto the kept band is this far down

struct DecimatedAudio {
  std::vector<float> samples;
  double rateHz = 0;
  double firstS = 0;  // samples[0]'s time, from the sample the caller counts from
};

// The whole-number factor that brings `rateHz` down to at least
// kWorkRateFloorHz (1 when it is already there or below).
int DecimationFactor(double rateHz);

// The symmetric low-pass FIR (a Kaiser-windowed sinc, taps summing to 1)
// for decimation by `factor`: flat to kKeptBandHz, and kAntiAliasStopDb
// down from where a signal would fold onto that band.
std::vector<float> AntiAliasTaps(double rateHz, int factor);

// Samples [from, end) of `samples`, filtered and decimated; firstS is the
// time of the first output from sample `zero` of the input. Outside the
// input the filter sees zeros.
DecimatedAudio Decimate(std::span<const float> samples, double rateHz, std::size_t from, std::size_t end,
                        std::size_t zero);

}  // namespace velmaris
