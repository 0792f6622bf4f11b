#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmaris {

// Parses "h:m:s" (one or more digits each, anything after the seconds'
// digits ignored) into the second of the day; raises FatalFailure 5 for
// any other text or an hour above 23, a minute or second above 59.
std::int32_t ParseTimeOfDay(std::string_view text);

// "hh:mm:ss" for a second of the day.
std::string FormatTimeOfDay(std::int32_t secondOfDay);

}  // namespace velmaris
