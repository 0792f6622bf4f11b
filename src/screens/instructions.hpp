#pragma once

#include "screen_base/program_context.hpp"

namespace velmaris {

// The two pages of help, each left by any key. Reads nothing from the
// beacon table, so it also serves when the data file is missing. Page 2
// stays on the screen when it returns.
void ShowInstructions(ProgramContext& program);

}  // namespace velmaris
