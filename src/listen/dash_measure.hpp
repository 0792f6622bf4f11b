#pragma once

#include "listen/pattern_search.hpp"
#include "listen/slot_hearing.hpp"

namespace velmaris {

// Measures the four dashes where the fit puts them: each one's SNR (dB,
// the noise in 2500 Hz), from the first up to the first that is not
// heard; the pitch and the delay of the call sign's first element.
// The noise is the slot's own, where the key is up, a little off the
// pitch (so that a transmitter's leakage at the pitch is not taken for
// noise).
SlotHearing MeasureDashes(const EnvelopeSums& sums, const PatternFit& fit, std::string_view callSign);

}  // namespace velmaris
