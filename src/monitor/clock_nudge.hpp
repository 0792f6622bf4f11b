#pragma once

#include "platform/services.hpp"

namespace velmaris {

// Moves the clock's seconds by `step` (+1 or -1) from a fresh reading.
// Only the seconds change: they stop at 59 and at 00 rather than carry
// into or borrow from the minute, so the hour and minute stay as read.
void NudgeClock(Services& io, int step);

}  // namespace velmaris
