#pragma once

#include "data/beacon_table.hpp"
#include "shell/program_context.hpp"

namespace velmaris {

void ShowDataBase(ProgramContext& program, const BeaconTable& table);

}  // namespace velmaris
