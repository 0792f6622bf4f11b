#include "cli/standard_output.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string_view>

#include "base/exit_status.hpp"

namespace velmaris {
namespace {

int StatusAfterLoss(std::ostream& err, int status, int error) {
  const std::string_view reason = error != 0 ? std::strerror(error) : "not all of the text could be written";
  err << "velmaris: standard output: " << reason << '\n' << std::flush;
  return status == kExitNormal ? kExitFailure : status;
}

// A pipe whose reader has gone; poll tells it as POLLERR on the writing
// end.
bool StandardOutputReaderHasGone() {
  pollfd output{STDOUT_FILENO, 0, 0};
  return ::poll(&output, 1, 0) == 1 && (output.revents & POLLERR) != 0;
}

bool StandardOutputIsClosed() { return ::fcntl(STDOUT_FILENO, F_GETFD) == -1 && errno == EBADF; }

}  // namespace

int FinishOutput(std::ostream& out, std::ostream& err, int status) {
  const bool lostBefore = !out;
  errno = 0;
  out.flush();
  if (out) return status;
  const int error = lostBefore ? 0 : errno;
  if (error == EPIPE) return status;
  return StatusAfterLoss(err, status, error);
}

int CloseStandardOutput(int status) {
  if (!std::cout) {
    // A write failed before the end, and errno has long moved on; what
    // can still be told for sure is a reader that has gone, and a
    // standard output closed from the start.
    if (StandardOutputReaderHasGone()) return status;
    return StatusAfterLoss(std::cerr, status, StandardOutputIsClosed() ? EBADF : 0);
  }
  const int finished = FinishOutput(std::cout, std::cerr, status);
  if (!std::cout) return finished;
  // Closed from the start with nothing to write is no loss.
  errno = 0;
  if (::close(STDOUT_FILENO) != 0 && errno != EBADF) return StatusAfterLoss(std::cerr, status, errno);
  return status;
}

}  // namespace velmaris
