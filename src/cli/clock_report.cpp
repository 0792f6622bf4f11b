#include "cli/clock_report.hpp"

#include "base/exit_status.hpp"

namespace velmaris {

int RunClockReport(std::ostream&, std::ostream& err) {
  err << "velmaris: --clock is not built yet\n";
  return kExitFailure;
}

}  // namespace velmaris
