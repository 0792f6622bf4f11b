#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmaris {

// A log's name may hold the UTC date of the slots it holds: %Y is the
// year (four digits), %m the month and %d the day (two digits each), %%
// a % itself. With a date in it, each UTC day has a file of its own.

// What is wrong with `pattern` as a log's name (a % before anything else,
// or at the end), for a usage message; none when it is good.
std::optional<std::string> LogNameFault(std::string_view pattern);

// The file the slot that starts at `slotStartNanos` is written to: the
// date of the slot's start put in. `pattern` is one LogNameFault passed.
std::string LogNameFor(std::string_view pattern, std::int64_t slotStartNanos);

}  // namespace velmaris
