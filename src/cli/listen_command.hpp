#pragma once

#include <ostream>

#include "cli/command_line.hpp"
#include "data/beacon_file_places.hpp"
#include "listener/listen_options.hpp"

namespace velmaris {

// What the command line asks of --listen.
ListenOptions ListenOptionsOf(const CommandLine& options);

// velmaris --listen: the list read from `places` (the status to end with
// after a line on `err` when there is none to work on), then RunListen.
int RunListenCommand(const CommandLine& options, const BeaconFilePlaces& places, std::ostream& err);

}  // namespace velmaris
