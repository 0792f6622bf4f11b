#pragma once

#include <ostream>

#include "cli/command_line.hpp"
#include "data/beacon_file_places.hpp"

namespace velmaris {

// velmaris --now: every band's beacon at this moment; the exit status.
int RunNow(const CommandLine& options, const BeaconFilePlaces& places, std::ostream& out, std::ostream& err);

// velmaris --follow: the same lines at the start of every slot until
// SIGINT or SIGTERM; the exit status.
int RunFollow(const CommandLine& options, const BeaconFilePlaces& places, std::ostream& out, std::ostream& err);

}  // namespace velmaris
