#include "screens/set_clock_dialog.hpp"

namespace velmaris {

// Stand-in until the screen is built.
void RunSetClockDialog(ProgramContext& program) { (void)program; }

}  // namespace velmaris
