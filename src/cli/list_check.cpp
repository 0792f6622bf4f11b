#include "cli/list_check.hpp"

#include "base/exit_status.hpp"

namespace velmaris {

int RunListCheck(const BeaconFilePlaces&, std::ostream&, std::ostream& err) {
  err << "velmaris: --check is not built yet\n";
  return kExitFailure;
}

}  // namespace velmaris
