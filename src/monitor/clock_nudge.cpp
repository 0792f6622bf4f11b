#include "monitor/clock_nudge.hpp"

#include <algorithm>
#include <cstdint>

namespace velmaris {

// Only the seconds move, held within the minute: the hours and minutes
// are set again as read.
void NudgeClock(Services& io, int step) {
  const std::int32_t read = ParseTimeOfDay(io.ReadTimeOfDay());
  const std::int32_t second = std::clamp(read % 60 + step, 0, 59);
  io.SetTimeOfDay(FormatTimeOfDay(read - read % 60 + second));
}

}  // namespace velmaris
