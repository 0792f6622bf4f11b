#include "screen_base/wait_for_key.hpp"

namespace velmaris {

// Polls until a key comes. Between polls the machine sleeps until a key
// arrives, so the wait costs no CPU; it has no time-out.
void WaitForKey(ProgramContext& program) {
  for (;;) {
    std::string key = program.io.PollKey();
    if (!key.empty()) {
      program.lastKey = std::move(key);
      return;
    }
    program.io.SleepUntilKey();
  }
}

}  // namespace velmaris
