#include "cli/status_import.hpp"

#include "base/exit_status.hpp"

namespace velmaris {

int RunStatusImport(std::string_view, const BeaconFilePlaces&, std::istream&, std::ostream&, std::ostream& err) {
  err << "velmaris: --import-status is not built yet\n";
  return kExitFailure;
}

}  // namespace velmaris
