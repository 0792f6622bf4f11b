#pragma once

#include <filesystem>

#include "data/beacon_table.hpp"

namespace velmaris {

inline constexpr const char* kBeaconFileName = "velmaris.cfg";

// Reads the beacon table from "velmaris.cfg" in `directory`. Raises
// FatalFailure: 53 when the file is missing, 62 when it ends before its
// 19th field, 15 for a field too long, other codes when it cannot be read.
BeaconTable LoadBeaconTable(const std::filesystem::path& directory = ".");

}  // namespace velmaris
