#pragma once

#include <string>

#include "platform/services.hpp"

namespace velmaris {

// What one run of the program shares between its screens: the services
// and the key the latest WaitForKey read. The beacon table is passed
// separately, as a const reference, since nothing may change it.
struct ProgramContext {
  explicit ProgramContext(Services& services) : io(services) {}

  Services& io;
  // One character, or a character 0 and a scan code; written only by
  // WaitForKey, empty before the first.
  std::string lastKey;
};

}  // namespace velmaris
