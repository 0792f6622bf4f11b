#pragma once

#include <string_view>

#include "screen_base/program_context.hpp"

namespace velmaris {

// Shows the time, asks whether to change it and sets the clock from a
// typed hh:mm:ss. A wrong form gets a beep and a message, and the clock
// stays as it was. The answer key stays in program.lastKey.
void RunSetClockDialog(ProgramContext& program);

// True when `entry` has the form the dialog hands to the clock: at most
// 8 characters, ":" at positions 3 and 6, digits at 1, 2, 4, 5 and 7,
// hours 0-23, minutes and seconds 0-59.
bool IsWellFormedTimeEntry(std::string_view entry);

// The number a field of the entry begins with: blanks, tabs and line
// feeds skipped, an optional sign, then a decimal number with or without
// a point. 0 when no digit comes; reading never fails.
double FieldValue(std::string_view field);

}  // namespace velmaris
