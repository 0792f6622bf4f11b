#pragma once

#include <ostream>

namespace velmaris {

// velmaris --clock: whether the system clock is good enough for beacon
// timing, in plain text on `out`; the exit status.
int RunClockReport(std::ostream& out, std::ostream& err);

}  // namespace velmaris
