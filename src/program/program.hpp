#pragma once

#include <filesystem>

#include "platform/services.hpp"

namespace velmaris {

inline constexpr int kExitNormal = 0;
inline constexpr int kExitFailure = 1;

// The program: start-up under the fatal-error handler, the beacon table
// loaded from "velmaris.cfg" in `directory`, then the main menu. Never
// returns; the program ends through EndProgram.
[[noreturn]] void RunProgram(Services& io, const std::filesystem::path& directory = ".");

}  // namespace velmaris
