#pragma once

#include <ostream>

#include "data/beacon_file_places.hpp"

namespace velmaris {

// velmaris --check: what the screens will make of the beacon list found
// at `places`, and what looks wrong in it; the exit status.
int RunListCheck(const BeaconFilePlaces& places, std::ostream& out, std::ostream& err);

}  // namespace velmaris
