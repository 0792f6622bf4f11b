#pragma once

#include <string>

#include "data/beacon_table.hpp"

namespace velmaris {

// The call sign of a record: the last word behind its flags and the blank
// (from position 7 on), every byte outside printable ASCII as \xNN; empty
// when there is none.
std::string CallSignOf(const BeaconRecord& record);

}  // namespace velmaris
