#include "data/utc_timetable.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "base/utc_text.hpp"

namespace velmaris {
namespace {

std::int64_t At(const char* text) { return *ParseUtcInstant(text); }

// The slot and the cycle of an instant, on either side of their edges,
// before 1970 too, where division rounds the other way.
TEST(UtcTimetable, AnInstantFallsInTheSlotAndCycleThatHoldIt) {
  const struct {
    const char* instant;
    SlotIndex slot;
    const char* slotStart;
    const char* cycleStart;
    const char* nextSlot;  // the first slot start at or after the instant
  } cases[] = {
      {"2026-12-25T14:03:00Z", 0, "2026-12-25T14:03:00Z", "2026-12-25T14:03:00Z", "2026-12-25T14:03:00Z"},
      {"2026-12-25T14:02:59.999999999Z", 17, "2026-12-25T14:02:50Z", "2026-12-25T14:00:00Z", "2026-12-25T14:03:00Z"},
      {"2026-12-25T14:05:09.5Z", 12, "2026-12-25T14:05:00Z", "2026-12-25T14:03:00Z", "2026-12-25T14:05:10Z"},
      {"1969-12-31T23:59:59.5Z", 17, "1969-12-31T23:59:50Z", "1969-12-31T23:57:00Z", "1970-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.instant);
    const std::int64_t nanos = At(c.instant);
    EXPECT_EQ(SlotOfInstant(nanos), c.slot);
    EXPECT_EQ(SlotStartOf(nanos), At(c.slotStart));
    EXPECT_EQ(CycleStartOf(nanos), At(c.cycleStart));
    EXPECT_EQ(SlotStartAtOrAfter(nanos), At(c.nextSlot));
    EXPECT_EQ(SlotOfSecond(FloorDiv(nanos, kNanosPerSecond)), c.slot);
    EXPECT_EQ(CycleStartOfSecond(FloorDiv(nanos, kNanosPerSecond)), At(c.cycleStart) / kNanosPerSecond);
  }
}

}  // namespace
}  // namespace velmaris
