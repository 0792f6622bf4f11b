#pragma once

#include <functional>
#include <ostream>

namespace velmaris {

// Runs a plain-text mode under the one catch-all every mode ends through:
// an exception none of them handles is a fault of the program (memory run
// out, a string past its largest size), and ends the mode with status 70
// after one line on `err`, "velmaris: internal error: WHAT", as the
// screens end on one. Otherwise the mode's own status.
int RunCatchingFaults(const std::function<int()>& mode, std::ostream& err);

}  // namespace velmaris
