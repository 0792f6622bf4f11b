/*
 * Turns whatever escapes a mode's callable into one error line and an exit status, through a
 * helper both handlers share.
 */
#include "cli/fault_guard.hpp"

#include <exception>
#include <string_view>

#include "base/exit_status.hpp"
#include "base/printable.hpp"

namespace velmaris {

namespace {

int TellInternalError(std::string_view what, std::ostream& err) {
  err << "velmaris: internal error: " << Printable(what) << '\n' << std::flush;
  return kExitInternalError;
}

}  // namespace

int RunCatchingFaults(const std::function<int()>& mode, std::ostream& err) {
  try {
    return mode();
  } catch (const std::exception& error) {
    return TellInternalError(error.what(), err);
  } catch (...) {
    // A thrown value outside std::exception, such as an int, has no what() to show.
    return TellInternalError("an exception of no known type", err);
  }
}

}  // namespace velmaris
