#pragma once

#include <cstdint>

#include "data/schedule.hpp"
#include "data/utc_timetable.hpp"

namespace velmaris {

// Which band --cycle listens on at each moment: one band for each
// three-minute cycle of the timetable, from the first band up, 28.200
// followed by 14.100 again, so that all 90 pairs of band and beacon come
// round in 15 minutes.
//
// The rig moves one second before a cycle starts. The last slot of a
// cycle holds YV5B, OA4B, LU4AA, CS3B or OH2B, one for each band, whose
// dashes end about eight seconds into the slot on the slower of the two
// controllers; a rig takes far less than the second left to retune. So
// the next cycle's first slot is whole on its band, and the last one's
// dashes were whole on theirs.
class BandCycle {
 public:
  static constexpr std::int64_t kTuneAheadNanos = 1'000'000'000;

  // `firstBand` is wanted from `firstNanos` (UTC, ns since the epoch) to
  // the end of its cycle; within the cycle's last second, the next cycle
  // is the first band's.
  BandCycle(Band firstBand, std::int64_t firstNanos);

  // The band the rig is wanted on at `nanos`; for a slot's start, the band
  // the slot is heard on.
  Band WantedAt(std::int64_t nanos) const;
  // The first instant after `nanos` at which the wanted band changes.
  std::int64_t NextChangeAfter(std::int64_t nanos) const;

 private:
  static std::int64_t CycleOf(std::int64_t nanos);

  Band firstBand_;
  std::int64_t firstCycle_;
};

}  // namespace velmaris
