#pragma once

#include "data/beacon_file_places.hpp"
#include "platform/services.hpp"

namespace velmaris {

inline constexpr int kExitNormal = 0;
inline constexpr int kExitFailure = 1;

// The program: start-up under the fatal-error handler, the beacon table
// loaded from the first of `places` that holds a file, then the main
// menu. Never returns; the program ends through EndProgram.
[[noreturn]] void RunProgram(Services& io, const BeaconFilePlaces& places);

}  // namespace velmaris
