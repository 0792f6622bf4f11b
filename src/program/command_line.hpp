#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string_view>

#include "base/exit_status.hpp"

namespace velmaris {

// Answers the command line before anything else runs: "--help" and
// "--version" print to `out` and give status 0, any other argument gets
// one line on `err` and status 64. Without arguments there is nothing to
// answer and the program runs: no status then. Needs no terminal.
std::optional<int> AnswerCommandLine(std::span<const std::string_view> arguments, std::ostream& out, std::ostream& err);

}  // namespace velmaris
