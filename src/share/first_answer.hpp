#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/watched_source.hpp"

namespace velmaris {

// A poll() timeout for `wait`: whole milliseconds, rounded up, at most a
// minute (a longer wait is simply taken again).
int PollMilliseconds(std::chrono::nanoseconds wait);

// The broker's first answer, which a client waits for before the run
// goes on: a broker that cannot be reached, refuses the login or fails
// the certificate ends the run at its start; later it is only tried again.
class FirstAnswer {
 public:
  static constexpr std::chrono::seconds kLongest{10};

  void Connected() { connected_ = true; }
  bool EverConnected() const { return connected_; }
  // A connection that ended: true when it was the first one's, which the
  // waiting Await() then tells; false once connected, for the caller.
  bool Failed(const std::string& reason, bool refusedLogin);

  // Serves `client` until it is connected, its first connection fails or
  // kLongest passes: 0, or 69 after one line on `err` naming `broker`.
  int Await(OneDescriptorSource& client, std::string_view broker, std::ostream& err);

 private:
  bool connected_ = false;
  std::optional<std::string> failure_;
  bool refusedLogin_ = false;
};

}  // namespace velmaris
