#include "screens/data_base_view.hpp"

namespace velmaris {

// Stand-in until the screen is built.
void ShowDataBase(ProgramContext& program, const BeaconTable& table) { (void)program; (void)table; }

}  // namespace velmaris
