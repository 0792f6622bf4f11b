#pragma once

#include <cstddef>
#include <string>

#include "data/beacon_table.hpp"

namespace velmaris {

// How much of a record the monitor's list and on-air line have room for.
inline constexpr std::size_t kLabelLength = 34;

// The last 34 characters of the record, or all of it when shorter: for a
// record of the full 40, the call sign and country behind the flags.
std::string LabelText(const BeaconRecord& record);

}  // namespace velmaris
