/*
 * Serves a client through poll() until its first connection stands, fails or runs out of time,
 * with the client ending the loop by calling Connected() or Failed() on this same object.
 */
#include "share/first_answer.hpp"

#include <poll.h>

#include <algorithm>

#include "base/exit_status.hpp"

namespace velmaris {

int PollMilliseconds(std::chrono::nanoseconds wait) {
  // Rounding down would turn the last 0.4 ms into a timeout of 0 and make Await() spin; rounded up
  // it is 1 ms.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(std::max(wait, std::chrono::nanoseconds(0))).count();
  return static_cast<int>(std::min<long long>(ms, 60'000));
}

bool FirstAnswer::Failed(const std::string& reason, bool refusedLogin) {
  if (connected_) return false;
  failure_ = reason;
  refusedLogin_ = refusedLogin;
  return true;
}

int FirstAnswer::Await(OneDescriptorSource& client, std::string_view broker, std::ostream& err) {
  using Clock = WatchedSource::Clock;
  const auto deadline = Clock::now() + kLongest;
  while (!connected_ && !failure_) {
    const auto now = Clock::now();
    if (now >= deadline) {
      failure_ = "no answer within " + std::to_string(kLongest.count()) + " s";
      break;
    }
    pollfd watched{client.Descriptor(), client.Events(), 0};
    if (watched.fd < 0) {
      failure_ = "the connection failed";
      break;
    }
    const int ready = ::poll(&watched, 1, PollMilliseconds(deadline - now));
    // Called after a timeout too, with 0, so that the client's own timed work goes on.
    client.Ready(ready > 0 ? watched.revents : short{0});
  }
  if (!failure_) return kExitNormal;
  err << "velmaris: " << broker << ": " << *failure_
      << (refusedLogin_ ? " (check the user and password of --mqtt-auth)" : "") << '\n';
  return kExitUnavailable;
}

}  // namespace velmaris
