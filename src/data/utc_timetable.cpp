#include "data/utc_timetable.hpp"

namespace velmaris {

SlotIndex SlotOfSecond(std::int64_t utcSeconds) {
  return static_cast<SlotIndex>((utcSeconds - CycleStartOfSecond(utcSeconds)) / kSlotSeconds);
}

SlotIndex SlotOfInstant(std::int64_t nanos) { return SlotOfSecond(FloorDiv(nanos, kNanosPerSecond)); }

}  // namespace velmaris
