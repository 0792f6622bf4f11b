#include "listen/band_cycle.hpp"

#include "base/nanoseconds.hpp"

namespace velmaris {

BandCycle::BandCycle(Band firstBand, std::int64_t firstNanos)
    : firstBand_(firstBand), firstCycle_(CycleOf(firstNanos)) {}

// The cycle whose band is wanted at `nanos`: a cycle's band is wanted from
// a second before it starts.
std::int64_t BandCycle::CycleOf(std::int64_t nanos) { return FloorDiv(nanos + kTuneAheadNanos, kCycleNanos); }

Band BandCycle::WantedAt(std::int64_t nanos) const {
  const std::int64_t steps = CycleOf(nanos) - firstCycle_;
  const std::int64_t offset = (firstBand_ - 1 + steps) % kBandCount;
  return static_cast<Band>((offset + kBandCount) % kBandCount) + 1;
}

std::int64_t BandCycle::NextChangeAfter(std::int64_t nanos) const {
  return (CycleOf(nanos) + 1) * kCycleNanos - kTuneAheadNanos;
}

}  // namespace velmaris
