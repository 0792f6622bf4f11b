#pragma once

#include "shell/program_context.hpp"

namespace velmaris {

void ShowInstructions(ProgramContext& program);

}  // namespace velmaris
