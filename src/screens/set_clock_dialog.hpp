#pragma once

#include "shell/program_context.hpp"

namespace velmaris {

void RunSetClockDialog(ProgramContext& program);

}  // namespace velmaris
