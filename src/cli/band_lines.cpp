#include "cli/band_lines.hpp"

#include "base/exit_status.hpp"

namespace velmaris {

int RunNow(const CommandLine&, const BeaconFilePlaces&, std::ostream&, std::ostream& err) {
  err << "velmaris: --now is not built yet\n";
  return kExitFailure;
}

int RunFollow(const CommandLine&, const BeaconFilePlaces&, std::ostream&, std::ostream& err) {
  err << "velmaris: --follow is not built yet\n";
  return kExitFailure;
}

}  // namespace velmaris
