#pragma once

#include <string>

#include "data/beacon_table.hpp"
#include "screen_base/program_context.hpp"

namespace velmaris {

// Shows the data version, every beacon record as loaded and each beacon's
// slot timetable on one screen; returns after any key.
void ShowDataBase(ProgramContext& program, const BeaconTable& table);

// The 26-character timetable of beacon 1-18: its cycle minute, then for
// each band the second its turn begins, marked "x" when the turn falls in
// the next cycle minute and "y" when it wraps to the start of the cycle.
std::string TimetableText(int beacon);

}  // namespace velmaris
