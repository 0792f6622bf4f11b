#include "monitor/beacon_monitor.hpp"

namespace velmaris {

// Stand-in until the screen is built.
void RunBeaconMonitor(ProgramContext& program, const BeaconTable& table) { (void)program; (void)table; }

}  // namespace velmaris
