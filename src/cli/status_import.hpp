#pragma once

#include <istream>
#include <ostream>
#include <string_view>

#include "data/beacon_file_places.hpp"

namespace velmaris {

// velmaris --import-status FILE: the beacon list found at `places` with
// NCDXF's status file `file` ("-": `in`) applied, on `out`; the changes
// on `err`; the exit status.
int RunStatusImport(std::string_view file, const BeaconFilePlaces& places, std::istream& in, std::ostream& out,
                    std::ostream& err);

}  // namespace velmaris
