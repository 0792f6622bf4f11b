#include "screens/instructions.hpp"

namespace velmaris {

// Stand-in until the screen is built.
void ShowInstructions(ProgramContext& program) { (void)program; }

}  // namespace velmaris
