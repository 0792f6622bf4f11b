#pragma once

#include "screen_base/program_context.hpp"

namespace velmaris {

// Waits for one key and leaves its text in program.lastKey. Keys typed
// earlier and still queued are taken first, one per call, oldest first.
void WaitForKey(ProgramContext& program);

}  // namespace velmaris
