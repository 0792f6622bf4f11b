#pragma once

#include <string_view>

namespace velmaris {

// Fixed texts that more than one screen writes.

// Fills a whole row.
inline constexpr std::string_view kBlankRow =
    "                                                                                ";

// Erases part of a row (the monitor and the set-clock dialog use it).
inline constexpr std::string_view kEraseBlanks = "                                                              ";
static_assert(kBlankRow.size() == 80 && kBlankRow.find_first_not_of(' ') == std::string_view::npos);
static_assert(kEraseBlanks.size() == 62 && kEraseBlanks.find_first_not_of(' ') == std::string_view::npos);

}  // namespace velmaris
